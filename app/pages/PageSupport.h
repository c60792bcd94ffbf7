#pragma once

#include <QHash>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "DeviceWork.h"

class IfBluetooth;
class QEvent;
class QWidget;

// Small helpers the PTZ panel, the floating pad and their dialogs share.
namespace pagesupport {

// Whether the device name contains any of the words, ignoring case.
bool nameHasAny(const QString &name, const QStringList &words);
// The first of the words (in their order) the name contains, ignoring case;
// `fallback` when it contains none.
QString firstModelWord(const QString &name, const QStringList &words, const QString &fallback);

// The pointing hand over a button, the arrow again after leaving it. The
// override is restored on leave rather than pushed anew, so the
// application's override stack never grows.
void followHoverCursor(const QEvent *event);

// 1.35 while the registry's large-screen flag is set, else 1.0.
double layoutScale();
// A form rectangle multiplied by layoutScale(), each value truncated.
QRect scaledRect(int x, int y, int width, int height);

// Enlarges a dialog and everything in it by 1.35 for large screens; fonts
// above the DPI-corrected size shrink to it. Nothing without the flag.
void scaleForLargeScreen(QWidget *dialog, double fontFactor);

// A Qt resource picture of the pages.
inline QString picture(const QString &file) {
  return QStringLiteral(":/images/bin/images/") + file;
}
// "Class#name{border-image:url(<picture>);}" plus the pressed picture when given.
QString pictureSheet(const char *className, const QString &objectName, const QString &normal,
                     const QString &pressed = QString());

// A device action the user asked for that failed, was refused or had no
// answer within its budget, told in the window's own form: the warning box
// "Warning" with failureText(action) and OK, opened without a nested event
// loop. A page has one such box at a time: a later failure while it is open
// takes its text.
void showFailure(QWidget *page, const QString &action);
// The actions a user asks on one page or dialog, for their failure boxes:
// a box names the action just asked. An action that fails shows its box
// once, however many of its steps fail; the failure of an earlier action
// that answers after a newer one was asked shows none (the log has it).
class AskedActions {
public:
  struct Ticket {
    quint64 number = 0;
    QString action;
  };
  // The user asked `action` now; its steps fail through the ticket.
  Ticket ask(const QString &action) {
    newestTicket = {newestTicket.number + 1, action};
    told = false;
    return newestTicket;
  }
  // The action asked last.
  const Ticket &newest() const { return newestTicket; }
  // Whether the failure of `ticket` is to be told now, in a box of the
  // caller's: true once for the action asked last, false for it from then
  // on, and for any earlier action or a ticket of none.
  bool tells(const Ticket &ticket);
  // The action of `ticket` failed: its box on `page` (showFailure()), unless
  // a newer action has been asked since, this one has shown its box, or the
  // ticket is of no action asked.
  void fail(QWidget *page, const Ticket &ticket);

private:
  Ticket newestTicket;
  bool told = false;
};
// What each setting control of a page shows of its device: the value the
// device last gave (a read) or took (a write), by control. A write the
// device refused or left unanswered puts its control back to that value,
// so no control keeps a value the device does not have. A control's value
// is a combo box's index, a checkable button's checked state (1 or 0) or a
// slider's position.
class DeviceValues {
public:
  // `control` shows the device's value now (read, or as the page set it
  // up): it is recorded as the device's.
  void take(const QWidget *control);
  // take() for every combo box, checkable button and slider under `page`.
  void takeAll(const QWidget *page);
  // The answer to a write of `asked` (the value `control` showed when the
  // write was asked): taken, it is the device's value from now on; refused
  // or unanswered, the control shows the device's value again, its signals
  // blocked (setting it is no change of the user's), unless it shows
  // another value than `asked` by then, a newer write's own. True when the
  // control was put back: the caller brings what follows it in line.
  bool answered(QWidget *control, int asked, bool taken);
  // The value `control` shows; -1 for none (no current item, no setting
  // control).
  static int shown(const QWidget *control);

private:
  QHash<const QWidget *, int> values;
};

// The window's words for a failed action: "<action> fail, Please try again!".
QString failureText(const QString &action);
// The failure box `page` shows now, or nullptr.
QWidget *shownFailure(const QWidget *page);

// A new child widget of type W with its object name and form geometry.
template <typename W> W *place(QWidget *parent, const char *name, int x, int y, int width, int height) {
  auto *widget = new W(parent);
  widget->setObjectName(QLatin1String(name));
  widget->setGeometry(x, y, width, height);
  return widget;
}

// What a device made of the exchanges a piece of work made with it, for
// the pages' own reads (DeviceRefresh, DeviceExchanges::poll).
enum class Heard {
  Nothing,  // no exchange (nothing was asked, or the device has left)
  Answered, // its last exchange was answered (a reply, or a refusal)
  Silent    // its last exchange got no answer, or a stop the device had not
            // heard kept the piece from making any
};

namespace detail {
// On the worker, before the work's exchanges: the device's note so far.
int beginHearing();
// On the worker, after them: what the device made of them. The note is
// left as it was for the device work that follows the piece.
Heard endHearing(int before, const UVCZud *zud);

template <typename Result> struct HeardResult {
  Result result;
  Heard heard = Heard::Nothing;
};

// `work(zud)`, with what the device made of its exchanges.
template <typename Work> auto hearing(Work &work, UVCZud *zud) {
  using Result = std::decay_t<decltype(work(zud))>;
  const int before = beginHearing();
  Result result = work(zud);
  return HeardResult<Result>{std::move(result), endHearing(before, zud)};
}
} // namespace detail

// Asks again, at once, the pages' refreshes that missed the device
// `uniqueId` because it was silent (see DeviceRefresh): it has just been
// heard answering an exchange. On the GUI thread. The pages' own reads and
// polls call it when theirs is answered; so may whoever else learns that a
// silent device answers again (the device work, once it tells).
void deviceAnswered(const QString &uniqueId);

// A page's own refresh from a device, run on that device's worker, one owed
// at a time whichever device it reads: a refresh asked while one is owed is
// not posted but asked again once that one has answered, for the device
// current then. So a page posts one refresh to a silent device however often
// the user comes back to it, and a device changed meanwhile is read after.
// A refresh is the page's own work, never a request's, even when a request
// has it asked (it made a device current).
//
// A refresh that missed because its device was silent (Heard::Silent) shows
// what it got, and is asked again (`again()` of the last ask) once the
// device answers: when another exchange of the device's is heard answered
// (deviceAnswered()), when the page (the receiver) is shown again, and
// while the page shows, each devicework::stopRetryMs after the last try has
// answered, as the device layer tries a stop the device did not hear. So
// a silent device is asked one such read at a time, at that pace at most,
// and only for a page on screen; its answer ends the tries.
class DeviceRefresh {
public:
  // What becomes of a refresh that missed its silent device: asked again
  // (a page's), or kept like an answer (the window's own reads of a device
  // at its plug-in or its choice).
  enum Missed { AskAgain, Keep };
  explicit DeviceRefresh(Missed missed = AskAgain);
  ~DeviceRefresh();
  DeviceRefresh(const DeviceRefresh &) = delete;
  DeviceRefresh &operator=(const DeviceRefresh &) = delete;

