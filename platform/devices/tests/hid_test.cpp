// HID: matching, properties, replies (echo, scripted, delayed), unsolicited
// input, closed devices and the journal lines of both directions.
#include "simfixture.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <QCoreApplication>
#include <QElapsedTimer>

namespace vuridev::test {
namespace {

class HidTest : public SimFixture {
protected:
    std::shared_ptr<HidDevice> byProduct(uint32_t productId)
    {
        for (const auto &device : sim->hid().devices()) {
            if (device->productId() == productId)
                return device;
        }
        return nullptr;
    }

    // Opens a device and collects what it sends, from whichever thread.
    void listen(const std::shared_ptr<HidDevice> &device)
    {
        ASSERT_EQ(device->open(), 0u);
        device->setInputReportHandler([this](const uint8_t *data, size_t length) {
            std::lock_guard<std::mutex> lock(mutex);
            received.emplace_back(reinterpret_cast<const char *>(data), int(length));
            threads.push_back(std::this_thread::get_id());
        });
    }
    std::vector<QByteArray> inputs()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return received;
    }

    static bool write(HidDevice &device, const QByteArray &report, uint8_t reportId = 0)
    {
        return device.setReport(HidReportType::Output, reportId,
                                reinterpret_cast<const uint8_t *>(report.constData()), size_t(report.size()));
    }

    std::mutex mutex;
    std::vector<QByteArray> received;
    std::vector<std::thread::id> threads;  // where each input arrived
};

TEST_F(HidTest, MatchingByVendorIdAnnouncesPresentInterfacesWithTheirProperties)
{
    std::vector<std::shared_ptr<HidDevice>> matched;
    QObject::connect(&sim->hid(), &HidSystem::deviceMatched,
                     [&](const std::shared_ptr<HidDevice> &d) { matched.push_back(d); });
    EXPECT_TRUE(sim->hid().devices().empty());  // nothing before matching starts

    sim->hid().startMatching(uint16_t(kMakerVendorId + 1));
    waitFor([] { return false; }, 50);
    EXPECT_TRUE(matched.empty());

    sim->hid().startMatching(kMakerVendorId);
    ASSERT_TRUE(waitFor([&] { return matched.size() == 3; }));
    const auto &speaker = matched[1];
    EXPECT_EQ(speaker->vendorId(), uint32_t(kMakerVendorId));
    EXPECT_EQ(speaker->productId(), 2544u);
    EXPECT_EQ(speaker->product(), QString("ZIVU63"));
    EXPECT_EQ(speaker->manufacturer(), QString("Vuri"));
    EXPECT_EQ(speaker->serialNumber(), QString("2311020002"));
    EXPECT_EQ(speaker->locationId(), 0x14300000u);
    EXPECT_EQ(sim->hid().devices(), matched);  // the same handles every time
}

TEST_F(HidTest, CommandsAreAnsweredBeforeTheWriteReturnsUnlessDelayed)
{
    sim->hid().startMatching(kMakerVendorId);
    auto camera = byProduct(2848);
    ASSERT_TRUE(camera);
    listen(camera);

    // Unscripted report 8 commands come back on report 9.
    QByteArray item(512, '\0');
    item[0] = 8;
    item[1] = 0x10;
    item[2] = 5;
    item[3] = 42;
    ASSERT_TRUE(write(*camera, item));
    ASSERT_EQ(inputs().size(), 1u);
    QByteArray reply = item;
    reply[0] = 9;
    EXPECT_EQ(inputs()[0], reply);

    // A script answers by the longest matching prefix, for its count.
    sim::HidReplyRule general{QByteArray::fromHex("0810"), {QByteArray::fromHex("0910aa")}, 0, -1};
    sim::HidReplyRule specific{QByteArray::fromHex("081005"), {QByteArray::fromHex("091005bb"),
                                                                QByteArray::fromHex("091005cc")}, 0, 1};
    ASSERT_TRUE(sim->addHidReply("ptz-camera", general));
    ASSERT_TRUE(sim->addHidReply("ptz-camera", specific));
    ASSERT_TRUE(write(*camera, item));
    ASSERT_TRUE(write(*camera, item));
    const auto got = inputs();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[1].toHex(), "091005bb");
    EXPECT_EQ(got[2].toHex(), "091005cc");
    EXPECT_EQ(got[3].toHex(), "0910aa");

