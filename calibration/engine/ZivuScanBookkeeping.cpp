// Memory of a calibration run: track seeding, scan angles, session
// categories, debug boxes, run and target status, DevOrder lists.

#include <QMutexLocker>
#include <QStringList>

#include <algorithm>

#include <cmath>

#include "IfZivuAutoCalibration.h"

using namespace zivu;

namespace {

bool within(float a, float b, float tolerance)
{
    return std::fabs(a - b) <= tolerance;
}

// Index of the first angle of the parallel lists within tolerance of
// (lon, lat) in both coordinates, or -1.
int findAngle(const std::vector<float> &lons, const std::vector<float> &lats, float lon, float lat,
              float tolerance)
{
    for (size_t i = 0; i < lons.size(); ++i) {
        if (within(lons[i], lon, tolerance) && within(lats[i], lat, tolerance))
            return int(i);
    }
    return -1;
}

constexpr float kPendingMatch = 5.0f;
constexpr float kDuplicate = 1.0f;

}  // namespace

void IfZivuAutoCalibration::seedTrackLock(double cx, double cy, double area)
{
    QMutexLocker lock(&mStateMutex);
    mTrackCx = cx;
    mTrackCy = cy;
    mTrackArea = area;
    mTrackYaw = 0;
    mTrackYawValid = false;
    mTrackPan = mPan;
    mTrackTilt = mTilt;
    mTrackZoom = mZoom;
    mTrackValid = true;
    mTrackTargetState = 1;
}

void IfZivuAutoCalibration::beginTwoSimilarSelection()
{
    QMutexLocker lock(&mStateMutex);
    mTrackValid = false;
    mTrackYawValid = false;
    mYawJumpGuard = true;
    mWaitForPair = true;
    mWaitForPairCount = 0;
}

void IfZivuAutoCalibration::addDedupSkipAngle(float eqrLonCx, float eqrLatCy)
{
    QMutexLocker lock(&mCodeInfoMutex);
    for (size_t i = 0; i < mPendingSmallLon.size();) {
        if (within(mPendingSmallLon[i], eqrLonCx, kPendingMatch) &&
            within(mPendingSmallLat[i], eqrLatCy, kPendingMatch)) {
            mPendingSmallLon.erase(mPendingSmallLon.begin() + i);
            mPendingSmallLat.erase(mPendingSmallLat.begin() + i);
            mPendingSmallTries.erase(mPendingSmallTries.begin() + i);
        } else {
            ++i;
        }
    }
    if (findAngle(mDedupSkipLon, mDedupSkipLat, eqrLonCx, eqrLatCy, kDuplicate) >= 0)
        return;
    mDedupSkipLon.push_back(eqrLonCx);
    mDedupSkipLat.push_back(eqrLatCy);
    log(ansi::Yellow, "[IfZivuAutoCalibration] addDedupSkipAngle: eqrLonCx=", eqrLonCx, "eqrLatCy=", eqrLatCy,
        "(later scan passes will skip this angle)");
}

void IfZivuAutoCalibration::addPendingSmall(float eqrLonCx, float eqrLatCy)
{
    QMutexLocker lock(&mCodeInfoMutex);
    if (findAngle(mPendingSmallLon, mPendingSmallLat, eqrLonCx, eqrLatCy, kDuplicate) >= 0)
        return;
    mPendingSmallLon.push_back(eqrLonCx);
    mPendingSmallLat.push_back(eqrLatCy);
    mPendingSmallTries.push_back(0);
    log(ansi::Yellow, "[IfZivuAutoCalibration] addPendingSmall: eqrLonCx=", eqrLonCx, "eqrLatCy=", eqrLatCy,
        "(zoom2 will enter this angle to position the small QR)");
}

void IfZivuAutoCalibration::notePendingSmallEntered(float eqrLonCx, float eqrLatCy)
{
    QMutexLocker lock(&mCodeInfoMutex);
    const int i = findAngle(mPendingSmallLon, mPendingSmallLat, eqrLonCx, eqrLatCy, kPendingMatch);
    if (i < 0)
        return;
    const int tries = ++mPendingSmallTries[i];
    if (tries == 1) {
        log(ansi::Yellow, "[IfZivuAutoCalibration] notePendingSmallEntered: tries=", tries, "eqrLonCx=", eqrLonCx,
            "eqrLatCy=", eqrLatCy);
        return;
    }
    const float lon = mPendingSmallLon[i];
    const float lat = mPendingSmallLat[i];
    mPendingSmallLon.erase(mPendingSmallLon.begin() + i);
    mPendingSmallLat.erase(mPendingSmallLat.begin() + i);
    mPendingSmallTries.erase(mPendingSmallTries.begin() + i);
    if (findAngle(mDedupSkipLon, mDedupSkipLat, lon, lat, kDuplicate) < 0) {
        mDedupSkipLon.push_back(lon);
        mDedupSkipLat.push_back(lat);
    }
    log(ansi::Yellow, "[IfZivuAutoCalibration] notePendingSmallEntered: give up after", tries,
        "tries -> dedup-skip: eqrLonCx=", lon, "eqrLatCy=", lat);
}

