#pragma once

#include <QRect>
#include <QString>
#include <QStringList>
#include <utility>

#include "DeviceWork.h"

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

// A page's own refresh from the current device, run on that device's
// worker: a refresh asked while one for the same device is under way is
// not queued beside it but runs once more after it, so a silent device's
// queue never fills with a page's refreshes; the answer of a refresh for a
// device that is no longer current is dropped.
class DeviceRefresh {
public:
  // False when a refresh for `uniqueId` is under way: nothing is to be
  // posted now. Otherwise `ticket` names the refresh to post.
  bool begin(const QString &uniqueId, quint64 *ticket) {
    if (!uniqueId.isEmpty() && uniqueId == pendingFor) {
      again = true;
      return false;
    }
    pendingFor = uniqueId;
    again = false;
    *ticket = ++asked;
    return true;
  }
  // The refresh could not be posted (the device is not listed, or owes its
  // budget already).
  void refused() { pendingFor.clear(); }
  // The answer of `ticket` came: true when it is to be shown; `repeat` is
  // set when another refresh of the same device was asked meanwhile.
  bool answered(quint64 ticket, bool *repeat) {
    *repeat = false;
    if (ticket != asked)
      return false;
    pendingFor.clear();
    *repeat = again;
    again = false;
    return true;
  }

private:
  quint64 asked = 0;
  QString pendingFor;
  bool again = false;
};

// The unique id of the device the window shows (the master), "" for none.
QString currentDeviceUniqueId();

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
  // Answers asked before are dropped (a test aborted, a dialog reused).
  void forget() {
    ++generation;
    owedPolls = 0;
  }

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
  // As run(), but nothing is posted while the previous poll of the same
  // kind (`slot`, 0 to 31) is owed; true when one is (or still was) under
  // way.
  template <typename Work, typename Done> bool poll(int slot, QObject *receiver, Work work, Done done) {
    const quint32 bit = quint32(1) << slot;
    if (owedPolls & bit)
      return true;
    const quint64 asked = generation;
    const bool posted = devicework::run(device, receiver, std::move(work),
                                        [this, asked, bit, done = std::move(done)](auto result) mutable {
                                          if (asked != generation)
                                            return;
                                          owedPolls &= ~bit;
                                          done(std::move(result));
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
