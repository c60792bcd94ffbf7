#include "IfSaveAndEncode.h"

#include <QLoggingCategory>
#include <QMetaMethod>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "IfCodec.h"

Q_DECLARE_LOGGING_CATEGORY(lcCodec)

IfSaveAndEncode::IfSaveAndEncode(int role, IfCodec *codec, QObject *parent)
    : QThread(parent), codec(codec), role(role) {
  qRegisterMetaType<COMPLETE_CODE>("COMPLETE_CODE");
  qRegisterMetaType<AVFrame *>("AVFrame*");
  qRegisterMetaType<AVPacket *>("AVPacket*");
  moveToThread(this);
  if (role == Encoder) {
    connect(this, &IfSaveAndEncode::internalEncodeFrame, this,
            &IfSaveAndEncode::onInternalEncodeFrame, Qt::QueuedConnection);
    connect(this, &IfSaveAndEncode::internalWaitCancel, this,
            &IfSaveAndEncode::onInternalWaitCancel, Qt::QueuedConnection);
    connect(this, &IfSaveAndEncode::internalWaitQuit, this, &IfSaveAndEncode::onInternalWaitQuit,
            Qt::BlockingQueuedConnection);
    start(QThread::TimeCriticalPriority);
  } else {
    connect(this, &IfSaveAndEncode::internalWriteFrame, this,
            &IfSaveAndEncode::onInternalWriteFrame, Qt::QueuedConnection);
    connect(this, &IfSaveAndEncode::internalWaitQuit, this, &IfSaveAndEncode::onInternalWaitQuit,
            Qt::BlockingQueuedConnection);
    start(QThread::InheritPriority);
  }
}

IfSaveAndEncode::~IfSaveAndEncode() {
  {
    QMutexLocker lock(&stopLock);
    stopFlag = true;
  }
  quit();
  wait();
}

bool IfSaveAndEncode::stopped() const {
  QMutexLocker lock(&stopLock);
  return stopFlag;
}

int IfSaveAndEncode::waitingPictures() const {
  QMutexLocker lock(&countLock);
  return pictureCount;
}

void IfSaveAndEncode::onEncodeBufferFrame(AVFrame *picture, qulonglong time) {
  // Back-pressure: the producer waits while the queue is full.
  while (!stopped()) {
    {
      QMutexLocker lock(&countLock);
      if (pictureCount < PictureLimit) {
        ++pictureCount;
        break;
      }
    }
    QThread::msleep(250);
  }
  if (stopped()) {
    av_frame_free(&picture);
    return;
  }
  emit internalEncodeFrame(picture, time);
}

void IfSaveAndEncode::onInternalEncodeFrame(AVFrame *picture, qulonglong time) {
  if (stopped())
    av_frame_free(&picture);
  else
    codec->encodeVideo(picture, time);
  QMutexLocker lock(&countLock);
  --pictureCount;
}

void IfSaveAndEncode::onWriteBufferFrame(AVPacket *packet) {
  if (stopped()) {
    av_packet_free(&packet);
    return;
  }
  emit internalWriteFrame(packet);
}

void IfSaveAndEncode::onInternalWriteFrame(AVPacket *packet) {
  if (stopped())
    av_packet_free(&packet);
  else
    codec->writePacket(packet);
}

void IfSaveAndEncode::onCompleteLoadFrame() {
  qCInfo(lcCodec) << "bufferFrameCount=" << waitingPictures();
  emit internalEndWriteFrame();
}

void IfSaveAndEncode::onInternalEndWriteFrame() {
  if (stopped())
    return;
  codec->waitWriteEnd();
  emit sendComplete(COMPLETE_WRITTEN);
}

void IfSaveAndEncode::onInternalWaitCancel() {
  if (isSignalConnected(QMetaMethod::fromSignal(&IfSaveAndEncode::internalDrainWriter)))
    emit internalDrainWriter();
  codec->waitWriteEnd();
  emit sendComplete(COMPLETE_STOPPED);
}

void IfSaveAndEncode::stop() {
  {
    QMutexLocker lock(&stopLock);
    stopFlag = true;
  }
  emit internalWaitCancel();
  if (isRunning())
    emit internalWaitQuit();
  quit();
}
