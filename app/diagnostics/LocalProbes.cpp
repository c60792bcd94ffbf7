#include "LocalProbes.h"

#include "TestStorage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTextCodec>
#include <QUrlQuery>
#include <iterator>

namespace {

constexpr int kLogTimeoutMs = 128000;
constexpr int kDeviceTimeoutMs = 35000;
constexpr int kZoomTimeoutMs = 15000;

bool isSuccess(int status) { return status >= 200 && status < 300; }

// A JSON value as it prints in a line.
QString printed(const QJsonValue &value) {
  if (value.isString())
    return value.toString();
  if (value.isBool())
    return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
  if (value.isDouble())
    return QString::number(value.toDouble());
  const QJsonDocument document =
      value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
  return QString::fromUtf8(document.toJson(QJsonDocument::Compact));
}

struct ZoomProbe {
  const char *label;
  const char *action;
  const char *selector;  // null: none
  const char *valueKey;
};

const ZoomProbe kZoomProbes[] = {{"ptz_z_ratio_s", "getcmd", "ptz_z_ratio_s", "Value"},
                                 {"ptz_z_ratio", "getcmd", "ptz_z_ratio", "Value"},
                                 {"GetPTZPosition", "GetPTZPosition", nullptr, "PTZPosition"}};

} // namespace

LocalProbes::LocalProbes(quint16 port, QObject *parent)
    : QObject(parent), network(new QNetworkAccessManager(this)), port(port) {}

void LocalProbes::store(const QString &line) {
  TestStorage::shared()->addMessageForType(TestStorageHid, MessageObject(QStringLiteral("HM GetLog"), line));
}

QString LocalProbes::bodyPreview(const QByteArray &body, const QString &contentType) {
  if (body.isEmpty())
    return QStringLiteral("empty body");
  const QString type = contentType.toLower();
  if (!type.contains(QLatin1String("text/")) && !type.contains(QLatin1String("json")))
    return QStringLiteral("non-text body");
  QTextCodec::ConverterState state;
  const QString text = QTextCodec::codecForName("UTF-8")->toUnicode(body.constData(), body.size(), &state);
  if (state.invalidChars > 0 || text.isEmpty())
    return QStringLiteral("unreadable text body");
  return text.size() <= 240 ? text : text.left(240) + QStringLiteral("...");
}

QString LocalProbes::logFileName(const QString &contentDisposition) {
  const int at = contentDisposition.indexOf(QLatin1String("filename="), 0, Qt::CaseInsensitive);
  QString name;
  if (at >= 0) {
    name = contentDisposition.mid(at + 9).section(QLatin1Char(';'), 0, 0);
    const QString trimmable = QStringLiteral(" \t\r\n\"'");
    while (!name.isEmpty() && trimmable.contains(name.front()))
      name.remove(0, 1);
    while (!name.isEmpty() && trimmable.contains(name.back()))
      name.chop(1);
    name = name.section(QLatin1Char('/'), -1);
  }
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
    return QStringLiteral("fwLog.tar.gz");
  return name;
}

void LocalProbes::get(const QString &path, const QList<QPair<QString, QString>> &query, int timeoutMs,
                      const QString &requestLine, const Handler &handler) {
  QUrl url;
  url.setScheme(QStringLiteral("http"));
  url.setHost(QStringLiteral("127.0.0.1"));
  url.setPort(port);
  url.setPath(path);
  QUrlQuery items;
  items.setQueryItems(query);
  url.setQuery(items);
  if (!requestLine.isEmpty())
    store(requestLine.arg(url.toString()));
  QNetworkRequest request(url);
  request.setTransferTimeout(timeoutMs);
  QNetworkReply *reply = network->get(request);
  connect(reply, &QNetworkReply::finished, this, [reply, handler] {
    Answer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.contentType = QString::fromLatin1(reply->rawHeader("Content-Type"));
    answer.contentDisposition = QString::fromLatin1(reply->rawHeader("Content-Disposition"));
    answer.body = reply->readAll();
    // An HTTP error status is an answer; only a failed exchange is a transport error.
    if (answer.status == 0 && reply->error() != QNetworkReply::NoError)
      answer.transportError = reply->errorString();
    reply->deleteLater();
    handler(answer);
  });
}

void LocalProbes::getHMDeviceLog(const QString &deviceId) {
  const QString id = deviceId.trimmed();
  if (id.isEmpty()) {
    store(QStringLiteral("Request not sent: enter an HM Device ID first."));
    emit finished();
    return;
  }
  get(QStringLiteral("/diag"), {{QStringLiteral("action"), QStringLiteral("hmgetlog")}, {QStringLiteral("devid"), id}},
      kLogTimeoutMs, QStringLiteral("Request: %1"), [this](const Answer &answer) {
        handleLog(answer);
        emit finished();
      });
}

