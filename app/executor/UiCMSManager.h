#pragma once

#include <QByteArray>
#include <QMutex>
#include <QStringList>
#include <QThread>
#include <functional>

#include "DeviceWork.h"
#include "IfIniSettings.h"
#include "IpcFrame.h"
#include "ZudAgent.h"

class CommandArgs;
class DBTool;
class PTZLink;
class QTimer;
class QWidget;
class UiCamera;

// The application-core end of the agent's command path: carries out every
// numbered agent command on the camera window and the devices and answers
// through sendCmdToAgent(int, QString). Derives from QThread but is never
// started: an ordinary object of the GUI thread, owned by the camera window.
class UiCMSManager : public QThread {
  Q_OBJECT
public:
  explicit UiCMSManager(UiCamera *parent);

  // Empties the preset-image request queue.
  void clearTmpPresetImages();

  // Asks the local user where to save a file: (parent, title, proposed
  // path, filter) -> the chosen path, empty when cancelled.
  static std::function<QString(QWidget *, const QString &, const QString &, const QString &)> saveFileChooser;

signals:
  void silentUpdate(QString serial, QString url);
  void appUpdate(QString url, int type);
  void cancelUpdate();
  void switchToSettings();
  void sendCmdToAgent(int cmd, QString text);
  void sendCmdToAgent(ipc_frame frame);
  void sendImageToAgent(ipc_frame frame);
  void saveLog(QString path, bool withDevices, bool withCamera, int kind = 0);
  void remoteISP(int state);
  void captureCamera(QString folder);
  void ReloadPTZLink(QString uvcId, bool changeZav2);
  void closeOtherWindow();

public slots:
  void onCmdProcedure(int cmd, QString args);
  void onCmdProcedure(int cmd);
  // Progress and results of the updates, handed on to the agent as notices.
  void onUpdateMsg(QString text);
  // An update started in the window: the agent learns its camera.
  void onUpdateStarted(QString serial);
  void onUpdateAppPercentage(int percent);
  // The application package was not installed.
  void onAppUpdateFailed();
  void onUpdateZEZPercentage(int percent);
  void onDeviceChange();
  void onSendVideoFrame(unsigned char *frame, int length, int width, int height, int stream,
                        QString serial);
  void onNotifyVideoChangeEvent();
  void onIspReboot(bool rebooting);
  void onUpdateFWing(bool updating);
  void onVideoStop();
  // The wide stream of that camera ended: the agent's stream 1 stops too.
  void onWideVideoStop(QString serial);
  // The automatic start of the stored virtual stream, armed 200 ms after
  // construction and retried up to five times, 200 ms apart.
  void onStartVirtaulStream();
  // Runs the SD start with the SD parameters.
  void onStartSD();
  void onGetPresetImage(QByteArray image, int presetId, QString serial, int bufferId);
  void refetchPresetImage();
  // Hands the archive path of a finished log collection to the agent.
  void onLogPrepared(QString path);

private:
  void carryOut(int cmd, const QString &args);
  // Runs the device part of the command being carried out, `work(zud)`, on
  // the worker of the device `uniqueId` (DeviceWork.h), then
  // `answer(result)` back on the GUI thread, where a reply of the command's
  // number goes to the command's own request. False, with nothing run, when
  // that device is not listed or already owes its budget of work: the
  // caller answers the command's failure word at once.
  template <typename Work, typename Answer>
  bool onItsDevice(const QString &uniqueId, Work work, Answer answer) {
    return devicework::run(uniqueId, this, std::move(work),
                           [resume = keepReply(), answer = std::move(answer)](auto result) mutable {
                             resume([&] { answer(std::move(result)); });
                           });
  }
  // Keeps the claim on the request being carried out; the function it
  // returns runs an answer as part of that request.
  std::function<void(const std::function<void()> &)> keepReply();
  // Answers `cmd` with what `read()` returns on the worker of the device
  // `uniqueId`, or with `failed` at once as onItsDevice() refuses.
  void answerFromDevice(int cmd, const QString &uniqueId, const QString &failed, std::function<QString()> read);
  // `write()` on the worker of the device `uniqueId`; a command that gets
  // no reply. One that is not sent is logged, with its device.
  void writeToDevice(int cmd, const QString &uniqueId, std::function<void()> write);
  // A move (`stop` false) or a stop of the camera's motion `kind`
  // (IfCamera::PanTiltMotion, ZoomMotion) on the worker of the device
  // `uniqueId`, as devicework::runStart() and runStop() post them: the stop
  // is never refused and is sent again when the camera did not hear it.
  // No reply; a move that is not sent is logged.
  void writeMotion(int cmd, const QString &uniqueId, const char *kind, bool stop, std::function<bool()> write);
  // Logs that `cmd` was not sent to the device `uniqueId`: refused at its
  // budget, or the device is not listed.
  void noteNotSent(int cmd, const QString &uniqueId);
  void runZudUpdate(const QString &args);
  void reply(int cmd, const QString &text) { emit sendCmdToAgent(cmd, text); }
  // The request being carried out, while onCmdProcedure() runs.
  ZudAgent::ReplyScope *carrying = nullptr;

