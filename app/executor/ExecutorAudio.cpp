// Commands on the audio side of a device (speaker, microphone, speaker
// source, the record-and-play test and the diagnostic requests), Bluetooth,
// the screen-share client and the audit log. Each reads its fields by
// position and asks the camera window.
#include <QDebug>

#include "CommandArgs.h"
#include "UiCMSManager.h"
#include "UiCamera.h"
#include "ZudAgent.h"

void UiCMSManager::handleAudio(int cmd, const QString &text) {
  UiCamera *w = cameraWindow;
  if (!w) {
    // The diagnostic requests still answer, so their senders do not wait.
    if (cmd == ZudAgent::CMD_GET_DIAGNOSTIC_IMAGE || cmd == ZudAgent::CMD_GET_DIAGNOSTIC_COUNT)
      reply(cmd, QString());
    else if (cmd == ZudAgent::CMD_GET_SPEAKER_DUMP)
      reply(cmd, QStringLiteral("FAIL"));
    return;
  }
  const CommandArgs args(text);
  switch (cmd) {
  case ZudAgent::CMD_GET_SPEAKER_VAL:
    reply(cmd, w->getSpeakerVal(text));
    break;
  case ZudAgent::CMD_SET_SPEAKER_VAL:
    if (args.count() >= 2)
      w->setSpeakerVal(args.text(0), args.number(1));
    break;
  case ZudAgent::CMD_GET_SPEAKER_MUTE:
    reply(cmd, w->getSpeakerMute(text));
    break;
  case ZudAgent::CMD_SET_SPEAKER_MUTE:
    if (args.count() >= 2)
      w->setSpeakerMute(args.text(0), args.number(1));
    break;
  case ZudAgent::CMD_GET_MIC_MUTE:
    reply(cmd, w->getMicMuteState(text));
    break;
  case ZudAgent::CMD_SET_MIC_MUTE:
    if (args.count() >= 2)
      w->setMicMuteState(args.text(0), args.number(1));
    break;
  case ZudAgent::CMD_GET_MIC_LEVEL:
    reply(cmd, w->getMicLevel(text));
    break;
  case ZudAgent::CMD_SET_MIC_LEVEL:
    if (args.count() >= 2)
      w->setMicLevel(args.text(0), args.number(1));
    break;
  case ZudAgent::CMD_GET_SPEAKER_SOURCES:
    reply(cmd, w->getSpeakerSources());
    break;
  case ZudAgent::CMD_SET_SPEAKER_SOURCES: {
    const QString name = args.count() >= 2 ? args.text(1) : QString();
    reply(cmd, w->setSpeakerSource(name, args.number(0)) ? QStringLiteral("SUCCESS") : QStringLiteral("FAIL"));
    break;
  }
  case ZudAgent::CMD_REC_AUDIO_START:
    reply(cmd, w->recordAudioTest(args.text(0), true) == 0 ? QStringLiteral("OK") : QStringLiteral("NODEVICE"));
    break;
  case ZudAgent::CMD_REC_AUDIO_STOP:
    w->recordAudioTest(QString(), false);
    break;
  case ZudAgent::CMD_PLAY_AUDIO_START:
    reply(cmd, w->playAudioTest(true) == 1 ? QStringLiteral("OK") : QStringLiteral("FAIL"));
    break;
  case ZudAgent::CMD_PLAY_AUDIO_STOP:
    w->playAudioTest(false);
    break;
  case ZudAgent::CMD_GET_DIAGNOSTIC_IMAGE:
    reply(cmd, w->getDiagnosticImage(text));
    break;
  case ZudAgent::CMD_GET_DIAGNOSTIC_COUNT:
    reply(cmd, w->getDiagnosticCount(text));
    break;
  case ZudAgent::CMD_GET_SPEAKER_DUMP:
    reply(cmd, w->requestSpeakerDump(text));
    break;
  default:
    break;
  }
}

void UiCMSManager::handleBluetooth(int cmd, const QString &text) {
  UiCamera *w = cameraWindow;
  if (!w) {
    if (cmd == ZudAgent::CMD_GET_PAIRED_BTDEVICE)
      reply(cmd, QString());
    return;
  }
  switch (cmd) {
  case ZudAgent::CMD_PAIR_BTDEVICE:
    w->pairBtDevice(text, true);
    break;
  case ZudAgent::CMD_UNPAIR_BTDEVICE:
    w->pairBtDevice(text, false);
    break;
  case ZudAgent::CMD_GET_PAIRED_BTDEVICE:
    reply(cmd, QStringLiteral("getbtdevname,") + w->getPairedBtDevice(text));
    break;
  case ZudAgent::CMD_GET_BT_SUPPORT:
    reply(cmd, w->getBluetoothSupport(text));
    break;
  case ZudAgent::CMD_GET_BT_LINK_STATE:
    reply(cmd, w->getBluetoothStatus(text));
    break;
  case ZudAgent::CMD_SET_BT_LINK_STATE: {
    const CommandArgs args(text);
    w->setBluetoothLinkState(args.text(0), args.number(1));
    break;
  }
  default:
    break;
  }
}

void UiCMSManager::handleScreenShare(int cmd, const QString &text) {
  UiCamera *w = cameraWindow;
  if (!w)
    return;
  const QString ok = QStringLiteral("OK");
  switch (cmd) {
  case ZudAgent::CMD_START_TS:
    w->startVuriShare(true);
    reply(cmd, ok);
    break;
  case ZudAgent::CMD_STOP_TS:
    w->startVuriShare(false);
    reply(cmd, ok);
    break;
  case ZudAgent::CMD_GET_TS_STATE: {
    const QString state = w->getVuriShareState();
    qDebug() << "VuriShare state" << ZudAgent::shareStateForLog(state);
    reply(cmd, state);
    break;
  }
  case ZudAgent::CMD_GET_TS_SERVER_LIST: {
    const QString list = w->getVuriShareServerList();
    qDebug() << "VuriShare server list" << list;
    reply(cmd, list);
    break;
  }
  case ZudAgent::CMD_CONNECT_TS:
    w->connectVuriShare(text);
    reply(cmd, ok);
    break;
  case ZudAgent::CMD_INPUT_TS_CODE:
    reply(cmd, w->inputVuriShareCode(text) ? ok : QStringLiteral("FAIL"));
    break;
  case ZudAgent::CMD_DISCONNECT_TS:
    w->disconnectVuriShare();
    reply(cmd, ok);
    break;
  case ZudAgent::CMD_CANCEL_TS:
    w->cancelVuriShare();
    reply(cmd, ok);
    break;
  case ZudAgent::CMD_RECONNECT_TS:
    w->reconnectVuriShare();
    reply(cmd, ok);
    break;
  default:
    break;
  }
}

void UiCMSManager::handleAudit(const QString &text) {
  if (!cameraWindow)
    return;
  const CommandArgs args(text);
  cameraWindow->addAudit(args.text(0), args.text(1), args.text(2));
  reply(ZudAgent::CMD_ADD_AUDIT, QStringLiteral("OK"));
}
