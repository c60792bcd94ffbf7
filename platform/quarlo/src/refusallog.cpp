#include <quarlo/refusallog.h>

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QMessageLogger>
#include <QTimer>
#include <quarlo/peerlocality.h>

namespace quarlo {
namespace {

qint64 monotonicMs() { return QDeadlineTimer::current().deadline(); }

QByteArray peerText(const QHostAddress &peer) {
  if (peer.isNull())
    return "a peer that has gone";
  bool v4 = false;
  const quint32 address = peer.toIPv4Address(&v4);
  return (v4 ? QHostAddress(address) : peer).toString().toLatin1();
}

} // namespace

RefusalLog::RefusalLog(QObject *parent, Clock clock)
    : QObject(parent), clock(clock ? std::move(clock) : Clock(monotonicMs)), timer(new QTimer(this)) {
  intervalStart = this->clock();
  timer->setInterval(intervalMs);
  // An interval ended early by a note leaves the tick little to tell.
  connect(timer, &QTimer::timeout, this, [this] { endInterval(intervalMs * 9 / 10); });
}

RefusalLog::~RefusalLog() {
  QList<QPair<QtMsgType, QByteArray>> lines;
  {
    QMutexLocker locker(&lock);
    lines = endIntervalLocked(clock());
  }
  for (const auto &line : lines)
    write(line.first, line.second);
}

void RefusalLog::note(qintptr fd, const QByteArray &kind, const QByteArray &line, QtMsgType type) {
  note(peerAddress(fd), kind, line, type);
}

void RefusalLog::note(const QHostAddress &peer, const QByteArray &kind, const QByteArray &line, QtMsgType type) {
  noteFrom(peerText(peer), kind, line, type);
}

void RefusalLog::noteFrom(const QByteArray &peer, const QByteArray &kind, const QByteArray &line, QtMsgType type) {
  const qint64 now = clock();
  QList<QPair<QtMsgType, QByteArray>> lines;
  bool askTimer = false;
  {
    QMutexLocker locker(&lock);
    if (now - intervalStart >= intervalMs)
      lines = endIntervalLocked(now);
    QPair<QByteArray, QByteArray> key(peer.isEmpty() ? QByteArray("?") : peer, kind);
    auto it = counts.find(key);
    if (it == counts.end() && counts.size() >= maxPeers) {
      key.first.clear();
      it = counts.find(key);
    }
    if (it != counts.end()) {
      ++it->more;
    } else {
      counts.insert(key, Count{0, type});
      lines.append({type, line.isEmpty() ? kind : line});
      askTimer = !timerAsked;
      timerAsked = true;
    }
  }
  for (const auto &l : lines)
    write(l.first, l.second);
  // The timer lives on the log's thread; the note may come from another.
  if (askTimer)
    QMetaObject::invokeMethod(timer, [this] { timer->start(); }, Qt::QueuedConnection);
}

void RefusalLog::flush() { endInterval(0); }

void RefusalLog::endInterval(qint64 atLeastMs) {
  const qint64 now = clock();
  QList<QPair<QtMsgType, QByteArray>> lines;
  {
    QMutexLocker locker(&lock);
    if (now - intervalStart < atLeastMs)
      return;
    lines = endIntervalLocked(now);
    if (counts.isEmpty()) {
      timerAsked = false;
      timer->stop();
    }
  }
  for (const auto &line : lines)
    write(line.first, line.second);
}

QList<QPair<QtMsgType, QByteArray>> RefusalLog::endIntervalLocked(qint64 now) {
  QList<QPair<QtMsgType, QByteArray>> lines;
  const QByteArray seconds = QByteArray::number((now - intervalStart + 500) / 1000);
  for (auto it = counts.begin(); it != counts.end();) {
    if (it->more == 0) {
      it = counts.erase(it);
      continue;
    }
    const QByteArray &peer = it.key().first;
    lines.append({it->type, it.key().second + ": " + QByteArray::number(it->more) + " more from " +
                                (peer.isEmpty() ? QByteArray("other peers") : peer) + " in the last " + seconds +
                                " s"});
    it->more = 0;
    ++it;
  }
  intervalStart = now;
  return lines;
}

void RefusalLog::write(QtMsgType type, const QByteArray &line) {
  if (type == QtWarningMsg)
    QMessageLogger().warning("%s", line.constData());
  else
    QMessageLogger().debug("%s", line.constData());
}

} // namespace quarlo