void LocalProbes::handleLog(const Answer &answer) {
  if (!answer.transportError.isEmpty()) {
    store(QStringLiteral("Failure: transport error: %1").arg(answer.transportError));
    return;
  }
  if (answer.status == 0) {
    store(QStringLiteral("Failure: HTTP response missing."));
    return;
  }
  const bool gzip = isSuccess(answer.status) && answer.contentType.contains(QLatin1String("application/gzip")) &&
                    answer.body.size() > 2 && answer.body.startsWith("\x1f\x8b");
  if (!gzip) {
    store(QStringLiteral("Failure: HTTP %1 content-type=%2 bytes=%3 body=%4")
              .arg(answer.status)
              .arg(answer.contentType.isEmpty() ? QStringLiteral("missing") : answer.contentType)
              .arg(answer.body.size())
              .arg(bodyPreview(answer.body, answer.contentType)));
    return;
  }
  const QString name = logFileName(answer.contentDisposition);
  const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  if (downloads.isEmpty() || !QDir().mkpath(downloads)) {
    store(QStringLiteral("Failure: Downloads directory is unavailable."));
    return;
  }
  const QFileInfo info(name);
  const QString stem = info.completeBaseName();
  const QString extension = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
  QString error;
  for (int n = 0; n < 1000; ++n) {
    const QString candidate = n == 0 ? name : QStringLiteral("%1-%2%3").arg(stem).arg(n).arg(extension);
    QFile file(QDir(downloads).filePath(candidate));
    // NewOnly refuses an existing file, so nothing is ever overwritten.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
      if (!file.exists())
        error = file.errorString();
      continue;
    }
    if (file.write(answer.body) != answer.body.size()) {
      error = file.errorString();
      file.remove();
      continue;
    }
    store(QStringLiteral("HTTP %1 filename=%2 bytes=%3").arg(answer.status).arg(candidate).arg(answer.body.size()));
    store(QStringLiteral("Success: received a gzip device-log archive."));
    store(QStringLiteral("Saved: %1").arg(file.fileName()));
    return;
  }
  store(QStringLiteral("Failure: HTTP %1 could not save %2 (%3 bytes): %4")
            .arg(answer.status)
            .arg(name)
            .arg(answer.body.size())
            .arg(error.isEmpty() ? QStringLiteral("no unused filename available") : error));
}

void LocalProbes::getHMDeviceSupport(const QString &deviceId) {
  const QString id = deviceId.trimmed();
  if (id.isEmpty()) {
    store(QStringLiteral("Support request not sent: enter an HM Device ID first."));
    emit finished();
    return;
  }
  get(QStringLiteral("/list"), {{QStringLiteral("action"), QStringLiteral("hmgetlist")}}, kDeviceTimeoutMs,
      QStringLiteral("Support request: %1"), [this, id](const Answer &answer) {
        const auto line = [&]() -> QString {
          if (!answer.transportError.isEmpty())
            return QStringLiteral("Support failure: transport error: %1").arg(answer.transportError);
          if (!isSuccess(answer.status))
            return QStringLiteral("Support failure: HTTP %1 body=%2")
                .arg(answer.status)
                .arg(bodyPreview(answer.body, answer.contentType));
          QJsonParseError parse{};
          const QJsonDocument document = QJsonDocument::fromJson(answer.body, &parse);
          if (!document.isObject() || !document.object().value(QLatin1String("List")).isArray())
            return QStringLiteral("Support failure: malformed JSON: %1")
                .arg(parse.error != QJsonParseError::NoError ? parse.errorString() : QStringLiteral("List is missing"));
          for (const QJsonValue &entry : document.object().value(QLatin1String("List")).toArray()) {
            const QJsonObject device = entry.toObject();
            if (device.value(QLatin1String("DevId")).toString() != id || !device.value(QLatin1String("DevId")).isString())
              continue;
            const QJsonObject capability = device.value(QLatin1String("Capability")).toObject();
            const char *keys[] = {"SupportIsp", "SupportReboot", "SupportGetLog"};
            for (const char *key : keys) {
              const QJsonValue value = capability.value(QLatin1String(key));
              if (value.isUndefined() || value.isNull())
                return QStringLiteral("Support failure: capability data is missing required values.");
            }
            const QJsonValue model = device.value(QLatin1String("DevModel"));
            return QStringLiteral("Support DevId=%1 Model=%2 SupportIsp=%3 SupportReboot=%4 SupportGetLog=%5")
                .arg(id, model.isString() ? model.toString() : QStringLiteral("unknown"),
                     printed(capability.value(QLatin1String("SupportIsp"))),
                     printed(capability.value(QLatin1String("SupportReboot"))),
                     printed(capability.value(QLatin1String("SupportGetLog"))));
          }
          return QStringLiteral("Support failure: no HM device matches DevId %1.").arg(id);
        };
        store(line());
        emit finished();
      });
}

