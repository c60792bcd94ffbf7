// The receiving side of the vision library's results: the tracked code, its
// position and quality, the library's zoom centre and the detector's targets.

#include <QMutexLocker>
#include <QStringList>

#include <algorithm>
#include <cmath>

#include "IfZivuAutoCalibration.h"
#include "ZivuVision.h"

using namespace zivu;

namespace {

constexpr double kTrackDistance = 250.0;
constexpr double kYawJump = 8.0;
constexpr int kPairWait = 9;

double area(const VuriCode &code)
{
    double minX = code.Corners[0].x, maxX = minX, minY = code.Corners[0].y, maxY = minY;
    for (const cv::Point2d &p : code.Corners) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    return (maxX - minX) * (maxY - minY);
}

cv::Point2d centre(const VuriCode &code)
{
    cv::Point2d sum(0, 0);
    for (const cv::Point2d &p : code.Corners)
        sum += p;
    return sum * 0.25;
}

std::vector<cv::Point> truncatedCorners(const VuriCode &code)
{
    std::vector<cv::Point> corners;
    for (const cv::Point2d &p : code.Corners)
        corners.emplace_back(int(p.x), int(p.y));
    return corners;
}

cv::Rect truncatedBox(const VuriCode &code)
{
    const std::vector<cv::Point> c = truncatedCorners(code);
    int minX = c[0].x, maxX = minX, minY = c[0].y, maxY = minY;
    for (const cv::Point &p : c) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    return cv::Rect(minX, minY, maxX - minX, maxY - minY);
}

QString cornerText(const std::vector<cv::Point> &corners)
{
    QStringList pairs;
    for (const cv::Point &p : corners)
        pairs << QStringLiteral("(%1,%2)").arg(p.x).arg(p.y);
    QString size = QStringLiteral("0x0");
    if (corners.size() == 4) {
        int minX = corners[0].x, maxX = minX, minY = corners[0].y, maxY = minY;
        for (const cv::Point &p : corners) {
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }
        size = QStringLiteral("%1x%2").arg(maxX - minX).arg(maxY - minY);
    }
    return pairs.join(QLatin1Char(',')) + QLatin1Char(' ') + size;
}

QString fixed1(double v)
{
    return QString::number(v, 'f', 1);
}

}  // namespace

