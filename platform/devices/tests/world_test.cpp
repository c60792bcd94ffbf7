// The world as a whole: device-file errors, the process-wide backend, hot
// keys, serial devices on pseudo-terminals and the control socket.
#include "simfixture.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <QJsonDocument>
#include <QLocalSocket>
#include <QSerialPort>
#include <QSignalSpy>

namespace vuridev::test {
namespace {

TEST(DeviceFile, InvalidFilesAreRefusedWholeWithTheReason)
{
    const QByteArray camera = R"("kind": "camera", "productId": 2848, "locationId": "0x14200000",
                                 "formats": [{"width": 640, "height": 360, "subtype": "dmb1"}])";
    struct Case {
        QByteArray json;
        const char *reason;
    } cases[] = {
        {"[1, 2]", "not a JSON object"},
        {R"({"devices": [{"kind": "camera"}]})", "needs an \"id\""},
        {R"({"devices": [{"id": "a", "kind": "toaster"}]})", "\"kind\" must be"},
        {R"({"devices": [{"id": "a", "kind": "camera", "productId": 1}]})", "\"locationId\" is not an integer"},
        {R"({"devices": [{"id": "a", "kind": "camera", "productId": 1, "locationId": 5}]})", "needs \"formats\""},
        {R"({"devices": [{"id": "v", "kind": "virtualCamera", "formats": []}]})", "needs a \"uniqueId\""},
        {R"({"authorization": {"video": "maybe"}})", "\"video\" must be"},
        {"{\"devices\": [{\"id\": \"a\", " + camera + ", \"uvc\": {\"controls\": [{\"unit\": 1, \"selector\": 2, \"size\": 2, \"min\": 0}]}}]}",
         "both \"min\" and \"max\""},
        {"{\"devices\": [{\"id\": \"a\", " + camera + ", \"uvc\": {\"controls\": [{\"unit\": 1, \"selector\": 2, \"size\": 1, \"cur\": \"0102\"}]}}]}",
         "longer than the control"},
        {"{\"devices\": [{\"id\": \"a\", " + camera + ", \"uvc\": {\"faults\": [{\"result\": \"melt\"}]}}]}",
         "unknown fault"},
        {"{\"devices\": [{\"id\": \"a\", " + camera + "}, {\"id\": \"a\", " + camera + "}]}", "used twice"},
    };
    for (const Case &c : cases) {
        QString error;
        EXPECT_FALSE(sim::SimBackend::fromJson(c.json, &error)) << c.json.toStdString();
        EXPECT_TRUE(error.contains(c.reason)) << error.toStdString() << " / " << c.reason;
    }
    QString error;
    EXPECT_FALSE(sim::SimBackend::fromFile("/nonexistent/devices.json", &error));
    EXPECT_TRUE(error.contains("cannot read"));
}

TEST(DeviceFile, VirtualCameraAndPermissionAnswers)
{
    const QByteArray json = R"({"devices": [{"id": "vcam", "kind": "virtualCamera",
        "uniqueId": "095AB74F-ABAB-44E0-9A98-76095C13F959", "modelId": "Vuri Model",
        "name": "Vuri USB VZud", "formats": [{"width": 1920, "height": 1080, "subtype": "420v"}]}],
        "authorization": {"video": "notDetermined", "audio": "denied"}})";
    QString error;
    auto sim = sim::SimBackend::fromJson(json, &error);
    ASSERT_TRUE(sim) << error.toStdString();
    ASSERT_EQ(sim->capture().devices().size(), 1u);
    const auto vcam = sim->capture().devices().front();
    EXPECT_EQ(vcam->modelId(), "Vuri Model");
    EXPECT_EQ(vcam->uniqueId(), "095AB74F-ABAB-44E0-9A98-76095C13F959");
    EXPECT_TRUE(sim->usb().devices().empty());

    CaptureSystem &capture = sim->capture();
    EXPECT_EQ(capture.authorizationStatus(MediaType::Video), AuthorizationStatus::NotDetermined);
    std::optional<bool> video, audio;
    capture.requestAccess(MediaType::Video, [&](bool granted) { video = granted; });
    capture.requestAccess(MediaType::Audio, [&](bool granted) { audio = granted; });
    EXPECT_FALSE(video);  // the answer comes later, through the event loop
    ASSERT_TRUE(waitFor([&] { return video && audio; }));
    EXPECT_TRUE(*video);
    EXPECT_FALSE(*audio);
    EXPECT_EQ(capture.authorizationStatus(MediaType::Video), AuthorizationStatus::Authorized);
    EXPECT_EQ(capture.authorizationStatus(MediaType::Audio), AuthorizationStatus::Denied);
}

