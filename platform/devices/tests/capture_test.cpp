// Capture: the listed cameras, frames that show the camera's position, frame
// rate, pixel layouts, drops, format changes and hot plug.
#include "simfixture.h"

#include <cstring>

#include <QPointF>
#include <QSize>
#include <QJsonDocument>

namespace vuridev::test {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 180;

// The centre of the pure red pixels of a BGRA frame.
std::optional<QPointF> redCentre(const VideoFrame &f)
{
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = 0; y < f.height; ++y) {
        const uint8_t *row = f.planes[0] + y * f.bytesPerRow[0];
        for (int x = 0; x < f.width; ++x) {
            const uint8_t *p = row + 4 * x;
            if (p[0] == 0 && p[1] == 0 && p[2] == 255) {
                sx += x;
                sy += y;
                ++n;
            }
        }
    }
    if (n == 0)
        return std::nullopt;
    return QPointF(sx / n, sy / n);
}

class CaptureTest : public SimFixture {
protected:
    std::shared_ptr<CaptureDevice> camera()
    {
        const auto devices = sim->capture().devices();
        return devices.empty() ? nullptr : devices.front();
    }

    std::unique_ptr<CaptureSession> startSession(PixelFormat format, std::vector<QByteArray> &frames,
                                                 VideoFrame *last = nullptr)
    {
        auto session = sim->capture().createSession();
        EXPECT_TRUE(session->addInput(camera()));
        session->setOutput({kWidth, kHeight, format, true});
        session->setFrameHandler([&frames, last](const VideoFrame &f) {
            EXPECT_EQ(f.width, kWidth);
            EXPECT_EQ(f.height, kHeight);
            frames.emplace_back(reinterpret_cast<const char *>(f.planes[0]), f.bytesPerRow[0] * f.height);
            if (last)
                *last = f;
        });
        session->startRunning();
        return session;
    }

    // Sets the pan through a UVC SET_CUR as the camera layer does.
    UsbResult setPan(int32_t pan)
    {
        for (const auto &device : sim->usb().devices()) {
            auto control = device->findInterface(uvc::kVideoClass, uvc::kVideoControlSubclass);
            if (!control)
                continue;
            UsbControlRequest r;
            r.requestType = uvc::kRequestTypeSet;
            r.request = uvc::SET_CUR;
            r.value = 14 << 8;
            r.index = uint16_t(1 << 8 | control->number());
            r.length = 4;
            r.data = &pan;
            return control->controlRequest(r);
        }
        return UsbResult::NoDevice;
    }

    std::optional<QPointF> centreOfNextFrame()
    {
        std::optional<QPointF> centre;
        bool seen = false;
        auto session = sim->capture().createSession();
        session->addInput(camera());
        session->setOutput({kWidth, kHeight, PixelFormat::BGRA32, true});
        session->setFrameHandler([&](const VideoFrame &f) {
            if (!seen)
                centre = redCentre(f);
            seen = true;
        });
        session->startRunning();
        EXPECT_TRUE(waitFor([&] { return seen; }));
        return centre;
    }
};

TEST_F(CaptureTest, SampleCameraHasTheIdentityTheCameraLayerParses)
{
    auto cam = camera();
    ASSERT_TRUE(cam);
    EXPECT_EQ(cam->uniqueId(), QString::asprintf("0x14200000%04x0b20", kMakerVendorId));
    EXPECT_EQ(cam->modelId(), QString("UVC Camera VendorID_%1 ProductID_2848").arg(kMakerVendorId));
    EXPECT_EQ(cam->localizedName(), "Vuri RH61 Pro3");
    EXPECT_TRUE(cam->isConnected());
    ASSERT_EQ(cam->formats().size(), 4u);
    EXPECT_EQ(cam->formats()[1].subtype, kSubtypeYuv420Video);
    EXPECT_EQ(fourCCText(cam->formats()[0].subtype), "dmb1");

    // The active format changes only under the configuration lock.
    const VideoFormat small = cam->formats()[3];
    EXPECT_FALSE(cam->setActiveFormat(small));
    ASSERT_TRUE(cam->lockForConfiguration());
    EXPECT_TRUE(cam->setActiveFormat(small));
    EXPECT_FALSE(cam->setActiveFormat(VideoFormat{123, 45, kSubtypeMotionJpeg, 30}));
    cam->unlockForConfiguration();
    EXPECT_EQ(cam->activeFormat(), small);
    EXPECT_EQ(sim->capture().authorizationStatus(MediaType::Video), AuthorizationStatus::Authorized);
}

