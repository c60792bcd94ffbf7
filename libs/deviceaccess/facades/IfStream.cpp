#include "IfStream.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>
#include <cstdio>

#include "CameraStatusWord.h"
#include "ChunkedHidTransfer.h"
#include "DeviceWork.h"
#include "FacadeSupport.h"

using facade::zudAt;

IfStream::IfStream(VideoFrameCallback frameCallback, int index, int tag, QObject *parent)
    : QObject(parent), deviceIndex(index), streamTag(tag) {
  UVCZud *zud = zudAt(index);
  if (!zud)
    return;
  if (frameCallback) {
    callback = frameCallback;
    zud->setVideoCallback(callback, streamTag);
  }
  connect(zud, SIGNAL(deviceAdd()), this, SIGNAL(deviceAdd()));
  connect(zud, SIGNAL(deviceRemove(QString)), this, SIGNAL(deviceRemove(QString)));
  connect(zud, SIGNAL(deviceChange()), this, SIGNAL(deviceChange()));
  connect(&statusTimer, &QTimer::timeout, this, &IfStream::onCheckNotify);
  const QString name = facade::modelName(zud);
  statusTimer.start(name == QLatin1String("RH45") || name == QLatin1String("RH45+") ? 8000 : 2000);
}

IfStream::~IfStream() { UVCZudManager::getInstance()->releaseUVCZudInstance(deviceIndex); }

int IfStream::startPreview(unsigned int width, unsigned int height, int tag) {
  UVCZud *zud = zudAt(deviceIndex);
  if (!zud)
    return -1;
  if (callback) {
    if (tag != -1)
      streamTag = tag;
    zud->setVideoCallback(callback, streamTag);
  }
  const DeviceInfo info = zud->getDeviceInfo();
  qDebug().noquote() << "<DB>startPreview" << deviceIndex << info.deviceName << info.serialNumber;
  const int result = zud->startVideoStream(0, static_cast<int>(width), static_cast<int>(height));
  if (result >= 0) {
    previewRunning = true;
    previewUniqueId = info.uniqueId;
    previewRequest = QSize(static_cast<int>(width), static_cast<int>(height));
  }
  return result;
}

void IfStream::stopPreview() {
  previewRunning = false;
  if (UVCZud *zud = zudAt(deviceIndex))
    zud->stopVideoStream();
}

int IfStream::startZEZStream(unsigned int width, unsigned int height) {
  UVCZud *zud = zudAt(deviceIndex);
  if (!zud)
    return -1;
  if (callback)
    zud->setVideoCallback(callback, streamTag);
  return zud->startZEZStream(0, static_cast<int>(width), static_cast<int>(height));
}

void IfStream::stopZEZStream() {
  if (UVCZud *zud = zudAt(deviceIndex))
    zud->stopZEZStream();
}

void IfStream::setDevice(const QString &device, int index, int tag) {
  qDebug().noquote() << "IfStream::setDevice devicePath: " << device << ", streamId: "
                     << deviceIndex;
  deviceIndex = index;
  streamTag = tag;
  if (UVCZud *zud = zudAt(index)) {
    zud->setDevice(device);
    if (callback)
      zud->setVideoCallback(callback, streamTag);
  }
  // A running preview goes on under the device the stream is bound to now,
  // so the window finds it by that device when the list changes again.
  if (previewRunning)
    previewUniqueId = device;
}

DeviceInfoList IfStream::getDeviceList() {
  UVCZud *zud = zudAt(deviceIndex);
  return zud ? zud->getDeviceList() : DeviceInfoList();
}

QString IfStream::getCurDeviceSN() {
  UVCZud *zud = zudAt(deviceIndex);
  return zud ? zud->getCurDeviceSN() : QString();
}

void IfStream::onCheckNotify() {
  if (UVCZudManager::getInstance()->firmwareUpdating)
    return;
  // The word is read on the camera's own worker: a camera that does not
  // answer holds up its own poll for its budget, never this thread. While a
  // read is owed the ticks wait for it, so a silent camera's worker gets
  // no backlog of polls.
  if (pollOwed)
    return;
  UVCZud *zud = zudAt(deviceIndex);
  const QString polled = zud ? zud->getDeviceInfo().uniqueId : QString();
  const bool posted = devicework::run(
      polled, this,
      [](UVCZud *held) {
        quint16 word = 0;
        return CameraStatusWord::read(held, &word) && (word & CameraStatusWord::VideoInUse);
      },
      [this, polled](bool used) {
        pollOwed = false;
        // A word of the camera the stream named when it was asked: dropped
        // once the stream names another one, or an update has begun.
        UVCZud *now = zudAt(deviceIndex);
        if (UVCZudManager::getInstance()->firmwareUpdating || !statusTimer.isActive() || !now ||
            now->getDeviceInfo().uniqueId != polled)
          return;
        emit notifyVideoUsed(used);
      });
  if (posted)
    pollOwed = true;
  else
    // No camera, or one owing its budget of work: a read that fails.
    emit notifyVideoUsed(false);
}

// --------------------------------------------------------------- wide view

IfStreamWide::IfStreamWide(VideoFrameCallback frameCallback, QObject *parent)
    : QThread(parent), callback(frameCallback) {
  // Queued to the application's thread, which starts and stops the loop
  // (this object may live in its own thread).
  const QPointer<IfStreamWide> self(this);
  connect(this, &QThread::finished, QCoreApplication::instance(), [self] {
    if (!self || !self->restartPending)
      return;
    self->restartPending = false;
    self->stopRequested = false;
    self->QThread::start();
  });
}

IfStreamWide::~IfStreamWide() {
  stopRequested = true;
  quit();
  wait();
}

void IfStreamWide::start(int index) {
  deviceIndex = index;
  // A start now would find the stopped loop's thread running and be lost.
  if (stopRequested && isRunning()) {
    restartPending = true;
    return;
  }
  stopRequested = false;
  QThread::start();
}

bool IfStreamWide::hasWideView(const QString &model) {
  return model == QLatin1String("RH64") || model == QLatin1String("RH66");
}

int IfStreamWide::fetchFrame() {
  // Held for the transfer: a stream deleted or rebuilt meanwhile, whichever
  // camera it was for, neither frees the instance nor binds it to another
  // device; the next picture is read from the instance the index has then.
  const UVCZudManager::Lease zud = UVCZudManager::getInstance()->leaseAt(deviceIndex);
  if (!zud || !hasWideView(facade::modelName(zud.get())))
    return 0;
  const ChunkedHidTransfer::SequencedRequest how{ChunkedHidTransfer::kWideFrameCode, {},
                                                 QByteArray(1, '\x01'), 0};
  return ChunkedHidTransfer::receiveSequenced(zud.get(), how, &frame, &stopRequested) ? frame.size()
                                                                              : 0;
}

void IfStreamWide::run() {
  int skip = 3;
  while (!stopRequested) {
    const int bytes = fetchFrame();
    if (callback && bytes != 0 && skip < 1) {
      callback(reinterpret_cast<unsigned char *>(frame.data()), 1280, 720, bytes, 1, 0, 0);
    } else {
      printf("stream wide skip: %d\n", skip);
      fflush(stdout);
      --skip;
    }
    for (int slept = 0; slept < 200 && !stopRequested; slept += 20)
      msleep(20);
  }
}
