// The camera window's audio, Bluetooth, screen-share and audit functions that the executor calls. They run on the
// GUI thread; the Bluetooth exchanges run on the named device's worker.
#include "UiCamera.h"
#include "UiSpeakerphoneDialog.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMetaMethod>
#include <QTimer>
#include <cstdio>

#include "AppLog.h"
#include "AudioOutputs.h"
#include "AuditManager.h"
#include "IfBluetooth.h"
#include "IfCamera.h"
#include "IfPhone.h"
#include "IfSpeakerPhone.h"
#include "IfVuriShare.h"
#include "UVCZud.h"
#include "UVCZudManager.h"
#include "DeviceWork.h"

namespace {

UVCZud *masterDevice() { return UVCZudManager::getInstance()->getUVCZudInstance(UVCZudManager::MasterIndex); }

} // namespace

QString UiCamera::audioTestFile() { return appDataFolder() + QStringLiteral("audioRecod.raw"); }

// ---- speaker source ------------------------------------------------------------

QString UiCamera::getSpeakerSources() {
  const bool stored = QFile::exists(iniSettings.filePath(QStringLiteral("voda_setting_info")));
  const QString source =
      stored ? iniSettings.value(QStringLiteral("voda_setting_info"), QStringLiteral("SETTING"),
                                 QStringLiteral("speakerSource"), QString())
                   .toString()
             : QString();
  const int enabled =
      stored ? iniSettings.value(QStringLiteral("voda_setting_info"), QStringLiteral("SETTING"),
                                 QStringLiteral("enableSpeakerSource"), 0)
                   .toInt()
             : 0;
  QString selected;
  QString list;
  for (const AudioOutputDevice &device : audioOutputDevices()) {
    const bool hidden = device.name.contains(QLatin1String("RH66"), Qt::CaseInsensitive) ||
                        device.name.contains(QLatin1String("Vuri VSpk Device")) ||
                        device.name.contains(QLatin1String("Vuri VMic Device"));
    if (!hidden)
      list += QLatin1Char(',') + device.name;
    if (enabled != 0 && !source.isEmpty() && device.name.contains(source, Qt::CaseInsensitive)) {
      selected = source;
      qDebug() << "capture speaker" << source;
    }
  }
  return selected + list;
}

bool UiCamera::setSpeakerSource(const QString &name, int enable) {
  const QString file = QStringLiteral("voda_setting_info");
  const QString group = QStringLiteral("SETTING");
  iniSettings.setValue(file, group, QStringLiteral("enableSpeakerSource"), QString::number(enable));
  if (enable == 0)
    return true;
  bool found = false;
  if (name.isEmpty()) {
    qDebug() << "speaker source get fail" << name;
  } else {
    for (const AudioOutputDevice &device : audioOutputDevices()) {
      printf("\nFound deviceName from mac cstring: %s\n", device.name.toUtf8().constData());
      if (!device.name.contains(name))
        continue;
      // The master element's control, else one of the channels' (the last
      // channel is not looked at).
      bool usable = device.hasVolume(0);
      for (int element = 1; !usable && element < device.channels; ++element)
        usable = device.hasVolume(element);
      if (!usable)
        continue;
      if (UVCZud *master = masterDevice())
        master->setSpeakerSourceMac(device.uid);
      qDebug().noquote() << "Will set UID (" + device.uid + ") of playSounds Device to mac playThrough.";
      found = true;
      if (device.hasVolume(0))
        break;
    }
    fflush(stdout);
  }
  iniSettings.setValue(file, group, QStringLiteral("speakerSource"), name);
  // The reply tells whether the choice reached an output device.
  return found;
}

void UiCamera::onSetSpkSource() {
  const QString source = getSpeakerSources().section(QLatin1Char(','), 0, 0);
  qDebug() << "<TEST>onSetSpkSource source" << source;
  if (!source.isEmpty())
    setSpeakerSource(source, 1);
}

// ---- audio test ----------------------------------------------------------------

