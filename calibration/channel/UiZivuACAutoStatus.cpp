// The channel's status and result objects and its own action dispatch.

#include "UiZivuACAuto.h"

#include "CgiResponseBuilder.h"
#include "IfACCamera.h"
#include "IfZivuAutoCalibration.h"
#include "VuriACConfig.h"

#include <QJsonArray>

namespace {

constexpr int kDetFrameWidth = 1920, kDetFrameHeight = 1080;

QString autoStatusWord(int n)
{
    switch (n) {
    case ZivuStatusNone: return VuriACConfig::autoStatusNone();
    case ZivuStatusPending: return VuriACConfig::autoStatusPending();
    case ZivuStatusDetecting1x: return VuriACConfig::autoStatusDetecting1x();
    case ZivuStatusDetecting2x: return VuriACConfig::autoStatusDetecting2x();
    case ZivuStatusPositioning: return VuriACConfig::autoStatusPositioning();
    case ZivuStatusCalibrated: return VuriACConfig::autoStatusCalibrated();
    case ZivuStatusDone: return VuriACConfig::statusDone();
    default: return VuriACConfig::statusUnknown();
    }
}

QString qrStatusWord(int n)
{
    switch (n) {
    case ZivuStatusDetecting1x:
    case ZivuStatusDetecting2x: return VuriACConfig::qrStatusDetecting();
    case ZivuStatusNotPositioned: return VuriACConfig::autoStatusNotCalibrated();
    case ZivuStatusNotLevel: return VuriACConfig::autoStatusNotLevel();
    default: return autoStatusWord(n);
    }
}

bool usable(const QString &text) { return !text.isEmpty() && text != QLatin1String("FAIL"); }

} // namespace

QString UiZivuACAuto::cameraName() const { return mCamera ? mCamera->cameraName() : mCameraInfo.name; }

QString UiZivuACAuto::cameraSN() const { return mCamera ? mCamera->cameraSN() : mCameraInfo.sn; }

QString UiZivuACAuto::mjpegUrl() const { return QStringLiteral("http://127.0.0.1:%1/stream").arg(mjpegPort()); }

QString UiZivuACAuto::cameraStatusString() const
{
    switch (mState) {
    case Preparing:
    case Prepared: return VuriACConfig::statusPreparing();
    case Running: return VuriACConfig::statusRunning();
    case Error: return VuriACConfig::statusError();
    default: return VuriACConfig::statusIdle();
    }
}

QJsonObject UiZivuACAuto::statusObject() const
{
    return CgiResponseBuilder::cameraObject(true, QStringLiteral("OK"), mCameraId, cameraName(), cameraSN(), mjpegPort(),
                                            mjpegUrl(), mQrTargetCount, cameraStatusString());
}

void UiZivuACAuto::refreshAutoStatusState()
{
    if (!mEngine || mState != Running)
        return;
    const QString text = mEngine->getACAutoStatus();
    const QStringList parts = text.split(QLatin1Char(','));
    if (text == QLatin1String("FAIL") || parts.size() < 2)
        return;
    bool ok = false;
    if (parts.first().toInt(&ok, 10) == ZivuStatusDone && ok)
        setChannelState(Done);
}

