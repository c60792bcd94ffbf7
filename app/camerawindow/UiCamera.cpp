#include "UiCamera.h"

#include <QComboBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

#include "IfCamera.h"
#include "IfPhone.h"
#include "IfStream.h"
#include "UVCZud.h"
#include "UiCMSManager.h"
#include "ZudAgent.h"

UiCamera *UiCamera::instance = nullptr;

UiCamera::UiCamera(QWidget *parent, bool /*noWeb*/) : QWidget(parent) {
  iniSettings.setOrganization(QStringLiteral("Vuri_Voda"));
  comboDevice = new QComboBox(this);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(comboDevice);
  connect(comboDevice, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &UiCamera::on_comboDevice_currentIndexChanged);

  camera = new IfCamera(this);
  phone = new IfPhone(this, UVCZudManager::MasterIndex);
  masterStream = new IfStream(&UiCamera::videoCallback, UVCZudManager::MasterIndex, 0, this);
  connect(masterStream, &IfStream::deviceAdd, this, &UiCamera::onUpdateDeviceList);
  connect(masterStream, &IfStream::deviceRemove, this, &UiCamera::onUpdateDeviceList);
  connect(masterStream, &IfStream::deviceChange, this, &UiCamera::onUpdateDeviceList);

  // The first call builds the agent with its stream servers.
  ZudAgent::getInstance();
  if (UVCZud *master = UVCZudManager::getInstance()->getUVCZudInstance(UVCZudManager::MasterIndex))
    master->setVZudCallback(&UiCamera::vcamFrameCallback, 0);
  cmsManager = new UiCMSManager(this);
  connectExecutor();

  onUpdateDeviceList();
  instance = this;
}

UiCamera::~UiCamera() {
  instance = nullptr;
  // The per-index streams release their device instances; the master's goes last.
  for (IfStream *&stream : streams) {
    delete stream;
    stream = nullptr;
  }
}

void UiCamera::connectExecutor() {
  ZudAgent *agent = ZudAgent::getInstance();
  connect(agent, &ZudAgent::sendCmdToManager, cmsManager,
          qOverload<int, QString>(&UiCMSManager::onCmdProcedure));
  connect(cmsManager, qOverload<int, QString>(&UiCMSManager::sendCmdToAgent), agent,
          &ZudAgent::receiveCmdFromManager);
  connect(cmsManager, qOverload<ipc_frame>(&UiCMSManager::sendCmdToAgent), agent,
          &ZudAgent::receiveStreamFromManager);
  connect(cmsManager, &UiCMSManager::sendImageToAgent, agent, &ZudAgent::receiveImageFromManager);
  connect(cmsManager, &UiCMSManager::remoteISP, this, &UiCamera::onRemoteIsp);
  connect(masterStream, &IfStream::deviceChange, cmsManager, &UiCMSManager::onDeviceChange);
  connect(camera, &IfCamera::setRebooting, cmsManager, &UiCMSManager::onIspReboot);
  // The picture comes from the facade's worker thread.
  connect(camera, &IfCamera::sigGetPresetImage, cmsManager, &UiCMSManager::onGetPresetImage,
          Qt::QueuedConnection);
  connect(this, &UiCamera::NotifyVideoChangeEvent, cmsManager,
          &UiCMSManager::onNotifyVideoChangeEvent);
  connect(this, &UiCamera::sendVideoStop, cmsManager, &UiCMSManager::onVideoStop);
}

// ---- device list and selection ---------------------------------------------

