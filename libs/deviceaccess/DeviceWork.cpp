#include "DeviceWork.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMutex>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "UVCZudManager.h"

Q_LOGGING_CATEGORY(lcDeviceWork, "vuri.devicework")

namespace devicework {

namespace {

using Write = std::function<bool(UVCZud *)>;

// A write of an activity as last asked: later asks of its kind replace it.
struct Asked {
  Write write;
  int index = -1; // the list position it was asked for: its calls may name it
  // Its place among every write of an activity asked, device-wide: a write
  // gives way only to one of its kind asked after it.
  quint64 order = 0;
};

// A stop the device did not hear, kept to be sent again.
struct OwedStop {
  QString kind;
  Asked asked;
};

// Who learns what became of a stop.
struct Reply {
  QPointer<QObject> receiver;
  std::function<void(bool)> done;
};

// A stop's piece queued and not begun yet: a later stop of its kind joins
// it rather than queueing one more.
struct WaitingStop {
  Asked asked;
  std::vector<Reply> replies;
};

struct Worker {
  QThreadPool *pool = nullptr;
  int owed = 0;
  // One per kind, oldest first.
  std::vector<OwedStop> stops;
  // By kind.
  std::map<QString, std::shared_ptr<WaitingStop>> waiting;
  // A try of the owed stops waits for its time or its turn.
  bool retryArmed = false;
};

QMutex workersMutex;
// The order of the last write of an activity asked, under workersMutex.
quint64 lastAsked = 0;

// One single-thread pool per device, by unique id. Never destroyed: a
// device that comes back finds its worker, and no piece outlives its pool.
std::map<QString, Worker> &workers() {
  static auto *table = new std::map<QString, Worker>;
  return *table;
}

// Under workersMutex.
std::vector<OwedStop>::iterator owedOfKind(std::vector<OwedStop> &stops, const QString &kind) {
  return std::find_if(stops.begin(), stops.end(), [&](const OwedStop &s) { return s.kind == kind; });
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

void retryOwedStops(const QString &uniqueId);

// Another try of the device's owed stops once stopRetryMs have passed, on
// the application's thread; one armed at a time per device.
void armRetry(const QString &uniqueId) {
  QCoreApplication *app = QCoreApplication::instance();
  if (!app) {
    QMutexLocker lock(&workersMutex);
    workers()[uniqueId].retryArmed = false;
    return;
  }
  QMetaObject::invokeMethod(
      app, [app, uniqueId] { QTimer::singleShot(stopRetryMs, app, [uniqueId] { retryOwedStops(uniqueId); }); },
      Qt::QueuedConnection);
}

// A write of `kind` asked as `asked` was taken or refused: the stop of its
// kind owed from before it is no longer (one asked after it stays owed).
void endOwedBefore(const QString &uniqueId, const QString &kind, quint64 asked) {
  bool ended = false;
  {
    QMutexLocker lock(&workersMutex);
    std::vector<OwedStop> &stops = workers()[uniqueId].stops;
    const auto same = owedOfKind(stops, kind);
    ended = same != stops.end() && same->asked.order < asked;
    if (ended)
      stops.erase(same);
  }
  if (ended)
    qCDebug(lcDeviceWork).noquote() << "the owed stop of" << kind << "of device" << uniqueId
                                    << "gives way to a later write of its kind";
}

// The stop of `kind` asked as `asked` was not heard: it is owed, unless one
// of its kind asked after it is owed already.
void oweStop(const QString &uniqueId, const QString &kind, const Asked &asked) {
  bool wasOwed = false;
  {
    QMutexLocker lock(&workersMutex);
    std::vector<OwedStop> &stops = workers()[uniqueId].stops;
    const auto same = owedOfKind(stops, kind);
    wasOwed = same != stops.end();
    if (!wasOwed)
      stops.push_back(OwedStop{kind, asked});
    else if (same->asked.order < asked.order)
      same->asked = asked;
  }
  if (!wasOwed)
    qCWarning(lcDeviceWork).noquote()
        << QStringLiteral("the stop of %1 did not reach device %2: it is sent again before anything else once "
                          "the device answers")
               .arg(kind, uniqueId);
}

// What became of a stop's write: the device took it, refused it (it
// answered), or did not hear it (silent, or gone).
enum class Outcome { Taken, Refused, Unheard };

Outcome tryWrite(const Write &write, UVCZud *zud) {
  takeDeviceAnswer();
  if (write && write(zud))
    return Outcome::Taken;
  return takeDeviceAnswer() == DeviceAnswer::Answered ? Outcome::Refused : Outcome::Unheard;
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
      outcome = tryWrite(stop.asked.write, zud);
    }
    if (outcome == Outcome::Unheard)
      return false;
    {
      // A stop of its kind asked during the try replaced it and stays owed.
      QMutexLocker lock(&workersMutex);
      std::vector<OwedStop> &owed = workers()[uniqueId].stops;
      const auto same = owedOfKind(owed, stop.kind);
      if (same != owed.end() && same->asked.order == stop.asked.order)
        owed.erase(same);
    }
    qCDebug(lcDeviceWork).noquote() << "the owed stop of" << stop.kind
                                    << (outcome == Outcome::Taken ? "reached device" : "was refused by device")
                                    << uniqueId;
  }
  return true;
}

// Queues `body` for the listed device `uniqueId`; what it returns is then
// called on the application's thread. Before it, the piece tries the stops
// the device owes (but those of the kind `writes`, which a write of an
// activity settles itself): so no piece, whatever posted it, makes an
// exchange ahead of a stop asked before it. One still unheard means the
// device is silent: `body` then runs with no instance (nullptr, and the
// master and its list position reach none), as for a device that has left,
// and the stop stays owed. False when the device is not listed, or when
// `refusable` work of a request meets a device that owes its budget.
bool enqueue(const QString &uniqueId, bool refusable, const QString &writes,
             std::function<std::function<void()>(UVCZud *, int index)> body,
             UVCZudManager::Lease *listed = nullptr, int listedAt = -1) {
  if (uniqueId.isEmpty())
    return false;
  int index = listedAt;
  UVCZudManager::Lease lease =
      listed ? std::move(*listed) : UVCZudManager::getInstance()->leaseOf(uniqueId, &index);
  if (!lease)
    return false;
  QThreadPool *pool = nullptr;
  {
    QMutexLocker lock(&workersMutex);
    Worker &worker = workers()[uniqueId];
    if (refusable && inRequest && worker.owed >= queueBudget)
      return false;
    ++worker.owed;
    if (!worker.pool) {
      worker.pool = new QThreadPool;
      worker.pool->setMaxThreadCount(1);
    }
    pool = worker.pool;
  }
  // std::function needs a copyable callable; the lease moves in through a
  // shared holder and ends on the worker with the piece.
  auto held = std::make_shared<UVCZudManager::Lease>(std::move(lease));
  pool->start([uniqueId, index, held, writes, body = std::move(body)] {
    std::function<void()> then;
    {
      UVCZud *zud = held->get();
      const bool heard = sendOwedStops(uniqueId, zud, writes);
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
      if (takeDeviceAnswer() == DeviceAnswer::Answered && stopsOwed(uniqueId) > 0)
        sendOwedStops(uniqueId, zud, QString());
      held->reset();
    }
    QCoreApplication *app = QCoreApplication::instance();
    if (then && app)
      QMetaObject::invokeMethod(app, std::move(then), Qt::QueuedConnection);
    // Owed until its result is on its way: once idle() holds, every result
    // is in the application thread's queue.
    bool retry = false;
    {
      QMutexLocker lock(&workersMutex);
      Worker &worker = workers()[uniqueId];
      --worker.owed;
      retry = !worker.stops.empty() && !worker.retryArmed;
      if (retry)
        worker.retryArmed = true;
    }
    if (retry)
      armRetry(uniqueId);
  });
  return true;
}

// The retry's time has come: a piece that sends the owed stops (every
// piece tries them first), or, when the device is no longer listed, the
// stops are dropped.
void retryOwedStops(const QString &uniqueId) {
  {
    QMutexLocker lock(&workersMutex);
    Worker &worker = workers()[uniqueId];
    if (worker.stops.empty()) {
      worker.retryArmed = false;
      return;
    }
  }
  const bool queued = enqueue(uniqueId, false, QString(), [uniqueId](UVCZud *, int) {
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
Outcome writeAsked(const Asked &asked, UVCZud *zud) {
  std::optional<UVCZudManager::IndexPin> pin;
  if (zud)
    pin.emplace(asked.index, zud);
  else
    pin.emplace(asked.index, UVCZudManager::IndexPin::Unreachable());
  return tryWrite(asked.write, zud);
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
  return enqueue(uniqueId, true, QString(),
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
             std::function<void(bool)> done) {
  int index = -1;
  UVCZudManager::Lease lease = UVCZudManager::getInstance()->leaseOf(uniqueId, &index);
  if (!lease)
    return false;
  const Reply reply{receiver, receiver ? std::move(done) : std::function<void(bool)>()};
  std::shared_ptr<WaitingStop> piece;
  {
    QMutexLocker lock(&workersMutex);
    Worker &worker = workers()[uniqueId];
    const Asked asked{std::move(write), index, ++lastAsked};
    // The device hears a stop of this kind next anyway: the newest write
    // stands for every one asked, and the device's worker and queue take
    // nothing more, however often it is asked while the device is silent.
    const auto waiting = worker.waiting.find(kind);
    if (waiting != worker.waiting.end()) {
      waiting->second->asked = asked;
      waiting->second->replies.push_back(reply);
      return true;
    }
    const auto owed = owedOfKind(worker.stops, kind);
    if (owed != worker.stops.end()) {
      owed->asked = asked;
      lock.unlock();
      tell(reply, false);
      return true;
    }
    piece = std::make_shared<WaitingStop>(WaitingStop{asked, {reply}});
    worker.waiting[kind] = piece;
  }
  const bool queued = enqueue(
      uniqueId, false, kind,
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
        const Outcome outcome = writeAsked(begun.asked, zud);
        // A stop the device did not hear is owed; one it refused would be
        // refused again.
        if (outcome == Outcome::Unheard) {
          oweStop(uniqueId, kind, begun.asked);
        } else {
          if (outcome == Outcome::Refused)
            qCDebug(lcDeviceWork).noquote() << "device" << uniqueId << "refused the stop of" << kind;
          endOwedBefore(uniqueId, kind, begun.asked.order);
        }
        for (const Reply &reply : begun.replies)
          tell(reply, outcome == Outcome::Taken);
        return {};
      },
      &lease, index);
  if (!queued) {
    QMutexLocker lock(&workersMutex);
    workers()[uniqueId].waiting.erase(kind);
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
  const Reply reply{receiver, receiver ? std::move(done) : std::function<void(bool)>()};
  return enqueue(uniqueId, true, kind,
                 [uniqueId, kind, order, reply, write = std::move(write)](UVCZud *zud, int) -> std::function<void()> {
                   const bool taken = tryWrite(write, zud) == Outcome::Taken;
                   // This write stands, but for a stop of its kind asked after it.
                   if (taken)
                     endOwedBefore(uniqueId, kind, order);
                   tell(reply, taken);
                   return {};
                 });
}

bool sendOwedStopsFirst(const QString &uniqueId, UVCZud *zud) {
  return stopsOwed(uniqueId) == 0 || sendOwedStops(uniqueId, zud, QString());
}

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