void IfZivuAutoCalibration::slotACResult(uint frameId)
{
    // Everything the log lines need, copied under the lock.
    std::vector<VuriCode> codes;
    uint32_t reportedId = 0;
    int taken = -1;
    bool haveResult = false;
    bool fresh = false;
    bool writeSummary = true;
    QString skipReason = QStringLiteral("none");
    ScanMode mode = SCAN_FULL;
    bool haveCoord = false;
    ZiviriCoord coord;
    std::vector<ZiviriCoord> solutions;
    std::vector<double> probs;
    int32_t quality = 0;
    uint32_t reason = 0;
    std::vector<cv::Point> tracked;

    {
        QMutexLocker lock(&mStateMutex);
        if (!mAcSync)
            return;
        mode = mAcScanMode;
        haveResult = mAcSync->getVuriCode(reportedId, codes);
        int state = 0;

        if (haveResult && !codes.empty()) {
            if (codes.size() >= 3)
                log(ansi::Red, "[IfZivuAutoCalibration] slotACResult: GetVuriCode reported", int(codes.size()),
                    "codes; only <=2 handled, using the two largest");
            int big = 0;
            for (int i = 1; i < int(codes.size()); ++i) {
                if (area(codes[i]) > area(codes[big]))
                    big = i;
            }
            int small = -1;
            for (int i = 0; i < int(codes.size()); ++i) {
                if (i != big && (small < 0 || area(codes[i]) > area(codes[small])))
                    small = i;
            }

            int choice = -1;
            if (small >= 0) {
                const double smallArea = area(codes[small]);
                const double ratio = smallArea <= 0 ? 2.0 : area(codes[big]) / smallArea;
                const cv::Point2d track(mTrackCx, mTrackCy);
                if (ratio > 2.0) {
                    choice = mPositioningZoom2Mode ? small : big;
                } else if (mTrackValid) {
                    const double dBig = cv::norm(centre(codes[big]) - track);
                    const double dSmall = cv::norm(centre(codes[small]) - track);
                    choice = dSmall < dBig ? small : big;
                } else {
                    choice = codes[small].Yaw < codes[big].Yaw ? small : big;
                }
                mWaitForPair = false;
            } else {
                const VuriCode &code = codes[big];
                const double distance = cv::norm(centre(code) - cv::Point2d(mTrackCx, mTrackCy));
                if (mWaitForPair && !mTrackValid) {
                    if (mWaitForPairCount++ > kPairWait) {
                        mWaitForPair = false;
                        choice = big;
                    }
                } else if (!mTrackValid) {
                    choice = big;
                } else if (mYawJumpGuard && mTrackYawValid && distance <= kTrackDistance &&
                           code.Yaw > mTrackYaw + kYawJump) {
                    state = 2;
                } else if (distance <= kTrackDistance) {
                    choice = big;
                } else {
                    state = 2;
                }
            }

            if (choice >= 0) {
                const VuriCode &code = codes[choice];
                state = 1;
                taken = choice;
                tracked = truncatedCorners(code);
                const cv::Point2d c = centre(code);
                mTrackCx = c.x;
                mTrackCy = c.y;
                mTrackArea = area(code);
                mTrackYaw = code.Yaw;
                mTrackYawValid = true;
                mTrackPan = mPan;
                mTrackTilt = mTilt;
                mTrackZoom = mZoom;
                mTrackValid = true;
                mLastDetectFrameId = reportedId;
            }
        }

        std::vector<cv::Rect> boxes;
        for (const VuriCode &code : codes)
            boxes.push_back(truncatedBox(code));
        {
            QMutexLocker boxLock(&mDebugBoxMutex);
            mDebugDetBoxes = boxes;
            mDebugTrackedIndex = taken;
        }

        mTrackTargetState = state;
        mTrackedCorners = tracked;
        if (haveResult) {
            mCodesInFrame = int(codes.size());
            mSingleCodeFrames = codes.size() == 1 ? mSingleCodeFrames + 1 : 0;
            if (codes.size() >= 2)
                mSeenTwoCodes = true;
        } else {
            mCodesInFrame = 0;
            mSingleCodeFrames = 0;
        }
        ++mResultCount;
        mMaxResultId = std::max<uint32_t>(mMaxResultId, frameId);

        if (tracked.size() == 4 && tracked == mLastFreshCorners) {
            skipReason = QStringLiteral("same bbox");
            writeSummary = mSameBboxCount == 0 || (mSameBboxCount + 1) % 10 == 0;
            ++mSameBboxCount;
        } else if (tracked.size() == 4) {
            mLastFreshCorners = tracked;
            mSameBboxCount = 0;
            fresh = true;
        } else {
            skipReason = QStringLiteral("invalid bbox size");
        }

        if (mode != SCAN_QR_ONLY) {
            ZiviriCoord local;
            local.DevOrder = local.Orient = 0;
            if (mAcSync->getZiviriInfo(mPan, mTilt, mZoom, local)) {
                mCurrentCoord = local;
                mCurrentCoordValid = true;
                mCurrentFrameId = frameId;
                mCurrentMode = mode;
                haveCoord = true;
                coord = local;
            }
            if (mPositioningZoom2Mode && mode == SCAN_FULL)
                mAcSync->getZiviriAll(mPan, mTilt, mZoom, solutions, probs);
        }

        mCalQuality = mAcSync->getCalQuality(mZoom, mCalReason);
        mCalQualityValid = true;
        quality = mCalQuality;
        reason = mCalReason;
    }

    if (haveResult && !codes.empty()) {
        log(ansi::Magenta, "[IfZivuAutoCalibration] GetVuriCode:", int(codes.size()), "codes, frameId=", reportedId,
            ", tracking idx=", taken);
        for (int i = 0; i < int(codes.size()); ++i) {
            const cv::Point2d c = centre(codes[i]);
            log(ansi::Magenta, "  code[", i, "]", "center=(", c.x, ",", c.y, ")", "area=", area(codes[i]), "yaw=",
                codes[i].Yaw, i == taken ? " <== tracking" : "");
        }
    }

    if (writeSummary) {
        QDebug line = qDebug().noquote();
        line << mDebugPrefix << (fresh ? ansi::Green : ansi::Yellow) << "[IfZivuAutoCalibration] slotACResult:"
             << "iId=" << frameId << "mode=" << scanModeName(mode) << "quality=" << quality << "reason="
             << reasonText(reason) << "fresh=" << (fresh ? "accepted" : "skipped") << "skipReason=" << skipReason
             << "bbox=" << cornerText(tracked);
        if (mode != SCAN_QR_ONLY) {
            line << "identity="
                 << (haveCoord ? QStringLiteral("DevOrder=%1,Orient=%2,Ver=%3,Depth=%4")
                                     .arg(coord.DevOrder)
                                     .arg(coord.Orient)
                                     .arg(coord.Ver)
                                     .arg(scanModeName(coord.Depth))
                               : QStringLiteral("none"));
            line << "ziviri="
                 << (haveCoord && mode == SCAN_FULL
                         ? QStringLiteral("X=%1,Y=%2,Z=%3,OP=%4,opForCheck=%5,Tilt=%6,L=%7,Distance=%8,Yaw=%9,"
                                          "Pitch=%10,Roll=%11")
                               .arg(fixed1(coord.X), fixed1(coord.Y), fixed1(coord.Z), fixed1(coord.OP),
                                    fixed1(opForCheck(coord)), fixed1(coord.Tilt), fixed1(coord.L),
                                    fixed1(coord.Distance), fixed1(coord.Yaw))
                               .arg(fixed1(coord.Pitch), fixed1(coord.Roll))
                         : QStringLiteral("disabled"));
        }
        line << ansi::Reset;
    }

    if (solutions.size() >= 2 && solutions.size() == probs.size())
        logZoom2Study(frameId, solutions, probs);
}

