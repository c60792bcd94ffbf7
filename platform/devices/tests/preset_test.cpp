// Presets of the simulated camera: saved, recalled and cleared over the
// preset control, seen in the next frame, and fetched as a JPEG of the stored
// view over the HID command channel.
#include "simfixture.h"

#include <mutex>

#include <QImage>
#include <QPointF>

namespace vuridev::test {
namespace {

constexpr int kPresetUnit = 5;
constexpr int kPresetSelector = 18;
constexpr uint8_t kImageCode = 20;

enum PresetMode : uint8_t { Save = 0, Recall = 1, Clear = 2 };

QByteArray le32(int32_t v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); }

int le16(const QByteArray &b, int at) { return uint8_t(b[at]) | uint8_t(b[at + 1]) << 8; }

// The centre of the strongly red pixels (a JPEG blurs the marker's edges).
std::optional<QPointF> redCentre(const QImage &image)
{
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60) {
                sx += x;
                sy += y;
                ++n;
            }
        }
    }
    return n == 0 ? std::nullopt : std::optional<QPointF>(QPointF(sx / n, sy / n));
}

class PresetTest : public SimFixture {
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        if (HasFatalFailure())
            return;
        for (const auto &device : sim->usb().devices()) {
            if (auto found = device->findInterface(uvc::kVideoClass, uvc::kVideoControlSubclass))
                control = std::move(found);
        }
        ASSERT_TRUE(control);
    }

    UsbResult setCur(int unit, int selector, QByteArray data)
    {
        UsbControlRequest r;
        r.requestType = uvc::kRequestTypeSet;
        r.request = uvc::SET_CUR;
        r.value = uint16_t(selector << 8);
        r.index = uint16_t(unit << 8 | control->number());
        r.length = uint16_t(data.size());
        r.data = data.data();
        return control->controlRequest(r);
    }
    UsbResult preset(PresetMode mode, int number)
    {
        const char command[] = {char(mode), char(number & 0xFF), char(number >> 8 & 0xFF)};
        return setCur(kPresetUnit, kPresetSelector, QByteArray(command, 3));
    }
    UsbResult moveTo(int32_t pan, int32_t tilt)
    {
        const UsbResult result = setCur(1, 14, le32(pan));
        return result == UsbResult::Success ? setCur(1, 15, le32(tilt)) : result;
    }

    QImage nextFrame(int width, int height)
    {
        QImage frame;
        auto session = sim->capture().createSession();
        session->addInput(sim->capture().devices().front());
        session->setOutput({width, height, PixelFormat::BGRA32, true});
        session->setFrameHandler([&](const VideoFrame &f) {
            if (frame.isNull())
                frame = QImage(f.planes[0], f.width, f.height, int(f.bytesPerRow[0]), QImage::Format_ARGB32).copy();
        });
        session->startRunning();
        EXPECT_TRUE(waitFor([&] { return !frame.isNull(); }));
        return frame;
    }

    // Runs one chunked preset-image transfer as the camera layer does: the
    // first request names the preset, each further one asks for the next chunk.
    // Returns the replies.
    std::vector<QByteArray> fetchImage(int preset, int maxReplies = 1000)
    {
        std::shared_ptr<HidDevice> hid;
        sim->hid().startMatching(kMakerVendorId);
        for (const auto &device : sim->hid().devices()) {
            if (device->productId() == 2848)
                hid = device;
        }
        EXPECT_TRUE(hid);
        if (!hid)
            return {};
        std::mutex mutex;
        std::vector<QByteArray> replies;
        EXPECT_EQ(hid->open(), 0u);
        hid->setInputReportHandler([&](const uint8_t *data, size_t length) {
            std::lock_guard<std::mutex> lock(mutex);
            replies.emplace_back(reinterpret_cast<const char *>(data), int(length));
        });
        QByteArray request(510, '\0');
        request[0] = 8;
        request[1] = char(kImageCode);
        request[3] = char(preset);
        for (int i = 0; i < maxReplies; ++i) {
            hid->setReport(HidReportType::Output, 0, reinterpret_cast<const uint8_t *>(request.constData()),
                           size_t(request.size()));
            std::lock_guard<std::mutex> lock(mutex);
            if (replies.size() != size_t(i + 1) || le16(replies.back(), 2) == le16(replies.back(), 4) ||
                le16(replies.back(), 2) == 0xEEEE)
                break;
            request[2] = 1;
            request[3] = 0;
        }
        hid->close();
        return replies;
    }

    static QByteArray assemble(const std::vector<QByteArray> &replies)
    {
        QByteArray image;
        for (size_t i = 0; i < replies.size(); ++i) {
            const QByteArray &r = replies[i];
            EXPECT_EQ(r.size(), 512);
            EXPECT_EQ(uint8_t(r[0]), 9);
            EXPECT_EQ(uint8_t(r[1]), kImageCode);
            EXPECT_EQ(le16(r, 2), int(i + 1));
            EXPECT_EQ(le16(r, 4), int(replies.size()));
            image += r.mid(8, le16(r, 6));
        }
        return image;
    }

    std::unique_ptr<UsbInterface> control;
};

