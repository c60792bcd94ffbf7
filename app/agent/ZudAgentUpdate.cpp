// Update orchestration: application, add-on package and camera firmware
// updates started through the core, their progress notices and status.
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include "AgentConfig.h"
#include "AppLog.h"
#include "ZudAgent.h"

namespace {

// A firmware update start that the core has not taken up (by reporting busy
// or progress) within this time is no longer taken to be running.
constexpr qint64 kFwStartGraceMs = 10000;
// The core says it is ready again just before it reports how the update
// ended; within this time of that, an update without its final word is
// still ending, not failed.
constexpr qint64 kFwEndGraceMs = 10000;

QString statusJson(const QString &status, int progress) {
  const QJsonObject object{
      {QStringLiteral("Key"), QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"))},
      {QStringLiteral("Status"), status},
      {QStringLiteral("Progress"), progress}};
  return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

} // namespace

void ZudAgent::emitCheckUpdate() { emit checkUpdate(); }

void ZudAgent::emitCheckZEZUpdate() { emit checkZEZUpdate(); }

void ZudAgent::setAppUpdateCheckResult(const QString &version, const QString &package,
                                       const QString &sha256) {
  QMutexLocker lock(&stateLock);
  latestAppVersion = version;
  latestAppPackage = package;
  appChecksum = sha256;
}

QString ZudAgent::getAppChecksum() const {
  QMutexLocker lock(&stateLock);
  return appChecksum;
}

QString ZudAgent::getLatestAppVersion() const {
  QMutexLocker lock(&stateLock);
  return latestAppVersion;
}

void ZudAgent::setZezUpdateCheckResult(const QString &version, const QString &package, int state,
                                       const QString &sha256) {
  QMutexLocker lock(&stateLock);
  latestZezVersion = version;
  latestZezPackage = package;
  zezCheckResult = state;
  zezChecksum = sha256;
}

int ZudAgent::getZezCheckResult() const {
  QMutexLocker lock(&stateLock);
  return zezCheckResult;
}

QString ZudAgent::getZezChecksum() const {
  QMutexLocker lock(&stateLock);
  return zezChecksum;
}

QString ZudAgent::getLatestZezVersion() const {
  QMutexLocker lock(&stateLock);
  return latestZezVersion;
}

void ZudAgent::setFwDownloadHost(const QString &host) {
  QMutexLocker lock(&stateLock);
  fwDownloadHost = host;
}

QString ZudAgent::firmwareUploadFolder() { return appDataFolder() + QStringLiteral("upload/"); }

int ZudAgent::runAppUpdate() {
  QString package;
  {
    QMutexLocker lock(&stateLock);
    package = latestAppPackage;
  }
  if (package.isEmpty())
    return -1;
  appUpdateProgress = 0;
  appUpdateFailed = false;
  // The camera window writes the "updated" marker once the package has
  // installed; a download or install that fails must not report an update.
  sendCmd(CMD_RUN_APP_UPDATE, package, 0, 3000);
  return 0;
}

void ZudAgent::onAppUpdateProgress(const QString &text) {
  const QStringList parts = text.split(QLatin1Char(','));
  if (parts.size() > 1 && parts.at(0) == QLatin1String("DOWNLOADING"))
    appUpdateProgress = parts.at(1).toInt();
  else if (parts.at(0) == QLatin1String("FAILED"))
    appUpdateFailed = true;
  qDebug().noquote() << QStringLiteral("[agent]app update progress:%1").arg(appUpdateProgress);
}

QString ZudAgent::getAppUpdateStatus() const {
  // A package the camera window did not install reads "Fail" until the next
  // start of an update.
  return statusJson(appUpdateFailed ? QStringLiteral("Fail") : QStringLiteral("Downloading"), appUpdateProgress);
}

int ZudAgent::runZezUpdate() {
  QString package;
  {
    QMutexLocker lock(&stateLock);
    package = latestZezPackage;
    zezUpdateState = QStringLiteral("Downloading");
  }
  appUpdateProgress = 0;
  zezUpdateProgress = 0;
  sendCmd(CMD_RUN_ZEZ_UPDATE, package, 0, 3000);
  return 0;
}

void ZudAgent::onZezUpdateProgress(const QString &text) {
  const QStringList parts = text.split(QLatin1Char(','));
  if (parts.size() > 1 && parts.at(0) == QLatin1String("UPDATING")) {
    QMutexLocker lock(&stateLock);
    zezUpdateState = QStringLiteral("Updating");
    zezUpdateProgress = parts.at(1).toInt();
  }
  qDebug().noquote() << QStringLiteral("[agent]app update progress:%1").arg(zezUpdateProgress);
}

QString ZudAgent::getZezUpdateStatus() const {
  QString state;
  {
    QMutexLocker lock(&stateLock);
    state = zezUpdateState;
  }
  const int progress = state == QLatin1String("Downloading") ? appUpdateProgress : zezUpdateProgress;
  return statusJson(state, progress);
}

int ZudAgent::getListChangeState() {
  int expected = 1;
  if (appUpdated.compare_exchange_strong(expected, 0))
    return 1;
  QMutexLocker lock(&accessLock);
  return videoMode == 4 && sessionState == 2 ? 2 : 0;
}

QString ZudAgent::runZudFwUpdate(const QString &uvcId, const QString &fwPath, bool byHalm) {
  if (indexOfCamera(uvcId) < 0)
    return QStringLiteral("ERROR_DEVID");
  QString path;
  int fromFile = 0;
  bool downloading = false;
  if (fwPath.isEmpty()) {
    downloading = true;
  } else if (fwPath.contains(QLatin1String("FILE:"))) {
    // Only an uploaded file may be written to a camera.
    const QFileInfo file(QString(fwPath).remove(QStringLiteral("FILE:")));
    const QString uploads = QFileInfo(firmwareUploadFolder()).canonicalFilePath();
    if (!file.isFile() || uploads.isEmpty() ||
        !file.canonicalFilePath().startsWith(uploads + QLatin1Char('/'))) {
      qDebug() << "[agent]firmware file refused, not an uploaded file:" << file.filePath();
      return QStringLiteral("FAILED");
    }
    path = file.canonicalFilePath();
    fromFile = 1;
  } else {
    QString host;
    {
      QMutexLocker lock(&stateLock);
      host = fwDownloadHost;
    }
    if (host.isEmpty()) {
      qDebug() << "[agent]no firmware download host known, update refused";
      return QStringLiteral("FAILED");
    }
    path = QStringLiteral("https://%1/%2").arg(host, fwPath);
  }

  {
    QMutexLocker lock(&cameraLock);
    updatingUvcId = uvcId;
    fwOutcome.reset();
  }
  const QString reply = sendCmd(CMD_GET_ZUD_UPDATE_PROPORTION, uvcId, 1, 5000);
  const QStringList weights = reply.split(QLatin1Char(','));
  const bool usable = !reply.isEmpty() && reply != QLatin1String("FAIL") && weights.size() >= 4;
  {
    // The list may have been rebuilt during the wait: find the camera again.
    QMutexLocker lock(&cameraLock);
    for (AgentCameraInfo &c : cameras) {
      if (c.UvcId != uvcId)
        continue;
      if (!usable) {
        c.Progress = -2;
      } else {
        c.Progress = 0;
        c.DownloadWeight = weights.at(1).toInt();
        c.UploadWeight = weights.at(2).toInt();
        c.UpdateWeight = weights.at(3).toInt();
      }
    }
    if (usable)
      fwProgressHighWater = 0;
  }
  if (!usable) {
    qDebug() << "[agent]proportion is empty or FAIL! send failed message to server!";
    emit updateZudFwFailed();
    return QStringLiteral("FAILED");
  }
  fwUpdateByHalm = byHalm;
  fwFirstReportSeen = false;
  zudFwFromFile = fromFile;
  if (downloading)
    zudFwDownloading = true;
  fwStartedMs = monotonicMs();
  fwStartAcknowledged = false;
  sendCmd(CMD_RUN_ZUD_UPDATE, uvcId + QLatin1Char(',') + path, 0, 3000);
  return QStringLiteral("OK");
}

QString ZudAgent::updatingCameraId() const {
  QMutexLocker lock(&cameraLock);
  return updatingUvcId;
}

int ZudAgent::indexOfUpdatingCamera() {
  QMutexLocker lock(&cameraLock);
  for (int i = 0; i < cameras.size(); ++i) {
    if (cameras.at(i).UvcId == updatingUvcId) {
      updatingModel = cameras.at(i).ProductTag;
      return i;
    }
  }
  return -1;
}

int ZudAgent::getZudFwUpdateState(int mode, int *download, int *upload, int *update) {
  QMutexLocker lock(&cameraLock);
  const AgentCameraInfo *c = nullptr;
  for (const AgentCameraInfo &camera : cameras) {
    if (camera.UvcId == updatingUvcId) {
      c = &camera;
      updatingModel = camera.ProductTag;
      break;
    }
  }
  if (!c) {
    if (updatingModel == QLatin1String("Ravik"))
      return -6;
    qDebug() << "[agent]FWUPDATE_RESULT_INVALID_INDEX";
    return -10;
  }
  if (download) {
    *download = c->DownloadProgress;
    *upload = c->UploadProgress;
    *update = c->UpdateProgress;
  }
  // A finished update stays finished, also for an uploaded file.
  if (c->Progress >= 0 && c->Progress < 100 && mode == 1)
    return c->UpdateProgress != 0 ? c->UpdateProgress : c->UploadProgress;
  return c->Progress;
}

// The words of a firmware update's state in one of the two vocabularies: the
// web page's and the central manager's.
struct ZudAgent::FwStatusWords {
  const char *failed, *writeFailed, *downloadFailed, *cantDowngrade, *wrongFirmware, *latest;
  const char *done;
  int doneProgress;
  const char *updating;
  bool downloadingCounts; // a download in progress counts as updating
};

QString ZudAgent::fwUpdateStatus(const FwStatusWords &words) {
  int d = 0, u = 0, p = 0;
  const int e = getZudFwUpdateState(zudFwFromFile, &d, &u, &p);
  qDebug() << "[agent]dl:" << d << " ul:" << u << " up:" << p << " total:" << e;
  const qint64 now = monotonicMs();
  const bool starting = !fwStartAcknowledged && now - fwStartedMs < kFwStartGraceMs;
  const bool running = busy || starting || (words.downloadingCounts && zudFwDownloading);
  // A final word is given only once the update has ended: the core has
  // reported it, or it has been ready for a while without reporting one.
  const bool ending = !busy && fwStartAcknowledged && now - fwReadyAtMs < kFwEndGraceMs;
  auto word = [](const char *text) { return QString::fromLatin1(text); };
  auto updating = [&](int progress) { return statusJson(word(words.updating), progress); };
  auto lastProgress = [this] {
    QMutexLocker lock(&cameraLock);
    return fwProgressHighWater;
  };
  switch (e) {
  case -10:
  case -6:
    // A camera restarting into its new firmware is missing from the list
    // while the core still runs the update.
    if (busy && indexOfUpdatingCamera() < 0)
      return updating(lastProgress());
    return statusJson(word(e == -6 ? words.writeFailed : words.failed), 0);
  case -2: return statusJson(word(words.failed), 0);
  case -5: return statusJson(word(words.downloadFailed), 0);
  case -4: return statusJson(word(words.cantDowngrade), 0);
  case -3: return statusJson(word(words.wrongFirmware), 0);
  case -1: return statusJson(word(words.latest), 0);
  case 100: return statusJson(word(words.done), words.doneProgress);
  default:
    if (running || ending)
      return updating(e);
    // Not running and never reported finished: the update did not happen.
    return statusJson(word(words.failed), 0);
  }
}

QString ZudAgent::getFwUpdateStatus() {
  static const FwStatusWords words{"Fail",    "WriteFailed", "DownloadFailed", "CantDowngrade", "WrongFW",
                                   "Latest",  "Success",     0,                "Updating",      false};
  return fwUpdateStatus(words);
}

QString ZudAgent::getHalmFwUpdateStatus() {
  static const FwStatusWords words{"ERROR_FAILED",  "ERROR_WRITE_FAILED", "ERROR_DOWNLOAD_FAILED",
                                   "ERROR_CANT_DOWNGRADE", "ERROR_WRONGFW", "LATEST",
                                   "ISP_DONE",      100,                  "UPDATING",
                                   true};
  return fwUpdateStatus(words);
}