    // A late reply arrives after the write, from another thread; the others
    // came on the writing thread before the write returned.
    sim::HidReplyRule late{QByteArray::fromHex("0816"), {QByteArray::fromHex("0916")}, 80, -1};
    ASSERT_TRUE(sim->addHidReply("ptz-camera", late));
    ASSERT_TRUE(write(*camera, QByteArray::fromHex("081600")));
    ASSERT_TRUE(waitFor([&] { return inputs().size() == 5; }));
    EXPECT_EQ(inputs().back().toHex(), "0916");
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(std::count(threads.begin(), threads.end(), std::this_thread::get_id()), 4);
    }

    // A script without replies swallows the command: the reply never comes.
    ASSERT_TRUE(sim->addHidReply("ptz-camera", {QByteArray::fromHex("0807"), {}, 0, -1}));
    ASSERT_TRUE(write(*camera, QByteArray::fromHex("0807")));
    EXPECT_EQ(inputs().size(), 5u);
}

TEST_F(HidTest, CommandChannelKeepsItemsAndOptions)
{
    sim->hid().startMatching(kMakerVendorId);
    auto speaker = byProduct(2544);
    auto camera = byProduct(2848);
    listen(speaker);
    listen(camera);
    const auto exchange = [&](HidDevice &device, const QByteArray &head, int length) {
        const size_t before = inputs().size();
        EXPECT_TRUE(write(device, head + QByteArray(length - head.size(), '\0')));
        EXPECT_EQ(inputs().size(), before + 1) << head.toHex().toStdString();
        const QByteArray r = inputs().empty() ? QByteArray() : inputs().back();
        EXPECT_EQ(r.size(), length);
        return r;
    };

    // Audio-side items: read with flag 0, written with flag 1, the value from byte 4.
    const QByteArray read41 = QByteArray::fromHex("08112900");
    EXPECT_EQ(exchange(*speaker, read41, 512).mid(4).split('\0').first(), "192.168.1.20");
    exchange(*speaker, QByteArray::fromHex("08112901") + "10.0.0.5", 512);
    const QByteArray reply = exchange(*speaker, read41, 512);
    EXPECT_EQ(reply.left(4).toHex(), "09112900");
    EXPECT_EQ(reply.mid(4).split('\0').first(), "10.0.0.5");
    EXPECT_EQ(exchange(*speaker, QByteArray::fromHex("08110700"), 512).mid(4, 4).toHex(), "00000000");

    // Named options: the reply text follows the code at byte 1.
    const auto option = [&](uint8_t code, const QByteArray &json) {
        const QByteArray r = exchange(*camera, QByteArray::fromHex("08") + char(code) + json, 510);
        EXPECT_EQ(uint8_t(r[1]), code);
        return r.mid(2).split('\0').first();
    };
    struct Case {
        uint8_t code;
        QByteArray request;
        QByteArray reply;
    } cases[] = {
        {0xF1, R"({"optName":"ip_mode"})", R"({"ip_mode":0})"},
        {0xF0, R"({"optName":"ip_mode","optData":2})", R"({"ip_mode":"OK"})"},
        {0xF1, R"({"optName":"ip_mode"})", R"({"ip_mode":2})"},
        {0xF2, R"({"optName":"device_name"})", R"({"device_name":"Meeting room"})"},
        {0xF4, R"({"optName":"keystone_points"})", R"({"keystone_points":[0,0,1920,1080]})"},
        {0xF3, R"({"optName":"keystone_points","optData":[1,2,3,4]})", R"({"keystone_points":"OK"})"},
        {0xF4, R"({"optName":"keystone_points"})", R"({"keystone_points":[1,2,3,4]})"},
        {0xF1, R"({"optName":"device_name"})", R"({"device_name":"ERROR"})"},
        {0xF2, R"({"optName":"no_such_option"})", R"({"no_such_option":"ERROR"})"},
        {0xF0, R"({"optName":"ip_mode"})", R"({"ip_mode":"ERROR"})"},
        {0xF1, R"({"optName":"ip_mode)", R"({"optName":"ERROR"})"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(option(c.code, c.request), c.reply) << c.request.toStdString();
}

TEST_F(HidTest, SampleCameraAnswersItsNetworkSettingsAndSpeakerphoneItsStatus)
{
    sim->hid().startMatching(kMakerVendorId);
    auto speaker = byProduct(2544);
    auto camera = byProduct(2848);
    listen(speaker);
    listen(camera);
    const auto answer = [&](HidDevice &device, const QByteArray &head, int length) {
        const size_t before = inputs().size();
        EXPECT_TRUE(write(device, head + QByteArray(length - head.size(), '\0')));
        const std::vector<QByteArray> got = inputs();
        EXPECT_EQ(got.size(), before + 1) << "answered at once: " << head.toHex().toStdString();
        return got.size() > before ? got.back() : QByteArray();
    };

    // The network options a network camera answers: the mode as a number,
    // the addresses as texts; a written address reads back.
    struct Case {
        uint8_t code;
        QByteArray request;
        QByteArray reply;
    } cases[] = {
        {0xF1, R"({"optName":"net_mode"})", R"({"net_mode":0})"},
        {0xF2, R"({"optName":"net_ipv4"})", R"({"net_ipv4":"192.0.2.61"})"},
        {0xF2, R"({"optName":"net_mask"})", R"({"net_mask":"255.255.255.0"})"},
        {0xF2, R"({"optName":"net_gateway"})", R"({"net_gateway":"192.0.2.1"})"},
        {0xF2, R"({"optName":"net_dns"})", R"({"net_dns":"192.0.2.53"})"},
        {0xF2, R"({"optName":"net_mac"})", R"({"net_mac":"00:00:5E:00:53:61"})"},
        {0xF0, R"({"optName":"net_ipv4","optData":"192.0.2.70"})", R"({"net_ipv4":"OK"})"},
        {0xF2, R"({"optName":"net_ipv4"})", R"({"net_ipv4":"192.0.2.70"})"},
        {0xF0, R"({"optName":"net_mode","optData":1})", R"({"net_mode":"OK"})"},
        {0xF1, R"({"optName":"net_mode"})", R"({"net_mode":1})"},
    };
    for (const Case &c : cases) {
        const QByteArray r = answer(*camera, QByteArray::fromHex("08") + char(c.code) + c.request, 510);
        EXPECT_EQ(r.mid(2).split('\0').first(), c.reply) << c.request.toStdString();
    }

    // The speakerphone's status word (item 1): the expansion bits are valid
    // (bit 14) and none is connected, so it counts itself.
    const QByteArray status = answer(*speaker, QByteArray::fromHex("08110100"), 512);
    ASSERT_GE(status.size(), 8);
    const uint32_t word = uint8_t(status[4]) | uint8_t(status[5]) << 8 | uint8_t(status[6]) << 16 |
                          uint32_t(uint8_t(status[7])) << 24;
    EXPECT_EQ(word, 1u << 14);
}

TEST_F(HidTest, UnsolicitedReportsClosedDevicesAndTheJournal)
{
    sim->hid().startMatching(kMakerVendorId);
    auto dongle = byProduct(2529);
    ASSERT_TRUE(dongle);
    EXPECT_FALSE(write(*dongle, QByteArray::fromHex("0801")));   // not open
    EXPECT_FALSE(sim->sendInputReport("link-dongle", QByteArray::fromHex("07")));
    listen(dongle);

    ASSERT_TRUE(write(*dongle, QByteArray::fromHex("0201"), 2));
    EXPECT_TRUE(inputs().empty());  // the dongle does not echo
    ASSERT_TRUE(sim->sendInputReport("link-dongle", QByteArray::fromHex("07012c")));
    ASSERT_EQ(inputs().size(), 1u);
    EXPECT_EQ(inputs()[0].toHex(), "07012c");

    EXPECT_EQ(dongle->close(), 0u);
    EXPECT_FALSE(write(*dongle, QByteArray::fromHex("0201"), 2));
    EXPECT_FALSE(sim->sendInputReport("link-dongle", QByteArray::fromHex("07")));

    // Refused writes are journaled too: they show what the program tried.
    const QStringList lines = journalLines();
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].contains("dir=out len=2 result=refused data=0801")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains("dev=link-dongle kind=hid report=output id=2 dir=out len=2 result=success data=0201"))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[2].contains("kind=hid report=input id=7 dir=in len=3 result=success data=07012c"))
        << lines[2].toStdString();
    EXPECT_TRUE(lines[3].contains("result=refused data=0201")) << lines[3].toStdString();
}

