// The camera window's part of updates: application packages downloaded and
// installed, the firmware reminder after the update list arrived, and the
// firmware updates ordered by central management (which camera, how the
// update's progress is weighted, whether a camera takes the reboot and log
// commands).
#include <QApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QTimer>
#include <QtConcurrent>
#include <RavikZudFWUpdater.h>

#include "AgentConfig.h"
#include "AppInstall.h"
#include "AppLog.h"
#include "DeviceWork.h"
#include "IfCamera.h"
#include "RegularFile.h"
#include "IfStream.h"
#include "PackageArchive.h"
#include "UVCZud.h"
#include "UVCZudManager.h"
#include "LibraryHelper.h"
#include "UiCamera.h"
#include "ZudAgent.h"
#include "UiFirmwareUpdateDialog.h"

QString UiCamera::getZudUpdateProportion(QString serial) {
  // A "U" marks the relay box of the camera with that serial number.
  const bool relay = serial.contains(QLatin1Char('U'));
  serial.remove(QLatin1Char('U'));
  for (int i = 0; i < deviceList.size(); ++i) {
    QString listed = deviceList[i].serialNumber;
    if (listed.isEmpty()) {
      if (UVCZud *zud = UVCZudManager::getInstance()->getUVCZudInstance(i))
        listed = zud->getDeviceSN();
    }
    if (listed != serial)
      continue;
    // The weights of the camera being updated, current or not.
    const QString name = deviceList[i].deviceName;
    QString shares;
    if (name.contains(QLatin1String("RH63HI")) || name.contains(QLatin1String("RH64")) ||
        name.contains(QLatin1String("TL46+")))
      shares = QStringLiteral(",30,30,40");
    else if (name.contains(QLatin1String("RH45")) || name.contains(QLatin1String("RH63")))
      shares = QStringLiteral(",10,90,0");
    else if (RavikZudFWUpdater::getInstance()->isRavikDevice(deviceList[i].productId) || relay)
      shares = QStringLiteral(",20,0,80");
    else
      shares = QStringLiteral(",20,40,40");
    return serial + shares;
  }
  return QStringLiteral("FAIL");
}

// The answers come from the facts kept since the camera's plug-in: the
// central-management list asks them of every camera each time. -1 while a
// listed camera's facts are not in yet (or are to be read again): the
// question is asked again, never answered with a "no" nobody read.
int UiCamera::getRebootSupport(const QString &serial) { return commandSupport(serial, false); }

int UiCamera::getLogSupport(const QString &serial) { return commandSupport(serial, true); }

int UiCamera::commandSupport(const QString &serial, bool log) {
  bool unknown = false;
  for (int i = 0; camera && i < deviceList.size(); ++i) {
    if (deviceList[i].serialNumber != serial)
      continue;
    // Only cameras take these commands: another device's "no" needs no read.
    const QString &name = deviceList[i].deviceName;
    if (!isVideoDevice(name) || name.contains(QLatin1String("Varerevi"), Qt::CaseInsensitive))
      continue;
    DeviceFacts facts;
    if (!factsOf(i, &facts) || factsAgain.contains(deviceList[i].uniqueId)) {
      unknown = true;
      continue;
    }
    if (log ? facts.takesLog : facts.takesReboot)
      return 1;
  }
  return unknown ? -1 : 0;
}

// ---- application update ------------------------------------------------------

namespace {

const char kAppInfo[] = "voda_app_info";
const char kConfig[] = "CONFIG";

// Whether dotted version a is lower than b, field by field as numbers: text
// order would put 1.0.0.10 before 1.0.0.9 and hide newer firmware.
bool olderThan(const QString &a, const QString &b) { return UiFirmwareUpdateDialog::compareVersions(a, b) < 0; }

// An empty part counts as lower than any version that is not empty.
bool partLower(const QString &part, const QString &version) {
  if (part.isEmpty())
    return !version.isEmpty();
  return olderThan(part, version);
}

int versionField(const QString &version, int number) {
  return version.section(QLatin1Char('.'), number - 1, number - 1).toInt();
}

} // namespace

