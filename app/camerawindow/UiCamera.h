#pragma once

#include <QCursor>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QRect>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "DeviceInfo.h"
#include "FrameSchedule.h"
#include "IfFirmwareDownloader.h"
#include "IfIniSettings.h"
#include "Link.h"
#include "PageSupport.h"
#include "TrackingCameraPort.h"
#include "UVCZudManager.h"
#include "ConvertTypes.h"

class AudioInput;
class BigData;
class DBTool;
class GLWidget;
class IfBluetooth;
class IfCamera;
class LibraryHelper;
class IfConvertAVI;
class RecordAudioInput;
class IfIpDeviceScanner;
class IfPhone;
class IfRemoteStream;
class IfSpeakerPhone;
class IfVuriShare;
class IfZivuCalibrationBridge;
class IfStream;
class IfStreamWide;
class PTZLink;
class UiCMSManager;
class UiDiagnosticForm;
class UiDiagnosticZivuForm;
class UiFirmwareUpdateDialog;
class UiMsgForm;
class UiFloatingPtzForm;
class UiOrdinaryToolBar;
class UiPtzForm;
class UiSettingDongleForm;
class UiSettingForm;
class UiSettingListForm;
class UiSettingZivuForm;
class UiSpeakerphoneDialog;
class UiTestToolBar;
class vuriQUIC;
struct UiCameraForm;

// One open preview channel of the camera window.
struct PreviewChannel {
  int deviceIndex = -1;
  bool remote = false;
  QString id;
};

// The camera window: the hub that creates and wires the device facades and
// the command executor, takes the camera frames, keeps the device list and
// the current camera, and carries out the per-camera command functions the
// executor calls. One per process (UiCamera::instance); everything runs on
// the GUI thread except where a method says otherwise. It is also the link
// engine's view of the cameras it moves (TrackingCameraPort).
class QElapsedTimer;

class UiCamera : public QWidget, public TrackingCameraPort {
  Q_OBJECT
public:
  // noWeb (the "-noweb" option) suppresses the start-up download of the
  // update list.
  UiCamera(QWidget *parent, bool noWeb);
  ~UiCamera() override;

  static UiCamera *instance;

  // ---- interface of the main window ---------------------------------------
  // Whether device web pages open in an app-mode browser window (true) or in
  // the embedded settings window (false).
  void setRunChromium(bool run);
  bool runChromium() const { return runChromiumFlag; }
  bool isCameraViewOn() const { return cameraViewOn; }
  // The model name of the current device; empty without a device.
  QString currentDeviceName() const { return currentDevice.deviceName; }
  void reportSettingsToBigData();
  void hidePopups();
  void exitFullScreen();
  // Stops the master device's audio play-through and the QUIC audio client.
  void stopMSQuic();
  // Asks whether the device settings page is open: emits getQW38SettingOpen()
  // (whose receiver answers through SetQW38SettingOpen) and returns the answer.
  bool queryQW38SettingOpen();

  // ---- application commands ----------------------------------------------
  // Numeric keys of every listed camera on (non-zero) or off, remembered in
  // "voda_setting_info".
  void setHotkey(int on);
  // 1 until the settings file exists, then the remembered switch.
  int getHotkey();
  // "part1,part2,part3" of the W32 information.
  QString getExtDeviceInfo();
  // 1 when the third W32 information part is not empty.
  int isExtDevice();
  void requestCloseChromiumBrowser();
  void requestOpenWebInWebEngine(const QString &url);
  // Whether the device settings page is open in the main window.
  bool getDeviceSettingOpen();

  UiCMSManager *executor() const { return cmsManager; }
  // The last state handed on by onRemoteIsp.
  int remoteIspState() const { return remoteIsp; }

  // ---- device list and current camera (device index = list position) ------
  DeviceInfoList devices() const { return deviceList; }
  // Index of the first device with exactly this serial number, -1 when none.
  int findCameraBySerial(const QString &serial) const;
  // A device a request names, as the window lists it now: its position
  // (-1 when no listed device has this serial number) and its record.
  struct Named {
    int index = -1;
    DeviceInfo device;
    explicit operator bool() const { return index >= 0; }
  };
  Named deviceNamed(const QString &serial) const;
  // The camera facade, shared with the device work that uses it on a
  // device's worker (DeviceWork.h): it outlives the window until that work
  // ends, and is deleted on the GUI thread.
  std::shared_ptr<IfCamera> cameraFacade() const { return cameraOwner; }
  void setCurrentCamera(int index);
  // Moves the selector entry by entry until the current device has this
  // serial number; false after a full round without it.
  bool selectBySerial(const QString &serial);
  // A read of a camera's options makes it current unless a preview runs.
  void selectForOptionRead(int index) {
    if (!previewStarted)
      setCurrentCamera(index);
  }
  int currentIndex() const { return currentDeviceIndex; }
  // The device selector's position (-1 when empty).
  int selectorIndex() const;

  // ---- streaming to the agent ---------------------------------------------
  // mode 0 is the camera's main stream, mode 1 the wide view of the cameras
  // that have one (the wide-view thread fetches it and handleFrame hands its
  // pictures to the agent as stream 1).
  bool startVideo(const QString &serial, int fps, bool start, int width, int height, int mode);
  // Whether the wide stream is forwarded to the agent, and the serial number
  // of the camera it reads (empty when it is not).
  bool wideStreaming() const { return secondStream; }
  QString wideStreamSerial() const { return secondStream ? wideCamera.serialNumber : QString(); }
  void setVideoFps(const QString &serial, int fps);
  // Non-zero when the preset image request was placed with the camera.
  int fetchPresetImage(const QString &serial, int preset, int bufferId);

  // ---- camera information report ------------------------------------------
  QString getCamsInfo(const QString &serial, bool firmwareUpdating);
  static QString getZudUpdateState();
  QString getMac(int index);
  static int getVideoSupport(const QString &name, int family);
  // The camera at `index` of the device list is asked where its model can
  // switch its USB audio.
  int getAudioSupport(const QString &name, int index);
  static int getNetworkSupport(const QString &name, int family);
  static int getAISupport(const QString &name);
  static int getPresetLevel(const QString &name);
  static int getDiagImageSupport(const QString &name, int family);
  static int getAILevel(const QString &name, int relay);
  static int isNotPx82(const QString &name);

