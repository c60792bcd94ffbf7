#include "EqrSync.h"

#include "ObjectDetector.h"

#include <QDebug>

#include <cmath>

EqrSync::EqrSync(QObject *parent)
    : QThread(parent)
{
    qDebug() << "EqrSync.EqrSync() ---start---";
}

EqrSync::~EqrSync()
{
    // Destroying a running QThread aborts the process: stop the worker first.
    if (isRunning()) {
        stopJob();
        wait();
    }
    removeModule();
    qDebug() << "EqrSync.~EqrSync() ---end---";
}

bool EqrSync::setFov(double hfov, double vfov)
{
    if (isRunning() || hfov < 1 || vfov < 1)
        return false;
    mHfov = hfov * ObjectDetector::sDeg2Rad * 0.5;
    qDebug() << "EqrSync.setFov() iHfov=" << hfov << " mHfov=" << mHfov;
    mVfov = vfov * ObjectDetector::sDeg2Rad * 0.5;
    qDebug() << "EqrSync.setFov() iVfov=" << vfov << " mVfov=" << mVfov;
    return true;
}

bool EqrSync::initModule(const std::string &path, int inputSize, int imageW, int imageH, CropMode mode)
{
    if (isRunning())
        return false;
    removeModule();
    mDetector = ObjectDetector::create();
    if (mDetector && mDetector->initial(path, inputSize, imageW, imageH, mode))
        return true;
    removeModule();
    return false;
}

void EqrSync::removeModule()
{
    if (isRunning())
        return;
    delete mDetector;
    mDetector = nullptr;
    qDebug() << "EqrSync.removeModule() ---end---";
}

bool EqrSync::inputImage(uint32_t seq, const cv::Mat &frame, double pan, double tilt, double zoom)
{
    if (!mDetector || !mDetector->ready())
        return false;
    if (frame.empty() || frame.cols != mDetector->imageW() || frame.rows != mDetector->imageH())
        return false;
    if (pan < -180 || pan > 180 || tilt < -90 || tilt > 90 || zoom < 1 || zoom > 12)
        return false;
    QMutexLocker lock(&mInputMutex);
    if (seq <= mInputSeq)
        return false;
    mInputSeq = seq;
    frame.copyTo(mImage);
    mPan = pan;
    mTilt = tilt;
    mZoom = zoom;
    mInputCond.wakeOne();
    return true;
}

uint32_t EqrSync::outputResult(std::vector<DetRes> &detections, std::vector<EqrObj> &objects)
{
    QMutexLocker lock(&mResultMutex);
    detections = mDets;
    objects = mEqrs;
    return mResultSeq;
}

void EqrSync::clearEqr()
{
    {
        QMutexLocker lock(&mInputMutex);
        mInputSeq = 0;
    }
    QMutexLocker lock(&mResultMutex);
    mResultSeq = 0;
    mDets.clear();
    mEqrs.clear();
}

void EqrSync::stopJob()
{
    qDebug() << "EqrSync.stopJob() ---start---";
    mStop = true;
    QMutexLocker lock(&mInputMutex);
    mInputCond.wakeAll();
}

void EqrSync::run()
{
    qDebug() << "EqrSync.run() ---start---";
    if (!mDetector || !mDetector->ready()) {
        qDebug() << "EqrSync.run() Module is'n ready!";
        return;
    }
    while (!mStop) {
        uint32_t seq;
        cv::Mat frame;
        double pan, tilt, zoom;
        {
            QMutexLocker lock(&mInputMutex);
            while (!mStop && !(mInputSeq > mDetector->seq()))
                mInputCond.wait(&mInputMutex);
            if (mStop)
                break;
            seq = mInputSeq;
            mImage.copyTo(frame);
            pan = mPan;
            tilt = mTilt;
            zoom = mZoom;
        }
        const int count = mDetector->inference(seq, frame);
        if (mStop)
            break;
        {
            QMutexLocker lock(&mResultMutex);
            mResultSeq = seq;
            if (count > 0) {
                const double kx = 2 * std::tan(mHfov / zoom) / mDetector->imageW();
                const double ky = 2 * std::tan(mVfov / zoom) / mDetector->imageH();
                mDetector->convert(kx, ky, ObjectDetector::sRotation(pan, tilt), mDets, mEqrs);
            }
        }
        emit emitResult(seq);
    }
    qDebug() << "EqrSync.run() ---end---";
}
