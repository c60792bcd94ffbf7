// The camera list cache: parsing the core's camera text, the current camera,
// change flags, the address watch, firmware-update reports and plug events.
#include <QDebug>
#include <QHash>
#include <QNetworkInterface>
#include <QThread>
#include <algorithm>
#include <cstdio>

#include "ZudAgent.h"

namespace {

constexpr int kFieldsPerCamera = 16;

// The address field of a network-settings answer
// ("serial,mode,address,mask,gateway,dns"); empty when it has none.
QString addressOf(const QString &reply) {
  const QStringList fields = reply.split(QLatin1Char(','));
  return fields.size() >= 3 ? fields.at(2) : QString();
}

QString translateStatus(const QString &status) {
  if (status == QLatin1String("READY"))
    return QStringLiteral("Ready");
  if (status == QLatin1String("BUSY"))
    return QStringLiteral("Used");
  if (status == QLatin1String("UPDATING"))
    return QStringLiteral("Updating");
  return status;
}

AgentCameraInfo parseCamera(const QStringList &f, int base, bool busy) {
  AgentCameraInfo c;
  c.UvcId = f.at(base);
  c.DevModel = f.at(base + 1);
  c.FwType = f.at(base + 2);
  c.ProductTag = f.at(base + 3);
  c.FwVer = f.at(base + 4);
  c.Status = translateStatus(f.at(base + 5));
  int *numbers[] = {&c.VideoSupport, &c.AudioSupport, &c.NetworkSupport, &c.AISupport,
                    &c.PresetLevel,  &c.DiagImageSupport, &c.AILevel};
  for (int i = 0; i < 7; ++i)
    *numbers[i] = f.at(base + 6 + i).toInt();
  c.SupportIsp = f.at(base + 13).toInt() != 0;
  c.IpAddress = f.at(base + 14);
  c.MacAddress = f.at(base + 15);
  c.Progress = busy ? 0 : 100;
  return c;
}

} // namespace

void ZudAgent::setOtaFirmwareList(const QList<OtaFirmwareEntry> &list) {
  QMutexLocker lock(&cameraLock);
  otaFirmwareList = list;
}

QList<OtaFirmwareEntry> ZudAgent::otaFirmwares() const {
  QMutexLocker lock(&cameraLock);
  return otaFirmwareList;
}

void ZudAgent::refreshCameraList(const QString &text) {
  const QStringList fields = text.split(QLatin1Char(','));
  const int n = text.isEmpty() ? 0 : fields.size() / kFieldsPerCamera;
  bool countChanged = false;
  if (firstListDone && n != cameraCount) {
    qDebug() << "[agent]camera count changed, emit device changed event!(new:" << n
             << "/old:" << cameraCount << ")";
    countChanged = true;
  }
  cameraCount = n;

  QList<AgentCameraInfo> fresh;
  {
    QMutexLocker lock(&cameraLock);
    for (int i = 0; i < n; ++i) {
      AgentCameraInfo camera = parseCamera(fields, i * kFieldsPerCamera, busy);
      if (camera.DevModel.isEmpty())
        continue;
      for (const OtaFirmwareEntry &entry : qAsConst(otaFirmwareList)) {
        if (entry.productTag == camera.ProductTag && entry.sectionCode == camera.FwType) {
          camera.OtaFwVer = entry.version;
          camera.ForceUpdateStartVer = entry.forceUpdateStartVersion;
          camera.ForceUpdateEndVer = entry.forceUpdateEndVersion;
          break;
        }
      }
      // A running update keeps its progress across list refreshes.
      bool listedBefore = false;
      for (const AgentCameraInfo &old : qAsConst(cameras)) {
        if (old.UvcId == camera.UvcId) {
          listedBefore = true;
          camera.PanMin = old.PanMin;
          camera.PanMax = old.PanMax;
          camera.TiltMin = old.TiltMin;
          camera.TiltMax = old.TiltMax;
          camera.ZoomMin = old.ZoomMin;
          camera.ZoomMax = old.ZoomMax;
          if (old.UvcId == updatingUvcId) {
            camera.Progress = old.Progress;
            camera.DownloadProgress = old.DownloadProgress;
            camera.UploadProgress = old.UploadProgress;
            camera.UpdateProgress = old.UpdateProgress;
            camera.DownloadWeight = old.DownloadWeight;
            camera.UploadWeight = old.UploadWeight;
            camera.UpdateWeight = old.UpdateWeight;
          }
          if (camera.SupportReboot < 0)
            camera.SupportReboot = old.SupportReboot;
          if (camera.SupportGetLog < 0)
            camera.SupportGetLog = old.SupportGetLog;
        }
      }
      // The updated camera back from its restart: its record tells how the
      // update ended, or how far it had come, never a success it did not have.
      if (!listedBefore && !updatingUvcId.isEmpty() && camera.UvcId == updatingUvcId)
        camera.Progress = fwOutcome ? *fwOutcome : fwProgressHighWater;
      fresh.append(camera);
    }
    cameras = fresh;
    if (!cameras.isEmpty() && currentUvcId.isEmpty()) {
      currentUvcId = cameras.first().UvcId;
      qDebug() << "[agent]current UvcId (changed by list updated(1)):" << currentUvcId;
    } else if (cameras.size() == 1 && !busy && currentUvcId != cameras.first().UvcId) {
      currentUvcId = cameras.first().UvcId;
      qDebug() << "[agent]current UvcId (changed by list updated(2)):" << currentUvcId;
    }
  }

  // An application update closes the cameras before it installs: the
  // manager is not told that they went away while the update runs.
  const bool emptiedDuringAppUpdate = n == 0 && appUpdateRunning;
  if (countChanged || deviceChangePending) {
    quietDeviceChange = false;
    qDebug() << "[agent]Emit device changed event, set HTTP flag ture!";
    httpDeviceChanged = true;
    deviceChangePending = false;
    if (!emptiedDuringAppUpdate)
      emit deviceChanged();
  } else if (quietDeviceChange && !emptiedDuringAppUpdate) {
    quietDeviceChange = false;
    emit deviceChanged();
  }
  if (!firstListDone) {
    firstListDone = true;
    emit firstInfoCompleted();
  }
}

