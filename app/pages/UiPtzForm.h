#pragma once

#include <QPoint>
#include <QRect>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "IfFirmwareDownloader.h"
#include "IfIniSettings.h"
#include "PageSupport.h"
#include "PtzPad.h"
#include "UiCameraSelectDialog.h"

class IfBluetooth;
class IfCamera;
struct Ui_UiPtzForm;

// The PTZ panel of the camera window: a direction pad and zoom buttons that
// move the current camera while held, the global hot keys (moves, zoom,
// presets, backlight, smart framing, WDR), the backlight control, the
// remote-control binding with its two dialogs, the remote-control section,
// the camera test of the diagnostic page and Bluetooth pairing. It runs on
// the GUI thread and waits for no device: every exchange runs on the worker
// of the device it is meant for (named by unique id when it is posted), in
// the order posted, and what it reads is shown when it comes back, unless
// the current device changed meanwhile.
class UiPtzForm : public QWidget {
  Q_OBJECT
public:
  explicit UiPtzForm(QWidget *parent = nullptr);
  ~UiPtzForm() override;

  // Called by the camera window before it shows the page: shows the binding
  // controls unless the section is closed or binding is not offered.
  void checkRemoteRemind();
  // Reads which remote control is in use and shows it on the two buttons,
  // once the current device has answered.
  void updateRemoteControlButtons();
  // Whether a Command-chord key is taken as held: its release, and with it
  // a move's stop, is still to come.
  bool chordKeyHeld() const { return lastKey != -1; }

signals:
  void finishDiagnostic();
  void setCameraSelectID(int camera);
  void setCurrentDevice(QString device);
  void resetStyleSheet();
  void signalLanguage(int language);
  void openRemoteControl();
  void closeRemotecontrol();
  // remind is the section's stored state ("Yes" open, "No" closed) before the click.
  void pressRemoteControl(QString remind);
  void switchWDR();

public slots:
  // The buttons act on press and release; a click itself does nothing.
  void on_controlUpButton_clicked() {}
  void on_controlRightButton_clicked() {}
  void on_controlDownButton_clicked() {}
  void on_controlLeftButton_clicked() {}
  void on_zoomInButton_clicked() {}
  void on_zoomOutButton_clicked() {}
  void on_controlUpButton_pressed();
  void on_controlRightButton_pressed();
  void on_controlDownButton_pressed();
  void on_controlLeftButton_pressed();
  void on_controlUpButton_released();
  void on_controlRightButton_released();
  void on_controlDownButton_released();
  void on_controlLeftButton_released();
  void on_zoomInButton_pressed();
  void on_zoomOutButton_pressed();
  void on_zoomInButton_released();
  void on_zoomOutButton_released();
  void on_diagnosticButton_pressed();
  void on_diagnosticButton_released();
  void on_diagnosticButton_clicked();
  void on_bindingButton_pressed();
  void on_bindingButton_released();
  void onAttentionDialogClose();
  void on_bindingButton_clicked();
  void onTestCamera();
  void onSetFactoryDefault();
  void onResetStyleSheet();
  void scaleAttentionDialogWidgets();
  void scaleCameraSelectDialogWidgets();
  void onSignalLanguage(int language);
  void onChangeDevice(QString name, QString path);
  void onChangePosition(int x, int y);
  void onEnableCameraSelect(bool enable);
  void onSetSelectedCameraID(int camera);
  void onShowAttentionDialog();
  void onloadCameraSetting();
  void onAbortDiagnostic();
  void on_backLightCheck_toggled(bool checked);
  void on_KeyRelease();
  void on_HotKeyProcedure(int key, bool pressed);
  void on_backLightControlCombo_currentIndexChanged(int index);
  void on_newRemoteControlButton_clicked();
  void on_oldRemoteControlButton_clicked();
  void on_remoteRemindButton_clicked();
  void on_remoteRemindButton_pressed();
  void on_smartFrameButton_clicked();
  void on_bluetoothButton_clicked();
  void onPairTimerTick();
  void onCheckTimerTick();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  // ---- construction
  void fillBacklightCombo();
  void readRemoteRemindAtStart();
  void connectSelectDialog();
  void createAttentionDialog(bool reportClose);
  void recreateAttentionDialog(const QString &word, bool reportClose);

