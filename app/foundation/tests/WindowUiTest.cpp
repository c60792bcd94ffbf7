// What a user sees of the main window and its pages and dialogs, the window
// built as the program builds it, at its own size, over the sample devices
// with an RH64: every control of every page and dialog lies inside its
// window (or inside the content of a scroll area that can scroll to it),
// overlaps no other control beside it, and shows its text whole; no failure
// box shows unless the user asked an action that failed, and one the user
// asks of a silent device shows its failure (a refused setting showing the
// device's value again); a camera test leaves the PTZ page as it was.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QMetaMethod>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <vuridevices/backend.h>
#include <vuridevices/sim.h>
#include <vuridevices/usb.h>

#include "DeviceWork.h"
#include "MainWindow.h"
#include "Startup.h"
#include "MacAppService.h"
#include "PageSupport.h"
#include "MessageViewController.h"
#include "TestFeatureViewController.h"
#include "UVCZudManager.h"
#include "UiAutoTuneDialog.h"
#include "UiBluetoothDialog.h"
#include "UiBluetoothTamberDialog.h"
#include "UiCamera.h"
#include "UiCameraSelectDialog.h"
#include "UiDiagnosticForm.h"
#include "UiDiagnosticZivuForm.h"
#include "UiFirmwareUpdateDialog.h"
#include "UiFloatingPtzForm.h"
#include "UiHotkeysControlDialog.h"
#include "UiInfoForm.h"
#include "UiPresentDialog.h"
#include "UiPtzForm.h"
#include "UiResetPasswordDialog.h"
#include "UiSettingDongleForm.h"
#include "UiSettingForm.h"
#include "UiSettingListForm.h"
#include "UiSettingZivuForm.h"
#include "UiSpeakerphoneDialog.h"
#include "UiToolBars.h"
#include "UiUSBTransferModeDialog.h"
#include "UiVStreamDialog.h"
#include "journaltail.h"
#include "qtwait.h"
#include "testenv.h"

namespace {

const char *const kCameraName = "RH61";
const char *const kWideCameraName = "RH64";
const char *const kSpeakerphoneName = "ZIVU63";
// A camera with the Bluetooth and presentation-input tests, plugged in for
// the rows that need it (UiDiagnosticForm shows them for no other model of
// the sample devices).
const char *const kTestedCameraName = "KD41";
const char *const kTestedCameraId = "kd41";

// As the entry point does, before the application object exists.
const bool browserPrepared = [] {
  qputenv("QT_QPA_PLATFORM", "offscreen"); // the test main sets it too, but later
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", chromiumFlagsFor("14.0", false).toUtf8());
  prepareEmbeddedBrowser();
  return true;
}();

bool waitFor(const std::function<bool()> &done, int timeoutMs = vuritest::kUsualWaitMs) {
  return vuritest::waitFor(done, timeoutMs);
}

// The device work asked so far has answered, and its answers have been
// shown.
bool settled() {
  if (!waitFor([] { return devicework::idle(); }))
    return false;
  QApplication::processEvents();
  return true;
}

// The failure boxes (and any other message box) open now, by their text.
QStringList openBoxes() {
  QStringList open;
  for (QWidget *top : QApplication::topLevelWidgets())
    if (auto *box = qobject_cast<QMessageBox *>(top); box && box->isVisible())
      open << box->text();
  return open;
}

// The log lines of failure boxes ("<page> shows: <words>"), as they are
// written from the start on.
QStringList &failureLines() {
  static QStringList lines;
  return lines;
}
QtMessageHandler logBefore = nullptr;
void keepFailureLines(QtMsgType type, const QMessageLogContext &context, const QString &message) {
  if (message.contains(QLatin1String(" shows: ")))
    failureLines() << message;
  if (logBefore)
    logBefore(type, context, message);
}

// The main window over the simulated devices, built once as the program
// builds it and shown at its own size.
class WindowWorld {
public:
  static WindowWorld &get() {
    static WindowWorld *world = new WindowWorld;
    return *world;
  }

  // The user chooses the device whose entry holds `name` in the window's
  // list; the diagnostic page follows it.
  bool choose(const char *name) {
    auto *devices = camera->findChild<QComboBox *>(QStringLiteral("comboDevice"));
    if (!waitFor([&] { return devices->findText(QLatin1String(name), Qt::MatchContains) >= 0; }))
      return false;
    devices->setCurrentIndex(devices->findText(QLatin1String(name), Qt::MatchContains));
    auto *diagnosis = camera->findChild<UiDiagnosticForm *>();
    return waitFor([&] { return diagnosis->deviceName().contains(QLatin1String(name)); });
  }
  template <typename T> T *find() const { return window->findChild<T *>(); }

  // The journal lines written since the last call.
  QStringList newTransfers() { return journal.newLines(); }