TEST(ProcessBackend, ComesFromTheEnvironmentAndCanBeReplaced)
{
    qputenv("VURI_DEVICE_SIM", samplePath().toUtf8());
    setDeviceBackend(nullptr);
    EXPECT_EQ(deviceBackend().capture().devices().size(), 1u);

    qputenv("VURI_DEVICE_SIM", "/nonexistent/devices.json");
    setDeviceBackend(nullptr);
    EXPECT_TRUE(deviceBackend().usb().devices().empty());  // a bad file gives an empty world
    qunsetenv("VURI_DEVICE_SIM");

    auto own = std::make_unique<sim::SimBackend>();
    sim::SimBackend *raw = own.get();
    setDeviceBackend(std::move(own));
    EXPECT_EQ(&deviceBackend(), raw);
    setDeviceBackend(nullptr);
}

TEST_F(SimFixture, HotKeysRegisterPressAndRelease)
{
    HotKeySystem &keys = sim->hotKeys();
    QSignalSpy events(&keys, &HotKeySystem::hotKeyEvent);
    constexpr int kUp = 126, kKeypadMinus = 78;
    sim->refuseHotKey(kKeypadMinus, modifier::kCommand);

    EXPECT_TRUE(keys.registerHotKey(kUp, modifier::kCommand));
    EXPECT_FALSE(keys.registerHotKey(kUp, modifier::kCommand));  // held already
    EXPECT_FALSE(keys.registerHotKey(kKeypadMinus, modifier::kCommand));
    EXPECT_FALSE(sim->simulateHotKey(kUp, modifier::kOption, true));  // not registered

    ASSERT_TRUE(sim->simulateHotKey(kUp, modifier::kCommand, true));
    ASSERT_TRUE(sim->simulateHotKey(kUp, modifier::kCommand, false));
    ASSERT_TRUE(waitFor([&] { return events.count() == 2; }));
    const auto press = events[0][0].value<HotKeyEvent>();
    EXPECT_EQ(press.keyCode, kUp);
    EXPECT_EQ(press.modifiers, modifier::kCommand);
    EXPECT_TRUE(press.pressed);
    EXPECT_FALSE(events[1][0].value<HotKeyEvent>().pressed);

    EXPECT_TRUE(keys.unregisterHotKey(kUp, modifier::kCommand));
    EXPECT_FALSE(keys.unregisterHotKey(kUp, modifier::kCommand));
    EXPECT_FALSE(sim->simulateHotKey(kUp, modifier::kCommand, true));
}

TEST_F(SimFixture, SerialDeviceAnswersOnItsPseudoTerminal)
{
    const QByteArray updater = R"({"id": "updater", "kind": "dongle", "productId": 2529,
        "locationId": "0x14600000", "serialNumber": "SIMSER", "name": "Vuri Updater",
        "serial": {"replies": [{"match": "5645523f", "reply": "56455220312e300a"}]}})";
    QString error;
    ASSERT_TRUE(sim->plug(QJsonDocument::fromJson(updater).object(), &error)) << error.toStdString();
    const auto ports = sim->serial().ports();
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].productId, 2529);
    EXPECT_EQ(ports[0].serialNumber, "SIMSER");

    QSerialPort port;
    port.setPortName(ports[0].systemLocation);
    ASSERT_TRUE(port.open(QIODevice::ReadWrite)) << port.errorString().toStdString();
    port.write("VE");  // a request in two pieces is answered once complete
    port.flush();
    waitFor([] { return false; }, 50);
    port.write("R?");
    QByteArray answer;
    ASSERT_TRUE(waitFor([&] {
        answer += port.readAll();
        return answer.endsWith('\n');
    }));
    EXPECT_EQ(answer, "VER 1.0\n");
    EXPECT_EQ(journalLines().filter("kind=serial").size(), 3);

    // The line survives the program closing and reopening it.
    port.close();
    waitFor([] { return false; }, 50);
    ASSERT_TRUE(port.open(QIODevice::ReadWrite));
    port.write("VER?");
    answer.clear();
    ASSERT_TRUE(waitFor([&] {
        answer += port.readAll();
        return answer.endsWith('\n');
    }));
    EXPECT_EQ(answer, "VER 1.0\n");
    port.close();
    ASSERT_TRUE(sim->unplug("updater"));
    EXPECT_TRUE(sim->serial().ports().empty());
}

