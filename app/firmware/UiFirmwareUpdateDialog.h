#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QThread>
#include <QThreadPool>
#include <QTime>
#include <QTimer>
#include <functional>

#include "IfFirmwareDownloader.h"
#include "IfIniSettings.h"

class QCheckBox;
class QLabel;
class QMovie;
class QProgressBar;
class QPushButton;
class RavikZudFWUpdater;
class UVCZud;
class UiFwUpdateProcess;

// The firmware update of one USB device from start to end: the update list
// check, the package download (or a local file), its checksum, the upload
// through the serial-port updater library or the upload worker, the
// device's reprogramming and restart, and the outcome as result words
// (updateMsg) that central management relays.
class UiFirmwareUpdateDialog : public QDialog {
  Q_OBJECT
public:
  enum UpdateState { Idle = 0, Checking = 1, Downloading = 2, Uploading = 3, Updating = 4, Failed = 5 };

  explicit UiFirmwareUpdateDialog(QWidget *parent = nullptr);
  ~UiFirmwareUpdateDialog() override;

  // The device the dialog speaks of: product id, firmware version text and
  // name. Openers set the name after resetDialog.
  struct Device {
    int productId = -1;
    QString firmwareVersion;
    QString deviceName;
  };
  Device currentDevice;

  // The list files in the data folder.
  static constexpr const char *kLibraryListFile = "ZudUpdate.cfg";
  static constexpr const char *kUsbListFile = "VodaUpdate.cfg";
  static constexpr const char *kExpansionCode = "KN581";
  static constexpr const char *kUsbListPath = "/USBZud/check4Update/VodaUpdate.cfg";
  static constexpr const char *kUsbTestListPath = "/USBZud/test/VodaUpdate.cfg";
  static constexpr const char *kLibraryListPath = "/Ravik/check4Update/ZudUpdate.cfg";

  // The value of key in the current device's section of its update list;
  // empty when the list, the section or the key is missing.
  QString readConfig(const QString &key) const;
  // The same in the expansion speakerphone's section.
  static QString readExpansionConfig(const QString &key);
  // The firmware code of the current device's name; deviceType decides
  // for a name the code table does not know.
  QString getFirmwareKeyByName(int deviceType) const;

  static QString firmwareKeyForName(const QString &name, int deviceType);
  static int deviceTypeOfVersion(const QString &version);
  static QString readListValue(const QString &filePath, const QString &code, const QString &key);
  // Dotted versions compared field by field as numbers: <0, 0, >0.
  static int compareVersions(const QString &a, const QString &b);
  // The host lists and packages come from (that of the configured list
  // address); empty when none is configured.
  static QString downloadHost();
  // Where a list package is unpacked.
  static QString packageFolder();

  // ---- openers ------------------------------------------------------------
  void resetDialog();
  void showCheckingFirmware();
  void showDeviceNotFound();
  void setNetworkAvailable(bool available) { networkAvailable = available; }
  // The start-up notice of newer firmware (the caller compared).
  void checkNewFirmware();
  void applyCompactGeometry();
  bool compactLayout() const { return largeLayout; }
  int state() const { return updateState; }
  int deviceIndex = 255;
  // Every fixed wait for a device's restart (5 s to 90 s) takes this long
  // instead; 0 keeps them.
  void setRestartWaitOverride(int ms) { restartWaitOverride = ms; }
  // Interval of the device-return check and of the library poll.
  void setPollIntervals(int restartMs, int statusMs);
  // Runs the restart waits, the ticks of the device-return check and the
  // idle limit of a reprogramming device this many times faster, for every
  // dialog of the program (tests); 1 keeps the real times.
  static void setClockDivisor(int divisor);
  static int clockDivisor();
  // Ticks of the device-return check (2 s each, after the model's restart
  // wait) before a device that has not come back is given up: by the
  // device's name, whether the serial-port updater serves it, and that
  // updater's target (0 the camera itself).
  static int returnCheckLimit(const QString &deviceName, bool libraryDevice, int libraryTarget);
  static constexpr int kReturnTickMs = 2000;
  // A reprogramming device that answers idle this long without having
  // begun never takes the reprogramming up.
  static constexpr int kIdleLimitMs = 120000;

