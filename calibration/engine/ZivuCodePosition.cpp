// Reading a code's position: current and last coordinates, the zoom-2 pick
// among pose solutions and the temporal median-X result.

#include <QMutexLocker>
#include <QStringList>

#include <algorithm>
#include <cmath>

#include "IfZivuAutoCalibration.h"
#include "ZivuVision.h"

using namespace zivu;

namespace {

constexpr double kDegToRad = M_PI / 180.0;

// X, Y, Z and OP replaced by their means over the samples with a distance,
// L and Distance following from them; the rest comes from `base`.
ZiviriCoord meanOf(const std::vector<ZiviriCoord> &samples, ZiviriCoord base)
{
    double x = 0, y = 0, z = 0, op = 0;
    int n = 0;
    for (const ZiviriCoord &s : samples) {
        if (s.Distance > 0) {
            x += s.X;
            y += s.Y;
            z += s.Z;
            op += s.OP;
            ++n;
        }
    }
    if (n == 0)
        return base;
    base.X = x / n;
    base.Y = y / n;
    base.Z = z / n;
    base.OP = op / n;
    base.L = std::sqrt(base.X * base.X + base.Y * base.Y);
    base.Distance = std::sqrt(base.X * base.X + base.Y * base.Y + base.Z * base.Z);
    return base;
}

}  // namespace

double IfZivuAutoCalibration::orientOffset(int orient)
{
    return orient == 3 ? 90.0 : orient == 1 ? -90.0 : 0.0;
}

double IfZivuAutoCalibration::opForCheck(const ZiviriCoord &coord)
{
    return coord.OP + orientOffset(coord.Orient);
}

double IfZivuAutoCalibration::axialDifference(double a, double b)
{
    return std::fabs(std::remainder(a - b, 180.0));
}

void IfZivuAutoCalibration::getTargetCenter(double &cx, double &cy) const
{
    QMutexLocker lock(&mCenterMutex);
    cx = mCx;
    cy = mCy;
}

void IfZivuAutoCalibration::resetTargetCenter()
{
    QMutexLocker lock(&mCenterMutex);
    mCx = 960;
    mCy = 540;
}

unsigned int IfZivuAutoCalibration::getCxCyUpdateVersion() const
{
    QMutexLocker lock(&mCenterMutex);
    return mCxCyVersion;
}

bool IfZivuAutoCalibration::getCurrentZiviriCoord(ZiviriCoord &out)
{
    QMutexLocker lock(&mStateMutex);
    if (!mAcSync)
        return false;
    if (mAcScanMode == SCAN_QR_ONLY) {
        if (!mCurrentCoordValid)
            return false;
        out = mCurrentCoord;
        return true;
    }
    const double pan = mPan, tilt = mTilt, zoom = mZoom;
    lock.unlock();
    if (!getZiviriForResult(pan, tilt, zoom, out))
        return false;
    lock.relock();
    mCurrentCoord = out;
    mCurrentCoordValid = true;
    return true;
}

bool IfZivuAutoCalibration::getCurrentCodeVersion(CodeVer &ver)
{
    ZiviriCoord coord;
    coord.DevOrder = coord.Orient = 0;
    if (!getCurrentZiviriCoord(coord))
        return false;
    ver = CodeVer(coord.Ver);
    return true;
}

bool IfZivuAutoCalibration::getZiviriForResult(double pan, double tilt, double zoom, ZiviriCoord &out)
{
    std::vector<ZiviriCoord> solutions;
    std::vector<double> probs;
    {
        QMutexLocker lock(&mStateMutex);
        if (!mAcSync)
            return false;
        if (!(mPositioningZoom2Mode && mAcScanMode == SCAN_FULL))
            return mAcSync->getZiviriInfo(pan, tilt, zoom, out);
        // Zoom-2: every pose solution, to pick by the committed codes' axis.
        if (!mAcSync->getZiviriAll(pan, tilt, zoom, solutions, probs) || solutions.empty())
            return mAcSync->getZiviriInfo(pan, tilt, zoom, out);
    }
    if (solutions.size() == 1) {
        out = solutions.front();
        return true;
    }

    double baseline = 0;
    int used = 0;
    const bool haveBaseline = computeOpBaseline(baseline, used);
    std::vector<double> d;
    int pick = 0;
    for (const ZiviriCoord &s : solutions) {
        d.push_back(axialDifference(opForCheck(s), baseline));
        if (d.back() < d[pick])
            pick = int(d.size()) - 1;
    }

    if (haveBaseline && solutions.size() == 2 && std::fabs(d[0] - d[1]) <= 5.0 && std::max(d[0], d[1]) <= 10.0) {
        out = averageZiviriSolutions(solutions);
        if (mLastZoom2Pick != -1)
            log(ansi::BlackOnYellow, "[IfZivuAutoCalibration] zoom2 near-tie averaged (X~0 regime): avgX=", out.X,
                "avgY=", out.Y, "avgZ=", out.Z, "avgOP=", out.OP, "sol0X=", solutions[0].X, "sol1X=",
                solutions[1].X);
        pick = -1;
    } else {
        out = solutions[pick];
        if (pick != 0 && (pick != mLastZoom2Pick || out.OP != mLastZoom2PickOP)) {
            log(ansi::BlackOnYellow, "[IfZivuAutoCalibration] zoom2 GetZiviriAll override default[0]: picked=", pick,
                "of", int(solutions.size()), "pickedOpForCheck=", opForCheck(out), "baseline=",
                haveBaseline ? QString::number(baseline, 'g', 6) : QStringLiteral("none(0)"), "pickedOP=", out.OP);
            for (int i = 0; i < int(solutions.size()); ++i) {
                const ZiviriCoord &s = solutions[i];
                log(ansi::BlackOnYellow, joined("[IfZivuAutoCalibration] zoom2 sol[", i, i == pick ? "*] " : "]  "),
                    "X=", s.X, "Y=", s.Y, "Z=", s.Z, "L=", s.L, "OP=", s.OP, "Distance=", s.Distance);
            }
        }
    }
    mLastZoom2Pick = pick;
    mLastZoom2PickOP = out.OP;
    return true;
}