// The whole road: list, pan with SET_CUR, see it in a frame, find it in the journal.
TEST_F(CaptureTest, PanSetOverUvcShowsInTheNextFrameAndTheJournal)
{
    ASSERT_EQ(sim->usb().devices().size(), 3u);
    ASSERT_TRUE(camera());

    const auto before = centreOfNextFrame();
    ASSERT_TRUE(before);
    EXPECT_NEAR(before->x(), kWidth * 0.5, 2.0);  // pan 0 of -170..170

    ASSERT_EQ(setPan(170), UsbResult::Success);
    const auto after = centreOfNextFrame();
    ASSERT_TRUE(after);
    EXPECT_NEAR(after->x(), kWidth * 0.9, 2.0);
    EXPECT_NEAR(after->y(), before->y(), 1.0);  // tilt untouched

    const QStringList lines = journalLines().filter("req=SET_CUR unit=1 sel=14");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains("dev=ptz-camera kind=uvc")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains("dir=out len=4 result=success data=aa000000")) << lines[0].toStdString();
}

TEST_F(CaptureTest, FramesComeAtTheFormatRateAndStopWithTheSession)
{
    // The sample camera runs at 30 frames per second: ten frames take at least
    // nine frame times. (A busy machine may make them slower, never faster.)
    std::vector<QByteArray> frames;
    auto session = startSession(PixelFormat::BGRA32, frames);
    ASSERT_TRUE(waitFor([&] { return !frames.empty(); }));
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(waitFor([&] { return frames.size() >= 11; }, 30000));
    EXPECT_GE(timer.elapsed(), 9 * 1000 / 30 - 15);

    session->stopRunning();
    EXPECT_FALSE(session->isRunning());
    const size_t stopped = frames.size();
    waitFor([] { return false; }, 150);
    EXPECT_EQ(frames.size(), stopped);
}

TEST_F(CaptureTest, PixelLayoutsOfTheMarker)
{
    // Pan 0 of -170..170 and tilt 0 of -30..90 put the marker at (w/2, 0.7 h).
    const QPointF centre(kWidth * 0.5, kHeight * 0.7);
    const int x = int(centre.x()), y = int(centre.y());
    struct Case {
        PixelFormat format;
        int bytesPerPixel;
        QByteArray marker;  // bytes of a red pixel in plane 0
    } cases[] = {{PixelFormat::ARGB32, 4, QByteArray::fromHex("ffff0000")},
                 {PixelFormat::BGRA32, 4, QByteArray::fromHex("0000ffff")},
                 {PixelFormat::YUV420Planar, 1, QByteArray::fromHex("52")}};  // Y of red, video range
    for (const Case &c : cases) {
        std::vector<QByteArray> frames;
        VideoFrame last;
        auto session = startSession(c.format, frames, &last);
        ASSERT_TRUE(waitFor([&] { return !frames.empty(); }));
        const QByteArray &plane = frames.front();
        EXPECT_EQ(plane.mid(y * last.bytesPerRow[0] + x * c.bytesPerPixel, c.marker.size()), c.marker)
            << pixelFormatName(c.format).toStdString();
        if (c.format == PixelFormat::YUV420Planar) {
            EXPECT_EQ(last.planeCount, 3);
            EXPECT_EQ(last.bytesPerRow[1], kWidth / 2);
            EXPECT_EQ(last.planes[2][(y / 2) * (kWidth / 2) + x / 2], 0xF0);  // Cr of red
        }
    }
}

TEST_F(CaptureTest, DroppedFramesReachTheDropHandlerInstead)
{
    ASSERT_TRUE(sim->dropFrames("ptz-camera", 2));
    std::vector<QByteArray> frames;
    int drops = 0;
    auto session = sim->capture().createSession();
    session->addInput(camera());
    session->setOutput({kWidth, kHeight, PixelFormat::BGRA32, true});
    session->setDropHandler([&] { EXPECT_TRUE(frames.empty()); ++drops; });
    session->setFrameHandler([&](const VideoFrame &) { frames.emplace_back(); });
    session->startRunning();
    ASSERT_TRUE(waitFor([&] { return !frames.empty(); }));
    EXPECT_EQ(drops, 2);
}

TEST_F(CaptureTest, FormatChangeIsNotified)
{
    std::vector<VideoFormat> changes;
    QObject::connect(&sim->capture(), &CaptureSystem::formatChanged,
                     [&](const std::shared_ptr<CaptureDevice> &, const VideoFormat &f) { changes.push_back(f); });
    const VideoFormat hd = camera()->formats()[2];
    ASSERT_TRUE(sim->changeFormat("ptz-camera", hd));
    EXPECT_FALSE(sim->changeFormat("ptz-camera", VideoFormat{1, 2, 3, 4}));
    EXPECT_FALSE(sim->changeFormat("speakerphone", hd));
    ASSERT_TRUE(waitFor([&] { return !changes.empty(); }));
    EXPECT_EQ(changes, std::vector<VideoFormat>{hd});
    EXPECT_EQ(camera()->activeFormat(), hd);
}