  // ---- PTZ, presets, network ----------------------------------------------
  // The firmware update questions of central management (UiCameraUpdate.cpp):
  // the serial and the shares of download, upload and update ("FAIL" for
  // no such camera), and whether the camera answers REBOOT / GETLOG (1, 0).
  QString getZudUpdateProportion(QString serial);
  int getRebootSupport(const QString &serial);
  int getLogSupport(const QString &serial);
  // Points the camera at `index` on its worker: the ratio move, or for a
  // camera without it pan and tilt at its current zoom, then `zoomRatio` as
  // its zoom option. False when it could do neither (its position unread).
  static bool pointCamera(IfCamera &camera, int index, int pan, int tilt, int zoom, int speed,
                          const QString &zoomRatio);
  // axis: 7 pan, 8 tilt, 15 left diagonal, 16 right diagonal, 9 zoom;
  // direction 0 stops. Made on a device's worker; true when the camera took
  // it, false for another axis.
  static bool runPTZAction(IfCamera &camera, int index, int axis, int direction);
  // The motion an axis moves (IfCamera::PanTiltMotion or ZoomMotion), as
  // its moves and stops are posted to the camera's worker.
  static const char *ptzMotion(int axis);
  // mode 0 saves, 1 recalls, 2 clears.
  void runPreset(const QString &serial, int preset, int mode);
  // The network settings of the camera at `index`, written or read on its
  // worker: the read as "serial,mode,address,mask,gateway,dns", empty when
  // the camera does not answer.
  static bool writeNetwork(IfCamera &camera, int index, const QString &mode, const QString &address,
                           const QString &mask, const QString &gateway, const QString &dns);
  static QString readNetwork(IfCamera &camera, int index, const QString &serial, bool ravik);

  // ---- device options -----------------------------------------------------
  QString getUsbCommand(const QString &serial, const QString &type, const QString &selector);
  QString getOptionStrCommand(const QString &serial, const QString &type, const QString &name);
  QString getUsbValuesContinuously(const QString &action, const QString &serial,
                                   const QString &kind);
  // ---- settings page ------------------------------------------------------
  // Makes the camera current and hands its settings page as HTML, in the
  // language of the code ("EN", "TC", "SC", "JP"), to `done` on the GUI
  // thread once the page has taken the language; empty without that camera
  // (at once).
  void requestSettingHtml(const QString &serial, const QString &language, std::function<void(const QString &)> done);
  // Makes the camera current and sets one control of the settings page by
  // object name, whose handler writes the camera on its worker; `done` gets
  // true when the page applied it, once the writes it made have ended.
  void setSetting(const QString &serial, const QString &objectName, const QString &value,
                  std::function<void(bool)> done);
  // Makes the camera current and hands the "name,value,..." text to the
  // page; `done` once the writes it made have ended.
  void importCameraSettings(const QString &serial, const QString &settings, std::function<void()> done);
  // Has the settings page reset the camera on its worker, keeping its
  // address and its password when asked; `done` gets false when the device
  // refused the reset (or could not be asked), true otherwise, also without
  // that camera (at once).
  void runFactoryDefault(const QString &serial, int keepAddress, int keepPassword, std::function<void(bool)> done);
  void setFullScreenMainWindow();

  // ---- feature modes (keystone, gallery, compositions, virtual camera) ----
  // The picture modes feed the virtual camera from the preview widget; while
  // a mode's video is on, its pictures also go to the agent's stream 0 as
  // 1920 x 1080 JPEGs.
  //
  // The keystone polygon of a camera without a stored one, in 1920 x 1080
  // picture coordinates.
  static constexpr const char *DEFAULT_ZEZ_VERTICES = "660,390;1260,390;1260,690;660,690;";
  // Starts keystone correction on the camera `serial` names: its keystone
  // mode and corners are read on the camera's worker, and the mode begins
  // back on the GUI thread when that camera is still listed and no stop or
  // other start came meanwhile; only then are the master's status and the
  // dual-camera mode's end set. `done` gets "serial,mode,vertex JSON", or
  // the empty text when it did not start, on the GUI thread (at once when
  // the camera is not listed or refuses the read).
  void startZEZ(const QString &serial, std::function<void(const QString &)> done);
  void stopZEZ(const QString &serial);
  // mode "auto" selects automatic vertices. On: true when the stored vertex
  // text gives four vertices.
  bool startZEZVideo(const QString &mode, bool on);
  // option "sys_keystone_position": value is vertex JSON, shown as vertex
  // text ("x,y;" per point); action "save" writes it to the camera.
  // option "sys_keystone_en": value is the mode number, written to the camera.
  // The writes run on the camera's worker; `done(ok)` comes on the GUI
  // thread (at once when nothing is written), false when the camera left.
  // A keystone mode shows only once the camera has taken it.
  void setZEZOption(const QString &serial, const QString &option, const QString &action, QString value,
                    std::function<void(bool)> done);
  // The vertex JSON of the keystone polygon the program holds (as it last
  // read it from the camera or set it), at once; empty when the agent's
  // current camera is not listed. The current camera's stored polygon is
  // read again on its worker meanwhile and shown once it answers: a camera
  // that does not answer holds up no answer and leaves the polygon as it is.
  QString GetZEZVertices();
  // Converts vertex text to vertex JSON (fromText; empty unless four points)
  // or vertex JSON to vertex text, and hands the points to the preview.
  QString applyZEZVertices(const QString &vertices, bool fromText);
  int startZEZAutoScan(bool on);
  // Non-zero when the auto-scan stage gives a usable polygon.
  int getZEZAutoScanStatus(const QString &vertices);
  // Starts the gallery on the camera `serial` names once its layout is read
  // and its gallery switched on, on its worker (the dual-camera mode ends
  // only then): `done` gets "serial,layout", or the empty text when it did
  // not start (the camera refused the switch or never answered it, or left,
  // or a stop or another start came meanwhile), on the GUI thread.
  void startSG(const QString &serial, std::function<void(const QString &)> done);
  // Stops the gallery of its own camera, whichever the stop names.
  void stopSG(const QString &serial);
  // Writes the camera's gallery layout (0 head, other numbers body) on its
  // worker; `done(ok)` on the GUI thread, false when the camera left. A
  // running gallery shows the layout only once the camera has taken it.
  void setSGMode(const QString &serial, const QString &value, std::function<void(bool)> done);
  bool startSGVideo(bool on);
  // -1 when asked to start without sources, else 0.
  int startSD(const QString &layout, const QStringList &sources, bool on);
  // Always 0. Switched on, the speakerphones' camera choice is read on their
  // workers and the previews start when it comes, unless the mode was
  // switched again meanwhile.
  int startZAV2(bool on, int mode);
  void setZAV2Mode(int mode);
  int zav2ModeNumber() const { return zav2Mode; }
  bool isZav2On() const { return zav2On; }
  int zav2ChannelNumber() const { return zav2Channel; }
  bool isCompositeVideo() const { return compositeVideo; }
  // The preview widget (frame store and picture-mode composer).
  GLWidget *previewWidget() const;
  // The SD stream address of one "host:user:password" or "serial::" entry
  // ("NONE" when it names nothing); *param receives the entry's camera.
  static QString sdStreamAddress(const QString &entry, QString *param);

