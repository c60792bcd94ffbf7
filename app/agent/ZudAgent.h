#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMutex>
#include <QRecursiveMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QWaitCondition>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "AgentCameraInfo.h"
#include "IfIniSettings.h"
#include "IfIpDeviceScanner.h"
#include "IpcFrame.h"
#include "MjpegServer.h"
#include "StringCipher.h"

namespace quarlo {
class HttpRequest;
class HttpResponse;
} // namespace quarlo

struct ZudAgentWaiter;

// Ports of the agent's own local servers.
struct AgentPorts {
  quint16 mjpeg0 = 36681;
  quint16 mjpeg1 = 36682;
};

// The web side's handle on the application core. Web API handlers, the
// central-management link and the PTZ repeat thread send numbered commands
// through sendCmd(); the core answers into receiveCmdFromManager(). The agent
// also keeps the camera list, the video state and buffers, the API sessions
// and the update state. Lives on the GUI thread; the sending and reading
// operations may be called from any thread.
class ZudAgent : public QObject {
  Q_OBJECT
public:
  enum MainAgentCmd {
    CMD_NOTE_SVR_STAT = 0, CMD_GET_SVR_STAT = 1, CMD_NOTE_APP_STAT = 2, CMD_GET_APP_INFO = 3,
    CMD_GET_W32_INFO = 4, CMD_GET_APP_LOG = 5, CMD_SET_HOTKEY = 6, CMD_GET_HOTKEY = 7,
    CMD_NOTE_REMOTE_ACCESS = 8, CMD_GET_ZUD_MODE = 9, CMD_RUN_APP_UPDATE = 10,
    CMD_RUN_ZEZ_UPDATE = 11, CMD_CANCEL_ZEZ_UPDATE = 12, CMD_REPT_APP_UPDATE = 13,
    CMD_REPT_ZEZ_UPDATE = 14, CMD_GET_VC_INSTALLED = 15, CMD_GET_RUN_CHROMIUM_BROWSER = 16,
    CMD_CLOSE_CHROMIUM_BROWSER = 17, CMD_OPEN_WEB_IN_QWEBENGINE = 18,
    CMD_GET_QW38SETTINGOPEN = 19, CMD_SET_ALLOW_USAGEDATA = 20, CMD_GET_ALLOW_USAGEDATA = 21,
    CMD_GET_SPEAKER_SOURCES = 22, CMD_SET_SPEAKER_SOURCES = 23, CMD_SET_PXDEVICE_REBOOT = 24,
    CMD_IS_W32_DEVICE = 25,

    CMD_GEN_SETTING_HTML = 100, CMD_SET_SETTING = 101, CMD_IMPORT_SETTINGS = 102,
    CMD_RUN_FACTORY_DEFAULT = 103, CMD_SET_USB_COMMAND = 104, CMD_GET_USB_COMMAND = 105,
    CMD_GET_USB_COMMAND_RANGE = 106, CMD_SET_CGI_COMMAND = 107, CMD_GET_CGI_COMMAND = 108,
    CMD_GET_OPTIONSTR_COMMAND = 109, CMD_GET_OPTIONINTARRAY_COMMAND = 110, CMD_SET_NETWORK = 111,
    CMD_GET_NETWORK = 112,

    CMD_GET_ALLCAM_INFO = 200, CMD_GET_ZUD_INFO = 201, CMD_RUN_ZUD_UPDATE = 202,
    CMD_REPT_ZUD_UPDATE = 203, CMD_NOTE_ZUD_STAT_EVENT = 204, CMD_GET_ZUD_UPDATE_PROPORTION = 205,
    CMD_GET_REBOOT_SUPPORT = 206, CMD_GET_LOG_SUPPORT = 207,

