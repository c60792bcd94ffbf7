// Reply objects, start-up options, frame encoding, option texts and the
// burst plan: the service's pieces that need no camera.

#include "AcThrottlePlan.h"
#include "CgiResponseBuilder.h"
#include "IfCameraImpMac.h"
#include "ServiceOptions.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QRegularExpression>

#include <opencv2/imgcodecs.hpp>

namespace {

TEST(ReplyObjects, ReasonsAreNormalisedToErrorWords)
{
    const struct { const char *in, *out; } cases[] = {
        {"", "ERROR_UNKNOWN"},   {"   ", "ERROR_UNKNOWN"},   {"OK", "ERROR_UNKNOWN"},
        {" ERROR_NO_CAMERA ", "ERROR_NO_CAMERA"},            {"error_x", "ERROR_error_x"},
        {"ok", "ERROR_ok"},      {"timeout", "ERROR_timeout"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CgiResponseBuilder::normalizeErrorReason(QString::fromLatin1(c.in)), QLatin1String(c.out)) << c.in;
}

TEST(ReplyObjects, ShapesAndTextForm)
{
    EXPECT_EQ(CgiResponseBuilder::baseObject(true, QStringLiteral("ERROR_X")).value("Reason").toString(), "OK");
    const QJsonObject camera = CgiResponseBuilder::cameraObject(false, QStringLiteral("nope"), "zud1", "Cam", "SN",
                                                                36691, "http://x", 4, QString());
    EXPECT_FALSE(camera.contains("CameraStatus"));
    EXPECT_EQ(camera.value("MjpegPort").toInt(), 36691);
    EXPECT_EQ(camera.value("Reason").toString(), "ERROR_nope");
    const QString text = CgiResponseBuilder::toJson(CgiResponseBuilder::closeAppObject());
    EXPECT_TRUE(QRegularExpression(R"(^\{"Key":"\d{8}_\d{6}","Reason":"OK","Result":true\}$)").match(text).hasMatch())
        << text.toStdString();
}

ServiceOptions parseOk(const QStringList &args)
{
    ServiceOptions options;
    const auto parsed = ServiceOptions::parse(QStringList{"VuriACApp"} + args, &options);
    EXPECT_EQ(parsed.outcome, ServiceOptions::Outcome::Run) << args.join(' ').toStdString();
    return options;
}

TEST(StartupOptions, SerialPrePass)
{
    const struct { QStringList args; QStringList serials; } cases[] = {
        {{"-sn1", "A", "--sn2=B"}, {"A", "B"}},
        {{"--sn3=X"}, {"X"}},
        {{"-sn1", "A", "--sn2", "A"}, {"A"}},
        {{"--sn1=A", "--sn2=B", "--sn3=C", "---sn1=D"}, {"A", "B", "C"}},
        {{"--sn2="}, {}},
        {{"--no-browser", "-sn1"}, {}},
        {{"-sn1", "--sn2", "B"}, {"B"}},
        {{"--sn1", " A ", "--no-browser", "--qrnum", "3"}, {"A"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseOk(c.args).cameraSNs, c.serials) << c.args.join(' ').toStdString();
}

TEST(StartupOptions, ValuesAreRepairedAndFlagsRead)
{
    EXPECT_EQ(parseOk({}).qrTargetCount, 4);
    EXPECT_EQ(parseOk({}).language, "en_us");
    EXPECT_FALSE(parseOk({}).noBrowser);
    const struct { const char *qrnum; int count; } counts[] = {{"3", 3}, {"9", 5}, {"0", 4}, {"-2", 4}, {"x", 4}, {" 2 ", 2}};
    for (const auto &c : counts)
        EXPECT_EQ(parseOk({"--qrnum", c.qrnum}).qrTargetCount, c.count) << c.qrnum;
    const struct { const char *lang, *result; } langs[] = {{"ZH-TW", "zh_tw"}, {" ja ", "ja"}, {"de", "en_us"}};
    for (const auto &c : langs)
        EXPECT_EQ(parseOk({"--lang", c.lang}).language, QLatin1String(c.result)) << c.lang;
    const ServiceOptions flags = parseOk({"--no-browser", "--debug", "--console", "--http-port", "0"});
    EXPECT_TRUE(flags.noBrowser);
    EXPECT_TRUE(flags.debug);
    EXPECT_EQ(flags.httpPort, 0);
}

TEST(StartupOptions, UnknownSerialSlotsAndHelpEndTheProcess)
{
    for (const char *bad : {"--sn4=A", "--sn0=A", "--SN1=A", "--sn12=A", "--bogus"}) {
        ServiceOptions options;
        EXPECT_EQ(ServiceOptions::parse({"VuriACApp", bad}, &options).outcome, ServiceOptions::Outcome::Error) << bad;
    }
    ServiceOptions options;
    EXPECT_EQ(ServiceOptions::parse({"VuriACApp", "-h"}, &options).outcome, ServiceOptions::Outcome::Help);
    EXPECT_FALSE(parseSerialOption("sn1"));
    int slot = 0;
    QString value;
    EXPECT_TRUE(parseSerialOption("---sn3=", &slot, &value));
    EXPECT_EQ(slot, 3);
    EXPECT_TRUE(value.isEmpty());
}

TEST(OptionCommands, RequestTextsKeepTheirShapeAndEscapeInput)
{
    EXPECT_EQ(optionSetRequest("ptz_z_ratio", "25", false), R"({"optName":"ptz_z_ratio","optData":25})");
    EXPECT_EQ(optionSetRequest("ptz_z_ratio", "25", true), R"({"optName":"ptz_z_ratio","optData":"25"})");
    EXPECT_EQ(optionSetRequest("name", "abc", false), R"({"optName":"name","optData":"abc"})");
    // Input cannot add members to the device command.
    EXPECT_EQ(optionSetRequest(R"(a","x":"1)", R"(v"\)", true), R"({"optName":"a\",\"x\":\"1","optData":"v\"\\"})");
    EXPECT_EQ(optionGetRequest("ptz_z_ratio_s"), R"({"optName":"ptz_z_ratio_s"})");
}

TEST(OptionCommands, IntegerRepliesAreParsed)
{
    const struct { const char *reply; bool ok; int value; } cases[] = {
        {R"({"ptz_z_ratio_s":25})", true, 25},
        {R"({"ptz_z_ratio_s":"ERROR"})", false, 0},
        {R"({"ptz_z_ratio_s":error})", false, 0},
        {R"({"optName":"ptz_z_ratio_s","value":25})", false, 0},
        {"", false, 0},
        {R"({"x": -3 })", true, -3},
    };
    for (const auto &c : cases) {
        int value = 0;
        EXPECT_EQ(parseOptionIntReply(c.reply, &value), c.ok) << c.reply;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.reply;
        }
    }
}

TEST(OptionCommands, DiagnosticsSwitchReadsTheEnvironmentEveryTime)
{
    const struct { const char *value; bool on; } cases[] = {{" On ", true}, {"verbose", true}, {"1", true},
                                                            {"2", false}, {"enabled", false}, {"", false}};
    for (const auto &c : cases) {
        qputenv("TOVOACAPP_PTZ_DIAG", c.value);
        EXPECT_EQ(ptzDiagnosticsEnabled(), c.on) << c.value;
    }
    qunsetenv("TOVOACAPP_PTZ_DIAG");
    EXPECT_FALSE(ptzDiagnosticsEnabled());
}

TEST(FrameEncoding, RawLayoutsBecomeJpegAndJpegPassesThrough)
{
    const int w = 64, h = 32;
    std::vector<unsigned char> bgra(size_t(w * h * 4), 0);
    for (int i = 0; i < w * h; ++i)
        bgra[size_t(i * 4 + 2)] = 255;  // red
    const QByteArray jpeg = encodeMacFrameToJpeg(bgra.data(), w, h, w * 4, MacFramePayload::Bgra32, 150);
    ASSERT_TRUE(looksLikeJpegFrame(reinterpret_cast<const unsigned char *>(jpeg.constData()), jpeg.size()));
    const cv::Mat decoded = cv::imdecode(std::vector<uchar>(jpeg.begin(), jpeg.end()), cv::IMREAD_COLOR);
    ASSERT_EQ(decoded.cols, w);
    EXPECT_GT(decoded.at<cv::Vec3b>(h / 2, w / 2)[2], 200);
    EXPECT_LT(decoded.at<cv::Vec3b>(h / 2, w / 2)[0], 50);

    // A JPEG is copied as it is.
    const QByteArray copy = encodeMacFrameToJpeg(reinterpret_cast<const unsigned char *>(jpeg.constData()), w, h,
                                                 jpeg.size(), MacFramePayload::Argb32, 85);
    EXPECT_EQ(copy, jpeg);
    // A stride shorter than a row, or NV12 of odd width, gives nothing.
    EXPECT_TRUE(encodeMacFrameToJpeg(bgra.data(), w, h, w * 3, MacFramePayload::Bgra32, 85).isEmpty());
    EXPECT_TRUE(encodeMacFrameToJpeg(bgra.data(), w - 1, h, w * h * 2, MacFramePayload::Nv12, 85).isEmpty());
    EXPECT_TRUE(encodeMacFrameToJpeg(nullptr, w, h, w * 4, MacFramePayload::Bgra32, 85).isEmpty());
}

TEST(CameraLayer, ExtensionUnitsFollowTheModel)
{
    EXPECT_EQ(extensionUnitId("Vuri RH61 Pro3", 1), 5);
    EXPECT_EQ(extensionUnitId("Vuri RH61 Pro3", 8), 9);
    EXPECT_EQ(extensionUnitId("Vuri RH45", 1), 4);
    EXPECT_EQ(extensionUnitId("Vuri TL46", 8), 8);
    EXPECT_EQ(extensionUnitId("Vuri TL46 Pro", 8), 9);
    EXPECT_EQ(extensionUnitId("Vuri RH63HI", 1), 5);
    EXPECT_EQ(extensionUnitId("Vuri PX11", 11), 9);
    EXPECT_EQ(extensionUnitId("Vuri RH61", 12), -1);
}

TEST(CameraLayer, TargetCameraFilter)
{
    EXPECT_TRUE(IfCameraImpMac::isTargetCamera({"Vuri RH61", "1", "0x1", 2848}));
    EXPECT_FALSE(IfCameraImpMac::isTargetCamera({"Vuri microphone", "1", "0x1", 2848}));
    EXPECT_FALSE(IfCameraImpMac::isTargetCamera({"ZIVU63", "1", "0x1", 2544}));
    EXPECT_FALSE(IfCameraImpMac::isTargetCamera({"Vuri RH61", "1", "0x1", 0}));
    EXPECT_FALSE(IfCameraImpMac::isTargetCamera({"Vuri RH61", "1", "", 2848}));
}

TEST(BurstPlan, OwnershipAndDivisors)
{
    const QStringList ids = {"zud1", "zud2", "zud3"};
    const QSet<QString> all = {"zud1", "zud2", "zud3"};
    const struct {
        QSet<QString> running, requesters;
        QString owner;
        int n;
        QString newOwner;
        std::vector<int> divisors;
    } cases[] = {
        {{}, {}, "", 1, "", {7, 7, 7}},
        {{}, {}, "", 2, "", {10, 10, 10}},
        {all, {}, "", 3, "", {15, 15, 15}},
        {all, {"zud2", "zud3"}, "", 3, "zud2", {30, 10, 30}},
        {all, {"zud1", "zud2"}, "zud2", 3, "zud2", {30, 10, 30}},   // an owner keeps its burst
        {all, {"zud1"}, "zud2", 3, "zud1", {10, 30, 30}},           // released: next requester takes over
        {{"zud1", "zud2"}, {"zud1"}, "", 2, "zud1", {7, 30, 10}},    // not running: the plain divisor
        {{"zud2"}, {"zud1"}, "", 2, "", {10, 10, 10}},               // a preparing camera cannot own
    };
    for (const auto &c : cases) {
        const AcThrottlePlan plan = planAcThrottle(ids, c.running, c.requesters, c.owner, c.n);
        EXPECT_EQ(plan.owner, c.newOwner);
        EXPECT_EQ(plan.divisors, c.divisors) << c.newOwner.toStdString();
    }
}

} // namespace
