// UVC control requests against the simulated camera: state, ranges, faults.
#include "simfixture.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

#include <QJsonDocument>

namespace vuridev::test {
namespace {

constexpr uint32_t kCameraLocation = 0x14200000;

class UvcTest : public SimFixture {
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        if (HasFatalFailure())
            return;
        for (const auto &device : sim->usb().devices()) {
            if (device->locationId() == kCameraLocation)
                camera = device;
        }
        ASSERT_TRUE(camera);
        control = camera->findInterface(uvc::kVideoClass, uvc::kVideoControlSubclass);
        ASSERT_TRUE(control);
    }

    UsbResult request(uint8_t code, int unit, int selector, QByteArray &data)
    {
        UsbControlRequest r;
        r.requestType = code == uvc::SET_CUR ? uvc::kRequestTypeSet : uvc::kRequestTypeGet;
        r.request = code;
        r.value = uint16_t(selector << 8);
        r.index = uint16_t(unit << 8 | control->number());
        r.length = uint16_t(data.size());
        r.data = data.data();
        const UsbResult result = control->controlRequest(r);
        data.truncate(int(r.lengthDone));
        return result;
    }

    static QByteArray le32(int32_t v)
    {
        QByteArray b(4, '\0');
        std::memcpy(b.data(), &v, 4);
        return b;
    }
    static int32_t asInt(const QByteArray &b)
    {
        int32_t v = 0;
        std::memcpy(&v, b.constData(), size_t(std::min<int>(b.size(), 4)));
        return v;
    }

    std::shared_ptr<UsbDevice> camera;
    std::unique_ptr<UsbInterface> control;
};

TEST_F(UvcTest, SetReadsBackClampedAndRangeRequestsAnswer)
{
    // Pan of the sample camera: unit 1, selector 14, -170..170, default 0.
    struct Case {
        int32_t written;
        int32_t readBack;
    } cases[] = {{25, 25}, {170, 170}, {171, 170}, {-500, -170}, {0, 0}};
    for (const Case &c : cases) {
        QByteArray out = le32(c.written);
        ASSERT_EQ(request(uvc::SET_CUR, 1, 14, out), UsbResult::Success);
        QByteArray in(4, '\0');
        ASSERT_EQ(request(uvc::GET_CUR, 1, 14, in), UsbResult::Success);
        EXPECT_EQ(asInt(in), c.readBack) << "wrote " << c.written;
    }

    struct Range {
        uint8_t code;
        QByteArray expected;
    } ranges[] = {{uvc::GET_MIN, le32(-170)}, {uvc::GET_MAX, le32(170)}, {uvc::GET_RES, le32(1)},
                  {uvc::GET_DEF, le32(0)},    {uvc::GET_LEN, QByteArray("\x04\x00", 2)},
                  {uvc::GET_INFO, QByteArray("\x03", 1)}};
    for (const Range &r : ranges) {
        QByteArray in(r.expected.size(), '\0');
        ASSERT_EQ(request(r.code, 1, 14, in), UsbResult::Success) << int(r.code);
        EXPECT_EQ(in, r.expected) << int(r.code);
    }

    // A shorter read gets the leading bytes (brightness range read with one byte).
    QByteArray oneByte(1, '\0');
    ASSERT_EQ(request(uvc::GET_MIN, 4, 2, oneByte), UsbResult::Success);
    EXPECT_EQ(uint8_t(oneByte[0]), 0xC0);  // -64
}

TEST_F(UvcTest, LongPanTiltControlClampsEachFieldAndKeepsTheRest)
{
    // The 60-byte pan-tilt control of older cameras: pan in bytes 0-3, tilt in 4-7.
    const QByteArray older = R"({"id": "older", "kind": "camera", "productId": 2608,
        "locationId": "0x14500000", "formats": [{"width": 640, "height": 360, "subtype": "dmb1"}],
        "uvc": {"controls": [{"unit": 1, "selector": 13, "size": 60, "min": [-170, -30],
                              "max": [170, 90], "role": ["pan", "tilt"]}]}})";
    QString error;
    ASSERT_TRUE(sim->plug(QJsonDocument::fromJson(older).object(), &error)) << error.toStdString();
    for (const auto &device : sim->usb().devices()) {
        if (device->locationId() == 0x14500000)
            control = device->findInterface(uvc::kVideoClass, uvc::kVideoControlSubclass);
    }

    QByteArray out = le32(200) + le32(-50) + QByteArray(52, '\x7f');
    ASSERT_EQ(request(uvc::SET_CUR, 1, 13, out), UsbResult::Success);
    QByteArray in(60, '\0');
    ASSERT_EQ(request(uvc::GET_CUR, 1, 13, in), UsbResult::Success);
    EXPECT_EQ(in, le32(170) + le32(-30) + QByteArray(52, '\x7f'));

    // A four-byte write (the value slot of a 32-bit set) replaces the pan only.
    QByteArray pan = le32(-20);
    ASSERT_EQ(request(uvc::SET_CUR, 1, 13, pan), UsbResult::Success);
    QByteArray max(64, '\0');
    max.resize(60);
    ASSERT_EQ(request(uvc::GET_MAX, 1, 13, max), UsbResult::Success);
    EXPECT_EQ(max.left(8), le32(170) + le32(90));
    QByteArray cur(60, '\0');
    ASSERT_EQ(request(uvc::GET_CUR, 1, 13, cur), UsbResult::Success);
    EXPECT_EQ(cur.left(8), le32(-20) + le32(-30));
}