void IfZivuAutoCalibration::logZoom2Study(uint frameId, const std::vector<ZiviriCoord> &solutions,
                                          const std::vector<double> &probs)
{
    int probMaxIdx = 0;
    for (int i = 1; i < int(probs.size()); ++i) {
        if (probs[i] > probs[probMaxIdx])
            probMaxIdx = i;
    }
    log(ansi::BlackOnYellow, "[IfZivuAutoCalibration] zoom2 GetZiviriAll probs:", "iId=", frameId, "count=",
        int(solutions.size()), "probMaxIdx=", probMaxIdx);
    for (int i = 0; i < int(solutions.size()); ++i) {
        const ZiviriCoord &s = solutions[i];
        log(ansi::BlackOnYellow, "[IfZivuAutoCalibration] zoom2 sol[", i, "]", i == 0 ? "default" : "",
            i == probMaxIdx ? "probMax" : "", "prob=", probs[i], "Orient=", s.Orient, "X=", s.X, "Y=", s.Y, "Z=", s.Z,
            "L=", s.L, "OP=", s.OP, "opForCheck=", opForCheck(s), "Distance=", s.Distance, "Yaw=", s.Yaw, "Pitch=",
            s.Pitch, "Roll=", s.Roll);
    }
    if (solutions.size() != 2)
        return;

    double baseline = 0;
    int used = 0;
    const bool haveBaseline = computeOpBaseline(baseline, used);
    const double d0 = axialDifference(opForCheck(solutions[0]), baseline);
    const double d1 = axialDifference(opForCheck(solutions[1]), baseline);
    const double margin = std::fabs(d0 - d1);
    QString regime;
    if (!haveBaseline)
        regime = QStringLiteral("no-baseline");
    else if (std::min(d0, d1) > 25.0)
        regime = QStringLiteral("both-far?");
    else if (margin > 5.0)
        regime = QStringLiteral("oblique(pick)");
    else if (std::max(d0, d1) <= 10.0)
        regime = QStringLiteral("near-tie(avg)");
    else
        regime = QStringLiteral("oblique(pick)");
    const double pickX = d0 <= d1 ? solutions[0].X : solutions[1].X;
    log(ansi::BlackOnYellow, "[IfZivuAutoCalibration] zoom2 pick-study:", "iId=", frameId, "baseline=",
        haveBaseline ? QString::number(baseline, 'f', 2) : QStringLiteral("none"), "d0=", QString::number(d0, 'f', 2),
        "d1=", QString::number(d1, 'f', 2), "margin=", QString::number(margin, 'f', 2), "Xspread=",
        fixed1(std::fabs(solutions[0].X - solutions[1].X)), "probSplit=",
        QString::number(std::fabs(probs[0] - probs[1]), 'f', 3), "pickX=", fixed1(pickX), "avgX=",
        fixed1((solutions[0].X + solutions[1].X) * 0.5), "regime=", regime);
}

