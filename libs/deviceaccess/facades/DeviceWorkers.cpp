#include "DeviceWorkers.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <cstring>

#include "ChunkedHidTransfer.h"
#include "FacadeSupport.h"
#include "HidOptionJson.h"

using facade::heldAt;

namespace {

constexpr int kSlice = 20;

// Sleeps `ms`, waking early when `stop` is set.
void sleepUnlessStopped(int ms, const std::atomic<bool> &stop) {
  for (int slept = 0; slept < ms && !stop; slept += kSlice)
    QThread::msleep(static_cast<unsigned long>(qMin(kSlice, ms - slept)));
}

bool firmwareUpdating() {
  const UVCZudManager *registry = UVCZudManager::getInstance();
  return registry->firmwareUpdating || registry->remoteFirmwareUpdating;
}

}  // namespace

// ------------------------------------------------------------ USBMicHandler

USBMicHandler::USBMicHandler(int index, QObject *parent)
    : QThread(parent), deviceIndex(index) {}

USBMicHandler::~USBMicHandler() {
  stopRequested = true;
  quit();
  wait();
}

bool USBMicHandler::startIfSupported() {
  QString coordinate;
  if (getOptionCmd(&coordinate, QStringLiteral("ado_coord"), HidOptionJson::ReadText) != 0)
    return false;
  start();
  return true;
}

void USBMicHandler::startAsking() {
  askFirst = true;
  start();
}

int USBMicHandler::getOptionCmd(QString *value, const QString &name, int code) {
  const UVCZudManager::Lease held = heldAt(deviceIndex);
  UVCZud *zud = held.get();
  if (!zud)
    return -1;
  const QByteArray request = HidOptionJson::read(name);
  if (request.isEmpty() || firmwareUpdating() ||
      !facade::modelName(zud).contains(QLatin1String("ZIVU81"), Qt::CaseInsensitive))
    return -1;
  if (zud->isHidBlocked()) {
    qDebug("HidBlocked !!");
    return -1;
  }
  // The back end recognises the coordinate read by the request in the reply
  // buffer.
  unsigned char sent[HidOptionJson::kBufferSize] = {};
  unsigned char reply[HidOptionJson::kBufferSize] = {};
  memcpy(sent, request.constData(), static_cast<size_t>(request.size()));
  memcpy(reply, request.constData(), static_cast<size_t>(request.size()));
  const int exchanged = deviceExchange(zud, [&] {
    return zud->setGenHidProperty2(8, code, sent, static_cast<unsigned>(request.size()), 500) != 0 ||
                   zud->getGenHidProperty(9, static_cast<unsigned short>(code), reply, sizeof reply,
                                          500, 1) != 0
               ? -1
               : 0;
  });
  if (exchanged != 0)
    return -1;
  // The talker report is JSON in its own right: hand it on whole, the
  // reply's closing brace included, for the caller to parse.
  return HidOptionJson::wholeValue(HidOptionJson::replyText(reply, sizeof reply), value) ? 0 : -1;
}

bool USBMicHandler::readTrackingEnabled(int *enabled) {
  QString value;
  if (getOptionCmd(&value, QStringLiteral("ado_3d_tracking_en"), HidOptionJson::ReadInt) != 0)
    return false;
  *enabled = value.left(value.indexOf(QLatin1Char('}'))).trimmed().toInt();
  return true;
}

void USBMicHandler::run() {
  if (askFirst) {
    QString coordinate;
    const bool supported =
        getOptionCmd(&coordinate, QStringLiteral("ado_coord"), HidOptionJson::ReadText) == 0;
    emit answered(supported);
    if (!supported)
      return;
  }
  readTrackingEnabled(&trackingEnabled);
  for (int pass = 0; !stopRequested; pass = (pass + 1) % 10) {
    if (UVCZudManager::getInstance()->remoteFirmwareUpdating)
      break;
    if (!paused) {
      QString coordinate;
      if (trackingEnabled &&
          getOptionCmd(&coordinate, QStringLiteral("ado_coord"), HidOptionJson::ReadText) == 0)
        emit coordinateReceived(coordinate);
      int enabled = 0;
      if (pass == 9 && readTrackingEnabled(&enabled) && enabled != trackingEnabled) {
        trackingEnabled = enabled;
        emit coordinateReceived(QStringLiteral("ado_3d_tracking_en:%1").arg(enabled));
      }
    }
    sleepUnlessStopped(500, stopRequested);
  }
}

// ------------------------------------------------ GetUSBContinuouslyHandler

GetUSBContinuouslyHandler::GetUSBContinuouslyHandler(int index, QObject *parent)
    : QThread(parent), deviceIndex(index) {}

GetUSBContinuouslyHandler::~GetUSBContinuouslyHandler() {
  stopRequested = true;
  quit();
  wait();
}