TEST_F(UvcTest, ExtensionUnitKeepsBytesAndUnknownControlsStall)
{
    const QByteArray payload = QByteArray::fromHex("0102030405060708");
    QByteArray out = payload;
    ASSERT_EQ(request(uvc::SET_CUR, 6, 27, out), UsbResult::Success);
    QByteArray in(8, '\0');
    ASSERT_EQ(request(uvc::GET_CUR, 6, 27, in), UsbResult::Success);
    EXPECT_EQ(in, payload);
    EXPECT_EQ(sim->uvcValue("ptz-camera", 6, 27), payload);

    // No range on an extension control, no such control, a write too long.
    QByteArray range(8, '\0');
    EXPECT_EQ(request(uvc::GET_MAX, 6, 27, range), UsbResult::Stall);
    QByteArray unknown(8, '\0');
    EXPECT_EQ(request(uvc::GET_CUR, 8, 14, unknown), UsbResult::Stall);
    QByteArray tooLong(9, '\0');
    EXPECT_EQ(request(uvc::SET_CUR, 6, 27, tooLong), UsbResult::Stall);
}

TEST_F(UvcTest, WhiteBalanceGainsAreTwoUnsignedWordsEachClampedToItsRange)
{
    // The gain record of the sample camera: blue in the low word, red in the
    // high word (unit 6, selector 7).
    const auto words = [](const QByteArray &b) {
        return std::make_pair(uint16_t(uint8_t(b[0]) | uint8_t(b[1]) << 8),
                              uint16_t(uint8_t(b[2]) | uint8_t(b[3]) << 8));
    };
    struct Case {
        uint8_t code;
        QByteArray write;  // SET_CUR only
        std::pair<uint16_t, uint16_t> blueRed;
    } cases[] = {
        {uvc::GET_DEF, {}, {1280, 1536}},
        {uvc::GET_CUR, {}, {1280, 1536}},
        {uvc::GET_MIN, {}, {0, 0}},
        {uvc::GET_MAX, {}, {65535, 65535}},
        {uvc::SET_CUR, QByteArray::fromHex("b004a406"), {1200, 1700}},
        {uvc::GET_CUR, {}, {1200, 1700}},
        {uvc::SET_CUR, QByteArray::fromHex("ffff0000"), {65535, 0}},  // unsigned: 0xffff is no -1
        {uvc::GET_CUR, {}, {65535, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.code));
        QByteArray data = c.code == uvc::SET_CUR ? c.write : QByteArray(4, '\0');
        ASSERT_EQ(request(c.code, 6, 7, data), UsbResult::Success);
        if (c.code != uvc::SET_CUR) {
            ASSERT_EQ(data.size(), 4);
            EXPECT_EQ(words(data), c.blueRed);
        } else {
            EXPECT_EQ(words(sim->uvcValue("ptz-camera", 6, 7).value_or(QByteArray(4, '\0'))), c.blueRed);
        }
    }
}

// The sample camera's press moves (unit 5: pan/tilt on selector 27, zoom on
// 28; 20, 20 and 10 units per second at speed 1) run at the pressed speed
// until the stop, within the range of the pan, tilt and zoom controls.
TEST_F(UvcTest, PressMovesRunAtTheirSpeedUntilTheStopWithinRange)
{
    using Clock = std::chrono::steady_clock;
    const auto value = [&](int selector) {
        QByteArray in(4, '\0');
        EXPECT_EQ(request(uvc::GET_CUR, 1, selector, in), UsbResult::Success);
        return asInt(in);
    };
    const auto send = [&](int selector, const char *hex) {
        QByteArray out = QByteArray::fromHex(hex);
        return request(uvc::SET_CUR, 5, selector, out);
    };
    const struct Case {
        const char *what;
        int moveSelector;
        const char *press;
        const char *stop;
        int positionSelector;  // unit 1
        double perSecond;      // signed: the direction of the move
    } cases[] = {
        {"pan right at speed 1", 27, "01010001", "00010001", 14, 20},
        {"tilt down at speed 2", 27, "0001ff02", "00010001", 15, -40},
        {"zoom in at speed 3", 28, "010003", "000001", 11, 30},
    };
    int previousSelector = -1, previousValue = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int start = value(c.positionSelector);
        const Clock::time_point pressBefore = Clock::now();
        ASSERT_EQ(send(c.moveSelector, c.press), UsbResult::Success);
        const Clock::time_point pressAfter = Clock::now();
        ASSERT_TRUE(waitFor([&] { return std::abs(value(c.positionSelector) - start) >= 8; }));
        const Clock::time_point stopBefore = Clock::now();
        ASSERT_EQ(send(c.moveSelector, c.stop), UsbResult::Success);
        const Clock::time_point stopAfter = Clock::now();
        // The camera moved for a time between the inner and the outer span
        // of the two writes.
        const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
        const double least = std::abs(c.perSecond) * seconds(stopBefore - pressAfter) - 1;
        const double most = std::abs(c.perSecond) * seconds(stopAfter - pressBefore) + 1;
        const int moved = value(c.positionSelector) - start;
        EXPECT_EQ(moved > 0, c.perSecond > 0) << moved;
        EXPECT_GE(std::abs(moved), least);
        EXPECT_LE(std::abs(moved), most);
        // The move before this one stayed where its stop left it.
        if (previousSelector >= 0) {
            EXPECT_EQ(value(previousSelector), previousValue);
        }
        previousSelector = c.positionSelector;
        previousValue = value(c.positionSelector);
    }

    // Fast up to the top of the tilt range (90), where it stays.
    ASSERT_EQ(send(27, "000101ff"), UsbResult::Success);
    ASSERT_TRUE(waitFor([&] { return value(15) == 90; }));
    EXPECT_EQ(value(15), 90);
    ASSERT_EQ(send(27, "00010001"), UsbResult::Success);
    EXPECT_EQ(value(15), 90);

    EXPECT_EQ(send(27, "02010001"), UsbResult::Stall) << "no such direction";
    EXPECT_EQ(send(28, "7f0001"), UsbResult::Stall) << "no such direction";
}