void UiCamera::onAppUpdate(QString url, int type) {
  if (url.isEmpty())
    return;
  const QUrl address(url);
  // Packages come only from the host of the configured update list, over
  // https with the certificate checked: a caller cannot have the program
  // install code from anywhere else.
  const QString host = UiFirmwareUpdateDialog::downloadHost();
  if (address.scheme() != QLatin1String("https") || host.isEmpty() || address.host() != host) {
    qWarning().noquote() << "Update package refused: not from the update server:" << address.host();
    if (type == 3)
      emit UpdateZEZPercentage(-2);
    else
      emit appUpdateFailed();
    return;
  }
  // The downloader stores the file under one plain segment of the address.
  updateFilePath = IfFirmwareDownloader::dataFolder() + IfFirmwareDownloader::fileNameOf(address);
  remoteIsp = type;
  firmwareDownloader.setWaitMode(false);
  firmwareDownloader.startDownload(address, false);
}

void UiCamera::onCancelUpdate() { firmwareDownloader.onCancelDownloading(); }

void UiCamera::onSaveFileToDisk(bool status, int phase) {
  if (remoteIsp == 3) {
    installAddOnPackage(status);
  } else if (remoteIsp == 2) {
    installAppPackage(status);
  } else if (phase == 1 && status) {
    checkFirmwareReminder();
  }
}

void UiCamera::installAppPackage(bool downloaded) {
  const QString folder = IfFirmwareDownloader::dataFolder();
  QString base = QFileInfo(updateFilePath).completeBaseName();
  if (base.endsWith(QLatin1String("_mac"), Qt::CaseInsensitive))
    base.chop(4);
  const QString package = QDir(folder).filePath(base + QStringLiteral(".pkg"));
  // The package is installed by the program itself, and only into the
  // installation that the settings or the program's bundle name.
  const QString root = appinstall::installRoot(QCoreApplication::applicationDirPath());
  qDebug().noquote() << "tarCmd: tar -xjf" << updateFilePath << "-C" << folder;
  qDebug().noquote() << "installCmd: install" << package << "into" << (root.isEmpty() ? QStringLiteral("(none)") : root);

  auto report = [this, downloaded, package](int extracted, int installed) {
    qWarning().noquote() << "Software update installer launch failed:"
                         << "download status" << (downloaded ? "true" : "false") << "extract result" << extracted
                         << "package path" << package << "package exists" << (QFile::exists(package) ? "true" : "false")
                         << "install result" << installed;
    remoteIsp = 0;
    emit appUpdateFailed();
  };
  if (!downloaded) {
    report(-1, -1);
    return;
  }
  // Unpacking and installing run off the GUI thread so that the web API and
  // the window keep answering meanwhile.
  const QString archive = updateFilePath;
  // Code is installed only when it is the package the update list vouched for.
  const QString expected = ZudAgent::getInstance()->getAppChecksum().trimmed().toLower();
  struct Outcome {
    int extracted = -1;
    int installed = -1;
  };
  auto *watcher = new QFutureWatcher<Outcome>(this);
  connect(watcher, &QFutureWatcher<Outcome>::finished, this, [this, watcher, report] {
    const Outcome outcome = watcher->result();
    watcher->deleteLater();
    if (outcome.extracted != 0 || outcome.installed != 0) {
      report(outcome.extracted, outcome.installed);
      return;
    }
    // Only an installation that went through counts as an update at the
    // next start.
    QDir().mkpath(appDataFolder());
    QFile marker(appUpdatedMarkerPath());
    if (vuri::sys::openRegularFile(marker, QIODevice::WriteOnly))
      marker.close();
    remoteIsp = 0;
    QTimer::singleShot(1000, qApp, &QCoreApplication::quit);
  });
  watcher->setFuture(QtConcurrent::run([archive, folder, package, root, expected] {
    Outcome outcome;
    QString why;
    QFile downloadedFile(archive);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (expected.isEmpty() || !vuri::sys::openRegularFile(downloadedFile, QIODevice::ReadOnly) || !hash.addData(&downloadedFile) ||
        QString::fromLatin1(hash.result().toHex()) != expected) {
      qWarning().noquote() << "Update package:" << (expected.isEmpty() ? "the update list gives no checksum"
                                                                       : "its checksum differs from the update list's");
      return outcome;
    }
    downloadedFile.close();
    outcome.extracted = packagearchive::extractInto(packagearchive::Format::Bzip2Tar, archive, folder, &why) ? 0 : 1;
    if (outcome.extracted != 0) {
      qWarning().noquote() << "Update package:" << why;
      return outcome;
    }
    if (!QFile::exists(package))
      return outcome;
    outcome.installed = appinstall::installArchive(package, root, &why) ? 0 : 1;
    if (outcome.installed != 0)
      qWarning().noquote() << "Update package not installed:" << why;
    return outcome;
  }));
}

