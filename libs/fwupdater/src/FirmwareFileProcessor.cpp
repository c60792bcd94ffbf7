#include "FirmwareFileProcessor.h"

#include "FileMd5.h"
#include "Logger.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include "ChildProcess.h"
#include <QStandardPaths>
#include <QTextStream>

namespace {

constexpr int kStartTimeoutMs = 30000;
constexpr int kFinishTimeoutMs = 300000;
constexpr int kKillWaitMs = 5000;
const QString kTarTool = QStringLiteral("tar");
const QString kTempPrefix = QStringLiteral("firmware_update_");

// A member name that is absolute or climbs with ".." would land outside the
// folder it is unpacked into.
bool leavesTargetFolder(const QString &entry) {
  if (entry.startsWith(QLatin1Char('/')))
    return true;
  const QStringList parts = entry.split(QLatin1Char('/'));
  return parts.contains(QStringLiteral(".."));
}

// Runs tar with an argument list (never through a shell). False, with the
// details logged, when it does not start, finish or exit with 0.
bool runTar(const QStringList &arguments, QByteArray *standardOutput) {
  vuri::sys::ChildProcess process;
  updaterLog(kTarTool + QStringLiteral(" command: ") + kTarTool + QLatin1Char(' ') +
           arguments.join(QLatin1Char(' ')));
  process.start(kTarTool, arguments, QIODevice::ReadWrite);
  if (!process.waitForStarted(kStartTimeoutMs)) {
    updaterLog(QStringLiteral("Failed to start ") + kTarTool + QStringLiteral(" process"));
    updaterLog(QStringLiteral("Error: ") + process.errorString());
    return false;
  }
  process.closeWriteChannel();
  if (!process.waitForFinished(kFinishTimeoutMs)) {
    updaterLog(kTarTool + QStringLiteral(" process failed to finish within the timeout period"));
    process.kill();
    process.waitForFinished(kKillWaitMs);
    updaterLog(QStringLiteral("Error: ") + process.errorString());
    return false;
  }
  const QByteArray out = process.readAllStandardOutput();
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    updaterLog(QStringLiteral("Error: ") + kTarTool +
             QStringLiteral(" process exited with non-zero code: ") +
             QString::number(process.exitCode()));
    updaterLog(QStringLiteral("Standard Error Output: ") +
             QString::fromLocal8Bit(process.readAllStandardError()));
    updaterLog(QStringLiteral("Standard Output: ") + QString::fromLocal8Bit(out));
    return false;
  }
  if (standardOutput)
    *standardOutput = out;
  return true;
}

}  // namespace

QString FirmwareUnpackStrategy::tempBaseFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
         QStringLiteral("/RavikZudFWUpdater");
}

QString FirmwareUnpackStrategy::generateTempPath(const QString &package) {
  const QByteArray digest =
      QCryptographicHash::hash(package.toUtf8(), QCryptographicHash::Md5).toHex();
  return tempBaseFolder() + QLatin1Char('/') + kTempPrefix + QString::fromLatin1(digest);
}

bool FirmwareUnpackStrategy::unzipFile(const QString &package, const QString &destination) {
  const QString base = tempBaseFolder();
  if (!QDir().mkpath(base) ||
      !QFile::setPermissions(base, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) ||
      !QDir().mkpath(destination))
    return false;

  // --force-local: a package name with a colon must not be taken for a
  // remote archive.
  QByteArray listing;
  if (!runTar({QStringLiteral("--force-local"), QStringLiteral("-tf"), package}, &listing))
    return false;
  for (const QByteArray &line : listing.split('\n')) {
    const QString entry = QString::fromLocal8Bit(line);
    if (leavesTargetFolder(entry)) {
      updaterLog(QStringLiteral("Error: package entry leaves the unpack folder: ") + entry);
      return false;
    }
  }

  qDebug() << "Executable path:" << kTarTool;
  if (!runTar({QStringLiteral("--force-local"), QStringLiteral("--no-same-owner"),
               QStringLiteral("--no-same-permissions"), QStringLiteral("-xvf"), package,
               QStringLiteral("-C"), destination},
              nullptr))
    return false;
  updaterLog(QStringLiteral("File uncompressed successfully to: ") + destination);
  qDebug() << "Firmware file uncompressed successfully to:" << destination;
  return true;
}

