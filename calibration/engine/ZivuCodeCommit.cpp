// Committing a positioned code, and the status and result texts.

#include <QMutexLocker>
#include <QStringList>

#include <cmath>

#include "IfZivuAutoCalibration.h"
#include "ZivuVision.h"

using namespace zivu;

bool IfZivuAutoCalibration::appendCodeInfo(float lonCx, float latCy, float lonW, float latH, float zoom,
                                           float zudPan, float zudTilt, float zudZoom, float eqrLonCx,
                                           float eqrLatCy)
{
    log(ansi::Green, joined("[IfZivuAutoCalibration] appendCodeInfo:", "lonCx=", lonCx, ", latCy=", latCy,
                            ", lonW=", lonW, ", latH=", latH, ", zoom=", zoom, ", zudPan=", zudPan,
                            ", zudTilt=", zudTilt, ", zudZoom=", zudZoom, ", eqrLonCx=", eqrLonCx,
                            ", eqrLatCy=", eqrLatCy));
    if (!hasAnalyser())
        return false;

    ZiviriCoord position;
    int samples = 0;
    QString source;
    if (consumeTemporalResult(position, &samples)) {
        source = QStringLiteral("temporal-medianX[%1]").arg(samples);
    } else {
        position = ZiviriCoord();
        position.DevOrder = position.Orient = 0;
        getZiviriForResult(zudPan, zudTilt, zudZoom, position);
        source = QStringLiteral("single");
    }

    bool lockedValid = false;
    int lockedOrder = 0, lockedOrient = -1, lockedVer = 0;
    {
        QMutexLocker lock(&mAutoStatusMutex);
        lockedValid = mPositioningIdentityValid;
        if (lockedValid) {
            lockedOrder = mPositioningIdentity.DevOrder;
            lockedOrient = mPositioningIdentity.Orient;
            lockedVer = mPositioningIdentity.Ver;
        }
    }
    const bool ownMissing = position.DevOrder <= 0 || position.Orient == -1;
    if (lockedValid && ownMissing && lockedOrder > 0 && lockedOrient != -1) {
        log(ansi::Red, "[IfZivuAutoCalibration] appendCodeInfo identity fallback:", "ziviriDevOrder=",
            position.DevOrder, "ziviriOrient=", position.Orient, "lockedDevOrder=", lockedOrder, "lockedOrient=",
            lockedOrient, "lockedVer=", lockedVer);
        position.DevOrder = lockedOrder;
        position.Orient = lockedOrient;
        position.Ver = lockedVer;
    }
    if (position.Ver != 1) {
        log(ansi::Red, "[IfZivuAutoCalibration] unsupported QR version, reject result:", "Ver=", position.Ver,
            ", DevOrder=", position.DevOrder, ", Orient=", position.Orient);
        return false;
    }
    if (position.DevOrder <= 0 || position.Orient == -1) {
        log(ansi::Red, "[IfZivuAutoCalibration] invalid QR identity, reject result:", "DevOrder=",
            position.DevOrder, ", Orient=", position.Orient);
        return false;
    }
    log(ansi::Green, "[IfZivuAutoCalibration] appendCodeInfo committed:", "source=", source, "DevOrder=",
        position.DevOrder, "Orient=", position.Orient, "X=", position.X, "Y=", position.Y, "Z=", position.Z,
        "OP=", position.OP, "L=", position.L, "Distance=", position.Distance);

    QMutexLocker lock(&mCodeInfoMutex);
    CodeInfo info;
    info.index = mNextCodeInfoIndex++;
    info.lonCx = lonCx;
    info.latCy = latCy;
    info.lonW = lonW;
    info.latH = latH;
    info.zoom = zoom;
    info.zudPan = zudPan;
    info.zudTilt = zudTilt;
    info.zudZoom = zudZoom;
    info.eqrLonCx = eqrLonCx;
    info.eqrLatCy = eqrLatCy;
    info.twoFace = mSessionTwoFace.load();
    info.coord = position;
    mCodeInfos.push_back(info);

    auto near = [&](size_t i, float tolerance) {
        return std::fabs(mPendingSmallLon[i] - eqrLonCx) <= tolerance &&
               std::fabs(mPendingSmallLat[i] - eqrLatCy) <= tolerance;
    };
    if (!mSessionExcludedSmall.load()) {
        for (size_t i = 0; i < mPendingSmallLon.size();) {
            if (near(i, 5.0f)) {
                mPendingSmallLon.erase(mPendingSmallLon.begin() + i);
                mPendingSmallLat.erase(mPendingSmallLat.begin() + i);
                mPendingSmallTries.erase(mPendingSmallTries.begin() + i);
            } else {
                ++i;
            }
        }
    } else {
        bool known = false;
        for (size_t i = 0; i < mPendingSmallLon.size() && !known; ++i)
            known = near(i, 1.0f);
        if (!known) {
            mPendingSmallLon.push_back(eqrLonCx);
            mPendingSmallLat.push_back(eqrLatCy);
            mPendingSmallTries.push_back(0);
            log(ansi::Yellow, "[IfZivuAutoCalibration] record pending-small (excluded small of 1big1small):",
                "eqrLonCx=", eqrLonCx, "eqrLatCy=", eqrLatCy,
                "(zoom2 will enter this angle to position the small QR)");
        }
    }
    return true;
}

QString IfZivuAutoCalibration::getACStatus() const
{
    QMutexLocker lock(&mStateMutex);
    if (!mAcSync)
        return QStringLiteral("FAIL");
    uint32_t reason = 0;
    const int32_t quality = mAcSync->getCalQuality(mZoom, reason);
    QStringList fields{QString::number(quality), QString::number(reason)};
    for (size_t i = 0; i < mTrackedCorners.size() && i < 4; ++i)
        fields << QString::number(mTrackedCorners[i].x) << QString::number(mTrackedCorners[i].y);
    return fields.join(QLatin1Char(','));
}

QString IfZivuAutoCalibration::getACResult()
{
    ZiviriCoord c;
    if (!getCurrentZiviriCoord(c))
        return QStringLiteral("FAIL");
    QStringList fields;
    for (double v : {c.X, c.Y, c.Z, c.OP, c.Tilt, c.L, c.Distance, c.Pan})
        fields << QString::number(v, 'f', 1);
    return fields.join(QLatin1Char(','));
}
