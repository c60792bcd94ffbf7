// Frames of the cameras and the stream of one camera to the agent.
#include <QDateTime>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <QDebug>
#include <QMutexLocker>

#include "FrameEncoder.h"
#include "GLWidget.h"
#include "UiCameraForm.h"
#include "IfCamera.h"
#include "IfStream.h"
#include "PTZLink.h"
#include "UVCZud.h"
#include "UiCMSManager.h"
#include "UiCamera.h"
#include "UiMsgForm.h"

namespace {

// A camera's picture is at most this large; bigger frames are dropped.
constexpr int kMaxFrameBytes = 4096 * 2160 * 4;

} // namespace

void UiCamera::videoCallback(unsigned char *data, int width, int height, int bytesPerRow,
                             int streamNum, int channelId, int channelType) {
  UiCamera *window = instance;
  if (!window || !window->cmsManager || channelId < 0 || channelId >= UVCZudManager::MaxDevices ||
      window->channelList.isEmpty())
    return;
  window->handleFrame(data, width, height, bytesPerRow, streamNum, channelId, channelType);
}

void UiCamera::handleFrame(unsigned char *data, int width, int height, int bytesPerRow,
                           int streamNum, int channelId, int channelType) {
  // The wide stream's JPEG, its byte count in place of the row length.
  if (channelType != 1 && streamNum == 1) {
    takeWideFrame(data, bytesPerRow, width, height);
    return;
  }
  // Only the USB cameras' main stream goes on from here: pictures of network
  // channels are not passed to the preview or the agent.
  if (channelType == 1 || streamNum != 0 || !data || width <= 0 || height <= 0 ||
      bytesPerRow < width * 4 || static_cast<qint64>(bytesPerRow) * height > kMaxFrameBytes)
    return;
  if (!cameraViewOn && !remoteAccess && !virtualStreamMode && !sdMode && galleryMode == 0 &&
      zezMode == 0 && !zav2On && !calibrationRunning && !hubAiActive && !recorder)
    return;
  {
    // The picture a snapshot writes.
    QMutexLocker lock(&frameCopyLock);
    const int bytes = bytesPerRow * height;
    if (frameCopy.size() != bytes)
      frameCopy.resize(bytes);
    memcpy(frameCopy.data(), data, bytes);
    frameCopyWidth = width;
    frameCopyHeight = height;
    frameCopyBytesPerRow = bytesPerRow;
  }

  {
    QMutexLocker lock(&frameScheduleLock);
    if (!frameSchedule[channelId].take(frameClock.nsecsElapsed() / 1000, frameRate))
      return;
  }
  if (recorder && channelId == recordChannel)
    recordPicture(data, width, height, bytesPerRow);

  UVCZud *zud = UVCZudManager::getInstance()->getUVCZudInstance(channelId);
  if (!zud) {
    printf("%s: zudInstance == NULL\n", "videoCallback");
    return;
  }
  const int frameBytes = width * height * 4;
  const int status = zud->getMacRazozaStatus();
  if (status == MacStatus_KeystoneCorrection || status == MacStatus_SmartGallery) {
    emit updateImageCB(data, width, height, frameBytes, channelId, channelType);
    return;
  }
  if (status != MacStatus_None && status != MacStatus_ZAV2) {
    // The virtual-stream and multi-camera pictures go elsewhere.
    printf("&&&.&&&\n");
    return;
  }

  // Whether this camera's frames go to the agent: the camera its stream 0
  // was started for, which a read or a choice of another device does not
  // change; without one, the current camera or the camera a current ZIVU81
  // speakerphone is linked to.
  const auto streamsToAgent = [this](int channel) {
    if (channel >= deviceList.size())
      return false;
    if (remoteAccess && !mainStreamCamera.uniqueId.isEmpty())
      return deviceList[channel].uniqueId == mainStreamCamera.uniqueId;
    const QString &serial = deviceList[channel].serialNumber;
    return serial == currentDevice.serialNumber ||
           (currentDevice.deviceName == QLatin1String("ZIVU81") && linkedCameraSN == serial);
  };

  QMutexLocker lock(&channelLock[channelId]);
  int displayChannel = channelId;
  if (zav2On && zav2Mode == 1) {
    // One camera at a time: the talker's. After a switch the new camera's
    // first frames are dropped until the switch has settled.
    ++zav2SwitchFrames;
    if (zav2Channel == zav2LastChannel) {
      if (zav2SwitchFrames < 4)
        return;
      displayChannel = 0;
      if (channelId != zav2Channel) {
        lock.unlock();
        if (remoteAccess && !compositeVideo && streamsToAgent(channelId))
          processNormalImage(channelId, data, bytesPerRow, width, height);
        return;
      }
    } else {
      if (channelId == zav2Channel)
        return;
      zav2LastChannel = zav2Channel;
      zav2SwitchFrames = 0;
      displayChannel = 0;
    }
  }
  emit updateImageCB(data, width, height, frameBytes, displayChannel, channelType);
  if (zav2On) {
    // A dual layout asked for lasts one frame.
    zav2Mode = 1;
    if (GLWidget *widget = previewWidget())
      widget->setZav2Mode(1);
  }
  if (((remoteAccess && !compositeVideo) || (zav2On && zav2Mode == 1)) && streamsToAgent(channelId))
    processNormalImage(channelId, data, bytesPerRow, width, height);
}