    CMD_GET_ZUD_PTZ_RANGE = 300, CMD_GET_ZUD_PTZ_VALUE = 301, CMD_SET_ZUD_PTZ_VALUE = 302,
    CMD_SET_ZUD_PTZ_RATIO = 303, CMD_RUN_ZUD_PAN_ACTION = 304, CMD_RUN_ZUD_TILT_ACTION = 305,
    CMD_RUN_ZUD_LEFTDIAGONAL_ACTION = 306, CMD_RUN_ZUD_RIGHTDIAGONAL_ACTION = 307,
    CMD_RUN_ZUD_ZOOM_ACTION = 308, CMD_SET_PRESET = 309, CMD_SET_PRESET_NAME = 310,
    CMD_GO_PRESET = 311, CMD_CLEAR_PRESET = 312, CMD_GET_PRESET = 313, CMD_GET_PRESET_NAME = 314,

    CMD_RUN_VIDEO_START = 400, CMD_RUN_VIDEO_STOP = 401, CMD_SET_VIDEO_FPS = 402,
    CMD_GET_PEOPLE_COUNT = 403,

    CMD_GET_SPEAKER_VAL = 500, CMD_SET_SPEAKER_VAL = 501, CMD_GET_SPEAKER_MUTE = 502,
    CMD_SET_SPEAKER_MUTE = 503, CMD_GET_MIC_MUTE = 504, CMD_SET_MIC_MUTE = 505,
    CMD_REC_AUDIO_START = 506, CMD_REC_AUDIO_STOP = 507, CMD_PLAY_AUDIO_START = 508,
    CMD_PLAY_AUDIO_STOP = 509, CMD_GET_DIAGNOSTIC_IMAGE = 510, CMD_GET_DIAGNOSTIC_COUNT = 511,
    CMD_GET_SPEAKER_DUMP = 512, CMD_GET_PRESET_IMAGE = 513, CMD_GET_USB_VALUES_CONTINUOUSLY = 514,

    CMD_START_VC = 600, CMD_STOP_VC = 601, CMD_START_VC_VIDEO = 602, CMD_STOP_VC_VIDEO = 603,
    CMD_START_ZEZ = 604, CMD_STOP_ZEZ = 605, CMD_START_ZEZ_VIDEO = 606, CMD_STOP_ZEZ_VIDEO = 607,
    CMD_START_SG = 608, CMD_STOP_SG = 609, CMD_START_SG_VIDEO = 610, CMD_STOP_SG_VIDEO = 611,
    CMD_START_SD = 612, CMD_STOP_SD = 613, CMD_START_SDM1 = 614, CMD_STOP_SDM1 = 615,
    CMD_START_ZAV2 = 616, CMD_STOP_ZAV2 = 617, CMD_SET_ZAV2_MODE = 618, CMD_GET_MIC_LEVEL = 619,
    CMD_SET_MIC_LEVEL = 620, CMD_GET_WHITEBALANCE_RGAIN = 621, CMD_GET_WHITEBALANCE_BGAIN = 622,
    CMD_SET_WHITEBALANCE_RGAIN_BGAIN = 623, CMD_GET_AUTOSET_MODE = 624,
    CMD_SET_AUTOSET_MODE = 625, CMD_GET_AUTOSLEEP_MODE = 626, CMD_SET_AUTOSLEEP_MODE = 627,
    CMD_GET_QN7TEAMS_MODE = 628, CMD_SET_QN7TEAMS_MODE = 629,
    CMD_GET_SMARTTRACKING_TARGETS = 630, CMD_SET_SMARTTRACKING_TARGET = 631,
    CMD_GET_RAVIK_ISQN7 = 632, CMD_SET_FULLSCREEN_MAINWINDOW = 633,
    CMD_EXPORT_ZIVU81_AUDIOTRACKING_SETTING = 634,

    CMD_PAIR_BTDEVICE = 700, CMD_GET_PAIRED_BTDEVICE = 701, CMD_UNPAIR_BTDEVICE = 702,
    CMD_GET_BT_SUPPORT = 703, CMD_GET_BT_LINK_STATE = 704, CMD_SET_BT_LINK_STATE = 705,

