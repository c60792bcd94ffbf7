// The service's capture: the format chosen for the startup rate with its
// log lines, the camera's JPEG handed through untouched, raw 4:2:0 when no
// format fits, and the running program's stream carrying the camera's own
// JPEG bytes.

#include "ServiceWorld.h"
#include "ServiceZud.h"

#include "qtwait.h"
#include "testenv.h"

#include <vuridevices/capture.h>
#include <vuridevices/sim.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QMutex>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <atomic>

namespace {

using vuritest::waitFor;

// Log lines of the process while a test runs.
QMutex gLinesMutex;
QStringList gLines;
QtMessageHandler gPrevious = nullptr;

void collect(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    {
        QMutexLocker locker(&gLinesMutex);
        gLines << text;
    }
    if (gPrevious)
        gPrevious(type, context, text);
}

QStringList linesWith(const QString &tag)
{
    QMutexLocker locker(&gLinesMutex);
    return gLines.filter(tag);
}

QJsonObject cameraWithFormats(int n, const QJsonArray &formats)
{
    QJsonObject camera = servicetest::cameraDevice(n, QStringLiteral("SN%1").arg(n));
    camera.insert(QStringLiteral("formats"), formats);
    return camera;
}

QJsonObject format(int width, const char *subtype, double fps, double minFps = 0)
{
    QJsonObject f{{"width", width}, {"height", width * 9 / 16}, {"subtype", subtype}, {"fps", fps}};
    if (minFps > 0)
        f.insert(QStringLiteral("minFps"), minFps);
    return f;
}

struct Delivered {
    std::atomic<int> count{0};
    QMutex mutex;
    QByteArray first;
    MacFramePayload layout = MacFramePayload::Jpeg;
    int bytes = 0;
};
Delivered *gDelivered = nullptr;

void onFrame(const unsigned char *data, int, int, int bytes, MacFramePayload layout, int)
{
    QMutexLocker locker(&gDelivered->mutex);
    if (gDelivered->count++ == 0) {
        gDelivered->first = QByteArray(reinterpret_cast<const char *>(data),
                                       layout == MacFramePayload::Jpeg || layout == MacFramePayload::Nv12 ? bytes : 4);
        gDelivered->layout = layout;
        gDelivered->bytes = bytes;
    }
}

// One JPEG the simulated camera delivers at the capture size, read through a
// capture session of its own.
QByteArray cameraJpeg(vuridev::DeviceBackend &backend)
{
    const auto devices = backend.capture().devices();
    if (devices.empty())
        return {};
    std::unique_ptr<vuridev::CaptureSession> session = backend.capture().createSession();
    if (!session->addInput(devices.front()))
        return {};
    session->setOutput({1920, 1080, vuridev::PixelFormat::JPEG, true});
    QByteArray jpeg;
    session->setFrameHandler([&jpeg](const vuridev::VideoFrame &frame) {
        if (jpeg.isEmpty())
            jpeg = QByteArray(reinterpret_cast<const char *>(frame.planes[0]), frame.dataSize);
    });
    session->startRunning();
    waitFor([&jpeg] { return !jpeg.isEmpty(); }, 30000);
    session->stopRunning();
    return jpeg;
}

class ServiceCapture : public ::testing::Test {
protected:
    void SetUp() override
    {
        world = servicetest::installWorld();
        gDelivered = &delivered;
        {
            QMutexLocker locker(&gLinesMutex);
            gLines.clear();
        }
        gPrevious = qInstallMessageHandler(collect);
    }
    void TearDown() override
    {
        zud.reset();
        qInstallMessageHandler(gPrevious);
        vuridev::setDeviceBackend(std::make_unique<vuridev::sim::SimBackend>());
    }

    // Plugs the camera, starts its stream at the startup rate and waits for a frame.
    void startCamera(int n, const QJsonArray &formats, int startupFps)
    {
        QString error;
        ASSERT_TRUE(world->plug(cameraWithFormats(n, formats), &error)) << error.toStdString();
        const QList<ZudDeviceInfo> devices = ServiceZud::deviceList();
        ASSERT_FALSE(devices.isEmpty());
        zud = std::make_unique<ServiceZud>(0);
        ASSERT_TRUE(zud->setDevice(devices.first().uniqueId));
        zud->setStartupFrameRate(startupFps);
        ASSERT_EQ(zud->setVideoCallback(onFrame, 7), 0);
        ASSERT_EQ(zud->startVideoStream(1920, 1080), 0);
        ASSERT_TRUE(waitFor([this] { return delivered.count > 0; }, 30000));
    }

