#include "UpdateController.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSet>
#include <QTemporaryFile>
#include <RavikZudFWUpdater.h>
#include <quarlo/httprequest.h>
#include <quarlo/httpresponse.h>
#include <vuridevices/backend.h>

#include "BigData.h"
#include "RegularFile.h"
#include "UVCZudManager.h"
#include "WebApiReply.h"
#include "ZudAgent.h"

namespace {

constexpr int kUserProcessEvent = 0x11000002;
constexpr int kSerialTestProductId = 1382;

// Names of uploads being written: two uploads never write one file at once.
QMutex uploadsLock;
QSet<QString> uploadsInProgress;

QString textParameter(const quarlo::HttpRequest &request, const char *name) {
  QByteArray bytes = request.getParameter(name);
  const int nul = bytes.indexOf('\0');
  return QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
}

void answer(quarlo::HttpResponse &response, const QString &json) {
  writeJsonReply(response, json);
  qDebug().noquote() << "[agent]" << json;
}

void answerJson(quarlo::HttpResponse &response, const QJsonObject &object, bool local8Bit, bool log) {
  const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Indented);
  response.setHeader("Content-Type", "application/json");
  response.write(local8Bit ? QString::fromUtf8(text).toLocal8Bit() : text, true);
  if (log)
    qDebug().noquote() << "[agent]" << QString::fromUtf8(text);
}

QString statusWord(int status) {
  switch (status) {
  case -2: return QStringLiteral("WriteFailed");
  case -1: return QStringLiteral("Fail");
  case 0: return QStringLiteral("Idle");
  case 1: return QStringLiteral("Updating");
  case 2: return QStringLiteral("RebootWaiting");
  case 3: return QStringLiteral("Success");
  default: return QStringLiteral("Unknown");
  }
}

// Quit was disabled when the upload arrived: a start that did not happen
// must not leave it so.
void allowQuitAgain(ZudAgent *agent) { agent->sendCmd(ZudAgent::CMD_SET_EXIT_DISABLE, QStringLiteral("0"), 0, 3000); }

} // namespace

UpdateController::UpdateController() : bigData(BigData::getInstance()) {}

QString UpdateController::testImagePath() { return ZudAgent::firmwareUploadFolder() + QStringLiteral("FWUpdateTest.dat"); }

void UpdateController::reportUpdate(const QString &label) {
  ZudAgent *agent = ZudAgent::getInstance();
  const QString camera = agent->getCurrentUvcId();
  connect(this, &UpdateController::sendCommand, bigData, &BigData::receiveCommand);
  emit sendCommand(kUserProcessEvent, QStringLiteral("system"), QStringLiteral("Firmware Update"),
                   agent->toApiCameraName(camera), camera, agent->getCameraFwVersion(camera), label, -1);
  disconnect(this, &UpdateController::sendCommand, bigData, &BigData::receiveCommand);
}

QString UpdateController::storeUpload(quarlo::HttpRequest &request, const char *part) {
  qDebug().noquote() << "[agent]uploaded filename:" << QString::fromUtf8(request.getParameter("filename"));
  const QString name = textParameter(request, "filename");
  // One plain name inside the upload folder, nothing else.
  if (name.isEmpty() || QFileInfo(name).fileName() != name || name.startsWith(QLatin1Char('.')) ||
      name.contains(QLatin1Char('\\'))) {
    qDebug().noquote() << "[agent]unable to save file, name refused:" << name;
    return QString();
  }
  const QString folder = ZudAgent::firmwareUploadFolder();
  QDir().mkpath(folder);
  const QString path = folder + name;
  {
    QMutexLocker lock(&uploadsLock);
    if (uploadsInProgress.contains(name)) {
      qDebug().noquote() << "[agent]unable to save file, being written:" << path;
      return QString();
    }
    uploadsInProgress.insert(name);
  }
  // Something other than a regular file under the name (a named pipe would
  // hold this thread and the name for ever) is left alone: the upload fails.
  QFile target(path);
  const bool stored = vuri::sys::openRegularFile(target, QIODevice::WriteOnly | QIODevice::Truncate);
  if (!stored) {
    qDebug().noquote() << "[agent]unable to save file, path:" << path;
  } else if (QTemporaryFile *upload = request.getUploadedFile(part)) {
    qDebug().noquote() << "[agent]uploaded file size:" << upload->size();
    upload->seek(0);
    while (!upload->atEnd()) {
      const QByteArray block = upload->read(65536);
      if (block.isEmpty())
        break;
      target.write(block);
    }
  }
  target.close();
  QMutexLocker lock(&uploadsLock);
  uploadsInProgress.remove(name);
  return stored ? QStringLiteral("FILE:") + path : QString();
}

