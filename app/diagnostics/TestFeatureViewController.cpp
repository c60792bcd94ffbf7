#include "TestFeatureViewController.h"

#include <atomic>

#include "CameraExtensionDelegate.h"
#include "DiagnosticHooks.h"
#include "LocalProbes.h"
#include "MessageViewController.h"
#include "TestFeaturePages.h"
#include "TestStorage.h"
#include "TestUiCreator.h"
#include "UVCZud.h"
#include "UVCZudManager.h"
#include "VMicPrivatePathTest.h"
#include "VuriACDebugPanel.h"
#include "XPCClientManager.h"
#include "XPCWrapper.h"

#include <vuridevices/backend.h>

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include "ProcessRunner.h"
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSpinBox>
#include <QUrl>
#include <QVBoxLayout>
#include <QtEndian>

#include <csignal>

namespace {

struct PageWindow {
  int type;
  const char *title;
};

// The windows of the message pages and their titles.
const PageWindow kPageWindows[] = {{TestStorageService, "XPC Message"},
                                   {TestStorageUvc, "UVC Message"},
                                   {TestStorageHid, "HID Message"},
                                   {TestStorageSubProcess, "SubProcess Message"}};

// Pan/tilt relative move of extension unit 1, selector 27: pan direction,
// pan speed, tilt direction, tilt speed; up, down, left, right, stop.
const unsigned char kMoveBytes[5][4] = {
    {0x00, 0x01, 0x01, 0x01}, {0x00, 0x01, 0xFF, 0x01}, {0xFF, 0x01, 0x00, 0x01}, {0x01, 0x01, 0x00, 0x01},
    {0x00, 0x01, 0x00, 0x01}};
constexpr unsigned short kMoveSelector = 27;
constexpr int kMoveExtension = 1;
constexpr unsigned short kFramingSelector = 5;
constexpr int kFramingExtension = 8;
constexpr int kStatusStop = 4;

TestFeatureViewController::BridgeFactory &bridgeFactory() {
  static TestFeatureViewController::BridgeFactory factory;
  return factory;
}

// The leading integer of a field; 0 when it does not start with one.
int leadingInteger(const QString &text) {
  static const QRegularExpression number(QStringLiteral("^\\s*([+-]?\\d+)"));
  const QRegularExpressionMatch m = number.match(text);
  return m.hasMatch() ? m.captured(1).toInt() : 0;
}

void storeMessage(int type, const QString &sender, const QString &text) {
  TestStorage::shared()->addMessageForType(type, MessageObject(sender, text));
}

} // namespace

namespace {
// The window once made, and the camera handed over before that.
std::atomic<TestFeatureViewController *> madeWindow{nullptr};
std::atomic<int> zudIdBeforeWindow{-1};
// The device layer sits below this folder: its capture sessions are handed
// over through the viewer installed here.
[[maybe_unused]] const bool deviceLayerViewer = [] {
  devicelayer::installCaptureSessionViewer(&TestFeatureViewController::handOverCaptureSession);
  return true;
}();
} // namespace

TestFeatureViewController *TestFeatureViewController::shared() {
  static TestFeatureViewController *instance = [] {
    auto *window = new TestFeatureViewController;
    const int early = zudIdBeforeWindow.load();
    if (early >= 0)
      window->setZudId(early);
    madeWindow = window;
    return window;
  }();
  return instance;
}

void TestFeatureViewController::setUSBStreamSession(QObject *session) {
  qInfo("On set usbStream session: %s", qPrintable(session ? session->objectName() : QStringLiteral("(null)")));
  if (usbStreamViewController)
    usbStreamViewController->startPreviewUSBStream(session);
}

