#include "LibraryHelper.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include "ChildProcess.h"
#include "RegularFile.h"
#include <QStandardPaths>

std::atomic<bool> RunStatus::stopRequested{false};

namespace {

constexpr int kArchiverMs = 300000;
constexpr int kProbeMs = 30000;

QString runProbe(const QString &program, const QStringList &arguments) {
  if (QStandardPaths::findExecutable(program).isEmpty() && !QFileInfo(program).isExecutable())
    return QString();
  vuri::sys::ChildProcess process;
  process.start(program, arguments, QIODevice::ReadWrite);
  if (!process.waitForFinished(kProbeMs)) {
    process.kill();
    process.waitForFinished(1000);
    return QString();
  }
  return QString::fromUtf8(process.readAllStandardOutput());
}

QString sha256Of(const QString &path) {
  QFile file(path);
  if (!vuri::sys::openRegularFile(file, QIODevice::ReadOnly))
    return QString();
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!hash.addData(&file))
    return QString();
  return QString::fromLatin1(hash.result().toHex());
}

} // namespace

// ---- RunInstall ----------------------------------------------------------------

void RunInstall::setParms(const QString &path, const QString &dstPath) {
  pathInstall = path;
  dstPathInstall = dstPath;
  qDebug().noquote() << QStringLiteral("RunInstall :: pathInstall = %1, dstPathInstall = %2").arg(path, dstPath);
}

QString RunInstall::stagingPath(const QString &dstPath) {
  QString folder = QDir::cleanPath(dstPath);
  return folder + QStringLiteral(".partial");
}

QString RunInstall::archiver() {
  const QString local = QDir::current().absoluteFilePath(QStringLiteral("7z/7za"));
  if (QFileInfo(local).isExecutable())
    return local;
  for (const char *name : {"7za", "7z"}) {
    const QString found = QStandardPaths::findExecutable(QLatin1String(name));
    if (!found.isEmpty())
      return found;
  }
  return QString();
}

bool RunInstall::listEntries(const QString &program, const QString &archive, QStringList *entries) {
  vuri::sys::ChildProcess process;
  process.start(program, {QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("--"), archive});
  if (!process.waitForFinished(kArchiverMs) || process.exitStatus() != QProcess::NormalExit ||
      process.exitCode() != 0)
    return false;
  // Entries follow the dashed line; the lines above describe the archive.
  bool inEntries = false;
  for (const QString &line : QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'))) {
    const QString text = line.trimmed();
    if (text.startsWith(QLatin1String("----------")))
      inEntries = true;
    else if (inEntries && text.startsWith(QLatin1String("Path = ")))
      entries->append(text.mid(7));
  }
  return true;
}

bool RunInstall::isSafeEntry(const QString &entry) {
  if (entry.isEmpty() || entry.startsWith(QLatin1Char('/')) || entry.startsWith(QLatin1Char('\\')) ||
      (entry.size() > 1 && entry.at(1) == QLatin1Char(':')))
    return false;
  for (const QString &part : entry.split(QRegExp(QStringLiteral("[/\\\\]"))))
    if (part == QLatin1String(".."))
      return false;
  return true;
}

int RunInstall::install() {
  if (expectedSha256.isEmpty() || sha256Of(pathInstall) != expectedSha256) {
    qWarning().noquote() << "the add-on package" << pathInstall << "is not the one the update list names";
    return ChecksumMismatch;
  }
  const QString program = archiver();
  if (program.isEmpty()) {
    qWarning() << "no 7-Zip archiver";
    return NoArchiver;
  }
  QStringList entries;
  if (!listEntries(program, pathInstall, &entries))
    return ArchiverFailed;
  for (const QString &entry : entries)
    if (!isSafeEntry(entry)) {
      qWarning().noquote() << "the add-on package has an entry outside its folder:" << entry;
      return UnsafeEntry;
    }

  const QString staging = stagingPath(dstPathInstall);
  QDir(staging).removeRecursively();
  if (!QDir().mkpath(staging))
    return NotReplaced;
  QFile::setPermissions(staging, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  vuri::sys::ChildProcess process;
  process.start(program, {QStringLiteral("x"), pathInstall, QStringLiteral("-o") + staging, QStringLiteral("-aoa"),
                          QStringLiteral("-y")},
                QIODevice::ReadWrite);
  const bool finished = process.waitForFinished(kArchiverMs);
  if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    if (!finished)
      process.kill();
    process.waitForFinished(1000);
    QDir(staging).removeRecursively();
    return ArchiverFailed;
  }
  QFile::setPermissions(staging, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                     QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                     QFileDevice::ExeOther);
  const QString target = QDir::cleanPath(dstPathInstall);
  QDir(target).removeRecursively();
  if (!QDir().rename(staging, target)) {
    QDir(staging).removeRecursively();
    return NotReplaced;
  }
  return Installed;
}

