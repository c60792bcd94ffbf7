#include "DeviceWork.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMutex>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <iterator>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "UVCZudManager.h"

Q_LOGGING_CATEGORY(lcDeviceWork, "vuri.devicework")

namespace devicework {

namespace {

using Write = std::function<bool(UVCZud *)>;
using Clock = std::chrono::steady_clock;

// A write of an activity as last asked: later asks of its kind replace it.
struct Asked {
  Write write;
  int index = -1; // the list position it was asked for: its calls may name it
  // Its place among every write of an activity asked, device-wide: a write
  // gives way only to one of its kind asked after it.
  quint64 order = 0;
};

// Who learns what became of a stop: `done` at its first try, `later` when
// the device takes it after it was owed.
struct Reply {
  QPointer<QObject> receiver;
  std::function<void(bool)> done;
  std::function<void()> later;
};

// A stop the device did not hear, kept to be sent again.
struct OwedStop {
  QString kind;
  Asked asked;
  std::vector<Reply> replies;
};

// A stop's piece queued and not begun yet: a later stop of its kind joins
// it rather than queueing one more, while nothing else is posted between.
struct WaitingStop {
  Asked asked;
  std::vector<Reply> replies;
  quint64 postedAt = 0; // Worker::posted once it was posted
};

struct Worker {
  QThreadPool *pool = nullptr;
  int owed = 0;
  // Pieces posted for the device so far (the owed stops' own tries aside).
  quint64 posted = 0;
  // One per kind, oldest first.
  std::vector<OwedStop> stops;
  // By kind.
  std::map<QString, std::shared_ptr<WaitingStop>> waiting;
  // When the last try of the owed stops that the device did not hear ended.
  Clock::time_point lastUnheard;
  // A try of the owed stops waits for its time or its turn.
  bool retryArmed = false;
};

QMutex workersMutex;
// The order of the last write of an activity asked, under workersMutex.
quint64 lastAsked = 0;
// setHearingProbe()'s, under workersMutex.
std::function<bool(UVCZud *)> hearingProbe;

// One single-thread pool per device, by unique id. Never destroyed: a
// device that comes back finds its worker, and no piece outlives its pool.
std::map<QString, Worker> &workers() {
  static auto *table = new std::map<QString, Worker>;
  return *table;
}

// Where the work of a device that owes an unheard stop fails, between the
// stops' tries: beside the device's worker, which may be in the middle of
// one. Never destroyed, as the workers.
QThreadPool &failingPool() {
  static auto *pool = [] {
    auto *made = new QThreadPool;
    made->setMaxThreadCount(2);
    return made;
  }();
  return *pool;
}

// Under workersMutex.
std::vector<OwedStop>::iterator owedOfKind(std::vector<OwedStop> &stops, const QString &kind) {
  return std::find_if(stops.begin(), stops.end(), [&](const OwedStop &s) { return s.kind == kind; });
}

// Under workersMutex: whether the worker owes a stop of another kind than
// `skip` (which a write of that kind settles itself).
bool owesOtherThan(const Worker &worker, const QString &skip) {
  return std::any_of(worker.stops.begin(), worker.stops.end(), [&](const OwedStop &s) { return s.kind != skip; });
}

// Under workersMutex: how long until the owed stops may be tried again.
std::chrono::milliseconds untilNextTry(const Worker &worker) {
  const auto next = worker.lastUnheard + std::chrono::milliseconds(stopRetryMs);
  return std::max(std::chrono::milliseconds(0),
                  std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()));
}

// Whether a request is being carried out on this thread (RequestScope).
thread_local bool inRequest = false;

// `done(taken)` on the application's thread while `receiver` lives.
void tell(const Reply &reply, bool taken) {
  QCoreApplication *app = QCoreApplication::instance();
  if (!reply.done || !app)
    return;
  QMetaObject::invokeMethod(
      app,
      [reply, taken] {
        if (reply.receiver)
          reply.done(taken);
      },
      Qt::QueuedConnection);
}

// `later()` of each reply of an owed stop the device has now taken.
void tellTakenLater(const std::vector<Reply> &replies) {
  QCoreApplication *app = QCoreApplication::instance();
  for (const Reply &reply : replies) {
    if (!reply.later || !app)
      continue;
    QMetaObject::invokeMethod(
        app,
        [reply] {
          if (reply.receiver)
            reply.later();
        },
        Qt::QueuedConnection);
  }
}

void retryOwedStops(const QString &uniqueId);

// Another try of the device's owed stops once it is due, on the
// application's thread; one armed at a time per device.
void armRetry(const QString &uniqueId, std::chrono::milliseconds after) {
  QCoreApplication *app = QCoreApplication::instance();
  if (!app) {
    QMutexLocker lock(&workersMutex);
    workers()[uniqueId].retryArmed = false;
    return;
  }
  const int ms = int(after.count());
  QMetaObject::invokeMethod(
      app, [app, uniqueId, ms] { QTimer::singleShot(ms, app, [uniqueId] { retryOwedStops(uniqueId); }); },
      Qt::QueuedConnection);
}

// A write of `kind` asked as `asked` was taken or refused: the stop of its
// kind owed from before it is no longer (one asked after it stays owed).
// The replies of the stop dropped.
std::vector<Reply> endOwedBefore(const QString &uniqueId, const QString &kind, quint64 asked) {
  std::vector<Reply> replies;
  bool ended = false;
  {
    QMutexLocker lock(&workersMutex);
    std::vector<OwedStop> &stops = workers()[uniqueId].stops;
    const auto same = owedOfKind(stops, kind);
    ended = same != stops.end() && same->asked.order < asked;
    if (ended) {
      replies = std::move(same->replies);
      stops.erase(same);
    }
  }
  if (ended)
    qCDebug(lcDeviceWork).noquote() << "the owed stop of" << kind << "of device" << uniqueId
                                    << "gives way to a later write of its kind";
  return replies;
}

// The stop of `kind` asked as `asked` was not heard: it is owed, unless one
// of its kind asked after it is owed already; its replies hear when it is
// taken.
void oweStop(const QString &uniqueId, const QString &kind, const Asked &asked, std::vector<Reply> replies) {
  bool wasOwed = false;
  {
    QMutexLocker lock(&workersMutex);
    Worker &worker = workers()[uniqueId];
    worker.lastUnheard = Clock::now();
    const auto same = owedOfKind(worker.stops, kind);
    wasOwed = same != worker.stops.end();
    if (!wasOwed) {
      worker.stops.push_back(OwedStop{kind, asked, std::move(replies)});
    } else {
      if (same->asked.order < asked.order)
        same->asked = asked;
      std::move(replies.begin(), replies.end(), std::back_inserter(same->replies));
    }
  }
  if (!wasOwed)
    qCWarning(lcDeviceWork).noquote()
        << QStringLiteral("the stop of %1 did not reach device %2: it is sent again before anything else once "
                          "the device answers")
               .arg(kind, uniqueId);
}

// What became of a stop's write: the device took it, did not (it has no
// such control or channel, refused it, or answers everything but it), or
// did not hear it (silent, or gone).
enum class Outcome { Taken, Failed, Unheard };

// Whether the device answers an exchange other than a stop it did not hear.
bool answersOtherwise(UVCZud *zud) {
  std::function<bool(UVCZud *)> probe;
  {
    QMutexLocker lock(&workersMutex);
    probe = hearingProbe;
  }
  takeDeviceAnswer();
  const bool answered = probe && probe(zud);
  takeDeviceAnswer();
  return answered;
}

// `zud` null: the device is silent or gone, and the write is not tried.
Outcome tryWrite(const QString &uniqueId, const QString &kind, const Write &write, UVCZud *zud) {
  if (!zud || !write)
    return Outcome::Unheard;
  takeDeviceAnswer();
  if (write(zud))
    return Outcome::Taken;
  switch (takeDeviceAnswer()) {
  case DeviceAnswer::Answered:
    qCDebug(lcDeviceWork).noquote() << "device" << uniqueId << "refused the stop of" << kind;
    return Outcome::Failed;
  case DeviceAnswer::NoExchange:
    qCDebug(lcDeviceWork).noquote() << "the stop of" << kind << "cannot be written to device" << uniqueId
                                    << "(no such control or channel)";
    return Outcome::Failed;
  case DeviceAnswer::Unanswered:
    break;
  }
  if (!answersOtherwise(zud))
    return Outcome::Unheard;
  // It answers: once more, in case it had only just come back.
  takeDeviceAnswer();
  if (write(zud))
    return Outcome::Taken;
  qCWarning(lcDeviceWork).noquote()
      << QStringLiteral("device %1 answers but does not take the stop of %2: taken as refused").arg(uniqueId, kind);
  return Outcome::Failed;
}

// On the device's worker: the stops it owes, but those of the kind `skip`,
// with the instance held now (the master and the list position each was
// asked for pinned to it), oldest first. A stop the device takes or refuses
// is no longer owed. False, once one of them is still unheard: the device
// is silent, and the rest wait with it.
bool sendOwedStops(const QString &uniqueId, UVCZud *zud, const QString &skip) {
  std::vector<OwedStop> stops;
  {
    QMutexLocker lock(&workersMutex);
    stops = workers()[uniqueId].stops;
  }
  for (const OwedStop &stop : stops) {
    if (stop.kind == skip)
      continue;
    Outcome outcome;
    {
      const UVCZudManager::IndexPin pinIndex(stop.asked.index, zud);
      const UVCZudManager::IndexPin pinMaster(UVCZudManager::MasterIndex, zud);
      outcome = tryWrite(uniqueId, stop.kind, stop.asked.write, zud);
    }
    if (outcome == Outcome::Unheard) {
      QMutexLocker lock(&workersMutex);
      workers()[uniqueId].lastUnheard = Clock::now();
      return false;
    }
    std::vector<Reply> replies;
    {
      // A stop of its kind asked during the try replaced it and stays owed.
      QMutexLocker lock(&workersMutex);
      std::vector<OwedStop> &owed = workers()[uniqueId].stops;
      const auto same = owedOfKind(owed, stop.kind);
      if (same != owed.end() && same->asked.order == stop.asked.order) {
        replies = std::move(same->replies);
        owed.erase(same);
      }
    }
    if (outcome == Outcome::Taken) {
      qCDebug(lcDeviceWork).noquote() << "the owed stop of" << stop.kind << "reached device" << uniqueId;
      tellTakenLater(replies);
    }
  }
  return true;
}

// Whether a piece may reach the device. While the device owes a stop (but
// of the kind `skip`, which a write of that kind settles itself), work
// makes no exchange; a stop's piece and the owed stops' own try send the
// owed stops first when their try is due (`sendsStops`).
bool reachable(const QString &uniqueId, UVCZud *zud, const QString &skip, bool sendsStops) {
  {
    QMutexLocker lock(&workersMutex);
    const Worker &worker = workers()[uniqueId];
    if (!owesOtherThan(worker, skip))
      return true;
    if (!sendsStops || untilNextTry(worker).count() > 0)
      return false;
  }
  return sendOwedStops(uniqueId, zud, skip);
}

using Body = std::function<std::function<void()>(UVCZud *, int index)>;

// Hands `then` to the application's thread.
void deliver(std::function<void()> then) {
  QCoreApplication *app = QCoreApplication::instance();
  if (then && app)
    QMetaObject::invokeMethod(app, std::move(then), Qt::QueuedConnection);
}

// How a piece meets its device.
enum class Piece {
  Work,    // post() and runStart(): fails at once, beside the worker, while the device owes a stop
  Stop,    // runStop(): always in its place on the worker, after the work posted before it
  OwedTry, // the owed stops' own try: not counted as posted
};

// Queues `body` for the listed device `uniqueId`; what it returns is then
// called on the application's thread. While the device owes a stop it did
// not hear (but of the kind `writes`, which a write of an activity settles
// itself), the device is silent: `body` then runs with no instance
// (nullptr, and the master and its list position reach none), as for a
// device that has left, so no piece, whatever posted it, makes an exchange
// ahead of a stop asked before it. Work posted then runs at once beside
// the worker, which may be in the middle of a try; a stop's piece tries the
// owed stops first when their try is due. False when the device is not
// listed, or when work of a request meets a device that owes its budget.
bool enqueue(const QString &uniqueId, Piece kind, const QString &writes, Body body,
             UVCZudManager::Lease *listed = nullptr, int listedAt = -1, quint64 *postedAt = nullptr) {
  if (uniqueId.isEmpty())
    return false;
  int index = listedAt;
  UVCZudManager::Lease lease =
      listed ? std::move(*listed) : UVCZudManager::getInstance()->leaseOf(uniqueId, &index);
  if (!lease)
    return false;
  QThreadPool *pool = nullptr;
  bool failsNow = false;
  {
    QMutexLocker lock(&workersMutex);
    Worker &worker = workers()[uniqueId];
    if (kind == Piece::Work && inRequest && worker.owed >= queueBudget)
      return false;
    ++worker.owed;
    if (kind != Piece::OwedTry)
      ++worker.posted;
    if (postedAt)
      *postedAt = worker.posted;
    if (!worker.pool) {
      worker.pool = new QThreadPool;
      worker.pool->setMaxThreadCount(1);
    }
    // The device is silent: work that would make no exchange anyway need
    // not wait for the worker.
    failsNow = kind == Piece::Work && owesOtherThan(worker, writes);
    pool = failsNow ? &failingPool() : worker.pool;
  }
  // std::function needs a copyable callable; the lease moves in through a
  // shared holder and ends on the worker with the piece.
  auto held = std::make_shared<UVCZudManager::Lease>(std::move(lease));
  pool->start([uniqueId, index, held, writes, failsNow, kind, body = std::move(body)] {
    std::function<void()> then;
    {
      UVCZud *zud = held->get();
      const bool heard = !failsNow && reachable(uniqueId, zud, writes, kind != Piece::Work);
      takeDeviceAnswer();
      {
        std::optional<UVCZudManager::IndexPin> pinIndex, pinMaster;
        if (heard) {
          pinIndex.emplace(index, zud);
          pinMaster.emplace(UVCZudManager::MasterIndex, zud);
        } else {
          pinIndex.emplace(index, UVCZudManager::IndexPin::Unreachable());
          pinMaster.emplace(UVCZudManager::MasterIndex, UVCZudManager::IndexPin::Unreachable());
        }
        then = body(heard ? zud : nullptr, index);
      }
      // A stop asked while the piece ran goes at once when the device has
      // just answered.
      if (heard && takeDeviceAnswer() == DeviceAnswer::Answered && stopsOwed(uniqueId) > 0)
        sendOwedStops(uniqueId, zud, QString());
      held->reset();
    }
    deliver(std::move(then));
    // Owed until its result is on its way: once idle() holds, every result
    // is in the application thread's queue.
    bool retry = false;
    std::chrono::milliseconds after{0};
    {
      QMutexLocker lock(&workersMutex);
      Worker &worker = workers()[uniqueId];
      --worker.owed;
      retry = !worker.stops.empty() && !worker.retryArmed;
      if (retry) {
        worker.retryArmed = true;
        after = untilNextTry(worker);
      }
    }
    if (retry)
      armRetry(uniqueId, after);
  });
  return true;
}

// The retry's time has come: a piece that sends the owed stops (every
// piece tries them first when due), or, when the device is no longer
// listed, the stops are dropped.
void retryOwedStops(const QString &uniqueId) {
  {
    QMutexLocker lock(&workersMutex);
    Worker &worker = workers()[uniqueId];
    if (worker.stops.empty()) {
      worker.retryArmed = false;
      return;
    }
  }
  const bool queued = enqueue(uniqueId, Piece::OwedTry, QString(), [uniqueId](UVCZud *, int) {
    // The end of this piece arms the next try if some are still owed.
    QMutexLocker lock(&workersMutex);
    workers()[uniqueId].retryArmed = false;
    return std::function<void()>();
  });
  if (queued)
    return;
  size_t dropped = 0;
  {
    QMutexLocker lock(&workersMutex);
    Worker &worker = workers()[uniqueId];
    dropped = worker.stops.size();
    worker.stops.clear();
    worker.retryArmed = false;
  }
  qCDebug(lcDeviceWork).noquote() << "device" << uniqueId << "is no longer listed:" << dropped
                                  << "owed stop(s) dropped";
}

// The write asked last of a stop's piece, pinned to the list position it
// was asked for; what became of it.
Outcome writeAsked(const QString &uniqueId, const QString &kind, const Asked &asked, UVCZud *zud) {
  std::optional<UVCZudManager::IndexPin> pin;
  if (zud)
    pin.emplace(asked.index, zud);
  else
    pin.emplace(asked.index, UVCZudManager::IndexPin::Unreachable());
  return tryWrite(uniqueId, kind, asked.write, zud);
}

} // namespace

