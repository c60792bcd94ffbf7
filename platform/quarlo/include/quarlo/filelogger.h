#pragma once

#include <QFile>
#include <QMutex>
#include <QObject>
#include <QString>

class QSettings;

namespace quarlo {

// Writes Qt log messages to "fileName" (relative to the settings file's
// folder): those at or above "minLevel" (0 debug, 1 warning, 2 critical,
// 3 fatal, 4 info), formatted by "msgFormat" with the fields {timestamp},
// {typeNr}, {type}, {thread}, {msg}, {file}, {line}, {function}. When the
// file passes "maxSize" bytes it rotates to ".1" ... ".<maxBackups>".
class FileLogger : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY(FileLogger)
public:
  // settings is positioned on the logging group; read here, not kept.
  explicit FileLogger(const QSettings *settings, QObject *parent = nullptr);
  ~FileLogger() override;

  // Routes every Qt message of the process here until this logger is gone.
  void installMsgHandler();

  void log(QtMsgType type, const QMessageLogContext &context, const QString &message);

private:
  void rotate();

  QString fileName;
  QString msgFormat;
  QString timestampFormat;
  int minLevel;
  qint64 maxSize;
  int maxBackups;
  QMutex mutex;
  QFile file;
};

} // namespace quarlo
