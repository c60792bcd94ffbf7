#include "DeviceWork.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMutex>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "UVCZudManager.h"

Q_LOGGING_CATEGORY(lcDeviceWork, "vuri.devicework")

namespace devicework {

namespace {

using Write = std::function<bool(UVCZud *)>;
using Body = std::function<std::function<void()>(UVCZud *, int index)>;
using Clock = std::chrono::steady_clock;

// Who learns what became of a write: `done` once it is settled for now,
// `later` when the device takes a stop that was owed, `refused` when an
// owed stop is taken as refused.
struct Reply {
  QPointer<QObject> receiver;
  std::function<void(Outcome)> done;
  std::function<void()> later;
  std::function<void()> refused;
};

// A write of an activity as asked.
struct ActivityWrite {
  QString kind;
  bool stop = false;
  Write write;
  int index = -1; // the list position it was asked for: its calls may name it
  // Its place among every write of an activity asked, device-wide.
  quint64 order = 0;
  std::vector<Reply> replies;
};

// A stop the device has not taken yet, kept to be sent again.
struct OwedStop {
  ActivityWrite asked; // its replies have heard `done`; they wait for `later`
  // The askers of a stop that joined it, oldest first: the next try of the
  // owed stop tells them its outcome.
  std::vector<Reply> awaiting;
  // Set while the device answers other exchanges but not this write: when
  // it is taken as refused. Unset while the device is silent.
  std::optional<Clock::time_point> refusedAt;
};

// One piece of a device's queue.
struct Job {
  Body body;                               // post()'s work
  std::shared_ptr<ActivityWrite> activity; // or an activity's write
  // Or a try of every owed stop: the program's own, or one a stop that
  // joined an owed one asked for.
  enum class OwedTry { None, Own, Asked } tries = OwedTry::None;
  UVCZudManager::Lease lease;
  int index = -1;
  quint64 postedAt = 0;
  // Posted by a request: its turn is answered first, and a turn of it that
  // finds the device silent puts off the program's own write.
  bool request = false;
};

struct Worker {
  QThreadPool *pool = nullptr; // one thread
  std::deque<std::shared_ptr<Job>> queue;
  bool draining = false; // a task of the pool runs the queue
  bool running = false;  // a piece is under way
  quint64 posted = 0;    // pieces posted so far
  // One per kind, oldest first.
  std::vector<OwedStop> stops;
  // Pieces posted up to this one fail without a try of their own: a try
  // begun after them found the device silent.
  quint64 silentThrough = 0;
  // When the last try that left stops owed began, or a probe last found
  // the device silent.
  Clock::time_point lastTry;
  // The program's own try waits for its time or its turn.
  bool retryArmed = false;
  // A try asked for by a stop that joined an owed one waits for its turn.
  bool triesAsked = false;

