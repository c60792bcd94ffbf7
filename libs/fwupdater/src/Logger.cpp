#include "Logger.h"

#include <QDateTime>
#include <QDir>
#include <QMutexLocker>
#include <QStandardPaths>

#include "RegularFile.h"

Logger *Logger::getInstance() {
  static Logger instance(defaultFolder(), kRotateAboveBytes);
  return &instance;
}

QString Logger::defaultFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
         QStringLiteral("/Vuri/Vuri_Voda/log/");
}

Logger::Logger(const QString &folder, qint64 rotateAboveBytes)
    : folder(folder), rotateAboveBytes(rotateAboveBytes) {}

Logger::~Logger() {
  if (logFile.isOpen())
    logFile.close();
}

void Logger::log(const QString &message) {
  QMutexLocker lock(&logMutex);
  dumpLogFile(message);
}

QString Logger::fileName(int index) const {
  return folder + QStringLiteral("FWUpdaterLog_%1.txt").arg(index);
}

void Logger::dumpLogFile(const QString &message) {
  // Re-created on every line so a folder removed while running comes back.
  QDir().mkpath(folder);

  // Before the first file is chosen the size reads 0, so a run always starts
  // by appending to the file of index 0, however large it is.
  if (logFile.size() <= rotateAboveBytes) {
    if (!logFile.isOpen()) {
      logFile.setFileName(fileName(fileIndex));
      fileOpen = vuri::sys::openRegularFile(logFile, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
    }
  } else {
    if (logFile.isOpen())
      logFile.close();
    fileIndex = (fileIndex + 1) % kFileCount;
    logFile.setFileName(fileName(fileIndex));
    fileOpen = vuri::sys::openRegularFile(logFile, QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text);
  }
  if (!fileOpen)
    return;

  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yy.MM.dd hh:mm:ss "));
  logFile.write((stamp + message + QLatin1Char('\n')).toUtf8());
  logFile.flush();
}
