#include "VuriACDebugRunner.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QStandardPaths>

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include "ChildProcess.h"
#include "RegularFile.h"
#include <QUrl>

namespace {

constexpr int kRequestTimeoutMs = 30000;
constexpr int kStartTimeoutMs = 120000;
constexpr int kSmokePassBytes = 1048577;

const char *const kLogKeywords[] = {"IfRunZivuAC", "IfZivuAutoCalibration", "slotEqrResult", "DetRes", "EqrObj",
                                    "sendEqrFrame", "getacstatus", "prepareAC", "setPTZ", "hid", "ERROR", "failed"};

const char *const kReplyKeys[] = {"Reason", "AppStatus", "AutoStatus", "CameraStatus", "CameraCount", "QrCount"};

} // namespace

VuriACDebugRunner::VuriACDebugRunner(quint16 appPort, quint16 servicePort, QObject *parent)
    : QObject(parent), network(new QNetworkAccessManager(this)), appPort(appPort), servicePort(servicePort) {
  streamTimer.setSingleShot(true);
  connect(&streamTimer, &QTimer::timeout, this, [this] { finishStreamSmoke(QString()); });
}

void VuriACDebugRunner::logLine(const QString &line) {
  if (!line.isEmpty() && logHandler)
    logHandler(line);
}

QString VuriACDebugRunner::compactString(const QString &text, int maxLength) {
  static const QRegularExpression blanks(QStringLiteral(" {2,}"));
  QString compact = text;
  compact.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  compact.replace(blanks, QStringLiteral(" "));
  return compact.size() > maxLength ? compact.left(maxLength) + QStringLiteral("...") : compact;
}

bool VuriACDebugRunner::jsonResultIsTrue(const QByteArray &data, QString *reason) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(data, &error);
  if (!document.isObject()) {
    *reason = error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("JSON parse failed.");
    return false;
  }
  const QJsonObject reply = document.object();
  QStringList parts;
  for (const char *key : kReplyKeys) {
    const QJsonValue value = reply.value(QLatin1String(key));
    if (value.isUndefined())
      continue;
    const QString text = value.isString() ? value.toString() : value.toVariant().toString();
    parts.append(QLatin1String(key) + QLatin1Char('=') + text);
  }
  *reason = parts.join(QLatin1Char(' '));
  const QJsonValue result = reply.value(QLatin1String("Result"));
  const bool ok = result.isBool() ? result.toBool() : result.isDouble() && result.toDouble() != 0;
  // The service answers a request it took with a true Result even when
  // what the request asked about has failed; its words then say so.
  bool failureReported = reply.value(QLatin1String("Reason")).toString().startsWith(QLatin1String("ERROR"));
  for (const char *key : {"AppStatus", "AutoStatus", "CameraStatus"})
    failureReported = failureReported || reply.value(QLatin1String(key)).toString() == QLatin1String("ERROR");
  return ok && !failureReported;
}

void VuriACDebugRunner::get(const QString &address, int timeoutMs, const HttpCompletion &completion) {
  const QUrl url(address, QUrl::StrictMode);
  if (!url.isValid()) {
    completion(false, QByteArray(), QStringLiteral("Invalid URL."));
    return;
  }
  logLine(QStringLiteral("GET ") + address);
  QNetworkRequest request(url);
  request.setTransferTimeout(timeoutMs);
  QNetworkReply *reply = network->get(request);
  activeReply = reply;
  connect(reply, &QNetworkReply::finished, this, [this, reply, completion] {
    reply->deleteLater();
    if (activeReply == reply)
      activeReply = nullptr;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    bool ok = false;
    QString summary;
    if (status == 0 && reply->error() != QNetworkReply::NoError) {
      summary = QStringLiteral("HTTP_ERROR ") + reply->errorString();
    } else if (status == 0) {
      summary = QStringLiteral("HTTP response missing.");
    } else {
      summary = QStringLiteral("HTTP %1 bytes=%2").arg(status).arg(body.size());
      ok = status >= 200 && status < 300;
    }
    if (!body.isEmpty())
      logLine(QStringLiteral("BODY ") + compactString(QString::fromUtf8(body), 1000));
    logLine(summary);
    completion(ok, body, summary);
  });
}

void VuriACDebugRunner::runJSONResultGET(const QString &url, int timeoutMs, const Completion &completion) {
  get(url, timeoutMs, [completion](bool ok, const QByteArray &body, const QString &summary) {
    if (!ok) {
      completion(false, summary);
      return;
    }
    QString reason;
    const bool result = jsonResultIsTrue(body, &reason);
    completion(result, reason.isEmpty() ? summary : summary + QLatin1Char(' ') + reason);
  });
}