void UiCamera::takeWideFrame(const unsigned char *jpeg, int length, int width, int height) {
  if (!jpeg || length <= 0 || length > kMaxFrameBytes)
    return;
  // The wide stream's worker thread: the frame is copied into a buffer of
  // its own, which only the queued delivery reads; a newer frame that comes
  // before the delivery ran replaces it.
  {
    QMutexLocker lock(&wideFrameLock);
    wideFrame = QByteArray(reinterpret_cast<const char *>(jpeg), length);
    wideFrameSize = QSize(width, height);
    if (wideFramePending)
      return;
    wideFramePending = true;
  }
  QMetaObject::invokeMethod(this, &UiCamera::deliverWideFrame, Qt::QueuedConnection);
}

void UiCamera::deliverWideFrame() {
  QByteArray frame;
  QSize size;
  {
    QMutexLocker lock(&wideFrameLock);
    frame.swap(wideFrame);
    size = wideFrameSize;
    wideFramePending = false;
  }
  if (secondStream && !frame.isEmpty())
    emit sendVideoFrame(reinterpret_cast<unsigned char *>(frame.data()), frame.size(), size.width(),
                        size.height(), 1, QString());
}

void UiCamera::onUpdateImageCB(unsigned char *data, int width, int height, int length, int,
                               int) {
  if (!data || !ui->widgetLive)
    return;
  if (virtualStreamMode) {
    ui->widgetLive->setFrame(504, 280, GLWidget::NoVideo, 560000, nullptr);
  } else if (cameraViewOn || sdMode || zav2On || galleryMode != 0 || zezMode != 0) {
    noVideo = false;
    ui->widgetLive->setFrame(width, height, GLWidget::Frame, length, data);
  }
}

void UiCamera::processNormalImage(int channelId, const unsigned char *data, int bytesPerRow,
                                  int width, int height) {
  // A JPEG of a frame never exceeds its raw size.
  QByteArray &buffer = channelBuffer[channelId];
  const int capacity = width * height * 4;
  if (buffer.size() < capacity)
    buffer.resize(capacity);
  int length = 0;
  auto *out = reinterpret_cast<unsigned char *>(buffer.data());
  if (encodeJpeg(data, &length, width, height, bytesPerRow, out, buffer.size()) != 0)
    return;
  if (channelList.isEmpty()) {
    printf("[%s] displayWin == nullptr && displayWin->getLayout().isEmpty() == true returned.\n",
           "processNormalImage");
    return;
  }
  if (channelId < deviceList.size())
    emit sendVideoFrame(out, length, width, height, 0, deviceList[channelId].serialNumber);
  // Every eighth frame of the linked camera goes to a running speakerphone
  // calibration: the pan, tilt and zoom it is given are that camera's.
  if (calibrationRunning && channelId < deviceList.size() && !linkedCameraSN.isEmpty() &&
      deviceList[channelId].serialNumber == linkedCameraSN && ++calibrationFrameCount[channelId] % 8 == 0)
    feedCalibration(out, length);
}

void UiCamera::vcamFrameCallback(unsigned char *data, int width, int height, int bytesPerRow,
                                 int streamNum, int, int) {
  if (UiCamera *window = instance)
    window->handleVcamFrame(data, width, height, bytesPerRow, streamNum);
}

void UiCamera::handleVcamFrame(const unsigned char *data, int width, int height, int bytesPerRow,
                               int streamNum) {
  if (!data || width <= 0 || height <= 0 || bytesPerRow < width ||
      static_cast<qint64>(bytesPerRow) * height * 3 / 2 > kMaxFrameBytes)
    return;
  QMutexLocker lock(&vcamLock);
  // In the dual-camera mode, and while a picture mode's own pictures go to
  // the agent, the virtual camera's capture is not streamed.
  if (zav2On || (compositeVideo && (zezMode != 0 || galleryMode != 0)))
    return;
  // Stream 1 keeps its size; the others are scaled to the agent's 640 x 360.
  const int outWidth = streamNum == 1 ? width : 640;
  const int outHeight = streamNum == 1 ? height : 360;
  const int capacity = std::max(width * height, outWidth * outHeight) * 4;
  if (vcamYuvBuffer.size() < capacity) {
    vcamYuvBuffer.resize(capacity);
    vcamJpegBuffer.resize(capacity);
  }
  auto *yuv = reinterpret_cast<unsigned char *>(vcamYuvBuffer.data());
  auto *jpeg = reinterpret_cast<unsigned char *>(vcamJpegBuffer.data());
  int stride = 0, length = 0;
  if (scaleFrame(data, yuv, vcamYuvBuffer.size(), width, height, bytesPerRow, outWidth, outHeight,
                 &stride) != 0 ||
      encodeJpegFromYuv(yuv, &length, outWidth, outHeight, stride, jpeg, vcamJpegBuffer.size()) != 0)
    return;
  emit sendVideoFrame(jpeg, length, outWidth, outHeight, 0, QString());
}