bool FirmwareUnpackStrategy::verifyFirmwareContent(const QString &unpackedFolder,
                                                   const QString &expectedType) {
  if (expectedType.isEmpty()) {
    updaterLog(QStringLiteral("Expected firmware type is not set, skipping type validation"));
    return false;
  }
  const QFileInfo script(unpackedFolder + QStringLiteral("/update/product.sh"));
  // A link could point anywhere on this machine; only a file of the package counts.
  if (!script.exists() || script.isSymLink() || !script.isFile()) {
    updaterLog(QStringLiteral("Error: update/product.sh file not found in unzipped directory"));
    return false;
  }
  QFile file(script.filePath());
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    updaterLog(QStringLiteral("Error: Unable to open update/product.sh file for reading"));
    return false;
  }
  const QString content = QTextStream(&file).readAll();
  if (content.contains(expectedType, Qt::CaseInsensitive)) {
    updaterLog(QStringLiteral("Firmware type validated successfully"));
    return true;
  }
  updaterLog(QStringLiteral("Error: Firmware type mismatch. Firmware Type: ") + expectedType +
             content);
  return false;
}

bool P27RUnpackStrategy::unpackFirmware(const QString &package, QString &unpackedFolder) {
  unpackedFolder = generateTempPath(package);
  if (!unzipFile(package, unpackedFolder)) {
    updaterLog(QStringLiteral("Failed to unzip the file: ") + package);
    return false;
  }
  updaterLog(QStringLiteral("Successfully unpacked P27R firmware to: ") + unpackedFolder);
  return true;
}

bool Q285UnpackStrategy::unpackFirmware(const QString &package, QString &unpackedFolder) {
  unpackedFolder = generateTempPath(package);
  return unzipFile(package, unpackedFolder);
}

bool N727UnpackStrategy::unpackFirmware(const QString &, QString &) { return true; }

bool N727UnpackStrategy::verifyFirmwareContent(const QString &, const QString &) { return true; }

bool FirmwareFileProcessor::setTargetFirmwareType(const QString &code) {
  if (code == targetFirmwareType && unpackStrategy) {
    updaterLog(QStringLiteral("Target firmware type unchanged: ") + code);
    return true;
  }
  targetFirmwareType = code;
  static const QStringList p27r = {QStringLiteral("P27R"), QStringLiteral("Q460"),
                                   QStringLiteral("Q816")};
  static const QStringList q285 = {QStringLiteral("Q285"), QStringLiteral("Q483"),
                                   QStringLiteral("L64L"), QStringLiteral("L68N"),
                                   QStringLiteral("Q849"), QStringLiteral("Q851"),
                                   QStringLiteral("HW42"), QStringLiteral("HW53")};
  if (p27r.contains(code)) {
    unpackStrategy = std::make_shared<P27RUnpackStrategy>();
    updaterLog(QStringLiteral("Set unpack strategy to P27R"));
  } else if (q285.contains(code)) {
    unpackStrategy = std::make_shared<Q285UnpackStrategy>();
    updaterLog(QStringLiteral("Set unpack strategy to Q285"));
  } else if (code == QLatin1String("N727")) {
    unpackStrategy = std::make_shared<N727UnpackStrategy>();
    updaterLog(QStringLiteral("Set unpack strategy to N727"));
  } else {
    updaterLog(QStringLiteral("Unknown firmware type: ") + code);
    unpackStrategy.reset();
    return false;
  }
  return true;
}

bool FirmwareFileProcessor::isValidUpdateFile(const QString &package) {
  QFile file(package);
  return file.exists() && file.open(QIODevice::ReadOnly);
}

void FirmwareFileProcessor::cleanupOldTempFiles() {
  const QDir base(FirmwareUnpackStrategy::tempBaseFolder());
  const QFileInfoList folders =
      base.entryInfoList({kTempPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QFileInfo &folder : folders) {
    qDebug() << "Attempting to remove old temp directory:" << folder.absoluteFilePath();
    QDir(folder.absoluteFilePath()).removeRecursively();
  }
}

void FirmwareFileProcessor::fail(const QString &reason) {
  updaterLog(QStringLiteral("Error: ") + reason);
  emit processingFinished(false, reason);
}

void FirmwareFileProcessor::processFile(const QString &package) {
  cleanupOldTempFiles();
  updaterLog(QStringLiteral("Starting to process file: ") + package);
  // The MD5 taken here lets the update prove it sends what was checked.
  const QString md5 = isValidUpdateFile(package) ? fileMd5(package) : QString();
  if (md5.isEmpty() || !unpackStrategy) {
    fail(QStringLiteral("Invalid update file - ") + package);
    return;
  }
  QString unpackedFolder;
  if (!unpackStrategy->unpackFirmware(package, unpackedFolder)) {
    fail(QStringLiteral("Failed to extract update file - ") + package);
    return;
  }
  updaterLog(QStringLiteral("Starting validation of unzipped firmware files"));
  if (!unpackStrategy->verifyFirmwareContent(unpackedFolder, targetFirmwareType)) {
    fail(QStringLiteral("Invalid file contents"));
    return;
  }
  processedPath = package;
  processedMd5 = md5;
  updaterLog(QStringLiteral("File processing completed successfully: ") + package);
  emit processingFinished(true, QString());
}