RequestScope::RequestScope() : outer(std::exchange(inRequest, true)) {}

RequestScope::~RequestScope() { inRequest = outer; }

OwnWork::OwnWork() : outer(std::exchange(inRequest, false)) {}

OwnWork::~OwnWork() { inRequest = outer; }

bool post(const QString &uniqueId, QObject *receiver, std::function<std::function<void()>(UVCZud *)> step) {
  if (!receiver)
    return false;
  // Checked on the application's thread: the receiver is deleted on its
  // own (GUI) thread, so only there is the check sure.
  return enqueue(uniqueId, Piece::Work, QString(),
                 [step = std::move(step), target = QPointer<QObject>(receiver)](UVCZud *zud, int) {
                   std::function<void()> then = step(zud);
                   if (!then)
                     return then;
                   return std::function<void()>([target, then = std::move(then)] {
                     if (target)
                       then();
                   });
                 });
}

bool runStop(const QString &uniqueId, const QString &kind, QObject *receiver, Write write,
             std::function<void(bool)> done, std::function<void()> later) {
  int index = -1;
  UVCZudManager::Lease lease = UVCZudManager::getInstance()->leaseOf(uniqueId, &index);
  if (!lease)
    return false;
  const Reply reply{receiver, receiver ? std::move(done) : std::function<void(bool)>(),
                    receiver ? std::move(later) : std::function<void()>()};
  std::shared_ptr<WaitingStop> piece;
  {
    QMutexLocker lock(&workersMutex);
    Worker &worker = workers()[uniqueId];
    const Asked asked{std::move(write), index, ++lastAsked};
    // The device hears a stop of this kind next anyway: the newest write
    // stands for every one asked, and the device's worker and queue take
    // nothing more, however often it is asked while the device is silent.
    // Not so once something else was posted after the waiting stop: this
    // one goes after that, so the last thing asked is the last one done.
    const auto waiting = worker.waiting.find(kind);
    if (waiting != worker.waiting.end() && waiting->second->postedAt == worker.posted) {
      waiting->second->asked = asked;
      waiting->second->replies.push_back(reply);
      return true;
    }
    const auto owed = owedOfKind(worker.stops, kind);
    if (owed != worker.stops.end() && waiting == worker.waiting.end()) {
      owed->asked = asked;
      owed->replies.push_back(Reply{reply.receiver, {}, reply.later});
      lock.unlock();
      tell(reply, false);
      return true;
    }
    piece = std::make_shared<WaitingStop>(WaitingStop{asked, {reply}, 0});
    worker.waiting[kind] = piece;
  }
  quint64 postedAt = 0;
  const bool queued = enqueue(
      uniqueId, Piece::Stop, kind,
      [uniqueId, kind, piece](UVCZud *zud, int) -> std::function<void()> {
        WaitingStop begun;
        {
          // Begun: a stop asked from now on is a piece of its own.
          QMutexLocker lock(&workersMutex);
          Worker &worker = workers()[uniqueId];
          const auto waiting = worker.waiting.find(kind);
          if (waiting != worker.waiting.end() && waiting->second == piece)
            worker.waiting.erase(waiting);
          begun = std::move(*piece);
        }
        const Outcome outcome = writeAsked(uniqueId, kind, begun.asked, zud);
        // A stop the device did not hear is owed; one it could not take
        // would fail again.
        if (outcome == Outcome::Unheard) {
          oweStop(uniqueId, kind, begun.asked, begun.replies);
        } else {
          const std::vector<Reply> before = endOwedBefore(uniqueId, kind, begun.asked.order);
          // The device has stopped what the owed stop of its kind was to stop.
          if (outcome == Outcome::Taken)
            tellTakenLater(before);
        }
        for (const Reply &reply : begun.replies)
          tell(reply, outcome == Outcome::Taken);
        return {};
      },
      &lease, index, &postedAt);
  QMutexLocker lock(&workersMutex);
  Worker &worker = workers()[uniqueId];
  const auto waiting = worker.waiting.find(kind);
  if (waiting != worker.waiting.end() && waiting->second == piece) {
    if (queued)
      piece->postedAt = postedAt;
    else
      worker.waiting.erase(waiting);
  }
  return queued;
}

