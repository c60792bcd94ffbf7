// Preset images: requests placed with the camera window's facade, queued
// and retried every 100 ms while the camera cannot take them.
#include <QDebug>
#include <QTimer>
#include <cstdio>

#include "CommandArgs.h"
#include "UiCMSManager.h"
#include "UiCamera.h"

namespace {
constexpr int kImageBuffers = 10; // the agent's image slots
constexpr int kMaxRetries = 9;
constexpr int kQueueLimit = 20;
} // namespace

void UiCMSManager::handleGetPresetImage(const QString &request) {
  printf("[%s]: %s\n", "handleGetPresetImage", qPrintable(request));
  qDebug().noquote() << QStringLiteral("[handleGetPresetImage]: %1").arg(request);
  if (presetImageBusy) {
    if (!presetImageQueue.contains(request))
      presetImageQueue.append(request);
    if (!presetImageTimer->isActive())
      presetImageTimer->start();
    if (presetImageQueue.size() >= kQueueLimit)
      presetImageQueue.erase(presetImageQueue.begin(), presetImageQueue.begin() + 10);
    printf("[%s]: %s returned.\n", "handleGetPresetImage", qPrintable(request));
    return;
  }
  const CommandArgs args(request);
  if (!cameraWindow || args.count() != 3)
    return;
  // The buffer id picks one of the agent's slots: anything else is dropped.
  bool bufferOk = false, presetOk = false;
  const int bufferId = args.text(2).toInt(&bufferOk);
  const int preset = args.text(1).toInt(&presetOk);
  if (!bufferOk || !presetOk || bufferId < 0 || bufferId >= kImageBuffers)
    return;

  presetImageBusy = true;
  const int placed = cameraWindow->fetchPresetImage(args.text(0), preset, bufferId);
  presetImageBusy = false;
  if (placed) {
    --presetImageRetries;
    printf("\nOn buf is empty, not emit the image for :%d\n", preset);
    return;
  }
  if (!presetImageQueue.contains(request))
    presetImageQueue.append(request);
  printf("[%s]->getPresetImage (%s) failed\n", "handleGetPresetImage", qPrintable(request));
  if (!presetImageQueue.isEmpty() && !presetImageTimer->isActive())
    presetImageTimer->start();
}

void UiCMSManager::onGetPresetImage(QByteArray image, int presetId, QString serial, int bufferId) {
  if (image.isEmpty())
    return;
  ipc_frame record;
  record.length = image.size();
  record.streamIndex = bufferId;
  record.value1 = presetId;
  record.value2 = 0;
  record.cameraId = serial;
  record.data = image.constData();
  emit sendImageToAgent(record);
}

void UiCMSManager::refetchPresetImage() {
  if (presetImageBusy)
    return;
  if (presetImageQueue.isEmpty()) {
    presetImageRetries = 0;
    presetImageTimer->stop();
    return;
  }
  const QString request = presetImageQueue.takeFirst();
  ++presetImageRetries;
  printf("[%s] current stored on retry: %d \n{\n", "refetchPresetImage", presetImageRetries);
  for (const QString &waiting : qAsConst(presetImageQueue))
    printf("\t[storeed presetimage] %s, \n", qPrintable(waiting));
  printf("}\n");
  if (presetImageRetries > kMaxRetries) {
    printf("[%s] 超過最大輪詢次數，停止 timer\n", "refetchPresetImage");
    presetImageQueue.clear();
    presetImageRetries = 0;
    presetImageTimer->stop();
    return;
  }
  handleGetPresetImage(request);
  if (presetImageQueue.isEmpty()) {
    presetImageRetries = 0;
    presetImageTimer->stop();
  }
}

void UiCMSManager::clearTmpPresetImages() {
  printf("[presetimage] %s\n", "clearTmpPresetImages");
  presetImageQueue.clear();
}
