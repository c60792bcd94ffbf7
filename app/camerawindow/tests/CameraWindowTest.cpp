// Construction and wiring of the camera window over simulated devices.
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QtEndian>
#include <gtest/gtest.h>
#include <memory>
#include <vuridevices/backend.h>
#include <vuridevices/sim.h>

#include "GLWidget.h"
#include "IfFirmwareDownloader.h"
#include "IfIniSettings.h"
#include "UVCZudManager.h"
#include "UiCMSManager.h"
#include "UiCamera.h"
#include "UiDiagnosticForm.h"
#include "UiDiagnosticZivuForm.h"
#include "UiPtzForm.h"
#include "UiSettingDongleForm.h"
#include "UiSettingForm.h"
#include "UiSettingListForm.h"
#include "UiSettingZivuForm.h"
#include "UiToolBars.h"
#include "UiFloatingPtzForm.h"
#include "ZudAgent.h"
#include "qtwait.h"

namespace {

// The window with its connection counts in view.
class ProbedCamera : public UiCamera {
public:
  using UiCamera::UiCamera;
  int receiversOf(const char *signal) const { return receivers(signal); }
};

// The program builds one window and its master device once per process, so
// each case builds one window (ctest runs each case in a process of its own).
class CameraWindow : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    QString error;
    sim = vuridev::sim::SimBackend::installFromFile(TEST_DEVICES, &error);
    ASSERT_TRUE(sim) << error.toStdString();
    // The agent the window finds in place, on ports of the system's choice.
    new ZudAgent(AgentPorts{0, 0});
  }

  static inline vuridev::sim::SimBackend *sim = nullptr;

  void TearDown() override { UVCZudManager::getInstance()->legacyPagesDisabled = false; }

  static std::unique_ptr<ProbedCamera> makeWindow(bool noWeb) {
    auto window = std::make_unique<ProbedCamera>(nullptr, noWeb);
    // The speakerphone is listed once its HID interface has announced itself.
    vuritest::waitFor([&] { return window->devices().size() == 2; }, 30000);
    return window;
  }
};

TEST_F(CameraWindow, StartsWithTheDevicesListedAndTheViewOff) {
  auto window = makeWindow(true);
  auto *combo = window->findChild<QComboBox *>("comboDevice");
  ASSERT_NE(combo, nullptr);
  QStringList names;
  for (int i = 0; i < combo->count(); ++i)
    names << combo->itemText(i);
  EXPECT_EQ(names, QStringList({"RH61 Pro3", "ZIVU63"}));
  EXPECT_EQ(window->selectorIndex(), 0);
  EXPECT_FALSE(window->isCameraViewOn());
  for (const char *label : {"labelNoVideo", "labelNoVideoText", "labelMessage"}) {
    auto *widget = window->findChild<QLabel *>(label);
    ASSERT_NE(widget, nullptr) << label;
    EXPECT_TRUE(widget->isHidden()) << label;
  }
  EXPECT_TRUE(window->findChild<QPushButton *>("fullScreenButton")->isHidden());
  EXPECT_EQ(UiCamera::instance, window.get());
  window.reset();
  EXPECT_EQ(UiCamera::instance, nullptr);
}

