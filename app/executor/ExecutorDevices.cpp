// Commands on one camera: the information report, device options, PTZ,
// presets and network settings. Each reads its fields by position and asks
// the camera window, which finds the camera by serial number.
#include "CommandArgs.h"
#include "UiCMSManager.h"
#include "UiCamera.h"
#include "ZudAgent.h"

namespace {

QString successOrFail(bool ok) { return ok ? QStringLiteral("SUCCESS") : QStringLiteral("FAIL"); }

QString rectList(const QList<QRect> &rects) {
  QStringList items;
  for (const QRect &r : rects)
    items << QStringLiteral("{\"x\":%1, \"y\":%2, \"width\":%3, \"height\":%4}")
                 .arg(r.left())
                 .arg(r.top())
                 .arg(r.right() - r.left() + 1)
                 .arg(r.bottom() - r.top() + 1);
  return QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']');
}

QString withCommas(QString text) { return text.replace(QLatin1Char('|'), QLatin1Char(',')); }

} // namespace

void UiCMSManager::handleCamsInfo(int cmd, const QString &serial) {
  QString result;
  if (cameraWindow) {
    zudInfoBusy = true;
    result = cameraWindow->getCamsInfo(serial, fwUpdating);
    zudInfoText = result;
    zudInfoBusy = false;
  }
  // An empty 201 argument asks for the whole list and is answered as such.
  reply(serial.isEmpty() ? ZudAgent::CMD_GET_ALLCAM_INFO : cmd, result);
}

void UiCMSManager::handleOption(int cmd, const QString &text) {
  if (!cameraWindow)
    return;
  UiCamera *w = cameraWindow;
  const CommandArgs args(text);
  switch (cmd) {
  case ZudAgent::CMD_SET_USB_COMMAND: {
    const QString valueType = args.count() == 5 ? args.text(4) : QString();
    const QString value = valueType == QLatin1String("intarray") ? withCommas(args.text(3)) : args.text(3);
    reply(cmd, successOrFail(w->setUsbCommand(args.text(0), args.text(1), args.text(2), value, valueType)));
    break;
  }
  case ZudAgent::CMD_GET_USB_COMMAND:
    reply(cmd, w->getUsbCommand(args.text(0), args.text(1), args.text(2)));
    break;
  case ZudAgent::CMD_GET_USB_COMMAND_RANGE:
    reply(cmd, w->getUsbCommandRange(args.text(0), args.number(2)));
    break;
  case ZudAgent::CMD_SET_CGI_COMMAND:
    reply(cmd, successOrFail(w->setCgiCommand(args.text(0), withCommas(args.text(1)))));
    break;
  case ZudAgent::CMD_GET_CGI_COMMAND:
    reply(cmd, w->getCgiCommand(args.text(0), withCommas(args.text(1))));
    break;
  case ZudAgent::CMD_GET_OPTIONSTR_COMMAND:
    reply(cmd, w->getOptionStrCommand(args.text(0), args.text(1), args.text(2)));
    break;
  case ZudAgent::CMD_GET_OPTIONINTARRAY_COMMAND:
    reply(cmd, w->getOptionIntArrayCommand(args.text(0), args.text(2)));
    break;
  case ZudAgent::CMD_GET_USB_VALUES_CONTINUOUSLY: {
    const bool known = args.count() == 2 || args.count() == 3;
    const QString answer = w->getUsbValuesContinuously(known ? args.text(0) : QString(),
                                                       known ? args.text(1) : QString(),
                                                       args.count() == 3 ? args.text(2) : QString());
    reply(cmd, answer.isEmpty() ? QStringLiteral("ERROR_WITH_NORESULT") : answer);
    break;
  }
  case ZudAgent::CMD_GET_WHITEBALANCE_RGAIN:
    reply(cmd, w->getWhiteBalanceRGain(text));
    break;
  case ZudAgent::CMD_GET_WHITEBALANCE_BGAIN:
    reply(cmd, w->getWhiteBalanceBGain(text));
    break;
  case ZudAgent::CMD_SET_WHITEBALANCE_RGAIN_BGAIN:
    w->setWhiteBalanceRGainBGain(args.text(0), args.number(1), args.number(2));
    break;
  case ZudAgent::CMD_GET_AUTOSET_MODE:
    reply(cmd, w->getModeRecord(text, 0));
    break;
  case ZudAgent::CMD_GET_AUTOSLEEP_MODE:
    reply(cmd, w->getModeRecord(text, 1));
    break;
  case ZudAgent::CMD_GET_QN7TEAMS_MODE:
    reply(cmd, w->getModeRecord(text, 2));
    break;
  case ZudAgent::CMD_SET_AUTOSET_MODE:
    w->setModeRecord(args.text(0), 0, args.number(1));
    break;
  case ZudAgent::CMD_SET_AUTOSLEEP_MODE:
    w->setModeRecord(args.text(0), 1, args.number(1));
    break;
  case ZudAgent::CMD_SET_QN7TEAMS_MODE:
    w->setModeRecord(args.text(0), 2, args.number(1));
    break;
  case ZudAgent::CMD_GET_SMARTTRACKING_TARGETS:
    reply(cmd, rectList(w->getSmartTrackingTargets(args.text(1), args.number(0) != 0)));
    break;
  case ZudAgent::CMD_SET_SMARTTRACKING_TARGET:
    w->setSmartTrackingTarget(args.text(4), args.number(0), args.number(1), args.number(2), args.number(3));
    break;
  case ZudAgent::CMD_GET_RAVIK_ISQN7:
    reply(cmd, w->getDeviceModelFlag(text));
    break;
  case ZudAgent::CMD_SET_FULLSCREEN_MAINWINDOW:
    w->setFullScreenMainWindow();
    reply(cmd, QStringLiteral("SUCCESS"));
    break;
  default:
    break;
  }
}

