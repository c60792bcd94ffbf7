#include <quarlo/filelogger.h>

#include <QAtomicPointer>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QThread>

#include "listenerconfig.h"

namespace quarlo {
namespace {

QAtomicPointer<FileLogger> installedLogger;
QtMessageHandler previousHandler = nullptr;

void forwardMessage(QtMsgType type, const QMessageLogContext &context, const QString &message) {
  if (FileLogger *logger = installedLogger.loadAcquire())
    logger->log(type, context, message);
  else if (previousHandler)
    previousHandler(type, context, message);
}

// The levels of "minLevel", in the order that setting counts them.
int levelOf(QtMsgType type) {
  switch (type) {
  case QtDebugMsg: return 0;
  case QtWarningMsg: return 1;
  case QtCriticalMsg: return 2;
  case QtFatalMsg: return 3;
  case QtInfoMsg: return 4;
  }
  return 0;
}

const char *typeName(QtMsgType type) {
  static const char *const kNames[] = {"DEBUG", "WARNING", "CRITICAL", "FATAL", "INFO"};
  return kNames[levelOf(type)];
}

} // namespace

FileLogger::FileLogger(const QSettings *settings, QObject *parent)
    : QObject(parent),
      fileName(resolveSettingsPath(*settings, settings->value(QStringLiteral("fileName")).toString())),
      msgFormat(settings->value(QStringLiteral("msgFormat"), QStringLiteral("{timestamp} {type} {msg}")).toString()),
      timestampFormat(settings->value(QStringLiteral("timestampFormat"), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")).toString()),
      minLevel(settings->value(QStringLiteral("minLevel"), 0).toInt()),
      maxSize(settings->value(QStringLiteral("maxSize"), 0).toLongLong()),
      maxBackups(settings->value(QStringLiteral("maxBackups"), 0).toInt()),
      file(fileName) {
  if (fileName.isEmpty() || !QDir().mkpath(QFileInfo(fileName).absolutePath()) ||
      !file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
    qWarning("FileLogger: cannot open log file %s", qPrintable(fileName));
}

FileLogger::~FileLogger() {
  FileLogger *self = this;
  if (installedLogger.testAndSetOrdered(self, nullptr))
    qInstallMessageHandler(previousHandler);
}

void FileLogger::installMsgHandler() {
  installedLogger.storeRelease(this);
  QtMessageHandler previous = qInstallMessageHandler(forwardMessage);
  if (previous != forwardMessage)
    previousHandler = previous;
}

void FileLogger::log(QtMsgType type, const QMessageLogContext &context, const QString &message) {
  // Info sorts above fatal in this numbering, and fatal is always written.
  if (type != QtFatalMsg && levelOf(type) < minLevel)
    return;
  QString line = msgFormat;
  line.replace(QLatin1String("{timestamp}"), QDateTime::currentDateTime().toString(timestampFormat));
  line.replace(QLatin1String("{typeNr}"), QString::number(levelOf(type)));
  line.replace(QLatin1String("{type}"), QLatin1String(typeName(type)));
  line.replace(QLatin1String("{thread}"), QString::number(quintptr(QThread::currentThreadId()), 16));
  line.replace(QLatin1String("{file}"), QString::fromUtf8(context.file));
  line.replace(QLatin1String("{line}"), QString::number(context.line));
  line.replace(QLatin1String("{function}"), QString::fromUtf8(context.function));
  line.replace(QLatin1String("{msg}"), message);

  QMutexLocker lock(&mutex);
  if (!file.isOpen())
    return;
  file.write(line.toUtf8() + '\n');
  file.flush();
  if (maxSize > 0 && file.size() >= maxSize)
    rotate();
}

void FileLogger::rotate() {
  file.close();
  QFile::remove(fileName + QLatin1Char('.') + QString::number(maxBackups));
  for (int i = maxBackups - 1; i >= 1; --i)
    QFile::rename(fileName + QLatin1Char('.') + QString::number(i),
                  fileName + QLatin1Char('.') + QString::number(i + 1));
  if (maxBackups > 0)
    QFile::rename(fileName, fileName + QStringLiteral(".1"));
  else
    QFile::remove(fileName);
  file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
}

} // namespace quarlo