  vuridev::sim::SimBackend *sim = nullptr;
  MainWindow *window = nullptr;
  UiCamera *camera = nullptr;

private:
  WindowWorld() {
    vuritest::usePrivateHttpSettings();
    QString error;
    auto backend = vuridev::sim::SimBackend::fromFile(TEST_DEVICES, &error);
    if (!backend)
      ADD_FAILURE() << error.toStdString();
    journal.follow(QDir::home().filePath(QStringLiteral("device-journal.log")));
    backend->setJournalPath(journal.file());
    sim = backend.get();
    vuridev::setDeviceBackend(std::move(backend));
    logBefore = qInstallMessageHandler(keepFailureLines);
    window = new MainWindow(nullptr, false);
    camera = window->camera();
    // The window shows itself when the camera window asks it to carry the
    // live view (its only way onto the screen besides the full-screen view).
    emit camera->openLiveCamera(true, 0);
    waitFor([this] { return window->isVisible() && camera->devices().size() == 4; });
    // What the start-up left on screen, once its device work has answered.
    settled();
    boxesAfterStart = openBoxes();
    failuresAfterStart = failureLines();
  }

public:
  // The camera with the Bluetooth and presentation-input tests, plugged in
  // (once listed) or out again (once gone from the list).
  bool plugTestedCamera() {
    if (sim->deviceIds().contains(QLatin1String(kTestedCameraId)))
      return true;
    QFile file(QStringLiteral(DIALOG_DEVICES));
    file.open(QIODevice::ReadOnly);
    QJsonObject device =
        QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("devices")).toArray().at(0).toObject();
    // The KD41's own product id, a place and serial number of its own in
    // this world.
    device[QStringLiteral("productId")] = 2336;
    device[QStringLiteral("locationId")] = QStringLiteral("0x14700000");
    device[QStringLiteral("serialNumber")] = QStringLiteral("2311070041");
    QString error;
    if (device[QStringLiteral("id")].toString() != QLatin1String(kTestedCameraId) || !sim->plug(device, &error)) {
      ADD_FAILURE() << "cannot plug the KD41: " << error.toStdString();
      return false;
    }
    return waitFor([this] { return camera->devices().size() == 5; });
  }
  void unplugTestedCamera() {
    if (!sim->deviceIds().contains(QLatin1String(kTestedCameraId)))
      return;
    sim->setSilent(QLatin1String(kTestedCameraId), false);
    sim->unplug(QLatin1String(kTestedCameraId));
    EXPECT_TRUE(waitFor([this] { return camera->devices().size() == 4; }));
  }

  // The message boxes open and the failure lines logged once the window
  // was built and its start-up work had answered.
  QStringList boxesAfterStart;
  QStringList failuresAfterStart;

private:
  vuritest::JournalTail journal;
};

// The main window's own size: 1280 x 720, scaled by 1.35 on a large screen
// (a desktop of 1920 pixels or more at more than 96 dots per inch).
QSize ownSize() { return UVCZudManager::getInstance()->largeScreen ? QSize(1728, 972) : QSize(1280, 720); }

// ---- what a user cannot reach or read -------------------------------------------------

bool isControl(const QWidget *w) {
  if (qobject_cast<const QLabel *>(w))
    return !static_cast<const QLabel *>(w)->text().isEmpty();
  return qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QLineEdit *>(w) ||
         qobject_cast<const QComboBox *>(w) || qobject_cast<const QAbstractSlider *>(w) ||
         qobject_cast<const QAbstractSpinBox *>(w) || qobject_cast<const QTextEdit *>(w) ||
         qobject_cast<const QProgressBar *>(w);
}

// What the user sees of a control, in its parent's coordinates: a label's
// text where the label draws it, any other control whole.
QRect seenRect(const QWidget *w) {
  auto *label = qobject_cast<const QLabel *>(w);
  if (!label)
    return w->geometry();
  const QRect room = label->contentsRect();
  const QSize text = label->wordWrap() ? QSize(room.width(), label->heightForWidth(label->width()))
                                       : label->sizeHint();
  return QStyle::alignedRect(label->layoutDirection(), label->alignment(), text.boundedTo(room.size()), room)
      .translated(label->pos());
}

QString nameOf(const QWidget *w) {
  const QRect g = w->geometry();
  QString name = w->objectName();
  if (auto *button = qobject_cast<const QAbstractButton *>(w); button && name.isEmpty())
    name = button->text();
  return QStringLiteral("%1 \"%2\" (%3,%4 %5x%6)")
      .arg(QLatin1String(w->metaObject()->className()), name)
      .arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
}

// The scroll area whose viewport `w` is, or nullptr.
const QAbstractScrollArea *scrollAreaOf(const QWidget *viewport) {
  auto *area = qobject_cast<const QAbstractScrollArea *>(viewport ? viewport->parentWidget() : nullptr);
  return area && area->viewport() == viewport ? area : nullptr;
}

// Whether `area` lets the user reach all of `content`.
bool scrollsTo(const QAbstractScrollArea *area, const QWidget *content) {
  const QSize room = area->viewport()->size();
  if (content->width() > room.width() && area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff)
    return false;
  return content->height() <= room.height() || area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
}

// Whether the text of a label or button shows whole.
QString cutText(const QWidget *w) {
  if (auto *label = qobject_cast<const QLabel *>(w)) {
    if (label->text().isEmpty() || !label->pixmap(Qt::ReturnByValue).isNull() || label->movie())
      return QString();
    const QSize room = label->contentsRect().size();
    const QSize needed = label->wordWrap() ? QSize(room.width(), label->heightForWidth(label->width()))
                                           : label->sizeHint();
    // A line cut through its middle or left out, not a pixel of leading.
    const int line = label->fontMetrics().height();
    if (needed.width() > room.width() || needed.height() - room.height() > line / 3)
      return QStringLiteral("text needs %1x%2, has %3x%4")
          .arg(needed.width()).arg(needed.height()).arg(room.width()).arg(room.height());
  } else if (auto *button = qobject_cast<const QAbstractButton *>(w)) {
    const QFontMetrics metrics = button->fontMetrics();
    const int text = metrics.size(Qt::TextShowMnemonic, button->text()).width();
    const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
    // Check boxes and radio buttons draw their indicator beside the text.
    const int indicator = qobject_cast<const QPushButton *>(w) ? 0 : button->sizeHint().width() - text;
    if (!button->text().isEmpty() && (text + icon + indicator > button->width() || metrics.height() > button->height()))
      return QStringLiteral("text needs %1x%2, has %3x%4")
          .arg(text + icon + indicator).arg(metrics.height()).arg(button->width()).arg(button->height());
  }
  return QString();
}

