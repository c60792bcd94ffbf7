// The detect-size phase of a positioning run: counts the codes in view with
// the marker detector and decides which one to follow before the code
// analysis starts.

#include "IfRunZivuACThread.h"

#include <cmath>

#include "IfZivuAutoCalibration.h"
#include "ZivuACChannel.h"
#include "ZivuPace.h"

using namespace zivu;

namespace {

constexpr double kSingleDeadZone = 160;
constexpr double kPairDeadZone = 60;
constexpr double kFollowDistance = 250;
constexpr double kPairDistance = 300;
const cv::Point2d kFrameCentre(960, 540);

cv::Point2d centreOf(const cv::Rect &b)
{
    return {b.x + b.width / 2.0, b.y + b.height / 2.0};
}

double areaOf(const cv::Rect &b)
{
    return double(b.width) * b.height;
}

// Index of the largest box (the first of equal ones), skipping `except`.
int largest(const std::vector<cv::Rect> &boxes, int except = -1)
{
    int best = -1;
    for (int i = 0; i < int(boxes.size()); ++i) {
        if (i != except && (best < 0 || areaOf(boxes[i]) > areaOf(boxes[best])))
            best = i;
    }
    return best;
}

int smallest(const std::vector<cv::Rect> &boxes)
{
    int best = 0;
    for (int i = 1; i < int(boxes.size()); ++i) {
        if (areaOf(boxes[i]) < areaOf(boxes[best]))
            best = i;
    }
    return best;
}

int nearestTo(const std::vector<cv::Rect> &boxes, cv::Point2d target)
{
    int best = -1;
    for (int i = 0; i < int(boxes.size()); ++i) {
        if (best < 0 || cv::norm(centreOf(boxes[i]) - target) < cv::norm(centreOf(boxes[best]) - target))
            best = i;
    }
    return best;
}

}  // namespace

IfRunZivuACThread::Next IfRunZivuACThread::detectSizeStep()
{
    std::vector<cv::Rect> boxes;
    const int count = mZivuAC->detectArucoQr(boxes);
    const bool following = r.mode == DetectMode::Single || r.mode == DetectMode::Isolate;
    mZivuAC->setDebugDetBoxes(boxes, following ? nearestTo(boxes, r.target) : -1);
    const float z = mCamera->readCurrentZoomRatio();
    if (z <= 0) {
        sleepInterval();
        return Next::Again;
    }
    switch (r.mode) {
    case DetectMode::None:
        return countDecision(boxes, count);
    case DetectMode::Single:
        return singleMode(boxes, z);
    case DetectMode::Midpoint:
        return midpointMode(boxes, z);
    case DetectMode::Isolate:
        return isolateMode(boxes, z);
    }
    return Next::Again;
}

IfRunZivuACThread::Next IfRunZivuACThread::countDecision(const std::vector<cv::Rect> &boxes, int count)
{
    r.sameCount = count == r.lastCount ? r.sameCount + 1 : 1;
    const int framesBefore = r.frames++;
    if (r.sameCount <= 2 && framesBefore <= 8) {
        sleepInterval();
        r.lastCount = count;
        return Next::Again;
    }
    if (count > 0)
        r.foundAny = true;
    r.lastCount = count;

    if (count == 0) {
        log(r.detectColour, "[ArUco DetectSize] count=0 -> Identify");
        enterIdentify(-1, 0, 0);
        return Next::Again;
    }
    if (count == 1) {
        r.target = centreOf(boxes[0]);
        log(r.detectColour, "[ArUco DetectSize] count=1 -> center + zoom the single QR before Identify");
        r.mode = DetectMode::Single;
        return Next::Again;
    }

    const int a = largest(boxes);
    const int b = largest(boxes, a);
    const double second = areaOf(boxes[b]);
    const double ratio = second == 0 ? 2.0 : areaOf(boxes[a]) / second;
    r.multiCodeSession = true;
    if (ratio > 2.0) {
        r.target = centreOf(boxes[mIsZoom2Mode ? smallest(boxes) : a]);
        log(r.detectColour, "[ArUco DetectSize] 1big1small count=", count, "ratio=", QString::number(ratio, 'f', 2),
            joined("-> isolate target(", mIsZoom2Mode ? "small/2x" : "big/1x", ")"));
        if (!mIsZoom2Mode)
            mZivuAC->setSessionExcludedSmall();
        r.mode = DetectMode::Isolate;
        return Next::Again;
    }
    const double pairDist = cv::norm(centreOf(boxes[a]) - centreOf(boxes[b]));
    if (pairDist < kPairDistance) {
        log(r.detectColour, "[ArUco DetectSize] two similar & close QRs count=", count, "ratio=",
            QString::number(ratio, 'f', 2), "pairDist=", QString::number(pairDist, 'f', 0),
            "-> center midpoint before Identify");
        mZivuAC->setSessionTwoFace();
        r.mode = DetectMode::Midpoint;
        return Next::Again;
    }
    log(r.detectColour, "[ArUco DetectSize] two similar (far) QRs count=", count, "ratio=",
        QString::number(ratio, 'f', 2), "pairDist=", QString::number(pairDist, 'f', 0),
        "-> Identify (acsync YawAbs decides)");
    mZivuAC->beginTwoSimilarSelection();
    enterIdentify(-1, 0, 0);
    return Next::Again;
}

