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
// A stop (runStop()) is never refused and never lost: a stop the device did
// not hear is owed, and every later piece, whatever posted it, tries the
// owed stops before its own exchanges, so nothing reaches a device ahead of
// a stop asked before it (a late stop would cut a later move short). While
// the device stays silent the piece then makes none, and an owed stop is
// tried about once a second besides.
namespace devicework {

constexpr int queueBudget = 8;

// How long an owed stop waits for its next try when nothing else is posted.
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
// the GUI thread) has been deleted meanwhile. The device's owed stops are
// tried first; when one of them is still unheard, `zud` is null and the
// master and the device's list position reach no instance either, as for a
// device that has left: every step must answer failure then, making no
// exchange.
bool post(const QString &uniqueId, QObject *receiver, std::function<std::function<void()>(UVCZud *)> step);

// A write that ends one of the device's activities (`kind` names it: a
// camera's pan and tilt or its zoom, a scan, a test, an update), such as a
// move's stop. Never refused, even for a request at the budget; it runs
// after the work posted before it, as post() does. `write(zud)` says whether
// the device took it; `done(taken)` follows on the receiver's thread, when
// one is given.
//
// A stop the device did not hear (its last exchange got no answer:
// takeDeviceAnswer()) is owed; one it answered with a refusal is not. An
// owed stop is sent again, with the device's instance held then, before
// every later piece of that device (but a write of its own kind), and
// every stopRetryMs while nothing else runs, until the device takes or
// refuses it, a write of its kind asked after it is taken (runStart(),
// runStop()), or the device is found not listed.
//
// Asked again and again, a stop of one kind takes one place: at most one
// piece of it waits per device; a stop asked while one waits joins it (its
// write, the newest, is the one sent; every `done` hears the outcome), and
// one asked while that kind is owed and none waits replaces the owed write
// and hears `done(false)` at once, holding no piece. False only when the
// device is not listed now.
bool runStop(const QString &uniqueId, const QString &kind, QObject *receiver, std::function<bool(UVCZud *)> write,
             std::function<void(bool)> done = {});

// A write that starts or changes the activity `kind` (a move): posted as
// post() is, so a request's is refused at the budget, and with a null `zud`
// while an owed stop of another kind is unheard. Once the device has taken
// it, a stop of that kind owed from before it is dropped: this write stands.
bool runStart(const QString &uniqueId, const QString &kind, QObject *receiver, std::function<bool(UVCZud *)> write,
              std::function<void(bool)> done = {});

// For work that holds its device on a thread of its own rather than the
// device's worker (the update dialog's exchanges): the device's owed stops
// are tried now, with `zud` (held by the caller) standing for the device, as
// every piece tries them first. False while one of them is still unheard:
// the work must then make no exchange, as a piece's body gets no instance.
bool sendOwedStopsFirst(const QString &uniqueId, UVCZud *zud);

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