void UpdateController::service(quarlo::HttpRequest &request, quarlo::HttpResponse &response) {
  ZudAgent *agent = ZudAgent::getInstance();
  if (!agent->checkAccess(request, response))
    return;
  QByteArray action = request.getParameter("action");
  if (action.indexOf('\0') >= 0)
    action.truncate(action.indexOf('\0'));
  const auto ok = [] { return ZudAgent::makeJsonReply(QStringLiteral("OK"), true); };
  const auto refuseWhileUpdating = [&] {
    if (!UVCZudManager::getInstance()->remoteFirmwareUpdating)
      return false;
    writeJsonReply(response, ZudAgent::makeJsonReply(QStringLiteral("BUSY"), false));
    qDebug() << "\033[91m" << QStringLiteral("FW is updateing, unable to run %1!!").arg(QString::fromLatin1(action))
             << "\033[0m";
    return true;
  };

  if (action == "checkupdate") {
    agent->emitCheckUpdate();
    answer(response, ok());
  } else if (action == "fwautoupdate") {
    const QString busy = agent->getBusyReply();
    if (busy.isEmpty())
      agent->runZudFwUpdate(agent->getCurrentUvcId(), QString(), false);
    reportUpdate(QStringLiteral("Firmware Update: Auto"));
    answer(response, busy.isEmpty() ? ok() : busy);
  } else if (action == "fwmanualupdate") {
    const QString busy = agent->getBusyReply();
    if (!busy.isEmpty()) {
      allowQuitAgain(agent);
      return answer(response, busy);
    }
    reportUpdate(QStringLiteral("Firmware Update: Manual"));
    const QString source = storeUpload(request, "fwFile");
    if (source.isEmpty()) {
      allowQuitAgain(agent);
      return answer(response, ZudAgent::makeJsonReply(QStringLiteral("Fail"), false));
    }
    if (agent->runZudFwUpdate(agent->getCurrentUvcId(), source, false) != QLatin1String("OK"))
      allowQuitAgain(agent);
    answer(response, ok());
  } else if (action == "getstatus") {
    answer(response, agent->getFwUpdateStatus());
  } else if (action == "hmispauto" || action == "hmispmanual") {
    const QString device = textParameter(request, "devid");
    if (refuseWhileUpdating())
      return;
    const QString busy = agent->getBusyReply();
    if (!busy.isEmpty())
      return answer(response, busy);
    QString source;
    if (action == "hmispmanual") {
      source = storeUpload(request, "fwfile");
      if (source.isEmpty()) {
        allowQuitAgain(agent);
        return answer(response, ZudAgent::makeJsonReply(QStringLiteral("ERROR_UPLOAD_FILE"), false));
      }
      qDebug().noquote() << "FW path:" << source;
    }
    const QString started = agent->runZudFwUpdate(device, source, true);
    if (started != QLatin1String("OK"))
      allowQuitAgain(agent);
    answer(response, started == QLatin1String("OK") ? ok() : ZudAgent::makeJsonReply(started, false));
  } else if (action == "hmgetispstatus") {
    answer(response, agent->getHalmFwUpdateStatus());
  } else if (action == "swstartupdate") {
    answer(response, agent->runAppUpdate() == 0 ? ok() : ZudAgent::makeJsonReply(QStringLiteral("FAIL"), false));
  } else if (action == "getswstatus") {
    answer(response, agent->getAppUpdateStatus());
  } else if (action == "kscstartupdate") {
    answer(response, agent->runZezUpdate() == 0 ? ok() : ZudAgent::makeJsonReply(QStringLiteral("FAIL"), false));
  } else if (action == "ksccancelupdate") {
    agent->sendCmd(ZudAgent::CMD_CANCEL_ZEZ_UPDATE, QString(), 0, 3000);
    answer(response, ok());
  } else if (action == "getkscstatus") {
    answer(response, agent->getZezUpdateStatus());
  } else if (action == "fwupdatetest" || action == "getstatustest" || action == "setCameraInfo") {
    serialTestAction(action, response);
  } else if (action == "hmreboot") {
    const QString device = textParameter(request, "devid");
    if (refuseWhileUpdating())
      return;
    const QString reply = agent->sendCmd(ZudAgent::CMD_SET_PXDEVICE_REBOOT, device, 1, 3000);
    answer(response, reply == QLatin1String("OK") ? ok() : ZudAgent::makeJsonReply(reply, false));
  } else {
    answerUnknownAction(request, response, "update");
  }
}

void UpdateController::serialTestAction(const QByteArray &action, quarlo::HttpResponse &response) {
  RavikZudFWUpdater *updater = RavikZudFWUpdater::getInstance();
  const QString key = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
  if (action == "fwupdatetest") {
    const bool busy = updater->isBusy();
    if (!busy) {
      QString image = testImagePath();
      updater->startUpdateFirmware(image);
    }
    answerJson(response,
               {{"Key", key}, {"Reason", busy ? "UPDATING" : "OK"}, {"Result", !busy}}, false, false);
  } else if (action == "getstatustest") {
    answerJson(response, {{"Key", key}, {"Status", statusWord(updater->getStatus())}, {"Progress", updater->getProgress()}},
               true, true);
  } else {
    RavikZudFWUpdater::RavikCameraInfo info;
    info.vendorId = vuridev::kMakerVendorId;
    info.productId = kSerialTestProductId;
    info.updateTarget = 0;
    const bool accepted = updater->setCameraInfo(info);
    qDebug() << "The device with PID" << kSerialTestProductId
             << (updater->isFWSerialPortUpdateSupported(kSerialTestProductId) ? "supports" : "does not support")
             << "firmware update via serial port.";
    qDebug() << "The device with PID" << kSerialTestProductId
             << (updater->isRavikDevice(kSerialTestProductId) ? "is" : "is not") << "a Ravik device.";
    qDebug() << "Firmware Type for PID" << QStringLiteral("0x%1").arg(kSerialTestProductId, 4, 16, QLatin1Char('0'))
             << "is" << updater->getFirmwareType(kSerialTestProductId);
    answerJson(response, {{"success", accepted}}, false, false);
  }
}

void UpdateController::serviceNotice(const QString &notice) {
  if (notice == QLatin1String("FW Update Start"))
    ZudAgent::getInstance()->sendCmd(ZudAgent::CMD_SET_EXIT_DISABLE, QString(), 0, 3000);
}
