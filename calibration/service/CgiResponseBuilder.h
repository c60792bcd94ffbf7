#pragma once

// The reply objects of the service's HTTP/JSON interface: every reply starts
// with "Key" (the time of the reply), "Result" and "Reason".

#include <QJsonObject>
#include <QString>

class CgiResponseBuilder {
public:
    CgiResponseBuilder() = delete;

    // An "ERROR_" word for a failure text: a text with the prefix stays, an
    // empty one or "OK" becomes "ERROR_UNKNOWN", any other gets the prefix.
    static QString normalizeErrorReason(const QString &reason);
    static QString normalizeCgiReason(const QString &reason, bool ok);

    static QJsonObject baseObject(bool ok, const QString &reason);
    static QJsonObject appObject(bool ok, const QString &reason, const QString &appStatus,
                                 const QString &mode, int cameraCount, int qrTargetCount);
    // "CameraStatus" is left out when status is empty.
    static QJsonObject cameraObject(bool ok, const QString &reason, const QString &cameraId,
                                    const QString &cameraName, const QString &cameraSN,
                                    quint16 mjpegPort, const QString &mjpegUrl, int qrTargetCount,
                                    const QString &status);
    static QJsonObject closeAppObject();
    // Compact JSON text; the keys come out sorted.
    static QString toJson(const QJsonObject &object);
};
