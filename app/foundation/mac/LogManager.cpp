#include "LogManager.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStandardPaths>
#include <QTextCodec>

#include <cstdio>

#include "RegularFile.h"

namespace {

constexpr qint64 maxBytes = 5000000;
constexpr int maxPieces = 60001; // 60,000 newline-terminated lines
constexpr int lastIndex = 3;

QMutex classLock;
int stderrLogIndex = 0;

QString fileOf(int index) {
  return LogManager::logFolder() + QStringLiteral("DedAVELog_%1.txt").arg(index);
}

// The pieces the text falls into when split at every newline; 0 when the
// file is not valid UTF-8.
int lineMeasure(const QByteArray &data) {
  QTextCodec::ConverterState state;
  QTextCodec::codecForName("UTF-8")->toUnicode(data.constData(), data.size(), &state);
  if (state.invalidChars > 0)
    return 0;
  return data.count('\n') + 1;
}

bool isFull(const QString &path) {
  QFile file(path);
  if (file.size() >= maxBytes)
    return true;
  return vuri::sys::openRegularFile(file, QIODevice::ReadOnly) && lineMeasure(file.readAll()) >= maxPieces;
}

bool openable(const QString &path) {
  QFile file(path);
  return vuri::sys::openRegularFile(file, QIODevice::WriteOnly | QIODevice::Append);
}

} // namespace

QString LogManager::logFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
         QStringLiteral("/Vuri/Vuri_Voda/log/");
}

int LogManager::currentIndex() {
  QMutexLocker lock(&classLock);
  return stderrLogIndex;
}

void LogManager::initialize() {
  QDir().mkpath(logFolder());
  // Truncated in place rather than deleted: a background program that keeps
  // the file open goes on writing into the same file, which a deletion would
  // lose.
  QFile shared(logFolder() + QStringLiteral("DedAVELog.txt"));
  if (shared.exists())
    shared.resize(0);
}

bool LogManager::redirectLogToDocuments() {
  QMutexLocker lock(&classLock);
  bool opened = openable(fileOf(stderrLogIndex));
  while (opened && isFull(fileOf(stderrLogIndex)) && stderrLogIndex < lastIndex) {
    ++stderrLogIndex;
    opened = openable(fileOf(stderrLogIndex));
  }
  if (!opened)
    return false;
  return freopen(QFile::encodeName(fileOf(stderrLogIndex)).constData(), "a+", stderr) != nullptr;
}
