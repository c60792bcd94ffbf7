// Update lists, application and add-on checks, downloads through the
// firmware downloader, and the installation of a checked application
// package.
#include "Updater.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include "ProcessRunner.h"
#include <QSettings>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>

#include "AppInstall.h"
#include "IfFirmwareDownloader.h"
#include "IfIniSettings.h"
#include "RegularFile.h"

namespace {

constexpr int kProbeMs = 2000;
constexpr int kStallMs = 10000;
// A download that keeps receiving is not cut short, but nothing waits for
// ever: the downloader's own stall and retry limits end it long before.
constexpr int kDownloadBoundMs = 30 * 60 * 1000;

const char kInstallerName[] = "RazozaV2_Mac.zip";

bool testListsEnabled() {
  return QFile::exists(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
                       QStringLiteral("/Vuri/Vuri_Voda/OTA_TEST_ENABLE"));
}

QString iniValue(const QString &file, const QString &key) {
  if (!QFile::exists(file))
    return QStringLiteral("NULL");
  return QSettings(vuri::sys::regularFileOrNowhere(file), QSettings::IniFormat)
      .value(key, QStringLiteral("NULL"))
      .toString();
}

// The sections of a firmware list with their three values. The lists and
// the downloads beside them are the user's files: only regular ones are read.
void readFirmwareList(const QString &path, const QString &family, QList<OtaFirmwareEntry> &out) {
  QFile file(path);
  if (!vuri::sys::openRegularFile(file, QIODevice::ReadOnly | QIODevice::Text))
    return;
  QStringList sections;
  QTextStream in(&file);
  in.setCodec("UTF-8");
  while (!in.atEnd()) {
    const QString line = in.readLine().trimmed();
    if (line.startsWith(QLatin1Char('[')) && line.size() >= 2)
      sections << line.mid(1, line.size() - 2);
  }
  file.close();
  QSettings ini(vuri::sys::regularFileOrNowhere(path), QSettings::IniFormat);
  for (const QString &section : sections) {
    ini.beginGroup(section);
    out.append({family, section, ini.value(QStringLiteral("Version")).toString(),
                ini.value(QStringLiteral("ForceUpdateStartVersion")).toString(),
                ini.value(QStringLiteral("ForceUpdateEndVersion")).toString()});
    ini.endGroup();
  }
}

// A fresh copy of a downloaded list under its ini name; the previous copy
// stays when the download failed, and something other than a regular file
// in either place is left alone.
void keepList(const QString &cfg, const QString &ini) {
  const QString folder = Updater::updateFolder();
  if (!vuri::sys::isRegularOrAbsent(folder + cfg) || !vuri::sys::isRegularOrAbsent(folder + ini))
    return;
  QFile::remove(folder + ini);
  QFile::copy(folder + cfg, folder + ini);
}

} // namespace

Updater::Updater(int type) : programFolder(QCoreApplication::applicationDirPath()), updateType(type) {
  if (type == 1)
    listName = QStringLiteral("update.cfg");
  else if (type == 3)
    listName = QStringLiteral("UpdateAI.cfg");
  else if (type == 4)
    listName = QStringLiteral("updateJV.cfg");
  else
    listName = QStringLiteral("updatev%1.cfg").arg(type);
}

Updater::~Updater() = default;

QUrl Updater::baseUrl() {
  QString text = qEnvironmentVariable("VURI_UPDATE_BASE_URL");
  if (text.isEmpty())
    text = IfIniSettings()
               .value(QStringLiteral("voda_app_info"), QStringLiteral("CONFIG"), QStringLiteral("updateBaseUrl"))
               .toString();
  if (!text.isEmpty() && !text.endsWith(QLatin1Char('/')))
    text += QLatin1Char('/');
  return QUrl(text);
}

QString Updater::updateFolder() { return IfFirmwareDownloader::dataFolder(); }

QUrl Updater::listUrl(const QString &releasePath, const QString &testPath, bool test) const {
  const QUrl base = baseUrl();
  if (!base.isValid() || base.host().isEmpty())
    return QUrl();
  return base.resolved(QUrl(test ? testPath : releasePath));
}

bool Updater::hasNetwork() {
  const QUrl base = baseUrl();
  if (base.host().isEmpty())
    return false;
  QEventLoop loop;
  bool resolved = false;
  QList<QHostAddress> addresses;
  const int lookup = QHostInfo::lookupHost(base.host(), &loop, [&](const QHostInfo &info) {
    if (info.error() == QHostInfo::NoError && !info.addresses().isEmpty()) {
      resolved = true;
      addresses = info.addresses();
    }
    loop.quit();
  });
  QTimer::singleShot(kProbeMs, &loop, &QEventLoop::quit);
  loop.exec();
  if (!resolved) {
    QHostInfo::abortHostLookup(lookup);
    return false;
  }
  // A name can stand for an IPv6 and an IPv4 address; the server may take
  // only one of them.
  for (const QHostAddress &address : addresses.mid(0, 2)) {
    QTcpSocket probe;
    probe.connectToHost(address, quint16(base.port(443)));
    const bool reached = probe.waitForConnected(kProbeMs);
    probe.abort();
    if (reached)
      return true;
  }
  return false;
}