IfRunZivuACThread::Next IfRunZivuACThread::singleMode(const std::vector<cv::Rect> &boxes, double zoom)
{
    int chosen = -1;
    double best = 0;
    for (int i = 0; i < int(boxes.size()); ++i) {
        const double d = cv::norm(centreOf(boxes[i]) - r.target);
        if (d <= kFollowDistance && (chosen < 0 || d <= best)) {
            chosen = i;
            best = d;
        }
    }
    if (chosen < 0) {
        log(r.detectColour, "[ArUco DetectSize] single: QR not seen this frame, wait");
        sleepInterval();
        return Next::Again;
    }
    const cv::Rect &box = boxes[chosen];
    const cv::Point2d c = centreOf(box);
    r.target = c;
    const cv::Point2d off = c - kFrameCentre;
    if (std::fabs(off.x) > kSingleDeadZone || std::fabs(off.y) > kSingleDeadZone) {
        centerPulse("single:", c, off.x, off.y, kSingleDeadZone, zoom);
        return Next::Again;
    }
    log(r.detectColour,
        joined("[ArUco DetectSize] single: centered -> seed lock + Identify c=(", c.x, ",", c.y, ")"),
        joined(box.width, "x", box.height), "zoom=", zoom);
    enterIdentify(c.x, c.y, areaOf(box));
    return Next::Again;
}

IfRunZivuACThread::Next IfRunZivuACThread::midpointMode(const std::vector<cv::Rect> &boxes, double zoom)
{
    if (boxes.size() < 2) {
        log(r.detectColour, "[ArUco DetectSize] midpoint: <2 QRs this frame, wait");
        sleepInterval();
        return Next::Again;
    }
    const int a = largest(boxes);
    const int b = largest(boxes, a);
    const cv::Point2d m = (centreOf(boxes[a]) + centreOf(boxes[b])) * 0.5;
    const cv::Point2d off = m - kFrameCentre;
    if (std::fabs(off.x) > kPairDeadZone || std::fabs(off.y) > kPairDeadZone) {
        centerPulse("midpoint:", m, off.x, off.y, kPairDeadZone, zoom);
        return Next::Again;
    }
    log(r.detectColour,
        joined("[ArUco DetectSize] midpoint centered -> beginTwoSimilar + Identify c=(", m.x, ",", m.y, ")"));
    mZivuAC->beginTwoSimilarSelection();
    enterIdentify(-1, 0, 0);
    return Next::Again;
}

IfRunZivuACThread::Next IfRunZivuACThread::isolateMode(const std::vector<cv::Rect> &boxes, double zoom)
{
    int chosen = -1;
    if (boxes.size() == 1) {
        if (cv::norm(centreOf(boxes[0]) - r.target) > kFollowDistance)
            log(r.detectColour, "[ArUco DetectSize] isolate: single QR far from target (the OTHER QR) -> wait");
        else
            chosen = 0;
    } else if (boxes.size() >= 2) {
        chosen = mIsZoom2Mode ? smallest(boxes) : largest(boxes);
    }
    if (chosen < 0) {
        log(r.detectColour, "[ArUco DetectSize] isolate: target not seen this frame, wait");
        sleepInterval();
        return Next::Again;
    }
    const cv::Rect &box = boxes[chosen];
    const cv::Point2d c = centreOf(box);
    r.target = c;
    const cv::Point2d off = c - kFrameCentre;
    if (std::fabs(off.x) <= kPairDeadZone && std::fabs(off.y) <= kPairDeadZone) {
        if (zoom >= r.zoomLimit) {
            releaseIsolate("zoom ceiling", box, zoom, int(boxes.size()));
        } else if (std::min(box.width, box.height) < r.minBBoxSize) {
            log(r.detectColour, "[ArUco DetectSize] isolate: centered, zoom in (enlarge target)", "zoom=", zoom,
                "count=", int(boxes.size()), "targetMinSide=", std::min(box.width, box.height));
            zoomPulse(1, 200, r.intervalMs);
        } else {
            releaseIsolate("target big enough", box, zoom, int(boxes.size()));
        }
        return Next::Again;
    }
    centerPulse("isolate:", c, off.x, off.y, kPairDeadZone, zoom);
    return Next::Again;
}

void IfRunZivuACThread::centerPulse(const char *label, cv::Point2d c, double dx, double dy, double deadZone,
                                    double zoom)
{
    const int panDir = dx < -deadZone ? -1 : dx > deadZone ? 1 : 0;
    const int tiltDir = dy < -deadZone ? 1 : dy > deadZone ? -1 : 0;
    const int pulseMs = centerPulseMs(dx, dy, zoom);
    log(r.detectColour, "[ArUco DetectSize]", label, joined("center target c=(", c.x, ",", c.y, ")"),
        joined("off=(", dx, ",", dy, ")"), "panDir=", panDir, "tiltDir=", tiltDir, "pulse=", pulseMs, "ms zoom=",
        zoom);
    mCamera->setPTZRelative(r.sn, panDir, tiltDir, 0);
    Pace::sleepMs(pulseMs);
    mCamera->setPTZRelative(r.sn, 0, 0, 0);
    Pace::sleepMs(130);
}

void IfRunZivuACThread::releaseIsolate(const char *reason, const cv::Rect &box, double zoom, int count)
{
    log(r.detectColour,
        joined("[ArUco DetectSize] isolate: release (", reason, ") -> seed lock + Identify c=(", r.target.x, ",",
               r.target.y, ")"),
        "zoom=", zoom, "count=", count);
    enterIdentify(r.target.x, r.target.y, areaOf(box));
}
