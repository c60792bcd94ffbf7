#include "CgiResponseBuilder.h"

#include <QDateTime>
#include <QJsonDocument>

QString CgiResponseBuilder::normalizeErrorReason(const QString &reason)
{
    const QString text = reason.trimmed();
    if (text.startsWith(QLatin1String("ERROR_")))
        return text;
    if (text.isEmpty() || text == QLatin1String("OK"))
        return QStringLiteral("ERROR_UNKNOWN");
    return QStringLiteral("ERROR_") + text;
}

QString CgiResponseBuilder::normalizeCgiReason(const QString &reason, bool ok)
{
    return ok ? QStringLiteral("OK") : normalizeErrorReason(reason);
}

QJsonObject CgiResponseBuilder::baseObject(bool ok, const QString &reason)
{
    QJsonObject object;
    object.insert(QStringLiteral("Key"),
                  QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")));
    object.insert(QStringLiteral("Result"), ok);
    object.insert(QStringLiteral("Reason"), normalizeCgiReason(reason, ok));
    return object;
}

QJsonObject CgiResponseBuilder::appObject(bool ok, const QString &reason, const QString &appStatus,
                                          const QString &mode, int cameraCount, int qrTargetCount)
{
    QJsonObject object = baseObject(ok, reason);
    object.insert(QStringLiteral("AppStatus"), appStatus);
    object.insert(QStringLiteral("Mode"), mode);
    object.insert(QStringLiteral("CameraCount"), cameraCount);
    object.insert(QStringLiteral("QrTargetCount"), qrTargetCount);
    return object;
}

QJsonObject CgiResponseBuilder::cameraObject(bool ok, const QString &reason, const QString &cameraId,
                                             const QString &cameraName, const QString &cameraSN,
                                             quint16 mjpegPort, const QString &mjpegUrl,
                                             int qrTargetCount, const QString &status)
{
    QJsonObject object = baseObject(ok, reason);
    object.insert(QStringLiteral("CameraId"), cameraId);
    object.insert(QStringLiteral("CameraName"), cameraName);
    object.insert(QStringLiteral("CameraSN"), cameraSN);
    object.insert(QStringLiteral("MjpegPort"), int(mjpegPort));
    object.insert(QStringLiteral("MjpegUrl"), mjpegUrl);
    object.insert(QStringLiteral("QrTargetCount"), qrTargetCount);
    if (!status.isEmpty())
        object.insert(QStringLiteral("CameraStatus"), status);
    return object;
}

QJsonObject CgiResponseBuilder::closeAppObject()
{
    return baseObject(true, QStringLiteral("OK"));
}

QString CgiResponseBuilder::toJson(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}
