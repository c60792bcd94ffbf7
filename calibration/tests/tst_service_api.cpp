// The HTTP/JSON interface through the real server and manager over
// simulated cameras: actions and their replies, the status machine, static
// files, the MJPEG stream and the camera operations behind the debug actions.

#include "ACHttpServer.h"
#include "MjpegServer.h"
#include "silentflood.h"
#include "ServiceWorld.h"
#include "IfZivuAutoCalibration.h"
#include "UiZivuACAuto.h"
#include "UiZivuACAutoManager.h"

#include "qtwait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <list>
#include <memory>

namespace {

using vuritest::waitFor;

struct Reply {
    int status = 0;
    QByteArray head;
    QByteArray body;
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

class ServiceApi : public ::testing::Test {
protected:
    void SetUp() override
    {
        world = servicetest::installWorld();
        ASSERT_TRUE(docRoot.isValid());
    }

    void TearDown() override
    {
        server.reset();
        manager.reset();
        vuridev::setDeviceBackend(std::make_unique<vuridev::sim::SimBackend>());
    }

    void plugCamera(int n, const QString &serial, int panRaw = 0)
    {
        QString error;
        ASSERT_TRUE(world->plug(servicetest::cameraDevice(n, serial, panRaw), &error)) << error.toStdString();
    }

    void startService(const QStringList &serials = {}, bool debug = false)
    {
        manager = std::make_unique<UiZivuACAutoManager>(4, serials, debug, QStringLiteral("ja"));
        manager->setPorts(0, 0);
        server = std::make_unique<ACHttpServer>(manager.get());
        server->setDocRoot(docRoot.path() + QStringLiteral("/VuriAC"));
        ASSERT_TRUE(server->start(0));
    }

    Reply send(const QByteArray &request, quint16 port = 0)
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port ? port : server->port());
        EXPECT_TRUE(waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
        socket.write(request);
        QByteArray data;
        waitFor([&] {
            data += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        }, 30000);
        data += socket.readAll();
        Reply reply;
        const int split = data.indexOf("\r\n\r\n");
        reply.head = data.left(split);
        reply.body = data.mid(split + 4);
        reply.status = reply.head.split(' ').value(1).toInt();
        return reply;
    }

    Reply get(const QByteArray &target, const QByteArray &headers = {})
    {
        return send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n");
    }

    QJsonObject action(const QByteArray &target) { return get(target).json(); }

