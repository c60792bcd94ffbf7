// The device list and its selector, the streams bound to the listed devices,
// the camera view switch and the buttons and pages that follow the family of
// the selected device.
#include <QApplication>
#include <QComboBox>
#include <QSignalBlocker>
#include <QCursor>
#include <QDebug>
#include <QFile>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "GLWidget.h"
#include "IfBridgeRemoteKey.h"
#include "IfCamera.h"
#include "IfStream.h"
#include "PTZLink.h"
#include "RavikZudFWUpdater.h"
#include "UVCZud.h"
#include "UiCMSManager.h"
#include "UiCamera.h"
#include "UiCameraForm.h"
#include "UiDiagnosticForm.h"
#include "UiDiagnosticZivuForm.h"
#include "UiMsgForm.h"
#include "UiPtzForm.h"
#include "UiSettingDongleForm.h"
#include "UiSettingForm.h"
#include "UiSettingListForm.h"
#include "UiSettingZivuForm.h"
#include "UiToolBars.h"

QString UiCamera::rebootSelection;

namespace {

// Models the selector numbers: the device name, exactly, and the text shown.
struct ModelName {
  const char *name;
  const char *shown;
  const char *counter; // models that share one count
};

const ModelName kModels[] = {
    {"KD61", "KD61", "KD61"},
    {"KD61+", "KD61+", "KD61+"},
    {"RH61", "RH61", "RH61"},
    {"RH61 Pro", "RH61 Pro", "RH61 Pro"},
    {"RH61 Pro2", "RH61 Pro2", "RH61 Pro2"},
    {"RH61 Pro3", "RH61 Pro3", "RH61 Pro3"},
    {"KD61 Pro", "KD61 Pro", "KD61 Pro"},
    {"KD61 Pro2", "KD61 Pro2", "KD61 Pro2"},
    {"KD61 Pro3", "KD61 Pro3", "KD61 Pro3"},
    {"KD41", "KD41", "KD41"},
    {"RH62", "RH62", "RH62"},
    {"ZIVU61", "ZIVU61", "ZIVU61"},
    {"ZIVU63", "ZIVU63", "ZIVU63"},
    {"ZIVU81", "ZIVU81", "ZIVU81"},
    {"Expansion ZIVU", "Expansion ZIVU", "Expansion ZIVU"},
    {"Varerevi", "Varerevi", "Varerevi"},
    {"RH45", "RH45", "RH45"},
    {"RH21", "RH21", "RH21"},
    {"RH21 Content", "RH21 Content Camera", "RH21 Content"},
    {"RH45+", "RH45+", "RH45+"},
    {"KD42", "KD42", "KD42"},
    {"TL46", "TL46", "TL46"},
    {"TL46+", "TL46+", "TL46+"},
    {"TL46 Pro", "TL46 Pro", "TL46 Pro"},
    {"TL47", "TL47", "TL47"},
    {"TL49A", "TL49A", "TL49A"},
    {"TL21", "TL21", "TL21"},
    {"TL23", "TL23", "TL23"},
    {"RH63", "RH63", "RH63"},
    {"RH63HI", "RH63", "RH63"},
    {"RH64", "RH64", "RH64"},
    {"RH66", "RH66", "RH66"},
    {"RHZ57", "RHZ57", "RHZ57"},
};

const ModelName *modelOf(const QString &name) {
  for (const ModelName &model : kModels)
    if (name == QLatin1String(model.name))
      return &model;
  return nullptr;
}

bool containsNoCase(const QString &text, const char *word) {
  return text.contains(QLatin1String(word), Qt::CaseInsensitive);
}

const char *const kCameraImageSheet = "QPushButton#cameraButton{border-image:url(:/images/bin/images/%1.png);}";

} // namespace

