#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>
#include <QMutex>
#include <QStringList>

// Collects the program's log lines while it exists.
class LogCapture {
public:
  LogCapture();
  ~LogCapture();
  QStringList lines() const;
  bool contains(const QString &text) const;
};

#include <QString>
#include <ostream>

// Readable QString values in test failure messages.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

// Runs the event loop until done() holds or timeoutMs has passed.
inline bool waitFor(const std::function<bool()> &done, int timeoutMs = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  return true;
}

// Runs work on a thread of its own while the calling (GUI) thread keeps its
// event loop going, as an HTTP handler thread does; returns work's result.
template <typename T>
T onHandlerThread(const std::function<T()> &work, int timeoutMs = 15000) {
  T result{};
  QThread *thread = QThread::create([&] { result = work(); });
  thread->start();
  waitFor([&] { return thread->isFinished(); }, timeoutMs);
  thread->wait();
  delete thread;
  return result;
}
