// The download half of the firmware service object.
#include "IfFirmwareDownloader.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkInterface>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>

#include "AppLog.h"
#include "IfIniSettings.h"
#include "RegularFile.h"

namespace {

// Names a download may be stored under when the server names the file.
const QRegularExpression &finalNamePattern() {
  static const QRegularExpression pattern(QStringLiteral("\\.(dat|zip|cfg|exe)$"),
                                          QRegularExpression::CaseInsensitiveOption);
  return pattern;
}

// A name from a server header: one plain segment with a package or list
// extension, nothing that could leave the data folder.
bool isSafeHeaderName(const QString &name) {
  static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_+-][A-Za-z0-9_.+-]*\\.(dat|zip|cfg|7z)$"),
                                          QRegularExpression::CaseInsensitiveOption);
  return pattern.match(name).hasMatch() && !name.contains(QLatin1String(".."));
}

} // namespace

IfFirmwareDownloader::IfFirmwareDownloader(QObject *parent)
    : QObject(parent), network(new QNetworkAccessManager(this)) {
  checkNetworkTimer.setInterval(10000);
  checkNetworkTimer.setSingleShot(true);
  idleTimer.setInterval(40000);
  connect(&checkNetworkTimer, &QTimer::timeout, this, &IfFirmwareDownloader::onCheckNetworkTimerTimeout);
  connect(&idleTimer, &QTimer::timeout, this, &IfFirmwareDownloader::onCheckNetworkIdleTimerTimeout);
}

IfFirmwareDownloader::~IfFirmwareDownloader() {
  if (current) {
    current->disconnect(this);
    current->abort();
    delete current.data();
  }
  // A list left beside the system-scope settings would be taken for current
  // at the next start; the next start fetches a fresh one instead.
  const QSettings system(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("Vuri_Voda"),
                         QStringLiteral("voda_app_info"));
  QFile::remove(QFileInfo(system.fileName()).absolutePath() + QStringLiteral("/VodaUpdate.cfg"));
}

QUrl IfFirmwareDownloader::updateListUrl() {
  IfIniSettings settings;
  return QUrl(settings.value(QLatin1String(kSettingsFile), QLatin1String(kSettingsGroup),
                             QLatin1String(kUpdateListKey))
                  .toString());
}

QString IfFirmwareDownloader::dataFolder() { return appDataFolder(); }

QString IfFirmwareDownloader::fileNameOf(const QUrl &address) {
  const QString name = address.fileName();
  return name.isEmpty() ? QStringLiteral("download") : name;
}

bool IfFirmwareDownloader::isNetworkAvailable() {
  const auto interfaces = QNetworkInterface::allInterfaces();
  for (const QNetworkInterface &i : interfaces) {
    const auto flags = i.flags();
    if (!(flags & QNetworkInterface::IsUp) || (flags & QNetworkInterface::IsLoopBack) ||
        i.addressEntries().isEmpty())
      continue;
    const QNetworkAddressEntry entry = i.addressEntries().first();
    qDebug().noquote() << entry.ip().toString() + QStringLiteral(" / ") + entry.netmask().toString();
    return true;
  }
  return false;
}

void IfFirmwareDownloader::setWaitMode(bool mode) { packageMode = mode; }

QString IfFirmwareDownloader::finalPath() const { return dataFolder() + fileNameOf(url); }

QString IfFirmwareDownloader::partPath() const { return finalPath() + QStringLiteral(".part"); }

void IfFirmwareDownloader::startDownload(const QUrl &address, bool resume) {
  url = address;
  savedFileName.clear();
  retryCount = 0;
  lastPercent = 0;
  startPhase = !packageMode ? 1 : (packagePhase ? 2 : phase);
  begin(resume);
}

void IfFirmwareDownloader::begin(bool resume) {
  // A new download supersedes the running one, which ends unreported.
  if (current) {
    current->disconnect(this);
    current->abort();
    current->deleteLater();
    current = nullptr;
  }
  if (target.isOpen())
    target.close();
  cancelled = false;
  bodyChecked = false;
  // Packages are firmware the devices run: they come only over a checked
  // secure connection.
  if (url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
    qDebug().noquote() << "Download refused, not an https address:" << url.toString();
    // The end of a download is always reported after the start returned.
    QTimer::singleShot(0, this, &IfFirmwareDownloader::fail);
    return;
  }
  QDir().mkpath(dataFolder());
  const QString name = fileNameOf(url);
  if (finalNamePattern().match(name).hasMatch())
    savedFileName = name;
  target.setFileName(partPath());
  if (!resume)
    target.remove();
  qDebug("Resume Download : %lld\n", qlonglong(QFileInfo(target.fileName()).size()));
  if (!vuri::sys::openRegularFile(target, QIODevice::Append)) {
    qDebug().noquote() << "Download target cannot be written:" << target.fileName();
    QTimer::singleShot(0, this, &IfFirmwareDownloader::fail);
    return;
  }
  resumeOffset = target.size();
  QNetworkRequest request(url);
  // Redirects stay on https.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setMaximumRedirectsAllowed(5);
  if (resumeOffset > 0)
    request.setRawHeader("Range", QByteArray("bytes=") + QByteArray::number(resumeOffset) + '-');
  QNetworkReply *reply = network->get(request);
  current = reply;
  connect(this, &IfFirmwareDownloader::cancelDownload, reply, &QNetworkReply::abort);
  connect(reply, &QNetworkReply::readyRead, this, [this, reply] { receive(reply); });
  connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64 total) {
    if (reply != current || total < 1 || cancelled)
      return;
    idleTimer.start();
    // Of the whole file, also when only its rest is being fetched.
    const int percent = int((resumeOffset + received) * 100 / (resumeOffset + total));
    if (percent > lastPercent) {
      lastPercent = percent;
      emit sendPercentage(percent);
    }
  });
  connect(reply, &QNetworkReply::sslErrors, this, [](const QList<QSslError> &errors) {
    // Not ignored: the transfer fails and is retried or reported.
    for (const QSslError &e : errors)
      qDebug("SSL error: %s\n", qPrintable(e.errorString()));
  });
  connect(reply, &QNetworkReply::finished, this, [this, reply] { finishDownload(reply); });
  checkNetworkTimer.start();
  idleTimer.start();
}