TEST_F(CameraWindow, PreviewShowsFramesOnlyWhileTheViewIsOn) {
  auto window = makeWindow(true);
  auto *preview = window->findChild<GLWidget *>("widgetLive");
  ASSERT_NE(preview, nullptr);
  // Pixels as the cameras deliver them: the bytes A, R, G, B.
  QImage red(64, 36, QImage::Format_ARGB32);
  red.fill(Qt::red);
  for (int y = 0; y < red.height(); ++y) {
    auto *row = reinterpret_cast<quint32 *>(red.scanLine(y));
    for (int x = 0; x < red.width(); ++x)
      row[x] = qToBigEndian<quint32>(row[x]);
  }
  // The view is off after construction: a frame changes nothing.
  window->onUpdateImageCB(red.bits(), 64, 36, int(red.sizeInBytes()), 0, 0);
  EXPECT_TRUE(preview->currentImage().isNull());

  // What the preview makes of the frames it is handed.
  preview->setFrame(64, 36, GLWidget::Frame, int(red.sizeInBytes()), red.bits());
  EXPECT_EQ(preview->currentImage().pixel(10, 10), QColor(Qt::red).rgba()) << "32-bit pixels";
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  QImage blue(32, 18, QImage::Format_RGB32);
  blue.fill(Qt::blue);
  blue.save(&buffer, "JPG");
  preview->setFrame(32, 18, GLWidget::Frame, jpeg.size(), reinterpret_cast<const uchar *>(jpeg.constData()));
  EXPECT_EQ(preview->currentImage().size(), QSize(32, 18)) << "a JPEG";
  EXPECT_GT(qBlue(preview->currentImage().pixel(5, 5)), 200);
  // Too few bytes for the size given is no picture: the black placeholder.
  preview->setFrame(64, 36, GLWidget::Frame, 100, red.bits());
  EXPECT_EQ(preview->currentImage().pixel(10, 10), QColor(Qt::black).rgba());
  preview->setFrame(504, 280, GLWidget::NoVideo, 560000, nullptr);
  EXPECT_EQ(preview->currentImage().size(), QSize(504, 280));
  EXPECT_EQ(preview->currentImage(), GLWidget::noVideoPixels()) << "the cannotStartVideo picture";
  EXPECT_FALSE(GLWidget::noVideoPixels().isNull());
}

class UpdateListAtStart : public CameraWindow, public ::testing::WithParamInterface<bool> {};
INSTANTIATE_TEST_SUITE_P(NoWeb, UpdateListAtStart, ::testing::Bool());

TEST_P(UpdateListAtStart, RequestedUnlessNoWeb) {
  // A local stand-in of the update server sees whether a request comes.
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  IfIniSettings settings;
  settings.setValue(IfFirmwareDownloader::kSettingsFile, IfFirmwareDownloader::kSettingsGroup,
                    IfFirmwareDownloader::kUpdateListKey,
                    QString("https://127.0.0.1:%1/VodaUpdate.cfg").arg(server.serverPort()));

  const bool noWeb = GetParam();
  auto window = makeWindow(noWeb);
  if (noWeb)
    EXPECT_FALSE(server.waitForNewConnection(500)) << "-noweb asks no server";
  else
    EXPECT_TRUE(vuritest::waitFor([&] { return server.hasPendingConnections(); }, 30000));
}

TEST_F(CameraWindow, RemoteIspStateIsStoredAndHandedOnOnce) {
  auto window = makeWindow(true);
  QSignalSpy handedOn(window.get(), &UiCamera::remoteISP);
  window->onRemoteIsp(3);
  EXPECT_EQ(window->remoteIspState(), 3);
  ASSERT_EQ(handedOn.count(), 1);
  EXPECT_EQ(handedOn.first(), QVariantList{3});
}

TEST_F(CameraWindow, StyleAndLanguageReachTheirPages) {
  auto window = makeWindow(true);
  EXPECT_EQ(window->receiversOf(SIGNAL(resetStyleSheet())), 6);
  EXPECT_EQ(window->receiversOf(SIGNAL(signalLanguage(int))), 4);
}

// With the flag only the two diagnostic pages and the dongle page follow the
// device; without it the PTZ and both settings pages too, the settings pages
// twice.
class LegacyPages : public CameraWindow, public ::testing::WithParamInterface<bool> {};
INSTANTIATE_TEST_SUITE_P(Disabled, LegacyPages, ::testing::Bool());

TEST_P(LegacyPages, DeviceChangeReachesThem) {
  UVCZudManager::getInstance()->legacyPagesDisabled = GetParam();
  auto window = makeWindow(true);
  EXPECT_EQ(window->receiversOf(SIGNAL(changeDevice(QString, QString))), GetParam() ? 3 : 8);
  auto *diagnostic = window->findChild<UiDiagnosticForm *>();
  ASSERT_NE(diagnostic, nullptr);
  window->setCurrentCamera(1);
  EXPECT_EQ(diagnostic->deviceName(), "ZIVU63");
  EXPECT_EQ(diagnostic->cmsManager, static_cast<QObject *>(window->executor()));
}

