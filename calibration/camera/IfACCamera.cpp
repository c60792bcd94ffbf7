#include "IfACCamera.h"

IfACCamera::IfACCamera(QObject *parent) : IfACCamera(nullptr, parent)
{
    mImp = createPlatformCameraImp(this);
    if (mImp)
        connect(mImp, &IfCameraImp::frameReady, this, &IfACCamera::onImpFrameReady, Qt::DirectConnection);
}

IfACCamera::IfACCamera(IfCameraImp *imp, QObject *parent) : QObject(parent), mImp(imp)
{
    if (mImp) {
        mImp->setParent(this);
        connect(mImp, &IfCameraImp::frameReady, this, &IfACCamera::onImpFrameReady, Qt::DirectConnection);
    }
}

IfACCamera::~IfACCamera()
{
    // The stream stops before the pending frame and the mutex go.
    if (mImp)
        mImp->close();
}

QList<IfCameraInfo> IfACCamera::availableCameras() { return mImp ? mImp->availableCameras() : QList<IfCameraInfo>(); }
bool IfACCamera::openFirstCamera(int width, int height) { return mImp && mImp->openFirstCamera(width, height); }
bool IfACCamera::openCamera(const IfCameraInfo &info, int width, int height, int callbackChannel)
{
    return mImp && mImp->openCamera(info, width, height, callbackChannel);
}
void IfACCamera::close()
{
    if (mImp)
        mImp->close();
}
bool IfACCamera::isOpened() const { return mImp && mImp->isOpened(); }
QString IfACCamera::cameraSN() const { return mImp ? mImp->cameraSN() : QString(); }
QString IfACCamera::cameraName() const { return mImp ? mImp->cameraName() : QString(); }
bool IfACCamera::getPTZValue(QString sn, float *pan, float *tilt, float *zoom)
{
    return mImp && mImp->getPTZValue(sn, pan, tilt, zoom);
}
void IfACCamera::setPTZValue(QString sn, int pan, int tilt, int zoom)
{
    if (mImp)
        mImp->setPTZValue(sn, pan, tilt, zoom);
}
void IfACCamera::setPTZValue(QString sn, int type, int value)
{
    if (mImp)
        mImp->setPTZValue(sn, type, value);
}
void IfACCamera::setPTZRelative(QString sn, int pan, int tilt, int zoom)
{
    if (mImp)
        mImp->setPTZRelative(sn, pan, tilt, zoom);
}
bool IfACCamera::setPTZRatio(QString sn, int pan, int tilt, int zoom0p1, int framing)
{
    return mImp && mImp->setPTZRatio(sn, pan, tilt, zoom0p1, framing);
}
bool IfACCamera::setUSBCmd(QString sn, QString type, QString selector, QString value, QString valueType)
{
    return mImp && mImp->setUSBCmd(sn, type, selector, value, valueType);
}
bool IfACCamera::getOptionInt(QString selector, int *value, QString type)
{
    return mImp && mImp->getOptionInt(selector, value, type);
}

void IfACCamera::onImpFrameReady(QByteArray frame, int width, int height)
{
    {
        QMutexLocker locker(&mMutex);
        mPendingFrame.swap(frame);
        mPendingWidth = width;
        mPendingHeight = height;
        if (mFlushPending)
            return;
        mFlushPending = true;
    }
    QMetaObject::invokeMethod(this, "flushLatestFrame", Qt::QueuedConnection);
}

void IfACCamera::flushLatestFrame()
{
    QByteArray frame;
    int width = 0, height = 0;
    {
        QMutexLocker locker(&mMutex);
        frame.swap(mPendingFrame);
        width = mPendingWidth;
        height = mPendingHeight;
        mPendingWidth = mPendingHeight = 0;
        mFlushPending = false;
    }
    if (!frame.isEmpty())
        emit frameReady(frame, width, height);
}