  // ---- recording and snapshots --------------------------------------------
  // Starts (start true) or stops the recording of the current camera's
  // pictures and the recording sound into ".mov" segments in
  // recordingFolder(). On start, *path may name the recording (only a safe
  // base name made of it is used) and receives the file's path; 0 on
  // success, -1 when no recording could be started. Stopping finishes the
  // file and returns 0.
  int setRecording(bool start, QString *path);
  bool isRecording() const { return recorder != nullptr; }
  // The file of the running segment; empty when not recording.
  QString recordingFile() const;
  // Pictures handed to the running recording.
  int recordedPictures() const { return recordPictureCount; }
  // Pictures encoded into the running segment.
  int encodedPictures() const;
  // The result code of the last recording that ended by itself (a write
  // failure, a full disk); -1 when none did.
  int lastRecordingFailure() const { return recordFailure; }
  static QString recordingFolder();
  // The sound of the recording, one chunk of 16-bit PCM at a time (any
  // thread); ignored while nothing records.
  static void recordAudioCallback(void *context, const AudioChunkInfo *info,
                                  const unsigned char *data);
  // Length of one recording segment; the record timer starts the next.
  void setRecordSegmentMs(int ms);
  // 0 on success; RtspUnauthorized when the network camera refused the
  // account; any other non-zero value when it cannot be used.
  int startVirtualCamera(const QString &url, bool enable);
  // The speakerphone's virtual speaker and microphone on (a non-empty url)
  // or off; always 0.
  int startVirtualDevice(const QString &url, bool enable);
  // The QUIC link of the virtual speaker and microphone.
  vuriQUIC *quicLink() const { return quicClient; }
  // The window's stream slots: a network slot tests a camera's address and
  // hands it to the master camera's virtual-camera path.
  int openStreamSlot(int remote, int tag);
  int setVirtualStreams(bool on, bool deferStart);
  void closeStreamSlots(int remote);
  // The host of a stream address when it is a literal IP address, else "".
  static QString parseStreamHost(const QString &url);
  static constexpr int RtspUnauthorized = -825242872; // FFmpeg's code for an HTTP 401 answer
  int galleryModeNumber() const { return galleryMode; }
  int zezModeNumber() const { return zezMode; }
  bool isSdMode() const { return sdMode; }
  bool isVirtualCameraOn() const { return virtualStreamMode; }

  // ---- talker tracking: the links handed to the link engine ----------------
  // Rebuilds the link of every listed ZIVU81 speakerphone from its options,
  // read on that speakerphone's worker, and hands them with the stored links
  // to the link engine (onReloadPTZLink). `done` runs on the GUI thread once
  // the links are handed on, or dropped because a speakerphone left
  // meanwhile. One reload runs at a time; those asked meanwhile run once
  // after it, as one. With changeDual the dual-camera mode follows the
  // speakerphones' state.
  void reloadSpeakerphoneLinks(bool changeDual, std::function<void()> done = {});
  // The speakerphone links the last reload handed to the engine.
  QList<Link> speakerphoneLinks() const { return appliedSpeakerphoneLinks; }
  // No link reload runs, waits for the one running or waits for its time.
  bool linkReloadsDone() const { return !runningLinkPass && !nextLinkReload && linkReloadsTimed == 0; }
  // The up to two microphone links a camera keeps in its own options, read
  // on the camera's worker; `done` gets them on the GUI thread.
  void askPTZLinkList(const QString &serial, std::function<void(QList<Link>)> done);
  // The serial number of the camera the ZIVU81 speakerphone drives.
  QString linkedCamera() const { return linkedCameraSN; }
  // The camera chosen for the last talker.
  QString speakingCamera() const { return speakingCameraSN; }
  // ---- TrackingCameraPort: cameras by serial number, 0 / false when unknown
  // or silent. Each is asked on the camera's worker and answered on the GUI
  // thread; a camera that owes its budget of work answers 0 / false at once.
  void askTrackingLevel(const QString &serial, std::function<void(int)> answer) override;
  void askFramingState(const QString &serial, std::function<void(int)> answer) override;
  void askVideoUsed(const QString &serial, std::function<void(bool)> answer) override;
  QString apiCameraName(const QString &uvcId) override;
  QString cameraFwVersion(const QString &uvcId) override;

  // ---- speakerphone-camera calibration -------------------------------------
  // Starts (creating it on first use) or stops the calibration; while it
  // runs, the linked camera's pan, tilt and zoom reach it every 500 ms and
  // every eighth streamed frame of that camera. Its analyser starts and
  // stops on a thread of its own: `done` runs here once it has.
  void startZivuAC(bool on, std::function<void()> done = {});
  bool isZivuACRunning() const { return calibrationRunning; }
  void setZivuACSide(const QString &side);
  // The calibration's texts; "FAIL" while it is stopped.
  QString getZivuACStatus();
  QString getZivuACZivuEdge();
  QString getZivuACResult();

