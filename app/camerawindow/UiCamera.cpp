#include "UiCamera.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <cstdio>

#include "AudioInput.h"
#include "BigData.h"
#include "DBTool.h"
#include "DeviceWork.h"
#include "GLWidget.h"
#include "IfCamera.h"
#include "IfIpDeviceScanner.h"
#include "IfPhone.h"
#include "IfStream.h"
#include "LibraryHelper.h"
#include "IfDongleBT.h"
#include "PTZLink.h"
#include "PageSupport.h"
#include "UVCZud.h"
#include "UiCMSManager.h"
#include "UiCameraForm.h"
#include "UiFirmwareUpdateDialog.h"
#include "UiMsgForm.h"
#include "UiToolBars.h"
#include "ZudAgent.h"
#include "vuriQUIC.h"

UiCamera *UiCamera::instance = nullptr;

// The window's pictures are built into this static library, which a program
// links only in part: they are registered before the form uses them, with
// those of the pages the window builds.
static void registerCameraWindowPictures() { Q_INIT_RESOURCE(camerawindow_pictures); }

UiCamera::UiCamera(QWidget *parent, bool noWeb)
    : QWidget(parent), ui(std::make_unique<UiCameraForm>()), parentWindow(parent) {
  [[maybe_unused]] static const bool picturesRegistered = (registerCameraWindowPictures(), true);
  initPagePictures();
  pointerCursor = QCursor(QPixmap(QStringLiteral(":/images/bin/images/pointer.png")), -1, -1);
  ui->setupUi(this);
  frameClock.start();

  bigData = BigData::getInstance();
  dbTool = DBTool::getInstance();
  ptzLink = PTZLink::getInstance(this);
  iniSettings.setOrganization(QStringLiteral("Vuri_Voda"));

  masterStream = new IfStream(&UiCamera::videoCallback, UVCZudManager::MasterIndex, 0, this);
  audioInput = new AudioInput(nullptr, this);
  quicClient = new vuriQUIC(this);
  wideStream = new IfStreamWide(&UiCamera::videoCallback);
  wideStream->moveToThread(wideStream);
  ipScanner = new IfIpDeviceScanner(true);
  connectMediaAndLinks();

  ui->comboDevice->setStyleSheet(QString());
  ui->fullScreenButton->setMouseTracking(true);
  ui->fullScreenButton->installEventFilter(this);
  waitTimer.setInterval(3000);
  statusTimer.setInterval(2000);
  statusTimer.start();

  createToolBars();
  connectPages();
  connectToolBarButtons();
  connectTestToolBar();
  connectPageSignals();

  ui->labelNoVideo->hide();
  ui->labelNoVideoText->hide();
  ui->labelMessage->hide();
  ui->fullScreenButton->hide();
  ui->widgetLive->setMouseTracking(true);
  ui->widgetLive->installEventFilter(this);

  if (UVCZud *master = UVCZudManager::getInstance()->getUVCZudInstance(UVCZudManager::MasterIndex))
    master->setVZudCallback(&UiCamera::vcamFrameCallback, 0);
  setMouseTracking(true);
  installEventFilter(this);

  firmwareUpdateDialog = new UiFirmwareUpdateDialog(this);
  firmwareDownloader.setWaitMode(false);
  // The update list address is a setting without default: a fresh
  // installation asks no server.
  if (!noWeb)
    firmwareDownloader.startDownload(IfFirmwareDownloader::updateListUrl(), false);

  instance = this;
  phone = new IfPhone(nullptr, UVCZudManager::MasterIndex);
  cameraOwner = devicework::sharedWithWork(new IfCamera(nullptr));
  camera = cameraOwner.get();
  // A stop a device did not answer is owed only while the device answers
  // nothing: an exchange its model answers tells. Cameras and
  // speakerphones answer the firmware version read (a camera's refusal is
  // an answer too); the link dongle has no unit to read it from and answers
  // its pairing state over its own channel.
  devicework::setHearingProbe([](UVCZud *zud) {
    if (zud && zud->getDeviceInfo().deviceName.contains(QLatin1String("Varerevi"), Qt::CaseInsensitive))
      return IfDongleBT::answers(zud);
    takeDeviceAnswer();
    const bool read = !IfFirmwareDownloader::firmwareVersionOf(zud).isEmpty();
    return read || takeDeviceAnswer() == DeviceAnswer::Answered;
  });
  // Queued: the write's handler ends, and its other writes land, first.
  connect(CameraWrites::instance(), &CameraWrites::networkChanged, this, &UiCamera::readFactsAgain,
          Qt::QueuedConnection);
  connect(masterStream, &IfStream::notifyVideoUsed, this, &UiCamera::onCheckNotify);
  connect(masterStream, &IfStream::deviceAdd, this, &UiCamera::onDeviceAdd);
  connect(masterStream, &IfStream::deviceRemove, this, &UiCamera::onDeviceRemove);
  connect(masterStream, &IfStream::deviceChange, this, &UiCamera::onDeviceChange);
  connect(this, &UiCamera::updateImageCB, this, &UiCamera::onUpdateImageCB);

  msgForm = new UiMsgForm(ui->widgetLive);
  msgForm->move(10, 10);
  // The remote-access note shows while the web's stream runs, and only
  // then: hidden here, it does not come up with the preview.
  msgForm->hide();

  // The first call builds the agent with its stream servers.
  ZudAgent::getInstance();
  cmsManager = new UiCMSManager(this);
  connectExecutor();

  ui->fullScreenButton->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
  ui->fullScreenButton->setAttribute(Qt::WA_TranslucentBackground);
  ui->fullScreenButton->installEventFilter(this);

  iniSettings.setOrganization(QStringLiteral("Vuri_Voda"));
  onUpdateDeviceList();

  connect(&waitTimer, &QTimer::timeout, this, &UiCamera::onWaitTimerTick);
  connect(&recordTimer, &QTimer::timeout, this, &UiCamera::onRecordTimeout);
  connect(&statusTimer, &QTimer::timeout, this, &UiCamera::onStatusTimeout);
  connectScreens();

  sendImgTimer = new QTimer(this);
  connect(sendImgTimer, &QTimer::timeout, this, &UiCamera::sendImg);
  sendImgTimer->start(100);
  galleryTimer = new QTimer(this);
  connect(galleryTimer, &QTimer::timeout, this, &UiCamera::onStartGetSmartGallary);
  galleryTimer->start(3000);
  connect(ui->widgetLive, &GLWidget::virtualCameraFrame, this, &UiCamera::onVirtualCameraFrame);
  connect(&ptzCheckTimer, &QTimer::timeout, this, &UiCamera::onGoPTZCheck);
}