void TestFeatureViewController::handOverCaptureSession(QObject *session, int deviceIndex) {
  TestFeatureViewController *window = madeWindow.load();
  if (!window) {
    qInfo("On set usbStream session: %s", qPrintable(session ? session->objectName() : QStringLiteral("(null)")));
    zudIdBeforeWindow = deviceIndex;
    return;
  }
  // The window's widgets live on the GUI thread.
  QPointer<QObject> held(session);
  QMetaObject::invokeMethod(window, [window, held, deviceIndex] {
    window->setUSBStreamSession(held.data());
    window->setZudId(deviceIndex);
  });
}

void TestFeatureViewController::setCalibrationBridgeFactory(BridgeFactory factory) {
  bridgeFactory() = std::move(factory);
}

TestFeatureViewController::TestFeatureViewController() {
  // Scrolls both ways: a row of buttons may be wider than the window.
  auto *scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  content = new QWidget;
  column = new QVBoxLayout(content);
  column->setSpacing(10);
  column->setAlignment(Qt::AlignTop);
  scroll->setWidget(content);
  auto *root = new QVBoxLayout(this);
  root->setContentsMargins(10, 10, 10, 10);
  root->addWidget(scroll);

  createXPCServiceUI();
  createAudioHelperUI();
  createSystemSettingUI();
  createUVCUI();
  createHIDUI();
  createSubProcessUI();
  createVirtualDisplayUI();
  createAIUI();
  debugPanel = new VuriACDebugPanel(36680, 36690, this);
  debugPanel->addSection(column, content);

  // The permissions as they are now; later changes come through the observer.
  const vuridev::CaptureSystem &capture = vuridev::deviceBackend().capture();
  updateAuthStatus(int(capture.authorizationStatus(vuridev::MediaType::Video)),
                   int(capture.authorizationStatus(vuridev::MediaType::Audio)));
  pathMonitor = new NetworkPathMonitor(this);
  connect(pathMonitor, &NetworkPathMonitor::pathUpdated, this, [this](const NetworkPathMonitor::Path &path) {
    QString status = QStringLiteral("Network status: satisfied");
    if (!path.satisfied) {
      status = QStringLiteral("Network status: failed");
      storeMessage(TestStorageUvc, QStringLiteral("SystemSetting"), status);
    }
    networkStatusText->setText(status);
    for (int type : path.interfaceTypes) {
      const QString name = NetworkPathMonitor::interfaceTypeName(type);
      const QString text = QStringLiteral("\tinterface: %1").arg(name);
      if (!name.contains(QLatin1String("Wired")))
        storeMessage(TestStorageUvc, QStringLiteral("SystemSetting"), text);
      networkInterfaceText->setText(text);
    }
    for (const QString &gateway : path.gateways)
      networkGatewaysText->setText(QStringLiteral("\tgateway: %1").arg(gateway));
  });
  pathMonitor->start();
}

QHBoxLayout *TestFeatureViewController::addRow() {
  auto *row = new QHBoxLayout;
  row->setSpacing(10);
  column->addLayout(row);
  return row;
}

void TestFeatureViewController::addTitle(const QString &title) {
  column->addWidget(TestUiCreator::createLabelWithTitle(title, content));
}

QPushButton *TestFeatureViewController::addButton(QHBoxLayout *row, const QString &title,
                                                  const std::function<void()> &action) {
  QPushButton *button = TestUiCreator::createButtonWithTitle(title, content);
  connect(button, &QPushButton::clicked, this, action);
  row->addWidget(button);
  return button;
}

QPushButton *TestFeatureViewController::addMessageButton(QHBoxLayout *row, const QString &title, int messageType) {
  pages.append(new MessageViewController(messageType));
  return addButton(row, title, [this, messageType] { openMessagePage(messageType); });
}

void TestFeatureViewController::addSeparator(const QColor &color) {
  column->addWidget(TestUiCreator::createBoxWithColor(color, content));
}

// ---- services, permissions and network -----------------------------------------

