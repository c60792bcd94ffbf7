#include "PageSupport.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDebug>
#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "IfBluetooth.h"
#include "WindowHelpers.h"
#include "UVCZud.h"
#include "UVCZudManager.h"

static void registerPagePictures() { Q_INIT_RESOURCE(pages_pictures); }

void initPagePictures() {
  [[maybe_unused]] static const bool registered = (registerPagePictures(), true);
}

namespace pagesupport {

namespace {
// Whether our pointing hand is on the application's override stack.
bool handShown = false;
constexpr double kLargeScreen = 1.35;
constexpr int kNoMaximum = 16777215;
const char *const kFailureBox = "failureBox";
} // namespace

bool nameHasAny(const QString &name, const QStringList &words) {
  for (const QString &word : words)
    if (name.contains(word, Qt::CaseInsensitive))
      return true;
  return false;
}

QString firstModelWord(const QString &name, const QStringList &words, const QString &fallback) {
  for (const QString &word : words)
    if (name.contains(word, Qt::CaseInsensitive))
      return word;
  return fallback;
}

void followHoverCursor(const QEvent *event) {
  if (event->type() == QEvent::Enter) {
    if (handShown)
      QApplication::changeOverrideCursor(QCursor(Qt::PointingHandCursor));
    else
      QApplication::setOverrideCursor(QCursor(Qt::PointingHandCursor));
    handShown = true;
  } else if (event->type() == QEvent::Leave && handShown) {
    QApplication::restoreOverrideCursor();
    handShown = false;
  }
}

double layoutScale() { return UVCZudManager::getInstance()->largeScreen ? kLargeScreen : 1.0; }

QRect scaledRect(int x, int y, int width, int height) {
  const double s = layoutScale();
  return QRect(int(x * s), int(y * s), int(width * s), int(height * s));
}

void scaleForLargeScreen(QWidget *dialog, double fontFactor) {
  if (!dialog || !UVCZudManager::getInstance()->largeScreen)
    return;
  const double dpi = getDpiScale();
  dialog->resize(int(dialog->width() * kLargeScreen), int(dialog->height() * kLargeScreen));
  for (QWidget *widget : dialog->findChildren<QWidget *>()) {
    if (dpi != 1.0) {
      QFont font = widget->font();
      const int limit = int(font.pointSize() * fontFactor * 1.45 * kLargeScreen * (1.0 / dpi));
      if (font.pointSize() > limit) {
        font.setPointSize(limit);
        widget->setFont(font);
      }
    }
    const QRect g = widget->geometry();
    widget->setGeometry(int(g.x() * kLargeScreen), int(g.y() * kLargeScreen),
                        int(g.width() * kLargeScreen), int(g.height() * kLargeScreen));
    widget->setMinimumSize(int(widget->minimumWidth() * kLargeScreen),
                           int(widget->minimumHeight() * kLargeScreen));
    if (widget->maximumWidth() < kNoMaximum)
      widget->setMaximumWidth(int(widget->maximumWidth() * kLargeScreen));
    if (widget->maximumHeight() < kNoMaximum)
      widget->setMaximumHeight(int(widget->maximumHeight() * kLargeScreen));
  }
}

QString pictureSheet(const char *className, const QString &objectName, const QString &normal,
                     const QString &pressed) {
  const QString selector = QLatin1String(className) + QLatin1Char('#') + objectName;
  QString sheet = selector + QStringLiteral("{border-image:url(%1);}").arg(picture(normal));
  if (!pressed.isEmpty())
    sheet += selector + QStringLiteral(":pressed{border-image:url(%1);}").arg(picture(pressed));
  return sheet;
}

QString failureText(const QString &action) {
  return QCoreApplication::translate("pagesupport", "%1 fail, Please try again!").arg(action);
}

QWidget *shownFailure(const QWidget *page) {
  if (!page)
    return nullptr;
  // A box the user closed waits for its deletion hidden.
  for (QMessageBox *box : page->findChildren<QMessageBox *>(QLatin1String(kFailureBox), Qt::FindDirectChildrenOnly))
    if (box->isVisible())
      return box;
  return nullptr;
}

void showFailure(QWidget *page, const QString &action) {
  const QString text = failureText(action);
  qWarning().noquote() << (page ? page->objectName() : QString()) << "shows:" << text;
  if (auto *open = qobject_cast<QMessageBox *>(shownFailure(page))) {
    open->setText(text);
    return;
  }
  auto *box = new QMessageBox(QMessageBox::Warning, QCoreApplication::translate("pagesupport", "Warning"), text,
                              QMessageBox::Ok, page);
  box->setObjectName(QLatin1String(kFailureBox));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

bool AskedActions::tells(const Ticket &ticket) {
  // Nothing asked (number 0), nothing to tell.
  if (ticket.number == 0 || ticket.number != newestTicket.number || told)
    return false;
  told = true;
  return true;
}

void AskedActions::fail(QWidget *page, const Ticket &ticket) {
  if (tells(ticket))
    showFailure(page, ticket.action);
  else
    qInfo().noquote() << (page ? page->objectName() : QString()) << "tells no more of:" << failureText(ticket.action);
}

namespace {
// A combo box, a checkable button or a slider: a control with a value.
bool isSettingControl(const QWidget *control) {
  auto *button = qobject_cast<const QAbstractButton *>(control);
  return qobject_cast<const QComboBox *>(control) || qobject_cast<const QAbstractSlider *>(control) ||
         (button && button->isCheckable());
}
} // namespace

int DeviceValues::shown(const QWidget *control) {
  if (auto *combo = qobject_cast<const QComboBox *>(control))
    return combo->currentIndex();
  if (auto *button = qobject_cast<const QAbstractButton *>(control); button && button->isCheckable())
    return button->isChecked() ? 1 : 0;
  if (auto *slider = qobject_cast<const QAbstractSlider *>(control))
    return slider->value();
  return -1;
}

void DeviceValues::take(const QWidget *control) {
  if (isSettingControl(control))
    values.insert(control, shown(control));
}

void DeviceValues::takeAll(const QWidget *page) {
  for (const QWidget *control : page->findChildren<QWidget *>())
    if (isSettingControl(control))
      take(control);
}

bool DeviceValues::answered(QWidget *control, int asked, bool taken) {
  if (!control)
    return false;
  if (taken) {
    values.insert(control, asked);
    return false;
  }
  const auto known = values.constFind(control);
  if (known == values.constEnd() || shown(control) != asked || *known == asked)
    return false;
  const QSignalBlocker block(control);
  if (auto *combo = qobject_cast<QComboBox *>(control))
    combo->setCurrentIndex(*known);
  else if (auto *button = qobject_cast<QAbstractButton *>(control))
    button->setChecked(*known != 0);
  else if (auto *slider = qobject_cast<QAbstractSlider *>(control))
    slider->setValue(*known);
  return true;
}

// ---- reads that missed a silent device ----------------------------------------

namespace detail {

int beginHearing() { return int(takeDeviceAnswer()); }

Heard endHearing(int before, const UVCZud *zud) {
  const DeviceAnswer heard = takeDeviceAnswer();
  // The device work asks the note after the piece (a stop asked meanwhile
  // goes at once to a device that has just answered): it finds it there.
  const DeviceAnswer left = heard != DeviceAnswer::NoExchange ? heard : DeviceAnswer(before);
  if (left != DeviceAnswer::NoExchange)
    noteDeviceAnswer(left == DeviceAnswer::Answered);
  // A piece gets no instance while a stop its device did not hear is owed.
  if (!zud || heard == DeviceAnswer::Unanswered)
    return Heard::Silent;
  return heard == DeviceAnswer::Answered ? Heard::Answered : Heard::Nothing;
}

} // namespace detail

namespace {
// The refreshes alive, on the GUI thread.
std::vector<DeviceRefresh *> &refreshes() {
  static std::vector<DeviceRefresh *> alive;
  return alive;
}
} // namespace

// Tells its refresh that the page was shown: the show event itself is left
// to run first.
class DeviceRefresh::ShowWatch : public QObject {
public:
  explicit ShowWatch(DeviceRefresh *refresh) : refresh(refresh) {}
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::Show && watched == refresh->page)
      QMetaObject::invokeMethod(
          watched,
          [self = std::weak_ptr<DeviceRefresh *>(refresh->self)] {
            if (const auto alive = self.lock())
              (*alive)->askMissedAgain();
          },
          Qt::QueuedConnection);
    return false;
  }

private:
  DeviceRefresh *refresh;
};

