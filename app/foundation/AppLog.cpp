#include "AppLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "IfRemoteLog.h"
#include "RegularFile.h"

namespace {

constexpr qint64 ringFileSize = 4194304;
constexpr int ringFiles = 4;
constexpr int formatBufferSize = 16384;
const char agentMarker[] = "[agent]";

struct LogRing {
  explicit LogRing(const char *pattern) : pattern(pattern) {}
  QString pathOf(int i) const { return appLogFolder() + QString::fromLatin1(pattern).arg(i); }
  const char *pattern;
  QFile file;
  int index = 0;
  bool started = false;
  bool open = false;
};

QMutex logMutex;
LogRing mainLog("VodaLog_%1.txt");
LogRing agentLog("agentLog_%1.txt");
QString remoteLogAddress;
IfRemoteLog *remoteLog = nullptr;
std::atomic<bool> logExitFlag{false};
// What a signal handler needs to append to the application log without
// allocating: the current file's path and the local time's offset from UTC.
char signalLogPath[4096];
std::atomic<bool> signalLogPathReady{false};
std::atomic<int> utcOffsetSeconds{0};
// Set while this thread writes a line; a message raised meanwhile (for
// example by the remote sender's socket) is dropped instead of deadlocking.
thread_local bool writingLine = false;

void rememberPathForSignals(const QFile &file) {
  const QByteArray path = QFile::encodeName(file.fileName());
  if (path.size() >= int(sizeof signalLogPath))
    return;
  signalLogPathReady = false;
  memcpy(signalLogPath, path.constData(), size_t(path.size()) + 1);
  utcOffsetSeconds = QDateTime::currentDateTime().offsetFromUtc();
  signalLogPathReady = true;
}

// Two decimal digits.
char *putTwo(char *out, int value) {
  *out++ = char('0' + value / 10 % 10);
  *out++ = char('0' + value % 10);
  return out;
}

// The "yy.MM.dd hh:mm:ss " prefix of the current local second; each thread
// formats it once a second instead of once a line, with the C library (Qt's
// date formatting is not safe to start on several threads at once).
const QByteArray &currentStamp() {
  thread_local time_t stampSecond = -1;
  thread_local QByteArray stamp;
  const time_t now = time(nullptr);
  if (now != stampSecond) {
    stampSecond = now;
    struct tm local {};
    char text[32];
    const size_t length = localtime_r(&now, &local) ? strftime(text, sizeof text, "%y.%m.%d %H:%M:%S ", &local) : 0;
    stamp = QByteArray(text, int(length));
  }
  return stamp;
}

bool isAscii(const char *text, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (static_cast<unsigned char>(text[i]) >= 0x80)
      return false;
  return true;
}

// The line as stored: the time prefix and the text as Latin-1.
QByteArray storedLine(const char *text) {
  const size_t length = strlen(text);
  if (isAscii(text, length)) // the common case: the text is its own Latin-1 form
    return currentStamp() + QByteArray::fromRawData(text, int(length));
  return currentStamp() + QString::fromUtf8(text, int(length)).toLatin1();
}

// Chooses, rotates and opens the ring's current file; true when it is open.
// Under logMutex. The folder and the file are looked up by path only while
// no file is open: an open file's size comes from the file itself, which
// also sees a file shortened or grown by someone else.
bool prepareFile(LogRing &ring) {
  if (!ring.file.isOpen()) {
    // The whole path is created: on a first start the data folder does not
    // exist yet and the first lines would be lost otherwise.
    if (!QDir(appLogFolder()).exists())
      QDir().mkpath(appLogFolder());
  }
  if (!ring.started) {
    ring.file.setFileName(ring.pathOf(ring.index));
    while (QFileInfo(ring.file.fileName()).size() >= ringFileSize) {
      if (ring.index >= ringFiles - 1) {
        ring.index = ringFiles - 1;
        break;
      }
      ++ring.index;
      ring.file.setFileName(ring.pathOf(ring.index));
    }
    ring.started = true;
  }
  const qint64 size = ring.file.isOpen() ? ring.file.size() : QFileInfo(ring.file.fileName()).size();
  if (size > ringFileSize) {
    if (ring.file.isOpen())
      ring.file.close();
    ring.index = (ring.index + 1) % ringFiles;
    ring.file.setFileName(ring.pathOf(ring.index));
    ring.open = vuri::sys::openRegularFile(ring.file, QIODevice::WriteOnly | QIODevice::Text);
  } else if (!ring.file.isOpen()) {
    ring.open = vuri::sys::openRegularFile(ring.file, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
  }
  return ring.open;
}

void writeMainLine(const char *text) {
  if (writingLine)
    return;
  writingLine = true;
  logMutex.lock();
  prepareFile(mainLog);
  if (!remoteLogAddress.isEmpty() && !remoteLog)
    remoteLog = new IfRemoteLog(remoteLogAddress, nullptr);
  if (mainLog.open) {
    rememberPathForSignals(mainLog.file);
    if (remoteLog) {
      const QString body = QString::fromUtf8(text);
      const QString line = QString::fromLatin1(currentStamp()) + body;
      remoteLog->send(line);
      if (!body.contains(QLatin1String("[remote]")))
        mainLog.file.write(line.toLatin1());
    } else {
      mainLog.file.write(storedLine(text));
    }
    mainLog.file.flush();
  }
  logMutex.unlock();
  writingLine = false;
}

// Agent lines come from every request thread at once. A thread that finds
// another one writing only queues its line, and the writing thread writes
// everything queued before it leaves, in one write per round: no thread
// waits behind another's write, and a line logged while no one writes is in
// the file when the call returns.
QMutex agentQueueLock;
QByteArray agentQueue;
bool agentWriting = false;

void writeAgentLine(const char *text) {
  if (writingLine)
    return;
  const QByteArray line = storedLine(text);
  agentQueueLock.lock();
  agentQueue += line;
  if (agentWriting) {
    agentQueueLock.unlock();
    return;
  }
  agentWriting = true;
  writingLine = true;
  while (!agentQueue.isEmpty()) {
    QByteArray batch;
    batch.swap(agentQueue);
    agentQueueLock.unlock();
    logMutex.lock();
    if (prepareFile(agentLog)) {
      agentLog.file.write(batch);
      agentLog.file.flush();
    }
    logMutex.unlock();
    agentQueueLock.lock();
  }
  agentWriting = false;
  agentQueueLock.unlock();
  writingLine = false;
}

} // namespace

QString appDataFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
         QStringLiteral("/Vuri/Vuri_Voda/");
}

