// The replies the manager builds itself.

#include "UiZivuACAutoManager.h"

#include "CgiResponseBuilder.h"
#include "UiZivuACAuto.h"

#include <QJsonArray>

#include <cmath>

QString UiZivuACAutoManager::jsonResponse(const QString &reason, bool ok) const
{
    return CgiResponseBuilder::toJson(CgiResponseBuilder::appObject(ok, reason, appStatusString(), mMode,
                                                                    int(mChannels.size()), mQrTargetCount));
}

QString UiZivuACAutoManager::cameraListResponse() const
{
    QJsonArray cameras;
    for (UiZivuACAuto *channel : mChannels) {
        cameras.append(QJsonObject{{QStringLiteral("Id"), channel->cameraId()},
                                   {QStringLiteral("Label"), channel->cameraId().toUpper()},
                                   {QStringLiteral("CameraName"), channel->cameraName()},
                                   {QStringLiteral("CameraSN"), channel->cameraSN()},
                                   {QStringLiteral("MjpegPort"), int(channel->mjpegPort())},
                                   {QStringLiteral("MjpegUrl"), channel->mjpegUrl()},
                                   {QStringLiteral("QrTargetCount"), channel->qrTargetCount()}});
    }
    const bool ok = !mChannels.empty();
    QJsonObject object = CgiResponseBuilder::baseObject(ok, ok ? QStringLiteral("OK") : mLastInitReason);
    object.insert(QStringLiteral("Mode"), mMode);
    object.insert(QStringLiteral("CameraCount"), cameras.size());
    object.insert(QStringLiteral("QrTargetCount"), mQrTargetCount);
    object.insert(QStringLiteral("QrMinCount"), VuriACConfig::kQrMinCount);
    object.insert(QStringLiteral("QrMaxCount"), VuriACConfig::kQrMaxCount);
    object.insert(QStringLiteral("HttpPort"), int(mHttpPort));
    object.insert(QStringLiteral("MjpegBasePort"), int(mMjpegBasePort));
    object.insert(QStringLiteral("SupportedCameraCount"), VuriACConfig::kMaxCameras);
    object.insert(QStringLiteral("Lang"), mLang);
    object.insert(QStringLiteral("Cameras"), cameras);
    return CgiResponseBuilder::toJson(object);
}

QString UiZivuACAutoManager::langResponse() const
{
    QJsonObject object = CgiResponseBuilder::baseObject(true, QStringLiteral("OK"));
    object.insert(QStringLiteral("Lang"), mLang);
    object.insert(QStringLiteral("DefaultLang"), VuriACConfig::defaultLanguage());
    object.insert(QStringLiteral("SupportedLangs"), QJsonArray::fromStringList(VuriACConfig::supportedLanguages()));
    return CgiResponseBuilder::toJson(object);
}

QString UiZivuACAutoManager::appStatusResponse(const QString &reason, bool ok)
{
    updateDoneStateFromChannels();
    QJsonArray cameras;
    for (UiZivuACAuto *channel : mChannels) {
        const QJsonObject status = channel->statusObject();
        QJsonObject entry;
        for (const char *key : {"CameraId", "CameraName", "CameraSN", "CameraStatus"})
            entry.insert(QLatin1String(key), status.value(QLatin1String(key)));
        cameras.append(entry);
    }
    QJsonObject object = CgiResponseBuilder::appObject(ok, QStringLiteral("OK"), appStatusString(), mMode,
                                                       cameras.size(), mQrTargetCount);
    QString text = QStringLiteral("OK");
    if (!reason.isEmpty())
        text = CgiResponseBuilder::normalizeCgiReason(reason, ok);
    else if (mAppStatus == ERROR)
        text = mLastAppReason;
    object.insert(QStringLiteral("Reason"), text);
    object.insert(QStringLiteral("Cameras"), cameras);
    return CgiResponseBuilder::toJson(object);
}

QString UiZivuACAutoManager::closeAppResponse()
{
    requestCloseApp();
    return CgiResponseBuilder::toJson(CgiResponseBuilder::closeAppObject());
}

