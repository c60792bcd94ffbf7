// IfCamera: the methods that start, feed and stop the device workers.
#include "DeviceWorkers.h"
#include "FacadeSupport.h"
#include "IfCamera.h"

int IfCamera::startMicCoordinate(int index) {
  stopMicCoordinate();
  micHandler = new USBMicHandler(index);
  connect(micHandler, &USBMicHandler::coordinateReceived, this, &IfCamera::coordinateReceived);
  connect(micHandler, &USBMicHandler::answered, this, &IfCamera::micCoordinateAnswered);
  micHandler->startAsking();
  return 1;
}

void IfCamera::stopMicCoordinate() { detachWorker(micHandler); }

int IfCamera::startGetUSBContinuously(int index) {
  stopGetUSBContinuously();
  continuousHandler = new GetUSBContinuouslyHandler(index);
  connect(continuousHandler, &GetUSBContinuouslyHandler::valueReceived, this,
          &IfCamera::onValueReceived);
  continuousHandler->start();
  return 1;
}

void IfCamera::stopGetUSBContinuously() {
  detachWorker(continuousHandler);
  lastContinuous.clear();
}

void IfCamera::pauseGetUSBContinuously() {
  if (continuousHandler)
    continuousHandler->pause();
}

void IfCamera::resumeGetUSBContinuously() {
  if (continuousHandler)
    continuousHandler->resume();
}

void IfCamera::setGetUSBContinuouslyType(const QString &request) {
  static const QStringList types = {"RavikTrackingMode", "GetIP", "RavikSmartShoot",
                                    "RavikAutoZoom"};
  const int type = types.indexOf(request);
  if (continuousHandler && type >= 0)
    continuousHandler->setValueType(type);
}

QString IfCamera::lastContinuousValue() const { return lastContinuous; }

int IfCamera::getDetectObjects(QList<QRect> *list, int index, bool targetOnly) {
  QMutexLocker lock(&detectMutex);
  if (!detectHandler || !detectHandler->isRunning() || detectHandler->devId() != index) {
    detachWorker(detectHandler);
    detectHandler = new DetectObjectHandler(index);
    detectHandler->start();
  }
  *list = targetOnly ? detectHandler->takeTargetRects() : detectHandler->takeObjectRects();
  return list->size();
}

int IfCamera::getPresetImage(int presetId, int, int index, const QString &zudSn,
                             int bufferId) {
  requestPresetImage(index, presetId, zudSn, bufferId);
  return 1;
}

void IfCamera::requestPresetImage(int index, int presetId, const QString &zudSn,
                                  int bufferId) {
  presetImageHandler->addRequest(index, presetId, zudSn, bufferId);
  if (!presetImageThread.isRunning())
    presetImageThread.start();
}
