// The camera facade's newest-frame delivery, and the channel's share of
// frames for the stream and the engine.

#include "IfACCamera.h"

#include "qtwait.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace {

// A back end that only emits frames.
class FrameSource final : public IfCameraImp {
public:
    using IfCameraImp::IfCameraImp;
    QList<IfCameraInfo> availableCameras() override { return {}; }
    bool openFirstCamera(int, int) override { return false; }
    bool openCamera(const IfCameraInfo &, int, int, int) override { return false; }
    void close() override { ++*closes; }
    bool isOpened() const override { return false; }
    QString cameraSN() const override { return QStringLiteral("SN"); }
    QString cameraName() const override { return QString(); }
    bool getPTZValue(QString, float *, float *, float *) override { return false; }
    void setPTZValue(QString, int, int, int) override {}
    void setPTZValue(QString, int, int) override {}
    void setPTZRelative(QString, int, int, int) override {}
    bool setPTZRatio(QString, int, int, int, int) override { return false; }
    bool setUSBCmd(QString, QString, QString, QString, QString) override { return false; }
    bool getOptionInt(QString, int *, QString) override { return false; }
    void deliver(const QByteArray &frame, int width) { emit frameReady(frame, width, 1); }
    int *closes = &ownCloses;

private:
    int ownCloses = 0;
};

TEST(CameraFacade, OnlyTheNewestPendingFrameIsDelivered)
{
    auto *source = new FrameSource;
    IfACCamera camera(source, nullptr);
    QSignalSpy spy(&camera, &IfACCamera::frameReady);
    source->deliver("one", 1);
    source->deliver("two", 2);
    source->deliver("three", 3);
    vuritest::waitFor([] { return false; }, 50);
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy.at(0).at(0).toByteArray(), "three");
    EXPECT_EQ(spy.at(0).at(1).toInt(), 3);

    source->deliver("four", 4);  // after the flush: a new delivery
    source->deliver(QByteArray(), 5);  // an empty frame replaces it and is not emitted
    vuritest::waitFor([] { return false; }, 50);
    EXPECT_EQ(spy.size(), 1);
    source->deliver("five", 5);
    vuritest::waitFor([] { return false; }, 50);
    ASSERT_EQ(spy.size(), 2);
    EXPECT_EQ(spy.at(1).at(0).toByteArray(), "five");
}

TEST(CameraFacade, WithoutBackEndEveryOperationHasItsDefault)
{
    IfACCamera camera(static_cast<IfCameraImp *>(nullptr), nullptr);
    float pan = 7;
    int value = 9;
    EXPECT_TRUE(camera.availableCameras().isEmpty());
    EXPECT_FALSE(camera.openFirstCamera(1920, 1080));
    EXPECT_FALSE(camera.isOpened());
    EXPECT_TRUE(camera.cameraSN().isEmpty());
    EXPECT_FALSE(camera.getPTZValue("", &pan, nullptr, nullptr));
    EXPECT_FALSE(camera.setPTZRatio("", 0, 0, 10, 1));
    EXPECT_FALSE(camera.setUSBCmd("", "HIDVO", "a", "1", ""));
    EXPECT_FALSE(camera.getOptionInt("a", &value, "HIDVO"));
    EXPECT_EQ(pan, 7);
    EXPECT_EQ(value, 9);
}

TEST(CameraFacade, DestructionClosesTheBackEnd)
{
    int closes = 0;
    auto *source = new FrameSource;
    source->closes = &closes;
    QSignalSpy destroyed(source, &QObject::destroyed);
    {
        IfACCamera camera(source, nullptr);
        EXPECT_EQ(closes, 0);
    }
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(destroyed.size(), 1);
}

} // namespace