bool UiCamera::connectFrameSignal(bool on) {
  if (on == mgrVideoConnected)
    return true;
  // The wide stream's pictures travel on the same signal: a stop of stream 0
  // leaves it connected while they go on.
  if (!on && secondStream)
    return true;
  if (on)
    connect(this, &UiCamera::sendVideoFrame, cmsManager, &UiCMSManager::onSendVideoFrame);
  else
    disconnect(this, &UiCamera::sendVideoFrame, cmsManager, &UiCMSManager::onSendVideoFrame);
  mgrVideoConnected = on;
  return true;
}

IfStream *UiCamera::streamFor(int index) {
  if (!streams[index])
    streams[index] = new IfStream(&UiCamera::videoCallback, index, index, this);
  return streams[index];
}

bool UiCamera::startVideo(const QString &serial, int fps, bool start, int width, int height,
                          int mode) {
  const int limit = std::min<int>(deviceList.size(), UVCZudManager::MaxDevices);
  // While the network stream is the picture source the cameras stay as they
  // are; a stream 0 that ran before it still ends with its stop.
  const bool networkSource = virtualStreamMode && !sdMode;
  if (networkSource && (start || !remoteAccess))
    return true;
  // A camera of the dual-camera mode: its composite picture goes to the
  // agent (an empty serial names none of them).
  if (mode == 0 && zav2On && !serial.isEmpty() && (serial == zav2Zud1Serial || serial == zav2Zud2Serial)) {
    mainStreamCamera = DeviceInfo();
    if (start)
      for (int i = 0; i < limit; ++i)
        if (deviceList[i].serialNumber == serial) {
          setCurrentCamera(i);
          mainStreamCamera = deviceList[i];
        }
    connectFrameSignal(start);
    remoteAccess = start;
    return true;
  }
  if (!start) {
    if (mode == 1) {
      endWideStream(false);
      return true;
    }
    // A picture mode keeps the capture of its own camera (the keystone
    // picture goes on locally). Stream 0 that runs on another camera ends
    // here as usual: a stop answered OK leaves none of its capture running.
    const QString ownSerial = remoteAccess ? mainStreamCamera.serialNumber : QString();
    const bool onModeCamera = ownSerial.isEmpty() || (zezMode != 0 && ownSerial == keystoneCamera) ||
                              (galleryMode != 0 && ownSerial == galleryCamera) ||
                              (zav2On && (ownSerial == zav2Zud1Serial || ownSerial == zav2Zud2Serial));
    if (onModeCamera && zezMode != 0) {
      resumeKeystonePicture();
      return true;
    }
    if (onModeCamera && (galleryMode != 0 || zav2On))
      return true;
    remoteAccess = false;
    // Stream 0 is one stream: its stop ends its own camera's capture too,
    // whichever camera the stop names.
    const QString streamed = mainStreamCamera.uniqueId;
    mainStreamCamera = DeviceInfo();
    for (int i = 0; i < limit; ++i) {
      if ((deviceList[i].serialNumber != serial && (streamed.isEmpty() || deviceList[i].uniqueId != streamed)) ||
          !streams[i])
        continue;
      streamWidth = 0;
      streamHeight = 0;
      streams[i]->stopPreview();
      sendNoFrameImage(i);
      // The network stream, when it runs, stays the picture source.
      if (networkSource)
        continue;
      if (cameraViewOn)
        streams[i]->startPreview(0, 0, -1);
      else
        previewStarted = false;
    }
    msgForm->hide();
    // A camera chosen while the stream ran shows from now on.
    if (cameraViewOn)
      previewCurrentCamera();
    // The picture modes' and the network stream's own video to the agent
    // travels on the same signal.
    if (cmsManager && !compositeVideo && !networkSource)
      connectFrameSignal(false);
    return true;
  }

  int index = -1;
  for (int i = 0; i < limit && index < 0; ++i)
    if (deviceList[i].serialNumber == serial)
      index = i;
  // A start that is refused leaves the current camera, its preview and its
  // stream as they were: every check comes before the first change.
  if (index < 0)
    return false;
  const DeviceInfo device = deviceList[index];
  if (!isVideoDevice(device.deviceName))
    return false;
  if (mode == 1) {
    // Only the wide-lens models have a second stream; started anywhere else
    // it would never deliver a frame.
    if (!wideStream || !IfStreamWide::hasWideView(device.deviceName))
      return false;
    // The camera whose stream 0 the agent watches stays current: its
    // pictures go to the agent by that.
    if (!remoteAccess) {
      setCurrentCamera(index);
      previewCurrentCamera();
    }
    connectFrameSignal(true);
    secondStream = true;
    wideCamera = device;
    wideIndex = index;
    wideStream->start(index);
    return true;
  }
  // The frame interval is 1000 / rate: a rate of 0 or less keeps the last one.
  if (fps <= 0)
    return false;
  if (device.deviceName.contains(QLatin1String("RH21 Content"), Qt::CaseInsensitive) && width != 1080 &&
      width != 1280) {
    width = 1280;
    height = 720;
  }
  if (galleryMode != 0 || zezMode != 0) {
    width = 1920;
    height = 1080;
  }
  if (IfStream *stream = streams[index]) {
    const QSize ownPreview = stream->isPreviewRunning() ? stream->previewSize() : QSize(-1, -1);
    UVCZud *master = UVCZudManager::getInstance()->getUVCZudInstance(UVCZudManager::MasterIndex);
    if (zezMode != 0) {
      // The agent gets the camera's own picture while it watches.
      if (master)
        master->setMacRazozaStatus(MacStatus_None);
      if (GLWidget *widget = previewWidget())
        widget->setZezTimerRunning(false);
      stream->stopZEZStream();
      if (master)
        master->stopVirtualStream();
    }
    if (!device.deviceName.contains(QLatin1String("RH64"), Qt::CaseInsensitive))
      stream->stopPreview();
    if (stream->startPreview(static_cast<unsigned>(width), static_cast<unsigned>(height), index) < 0) {
      if (ownPreview.width() >= 0 && !stream->isPreviewRunning())
        stream->startPreview(unsigned(ownPreview.width()), unsigned(ownPreview.height()), -1);
      // The keystone picture ran locally unless the agent watched already.
      if (zezMode != 0 && !remoteAccess) {
        if (master)
          master->startVirtualStream();
        resumeKeystonePicture();
      }
      return false;
    }
    // The camera streamed before stops only now that this one runs.
    if (currentStreamIndex != -1 && currentStreamIndex != index && streams[currentStreamIndex])
      streams[currentStreamIndex]->stopPreview();
    // So does the master's view: this stream shows the camera from now on,
    // and the camera button switches it.
    if (currentStreamIndex == -1 && masterStream->isPreviewRunning())
      masterStream->stopPreview();
    streamWidth = width;
    streamHeight = height;
    previewStarted = true;
    currentStreamIndex = index;
  }
  setCurrentCamera(index);
  connectFrameSignal(true);
  remoteAccess = true;
  mainStreamCamera = device;
  frameRate = fps;
  if (msgForm && cameraViewOn && !msgForm->isVisible()) {
    msgForm->setMessage(tr("Remote access now!"));
    msgForm->resize(200, 30);
    msgForm->show();
  }
  sendNoFrameImage(index);
  return true;
}

