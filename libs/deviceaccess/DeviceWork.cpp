#include "DeviceWork.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMutex>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "UVCZudManager.h"

Q_LOGGING_CATEGORY(lcDeviceWork, "vuri.devicework")

namespace devicework {

namespace {

// A stop the device did not hear, kept to be sent again.
struct OwedStop {
  QString kind;
  std::function<bool(UVCZud *)> write;
  int index; // the list position it was posted for: its calls may name it
};

struct Worker {
  QThreadPool *pool = nullptr;
  int owed = 0;
  // One per kind, oldest first.
  std::vector<OwedStop> stops;
  // A try of the owed stops waits for its time or its turn.
  bool retryArmed = false;
};

QMutex workersMutex;

// One single-thread pool per device, by unique id. Never destroyed: a
// device that comes back finds its worker, and no piece outlives its pool.
std::map<QString, Worker> &workers() {
  static auto *table = new std::map<QString, Worker>;
  return *table;
}

// Whether a request is being carried out on this thread (RequestScope).
thread_local bool inRequest = false;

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

// The stop of `kind` is owed now (`write`, posted for list position `index`),
// or no longer (`write` null).
void settleStop(const QString &uniqueId, const QString &kind, const std::function<bool(UVCZud *)> *write, int index) {
  bool wasOwed = false;
  {
    QMutexLocker lock(&workersMutex);
    std::vector<OwedStop> &stops = workers()[uniqueId].stops;
    const auto same = std::find_if(stops.begin(), stops.end(), [&](const OwedStop &s) { return s.kind == kind; });
    wasOwed = same != stops.end();
    if (wasOwed)
      stops.erase(same);
    if (write)
      stops.push_back(OwedStop{kind, *write, index});
  }
  if (write && !wasOwed)
    qCWarning(lcDeviceWork).noquote()
        << QStringLiteral("the stop of %1 did not reach device %2: it is sent again once the device answers")
               .arg(kind, uniqueId);
  else if (!write && wasOwed)
    qCDebug(lcDeviceWork).noquote() << "the owed stop of" << kind << "of device" << uniqueId
                                    << "gives way to a later write of its kind";
}

// What became of a stop's write: the device took it, refused it (it
// answered), or did not hear it (silent, or gone).
enum class Outcome { Taken, Refused, Unheard };

Outcome tryWrite(const std::function<bool(UVCZud *)> &write, UVCZud *zud) {
  takeDeviceAnswer();
  if (write && write(zud))
    return Outcome::Taken;
  return takeDeviceAnswer() == DeviceAnswer::Answered ? Outcome::Refused : Outcome::Unheard;
}

// On the device's worker, before its next piece: the stops it owes, with
// the instance held now (pinned to the list position each was posted for),
// oldest first; `skip` names the kind the piece writes itself. A stop the
// device takes or refuses is no longer owed.
void sendOwedStops(const QString &uniqueId, UVCZud *zud, const QString &skip) {
  std::vector<OwedStop> stops;
  {
    QMutexLocker lock(&workersMutex);
    stops = workers()[uniqueId].stops;
  }
  for (const OwedStop &stop : stops) {
    if (stop.kind == skip)
      continue;
    const UVCZudManager::IndexPin pin(stop.index, zud);
    const Outcome outcome = tryWrite(stop.write, zud);
    if (outcome == Outcome::Unheard)
      continue;
    {
      QMutexLocker lock(&workersMutex);
      std::vector<OwedStop> &owed = workers()[uniqueId].stops;
      owed.erase(std::remove_if(owed.begin(), owed.end(), [&](const OwedStop &s) { return s.kind == stop.kind; }),
                 owed.end());
    }
    qCDebug(lcDeviceWork).noquote() << "the owed stop of" << stop.kind
                                    << (outcome == Outcome::Taken ? "reached device" : "was refused by device")
                                    << uniqueId;
  }
}

// Queues `body` for the listed device `uniqueId`; what it returns is called
// on the GUI thread while `target` lives. A write of an activity (`writes`
// names its kind) goes after the owed stops but those of its own kind, so
// no move overtakes a stop posted before it; other work tries them only
// once the device has answered it, and pays nothing for them while the
// device stays silent. False when the device is not listed, or when
// `refusable` work of a request meets a device that owes its budget.
bool enqueue(const QString &uniqueId, QObject *receiver, bool refusable, const QString &writes,
             std::function<std::function<void()>(UVCZud *, int index)> body) {
  if (uniqueId.isEmpty())
    return false;
  int index = -1;
  UVCZudManager::Lease lease = UVCZudManager::getInstance()->leaseOf(uniqueId, &index);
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
  QPointer<QObject> target(receiver);
  pool->start([uniqueId, index, held, target, writes, body = std::move(body)] {
    std::function<void()> then;
    {
      UVCZud *zud = held->get();
      const UVCZudManager::IndexPin pinIndex(index, zud);
      const UVCZudManager::IndexPin pinMaster(UVCZudManager::MasterIndex, zud);
      if (!writes.isEmpty()) {
        sendOwedStops(uniqueId, zud, writes);
        then = body(zud, index);
      } else {
        takeDeviceAnswer();
        then = body(zud, index);
        if (takeDeviceAnswer() == DeviceAnswer::Answered && stopsOwed(uniqueId) > 0)
          sendOwedStops(uniqueId, zud, QString());
      }
      held->reset();
    }
    // Posted to the application and checked there: the receiver is deleted
    // on its own (GUI) thread, so only there is the check sure.
    QCoreApplication *app = QCoreApplication::instance();
    if (then && target && app)
      QMetaObject::invokeMethod(
          app,
          [target, then = std::move(then)] {
            if (target)
              then();
          },
          Qt::QueuedConnection);
    // Owed until its result is on its way: once idle() holds, every result
    // is in the GUI thread's queue.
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

// The retry's time has come: a piece that sends the owed stops, or, when
// the device is no longer listed, the stops are dropped.
void retryOwedStops(const QString &uniqueId) {
  {
    QMutexLocker lock(&workersMutex);
    Worker &worker = workers()[uniqueId];
    if (worker.stops.empty()) {
      worker.retryArmed = false;
      return;
    }
  }
  const bool queued = enqueue(uniqueId, nullptr, false, QString(), [uniqueId](UVCZud *zud, int) {
    sendOwedStops(uniqueId, zud, QString());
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

// A write of the activity `kind`: a stop is owed until the device takes it,
// a start that the device takes ends the owed stop of its kind.
bool runWrite(const QString &uniqueId, const QString &kind, bool stop, QObject *receiver,
              std::function<bool(UVCZud *)> write, std::function<void(bool)> done) {
  return enqueue(uniqueId, receiver, !stop, kind,
                 [uniqueId, kind, stop, write = std::move(write), done = std::move(done)](
                     UVCZud *zud, int index) -> std::function<void()> {
                   const Outcome outcome = tryWrite(write, zud);
                   const bool taken = outcome == Outcome::Taken;
                   // A stop the device did not hear is owed; one it refused
                   // would be refused again.
                   if (stop && outcome == Outcome::Refused)
                     qCDebug(lcDeviceWork).noquote() << "device" << uniqueId << "refused the stop of" << kind;
                   if (stop)
                     settleStop(uniqueId, kind, outcome == Outcome::Unheard ? &write : nullptr, index);
                   else if (taken)
                     settleStop(uniqueId, kind, nullptr, index);
                   if (!done)
                     return {};
                   return [done, taken] { done(taken); };
                 });
}

} // namespace

RequestScope::RequestScope() : outer(std::exchange(inRequest, true)) {}

RequestScope::~RequestScope() { inRequest = outer; }

OwnWork::OwnWork() : outer(std::exchange(inRequest, false)) {}

OwnWork::~OwnWork() { inRequest = outer; }

bool post(const QString &uniqueId, QObject *receiver, std::function<std::function<void()>(UVCZud *)> step) {
  if (!receiver)
    return false;
  return enqueue(uniqueId, receiver, true, QString(),
                 [step = std::move(step)](UVCZud *zud, int) { return step(zud); });
}

bool runStop(const QString &uniqueId, const QString &kind, QObject *receiver, std::function<bool(UVCZud *)> write,
             std::function<void(bool)> done) {
  return runWrite(uniqueId, kind, true, receiver, std::move(write), std::move(done));
}

bool runStart(const QString &uniqueId, const QString &kind, QObject *receiver, std::function<bool(UVCZud *)> write,
              std::function<void(bool)> done) {
  return runWrite(uniqueId, kind, false, receiver, std::move(write), std::move(done));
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