TEST_F(PresetTest, RecallPutsTheSavedPositionBackInTheNextFrame)
{
    constexpr int kW = 320, kH = 180;
    ASSERT_EQ(moveTo(170, 90), UsbResult::Success);  // right, top
    ASSERT_EQ(preset(Save, 1), UsbResult::Success);
    ASSERT_EQ(moveTo(-170, -30), UsbResult::Success);  // left, bottom
    const auto away = redCentre(nextFrame(kW, kH));
    ASSERT_TRUE(away);
    EXPECT_NEAR(away->x(), kW * 0.1, 2.0);

    ASSERT_EQ(preset(Recall, 1), UsbResult::Success);
    const auto back = redCentre(nextFrame(kW, kH));
    ASSERT_TRUE(back);
    EXPECT_NEAR(back->x(), kW * 0.9, 2.0);
    EXPECT_NEAR(back->y(), kH * 0.1, 2.0);
    EXPECT_EQ(sim->uvcValue("ptz-camera", 1, 14), le32(170));

    const QStringList lines = journalLines().filter("req=SET_CUR unit=5 sel=18");
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains("len=3 result=success data=000100")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains("len=3 result=success data=010100")) << lines[1].toStdString();
}

TEST_F(PresetTest, CommandsThatCannotBeCarriedOutStallAndMoveNothing)
{
    ASSERT_EQ(moveTo(100, 0), UsbResult::Success);
    ASSERT_EQ(preset(Save, 300), UsbResult::Success);  // 16-bit number: 2c 01
    ASSERT_EQ(moveTo(-100, 0), UsbResult::Success);

    EXPECT_EQ(preset(Recall, 44), UsbResult::Stall) << "44 is 2c 00, not 300";
    EXPECT_EQ(preset(PresetMode(3), 300), UsbResult::Stall) << "unknown mode";
    EXPECT_EQ(setCur(kPresetUnit, kPresetSelector, QByteArray(2, char(Recall))), UsbResult::Stall)
        << "a write without the preset number's high byte";
    EXPECT_EQ(sim->uvcValue("ptz-camera", 1, 14), le32(-100));

    ASSERT_EQ(preset(Clear, 300), UsbResult::Success);
    EXPECT_EQ(preset(Recall, 300), UsbResult::Stall);
    EXPECT_EQ(preset(Clear, 300), UsbResult::Success) << "clearing twice is harmless";
    EXPECT_EQ(sim->uvcValue("ptz-camera", 1, 14), le32(-100));
}

TEST_F(PresetTest, PresetImageIsAJpegOfTheStoredView)
{
    ASSERT_EQ(moveTo(170, -30), UsbResult::Success);  // right, bottom
    ASSERT_EQ(preset(Save, 2), UsbResult::Success);
    ASSERT_EQ(moveTo(-170, 90), UsbResult::Success);  // the live picture is elsewhere

    const std::vector<QByteArray> replies = fetchImage(2);
    ASSERT_GT(replies.size(), 1u) << "the image takes several chunks";
    const QByteArray jpeg = assemble(replies);
    ASSERT_TRUE(jpeg.startsWith("\xFF\xD8"));
    const QImage image = QImage::fromData(jpeg, "JPEG");
    ASSERT_FALSE(image.isNull());
    const auto centre = redCentre(image);
    ASSERT_TRUE(centre);
    EXPECT_NEAR(centre->x(), image.width() * 0.9, 3.0);
    EXPECT_NEAR(centre->y(), image.height() * 0.9, 3.0);
    EXPECT_EQ(journalLines().filter("kind=hid report=input id=9 dir=in len=512").size(), int(replies.size()));
}

TEST_F(PresetTest, PresetImageOfAnUnknownPresetIsADeviceError)
{
    const std::vector<QByteArray> replies = fetchImage(7);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(uint8_t(replies[0][1]), kImageCode);
    EXPECT_EQ(le16(replies[0], 2), 0xEEEE);
}

TEST_F(PresetTest, PresetControlNeedsRoomForModeAndNumber)
{
    QString error;
    EXPECT_FALSE(sim::SimBackend::fromJson(R"({"devices": [{"id": "c", "kind": "camera", "productId": 2848, "locationId": 1,
        "formats": [{"width": 640, "height": 360, "subtype": "dmb1"}],
        "uvc": {"presetControl": {"unit": 5, "selector": 18},
                "controls": [{"unit": 5, "selector": 18, "size": 2}]}}]})", &error));
    EXPECT_TRUE(error.contains("presetControl")) << error.toStdString();
}

}  // namespace
}  // namespace vuridev::test
