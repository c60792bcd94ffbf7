// Commands on the audio side of a device (speaker, microphone, speaker
// source, the record-and-play test and the diagnostic requests), Bluetooth,
// the screen-share client and the audit log. Each reads its fields by
// position and asks the camera window.
#include <QDebug>
#include <atomic>

#include "CommandArgs.h"
#include "IfPhone.h"
#include "UVCZudManager.h"
#include "UiCMSManager.h"
#include "UiCamera.h"
#include "ZudAgent.h"

namespace {

bool isAudioRead(int cmd) {
  return cmd == ZudAgent::CMD_GET_SPEAKER_VAL || cmd == ZudAgent::CMD_GET_SPEAKER_MUTE ||
         cmd == ZudAgent::CMD_GET_MIC_MUTE || cmd == ZudAgent::CMD_GET_MIC_LEVEL;
}

// One speaker or microphone value of the device at `index`, read or written
// on its worker, where the master stands for that device. A read answers
// "serial,value" (the level alone), a write nothing.
QString audioValue(int cmd, int index, const QString &serial, int value) {
  IfPhone phone(nullptr, UVCZudManager::MasterIndex);
  switch (cmd) {
  case ZudAgent::CMD_GET_SPEAKER_VAL:
    return QStringLiteral("%1,%2").arg(serial).arg(phone.getSpeakerVolume());
  case ZudAgent::CMD_SET_SPEAKER_VAL:
    phone.setSpeakerVolume(value);
    break;
  case ZudAgent::CMD_GET_SPEAKER_MUTE: {
    int mute = 0;
    phone.speakerMute(false, &mute);
    return QStringLiteral("%1,%2").arg(serial).arg(mute);
  }
  case ZudAgent::CMD_SET_SPEAKER_MUTE:
    phone.speakerMute(true, &value);
    break;
  case ZudAgent::CMD_GET_MIC_MUTE:
    return QStringLiteral("%1,%2").arg(serial).arg(phone.getMicMute());
  case ZudAgent::CMD_SET_MIC_MUTE:
    phone.setMicMute(value != 0 ? 1 : 0);
    break;
  case ZudAgent::CMD_GET_MIC_LEVEL:
    phone.getConnectedDeviceCount(index);
    return QString::number(phone.getMicVolume());
  case ZudAgent::CMD_SET_MIC_LEVEL:
    phone.getConnectedDeviceCount(index);
    if (phone.setMicVolume(value) < 0) {
      // The devices offer no input-level write; say so once rather than
      // failing silently on every request.
      static std::atomic<bool> warned{false};
      if (!warned.exchange(true))
        qWarning() << "the microphone level cannot be written to the device; request ignored";
    }
    break;
  default:
    break;
  }
  return QString();
}

} // namespace

void UiCMSManager::handleAudioValue(int cmd, const CommandArgs &args) {
  const bool read = isAudioRead(cmd);
  if (!read && args.count() < 2)
    return;
  const QString serial = args.text(0);
  const UiCamera::Named device = cameraWindow->deviceNamed(serial);
  // The speaker's and microphone's values are read and written through the
  // current device (the level through the device itself), which the named
  // one becomes first.
  const bool found = cmd == ZudAgent::CMD_GET_MIC_LEVEL || cmd == ZudAgent::CMD_SET_MIC_LEVEL
                         ? static_cast<bool>(device)
                         : cameraWindow->selectBySerial(serial);
  const auto work = [cmd, index = device.index, serial, value = args.number(1)] {
    return audioValue(cmd, index, serial, value);
  };
  if (!read) {
    if (found)
      writeToDevice(cmd, device.device.uniqueId, work);
    return;
  }
  if (!found) {
    reply(cmd, QString());
    return;
  }
  answerFromDevice(cmd, device.device.uniqueId, QString(), work);
}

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
  case ZudAgent::CMD_SET_SPEAKER_VAL:
  case ZudAgent::CMD_GET_SPEAKER_MUTE:
  case ZudAgent::CMD_SET_SPEAKER_MUTE:
  case ZudAgent::CMD_GET_MIC_MUTE:
  case ZudAgent::CMD_SET_MIC_MUTE:
  case ZudAgent::CMD_GET_MIC_LEVEL:
  case ZudAgent::CMD_SET_MIC_LEVEL:
    handleAudioValue(cmd, args);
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
    // Answered once the device's chained audio is counted on its worker.
    w->startAudioTest(args.text(0), [this, cmd, resume = keepReply()](int result) {
      resume([&] { reply(cmd, result == 0 ? QStringLiteral("OK") : QStringLiteral("NODEVICE")); });
    });
    break;
  case ZudAgent::CMD_REC_AUDIO_STOP:
    w->stopAudioTest();
    break;
  case ZudAgent::CMD_PLAY_AUDIO_START:
    reply(cmd, w->playAudioTest(true) == 1 ? QStringLiteral("OK") : QStringLiteral("FAIL"));
    break;
  case ZudAgent::CMD_PLAY_AUDIO_STOP:
    w->playAudioTest(false);
    break;
  // Answered once the diagnostic page has read the device on its worker.
  case ZudAgent::CMD_GET_DIAGNOSTIC_IMAGE:
    w->getDiagnosticImage(text, [this, cmd, resume = keepReply()](const QString &answer) {
      resume([&] { reply(cmd, answer); });
    });
    break;
  case ZudAgent::CMD_GET_DIAGNOSTIC_COUNT:
    w->getDiagnosticCount(text, [this, cmd, resume = keepReply()](const QString &answer) {
      resume([&] { reply(cmd, answer); });
    });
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
  // The reads answer once the device has, on its worker.
  const auto answer = [this, cmd, resume = keepReply()](const QString &text) {
    resume([&] { reply(cmd, text); });
  };
  switch (cmd) {
  case ZudAgent::CMD_PAIR_BTDEVICE:
    w->pairBtDevice(text, true);
    break;
  case ZudAgent::CMD_UNPAIR_BTDEVICE:
    w->pairBtDevice(text, false);
    break;
  case ZudAgent::CMD_GET_PAIRED_BTDEVICE:
    w->getPairedBtDevice(text, [answer](const QString &paired) { answer(QStringLiteral("getbtdevname,") + paired); });
    break;
  case ZudAgent::CMD_GET_BT_SUPPORT:
    w->getBluetoothSupport(text, answer);
    break;
  case ZudAgent::CMD_GET_BT_LINK_STATE:
    w->getBluetoothStatus(text, answer);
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