// A device that stays plugged in but falls silent: its reports are taken
// (and journaled) but never answered, a reply on its way is lost, its
// extension units do not respond while its standard units and video go on;
// it stays silent across an unplug and answers again when told.
TEST_F(HidTest, ASilentDeviceTakesReportsAndAnswersNothingUntilItAnswersAgain)
{
    sim->hid().startMatching(kMakerVendorId);
    std::shared_ptr<HidDevice> camera = byProduct(2848);
    ASSERT_TRUE(camera);
    listen(camera);
    std::shared_ptr<UsbDevice> usb;
    for (const auto &device : sim->usb().devices()) {
        if (device->productId() == 2848)
            usb = device;
    }
    ASSERT_TRUE(usb);
    const auto read = [&](int unit, int selector) { return getCur(*usb, unit, selector); };
    const QByteArray command = QByteArray::fromHex("08100503");
    ASSERT_TRUE(sim->addHidReply("ptz-camera", {QByteArray::fromHex("0816"), {QByteArray::fromHex("0916")}, 200, -1}));
    ASSERT_TRUE(write(*camera, QByteArray::fromHex("081600")));  // its reply is on its way

    EXPECT_FALSE(sim->setSilent("toaster", true));
    ASSERT_TRUE(sim->setSilent("ptz-camera", true));
    EXPECT_TRUE(write(*camera, command)) << "the report is taken";
    EXPECT_FALSE(sim->sendInputReport("ptz-camera", QByteArray::fromHex("07")));
    EXPECT_EQ(read(5, 20), UsbResult::NotResponding) << "extension unit";
    EXPECT_EQ(read(1, 14), UsbResult::Success) << "camera terminal (pan)";
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // past the late reply's time
    EXPECT_TRUE(inputs().empty());

    ASSERT_TRUE(sim->setSilent("ptz-camera", false));
    ASSERT_TRUE(write(*camera, command));
    ASSERT_EQ(inputs().size(), 1u) << "it answers again";
    EXPECT_EQ(inputs()[0].toHex(), "09100503");
    EXPECT_EQ(read(5, 20), UsbResult::Success);
    const QStringList lines = journalLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const QString &l) { return l.contains("dev=ptz-camera kind=hid") && l.contains("data=08100503"); }),
              2)
        << "the silent device's report is journaled as taken";
}