// Every control of `window` that is not inside its window, overlaps a
// sibling control or shows its text cut, one line each.
QStringList unreachable(QWidget *window) {
  QStringList faults;
  // A box or dialog of the window's own is a window of its own, checked as
  // one; a strip collapsed to a line (the full-screen view's header) shows
  // nothing of what it holds.
  const auto shown = [window](const QWidget *w) {
    if (w->window() != window || !w->isVisibleTo(window))
      return false;
    for (const QWidget *p = w->parentWidget(); p != window; p = p->parentWidget())
      if (p->width() <= 1 || p->height() <= 1)
        return false;
    return true;
  };
  for (QWidget *w : window->findChildren<QWidget *>()) {
    if (!shown(w) || !isControl(w))
      continue;
    // Inside each parent, up to the window; a scroll area's content is
    // reached by scrolling it.
    for (const QWidget *child = w; child != window; child = child->parentWidget()) {
      const QWidget *parent = child->parentWidget();
      if (const QAbstractScrollArea *area = scrollAreaOf(parent)) {
        if (!scrollsTo(area, child))
          faults << nameOf(w) + QStringLiteral(" cannot be scrolled to in ") + nameOf(area);
        continue;
      }
      if (!parent->rect().contains(child->geometry())) {
        faults << nameOf(w) + (child == w ? QString() : QStringLiteral(" in ") + nameOf(child)) +
                      QStringLiteral(" lies outside ") + nameOf(parent);
        break;
      }
    }
    const QString cut = cutText(w);
    if (!cut.isEmpty())
      faults << nameOf(w) + QStringLiteral(" is cut: ") + cut;
    for (QObject *object : w->parentWidget()->children()) {
      auto *sibling = qobject_cast<QWidget *>(object);
      if (sibling && sibling != w && shown(sibling) && isControl(sibling) && w < sibling &&
          seenRect(w).intersects(seenRect(sibling)))
        faults << nameOf(w) + QStringLiteral(" overlaps ") + nameOf(sibling);
    }
  }
  return faults;
}

// ---- the table ---------------------------------------------------------------------

// One page or dialog as the user opens it; `open` returns the window that
// holds it (the main window for a page).
struct Screen {
  const char *name;
  std::function<QWidget *(WindowWorld &)> open;
};

void PrintTo(const Screen &screen, std::ostream *out) { *out << screen.name; }

QWidget *shownDialog(QWidget *dialog) {
  if (!dialog)
    return nullptr;
  waitFor([dialog] { return dialog->isVisible(); });
  return dialog;
}

template <typename T> QWidget *newest(QObject *owner) {
  const QList<T *> all = owner->findChildren<T *>();
  return all.isEmpty() ? nullptr : all.last();
}
template <typename T> QWidget *newest(WindowWorld &w) { return newest<T>(w.window); }

// The page a tool-bar button opens for a device, as the user opens it.
using Panel = void (UiCamera::*)();
const Panel kPtz = &UiCamera::openPtzPanel;
const Panel kSettings = &UiCamera::openSettingPanel;
const Panel kDiagnosis = &UiCamera::openDiagnosisPanel;

QWidget *pageOn(WindowWorld &w, const char *device, Panel panel) {
  if (!w.choose(device))
    return nullptr;
  (w.camera->*panel)();
  QApplication::processEvents();
  return w.window;
}

// The TL47's Bluetooth test dialog with a paired phone, as the diagnostic
// page opens it; `unpairing` shows its unpair step.
QWidget *tl47BluetoothDialog(WindowWorld &w, bool unpairing) {
  pageOn(w, kCameraName, kDiagnosis);
  auto *dialog = new UiBluetoothTamberDialog(w.find<UiDiagnosticForm>());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setPairingState(3);
  dialog->startPairing();
  if (unpairing)
    dialog->on_unpairButton_clicked();
  dialog->show();
  return shownDialog(dialog);
}

QWidget *dongleView(WindowWorld &w, const std::function<void(UiSettingDongleForm *)> &step) {
  QWidget *window = pageOn(w, "Varerevi", kSettings);
  auto *page = w.find<UiSettingDongleForm>();
  if (!page || !page->isVisible())
    return nullptr;
  step(page);
  return window;
}

// A click of the user's: on a button the window shows (click() would
// click a hidden one too).
void clickIn(QWidget *parent, const char *name) {
  auto *button = parent->findChild<QAbstractButton *>(QLatin1String(name));
  ASSERT_NE(button, nullptr) << name;
  ASSERT_TRUE(button->isVisible()) << name << " is not shown";
  button->click();
}

// Closes what a row opened and unplugs the device it plugged in; the main
// window stays, at its own size.
void closeTheRowsWindows(WindowWorld &w) {
  w.camera->exitFullScreen();
  for (QWidget *top : QApplication::topLevelWidgets())
    if (top != w.window && top->isVisible())
      top->close();
  QApplication::processEvents();
  w.unplugTestedCamera();
}

class WindowLayout : public ::testing::TestWithParam<Screen> {
protected:
  void TearDown() override { closeTheRowsWindows(WindowWorld::get()); }
};

TEST_P(WindowLayout, EveryControlIsInsideItsWindowAndShowsWhole) {
  WindowWorld &w = WindowWorld::get();
  ASSERT_EQ(w.window->size(), ownSize());
  QWidget *window = GetParam().open(w);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(window->isVisible());
  QApplication::processEvents();
  const QStringList faults = unreachable(window);
  EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
  if (const QByteArray folder = qgetenv("WINDOW_UI_PICTURES"); !folder.isEmpty())
    window->grab().save(QDir(QString::fromLocal8Bit(folder)).filePath(QLatin1String(GetParam().name) + ".png"));
}