    std::shared_ptr<vuridev::CaptureDevice> capture() const
    {
        return vuridev::deviceBackend().capture().devices().front();
    }

    vuridev::sim::SimBackend *world = nullptr;
    std::unique_ptr<ServiceZud> zud;
    Delivered delivered;
};

TEST_F(ServiceCapture, StartupRateChoosesTheFittingMotionJpegRange)
{
    struct Case {
        const char *name;
        QJsonArray formats;
        int startupFps;
        double activeFps;
        const char *selected;  // expected items of the "selected" line
        bool fallbackLine;     // "reason=startup-fps-unavailable"
    };
    const Case cases[] = {
        {"target 15 takes the 15 range", {format(1920, "dmb1", 30), format(1920, "dmb1", 15)}, 15, 15,
         "fourcc= dmb1 minFps= 15 maxFps= 15 startupTargetFps= 15 startupProfile= three-or-more "
         "activeMinDurationValue= 1 activeMinDurationTimescale= 15 activeMinFps= 15",
         false},
        {"target 30 takes the 30 range", {format(1920, "dmb1", 30), format(1920, "dmb1", 15)}, 30, 30,
         "fourcc= dmb1 minFps= 30 maxFps= 30 startupTargetFps= 30 startupProfile= normal", false},
        {"14.8 is within a quarter of 15", {format(1920, "dmb1", 14.8)}, 15, 14.8, "maxFps= 14.8", false},
        {"14.7 is not", {format(1920, "dmb1", 14.7)}, 15, 14.7, "fourcc= dmb1", true},
        {"a fitting 420v beats a missing dmb1", {format(1920, "dmb1", 60, 50), format(1920, "420v", 30)}, 30, 30,
         "fourcc= 420v", false},
        {"a range fits anywhere inside", {format(1920, "dmb1", 30, 5)}, 15, 30,
         "minFps= 5 maxFps= 30 startupTargetFps= 15", false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ++n;
        delivered.count = 0;
        startCamera(n, c.formats, c.startupFps);
        const QStringList selected = linesWith(QStringLiteral("[VuriACApp][MJPEG] selected"));
        ASSERT_EQ(selected.size(), 1);
        EXPECT_TRUE(selected.first().contains(QLatin1String(c.selected))) << selected.first().toStdString();
        EXPECT_EQ(selected.first().contains(QLatin1String("fallback420v= true")),
                  QString(c.name).contains(QLatin1String("420v")));
        EXPECT_EQ(linesWith(QStringLiteral("reason=startup-fps-unavailable")).size(), c.fallbackLine ? 1 : 0);
        EXPECT_DOUBLE_EQ(capture()->activeFrameRate(), c.activeFps);
        // Whatever the device's format, the output asks for JPEG.
        EXPECT_EQ(delivered.layout, MacFramePayload::Jpeg);
        EXPECT_TRUE(delivered.first.startsWith("\xFF\xD8"));
        zud.reset();
        ASSERT_TRUE(world->unplug(QStringLiteral("cam%1").arg(n)));
        QMutexLocker locker(&gLinesMutex);
        gLines.clear();
    }
}

TEST_F(ServiceCapture, CameraJpegIsHandedOnByteForByte)
{
    // Each test its own camera: the per-device lines are once per process.
    startCamera(8, {format(1920, "dmb1", 10)}, 30);
    const QByteArray expected = cameraJpeg(*world);
    ASSERT_TRUE(expected.startsWith("\xFF\xD8"));
    QMutexLocker locker(&delivered.mutex);
    EXPECT_TRUE(delivered.first == expected);
    EXPECT_EQ(delivered.bytes, delivered.first.size());
    const QStringList first = linesWith(QStringLiteral("[VuriACApp][JPEG_OUTPUT] first-sample"));
    ASSERT_EQ(first.size(), 1);
    EXPECT_TRUE(first.first().contains(QLatin1String("subtype= dmb1")));
    EXPECT_TRUE(first.first().contains(QLatin1String("passthrough= true")));
    EXPECT_EQ(linesWith(QStringLiteral("output-request width= 1920 height= 1080 codec=jpeg quality=0.85")).size(), 1);
}

TEST_F(ServiceCapture, NoFormatOfTheCaptureSizeFallsBackToPackedNv12)
{
    startCamera(9, {format(1280, "dmb1", 30), format(640, "420v", 30)}, 30);
    EXPECT_EQ(linesWith(QStringLiteral("reason=no-exact-format width= 1920 height= 1080 fourcc=420v")).size(), 1);
    EXPECT_TRUE(linesWith(QStringLiteral("[VuriACApp][MJPEG] selected")).isEmpty());
    QMutexLocker locker(&delivered.mutex);
    EXPECT_EQ(delivered.layout, MacFramePayload::Nv12);
    EXPECT_EQ(delivered.bytes, 3110400);
    // The device keeps its format.
    EXPECT_EQ(capture()->activeFormat().width, 1280);
}

TEST_F(ServiceCapture, FormatsAreListedOnlyAtTheFirstStartOfADevice)
{
    startCamera(7, {format(1920, "dmb1", 30), format(1280, "dmb1", 30)}, 30);
    EXPECT_EQ(linesWith(QStringLiteral("[VuriACApp][MJPEG] format ")).size(), 2);
    zud->stopVideoStream();
    ASSERT_EQ(zud->startVideoStream(1920, 1080), 0);
    EXPECT_EQ(linesWith(QStringLiteral("[VuriACApp][MJPEG] format ")).size(), 2);
    EXPECT_EQ(linesWith(QStringLiteral("[VuriACApp][MJPEG] selected")).size(), 2);
}

TEST_F(ServiceCapture, ABoundCameraSkipsItsFirstFifteenFramesOnce)
{
    startCamera(5, {format(1920, "dmb1", 60)}, 30);
    QStringList expected;
    for (int left = ServiceZud::kInitialFramesToSkip - 1; left >= 0; --left)
        expected << QStringLiteral("skip frame: %1").arg(left);
    EXPECT_EQ(linesWith(QStringLiteral("skip frame: ")), expected);
    {
        // Nothing of a skipped frame is delivered or logged.
        QMutexLocker locker(&gLinesMutex);
        const int lastSkip = gLines.lastIndexOf(QStringLiteral("skip frame: 0"));
        const int firstSample = gLines.indexOf(QRegularExpression(QStringLiteral(".*first-sample.*")));
        EXPECT_GE(firstSample, 0);
        EXPECT_LT(lastSkip, firstSample);
    }

    // A restarted stream of the same camera delivers from its first frame.
    zud->stopVideoStream();
    const int before = delivered.count;
    ASSERT_EQ(zud->startVideoStream(1920, 1080), 0);
    ASSERT_TRUE(waitFor([&] { return delivered.count > before; }, 30000));
    EXPECT_EQ(linesWith(QStringLiteral("skip frame: ")).size(), ServiceZud::kInitialFramesToSkip);
}

// Standard properties other than pan, tilt and zoom go to the control the
// camera layer's table gives for the model; a control the camera lacks fails.
TEST_F(ServiceCapture, StandardPropertiesWriteTheModelsControls)
{
    QJsonObject camera = cameraWithFormats(3, {format(1920, "dmb1", 30)});
    QJsonObject uvc = camera.value(QStringLiteral("uvc")).toObject();
    QJsonArray controls = uvc.value(QStringLiteral("controls")).toArray();
    controls.append(QJsonObject{{"unit", 2}, {"selector", 2}, {"size", 2}, {"min", 0}, {"max", 255}, {"cur", 128}});
    controls.append(QJsonObject{{"unit", 1}, {"selector", 8}, {"size", 1}, {"min", 0}, {"max", 1}, {"cur", 1}});
    uvc.insert(QStringLiteral("controls"), controls);
    camera.insert(QStringLiteral("uvc"), uvc);
    QString error;
    ASSERT_TRUE(world->plug(camera, &error)) << error.toStdString();
    const QList<ZudDeviceInfo> devices = ServiceZud::deviceList();
    ASSERT_FALSE(devices.isEmpty());
    zud = std::make_unique<ServiceZud>(0);
    ASSERT_TRUE(zud->setDevice(devices.first().uniqueId));

    EXPECT_EQ(zud->setProperty(1, 200), 0);  // brightness
    EXPECT_EQ(world->uvcValue(QStringLiteral("cam3"), 2, 2), QByteArray::fromHex("c800"));
    EXPECT_EQ(zud->setProperty(11, 0x100), 0);  // automatic focus: the low byte only
    EXPECT_EQ(world->uvcValue(QStringLiteral("cam3"), 1, 8), QByteArray::fromHex("00"));
    EXPECT_NE(zud->setProperty(12, 50), 0);  // no exposure control on this camera
    EXPECT_NE(zud->setProperty(15, 1), 0);   // no such property
}

// The running program over a simulated camera: its stream's frames are the
// camera's JPEG bytes.
TEST(ServiceCaptureProgram, StreamFramesAreTheCamerasJpegs)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QJsonObject camera = servicetest::cameraDevice(1, QStringLiteral("SN1"));
    const QString worldPath = dir.filePath(QStringLiteral("world.json"));
    {
        QFile file(worldPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonObject{{"devices", QJsonArray{camera}}}).toJson());
    }
    const int port = vuritest::reservePort();
    ASSERT_GT(port, 0);