QList<AgentCameraInfo> ZudAgent::cameraList() const {
  QMutexLocker lock(&cameraLock);
  return cameras;
}

QString ZudAgent::getCurrentUvcId() const {
  QMutexLocker lock(&cameraLock);
  return currentUvcId;
}

void ZudAgent::setCurrentUvcId(const QString &id) {
  QMutexLocker lock(&cameraLock);
  currentUvcId = id;
  qDebug() << "[agent]current UvcId (changed by API set):" << id;
}

QString ZudAgent::getCurrentCameraIp() { return addressOf(sendCmd(CMD_GET_NETWORK, getCurrentUvcId(), 1, 3000)); }

void ZudAgent::readCurrentCameraIp(std::function<void(const QString &)> then) {
  if (QThread::currentThread() != thread()) {
    then(getCurrentCameraIp());
    return;
  }
  sendCmdThen(CMD_GET_NETWORK, getCurrentUvcId(), 3000,
              [then = std::move(then)](const QString &reply) { then(addressOf(reply)); });
}

bool ZudAgent::takeHttpDeviceChanged() {
  {
    QMutexLocker lock(&accessLock);
    lastWebRequest.touch();
  }
  if (!httpDeviceChanged.exchange(false))
    return false;
  qDebug() << "[agent]emit device changed event to HTTP!";
  return true;
}

QString ZudAgent::toApiCameraName(const QString &uvcId) const {
  QString model;
  {
    QMutexLocker lock(&cameraLock);
    for (const AgentCameraInfo &c : cameras) {
      if (c.UvcId == uvcId) {
        model = c.DevModel;
        break;
      }
    }
  }
  if (model == QLatin1String("RH21 Content Camera"))
    model = QStringLiteral("RH21CT");
  model.replace(QLatin1Char('+'), QLatin1String("PLUS"));
  model.remove(QLatin1Char(' '));
  return model.toUpper();
}

QString ZudAgent::getCameraFwVersion(const QString &uvcId) const {
  QMutexLocker lock(&cameraLock);
  for (const AgentCameraInfo &c : cameras) {
    if (c.UvcId == uvcId)
      return c.FwVer;
  }
  return QString();
}

int ZudAgent::indexOfCamera(const QString &uvcId) const {
  QMutexLocker lock(&cameraLock);
  for (int i = 0; i < cameras.size(); ++i) {
    if (cameras.at(i).UvcId == uvcId)
      return i;
  }
  return -1;
}

void ZudAgent::updateRebootLogSupport() {
  // "-1": the core has not read the camera's answer yet; it is asked again
  // at the next list rather than kept as a "no" nobody read.
  const auto support = [this](int cmd, const QString &uvcId) {
    const QString answer = sendCmd(cmd, uvcId, 10, 3000);
    return answer == QLatin1String("1") ? 1 : answer == QLatin1String("-1") ? -1 : 0;
  };
  for (const AgentCameraInfo &camera : cameraList()) {
    int reboot = camera.SupportReboot;
    int log = camera.SupportGetLog;
    if (reboot == -1)
      reboot = support(CMD_GET_REBOOT_SUPPORT, camera.UvcId);
    if (log == -1)
      log = support(CMD_GET_LOG_SUPPORT, camera.UvcId);
    QMutexLocker lock(&cameraLock);
    for (AgentCameraInfo &c : cameras) {
      if (c.UvcId == camera.UvcId) {
        c.SupportReboot = reboot;
        c.SupportGetLog = log;
      }
    }
  }
}