    CMD_SET_ZUD_NAME = 800, CMD_SET_ADD_PTZLINK = 801, CMD_SET_UPDATE_PTZLINK = 802,
    CMD_GET_PTZLINK = 803, CMD_RELOAD_PTZLINK = 804, CMD_RESET_PTZLINK = 805,
    CMD_GET_MICROPHONE_STATUS = 806, CMD_GET_MICROPHONE_CHANNELINFO = 807,
    CMD_GET_MICROPHONE_VOICEPOSITION = 808, CMD_GET_CALIBRATION_RESULT = 809,
    CMD_SET_CAMERACALIBRATING = 810, CMD_SET_DIFFTALKERTHRESHOLD = 811,
    CMD_GET_RAVIK_TRACKING_TARGETS = 812, CMD_SET_ZEZ_MODE = 813, CMD_SET_ZEZ_VERTICES = 814,
    CMD_ZEZ_SUPPORT = 815, CMD_ZEZ_AUTOSCAN = 816, CMD_ZEZ_AUTOSCAN_STATUS = 817,
    CMD_SET_SG_LAYOUT = 818, CMD_SET_WEB_LANGUAGE = 819, CMD_GET_WEB_LANGUAGE = 820,

    CMD_CONNECT_HALMANAGER = 900, CMD_SET_EXIT_DISABLE = 901, CMD_START_TS = 902,
    CMD_STOP_TS = 903, CMD_GET_TS_STATE = 904, CMD_GET_TS_SERVER_LIST = 905,
    CMD_CONNECT_TS = 906, CMD_INPUT_TS_CODE = 907, CMD_DISCONNECT_TS = 908,
    CMD_CANCEL_TS = 909, CMD_RECONNECT_TS = 910, CMD_START_SORNAC = 911, CMD_STOP_SORNAC = 912,
    CMD_SET_SORNAC_SIDE = 913, CMD_GET_SORNAC_STATUS = 914, CMD_GET_SORNAC_ZIVU_EDGE = 915,
    CMD_GET_SORNAC_RESULT = 916, CMD_ADD_AUDIT = 917,

    CMD_EXIT_APP = 1000
  };
  Q_ENUM(MainAgentCmd)

  // The process-wide agent, created on the first call with the ports of
  // the agent's settings.
  static ZudAgent *getInstance();
  // The process-wide agent when one was built, else null.
  static ZudAgent *existingInstance();

  // Builds an agent that serves its streams on the given ports (0: chosen
  // by the system). The first agent built becomes the process-wide one.
  explicit ZudAgent(const AgentPorts &ports, QObject *parent = nullptr);
  ~ZudAgent() override;

  // ---- command path --------------------------------------------------------
  // Sends one command and returns its reply; empty when the command was
  // dropped, was never carried out, or no reply came within timeoutMs.
  // pollMs 0 sends and forgets (a reply given during the send is returned).
  // `unanswered`, when given, tells whether a reply was awaited and none
  // came within timeoutMs (the core may still be carrying the command out).
  QString sendCmd(int cmd, const QString &args, int pollMs, int timeoutMs, bool *unanswered = nullptr);
  // Sends one command from the agent's own thread, which must not wait for
  // its reply (the core may answer it later, once the device's worker has
  // run): `then` gets the reply there when it comes, or the empty text when
  // none came within timeoutMs or the command was dropped.
  void sendCmdThen(int cmd, const QString &args, int timeoutMs, std::function<void(const QString &)> then);

  // Held by the core on the agent's thread while it carries out one command:
  // the open request of that command is claimed as the one being carried
  // out, and the core's reply of that number given while the scope lasts
  // goes to it, even when a later request of the same number was answered
  // first (its device answered sooner). Other replies go to the oldest
  // unclaimed request of their number; a request left unanswered when the
  // scope ends takes later replies again.
  //
  // A command whose reply comes after its device work keeps the claim
  // (keep()) and answers later, from a queued call, inside a ReplyScope
  // built from the ticket. The request stays claimed while a copy of the
  // ticket lasts.
  class ReplyTicket {
  public:
    ReplyTicket() = default;
    struct Claim;

