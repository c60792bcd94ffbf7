#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include <QObject>
#include <QString>
#include <QThread>

class UVCZud;

// Device work off the GUI thread: each device has one worker thread of its
// own, which runs that device's work one piece at a time, in the order
// posted. A piece holds the device it was posted for (a lease by unique id,
// taken when it is posted) until it ends, so every exchange it makes reaches
// that device or, once the device has left, none: never the device that took
// its place in the list. Its calls that name the device's list index, or the
// master, reach the held instance (an IndexPin on the worker). Its result
// comes back to the application's thread as a queued call; nothing waits
// for it there.
//
// A request may not post work for a device that owes `queueBudget` pieces
// already: it is refused, so a client that keeps asking a silent device
// grows no backlog. The window's own work (page refreshes, polls, the
// facts reads, the firmware reminder; posted under an OwnWork) is not
// refused: each kind of it is asked again only once its last piece has
// answered, so it is bounded by itself.
//
// Writes of an activity (a move, a stop, a mode switch: runStart() and
// runStop(), each naming the activity's kind) keep one rule, stated on where
// the device ends: for each kind, the device ends at the newest write asked
// that it took, or stopped; never at an older move. So a write asked while
// an older one of its kind waits takes its place (the older one is not
// sent; its asker hears Outcome::NotSent, or, a stop replaced by a stop, the
// newer one's outcome), at the end of the queue, after everything posted
// before it; but a start never stands for a stop: a stop waiting or owed
// runs before the start asked after it, and stays owed while the device
// does not hear it, so a start the device does not take leaves it stopped.
//
// A stop is never refused and never lost while its device is silent: a stop
// the device did not hear is owed, and every later piece sends the owed
// stops first when its turn comes, so nothing reaches a device ahead of a
// stop asked before it (a late stop would cut a later move short), and work
// asked once a silent device answers again reaches it, after the owed
// stops. A piece's turn asks the device's hearing probe, which writes
// nothing, whether it answers now: while it stays silent, the piece makes
// no exchange of its own and fails within that one exchange's wait (those
// posted before such a probe or try began fail at once). Only the program
// writes the owed stops to a device that did not answer, by itself, once
// per stopRetryMs from the start of its last try, and not within that time
// of a request's turn that found the device silent; a stop's own first write
// keeps that pace too.
namespace devicework {

constexpr int queueBudget = 8;

// How long after the start of a try that left a device's stops owed the
// program writes them again by itself.
constexpr int stopRetryMs = 1000;

// How long a stop that a device answering other exchanges does not take is
// tried again (at the program's paced tries) before it is taken as refused.
constexpr int refuseAfterMs = 5000;

// What became of a write of an activity.
enum class Outcome {
  Taken,    // the device took it
  NotTaken, // the device refused it, cannot take it, or did not hear it (a stop is then owed)
  NotSent,  // a later write of its kind was asked before its turn: it stands for nothing now
};

// While one lives on a thread, the work posted there is a request's and
// counts against the budget (the executor holds one while it carries out a
// command).
class RequestScope {
public:
  RequestScope();
  ~RequestScope();
  RequestScope(const RequestScope &) = delete;
  RequestScope &operator=(const RequestScope &) = delete;

private:
  bool outer;
};

// While one lives on a thread, the work posted there is the program's own
// (a page's refresh, a poll, the facts read at a plug-in), not a request's,
// even inside a RequestScope: a request that makes a device current has the
// window refresh its pages, and that refresh is no part of the request's
// budget. Each kind of such work bounds itself, one piece owed at a time.
class OwnWork {
public:
  OwnWork();
  ~OwnWork();
  OwnWork(const OwnWork &) = delete;
  OwnWork &operator=(const OwnWork &) = delete;

private:
  bool outer;
};

// The listed device `uniqueId` is found now; false when it is not listed or,
// for a request, already owes its budget (nothing is run, `step` is
// dropped). Otherwise `step(zud)` runs on the device's worker with the held
// instance and returns what is then called on the application's thread,
// unless the receiver (an object of that thread) has been deleted
// meanwhile. While the device owes a stop it has not heard, `zud` is null
// and the master and the device's list position reach no instance either,
// as for a device that has left: every step must answer failure then,
// making no exchange.
bool post(const QString &uniqueId, QObject *receiver, std::function<std::function<void()>(UVCZud *)> step);

// A write that ends one of the device's activities (`kind` names it: a
// camera's pan and tilt or its zoom, a scan, a test, an update), such as a
// move's stop. Never refused, even for a request at the budget; it runs
// after the work posted before it. `write(zud)` says whether the device
// took it; `done(outcome)` follows on the application's thread while
// `receiver` lives, when one is given.
//
// A stop is owed only while its device is silent on the way it takes: its
// write made exchanges and none of them was answered (takeDeviceAnswer()),
// and the device answers no other exchange either (the probe given to
// setHearingProbe(), tried after such a write). A write that made no
// exchange (the device has no such control or channel, or its back end is
// not ready) is a failed write and owes nothing. One the device answers
// with a refusal, at once or at a later try, is refused: `refused()`
// follows on the application's thread while `receiver` lives (after
// `done(Outcome::NotTaken)` for a stop refused at once), the activity goes
// on in the device, and the program shows it as the device has it. One that
// a device answering other exchanges does not take is tried once more at
// once, then at the program's paced tries for refuseAfterMs, and is then
// taken as refused the same way (and logged). An owed stop is sent until
// the device takes or refuses it, takes a later write of its kind, or is
// found not listed. Once the device takes it, `later()` follows: the
// program sets back then what the stopped activity's start set, as
// `done(Outcome::Taken)` does for a stop taken at once. A stop asked while
// one of its kind is owed joins it: the newest write keeps the owed place
// and is tried at the device's next turn (one such try waits at a time,
// however often the stop is asked), and its `done` hears that try's outcome.
//
// False only when the device is not listed now.
bool runStop(const QString &uniqueId, const QString &kind, QObject *receiver, std::function<bool(UVCZud *)> write,
             std::function<void(Outcome)> done = {}, std::function<void()> later = {},
             std::function<void()> refused = {});

// A write that starts or changes the activity `kind` (a move): posted as
// post() is, so a request's is refused at the budget. It takes the place of
// an older start of its kind waiting, never of a stop: its turn tries an
// owed stop of its kind first, and when the device still does not hear, the
// start fails and the stop stays owed.
bool runStart(const QString &uniqueId, const QString &kind, QObject *receiver, std::function<bool(UVCZud *)> write,
              std::function<void(Outcome)> done = {});

// How a stop's try tells a silent device from one that does not take that
// one write: `answers(zud)` makes an exchange that the device's model
// answers while it hears anything and says whether it was answered. Set
// once by the program; without one, a stop no exchange of which was
// answered is owed.
void setHearingProbe(std::function<bool(UVCZud *)> answers);

// For work that holds its device on a thread of its own rather than the
// device's worker (the update dialog's exchanges): false while the device
// owes a stop it has not heard (the device's worker tries it again): the
// work must then make no exchange, as a piece's body gets no instance.
bool reachableNow(const QString &uniqueId);

// The work waiting or running for the device, for tests and diagnostics.
int owed(const QString &uniqueId);
// Whether no device owes any work: every result is then queued for its thread.
bool idle();
// The stops the device has not taken yet (owed between their tries).
int stopsOwed(const QString &uniqueId);

// `work(zud)` on the device's worker, then `done(result)` on the GUI thread; false as post() is.
template <typename Work, typename Done>
bool run(const QString &uniqueId, QObject *receiver, Work work, Done done) {
  return post(uniqueId, receiver,
              [work = std::move(work), done = std::move(done)](UVCZud *zud) mutable -> std::function<void()> {
                using Result = std::decay_t<decltype(work(zud))>;
                auto result = std::make_shared<Result>(work(zud));
                return [done = std::move(done), result]() mutable { done(std::move(*result)); };
              });
}

// Shares an object of the calling thread (a device facade) with device
// work: whichever holder lets go last, the object is deleted on its own
// thread.
template <typename T>
std::shared_ptr<T> sharedWithWork(T *object) {
  return std::shared_ptr<T>(object, [](T *held) {
    if (held && held->thread() == QThread::currentThread())
      delete held;
    else if (held)
      held->deleteLater();
  });
}

} // namespace devicework