  // ---- flow ---------------------------------------------------------------
  void uploadFirmware(const QString &file, const QString &folder);

signals:
  void cancelDownloading();
  void updateFirmwareVersion();
  void firmwareUpload(QString model, QString fileName, QString folder, QString serial, int index);
  void ispReboot(bool rebooting);
  void updateMsg(QString text);
  void updateFWing(bool updating);
  void NotifyVideoChangeEvent();
  void ispCompleted();
  // An update of the device with this serial number starts (followed by
  // updateFWing(true)), so that its result words can be told to be its own.
  void updateStarted(QString serialNumber);

public:
  // Follows the downloads of a page's downloader: ended files and a silent
  // network.
  void followDownloader(IfFirmwareDownloader &downloader);

public slots:
  void onSilentUpdate(QString zudName, QString Url, int ZudId);
  void onResetStyleSheet();
  void onSaveFileToDisk(bool ok, int phase);
  void onSendPercentage(int percent);
  void onNetworkIdle();
  void onNetworkNoResponding() { networkAvailable = false; }
  void on_cancelButton_clicked();
  void on_okButton_clicked();
  void on_downloadUpdateButton_clicked();
  void on_manualUpdateButton_clicked();
  void on_remindCheck_toggled(bool checked);
  void onFirmwareCheckResult(bool ok);
  void onRavikZudUpdateStatusTimerTimeout();
  void onUploadFinish(int code);
  void onReprogramTimerTimeout();
  void onReprogramPowerTimerTimeout();
  void onRestartTimerTimeout();
  void onAbNormalTimeout();
  void onDotTimerTimeout();

protected:
  void closeEvent(QCloseEvent *event) override;

private:
  void buildForm();
  void setPrompt(const QString &text, QRect normal = QRect(), QRect large = QRect());
  void place(QWidget *w, QRect normal, QRect large);
  void fixSize(int w, int h, int wl, int hl);
  void setClosable(bool closable);
  void showUnlessSilent();
  void finishScreen(const QString &text);
  void failScreen(const QString &text);
  // Runs the device-return check once after ms (fixed waits may be
  // overridden for tests); a new update or a cancel drops it.
  void checkReturnAfter(int ms);
  void stopAll();
  bool libraryServes() const;
  bool inList(std::initializer_list<const char *> words) const;
  void progressWords(int percent);
  QUrl listUrl(const QString &path, bool withQuery) const;
  void sendUpdateRecord();
  void abandon(const QString &word);
  void stopStatusPoll();
  // Finds the device being updated in the device list by its serial number
  // (its list index changes as devices come and go) and binds the dialog to
  // it; false while it is not listed.
  bool locateDevice();
  // Polls the reprogramming device's status from a clean start.
  void beginReprogramWatch();
  // Tells the device to reprogram itself from the uploaded file (on the
  // device worker), then polls its status.
  void startReprogramming();
  // The reprogramming was cut (the device is back idle, or gone for good):
  // the device's own version tells whether the new firmware runs.
  void endCutReprogramming();
  void succeed();
  // An upload or a download for the device starts.
  void announceStart(const QString &serial);
  // The ticks of the device-return check for this update's device.
  int returnLimit() const;
  // A fixed wait, on the dialogs' clock.
  static int scaled(int ms);
  // Runs `work` on the dialog's device worker with the instance of device
  // index `index` held (null when there is none), then `then` on the GUI
  // thread, unless the watch it belongs to has ended meanwhile: a device
  // that does not answer holds up only the step that waits for it.
  void onDeviceWorker(int index, std::function<void(UVCZud *)> work, std::function<void()> then);
  // The same without the watch: `then` runs whenever the answer comes, the
  // dialog still there.
  void runOnDeviceWorker(int index, std::function<void(UVCZud *)> work, std::function<void()> then);
  // The version of the device the dialog was opened for, read on the device
  // worker; what needs it waits (whenVersionKnown).
  void readOpeningVersion();
  // Runs `step` once the opening version read has answered (at once when
  // none is under way); a new opening or a stop drops it.
  void whenVersionKnown(std::function<void()> step);
  // The steps that follow a device's answer.
  void continueSilentUpdate(const QString &url);
  void startSilentUpdate(const QString &url);
  void continueUpload(const QString &file, const QString &folder, bool library, bool relay);
  void startPackageDownload();
  void chooseManualFile();
  void startLibraryUpdate();
  // Whether the device is in use elsewhere, asked on the device worker; the
  // update starts (`then`) only when it is not.
  void unlessStreaming(std::function<void()> then, std::function<void()> warn);
  // The version the update's device runs, read on the device worker (once
  // more through a fresh instance when the first one gets no answer); empty
  // when it does not answer.
  void readRunningVersion(std::function<void(QString)> then);
  // The ISP status poll's answer, handled when it comes.
  void onIspStatus(bool found, int result, int status, const QString &t, int extra, int deviceType);
  // The device-return check once its device is counted, found and (when a
  // version was sent) its version read.
  void finishReturnCheck(bool listed, bool back);