bool IfZivuAutoCalibration::getLastZiviriCoord(ZiviriCoord &out, unsigned int *frameId, ScanMode *mode) const
{
    QMutexLocker lock(&mStateMutex);
    if (!mCurrentCoordValid)
        return false;
    out = mCurrentCoord;
    if (frameId)
        *frameId = mCurrentFrameId;
    if (mode)
        *mode = mCurrentMode;
    return true;
}

bool IfZivuAutoCalibration::computeOpBaseline(double &baseline, int &used) const
{
    baseline = 0;
    used = 0;
    double sumSin = 0, sumCos = 0;
    QMutexLocker lock(&mCodeInfoMutex);
    for (const CodeInfo &info : mCodeInfos) {
        if (std::fabs(info.zoom - 1.0) < 0.01) {
            const double t = opForCheck(info.coord) * kDegToRad;
            sumCos += std::cos(2 * t);
            sumSin += std::sin(2 * t);
            ++used;
        }
    }
    if (used > 0)
        baseline = std::atan2(sumSin, sumCos) / kDegToRad * 0.5;
    return used > 0;
}

ZiviriCoord IfZivuAutoCalibration::averageZiviriSolutions(const std::vector<ZiviriCoord> &solutions)
{
    return solutions.empty() ? ZiviriCoord() : meanOf(solutions, solutions.back());
}

void IfZivuAutoCalibration::setTemporalResult(const std::vector<ZiviriCoord> &samples)
{
    if (samples.empty())
        return;
    std::vector<ZiviriCoord> valid;
    for (const ZiviriCoord &s : samples) {
        if (s.Distance > 0)
            valid.push_back(s);
    }
    std::vector<ZiviriCoord> chosen;
    if (valid.size() >= 3) {
        std::stable_sort(valid.begin(), valid.end(),
                         [](const ZiviriCoord &a, const ZiviriCoord &b) { return a.X < b.X; });
        const size_t m = valid.size() / 2;
        chosen.assign(valid.begin() + (m - 1), valid.begin() + (m + 2));
    } else {
        chosen = valid.empty() ? samples : valid;
    }
    const ZiviriCoord result = meanOf(chosen, chosen.back());

    QStringList xs;
    for (const ZiviriCoord &s : valid)
        xs << QString::number(s.X, 'f', 1);
    log(ansi::Yellow, "[IfZivuAutoCalibration] temporal median-X select: collected=", int(samples.size()), "valid=",
        int(valid.size()), joined("sortedX=[", xs.join(QLatin1Char(' ')), "]"), "averaged=", int(chosen.size()),
        "-> X=", result.X, "Y=", result.Y, "Z=", result.Z, "OP=", result.OP);

    QMutexLocker lock(&mTemporalMutex);
    mTemporalResult = result;
    mTemporalSampleCount = int(chosen.size());
    mTemporalResultValid = true;
}

bool IfZivuAutoCalibration::consumeTemporalResult(ZiviriCoord &out, int *count)
{
    QMutexLocker lock(&mTemporalMutex);
    if (!mTemporalResultValid)
        return false;
    out = mTemporalResult;
    if (count)
        *count = mTemporalSampleCount;
    mTemporalResultValid = false;
    return true;
}

void IfZivuAutoCalibration::resetTemporalResult()
{
    QMutexLocker lock(&mTemporalMutex);
    mTemporalResultValid = false;
}