void TestFeatureViewController::createXPCServiceUI() {
  addTitle(QStringLiteral("XPC Service"));
  QHBoxLayout *row = addRow();
  addButton(row, QStringLiteral("Register"), [this] { registerServiceButtonClicked(); });
  addButton(row, QStringLiteral("Unregister"), [this] { unregisterServiceButtonClicked(); });
  addButton(row, QStringLiteral("Status"), [this] { updateServiceStatus(); });
  addButton(row, QStringLiteral("Send Message"), [this] { sendMessageToXPC(); });
  addMessageButton(row, QStringLiteral("Open Message"), TestStorageService);
  row->addStretch();
  serviceStatusText = TestUiCreator::createContentLabelWithTitle(
      XPCClientManager::sharedInstance()->getServiceCurrentStatusMessage(), content);
  column->addWidget(serviceStatusText);
  addSeparator(Qt::blue);
}

void TestFeatureViewController::createAudioHelperUI() {
  auto *row = new QHBoxLayout;
  row->setSpacing(10);
  const auto button = [this, row](const QString &title, void (TestFeatureViewController::*action)()) {
    QPushButton *b = TestUiCreator::createButtonWithTitle(title, content);
    connect(b, &QPushButton::clicked, this, action);
    row->addWidget(b);
  };
  button(QStringLiteral("Register"), &TestFeatureViewController::registerAudioServiceButtonClicked);
  button(QStringLiteral("Unregister"), &TestFeatureViewController::unregisterAudioServiceButtonClicked);
  button(QStringLiteral("Status"), &TestFeatureViewController::updateAudioServiceStatus);
  button(QStringLiteral("Send Message"), &TestFeatureViewController::sendAudioMessageToXPC);
  row->addStretch();
  audioServiceStatusText =
      TestUiCreator::createContentLabelWithTitle(XPCWrapper::sharedInstance()->getServiceCurrentStatusMessage(), content);
  vmicTest = new VMicPrivatePathTest(this);
  vmicTest->addSection(column, content, row, audioServiceStatusText);
  addSeparator(Qt::blue);
}

void TestFeatureViewController::createSystemSettingUI() {
  addTitle(QStringLiteral("System Setting"));
  QHBoxLayout *row = addRow();
  // This platform has no per-application privacy pages to open.
  addButton(row, QStringLiteral("Open System Settings(Zud)"), [] {
    qInfo("System settings page not available here: %s",
          "x-apple.systempreferences:com.apple.preference.security?Privacy_Camera");
  });
  addButton(row, QStringLiteral("Open System Settings(Mic)"), [] {
    qInfo("System settings page not available here: %s",
          "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone");
  });
  row->addStretch();
  const auto label = [this](const QString &text) {
    QLabel *l = TestUiCreator::createContentLabelWithTitle(text, content);
    column->addWidget(l);
    return l;
  };
  cameraAuthText = label(QStringLiteral("zud auth"));
  micAuthText = label(QStringLiteral("mic auth"));
  networkStatusText = label(QStringLiteral("Network Status:"));
  networkInterfaceText = label(QStringLiteral("Network interface"));
  networkGatewaysText = label(QStringLiteral("Network Gateways"));
  addSeparator(Qt::blue);
}

void TestFeatureViewController::registerServiceButtonClicked() {
  qInfo("%s", "registerServiceButtonClicked");
  XPCClientManager::sharedInstance()->registerSMAppService();
  updateServiceStatus();
}

void TestFeatureViewController::unregisterServiceButtonClicked() {
  qInfo("%s", "unregisterServiceButtonClicked");
  XPCClientManager::sharedInstance()->unregisterSMAppService();
  updateServiceStatus();
}

void TestFeatureViewController::updateServiceStatus() {
  serviceStatusText->setText(XPCClientManager::sharedInstance()->getServiceCurrentStatusMessage());
}

