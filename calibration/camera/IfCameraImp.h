#pragma once

// The camera back end behind the facade: listing and opening cameras, PTZ
// and the HID option commands. Frames are complete JPEG images, emitted on
// whichever thread the camera layer delivers them.

#include <QByteArray>
#include <QList>
#include <QObject>

#include "IfCameraInfo.h"

class IfCameraImp : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~IfCameraImp() override = default;

    virtual QList<IfCameraInfo> availableCameras() = 0;
    virtual bool openFirstCamera(int width, int height) = 0;
    virtual bool openCamera(const IfCameraInfo &info, int width, int height, int callbackChannel) = 0;
    virtual void close() = 0;
    virtual bool isOpened() const = 0;
    virtual QString cameraSN() const = 0;
    virtual QString cameraName() const = 0;

    // Pan and tilt in degrees, zoom as a ratio; a null pointer is not read.
    virtual bool getPTZValue(QString sn, float *pan, float *tilt, float *zoom) = 0;
    virtual void setPTZValue(QString sn, int pan, int tilt, int zoom) = 0;
    // Type 7, 8 or 9 moves pan, tilt or zoom by the sign of value; 0 stops.
    virtual void setPTZValue(QString sn, int type, int value) = 0;
    virtual void setPTZRelative(QString sn, int pan, int tilt, int zoom) = 0;
    virtual bool setPTZRatio(QString sn, int pan, int tilt, int zoom0p1, int framing) = 0;
    virtual bool setUSBCmd(QString sn, QString type, QString selector, QString value, QString valueType) = 0;
    virtual bool getOptionInt(QString selector, int *value, QString type) = 0;

signals:
    void frameReady(QByteArray jpeg, int width, int height);
};

// The platform's back end, owned by parent.
IfCameraImp *createPlatformCameraImp(QObject *parent);