// The dongle page as the program builds it (the main window sets the flag):
// Scan, a pairing from the list and Unpair reach the dongle chosen in the
// selector, read from the device journal, and nothing before one is chosen.
TEST_F(CameraWindow, DonglePageReachesTheChosenDongleAsTheProgramBuildsIt) {
  UVCZudManager::getInstance()->legacyPagesDisabled = true;
  const QString journal = QDir::home().filePath("dongle-journal.log");
  ASSERT_TRUE(sim->setJournalPath(journal));
  const auto dongleCommands = [&](qint64 from) {
    QFile file(journal);
    file.open(QIODevice::ReadOnly);
    file.seek(from);
    QStringList found;
    for (const QString &line : QString::fromUtf8(file.readAll()).split('\n'))
      if (line.contains(QRegularExpression("data=0211(10|13|15|17)")))
        found << line;
    return found;
  };
  const auto end = [&] { return QFileInfo(journal).size(); };
  auto window = makeWindow(true);
  auto *page = window->findChild<UiSettingDongleForm *>();
  auto *list = window->findChild<UiSettingListForm *>();
  ASSERT_TRUE(page && list);
  const auto click = [&](QWidget *on, const char *name) {
    auto *button = on->findChild<QPushButton *>(name);
    ASSERT_NE(button, nullptr) << name;
    button->click();
  };

  // No dongle chosen yet: Scan sends nothing anywhere.
  qint64 from = end();
  click(page, "scanButton");
  vuritest::waitFor([] { return false; }, 500);
  EXPECT_EQ(dongleCommands(from), QStringList());
  click(list, "cancelButton");

  const QJsonObject dongle = QJsonDocument::fromJson(R"({"id": "link-dongle", "kind": "dongle",
    "productId": 2529, "locationId": "0x14400000", "serialNumber": "2311030003", "name": "Vuri Link",
    "manufacturer": "Vuri", "hid": {"product": "Vuri Link", "echo": false, "dongle": {"nearby": [
      {"name": "Headset 3", "mac": "0a-1b-2c-3d-4e-5f"},
      {"name": "Locked speaker", "mac": "de-ad-be-ef-00-01", "pairable": false}]}}})")
                                 .object();
  ASSERT_TRUE(sim->plug(dongle));
  ASSERT_TRUE(vuritest::waitFor([&] { return window->devices().size() == 3; }, 30000));
  QString dongleId;
  for (const DeviceInfo &info : window->devices())
    if (info.deviceName.contains("Varerevi"))
      dongleId = info.uniqueId;
  auto *selector = window->findChild<QComboBox *>("comboDevice");
  selector->setCurrentIndex(selector->findData(dongleId));
  ASSERT_TRUE(vuritest::waitFor([&] { return page->dongleChecked; }, 30000)) << "the first look";
  EXPECT_EQ(page->pageState, UiSettingDongleForm::Unpaired);

  from = end();
  click(page, "scanButton");
  ASSERT_TRUE(vuritest::waitFor([&] { return list->scannedMacs.size() == 2; }, 30000));
  const QStringList scans = dongleCommands(from);
  ASSERT_FALSE(scans.isEmpty());
  EXPECT_TRUE(scans.first().contains(" dev=link-dongle ") && scans.first().contains("data=02111001"))
      << scans.first().toStdString();

  // Headset 3 chosen in the list pairs within its window.
  from = end();
  QWidget *row = nullptr;
  for (QLabel *label : list->findChildren<QLabel *>())
    if (label->text() == "Headset 3")
      row = label->parentWidget();
  ASSERT_NE(row, nullptr);
  row->findChild<QPushButton *>()->click();
  ASSERT_TRUE(vuritest::waitFor([&] { return page->pairTimer.isActive(); }, 30000));
  page->pairTimer.start(600000);  // no window end on a loaded machine
  ASSERT_TRUE(vuritest::waitFor([&] { return page->pageState == UiSettingDongleForm::Paired; }, 30000));
  EXPECT_EQ(page->pairedMac, "0a-1b-2c-3d-4e-5f");

  click(page, "unpairButton");
  click(page, "confirmButton");
  ASSERT_TRUE(vuritest::waitFor([&] { return page->pageState == UiSettingDongleForm::Unpaired; }, 30000));
  const QStringList sent = dongleCommands(from);
  EXPECT_EQ(sent.filter("data=0211150a1b2c3d4e5f").size(), 1) << "the pairing's start";
  EXPECT_EQ(sent.filter("data=0211130a1b2c3d4e5f").size(), 1) << "the pairing's end";
  EXPECT_EQ(sent.filter("data=021117").size(), 1) << "the unpairing";
  for (const QString &line : sent)
    EXPECT_TRUE(line.contains(" dev=link-dongle ")) << line.toStdString();
}

} // namespace