void ZudAgent::onFpsTimer() {
  ++networkTicks;
  // One read at a time: a camera slower than the tick holds back only the
  // watch's next read.
  if (networkReadPending)
    return;
  networkReadPending = true;
  readCurrentCameraIp([this](const QString &ip) {
    networkReadPending = false;
    onWatchedCameraIp(ip);
  });
}

void ZudAgent::onWatchedCameraIp(const QString &ip) {
  bool keepRunning = networkTicks <= 100;
  QString oldIp;
  {
    QMutexLocker lock(&cameraLock);
    oldIp = lastCameraIp;
  }
  // A camera that gives no address (one restarting after a reset) has not
  // changed it.
  if (!ip.isEmpty() && ip != oldIp) {
    qDebug() << "[agent]device IP address changed, set HTTP flag device changed event to ture, old:"
             << oldIp << "new:" << ip;
    ++ipChangeCount;
    {
      QMutexLocker lock(&cameraLock);
      for (AgentCameraInfo &c : cameras) {
        if (c.UvcId == currentUvcId) {
          lastCameraIp = ip;
          c.IpAddress = ip;
          break;
        }
      }
    }
    sendCmd(CMD_GET_ALLCAM_INFO, QString(), 0, 3000);
    httpDeviceChanged = true;
    keepRunning = keepRunning && ipChangeCount != 2;
  }
  if (!keepRunning) {
    qDebug() << "[agent]stop timer!";
    if (networkTimer)
      networkTimer->stop();
    ipChangeCount = 0;
  }
}

void ZudAgent::onPlugEvent() {
  std::printf("[debug] Receive camera plug event!\n");
  std::fflush(stdout);
  qDebug() << "[agent]Receive camera plug event!";
  deviceChangePending = true;
  {
    QMutexLocker lock(&cameraLock);
    lastCameraIp.clear();
  }
  sendCmd(CMD_GET_ALLCAM_INFO, QString(), 0, 3000);
}

void ZudAgent::followCoreUpdate(const QStringList &fields) {
  const QString uvcId = fields.value(1);
  if (uvcId.isEmpty())
    return;
  qDebug() << "[agent]camera FW update started in the window:" << uvcId;
  QMutexLocker lock(&cameraLock);
  updatingUvcId = uvcId;
  fwOutcome.reset();
  fwProgressHighWater = 0;
  fwUpdateByHalm = false;
  fwFirstReportSeen = false;
  zudFwFromFile = 0;
  zudFwDownloading = false;
  fwStartedMs = monotonicMs();
  for (AgentCameraInfo &c : cameras) {
    if (c.UvcId != uvcId)
      continue;
    c.Progress = 0;
    c.DownloadProgress = c.UploadProgress = c.UpdateProgress = 0;
    if (fields.size() >= 5) {
      c.DownloadWeight = fields.at(2).toInt();
      c.UploadWeight = fields.at(3).toInt();
      c.UpdateWeight = fields.at(4).toInt();
    }
  }
}

void ZudAgent::onZudUpdateReport(const QString &t) {
  fwStartAcknowledged = true;
  if (t.startsWith(QLatin1String("STARTED,"))) {
    followCoreUpdate(t.split(QLatin1Char(',')));
    return;
  }
  // The camera's record shows how the update ended before the list is read
  // again: the core reads every device on this thread, and a status query
  // meanwhile must find the update finished, not neither running nor done.
  markZudUpdateReport(t);
  if (t == QLatin1String("SUCCESS")) {
    qDebug() << "[agent]Receive camera FW update completed event, set HTTP flag device changed event to ture";
    sendCmd(CMD_GET_ALLCAM_INFO, QString(), 0, 3000);
    deviceChangePending = true;
    httpDeviceChanged = true;
  }
}