TEST_F(UvcTest, InjectedFaultsHitOnlyTheirRequestsForTheirCount)
{
    struct Case {
        sim::FaultKind kind;
        UsbResult result;
    } cases[] = {{sim::FaultKind::NotResponding, UsbResult::NotResponding},
                 {sim::FaultKind::Stall, UsbResult::Stall},
                 {sim::FaultKind::Overrun, UsbResult::Overrun},
                 {sim::FaultKind::Underrun, UsbResult::Underrun}};
    for (const Case &c : cases) {
        sim::UvcFault fault;
        fault.unit = 1;
        fault.selector = 11;
        fault.request = uvc::GET_CUR;
        fault.kind = c.kind;
        fault.count = 2;
        ASSERT_TRUE(sim->injectUvcFault("ptz-camera", fault));

        QByteArray other(4, '\0');
        EXPECT_EQ(request(uvc::GET_CUR, 1, 14, other), UsbResult::Success);  // another selector
        QByteArray max(4, '\0');
        EXPECT_EQ(request(uvc::GET_MAX, 1, 11, max), UsbResult::Success);    // another request
        for (int attempt = 0; attempt < 2; ++attempt) {
            QByteArray in(4, '\0');
            EXPECT_EQ(request(uvc::GET_CUR, 1, 11, in), c.result) << attempt;
        }
        QByteArray in(4, '\0');
        EXPECT_EQ(request(uvc::GET_CUR, 1, 11, in), UsbResult::Success);
    }

    sim::UvcFault busy;
    busy.request = sim::UvcFault::kOpenRequest;
    busy.kind = sim::FaultKind::ExclusiveAccess;
    ASSERT_TRUE(sim->injectUvcFault("ptz-camera", busy));
    EXPECT_EQ(control->open(), UsbResult::ExclusiveAccess);
    EXPECT_EQ(control->open(), UsbResult::Success);
}

TEST_F(UvcTest, UnplugFaultRemovesTheDevice)
{
    int removed = 0;
    QObject::connect(&sim->capture(), &CaptureSystem::deviceDisconnected,
                     [&](const std::shared_ptr<CaptureDevice> &) { ++removed; });
    sim::UvcFault fault;
    fault.kind = sim::FaultKind::Unplug;
    ASSERT_TRUE(sim->injectUvcFault("ptz-camera", fault));

    QByteArray out = le32(10);
    EXPECT_EQ(request(uvc::SET_CUR, 1, 14, out), UsbResult::NoDevice);
    QByteArray in(4, '\0');
    EXPECT_EQ(request(uvc::GET_CUR, 1, 14, in), UsbResult::NoDevice);
    EXPECT_TRUE(waitFor([&] { return removed == 1; }));
    EXPECT_FALSE(sim->deviceIds().contains("ptz-camera"));
}

TEST_F(UvcTest, SerialNumberStringDescriptor)
{
    uint8_t index = 0;
    ASSERT_EQ(camera->serialNumberStringIndex(index), UsbResult::Success);
    QByteArray buffer(256, '\0');
    UsbControlRequest r;
    r.requestType = usbstd::kRequestTypeGetDescriptor;
    r.request = usbstd::GET_DESCRIPTOR;
    r.value = uint16_t(usbstd::kStringDescriptor + index);
    r.index = usbstd::kLangUsEnglish;
    r.length = 256;
    r.data = buffer.data();
    ASSERT_EQ(camera->deviceRequest(r), UsbResult::Success);
    const int length = uint8_t(buffer[0]);
    EXPECT_EQ(int(r.lengthDone), length);
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer.constData() + 2), (length - 2) / 2),
              "2311010001");
}

}  // namespace
}  // namespace vuridev::test
