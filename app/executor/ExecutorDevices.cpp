// Commands on one camera: the information report, device options, PTZ,
// presets and network settings. Each reads its fields by position and asks
// the camera window, which finds the camera by serial number.
#include "CommandArgs.h"
#include "IfCamera.h"
#include "UVCZudManager.h"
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

QString withoutQuotesAndSpaces(QString text) { return text.remove(QLatin1Char('"')).remove(QLatin1Char(' ')); }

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
  // Every case but the last two names a camera by its serial number (field
  // 0, or 4 for the tracking target, 1 for the tracking targets) and talks
  // to it on its worker; the camera is found now, and a reply is its own.
  const auto named = [&](int field) { return w->deviceNamed(args.text(field)); };
  const std::shared_ptr<IfCamera> facade = w->cameraFacade();
  const auto answer = [&](const UiCamera::Named &camera, const QString &failed, std::function<QString(int)> read) {
    if (!camera) {
      reply(cmd, failed);
      return;
    }
    answerFromDevice(cmd, camera.device.uniqueId, failed,
                     [read = std::move(read), index = camera.index] { return read(index); });
  };
  const auto write = [&](const UiCamera::Named &camera, std::function<void(int)> change) {
    if (camera)
      writeToDevice(cmd, camera.device.uniqueId, [change = std::move(change), index = camera.index] { change(index); });
  };
  switch (cmd) {
  case ZudAgent::CMD_SET_USB_COMMAND: {
    const QString valueType = args.count() == 5 ? args.text(4) : QString();
    const QString value = valueType == QLatin1String("intarray") ? withCommas(args.text(3)) : args.text(3);
    answer(named(0), successOrFail(false),
           [facade, type = args.text(1), selector = args.text(2), value, valueType](int index) {
             return successOrFail(facade->setUSBCmd(type, selector, value, valueType, index) == 0);
           });
    break;
  }
  case ZudAgent::CMD_GET_USB_COMMAND: {
    const UiCamera::Named camera = named(0);
    w->selectForOptionRead(camera.index);
    answer(camera, QString(), [facade, type = args.text(1), selector = args.text(2)](int index) {
      int value = 0;
      return facade->getUSBCmd(type, selector, &value, index) == 0 ? QString::number(value) : QString();
    });
    break;
  }
  case ZudAgent::CMD_GET_USB_COMMAND_RANGE: {
    const UiCamera::Named camera = named(0);
    w->setCurrentCamera(camera.index);
    answer(camera, QString(), [facade, propertyId = args.number(2)](int index) {
      int min = 0, max = 0;
      return facade->getPropertyRange(&min, &max, propertyId, index) == 0 ? QStringLiteral("%1,%2").arg(min).arg(max)
                                                                          : QString();
    });
    break;
  }
  case ZudAgent::CMD_SET_CGI_COMMAND:
    answer(named(0), successOrFail(false), [facade, request = withCommas(args.text(1))](int index) {
      return successOrFail(facade->setOptionCgiCmd(request, index) == 0);
    });
    break;
  case ZudAgent::CMD_GET_CGI_COMMAND:
    answer(named(0), QStringLiteral("ERROR"), [facade, request = withCommas(args.text(1))](int index) {
      QString value;
      return facade->getOptionCgiCmd(request, &value, index) == 0 ? value : QStringLiteral("ERROR");
    });
    break;
  case ZudAgent::CMD_GET_OPTIONSTR_COMMAND:
    answer(named(0), QStringLiteral("ERROR"), [facade, type = args.text(1), name = args.text(2)](int index) {
      QString value;
      return facade->getOptionStrCmd(name, &value, false, index, type) == 0 ? withoutQuotesAndSpaces(value)
                                                                            : QStringLiteral("ERROR");
    });
    break;
  case ZudAgent::CMD_GET_OPTIONINTARRAY_COMMAND:
    answer(named(0), QStringLiteral("ERROR"), [facade, name = args.text(2)](int index) {
      QString value;
      return facade->getOptionIntArrayCmd(name, &value, true, index) == 0 ? withoutQuotesAndSpaces(value)
                                                                          : QStringLiteral("ERROR");
    });
    break;
  case ZudAgent::CMD_GET_WHITEBALANCE_RGAIN:
  case ZudAgent::CMD_GET_WHITEBALANCE_BGAIN: {
    const bool red = cmd == ZudAgent::CMD_GET_WHITEBALANCE_RGAIN;
    answer(w->deviceNamed(text), QString(), [facade, red](int index) {
      int gain = 0;
      const int read = red ? facade->getWhiteBalanceRGain(&gain, index) : facade->getWhiteBalanceBGain(&gain, index);
      return read == 0 ? QString::number(gain) : QString();
    });
    break;
  }
  case ZudAgent::CMD_SET_WHITEBALANCE_RGAIN_BGAIN:
    write(named(0), [facade, red = args.number(1), blue = args.number(2)](int index) {
      facade->setWhiteBalanceGains(index, red, blue);
    });
    break;
  case ZudAgent::CMD_GET_AUTOSET_MODE:
  case ZudAgent::CMD_GET_AUTOSLEEP_MODE:
  case ZudAgent::CMD_GET_QN7TEAMS_MODE: {
    const int which = cmd == ZudAgent::CMD_GET_AUTOSET_MODE ? 0 : cmd == ZudAgent::CMD_GET_AUTOSLEEP_MODE ? 1 : 2;
    const QString failed = QStringLiteral("ERROR_WITH_NORESULT");
    answer(w->deviceNamed(text), failed, [facade, which, failed](int index) {
      int value = 0;
      const int read = which == 0   ? facade->getAutoSetMode(&value, index)
                       : which == 1 ? facade->getAutoSleepMode(&value, index)
                                    : facade->getTeamsMode(&value, index);
      return read == 0 ? QString::number(value) : failed;
    });
    break;
  }
  case ZudAgent::CMD_SET_AUTOSET_MODE:
  case ZudAgent::CMD_SET_AUTOSLEEP_MODE:
  case ZudAgent::CMD_SET_QN7TEAMS_MODE: {
    const int which = cmd == ZudAgent::CMD_SET_AUTOSET_MODE ? 0 : cmd == ZudAgent::CMD_SET_AUTOSLEEP_MODE ? 1 : 2;
    write(named(0), [facade, which, value = args.number(1)](int index) {
      if (which == 0)
        facade->setAutoSetMode(value, index);
      else if (which == 1)
        facade->setAutoSleepMode(value, index);
      else
        facade->setTeamsMode(value, index);
    });
    break;
  }
  case ZudAgent::CMD_GET_SMARTTRACKING_TARGETS:
    answer(named(1), rectList({}), [facade, targetOnly = args.number(0) != 0](int index) {
      QList<QRect> rects;
      facade->getDetectObjects(&rects, index, targetOnly);
      return rectList(rects);
    });
    break;
  case ZudAgent::CMD_SET_SMARTTRACKING_TARGET:
    write(named(4), [facade, x = args.number(0), y = args.number(1), width = args.number(2),
                     height = args.number(3)](int index) {
      facade->setSmartTrackingTarget(QPoint(x, y), QPoint(x + width - 1, y + height - 1), index);
    });
    break;
  case ZudAgent::CMD_GET_RAVIK_ISQN7:
    answer(w->deviceNamed(text), QStringLiteral("0"), [facade](int index) {
      quint64 record = 0;
      if (facade->getDeviceTypeRecord(&record, index) != 0)
        return QStringLiteral("0");
      return QString::number(static_cast<quint32>(record & 0xFFFFFFFFu));
    });
    break;
  case ZudAgent::CMD_GET_USB_VALUES_CONTINUOUSLY: {
    // The poll runs on its own worker; this reads its last value.
    const bool known = args.count() == 2 || args.count() == 3;
    const QString answer = w->getUsbValuesContinuously(known ? args.text(0) : QString(),
                                                       known ? args.text(1) : QString(),
                                                       args.count() == 3 ? args.text(2) : QString());
    reply(cmd, answer.isEmpty() ? QStringLiteral("ERROR_WITH_NORESULT") : answer);
    break;
  }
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
  if (!cameraWindow) {
    if (cmd == ZudAgent::CMD_GET_ZUD_PTZ_RANGE || cmd == ZudAgent::CMD_GET_ZUD_PTZ_VALUE)
      reply(cmd, QString());
    return;
  }
  UiCamera *w = cameraWindow;
  const std::shared_ptr<IfCamera> facade = w->cameraFacade();
  const UiCamera::Named camera = w->deviceNamed(args.text(0));
  const QString serial = camera.device.serialNumber;
  // Moves, presets and reads all talk to the named camera on its worker.
  const auto write = [&](std::function<void(int)> change) {
    if (camera)
      writeToDevice(cmd, camera.device.uniqueId, [change = std::move(change), index = camera.index] { change(index); });
  };
  switch (cmd) {
  case ZudAgent::CMD_GET_ZUD_PTZ_RANGE:
    // The range is read through the current device, which the camera
    // becomes first.
    if (!w->selectBySerial(text)) {
      reply(cmd, QString());
      return;
    }
    answerFromDevice(cmd, camera.device.uniqueId, QString(), [facade, serial] {
      int panMax = 0, panMin = 0, tiltMax = 0, tiltMin = 0, zoomMax = 0, zoomMin = 0;
      if (facade->getPTZRange(&panMax, &panMin, &tiltMax, &tiltMin, &zoomMax, &zoomMin) != 0)
        return QString();
      return serial + QStringLiteral(",%1,%2,%3,%4,%5,%6")
                          .arg(panMax)
                          .arg(panMin)
                          .arg(tiltMax)
                          .arg(tiltMin)
                          .arg(zoomMax)
                          .arg(zoomMin);
    });
    return;
  case ZudAgent::CMD_GET_ZUD_PTZ_VALUE: {
    if (!camera) {
      reply(cmd, QString());
      return;
    }
    answerFromDevice(cmd, camera.device.uniqueId, QString(), [facade, serial, index = camera.index] {
      int pan = 0, tilt = 0, zoom = 0;
      if (facade->getPTZValue(&pan, &tilt, &zoom, index) != 0)
        return QString();
      return serial + QStringLiteral(",%1,%2,%3").arg(pan).arg(tilt).arg(zoom);
    });
    return;
  }
  case ZudAgent::CMD_SET_ZUD_PTZ_VALUE:
    if (args.count() == 4)
      write([facade, pan = args.number(1), tilt = args.number(2), zoom = args.number(3)](int index) {
        facade->setPTZValue(pan, tilt, zoom, index);
      });
    break;
  case ZudAgent::CMD_SET_ZUD_PTZ_RATIO:
    if (args.count() >= 5)
      write([facade, pan = args.number(1), tilt = args.number(2), zoom = args.number(3),
             speed = args.number(4)](int index) { facade->setPTZRatio(pan, tilt, zoom, speed, index); });
    break;
  case ZudAgent::CMD_RUN_ZUD_PAN_ACTION:
  case ZudAgent::CMD_RUN_ZUD_TILT_ACTION:
  case ZudAgent::CMD_RUN_ZUD_LEFTDIAGONAL_ACTION:
  case ZudAgent::CMD_RUN_ZUD_RIGHTDIAGONAL_ACTION:
  case ZudAgent::CMD_RUN_ZUD_ZOOM_ACTION: {
    static const int axisOf[] = {7, 8, 15, 16, 9}; // 304..308
    const int axis = axisOf[cmd - ZudAgent::CMD_RUN_ZUD_PAN_ACTION];
    const int direction = args.number(1);
    // A stop reaches the camera even past its budget, and is sent again
    // when the camera did not answer it.
    if (args.count() == 2 && camera)
      writeMotion(cmd, camera.device.uniqueId, UiCamera::ptzMotion(axis), direction == 0,
                  [facade, index = camera.index, axis, direction] {
                    return UiCamera::runPTZAction(*facade, index, axis, direction);
                  });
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
      write([facade, preset, mode](int index) { facade->setPreset(preset, mode, index); });
    break;
  }
  default:
    break;
  }
}