INSTANTIATE_TEST_SUITE_P(
    EveryPageAndDialog, WindowLayout,
    ::testing::Values(
        Screen{"PtzPage", [](WindowWorld &w) { return pageOn(w, kCameraName, kPtz); }},
        Screen{"PtzPageOfTheWideCamera", [](WindowWorld &w) { return pageOn(w, kWideCameraName, kPtz); }},
        Screen{"SettingsPage", [](WindowWorld &w) { return pageOn(w, kCameraName, kSettings); }},
        Screen{"DiagnosticPage", [](WindowWorld &w) { return pageOn(w, kCameraName, kDiagnosis); }},
        Screen{"SpeakerphoneSettingsPage",
               [](WindowWorld &w) { return pageOn(w, kSpeakerphoneName, kSettings); }},
        Screen{"SpeakerphoneDiagnosticPage",
               [](WindowWorld &w) { return pageOn(w, kSpeakerphoneName, kDiagnosis); }},
        Screen{"DonglePagePaired", [](WindowWorld &w) { return dongleView(w, [](UiSettingDongleForm *) {}); }},
        Screen{"DonglePageUnpaired",
               [](WindowWorld &w) {
                 return dongleView(w, [](UiSettingDongleForm *page) { page->onSwitchToUnScanStatus(); });
               }},
        Screen{"DongleScanList",
               [](WindowWorld &w) -> QWidget * {
                 QWidget *window = pageOn(w, "Varerevi", kSettings);
                 auto *list = w.find<UiSettingListForm>();
                 for (int i = 0; i < UiSettingListForm::kRows + 2; ++i)
                   list->onSendScanDevice(QStringLiteral("Headset %1 with a long name").arg(i),
                                          QStringLiteral("11-22-33-44-55-%1").arg(i, 2, 10, QLatin1Char('0')));
                 w.camera->onSwitchToDeviceList();
                 return list->isVisible() ? window : nullptr;
               }},
        Screen{"DonglePageMacEntry",
               [](WindowWorld &w) { return dongleView(w, [](UiSettingDongleForm *page) { page->on_addButton_clicked(); }); }},
        Screen{"HotKeyHelpDialog",
               [](WindowWorld &w) -> QWidget * {
                 pageOn(w, kCameraName, kSettings);
                 w.find<UiSettingForm>()->on_numericKeyControlCombo_currentIndexChanged(1);
                 return shownDialog(newest<UiHotkeysControlDialog>(w));
               }},
        Screen{"VirtualStreamDialog",
               [](WindowWorld &w) -> QWidget * {
                 pageOn(w, kCameraName, kSettings);
                 QDialog *dialog = w.find<UiSettingForm>()->streamDialog();
                 dialog->show();
                 return shownDialog(dialog);
               }},
        Screen{"UsbTransferModeDialog",
               [](WindowWorld &w) -> QWidget * {
                 pageOn(w, kCameraName, kSettings);
                 auto *dialog = w.find<UiUSBTransferModeDialog>();
                 dialog->show();
                 return shownDialog(dialog);
               }},
        Screen{"FirmwareUpdateDialog",
               [](WindowWorld &w) -> QWidget * {
                 pageOn(w, kCameraName, kDiagnosis);
                 clickIn(w.find<UiDiagnosticForm>(), "updateButton");
                 return shownDialog(w.find<UiDiagnosticForm>()->firmwareDialog());
               }},
        Screen{"ResetPasswordDialog",
               [](WindowWorld &w) -> QWidget * {
                 pageOn(w, kCameraName, kDiagnosis);
                 clickIn(w.find<UiDiagnosticForm>(), "resetPasswordButton");
                 return shownDialog(newest<UiResetPasswordDialog>(w));
               }},
        Screen{"TestBluetoothDialog",
               [](WindowWorld &w) -> QWidget * {
                 w.plugTestedCamera();
                 pageOn(w, kTestedCameraName, kDiagnosis);
                 clickIn(w.find<UiDiagnosticForm>(), "testBluetoothButton");
                 return shownDialog(w.find<UiDiagnosticForm>()->bluetoothDialog());
               }},
        Screen{"TestPresentDialog",
               [](WindowWorld &w) -> QWidget * {
                 w.plugTestedCamera();
                 pageOn(w, kTestedCameraName, kDiagnosis);
                 clickIn(w.find<UiDiagnosticForm>(), "testPresentButton");
                 return shownDialog(w.find<UiDiagnosticForm>()->presentDialog());
               }},
        Screen{"TestSpeakerphoneDialog",
               [](WindowWorld &w) -> QWidget * {
                 pageOn(w, kWideCameraName, kDiagnosis);
                 clickIn(w.find<UiDiagnosticForm>(), "testSpeakerphoneButton");
                 return shownDialog(w.find<UiDiagnosticForm>()->speakerphoneDialog());
               }},
        Screen{"AutoTuneDialog",
               [](WindowWorld &w) -> QWidget * {
                 pageOn(w, kSpeakerphoneName, kDiagnosis);
                 w.find<UiDiagnosticZivuForm>()->on_autoTuneSpeakerphoneButton_clicked();
                 return shownDialog(newest<UiAutoTuneDialog>(w));
               }},
        Screen{"CameraSelectDialog",
               [](WindowWorld &w) -> QWidget * {
                 pageOn(w, kCameraName, kPtz);
                 w.find<UiPtzForm>()->on_bindingButton_clicked();
                 return shownDialog(newest<UiCameraSelectDialog>(w));
               }},
        Screen{"AttentionDialog",
               [](WindowWorld &w) -> QWidget * {
                 pageOn(w, kCameraName, kPtz);
                 w.find<UiPtzForm>()->on_bindingButton_clicked();
                 w.find<UiPtzForm>()->onShowAttentionDialog();
                 return shownDialog(newest<UiAttentionDialog>(w));
               }},
        Screen{"DiagnosticInfoBubble",
               [](WindowWorld &w) -> QWidget * {
                 QWidget *window = pageOn(w, kCameraName, kDiagnosis);
                 QMetaObject::invokeMethod(w.find<UiDiagnosticForm>(), "on_infoButton_clicked");
                 return waitFor([&] { return w.find<UiInfoForm>() && w.find<UiInfoForm>()->isVisible(); }) ? window
                                                                                                       : nullptr;
               }},
        Screen{"SpeakerphoneInfoBubble",
               [](WindowWorld &w) -> QWidget * {
                 QWidget *window = pageOn(w, kSpeakerphoneName, kDiagnosis);
                 auto *page = w.find<UiDiagnosticZivuForm>();
                 QMetaObject::invokeMethod(page, "on_infoButton_clicked");
                 auto *bubble = page->findChild<UiInfoForm *>();
                 return waitFor([&] { return bubble && bubble->isVisible(); }) ? window : nullptr;
               }},
        Screen{"TestBluetoothDialogOfAVideoBar",
               [](WindowWorld &w) -> QWidget * {
                 pageOn(w, kCameraName, kDiagnosis);
                 auto *dialog = new UiBluetoothPlusDialog(w.find<UiDiagnosticForm>());
                 dialog->setAttribute(Qt::WA_DeleteOnClose);
                 dialog->setFixedSize(dialog->size());
                 dialog->show();
                 return shownDialog(dialog);
               }},
        Screen{"TestBluetoothDialogOfTheTL47Paired", [](WindowWorld &w) { return tl47BluetoothDialog(w, false); }},
        Screen{"TestBluetoothDialogOfTheTL47Unpairing", [](WindowWorld &w) { return tl47BluetoothDialog(w, true); }},
        Screen{"AutoTuneCountDown",
               [](WindowWorld &w) -> QWidget * {
                 pageOn(w, kSpeakerphoneName, kDiagnosis);
                 w.find<UiDiagnosticZivuForm>()->on_autoTuneSpeakerphoneButton_clicked();
                 auto *dialog = qobject_cast<UiAutoTuneDialog *>(newest<UiAutoTuneDialog>(w));
                 if (!shownDialog(dialog))
                   return nullptr;
                 dialog->on_okButton_clicked();
                 return dialog;
               }},
        Screen{"FirmwareUpdateDialogDeviceNotFound",
               [](WindowWorld &w) -> QWidget * {
                 pageOn(w, kCameraName, kDiagnosis);
                 clickIn(w.find<UiDiagnosticForm>(), "updateButton");
                 UiFirmwareUpdateDialog *dialog = w.find<UiDiagnosticForm>()->firmwareDialog();
                 dialog->resetDialog();
                 dialog->showDeviceNotFound();
                 return shownDialog(dialog);
               }},
        Screen{"FirmwareUpdateReminder",
               [](WindowWorld &w) -> QWidget * {
                 pageOn(w, kCameraName, kDiagnosis);
                 clickIn(w.find<UiDiagnosticForm>(), "updateButton");
                 UiFirmwareUpdateDialog *dialog = w.find<UiDiagnosticForm>()->firmwareDialog();
                 dialog->resetDialog();
                 dialog->checkNewFirmware();
                 return shownDialog(dialog);
               }},
        Screen{"FullScreenPad",
               [](WindowWorld &w) -> QWidget * {
                 pageOn(w, kCameraName, kPtz);
                 w.camera->on_fullScreenButton_clicked();
                 // The pad shows while the pointer moves over the picture.
                 auto *pad = w.find<UiFloatingPtzForm>();
                 if (!pad)
                   return nullptr;
                 pad->show();
                 return w.window;
               }},
        Screen{"DeveloperWindow", [](WindowWorld &) -> QWidget * {
                 MacAppService::getInstance()->openTestFeatureWindow();
                 return shownDialog(TestFeatureViewController::shared());
               }},
        Screen{"DeveloperMessagePage", [](WindowWorld &) -> QWidget * {
                 TestFeatureViewController *developer = TestFeatureViewController::shared();
                 for (QPushButton *button : developer->findChildren<QPushButton *>())
                   if (button->text() == QLatin1String("Message")) {
                     button->click();
                     break;
                   }
                 QWidget *page = nullptr;
                 waitFor([&] {
                   for (QWidget *top : QApplication::topLevelWidgets())
                     if (qobject_cast<MessageViewController *>(top) && top->isVisible())
                       page = top;
                   return page != nullptr;
                 });
                 return page;
               }}),
    [](const ::testing::TestParamInfo<Screen> &info) { return std::string(info.param.name); });