  // `work(zud)` on the worker of `uniqueId`, then on the GUI thread
  // `done(result)`, or `again()` instead when the refresh was asked again
  // meanwhile. Nothing is posted while a refresh is owed: its answer calls
  // `again()` of the newest ask. False when nothing is posted nor owed (the
  // device is not listed): nothing follows, the caller shows that.
  template <typename Work, typename Done>
  bool ask(const QString &uniqueId, QObject *receiver, Work work, Done done, std::function<void()> again) {
    repeat = std::move(again);
    if (owed) {
      askedAgain = true;
      return true;
    }
    follow(receiver);
    const devicework::OwnWork own;
    owed = devicework::run(
        uniqueId, receiver, [work = std::move(work)](UVCZud *zud) mutable { return detail::hearing(work, zud); },
        [this, uniqueId, done = std::move(done)](auto reply) mutable {
          owed = false;
          settle(uniqueId, reply.heard);
          if (std::exchange(askedAgain, false))
            repeat();
          else
            done(std::move(reply.result));
          if (reply.heard == Heard::Answered)
            deviceAnswered(uniqueId);
        });
    if (!owed)
      missedDevice.clear();
    return owed;
  }
  bool isOwed() const { return owed; }
  // Whether the last refresh that answered missed its device, silent.
  bool missed() const { return !missedDevice.isEmpty(); }

private:
  friend void deviceAnswered(const QString &uniqueId);
  class ShowWatch;
  // The receiver of the refreshes: its showing asks a missed one again.
  void follow(QObject *receiver);
  // What the device made of the refresh that has just answered.
  void settle(const QString &uniqueId, Heard heard);
  // Asks the missed refresh again, unless one is owed by now.
  void askMissedAgain();
  void armRetry();