bool Updater::download(const QUrl &url, QString *savedPath) {
  if (downloading) {
    qDebug() << "[agent]a download of this updater is running, request refused";
    return false;
  }
  if (!hasNetwork()) {
    qDebug() << "[agent] No network connectivity, skip download";
    return false;
  }
  downloading = true;
  IfFirmwareDownloader downloader;
  downloader.setStallTimeout(kStallMs);
  connect(&downloader, &IfFirmwareDownloader::sendPercentage, this, &Updater::swUpdateProgress);
  QEventLoop loop;
  bool ok = false;
  bool ended = false;
  connect(&downloader, &IfFirmwareDownloader::saveFileToDisk, &loop, [&](bool status, int) {
    ok = status;
    ended = true;
    loop.quit();
  });
  QTimer bound;
  bound.setSingleShot(true);
  connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
  bound.start(kDownloadBoundMs);
  downloader.startDownload(url, false);
  if (!ended)
    loop.exec();
  if (!ended)
    downloader.onCancelDownloading();
  downloading = false;
  if (savedPath)
    *savedPath = updateFolder() + IfFirmwareDownloader::fileNameOf(url);
  return ok;
}

int Updater::getOtaFirmwareList(QList<OtaFirmwareEntry> &list) {
  qDebug() << "[agent]getting OTA firmware list...";
  const bool test = testListsEnabled();
  bool decided = false;
  if (test) {
    decided = download(listUrl(QString(), QStringLiteral("USBZud/test/VodaUpdate.cfg"), true));
    if (decided)
      keepList(QStringLiteral("VodaUpdate.cfg"), QStringLiteral("VodaUpdate.ini"));
  } else {
    if (download(listUrl(QStringLiteral("USBZud/check4Update/VodaUpdate.cfg"), QString(), false)))
      keepList(QStringLiteral("VodaUpdate.cfg"), QStringLiteral("VodaUpdate.ini"));
    decided = download(listUrl(QStringLiteral("Ravik/check4Update/ZudUpdate.cfg"), QString(), false));
    if (decided)
      keepList(QStringLiteral("ZudUpdate.cfg"), QStringLiteral("ZudUpdate.ini"));
  }
  if (!decided)
    return 2;
  QList<OtaFirmwareEntry> read;
  readFirmwareList(updateFolder() + QStringLiteral("VodaUpdate.ini"), QStringLiteral("KD"), read);
  if (!test)
    readFirmwareList(updateFolder() + QStringLiteral("ZudUpdate.ini"), QStringLiteral("Ravik"), read);
  list = read;
  return 0;
}

QString Updater::readListValue(const QString &fileName, const QString &key) const {
  QFile file(updateFolder() + fileName);
  if (!vuri::sys::openRegularFile(file, QIODevice::ReadOnly | QIODevice::Text))
    return QString();
  QTextStream in(&file);
  in.setCodec("UTF-8");
  while (!in.atEnd()) {
    const QString line = in.readLine();
    if (!line.startsWith(key))
      continue;
    const int open = line.indexOf(QLatin1Char('"'));
    const int close = open < 0 ? -1 : line.indexOf(QLatin1Char('"'), open + 1);
    return close < 0 ? QString() : line.mid(open + 1, close - open - 1);
  }
  return QString();
}

QString Updater::installedAppVersion() const {
  const QString version = appinstall::installedVersion(installRoot());
  return version.isEmpty() ? QStringLiteral("NULL") : version;
}

QString Updater::installedAiVersion() {
  return iniValue(QCoreApplication::applicationDirPath() + QStringLiteral("/RazozaAIPackage/AIVersion.ini"),
                  QStringLiteral("VERSION/AIPACKAGE"));
}

QString Updater::installRoot() const { return appinstall::installRoot(programFolder); }

int Updater::compareVersions(const QString &a, const QString &b) {
  const QStringList x = a.split(QLatin1Char('.'));
  const QStringList y = b.split(QLatin1Char('.'));
  for (int i = 0; i < qMax(x.size(), y.size()); ++i) {
    const QString p = x.value(i), q = y.value(i);
    bool pn = false, qn = false;
    const qlonglong pv = p.toLongLong(&pn), qv = q.toLongLong(&qn);
    if (pn && qn) {
      if (pv != qv)
        return pv < qv ? -1 : 1;
    } else if (p != q) {
      return p < q ? -1 : 1;
    }
  }
  return 0;
}

