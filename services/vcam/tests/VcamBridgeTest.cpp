// The service's routing and bookkeeping, with the service's bridge and its
// clients in this process over the real message channel.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QSignalSpy>

#include <MessageChannel.h>
#include <XPCClientManager.h>
#include <XPCServerProtocol.h>

#include <memory>

#include "VirtualSettingsFile.h"
#include "XPCServerBridge.h"

#include <qtwait.h>

using vuri::sys::MessageChannel;
using vuri::sys::MessageServer;
using vuritest::waitFor;

namespace {

// One client with everything it heard.
struct Peer {
  explicit Peer(const QString &name) {
    client.setBundleName(name);
    XPCClientReceiver &r = client.receiver();
    r.message = [this](const QString &text) { messages << text; };
    r.frameData = [this](const QByteArray &, int) { ++frames; };
    r.yuvFrameData = [this](const QByteArray &, int, int) { ++yuvFrames; };
    r.openUVCCameraByUniqueID = [this](const QString &id) { openById << id; };
    r.openingCameraByClient = [this](const QString &id) { opening << id; };
    r.coordinates = [this](const QJsonObject &) { ++coordinates; };
    r.defaultOutputObjectId = [this](quint32 id) { defaultOutputs << id; };
  }
  XPCClientManager client;
  QStringList messages;
  QStringList openById;
  QStringList opening;
  QList<quint32> defaultOutputs;
  int frames = 0;
  int yuvFrames = 0;
  int coordinates = 0;
};

class VcamBridge : public ::testing::Test {
protected:
  void SetUp() override {
    bridge = std::make_unique<XPCServerBridge>(virtualSettingsFilePath());
    ASSERT_TRUE(server.listen(vcamproto::kServiceLabel));
    QObject::connect(&server, &MessageServer::clientConnected,
                     [this](MessageChannel *channel) { bridge->accept(channel); });
  }
  // Registers and waits until the registration's visibility text arrived.
  std::unique_ptr<Peer> join(const QString &name) {
    auto peer = std::make_unique<Peer>(name);
    peer->client.registerClient();
    Peer *p = peer.get();
    EXPECT_TRUE(waitFor([p] {
      for (const QString &m : p->messages)
        if (m.startsWith("HIDE_VCAM="))
          return true;
      return false;
    }));
    return peer;
  }
  // A marker text from the sender: once it arrived, everything sent before
  // it by the same sender has arrived too.
  void sync(Peer &from, Peer &to) {
    const QString marker = QStringLiteral("sync-%1").arg(++markers);
    from.client.broadcastMessage(marker);
    EXPECT_TRUE(waitFor([&] { return to.messages.contains(marker); }));
  }

  std::unique_ptr<XPCServerBridge> bridge;
  MessageServer server;
  int markers = 0;
};

} // namespace

TEST_F(VcamBridge, TextsReachEveryoneButTheSenderAndMultipleStreamReachesTheSenderToo) {
  auto main = join("Vuri_Jorvane");
  auto assistant = join("VuriRTSPAssistant");
  auto plugin = join("VuriVirtualZud");
  QSignalSpy exits(bridge.get(), &XPCServerBridge::exitRequested);

  main->client.broadcastMessage("Send message on Start video stream..");
  main->client.broadcastMessage("MULTIPLE_STREAM");
  // Texts that merely contain a command word are relayed and nothing more.
  main->client.broadcastMessage("DISCONNECT_STREAM=rtsp://10.0.0.9/EXIT/live_st1");
  plugin->client.broadcastMessage("EXIT"); // only the main program may end the service
  sync(*main, *plugin);
  sync(*main, *assistant);
  sync(*plugin, *main);
  EXPECT_EQ(exits.count(), 0);
  EXPECT_EQ(main->messages.count("Send message on Start video stream.."), 0);
  EXPECT_EQ(plugin->messages.count("Send message on Start video stream.."), 1);
  EXPECT_EQ(assistant->messages.count("Send message on Start video stream.."), 1);
  EXPECT_EQ(main->messages.count("MULTIPLE_STREAM"), 1);
  EXPECT_EQ(plugin->messages.count("MULTIPLE_STREAM"), 2);
  EXPECT_EQ(assistant->messages.count("MULTIPLE_STREAM"), 2);
  EXPECT_EQ(main->messages.count("EXIT"), 1);

  main->client.broadcastMessage("EXIT");
  ASSERT_TRUE(waitFor([&] { return exits.count() == 1; }));
  sync(*main, *plugin);
  EXPECT_EQ(plugin->messages.count("EXIT"), 0);
}