void UiCamera::installAddOnPackage(bool downloaded) {
  if (!downloaded) {
    emit UpdateZEZPercentage(-2);
    return;
  }
  emit UpdateZEZPercentage(0);
  if (!libraryHelper)
    libraryHelper = new LibraryHelper;
  // The archiver and the progress run on their threads; the window polls
  // them on a timer so that it and the web API keep answering meanwhile.
  // The entry count and the checksum come from the add-on list's last check.
  const ZudAgent *agent = ZudAgent::getInstance();
  libraryHelper->setParms(updateFilePath, QCoreApplication::applicationDirPath() + QStringLiteral("/RazozaAIPackage/"),
                          agent->getZezCheckResult());
  libraryHelper->setChecksum(agent->getZezChecksum());
  libraryHelper->runStatus();
  libraryHelper->startInstall();
  auto *poll = new QTimer(this);
  auto *polls = new int(0);
  connect(poll, &QTimer::timeout, this, [this, poll, polls] {
    const int progress = libraryHelper->getProgress();
    const bool done = !libraryHelper->isInstalling();
    if (!done && ++*polls < 500) {
      emit UpdateZEZPercentage(std::min(progress, 98));
      return;
    }
    poll->stop();
    poll->deleteLater();
    delete polls;
    libraryHelper->waitInstall();
    const bool installed = libraryHelper->installResult() == RunInstall::Installed;
    if (!installed)
      qWarning() << "AI add-on package not installed:" << libraryHelper->installResult();
    emit UpdateZEZPercentage(installed ? -1 : -2);
    remoteIsp = 0;
    QFile::remove(updateFilePath);
  });
  poll->start(500);
}

void UiCamera::checkFirmwareReminder() {
  // The current device's version (and an expansion speakerphone's part
  // versions) are read on its worker, one read owed at a time; the reminder
  // follows when they come, while the device is still the current one.
  const QString uniqueId = currentDevice.uniqueId;
  const QString name = currentDeviceName();
  const bool expansion = name.contains(QLatin1String("ZIVU63"), Qt::CaseInsensitive) ||
                         name.contains(QLatin1String("KD61 Pro"), Qt::CaseInsensitive);
  struct Read {
    QString version;
    QString parts[3];
  };
  reminderRead.ask(
      uniqueId, this,
      [expansion](UVCZud *zud) {
        Read read;
        read.version = IfFirmwareDownloader::firmwareVersionOf(zud);
        if (expansion && !read.version.isEmpty())
          IfFirmwareDownloader::partVersionsOf(zud, read.parts[0], read.parts[1], read.parts[2]);
        return read;
      },
      [this, uniqueId, name](const Read &read) {
        if (read.version.isEmpty() || currentDevice.uniqueId != uniqueId || currentDeviceName() != name)
          return;
        remindOfFirmware(read.version, read.parts);
      },
      [this] { checkFirmwareReminder(); });
}

