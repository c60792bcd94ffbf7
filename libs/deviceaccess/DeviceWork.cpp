#include "DeviceWork.h"

#include <QCoreApplication>
#include <QMutex>
#include <QPointer>
#include <QThreadPool>
#include <map>
#include <utility>

#include "UVCZudManager.h"

namespace devicework {

namespace {

struct Worker {
  QThreadPool *pool = nullptr;
  int owed = 0;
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

} // namespace

RequestScope::RequestScope() : outer(std::exchange(inRequest, true)) {}

RequestScope::~RequestScope() { inRequest = outer; }

OwnWork::OwnWork() : outer(std::exchange(inRequest, false)) {}

OwnWork::~OwnWork() { inRequest = outer; }

bool post(const QString &uniqueId, QObject *receiver, std::function<std::function<void()>(UVCZud *)> step) {
  if (uniqueId.isEmpty() || !receiver)
    return false;
  int index = -1;
  UVCZudManager::Lease lease = UVCZudManager::getInstance()->leaseOf(uniqueId, &index);
  if (!lease)
    return false;
  QThreadPool *pool = nullptr;
  {
    QMutexLocker lock(&workersMutex);
    Worker &worker = workers()[uniqueId];
    if (inRequest && worker.owed >= queueBudget)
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
  pool->start([uniqueId, index, held, target, step = std::move(step)] {
    std::function<void()> then;
    {
      UVCZud *zud = held->get();
      const UVCZudManager::IndexPin pinIndex(index, zud);
      const UVCZudManager::IndexPin pinMaster(UVCZudManager::MasterIndex, zud);
      then = step(zud);
      held->reset();
    }
    // Posted to the application and checked there: the receiver is deleted
    // on its own (GUI) thread, so only there is the check sure.
    QCoreApplication *app = QCoreApplication::instance();
    if (then && app)
      QMetaObject::invokeMethod(
          app,
          [target, then = std::move(then)] {
            if (target)
              then();
          },
          Qt::QueuedConnection);
    // Owed until its result is on its way: once idle() holds, every result
    // is in the GUI thread's queue.
    QMutexLocker lock(&workersMutex);
    --workers()[uniqueId].owed;
  });
  return true;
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

} // namespace devicework