void UiCMSManager::handleNetwork(int cmd, const QString &text) {
  if (!cameraWindow)
    return;
  UiCamera *w = cameraWindow;
  const std::shared_ptr<IfCamera> facade = w->cameraFacade();
  if (cmd == ZudAgent::CMD_GET_NETWORK) {
    // While the information report reads the devices, the last answer
    // stands; while the camera moves, the last one read.
    if (zudInfoBusy || UVCZudManager::getInstance()->ptzMoving) {
      if (!zudInfoBusy)
        networkText = w->lastNetworkReply;
      reply(cmd, networkText);
      return;
    }
    QString serial = text;
    serial.remove(QLatin1Char('W'));
    const UiCamera::Named camera = w->deviceNamed(serial);
    if (!camera) {
      networkText = QStringLiteral("FAIL");
      reply(cmd, networkText);
      return;
    }
    const bool posted = onItsDevice(
        camera.device.uniqueId,
        [facade, serial, index = camera.index, ravik = camera.device.isRavikDevice == 1](UVCZud *) {
          return UiCamera::readNetwork(*facade, index, serial, ravik);
        },
        [this, cmd](const QString &answer) {
          networkText = answer;
          if (!answer.isEmpty() && cameraWindow)
            cameraWindow->lastNetworkReply = answer;
          reply(cmd, answer);
        });
    if (!posted)
      reply(cmd, QString());
    return;
  }
  const CommandArgs args(text);
  const bool full = args.count() == 6;
  const UiCamera::Named camera = w->deviceNamed(args.text(0));
  if (!camera) {
    reply(cmd, successOrFail(false));
    return;
  }
  answerFromDevice(cmd, camera.device.uniqueId, successOrFail(false),
                   [facade, index = camera.index, mode = args.text(1), address = full ? args.text(2) : QString(),
                    mask = full ? args.text(3) : QString(), gateway = full ? args.text(4) : QString(),
                    dns = full ? args.text(5) : QString()] {
                     return successOrFail(UiCamera::writeNetwork(*facade, index, mode, address, mask, gateway, dns));
                   });
}