  private:
    friend class ZudAgent;
    std::shared_ptr<Claim> claim;
  };
  class ReplyScope {
  public:
    ReplyScope(ZudAgent *agent, int cmd);
    explicit ReplyScope(const ReplyTicket &ticket);
    ~ReplyScope();
    ReplyScope(const ReplyScope &) = delete;
    ReplyScope &operator=(const ReplyScope &) = delete;
    // Hands the claim on: the request stays this command's own after the
    // scope ends, until the ticket's last copy is gone.
    ReplyTicket keep();

  private:
    friend class ZudAgent;
    ZudAgent *agent;
    int cmd;
    std::shared_ptr<struct ZudAgentWaiter> waiter;
    ReplyTicket kept;
    ReplyScope *outer;
  };
  static QString cmdName(int cmd);
  // The screen-share state as a log line may show it: the word of
  // "CONNECTING_CODE,<code>" without the receiver's code.
  static QString shareStateForLog(const QString &state);
  void onFirstInfo();

  // ---- access, logins, JSON replies ---------------------------------------
  // True when the request may be served; otherwise the refusal has been
  // written into the response.
  bool checkAccess(quarlo::HttpRequest &request, quarlo::HttpResponse &response);
  // The refusal word checkAccess() would answer, empty when it would admit.
  QString accessRefusal(const quarlo::HttpRequest &request);
  static QString makeJsonReply(const QString &reason, bool result,
                               const QString &name1 = QString(), const QJsonValue &value1 = QJsonValue(),
                               const QString &name2 = QString(), const QJsonValue &value2 = QJsonValue(),
                               const QString &name3 = QString(), const QJsonValue &value3 = QJsonValue(),
                               const QString &name4 = QString(), const QJsonValue &value4 = QJsonValue(),
                               const QString &name5 = QString(), const QJsonValue &value5 = QJsonValue());
  QString getBusyReply() const;
  void setUuid(const QString &id);
  bool login(const QString &key, const QString &peerIp);
  bool checkSession(const QString &sessionId);
  bool isHalmAllowed() const;
  void setHalmAllowed(bool allow);
  void setHalmAccount(const QString &account, const QString &password);
  // The password is never handed out: the target gets the marker that
  // setHalmAccount() reads as "keep the stored password".
  void getHalmAccount(QString *account, QString *password) const;
  int halmLogin(const QString &account, const QString &password, const QString &peerIp);
  void halmLogout(const QString &peerIp);
  bool IsHmLoggedIn() const;
  // Characters of the stored central-management password (the password
  // itself is never handed out).
  int halmPasswordLength() const;
  // The installation key of "login"; also the computer id sent to central
  // managers.
  QString getInstallationKey() const;
  static const QString kKeepPasswordMarker;

  // ---- camera list ---------------------------------------------------------
  QList<AgentCameraInfo> cameraList() const;
  QString getCurrentUvcId() const;
  void setCurrentUvcId(const QString &id);
  // The current camera's address as the core reports it; empty when the
  // read failed. Waits for the core: not on the agent's own thread, where
  // the answer comes later (see readCurrentCameraIp()).
  QString getCurrentCameraIp();
  bool takeHttpDeviceChanged();
  QString toApiCameraName(const QString &uvcId) const;
  QString getCameraFwVersion(const QString &uvcId) const;
  int indexOfCamera(const QString &uvcId) const;
  void updateRebootLogSupport();
  void setOtaFirmwareList(const QList<OtaFirmwareEntry> &list);
  QList<OtaFirmwareEntry> otaFirmwares() const;
  static QString getIpAddresses();
  static QString getIPandMacAddress();