UiCamera::~UiCamera() {
  // A facts read under way holds what it uses and stops after the exchange
  // it is in.
  *factsStop = true;
  for (IfStream *&parked : parkedStreams) {
    delete parked;
    parked = nullptr;
  }
  // A running recording is finished before the frame sources go.
  setRecording(false, nullptr);
  ptzLink->setCameraPort(nullptr);
  startZivuAC(false);
  sendImgTimer->stop();
  galleryTimer->stop();
  disconnect(galleryTimer, &QTimer::timeout, this, &UiCamera::onStartGetSmartGallary);
  cameraViewOn = false;
  sdMode = false;
  galleryMode = 0;
  releaseAudioObjects();
  closeStreamSlots(1);
  // The per-index streams release their device instances; the master's goes last.
  for (IfStream *&stream : streams) {
    if (stream)
      stream->stopPreview();
    delete stream;
    stream = nullptr;
  }
  delete wideStream;
  wideStream = nullptr;
  camera = nullptr;
  cameraOwner.reset();
  delete phone;
  phone = nullptr;
  delete ipScanner;
  ipScanner = nullptr;
  delete ordinaryToolBar;
  ordinaryToolBar = nullptr;
  delete testToolBar;
  testToolBar = nullptr;
  delete firmwareUpdateDialog;
  firmwareUpdateDialog = nullptr;
  delete libraryHelper;
  libraryHelper = nullptr;
  delete cmsManager;
  cmsManager = nullptr;
  ui.reset();
  instance = nullptr;
}

// ---- device list and selection ---------------------------------------------

int UiCamera::findCameraBySerial(const QString &serial) const {
  for (int i = 0; i < deviceList.size(); ++i)
    if (deviceList[i].serialNumber == serial)
      return i;
  return -1;
}

UiCamera::Named UiCamera::deviceNamed(const QString &serial) const {
  Named named;
  named.index = findCameraBySerial(serial);
  if (named.index >= 0)
    named.device = deviceList[named.index];
  return named;
}

int UiCamera::selectorIndex() const { return ui->comboDevice->currentIndex(); }

void UiCamera::setCurrentCamera(int index) {
  if (index < 0 || index >= deviceList.size())
    return;
  UVCZudManager::getInstance()->currentDeviceId = index;
  currentDevice = deviceList[index];
  currentDeviceIndex = index;
  {
    // The selector hides devices it does not know: its entries carry the
    // unique id.
    const QSignalBlocker blocker(ui->comboDevice);
    const int item = ui->comboDevice->findData(currentDevice.uniqueId);
    if (item >= 0)
      ui->comboDevice->setCurrentIndex(item);
  }
  // The master instance stands for the current device.
  masterStream->setDevice(currentDevice.uniqueId, UVCZudManager::MasterIndex, 0);
  emit changeDevice(currentDevice.deviceName, currentDevice.uniqueId);
}

bool UiCamera::selectBySerial(const QString &serial) {
  int position = ui->comboDevice->currentIndex();
  for (int pass = 0; pass < ui->comboDevice->count(); ++pass) {
    if (currentDevice.serialNumber == serial && currentDeviceIndex == position) {
      bindMasterToCurrentDevice();
      return true;
    }
    position = (position + 1) % ui->comboDevice->count();
    ui->comboDevice->setCurrentIndex(position);
  }
  return false;
}

void UiCamera::bindMasterToCurrentDevice() {
  // The pages read and write the current device through the master; an
  // audio test binds the master to its own device without making it
  // current, so a request for the current device rebinds it first.
  UVCZud *master = UVCZudManager::getInstance()->getUVCZudInstance(UVCZudManager::MasterIndex);
  if (master && !currentDevice.uniqueId.isEmpty() && master->getDeviceInfo().uniqueId != currentDevice.uniqueId)
    masterStream->setDevice(currentDevice.uniqueId, UVCZudManager::MasterIndex, 0);
}

// ---- interface of the main window -------------------------------------------

void UiCamera::setRunChromium(bool run) { runChromiumFlag = run; }

bool UiCamera::queryQW38SettingOpen() {
  emit getQW38SettingOpen();
  return qw38SettingOpen;
}

void UiCamera::onRemoteIsp(int state) {
  remoteIsp = state;
  emit remoteISP(state);
}


void UiCamera::SetQW38SettingOpen(bool open) {
  if (open != qw38SettingOpen) {
    printf("[chrome] SetQW38SettingOpen: %d\n", open ? 1 : 0);
    fflush(stdout);
  }
  qw38SettingOpen = open;
}
