// The download half of the firmware service object.
#include "IfFirmwareDownloader.h"

#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include "AppLog.h"
#include "IfIniSettings.h"

IfFirmwareDownloader::IfFirmwareDownloader(QObject *parent)
    : QObject(parent), network(new QNetworkAccessManager(this)) {}

IfFirmwareDownloader::~IfFirmwareDownloader() = default;

QUrl IfFirmwareDownloader::updateListUrl() {
  IfIniSettings settings;
  return QUrl(settings.value(QLatin1String(kSettingsFile), QLatin1String(kSettingsGroup),
                             QLatin1String(kUpdateListKey))
                  .toString());
}

QString IfFirmwareDownloader::dataFolder() { return appDataFolder(); }

void IfFirmwareDownloader::setWaitMode(bool mode) { packageMode = mode; }

void IfFirmwareDownloader::startDownload(const QUrl &url, bool wait, bool resume) {
  // A new download supersedes the running one, which ends unreported.
  if (current) {
    current->disconnect(this);
    current->abort();
    current->deleteLater();
  }
  cancelled = false;
  lastPercent = 0;
  // Packages are firmware the devices run: they come only over a checked
  // secure connection.
  if (url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
    qDebug().noquote() << "Download refused, not an https address:" << url.toString();
    // The end of a download is always reported after the start returned.
    QTimer::singleShot(0, this, &IfFirmwareDownloader::fail);
    return;
  }
  QDir().mkpath(dataFolder());
  QString name = url.fileName();
  if (name.isEmpty())
    name = QStringLiteral("download");
  if (target.isOpen())
    target.close();
  target.setFileName(dataFolder() + name);
  if (!resume)
    target.remove();
  if (!target.open(QIODevice::Append)) {
    qDebug().noquote() << "Download target cannot be written:" << target.fileName();
    QTimer::singleShot(0, this, &IfFirmwareDownloader::fail);
    return;
  }
  QNetworkRequest request(url);
  // Redirects stay on https.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::NoLessSafeRedirectPolicy);
  if (target.size() > 0)
    request.setRawHeader("Range", QByteArray("bytes=") + QByteArray::number(target.size()) + '-');
  QNetworkReply *reply = network->get(request);
  current = reply;
  connect(this, &IfFirmwareDownloader::cancelDownload, reply, &QNetworkReply::abort);
  connect(reply, &QNetworkReply::finished, this, [this, reply] { finishDownload(reply); });
  connect(reply, &QNetworkReply::readyRead, this, [this, reply] { target.write(reply->readAll()); });
  connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
    if (total < 1 || cancelled)
      return;
    const int percent = int(received * 100 / total);
    if (percent > lastPercent) {
      lastPercent = percent;
      emit sendPercentage(percent);
    }
  });
  if (wait) {
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
  }
}

void IfFirmwareDownloader::finishDownload(QNetworkReply *reply) {
  reply->deleteLater();
  current = nullptr;
  if (target.isOpen()) {
    target.write(reply->readAll());
    target.close();
  }
  if (cancelled) {
    target.remove();
    return;
  }
  if (reply->error() != QNetworkReply::NoError) {
    qDebug().noquote() << "Download of" << reply->url().toString() << "failed:" << reply->errorString();
    fail();
    return;
  }
  if (!packageMode)
    phase = 1;
  else if (packagePhase)
    phase = 2;
  qDebug().noquote() << "Download of" << reply->url().toString() << "succeeded (saved to"
                     << target.fileName() << ")";
  emit saveFileToDisk(true, phase);
}

void IfFirmwareDownloader::fail() {
  lastPercent = 0;
  emit saveFileToDisk(false, phase);
}

void IfFirmwareDownloader::onCancelDownloading() {
  cancelled = true;
  emit cancelDownload();
}