  const Missed onMissed;
  bool owed = false;
  bool askedAgain = false;
  bool retryArmed = false;
  QString missedDevice;
  QPointer<QObject> page;
  std::unique_ptr<QObject> showWatch;
  std::function<void()> repeat;
  // Ends with the refresh: a retry timer or a queued call finds it gone.
  std::shared_ptr<DeviceRefresh *> self = std::make_shared<DeviceRefresh *>(this);
};

// The unique id of the device the window shows (the master), "" for none.
QString currentDeviceUniqueId();

// The remembered devices an information bubble tells of, read on the
// device's worker through `channel` as the caller set it up: the pairing
// state is read; unless it is 0 (the radio is off) pairing is switched on
// and, once the state reads 3 (a device paired) or more, the names are
// read, the speakerphone channel's two or the camera channel's four.
// `meanwhile` runs after the switch (at once for a radio that is off).
// False when no names were read.
bool readPairedNames(IfBluetooth &channel, int device, bool speakerphoneChannel, QString (&names)[4],
                     const std::function<void()> &meanwhile = {});

// The device a dialog or page talks to, by unique id, and its exchanges
// with it, each on that device's worker. An answer is shown only while the
// receiver still shows the device it was asked of: naming another device,
// or forget(), drops whatever is still under way. A poll asked while the
// previous one is still owed posts nothing, so a silent device gathers no
// pile of ticks.
class DeviceExchanges {
public:
  const QString &uniqueId() const { return device; }
  // From now on the receiver shows `uniqueId`.
  void show(const QString &uniqueId) {
    if (uniqueId == device)
      return;
    device = uniqueId;
    forget();
  }
  // Answers asked before are dropped (a test aborted, a dialog reused). A
  // poll still owed stays owed until it has answered.
  void forget() { ++generation; }

  // `work(zud)` on the device's worker, `done(result)` on the GUI thread
  // if the receiver still shows that device; false (nothing runs) as
  // devicework::run.
  template <typename Work, typename Done> bool run(QObject *receiver, Work work, Done done) {
    const quint64 asked = generation;
    return devicework::run(device, receiver, std::move(work),
                           [this, asked, done = std::move(done)](auto result) mutable {
                             if (asked == generation)
                               done(std::move(result));
                           });
  }
  // A write that ends the device's activity `kind` (a test, a tuning):
  // never refused and sent again until the device takes it, whatever the
  // receiver shows by then (devicework::runStop()); no answer.
  bool stop(const QString &kind, std::function<bool(UVCZud *)> write) {
    return devicework::runStop(device, kind, nullptr, std::move(write));
  }
  // A write that starts the activity `kind`: posted as run() is; a stop
  // of that kind still owed gives way to it (devicework::runStart());
  // `done(outcome)` follows on the receiver's thread when a receiver is
  // given.
  bool start(const QString &kind, std::function<bool(UVCZud *)> write, QObject *receiver = nullptr,
             std::function<void(devicework::Outcome)> done = {}) {
    return devicework::runStart(device, kind, receiver, std::move(write), std::move(done));
  }
  // As run(), but nothing is posted while the previous poll of the same
  // kind (`slot`, 0 to 31) is owed, whichever device it was posted for;
  // true when one is (or still was) under way. A poll is the page's own
  // work, never a request's.
  template <typename Work, typename Done> bool poll(int slot, QObject *receiver, Work work, Done done) {
    const quint32 bit = quint32(1) << slot;
    if (owedPolls & bit)
      return true;
    const quint64 asked = generation;
    const devicework::OwnWork own;
    // A poll the device answered tells the pages' missed refreshes of it.
    const bool posted = devicework::run(
        device, receiver, [work = std::move(work)](UVCZud *zud) mutable { return detail::hearing(work, zud); },
        [this, asked, bit, polled = device, done = std::move(done)](auto reply) mutable {
          owedPolls &= ~bit;
          if (asked == generation)
            done(std::move(reply.result));
          if (reply.heard == Heard::Answered)
            deviceAnswered(polled);
        });
    if (posted)
      owedPolls |= bit;
    return posted;
  }
  bool pollIsOwed(int slot) const { return owedPolls & (quint32(1) << slot); }

private:
  QString device;
  quint64 generation = 0;
  quint32 owedPolls = 0;
};

} // namespace pagesupport

// Registers the pages' pictures. They are built into this static library,
// of which a program links only what it calls: whoever builds the pages
// (the camera window) registers them first. Calling again does nothing.
void initPagePictures();