// ---- what the window does of itself ------------------------------------------------------

// The program started as the window builds it: nothing asked, no failure
// to tell.
TEST(WindowStartUp, ShowsNoFailureBox) {
  WindowWorld &w = WindowWorld::get();
  EXPECT_EQ(w.window->size(), ownSize());
  EXPECT_EQ(w.boxesAfterStart, QStringList());
  EXPECT_EQ(w.failuresAfterStart, QStringList());
}

// Every slot of the window's pages and dialogs that Qt connects by its name
// (on_<child>_<signal>) runs once for its signal, connected by name alone:
// an extra explicit connection would run it twice, and a disconnect of the
// explicit one leave it running while the program fills the control.
class ReceiverCount : public QObject {
public:
  static int of(const QObject *sender, const QMetaMethod &signal) {
    int (QObject::*receivers)(const char *) const = &ReceiverCount::receivers;
    return (sender->*receivers)(QByteArray("2" + signal.methodSignature()).constData());
  }
};

TEST(WindowSlots, NamedSlotsRunOnceForTheirSignal) {
  WindowWorld &w = WindowWorld::get();
  QList<QObject *> owners = w.window->findChildren<QObject *>();
  owners << w.window;
  int checked = 0;
  for (const QObject *owner : owners) {
    const QMetaObject *meta = owner->metaObject();
    for (int m = 0; m < meta->methodCount(); ++m) {
      const QMetaMethod slot = meta->method(m);
      const QByteArray name = slot.name();
      if (!name.startsWith("on_"))
        continue;
      // As Qt connects it: to the first child of the name with the signal.
      const auto signalOf = [&](const QObject *child) {
        const QByteArray prefix = "on_" + child->objectName().toLatin1() + "_";
        if (child->objectName().isEmpty() || !name.startsWith(prefix))
          return QMetaMethod();
        const QMetaObject *childMeta = child->metaObject();
        for (int n = 0; n < childMeta->methodCount(); ++n) {
          const QMetaMethod signal = childMeta->method(n);
          if (signal.methodType() == QMetaMethod::Signal && signal.name() == name.mid(prefix.size()) &&
              QMetaObject::checkConnectArgs(signal, slot))
            return signal;
        }
        return QMetaMethod();
      };
      for (const QObject *child : owner->findChildren<QObject *>()) {
        const QMetaMethod signal = signalOf(child);
        if (!signal.isValid())
          continue;
        ++checked;
        EXPECT_EQ(ReceiverCount::of(child, signal), 1)
            << meta->className() << "::" << slot.methodSignature().constData() << " for "
            << child->metaObject()->className() << "::" << signal.methodSignature().constData();
        break;
      }
    }
  }
  EXPECT_GT(checked, 50);
}