void LocalProbes::rebootHMDevice(const QString &deviceId) {
  const QString id = deviceId.trimmed();
  if (id.isEmpty()) {
    store(QStringLiteral("Reboot request not sent: enter an HM Device ID first."));
    emit finished();
    return;
  }
  get(QStringLiteral("/update"), {{QStringLiteral("action"), QStringLiteral("hmreboot")}, {QStringLiteral("devid"), id}},
      kDeviceTimeoutMs, QStringLiteral("Reboot request: %1"), [this](const Answer &answer) {
        const auto line = [&]() -> QString {
          if (!answer.transportError.isEmpty())
            return QStringLiteral("Reboot failure: transport error: %1").arg(answer.transportError);
          if (!isSuccess(answer.status))
            return QStringLiteral("Reboot failure: HTTP %1 body=%2")
                .arg(answer.status)
                .arg(bodyPreview(answer.body, answer.contentType));
          QJsonParseError parse{};
          const QJsonObject reply = QJsonDocument::fromJson(answer.body, &parse).object();
          const QJsonValue result = reply.value(QLatin1String("Result"));
          const QJsonValue reason = reply.value(QLatin1String("Reason"));
          if ((!result.isBool() && !result.isDouble()) || !reason.isString())
            return QStringLiteral("Reboot failure: malformed JSON: %1")
                .arg(parse.error != QJsonParseError::NoError ? parse.errorString()
                                                             : QStringLiteral("Result or Reason is missing"));
          const bool ok = result.isBool() ? result.toBool() : result.toDouble() != 0;
          return QString::fromLatin1(ok ? "Reboot result: Result=%1 Reason=%2" : "Reboot failure: Result=%1 Reason=%2")
              .arg(printed(result), reason.toString());
        };
        store(line());
        emit finished();
      });
}

void LocalProbes::getCameraZoom(const QString &cameraSN) {
  const QString serial = cameraSN.trimmed();
  if (serial.isEmpty()) {
    store(QStringLiteral("Camera Zoom request not sent: enter a Camera SN first."));
    emit finished();
    return;
  }
  store(QStringLiteral("Camera Zoom request: SN=%1 (local JV read-only probes).").arg(serial));
  runZoomProbe(0, serial);
}

void LocalProbes::runZoomProbe(int index, const QString &cameraSN) {
  if (index >= int(std::size(kZoomProbes))) {
    emit finished();
    return;
  }
  const ZoomProbe &probe = kZoomProbes[index];
  QList<QPair<QString, QString>> query = {{QStringLiteral("action"), QLatin1String(probe.action)}};
  if (probe.selector)
    query += {{QStringLiteral("cmdtype"), QStringLiteral("HIDVO")}, {QStringLiteral("selector"), QLatin1String(probe.selector)}};
  query.append({QStringLiteral("UVCID"), cameraSN});
  const QString label = QLatin1String(probe.label);
  const QString key = QLatin1String(probe.valueKey);
  get(QStringLiteral("/setting"), query, kZoomTimeoutMs, QString(),
      [this, index, cameraSN, label, key](const Answer &answer) {
        const auto line = [&]() -> QString {
          const QString prefix = QStringLiteral("Camera Zoom ") + label;
          if (!answer.transportError.isEmpty())
            return prefix + QStringLiteral(" failure: transport error: ") + answer.transportError;
          if (!isSuccess(answer.status))
            return prefix + QStringLiteral(" failure: HTTP %1 body=%2")
                                .arg(answer.status)
                                .arg(bodyPreview(answer.body, answer.contentType));
          QJsonParseError parse{};
          const QJsonDocument document = QJsonDocument::fromJson(answer.body, &parse);
          if (!document.isObject())
            return prefix + QStringLiteral(" failure: malformed JSON: ") +
                   (parse.error != QJsonParseError::NoError ? parse.errorString()
                                                            : QStringLiteral("object response missing"));
          const QJsonObject reply = document.object();
          const QJsonValue result = reply.value(QLatin1String("Result"));
          const bool numeric = result.isBool() || result.isDouble();
          const bool ok = result.isBool() ? result.toBool() : result.toDouble() != 0;
          if (!numeric || !ok) {
            const QJsonValue reason = reply.value(QLatin1String("Reason"));
            return prefix + QStringLiteral(" failure: Result=%1 Reason=%2")
                                .arg(numeric ? printed(result) : QStringLiteral("missing"),
                                     reason.isUndefined() ? QStringLiteral("missing") : printed(reason));
          }
          const QJsonValue value = reply.value(key);
          if (value.isUndefined() || value.isNull())
            return prefix + QStringLiteral(" failure: %1 is missing.").arg(key);
          return prefix + QStringLiteral(" = ") + printed(value);
        };
        store(line());
        runZoomProbe(index + 1, cameraSN);
      });
}