void RunInstall::run() {
  qDebug() << "Thread ~ RunInstall()";
  outcome = install();
}

// ---- RunStatus ----------------------------------------------------------------

void RunStatus::setParms(const QString &path, const QString &dstPath, int expected) {
  stopRequested = false;
  pathStatus = path;
  dstPathStatus = dstPath;
  total = expected;
  qDebug().noquote() << QStringLiteral("RunStatus :: pathStatus = %1, dstPathStatus = %2").arg(path, dstPath);
}

int RunStatus::countEntries(const QString &folder) {
  return int(QDir(folder).entryList({QStringLiteral("*")}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                                              QDir::System)
                 .size());
}

void RunStatus::updateProgress() {
  if (total <= 0)
    return;
  // While the archive unpacks its entries appear in the staging folder.
  const QString staging = RunInstall::stagingPath(dstPathStatus);
  const QString folder = QFileInfo::exists(staging) ? staging : QDir::cleanPath(dstPathStatus);
  const int c1 = countEntries(folder);
  const int c2 = countEntries(folder + QStringLiteral("/onnx"));
  const int c3 = countEntries(folder + QStringLiteral("/yolo"));
  current = std::min(100, c3 * 100 / total + c1 * 100 / total + c2 * 100 / total);
}

void RunStatus::run() {
  qDebug() << "Thread ~ RunStatus()";
  while (!stopRequested) {
    updateProgress();
    msleep(20);
  }
  updateProgress();
  qDebug() << "Thread ~ RunStatus :: exit";
}

// ---- LibraryHelper ---------------------------------------------------------------

LibraryHelper::LibraryHelper(QObject *parent)
    : QObject(parent), install(new RunInstall), status(new RunStatus) {
  connect(install, &RunInstall::stopGetStatus, status, &RunStatus::onStopGetStatus, Qt::DirectConnection);
}

LibraryHelper::~LibraryHelper() {
  status->onStopGetStatus();
  install->wait();
  status->wait();
  delete install;
  delete status;
}

bool LibraryHelper::deleteLibraryFiles() {
  if (!dstPath.contains(QLatin1String("RazozaAIPackage/"), Qt::CaseInsensitive)) {
    qDebug().noquote() << "Delete Library Error : " << dstPath;
    return false;
  }
  qDebug() << "Delete original library files.";
  return QDir(dstPath).removeRecursively();
}

void LibraryHelper::setParms(const QString &archive, const QString &destination, int total) {
  path = archive;
  dstPath = destination;
  qDebug().noquote() << QStringLiteral("setParms :: path = %1, dstPath = %2").arg(archive, destination);
  install->setParms(archive, destination);
  status->setParms(archive, destination, total);
}

void LibraryHelper::runStatus() {
  // The archiver's first entries are not there yet: the progress starts a
  // moment later without holding up the caller.
  qDebug() << "LibraryHelper::runStus()::start";
  status->start();
}

void LibraryHelper::startInstall() {
  qDebug() << "LibraryHelper::startInstall()::start";
  install->start();
}

void LibraryHelper::waitInstall() {
  qDebug() << "LibraryHelper::startInstall()::wait";
  install->wait();
  emit install->stopGetStatus();
  qDebug() << "LibraryHelper::runStatus()::wait";
  status->wait();
  qDebug() << "LibraryHelper::startInstall()::exit";
  status->resetProgress();
}