void UiCMSManager::handlePtz(int cmd, const QString &text) {
  const CommandArgs args(text);
  switch (cmd) {
  case ZudAgent::CMD_GET_ZUD_PTZ_RANGE:
    reply(cmd, cameraWindow ? cameraWindow->getPTZRange(text) : QString());
    return;
  case ZudAgent::CMD_GET_ZUD_PTZ_VALUE:
    reply(cmd, cameraWindow ? cameraWindow->getPTZValue(text) : QString());
    return;
  default:
    break;
  }
  if (!cameraWindow)
    return;
  switch (cmd) {
  case ZudAgent::CMD_SET_ZUD_PTZ_VALUE:
    if (args.count() == 4)
      cameraWindow->setPTZValue(args.text(0), args.number(1), args.number(2), args.number(3));
    break;
  case ZudAgent::CMD_SET_ZUD_PTZ_RATIO:
    if (args.count() >= 5)
      cameraWindow->setPTZRatio(args.text(0), args.number(1), args.number(2), args.number(3), args.number(4));
    break;
  case ZudAgent::CMD_RUN_ZUD_PAN_ACTION:
  case ZudAgent::CMD_RUN_ZUD_TILT_ACTION:
  case ZudAgent::CMD_RUN_ZUD_LEFTDIAGONAL_ACTION:
  case ZudAgent::CMD_RUN_ZUD_RIGHTDIAGONAL_ACTION:
  case ZudAgent::CMD_RUN_ZUD_ZOOM_ACTION: {
    static const int axisOf[] = {7, 8, 15, 16, 9}; // 304..308
    if (args.count() == 2)
      cameraWindow->runPTZAction(args.text(0), axisOf[cmd - ZudAgent::CMD_RUN_ZUD_PAN_ACTION], args.number(1));
    break;
  }
  case ZudAgent::CMD_SET_PRESET:
  case ZudAgent::CMD_GO_PRESET:
  case ZudAgent::CMD_CLEAR_PRESET: {
    // The preset number must be one: a missing or garbled one is not preset 0,
    // and the camera takes it in one byte, so a larger one would name another.
    bool ok = false;
    const int preset = args.text(1).toInt(&ok);
    const int mode = cmd == ZudAgent::CMD_SET_PRESET ? 0 : cmd == ZudAgent::CMD_GO_PRESET ? 1 : 2;
    if (ok && preset >= 0 && preset <= 255)
      cameraWindow->runPreset(args.text(0), preset, mode);
    break;
  }
  default:
    break;
  }
}

void UiCMSManager::handleNetwork(int cmd, const QString &text) {
  if (cmd == ZudAgent::CMD_GET_NETWORK) {
    if (!cameraWindow)
      return;
    // While the information report reads the devices, the last answer stands.
    if (!zudInfoBusy)
      networkText = cameraWindow->getNetwork(text);
    reply(cmd, networkText);
    return;
  }
  if (!cameraWindow)
    return;
  const CommandArgs args(text);
  const bool full = args.count() == 6;
  const bool ok = cameraWindow->setNetwork(args.text(0), args.text(1), full ? args.text(2) : QString(),
                                           full ? args.text(3) : QString(), full ? args.text(4) : QString(),
                                           full ? args.text(5) : QString());
  reply(cmd, successOrFail(ok));
}