  // Whether the core reported a state other than ready.
  bool isBusy() const { return busy; }
  // Set while an application update downloads and installs.
  void setAppUpdateRunning(bool running) { appUpdateRunning = running; }
  bool isAppUpdateRunning() const { return appUpdateRunning; }
  // The camera of the last firmware update started through the agent.
  QString updatingCameraId() const;

  // ---- video ---------------------------------------------------------------
  // The web stream's size: 640 x 360 until a stream-0 start picks another.
  int webStreamWidth() const { return videoWidth; }
  int webStreamHeight() const { return videoHeight; }
  // Whether the central manager opened the web stream.
  bool isOpenVideoByRemote() const { return openVideoByRemote; }
  void clearOpenVideoByRemote() { openVideoByRemote = false; }
  int RunVideoStart(QString &uvcId, int stream, int fps, int width, int height, int byRemote,
                    bool checkState, bool pushMode);
  // A stream that ends lets the clients of its MJPEG port go (EOF).
  void RunVideoStop(const QString &uvcId, int stream, int byRemote, bool notifyHalm);
  // Stream 0 again at another size (the web page's quality choice): stopped
  // as RunVideoStop(current camera, 0, 0, false) and started as
  // RunVideoStart(uvcId, 0, fps, width, height, 0, false, push); its MJPEG
  // client stays for the new pictures unless the start fails.
  int RunVideoRestart(QString &uvcId, int fps, int width, int height, bool push);
  void RunVideoPause(const QString &uvcId, int stream);
  void RunVideoResume();
  void getPeopleCount(int *count, int *interval);
  int streamState(int stream) const;
  int getVideoMode() const { return videoMode; }
  bool isPushMode() const { return pushMode; }
  // Whether stream frames go to the MJPEG servers (true) or to the web
  // snapshot store; one flag for both streams, so switching it off ends
  // what both ports carried.
  void setPushMode(bool push) { takePushMode(push); }
  int getVideoFps() const { return videoFps; }
  quint16 mjpegPort(int stream) const;

  // ---- one-command wrappers ------------------------------------------------
  void startVcVideo(bool push);
  void stopVcVideo();
  QString startZez(const QString &a);
  void stopZez(const QString &a);
  void startZezVideo(const QString &a);
  void stopZezVideo();
  QString startSg(const QString &a);
  void stopSg(const QString &a);
  void startSgVideo(bool push);
  void stopSgVideo();
  void startSd(int layout, QString d1, QString d2, QString d3, QString d4);
  void stopSd();
  void startSdm1();
  void stopSdm1();
  void startZav2(const QString &a);
  void stopZav2();
  void setZav2Mode(const QString &a);

  // ---- updates -------------------------------------------------------------
  void emitCheckUpdate();
  void emitCheckZEZUpdate();
  int runAppUpdate();
  int runZezUpdate();
  QString getAppUpdateStatus() const;
  QString getZezUpdateStatus() const;
  int getListChangeState();
  QString runZudFwUpdate(const QString &uvcId, const QString &fwPath, bool byHalm);
  int indexOfUpdatingCamera();
  int getZudFwUpdateState(int mode, int *download, int *upload, int *update);
  QString getFwUpdateStatus();
  QString getHalmFwUpdateStatus();
  void setAppUpdateCheckResult(const QString &version, const QString &package,
                               const QString &sha256 = QString());
  // The application package's SHA-256 from the last update check.
  QString getAppChecksum() const;
  void setZezUpdateCheckResult(const QString &version, const QString &package, int state,
                               const QString &sha256 = QString());
  // The add-on package's entry count and checksum from the last list check.
  int getZezCheckResult() const;
  QString getZezChecksum() const;
  QString getLatestZezVersion() const;
  // The newest application version the update check found; empty until one.
  QString getLatestAppVersion() const;
  void setFwDownloadHost(const QString &host);
  // Uploaded firmware files ("FILE:" paths) are accepted only below this folder.
  static QString firmwareUploadFolder();