int GetUSBContinuouslyHandler::readValue(const QString &kind, const QString &selector,
                                         int *value) {
  const UVCZudManager::Lease held = heldAt(deviceIndex);
  UVCZud *zud = held.get();
  if (!zud || !kind.contains(QLatin1String("UVC")))
    return -1;
  const int id = selector.toInt();
  if (!kind.contains(QLatin1String("UVCX")))
    return zud->getProperty(id, value) == 0 ? 0 : -1;
  unsigned char byte = 0;
  const int extension = QString(kind).remove(QLatin1String("UVCX")).toInt();
  if (zud->getExProperty(static_cast<unsigned short>(id), &byte, 1, extension) != 0)
    return -1;
  *value = byte;
  return 0;
}

void GetUSBContinuouslyHandler::run() {
  // Extension and selector of each value type's reads.
  static const QList<QList<std::pair<const char *, const char *>>> reads = {
      {{"UVCX9", "5"}, {"UVCX9", "4"}},
      {},
      {{"UVCX10", "17"}, {"UVCX9", "16"}, {"UVCX10", "18"}},
      {{"UVCX9", "5"}, {"UVCX9", "4"}, {"UVCX9", "28"}},
  };
  for (int pass = 0; !stopRequested; ++pass) {
    if (!paused && pass >= 3) {
      QStringList numbers;
      for (const auto &[kind, selector] : reads.value(valueType)) {
        int value = 0;
        if (readValue(QLatin1String(kind), QLatin1String(selector), &value) == 0)
          numbers << QString::number(value);
      }
      emit valueReceived(numbers.join(QLatin1Char(' ')));
      pass = -1;
    }
    sleepUnlessStopped(500, stopRequested);
  }
}

// ------------------------------------------------------ DetectObjectHandler

DetectObjectHandler::DetectObjectHandler(int index, QObject *parent)
    : QThread(parent), deviceIndex(index) {}

DetectObjectHandler::~DetectObjectHandler() {
  stopRequested = true;
  quit();
  wait(500);
}

QList<QRect> DetectObjectHandler::takeTargetRects() {
  QMutexLocker lock(&listMutex);
  idleRounds = 0;
  return targetRects;
}

QList<QRect> DetectObjectHandler::takeObjectRects() {
  QMutexLocker lock(&listMutex);
  idleRounds = 0;
  return objectRects;
}

void DetectObjectHandler::run() {
  constexpr int kDetection = 9;
  while (!stopRequested) {
    const UVCZudManager::Lease held = heldAt(deviceIndex);
    UVCZud *zud = held.get();
    unsigned char start = 1;
    unsigned char summary[2] = {};
    if (zud && zud->setExProperty(6, &start, 1, kDetection) == 0 &&
        zud->getExProperty(7, summary, sizeof summary, kDetection) == 0) {
      QList<QRect> objects, target;
      for (int i = 0; i < summary[0] && !stopRequested; ++i) {
        unsigned char pick[2] = {0, static_cast<unsigned char>(i)};
        unsigned char rect[16] = {};
        if (zud->setExProperty(7, pick, sizeof pick, kDetection) != 0 ||
            zud->getExProperty(8, rect, sizeof rect, kDetection) != 0)
          break;
        const QRect r(static_cast<int>(facade::le(rect, 4)), static_cast<int>(facade::le(rect + 4, 4)),
                      static_cast<int>(facade::le(rect + 8, 4)), static_cast<int>(facade::le(rect + 12, 4)));
        if (r.width() >= 1 && r.height() >= 1) {
          objects << r;
          if (i == summary[1])
            target << r;
        }
      }
      QMutexLocker lock(&listMutex);
      objectRects = objects;
      targetRects = target;
    }
    sleepUnlessStopped(1000, stopRequested);
    QMutexLocker lock(&listMutex);
    if (idleRounds++ >= 9)
      stopRequested = true;
  }
}

// ---------------------------------------------------- GetPresetImageHandler

void GetPresetImageHandler::addRequest(int index, int presetId, const QString &zudSn,
                                       int bufferId) {
  QMutexLocker lock(&queueMutex);
  if (bufferId == 0 || bufferId == 10)
    requestQueue.clear();
  if (bufferId == 10)
    return;
  requestQueue.append({index, presetId, zudSn, bufferId});
  queueCondition.wakeOne();
}

void GetPresetImageHandler::clearQueue() {
  QMutexLocker lock(&queueMutex);
  requestQueue.clear();
}

void GetPresetImageHandler::requestStop() {
  QMutexLocker lock(&queueMutex);
  stopRequested = true;
  stopFlag = true;
  queueCondition.wakeAll();
}