// Hot plug by hand: the control socket unplugs a device and plugs it back
// while the world runs, as a person would with socat.
TEST_F(SimFixture, ControlChannelUnplugsAndPlugsBackDevices)
{
    const QString path = dir.filePath("control.sock");
    QString error;
    ASSERT_TRUE(sim->openControlChannel(path, &error)) << error.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "owner-only";

    QLocalSocket client;
    client.connectToServer(path);
    ASSERT_TRUE(client.waitForConnected(30000));
    const auto ask = [&](const QByteArray &line) {
        client.write(line + "\n");
        QByteArray reply;
        EXPECT_TRUE(waitFor([&] {
            reply += client.readAll();
            return reply.endsWith("OK\n") || (reply.startsWith("ERROR") && reply.endsWith('\n'));
        }));
        return reply;
    };
    QSignalSpy gone(&sim->capture(), &CaptureSystem::deviceDisconnected);
    QSignalSpy back(&sim->capture(), &CaptureSystem::deviceConnected);
    const struct {
        QByteArray line, reply;
    } steps[] = {
        {"devices", "ptz-camera plugged\nspeakerphone plugged\nlink-dongle plugged\nOK\n"},
        {"unplug ptz-camera", "OK\n"},
        {"unplug ptz-camera", "ERROR no device \"ptz-camera\" is plugged in\n"},
        {"devices", "ptz-camera unplugged\nspeakerphone plugged\nlink-dongle plugged\nOK\n"},
        {"plug ptz-camera", "OK\n"},
        {"plug ptz-camera", "ERROR device \"ptz-camera\": its id or unique id is plugged in already\n"},
        {"plug toaster", "ERROR no device \"toaster\" is known\n"},
        {"captures", "ptz-camera 0 0\nOK\n"},
        {"silent ptz-camera", "OK\n"},
        {"silent toaster", "ERROR no device \"toaster\" is known\n"},
        {"unplug ptz-camera", "OK\n"},
        {"plug ptz-camera", "OK\n"},
        {"devices", "ptz-camera plugged silent\nspeakerphone plugged\nlink-dongle plugged\nOK\n"},
        {"reboot ptz-camera", "ERROR commands: devices, captures, unplug <id>, plug <id>, silent <id>, answer <id>\n"},
    };
    for (const auto &step : steps)
        EXPECT_EQ(ask(step.line), step.reply) << step.line.toStdString();
    ASSERT_TRUE(waitFor([&] { return gone.count() == 2 && back.count() == 2; }));
    EXPECT_EQ(sim->deviceIds(), (QStringList{"speakerphone", "link-dongle", "ptz-camera"}));
    // Plugged back, the camera is still silent: its extension units do not respond.
    const auto versionRead = [&] {
        for (const auto &device : sim->usb().devices()) {
            if (device->productId() == 2848)
                return getCur(*device, 5, 20);
        }
        return UsbResult::NoDevice;
    };
    EXPECT_EQ(versionRead(), UsbResult::NotResponding);
    EXPECT_EQ(ask("answer ptz-camera"), "OK\n");
    EXPECT_EQ(versionRead(), UsbResult::Success);

    // A client that shuts its side after its line, as `echo … | socat` does,
    // still gets the answer.
    const QByteArray local = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, local.constData(), sizeof address.sun_path - 1);
    const int once = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_EQ(::connect(once, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::write(once, "unplug speakerphone\n", 20), 20);
    ::shutdown(once, SHUT_WR);
    QByteArray answer;
    EXPECT_TRUE(waitFor([&] {
        char buffer[64];
        const ssize_t n = ::read(once, buffer, sizeof buffer);
        if (n > 0)
            answer.append(buffer, int(n));
        return n == 0;
    }));
    ::close(once);
    EXPECT_EQ(answer, "OK\n");
    EXPECT_EQ(sim->deviceIds(), (QStringList{"link-dongle", "ptz-camera"}));

    // A second world does not take a socket in use, nor a file that is no socket.
    sim::SimBackend other;
    EXPECT_FALSE(other.openControlChannel(path, &error));
    EXPECT_TRUE(error.contains("another program listens")) << error.toStdString();
    QFile plain(dir.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_FALSE(other.openControlChannel(plain.fileName(), &error));
    EXPECT_TRUE(plain.exists());
    // A socket an ended run left behind is taken over.
    const QByteArray stale = QFile::encodeName(dir.filePath("stale.sock"));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, stale.constData(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(fd);
    EXPECT_TRUE(other.openControlChannel(QFile::decodeName(stale), &error)) << error.toStdString();
}

}  // namespace
}  // namespace vuridev::test
