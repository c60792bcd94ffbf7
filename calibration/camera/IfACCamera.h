#pragma once

// The facade a channel reaches its camera through. It forwards every
// operation to the back end and delivers only the newest frame: a frame that
// arrives while a delivery is pending replaces the pending one.

#include <QMutex>
#include <QObject>

#include "IfCameraImp.h"

class IfACCamera : public QObject {
    Q_OBJECT
public:
    explicit IfACCamera(QObject *parent = nullptr);
    // For tests and other platforms; the facade takes ownership of imp.
    IfACCamera(IfCameraImp *imp, QObject *parent);
    ~IfACCamera() override;

    QList<IfCameraInfo> availableCameras();
    bool openFirstCamera(int width, int height);
    bool openCamera(const IfCameraInfo &info, int width, int height, int callbackChannel);
    void close();
    bool isOpened() const;
    QString cameraSN() const;
    QString cameraName() const;
    bool getPTZValue(QString sn, float *pan, float *tilt, float *zoom);
    void setPTZValue(QString sn, int pan, int tilt, int zoom);
    void setPTZValue(QString sn, int type, int value);
    void setPTZRelative(QString sn, int pan, int tilt, int zoom);
    bool setPTZRatio(QString sn, int pan, int tilt, int zoom0p1, int framing);
    bool setUSBCmd(QString sn, QString type, QString selector, QString value, QString valueType);
    bool getOptionInt(QString selector, int *value, QString type);

signals:
    void frameReady(QByteArray jpeg, int width, int height);

public slots:
    // Runs on the delivering thread.
    void onImpFrameReady(QByteArray frame, int width, int height);
    void flushLatestFrame();

private:
    IfCameraImp *mImp = nullptr;
    QMutex mMutex;  // guards the four members below
    QByteArray mPendingFrame;
    int mPendingWidth = 0;
    int mPendingHeight = 0;
    bool mFlushPending = false;
};