void TestFeatureViewController::sendMessageToXPC() {
  isVZudHidden = !isVZudHidden;
  const QString text = QStringLiteral("HIDE_VCAM=%1").arg(isVZudHidden ? 1 : 0);
  qInfo("Send message: %s", qPrintable(text));
  XPCClientManager::sharedInstance()->broadcastMessage(text);
}

void TestFeatureViewController::registerAudioServiceButtonClicked() {
  qInfo("%s", "registerAudioServiceButtonClicked");
  XPCWrapper::sharedInstance()->registerSMAppService();
  updateAudioServiceStatus();
}

void TestFeatureViewController::unregisterAudioServiceButtonClicked() {
  qInfo("%s", "unregisterAudioServiceButtonClicked");
  XPCWrapper::sharedInstance()->unregisterSMAppService();
  updateAudioServiceStatus();
}

void TestFeatureViewController::updateAudioServiceStatus() {
  audioServiceStatusText->setText(XPCWrapper::sharedInstance()->getServiceCurrentStatusMessage());
}

void TestFeatureViewController::sendAudioMessageToXPC() {
  isVAudioHidden = !isVAudioHidden;
  XPCWrapper::sharedInstance()->notifyMessage(QStringLiteral("HIDE_VAUDIO=%1").arg(isVAudioHidden ? 1 : 0));
}

QString TestFeatureViewController::cameraAuthorizationText(int status) {
  static const char *const names[] = {"NotDetermined", "Restricted", "Denied", "Authorized"};
  return status >= 0 && status < 4 ? QStringLiteral("Video: AVAuthorizationStatus%1").arg(QLatin1String(names[status]))
                                   : QString();
}

QString TestFeatureViewController::microphoneAuthorizationText(int status) {
  const QString video = cameraAuthorizationText(status);
  return video.isEmpty() ? QString() : QStringLiteral("Audio") + video.mid(5);
}

void TestFeatureViewController::updateAuthStatus(int camera, int microphone) {
  const QString cameraText = cameraAuthorizationText(camera);
  const QString micText = microphoneAuthorizationText(microphone);
  QMetaObject::invokeMethod(
      this,
      [this, cameraText, micText] {
        cameraAuthText->setText(cameraText);
        micAuthText->setText(micText);
      },
      Qt::QueuedConnection);
}

void TestFeatureViewController::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
}

void TestFeatureViewController::hideEvent(QHideEvent *event) {
  // Monitoring ends with the first closing and is not started again.
  pathMonitor->cancel();
  QWidget::hideEvent(event);
}

// ---- camera ------------------------------------------------------------------------

void TestFeatureViewController::createUVCUI() {
  addTitle(QStringLiteral("UVC"));
  QHBoxLayout *row = addRow();
  addMessageButton(row, QStringLiteral("Messages"), TestStorageUvc);
  addButton(row, QStringLiteral("Install ZudEx"), [this] { installZudEx(); });
  addButton(row, QStringLiteral("Uninstall ZudEx"), [this] { uninstallZudEx(); });
  addButton(row, QStringLiteral("USB Stream"), [this] { openUSBStreamPage(); });
  row->addStretch();
  usbStreamViewController = new USBStreamViewController;

  QHBoxLayout *moves = addRow();
  const char *const titles[] = {"Up", "Down", "Left", "Right"};
  for (int direction = 0; direction < 4; ++direction) {
    QPushButton *button = TestUiCreator::createButtonWithTitle(QLatin1String(titles[direction]), content);
    // Held down, the camera moves; released, it stops.
    connect(button, &QPushButton::pressed, this, [this, direction] { move(direction, true); });
    connect(button, &QPushButton::released, this, [this, direction] { move(direction, false); });
    moves->addWidget(button);
    moveButtons << button;
  }
  moves->addStretch();

  QHBoxLayout *ptz = addRow();
  const auto field = [this, ptz](const QString &placeholder, int width) {
    auto *edit = new QLineEdit(QString(), content);
    edit->setPlaceholderText(placeholder);
    edit->setFixedWidth(width);
    ptz->addWidget(edit);
    return edit;
  };
  panField = field(QStringLiteral("Pan"), 50);
  tiltField = field(QStringLiteral("Tilt"), 50);
  zoomField = field(QStringLiteral("Zoom"), 50);
  framingField = field(QStringLiteral("Framing"), 60);
  addButton(ptz, QStringLiteral("Go"), [this] { goTestPTZ(); });
  ptz->addStretch();
  addSeparator(Qt::darkGray);
}