DeviceRefresh::DeviceRefresh(Missed missed) : onMissed(missed) { refreshes().push_back(this); }

DeviceRefresh::~DeviceRefresh() {
  std::vector<DeviceRefresh *> &alive = refreshes();
  alive.erase(std::remove(alive.begin(), alive.end(), this), alive.end());
}

void DeviceRefresh::follow(QObject *receiver) {
  if (onMissed == Keep || receiver == page)
    return;
  if (page && showWatch)
    page->removeEventFilter(showWatch.get());
  page = receiver;
  if (!qobject_cast<QWidget *>(receiver))
    return;
  if (!showWatch)
    showWatch = std::make_unique<ShowWatch>(this);
  receiver->installEventFilter(showWatch.get());
}

void DeviceRefresh::settle(const QString &uniqueId, Heard heard) {
  if (heard != Heard::Silent || onMissed == Keep) {
    missedDevice.clear();
    return;
  }
  if (missedDevice.isEmpty())
    qInfo().noquote() << (page ? page->objectName() : QString()) << "missed device" << uniqueId
                      << "(silent): its read is asked again once the device answers";
  missedDevice = uniqueId;
  armRetry();
}

void DeviceRefresh::askMissedAgain() {
  if (missedDevice.isEmpty() || owed || !repeat)
    return;
  // The answer of the read asked now says whether it missed again; a page
  // that reads nothing now (its device is no longer current) misses none.
  missedDevice.clear();
  repeat();
}