void IfZivuAutoCalibration::resetSessionCategory()
{
    mSessionTwoFace.exchange(false);
    mSessionExcludedSmall.exchange(false);
}

void IfZivuAutoCalibration::setSessionTwoFace()
{
    mSessionTwoFace.exchange(true);
}

void IfZivuAutoCalibration::setSessionExcludedSmall()
{
    mSessionExcludedSmall.exchange(true);
}

void IfZivuAutoCalibration::setDebugDetBoxes(const std::vector<cv::Rect> &boxes, int trackedIndex)
{
    QMutexLocker lock(&mDebugBoxMutex);
    mDebugDetBoxes = boxes;
    mDebugTrackedIndex = trackedIndex;
}

void IfZivuAutoCalibration::clearDebugDetBoxes()
{
    QMutexLocker lock(&mDebugBoxMutex);
    mDebugDetBoxes.clear();
    mDebugTrackedIndex = -1;
}

void IfZivuAutoCalibration::getDebugDetBoxes(std::vector<cv::Rect> &boxes, int &trackedIndex) const
{
    QMutexLocker lock(&mDebugBoxMutex);
    boxes = mDebugDetBoxes;
    trackedIndex = mDebugTrackedIndex;
}

void IfZivuAutoCalibration::clearCodeInfos()
{
    {
        QMutexLocker lock(&mCodeInfoMutex);
        mCodeInfos.clear();
        mDedupSkipLon.clear();
        mDedupSkipLat.clear();
        mPendingSmallLon.clear();
        mPendingSmallLat.clear();
        mPendingSmallTries.clear();
        mNotLevelDevOrders.clear();
        mNextCodeInfoIndex = 0;
    }
    QMutexLocker lock(&mDebugImageMutex);
    mSaveDetectedQrImageRequested = false;
    mSaveCalibratedQrImageRequested = false;
    mSavedDetectedQrImageCount = 0;
}

void IfZivuAutoCalibration::resetIdentityLocked()
{
    mPositioningIdentity = resetCoord(0);
    mPositioningIdentityValid = false;
    mPositioningStage.clear();
}

void IfZivuAutoCalibration::resetAutoStatus(int targetCount)
{
    QMutexLocker lock(&mAutoStatusMutex);
    mAutoScanStatus = ZivuStatusNone;
    resetIdentityLocked();
    mQrAutoStatus.assign(std::max(targetCount, 0), ZivuStatusPending);
}

void IfZivuAutoCalibration::clearAutoStatus()
{
    QMutexLocker lock(&mAutoStatusMutex);
    mAutoScanStatus = ZivuStatusNone;
    resetIdentityLocked();
    mQrAutoStatus.clear();
}

void IfZivuAutoCalibration::setAutoScanStatus(int status)
{
    QMutexLocker lock(&mAutoStatusMutex);
    mAutoScanStatus = status;
    if (status == ZivuStatusPositioning)
        return;
    resetIdentityLocked();
    for (int &entry : mQrAutoStatus) {
        if (entry == ZivuStatusPositioning)
            entry = ZivuStatusPending;
        if (status == ZivuStatusDone && entry == ZivuStatusPending)
            entry = ZivuStatusNotPositioned;
    }
}

void IfZivuAutoCalibration::setQrAutoStatus(int index, int status)
{
    QMutexLocker lock(&mAutoStatusMutex);
    if (index >= 0 && index < int(mQrAutoStatus.size()))
        mQrAutoStatus[index] = status;
}

void IfZivuAutoCalibration::setCurrentPositioningStage(const QString &stage)
{
    QMutexLocker lock(&mAutoStatusMutex);
    mPositioningStage = stage;
    if (!stage.isEmpty())
        mAutoScanStatus = ZivuStatusPositioning;
}

QString IfZivuAutoCalibration::getCurrentPositioningStage() const
{
    QMutexLocker lock(&mAutoStatusMutex);
    return mPositioningStage;
}

void IfZivuAutoCalibration::setCurrentPositioningIdentity(const ZiviriCoord &identity)
{
    if (identity.DevOrder <= 0 || identity.Orient == -1)
        return;
    bool changed = true;
    {
        QMutexLocker lock(&mAutoStatusMutex);
        changed = !(mPositioningIdentityValid && mPositioningIdentity.DevOrder == identity.DevOrder &&
                    mPositioningIdentity.Orient == identity.Orient && mPositioningIdentity.Ver == identity.Ver);
        mPositioningIdentity = identity;
        mPositioningIdentityValid = true;
        mAutoScanStatus = ZivuStatusPositioning;
        for (int &entry : mQrAutoStatus) {
            if (entry == ZivuStatusPositioning)
                entry = ZivuStatusPending;
        }
        const int slot = identity.DevOrder - 1;
        if (slot < int(mQrAutoStatus.size()))
            mQrAutoStatus[slot] = ZivuStatusPositioning;
    }
    if (changed)
        log(ansi::Green, "[IfZivuAutoCalibration] current positioning identity:", "DevOrder=", identity.DevOrder,
            "Orient=", identity.Orient, "Ver=", identity.Ver);
}

