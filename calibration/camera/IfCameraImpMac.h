#pragma once

// The service's camera back end over its camera layer (ServiceZud): which
// devices are calibration cameras, opening one at 1920 x 1080, turning its
// frames into JPEG images, PTZ reads and moves, and the HID option commands.

#include <QMutex>

#include <memory>

#include "IfCameraImp.h"
#include "ServiceZud.h"

class IfCameraImpMac : public IfCameraImp {
    Q_OBJECT
public:
    explicit IfCameraImpMac(QObject *parent = nullptr);
    ~IfCameraImpMac() override;

    QList<IfCameraInfo> availableCameras() override;
    bool openFirstCamera(int width, int height) override;
    bool openCamera(const IfCameraInfo &info, int width, int height, int callbackChannel) override;
    void close() override;
    bool isOpened() const override { return bool(camera); }
    QString cameraSN() const override { return sn; }
    QString cameraName() const override { return name; }

    bool getPTZValue(QString sn, float *pan, float *tilt, float *zoom) override;
    void setPTZValue(QString sn, int pan, int tilt, int zoom) override;
    void setPTZValue(QString sn, int type, int value) override;
    void setPTZRelative(QString sn, int pan, int tilt, int zoom) override;
    bool setPTZRatio(QString sn, int pan, int tilt, int zoom0p1, int framing) override;
    bool setUSBCmd(QString sn, QString type, QString selector, QString value, QString valueType) override;
    bool getOptionInt(QString selector, int *value, QString type) override;

    bool setOptionCmd(const QString &selector, const QString &value, bool asString, const QString &type,
                      int timeoutMs);

    static bool isTargetCamera(const ZudDeviceInfo &device);
    // True when sn or the bound serial is empty, or both are equal.
    bool matchesCurrentCamera(const QString &sn) const;

    // Bytes of an option request, and of the reply buffer.
    static constexpr int kOptionBufferBytes = 508;

private:
    void registerCallbackChannel(int channel);
    void unregisterCallbackChannel();
    static void videoCallback(const unsigned char *data, int width, int height, int bytes, MacFramePayload layout,
                              int channelId);
    void handleVideoFrame(const unsigned char *data, int width, int height, int bytes, MacFramePayload layout);
    bool guard(const QString &sn, const char *failTag) const;
    QString identity() const;

    std::unique_ptr<ServiceZud> camera;
    QMutex optionMutex;  // one HID option command at a time
    int pid = 0;
    QString name;
    QString path;
    QString sn;
    int deviceIndex = -1;
    int callbackChannel = -1;
    int width = 1920;
    int height = 1080;
};

// The PTZ and HID diagnostics switch: TOVOACAPP_PTZ_DIAG is one of "1",
// "true", "yes", "on", "diag" or "verbose" (trimmed, any case). Read anew on
// every call.
bool ptzDiagnosticsEnabled();

bool looksLikeJpegFrame(const unsigned char *data, int size);
// A JPEG of the frame (a JPEG is copied as is); empty when it cannot be
// converted. quality is clamped to 1..100.
QByteArray encodeMacFrameToJpeg(const unsigned char *data, int width, int height, int bytes,
                                MacFramePayload kind, int quality);
// The option request texts, with selector and value escaped as JSON
// strings; a base-10 integer value stays bare unless asString.
QByteArray optionSetRequest(const QString &selector, const QString &value, bool asString);
QByteArray optionGetRequest(const QString &selector);
// The integer of a read reply ("{\"name\":25}"); false for a refusal or a
// value that is no integer.
bool parseOptionIntReply(const QByteArray &reply, int *value);