void TestFeatureViewController::installZudEx() { CameraExtensionDelegate::sharedInstance()->activateCameraExtension(); }

void TestFeatureViewController::uninstallZudEx() {
  CameraExtensionDelegate::sharedInstance()->deactivateCameraExtension();
}

QByteArray TestFeatureViewController::moveBytes(int direction) {
  if (direction < 0 || direction > kStatusStop)
    direction = kStatusStop;
  return QByteArray(reinterpret_cast<const char *>(kMoveBytes[direction]), 4);
}

bool TestFeatureViewController::sendExtension(int deviceIndex, unsigned short selector, const QByteArray &bytes,
                                              int extension) {
  UVCZud *camera = UVCZudManager::getInstance()->getUVCZudInstance(deviceIndex);
  if (!camera)
    return false;
  QByteArray data = bytes;
  return camera->setExProperty(selector, data.data(), unsigned(data.size()), extension) == 0;
}

void TestFeatureViewController::move(int direction, bool pressed) {
  if (pressed)
    sendExtension(zudId, kMoveSelector, moveBytes(direction), kMoveExtension);
  else
    moveStop();
}

void TestFeatureViewController::moveStop() { sendExtension(zudId, kMoveSelector, moveBytes(kStatusStop), kMoveExtension); }

void TestFeatureViewController::goTestPTZ() {
  const qint32 values[4] = {leadingInteger(panField->text()), leadingInteger(tiltField->text()),
                            leadingInteger(zoomField->text()), leadingInteger(framingField->text())};
  qInfo("[TestFeature] Manual Go PTZ Extension (VKEL3): P=%d, T=%d, Z=%d, Framing=%d", values[0], values[1], values[2],
        values[3]);
  QByteArray payload(16, '\0');
  for (int i = 0; i < 4; ++i)
    qToLittleEndian<qint32>(values[i], payload.data() + 4 * i);
  // The direct framing command always goes to the first camera.
  UVCZud *camera = UVCZudManager::getInstance()->getUVCZudInstance(0);
  if (!camera)
    return;
  if (camera->setExProperty(kFramingSelector, payload.data(), 16, kFramingExtension) == 0)
    qInfo("[TestFeature] setStructData (VKEL3) result: %d", 1);
  else
    qInfo("[TestFeature] No MacCamera found for ID %d", zudId);
}

// ---- HID -----------------------------------------------------------------------------

void TestFeatureViewController::createHIDUI() {
  addTitle(QStringLiteral("HID"));
  QHBoxLayout *row = addRow();
  addMessageButton(row, QStringLiteral("Message"), TestStorageHid);
  fpsStepper = new QSpinBox(content);
  fpsStepper->setRange(1, 60);
  fpsStepper->setSingleStep(1);
  fpsStepper->setValue(10);
  fpsStepper->setWrapping(false);
  fpsTextField = new QLineEdit(QStringLiteral("10"), content);
  fpsTextField->setPlaceholderText(QStringLiteral("輸入數字 (1~60)"));
  fpsTextField->setFixedSize(50, 50);
  fpsTextField->setAlignment(Qt::AlignLeft);
  connect(fpsStepper, qOverload<int>(&QSpinBox::valueChanged), this, &TestFeatureViewController::stepperValueChanged);
  // Only digits stay in the field.
  connect(fpsTextField, &QLineEdit::textEdited, this, [this](const QString &text) {
    QString digits;
    for (const QChar c : text) {
      if (c.isDigit() && c.unicode() < 128)
        digits += c;
    }
    if (digits != text)
      fpsTextField->setText(digits);
  });
  connect(fpsTextField, &QLineEdit::editingFinished, this, &TestFeatureViewController::fpsEditingFinished);
  row->addWidget(fpsStepper);
  row->addWidget(fpsTextField);
  row->addStretch();
  addProbeRows();
  addSeparator(Qt::red);
}