void IfFirmwareDownloader::receive(QNetworkReply *reply) {
  if (reply != current || !target.isOpen())
    return;
  idleTimer.start();
  if (!bodyChecked) {
    bodyChecked = true;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400) {
      // An error page is not part of the file.
      target.close();
      if (status == 416)
        QFile::remove(target.fileName());
      return;
    }
    // The rest of the file is appended only when the server sends exactly
    // that rest; a whole body starts the file again.
    const QByteArray range = reply->rawHeader("Content-Range");
    const bool continues = status == 206 &&
                           range.startsWith(QByteArray("bytes ") + QByteArray::number(resumeOffset) + '-');
    if (resumeOffset > 0 && !continues) {
      if (status == 206) {
        qDebug().noquote() << "Download: unexpected range" << range << ", starting again";
        target.close();
        QFile::remove(target.fileName());
        reply->abort();
        return;
      }
      target.resize(0);
      resumeOffset = 0;
    }
    if (savedFileName.isEmpty() && reply->hasRawHeader("Content-Disposition")) {
      static const QRegularExpression disposition(QStringLiteral("filename\\s*=\\s*\"?([^\";]+)\"?"),
                                                  QRegularExpression::CaseInsensitiveOption);
      const QRegularExpressionMatch m =
          disposition.match(QString::fromLatin1(reply->rawHeader("Content-Disposition")));
      const QString given = m.hasMatch() ? m.captured(1).trimmed() : QString();
      const QString old = fileNameOf(url);
      if (!given.isEmpty() && given != old) {
        if (!isSafeHeaderName(given)) {
          qDebug().noquote() << "Download: file name from the server refused:" << given;
        } else {
          QString path = url.path(QUrl::FullyDecoded);
          path = path.left(path.lastIndexOf(QLatin1Char('/')) + 1) + given;
          url.setPath(path, QUrl::DecodedMode);
          qDebug().noquote() << "Updated filename from" << old << "to" << given;
          // The part received so far moves with the name.
          target.close();
          QFile::remove(partPath());
          QFile::rename(target.fileName(), partPath());
          target.setFileName(partPath());
          if (!vuri::sys::openRegularFile(target, QIODevice::Append)) {
            reply->abort();
            return;
          }
        }
      }
    }
    savedFileName = fileNameOf(url);
  }
  target.write(reply->readAll());
}

void IfFirmwareDownloader::finishDownload(QNetworkReply *reply) {
  if (reply != current) {
    reply->deleteLater();
    return;
  }
  idleTimer.stop();
  checkNetworkTimer.stop();
  if (reply->error() == QNetworkReply::NoError)
    receive(reply);
  const bool written = target.isOpen() && target.error() == QFileDevice::NoError && target.flush();
  target.close();
  current = nullptr;
  reply->deleteLater();
  if (cancelled) {
    QFile::remove(partPath());
    return;
  }
  if (reply->error() != QNetworkReply::NoError || !written) {
    qDebug("Download of %s failed: %s, retry: %d\n", qPrintable(url.toString()),
           qPrintable(reply->errorString()), retryCount);
    // Such addresses only tell the server that an update finished.
    if (url.toString().contains(QLatin1String(".done")))
      return;
    if (retryCount <= 2) {
      ++retryCount;
      begin(true);
      return;
    }
    fail();
    return;
  }
  retryCount = 0;
  lastPercent = 0;
  // Only a complete, plausible file replaces the one kept under its name.
  QFile part(partPath());
  bool valid = part.size() > 0;
  if (valid && finalPath().endsWith(QLatin1String(".cfg"), Qt::CaseInsensitive) && part.open(QIODevice::ReadOnly)) {
    valid = !part.readAll().contains('\0');
    part.close();
  }
  if (!valid) {
    qDebug().noquote() << "Download of" << url.toString() << "is empty or not a list, kept the earlier file";
    part.remove();
    fail();
    return;
  }
  phase = startPhase;
  QFile::remove(finalPath());
  if (!part.rename(finalPath())) {
    qDebug().noquote() << "Download could not be stored as" << finalPath();
    fail();
    return;
  }
  qDebug("Download of %s succeeded (saved to %s)\n", qPrintable(url.toString()), qPrintable(finalPath()));
  emit saveFileToDisk(true, phase);
}

void IfFirmwareDownloader::fail() {
  lastPercent = 0;
  retryCount = 0;
  emit saveFileToDisk(false, phase);
}

void IfFirmwareDownloader::onCheckNetworkTimerTimeout() {
  checkNetworkTimer.stop();
  emit networkNoResponding();
}

void IfFirmwareDownloader::onCheckNetworkIdleTimerTimeout() {
  // Nothing arrived for the whole stall time: give the transfer up; the
  // failure path resumes it.
  idleTimer.stop();
  checkNetworkTimer.stop();
  if (current) {
    qDebug().noquote() << "Download stalled, aborting" << url.toString();
    current->abort();
  }
}

void IfFirmwareDownloader::onCancelDownloading() {
  checkNetworkTimer.stop();
  idleTimer.stop();
  cancelled = true;
  emit cancelDownload();
}