  // form
  QLabel *promptLabel;
  QPushButton *cancelButton;
  QPushButton *downloadUpdateButton;
  QPushButton *okButton;
  QProgressBar *fwProgressBar;
  QPushButton *manualUpdateButton;
  QLabel *warningLabel;
  QCheckBox *remindCheck;
  QLabel *percentageLabel;
  QLabel *replugLabel;
  QLabel *noticeLabel;

  IfFirmwareDownloader downloader;
  UiFwUpdateProcess *uploadProcess;
  QTimer dotTimer;
  QTimer reprogramTimer;
  QTimer reprogramPowerTimer;
  QTimer restartTimer;
  QTimer abNormalTimer;
  QTimer *statusTimer;
  QThread statusPollThread;
  QTimer returnCheckTimer; // the single-shot waits before a device-return check
  QElapsedTimer failTime; // monotonic: a clock step or midnight does not change the wait
  QString dots = QStringLiteral(".");
  QString newVersion;
  QString presetFirmwarePath;
  QString serialNumber;
  IfIniSettings iniSettings;
  QMovie *replugMovie = nullptr;
  int updateState = Checking;
  int progressPercent = 0;
  int powerIspCount = 0;
  int lostDeviceCount = 0;
  int restartRetryCount = 0;
  bool lostWhileReprogramming = false;
  bool reprogramSeen = false;  // the device has reported reprogramming
  QElapsedTimer idleTimer;  // since the reprogramming device first answered idle
  int deviceCountBeforeRestart = 0;
  bool networkAvailable = true;
  bool largeLayout = false;
  bool silentMode = false;
  bool autoUpdate = false;
  QString silentSerialNumber;
  QString libraryFileName;
  QString libraryFolder;
  QString appVersion;
  RavikZudFWUpdater *updater;
  // Which completion report of a download the dialog waits for; the update
  // record's own report, for one, is no list and no package.
  enum class Expect { Nothing, List, Package } expecting = Expect::List;
  int restartWaitOverride = 0;
  int restartTickOverride = 0;
  // An answer of the library or the worker is this dialog's only when it asked.
  bool libraryCheckPending = false;
  bool uploadPending = false;
  // One device exchange of the reprogramming watch or the device-return
  // check at a time, off the GUI thread; a step that comes while one is
  // outstanding does not start another. A result of a watch that has ended
  // (another generation) is dropped.
  QThreadPool deviceWorker;
  bool deviceReadPending = false;
  int watchGeneration = 0;
  // The opening version read is under way; steps waiting for it, and the
  // opening it belongs to (a newer opening drops the answer of an older one).
  bool versionReading = false;
  QList<std::function<void()>> afterVersion;
  int versionGeneration = 0;
  // A button's question whether the device streams waits for its answer.
  bool streamCheckPending = false;
  // The device's instance was renewed for the device-return check since the
  // device was last away.
  bool instanceRenewed = false;
};