  // ---- audio, speaker source and audio test ------------------------------
  // The getters answer "serial,value", or the empty text when no device has
  // the serial number; the value and mute functions make that device the
  // current one through the selector.
  // The chosen output (when in use and present), then ",name" per offered
  // output device.
  QString getSpeakerSources();
  // True when enable is 0, or when the named output device took the sound.
  bool setSpeakerSource(const QString &name, int enable);
  // Starts the audio test of the device `serial`: its chained audio
  // devices are counted on its worker, then `done` gets 0 when recording
  // started, -1 without device or audio (on the GUI thread).
  void startAudioTest(const QString &serial, std::function<void(int)> done);
  void stopAudioTest();
  // 1 when playing started (or stopped), 0 otherwise.
  int playAudioTest(bool start);
  static QString audioTestFile();
  // The device-status picture and the speakerphone and microphone counts
  // of the camera with this serial number, made current: the diagnostic
  // page reads it on its worker, then `done` gets the answer of the remote
  // request (see UiCameraAudio.cpp), "" when the device refused the work or
  // left meanwhile.
  void getDiagnosticImage(const QString &serial, std::function<void(const QString &)> done);
  void getDiagnosticCount(const QString &serial, std::function<void(const QString &)> done);
  // "OK" once the dump dialog has run, "NODEVICE" for an unknown serial
  // number; the dump runs in a speakerphone dialog made on first use.
  QString requestSpeakerDump(const QString &serial);

  // ---- Bluetooth (speakerphone channel) -----------------------------------
  // Each runs on the worker of the camera with that serial number, on the
  // speakerphone channel; the reads answer `done` on the GUI thread: at once
  // with the texts below when no camera has the serial number, or when its
  // worker refuses more work.
  void pairBtDevice(const QString &serial, bool pair);
  // "serial," and the remembered device's name when paired ("serial," alone
  // otherwise).
  void getPairedBtDevice(const QString &serial, std::function<void(const QString &)> done);
  // "serial,1" when the device supports Bluetooth, "serial,0" otherwise;
  // empty without that camera.
  void getBluetoothSupport(const QString &serial, std::function<void(const QString &)> done);
  // "serial,1" while a pairing state is set, "serial,0" otherwise; empty
  // without that camera.
  void getBluetoothStatus(const QString &serial, std::function<void(const QString &)> done);
  void setBluetoothLinkState(const QString &serial, int state);

  // ---- screen share ---------------------------------------------------------
  void startVuriShare(bool enable);
  QString getVuriShareState();
  QString getVuriShareServerList();
  void connectVuriShare(const QString &address);
  bool inputVuriShareCode(const QString &code);
  void disconnectVuriShare();
  void cancelVuriShare();
  void reconnectVuriShare();
  bool hasVuriShare() const { return vuriShare != nullptr; }

  // ---- audit ---------------------------------------------------------------
  void addAudit(const QString &action, const QString &value, const QString &oldValue);

private:
  int zav2Mode = 0; // dual-camera layout: 1 one camera, 2 dual, 0 none
  bool zav2On = false;
  int zav2Channel = 0; // device index of the talker's camera
  QString zav2Zud1Serial;
  QString zav2Zud2Serial;
  // Dual-camera switching: the channel last chosen and the frames since.
  int zav2LastChannel = 0;
  int zav2SwitchFrames = 0;
  // Unique ids of the cameras whose previews the dual-camera mode started;
  // its stop stops these and no others.
  QStringList zav2Previews;
  void stopZav2Previews();
  bool hubAiActive = false;
  bool compositeVideo = false;
  int savedZezMode = 0;
  // The master's status before the corrected video switched it to keystone
  // correction, set back when the video stops; -1 while the video is off.
  int zezVideoPriorStatus = -1;
  QString zezVertexText;
  QString galleryDevicePath;
  // The cameras keystone correction and the gallery were started for
  // (serial numbers), read while zezMode or galleryMode is set.
  QString keystoneCamera;
  QString galleryCamera;
  // The running gallery's layout, as its camera has it.
  int galleryLayout = 0;

public:
  QString lastContinuousValue;
  QString lastNetworkReply;