QString VuriACDebugRunner::serviceUrl(const QString &query) const {
  return QStringLiteral("http://127.0.0.1:%1/misc?%2").arg(servicePort).arg(query);
}

QString VuriACDebugRunner::cameraArgument(const QString &target) {
  return QString::fromLatin1(QUrl::toPercentEncoding(target.isEmpty() ? QStringLiteral("1") : target));
}

void VuriACDebugRunner::startAppWithQrCount(int qrCount, const Completion &completion) {
  runJSONResultGET(QStringLiteral("http://127.0.0.1:%1/misc?action=startacapp&qrnum=%2").arg(appPort).arg(qrCount),
                   kStartTimeoutMs, completion);
}

void VuriACDebugRunner::getCameraListDetails(const CountCompletion &completion) {
  get(serviceUrl(QStringLiteral("action=getcameralist")), kRequestTimeoutMs,
      [completion](bool ok, const QByteArray &body, const QString &summary) {
        if (!ok) {
          completion(false, 0, summary);
          return;
        }
        QString reason;
        const bool result = jsonResultIsTrue(body, &reason);
        const int count = QJsonDocument::fromJson(body).object().value(QLatin1String("CameraCount")).toVariant().toInt();
        completion(result, count, reason.isEmpty() ? summary : summary + QLatin1Char(' ') + reason);
      });
}

void VuriACDebugRunner::getAppStatus(const Completion &completion) {
  runJSONResultGET(serviceUrl(QStringLiteral("action=getappstatus")), kRequestTimeoutMs, completion);
}

void VuriACDebugRunner::startACWithCameraTarget(const QString &target, const Completion &completion) {
  runJSONResultGET(serviceUrl(QStringLiteral("action=startac&camidx=") + cameraArgument(target)), kRequestTimeoutMs,
                   completion);
}

void VuriACDebugRunner::getACStatusWithCameraTarget(const QString &target, const Completion &completion) {
  runJSONResultGET(serviceUrl(QStringLiteral("action=getacstatus&camidx=") + cameraArgument(target)),
                   kRequestTimeoutMs, completion);
}

void VuriACDebugRunner::getACResultWithCameraTarget(const QString &target, const Completion &completion) {
  runJSONResultGET(serviceUrl(QStringLiteral("action=getacresult&camidx=") + cameraArgument(target)),
                   kRequestTimeoutMs, completion);
}

void VuriACDebugRunner::setPTZRatio(int cameraIndex, int pan, int tilt, int zoom, const Completion &completion) {
  runJSONResultGET(serviceUrl(QStringLiteral("action=debugsetptzratio&camidx=%1&pan=%2&tilt=%3&zoom=%4&framing=1")
                                  .arg(qMax(1, cameraIndex))
                                  .arg(pan)
                                  .arg(tilt)
                                  .arg(zoom)),
                   kRequestTimeoutMs, completion);
}

void VuriACDebugRunner::getPTZ(int cameraIndex, const Completion &completion) {
  runJSONResultGET(serviceUrl(QStringLiteral("action=debuggetptz&camidx=%1").arg(qMax(1, cameraIndex))),
                   kRequestTimeoutMs, completion);
}

void VuriACDebugRunner::closeApp(const Completion &completion) {
  runJSONResultGET(serviceUrl(QStringLiteral("action=closeapp")), kRequestTimeoutMs, completion);
}

QList<quint16> VuriACDebugRunner::streamPortsForCameraTarget(const QString &target, int cameraCount) const {
  if (target.compare(QLatin1String("all"), Qt::CaseInsensitive) != 0)
    return {quint16(servicePort + qMax(1, target.toInt()))};
  QList<quint16> ports;
  for (int n = 1; n <= qMax(1, cameraCount); ++n)
    ports.append(quint16(servicePort + n));
  return ports;
}

void VuriACDebugRunner::cancelStreamSmoke() {
  streamCompletion = nullptr;
  streamTimer.stop();
  if (streamReply) {
    QNetworkReply *reply = streamReply;
    streamReply = nullptr;
    reply->abort();
    reply->deleteLater();
  }
  streamData.clear();
}

void VuriACDebugRunner::runStreamSmokeWithPort(quint16 port, int durationSeconds, const Completion &completion) {
  cancelStreamSmoke();
  const QString address = QStringLiteral("http://127.0.0.1:%1/stream").arg(port);
  logLine(QStringLiteral("GET ") + address);
  QNetworkRequest request{QUrl(address)};
  request.setTransferTimeout(qMax(5, durationSeconds + 3) * 1000);
  streamCompletion = completion;
  QNetworkReply *reply = network->get(request);
  streamReply = reply;
  connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
    if (reply == streamReply)
      streamData += reply->readAll();
  });
  connect(reply, &QNetworkReply::finished, this, [this, reply] {
    if (reply != streamReply)
      return;
    streamData += reply->readAll();
    const bool failed = reply->error() != QNetworkReply::NoError;
    finishStreamSmoke(failed ? reply->errorString() : QStringLiteral("Stream ended before timer."));
  });
  streamTimer.start(durationSeconds * 1000);
}

