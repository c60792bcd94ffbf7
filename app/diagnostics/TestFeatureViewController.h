#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class MessageViewController;
class NetworkPathMonitor;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QVBoxLayout;
class USBStreamViewController;
class VMicPrivatePathTest;
class VirtualDisplayViewController;
class VuriACDebugPanel;

// What the "AI / Auto Calibration" smoke test drives: the calibration bridge
// of the tracking feature, handed in by the program (the window does not
// depend on the vision library).
class CalibrationSmokeBridge {
public:
  virtual ~CalibrationSmokeBridge() = default;
  virtual void startAC() = 0;
  virtual void stopAC() = 0;
  virtual QString getACStatus() = 0;
};

// The hidden developer window "Test Feature App": a scrolling column of
// sections of manual probes of the virtual-device services, permissions and
// network, the camera, the local web server, helper processes, the virtual
// display and the calibration service.
class TestFeatureViewController : public QWidget {
  Q_OBJECT
public:
  static TestFeatureViewController *shared();
  // Whether the window is open.
  bool panelIsOpening() const { return isVisible(); }

  // The device index of the camera the PTZ probes drive; the device layer sets it.
  void setZudId(int id) { zudId = id; }
  // A capture session that started: the USB stream page, once built,
  // previews it.
  void setUSBStreamSession(QObject *session);
  // What the device layer calls when a camera's capture session starts. The
  // window is not made for it: before the window exists the session is only
  // logged and the device index kept for it.
  static void handOverCaptureSession(QObject *session, int deviceIndex);
  int zudIdValue() const { return zudId; }

  // Opens the message page of a type unless it is open already; false when
  // it was open. The page and its messages persist between openings.
  bool openMessagePage(int messageType);
  MessageViewController *messagePage(int messageType) const;
  // The "Helper Service" section's check of the private microphone path.
  VMicPrivatePathTest *vmicPrivatePathTest() const { return vmicTest; }
  VuriACDebugPanel *calibrationDebugPanel() const { return debugPanel; }
  USBStreamViewController *usbStreamPage() const { return usbStreamViewController; }
  VirtualDisplayViewController *virtualDisplayPage() const { return virtualDisplayViewController; }

  using BridgeFactory = std::function<std::unique_ptr<CalibrationSmokeBridge>()>;
  static void setCalibrationBridgeFactory(BridgeFactory factory);

  // Permission texts of the "System Setting" section (statuses 0..3).
  static QString cameraAuthorizationText(int status);
  static QString microphoneAuthorizationText(int status);
  void updateAuthStatus(int camera, int microphone);

  // The actions, named as the buttons' handlers.
  void registerServiceButtonClicked();
  void unregisterServiceButtonClicked();
  void updateServiceStatus();
  void sendMessageToXPC();
  void registerAudioServiceButtonClicked();
  void unregisterAudioServiceButtonClicked();
  void updateAudioServiceStatus();
  void sendAudioMessageToXPC();
  void installZudEx();
  void uninstallZudEx();
  // A press starts the move, a release sends stop; directions 0 up, 1 down,
  // 2 left, 3 right.
  void move(int direction, bool pressed);
  void moveStop();
  void goTestPTZ();
  void stepperValueChanged(int value);
  void fpsEditingFinished();
  void launchRTSPAssistant();
  void suspendRTSPAssistant();
  void loadPlayThrough();
  void unloadPlayThrough();
  bool openUSBStreamPage();
  bool onStartVirtualDisplay();
  void onStartACTest();
  void onStopACTest();
  void onCheckACStatus();
  void onOpenAILog();

  // The pan/tilt bytes of a direction (0..3, 4 stop).
  static QByteArray moveBytes(int direction);

protected:
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;

private:
  TestFeatureViewController();
  void createXPCServiceUI();
  void createAudioHelperUI();
  void createSystemSettingUI();
  void createUVCUI();
  void createHIDUI();
  void createSubProcessUI();
  void createVirtualDisplayUI();
  void createAIUI();
  QPushButton *addButton(QHBoxLayout *row, const QString &title, const std::function<void()> &action);
  QPushButton *addMessageButton(QHBoxLayout *row, const QString &title, int messageType);
  void addTitle(const QString &title);
  void addSeparator(const QColor &color);
  // The HID section's probes of the program's own web server.
  void addProbeRows();
  bool confirmReboot(const QString &deviceId);
  QHBoxLayout *addRow();
  void logAIMessage(const QString &text);
  static bool sendExtension(int deviceIndex, unsigned short selector, const QByteArray &bytes, int extension);

  QVBoxLayout *column;
  QWidget *content;
  QList<MessageViewController *> pages;
  int zudId = 0;
  bool isVZudHidden = false;
  bool isVAudioHidden = false;
  VMicPrivatePathTest *vmicTest = nullptr;
  VuriACDebugPanel *debugPanel = nullptr;
  QLabel *serviceStatusText = nullptr;
  QLabel *audioServiceStatusText = nullptr;
  QLabel *cameraAuthText = nullptr;
  QLabel *micAuthText = nullptr;
  QLabel *networkStatusText = nullptr;
  QLabel *networkInterfaceText = nullptr;
  QLabel *networkGatewaysText = nullptr;
  NetworkPathMonitor *pathMonitor = nullptr;
  QLineEdit *panField = nullptr;
  QLineEdit *tiltField = nullptr;
  QLineEdit *zoomField = nullptr;
  QLineEdit *framingField = nullptr;
  QSpinBox *fpsStepper = nullptr;
  QLineEdit *fpsTextField = nullptr;
  QList<QPushButton *> moveButtons;
  QPushButton *startACButton = nullptr;
  QPushButton *stopACButton = nullptr;
  QPushButton *checkACButton = nullptr;
  std::unique_ptr<CalibrationSmokeBridge> acBridge;
  MessageViewController *aiMessageViewController = nullptr;
  USBStreamViewController *usbStreamViewController = nullptr;
  VirtualDisplayViewController *virtualDisplayViewController = nullptr;
  qint64 playThroughPid = 0;
};