void UiCamera::resumeKeystonePicture() {
  if (UVCZud *master = UVCZudManager::getInstance()->getUVCZudInstance(UVCZudManager::MasterIndex))
    master->setMacRazozaStatus(MacStatus_KeystoneCorrection);
  if (GLWidget *widget = previewWidget())
    widget->setZezTimerRunning(true);
  IfStream *stream = currentStreamIndex >= 0 && currentStreamIndex < UVCZudManager::MaxDevices
                         ? streams[currentStreamIndex]
                         : masterStream;
  if (stream) {
    stream->stopZEZStream();
    stream->stopPreview();
    stream->startZEZStream(GLWidget::ModeWidth, GLWidget::ModeHeight);
  }
}

void UiCamera::setVideoFps(const QString &serial, int fps) {
  if (remoteAccess && fps > 0 && findCameraBySerial(serial) >= 0)
    frameRate = fps;
}

int UiCamera::fetchPresetImage(const QString &serial, int preset, int bufferId) {
  const int index = findCameraBySerial(serial);
  if (index < 0 || !camera)
    return 0;
  // The talker polling pauses while preset pictures are fetched; a page asks
  // for buffer 0 first, and the picture worker resumes the polling when it
  // goes idle.
  if (bufferId == 0 && ptzLink)
    ptzLink->stopUSBMicTracking();
  return camera->getPresetImage(preset, 0, index, serial, bufferId);
}