void IfZivuAutoCalibration::clearCurrentPositioningIdentity()
{
    QMutexLocker lock(&mAutoStatusMutex);
    resetIdentityLocked();
}

bool IfZivuAutoCalibration::getCurrentPositioningIdentity(ZiviriCoord &out) const
{
    QMutexLocker lock(&mAutoStatusMutex);
    if (!mPositioningIdentityValid)
        return false;
    out = mPositioningIdentity;
    return true;
}

QString IfZivuAutoCalibration::getACAutoStatus() const
{
    QMutexLocker lock(&mAutoStatusMutex);
    QStringList fields{QString::number(mAutoScanStatus), QString::number(mQrAutoStatus.size())};
    for (int entry : mQrAutoStatus)
        fields << QString::number(entry);
    return fields.join(QLatin1Char(','));
}

std::vector<int> IfZivuAutoCalibration::getCalibratedDevOrders(int maxDevOrder) const
{
    QMutexLocker lock(&mCodeInfoMutex);
    std::vector<int> orders;
    for (const CodeInfo &info : mCodeInfos) {
        const int order = info.coord.DevOrder;
        if (order > 0 && (maxDevOrder <= 0 || order <= maxDevOrder))
            orders.push_back(order);
    }
    return orders;
}

void IfZivuAutoCalibration::addNotLevelDevOrder(int devOrder)
{
    if (devOrder <= 0)
        return;
    QMutexLocker lock(&mCodeInfoMutex);
    if (std::find(mNotLevelDevOrders.begin(), mNotLevelDevOrders.end(), devOrder) != mNotLevelDevOrders.end())
        return;
    mNotLevelDevOrders.push_back(devOrder);
    log(ansi::Red, "[IfZivuAutoCalibration] addNotLevelDevOrder: DevOrder=", devOrder,
        "(reported as NOT_LEVEL until the QR is re-attached level)");
}

std::vector<int> IfZivuAutoCalibration::getNotLevelDevOrders(int maxDevOrder) const
{
    QMutexLocker lock(&mCodeInfoMutex);
    std::vector<int> orders;
    for (int order : mNotLevelDevOrders) {
        if (maxDevOrder <= 0 || order <= maxDevOrder)
            orders.push_back(order);
    }
    return orders;
}

std::vector<int> IfZivuAutoCalibration::getCalibratedDevOrderOrients(int count) const
{
    QMutexLocker lock(&mCodeInfoMutex);
    std::vector<int> orients(std::max(count, 0), -1);
    for (const CodeInfo &info : mCodeInfos) {
        const int order = info.coord.DevOrder;
        const int orient = info.coord.Orient;
        if (order >= 1 && order <= count && orient >= 0 && orient <= 3)
            orients[order - 1] = orient;
    }
    return orients;
}

std::vector<CodeInfo> IfZivuAutoCalibration::codeInfos() const
{
    QMutexLocker lock(&mCodeInfoMutex);
    return mCodeInfos;
}

ZivuScanAngles IfZivuAutoCalibration::scanAngles() const
{
    QMutexLocker lock(&mCodeInfoMutex);
    ZivuScanAngles angles;
    for (const CodeInfo &info : mCodeInfos)
        angles.done.push_back({info.eqrLonCx, info.eqrLatCy, info.twoFace});
    for (size_t i = 0; i < mDedupSkipLon.size(); ++i)
        angles.skip.emplace_back(mDedupSkipLon[i], mDedupSkipLat[i]);
    for (size_t i = 0; i < mPendingSmallLon.size(); ++i) {
        if (mPendingSmallTries[i] <= 1)
            angles.pending.emplace_back(mPendingSmallLon[i], mPendingSmallLat[i]);
    }
    return angles;
}

std::vector<CodeInfo> IfZivuAutoCalibration::getZivuACAutoResult() const
{
    const std::vector<CodeInfo> infos = codeInfos();
    log(ansi::Yellow, "[IfZivuAutoCalibration] codeInfos count=", int(infos.size()));
    for (const CodeInfo &c : infos) {
        log(ansi::Yellow,
            joined("  [codeInfo]", "index=", c.index, ", LonCx=", c.lonCx, ", LatCy=", c.latCy, ", LonW=", c.lonW,
                   ", LatH=", c.latH, ", Zoom=", c.zoom, ", zudPan=", c.zudPan, ", zudTilt=", c.zudTilt,
                   ", zudZoom=", c.zudZoom, ", eqrLonCx=", c.eqrLonCx, ", eqrLatCy=", c.eqrLatCy,
                   ", Ziviri XYZ=(", c.coord.X, ", ", c.coord.Y, ", ", c.coord.Z, ")", ", DevOrder=",
                   c.coord.DevOrder, ", Orient=", c.coord.Orient, ", Ver=", c.coord.Ver));
    }
    return infos;
}