// Without a size of its own the output gets the size of the active format;
// with one it gets that size whatever the format.
TEST_F(CaptureTest, FramesComeAtTheAskedSizeOrElseTheActiveFormat)
{
    auto cam = camera();
    const VideoFormat small{640, 360, kSubtypeYuv420Video, 30};
    ASSERT_TRUE(cam->lockForConfiguration());
    ASSERT_TRUE(cam->setActiveFormat(small)) << "the sample camera offers 640x360";
    cam->unlockForConfiguration();

    for (const QSize asked : {QSize(0, 0), QSize(1280, 720)}) {
        QSize got;
        auto session = sim->capture().createSession();
        session->addInput(cam);
        session->setOutput({asked.width(), asked.height(), PixelFormat::YUV420Planar, true});
        session->setFrameHandler([&](const VideoFrame &f) { got = QSize(f.width, f.height); });
        session->startRunning();
        ASSERT_TRUE(waitFor([&] { return got.isValid(); }));
        EXPECT_EQ(got, asked.isEmpty() ? QSize(640, 360) : asked);
    }
}

TEST_F(CaptureTest, HotPlugNotifiesEveryPartAndUnpluggedHandlesGoQuiet)
{
    sim->hid().startMatching(kMakerVendorId);
    std::vector<QString> events;
    QObject::connect(&sim->capture(), &CaptureSystem::deviceConnected,
                     [&](const std::shared_ptr<CaptureDevice> &d) { events.push_back("cam+ " + d->uniqueId()); });
    QObject::connect(&sim->capture(), &CaptureSystem::deviceDisconnected,
                     [&](const std::shared_ptr<CaptureDevice> &d) { events.push_back("cam- " + d->uniqueId()); });
    QObject::connect(&sim->hid(), &HidSystem::deviceMatched, [&](const std::shared_ptr<HidDevice> &d) {
        events.push_back(QString("hid+ %1").arg(*d->locationId(), 0, 16));
    });
    QObject::connect(&sim->hid(), &HidSystem::deviceRemoved, [&](const std::shared_ptr<HidDevice> &d) {
        events.push_back(QString("hid- %1").arg(*d->locationId(), 0, 16));
    });
    ASSERT_TRUE(waitFor([&] { return events.size() == 3; }));  // the three sample HID interfaces
    events.clear();

    const QByteArray second = R"({"id": "second", "kind": "camera", "productId": 2608,
        "locationId": "0x14500000", "serialNumber": "SIM2", "name": "Vuri RH61 Pro2",
        "formats": [{"width": 1280, "height": 720, "subtype": "420v", "fps": 15}],
        "uvc": {"controls": [{"unit": 1, "selector": 13, "size": 60, "min": [-170, -30],
                              "max": [170, 90], "role": ["pan", "tilt"]}]},
        "hid": {}})";
    QString error;
    ASSERT_TRUE(sim->plug(QJsonDocument::fromJson(second).object(), &error)) << error.toStdString();
    EXPECT_FALSE(sim->plug(QJsonDocument::fromJson(second).object(), &error));  // twice
    const QString uid = QString::asprintf("0x14500000%04x0a30", kMakerVendorId);
    ASSERT_TRUE(waitFor([&] { return events.size() == 2; }));
    EXPECT_EQ(events, (std::vector<QString>{"cam+ " + uid, "hid+ 14500000"}));
    ASSERT_EQ(sim->capture().devices().size(), 2u);
    auto handle = sim->capture().devices().back();
    auto usb = sim->usb().devices().back();

    events.clear();
    ASSERT_TRUE(sim->unplug("second"));
    EXPECT_FALSE(sim->unplug("second"));
    ASSERT_TRUE(waitFor([&] { return events.size() == 2; }));
    EXPECT_EQ(events, (std::vector<QString>{"cam- " + uid, "hid- 14500000"}));
    EXPECT_FALSE(handle->isConnected());
    EXPECT_EQ(sim->capture().devices().size(), 1u);
    auto control = usb->findInterface(uvc::kVideoClass, uvc::kVideoControlSubclass);
    ASSERT_TRUE(control);
    EXPECT_EQ(control->open(), UsbResult::NoDevice);
}

}  // namespace
}  // namespace vuridev::test
