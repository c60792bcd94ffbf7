// The status of a manual firmware update whose camera takes seconds to
// restart, polled as fast as a web page may poll it: a final word comes
// only once the update has ended, and the update that ends well never
// reads "Fail" on the way.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QThread>
#include <atomic>

namespace {

// The update test's devices with a camera that restarts for 5 s and a
// speakerphone that does not answer its version read, so that the core's
// reading of the devices holds up its thread for the read budget.
QString slowRestartWorld() {
  QFile source(UPDATE_DEVICES);
  source.open(QIODevice::ReadOnly);
  QJsonObject world = QJsonDocument::fromJson(source.readAll()).object();
  QJsonArray devices = world.value("devices").toArray();
  for (int i = 0; i < devices.size(); ++i) {
    QJsonObject device = devices[i].toObject();
    if (device.contains("isp")) {
      QJsonObject isp = device.value("isp").toObject();
      isp.insert("rebootMs", 5000);
      device.insert("isp", isp);
    }
    QJsonObject hid = device.value("hid").toObject();
    QJsonObject items = hid.value("items").toObject();
    items.remove("20");
    if (hid.contains("items"))
      hid.insert("items", items);
    device.insert("hid", hid);
    devices[i] = device;
  }
  world.insert("devices", devices);
  const QString path = QDir::home().filePath("slow-restart-devices.json");
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write(QJsonDocument(world).toJson());
  return path;
}

} // namespace

#define TEST_DEVICES slowRestartWorld()
#include "FirmwareUpload.h"
#include "WebWorld.h"

namespace {

using Reply = vuritest::HttpReply;

TEST(UpdateStatus, ASlowRestartReadsUpdatingUntilSuccess) {
  WebWorld &web = WebWorld::get();
  CoreWorld &w = web.core;
  ASSERT_EQ(w.agent->getCurrentUvcId(), "2311040004");
  QByteArray firmware;
  for (int i = 0; i < 3000; ++i)
    firmware.append(char(i * 13 + 1));

  const Reply started = uploadFirmware(web.server->port(0), "/update?action=fwmanualupdate&filename=1.0.2006.1.dat", "fwFile", firmware);
  ASSERT_TRUE(started.body.contains("\"Result\": true")) << started.body.toStdString();

  // Every word the page sees, repeats left out, until the first final one.
  // The page polls from a thread of its own, so it also reads the status
  // while this (GUI) thread is held up by the core's work.
  QStringList seen;
  std::atomic<bool> stop{false};
  QThread *page = QThread::create([&] {
    while (!stop) {
      QTcpSocket socket;
      socket.connectToHost(QHostAddress::LocalHost, web.server->port(0));
      socket.waitForConnected(3000);
      socket.write("GET /update?action=getstatus HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
      const QString word = WebWorld::json(vuritest::readReply(socket, 12000)).value("Status").toString();
      if (seen.isEmpty() || seen.last() != word)
        seen << word;
      if (word != QLatin1String("Updating"))
        return;
    }
  });
  page->start();
  const bool ended = CoreWorld::waitFor([&] { return page->isFinished(); }, 120000);
  stop = true;
  page->wait();
  delete page;
  ASSERT_TRUE(ended) << seen.join(", ").toStdString();
  EXPECT_EQ(seen, (QStringList{"Updating", "Success"})) << seen.join(", ").toStdString();
  EXPECT_TRUE(w.sim->ispFiles("isp-camera")["1.0.2006.1.dat"] == firmware);
}

} // namespace