void TestFeatureViewController::stepperValueChanged(int value) {
  fpsTextField->setText(QString::number(value));
  TestStorage::shared()->setStreamFps(value);
}

void TestFeatureViewController::fpsEditingFinished() {
  // The end of an edit of the frame-rate field: a rate outside 1..60 is
  // refused and the field keeps the focus.
  const long value = fpsTextField->text().toLong();
  if (value < 1 || value > 60) {
    qInfo("數值超出範圍：%ld", value);
    QMetaObject::invokeMethod(fpsTextField, [field = fpsTextField] { field->setFocus(); }, Qt::QueuedConnection);
    return;
  }
  const QSignalBlocker block(fpsStepper);
  fpsStepper->setValue(int(value));
  TestStorage::shared()->setStreamFps(int(value));
}

bool TestFeatureViewController::confirmReboot(const QString &deviceId) {
  QMessageBox box(this);
  box.setText(tr("Reboot HM Device?"));
  box.setInformativeText(tr("This will reboot HM Device ID %1.").arg(deviceId));
  QPushButton *reboot = box.addButton(tr("Reboot Device"), QMessageBox::AcceptRole);
  box.addButton(QMessageBox::Cancel);
  box.exec();
  return box.clickedButton() == reboot;
}

void TestFeatureViewController::addProbeRows() {
  const auto field = [this](const QString &placeholder) {
    auto *edit = new QLineEdit(content);
    edit->setPlaceholderText(placeholder);
    edit->setFixedWidth(150);
    return edit;
  };
  // Each button runs its probe on a prober of its own and stays disabled
  // until the probe's last answer is in, so it has one request at a time.
  const auto probeButton = [this](QHBoxLayout *row, const QString &title, QLineEdit *input,
                                  void (LocalProbes::*probe)(const QString &), bool confirm) {
    QPushButton *button = TestUiCreator::createButtonWithTitle(title, content);
    auto *prober = new LocalProbes(36680, button);
    connect(prober, &LocalProbes::finished, button, [button] { button->setEnabled(true); });
    connect(button, &QPushButton::clicked, this, [this, button, prober, input, probe, confirm] {
      const QString id = input->text().trimmed();
      if (confirm && !id.isEmpty() && !confirmReboot(id)) {
        TestStorage::shared()->addMessageForType(
            TestStorageHid, MessageObject(QStringLiteral("HM GetLog"), QStringLiteral("Reboot cancelled for DevId %1.").arg(id)));
        return;
      }
      button->setEnabled(false);
      (prober->*probe)(input->text());
    });
    row->addWidget(button);
  };

  QHBoxLayout *device = addRow();
  device->addWidget(TestUiCreator::createContentLabelWithTitle(QStringLiteral("HM Device Log"), content));
  device->addWidget(TestUiCreator::createContentLabelWithTitle(QStringLiteral("Device ID"), content));
  QLineEdit *deviceId = field(QStringLiteral("HM DevId"));
  device->addWidget(deviceId);
  QHBoxLayout *actions = addRow();
  probeButton(actions, QStringLiteral("Get Device Log"), deviceId, &LocalProbes::getHMDeviceLog, false);
  probeButton(actions, QStringLiteral("Get Support"), deviceId, &LocalProbes::getHMDeviceSupport, false);
  probeButton(actions, QStringLiteral("Reboot Device"), deviceId, &LocalProbes::rebootHMDevice, true);
  QHBoxLayout *zoom = addRow();
  zoom->addWidget(TestUiCreator::createContentLabelWithTitle(QStringLiteral("Camera Zoom"), content));
  zoom->addWidget(TestUiCreator::createContentLabelWithTitle(QStringLiteral("Camera SN"), content));
  QLineEdit *serial = field(QStringLiteral("Camera SN"));
  zoom->addWidget(serial);
  probeButton(zoom, QStringLiteral("Get Zoom"), serial, &LocalProbes::getCameraZoom, false);
}