// ---- a camera test leaves the PTZ page as it was -----------------------------------------

// What the PTZ page shows: each widget's place, or that it is hidden.
QStringList ptzLayout(const UiPtzForm *page) {
  QStringList layout;
  for (const QWidget *widget : page->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
    const QRect g = widget->geometry();
    layout << (widget->isHidden() ? QStringLiteral("%1 hidden").arg(widget->objectName())
                                  : QStringLiteral("%1 %2,%3 %4x%5")
                                        .arg(widget->objectName())
                                        .arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height()));
  }
  return layout;
}

class PageAfterATest : public ::testing::TestWithParam<const char *> {
protected:
  void TearDown() override { closeTheRowsWindows(WindowWorld::get()); }
};

TEST_P(PageAfterATest, IsAsBefore) {
  WindowWorld &w = WindowWorld::get();
  ASSERT_NE(pageOn(w, GetParam(), kPtz), nullptr);
  ASSERT_TRUE(settled());
  auto *page = w.find<UiPtzForm>();
  ASSERT_TRUE(page->isVisible());
  const QStringList before = ptzLayout(page);
  // Twice: a page the first test left otherwise would show at the second.
  for (int test = 1; test <= 2; ++test) {
    SCOPED_TRACE(test);
    ASSERT_NE(pageOn(w, GetParam(), kDiagnosis), nullptr);
    clickIn(w.find<UiDiagnosticForm>(), "testCameraButton");
    ASSERT_TRUE(page->isVisible());
    EXPECT_NE(ptzLayout(page), before) << "the test shows its own layout";
    clickIn(w.find<UiTestToolBar>(), "backButton");
    ASSERT_TRUE(w.find<UiDiagnosticForm>()->isVisible());
    EXPECT_FALSE(w.camera->isTestMode()) << "the test has ended";
    w.camera->openPtzPanel();
    ASSERT_TRUE(settled());
    EXPECT_EQ(ptzLayout(page).join(QLatin1Char('\n')).toStdString(), before.join(QLatin1Char('\n')).toStdString());
  }
}

INSTANTIATE_TEST_SUITE_P(OfEachCamera, PageAfterATest, ::testing::Values(kWideCameraName, kCameraName));

// ---- the diagnosis page's tests ------------------------------------------------------

// A device's diagnosis page as the user reaches it: the device shown before
// it, then the device, each chosen in the window's list with the page open.
struct DiagnosisPath {
  const char *name;
  const char *before;
  const char *device;
  // The test buttons shown, each with its row (1 to 4).
  const char *tests;
  // The simulator's id of a device that stays silent meanwhile, or nullptr.
  const char *silent = nullptr;
};

void PrintTo(const DiagnosisPath &row, std::ostream *out) { *out << row.name; }

QString shownTests(const UiDiagnosticForm *page) {
  QMap<int, QString> rows;
  for (const char *name : {"testCameraButton", "testSpeakerphoneButton", "testBluetoothButton", "testPresentButton"})
    if (auto *button = page->findChild<QPushButton *>(QLatin1String(name)); button->isVisible())
      rows.insertMulti(button->y(), QStringLiteral("%1@%2").arg(button->text()).arg(1 + (button->y() - 159) / 43));
  return rows.values().join(QStringLiteral(", "));
}

class DiagnosisTests : public ::testing::TestWithParam<DiagnosisPath> {
protected:
  void TearDown() override {
    WindowWorld &w = WindowWorld::get();
    if (GetParam().silent)
      w.sim->setSilent(QLatin1String(GetParam().silent), false);
    closeTheRowsWindows(w);
  }
};

TEST_P(DiagnosisTests, AreTheDevicesOwnHoweverItWasReached) {
  WindowWorld &w = WindowWorld::get();
  const DiagnosisPath &row = GetParam();
  if (row.silent) {
    ASSERT_TRUE(w.sim->setSilent(QLatin1String(row.silent), true));
  }
  ASSERT_NE(pageOn(w, row.before, kDiagnosis), nullptr);
  ASSERT_NE(pageOn(w, row.device, kDiagnosis), nullptr);
  auto *page = w.find<UiDiagnosticForm>();
  ASSERT_TRUE(page->isVisible());
  EXPECT_EQ(shownTests(page).toStdString(), row.tests);
}

