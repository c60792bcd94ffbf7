#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <functional>

class QHostAddress;
class QTimer;

namespace quarlo {

// Logs refused (or ended) connections in summary, so that a flood of them
// never pushes the rest of the log out of its files. The first refusal of a
// kind from a peer is logged as it stands; the others are counted, and each
// interval (intervalMs) ends with one line per peer and kind that tells
// their count: "<kind>: <n> more from <peer> in the last <s> s". A peer and
// kind with nothing in an interval is forgotten, so its next refusal is
// logged in full again. At most maxPeers peers and kinds are told apart at
// a time; the refusals of those past them are counted together, as from
// "other peers", so the table stays small whatever the number of peers.
//
// A kind is a fixed text (what was refused, by whom); what varies from one
// refusal to the next belongs in the first line only. Thread-safe: the
// summaries go out from a timer on the log's thread, or from the next
// note() once an interval is over, and from the destructor.
class RefusalLog : public QObject {
public:
  // Milliseconds on a monotonic clock.
  using Clock = std::function<qint64()>;

  static constexpr int intervalMs = 60000;
  static constexpr int maxPeers = 64;

  explicit RefusalLog(QObject *parent = nullptr, Clock clock = Clock());
  ~RefusalLog() override;

  // A refusal from peer. line: the message of a first refusal (kind when
  // empty); type: the message type of its lines (debug or warning).
  void note(const QHostAddress &peer, const QByteArray &kind, const QByteArray &line = QByteArray(),
            QtMsgType type = QtDebugMsg);
  // The same for the peer of connected socket fd.
  void note(qintptr fd, const QByteArray &kind, const QByteArray &line = QByteArray(), QtMsgType type = QtDebugMsg);
  // The same for a peer named by text (a local socket has no address).
  void noteFrom(const QByteArray &peer, const QByteArray &kind, const QByteArray &line = QByteArray(),
                QtMsgType type = QtDebugMsg);

  // Ends the interval now: its counts are logged. On the log's thread.
  void flush();

private:
  struct Count {
    int more = 0; // refusals since the last line
    QtMsgType type = QtDebugMsg;
  };
  // Ends the interval once it is atLeastMs old.
  void endInterval(qint64 atLeastMs);
  // Ends the interval: returns the summary lines and their types.
  QList<QPair<QtMsgType, QByteArray>> endIntervalLocked(qint64 now);
  static void write(QtMsgType type, const QByteArray &line);

  const Clock clock;
  QTimer *timer;
  QMutex lock;
  // Keyed by peer (empty: other peers) and kind.
  QHash<QPair<QByteArray, QByteArray>, Count> counts;
  qint64 intervalStart = 0;
  bool timerAsked = false;
};

} // namespace quarlo