QString UiCamera::displayName(const DeviceInfo &device, QHash<QString, int> &counters,
                              bool shown, const QString &suffix, bool claimedByUpdater) {
  const ModelName *model = modelOf(device.deviceName);
  if (!model)
    return claimedByUpdater ? device.deviceName : QString();
  const int ordinal = ++counters[QLatin1String(model->counter)];
  QString text = QLatin1String(model->shown);
  if (ordinal > 1)
    text = QStringLiteral("%1 (%2)").arg(text).arg(ordinal);
  if (device.deviceName == QLatin1String("Varerevi") && shown)
    text += QLatin1Char('/') + suffix;
  return text;
}

// ---- device list --------------------------------------------------------------

void UiCamera::onUpdateDeviceList(bool renameOnly, QString changedSerial) {
  const QString remembered = currentDevice.uniqueId;
  deviceList = masterStream->getDeviceList();
  forgetDevicesThatLeft(deviceList);
  const DeviceInfoList working = deviceList;
  addCameras(0, changedSerial);
  followWideCamera(deviceList, true);

  // The serial numbers come from the devices themselves where they tell
  // them: read with their facts, once per plug-in and off this thread, and
  // applied as they come.
  applyToldSerials();
  // What the reports tell of a device beyond its entry is read once per
  // plug-in, off this thread.
  readFactsOfNewDevices(deviceList);
  setUpLinksAfterDeviceList();

  const bool vanished = !deviceList.isEmpty() &&
                        std::none_of(deviceList.begin(), deviceList.end(),
                                     [&](const DeviceInfo &d) { return d.uniqueId == remembered; });

  QComboBox *combo = ui->comboDevice;
  if (virtualStreamMode && !sdMode) {
    // The network stream is the only picture source while it runs.
    combo->clear();
    combo->addItem(QStringLiteral("Virtual Stream"));
    return;
  }

  // Refilling the selector is no user's choice: its selection handler (its
  // one connection, made by name) stays quiet until the list is whole.
  QSignalBlocker refill(combo);
  if (!renameOnly)
    combo->clear();

  // Stream 0 ends when its own camera leaves the list, not when the device
  // that happens to be current does (a read may have made another one
  // current meanwhile).
  const bool streamedCameraGone =
      mainStreamCamera.uniqueId.isEmpty()
          ? vanished
          : std::none_of(deviceList.begin(), deviceList.end(),
                         [&](const DeviceInfo &d) { return d.uniqueId == mainStreamCamera.uniqueId; });
  if (streamedCameraGone && remoteAccess && !sdMode) {
    startVideo(QString(), 0, false, 0, 0, 0);
    // Nothing more comes for the agent's stream 0: it stops waiting.
    if (!remoteAccess)
      emit sendVideoStop();
  }
  // A picture mode ends when the current device leaves, and when its own
  // camera does, whichever device is current: it has no pictures left.
  const auto gone = [&](const QString &serial) {
    return !serial.isEmpty() && std::none_of(deviceList.begin(), deviceList.end(),
                                             [&](const DeviceInfo &d) { return d.serialNumber == serial; });
  };
  if (zezMode != 0 && (vanished || gone(keystoneCamera)))
    stopZEZ(QString());
  if (galleryMode != 0 && (vanished || gone(galleryCamera)))
    stopSG(QString());

  QHash<QString, int> counters;
  for (int i = 0; i < working.size(); ++i) {
    const DeviceInfo &entry = working[i];
    if (renameOnly && entry.deviceName != QLatin1String("Varerevi"))
      continue;
    if (entry.deviceName == QLatin1String("ZIVU63") && !remoteKeyBridge)
      remoteKeyBridge = new IfBridgeRemoteKey(entry.productId, this);
    const QString text = displayName(entry, counters, suffixShown, deviceSuffix,
                                     RavikZudFWUpdater::getInstance()->isRavikDevice(entry.productId));
    if (text.isEmpty())
      continue;
    int item = combo->findData(entry.uniqueId);
    if (renameOnly) {
      if (item >= 0)
        combo->setItemText(item, text);
    } else {
      combo->addItem(text, entry.uniqueId);
      item = combo->count() - 1;
    }
    if (entry.uniqueId == remembered && item >= 0)
      combo->setCurrentIndex(item);
  }

  // A pop-up list must not keep showing entries that are gone.
  if (combo->rect().contains(combo->mapFromGlobal(QCursor::pos())))
    combo->hidePopup();
  else if (combo->isActiveWindow()) {
    combo->hide();
    combo->show();
  }
  refill.unblock();

  // Without a selected device (at start, or when it has gone) the shown
  // entry becomes the current device, so the camera view has a camera.
  if (deviceList.isEmpty()) {
    currentDevice = DeviceInfo();
    currentDeviceIndex = -1;
  } else if (findCameraBySerial(currentDevice.serialNumber) < 0 || vanished || remembered.isEmpty()) {
    const QString id = combo->currentData().toString();
    for (int i = 0; i < deviceList.size(); ++i)
      if (deviceList[i].uniqueId == id) {
        setCurrentCamera(i);
        previewCurrentCamera();
        break;
      }
  } else {
    // The list may have moved the device to another index.
    for (int i = 0; i < deviceList.size(); ++i)
      if (deviceList[i].uniqueId == currentDevice.uniqueId) {
        currentDeviceIndex = i;
        currentDevice.serialNumber = deviceList[i].serialNumber;
        UVCZudManager::getInstance()->currentDeviceId = i;
      }
  }

  const QString shownText = combo->currentText();
  const bool selectable = (containsNoCase(shownText, "KD61") || containsNoCase(shownText, "RH61") ||
                           containsNoCase(shownText, "RH62")) &&
                          !shownText.contains(QLatin1String("RH61 Pro")) &&
                          !shownText.contains(QLatin1String("KD61 Pro"));
  emit enableCameraSelect(selectable);
  updatePanelsForDevice();
}