  // The frame callback of every camera stream; data is valid only during
  // the call.
  static void videoCallback(unsigned char *data, int width, int height, int bytesPerRow,
                            int streamNum, int channelId, int channelType);
  // The NV12 frames of the master device's virtual-camera capture (rows of
  // bytesPerRow bytes); handed on as 640 x 360 JPEGs, stream 1 at its own size.
  static void vcamFrameCallback(unsigned char *data, int width, int height, int bytesPerRow,
                                int streamNum, int channelId, int channelType);

signals:
  // A frame for the preview; data is valid only during the emission.
  void updateImageCB(unsigned char *data, int width, int height, int length, int channelId,
                     int channelType);
  void openLiveCamera(bool open, int height);
  void openLiveStartup(bool startup);
  void openLiveFullScreen(bool fullScreen, int height);
  void NotifyVideoUsedbyOthers();
  void NotifyVideoChangeEvent();
  void NotifyRemoteAccess();
  void changeDevice(QString name, QString uniqueId);
  void sendVideoFrame(unsigned char *frame, int length, int width, int height, int stream,
                      QString serial);
  void changeLanguage(int language, int country);
  void restoreFromTray();
  void sendVideoStop();
  // The wide stream of the camera with this serial number ended without the
  // agent asking (its camera left, or the camera view closed).
  void sendWideVideoStop(QString serial);
  void remoteISP(int running);
  void closeChromiumBroswer();
  void openWebInWebEngine(QString url);
  void getQW38SettingOpen();
  void sigAddAudit(QString name, QString value, QString oldValue);
  void WebBrowserFullScreen();
  void setCoordinate(int, int, int, int);
  void setPTZNotify(float, float, float);
  void setMicPos(int, int, int, int);
  void sendCommand(int code, QVariant, QVariant, QVariant, QVariant, QVariant, QVariant, QVariant);
  // ---- to the pages, the dialog and the media objects
  void updateDiagnosticForm();
  void updateDiagnosticZivuForm();
  void removeDevice();
  void resetStyleSheet();
  void signalLanguage(int language);
  void changePosition(int x, int y);
  void enableCameraSelect(bool enable);
  void getOpenGLEnable(bool enable);
  void abortDiagnostic();
  void silentUpdate(QString zudName, QString url, int zudId);
  void genSettings(QString *html);
  void factoryDefault(int, int, int);
  void importSettings(QString path);
  void getDeviceStatus(std::function<void(QString imagePath)> done);
  void getDeviceCount(std::function<void(bool read, int speakerphones, int microphones)> done);
  void getSpeakerDump(int);
  void switchToUnScanStatus();
  void updateExpansionZivuDiagnostic();
  void UpdateZEZPercentage(int percent);
  // An application package was not installed; the program runs on.
  void appUpdateFailed();
  void startVirtualSpeaker();
  void startWASAPI(bool start);

public slots:
  // Hands a frame to the preview while the camera view (or a picture mode) is on.
  void onUpdateImageCB(unsigned char *data, int width, int height, int length, int channelId,
                       int channelType);
  // Rebuilds the device list and the selector. renameOnly renames the link
  // dongle's entries in place; serial names a device whose stream is rebuilt.
  void onUpdateDeviceList(bool renameOnly, QString serial);
  void onUpdateDeviceList(bool renameOnly) { onUpdateDeviceList(renameOnly, QString()); }
  void onUpdateDeviceList() { onUpdateDeviceList(false, QString()); }
  void on_comboDevice_currentIndexChanged(int index);
  // Stores the state and hands it on as remoteISP.
  void onRemoteIsp(int state);
  // Device events; arrivals and changes are ignored while a device reboots
  // for a firmware update.
  void onDeviceAdd();
  void onDeviceRemove(QString devicePath);
  void onDeviceChange();
  // ---- pages: the one opened is the only one shown
  void openPtzPanel();
  void openSettingPanel();
  void openDiagnosisPanel();
  // From the test tool bar: the page with the blue strip of the test.
  void onSwitchToSettings();
  void onSwitchToPtz();
  void onSwitchToDiagnostic() { openDiagnosisPanel(); }
  void onSwitchToDeviceList();
  void onSwitchToDongleForm();
  // ---- updates: a silent update goes to the firmware dialog; a running
  // download can be cancelled
  void onSilentUpdate(QString serial, QString url);
  // Downloads an application (type 2) or add-on (type 3) package from the
  // update server into the data folder; onSaveFileToDisk installs it.
  void onAppUpdate(QString url, int type);
  void onCancelUpdate();
  // The end of a download of the window's downloader: installs the pending
  // package, or after the update list checks for newer firmware.
  void onSaveFileToDisk(bool status, int phase);
  // Shows the firmware dialog that the reminder check filled.
  void showAutoUpdateDialog();
  // Closes the open modal dialogs, one after the other.
  void onCloseOtherWindow();
  // ---- pages and test mode
  void onTestCamera();
  void onFinishDiagnostic();
  // The link dongle's paired-device suffix shown after its name.
  void onUpdateDeviceSuffix(bool shown, QString suffix);
  // Toggles the live preview of the current camera.
  void on_cameraButton_clicked();
  // A page switches the view on, or off again when it was the one that
  // switched it on.
  void onChangeCameraState(bool on);
  // A network camera's stream address from the settings page or its address
  // dialog replaces the USB preview; the empty address gives the preview
  // back to the USB camera. fromConfig defers the stream's test and start.
  void onSetStreamURL(QString url, bool fromConfig);
  void onCheckNotify(bool used);
  // A device reboots for a firmware update (true) or is back (false): the
  // entry selected before is selected again. The device is the one current
  // when the restart began.
  void onIspReboot(bool rebooting);
  // The same for a named camera (its serial number; empty: the current
  // device): the end of its restart rebuilds that camera's stream alone.
  void onCameraRestart(bool rebooting, const QString &serial);
  void on_questionButton_clicked();
  void onOpenRemoteControl();
  void onCloseRemoteControl();
  void onPressRemoteControl(QString remind);
  void onStatusTimeout() {}
  // Repaints the blank picture while no preview runs.
  void sendImg();
  // (Re)starts the QUIC link towards the host of the virtual device's address.
  void onstartVirtualSpeaker();
  void onScreenResized(int screenNumber);
  void onScreenCountChanged(int count);
  void onAdjustFullScreen();
  // Refreshes the gallery rectangles from the cameras (every 3 s).
  void onStartGetSmartGallary();
  // Points the dual-camera channel at the camera of the last talker.
  void onSetBestChannelByZivu();
  // After a link-triggered move (every 500 ms): once the talker's camera
  // stands still (framing state 3) its picture is shown and the check ends.
  void onGoPTZCheck();
  // Starts the wide stream again after a factory default paused it.
  void onStart2rdStreaming();
  // ---- talker tracking
  // Rebuilds the links of every ZIVU81 speakerphone and hands them, with the
  // stored links, to the link engine. UVCID is not consulted.
  void onReloadPTZLink(QString UVCID, bool ChangeZAV2);
  // Recalls the 0-based preset on the camera with this serial number (the
  // current camera when it is empty).
  void onPTZLinkTriggerGoPreset(int Preset, QString UVCID);
  void onPTZLinkTriggerGoPreset(int Preset);
  void onPTZLinkTriggerGoPTZ(int Pan, int Tilt, int Zoom, QString UVCID, QString SpeakingUVCID,
                             int GroupView, bool CameraTargetChanged, int ZAV2Mode, bool CameraChanged);
  void onResumeGetZIVU81Coord();
  // Hands the linked camera's pan, tilt and zoom ratio to the calibration.
  void onGetZivuACPtz();
  void onWindowClose();
  void onResetStyleSheet(int language);
  void onSignalLanguage(int language);
  void onChangePosition(int x, int y);
  void on_fullScreenButton_clicked();
  void onWaitTimerTick();
  void onSetFloatingPtzFormShow(bool mouseHover);
  void onRefreshRemoteControlBackground();
  void SetQW38SettingOpen(bool open);
  // Writes the last picture of the current camera as "live.jpg" into the
  // folder (created when missing; only folders of this program's own data,
  // documents and temporary locations are accepted). Waits up to 10 s for a
  // first picture without blocking the window; without one no file is left.
  void onCaptureCamera(QString folder);
  // Ends the running segment and starts the next (x.mov, x-1.mov, ...).
  void onRecordTimeout();
  void onRecordComplete(COMPLETE_CODE code);
  // Applies the stored speaker source again.
  void onSetSpkSource();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  // `read(facade, index)` of the listed camera `serial` on its worker, then
  // `answer` on the GUI thread; 0 at once for a camera not listed or owing
  // its budget.
  void askListedCamera(const QString &serial, std::function<int(IfCamera &, int)> read,
                       std::function<void(int)> answer);
  // The snapshot's wait for a first picture, a timer's step every 500 ms
  // (`left` steps at most, up to the wait's budget), then its file.
  void waitForSnapshotPicture(const QString &file, int left, const std::shared_ptr<QElapsedTimer> &waited);
  void writeSnapshot(const QString &file);
  // Full screen: the screen that holds the window, the overlay's places and
  // the pad enlarged for large screens.
  QRect screenOfWindow() const;
  void placeFullScreenOverlay(const QRect &screen);
  void scaleFloatingPtzForm();
  // Construction steps.
  void createToolBars();
  void connectPages();
  void connectToolBarButtons();
  void connectTestToolBar();
  void connectPageSignals();
  void connectExecutor();
  void connectMediaAndLinks();
  void connectVirtualSpeaker();
  // Ends the virtual speaker, and the play-through unless a screen share uses it.
  void stopVirtualSpeaker();
  void connectScreens();
  void showPage(QWidget *page);
  // Update installs and the firmware reminder, by the kind in remoteIsp.
  void installAppPackage(bool downloaded);
  void installAddOnPackage(bool downloaded);
  void checkFirmwareReminder();
  // The reminder once the current device's version (and parts) are read.
  void remindOfFirmware(const QString &current, const QString (&parts)[3]);
  // The reminder's version read, one owed at a time; one that missed a
  // silent device is kept (the reminder is asked at the firmware list's
  // download, not for a page on screen).
  pagesupport::DeviceRefresh reminderRead{pagesupport::DeviceRefresh::Keep};
  // Binds the master to the current device again when something bound it
  // to another one.
  void bindMasterToCurrentDevice();
  // Switches the camera view off; with keepAgentStream a stream to the agent
  // goes on (its camera's capture with it), as when another device is chosen.
  void switchCameraViewOff(bool keepAgentStream);
  // `work(index)` with a Bluetooth facade of the camera with that serial
  // number on its worker, then `done` with its answer; `missing` at once
  // without that camera, `refused` when its worker takes no more work.
  void askBluetooth(const QString &serial, const QString &missing, const QString &refused,
                    std::function<QString(IfBluetooth &, int)> work, std::function<void(const QString &)> done);
  void releaseAudioObjects();
  IfStream *streamFor(int index);
  void handleFrame(unsigned char *data, int width, int height, int bytesPerRow, int streamNum,
                   int channelId, int channelType);
  void handleVcamFrame(const unsigned char *data, int width, int height, int bytesPerRow,
                       int streamNum);
  // The wide stream's frames: taken on its worker thread, sent to the agent
  // as stream 1 on the GUI thread.
  void takeWideFrame(const unsigned char *jpeg, int length, int width, int height);
  void deliverWideFrame();
  void processNormalImage(int channelId, const unsigned char *data, int bytesPerRow, int width,
                          int height);
  void feedCalibration(const unsigned char *jpeg, int length);
  bool connectFrameSignal(bool connect);
  // The wide stream follows its camera through the device list: it ends
  // when the camera is no longer listed, and, once the streams are bound to
  // the list's indexes (indexesRebound), reads the camera's new index.
  void followWideCamera(const DeviceInfoList &list, bool indexesRebound);
  // Stops the wide stream; one that was forwarded ends, with a notice to the
  // agent unless the agent asked for the stop.
  void endWideStream(bool tellAgent = true);
  // After the current camera changed by a selection or by the list moving:
  // the live picture (camera view, stream 0) comes from the current camera.
  // The master instance stands for it and follows a selection by itself; a
  // listed device's stream that showed another camera hands the picture
  // back to the master.
  void previewCurrentCamera();
  bool currentDeviceHasStream() const;
  IfStream *viewStream() const;
  // The keystone picture runs locally again (the agent no longer watches).
  void resumeKeystonePicture();
  // A picture the preview sent to the virtual camera; while a picture mode's
  // video is on it goes to the agent's stream 0.
  void onVirtualCameraFrame(const QByteArray &picture);
  // Dual-camera mode back on for every ZIVU81 whose switch is on, read on
  // their workers, unless the mode was switched meanwhile.
  void resumeZav2();
  // The dual-camera start's steps on the GUI thread, with the cameras the
  // speakerphones chose.
  void beginZav2(int mode);
  // The listed position of the device `serial` names while it is still the
  // device `uniqueId`; -1 once it left.
  int stillListed(const QString &serial, const QString &uniqueId) const;
  // The gallery start's steps on the GUI thread once its camera's layout is
  // read and its gallery switched on; its answer.
  QString beginSG(const QString &serial, int index, int layout);
  // Counts the dual-camera, gallery and keystone switches: a device's answer
  // for a switch that another one followed is dropped.
  int zav2Switches = 0;
  int gallerySwitches = 0;
  int zezSwitches = 0;
  // Counts the keystone settings asked: a polygon read before one of them
  // is not shown over it.
  int zezSettings = 0;
  // The current camera's stored keystone polygon is being read again.
  bool zezVerticesPending = false;
  void readZEZVertices(const QString &serial, int index);
  // The gallery rectangles' read is under way on the cameras' workers.
  bool galleryRectsPending = false;
  // The talker camera's framing state is being read; what it says once read.
  bool ptzCheckPending = false;
  void endPTZCheck(int state);
  // The listed position of the camera a single-camera mode's start names;
  // -1, with the dual-camera mode ended, when it names none.
  int modeCamera(const QString &serial);
  // The keystone start's steps on the GUI thread once the camera's values
  // are read; its answer.
  QString beginZEZ(const QString &serial, int index, int keystoneMode, QString corners);
  // The end of a picture mode on its own camera: that camera's capture ends
  // unless a stream still uses it, and stream 0 of another camera goes on.
  void endModeCapture(const QString &serial);
  // The composition's own stop steps, without ending stream 0.
  void endSdComposition(const QString &layout);
  // Adds the camera to the preview channels when it is not there yet.
  void ensureChannel(int index);
  QByteArray modeJpeg;
  struct DeviceFacts;
  QString cameraRecord(const DeviceInfo &entry, const QString &serial, int family, int relay,
                       const QString &version, const DeviceFacts &facts);
  static QString readOptionText(IfCamera &camera, const QString &name, int index);
  // Talker tracking links.
  void setUpLinksAfterDeviceList();
  void reloadSpeakerphoneLink(const QString &serial, int attemptsLeft);
  // Hands links plus the stored ones to the engine; an unchanged set is not
  // handed again unless forced, so the microphones stay connected.
  void loadLinks(const QList<Link> &speakerphoneLinks, bool force);
  // A speakerphone link reload asked for: by a list change (only while a
  // speakerphone is listed, asked again while an address is missing) or by
  // a command or a change of the stored links (forced, with the ZIVU81+'s
  // linked camera).
  struct LinkReload {
    bool changeDual = false;
    bool force = false;
    bool withPlus = false;
    bool needsSpeakerphone = false;
    int attemptsLeft = 0;
    std::vector<std::function<void()>> done;
  };
  struct LinkPass;
  void askLinkReload(LinkReload ask);
  void readSpeakerphones(const std::shared_ptr<LinkPass> &pass, bool cameraLeavesTracking);
  void applyLinkPass(const std::shared_ptr<LinkPass> &pass);
  void endLinkPass(const std::shared_ptr<LinkPass> &pass);