void UiCamera::stopAudioTest() {
  if (audioTest)
    audioTest->stopRecording();
}

void UiCamera::startAudioTest(const QString &serial, std::function<void(int)> done) {
  const Named device = deviceNamed(serial);
  if (!device) {
    done(-1);
    return;
  }
  delete audioTest;
  audioTest = nullptr;
  if (UVCZud *master = masterDevice()) {
    master->setDevice(device.device.uniqueId);
    master->reOpentHid(1);
  }
  QApplication::beep();
  const QString uniqueId = device.device.uniqueId;
  const bool posted = devicework::run(
      uniqueId, this,
      [index = device.index](UVCZud *) {
        IfSpeakerPhone counter(QString(), QString(), index);
        return counter.getAudioConnectionCount(index);
      },
      [this, serial, uniqueId, done](int chained) {
        // Recorded only from the device that was counted, where it is listed now.
        const Named now = deviceNamed(serial);
        if (chained < 1 || !now || now.device.uniqueId != uniqueId) {
          done(-1);
          return;
        }
        delete audioTest;
        audioTest = new IfSpeakerPhone(uniqueId, now.device.deviceName, now.index);
        done(audioTest->startRecording(0, audioTestFile()));
      });
  if (!posted)
    done(-1);
}

int UiCamera::playAudioTest(bool start) {
  if (!audioTest) {
    for (int i = 0; i < deviceList.size(); ++i) {
      if (deviceList[i].serialNumber != currentDevice.serialNumber)
        continue;
      delete audioTest;
      audioTest = new IfSpeakerPhone(currentDevice.uniqueId, currentDevice.deviceName, i);
    }
    if (!audioTest)
      return 0;
  }
  if (start)
    return audioTest->startPlaying(audioTestFile());
  audioTest->stopPlaying();
  return 1;
}

// ---- diagnostics -----------------------------------------------------------------

void UiCamera::getDiagnosticImage(const QString &serial, std::function<void(const QString &)> done) {
  const int index = findCameraBySerial(serial);
  if (index < 0)
    return done(QString());
  setCurrentCamera(index);
  if (!isSignalConnected(QMetaMethod::fromSignal(&UiCamera::getDeviceStatus)))
    return done(QString());
  const QString uniqueId = deviceList[index].uniqueId;
  emit getDeviceStatus([this, serial, uniqueId, done](const QString &path) {
    // The picture is of the device named, which is still listed.
    const Named named = deviceNamed(serial);
    done(!path.isEmpty() && named && named.device.uniqueId == uniqueId ? serial + QLatin1Char(',') + path
                                                                        : QString());
  });
}

void UiCamera::getDiagnosticCount(const QString &serial, std::function<void(const QString &)> done) {
  const int index = findCameraBySerial(serial);
  if (index < 0)
    return done(QStringLiteral("0,0"));
  setCurrentCamera(index);
  if (!isSignalConnected(QMetaMethod::fromSignal(&UiCamera::getDeviceCount)))
    return done(QString());
  const QString uniqueId = deviceList[index].uniqueId;
  emit getDeviceCount([this, serial, uniqueId, done](bool read, int speakerphones, int microphones) {
    // A count that never came is not a count of zero devices.
    const Named named = deviceNamed(serial);
    done(read && named && named.device.uniqueId == uniqueId
             ? QStringLiteral("%1,%2").arg(speakerphones).arg(microphones)
             : QString());
  });
}