  // application commands; false when cmd is not one of them
  bool handleAppCommand(int cmd, const QString &args);
  int virtualDeviceState(const QString &args);
  void handleGetAppLog(const QString &args);
  // streams to the agent
  void handleVideo(int cmd, const QString &args);
  void handleComposition(int cmd, const QString &args);
  bool handleVirtaulStream(const QString &args, bool start);
  // The device of the stored pair that a stop keeps; empty when none.
  QString keptVirtualStream(const QString &stopArgs);
  void handleSD(const QString &args, bool start);
  // camera feature modes
  void handleModeQuery();
  void handleFeatureMode(int cmd, const QString &args);
  void runGalleryStart(const QString &args, bool start);
  // The answer "OK" or "FAIL" of `cmd` once its device work is done.
  std::function<void(bool)> answerWhenWritten(int cmd);
  // preset images
  void handleGetPresetImage(const QString &request);
  // camera information
  void handleCamsInfo(int cmd, const QString &args);
  // device options
  void handleOption(int cmd, const QString &args);
  // settings page and settings transfer
  void handleSettings(int cmd, const QString &args);
  void exportAudioTrackingSetting(const QString &text);
  // PTZ, presets, network
  void handlePtz(int cmd, const QString &args);
  void handleNetwork(int cmd, const QString &args);
  // microphone-camera links and talker tracking
  void handleLinks(int cmd, const QString &args);
  void addLink(const QString &json);
  void updateLinkField(const QString &id, const QString &cameraId, const QString &column,
                       const QString &value);
  QString linkList(const QString &cameraId);
  // GetMicrophoneStatus: from the link engine, or from the options of the
  // device it names, read on that device's worker.
  void answerMicrophoneStatus(int cmd, const CommandArgs &args);
  void handleCalibrationResult(const QString &args);
  void handleSpeakerphoneCalibration(int cmd, const QString &args);
  // audio, Bluetooth, screen share and audit
  void handleAudio(int cmd, const QString &args);
  void handleAudioValue(int cmd, const CommandArgs &args);
  void handleBluetooth(int cmd, const QString &args);
  void handleScreenShare(int cmd, const QString &args);
  void handleAudit(const QString &args);

  UiCamera *cameraWindow;
  DBTool *linkDatabase = nullptr;
  PTZLink *ptzLink = nullptr;
  QMutex frameMutex;
  QString vsUrl;
  QString modeDeviceId;
  QString modeDeviceName;
  QString secondDeviceId;
  QString secondDeviceName;
  QString vsParam;
  QString sgParam;
  QString sdParam;
  IfIniSettings iniSettings;
  bool ispRebooting = false;
  // A device change came while an update held the notices back.
  bool deviceChangeHeld = false;
  void releaseHeldDeviceChange();
  bool fwUpdating = false;
  bool agentZudUpdate = false;
  int vsRetriesLeft = 0;
  QStringList presetImageQueue;
  QTimer *presetImageTimer = nullptr;
  bool presetImageBusy = false;
  int presetImageRetries = 0;
  QString networkText;
  QString zudInfoText;
  bool zudInfoBusy = false;
};