  // ---- settings table, network, virtual devices ---------------------------
  // The web UI's settings-table items of the camera's model, read through
  // the core one after another, as {"UvcId", item: value..., "Result": "Ok"};
  // `done` gets them on the agent's thread once the last is in. Agent's
  // thread only: the core answers each read once the camera's worker made it.
  void readSettingTable(const QString &uvcId, std::function<void(const QJsonObject &)> done);
  // The core's answer ("SUCCESS" when the reset ran); empty when the
  // request was malformed, the camera is not listed or no answer came.
  QString runFactoryDefault(const QString &reserveIp, const QString &reservePassword,
                            const QString &uvcId);
  // Reads the current camera's address and, when it differs from the last
  // one known, stores it in the camera's record and flags a device change;
  // a read that gives no address is no change.
  void checkIpChanged();
  QString setNetwork(int mode, const QString &ip, const QString &subnet, const QString &gateway,
                     const QString &dns);
  // Stores the virtual camera's (type 0) or audio device's (1) switch; false
  // for another type or when the choice could not be stored ("FAIL" into
  // *reply, the stored value unchanged).
  bool setVDeviceDriver(int type, bool enable, QString *reply);
  void writeHalmPairInfoFromJson(const QString &json);
  void beginIpDeviceScan(const QString &filter);
  void endIpDeviceScan();
  void lockIpDeviceList();
  void unlockIpDeviceList();
  // Only between lockIpDeviceList() and unlockIpDeviceList().
  const QList<IpDeviceInfo> &ipDeviceList() const { return ipDevices; }
  void emitSendMessageThroughWS(const QString &text);
  int getVcInstalled() const { return vcInstalled; }
  QString getAppInfo() const;
  // Folder of the web UI's settings tables; by default the document root
  // beside the program.
  QString settingTableFolder() const;
  void setSettingTableFolder(const QString &folder);

signals:
  void startScanIpDevice(QString filter);
  void stopScanIpDevice();
  void updateZudFwFailed();
  void updateZudFwFinished();
  void firstInfoCompleted();
  void sendCmdToManager(int cmd, QString args);
  void stopVideo(int stream);
  void videoErrorToHalm(QString error);
  void videoStopToHalm();
  void receiveVideoToWeb(QString cameraId, int stream, char *data, int size, int force = 0);
  void receiveVideoToHalm(QString uvcId, char *data, int size, bool first, int stream);
  void receiveImageToWeb(QString cameraId, int slot, int presetId, char *data, int size);
  void deviceChanged();
  void getSettingHtml(QString html);
  void setSettingResult(QString result);
  void checkNetworkInfo();
  void checkUpdate();
  void ConnectToHalmanager(QString pairInfo);
  void writeHalmPairInfo(QString ip, int port);
  void sendMessageThroughWS(QString text);
  void checkZEZUpdate();

public slots:
  void receiveCmdFromManager(int cmd, QString text);
  void receiveStreamFromManager(ipc_frame frame);
  void receiveImageFromManager(ipc_frame frame);
  void onFpsTimer();
  void onIpDeviceFound(IpDeviceInfo device);
  void onIpDeviceClear();
  void onStopVideo(int stream);
  void onCheckNetworkInfo();
  void RunPanAction(QString uvcId, int value);
  void RunTiltAction(QString uvcId, int value);
  void RunZoomAction(QString uvcId, int value);
  void RunZoomValue(QString uvcId, int value);
  void RunLeftDiagonalAction(QString uvcId, int value);
  void RunRightDiagonalAction(QString uvcId, int value);

private:
  using Waiter = ZudAgentWaiter;
  struct FwStatusWords;
  struct SettingTableRead;
  static constexpr int kFrameBufferSize = 1920 * 1080 * 4;
  static constexpr int kImageSlots = 10;

  QString fwUpdateStatus(const FwStatusWords &words);

