// The camera window over two simulated cameras of one model: the selector's
// names and selection, the camera view and a firmware reboot.
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <memory>
#include <vuridevices/sim.h>

#include "GLWidget.h"
#include "UVCZud.h"
#include "UVCZudManager.h"
#include "IfCamera.h"
#include "UiCamera.h"
#include "UiMsgForm.h"
#include "ZudAgent.h"
#include "qtwait.h"

namespace {

using vuritest::waitFor;

constexpr int kWaitMs = 60000;

QJsonObject deviceEntry(const QString &id) {
  QFile file(QStringLiteral(TWO_CAMERAS));
  file.open(QIODevice::ReadOnly);
  for (const QJsonValue &device : QJsonDocument::fromJson(file.readAll()).object()["devices"].toArray())
    if (device.toObject()["id"].toString() == id)
      return device.toObject();
  return {};
}

// Average column of the simulator's red marker in a picture; -1 without one.
double markerColumn(const QImage &image) {
  double sum = 0;
  int count = 0;
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2) {
      const QColor c = image.pixelColor(x, y);
      if (c.red() > 200 && c.green() < 60 && c.blue() < 60) {
        sum += x;
        ++count;
      }
    }
  return count ? sum / count : -1;
}

class CameraView : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    QString error;
    sim = vuridev::sim::SimBackend::installFromFile(QStringLiteral(TWO_CAMERAS), &error);
    ASSERT_TRUE(sim) << error.toStdString();
    new ZudAgent(AgentPorts{0, 0});
  }
  static inline vuridev::sim::SimBackend *sim = nullptr;

  void SetUp() override {
    window = std::make_unique<UiCamera>(nullptr, true);
    ASSERT_TRUE(waitFor([&] { return window->devices().size() == 2; }, kWaitMs));
    combo = window->findChild<QComboBox *>("comboDevice");
    ASSERT_NE(combo, nullptr);
  }
  void TearDown() override { window.reset(); }

  QStringList entries() const {
    QStringList names;
    for (int i = 0; i < combo->count(); ++i)
      names << combo->itemText(i);
    return names;
  }

  std::unique_ptr<UiCamera> window;
  QComboBox *combo = nullptr;
};

TEST_F(CameraView, TwoCamerasOfOneModelAreNumberedAndSelectable) {
  EXPECT_EQ(entries(), QStringList({"RH61 Pro3", "RH61 Pro3 (2)"}));
  EXPECT_EQ(window->channels().size(), 2) << "one channel and stream per camera";
  QSignalSpy selectable(window.get(), &UiCamera::enableCameraSelect);
  QSignalSpy changed(window.get(), &UiCamera::changeDevice);
  combo->setCurrentIndex(1);
  EXPECT_EQ(window->currentIndex(), 1);
  EXPECT_EQ(window->devices()[1].serialNumber, "2401010002");
  ASSERT_FALSE(changed.isEmpty());
  EXPECT_EQ(changed.last().at(0).toString(), "RH61 Pro3");
  // A rebuild keeps the selected camera; the PTZ page's camera choice is
  // only for the plain RH61, KD61 and RH62.
  window->onUpdateDeviceList();
  EXPECT_EQ(combo->currentIndex(), 1);
  ASSERT_FALSE(selectable.isEmpty());
  EXPECT_FALSE(selectable.last().at(0).toBool());
}

TEST_F(CameraView, CameraButtonShowsTheCameraThatFollowsThePan) {
  auto *preview = window->findChild<GLWidget *>("widgetLive");
  auto *button = window->findChild<QPushButton *>("cameraButton");
  ASSERT_NE(preview, nullptr);
  ASSERT_NE(button, nullptr);
  const QImage dark = preview->grab().toImage();
  EXPECT_FALSE(window->isCameraViewOn());

  button->click();
  EXPECT_TRUE(window->isCameraViewOn());
  EXPECT_EQ(button->toolTip(), "Camera View : on");
  EXPECT_EQ(preview->currentImage().size(), QSize(504, 280)) << "no video until the first picture";

  ASSERT_TRUE(waitFor([&] { return markerColumn(preview->grab().toImage()) >= 0; }, kWaitMs))
      << "the camera's pictures reach the preview";
  EXPECT_NE(preview->grab().toImage(), dark);
  const double before = markerColumn(preview->grab().toImage());

  const QString serial = window->devices()[window->currentIndex()].serialNumber;
  window->cameraFacade()->setPTZValue(170, 0, 0, window->findCameraBySerial(serial));
  EXPECT_TRUE(waitFor([&] { return markerColumn(preview->grab().toImage()) > before + 50; }, kWaitMs))
      << "the marker moves right with the pan, from column " << before;

  button->click();
  EXPECT_FALSE(window->isCameraViewOn());
  EXPECT_EQ(button->toolTip(), "Camera View : off");
  EXPECT_TRUE(preview->isHidden());
}