  int load() const { return int(queue.size()) + (running ? 1 : 0); }
  bool owesUnheard() const {
    return std::any_of(stops.begin(), stops.end(), [](const OwedStop &s) { return !s.refusedAt; });
  }
};

QMutex workersMutex;
// The order of the last write of an activity asked, under workersMutex.
quint64 lastAsked = 0;
// setHearingProbe()'s, under workersMutex.
std::function<bool(UVCZud *)> hearingProbe;

// One worker per device, by unique id. Never destroyed: a device that comes
// back finds its worker, and no piece outlives its pool.
std::map<QString, Worker> &workers() {
  static auto *table = new std::map<QString, Worker>;
  return *table;
}

// Under workersMutex.
std::vector<OwedStop>::iterator owedOfKind(std::vector<OwedStop> &stops, const QString &kind) {
  return std::find_if(stops.begin(), stops.end(), [&](const OwedStop &s) { return s.asked.kind == kind; });
}

// Whether a request is being carried out on this thread (RequestScope).
thread_local bool inRequest = false;

// Hands `call` to the application's thread.
void deliver(std::function<void()> call) {
  QCoreApplication *app = QCoreApplication::instance();
  if (call && app)
    QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
}

// `done(outcome)` of each reply, while its receiver lives (checked on the
// application's thread, where receivers are deleted).
void tell(const std::vector<Reply> &replies, Outcome outcome) {
  for (const Reply &reply : replies)
    if (reply.done)
      deliver([reply, outcome] {
        if (reply.receiver)
          reply.done(outcome);
      });
}

// `later()` of each reply of an owed stop the device has now taken, or
// `refused()` of each of one taken as refused.
void tellSettledLater(const std::vector<Reply> &replies, bool taken) {
  for (const Reply &reply : replies) {
    std::function<void()> call = taken ? reply.later : reply.refused;
    if (call)
      deliver([receiver = reply.receiver, call = std::move(call)] {
        if (receiver)
          call();
      });
  }
}

// What a write of an activity came to at one try.
enum class Try {
  Taken,
  Failed,   // no exchange: the device has no such control or channel
  Refused,  // the device answered it with a refusal
  Unheard,  // the device answers nothing
  Unacked,  // the device answers other exchanges but not this write
};

// What a try of a stop means for it, read in this one place for a stop's
// first write and for every later try of an owed one.
enum class StopIs {
  Taken,
  Failed,      // it cannot be made: owed no more, nothing to tell but done
  Refused,     // the activity goes on in the device: its askers hear refused()
  OwedSilent,  // the device answers nothing: tried again, at the pace
  OwedUnacked, // the device answers others: tried again until `refusedAt`
};

StopIs stopAfter(Try outcome, const std::optional<Clock::time_point> &refusedAt) {
  switch (outcome) {
  case Try::Taken:
    return StopIs::Taken;
  case Try::Failed:
    return StopIs::Failed;
  case Try::Refused:
    return StopIs::Refused;
  case Try::Unheard:
    return StopIs::OwedSilent;
  case Try::Unacked:
    break;
  }
  return refusedAt && Clock::now() >= *refusedAt ? StopIs::Refused : StopIs::OwedUnacked;
}

// The probe, once a write went unanswered: whether the device hears at all.
bool answersOtherwise(UVCZud *zud) {
  std::function<bool(UVCZud *)> probe;
  {
    QMutexLocker lock(&workersMutex);
    probe = hearingProbe;
  }
  takeDeviceAnswer();
  return probe && zud && probe(zud);
}

// On the device's worker: one try of an activity's write.
Try tryWrite(const QString &uniqueId, const QString &kind, const Write &write, UVCZud *zud) {
  if (!zud || !write)
    return Try::Unheard;
  for (int attempt = 0;; ++attempt) {
    takeDeviceAnswer();
    if (write(zud))
      return Try::Taken;
    switch (takeDeviceAnswer()) {
    case DeviceAnswer::Answered:
      qCDebug(lcDeviceWork).noquote() << "device" << uniqueId << "refused the write of" << kind;
      return Try::Refused;
    case DeviceAnswer::NoExchange:
      qCDebug(lcDeviceWork).noquote() << "the write of" << kind << "cannot be made to device" << uniqueId
                                      << "(no such control or channel)";
      return Try::Failed;
    case DeviceAnswer::Unanswered:
      break;
    }
    if (attempt > 0)
      return Try::Unacked;
    if (!answersOtherwise(zud))
      return Try::Unheard;
    // It answers: once more, in case it had only just come back.
  }
}

// The same with the list position the write was asked for, and the master,
// pinned to the held instance.
Try tryAsked(const QString &uniqueId, const ActivityWrite &asked, UVCZud *zud) {
  const UVCZudManager::IndexPin pinIndex(asked.index, zud);
  const UVCZudManager::IndexPin pinMaster(UVCZudManager::MasterIndex, zud);
  return tryWrite(uniqueId, asked.kind, asked.write, zud);
}

// Under workersMutex: `asked`, a stop just tried, is owed now (`refusedAt`
// set for one an answering device did not take), unless a later stop of its
// kind stands for it already (owed, or waiting its turn); false then. A
// start waiting does not: it comes after the stop, and a start the device
// does not take must leave it stopped.
bool owe(Worker &worker, ActivityWrite asked, std::optional<Clock::time_point> refusedAt) {
  const bool superseded = owedOfKind(worker.stops, asked.kind) != worker.stops.end() ||
                          std::any_of(worker.queue.begin(), worker.queue.end(), [&](const std::shared_ptr<Job> &job) {
                            return job->activity && job->activity->stop && job->activity->kind == asked.kind;
                          });
  if (superseded)
    return false;
  worker.stops.push_back(OwedStop{std::move(asked), {}, refusedAt});
  return true;
}

// What the askers of writes hear, gathered under workersMutex and told
// once it is let go.
struct Told {
  std::vector<Reply> taken, notTaken, notSent; // done(outcome)
  std::vector<Reply> later, refused;           // an owed or refused stop settled
  void send() const {
    tell(taken, Outcome::Taken);
    tell(notTaken, Outcome::NotTaken);
    tell(notSent, Outcome::NotSent);
    tellSettledLater(later, true);
    tellSettledLater(refused, false);
  }
  void done(const std::vector<Reply> &replies, bool wasTaken) {
    std::vector<Reply> &to = wasTaken ? taken : notTaken;
    to.insert(to.end(), replies.begin(), replies.end());
  }
};

void logRefused(const QString &uniqueId, const QString &kind, Try outcome) {
  qCWarning(lcDeviceWork).noquote()
      << (outcome == Try::Refused
              ? QStringLiteral("device %1 refused the stop of %2: its activity goes on").arg(uniqueId, kind)
              : QStringLiteral("device %1 answers but does not take the stop of %2: taken as refused")
                    .arg(uniqueId, kind));
}

// On the device's worker: waits until the owed stops may be tried again.
// Whoever's turn it is (a request, a page's poll, the program's own try),
// a device that did not take them is tried at most once per stopRetryMs.
void waitForPace(const QString &uniqueId) {
  Clock::time_point due;
  {
    QMutexLocker lock(&workersMutex);
    due = workers()[uniqueId].lastTry + std::chrono::milliseconds(stopRetryMs);
  }
  std::this_thread::sleep_until(due);
}

// The pieces posted for the device so far: a try that begins now and finds
// it silent fails those at once.
quint64 postedSoFar(const QString &uniqueId) {
  QMutexLocker lock(&workersMutex);
  return workers()[uniqueId].posted;
}

Clock::time_point lastTryOf(const QString &uniqueId) {
  QMutexLocker lock(&workersMutex);
  return workers()[uniqueId].lastTry;
}

// On the device's worker: the owed stops (on the program's own try, also
// those of a device that answers, which a piece's turn leaves to it), once
// their pace allows when `paced`, with the instance held now, oldest first,
// each once per call and as asked last. A stop the device takes or refuses
// is no longer owed. False once one of them is still unheard: the device is
// silent, and the rest wait with it; the pieces posted before the try began
// fail then without a try of their own.
bool sendOwedStops(const QString &uniqueId, UVCZud *zud, bool ownTry, bool paced) {
  std::set<quint64> tried;
  const auto nextToTry = [&]() -> std::optional<OwedStop> {
    QMutexLocker lock(&workersMutex);
    for (const OwedStop &stop : workers()[uniqueId].stops)
      if (!tried.count(stop.asked.order) && (ownTry || !stop.refusedAt))
        return stop;
    return std::nullopt;
  };
  if (!nextToTry())
    return true;
  if (paced)
    waitForPace(uniqueId);
  const quint64 beganAt = postedSoFar(uniqueId);
  for (;;) {
    const std::optional<OwedStop> next = nextToTry();
    if (!next)
      return true;
    tried.insert(next->asked.order);
    const Clock::time_point startedAt = Clock::now();
    const Try outcome = tryAsked(uniqueId, next->asked, zud);
    Told told;
    bool silent = false, refusedNow = false;
    {
      QMutexLocker lock(&workersMutex);
      Worker &worker = workers()[uniqueId];
      // A stop of its kind asked during the try joined the owed place with
      // a newer write, which is still to be sent.
      const auto same = owedOfKind(worker.stops, next->asked.kind);
      const bool current = same != worker.stops.end() && same->asked.order == next->asked.order;
      const StopIs now = stopAfter(outcome, same != worker.stops.end() ? same->refusedAt : std::nullopt);
      // Those who joined before the try began hear what it came to; the
      // ones not taken wait for `later` with the others.
      if (same != worker.stops.end()) {
        const auto joined = same->awaiting.begin() +
                            std::min<std::ptrdiff_t>(std::ptrdiff_t(next->awaiting.size()), same->awaiting.size());
        const std::vector<Reply> heard(same->awaiting.begin(), joined);
        same->awaiting.erase(same->awaiting.begin(), joined);
        told.done(heard, now == StopIs::Taken);
        if (now != StopIs::Taken)
          same->asked.replies.insert(same->asked.replies.end(), heard.begin(), heard.end());
      }
      switch (now) {
      case StopIs::Taken:
        if (current) {
          told.later = std::move(same->asked.replies);
          worker.stops.erase(same);
        }
        break;
      case StopIs::Failed:
        if (current)
          worker.stops.erase(same);
        break;
      case StopIs::Refused:
        if (current) {
          told.refused = std::move(same->asked.replies);
          worker.stops.erase(same);
          refusedNow = true;
        }
        break;
      case StopIs::OwedSilent:
        if (same != worker.stops.end())
          same->refusedAt.reset();
        worker.silentThrough = std::max(worker.silentThrough, beganAt);
        worker.lastTry = std::max(worker.lastTry, startedAt);
        silent = true;
        break;
      case StopIs::OwedUnacked:
        worker.lastTry = std::max(worker.lastTry, startedAt);
        if (current && !same->refusedAt)
          same->refusedAt = Clock::now() + std::chrono::milliseconds(refuseAfterMs);
        break;
      }
    }
    told.send();
    if (outcome == Try::Taken && !told.later.empty())
      qCDebug(lcDeviceWork).noquote() << "the owed stop of" << next->asked.kind << "reached device" << uniqueId;
    if (refusedNow)
      logRefused(uniqueId, next->asked.kind, outcome);
    if (silent)
      return false;
  }
}

// On the device's worker, while the device owes a stop it did not hear:
// whether it answers now, asked of the probe, which writes nothing. Only the
// program's own tries write to a device that did not answer, at their pace;
// any other turn costs one exchange, so a request for a silent device
// answers its failure within that exchange's wait. When it does not answer,
// the pieces posted before the probe fail at once, and the askers of stops
// that joined an owed one hear that it was not taken (they wait for
// `later` with the others).
bool answersNow(const QString &uniqueId, UVCZud *zud, int index, bool request) {
  const quint64 beganAt = postedSoFar(uniqueId);
  {
    const UVCZudManager::IndexPin pinIndex(index, zud);
    const UVCZudManager::IndexPin pinMaster(UVCZudManager::MasterIndex, zud);
    if (zud && answersOtherwise(zud))
      return true;
  }
  Told told;
  {
    QMutexLocker lock(&workersMutex);
    Worker &worker = workers()[uniqueId];
    worker.silentThrough = std::max(worker.silentThrough, beganAt);
    // Found silent by a request: the program's own write of the stops waits
    // its pace from here, so a stream of requests is not held up behind it.
    if (request)
      worker.lastTry = std::max(worker.lastTry, Clock::now());
    for (OwedStop &stop : worker.stops) {
      told.done(stop.awaiting, false);
      stop.asked.replies.insert(stop.asked.replies.end(), stop.awaiting.begin(), stop.awaiting.end());
      stop.awaiting.clear();
    }
  }
  told.send();
  return false;
}

// On the device's worker, at a piece's turn: whether it may reach the
// device. With an unheard stop owed, the piece sends the owed stops first
// if the device answers now, unless a probe or try begun after the piece
// was posted found the device silent already.
bool reachable(const QString &uniqueId, UVCZud *zud, quint64 postedAt, int index, bool request) {
  {
    QMutexLocker lock(&workersMutex);
    const Worker &worker = workers()[uniqueId];
    if (!worker.owesUnheard())
      return true;
    if (postedAt <= worker.silentThrough)
      return false;
  }
  return answersNow(uniqueId, zud, index, request) && sendOwedStops(uniqueId, zud, false, false);
}

// On the device's worker: an activity's write at its turn. A start comes
// after its kind's owed stop: when the device is still silent, it fails and
// the stop stays owed.
void runActivity(const QString &uniqueId, const Job &job) {
  const ActivityWrite &asked = *job.activity;
  UVCZud *zud = job.lease.get();
  const bool heard = reachable(uniqueId, zud, job.postedAt, job.index, job.request);
  quint64 beganAt = 0;
  Clock::time_point startedAt = Clock::now();
  Try outcome = Try::Unheard;
  if (heard && asked.stop) {
    // A stop's own first write keeps the pace too: a device found silent
    // or not taking a stop a moment ago is not written to back to back.
    waitForPace(uniqueId);
    beganAt = postedSoFar(uniqueId);
    startedAt = Clock::now();
    outcome = tryAsked(uniqueId, asked, zud);
  } else if (heard) {
    // A move is written once: one the device did not take is no more
    // than a failed write, and nothing is owed for it.
    const UVCZudManager::IndexPin pinIndex(asked.index, zud);
    const UVCZudManager::IndexPin pinMaster(UVCZudManager::MasterIndex, zud);
    takeDeviceAnswer();
    outcome = asked.write && asked.write(zud) ? Try::Taken : Try::Failed;
  }
  Told told;
  bool owed = false, refusedNow = false;
  {
    QMutexLocker lock(&workersMutex);
    Worker &worker = workers()[uniqueId];
    if (asked.stop) {
      const StopIs now = stopAfter(outcome, std::nullopt);
      refusedNow = now == StopIs::Refused;
      if (heard && now == StopIs::OwedSilent)
        worker.silentThrough = std::max(worker.silentThrough, beganAt);
      if (now == StopIs::OwedSilent || now == StopIs::OwedUnacked) {
        worker.lastTry = std::max(worker.lastTry, startedAt);
        std::optional<Clock::time_point> refusedAt;
        if (now == StopIs::OwedUnacked)
          refusedAt = Clock::now() + std::chrono::milliseconds(refuseAfterMs);
        owed = owe(worker, asked, refusedAt);
      }
      if (refusedNow)
        told.refused = asked.replies;
    } else if (outcome == Try::Taken) {
      // The device took a later write of the kind: an older stop of it that
      // the device answers but does not take stands for nothing now.
      const auto older = owedOfKind(worker.stops, asked.kind);
      if (older != worker.stops.end() && older->asked.order < asked.order) {
        told.notSent = std::move(older->awaiting);
        worker.stops.erase(older);
      }
    }
    told.done(asked.replies, outcome == Try::Taken);
  }
  told.send();
  if (owed)
    qCDebug(lcDeviceWork).noquote() << "device" << uniqueId << "owes the stop of" << asked.kind;
  if (refusedNow)
    logRefused(uniqueId, asked.kind, outcome);
}

// On the device's worker: a piece of post()'s at its turn.
std::function<void()> runWork(const QString &uniqueId, const Job &job) {
  UVCZud *zud = job.lease.get();
  const bool heard = reachable(uniqueId, zud, job.postedAt, job.index, job.request);
  takeDeviceAnswer();
  std::optional<UVCZudManager::IndexPin> pinIndex, pinMaster;
  if (heard) {
    pinIndex.emplace(job.index, zud);
    pinMaster.emplace(UVCZudManager::MasterIndex, zud);
  } else {
    pinIndex.emplace(job.index, UVCZudManager::IndexPin::Unreachable());
    pinMaster.emplace(UVCZudManager::MasterIndex, UVCZudManager::IndexPin::Unreachable());
  }
  return job.body(heard ? zud : nullptr, job.index);
}

void retryOwedStops(const QString &uniqueId);

// Under workersMutex: the program's own try of the owed stops, once its
// time has come; one armed at a time per device.
void armRetry(const QString &uniqueId, Worker &worker) {
  QCoreApplication *app = QCoreApplication::instance();
  if (worker.stops.empty() || worker.retryArmed || !app)
    return;
  worker.retryArmed = true;
  const auto next = worker.lastTry + std::chrono::milliseconds(stopRetryMs);
  const int ms = int(std::max<qint64>(
      0, std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count()));
  QMetaObject::invokeMethod(
      app, [app, uniqueId, ms] { QTimer::singleShot(ms, app, [uniqueId] { retryOwedStops(uniqueId); }); },
      Qt::QueuedConnection);
}

// The device's worker: runs its queue until it is empty.
void drain(const QString &uniqueId) {
  for (;;) {
    std::shared_ptr<Job> job;
    {
      QMutexLocker lock(&workersMutex);
      Worker &worker = workers()[uniqueId];
      if (worker.queue.empty()) {
        worker.draining = false;
        return;
      }
      job = std::move(worker.queue.front());
      worker.queue.pop_front();
      worker.running = true;
    }
    std::function<void()> then;
    if (job->tries != Job::OwedTry::None) {
      bool unheard = false;
      {
        QMutexLocker lock(&workersMutex);
        Worker &worker = workers()[uniqueId];
        (job->tries == Job::OwedTry::Own ? worker.retryArmed : worker.triesAsked) = false;
        unheard = worker.owesUnheard();
      }
      // The program's own try writes at its pace (one that finds a probe
      // or try made since is armed again for its time); one a joined stop
      // asked for is a turn as a piece's is.
      if (job->tries == Job::OwedTry::Own) {
        if (Clock::now() >= lastTryOf(uniqueId) + std::chrono::milliseconds(stopRetryMs))
          sendOwedStops(uniqueId, job->lease.get(), true, false);
      } else if (!unheard) {
        sendOwedStops(uniqueId, job->lease.get(), true, true);
      } else if (answersNow(uniqueId, job->lease.get(), job->index, true)) {
        sendOwedStops(uniqueId, job->lease.get(), true, false);
      }
    } else if (job->activity) {
      runActivity(uniqueId, *job);
    } else {
      then = runWork(uniqueId, *job);
    }
    // The lease ends here, on the worker, with the piece.
    job.reset();
    deliver(std::move(then));
    // Owed until its result is on its way: once idle() holds, every result
    // is in the application thread's queue.
    QMutexLocker lock(&workersMutex);
    Worker &worker = workers()[uniqueId];
    worker.running = false;
    armRetry(uniqueId, worker);
  }
}

// Under workersMutex: `job` joins the device's queue.
void push(const QString &uniqueId, Worker &worker, std::shared_ptr<Job> job) {
  job->postedAt = ++worker.posted;
  job->request = inRequest;
  worker.queue.push_back(std::move(job));
  if (worker.draining)
    return;
  if (!worker.pool) {
    worker.pool = new QThreadPool;
    worker.pool->setMaxThreadCount(1);
  }
  worker.draining = true;
  worker.pool->start([uniqueId] { drain(uniqueId); });
}

// The program's own try of the owed stops has come: queued as a piece (a
// piece's turn tries them anyway), or, when the device is no longer listed,
// the stops are dropped.
void retryOwedStops(const QString &uniqueId) {
  int index = -1;
  UVCZudManager::Lease lease = UVCZudManager::getInstance()->leaseOf(uniqueId, &index);
  size_t dropped = 0;
  std::vector<Reply> notTaken;
  {
    QMutexLocker lock(&workersMutex);
    Worker &worker = workers()[uniqueId];
    if (worker.stops.empty()) {
      worker.retryArmed = false;
    } else if (lease) {
      auto job = std::make_shared<Job>();
      job->tries = Job::OwedTry::Own;
      job->lease = std::move(lease);
      job->index = index;
      push(uniqueId, worker, std::move(job));
      return;
    } else {
      dropped = worker.stops.size();
      for (const OwedStop &stop : worker.stops)
        notTaken.insert(notTaken.end(), stop.awaiting.begin(), stop.awaiting.end());
      worker.stops.clear();
      worker.retryArmed = false;
    }
  }
  tell(notTaken, Outcome::NotTaken);
  if (dropped > 0)
    qCDebug(lcDeviceWork).noquote() << "device" << uniqueId << "is no longer listed:" << dropped
                                    << "owed stop(s) dropped";
}

// Asks the write `write` of the activity `kind` of the listed device
// `uniqueId`: it takes the place of any write of its kind not begun yet.
bool ask(const QString &uniqueId, const QString &kind, bool stop, QObject *receiver, Write write,
         std::function<void(Outcome)> done, std::function<void()> later, std::function<void()> refused) {
  int index = -1;
  UVCZudManager::Lease lease = UVCZudManager::getInstance()->leaseOf(uniqueId, &index);
  if (!lease)
    return false;
  const Reply reply{receiver, receiver ? std::move(done) : std::function<void(Outcome)>(),
                    receiver ? std::move(later) : std::function<void()>(),
                    receiver ? std::move(refused) : std::function<void()>()};
  std::vector<Reply> notSent;
  std::vector<std::shared_ptr<Job>> replaced; // their leases end outside the lock
  {
    QMutexLocker lock(&workersMutex);
    Worker &worker = workers()[uniqueId];
    if (!stop && inRequest && worker.load() >= queueBudget)
      return false;
    auto asked = std::make_shared<ActivityWrite>(ActivityWrite{kind, stop, std::move(write), index, ++lastAsked, {}});
    // The writes of its kind not begun that it stands for: a stop stands for
    // every one, a start for a start only. A stop waiting before a start
    // still runs first, so a start the device does not take leaves it
    // stopped.
    for (auto waiting = worker.queue.begin(); waiting != worker.queue.end();) {
      const std::shared_ptr<ActivityWrite> &older = (*waiting)->activity;
      if (!older || older->kind != kind || (!stop && older->stop)) {
        ++waiting;
        continue;
      }
      // A stop replaced by a stop: its askers hear the newer one's outcome.
      std::vector<Reply> &to = stop && older->stop ? asked->replies : notSent;
      to.insert(to.end(), older->replies.begin(), older->replies.end());
      replaced.push_back(std::move(*waiting));
      waiting = worker.queue.erase(waiting);
    }
    asked->replies.push_back(reply);
    const auto owed = owedOfKind(worker.stops, kind);
    if (owed != worker.stops.end() && stop) {
      // It keeps the owed place, before every later piece, and is tried at
      // the next turn, whose outcome its askers hear: one try waits at a
      // time, however often the stop is asked.
      owed->awaiting.insert(owed->awaiting.end(), asked->replies.begin(), asked->replies.end());
      asked->replies = std::move(owed->asked.replies);
      owed->asked = std::move(*asked);
      if (owed->refusedAt)
        owed->refusedAt = Clock::now() + std::chrono::milliseconds(refuseAfterMs);
      if (!worker.triesAsked) {
        worker.triesAsked = true;
        auto job = std::make_shared<Job>();
        job->tries = Job::OwedTry::Asked;
        job->lease = std::move(lease);
        job->index = index;
        push(uniqueId, worker, std::move(job));
      }
    } else {
      // A start asked while its kind's stop is owed comes after it: its
      // turn tries the stop first, and the stop stays owed until the
      // device takes a later write of its kind.
      auto job = std::make_shared<Job>();
      job->activity = std::move(asked);
      job->lease = std::move(lease);
      job->index = index;
      push(uniqueId, worker, std::move(job));
    }
  }
  tell(notSent, Outcome::NotSent);
  return true;
}

} // namespace

RequestScope::RequestScope() : outer(std::exchange(inRequest, true)) {}

RequestScope::~RequestScope() { inRequest = outer; }

OwnWork::OwnWork() : outer(std::exchange(inRequest, false)) {}

OwnWork::~OwnWork() { inRequest = outer; }

bool post(const QString &uniqueId, QObject *receiver, std::function<std::function<void()>(UVCZud *)> step) {
  if (!receiver || uniqueId.isEmpty())
    return false;
  int index = -1;
  UVCZudManager::Lease lease = UVCZudManager::getInstance()->leaseOf(uniqueId, &index);
  if (!lease)
    return false;
  auto job = std::make_shared<Job>();
  // Checked on the application's thread: the receiver is deleted on its
  // own (GUI) thread, so only there is the check sure.
  job->body = [step = std::move(step), target = QPointer<QObject>(receiver)](UVCZud *zud, int) {
    std::function<void()> then = step(zud);
    if (!then)
      return then;
    return std::function<void()>([target, then = std::move(then)] {
      if (target)
        then();
    });
  };
  job->lease = std::move(lease);
  job->index = index;
  QMutexLocker lock(&workersMutex);
  Worker &worker = workers()[uniqueId];
  if (inRequest && worker.load() >= queueBudget)
    return false;
  push(uniqueId, worker, std::move(job));
  return true;
}

bool runStop(const QString &uniqueId, const QString &kind, QObject *receiver, Write write,
             std::function<void(Outcome)> done, std::function<void()> later, std::function<void()> refused) {
  return !uniqueId.isEmpty() &&
         ask(uniqueId, kind, true, receiver, std::move(write), std::move(done), std::move(later), std::move(refused));
}

bool runStart(const QString &uniqueId, const QString &kind, QObject *receiver, Write write,
              std::function<void(Outcome)> done) {
  return !uniqueId.isEmpty() && ask(uniqueId, kind, false, receiver, std::move(write), std::move(done), {}, {});
}

void setHearingProbe(std::function<bool(UVCZud *)> answers) {
  QMutexLocker lock(&workersMutex);
  hearingProbe = std::move(answers);
}

bool reachableNow(const QString &uniqueId) {
  QMutexLocker lock(&workersMutex);
  const auto it = workers().find(uniqueId);
  return it == workers().end() || !it->second.owesUnheard();
}

int owed(const QString &uniqueId) {
  QMutexLocker lock(&workersMutex);
  const auto it = workers().find(uniqueId);
  return it == workers().end() ? 0 : it->second.load();
}

bool idle() {
  QMutexLocker lock(&workersMutex);
  return std::all_of(workers().begin(), workers().end(),
                     [](const std::pair<const QString, Worker> &w) { return w.second.load() == 0; });
}

int stopsOwed(const QString &uniqueId) {
  QMutexLocker lock(&workersMutex);
  const auto it = workers().find(uniqueId);
  return it == workers().end() ? 0 : static_cast<int>(it->second.stops.size());
}

} // namespace devicework