namespace {

TEST_F(CameraWindow, FullScreenBringsThePadThatMovesTheCurrentCamera) {
  auto window = makeWindow(true);
  EXPECT_EQ(window->findChild<UiFloatingPtzForm *>(), nullptr) << "the pad comes with the first full screen";
  window->on_fullScreenButton_clicked();
  auto *pad = window->findChild<UiFloatingPtzForm *>();
  ASSERT_NE(pad, nullptr);
  auto panTilt = [] { return sim->uvcValue("ptz-camera", 5, 27).value_or(QByteArray()).toHex(); };
  auto *up = pad->findChild<QPushButton *>("controlUpButton");
  // The moves go out on the camera's worker.
  QTest::mousePress(up, Qt::LeftButton);
  EXPECT_TRUE(vuritest::waitFor([&] { return panTilt() == "00010101"; }, 30000)) << panTilt().toStdString();
  QTest::mouseRelease(up, Qt::LeftButton);
  EXPECT_TRUE(vuritest::waitFor([&] { return panTilt() == "00010001"; }, 30000)) << panTilt().toStdString();

  // The overlay goes after its time unless the pointer rests on the pad.
  pad->show();
  emit pad->setFloatingPtzFormShow(true);
  window->onWaitTimerTick();
  EXPECT_TRUE(pad->isVisible());
  emit pad->setFloatingPtzFormShow(false);
  window->onWaitTimerTick();
  EXPECT_FALSE(pad->isVisible());

  pad->show();
  window->exitFullScreen();
  EXPECT_FALSE(pad->isVisible());
  window->on_fullScreenButton_clicked();
  EXPECT_EQ(window->findChildren<UiFloatingPtzForm *>().size(), 1) << "one pad for the life of the window";
}

TEST_F(CameraWindow, ButtonsAndPagesFollowTheDeviceFamily) {
  auto window = makeWindow(true);
  auto *combo = window->findChild<QComboBox *>("comboDevice");
  auto *camera = window->findChild<QPushButton *>("cameraButton");
  auto *ptz = window->findChild<UiPtzForm *>();
  auto *settings = window->findChild<UiSettingForm *>();
  auto *zivuSettings = window->findChild<UiSettingZivuForm *>();
  auto *diagnostic = window->findChild<UiDiagnosticForm *>();
  auto *zivuDiagnostic = window->findChild<UiDiagnosticZivuForm *>();
  ASSERT_TRUE(combo && camera && ptz && settings && zivuSettings && diagnostic && zivuDiagnostic);
  const int speakerphone = combo->findText("ZIVU63");
  const int cameraEntry = speakerphone == 0 ? 1 : 0;
  ASSERT_GE(speakerphone, 0);
  combo->setCurrentIndex(cameraEntry);

  // A speakerphone has no picture and no PTZ page: its settings page opens.
  window->openPtzPanel();
  EXPECT_FALSE(ptz->isHidden());
  combo->setCurrentIndex(speakerphone);
  EXPECT_FALSE(zivuSettings->isHidden());
  EXPECT_TRUE(ptz->isHidden());
  EXPECT_FALSE(camera->isEnabled());
  EXPECT_TRUE(camera->styleSheet().contains("cameraDisabled"));
  combo->setCurrentIndex(cameraEntry);
  EXPECT_FALSE(settings->isHidden());
  EXPECT_TRUE(zivuSettings->isHidden());
  EXPECT_TRUE(camera->isEnabled());
  EXPECT_TRUE(camera->styleSheet().contains("cameraClose"));

  // Choosing the speakerphone during a camera test aborts the test.
  window->openDiagnosisPanel();
  window->onTestCamera();
  EXPECT_TRUE(window->isTestMode());
  QSignalSpy aborted(window.get(), &UiCamera::abortDiagnostic);
  combo->setCurrentIndex(speakerphone);
  EXPECT_EQ(aborted.count(), 1);
  EXPECT_FALSE(window->isTestMode());
  EXPECT_FALSE(zivuDiagnostic->isHidden());
  EXPECT_TRUE(diagnostic->isHidden());
}

TEST(ToolBars, ButtonSizesLanguageAndTheTestBarsLabels) {
  QWidget strip;
  UiToolBar bar(&strip);
  UiToolButton button("Ptz", ":/ToolBar/bin/images/ToolBar/ordinary", "PTZ", &bar);
  const struct {
    int w, h;
    QSize expected;
  } sizes[] = {{0, 0, {52, 39}}, {80, -1, {80, 39}}, {80, 50, {80, 50}}};
  for (const auto &c : sizes) {
    button.setFixedSize(c.w, c.h);
    EXPECT_EQ(button.toolButton->size(), c.expected) << c.w << "x" << c.h;
  }
  QSignalSpy language(&bar, &UiToolBar::sendChangeLanguage);
  QEvent change(QEvent::LanguageChange);
  QApplication::sendEvent(&bar, &change);
  EXPECT_EQ(language.count(), 1);

  // A press on a label acts as its arrow button.
  UiTestToolBar test(nullptr);
  QSignalSpy aborted(&test, &UiTestToolBar::abortDiagnostic);
  QSignalSpy settingsFace(&test, &UiTestToolBar::switchToSettings);
  auto press = [&](const char *label) {
    QWidget *widget = test.findChild<QWidget *>(label);
    ASSERT_NE(widget, nullptr) << label;
    QMouseEvent event(QEvent::MouseButtonPress, QPointF(2, 2), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
  };
  press("backLabel");
  EXPECT_EQ(aborted.count(), 1);
  press("toAdvLabel");
  EXPECT_EQ(settingsFace.count(), 1);
  EXPECT_FALSE(test.findChild<QWidget *>("toPtzLabel")->isHidden()) << "the settings face offers PTZ Control";
  EXPECT_TRUE(test.findChild<QWidget *>("backLabel")->isHidden());
}

TEST_F(CameraWindow, TheAgentsStreamPausesTheKeystonePictureWhichGoesOnAfterIt) {
  auto window = makeWindow(true);
  GLWidget *preview = window->previewWidget();
  QString serial;
  for (const DeviceInfo &device : window->devices())
    if (!device.deviceName.contains("ZIVU"))
      serial = device.serialNumber;
  ASSERT_FALSE(serial.isEmpty());
  QString started;
  window->startZEZ(serial, [&](const QString &answer) { started = answer.isEmpty() ? "failed" : answer; });
  ASSERT_TRUE(vuritest::waitFor([&] { return !started.isEmpty(); }, 30000));
  ASSERT_NE(started, "failed");
  EXPECT_TRUE(preview->isZezTimerRunning());

  ASSERT_TRUE(window->startVideo(serial, 30, true, 1280, 720, 0));
  EXPECT_FALSE(preview->isZezTimerRunning()) << "the agent sees the camera's own picture";
  ASSERT_TRUE(window->startVideo(serial, 0, false, 0, 0, 0));
  EXPECT_TRUE(preview->isZezTimerRunning()) << "the keystone picture goes on";
  window->stopZEZ(serial);
  EXPECT_FALSE(preview->isZezTimerRunning());
}

} // namespace

namespace {

// Pixels unlike the picture's top-left one: a blank grab has none.
int inkPixels(const QImage &picture) {
  const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
  const QRgb ground = image.pixel(0, 0);
  int ink = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      ink += image.pixel(x, y) != ground;
  return ink;
}

// Every picture a style sheet of the window names is there.
QStringList missingPictures(const QWidget *root) {
  static const QRegularExpression url(QStringLiteral("url\\(([^)]+)\\)"));
  QStringList missing;
  QList<const QWidget *> widgets{root};
  for (const QWidget *child : root->findChildren<QWidget *>())
    widgets << child;
  for (const QWidget *widget : widgets)
    for (auto it = url.globalMatch(widget->styleSheet()); it.hasNext();) {
      const QString picture = it.next().captured(1).trimmed();
      if (QImage(picture).isNull() && !missing.contains(picture))
        missing << picture;
    }
  return missing;
}

// Counts the style changes a widget is told of.
class StyleChanges : public QObject {
public:
  int count = 0;
  bool eventFilter(QObject *, QEvent *event) override {
    count += event->type() == QEvent::StyleChange;
    return false;
  }
};

// Another page, or the remote control's background, restyles the page
// area alone: a new style sheet on the area re-polished every page below
// it, seconds of the GUI thread on a loaded machine.
TEST_F(CameraWindow, APanelSwitchRestylesNoPage) {
  auto window = makeWindow(true);
  window->resize(500, 720);
  window->show();
  auto *area = window->findChild<QWidget *>("widgetSetting");
  auto *strip = window->findChild<QWidget *>("widgetToolbar");
  auto *settings = window->findChild<UiSettingForm *>();
  auto *ptz = window->findChild<UiPtzForm *>();
  ASSERT_TRUE(area && strip && settings && ptz);
  StyleChanges changes;
  for (QWidget *page : {static_cast<QWidget *>(settings), static_cast<QWidget *>(ptz)}) {
    page->installEventFilter(&changes);
    for (QWidget *child : page->findChildren<QWidget *>())
      child->installEventFilter(&changes);
  }
  window->openSettingPanel();
  EXPECT_EQ(area->property("background").toString(), "white");
  EXPECT_EQ(strip->property("strip").toString(), "Settings");
  window->openPtzPanel();
  window->onCloseRemoteControl();
  EXPECT_EQ(area->property("background").toString(), "rcClose");
  window->onPressRemoteControl("Yes");
  EXPECT_EQ(area->property("background").toString(), "rcOpenDown");
  window->openDiagnosisPanel();
  window->onTestCamera();
  EXPECT_EQ(strip->property("strip").toString(), "blue");
  window->onFinishDiagnostic();
  EXPECT_EQ(changes.count, 0);
}

TEST_F(CameraWindow, EveryButtonHasItsFaceAndTheToolBarAndPadShow) {
  auto window = makeWindow(true);
  window->resize(500, 720);
  window->openPtzPanel();
  EXPECT_EQ(missingPictures(window.get()), QStringList());
  window->openSettingPanel();
  window->openDiagnosisPanel();
  window->onTestCamera();
  EXPECT_EQ(missingPictures(window.get()), QStringList());
  window->onFinishDiagnostic();

  auto *toolBar = window->findChild<UiOrdinaryToolBar *>();
  ASSERT_NE(toolBar, nullptr);
  EXPECT_GT(inkPixels(toolBar->grab().toImage()), 500) << "the PTZ, Settings and Diagnosis faces";

  window->on_fullScreenButton_clicked();
  auto *pad = window->findChild<UiFloatingPtzForm *>();
  ASSERT_NE(pad, nullptr);
  EXPECT_EQ(missingPictures(window.get()), QStringList());
  EXPECT_GT(inkPixels(pad->grab().toImage()), 5000) << "the pad, its arrows and zoom keys";
  window->exitFullScreen();
}

} // namespace