void UiCamera::applyToldSerials() {
  for (int j = 0; j < deviceList.size() && j < UVCZudManager::MaxDevices; ++j) {
    const auto kept = deviceFacts.constFind(deviceList[j].uniqueId);
    if (kept == deviceFacts.constEnd() || kept->serial.isEmpty())
      continue;
    deviceList[j].serialNumber = kept->serial;
    if (currentDevice.uniqueId == deviceList[j].uniqueId)
      currentDevice.serialNumber = kept->serial;
  }
}

void UiCamera::onUpdateDeviceSuffix(bool shown, QString suffix) {
  suffixShown = shown;
  deviceSuffix = shown ? suffix : QString();
  onUpdateDeviceList(true, QString());
}

void UiCamera::onDeviceAdd() {
  if (!rebooting)
    onUpdateDeviceList(false, QString());
  emit updateDiagnosticForm();
  emit updateDiagnosticZivuForm();
}

void UiCamera::onDeviceChange() {
  printf("[%s]\n", "onDeviceChange");
  fflush(stdout);
  qDebug() << "UiCamera::onDeviceChange";
  // While a device restarts into new firmware the list is left alone, unless
  // a stream to the agent runs: its camera's index moves with the list.
  if (!rebooting || remoteAccess || secondStream)
    onUpdateDeviceList(false, QString());
}

void UiCamera::onDeviceRemove(QString devicePath) {
  const DeviceInfoList listed = masterStream->getDeviceList();
  forgetDevicesThatLeft(listed);
  if (virtualStreamMode && !sdMode)
    return;
  // The removal names a model, and may name the device removed before it
  // when the device layer did not know the one removed now: the wide stream
  // ends only when its own camera is gone from the device list.
  followWideCamera(listed, false);
  printf("\n[%s]devName: %s, lastDev: %s, SGmode: %d\n", "onDeviceRemove", qPrintable(devicePath),
         qPrintable(galleryDevicePath), galleryMode);
  fflush(stdout);
  if (devicePath.contains(galleryDevicePath))
    ui->widgetLive->setGalleryTimerRunning(false);
  if (currentDevice.deviceName.contains(devicePath, Qt::CaseInsensitive)) {
    if (cameraViewOn) {
      previewStarted = false;
      noVideo = true;
    }
    emit updateDiagnosticForm();
    emit updateDiagnosticZivuForm();
    if (!rebooting)
      emit removeDevice();
  }
}

