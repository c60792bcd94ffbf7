#include "UiCMSManager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>
#include <utility>

#include "DBTool.h"
#include "PTZLink.h"
#include "StreamCredentials.h"
#include "UVCZudManager.h"
#include "UiCamera.h"
#include "ZudAgent.h"

UiCMSManager::UiCMSManager(UiCamera *parent) : QThread(parent), cameraWindow(parent) {
  iniSettings.setOrganization(QStringLiteral("Vuri_Voda"));
  linkDatabase = DBTool::getInstance();
  ptzLink = PTZLink::getInstance();
  const QString file = QStringLiteral("voda_app_info");
  vsParam = virtualStreamPasswords(
      iniSettings.value(file, QStringLiteral("VSParam"), QStringLiteral("Params"), QString()).toString(),
      PasswordForm::Opened);
  sgParam = iniSettings.value(file, QStringLiteral("SGParam"), QStringLiteral("Params"), QString()).toString();
  presetImageTimer = new QTimer(this);
  presetImageTimer->setInterval(100);
  connect(presetImageTimer, &QTimer::timeout, this, &UiCMSManager::refetchPresetImage);
  if (!vsParam.isEmpty()) {
    vsRetriesLeft = 5;
    qDebug() << "Auto Run for Virtual Camera ! ";
    QTimer::singleShot(200, this, &UiCMSManager::onStartVirtaulStream);
  }
  // Its answer goes out before anyone is connected: nobody receives it.
  if (!sgParam.isEmpty())
    runGalleryStart(sgParam, true);
}

void UiCMSManager::onCmdProcedure(int cmd) { onCmdProcedure(cmd, QString()); }

void UiCMSManager::onCmdProcedure(int cmd, QString args) {
  // Replies given while this command is carried out go to its own request,
  // even when requests carried out meanwhile answered first.
  ZudAgent::ReplyScope ownReply(ZudAgent::existingInstance(), cmd);
  // Its device work counts against the devices' budgets.
  const devicework::RequestScope request;
  ZudAgent::ReplyScope *const outer = std::exchange(carrying, &ownReply);
  carryOut(cmd, args);
  carrying = outer;
}

std::function<void(const std::function<void()> &)> UiCMSManager::keepReply() {
  const ZudAgent::ReplyTicket ticket = carrying ? carrying->keep() : ZudAgent::ReplyTicket();
  return [ticket](const std::function<void()> &answer) {
    const ZudAgent::ReplyScope resumed(ticket);
    answer();
  };
}

void UiCMSManager::answerFromDevice(int cmd, const QString &uniqueId, const QString &failed,
                                    std::function<QString()> read) {
  const bool posted = onItsDevice(
      uniqueId, [read = std::move(read)](UVCZud *) { return read(); },
      [this, cmd](const QString &answer) { reply(cmd, answer); });
  if (posted)
    return;
  noteNotSent(cmd, uniqueId);
  reply(cmd, failed);
}

void UiCMSManager::writeToDevice(int cmd, const QString &uniqueId, std::function<void()> write) {
  const bool posted = onItsDevice(
      uniqueId,
      [write = std::move(write)](UVCZud *) {
        write();
        return true;
      },
      [](bool) {});
  if (!posted)
    noteNotSent(cmd, uniqueId);
}

void UiCMSManager::writeMotion(int cmd, const QString &uniqueId, const char *kind, bool stop,
                               std::function<bool()> write) {
  const auto work = [write = std::move(write)](UVCZud *) { return write(); };
  const QString motion = QLatin1String(kind);
  const bool posted =
      stop ? devicework::runStop(uniqueId, motion, this, work) : devicework::runStart(uniqueId, motion, this, work);
  if (!posted)
    noteNotSent(cmd, uniqueId);
}

void UiCMSManager::noteNotSent(int cmd, const QString &uniqueId) {
  QString serial;
  if (cameraWindow)
    for (const DeviceInfo &device : cameraWindow->devices())
      if (device.uniqueId == uniqueId)
        serial = device.serialNumber;
  // Many requests get no reply: this line is all that is left of them.
  const QString device = QStringLiteral("%1 (%2)").arg(serial, uniqueId);
  if (devicework::owed(uniqueId) >= devicework::queueBudget)
    qWarning().noquote() << ZudAgent::cmdName(cmd) << "refused at the budget of device" << device << ": not sent";
  else
    qWarning().noquote() << ZudAgent::cmdName(cmd) << "not sent: device" << device << "is not listed";
}