void VuriACDebugRunner::finishStreamSmoke(const QString &note) {
  const QByteArray data = streamData;
  const Completion completion = streamCompletion;
  cancelStreamSmoke();
  const bool boundary = data.contains("--zizizezizivaruz");
  const bool jpegHeader = data.contains("Content-Type: image/jpeg");
  const bool soi = data.contains("\xff\xd8");
  const bool pass = data.size() >= kSmokePassBytes && soi;
  QString summary;
  if (pass)
    summary = QStringLiteral("STREAM_OK bytes=%1 boundary=%2 jpegHeader=%3 soi=%4%5")
                  .arg(data.size())
                  .arg(int(boundary))
                  .arg(int(jpegHeader))
                  .arg(int(soi))
                  .arg(note.isEmpty() ? QString() : QStringLiteral(" note=") + note);
  else if (!note.isEmpty())
    summary = QStringLiteral("STREAM_FAIL bytes=%1 %2").arg(data.size()).arg(note);
  else
    summary = QStringLiteral("STREAM_FAIL bytes=%1 boundary=%2 jpegHeader=%3 soi=%4")
                  .arg(data.size())
                  .arg(int(boundary))
                  .arg(int(jpegHeader))
                  .arg(int(soi));
  logLine(summary);
  if (completion)
    completion(pass, summary);
}

void VuriACDebugRunner::runStreamSmokeWithPorts(const QList<quint16> &ports, int durationSeconds,
                                                const Completion &completion) {
  if (ports.isEmpty()) {
    completion(false, QStringLiteral("STREAM_FAIL no stream ports."));
    return;
  }
  auto run = std::make_shared<SmokeRun>(SmokeRun{ports, durationSeconds, completion, {}});
  smokeNextPort(run, 0);
}

void VuriACDebugRunner::smokeNextPort(const std::shared_ptr<SmokeRun> &run, int index) {
  if (index >= run->ports.size()) {
    run->completion(true, run->summaries.join(QStringLiteral(" | ")));
    return;
  }
  runStreamSmokeWithPort(run->ports.at(index), run->durationSeconds, [this, run, index](bool ok, const QString &summary) {
    run->summaries.append(summary);
    if (ok)
      smokeNextPort(run, index + 1);
    else
      run->completion(false, summary);
  });
}

QStringList VuriACDebugRunner::filteredLogLinesFromText(const QString &text) {
  static const QRegularExpression lineBreak(QStringLiteral("[\\r\\n]"));
  QStringList kept;
  for (const QString &line : text.split(lineBreak, Qt::SkipEmptyParts)) {
    for (const char *keyword : kLogKeywords) {
      if (line.contains(QLatin1String(keyword), Qt::CaseInsensitive)) {
        kept.append(line);
        break;
      }
    }
  }
  return kept.size() > 200 ? kept.mid(kept.size() - 200) : kept;
}

QString VuriACDebugRunner::defaultServiceLogPath() {
  QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (documents.isEmpty())
    documents = QDir::home().filePath(QStringLiteral("Documents"));
  return QDir(documents).filePath(QStringLiteral("Vuri/Vuri_Voda/log/VuriACAppLog_0.txt"));
}

QString VuriACDebugRunner::recentLogText(const QString &text, int minutes, const QDateTime &now) {
  // Each line starts with its local time stamp; a line without one belongs
  // to the line before it.
  const QDateTime since = now.addSecs(-60 * qint64(minutes));
  QStringList kept;
  bool keep = false;
  for (const QString &line : text.split(QLatin1Char('\n'))) {
    const QDateTime stamp = QDateTime::fromString(line.section(QLatin1Char(' '), 0, 0), Qt::ISODateWithMs);
    if (stamp.isValid())
      keep = stamp >= since;
    if (keep)
      kept << line;
  }
  return kept.join(QLatin1Char('\n'));
}