    QProcess service;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VURI_DEVICE_SIM"), worldPath);
    env.insert(QStringLiteral("HOME"), dir.path());
    service.setProcessEnvironment(env);
    service.setProcessChannelMode(QProcess::ForwardedChannels);
    service.start(QStringLiteral(VURIACAPP_PATH),
                  {"--no-browser", "--http-port", QString::number(port), "--mjpeg-base-port", "0"});
    ASSERT_TRUE(service.waitForStarted());

    const auto get = [port](const QByteArray &path) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(1000))
            return QByteArray();
        socket.write("GET " + path + " HTTP/1.1\r\n\r\n");
        QByteArray reply;
        while (socket.waitForReadyRead(3000))
            reply += socket.readAll();
        return reply.mid(reply.indexOf("\r\n\r\n") + 4);
    };
    int streamPort = 0;
    ASSERT_TRUE(waitFor([&] {
        const QJsonArray cameras = QJsonDocument::fromJson(get("/getcameralist")).object().value("Cameras").toArray();
        streamPort = cameras.isEmpty() ? 0 : cameras.at(0).toObject().value("MjpegPort").toInt();
        return streamPort > 0;
    }, 60000));

    QTcpSocket stream;
    stream.connectToHost(QHostAddress::LocalHost, quint16(streamPort));
    ASSERT_TRUE(waitFor([&] { return stream.state() == QAbstractSocket::ConnectedState; }, 30000));
    stream.write("GET /stream HTTP/1.1\r\n\r\n");
    QByteArray data;
    ASSERT_TRUE(waitFor([&] {
        data += stream.readAll();
        return data.count("--zizizezizivaruz\r\n") >= 3;
    }, 60000));
    stream.abort();
    get("/misc?action=closeapp");
    if (!service.waitForFinished(30000))
        service.kill();

    // The same camera in this process gives the bytes it encodes.
    auto world = vuridev::sim::SimBackend::fromFile(worldPath, nullptr);
    ASSERT_TRUE(world);
    const QByteArray expected = cameraJpeg(*world);
    ASSERT_TRUE(expected.startsWith("\xFF\xD8"));

    int frames = 0;
    for (int at = data.indexOf("--zizizezizivaruz\r\n"); at >= 0;) {
        const int next = data.indexOf("--zizizezizivaruz\r\n", at + 1);
        if (next < 0)
            break;
        const int body = data.indexOf("\r\n\r\n", at) + 4;
        const QByteArray part = data.mid(body, next - body - 2);  // the part ends with a line end
        EXPECT_EQ(part.size(), expected.size());
        EXPECT_TRUE(part == expected) << "frame " << frames << " differs from the camera's JPEG";
        ++frames;
        at = next;
    }
    EXPECT_GE(frames, 2);
}

} // namespace