TEST_F(VcamBridge, ModesCameraChoiceAndVisibilityAreKeptForLaterRegistrations) {
  auto main = join("Vuri_Jorvane");
  const struct {
    const char *text;
    bool visible;
  } hides[] = {{"HIDE_VCAM=1", false}, {"HIDE_VCAM=0", true}, {"HIDE_VCAM=-3", false}};
  auto plugin = join("VuriVirtualZud");
  for (const auto &h : hides) {
    main->client.broadcastMessage(h.text);
    sync(*main, *plugin);
    EXPECT_EQ(bridge->vcamVisible(), h.visible) << h.text;
  }
  main->client.broadcastMessage("SWITCH_CAMERA=0x1420000002b6b");
  main->client.broadcastMessage("XPC_Plugin_mode=3");
  sync(*main, *plugin);
  EXPECT_EQ(bridge->selectedUniqueId(), "0x1420000002b6b");
  auto second = join("VuriVirtualZud");
  EXPECT_EQ(second->openById, QStringList{"0x1420000002b6b"});
  EXPECT_EQ(second->messages.first(), "HIDE_VCAM=1");

  // Modes 1 and 4 keep a new plug-in from being asked to open the camera.
  main->client.broadcastMessage("XPC_Plugin_mode=4");
  sync(*main, *plugin);
  auto third = join("VuriVirtualZud");
  EXPECT_TRUE(third->openById.isEmpty());
  EXPECT_EQ(third->opening, QStringList{""});
}

TEST_F(VcamBridge, OneLiveMainProgramAndFramesOnlyForPlugins) {
  auto first = join("Vuri_Jorvane");
  auto second = join("Vuri_Jorvane");
  EXPECT_EQ(bridge->identifiersOf("Vuri_Jorvane"), QStringList{second->client.clientIdentifier()});
  auto pluginA = join("VuriVirtualZud");
  auto pluginB = join("VuriVirtualZud");
  auto assistant = join("VuriRTSPAssistant");
  EXPECT_EQ(bridge->identifiersOf("VuriVirtualZud").size(), 2);

  second->client.broadcastFrameData(QByteArray(64, 'x'), 0);
  pluginA->client.broadcastYUVFrameData(QByteArray(6, 'y'), 2, 2);
  second->client.broadcastCoordinates(
      {{"body", QJsonArray{QJsonObject{{"x", "1"}, {"y", "2"}, {"width", "3"}, {"height", "4"}}}}});
  second->client.broadcastDefaultOutput(42);
  sync(*second, *pluginA);
  sync(*second, *pluginB);
  sync(*pluginA, *pluginB);
  sync(*second, *assistant);
  EXPECT_EQ(pluginA->frames, 1);
  EXPECT_EQ(pluginB->frames, 1);
  EXPECT_EQ(assistant->frames, 0);
  EXPECT_EQ(pluginA->yuvFrames, 0); // never echoed to its sender
  EXPECT_EQ(pluginB->yuvFrames, 1);
  EXPECT_EQ(pluginB->coordinates, 1);
  EXPECT_EQ(assistant->coordinates, 0);
  // Faces seen and no camera open: the first plug-in is asked to open one.
  EXPECT_EQ(pluginA->openById.size(), 2);
  EXPECT_EQ(pluginB->openById.size(), 1);
  EXPECT_TRUE(assistant->defaultOutputs.isEmpty()); // no audio driver registered
}

TEST_F(VcamBridge, CameraOpenIsForgottenAfterAMinuteWithoutFramesOrWhenItsClientLeaves) {
  auto main = join("Vuri_Jorvane");
  auto plugin = join("VuriVirtualZud");
  auto other = join("VuriVirtualZud");
  bridge->setIdleWatchRunning(false);
  other->client.notifyServerCameraOpen();
  ASSERT_TRUE(waitFor([&] { return plugin->opening.contains(other->client.clientIdentifier()); }));
  for (int second = 0; second < 59; ++second)
    bridge->onIdleTick();
  main->client.broadcastFrameData(QByteArray(16, 'f'), 0); // a frame restarts the count
  sync(*main, *plugin);
  for (int second = 0; second < 59; ++second)
    bridge->onIdleTick();
  EXPECT_EQ(plugin->opening.last(), other->client.clientIdentifier());
  bridge->onIdleTick();
  ASSERT_TRUE(waitFor([&] { return plugin->opening.last().isEmpty(); }));

  other->client.notifyServerCameraOpen();
  ASSERT_TRUE(waitFor([&] { return plugin->opening.last() == other->client.clientIdentifier(); }));
  // The main program leaving is announced; a plug-in that dies is forgotten
  // with its camera.
  main->client.broadcastClientWillDisconnect();
  ASSERT_TRUE(waitFor([&] { return plugin->messages.contains("Disconnect "); }));
  other.reset();
  ASSERT_TRUE(waitFor([&] { return plugin->opening.last().isEmpty(); }));
  EXPECT_EQ(bridge->identifiersOf("VuriVirtualZud"), QStringList{plugin->client.clientIdentifier()});
}