// ---- helper processes --------------------------------------------------------------

void TestFeatureViewController::createSubProcessUI() {
  addTitle(QStringLiteral("Sub Process"));
  QHBoxLayout *row = addRow();
  addButton(row, QStringLiteral("Launch Rtsp"), [this] { launchRTSPAssistant(); });
  addButton(row, QStringLiteral("Suspend Rtsp"), [this] { suspendRTSPAssistant(); });
  addButton(row, QStringLiteral("Load PlayThrough"), [this] { loadPlayThrough(); });
  addButton(row, QStringLiteral("Unload PlayThrough"), [this] { unloadPlayThrough(); });
  addMessageButton(row, QStringLiteral("Message"), TestStorageSubProcess);
  row->addStretch();
  addSeparator(Qt::red);
}

// The assistant's agent is loaded by the device layer's own operation, not
// through a shell.
void TestFeatureViewController::launchRTSPAssistant() { AuthorizationObserver::loadAssistantAgent(); }

void TestFeatureViewController::suspendRTSPAssistant() { AuthorizationObserver::unloadAssistantAgent(); }

void TestFeatureViewController::loadPlayThrough() {
  const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("VuriAudioSyncPlayThrough"));
  qint64 pid = 0;
  if (!vuri::sys::startDetached(program, {}, QString(), &pid)) {
    qInfo("%s - %s", "loadPlayThrough", qPrintable(QStringLiteral("cannot start %1").arg(program)));
    return;
  }
  playThroughPid = pid;
}

void TestFeatureViewController::unloadPlayThrough() {
  // Only the agent this window started is stopped.
  if (playThroughPid <= 0) {
    qInfo("%s - %s", "unloadPlayThrough", "no play-through agent was loaded from here");
    return;
  }
  ::kill(pid_t(playThroughPid), SIGTERM);
  playThroughPid = 0;
}

// ---- pages ----------------------------------------------------------------------------

namespace {

bool openPage(QWidget *page, const QString &title, int left, QSize size, QSize minimum) {
  if (!page || page->isVisible())
    return false;
  // Made on the event loop, as the window itself is.
  QMetaObject::invokeMethod(
      page,
      [page, title, left, size, minimum] {
        page->setWindowTitle(title);
        page->setMinimumSize(minimum);
        page->setGeometry(left, 0, size.width(), size.height());
        page->show();
        page->raise();
        page->activateWindow();
      },
      Qt::QueuedConnection);
  return true;
}

} // namespace

bool TestFeatureViewController::openUSBStreamPage() {
  return openPage(usbStreamViewController, QStringLiteral("USB Stream"), width(), {640, 360}, {640, 360});
}

void TestFeatureViewController::createVirtualDisplayUI() {
  addTitle(QStringLiteral("Virtual Display"));
  QHBoxLayout *row = addRow();
  addButton(row, QStringLiteral("VirtualDisplay"), [this] { onStartVirtualDisplay(); });
  row->addStretch();
  virtualDisplayViewController = new VirtualDisplayViewController;
  addSeparator(Qt::red);
}

bool TestFeatureViewController::onStartVirtualDisplay() {
  return openPage(virtualDisplayViewController, QStringLiteral("Virtual Display"), width(), {600, 900}, {600, 500});
}

MessageViewController *TestFeatureViewController::messagePage(int messageType) const {
  for (MessageViewController *page : pages) {
    if (page->messageType() == messageType)
      return page;
  }
  return nullptr;
}