void IfZivuAutoCalibration::slotACGetCxCy(int Cx, int Cy, int Seq, int Cnt)
{
    if (Cx == 960 && Cy == 540)
        return;
    {
        QMutexLocker lock(&mCenterMutex);
        if (Cx == mCx && Cy == mCy && Seq == mCxCySeq && Cnt == mCxCyCnt)
            return;
        mCx = Cx;
        mCy = Cy;
        mCxCySeq = Seq;
        mCxCyCnt = Cnt;
        ++mCxCyVersion;
    }
    log(ansi::Green, "[IfZivuAutoCalibration] slotACGetCxCy:", "Cx=", Cx, ", Cy=", Cy, ", Seq=", Seq, ", Cnt=", Cnt);
}

void IfZivuAutoCalibration::slotEqrResult(uint)
{
    if (!mEqrSync)
        return;
    std::vector<DetRes> dets;
    std::vector<EqrObj> objs;
    const uint32_t seq = mEqrSync->outputResult(dets, objs);
    {
        QMutexLocker lock(&mEqrMutex);
        mDetResults = dets;
        mEqrObjects = objs;
        mLastEqrSeq = seq;
    }
    log(ansi::Green, "slotEqrResult: seq=", seq, ", dets size=", int(dets.size()), ", eqrs size=", int(objs.size()));
    for (const DetRes &d : dets)
        log(ansi::Green, joined("  DetRes: type=", d.type, " score=", d.score, " box=(", d.x1, ",", d.y1, ")-(", d.x2,
                                ",", d.y2, ")", " ", d.x2 - d.x1, "x", d.y2 - d.y1));
    for (const EqrObj &o : objs)
        log(ansi::Green, "  EqrObj: type=", o.type, "score=", o.score, "LonCx=", o.lonCx, "LatCy=", o.latCy,
            "LonW=", o.lonMax - o.lonMin, "LatH=", o.latMax - o.latMin);
}

unsigned int IfZivuAutoCalibration::getLastDetectFrameId() const
{
    QMutexLocker lock(&mStateMutex);
    return mLastDetectFrameId;
}

void IfZivuAutoCalibration::resetTrackTarget()
{
    QMutexLocker lock(&mStateMutex);
    mTrackValid = false;
    mTrackYawValid = false;
    mYawJumpGuard = false;
    mWaitForPair = false;
    mSeenTwoCodes = false;
    mTrackTargetState = 0;
    mWaitForPairCount = 0;
    mCodesInFrame = 0;
    mSingleCodeFrames = 0;
}

void IfZivuAutoCalibration::getDetectedCodeStatus(int &count, int &singleFrames, bool &seenTwo) const
{
    QMutexLocker lock(&mStateMutex);
    count = mCodesInFrame;
    singleFrames = mSingleCodeFrames;
    seenTwo = mSeenTwoCodes;
}

int IfZivuAutoCalibration::getTrackTargetState() const
{
    QMutexLocker lock(&mStateMutex);
    return mTrackTargetState;
}

void IfZivuAutoCalibration::setPositioningZoom2Mode(bool on)
{
    QMutexLocker lock(&mStateMutex);
    mPositioningZoom2Mode = on;
}

bool IfZivuAutoCalibration::getTrackYaw(double &yaw) const
{
    QMutexLocker lock(&mStateMutex);
    if (!mTrackValid || !mTrackYawValid)
        return false;
    yaw = mTrackYaw;
    return true;
}

bool IfZivuAutoCalibration::getTrackTargetCenter(double &x, double &y) const
{
    QMutexLocker lock(&mStateMutex);
    const float pan = mPan, tilt = mTilt, zoom = mZoom;
    if (!mTrackValid || std::fabs(pan - mTrackPan) > 1.5f || std::fabs(tilt - mTrackTilt) > 1.5f ||
        std::fabs(zoom - mTrackZoom) > 0.3f)
        return false;
    x = mTrackCx;
    y = mTrackCy;
    return true;
}