QJsonObject UiZivuACAuto::acAutoStatusObject()
{
    ensureZivuAC();
    const QString text = mEngine ? mEngine->getACAutoStatus() : QString();
    QString autoWord = VuriACConfig::autoStatusNone();
    QString stage;
    bool hasIdentity = false;
    ZiviriCoord identity;
    QJsonArray qrStatus, devOrderStatus, devOrderOrient;
    bool parsed = false;
    int n = 0;
    if (mEngine && usable(text)) {
        const QStringList parts = text.split(QLatin1Char(','));
        bool autoOk = false, countOk = false;
        const int autoNumber = parts.size() >= 2 ? parts.at(0).toInt(&autoOk, 10) : 0;
        n = parts.size() >= 2 ? parts.at(1).toInt(&countOk, 10) : 0;
        parsed = autoOk && countOk && n >= 0;
        if (parsed) {
            autoWord = autoStatusWord(autoNumber);
            QStringList orderWords;
            QVector<int> orients(n, -1);
            for (int i = 0; i < n; ++i) {
                qrStatus.append(i + 2 < parts.size() ? qrStatusWord(parts.at(i + 2).toInt()) : VuriACConfig::autoStatusNone());
                orderWords << VuriACConfig::autoStatusNone();
            }
            for (int d : mEngine->getCalibratedDevOrders(n)) {
                if (d >= 1 && d <= n)
                    orderWords[d - 1] = VuriACConfig::autoStatusCalibrated();
            }
            for (int d : mEngine->getNotLevelDevOrders(n)) {
                if (d >= 1 && d <= n && orderWords.at(d - 1) == VuriACConfig::autoStatusNone())
                    orderWords[d - 1] = VuriACConfig::autoStatusNotLevel();
            }
            const std::vector<int> known = mEngine->getCalibratedDevOrderOrients(n);
            for (int i = 0; i < qMin(int(known.size()), n); ++i)
                orients[i] = known[size_t(i)];
            hasIdentity = mEngine->getCurrentPositioningIdentity(identity);
            if (autoWord == VuriACConfig::autoStatusPositioning())
                stage = mEngine->getCurrentPositioningStage();
            if (hasIdentity && identity.DevOrder >= 1 && identity.DevOrder <= n) {
                orderWords[identity.DevOrder - 1] = VuriACConfig::autoStatusPositioning();
                orients[identity.DevOrder - 1] = identity.Orient;
            }
            for (int i = 0; i < n; ++i) {
                devOrderStatus.append(orderWords.at(i));
                devOrderOrient.append(orients.at(i));
            }
        }
    }
    if (parsed && autoWord == VuriACConfig::statusDone())
        setChannelState(Done);

    QJsonObject object = statusObject();
    if (parsed) {
        object.insert(QStringLiteral("Reason"), CgiResponseBuilder::normalizeCgiReason(QStringLiteral("OK"), true));
        object.insert(QStringLiteral("AutoStatus"), autoWord);
        object.insert(QStringLiteral("QrCount"), n);
        object.insert(QStringLiteral("QrStatus"), qrStatus);
        object.insert(QStringLiteral("CurrentDevOrder"), hasIdentity ? identity.DevOrder : -1);
        object.insert(QStringLiteral("CurrentOrient"), hasIdentity ? identity.Orient : -1);
        object.insert(QStringLiteral("CurrentVer"), hasIdentity ? int(identity.Ver) : -1);
        object.insert(QStringLiteral("DevOrderStatus"), devOrderStatus);
        object.insert(QStringLiteral("DevOrderOrient"), devOrderOrient);
    } else {
        const QString reason = mEngine && usable(text) ? QStringLiteral("ERROR_AC_STATUS_PARSE_FAILED")
                                                       : QStringLiteral("ERROR_AC_STATUS_UNAVAILABLE");
        object.insert(QStringLiteral("Result"), false);
        object.insert(QStringLiteral("Reason"), CgiResponseBuilder::normalizeCgiReason(reason, false));
    }
    object.insert(QStringLiteral("BurstMode"), !mBurstOwnerCameraId.isEmpty() && mBurstOwnerCameraId == mCameraId);
    object.insert(QStringLiteral("BurstOwnerCameraId"), mBurstOwnerCameraId);
    object.insert(QStringLiteral("DebugMode"), mDebug);
    object.insert(QStringLiteral("PositioningStage"), stage);
    if (mDebug && mEngine && (stage == QLatin1String("detect-size") || stage == QLatin1String("identify"))) {
        std::vector<cv::Rect> boxes;
        int tracked = -1;
        mEngine->getDebugDetBoxes(boxes, tracked);
        QJsonArray list;
        for (const cv::Rect &box : boxes)
            list.append(QJsonObject{{QStringLiteral("X"), box.x}, {QStringLiteral("Y"), box.y},
                                    {QStringLiteral("W"), box.width}, {QStringLiteral("H"), box.height}});
        object.insert(QStringLiteral("DetQrBoxes"), list);
        object.insert(QStringLiteral("DetQrTracked"), tracked);
        object.insert(QStringLiteral("DetFrameW"), kDetFrameWidth);
        object.insert(QStringLiteral("DetFrameH"), kDetFrameHeight);
    }
    return object;
}

QJsonObject UiZivuACAuto::acAutoResultObject(bool allowPartial)
{
    QJsonArray results;
    int count = 0;
    bool ok = false;
    QString reason = QStringLiteral("ERROR_AC_RESULT_UNAVAILABLE");
    if (mEngine) {
        for (const CodeInfo &info : mEngine->getZivuACAutoResult()) {
            const ZiviriCoord &c = info.coord;
            results.append(QJsonObject{{QStringLiteral("QrIndex"), info.index},
                                       {QStringLiteral("Distance"), c.Distance},
                                       {QStringLiteral("L"), c.L},
                                       {QStringLiteral("OP"), c.OP},
                                       {QStringLiteral("Pan"), c.Pan},
                                       {QStringLiteral("Tilt"), c.Tilt},
                                       {QStringLiteral("X"), c.X},
                                       {QStringLiteral("Y"), c.Y},
                                       {QStringLiteral("Z"), c.Z},
                                       {QStringLiteral("DevOrder"), c.DevOrder},
                                       {QStringLiteral("Orient"), c.Orient},
                                       {QStringLiteral("Ver"), int(c.Ver)}});
        }
        count = results.size();
        ok = allowPartial || count >= mQrTargetCount;
        reason = ok ? QStringLiteral("OK") : QStringLiteral("ERROR_NOT_COMPLETED");
    }
    QJsonObject object = CgiResponseBuilder::baseObject(ok, reason);
    object.insert(QStringLiteral("CameraId"), mCameraId);
    object.insert(QStringLiteral("CameraName"), cameraName());
    object.insert(QStringLiteral("CameraSN"), cameraSN());
    object.insert(QStringLiteral("Count"), count);
    object.insert(QStringLiteral("Results"), results);
    return object;
}

QString UiZivuACAuto::acAutoStatusResponse() { return CgiResponseBuilder::toJson(acAutoStatusObject()); }

QString UiZivuACAuto::acAutoResultResponse(bool allowPartial)
{
    return CgiResponseBuilder::toJson(acAutoResultObject(allowPartial));
}

QString UiZivuACAuto::handleCommand(const QString &action)
{
    if (action == QLatin1String("getacstatus"))
        return acAutoStatusResponse();
    if (action == QLatin1String("getacresult"))
        return acAutoResultResponse(false);
    bool ok = false;
    QString reason;
    if (action == QLatin1String("startac")) {
        ok = prepareAC() && startPreparedScan(1, false);
        if (!ok && isModuleReady())
            stopAC();
        reason = ok ? QStringLiteral("OK") : QStringLiteral("ERROR_PREPARE_FAILED");
    } else if (action == QLatin1String("stopac")) {
        stopAC();
        ok = true;
        reason = QStringLiteral("OK");
    } else {
        reason = QStringLiteral("ERROR_UNSUPPORTED_ACTION");
    }
    return CgiResponseBuilder::toJson(CgiResponseBuilder::cameraObject(
        ok, reason, mCameraId, cameraName(), cameraSN(), mjpegPort(), mjpegUrl(), mQrTargetCount, QString()));
}