int Updater::checkAppUpdate(QString &version, QString &packagePath) {
  const bool test = testListsEnabled();
  if (!download(listUrl(QStringLiteral("Razoza/check4Update/") + listName, QStringLiteral("Razoza/test/") + listName,
                        test)))
    return 2;
  const QString installed = installedAppVersion();
  const QString offered = readListValue(listName, QStringLiteral("MacVersion"));
  version = offered;
  packagePath = readListValue(listName, QStringLiteral("MacPkgPath"));
  appPackageSha256 = readListValue(listName, QStringLiteral("MacPkgSHA256")).trimmed().toLower();
  if (offered.isEmpty())
    return 1;
  // Without an installation whose version is known there is nothing an
  // update could replace.
  if (installed == QLatin1String("NULL")) {
    qDebug() << "[agent]no installed application whose version can be read, no update";
    return 1;
  }
  return compareVersions(offered, installed) <= 0 ? 1 : 0;
}

QString Updater::readAiPackageBlock(const QString &fileName, const QString &appVersion, const QString &aiVersion,
                                    QString *sha256) const {
  QFile file(updateFolder() + fileName);
  QStringList lines;
  if (vuri::sys::openRegularFile(file, QIODevice::ReadOnly | QIODevice::Text)) {
    QTextStream in(&file);
    in.setCodec("UTF-8");
    while (!in.atEnd())
      lines << in.readLine();
  }
  auto quoted = [](const QString &line) {
    const int open = line.indexOf(QLatin1Char('"'));
    const int close = open < 0 ? -1 : line.indexOf(QLatin1Char('"'), open + 1);
    return close < 0 ? QString() : line.mid(open + 1, close - open - 1);
  };
  QString package, location, number, checksum;
  for (int i = 0; i < lines.size(); ++i) {
    if (!lines.at(i).startsWith(QLatin1String("App_Version")))
      continue;
    if (compareVersions(quoted(lines.at(i)), appVersion) > 0)
      continue;
    package = quoted(lines.value(i + 1));
    location = quoted(lines.value(i + 2));
    number = quoted(lines.value(i + 3));
    // The package is code the program unpacks beside itself: its block may
    // carry the archive's checksum on the line after the entry count.
    checksum = lines.value(i + 4).startsWith(QLatin1String("AIPackSHA256")) ? quoted(lines.value(i + 4)) : QString();
  }
  if (sha256)
    *sha256 = checksum.trimmed().toLower();
  if (package.isEmpty())
    return QStringLiteral("RazozaNoMatchedAIPack");
  if (aiVersion != QLatin1String("NULL") && compareVersions(package, aiVersion) <= 0)
    return QStringLiteral("LatestAIPack");
  return package + QLatin1Char('|') + location + QLatin1Char('|') + number;
}

int Updater::checkZezPackageUpdate(QString &version, QString &packagePath, int &number) {
  const bool test = QFile::exists(QStringLiteral("C:\\OTA_TEST_ENABLE"));
  if (!download(listUrl(QStringLiteral("Razoza/check4Update/") + listName, QStringLiteral("Razoza/test/") + listName,
                        test))) {
    version = QStringLiteral("GET_NEW_VERSION_FAIL");
    return 2;
  }
  const QString result = readAiPackageBlock(listName, installedAppVersion(), installedAiVersion(), &aiPackageSha256);
  const QStringList parts = result.split(QLatin1Char('|'));
  version = parts.at(0);
  if (parts.size() == 1) {
    packagePath = parts.at(0);
    number = 0;
  } else {
    packagePath = parts.at(1);
    number = parts.value(2).toInt();
  }
  return 1;
}

bool Updater::downloadInstaller(QString *archive) {
  const QUrl url(readListValue(listName, QStringLiteral("MacInstallerPath")));
  // Code that will run is fetched only from the server that gave the list.
  if (url.scheme() != QLatin1String("https") || url.host() != baseUrl().host()) {
    qDebug() << "[agent]installer address refused:" << url.toString(QUrl::RemoveQuery);
    return false;
  }
  return download(url, archive);
}

bool Updater::installAppPackage(const QString &archive) {
  const QString expected = readListValue(listName, QStringLiteral("MacInstallerSHA256")).trimmed().toLower();
  QFile file(archive);
  if (expected.isEmpty() || !vuri::sys::openRegularFile(file, QIODevice::ReadOnly)) {
    qDebug() << "[agent]installer has no checksum to check, not installed";
    return false;
  }
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(&file);
  file.close();
  if (QString::fromLatin1(hash.result().toHex()) != expected) {
    qDebug() << "[agent]installer checksum mismatch, not installed";
    return false;
  }
  const QString root = installRoot();
  QString why;
  if (!appinstall::installArchive(archive, root, &why)) {
    qDebug().noquote() << "[agent]application not installed:" << why;
    return false;
  }
  qDebug() << "[agent]exit and restart application...";
  if (restart) {
    restart();
  } else {
    vuri::sys::startDetached(QStringLiteral("/bin/sh"),
                            {QStringLiteral("-c"), QStringLiteral("sleep 10; exec \"$1\" -noweb"), QStringLiteral("sh"),
                             root + QStringLiteral("/Contents/MacOS/Razoza")});
    QMetaObject::invokeMethod(QCoreApplication::instance(), "quit", Qt::QueuedConnection);
  }
  return true;
}