void UiCMSManager::carryOut(int cmd, const QString &args) {
  switch (cmd) {
  case ZudAgent::CMD_NOTE_REMOTE_ACCESS:
    if (cameraWindow)
      emit cameraWindow->NotifyRemoteAccess();
    break;
  case ZudAgent::CMD_GET_ZUD_MODE:
    handleModeQuery();
    break;
  case ZudAgent::CMD_RUN_APP_UPDATE:
    emit appUpdate(args, 2);
    break;
  case ZudAgent::CMD_RUN_ZEZ_UPDATE:
    emit appUpdate(args, 3);
    break;
  case ZudAgent::CMD_CANCEL_ZEZ_UPDATE:
    emit cancelUpdate();
    break;
  case ZudAgent::CMD_GEN_SETTING_HTML:
  case ZudAgent::CMD_SET_SETTING:
  case ZudAgent::CMD_IMPORT_SETTINGS:
  case ZudAgent::CMD_RUN_FACTORY_DEFAULT:
  case ZudAgent::CMD_EXPORT_ZIVU81_AUDIOTRACKING_SETTING:
    handleSettings(cmd, args);
    break;
  case ZudAgent::CMD_RUN_ZUD_UPDATE:
    runZudUpdate(args);
    break;
  case ZudAgent::CMD_GET_ZUD_UPDATE_PROPORTION: {
    const QString result = cameraWindow ? cameraWindow->getZudUpdateProportion(args) : QString();
    if (result == QLatin1String("FAIL")) {
      agentZudUpdate = false;
      emit remoteISP(0);
    }
    reply(cmd, result);
    break;
  }
  case ZudAgent::CMD_GET_REBOOT_SUPPORT:
    reply(cmd, QString::number(cameraWindow ? cameraWindow->getRebootSupport(args) : -1));
    break;
  case ZudAgent::CMD_GET_LOG_SUPPORT:
    reply(cmd, QString::number(cameraWindow ? cameraWindow->getLogSupport(args) : -1));
    break;
  case ZudAgent::CMD_SET_USB_COMMAND:
  case ZudAgent::CMD_GET_USB_COMMAND:
  case ZudAgent::CMD_GET_USB_COMMAND_RANGE:
  case ZudAgent::CMD_SET_CGI_COMMAND:
  case ZudAgent::CMD_GET_CGI_COMMAND:
  case ZudAgent::CMD_GET_OPTIONSTR_COMMAND:
  case ZudAgent::CMD_GET_OPTIONINTARRAY_COMMAND:
  case ZudAgent::CMD_GET_USB_VALUES_CONTINUOUSLY:
    handleOption(cmd, args);
    break;
  case ZudAgent::CMD_SET_NETWORK:
  case ZudAgent::CMD_GET_NETWORK:
    handleNetwork(cmd, args);
    break;
  case ZudAgent::CMD_GET_ALLCAM_INFO:
    handleCamsInfo(cmd, QString());
    break;
  case ZudAgent::CMD_GET_ZUD_INFO:
    handleCamsInfo(cmd, args);
    break;
  case ZudAgent::CMD_GET_ZUD_PTZ_RANGE:
  case ZudAgent::CMD_GET_ZUD_PTZ_VALUE:
  case ZudAgent::CMD_SET_ZUD_PTZ_VALUE:
  case ZudAgent::CMD_SET_ZUD_PTZ_RATIO:
  case ZudAgent::CMD_RUN_ZUD_PAN_ACTION:
  case ZudAgent::CMD_RUN_ZUD_TILT_ACTION:
  case ZudAgent::CMD_RUN_ZUD_LEFTDIAGONAL_ACTION:
  case ZudAgent::CMD_RUN_ZUD_RIGHTDIAGONAL_ACTION:
  case ZudAgent::CMD_RUN_ZUD_ZOOM_ACTION:
  case ZudAgent::CMD_SET_PRESET:
  case ZudAgent::CMD_GO_PRESET:
  case ZudAgent::CMD_CLEAR_PRESET:
    handlePtz(cmd, args);
    break;
  case ZudAgent::CMD_RUN_VIDEO_START:
  case ZudAgent::CMD_RUN_VIDEO_STOP:
  case ZudAgent::CMD_SET_VIDEO_FPS:
  case ZudAgent::CMD_GET_PEOPLE_COUNT:
    handleVideo(cmd, args);
    break;
  case ZudAgent::CMD_GET_PRESET_IMAGE:
    handleGetPresetImage(args);
    break;
  case ZudAgent::CMD_START_VC:
  case ZudAgent::CMD_STOP_VC:
    handleVirtaulStream(args, cmd == ZudAgent::CMD_START_VC);
    break;
  case ZudAgent::CMD_START_SD:
  case ZudAgent::CMD_STOP_SD:
    handleSD(args, cmd == ZudAgent::CMD_START_SD);
    break;
  case ZudAgent::CMD_START_VC_VIDEO:
  case ZudAgent::CMD_STOP_VC_VIDEO:
  case ZudAgent::CMD_START_SDM1:
  case ZudAgent::CMD_STOP_SDM1:
  case ZudAgent::CMD_START_ZAV2:
  case ZudAgent::CMD_STOP_ZAV2:
  case ZudAgent::CMD_SET_ZAV2_MODE:
    handleComposition(cmd, args);
    break;
  case ZudAgent::CMD_STOP_ZEZ_VIDEO:
    handleFeatureMode(cmd, QString());
    break;
  case ZudAgent::CMD_START_ZEZ:
  case ZudAgent::CMD_STOP_ZEZ:
  case ZudAgent::CMD_START_ZEZ_VIDEO:
  case ZudAgent::CMD_START_SG:
  case ZudAgent::CMD_STOP_SG:
  case ZudAgent::CMD_START_SG_VIDEO:
  case ZudAgent::CMD_STOP_SG_VIDEO:
  case ZudAgent::CMD_GET_RAVIK_TRACKING_TARGETS:
  case ZudAgent::CMD_SET_ZEZ_MODE:
  case ZudAgent::CMD_SET_ZEZ_VERTICES:
  case ZudAgent::CMD_ZEZ_SUPPORT:
  case ZudAgent::CMD_ZEZ_AUTOSCAN:
  case ZudAgent::CMD_ZEZ_AUTOSCAN_STATUS:
  case ZudAgent::CMD_SET_SG_LAYOUT:
    handleFeatureMode(cmd, args);
    break;
  case ZudAgent::CMD_GET_WHITEBALANCE_RGAIN:
  case ZudAgent::CMD_GET_WHITEBALANCE_BGAIN:
  case ZudAgent::CMD_SET_WHITEBALANCE_RGAIN_BGAIN:
  case ZudAgent::CMD_GET_AUTOSET_MODE:
  case ZudAgent::CMD_SET_AUTOSET_MODE:
  case ZudAgent::CMD_GET_AUTOSLEEP_MODE:
  case ZudAgent::CMD_SET_AUTOSLEEP_MODE:
  case ZudAgent::CMD_GET_QN7TEAMS_MODE:
  case ZudAgent::CMD_SET_QN7TEAMS_MODE:
  case ZudAgent::CMD_GET_SMARTTRACKING_TARGETS:
  case ZudAgent::CMD_SET_SMARTTRACKING_TARGET:
  case ZudAgent::CMD_GET_RAVIK_ISQN7:
  case ZudAgent::CMD_SET_FULLSCREEN_MAINWINDOW:
    handleOption(cmd, args);
    break;
  case ZudAgent::CMD_SET_ZUD_NAME:
  case ZudAgent::CMD_SET_ADD_PTZLINK:
  case ZudAgent::CMD_SET_UPDATE_PTZLINK:
  case ZudAgent::CMD_GET_PTZLINK:
  case ZudAgent::CMD_RELOAD_PTZLINK:
  case ZudAgent::CMD_RESET_PTZLINK:
  case ZudAgent::CMD_GET_MICROPHONE_STATUS:
  case ZudAgent::CMD_GET_MICROPHONE_CHANNELINFO:
  case ZudAgent::CMD_GET_MICROPHONE_VOICEPOSITION:
  case ZudAgent::CMD_SET_CAMERACALIBRATING:
  case ZudAgent::CMD_SET_DIFFTALKERTHRESHOLD:
    if (cameraWindow)
      handleLinks(cmd, args);
    break;
  case ZudAgent::CMD_GET_CALIBRATION_RESULT:
    handleCalibrationResult(args);
    break;
  case ZudAgent::CMD_GET_SPEAKER_VAL:
  case ZudAgent::CMD_SET_SPEAKER_VAL:
  case ZudAgent::CMD_GET_SPEAKER_MUTE:
  case ZudAgent::CMD_SET_SPEAKER_MUTE:
  case ZudAgent::CMD_GET_MIC_MUTE:
  case ZudAgent::CMD_SET_MIC_MUTE:
  case ZudAgent::CMD_GET_MIC_LEVEL:
  case ZudAgent::CMD_SET_MIC_LEVEL:
  case ZudAgent::CMD_GET_SPEAKER_SOURCES:
  case ZudAgent::CMD_SET_SPEAKER_SOURCES:
  case ZudAgent::CMD_REC_AUDIO_START:
  case ZudAgent::CMD_PLAY_AUDIO_START:
  case ZudAgent::CMD_GET_DIAGNOSTIC_IMAGE:
  case ZudAgent::CMD_GET_DIAGNOSTIC_COUNT:
  case ZudAgent::CMD_GET_SPEAKER_DUMP:
    handleAudio(cmd, args);
    break;
  case ZudAgent::CMD_REC_AUDIO_STOP:
  case ZudAgent::CMD_PLAY_AUDIO_STOP:
    handleAudio(cmd, QString());
    break;
  case ZudAgent::CMD_PAIR_BTDEVICE:
  case ZudAgent::CMD_GET_PAIRED_BTDEVICE:
  case ZudAgent::CMD_UNPAIR_BTDEVICE:
  case ZudAgent::CMD_GET_BT_SUPPORT:
  case ZudAgent::CMD_GET_BT_LINK_STATE:
  case ZudAgent::CMD_SET_BT_LINK_STATE:
    handleBluetooth(cmd, args);
    break;
  case ZudAgent::CMD_START_TS:
  case ZudAgent::CMD_STOP_TS:
  case ZudAgent::CMD_GET_TS_STATE:
  case ZudAgent::CMD_GET_TS_SERVER_LIST:
  case ZudAgent::CMD_CONNECT_TS:
  case ZudAgent::CMD_INPUT_TS_CODE:
  case ZudAgent::CMD_DISCONNECT_TS:
  case ZudAgent::CMD_CANCEL_TS:
  case ZudAgent::CMD_RECONNECT_TS:
    handleScreenShare(cmd, args);
    break;
  case ZudAgent::CMD_START_SORNAC:
  case ZudAgent::CMD_STOP_SORNAC:
  case ZudAgent::CMD_SET_SORNAC_SIDE:
  case ZudAgent::CMD_GET_SORNAC_STATUS:
  case ZudAgent::CMD_GET_SORNAC_ZIVU_EDGE:
  case ZudAgent::CMD_GET_SORNAC_RESULT:
    handleSpeakerphoneCalibration(cmd, args);
    break;
  case ZudAgent::CMD_ADD_AUDIT:
    handleAudit(args);
    break;
  case ZudAgent::CMD_SET_EXIT_DISABLE:
    // "0": the upload that disabled Quit started no update.
    if (cameraWindow)
      cameraWindow->onRemoteIsp(args == QLatin1String("0") ? 0 : 1);
    break;
  case ZudAgent::CMD_EXIT_APP:
    QCoreApplication::quit();
    break;
  default:
    // A number without a case gets no reply: its sender ends by its time-out.
    handleAppCommand(cmd, args);
    break;
  }
}