void UiCamera::followWideCamera(const DeviceInfoList &list, bool indexesRebound) {
  if (!secondStream || !wideStream)
    return;
  int index = -1;
  for (int i = 0; i < list.size() && i < UVCZudManager::MaxDevices && index < 0; ++i)
    if (list[i].uniqueId == wideCamera.uniqueId)
      index = i;
  if (index < 0) {
    endWideStream();
    return;
  }
  if (indexesRebound && index != wideIndex) {
    // A running wide stream reads the index it is given from its next frame on.
    wideIndex = index;
    wideStream->start(index);
  }
}

void UiCamera::endWideStream(bool tellAgent) {
  if (wideStream)
    wideStream->stop();
  if (!secondStream)
    return;
  secondStream = false;
  const QString serial = wideCamera.serialNumber;
  wideCamera = DeviceInfo();
  wideIndex = -1;
  // The frame signal was kept for this stream alone when nothing else uses it.
  if (cmsManager && !remoteAccess && !compositeVideo && !sdMode && !virtualStreamMode)
    connectFrameSignal(false);
  if (tellAgent)
    emit sendWideVideoStop(serial);
}

void UiCamera::onIspReboot(bool nowRebooting) { onCameraRestart(nowRebooting, QString()); }

void UiCamera::onCameraRestart(bool nowRebooting, const QString &serial) {
  QComboBox *combo = ui->comboDevice;
  if (nowRebooting) {
    // The camera is named when its restart begins: a read may make another
    // device current before it ends.
    if (!rebooting || restartingSerial.isEmpty())
      restartingSerial = serial.isEmpty() ? currentDevice.serialNumber : serial;
    rebooting = true;
    rebootSelection = combo->currentData().toString();
    return;
  }
  rebooting = false;
  QString restarted = restartingSerial;
  restartingSerial.clear();
  if (restarted.isEmpty())
    restarted = serial.isEmpty() ? currentDevice.serialNumber : serial;
  // Its firmware may have changed while it was away.
  for (const DeviceInfo &device : deviceList)
    if (device.serialNumber == restarted) {
      deviceFacts.remove(device.uniqueId);
      factsReads.remove(device.uniqueId);
      factsAgain.remove(device.uniqueId);
      factsAttempts.remove(device.uniqueId);
    }
  // Only the camera that restarted gets a new stream: another camera's
  // stream (stream 0 on it, say) goes on as it is.
  onUpdateDeviceList(false, restarted);
  for (int i = 0; i < combo->count(); ++i) {
    if (combo->itemData(i).toString() != rebootSelection)
      continue;
    int device = -1;
    for (int k = 0; k < deviceList.size() && device < 0; ++k)
      if (deviceList[k].uniqueId == rebootSelection)
        device = k;
    const bool current = combo->currentData().toString() == rebootSelection;
    // The selection slot binds the camera's stream again, which restarts
    // its capture: only the camera that restarted needs that. Another
    // camera selected before (stream 0's, say) is made current again as it
    // runs.
    if (device < 0 || deviceList[device].serialNumber == restarted) {
      if (current)
        on_comboDevice_currentIndexChanged(i);
      else
        combo->setCurrentIndex(i);
    } else if (!current) {
      setCurrentCamera(device);
      previewCurrentCamera();
      updatePanelsForDevice();
    }
    rebootSelection.clear();
  }
}

// ---- streams of the listed devices ---------------------------------------------