  // What the camera information report tells of a device beyond its list
  // entry. It is read once per plug-in on a worker thread and kept, a
  // non-answer like an answer (empty texts, no relay box, no audio switch):
  // a device that stays silent, or answers wrong, would otherwise hold the
  // window for its read budgets at every list report.
  struct DeviceFacts {
    QString version;
    QString address;
    QString mac;
    bool relay = false;         // the device-type record marks a relay box
    bool boxUpdating = false;   // the box's update flag
    QString relayVersion;
    bool audioSwitch = false;   // RH45: its USB-audio switch answered
    bool takesReboot = false;   // the camera answers the reboot command's question
    bool takesLog = false;      // and the log command's
    QString serial;             // the serial number the device tells; empty when it tells none
    bool operator==(const DeviceFacts &o) const {
      return version == o.version && address == o.address && mac == o.mac && relay == o.relay &&
             boxUpdating == o.boxUpdating && relayVersion == o.relayVersion && audioSwitch == o.audioSwitch &&
             takesReboot == o.takesReboot && takesLog == o.takesLog && serial == o.serial;
    }
  };
  // The listed devices' serial numbers as the devices tell them, where their
  // facts are kept.
  void applyToldSerials();
  struct FactsRead;
  // The facts of the device at `index` of the list, as kept; a device whose
  // reads have just begun is waited for a moment (a device that answers
  // tells them at once), never for its budget. False while unknown.
  bool factsOf(int index, DeviceFacts *facts);
  bool keepFacts(const QString &uniqueId, const std::shared_ptr<FactsRead> &read);
  int commandSupport(const QString &serial, bool log);
  // Rule A with the RH45's switch as kept.
  static int audioClass(const QString &name, bool audioSwitch);
  // Starts the reads of every listed device that has neither facts nor a
  // read running, and forgets the facts of devices no longer listed.
  void readFactsOfNewDevices(const DeviceInfoList &list);
  // On the device's worker: the reads of one device (the instance `held`,
  // which its index reaches there) through a facade the read holds, as long
  // as that index stays bound to the device.
  // `missed` tells whether a fact was asked before the device could answer it.
  static DeviceFacts readDeviceFacts(int index, const DeviceInfo &entry, UVCZud *held, IfCamera &camera,
                                     const std::atomic<bool> &stop, bool *missed);
  void onFactsRead(const QString &uniqueId, std::shared_ptr<FactsRead> read);
  static int readAddress(char *out, const DeviceInfo &entry, int index, IfCamera &camera);