QString UiZivuACAutoManager::acAutoResultResponse(const QString &zud)
{
    updateDoneStateFromChannels();
    const bool completed = mAppStatus == DONE;
    const QString target = zud.trimmed().toLower();
    if (!target.isEmpty() && target != QLatin1String("all")) {
        UiZivuACAuto *channel = channelForZud(zud);
        if (!channel)
            return jsonResponse(QStringLiteral("ERROR_CAMERA_NOT_FOUND"), false);
        return CgiResponseBuilder::toJson(channel->acAutoResultObject(completed));
    }
    QJsonArray cameras;
    int good = 0;
    bool incomplete = false;
    for (UiZivuACAuto *channel : mChannels) {
        QJsonObject result = channel->acAutoResultObject(completed);
        result.remove(QStringLiteral("Key"));
        if (result.value(QStringLiteral("Result")).toBool())
            ++good;
        else if (result.value(QStringLiteral("Reason")).toString() == QLatin1String("ERROR_NOT_COMPLETED"))
            incomplete = true;
        cameras.append(result);
    }
    QString reason = QStringLiteral("OK");
    if (mChannels.empty())
        reason = QStringLiteral("ERROR_CAMERA_NOT_FOUND");
    else if (incomplete)
        reason = QStringLiteral("ERROR_NOT_COMPLETED");
    else if (good == 0)
        reason = QStringLiteral("ERROR_AC_RESULT_UNAVAILABLE");
    else if (good < cameras.size())
        reason = QStringLiteral("ERROR_PARTIAL_RESULT");
    QJsonObject object = CgiResponseBuilder::baseObject(reason == QLatin1String("OK"), reason);
    object.insert(QStringLiteral("Mode"), mMode);
    object.insert(QStringLiteral("CameraCount"), cameras.size());
    object.insert(QStringLiteral("Cameras"), cameras);
    return CgiResponseBuilder::toJson(object);
}

QString UiZivuACAutoManager::debugGetPTZResponse(const QString &zud)
{
    UiZivuACAuto *channel = channelForZud(zud);
    if (!channel)
        return jsonResponse(QStringLiteral("ERROR_CAMERA_NOT_FOUND"), false);
    const QString sn = channel->cameraSN();
    if (sn.isEmpty())
        return jsonResponse(QStringLiteral("ERROR_CAMERA_SN_EMPTY"), false);
    float pan = 0, tilt = 0, zoom = 0;
    const bool ok = channel->getPTZValue(sn, &pan, &tilt, &zoom);
    QJsonObject object = CgiResponseBuilder::cameraObject(
        ok, QStringLiteral("ERROR_GET_PTZ_FAILED"), channel->cameraId(), channel->cameraName(), sn, channel->mjpegPort(),
        channel->mjpegUrl(), channel->qrTargetCount(), channel->cameraStatusString());
    if (ok) {
        object.insert(QStringLiteral("Pan"), double(pan));
        object.insert(QStringLiteral("Tilt"), double(tilt));
        object.insert(QStringLiteral("Zoom"), double(zoom));
        object.insert(QStringLiteral("Zoom0p1"), int(std::floor(zoom * 10.0f + 0.5f)));
    }
    return CgiResponseBuilder::toJson(object);
}

QString UiZivuACAutoManager::debugSetPTZRatioResponse(const QString &zud, int pan, int tilt, int zoom, int framing)
{
    UiZivuACAuto *channel = channelForZud(zud);
    if (!channel)
        return jsonResponse(QStringLiteral("ERROR_CAMERA_NOT_FOUND"), false);
    const QString sn = channel->cameraSN();
    if (sn.isEmpty())
        return jsonResponse(QStringLiteral("ERROR_CAMERA_SN_EMPTY"), false);
    const bool ok = channel->setPTZRatio(sn, pan, tilt, zoom, framing);
    QJsonObject object = CgiResponseBuilder::cameraObject(
        ok, QStringLiteral("ERROR_SET_PTZ_RATIO_FAILED"), channel->cameraId(), channel->cameraName(), sn,
        channel->mjpegPort(), channel->mjpegUrl(), channel->qrTargetCount(), channel->cameraStatusString());
    object.insert(QStringLiteral("Pan"), pan);
    object.insert(QStringLiteral("Tilt"), tilt);
    object.insert(QStringLiteral("Zoom0p1"), zoom);
    object.insert(QStringLiteral("Framing"), framing);
    return CgiResponseBuilder::toJson(object);
}