bool GetPresetImageHandler::stopping() {
  QMutexLocker lock(&queueMutex);
  return stopRequested;
}

void GetPresetImageHandler::doWork() {
  constexpr int kTries = 3;
  for (;;) {
    QList<QVariant> request;
    {
      QMutexLocker lock(&queueMutex);
      if (stopRequested)
        return;
      if (requestQueue.isEmpty()) {
        queueCondition.wait(&queueMutex, 1000);
        if (stopRequested)
          return;
        if (requestQueue.isEmpty()) {
          emit getPresetImageIdle();
          while (requestQueue.isEmpty() && !stopRequested)
            queueCondition.wait(&queueMutex);
          if (stopRequested)
            return;
        }
      }
      request = requestQueue.takeFirst();
    }
    const int index = request[0].toInt(), presetId = request[1].toInt();
    const QString zudSn = request[2].toString();
    const int bufferId = request[3].toInt();
    bool fetched = false;
    for (int attempt = 1; attempt <= kTries && !fetched; ++attempt) {
      QByteArray picture;
      if (fetchPresetImage(index, presetId, &picture)) {
        emit presetImageReceived(picture, presetId, zudSn, bufferId);
        fetched = true;
      } else if (stopping()) {
        break;
      } else {
        qDebug("getPresetImage failed presetID=%d bufferID=%d, retry %d/%d", presetId,
               bufferId, attempt, kTries);
        QThread::msleep(100);
      }
    }
    if (!fetched)
      qDebug("getPresetImage give up presetID=%d bufferID=%d", presetId, bufferId);
    QThread::msleep(100);
  }
}

bool GetPresetImageHandler::fetchPresetImage(int index, int presetId, QByteArray *picture) {
  const UVCZudManager::Lease held = heldAt(index);
  UVCZud *zud = held.get();
  if (!zud)
    return false;
  const DeviceInfo info = zud->getDeviceInfo();
  if (info.isRavikDevice == 1) {
    if (fetchPresetImageByExtension(index, presetId) != 1)
      return false;
    *picture = image;
    return true;
  }
  if (facade::containsAny(info.deviceName, {"TL", "KD"}))
    zud->reOpentHid(0);
  picture->clear();
  const ChunkedHidTransfer::SequencedRequest how{
      ChunkedHidTransfer::kPresetImageCode,
      QByteArray("\x00", 1) + static_cast<char>(presetId), QByteArray("\x01\x00", 2), 510};
  return ChunkedHidTransfer::receiveSequenced(zud, how, picture, &stopFlag);
}

int GetPresetImageHandler::fetchPresetImageByExtension(int index, int presetId) {
  constexpr int kExtension = 10;
  constexpr quint32 kMaxImage = 10 * 1024 * 1024;
  constexpr int kChunk = 60;
  // A camera that stops answering must not hold the queue for long.
  constexpr qint64 kTimeLimitMs = 120000;
  const UVCZudManager::Lease held = heldAt(index);
  UVCZud *zud = held.get();
  if (!zud)
    return -1;
  unsigned char id = static_cast<unsigned char>(presetId);
  auto finish = [&](int result) {
    zud->setExProperty(13, &id, 1, kExtension);
    return result;
  };
  if (zud->setExProperty(10, &id, 1, kExtension) < 0)
    return finish(-1);
  unsigned char ready = 0;
  zud->getExProperty(10, &ready, 1, kExtension);
  for (int retry = 0; ready == 0xFF && retry < 4; ++retry) {
    QThread::msleep(300);
    zud->setExProperty(10, &id, 1, kExtension);
    ready = 0;
    zud->getExProperty(10, &ready, 1, kExtension);
  }
  if (ready == 0xFF) {
    QThread::msleep(300);
    zud->setExProperty(10, &id, 1, kExtension);
  }
  unsigned char sizeBytes[4] = {};
  if (zud->getExProperty(11, sizeBytes, sizeof sizeBytes, kExtension) < 0)
    return finish(-1);
  const quint32 size = facade::le(sizeBytes, 4);
  if (size == 0 || size > kMaxImage)
    return finish(-1);
  QByteArray collected;
  collected.reserve(static_cast<int>(size));
  QElapsedTimer timer;
  timer.start();
  while (static_cast<quint32>(collected.size()) < size) {
    unsigned char chunk[64] = {};
    // A failed read would leave a hole of zeros in the picture.
    if (stopFlag || timer.elapsed() > kTimeLimitMs ||
        zud->getExProperty(12, chunk, sizeof chunk, kExtension) != 0)
      return finish(-1);
    const int take = static_cast<int>(qMin<quint32>(kChunk, size - static_cast<quint32>(collected.size())));
    collected.append(reinterpret_cast<const char *>(chunk), take);
  }
  image = collected;
  return finish(1);
}