void UiCamera::onUpdateDeviceList() {
  const DeviceInfoList list = masterStream->getDeviceList();
  const QString currentSerial = currentDevice.serialNumber;
  deviceList = list;
  const QSignalBlocker blocker(comboDevice);
  comboDevice->clear();
  for (const DeviceInfo &device : list)
    comboDevice->addItem(device.deviceName);
  // Streams of indexes that no longer hold the same device are closed.
  for (int i = 0; i < UVCZudManager::MaxDevices; ++i) {
    if (streams[i] && (i >= list.size() || streams[i]->getCurDeviceSN() != list[i].serialNumber)) {
      delete streams[i];
      streams[i] = nullptr;
      // The camera that streamed to the agent has gone: the agent is told.
      if (i == currentStreamIndex) {
        currentStreamIndex = -1;
        if (remoteAccess) {
          remoteAccess = false;
          connectFrameSignal(false);
          emit sendVideoStop();
        }
      }
      channelList.erase(std::remove_if(channelList.begin(), channelList.end(),
                                       [i](const PreviewChannel &c) { return c.deviceIndex == i; }),
                        channelList.end());
    }
  }
  const int keep = findCameraBySerial(currentSerial);
  if (keep >= 0)
    setCurrentCamera(keep);
  else if (!list.isEmpty())
    setCurrentCamera(0);
  else {
    currentDevice = DeviceInfo();
    currentDeviceIndex = -1;
  }
}

int UiCamera::findCameraBySerial(const QString &serial) const {
  for (int i = 0; i < deviceList.size(); ++i)
    if (deviceList[i].serialNumber == serial)
      return i;
  return -1;
}

int UiCamera::selectorIndex() const { return comboDevice->currentIndex(); }

void UiCamera::setCurrentCamera(int index) {
  if (index < 0 || index >= deviceList.size())
    return;
  UVCZudManager::getInstance()->currentDeviceId = index;
  currentDevice = deviceList[index];
  currentDeviceIndex = index;
  {
    const QSignalBlocker blocker(comboDevice);
    comboDevice->setCurrentIndex(index);
  }
  // The master instance stands for the current device.
  masterStream->setDevice(currentDevice.uniqueId, UVCZudManager::MasterIndex, 0);
  emit changeDevice(currentDevice.deviceName, currentDevice.uniqueId);
}

void UiCamera::on_comboDevice_currentIndexChanged(int index) {
  if (virtualStreamMode && !sdMode)
    return;
  if (index < 0 || index >= deviceList.size())
    return;
  qDebug().noquote() << "found deviePath: " << deviceList[index].uniqueId << "at i: " << index;
  setCurrentCamera(index);
}

bool UiCamera::selectBySerial(const QString &serial) {
  int position = comboDevice->currentIndex();
  for (int pass = 0; pass < comboDevice->count(); ++pass) {
    if (currentDevice.serialNumber == serial && currentDeviceIndex == position)
      return true;
    position = (position + 1) % comboDevice->count();
    comboDevice->setCurrentIndex(position);
  }
  return false;
}

// ---- interface of the main window -------------------------------------------

void UiCamera::setRunChromium(bool run) { runChromiumFlag = run; }
void UiCamera::reportSettingsToBigData() {}
void UiCamera::hidePopups() {}
void UiCamera::exitFullScreen() {}

void UiCamera::stopMSQuic() {
  printf("stopMSQuic\n");
  fflush(stdout);
}

bool UiCamera::queryQW38SettingOpen() {
  emit getQW38SettingOpen();
  return qw38SettingOpen;
}

void UiCamera::onRemoteIsp(int state) {
  emit remoteISP(state);
}

void UiCamera::onWindowClose() { cameraViewOn = false; }
void UiCamera::onResetStyleSheet(int) {}
void UiCamera::onSignalLanguage(int) {}
void UiCamera::onChangePosition(int, int) {}
void UiCamera::on_fullScreenButton_clicked() {}
void UiCamera::onRefreshRemoteControlBackground() {}

void UiCamera::SetQW38SettingOpen(bool open) {
  if (open != qw38SettingOpen) {
    printf("[chrome] SetQW38SettingOpen: %d\n", open ? 1 : 0);
    fflush(stdout);
  }
  qw38SettingOpen = open;
}