// The next try after the device layer's own pause for a device that did
// not hear, and only while the page shows: a hidden page asks when it is
// shown again.
void DeviceRefresh::armRetry() {
  if (retryArmed || !page)
    return;
  retryArmed = true;
  QTimer::singleShot(devicework::stopRetryMs, page, [self = std::weak_ptr<DeviceRefresh *>(self)] {
    const auto alive = self.lock();
    if (!alive)
      return;
    DeviceRefresh *refresh = *alive;
    refresh->retryArmed = false;
    const auto *widget = qobject_cast<const QWidget *>(refresh->page.data());
    if (!widget || widget->isVisible())
      refresh->askMissedAgain();
  });
}

void deviceAnswered(const QString &uniqueId) {
  if (uniqueId.isEmpty())
    return;
  // A refresh asked again may make or end others.
  const std::vector<DeviceRefresh *> now = refreshes();
  for (DeviceRefresh *refresh : now) {
    const std::vector<DeviceRefresh *> &alive = refreshes();
    if (std::find(alive.begin(), alive.end(), refresh) != alive.end() && refresh->missedDevice == uniqueId)
      refresh->askMissedAgain();
  }
}

QString currentDeviceUniqueId() {
  UVCZud *master = UVCZudManager::getInstance()->getUVCZudInstance(UVCZudManager::MasterIndex);
  return master ? master->getDeviceInfo().uniqueId : QString();
}

bool readPairedNames(IfBluetooth &channel, int device, bool speakerphoneChannel, QString (&names)[4],
                     const std::function<void()> &meanwhile) {
  constexpr int kPaired = 3;
  int state = -1;
  channel.getPairingState(&state, device);
  const bool radioOn = state != 0;
  if (radioOn)
    channel.enablePairing(device);
  if (meanwhile)
    meanwhile();
  if (!radioOn || channel.getPairingState(&state, device) != 0 || state < kPaired)
    return false;
  return (speakerphoneChannel ? channel.getZivuPairedDevices(names[0], names[1], names[2], names[3], device)
                              : channel.getPairedDevices(names[0], names[1], names[2], names[3])) == 0;
}

} // namespace pagesupport
