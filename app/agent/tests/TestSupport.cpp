#include "TestSupport.h"

#include <QtGlobal>

namespace {

QMutex logMutex;
QStringList captured;
QtMessageHandler previous = nullptr;

void capture(QtMsgType, const QMessageLogContext &, const QString &message) {
  QMutexLocker lock(&logMutex);
  captured << message;
}

} // namespace

LogCapture::LogCapture() {
  QMutexLocker lock(&logMutex);
  captured.clear();
  previous = qInstallMessageHandler(capture);
}

LogCapture::~LogCapture() { qInstallMessageHandler(previous); }

QStringList LogCapture::lines() const {
  QMutexLocker lock(&logMutex);
  return captured;
}

bool LogCapture::contains(const QString &text) const {
  for (const QString &line : lines())
    if (line.contains(text))
      return true;
  return false;
}