// ---- notices -------------------------------------------------------------------

void UiCMSManager::onDeviceChange() {
  if (!ispRebooting && !fwUpdating)
    reply(ZudAgent::CMD_NOTE_ZUD_STAT_EVENT, QString());
  else
    deviceChangeHeld = true;
}

void UiCMSManager::releaseHeldDeviceChange() {
  // A device that came or went during an update is told once it has ended.
  if (!deviceChangeHeld || ispRebooting || fwUpdating)
    return;
  deviceChangeHeld = false;
  reply(ZudAgent::CMD_NOTE_ZUD_STAT_EVENT, QString());
}

void UiCMSManager::onNotifyVideoChangeEvent() {
  if (!fwUpdating)
    reply(ZudAgent::CMD_NOTE_ZUD_STAT_EVENT, QString());
}

void UiCMSManager::onIspReboot(bool rebooting) {
  ispRebooting = rebooting;
  releaseHeldDeviceChange();
}

void UiCMSManager::onUpdateFWing(bool updating) {
  if (updating != fwUpdating) {
    fwUpdating = updating;
    UVCZudManager::getInstance()->remoteFirmwareUpdating = updating;
    qDebug() << "onUpdateFWing" << updating;
    // Every text but "READY" keeps the agent refusing most commands.
    reply(ZudAgent::CMD_NOTE_APP_STAT, updating ? QStringLiteral("BUSY") : QStringLiteral("READY"));
    if (!agentZudUpdate) {
      deviceChangeHeld = false;
      reply(ZudAgent::CMD_NOTE_ZUD_STAT_EVENT, QString());
    }
  }
  if (!updating) {
    releaseHeldDeviceChange();
    emit remoteISP(0);
  }
}