bool TestFeatureViewController::openMessagePage(int messageType) {
  QString title;
  for (const PageWindow &window : kPageWindows) {
    if (window.type == messageType)
      title = QLatin1String(window.title);
  }
  return openPage(messagePage(messageType), title, width(), {600, 900}, {300, 400});
}

// ---- calibration smoke test ---------------------------------------------------------

void TestFeatureViewController::createAIUI() {
  addTitle(QStringLiteral("AI / Auto Calibration"));
  QHBoxLayout *row = addRow();
  row->setContentsMargins(20, 0, 0, 0);
  startACButton = addButton(row, QStringLiteral("Start AC Smoke Test"), [this] { onStartACTest(); });
  stopACButton = addButton(row, QStringLiteral("Stop AC"), [this] { onStopACTest(); });
  checkACButton = addButton(row, QStringLiteral("Check Status"), [this] { onCheckACStatus(); });
  addButton(row, QStringLiteral("Show Logs"), [this] { onOpenAILog(); });
  stopACButton->setEnabled(false);
  checkACButton->setEnabled(false);
  row->addStretch();
}

void TestFeatureViewController::logAIMessage(const QString &text) {
  storeMessage(TestStorageAi, QStringLiteral("AI_Test"), text);
  qInfo("[AI_Test] %s", qPrintable(text));
}

void TestFeatureViewController::onStartACTest() {
  if (acBridge) {
    logAIMessage(QStringLiteral("AC is already running."));
    return;
  }
  logAIMessage(QStringLiteral("Initializing IfZivuAutoCalibration..."));
  if (bridgeFactory())
    acBridge = bridgeFactory()();
  if (!acBridge) {
    logAIMessage(QStringLiteral("Error: no calibration bridge could be made."));
    return;
  }
  logAIMessage(QStringLiteral("Calling startAC()... (This loads AI models)"));
  acBridge->startAC();
  startACButton->setEnabled(false);
  stopACButton->setEnabled(true);
  checkACButton->setEnabled(true);
  logAIMessage(QStringLiteral("AC Start command sent. Please wait a moment and click 'Check Status'."));
}

void TestFeatureViewController::onStopACTest() {
  if (!acBridge)
    return;
  logAIMessage(QStringLiteral("Stopping AC..."));
  acBridge->stopAC();
  acBridge.reset();
  startACButton->setEnabled(true);
  stopACButton->setEnabled(false);
  checkACButton->setEnabled(false);
  logAIMessage(QStringLiteral("AC Stopped and Destroyed."));
}

void TestFeatureViewController::onCheckACStatus() {
  if (!acBridge) {
    logAIMessage(QStringLiteral("Error: AC is not running."));
    return;
  }
  logAIMessage(QStringLiteral("Calling getACStatus()..."));
  const QString status = acBridge->getACStatus();
  logAIMessage(QStringLiteral("Current AC Status: %1").arg(status));
  logAIMessage(status == QLatin1String("FAIL")
                   ? QStringLiteral("WARNING: Status is FAIL. This might mean AI model failed to load or Camera not ready.")
                   : QStringLiteral("SUCCESS: Valid status received."));
}

void TestFeatureViewController::onOpenAILog() {
  if (!aiMessageViewController) {
    aiMessageViewController = new MessageViewController(TestStorageAi);
    aiMessageViewController->setWindowTitle(QStringLiteral("AI Logs"));
  }
  if (aiMessageViewController->isVisible()) {
    aiMessageViewController->raise();
    aiMessageViewController->activateWindow();
    return;
  }
  aiMessageViewController->setWindowTitle(QStringLiteral("AI / Auto Calibration Logs"));
  aiMessageViewController->resize(600, 400);
  aiMessageViewController->show();
  aiMessageViewController->raise();
  aiMessageViewController->activateWindow();
}