  // command path
  // True when the reply woke its waiting sender; with senderLogs that
  // sender writes the reply's traffic line.
  bool storeReply(int cmd, const QString &text, bool senderLogs = false);
  // Sends a command as sendCmd() and sendCmdThen() do; false when it was
  // dropped. `waiter` gets the request that expects a reply, if any.
  bool post(int cmd, const QString &args, bool *carriedOut, std::shared_ptr<Waiter> *waiter,
            std::function<void(const QString &)> then = {});
  static bool isPlainReply(int cmd);
  // Under replyLock: hands the reply to the oldest open request of cmd and
  // returns that request when its sender is to be woken.
  std::shared_ptr<Waiter> takeReply(int cmd, const QString &text);
  void onAppStateNotice(const QString &text);
  // The core stopped a stream on its own: an empty text is stream 0, "id,1"
  // the wide stream.
  void onVideoStopNotice(const QString &text);
  // camera list
  void refreshCameraList(const QString &text);
  // Reads the current camera's address and hands it to `then` (empty when
  // the read failed): on the agent's own thread once the core's answer
  // comes, elsewhere at once after waiting for it.
  void readCurrentCameraIp(std::function<void(const QString &)> then);
  // The address watch's step on a read address: a change is stored and
  // flagged; the watch ends after 100 ticks or at the second change.
  void onWatchedCameraIp(const QString &ip);
  // Reads the next settings-table item, or hands the table on after the last.
  void readSettingItem(std::shared_ptr<SettingTableRead> read);
  void onZudUpdateReport(const QString &text);
  // Writes a progress or final report into the updating camera's record.
  void markZudUpdateReport(const QString &text);
  // An update started in the core's window ("STARTED," then the camera's
  // UvcId and, when known, its three phase weights): its reports and the
  // status queries are that camera's from now on.
  void followCoreUpdate(const QStringList &fields);
  void onPlugEvent();
  // Asks the camera for its PTZ ranges and keeps them in its record.
  // Keeps the PTZ ranges of a range reply; false when it is none.
  bool learnPtzRange(const QString &uvcId, const QString &reply);
  // video
  enum class StreamClients { LetGo, Stay };
  void failVideoStart(const QString &uvcId, int stream, bool push);
  // RunVideoStop's steps; a restart's stop keeps the MJPEG client.
  void stopStream(const QString &uvcId, int stream, int byRemote, bool notifyHalm, StreamClients clients);
  // Marks the stream stopped; false when it was already. Its MJPEG clients
  // are let go unless they stay for a restart.
  bool endStream(int stream, StreamClients clients);
  // Closes the connections of the stream's MJPEG clients (any thread).
  void letStreamClientsGo(int stream);
  // Sets pushMode; switched off, the clients of both MJPEG ports are let go.
  void takePushMode(bool push);
  void handOnStreamFrame(const ipc_frame &frame);
  // updates
  void onAppUpdateProgress(const QString &text);
  void onZezUpdateProgress(const QString &text);
  // access
  void loadHalmAccount();
  static bool isLocalPeer(const QHostAddress &peer);
  void refuse(quarlo::HttpResponse &response, const QString &word);

  std::atomic<int> appUpdated{0};
  std::atomic<bool> busy{false};
  std::atomic<bool> appUpdateRunning{false};
  std::atomic<bool> zudFwDownloading{false};
  std::atomic<int> vcInstalled{0};

  mutable QMutex stateLock; // guards the texts below that handler threads read
  QString installationId;
  QString fwDownloadHost;
  QString appInfo;
  QString latestAppVersion, latestZezVersion, latestAppPackage, latestZezPackage;
  int zezCheckResult = 0;
  QString zezChecksum;
  QString appChecksum;
  std::atomic<int> appUpdateProgress{0};
  std::atomic<bool> appUpdateFailed{false}; // the camera window did not install the package
  std::atomic<int> zezUpdateProgress{0};
  QString zezUpdateState;