void UiCamera::addCameras(int, const QString &changedSerial) {
  const DeviceInfoList list = masterStream->getDeviceList();
  const int count = std::min<int>(list.size(), UVCZudManager::MaxDevices);

  // The previews that run now, by device: a device that moves to another
  // index (the device layer rebinds the indexes as the list changes), or
  // whose stream is rebuilt below, keeps its picture, at its size.
  struct RunningPreview {
    QString device;
    QSize size;
    int index;
  };
  QList<RunningPreview> running;
  for (int k = 0; k < UVCZudManager::MaxDevices; ++k)
    if (streams[k] && streams[k]->isPreviewRunning())
      running.append({streams[k]->previewDevice(), streams[k]->previewSize(), k});

  // The wide stream's thread holds the device instance it reads (a lease):
  // a rebuilt stream's release never frees it under the thread, which goes
  // on without a join here.
  if (!changedSerial.isEmpty()) {
    for (int k = 0; k < count; ++k) {
      if (list[k].serialNumber != changedSerial || !streams[k])
        continue;
      streams[k]->stopPreview();
      delete streams[k];
      streams[k] = nullptr;
    }
  }

  int usbChannels = 0;
  for (PreviewChannel &channel : channelList)
    if (!channel.remote) {
      channel.id.clear();
      ++usbChannels;
    }
  for (int k = 0; k < count; ++k) {
    const auto free = std::find_if(channelList.begin(), channelList.end(),
                                   [](const PreviewChannel &c) { return !c.remote && c.id.isEmpty(); });
    if (free == channelList.end())
      break;
    const int tag = int(free - channelList.begin());
    free->deviceIndex = k;
    free->remote = false;
    free->id = list[k].serialNumber;
    if (!streams[k])
      streams[k] = takeParkedStream(k, tag);
    streams[k]->setDevice(list[k].uniqueId, k, tag);
    qDebug() << "add RH" << k << tag << list[k].serialNumber;
  }
  // Devices without a channel get one of their own, with a stream.
  for (int k = usbChannels; k < count; ++k) {
    const int tag = channelList.size();
    if (!streams[k])
      streams[k] = takeParkedStream(k, tag);
    streams[k]->setDevice(list[k].uniqueId, k, tag);
    channelList.append(PreviewChannel{k, false, list[k].serialNumber});
  }
  for (const RunningPreview &was : running) {
    int now = -1;
    for (int k = 0; k < count && now < 0; ++k)
      if (list[k].uniqueId == was.device)
        now = k;
    if (now < 0)
      continue;
    if (!streams[now]->isPreviewRunning())
      streams[now]->startPreview(unsigned(was.size.width()), unsigned(was.size.height()), -1);
    if (was.index == currentStreamIndex)
      currentStreamIndex = now;
  }
  // A stream that now names a device whose preview did not run stops the
  // picture the rebinding carried over to it.
  for (int k = 0; k < count; ++k) {
    const bool wanted = std::any_of(running.begin(), running.end(),
                                    [&](const RunningPreview &r) { return r.device == list[k].uniqueId; });
    if (!wanted && streams[k]->isPreviewRunning())
      streams[k]->stopPreview();
  }
  for (int i = count; i < UVCZudManager::MaxDevices; ++i) {
    if (streams[i]) {
      streams[i]->stopPreview();
      // Its device instance goes with it, unless a worker reads the
      // device's facts through it: then it waits for the read's end.
      if (factsReadOn(i))
        parkedStreams[i] = streams[i];
      else
        delete streams[i];
      streams[i] = nullptr;
      if (i == currentStreamIndex)
        currentStreamIndex = -1;
    }
  }
  // USB channels of devices that are gone close; the network slots stay.
  int usbKept = 0;
  for (int i = 0; i < channelList.size();) {
    if (!channelList[i].remote && ++usbKept > count)
      channelList.removeAt(i);
    else
      ++i;
  }

  for (const DeviceInfo &device : list) {
    if (!device.deviceName.contains(QLatin1String("RH66")))
      continue;
    const int enabled = iniSettings
                            .value(QStringLiteral("voda_setting_info"), QStringLiteral("SETTING"),
                                   QStringLiteral("enableSpeakerSource"), 0)
                            .toInt();
    if (enabled == 0)
      continue;
    const QString first = getSpeakerSources().split(QLatin1Char(',')).value(0);
    if (!first.isEmpty())
      setSpeakerSource(first, enabled);
    else
      QTimer::singleShot(3000, this, &UiCamera::onSetSpkSource);
  }
  // The speakerphone links and the dual-camera mode follow the list once it
  // has its serial numbers (setUpLinksAfterDeviceList).
}