INSTANTIATE_TEST_SUITE_P(
    OfEachModel, DiagnosisTests,
    ::testing::Values(DiagnosisPath{"WideCameraAfterACamera", kCameraName, kWideCameraName,
                                    "Test Camera@1, Test Speakerphone@2"},
                      DiagnosisPath{"WideCameraAfterTheDongle", "Varerevi", kWideCameraName,
                                    "Test Camera@1, Test Speakerphone@2"},
                      DiagnosisPath{"CameraAfterTheDongle", "Varerevi", kCameraName, "Test Camera@4"},
                      DiagnosisPath{"CameraAfterTheWideCamera", kWideCameraName, kCameraName, "Test Camera@4"},
                      DiagnosisPath{"DongleAfterTheWideCamera", kWideCameraName, "Varerevi", "Test Speakerphone@4"},
                      DiagnosisPath{"SilentWideCameraAfterTheDongle", "Varerevi", kWideCameraName,
                                    "Test Camera@1, Test Speakerphone@2", "rh64"}),
    [](const ::testing::TestParamInfo<DiagnosisPath> &info) { return std::string(info.param.name); });

// ---- failed actions ------------------------------------------------------------------

// One action the user asks of a device that stays plugged in but silent.
struct FailedAction {
  const char *name;
  // The simulator's id of the device made silent and the device chosen in
  // the window before it.
  const char *silent;
  const char *chosen;
  // Asks the action; returns the window whose failure box tells of it.
  std::function<QWidget *(WindowWorld &)> ask;
  // The words the failure box shows.
  const char *action;
  // The action's own transfer in the silent device's journal; nullptr where
  // the action fails before any, the device having nothing to take it (the
  // RH64 has no speakerphone channel for the pairing the PTZ page asks of
  // the device listed first): then no report goes to it.
  const char *sent;
  // A setting's control (its object name) and the text it shows again once
  // the device has refused the setting: the device's value.
  const char *control = nullptr;
  const char *settles = nullptr;
};

// Sets a setting's combo box to `text` as a user's choice does.
void choose(QWidget *page, const char *combo, const char *text) {
  auto *box = page->findChild<QComboBox *>(QLatin1String(combo));
  ASSERT_NE(box, nullptr) << combo;
  ASSERT_TRUE(box->isVisible()) << combo << " is not shown";
  ASSERT_GE(box->findText(QLatin1String(text)), 0) << text;
  box->setCurrentIndex(box->findText(QLatin1String(text)));
}

// The RH64's next write of the standard control at `unit` and `selector` is
// refused. Its standard units (the processing unit among them) answer while
// it is silent, as a camera's do; a setting of one fails only so.
bool refuseNextWrite(WindowWorld &w, int unit, int selector) {
  vuridev::sim::UvcFault refused;
  refused.unit = unit;
  refused.selector = selector;
  refused.request = vuridev::uvc::SET_CUR;
  return w.sim->injectUvcFault(QStringLiteral("rh64"), refused);
}

void PrintTo(const FailedAction &row, std::ostream *out) { *out << row.name; }

// Answers the question box a button opens with `button`.
void answerNextQuestion(QMessageBox::StandardButton button) {
  QTimer::singleShot(0, [button] {
    waitFor([] { return qobject_cast<QMessageBox *>(QApplication::activeModalWidget()) != nullptr; });
    if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
      box->button(button)->click();
  });
}

class FailedActions : public ::testing::TestWithParam<FailedAction> {
protected:
  void TearDown() override {
    WindowWorld &w = WindowWorld::get();
    w.sim->setSilent(QLatin1String(GetParam().silent), false);
    closeTheRowsWindows(w);
  }
};

TEST_P(FailedActions, ShowTheirFailure) {
  WindowWorld &w = WindowWorld::get();
  const FailedAction &row = GetParam();
  if (QLatin1String(row.chosen) == QLatin1String(kTestedCameraName)) {
    ASSERT_TRUE(w.plugTestedCamera());
  }
  ASSERT_TRUE(w.choose(row.chosen));
  ASSERT_TRUE(w.sim->setSilent(QLatin1String(row.silent), true));
  ASSERT_TRUE(settled());
  // No box of anything before: the one the action shows is its own.
  ASSERT_EQ(openBoxes(), QStringList());
  w.newTransfers();
  QWidget *teller = row.ask(w);
  ASSERT_NE(teller, nullptr);
  const QString words = pagesupport::failureText(QLatin1String(row.action));
  // A silent device's exchange fails once its replies' budget has passed.
  EXPECT_TRUE(waitFor(
      [&] {
        auto *box = qobject_cast<QMessageBox *>(pagesupport::shownFailure(teller));
        return box && box->text() == words;
      },
      120000))
      << "no \"" << words.toStdString() << "\" on screen";
  // The action reached the silent device, from its worker.
  const QStringList sent = w.newTransfers().filter(QStringLiteral("dev=%1 ").arg(QLatin1String(row.silent)));
  const QRegularExpression own(QLatin1String(row.sent ? row.sent : "kind=hid"));
  EXPECT_EQ(!sent.filter(own).isEmpty(), row.sent != nullptr) << sent.join(QLatin1Char('\n')).toStdString();
  for (const QString &line : sent)
    EXPECT_FALSE(line.contains(QLatin1String(" thread=main"))) << line.toStdString();
  if (row.control) {
    EXPECT_EQ(teller->findChild<QComboBox *>(QLatin1String(row.control))->currentText().toStdString(), row.settles);
  }
}