  // ---- binding and section
  // The current device's firmware version and, when `enable` (the binding
  // is offered), its remote-control binding, read on its worker.
  struct CameraSelectRead {
    bool versionRead = false;
    bool bindingRead = false;
    int binding = 0;
  };
  void showCameraSelect(bool enable, const CameraSelectRead &read);
  // The section's controls for `enable`, as showCameraSelect() shows them.
  void showCameraSelectSection(bool enable);
  // Takes a binding read (or a failed one) as the one shown.
  void takeBinding(bool read, int value);
  // The parts of the binding and remote-control display a reload shows.
  enum ReloadPart { BindingLabel = 1, FixedBinding = 2, RemoteButtons = 4 };
  struct BindingRead {
    bool bindingRead = false;
    int binding = 0;
    bool remoteRead = false;
    int remote = -1;
  };
  // Reads the current device's binding and remote control on its worker and
  // shows `parts` of them; parts asked while a reload is under way are
  // shown with the last one.
  void reloadBinding(int parts);
  void showBinding(int parts, const BindingRead &read);
  void showRemoteControl(bool read, int value);
  // The binding read for the binding button: opens the dialog it needs.
  void openBindingDialog(bool read, int value);
  // Posts `write` of the facade to the device `uniqueId`; false when it is
  // not listed or owes its budget.
  bool writeTo(const QString &uniqueId, std::function<void(IfCamera &)> write);
  // As writeTo, for a write the user asked on the page (its result, 0 for
  // done), of the value `control` shows (nullptr: a write of no control):
  // one the device failed or did not take shows the page's failure box for
  // `action`, and the control the device's value again.
  void writeOrTell(QWidget *control, const QString &uniqueId, const QString &action,
                   std::function<int(IfCamera &)> write);
  // The device the key source's hot keys act on (the manager's current
  // device index), by unique id.
  static QString hotKeyDevice();
  void showBacklight(bool threeValues, int value);
  // The zoom buttons side by side, with smart framing, or one above the other.
  void showZoomLayout(bool split);
  QString readRemoteRemind();
  void hideRemoteTypeWidgets();
  void hideBindingControls();
  void hideSectionIfClosed();
  void showRemotePictures(int state);
  void placeSelectDialog();

  // ---- layout and test mode
  // The camera test's layout, laid over the page's own.
  void applyTestLayout();
  void hideBacklightAndBluetooth();
  void leaveTestMode();
  void backlightStep(const QString &uniqueId);
  // The page's own layout changes: while a camera test shows, they are
  // made to the page as it is outside the test (kept for its end), and the
  // test's layout is laid over them again.
  void arrange(const std::function<void()> &change);
  // The places of the widgets a test rearranges, and their restoring.
  void keepPlacesOutsideTest();
  void restorePlacesOutsideTest();

  std::unique_ptr<Ui_UiPtzForm> ui;
  // The actions the user asks on the page, for its failure box.
  pagesupport::AskedActions asked;
  // The backlight controls' values of the device.
  pagesupport::DeviceValues deviceValues;
  // What the widgets a camera test rearranges show outside it.
  struct Place {
    QWidget *widget;
    bool hidden;
    QRect geometry;
  };
  std::vector<Place> placesOutsideTest;
  // An arrange() is under way: a change it makes that arranges too is part
  // of it.
  bool arranging = false;
  QPointer<UiCameraSelectDialog> cameraSelectDialog;
  QPointer<UiAttentionDialog> attentionDialog;
  std::shared_ptr<IfCamera> cameraOwner;
  IfCamera *camera = nullptr;
  // The reads of the camera-select section; the last `enable` asked.
  pagesupport::DeviceRefresh cameraSelectRefresh;
  bool cameraSelectOffered = false;
  std::shared_ptr<IfBluetooth> bluetooth;
  // The generation of the settings load: an answer of an older one is
  // dropped.
  int bindingParts = 0;
  // One binding read at a time per device: a device change makes many
  // reloads at once, read again once the one under way has answered.
  pagesupport::DeviceRefresh bindingRefresh;
  // The parts of the last binding read, when it missed the silent camera.
  int missedBindingParts = 0;
  quint64 settingAsked = 0;
  quint64 bindingDialogAsked = 0;
  bool pairingPollPending = false;
  // The device the running hot-key move went to: its stop goes there.
  QString hotKeyMoveDevice;
  IfIniSettings iniSettings;
  QString deviceName;
  QString bindingText;
  QStringList backlightItems;
  QString remoteRemind;
  QTimer pairTimer;
  QTimer checkTimer;
  // One release timer for the hot-key moves: a new chord key restarts it.
  QTimer releaseTimer;
  bool styleApplied = false;
  bool cameraSelectEnabled = false;
  bool commandHeld = false;
  bool altHeld = false;
  bool keyRepeat = false;
  bool testMode = false;
  bool newRemoteSelected = false;
  int language = 0;
  int lastKey = -1;
  QPoint panelPosition;
  int remoteControlId = -1;
  int pairingState = -1;
  int bluetoothSupportRetries = 0;
  std::unique_ptr<ptzpad::Pad> pad;
};