void VuriACDebugRunner::collectRecentLogsWithMinutes(int minutes, const Completion &completion) {
  const int m = qMax(1, minutes);
  logLine(QStringLiteral("Collecting VuriACApp logs from last %1 minute(s)").arg(m));
  const auto report = [this, completion](bool ok, const QStringList &lines) {
    for (const QString &line : lines)
      logLine(line);
    const QString summary =
        QStringLiteral("LOG_%1 matchedLines=%2").arg(ok ? QStringLiteral("OK") : QStringLiteral("FAIL")).arg(lines.size());
    logLine(summary);
    completion(ok, summary);
  };
  // The service's own log file has every line it wrote; the system journal
  // is asked only when there is none.
  QFile file(serviceLogPath);
  if (vuri::sys::openRegularFile(file, QIODevice::ReadOnly | QIODevice::Text)) {
    const QString text = QString::fromUtf8(file.readAll());
    QPointer<VuriACDebugRunner> self(this);
    QTimer::singleShot(0, this, [self, report, text, m] {
      if (self)
        report(true, filteredLogLinesFromText(recentLogText(text, m, QDateTime::currentDateTime())));
    });
    return;
  }
  auto *tool = new vuri::sys::ChildProcess(this);
  connect(tool, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
          [this, tool, report](int exitCode, QProcess::ExitStatus status) {
    tool->deleteLater();
    const QStringList lines = filteredLogLinesFromText(QString::fromUtf8(tool->readAllStandardOutput()));
    const QString errors = QString::fromUtf8(tool->readAllStandardError());
    if (!errors.isEmpty())
      logLine(compactString(errors, 1000));
    report(status == QProcess::NormalExit && exitCode == 0, lines);
  });
  connect(tool, &QProcess::errorOccurred, this, [this, tool, completion](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart)
      return;
    tool->deleteLater();
    const QString summary = QStringLiteral("log show failed: ") + tool->errorString();
    logLine(summary);
    completion(false, summary);
  });
  tool->start(QStringLiteral("journalctl"), {QStringLiteral("_COMM=VuriACApp"), QStringLiteral("--since"),
                                             QStringLiteral("-%1min").arg(m), QStringLiteral("-o"),
                                             QStringLiteral("short"), QStringLiteral("--no-pager")});
}

void VuriACDebugRunner::runAfterDelay(int ms, const std::function<void()> &work) { QTimer::singleShot(ms, work); }

void VuriACDebugRunner::finishFullCheck(const Completion &completion, bool ok, const QString &summary) {
  running = false;
  logLine(ok ? QStringLiteral("END full VuriACApp check OK") : QStringLiteral("END full VuriACApp check FAIL"));
  completion(ok, summary);
}

void VuriACDebugRunner::runFullCheck(int qrCount, const QString &cameraTarget, const Completion &completion) {
  if (running) {
    completion(false, QStringLiteral("Runner is already running."));
    return;
  }
  running = true;
  logLine(QStringLiteral("BEGIN full VuriACApp check"));
  // Each step goes on only while the check was not cancelled meanwhile.
  const QPointer<VuriACDebugRunner> self(this);
  const auto step = [self, completion](bool ok, const QString &summary, const std::function<void()> &next) {
    if (!self || !self->running)
      return;
    if (!ok)
      self->finishFullCheck(completion, false, summary);
    else
      next();
  };
  startAppWithQrCount(qrCount, [=](bool ok, const QString &summary) {
    step(ok, summary, [=] {
      runAfterDelay(1000, [=] {
        if (!self || !self->running)
          return;
        self->getCameraListDetails([=](bool listed, int count, const QString &listSummary) {
          step(listed, listSummary, [=] {
            self->runStreamSmokeWithPorts(self->streamPortsForCameraTarget(cameraTarget, count), 3,
                                          [=](bool streamed, const QString &streamSummary) {
              step(streamed, streamSummary, [=] {
                self->startACWithCameraTarget(cameraTarget, [=](bool started, const QString &startSummary) {
                  step(started, startSummary, [=] {
                    runAfterDelay(1000, [=] {
                      if (!self || !self->running)
                        return;
                      const auto afterStatus = [=](bool statusOk, const QString &statusSummary) {
                        step(statusOk, statusSummary, [=] {
                          self->collectRecentLogsWithMinutes(5, [=](bool logged, const QString &logSummary) {
                            if (!self || !self->running)
                              return;
                            self->finishFullCheck(
                                completion, logged,
                                logged ? QStringLiteral("Full check completed. VuriACApp is left running for "
                                                        "stream/result inspection.")
                                       : logSummary);
                          });
                        });
                      };
                      if (cameraTarget.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0)
                        self->getAppStatus(afterStatus);
                      else
                        self->getACStatusWithCameraTarget(cameraTarget, afterStatus);
                    });
                  });
                });
              });
            });
          });
        });
      });
    });
  });
}

void VuriACDebugRunner::cancel() {
  // Cleared first, so a full check waiting on the aborted request ends quietly.
  running = false;
  if (activeReply)
    activeReply->abort();
  cancelStreamSmoke();
  logLine(QStringLiteral("CANCEL"));
}