// The restart command of a USB-mode change: the camera answers, leaves the
// bus at once and comes back a restart later, as a real one does.
TEST_F(HidTest, ACameraRestartsAfterTheUsbModeRestartCommand)
{
    std::vector<QString> events;
    QObject::connect(&sim->hid(), &HidSystem::deviceMatched,
                     [&](const std::shared_ptr<HidDevice> &d) { events.push_back(QString("hid+ %1").arg(d->productId().value_or(0))); });
    QObject::connect(&sim->hid(), &HidSystem::deviceRemoved,
                     [&](const std::shared_ptr<HidDevice> &d) { events.push_back(QString("hid- %1").arg(d->productId().value_or(0))); });
    QObject::connect(&sim->capture(), &CaptureSystem::deviceDisconnected,
                     [&](const std::shared_ptr<CaptureDevice> &) { events.push_back("cam-"); });
    QObject::connect(&sim->capture(), &CaptureSystem::deviceConnected,
                     [&](const std::shared_ptr<CaptureDevice> &) { events.push_back("cam+"); });
    sim->hid().startMatching(kMakerVendorId);
    ASSERT_TRUE(waitFor([&] { return events.size() == 3; }));
    events.clear();
    auto camera = byProduct(2848);
    ASSERT_TRUE(camera);
    listen(camera);

    QByteArray restart(12, '\0');
    restart[0] = 8;
    restart[1] = 7;
    ASSERT_TRUE(write(*camera, restart));
    ASSERT_EQ(inputs().size(), 1u) << "it answers before it goes";
    EXPECT_FALSE(camera->isOpen()) << "gone at once, before the world notices";
    EXPECT_FALSE(write(*camera, QByteArray::fromHex("081005")));

    ASSERT_TRUE(waitFor([&] { return events.size() == 2; }, 5000));
    EXPECT_TRUE(std::find(events.begin(), events.end(), "hid- 2848") != events.end());
    EXPECT_TRUE(std::find(events.begin(), events.end(), "cam-") != events.end());
    EXPECT_FALSE(sim->deviceIds().contains("ptz-camera"));
    ASSERT_TRUE(waitFor([&] { return events.size() == 4; }, 10000)) << "it comes back";
    EXPECT_EQ(events[2], "cam+");
    EXPECT_EQ(events[3], "hid+ 2848");
    EXPECT_TRUE(sim->deviceIds().contains("ptz-camera"));
    const QStringList lines = journalLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString &l) {
        return l.contains("dev=ptz-camera kind=hid") && l.contains("data=0807");
    }));

    // Pulled out while it restarts, it stays out.
    camera = byProduct(2848);
    ASSERT_TRUE(camera);
    listen(camera);
    ASSERT_TRUE(write(*camera, restart));
    ASSERT_TRUE(waitFor([&] { return events.size() == 6; }, 5000));
    ASSERT_TRUE(sim->unplug("ptz-camera"));
    EXPECT_FALSE(sim->unplug("ptz-camera")) << "once";
    QElapsedTimer pastItsRestart;
    pastItsRestart.start();
    while (pastItsRestart.elapsed() < 3000)  // the restart takes 2 s
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(events.size(), 6u);
    EXPECT_FALSE(sim->deviceIds().contains("ptz-camera"));
}

}  // namespace
}  // namespace vuridev::test