bool runStart(const QString &uniqueId, const QString &kind, QObject *receiver, Write write,
              std::function<void(bool)> done) {
  quint64 order = 0;
  {
    QMutexLocker lock(&workersMutex);
    order = ++lastAsked;
  }
  const Reply reply{receiver, receiver ? std::move(done) : std::function<void(bool)>(), {}};
  return enqueue(uniqueId, Piece::Work, kind,
                 [uniqueId, kind, order, reply, write = std::move(write)](UVCZud *zud, int) -> std::function<void()> {
                   const bool taken = zud && write && write(zud);
                   // This write stands, but for a stop of its kind asked after it.
                   if (taken)
                     endOwedBefore(uniqueId, kind, order);
                   tell(reply, taken);
                   return {};
                 });
}

void setHearingProbe(std::function<bool(UVCZud *)> answers) {
  QMutexLocker lock(&workersMutex);
  hearingProbe = std::move(answers);
}

bool reachableNow(const QString &uniqueId) { return reachable(uniqueId, nullptr, QString(), false); }

int owed(const QString &uniqueId) {
  QMutexLocker lock(&workersMutex);
  const auto it = workers().find(uniqueId);
  return it == workers().end() ? 0 : it->second.owed;
}

bool idle() {
  QMutexLocker lock(&workersMutex);
  for (const auto &worker : workers())
    if (worker.second.owed != 0)
      return false;
  return true;
}

int stopsOwed(const QString &uniqueId) {
  QMutexLocker lock(&workersMutex);
  const auto it = workers().find(uniqueId);
  return it == workers().end() ? 0 : static_cast<int>(it->second.stops.size());
}

} // namespace devicework