INSTANTIATE_TEST_SUITE_P(
    OnASilentDevice, FailedActions,
    ::testing::Values(
        FailedAction{"FactoryDefault", "rh64", kWideCameraName,
                     [](WindowWorld &w) -> QWidget * {
                       pageOn(w, kWideCameraName, kSettings);
                       answerNextQuestion(QMessageBox::Yes);
                       clickIn(w.find<UiSettingForm>(), "defaultButton");
                       return w.find<UiSettingForm>();
                     },
                     "Factory Default", "req=SET_CUR unit=5 sel=26 "},
        FailedAction{"ASetting", "rh64", kWideCameraName,
                     [](WindowWorld &w) -> QWidget * {
                       pageOn(w, kWideCameraName, kSettings);
                       choose(w.find<UiSettingForm>(), "flipCombo", "On");
                       return w.find<UiSettingForm>();
                     },
                     "Setting", "req=SET_CUR unit=5 sel=15 ", "flipCombo", "Off"},
        FailedAction{"Brightness", "rh64", kWideCameraName,
                     [](WindowWorld &w) -> QWidget * {
                       pageOn(w, kWideCameraName, kSettings);
                       if (!refuseNextWrite(w, 2, 2))
                         return nullptr;
                       choose(w.find<UiSettingForm>(), "brightnessCombo", "3");
                       return w.find<UiSettingForm>();
                     },
                     "Setting", "req=SET_CUR unit=2 sel=2 ", "brightnessCombo", "1"},
        FailedAction{"SpeakerphoneSetting", "speakerphone", kSpeakerphoneName,
                     [](WindowWorld &w) -> QWidget * {
                       pageOn(w, kSpeakerphoneName, kSettings);
                       choose(w.find<UiSettingZivuForm>(), "gainCombo", "On");
                       return w.find<UiSettingZivuForm>();
                     },
                     "Setting", "kind=hid .*data=08110201", "gainCombo", "Off"},
        FailedAction{"PtzPageBluetoothPairing", "rh64", kWideCameraName,
                     [](WindowWorld &w) -> QWidget * {
                       pageOn(w, kWideCameraName, kPtz);
                       w.find<UiPtzForm>()->on_bluetoothButton_clicked();
                       return w.find<UiPtzForm>();
                     },
                     "Bluetooth Pairing", nullptr},
        FailedAction{"PtzPageBackLight", "rh64", kWideCameraName,
                     [](WindowWorld &w) -> QWidget * {
                       pageOn(w, kWideCameraName, kPtz);
                       if (!refuseNextWrite(w, 2, 1))
                         return nullptr;
                       choose(w.find<UiPtzForm>(), "backLightControlCombo", "Auto");
                       return w.find<UiPtzForm>();
                     },
                     "Back Light Control", "req=SET_CUR unit=2 sel=1 ", "backLightControlCombo", "Off"},
        FailedAction{"PtzPageRemoteControl", "rh64", kWideCameraName,
                     [](WindowWorld &w) -> QWidget * {
                       pageOn(w, kWideCameraName, kPtz);
                       w.find<UiPtzForm>()->on_newRemoteControlButton_clicked();
                       return w.find<UiPtzForm>();
                     },
                     "Remote control", "req=SET_CUR unit=6 sel=21 "},
        FailedAction{"CameraBindingSave", "rh64", kWideCameraName,
                     [](WindowWorld &w) -> QWidget * {
                       pageOn(w, kWideCameraName, kPtz);
                       w.find<UiPtzForm>()->on_bindingButton_clicked();
                       auto *dialog = qobject_cast<UiCameraSelectDialog *>(newest<UiCameraSelectDialog>(w));
                       if (!dialog)
                         return nullptr;
                       dialog->on_cameraOneButton_clicked();
                       dialog->on_saveButton_clicked();
                       return dialog;
                     },
                     "Save", "req=SET_CUR unit=5 sel=25 "},
        FailedAction{"TestBluetoothManualPairing", kTestedCameraId, kTestedCameraName,
                     [](WindowWorld &w) -> QWidget * {
                       pageOn(w, kTestedCameraName, kDiagnosis);
                       clickIn(w.find<UiDiagnosticForm>(), "testBluetoothButton");
                       QWidget *dialog = w.find<UiDiagnosticForm>()->bluetoothDialog();
                       clickIn(dialog, "manualButton");
                       return dialog;
                     },
                     "Manual Pairing", "req=SET_CUR unit=9 sel=9 "},
        FailedAction{"TestPresent", kTestedCameraId, kTestedCameraName,
                     [](WindowWorld &w) -> QWidget * {
                       pageOn(w, kTestedCameraName, kDiagnosis);
                       clickIn(w.find<UiDiagnosticForm>(), "testPresentButton");
                       return w.find<UiDiagnosticForm>()->presentDialog();
                     },
                     "Test Present", "req=SET_CUR unit=7 sel=3 "},
        FailedAction{"SpeakerphoneFactoryDefault", "speakerphone", kSpeakerphoneName,
                     [](WindowWorld &w) -> QWidget * {
                       pageOn(w, kSpeakerphoneName, kSettings);
                       clickIn(w.find<UiSettingZivuForm>(), "defaultButton");
                       return w.find<UiSettingZivuForm>();
                     },
                     "Factory Default", "kind=hid .*data=08110a01"},
        FailedAction{"DongleUnpair", "link-dongle", "Varerevi",
                     [](WindowWorld &w) -> QWidget * {
                       pageOn(w, "Varerevi", kSettings);
                       w.find<UiSettingDongleForm>()->on_confirmButton_clicked();
                       return w.find<UiSettingDongleForm>();
                     },
                     "Unpair", "kind=hid .*data=021117"},
        FailedAction{"DongleScan", "link-dongle", "Varerevi",
                     [](WindowWorld &w) -> QWidget * {
                       pageOn(w, "Varerevi", kSettings);
                       w.find<UiSettingDongleForm>()->on_scanButton_clicked();
                       return w.find<UiSettingDongleForm>();
                     },
                     "Scan", "kind=hid .*data=02111001"}),
    [](const ::testing::TestParamInfo<FailedAction> &info) { return std::string(info.param.name); });

} // namespace
