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
// comes back to the GUI thread (or the receiver's thread) as a queued call;
// nothing waits for it there.
//
// A request may not post work for a device that owes `queueBudget` pieces
// already: it is refused, so a client that keeps asking a silent device
// grows no backlog. The window's own work (page refreshes, polls, the
// facts reads, the firmware reminder; posted under an OwnWork) is not
// refused: each kind of it is asked again only once its last piece has
// answered, so it is bounded by itself.
//
// A stop (runStop()) is never refused and never lost while its device is
// silent: a stop the device did not hear is owed, and every later piece,
// whatever posted it, makes no exchange before the owed stops are taken, so
// nothing reaches a device ahead of a stop asked before it (a late stop
// would cut a later move short). Owed stops are tried about once a second,
// counted from the end of the last try; between tries the device's work
// fails at once, without an exchange, as for a device that has left.
namespace devicework {

constexpr int queueBudget = 8;

// How long after the end of a try of a device's owed stops the next one may
// be made; between them the device's work answers failure at once.
constexpr int stopRetryMs = 1000;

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
// for a request, already owes its budget (nothing is run, `step` is dropped). Otherwise
// `step(zud)` runs on the device's worker with the held instance and returns
// what is then called on the GUI thread, unless the receiver (an object of
// the GUI thread) has been deleted meanwhile. While the device owes a stop
// it has not heard, `zud` is null and the master and the device's list
// position reach no instance either, as for a device that has left: every
// step must answer failure then, making no exchange. Between the tries of
// the owed stops such a step runs at once, beside the device's worker, so
// it fails in no time whatever the worker is doing.
bool post(const QString &uniqueId, QObject *receiver, std::function<std::function<void()>(UVCZud *)> step);

// A write that ends one of the device's activities (`kind` names it: a
// camera's pan and tilt or its zoom, a scan, a test, an update), such as a
// move's stop. Never refused, even for a request at the budget; it runs
// after the work posted before it, as post() does. `write(zud)` says whether
// the device took it; `done(taken)` follows on the receiver's thread, when
// one is given.
//
// A stop is owed only while its device is silent on the way it takes: its
// write made exchanges and none of them was answered (takeDeviceAnswer()),
// and the device answers no other exchange either (the probe given to
// setHearingProbe(), tried after such a write). A write that made no
// exchange (the device has no such control or channel, or its back end is
// not ready), one the device answered with a refusal, and one a device that
// answers other exchanges never takes (tried once more, then logged) are
// failed writes and owe nothing. An owed stop is sent again, with the
// device's instance held then, before every later piece of that device
// (but a write of its own kind), at most once per stopRetryMs, and by
// itself once stopRetryMs have passed since its last try, until the device
// takes or refuses it, a write of its kind asked after it is taken
// (runStart(), runStop()), or the device is found not listed. Once the
// device takes it, or a later stop of its kind, `later()` follows on the
// receiver's thread: the program sets back then what the stopped activity's
// start set, as `done(true)` does for a stop taken at once.
//
// Asked again with nothing posted for the device between them, a stop of
// one kind takes one place: a stop asked while one of its kind waits, with
// no other piece posted since, joins it (its write, the newest, is the one
// sent; every `done` hears the outcome); one asked after another piece
// takes a place of its own after that piece, so the last thing asked is the
// last thing the device does; one asked while that kind is owed and none
// waits replaces the owed write and hears `done(false)` at once, holding no
// piece (the owed write goes before every later piece). False only when the
// device is not listed now.
bool runStop(const QString &uniqueId, const QString &kind, QObject *receiver, std::function<bool(UVCZud *)> write,
             std::function<void(bool)> done = {}, std::function<void()> later = {});

// A write that starts or changes the activity `kind` (a move): posted as
// post() is, so a request's is refused at the budget, and with a null `zud`
// while an owed stop of another kind is unheard. Once the device has taken
// it, a stop of that kind owed from before it is dropped: this write stands.
bool runStart(const QString &uniqueId, const QString &kind, QObject *receiver, std::function<bool(UVCZud *)> write,
              std::function<void(bool)> done = {});

// How a stop's try tells a silent device from one that does not take that
// one write: `answers(zud)` makes an exchange every device of the program
// answers while it hears anything (its firmware version) and says whether
// it was answered. Set once by the program; without one, a stop no exchange
// of which was answered is owed.
void setHearingProbe(std::function<bool(UVCZud *)> answers);

// For work that holds its device on a thread of its own rather than the
// device's worker (the update dialog's exchanges): false while the device
// owes a stop it has not heard (the device's worker tries it again about
// once a second): the work must then make no exchange, as a piece's body
// gets no instance.
bool reachableNow(const QString &uniqueId);

// The work waiting or running for the device, for tests and diagnostics.
int owed(const QString &uniqueId);
// Whether no device owes any work: every result is then queued for its thread.
bool idle();
// The stops the device did not hear yet (owed between their tries).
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