QString UiCamera::requestSpeakerDump(const QString &serial) {
  const int index = findCameraBySerial(serial);
  if (index < 0)
    return QStringLiteral("NODEVICE");
  // The dump is written by a speakerphone dialog that is never shown: it
  // asks the user for the file and runs the dump of the device at `index`.
  if (!speakerDumpDialog) {
    speakerDumpDialog = new UiSpeakerphoneDialog(this, deviceList[index].uniqueId, deviceList[index].deviceName);
    connect(this, &UiCamera::getSpeakerDump, speakerDumpDialog, &UiSpeakerphoneDialog::on_dumpButton_clicked);
  }
  if (!isSignalConnected(QMetaMethod::fromSignal(&UiCamera::getSpeakerDump)))
    return QStringLiteral("NOT_SUPPORT");
  if (parentWindow) {
    parentWindow->showMinimized();
    parentWindow->activateWindow();
    parentWindow->showNormal();
    parentWindow->setGeometry(QRect(0, 0, 1, 1));
    parentWindow->setFixedSize(1, 1);
  }
  // The dump starts once the window has settled, in a queued call (never a
  // nested event loop); the device's HID interface is turned to its audio
  // side on the device's own worker, just before the dump's start there.
  const QString uniqueId = deviceList[index].uniqueId;
  QTimer::singleShot(0, this, [this, uniqueId] {
    for (int i = 0; i < deviceList.size(); ++i) {
      if (deviceList[i].uniqueId != uniqueId)
        continue;
      emit getSpeakerDump(i);
      break;
    }
    if (parentWindow)
      parentWindow->hide();
  });
  return QStringLiteral("OK");
}

// ---- Bluetooth ---------------------------------------------------------------------

void UiCamera::askBluetooth(const QString &serial, const QString &missing, const QString &refused,
                            std::function<QString(IfBluetooth &, int)> work,
                            std::function<void(const QString &)> done) {
  const Named device = deviceNamed(serial);
  if (!device) {
    done(missing);
    return;
  }
  // A facade of the worker's own, on the speakerphone channel, with the
  // device's HID interface reopened for it; the worker's index is the held
  // device.
  const bool posted = devicework::run(
      device.device.uniqueId, this,
      [work = std::move(work), index = device.index](UVCZud *) {
        IfBluetooth channel(nullptr);
        channel.reOpenHid(1, index);
        channel.setMode(1);
        return work(channel, index);
      },
      [done](const QString &answer) { done(answer); });
  if (posted)
    return;
  qWarning().noquote() << "a Bluetooth request for device" << serial
                       << "refused at the budget (or the device has left): not sent";
  done(refused);
}

void UiCamera::pairBtDevice(const QString &serial, bool pair) {
  askBluetooth(
      serial, QString(), QString(),
      [pair](IfBluetooth &channel, int index) {
        if (pair) {
          channel.enablePairing(index);
          channel.startManualPairing(index);
        } else {
          channel.clearPairedDevices(index);
        }
        return QString();
      },
      [](const QString &) {});
}

void UiCamera::getPairedBtDevice(const QString &serial, std::function<void(const QString &)> done) {
  const QString none = serial + QLatin1Char(',');
  askBluetooth(
      serial, none, none,
      [none](IfBluetooth &channel, int index) {
        QString answer = none;
        int state = -1;
        channel.getPairingState(&state, index);
        if (state == 3) {
          QString first, second, unused1, unused2;
          if (channel.getZivuPairedDevices(first, second, unused1, unused2, index) == 0)
            answer += !first.isEmpty() ? first : second;
        }
        return answer;
      },
      std::move(done));
}

void UiCamera::getBluetoothSupport(const QString &serial, std::function<void(const QString &)> done) {
  const int index = findCameraBySerial(serial);
  if (index < 0) {
    done(QString());
    return;
  }
  const QString name = deviceList[index].deviceName;
  auto has = [&name](const char *word) { return name.contains(QLatin1String(word), Qt::CaseInsensitive); };
  const QString unsupported = QStringLiteral("%1,0").arg(serial);
  const bool byItem = has("TL46+") || has("TL46 Pro") || has("ZIVU63") || has("TL47");
  if (!(has("TL") || has("ZIVU")) || (!byItem && (has("TL46") || !camera))) {
    // Known by the model name alone.
    done(unsupported);
    return;
  }
  askBluetooth(
      serial, QString(), unsupported,
      [byItem, serial, facade = cameraFacade()](IfBluetooth &channel, int index) {
        int support = 0;
        if (byItem) {
          int value = -1;
          const int result = channel.getBluetoothSupport(&value, index);
          support = result == 0 && value == 0 ? 1 : 0;
        } else {
          facade->getOptionIntCmd(QStringLiteral("bt_support"), &support, true, index);
          qDebug() << "getBluetoothStatus bt_support" << support;
        }
        return QStringLiteral("%1,%2").arg(serial).arg(support);
      },
      std::move(done));
}