    vuridev::sim::SimBackend *world = nullptr;
    QTemporaryDir docRoot;
    std::unique_ptr<UiZivuACAutoManager> manager;
    std::unique_ptr<ACHttpServer> server;
};

TEST_F(ServiceApi, StatusLanguageAndCloseOpenNoCamera)
{
    plugCamera(1, "SN1");
    startService();
    for (const QByteArray target : {"/getappstatus", "/misc?action=getappstatus", "/misc?action=GETAPPSTATUS"}) {
        const QJsonObject status = action(target);
        EXPECT_EQ(status.value("AppStatus").toString(), "IDLE") << target.constData();
        EXPECT_EQ(status.value("Mode").toString(), "none");
        EXPECT_EQ(status.value("CameraCount").toInt(), 0);
        EXPECT_TRUE(status.value("Result").toBool());
    }
    const QJsonObject lang = action("/getlang");
    EXPECT_EQ(lang.value("Lang").toString(), "ja");
    EXPECT_EQ(lang.value("DefaultLang").toString(), "en_us");
    EXPECT_EQ(lang.value("SupportedLangs").toArray().size(), 6);
    EXPECT_TRUE(action("/closeapp").value("Result").toBool());
    EXPECT_TRUE(manager->channels().empty());
}

TEST_F(ServiceApi, ActionsAndReplies)
{
    plugCamera(1, "SN1", 306000);
    plugCamera(2, "SN2");
    startService();
    const QJsonObject list = action("/getcameralist");
    EXPECT_TRUE(list.value("Result").toBool());
    EXPECT_EQ(list.value("Mode").toString(), "multi");
    const QJsonArray cameras = list.value("Cameras").toArray();
    ASSERT_EQ(cameras.size(), 2);
    EXPECT_EQ(cameras.at(0).toObject().value("Id").toString(), "zud1");
    EXPECT_EQ(cameras.at(1).toObject().value("Label").toString(), "ZUD2");
    EXPECT_EQ(cameras.at(1).toObject().value("CameraSN").toString(), "SN2");
    EXPECT_GT(cameras.at(0).toObject().value("MjpegPort").toInt(), 0);

    const struct { const char *target; bool result; const char *reason; const char *key; const char *value; } rows[] = {
        {"/getappstatus", true, "OK", "AppStatus", "IDLE"},
        {"/getacstatus?camidx=ZUD2", true, "OK", "AutoStatus", "NONE"},
        {"/getacstatus?zud=1", true, "OK", "CameraId", "zud1"},
        {"/getacstatus?camidx=all", false, "ERROR_UNSUPPORTED_CAMERA_TARGET", "AppStatus", "IDLE"},
        {"/getacstatus?camidx=zud4", false, "ERROR_CAMERA_NOT_FOUND", "AppStatus", "IDLE"},
        {"/favicon.ico", false, "ERROR_UNSUPPORTED_ACTION", "CameraId", "zud1"},
        {"/getacresult?camidx=2", false, "ERROR_NOT_COMPLETED", "CameraSN", "SN2"},
        {"/getacresult", false, "ERROR_NOT_COMPLETED", "Mode", "multi"},
        {"/debuggetptz?camidx=9", false, "ERROR_CAMERA_NOT_FOUND", "AppStatus", "IDLE"},
        {"/debugsetptzratio?pan=1&tilt=2", false, "ERROR_BAD_PARAMETER", "Reason", "ERROR_BAD_PARAMETER"},
        {"/debugsetptzratio?pan=1&tilt=2&zoom=10&framing=x", false, "ERROR_BAD_PARAMETER", "Reason", "ERROR_BAD_PARAMETER"},
        {"/stopac?camidx=all", true, "OK", "AppStatus", "IDLE"},
    };
    for (const auto &row : rows) {
        const Reply reply = get(row.target);
        EXPECT_EQ(reply.status, 200) << row.target;
        EXPECT_TRUE(reply.head.contains("Content-Type: application/json")) << row.target;
        const QJsonObject json = reply.json();
        EXPECT_EQ(json.value("Result").toBool(), row.result) << row.target;
        EXPECT_EQ(json.value("Reason").toString(), QLatin1String(row.reason)) << row.target;
        EXPECT_EQ(json.value(QLatin1String(row.key)).toVariant().toString(), QLatin1String(row.value)) << row.target;
    }
    // getacstatus of a fresh camera made an engine with an empty run.
    const QJsonObject status = action("/getacstatus?camidx=zud1");
    EXPECT_EQ(status.value("QrCount").toInt(), 0);
    EXPECT_TRUE(status.value("QrStatus").toArray().isEmpty());
    EXPECT_EQ(status.value("CurrentDevOrder").toInt(), -1);
    EXPECT_FALSE(status.value("BurstMode").toBool());
}

TEST_F(ServiceApi, DebugPtzReadsAndWritesTheCamera)
{
    plugCamera(1, "SN1", 306000);
    startService();
    const QJsonObject ptz = action("/debuggetptz");
    ASSERT_TRUE(ptz.value("Result").toBool()) << QJsonDocument(ptz).toJson().constData();
    EXPECT_EQ(ptz.value("Pan").toDouble(), 84.0);
    EXPECT_EQ(ptz.value("Tilt").toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(ptz.value("Zoom").toDouble(), 2.5);
    EXPECT_EQ(ptz.value("Zoom0p1").toInt(), 25);

    const QJsonObject set = action("/debugsetptzratio?camidx=zud1&pan=-3&tilt=5&zoom=20");
    EXPECT_TRUE(set.value("Result").toBool());
    EXPECT_EQ(set.value("Framing").toInt(), 1);
    EXPECT_EQ(world->uvcValue("cam1", 9, 5)->toHex(' '), "fd ff ff ff 05 00 00 00 14 00 00 00 01 00 00 00");

    // A camera that stops answering: the ratio command is tried three times
    // and then reported as failed, with its values still echoed.
    vuridev::sim::UvcFault fault;
    fault.unit = 9;
    fault.selector = 5;
    fault.kind = vuridev::sim::FaultKind::NotResponding;
    fault.count = 3;
    ASSERT_TRUE(world->injectUvcFault("cam1", fault));
    const QJsonObject refused = action("/debugsetptzratio?pan=7&tilt=1&zoom=10&framing=0");
    EXPECT_FALSE(refused.value("Result").toBool());
    EXPECT_EQ(refused.value("Reason").toString(), "ERROR_SET_PTZ_RATIO_FAILED");
    EXPECT_EQ(refused.value("Pan").toInt(), 7);
    EXPECT_EQ(refused.value("Framing").toInt(), 0);
    EXPECT_TRUE(action("/debugsetptzratio?pan=7&tilt=1&zoom=10&framing=0").value("Result").toBool());

    // Relative moves and the zoom ratio option go to the same camera.
    UiZivuACAuto *channel = manager->channels().front();
    channel->setPTZRelative("SN1", 0, 0, 0);
    EXPECT_EQ(world->uvcValue("cam1", 5, 27)->toHex(' '), "00 01 00 01");
    EXPECT_EQ(world->uvcValue("cam1", 5, 28)->toHex(' '), "00 00 01");
    channel->setPTZValue("SN1", 8, -2);
    EXPECT_EQ(world->uvcValue("cam1", 5, 27)->toHex(' '), "00 01 ff 01");
    EXPECT_TRUE(channel->setUSBCmd("SN1", "HIDVO", "ptz_z_ratio_s", "30", ""));
    EXPECT_FLOAT_EQ(channel->readCurrentZoomRatio(), 3.0f);
    // Another camera's serial, or an unsupported command type, is refused.
    EXPECT_FALSE(channel->setUSBCmd("sn1", "HIDVO", "ptz_z_ratio", "10", ""));
    EXPECT_FALSE(channel->setUSBCmd("SN1", "UVC", "ptz_z_ratio", "10", ""));
    float pan = 0;
    EXPECT_FALSE(channel->getPTZValue("SN2", &pan, nullptr, nullptr));

    // A zoom option of 0 means the camera has no HID zoom ratio: the UVC
    // zoom control (raw 100) gives 1.0, and the channel's own read fails.
    EXPECT_TRUE(channel->setUSBCmd("SN1", "HIDVO", "ptz_z_ratio_s", "0", ""));
    const QJsonObject uvcZoom = action("/debuggetptz?camidx=zud1");
    EXPECT_DOUBLE_EQ(uvcZoom.value("Zoom").toDouble(), 1.0);
    EXPECT_EQ(uvcZoom.value("Zoom0p1").toInt(), 10);
    EXPECT_LT(channel->readCurrentZoomRatio(), 0.0f);
}

TEST_F(ServiceApi, WithoutItsHidInterfaceOptionWritesFail)
{
    QJsonObject camera = servicetest::cameraDevice(1, "SN1");
    camera.remove("hid");
    QString error;
    ASSERT_TRUE(world->plug(camera, &error)) << error.toStdString();
    startService();
    ASSERT_TRUE(manager->initialize());
    UiZivuACAuto *channel = manager->channels().front();
    // Nothing was sent, so nothing was acknowledged.
    EXPECT_FALSE(channel->setUSBCmd("SN1", "HIDVO", "ptz_z_ratio", "10", ""));
    EXPECT_LT(channel->readCurrentZoomRatio(), 0.0f);
    const QJsonObject ptz = action("/debuggetptz");
    EXPECT_TRUE(ptz.value("Result").toBool());
    EXPECT_DOUBLE_EQ(ptz.value("Zoom").toDouble(), 1.0);  // from the UVC zoom control
}

TEST_F(ServiceApi, CalibrationStatusWords)
{
    plugCamera(1, "SN1");
    startService({}, true);
    ASSERT_TRUE(manager->initialize());
    UiZivuACAuto *channel = manager->channels().front();
    channel->ensureZivuAC();
    IfZivuAutoCalibration *engine = channel->engine();
    engine->resetAutoStatus(5);
    engine->setAutoScanStatus(ZivuStatusDetecting2x);
    const int qr[] = {2, 3, 7, 8, 9};
    for (int i = 0; i < 5; ++i)
        engine->setQrAutoStatus(i, qr[i]);
    QJsonObject status = action("/getacstatus");
    EXPECT_EQ(status.value("AutoStatus").toString(), "DETECTING_2X");
    EXPECT_EQ(status.value("QrCount").toInt(), 5);
    EXPECT_EQ(status.value("QrStatus").toArray(),
              QJsonArray({"DETECTING", "DETECTING", "NOT_POSITIONED", "NOT_LEVEL", "UNKNOWN"}));
    EXPECT_EQ(status.value("DevOrderOrient").toArray(), QJsonArray({-1, -1, -1, -1, -1}));
    EXPECT_TRUE(status.value("PositioningStage").toString().isEmpty());
    EXPECT_FALSE(status.contains("DetQrBoxes"));

    // A target being positioned shows at its device order, with the stage
    // and, in debug mode, the detector's boxes.
    ZiviriCoord identity;
    identity.DevOrder = 2;
    identity.Orient = 3;
    identity.Ver = 1;
    engine->setCurrentPositioningIdentity(identity);
    engine->setCurrentPositioningStage("identify");
    engine->addNotLevelDevOrder(4);
    engine->setDebugDetBoxes({cv::Rect(10, 20, 30, 40)}, 0);
    status = action("/getacstatus");
    EXPECT_EQ(status.value("AutoStatus").toString(), "POSITIONING");
    EXPECT_EQ(status.value("PositioningStage").toString(), "identify");
    EXPECT_EQ(status.value("CurrentDevOrder").toInt(), 2);
    EXPECT_EQ(status.value("CurrentVer").toInt(), 1);
    EXPECT_EQ(status.value("DevOrderStatus").toArray(),
              QJsonArray({"NONE", "POSITIONING", "NONE", "NOT_LEVEL", "NONE"}));
    EXPECT_EQ(status.value("DevOrderOrient").toArray().at(1).toInt(), 3);
    EXPECT_EQ(status.value("DetQrBoxes").toArray().at(0).toObject().value("H").toInt(), 40);
    EXPECT_EQ(status.value("DetQrTracked").toInt(), 0);
    EXPECT_EQ(status.value("DetFrameW").toInt(), 1920);

    // The engine's DONE ends the channel's run in this very reply.
    engine->setAutoScanStatus(ZivuStatusDone);
    status = action("/getacstatus");
    EXPECT_EQ(status.value("AutoStatus").toString(), "DONE");
    EXPECT_EQ(status.value("CameraStatus").toString(), "IDLE");
    EXPECT_TRUE(channel->isDone());
    const QJsonObject result = action("/getacresult?camidx=1");
    EXPECT_FALSE(result.value("Result").toBool());
    EXPECT_EQ(result.value("Reason").toString(), "ERROR_NOT_COMPLETED");
    EXPECT_EQ(result.value("Count").toInt(), 0);
}

TEST_F(ServiceApi, CameraSelectionErrorsAndRecovery)
{
    plugCamera(1, "SN1");
    startService({"SN1", "SN9"});
    const QJsonObject list = action("/getcameralist");
    EXPECT_FALSE(list.value("Result").toBool());
    EXPECT_EQ(list.value("Reason").toString(), "ERROR_CAMERA_SN_NOT_FOUND");
    const QJsonObject status = action("/getappstatus");
    EXPECT_TRUE(status.value("Result").toBool());
    EXPECT_EQ(status.value("AppStatus").toString(), "ERROR");
    EXPECT_EQ(status.value("Reason").toString(), "ERROR_CAMERA_SN_NOT_FOUND");

    plugCamera(2, "SN9");
    const QJsonObject again = action("/getcameralist");
    EXPECT_TRUE(again.value("Result").toBool());
    EXPECT_EQ(again.value("Cameras").toArray().at(1).toObject().value("CameraSN").toString(), "SN9");
    EXPECT_EQ(action("/getappstatus").value("AppStatus").toString(), "IDLE");
}

TEST_F(ServiceApi, AtMostThreeCamerasAndOnlyServedStreams)
{
    for (int n = 1; n <= 4; ++n)
        plugCamera(n, QStringLiteral("SN%1").arg(n));
    // The first stream's port is taken: a stream nobody serves is not
    // advertised, the cameras count as not opened.
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    startService();
    manager->setPorts(0, holder.serverPort());
    EXPECT_EQ(action("/getcameralist").value("Reason").toString(), "ERROR_OPEN_CAMERA_FAILED");
    EXPECT_EQ(action("/getappstatus").value("Reason").toString(), "ERROR_OPEN_CAMERA_FAILED");

    manager->setPorts(0, 0);
    const QJsonObject list = action("/getcameralist");
    const QJsonArray cameras = list.value("Cameras").toArray();
    ASSERT_EQ(cameras.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(cameras.at(i).toObject().value("CameraSN").toString(), QStringLiteral("SN%1").arg(i + 1));
    EXPECT_EQ(list.value("Mode").toString(), "multi");
    EXPECT_EQ(action("/getappstatus").value("AppStatus").toString(), "IDLE");
}

TEST_F(ServiceApi, NoCameraIsAnError)
{
    startService();
    EXPECT_EQ(action("/getcameralist").value("Reason").toString(), "ERROR_NO_CAMERA");
    EXPECT_EQ(action("/getappstatus").value("AppStatus").toString(), "ERROR");
    EXPECT_EQ(action("/startac?camidx=all").value("Reason").toString(), "ERROR_CAMERA_NOT_FOUND");
}

TEST_F(ServiceApi, StartWithoutDetectorModelEndsInPrepareError)
{
    qputenv("VURI_RESOURCES_DIR", docRoot.path().toUtf8());
    plugCamera(1, "SN1");
    startService();
    const QJsonObject start = action("/startac?camidx=all");
    EXPECT_TRUE(start.value("Result").toBool());
    EXPECT_EQ(start.value("AppStatus").toString(), "PREPARING");
    // A second start while preparing succeeds without effect.
    EXPECT_TRUE(action("/startac").value("Result").toBool());
    ASSERT_TRUE(waitFor([&] { return manager->appStatus() == UiZivuACAutoManager::ERROR; }, 30000));
    const QJsonObject status = action("/getappstatus");
    EXPECT_EQ(status.value("Reason").toString(), "ERROR_PREPARE_FAILED");
    // The failed run was stopped on every camera.
    EXPECT_EQ(status.value("Cameras").toArray().at(0).toObject().value("CameraStatus").toString(), "IDLE");
    // The start moved the camera to its start position first.
    EXPECT_EQ(world->uvcValue("cam1", 9, 5)->toHex(' '), "00 00 00 00 00 00 00 00 0a 00 00 00 01 00 00 00");
    qunsetenv("VURI_RESOURCES_DIR");
}

TEST_F(ServiceApi, RequestLinesMethodsAndOrigins)
{
    plugCamera(1, "SN1");
    startService();
    const Reply options = send("OPTIONS /anything HTTP/1.1\r\n\r\n");
    EXPECT_EQ(options.status, 200);
    EXPECT_TRUE(options.body.isEmpty());
    for (const char *line : {"Access-Control-Allow-Methods: GET, OPTIONS", "Access-Control-Allow-Headers: Content-Type",
                             "Cache-Control: no-cache, no-store", "Connection: close", "Access-Control-Allow-Origin: "})
        EXPECT_TRUE(options.head.contains(line)) << line;

    const Reply post = send("POST /getappstatus HTTP/1.1\r\n\r\n");
    EXPECT_EQ(post.status, 405);
    EXPECT_EQ(post.json().value("Reason").toString(), "ERROR_METHOD_NOT_ALLOWED");
    const Reply bare = send("GET\r\n\r\n");
    EXPECT_EQ(bare.status, 400);
    EXPECT_EQ(bare.json().value("Reason").toString(), "ERROR_BAD_REQUEST");
    EXPECT_EQ(send("GET /" + QByteArray(9000, 'a') + " HTTP/1.1\r\n").status, 400);

    // Pages of other sites, and other host names, may not use the service.
    EXPECT_EQ(get("/closeapp", "Origin: http://evil.example\r\n").status, 403);
    EXPECT_EQ(send("GET /closeapp HTTP/1.1\r\nHost: rebound.example:80\r\n\r\n").status, 403);
    const Reply ui = get("/getappstatus", "Origin: http://localhost:36680\r\n");
    EXPECT_EQ(ui.status, 200);
    EXPECT_TRUE(ui.head.contains("Access-Control-Allow-Origin: http://localhost:36680"));
}

TEST_F(ServiceApi, StaticFilesStayInsideTheDocumentRoot)
{
    QDir root(docRoot.path());
    root.mkpath("VuriAC/sub");
    root.mkpath("VuriAC-old");
    auto write = [&](const QString &name, const QByteArray &data) {
        QFile file(root.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    };
    write("VuriAC/VuriAC.html", "<html>page</html>");
    write("VuriAC/sub/VuriAC.html", "<html>sub</html>");
    write("VuriAC/logo.PNG", "png");
    write("VuriAC/raw", "raw");
    write("VuriAC-old/secret.txt", "secret");
    write("secret.txt", "secret");
    ASSERT_TRUE(QFile::link(root.filePath("VuriAC-old"), root.filePath("VuriAC/old")));
    plugCamera(1, "SN1");
    startService();

    const struct { const char *target; int status; const char *type; const char *body; } rows[] = {
        {"/", 200, "text/html; charset=utf-8", "<html>page</html>"},
        {"/?action=getappstatus", 200, "text/html; charset=utf-8", "<html>page</html>"},
        {"/VuriAC", 200, "text/html; charset=utf-8", "<html>page</html>"},
        {"/VuriAC/sub", 200, "text/html; charset=utf-8", "<html>sub</html>"},
        {"/VuriAC/logo.PNG", 200, "image/png", "png"},
        {"/VuriAC/raw", 200, "application/octet-stream", "raw"},
        {"/VuriAC/../secret.txt", 403, "text/plain", "Forbidden"},
        {"/VuriAC/%2e%2e/secret.txt", 403, "text/plain", "Forbidden"},
        {"/VuriAC/old/secret.txt", 404, "text/plain", "Not Found"},
        {"/VuriAC/missing.js", 404, "text/plain", "Not Found"},
    };
    for (const auto &row : rows) {
        const Reply reply = get(row.target);
        EXPECT_EQ(reply.status, row.status) << row.target;
        EXPECT_TRUE(reply.head.contains(QByteArray("Content-Type: ") + row.type)) << row.target;
        EXPECT_EQ(reply.body, QByteArray(row.body)) << row.target;
    }
    // A web page request opens the cameras.
    EXPECT_EQ(manager->channels().size(), 1u);
}

TEST_F(ServiceApi, StreamCarriesJpegFrames)
{
    plugCamera(1, "SN1");
    startService();
    const int port = action("/getcameralist").value("Cameras").toArray().at(0).toObject().value("MjpegPort").toInt();
    ASSERT_GT(port, 0);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    ASSERT_TRUE(waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    socket.write("GET /stream HTTP/1.1\r\n\r\n");
    QByteArray data;
    ASSERT_TRUE(waitFor([&] {
        data += socket.readAll();
        return data.count("--zizizezizivaruz\r\n") >= 2;
    }, 30000));
    EXPECT_TRUE(data.startsWith("HTTP/1.0 200 OK\r\n"));
    EXPECT_TRUE(data.contains("Content-Type: multipart/x-mixed-replace; boundary=zizizezizivaruz\r\n"));
    const int part = data.indexOf("--zizizezizivaruz\r\n");
    const int bodyStart = data.indexOf("\r\n\r\n", part) + 4;
    EXPECT_TRUE(data.mid(part, bodyStart - part).contains("Content-Type: image/jpeg"));
    EXPECT_EQ(uint8_t(data.at(bodyStart)), 0xFF);
    EXPECT_EQ(uint8_t(data.at(bodyStart + 1)), 0xD8);
}

// Connections that send nothing, far more than a server has places: the
// server holds its places at most, a request made meanwhile is answered (the
// HTTP server's refusal counts), and a request after them is served.
TEST_F(ServiceApi, ConnectionsThatSendNothingHoldOnlyTheServersPlaces)
{
    plugCamera(1, "SN1");
    startService();
    const int streamPort =
        action("/getcameralist").value("Cameras").toArray().at(0).toObject().value("MjpegPort").toInt();
    ASSERT_GT(streamPort, 0);
    const QByteArray refusal = "HTTP/1.1 503 too many connections\r\n";
    const struct {
        const char *server;
        quint16 port;
        int places;
        QByteArray request;
        QByteArray meanwhile; // what the request made during the flood gets
        QByteArray silentGet; // what the connections past the places get
    } rows[] = {
        // Newcomers past the places are refused.
        {"HTTP", server->port(), ACHttpServer::kMaxConnections, "GET /getappstatus HTTP/1.1\r\n\r\n", "HTTP/1.1 ",
         refusal},
        // Newcomers end the oldest silent connection: a viewer gets its stream.
        {"stream", quint16(streamPort), MjpegServer::kMaxConnections, "GET /stream HTTP/1.1\r\n\r\n",
         "HTTP/1.0 200 OK\r\n", QByteArray()},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.server);
        const int flood = 4 * row.places;
        int most = 0;
        {
            vuritest::SilentFlood silent(row.port, flood,
                                            [&] { most = std::max(most, vuritest::serverEnds(row.port)); });
            ASSERT_EQ(silent.size(), flood);
            EXPECT_TRUE(waitFor([&] {
                most = std::max(most, vuritest::serverEnds(row.port));
                return silent.closedWith(row.silentGet) >= flood - row.places;
            })) << silent.closedWith();
            // Refused ones linger a moment to take their refusal.
            EXPECT_LE(most, row.places + quarlo::ConnectionGate::maxLingeringConnections);
            const QByteArray reply = vuritest::exchange(row.port, row.request, row.meanwhile);
            EXPECT_TRUE(reply.startsWith(row.meanwhile)) << reply.left(200).constData();
        }
        // Their places are given back as they go.
        EXPECT_TRUE(waitFor([&] { return vuritest::serverEnds(row.port) == 0; }));
    }
    EXPECT_EQ(get("/getappstatus").status, 200);
    const QByteArray stream = vuritest::exchange(quint16(streamPort), "GET /stream HTTP/1.1\r\n\r\n",
                                                    "--zizizezizivaruz\r\n");
    EXPECT_TRUE(stream.startsWith("HTTP/1.0 200 OK\r\n"));
    EXPECT_TRUE(stream.contains("--zizizezizivaruz\r\n"));
}

// Request heads no client sends, or not in time: a line longer than 8 KB
// sent whole with its end is refused (the HTTP server answers 400, the
// stream ends the connection), the stream reads lines without a request line
// up to 8 KB in all and then ends the connection, and a head sent a byte at
// a time is cut when the server's time is up, counted from the connection's
// start, before it is whole. A viewer past the stream's places, all
// streaming, gets a 503.
TEST_F(ServiceApi, HeadsTooLongOrTooSlowAndViewersPastTheStreamsPlacesAreTurnedAway)
{
    plugCamera(1, "SN1");
    startService();
    const quint16 streamPort =
        quint16(action("/getcameralist").value("Cameras").toArray().at(0).toObject().value("MjpegPort").toInt());
    ASSERT_GT(streamPort, 0);
    const QByteArray restOfHead = " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const QByteArray longLine = QByteArray(7998, 'x') + "\r\n";
    enum class Send { Whole, Trickled, Endless };
    const struct Row {
        const char *name;
        quint16 port;
        QByteArray request;
        Send how;
        QByteArray reply; // what comes back before the close
    } rows[] = {
        {"HTTP, 9 KB line", server->port(), "GET /" + QByteArray(9 * 1024, 'a') + restOfHead, Send::Whole,
         "HTTP/1.1 400 "},
        {"HTTP, 60 KB line", server->port(), "GET /" + QByteArray(60 * 1024, 'a') + restOfHead, Send::Whole,
         "HTTP/1.1 400 "},
        {"HTTP, a byte every 100 ms", server->port(), "GET /getappstatus?" + QByteArray(200, 'a') + restOfHead,
         Send::Trickled, QByteArray()},
        {"stream, 9 KB line", streamPort, "GET /" + QByteArray(9 * 1024, 'a') + restOfHead, Send::Whole, QByteArray()},
        {"stream, 60 KB line", streamPort, "GET /" + QByteArray(60 * 1024, 'a') + restOfHead, Send::Whole,
         QByteArray()},
        {"stream, two 8,000-byte lines, then a request line", streamPort,
         longLine + longLine + "GET /stream" + restOfHead, Send::Whole, QByteArray()},
        {"stream, 8,000-byte lines without end", streamPort, longLine.repeated(8), Send::Endless, QByteArray()},
        {"stream, a byte every 100 ms", streamPort, "GET /stream?" + QByteArray(200, 'a') + restOfHead,
         Send::Trickled, QByteArray()},
    };
    // What an endless sender may get into the connection before its end:
    // the kernel's buffers, never what the server would read into memory.
    const qint64 endlessBound = 16 << 20;
    struct Client {
        QTcpSocket socket;
        QByteArray received;
        int sent = 0;
        qint64 written = 0;
    };
    std::list<Client> clients;
    QTimer trickle;
    for (const Row &row : rows) {
        clients.emplace_back();
        Client *c = &clients.back();
        QObject::connect(&c->socket, &QIODevice::readyRead, [c] { c->received += c->socket.readAll(); });
        c->socket.connectToHost(QHostAddress::LocalHost, row.port);
        switch (row.how) {
        case Send::Whole:
            c->socket.write(row.request);
            break;
        case Send::Trickled:
            QObject::connect(&trickle, &QTimer::timeout, [c, &row] {
                if (c->sent < row.request.size() && c->socket.state() == QAbstractSocket::ConnectedState)
                    c->socket.write(row.request.mid(c->sent++, 1));
            });
            break;
        case Send::Endless:
            QObject::connect(&c->socket, &QTcpSocket::bytesWritten, [c, &row, endlessBound](qint64 n) {
                c->written += n;
                if (c->socket.bytesToWrite() == 0 && c->written <= endlessBound &&
                    c->socket.state() == QAbstractSocket::ConnectedState)
                    c->socket.write(row.request);
            });
            c->socket.write(row.request);
            break;
        }
    }
    trickle.start(100);
    auto client = clients.begin();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(waitFor([&] { return client->socket.state() == QAbstractSocket::UnconnectedState; }));
        client->received += client->socket.readAll();
        EXPECT_TRUE(row.reply.isEmpty() ? client->received.isEmpty() : client->received.startsWith(row.reply))
            << client->received.left(200).constData();
        if (row.how == Send::Trickled) {
            EXPECT_LE(client->sent, row.request.indexOf('\n')) << "cut before its request line was whole";
        }
        EXPECT_LE(client->written, endlessBound);
        ++client;
    }

    std::list<QTcpSocket> viewers;
    for (int i = 0; i < MjpegServer::kMaxConnections; ++i) {
        viewers.emplace_back();
        viewers.back().connectToHost(QHostAddress::LocalHost, streamPort);
        viewers.back().write("GET /stream HTTP/1.1\r\n\r\n");
        ASSERT_TRUE(waitFor([&] { return viewers.back().peek(17) == "HTTP/1.0 200 OK\r\n"; }));
    }
    EXPECT_EQ(vuritest::exchange(streamPort, "GET /stream HTTP/1.1\r\n\r\n"), quarlo::httpOverloadReply());
    for (QTcpSocket &viewer : viewers)
        EXPECT_EQ(viewer.state(), QAbstractSocket::ConnectedState);
}

TEST_F(ServiceApi, PreviewThrottleStreamsEverySecondFrame)
{
    plugCamera(1, "SN1");
    startService();
    ASSERT_TRUE(manager->initialize());
    UiZivuACAuto *channel = manager->channels().front();
    ASSERT_TRUE(world->unplug("cam1"));  // from here on only the frames below arrive

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, channel->mjpegPort());
    ASSERT_TRUE(waitFor([&] { return client.state() == QAbstractSocket::ConnectedState; }));
    client.write("GET /stream HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(waitFor([&] { return client.bytesAvailable() > 0; }));
    waitFor([] { return false; }, 200);
    client.readAll();

    channel->setMultiCameraThrottleEnabled(true);
    const int counterBefore = channel->acFrameCounter();
    for (char tag : {'A', 'B', 'C', 'D', 'E'})
        channel->onCameraFrame(QByteArray("\xFF\xD8") + tag + QByteArray("\xFF\xD9"), 1, 1);
    QByteArray data;
    waitFor([&] {
        data += client.readAll();
        return data.count("--zizizezizivaruz") >= 3;
    }, 30000);
    waitFor([] { return false; }, 100);
    data += client.readAll();
    EXPECT_EQ(data.count("Content-Length: 5"), 3);
    EXPECT_TRUE(data.contains("\xFF\xD8" "A"));
    EXPECT_FALSE(data.contains("\xFF\xD8" "B"));
    EXPECT_TRUE(data.contains("\xFF\xD8" "C"));
    EXPECT_FALSE(data.contains("\xFF\xD8" "D"));
    EXPECT_TRUE(data.contains("\xFF\xD8" "E"));
    // Without a run no frame reaches the engine.
    EXPECT_EQ(channel->acFrameCounter(), counterBefore);
}

} // namespace
