// The arithmetic the scan and positioning threads decide by: angles, zoom
// steps, the phase-2 pan range, the engine's status text and pulse lengths.

#include <gtest/gtest.h>

#include "VuriACTypes.h"
#include "ZivuPositioningMath.h"
#include "ZivuScanDecision.h"
#include "ZivuScanGeometry.h"

using namespace zivu;

namespace {

TEST(ScanGeometry, RoundingAndAngles)
{
    EXPECT_EQ(roundHalfUp(2.5), 3);
    EXPECT_EQ(roundHalfUp(-2.5), -2);
    EXPECT_EQ(roundAwayToTen(23), 30);
    EXPECT_EQ(roundAwayToTen(-23), -30);
    EXPECT_EQ(roundAwayToTen(20), 20);
    EXPECT_EQ(zoomTenths(0.95f), 10);
    EXPECT_EQ(zoomTenths(2.25f), 23);
    EXPECT_EQ(zoomTenths(3.0f), 30);
    EXPECT_TRUE(nearAngle(359, 2));
    EXPECT_TRUE(nearAngle(10, 15));
    EXPECT_FALSE(nearAngle(10, 15.1));
}

TEST(ScanGeometry, ZoomThatFillsTwoHundredFortyPixels)
{
    // A 160 x 120 box at zoom 1: zx 1.5, zy 2.0, the smaller one counts.
    EXPECT_NEAR(zoomFor240(160 / kFrameW * kHfov, 120 / kFrameH * kVfov), 1.5, 1e-9);
    // At zoom 2 the same box gives 3.0 and 4.0.
    EXPECT_NEAR(zoomFor240(160 / kFrameW * kHfov / 2, 120 / kFrameH * kVfov / 2), 3.0, 1e-9);
    EXPECT_NEAR(zoomFor240(0, 120 / kFrameH * kVfov), 2.0, 1e-9);
    EXPECT_EQ(zoomFor240(0, 0), 0);
}

TEST(ScanGeometry, PhaseTwoPanRange)
{
    const struct {
        std::vector<float> pans;
        int remaining;
        bool seen;
        float seenMin, seenMax;
        float lo, hi, start;
    } cases[] = {
        {{}, 2, false, 0, 0, -60, 60, 60},
        {{7}, 2, false, 0, 0, -40, 60, 60},
        {{7}, 3, false, 0, 0, -50, 70, 70},
        {{7}, -1, false, 0, 0, -40, 60, 60},
        {{15, 42}, 1, false, 0, 0, 0, 50, 50},
        {{-15, -42}, 1, false, 0, 0, -50, 0, 0},
        {{0, 0}, 1, false, 0, 0, -30, 30, 30},
        {{-35, 12}, 1, true, -50.3f, 33, -60, 40, 40},
    };
    for (const auto &c : cases) {
        const PanRange range = phase2PanRange(c.pans, c.remaining, c.seen, c.seenMin, c.seenMax);
        EXPECT_EQ(range.lo, c.lo) << c.pans.size() << " pans, remaining " << c.remaining;
        EXPECT_EQ(range.hi, c.hi) << c.pans.size() << " pans, remaining " << c.remaining;
        EXPECT_EQ(range.start, c.start);
        EXPECT_EQ(range.end, c.lo);
    }
}

TEST(PositioningRules, StatusTextDerivation)
{
    const struct {
        const char *text;
        bool parsed, valid;
        int calRes;
        unsigned reason;
        double tol;
        bool inRange, holdNoVuri, zoomOut;
    } cases[] = {
        {"FAIL", false, false, 0, 0, 40, false, false, false},
        {"1", false, false, 0, 0, 40, false, false, false},
        {"1,0", true, false, 1, 0, 40, false, false, false},
        {"0,0x80,800,400,1000,400,1000,650", true, false, 0, 0x80, 40, false, false, true},  // one point missing
        {"1,0,800,400,1000,400,1000,650,800,650", true, true, 1, 0, 20, false, false, false},   // 200 x 250
        {"1,0,800,400,1000,400,1000,600,800,600", true, true, 1, 0, 40, false, false, false},   // 200 x 200
        {"0,64,700,300,1000,300,1000,600,700,600", true, true, 0, 64, 20, true, false, false},  // 300 x 300
        {"-1,512,700,300,1100,300,1100,700,700,700", true, true, -1, 512, 20, true, true, false},
        {"-1,768,700,300,1100,300,1100,700,700,700", true, true, -1, 768, 20, true, false, false},
        {"-1,0x4000", true, false, -1, 0x4000, 40, false, false, false},
        {"x,0", false, false, 0, 0, 40, false, false, false},
    };
    for (const auto &c : cases) {
        const AcStatus s = parseAcStatus(QString::fromLatin1(c.text), 960, 540, 240, 480);
        EXPECT_EQ(s.parsed, c.parsed) << c.text;
        if (!s.parsed)
            continue;
        EXPECT_EQ(s.calRes, c.calRes) << c.text;
        EXPECT_EQ(s.reason, c.reason) << c.text;
        EXPECT_EQ(s.valid, c.valid) << c.text;
        EXPECT_EQ(s.tol, c.tol) << c.text;
        EXPECT_EQ(s.boxInRange, c.inRange) << c.text;
        EXPECT_EQ(s.holdNoVuri, c.holdNoVuri) << c.text;
        EXPECT_EQ(s.forceOutFromZoomInWarn, c.zoomOut) << c.text;
    }
    const AcStatus off = parseAcStatus(QStringLiteral("0,0,1000,600,1100,600,1100,700,1000,700"), 960, 540, 240, 480);
    EXPECT_DOUBLE_EQ(off.dx, 90);
    EXPECT_DOUBLE_EQ(off.dy, 110);
    EXPECT_DOUBLE_EQ(off.maxOffset, 110);
    EXPECT_EQ(off.boxText(), QStringLiteral("100x100 @ (1050,650)"));
}

TEST(PositioningRules, PulseLengths)
{
    const struct {
        double offset, scale, zoom;
        bool tilt, diagonal, slowTilt;
        int duration, sleep;
    } cases[] = {
        {500, 2, 8, true, true, false, 111, 74},
        {500, 2, 8, true, true, true, 111, 148},
        {100, 4, 1, false, false, true, 50, 50},
        {300, 2, 1, true, false, true, 100, 200},
        {300, 2, 6, false, false, false, 80, 80},
        {1000, 2, 7, false, false, false, 133, 133},
    };
    for (const auto &c : cases) {
        const PulseTiming t = ptStepTiming(c.offset, c.scale, zoomGain(c.zoom), c.tilt, c.diagonal, c.slowTilt);
        EXPECT_EQ(t.durationMs, c.duration) << c.offset << " px at zoom " << c.zoom;
        EXPECT_EQ(t.sleepMs, c.sleep) << c.offset << " px at zoom " << c.zoom;
    }
    EXPECT_EQ(centerPulseMs(150, 0, 1), 100);
    EXPECT_EQ(centerPulseMs(10, 0, 1), 90);
    EXPECT_EQ(centerPulseMs(47.5, 0, 0.05), 95);  // too small a zoom divides by 1
    EXPECT_EQ(centerPulseMs(0, -200, 4.2), 95);
}

EqrObj qr(uint32_t id, double lon, double lat, double size = 2, double score = 0.9)
{
    EqrObj o;
    o.id = id;
    o.seq = 1;
    o.type = 2;
    o.score = score;
    o.lonMin = lon - size / 2;
    o.lonMax = lon + size / 2;
    o.lonCx = lon;
    o.lonW = size;
    o.latMin = lat - size / 2;
    o.latMax = lat + size / 2;
    o.latCy = lat;
    o.latH = size;
    return o;
}

DetRes boxOf(const EqrObj &o, int w, int h, double score = 0.9)
{
    DetRes d;
    d.seq = o.seq;
    d.type = 2;
    d.score = score;
    d.x1 = 900;
    d.y1 = 500;
    d.x2 = 900 + w;
    d.y2 = 500 + h;
    d.lonMin = o.lonMin;
    d.latMin = o.latMin;
    return d;
}

TEST(ScanDecision, RowsInTheirOrder)
{
    const EqrObj o = qr(1, 10, 5);
    const EqrObj big = qr(2, 13, 5, 3.5);   // more than twice the area, 3 degrees away
    const struct {
        const char *name;
        std::vector<EqrObj> objs;
        std::vector<DetRes> dets;
        ZivuScanAngles angles;
        float zoom;
        ScanRow row;
    } cases[] = {
        {"zoom-2 pending beats the skip list", {o}, {}, {{}, {{11, 6}}, {{12, 6}}}, 2, ScanRow::PendingEntry},
        {"pending only counts at zoom 2", {o}, {}, {{}, {{11, 6}}, {{12, 6}}}, 1, ScanRow::SkipListed},
        {"two-face device done", {o}, {}, {{{8, 4, true}}, {}, {}}, 1, ScanRow::TwoFaceDone},
        {"small at a done angle", {o}, {boxOf(o, 39, 120)}, {{{8, 4, false}}, {}, {}}, 1, ScanRow::SmallAtDone},
        {"small beside an open big one", {o, big}, {}, {{{6, 5, false}}, {}, {}}, 1, ScanRow::SmallBesideBig},
        {"small beside a done big one", {o, big}, {}, {{{11, 5, false}}, {}, {}}, 1, ScanRow::Done},
        {"done angle", {o}, {boxOf(o, 120, 120)}, {{{8, 4, false}}, {}, {}}, 1, ScanRow::Done},
        {"too small at zoom 1", {o}, {boxOf(o, 39, 120)}, {}, 1, ScanRow::Small},
        {"without a box nothing is small", {o}, {}, {}, 1, ScanRow::Position},
        {"nothing is small at zoom 2", {o}, {boxOf(o, 39, 120)}, {}, 2, ScanRow::Position},
    };
    for (const auto &c : cases) {
        const ScanDecision d = decideScanTarget(c.objs.front(), c.objs, c.dets, c.angles, c.zoom);
        EXPECT_EQ(int(d.row), int(c.row)) << c.name;
    }

    // Angles fold round the circle: 359 degrees is near 2.
    const EqrObj wrapped = qr(3, 359, 0);
    EXPECT_EQ(int(decideScanTarget(wrapped, {wrapped}, {}, {{{2, 0, false}}, {}, {}}, 1).row), int(ScanRow::Done));

    // Of two boxes with equal bounds and scores the first is matched; a
    // weak box is never matched.
    const ScanDecision d = decideScanTarget(o, {o}, {boxOf(o, 50, 60, 0.59), boxOf(o, 80, 90, 0.8), boxOf(o, 70, 70, 0.8)}, {}, 1);
    EXPECT_EQ(d.match, 1);
    EXPECT_EQ(d.detW, 80);
    EXPECT_EQ(d.detH, 90);
}

TEST(ScanDecision, WhereTheCameraIsSent)
{
    DetRes centred;
    centred.x1 = 880;
    centred.y1 = 480;
    centred.x2 = 1040;
    centred.y2 = 600;
    PtzTarget t = targetFromBox(centred, 10, 5, 1.0, 10);
    EXPECT_FLOAT_EQ(t.pan, 10);
    EXPECT_FLOAT_EQ(t.tilt, 5);
    EXPECT_EQ(t.zoomTenths, 15);

    DetRes right = centred;
    right.x1 = 1340;
    right.x2 = 1500;
    t = targetFromBox(right, 10, 5, 1.0, 10);
    EXPECT_NEAR(t.pan, 10 + 460.0 / 1920 * 74.3, 1e-4);

    // At zoom 2 the same box needs zoom 3.0.
    EXPECT_EQ(targetFromBox(centred, 0, 0, 2.0, 20).zoomTenths, 30);

    const EqrObj o = qr(1, 20, -3, 4);
    t = targetFromObject(o, 1.0, 10);
    EXPECT_FLOAT_EQ(t.pan, 20);
    EXPECT_FLOAT_EQ(t.tilt, -3);
    EXPECT_EQ(t.zoomTenths, 24);
    EqrObj unsized = o;
    unsized.lonW = unsized.latH = 0;
    EXPECT_EQ(targetFromObject(unsized, 1.3, 13).zoomTenths, 13);
}

}  // namespace