void UiCamera::remindOfFirmware(const QString &current, const QString (&parts)[3]) {
  QString lastKnown = iniSettings.value(kAppInfo, kConfig, QStringLiteral("latestKnown"), QStringLiteral("0")).toString();
  const bool remind =
      iniSettings.value(kAppInfo, kConfig, QStringLiteral("remind"), QStringLiteral("0")).toString() != QLatin1String("No");
  if (lastKnown == QLatin1String("0"))
    lastKnown = current;

  const QString name = currentDeviceName();
  firmwareUpdateDialog->currentDevice = {currentDevice.productId, current, name};
  const QString listVersion = firmwareUpdateDialog->readConfig(QStringLiteral("Version"));
  iniSettings.setValue(kAppInfo, kConfig, QStringLiteral("latestKnown"), listVersion);
  const int third = versionField(current, 3), fourth = versionField(current, 4);
  QString target = listVersion;

  const bool expansion = name.contains(QLatin1String("ZIVU63"), Qt::CaseInsensitive) ||
                         name.contains(QLatin1String("KD61 Pro"), Qt::CaseInsensitive);
  QString lowestPart, expVersion;
  if (expansion) {
    lowestPart = iniSettings.value(kAppInfo, kConfig, QStringLiteral("latestKnownExp"), QStringLiteral("0")).toString();
    if (!parts[0].isEmpty())
      lowestPart = parts[0];
    for (int i = 1; i < 3; ++i)
      if (!parts[i].isEmpty() && olderThan(parts[i], lowestPart))
        lowestPart = parts[i];
    expVersion = UiFirmwareUpdateDialog::readExpansionConfig(QStringLiteral("Version"));
    iniSettings.setValue(kAppInfo, kConfig, QStringLiteral("latestKnownExp"), expVersion);
    const bool anyPart = !parts[0].isEmpty() || !parts[1].isEmpty() || !parts[2].isEmpty();
    const bool outdated = partLower(parts[0], expVersion) || partLower(parts[1], expVersion) ||
                          partLower(parts[2], expVersion);
    // An outdated expansion part lets the gate below pass.
    if (anyPart && outdated)
      target = current.left(current.lastIndexOf(QLatin1Char('.')) + 1) + QString::number(fourth + 1);
  }
  if (name.isEmpty())
    return;
  if (name.contains(QLatin1String("ZIVU61")) && third == 1 && fourth < 26)
    return;
  if (!olderThan(current, target))
    return;
  if (!expansion) {
    if (listVersion == lastKnown) {
      if (!remind)
        return;
    } else {
      // A newer list version turns the reminder back on.
      iniSettings.setValue(kAppInfo, kConfig, QStringLiteral("remind"), QStringLiteral("Yes"));
    }
    if (parentWindow)
      parentWindow->show();
    firmwareUpdateDialog->checkNewFirmware();
    QTimer::singleShot(1000, this, &UiCamera::showAutoUpdateDialog);
    return;
  }
  if (expVersion != lowestPart || olderThan(current, listVersion)) {
    if (parentWindow)
      parentWindow->show();
    firmwareUpdateDialog->checkNewFirmware();
  }
}

void UiCamera::showAutoUpdateDialog() { firmwareUpdateDialog->show(); }

void UiCamera::onSilentUpdate(QString serial, QString url) {
  // The marker letter "J" names the relay box in front of that camera; the
  // camera report also names a relay box by a leading "U".
  bool relay = false;
  if (serial.contains(QLatin1Char('J'), Qt::CaseInsensitive)) {
    relay = true;
    serial.remove(QLatin1Char('J'));
  } else if (serial.startsWith(QLatin1Char('U'))) {
    relay = true;
    serial.remove(0, 1);
  }
  for (int i = 0; i < deviceList.size(); ++i) {
    QString listed = deviceList[i].serialNumber;
    if (listed.isEmpty()) {
      UVCZud *zud = UVCZudManager::getInstance()->getUVCZudInstance(i);
      listed = zud ? zud->getDeviceSN() : QString();
    }
    if (listed.isEmpty() || listed != serial)
      continue;
    // While the agent's stream 0 runs on another camera, that stream goes on
    // and the current device stays as it is. The stream's camera is the one
    // it was started for, which a read that made another device current
    // does not change. The camera being updated ends its streams as an
    // unplugged camera does, with the agent told.
    const QString streamed =
        mainStreamCamera.serialNumber.isEmpty() ? currentDevice.serialNumber : mainStreamCamera.serialNumber;
    const bool streamOnOther = remoteAccess && streamed != listed;
    if (remoteAccess && !streamOnOther) {
      startVideo(listed, 0, false, 0, 0, 0);
      if (!remoteAccess)
        emit sendVideoStop();
    }
    if (secondStream && wideCamera.serialNumber == listed)
      endWideStream();
    if (!streamOnOther) {
      setCurrentCamera(i);
      remoteAccess = false;
      if (!cameraViewOn) {
        if (masterStream)
          masterStream->stopPreview();
        previewStarted = false;
      }
    }
    // The updated camera's own name: it need not be the current camera.
    QString name = deviceList[i].deviceName;
    if (relay)
      name += QStringLiteral("QN7");
    firmwareUpdateDialog->currentDevice = {deviceList[i].productId, QString(), name};
    emit silentUpdate(name, url, i);
    return;
  }
}