void UiCMSManager::onUpdateMsg(QString text) {
  // A text without a comma is the update's result; "UPDATING,%1" and the
  // like are progress.
  if (!text.contains(QLatin1Char(','))) {
    onUpdateFWing(false);
    agentZudUpdate = false;
  }
  qDebug().noquote() << "onUpdateMsg" << text;
  reply(ZudAgent::CMD_REPT_ZUD_UPDATE, text);
}

void UiCMSManager::onUpdateStarted(QString serial) {
  // An update the agent ordered is its own, and an update already running
  // (a downloaded package going on to its upload) was told when it began.
  if (agentZudUpdate || fwUpdating || serial.isEmpty())
    return;
  QString shares = cameraWindow ? cameraWindow->getZudUpdateProportion(serial) : QString();
  if (!shares.startsWith(serial + QLatin1Char(',')))
    shares = serial;
  reply(ZudAgent::CMD_REPT_ZUD_UPDATE, QStringLiteral("STARTED,") + shares);
}

void UiCMSManager::onUpdateAppPercentage(int percent) {
  reply(ZudAgent::CMD_REPT_APP_UPDATE, QStringLiteral("DOWNLOADING,%1").arg(percent));
}

void UiCMSManager::onAppUpdateFailed() { reply(ZudAgent::CMD_REPT_APP_UPDATE, QStringLiteral("FAILED")); }

void UiCMSManager::onUpdateZEZPercentage(int percent) {
  reply(ZudAgent::CMD_REPT_ZEZ_UPDATE, QStringLiteral("UPDATING,%1").arg(percent));
}

void UiCMSManager::onVideoStop() { reply(ZudAgent::CMD_RUN_VIDEO_STOP, QString()); }

void UiCMSManager::onWideVideoStop(QString serial) {
  // Worded as the agent's own stop of stream 1.
  reply(ZudAgent::CMD_RUN_VIDEO_STOP, QStringLiteral("%1,1").arg(serial));
}

// ---- firmware update ordered by central management ----------------------------------

void UiCMSManager::runZudUpdate(const QString &args) {
  const QStringList fields = args.split(QLatin1Char(','));
  if (fwUpdating)
    return;
  emit closeOtherWindow();
  // The dialogs close and commands that came meanwhile are carried out
  // first: the update starts a second later, from the event loop.
  QTimer::singleShot(1000, this, [this, fields, resume = keepReply()] {
    resume([&] {
      agentZudUpdate = true;
      emit remoteISP(1);
      // Without an address the newest listed firmware is installed.
      emit silentUpdate(fields.value(0), fields.value(1));
    });
  });
}