  mutable QMutex cameraLock; // guards cameras, otaFirmwareList, currentUvcId, lastCameraIp, updating*
  QList<AgentCameraInfo> cameras;
  QList<OtaFirmwareEntry> otaFirmwareList;
  QList<IpDeviceInfo> ipDevices;
  QString updatingUvcId, updatingModel;
  QString currentUvcId;
  // The camera stream 0 was last started for: its frames go to the central
  // manager under this id, whichever camera a later request makes current.
  QString stream0UvcId;
  QString lastCameraIp;

  std::atomic<int> videoFps{0};
  std::atomic<bool> openVideoByLocal{false};
  std::atomic<bool> openVideoByRemote{false};
  std::atomic<int> videoWidth{640};
  std::atomic<int> videoHeight{360};
  std::atomic<bool> pushMode{false};
  MjpegServer mjpegServer0;
  MjpegServer mjpegServer1;
  IfIniSettings iniSettings;
  StringCipher cipher;
  QMutex frameLock;
  QMutex ipDeviceLock;

  mutable QMutex accessLock; // guards sessions and central-manager logins
  QString sessionIp;
  QSet<QString> loggedInIps;
  int sessionState = 0;
  bool halmAllowed = false;
  QString halmAccount, halmPassword;
  QSet<QString> halmIps;
  QString webSessionId;
  // When the web page last asked. Its age comes from the monotonic clock, so
  // a step of the wall clock neither ends nor prolongs a page's session.
  struct WebRequestTime {
    QDateTime at; // for the log
    QElapsedTimer clock;
    bool isNull() const { return !clock.isValid(); }
    void touch() {
      at = QDateTime::currentDateTime();
      clock.start();
    }
    qint64 ageSecs() const { return clock.isValid() ? clock.elapsed() / 1000 : 0; }
  } lastWebRequest;
  // Milliseconds on the monotonic clock, for the update's and the replies'
  // grace periods, which a step of the wall clock must not shorten. It
  // starts a day in, so a time stamp still 0 reads as long ago.
  static qint64 monotonicMs() { return steadyClock().elapsed() + 24 * 3600 * 1000; }
  static const QElapsedTimer &steadyClock();

  std::atomic<int> stream0State{1};
  std::atomic<int> stream1State{1};
  std::atomic<bool> fwUpdateByHalm{false};
  std::atomic<bool> fwFirstReportSeen{false};
  QTimer *networkTimer = nullptr;
  int networkTicks = 0, ipChangeCount = 0;
  // The watch's address read is under way: a tick meanwhile asks nothing.
  bool networkReadPending = false;
  bool firstListDone = false, deviceChangePending = false, quietDeviceChange = false;
  std::atomic<bool> httpDeviceChanged{false};
  int cameraCount = 0;
  std::atomic<bool> firstFrameSent{false};
  std::unique_ptr<char[]> frameBuffer0, frameBuffer1;
  QByteArray imageSlots[kImageSlots];

  // Open requests, oldest first; a reply goes to the oldest request of its
  // own command, so concurrent requests never receive each other's replies.
  static constexpr qint64 kLateReplyMs = 60000;
  QMutex replyLock;
  QWaitCondition replyArrived;
  QList<std::shared_ptr<Waiter>> waiters;
  // Senders on other threads add their request and post its command as one
  // step, so the core carries out the requests of one number in the order
  // of the list and claims each its own.
  QRecursiveMutex sendOrder;
  // The request whose command is being carried out inside a send on the
  // agent's own thread (the core is called directly then). Agent's thread only.
  std::shared_ptr<Waiter> directWaiter;

  std::atomic<int> zudFwFromFile{0};
  std::atomic<int> videoMode{0};
  int fwProgressHighWater = 0;
  // The progress code of the final word the core gave for the last update
  // (100, or -1 to -6), kept for a camera that was out of the list when the
  // word came or that comes back into it afterwards. Under cameraLock.
  std::optional<int> fwOutcome;
  std::atomic<qint64> fwStartedMs{0};
  std::atomic<bool> fwStartAcknowledged{true}; // the core took up the last update start
  std::atomic<qint64> fwReadyAtMs{0};          // the core last went from busy to ready
  QString tableFolder;
};