void ZudAgent::markZudUpdateReport(const QString &t) {
  enum class After { Nothing, Finished, FirstReport } after = After::Nothing;
  static const QHash<QString, int> finalCodes{
      {QStringLiteral("SUCCESS"), 100},       {QStringLiteral("LATEST"), -1},
      {QStringLiteral("FAILED"), -2},         {QStringLiteral("WRONG_FW"), -3},
      {QStringLiteral("CANT_DOWNGRADE"), -4}, {QStringLiteral("DOWNLOAD_FAILED"), -5},
      {QStringLiteral("WRITE_FAILED"), -6}};
  {
    QMutexLocker lock(&cameraLock);
    const auto outcome = finalCodes.constFind(t);
    if (outcome != finalCodes.cend()) {
      fwOutcome = *outcome;
      // The core clears its one updating flag, which its list reports for
      // every device, before it says how an update ended: however it ended,
      // no device is listed as updating any more.
      for (AgentCameraInfo &camera : cameras)
        if (camera.Status == QLatin1String("Updating"))
          camera.Status = QStringLiteral("Ready");
    }
    AgentCameraInfo *c = nullptr;
    for (AgentCameraInfo &camera : cameras) {
      if (camera.UvcId == updatingUvcId) {
        c = &camera;
        break;
      }
    }
    if (!c)
      return;
    auto clearPhases = [c] { c->DownloadProgress = c->UploadProgress = c->UpdateProgress = 0; };
    auto endWith = [&](int code) {
      c->Progress = code;
      zudFwDownloading = false;
      fwUpdateByHalm = false;
      clearPhases();
    };
    if (t == QLatin1String("SUCCESS")) {
      c->Progress = 100;
      fwUpdateByHalm = false;
      clearPhases();
      c->Status = QStringLiteral("Ready");
    } else if (t == QLatin1String("LATEST")) {
      c->Progress = -1;
      zudFwDownloading = false;
      fwUpdateByHalm = false;
      c->Status = QStringLiteral("Ready");
      fwFirstReportSeen = true;
      after = After::Finished;
    } else if (t == QLatin1String("FAILED")) {
      endWith(-2);
    } else if (t == QLatin1String("WRONG_FW")) {
      endWith(-3);
    } else if (t == QLatin1String("CANT_DOWNGRADE")) {
      endWith(-4);
    } else if (t == QLatin1String("DOWNLOAD_FAILED")) {
      endWith(-5);
    } else if (t == QLatin1String("WRITE_FAILED")) {
      endWith(-6);
    } else {
      const QStringList parts = t.split(QLatin1Char(','));
      const QString phase = parts.at(0);
      const int p = parts.size() > 1 ? parts.at(1).toInt() : 0;
      int phaseValue = 0;
      if (phase == QLatin1String("DOWNLOADING")) {
        c->DownloadProgress = p;
      } else if (phase == QLatin1String("UPLOADING")) {
        zudFwDownloading = false;
        c->UploadProgress = p;
        phaseValue = p;
      } else if (phase == QLatin1String("UPDATING")) {
        c->UpdateProgress = p;
        phaseValue = p;
      }
      c->Status = QStringLiteral("Updating");
      if (c->Progress <= 99) {
        // 100 is the core's "SUCCESS" alone: a running update whose phases
        // are all done still waits for the camera to come back.
        c->Progress = std::min(99, c->DownloadProgress * c->DownloadWeight / 100 + 1 +
                                       (c->UploadWeight + c->UpdateWeight) * phaseValue / 100);
        if (c->Progress < fwProgressHighWater)
          c->Progress = fwProgressHighWater;
        else
          fwProgressHighWater = c->Progress;
      }
      if (!fwFirstReportSeen.exchange(true))
        after = After::FirstReport;
    }
  }
  if (after == After::Finished) {
    emit updateZudFwFinished();
  } else if (after == After::FirstReport) {
    if (fwUpdateByHalm) {
      qDebug() << "[agent]Run FW update by Halm, set HTTP flag device changed event to ture!";
      httpDeviceChanged = true;
      emit updateZudFwFinished();
    } else {
      emit deviceChanged();
    }
  }
}

QString ZudAgent::getIpAddresses() {
  QStringList kept;
  for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
    const auto flags = iface.flags();
    if (!(flags & QNetworkInterface::IsUp) || (flags & QNetworkInterface::IsLoopBack))
      continue;
    for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
      const QString text = entry.ip().toString();
      if (iface.hardwareAddress() == QLatin1String("00:00:00:00:00:00") || !text.contains(QLatin1Char('.')))
        continue;
      if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol && text != QLatin1String("127.0.0.1") &&
          !text.contains(QLatin1String("169.254.")))
        kept << text;
    }
  }
  return kept.join(QStringLiteral(", "));
}

QString ZudAgent::getIPandMacAddress() {
  QStringList macs, addresses, names;
  for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
    qDebug() << "MacAddress:" << iface.hardwareAddress();
    if (iface.type() != QNetworkInterface::Ethernet || (iface.flags() & QNetworkInterface::IsLoopBack))
      continue;
    macs << iface.hardwareAddress();
    names << iface.humanReadableName();
    for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
      const QString text = entry.ip().toString();
      if (iface.hardwareAddress() == QLatin1String("00:00:00:00:00:00") ||
          entry.ip().protocol() != QAbstractSocket::IPv4Protocol || text == QLatin1String("127.0.0.1"))
        continue;
      addresses << (text.contains(QLatin1String("169.254.")) ? QString() : text);
    }
  }
  const QString result = macs.join(QStringLiteral(", ")) + QLatin1Char('|') +
                         addresses.join(QStringLiteral(", ")) + QLatin1Char('|') +
                         names.join(QStringLiteral(", "));
  qDebug() << "getIPandMacAddress:" << result;
  return result;
}