QString appLogFolder() { return appDataFolder() + QStringLiteral("log/"); }

void appMessageHandler(QtMsgType type, const QMessageLogContext &, const QString &message) {
  switch (type) {
  case QtDebugMsg:
    writeAppLog(message.size(), "%s\n", message.toUtf8().constData());
    break;
  case QtWarningMsg:
    writeAppLog(message.size(), "Warning: %s\n", message.toUtf8().constData());
    break;
  // What the program itself calls critical (a server that cannot listen) is
  // the first thing a reader of the log looks for.
  case QtCriticalMsg:
    writeAppLog(message.size(), "Critical: %s\n", message.toUtf8().constData());
    break;
  case QtFatalMsg:
    writeAppLog(message.size(), "Fatal: %s\n", message.toUtf8().constData());
    break;
  default:
    break;
  }
}

void writeAppLog(int lengthGuard, const char *format, ...) {
  if (unsigned(lengthGuard) > unsigned(formatBufferSize - 1) || logExitFlag.load())
    return;
  // A buffer per call, so threads never share one. A text that does not fit
  // is dropped whole rather than written as a cut line.
  char buffer[formatBufferSize];
  va_list args;
  va_start(args, format);
  const int length = vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (length < 0 || length >= formatBufferSize)
    return;
  if (char *marker = strstr(buffer, agentMarker)) {
    // The marker itself is removed wherever it stands, not the first
    // characters of the text.
    memmove(marker, marker + sizeof agentMarker - 1, strlen(marker + sizeof agentMarker - 1) + 1);
    writeAgentLogLine(buffer);
  } else {
    writeMainLogLine(buffer);
  }
}

void writeMainLogLine(const char *text) { writeMainLine(text); }

void writeAgentLogLine(const char *text) { writeAgentLine(text); }

void setRemoteLogAddress(const QString &address) {
  QMutexLocker lock(&logMutex);
  remoteLogAddress = address;
}

void setLogExitFlag() { logExitFlag = true; }

void closeLogFiles() {
  QMutexLocker lock(&logMutex);
  for (LogRing *ring : {&mainLog, &agentLog}) {
    if (ring->file.isOpen())
      ring->file.close();
    ring->open = false;
  }
}

void writeMainLogLineFromSignal(const char *text) {
  if (!signalLogPathReady || logExitFlag)
    return;
  // "yy.MM.dd hh:mm:ss " of the local time, computed by hand: the C library's
  // time conversions are not safe in a signal handler.
  const long long local = static_cast<long long>(time(nullptr)) + utcOffsetSeconds;
  long long days = local / 86400;
  const int secondsOfDay = int(local % 86400);
  days += 719468; // civil date from days since 1970-01-01
  const long long era = days / 146097;
  const int dayOfEra = int(days - era * 146097);
  const int yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int mp = (5 * dayOfYear + 2) / 153;
  const int day = dayOfYear - (153 * mp + 2) / 5 + 1;
  const int month = mp < 10 ? mp + 3 : mp - 9;
  const long long year = era * 400 + yearOfEra + (month <= 2 ? 1 : 0);

  char stamp[18];
  char *out = stamp;
  out = putTwo(out, int(year % 100));
  *out++ = '.';
  out = putTwo(out, month);
  *out++ = '.';
  out = putTwo(out, day);
  *out++ = ' ';
  out = putTwo(out, secondsOfDay / 3600);
  *out++ = ':';
  out = putTwo(out, secondsOfDay / 60 % 60);
  *out++ = ':';
  out = putTwo(out, secondsOfDay % 60);
  *out++ = ' ';

  const int fd = open(signalLogPath, O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return;
  ssize_t ignored = write(fd, stamp, sizeof stamp);
  ignored = write(fd, text, strlen(text));
  (void)ignored;
  close(fd);
}