// ---- graphics probes -------------------------------------------------------------

namespace {

// What a case-insensitive comparison with "NVIDIA" gives 1 for: the word
// followed by more text, or a first difference one letter above.
bool comparesAsOne(const QString &part) {
  const QString word = QStringLiteral("nvidia");
  const QString folded = part.toLower();
  for (int i = 0; i < word.size(); ++i) {
    if (i >= folded.size())
      return false;
    if (folded.at(i) != word.at(i))
      return folded.at(i).unicode() == word.at(i).unicode() + 1;
  }
  return folded.size() > word.size();
}

} // namespace

bool gpuDriverFromOutputs(const QString &adapters, const QString &driverVersions) {
  if (!adapters.contains(QLatin1String("NVIDIA")))
    return false;
  const QStringList parts = adapters.split(QLatin1Char('\n'));
  qDebug() << "gpu_num: " << parts.size();
  int d = 0;
  for (int i = 0; i < parts.size(); ++i)
    if (comparesAsOne(parts[i]))
      d = i;
  const QStringList versions = driverVersions.split(QLatin1Char('\n'));
  if (d >= versions.size())
    return false;
  const QString version = versions[d].trimmed();
  const int dot = version.lastIndexOf(QLatin1Char('.'));
  if (dot < 1)
    return false;
  bool ok = false;
  const double v = version.mid(dot - 1, 6).toDouble(&ok);
  if (!ok)
    return false;
  qDebug() << "GPU driver Ver : " << v * 100;
  // Compared in hundredths so that 452.39 is not lost to rounding.
  const bool recent = qRound64(v * 10000) >= 45239;
  if (!recent)
    qDebug() << "\r\n\r\n";
  return recent;
}

bool cudaSupportFromOutput(const QString &text) {
  qDebug() << "\r\n==========Below Information is print by QT==========\r\n";
  int p = text.indexOf(QLatin1String("Device 0:"));
  if (p >= 0)
    qDebug() << "\r\n gpu_Name : " << text.mid(p + 11, 23);
  else
    qDebug() << "\r\n no GPU exists !!!";
  p = text.indexOf(QLatin1String("CUDA Driver Version / Runtime Version"));
  if (p < 0) {
    qDebug() << "\r\n ver_CUDA : Failed !!!";
    return false;
  }
  qDebug() << "\r\n CUDA_ver : " << text.mid(p + 47, 4).trimmed().toDouble();
  p = text.indexOf(QLatin1String("Total amount of global memory:"));
  if (p >= 0) {
    const int megabytes = text.mid(p + 47, 4).trimmed().toInt();
    qDebug() << "\r\n GPU Memory : " << megabytes << "MB";
    if (megabytes < 2000)
      return false;
  }
  p = text.indexOf(QLatin1String("CUDA Capability Major/Minor version number:"));
  if (p < 0) {
    qDebug() << "\r\n CUDA_Capability_Major : Failed !!!";
    return false;
  }
  const double capability = text.mid(p + 47, 3).trimmed().toDouble();
  qDebug() << "\r\n CUDA_Capability_Major : " << capability;
  return qRound(capability * 10) >= 61;
}

bool checkGpuDriver() {
  const QString adapters =
      runProbe(QStringLiteral("wmic"), {QStringLiteral("path"), QStringLiteral("win32_videocontroller"),
                                        QStringLiteral("get"), QStringLiteral("AdapterCompatibility")});
  if (!adapters.contains(QLatin1String("NVIDIA")))
    return false;
  const QString versions =
      runProbe(QStringLiteral("wmic"), {QStringLiteral("path"), QStringLiteral("win32_videocontroller"),
                                        QStringLiteral("get"), QStringLiteral("driverversion")});
  return gpuDriverFromOutputs(adapters, versions);
}

bool checkCudaSupport() { return cudaSupportFromOutput(runProbe(QStringLiteral("deviceQuery.exe"), {})); }