  std::unique_ptr<UiCameraForm> ui;
  // The main window, and the pointer shown over the preview's buttons; kept
  // for the full-screen and preview behaviour.
  QWidget *parentWindow;
  IfIniSettings iniSettings;
  QCursor pointerCursor;
  QTimer waitTimer;
  QTimer statusTimer;
  QTimer recordTimer;
  QTimer ptzCheckTimer;
  QTimer *sendImgTimer = nullptr;
  QTimer *galleryTimer = nullptr;
  IfFirmwareDownloader firmwareDownloader;
  // Owned; children of the window unless said otherwise.
  UiOrdinaryToolBar *ordinaryToolBar = nullptr;
  UiTestToolBar *testToolBar = nullptr;
  UiPtzForm *ptzForm = nullptr;
  UiSettingForm *settingForm = nullptr;
  UiSettingZivuForm *settingZivuForm = nullptr;
  // Runs the speakerphone dumps the agent asks for; made on first use.
  UiSpeakerphoneDialog *speakerDumpDialog = nullptr;
  UiSettingDongleForm *settingDongleForm = nullptr;
  UiSettingListForm *settingListForm = nullptr;
  UiDiagnosticForm *diagnosticForm = nullptr;
  UiDiagnosticZivuForm *diagnosticZivuForm = nullptr;
  UiFirmwareUpdateDialog *firmwareUpdateDialog = nullptr;
  UiMsgForm *msgForm = nullptr;
  // Made on the first entry to full screen, over the live video.
  UiFloatingPtzForm *floatingPtzForm = nullptr;
  bool floatingPtzHovered = false;
  bool fullScreen = false;
  // The preview's minimum and maximum size outside full screen.
  QPair<QSize, QSize> previewLimits;
  AudioInput *audioInput = nullptr;
  vuriQUIC *quicClient = nullptr;
  QString virtualDeviceUrl; // the speakerphone's stream address; empty = virtual speaker off
  IfStreamWide *wideStream = nullptr;    // no parent, its own thread
  IfIpDeviceScanner *ipScanner = nullptr; // no parent
  IfCamera *camera = nullptr;  // cameraOwner's
  std::shared_ptr<IfCamera> cameraOwner;
  IfPhone *phone = nullptr;
  IfSpeakerPhone *audioTest = nullptr;      // no parent
  IfBluetooth *bluetooth = nullptr;         // no parent
  IfVuriShare *vuriShare = nullptr;         // no parent
  IfStream *masterStream = nullptr;
  IfStream *streams[UVCZudManager::MaxDevices] = {};
  // Streams of indexes the list no longer has, kept with their device
  // instances while a facts read uses them; taken again when the list grows.
  IfStream *parkedStreams[UVCZudManager::MaxDevices] = {};
  IfStream *takeParkedStream(int index, int tag);
  bool factsReadOn(int index);
  void releaseParkedStreams();
  QList<std::shared_ptr<FactsRead>> runningReads;
  IfRemoteStream *remoteStreams[UVCZudManager::MaxDevices] = {};
  QString streamUrls[UVCZudManager::MaxDevices];
  UiCMSManager *cmsManager = nullptr;
  // Process-wide singletons.
  BigData *bigData = nullptr;
  DBTool *dbTool = nullptr;
  PTZLink *ptzLink = nullptr;
  int remoteIsp = 0;
  QString updateFilePath; // the package being downloaded
  LibraryHelper *libraryHelper = nullptr; // made for the first add-on install
  QString linkedCameraSN;
  QString speakingCameraSN;
  QString loadedLinks; // what the engine was last handed
  QList<Link> appliedSpeakerphoneLinks;
  std::shared_ptr<LinkPass> runningLinkPass;
  std::optional<LinkReload> nextLinkReload;
  int linkReloadsTimed = 0; // asked for a moment later, not yet asked
  bool calibrationReadRunning = false;
  IfZivuCalibrationBridge *calibrationBridge = nullptr;
  bool calibrationRunning = false;
  QTimer *calibrationTimer = nullptr;
  int calibrationFrameCount[UVCZudManager::MaxDevices] = {};