void UiCamera::getBluetoothStatus(const QString &serial, std::function<void(const QString &)> done) {
  askBluetooth(
      serial, QString(), QStringLiteral("%1,0").arg(serial),
      [serial](IfBluetooth &channel, int index) {
        int state = 0;
        channel.getPairingState(&state, index);
        const int linked = state != 0 ? 1 : 0;
        qDebug() << "getBluetoothStatus" << state << linked;
        return QStringLiteral("%1,%2").arg(serial).arg(linked);
      },
      std::move(done));
}

void UiCamera::setBluetoothLinkState(const QString &serial, int state) {
  const Named device = deviceNamed(serial);
  if (!device)
    return;
  const auto write = [on = state != 0, index = device.index](UVCZud *) {
    IfBluetooth channel(nullptr);
    channel.reOpenHid(1, index);
    channel.setMode(1);
    if (!on)
      return channel.disablePairing(index) == 0;
    const bool enabled = channel.enablePairing(index) == 0;
    channel.startManualPairing(index);
    return enabled;
  };
  // Pairing switched off is a stop: never refused, and sent again until the
  // device takes it.
  const QString pairing = QStringLiteral("pairing");
  if (state == 0)
    devicework::runStop(device.device.uniqueId, pairing, nullptr, write);
  else if (!devicework::runStart(device.device.uniqueId, pairing, nullptr, write))
    qWarning().noquote() << "a Bluetooth request for device" << serial
                       << "refused at the budget (or the device has left): not sent";
}

// ---- screen share ------------------------------------------------------------------

void UiCamera::startVuriShare(bool enable) {
  printf("%s enable: %d\n", "startVuriShare", enable ? 1 : 0);
  fflush(stdout);
  if (enable) {
    if (!vuriShare)
      vuriShare = IfVuriShare::create(nullptr);
  } else if (vuriShare) {
    vuriShare->stop();
    delete vuriShare;
    vuriShare = nullptr;
  }
}

QString UiCamera::getVuriShareState() {
  return vuriShare ? vuriShare->getStatus() : QStringLiteral("NOT_STARTED");
}

QString UiCamera::getVuriShareServerList() { return vuriShare ? vuriShare->getReceiverList() : QString(); }

void UiCamera::connectVuriShare(const QString &address) {
  if (!vuriShare)
    return;
  vuriShare->selectReceiver(address);
  if (UVCZud *master = masterDevice())
    master->startAudioPlayThrough();
}

bool UiCamera::inputVuriShareCode(const QString &code) { return vuriShare && vuriShare->confirmPasscode(code); }

void UiCamera::disconnectVuriShare() {
  if (!vuriShare)
    return;
  vuriShare->disconnectClicked();
  if (UVCZud *master = masterDevice())
    master->stopAudioPlayThrough();
}

void UiCamera::cancelVuriShare() {
  if (vuriShare)
    vuriShare->cancel();
}

void UiCamera::reconnectVuriShare() {
  if (vuriShare)
    vuriShare->reconnectClicked();
}

// ---- audit ----------------------------------------------------------------------------

void UiCamera::addAudit(const QString &action, const QString &value, const QString &oldValue) {
  qDebug() << "UiCamera::addAudit:" << action << AuditManager::maskSensitiveFields(value)
           << AuditManager::maskSensitiveFields(oldValue);
  emit sigAddAudit(action, value, oldValue);
}

void UiCamera::releaseAudioObjects() {
  startVuriShare(false);
  delete audioTest;
  audioTest = nullptr;
  delete bluetooth;
  bluetooth = nullptr;
}