// ---- device selector ----------------------------------------------------------------

void UiCamera::on_comboDevice_currentIndexChanged(int index) {
  if (virtualStreamMode && !sdMode)
    return;
  const DeviceInfoList list = deviceList;
  // The selector may hide devices: its entry names the device by unique id.
  const QString id = ui->comboDevice->itemData(index).toString();
  int device = index;
  for (int i = 0; i < list.size(); ++i)
    if (!id.isEmpty() && list[i].uniqueId == id)
      device = i;
  if (device < 0 || device >= list.size() || device >= UVCZudManager::MaxDevices || !streams[device])
    return;
  qDebug().noquote() << "found deviePath: " << list[device].uniqueId << "at i: " << device;
  if (!containsNoCase(list[device].deviceName, "Varerevi") && containsNoCase(currentDevice.deviceName, "Varerevi"))
    emit switchToUnScanStatus();
  // The camera that streams to the agent keeps its stream tag: its frames
  // are known by it.
  const bool streamsToAgent = remoteAccess && list[device].uniqueId == mainStreamCamera.uniqueId;
  streams[device]->setDevice(list[device].uniqueId, device, streamsToAgent ? device : 0);
  setCurrentCamera(device);
  previewCurrentCamera();
  if (currentDevice.deviceName.contains(QLatin1String("RH63")) && containsNoCase(currentDevice.uniqueId, "0c5d"))
    currentDevice.deviceName = QStringLiteral("RH63HI");
  updatePanelsForDevice();
  emit changeDevice(currentDevice.deviceName, currentDevice.uniqueId);
}

// ---- camera view ------------------------------------------------------------------------

void UiCamera::previewCurrentCamera() {
  // The picture modes and the network stream run streams of their own.
  if ((!cameraViewOn && !remoteAccess) || virtualStreamMode || sdMode || galleryMode != 0 ||
      zezMode != 0 || zav2On)
    return;
  IfStream *own = currentStreamIndex >= 0 && currentStreamIndex < UVCZudManager::MaxDevices
                      ? streams[currentStreamIndex]
                      : nullptr;
  if (own && currentStreamIndex == currentDeviceIndex && own->isPreviewRunning())
    return;
  // The agent's stream 0 keeps its own camera until it stops: the view stays
  // on that stream, and shows the chosen camera once the stream has ended.
  if (own && remoteAccess && !mainStreamCamera.uniqueId.isEmpty() && currentStreamIndex < deviceList.size() &&
      deviceList[currentStreamIndex].uniqueId == mainStreamCamera.uniqueId)
    return;
  if (own)
    own->stopPreview();
  currentStreamIndex = -1;
  if (masterStream->isPreviewRunning())
    return;
  const bool started = masterStream->startPreview(unsigned(streamWidth), unsigned(streamHeight), -1) >= 0;
  previewStarted = started;
  noVideo = !started;
}

void UiCamera::setCameraButtonImage(const char *image) {
  ui->cameraButton->setStyleSheet(QString::fromLatin1(kCameraImageSheet).arg(QLatin1String(image)));
}