  DeviceInfoList deviceList;
  QList<PreviewChannel> channelList;
  DeviceInfo currentDevice;
  int currentDeviceIndex = -1;
  int currentStreamIndex = -1;

  bool runChromiumFlag = false;
  bool cameraViewOn = false;
  bool qw38SettingOpen = false;
  bool remoteAccess = false;
  bool mgrVideoConnected = false;
  bool virtualStreamMode = false;
  bool sdMode = false;
  bool previewStarted = false;
  bool noVideo = false;
  int galleryMode = 0;
  int zezMode = 0;
  int frameRate = 30;
  // Each camera's frames are passed on at frameRate. One schedule per camera:
  // in the dual-camera mode, a schedule shared by two cameras whose frames
  // come in lockstep on a busy GUI thread would pass only the first camera's.
  QMutex frameScheduleLock;
  FrameSchedule frameSchedule[UVCZudManager::MaxDevices];
  QElapsedTimer frameClock;

  // Report state of getCamsInfo().
  int infoCalls = 0;
  // Facts by unique id. An entry goes when its device leaves, so a device
  // plugged in later at the same place (the same unique id for the same
  // model) is read anew, as is one that restarts (after an update, say).
  QHash<QString, DeviceFacts> deviceFacts;
  QHash<QString, std::shared_ptr<FactsRead>> factsReads;
  // Devices whose reads came before their interface: read again once it is there.
  QSet<QString> factsAgain;
  // Devices whose kept facts a write changed: read again now, or once the
  // read that runs ends (it may have read them before the write).
  QSet<QString> factsStale;
  void readFactsAgain(const QString &uniqueId);
  QHash<QString, int> factsAttempts;
  // Set when the window goes: a facts read under way stops after the
  // exchange it is in.
  std::shared_ptr<std::atomic<bool>> factsStop = std::make_shared<std::atomic<bool>>(false);
  void forgetDevicesThatLeft(const DeviceInfoList &list);
  int lastListNumber = 0;
  QString lastListText;
  QStringList cachedRecords;

  // Encoded frames per channel, guarded by the channel's lock.
  QMutex channelLock[UVCZudManager::MaxDevices];
  QByteArray channelBuffer[UVCZudManager::MaxDevices];
  // The last picture of the current camera for snapshots, under frameCopyLock.
  QMutex frameCopyLock;
  QByteArray frameCopy;
  int frameCopyWidth = 0;
  int frameCopyHeight = 0;
  int frameCopyBytesPerRow = 0;
  // Recording: the converter is replaced and used under recorderLock (the
  // sound arrives on another thread).
  static QMutex recorderLock;
  IfConvertAVI *recorder = nullptr;
  RecordAudioInput *recordSpeakerPhone = nullptr;
  int recordChannel = 0;
  bool recordStartedStream = false;
  int recordPictureCount = 0;
  int recordFailure = -1;
  QByteArray recordYuyv;
  void recordPicture(const unsigned char *data, int width, int height, int bytesPerRow);
  QMutex vcamLock;
  QByteArray vcamYuvBuffer;
  QByteArray vcamJpegBuffer;
  QMutex wideFrameLock;
  QByteArray wideFrame;
  QSize wideFrameSize;
  bool wideFramePending = false;

  // ---- device list, camera view and panels ---------------------------------
public:
  // The text the selector shows for a device; empty when it is not shown.
  // counters holds the devices of each model seen so far in this rebuild.
  static QString displayName(const DeviceInfo &device, QHash<QString, int> &counters,
                             bool suffixShown, const QString &suffix, bool claimedByUpdater);
  // Binds one stream per listed device; the stream of the device with the
  // serial number changedSerial is rebuilt first.
  void addCameras(int, const QString &changedSerial);
  // Buttons and visible page follow the family of the selected device.
  void updatePanelsForDevice();
  // Whether the current device has pictures: speakerphones have none, except
  // the camera-speakerphone.
  bool isVideoDevice() const { return isVideoDevice(currentDevice.deviceName); }
  static bool isVideoDevice(const QString &deviceName);
  // The still picture for the central manager while a device has no frame.
  void sendNoFrameImage(int index);
  void startPreviewTransition(bool start, int, int, int, int);
  bool isTestMode() const { return testMode; }
  bool isRebooting() const { return rebooting; }
  QString deviceSuffixShown() const { return suffixShown ? deviceSuffix : QString(); }
  QList<PreviewChannel> channels() const { return channelList; }

private:
  void setCameraButtonImage(const char *image);
  void setToolbarStrip(const char *image);
  QString readRemoteRemind();
  void applyRemoteRemindBackground();
  bool suffixShown = false;
  QString deviceSuffix;
  bool rebooting = false;
  // The selector entry (its unique id) of the device that reboots.
  static QString rebootSelection;
  // The serial number of the camera that restarts, from the start of its
  // restart to its end.
  QString restartingSerial;
  bool viewOnByState = false;
  bool secondStream = false;
  // The camera the wide stream reads, while secondStream is set.
  DeviceInfo wideCamera;
  int wideIndex = -1;
  // The camera stream 0 was started for, while remoteAccess is set: its
  // frames alone go to the agent, whichever device is current.
  DeviceInfo mainStreamCamera;
  bool testMode = false;
  QString remoteRemind;
  int streamWidth = 0;
  int streamHeight = 0;
  QObject *remoteKeyBridge = nullptr;
};

// ---- feature modes: graphics support of keystone correction ----------------
// Whether the graphics support keystone correction needs is usable, and
// whether the graphics driver is recent enough for it (LibraryHelper.cpp).
#include "LibraryHelper.h"
