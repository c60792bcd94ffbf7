// A simulated camera's pictures reach a virtual-camera plug-in through the
// running virtual-camera service: the back end's multi-stream capture, the
// program's service client, the service process and a plug-in process.
#include <gtest/gtest.h>

#include <vuridevices/backend.h>
#include <vuridevices/sim.h>

#include <QCoreApplication>
#include <QProcess>

#include <ServiceRegistry.h>

#include <qtwait.h>

#include "DeviceLayerServices.h"
#include "MacCamera.h"
#include "MacCameraManager.h"
#include "MacUVCZudOC.h"

using vuri::sys::ServiceRegistry;
using vuritest::waitFor;

namespace {

const char kLabel[] = "com.Vuri.VirtualCamera.VuriXPCService";

const char kWorld[] = R"({"devices": [
  {"id": "cam-a", "kind": "camera", "productId": 2848, "locationId": "0x14200000",
   "serialNumber": "SN-A", "name": "Vuri RH61 Pro3",
   "formats": [{"width": 1920, "height": 1080, "subtype": "dmb1", "fps": 30}]}
]})";

void ignoreFrame(unsigned char *, int, int, int, int, int, int) {}

} // namespace

TEST(VirtualCameraService, SimulatedCameraPicturesReachThePluginThroughTheRunningService) {
#if !RAZOZA_WITH_MEDIA
  GTEST_SKIP() << "the virtual-camera service client is not part of this build";
#endif
  QString error;
  auto world = vuridev::sim::SimBackend::fromJson(kWorld, &error);
  ASSERT_TRUE(world) << error.toStdString();
  vuridev::setDeviceBackend(std::move(world));
  qputenv("VURI_SERVICE_DIR", VCAM_SERVICE_DIR);
  ServiceRegistry::setStatus(kLabel, ServiceRegistry::Enabled);
  devicelayer::vcamRegisterClient("Vuri_Jorvane"); // the service starts on demand

  QProcess plugin;
  QStringList lines;
  plugin.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QObject::connect(&plugin, &QProcess::readyReadStandardOutput, [&] {
    while (plugin.canReadLine())
      lines << QString::fromUtf8(plugin.readLine()).trimmed();
  });
  plugin.start(VCAM_TEST_CLIENT, {"VuriVirtualZud"});
  const auto heard = [&](const QString &start) {
    for (const QString &line : lines)
      if (line.startsWith(start))
        return true;
    return false;
  };
  ASSERT_TRUE(waitFor([&] { return heard("message HIDE_VCAM="); }));
  // Texts sent before the program's client is connected are dropped: send
  // one until it arrives.
  ASSERT_TRUE(waitFor([&] {
    devicelayer::vcamBroadcastMessage("Send message on Start video stream..");
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    return heard("message Send message on Start video stream..");
  }));

  // The back end of index 0: the first camera.
  MacUVCZudOC backEnd(0, MacCameraManager::sharedInstance()->macCameraList().at(0)->deviceUniqueID());
  backEnd.setVideoCallback(&ignoreFrame, 0);
  backEnd.sendSdEnable(true);
  backEnd.sendSdSequence({"uvc://SN-A"});
  ASSERT_EQ(backEnd.startMultiUVCStream(1920, 1080), 0);
  // 1920 x 1080 planar 4:2:0 pictures tagged with the camera's serial number.
  EXPECT_TRUE(waitFor([&] { return heard("frame nv12multi 3110400 SN-A"); }));
  EXPECT_TRUE(heard("message XPC_Plugin_mode=4"));
  backEnd.stopMultiUVCStream();

  plugin.kill();
  plugin.waitForFinished(30000);
  ServiceRegistry::stop(kLabel);
}
