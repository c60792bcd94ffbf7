#pragma once

#include <QFile>
#include <QMutex>
#include <QObject>
#include <QString>

// The updater's own log: time-stamped lines appended to a ring of ten files
// ("FWUpdaterLog_0.txt" to "FWUpdaterLog_9.txt"), so a failed camera update
// can be traced afterwards. A file is left for the next one on the first line
// after it grew past the rotation size.
class Logger : public QObject {
  Q_OBJECT

public:
  static constexpr qint64 kRotateAboveBytes = 4 * 1024 * 1024;
  static constexpr int kFileCount = 10;

  // Writes to the Documents folder's "Vuri/Vuri_Voda/log/".
  static Logger *getInstance();

  // `folder` ends with a separator.
  Logger(const QString &folder, qint64 rotateAboveBytes);
  ~Logger() override;

  // Callable from any thread; a line that cannot be written is dropped.
  void log(const QString &message);

  static QString defaultFolder();

private:
  void dumpLogFile(const QString &message);
  QString fileName(int index) const;

  const QString folder;
  const qint64 rotateAboveBytes;
  QFile logFile;
  QMutex logMutex;
  int fileIndex = 0;
  bool fileOpen = false;
};

// Shorthand for the updater's own log.
inline void updaterLog(const QString &message) { Logger::getInstance()->log(message); }