bool UiCamera::currentDeviceHasStream() const {
  const int index = UVCZudManager::getInstance()->currentDeviceId;
  return index >= 0 && index < deviceList.size() && index < UVCZudManager::MaxDevices && streams[index];
}

IfStream *UiCamera::viewStream() const {
  // A camera's own stream while one runs (stream 0, a restored preview),
  // otherwise the master's.
  return currentStreamIndex >= 0 && currentStreamIndex < UVCZudManager::MaxDevices && streams[currentStreamIndex]
             ? streams[currentStreamIndex]
             : masterStream;
}

void UiCamera::on_cameraButton_clicked() {
  const bool open = currentDeviceHasStream();
  IfStream *stream = viewStream();
  if (cameraViewOn) {
    switchCameraViewOff(false);
    return;
  }
  ui->widgetLive->show();
  // Until the camera's first picture arrives the preview shows the no-video
  // picture, not what it showed when the view was last on.
  ui->widgetLive->setFrame(504, 280, GLWidget::NoVideo, 560000, nullptr);
  if (open && !virtualStreamMode) {
    const bool started = stream->startPreview(unsigned(streamWidth), unsigned(streamHeight), -1) >= 0;
    previewStarted = started;
    noVideo = !started;
  }
  setCameraButtonImage("cameraOpen");
  cameraViewOn = true;
  ui->cameraButton->setToolTip(QStringLiteral("Camera View : on"));
  if (msgForm && remoteAccess) {
    msgForm->setMessage(tr("Remote access now!"));
    msgForm->resize(200, 30);
    msgForm->raise();
    msgForm->show();
  }
}

void UiCamera::switchCameraViewOff(bool keepAgentStream) {
  const bool open = currentDeviceHasStream();
  IfStream *stream = viewStream();
  const bool keep = keepAgentStream && remoteAccess;
  cameraViewOn = false;
  ui->cameraButton->setToolTip(QStringLiteral("Camera View : off"));
  if (!keepAgentStream)
    endWideStream();
  if (open && !keep) {
    stream->stopPreview();
    previewStarted = false;
  }
  msgForm->hide();
  if (remoteAccess && !keep) {
    remoteAccess = false;
    emit sendVideoStop();
  }
  ui->widgetLive->hide();
  setCameraButtonImage("cameraClose");
}

void UiCamera::onChangeCameraState(bool on) {
  if (on) {
    if (cameraViewOn || previewStarted)
      return;
    viewOnByState = true;
    on_cameraButton_clicked();
  } else if (cameraViewOn && viewOnByState) {
    // The page undoes only the view it turned on: a stream to the agent (the
    // web's stream 0) goes on, as when a device without a picture is chosen.
    viewOnByState = false;
    switchCameraViewOff(true);
  }
}

void UiCamera::onWindowClose() {
  if (fullScreen)
    on_fullScreenButton_clicked();
  if (cameraViewOn)
    on_cameraButton_clicked();
}

void UiCamera::onSetStreamURL(QString url, bool fromConfig) {
  streamUrls[0] = url;
  if (!url.isEmpty()) {
    if (cameraViewOn) {
      masterStream->stopPreview();
      endWideStream();
    }
    // The address needs a network slot to be tested and carried in.
    if (!remoteStreams[0])
      openStreamSlot(1, 0);
    if (setVirtualStreams(true, fromConfig) != 0) {
      // A stream that cannot be used leaves no virtual stream behind.
      virtualStreamMode = false;
      closeStreamSlots(1);
      previewStarted = false;
      noVideo = true;
      return;
    }
    previewStarted = true;
    noVideo = false;
    return;
  }
  setVirtualStreams(false, false);
  closeStreamSlots(1);
  if (!cameraViewOn)
    return;
  const bool started = masterStream->startPreview(unsigned(streamWidth), unsigned(streamHeight), -1) >= 0;
  previewStarted = started;
  noVideo = !started;
}

void UiCamera::sendImg() {
  if (noVideo)
    ui->widgetLive->setFrame(504, 280, GLWidget::NoVideo, 560000, nullptr);
}