TEST_F(CameraView, TheFullScreenButtonFollowsThePointerOverThePreview) {
  auto *preview = window->findChild<GLWidget *>("widgetLive");
  auto *camera = window->findChild<QPushButton *>("cameraButton");
  auto *full = window->findChild<QPushButton *>("fullScreenButton");
  ASSERT_TRUE(preview && camera && full);
  const auto send = [](QObject *to, QEvent::Type type) {
    QEvent event(type);
    QApplication::sendEvent(to, &event);
  };
  camera->click();
  full->hide();
  ASSERT_FALSE(full->geometry().contains(QCursor::pos()));

  send(preview, QEvent::Enter);
  EXPECT_FALSE(full->isHidden()) << "the pointer came over the preview";
  send(full, QEvent::Enter);
  ASSERT_NE(QApplication::overrideCursor(), nullptr) << "the pointing hand over the button";
  send(full, QEvent::Leave);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the arrow again";
  send(full, QEvent::Enter);
  full->hide();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "a button gone from under the pointer leaves no hand";
  full->show();
  send(preview, QEvent::Leave);
  EXPECT_TRUE(full->isHidden()) << "the pointer left the preview, not onto the button";

  // Escape on any watched object leaves full screen.
  const QSize previewSize = preview->size();
  QSignalSpy fullScreen(window.get(), &UiCamera::openLiveFullScreen);
  window->on_fullScreenButton_clicked();
  ASSERT_EQ(fullScreen.count(), 1);
  EXPECT_TRUE(fullScreen.last().at(0).toBool());
  QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
  QApplication::sendEvent(preview, &other);
  EXPECT_EQ(fullScreen.count(), 1);
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(full, &escape);
  ASSERT_EQ(fullScreen.count(), 2);
  EXPECT_FALSE(fullScreen.last().at(0).toBool());
  EXPECT_TRUE(waitFor([&] { return preview->size() == previewSize; }, kWaitMs))
      << "the preview keeps its shape: " << preview->width() << " x " << preview->height();

  // Without remote access, activating the window puts the note away.
  auto *note = window->findChild<UiMsgForm *>();
  ASSERT_NE(note, nullptr);
  note->show();
  send(window.get(), QEvent::WindowActivate);
  EXPECT_TRUE(note->isHidden());

  // With the view off the button stays away, whatever happens.
  camera->click();
  full->show();
  send(preview, QEvent::Enter);
  EXPECT_TRUE(full->isHidden());
}

TEST_F(CameraView, PagesSwitchTheViewOnlyBackOffWhenTheyTurnedItOn) {
  window->onChangeCameraState(false);
  EXPECT_FALSE(window->isCameraViewOn()) << "nothing to switch off";
  window->onChangeCameraState(true);
  EXPECT_TRUE(window->isCameraViewOn());
  window->onChangeCameraState(true);
  EXPECT_TRUE(window->isCameraViewOn());
  window->onChangeCameraState(false);
  EXPECT_FALSE(window->isCameraViewOn());
}

TEST_F(CameraView, FirmwareRebootKeepsTheSelectionWhenTheCameraComesBackElsewhere) {
  // The first camera is selected, reboots, and comes back behind the second.
  combo->setCurrentIndex(1);
  combo->setCurrentIndex(0);
  const QString uniqueId = window->devices()[0].uniqueId;
  ASSERT_EQ(combo->currentData().toString(), uniqueId);
  QSignalSpy changed(window.get(), &UiCamera::changeDevice);

  window->onIspReboot(true);
  UVCZud *master = UVCZudManager::getInstance()->getUVCZudInstance(UVCZudManager::MasterIndex);
  ASSERT_TRUE(sim->unplug("cam-a"));
  ASSERT_TRUE(waitFor([&] { return master->getDeviceList().size() == 1; }, kWaitMs));
  ASSERT_TRUE(sim->plug(deviceEntry("cam-a")));
  ASSERT_TRUE(waitFor([&] { return master->getDeviceList().size() == 2; }, kWaitMs));
  EXPECT_EQ(window->devices()[0].uniqueId, uniqueId) << "the list is left alone during the reboot";

  window->onIspReboot(false);
  ASSERT_EQ(window->devices().size(), 2);
  EXPECT_EQ(window->devices()[1].serialNumber, "2401010001") << "the camera is listed second now";
  EXPECT_EQ(combo->currentIndex(), 1);
  EXPECT_EQ(combo->currentData().toString(), window->devices()[1].uniqueId);
  EXPECT_EQ(window->currentIndex(), 1);
  EXPECT_FALSE(changed.isEmpty()) << "the selection slot ran for the camera again";
}

} // namespace

namespace {

// The remote-access note over the preview shows while the web's stream runs
// and only then: not at start, not with the view on and no stream.
TEST_F(CameraView, RemoteAccessNoteShowsOnlyWhileTheWebsStreamRuns) {
  window->show();
  auto *note = window->findChild<UiMsgForm *>();
  ASSERT_NE(note, nullptr);
  QPushButton *camera = window->findChild<QPushButton *>("cameraButton");
  ASSERT_NE(camera, nullptr);
  const auto shown = [&] { return note->isVisible() && note->message() == "Remote access now!"; };
  EXPECT_FALSE(shown()) << "at start";
  camera->click();
  ASSERT_TRUE(window->isCameraViewOn());
  EXPECT_FALSE(note->isVisible()) << "the view on, no stream";
  EXPECT_FALSE(waitFor(shown, 500)) << "nor a moment later";
  ASSERT_TRUE(window->startVideo(window->devices()[0].serialNumber, 30, true, 1280, 720, 0));
  EXPECT_TRUE(shown()) << "while the web's stream runs";
  ASSERT_TRUE(window->startVideo(window->devices()[0].serialNumber, 0, false, 0, 0, 0));
  EXPECT_FALSE(note->isVisible()) << "once it stopped";
  camera->click();
}

} // namespace