void UiCamera::onCheckNotify(bool used) {
  static bool usedByOthers = false;
  bool now = false;
  if (!previewStarted && used) {
    emit NotifyVideoUsedbyOthers();
    now = true;
  }
  if (now != usedByOthers) {
    usedByOthers = now;
    emit NotifyVideoChangeEvent();
  }
}

bool UiCamera::isVideoDevice(const QString &deviceName) {
  return !containsNoCase(deviceName, "ZIVU") || containsNoCase(deviceName, "ZIVU81+");
}

void UiCamera::startPreviewTransition(bool start, int, int, int, int) {
  ui->widgetLive->startTransition(start);
}

// ---- buttons and pages by device family ---------------------------------------------------

void UiCamera::updatePanelsForDevice() {
  const QString text = ui->comboDevice->currentText();
  if (text.isEmpty())
    emit changeDevice(QString(), QString());
  QToolButton *ptzTool = ordinaryToolBar->ptzButton->toolButton;
  QToolButton *settingsTool = ordinaryToolBar->settingsButton->toolButton;
  // A device without a picture was chosen: the view closes, while a stream
  // to the agent goes on with its own camera.
  auto leaveViews = [this] {
    if (fullScreen)
      on_fullScreenButton_clicked();
    if (cameraViewOn)
      switchCameraViewOff(true);
  };
  auto disableCamera = [&] {
    ptzTool->setEnabled(false);
    ui->cameraButton->setEnabled(false);
    setCameraButtonImage("cameraDisabled");
  };

  if (containsNoCase(text, "Expansion ZIVU")) {
    leaveViews();
    if (!diagnosticForm->isHidden() || testMode) {
      if (testMode) {
        emit abortDiagnostic();
        testMode = false;
      }
      diagnosticForm->hide();
      diagnosticZivuForm->show();
    } else {
      settingForm->hide();
      settingZivuForm->hide();
      settingDongleForm->hide();
      settingListForm->hide();
      openDiagnosisPanel();
    }
    disableCamera();
    settingsTool->setEnabled(false);
  } else if (containsNoCase(text, "Varerevi")) {
    if (!settingForm->isHidden() || !settingZivuForm->isHidden() || !ptzForm->isHidden())
      openSettingPanel();
    else if (!diagnosticZivuForm->isHidden()) {
      diagnosticZivuForm->hide();
      diagnosticForm->show();
    }
    leaveViews();
    disableCamera();
    settingsTool->setEnabled(true);
  } else if (containsNoCase(text, "ZIVU")) {
    leaveViews();
    if (!diagnosticForm->isHidden() || testMode) {
      if (testMode) {
        testToolBar->on_toPtzButton_clicked();
        emit abortDiagnostic();
        testMode = false;
      }
      diagnosticForm->hide();
      diagnosticZivuForm->show();
    } else if (!settingForm->isHidden() || !settingDongleForm->isHidden() || !settingListForm->isHidden()) {
      settingZivuForm->show();
      settingForm->hide();
      settingDongleForm->hide();
      settingListForm->hide();
    } else if (!ptzForm->isHidden()) {
      openSettingPanel();
    }
    disableCamera();
    settingsTool->setEnabled(true);
  } else {
    if (!diagnosticZivuForm->isHidden()) {
      diagnosticZivuForm->hide();
      diagnosticForm->show();
    } else if (!settingZivuForm->isHidden() || !settingDongleForm->isHidden() || !settingListForm->isHidden()) {
      settingZivuForm->hide();
      settingDongleForm->hide();
      settingListForm->hide();
      settingForm->show();
    }
    ptzTool->setEnabled(true);
    ui->cameraButton->setEnabled(true);
    setCameraButtonImage(cameraViewOn ? "cameraOpen" : "cameraClose");
    settingsTool->setEnabled(true);
  }
}
