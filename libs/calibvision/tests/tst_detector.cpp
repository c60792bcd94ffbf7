// LibTorch before Qt: Qt's "slots" keyword macro breaks LibTorch's headers.
#include "Effdet.h"
#include "Nms.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "EqrSync.h"
#include "qtwait.h"

namespace {

// Runs one of the fixture scripts with the Python that has LibTorch and
// TorchVision; returns the path of the file it wrote, empty on failure.
QString runFixture(const QTemporaryDir &dir, const char *script, const char *output)
{
    const QString path = dir.filePath(QString::fromLatin1(output));
    const int rc = QProcess::execute(QStringLiteral(VURIAC_TORCH_PYTHON),
                                     {QStringLiteral(VURIAC_FIXTURES "/") + QString::fromLatin1(script), path});
    return rc == 0 && QFile::exists(path) ? path : QString();
}

at::Tensor tensor(const std::vector<float> &values, std::vector<int64_t> shape)
{
    return torch::tensor(values, torch::kFloat32).reshape(shape);
}

void expectRow(const at::Tensor &t, int64_t r, const std::vector<float> &expected)
{
    const at::Tensor c = t.select(0, r).contiguous();
    ASSERT_EQ(size_t(c.numel()), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(c.data_ptr<float>()[i], expected[i], 1e-3) << "row " << r << " column " << i;
}

DetRes detection(uint32_t seq, int type, double score, double lon0, double lon1, double lat0, double lat1)
{
    DetRes d;
    d.seq = seq;
    d.type = type;
    d.score = score;
    d.lonMin = lon0;
    d.lonMax = lon1;
    d.latMin = lat0;
    d.latMax = lat1;
    d.area = (lon1 - lon0) * (lat1 - lat0);
    return d;
}

}  // namespace

TEST(Nms, KeepsWhatTorchvisionKeeps)
{
    QTemporaryDir dir;
    const QString path = runFixture(dir, "nms_reference.py", "nms.json");
    ASSERT_FALSE(path.isEmpty()) << "the torchvision reference could not be made";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonArray cases = QJsonDocument::fromJson(file.readAll()).array();
    ASSERT_GE(cases.size(), 9);
    for (const QJsonValue &value : cases) {
        const QJsonObject c = value.toObject();
        std::vector<float> boxes, scores;
        for (const QJsonValue &b : c["boxes"].toArray())
            for (const QJsonValue &v : b.toArray())
                boxes.push_back(float(v.toDouble()));
        for (const QJsonValue &s : c["scores"].toArray())
            scores.push_back(float(s.toDouble()));
        std::vector<int64_t> expected;
        for (const QJsonValue &k : c["keep"].toArray())
            expected.push_back(k.toInt());
        EXPECT_EQ(vuriac::nms(boxes.data(), scores.data(), int64_t(scores.size()), float(c["iou"].toDouble())),
                  expected)
            << "case with " << scores.size() << " boxes";
    }
}

TEST(Detector, DecodesAgainstTheAnchorsPerCropAndClass)
{
    // Three crops of a 1920 x 1080 frame at model size 270: scale 4, crop
    // offsets 0, 105 and 210 model pixels.
    Effdet det;
    det.init(270, 1920, 1080, CropMode(CROP_START | CROP_CENTER | CROP_END));
    const at::Tensor anchors = tensor({0, 0, 20, 40,   // y1 x1 y2 x2
                                       100, 100, 120, 120,
                                       0, 250, 20, 270},
                                      {1, 3, 4});
    at::Tensor reg = torch::zeros({3, 3, 4});
    reg[0][0] = torch::tensor({0.5f, 0.25f, std::log(2.0f), 0.0f});  // shift and double the height
    at::Tensor cls = torch::zeros({3, 3, 6});
    cls[0][0][2] = 0.9f;   // crop 0, anchor 0: class 2
    cls[0][1][5] = 0.8f;   // crop 0, anchor 1: class 5
    cls[1][0][2] = 0.7f;   // crop 1, anchor 0: class 2, 105 px to the right: no overlap
    cls[2][1][5] = 0.6f;   // crop 2, anchor 1: class 5, 210 px to the right
    cls[1][1][5] = 0.95f;  // crop 1, anchor 1: class 5, 105 px to the right
    cls[2][2][2] = 0.99f;  // crop 2, anchor 2: reaches beyond the frame's right edge
    cls[0][2][1] = 0.5f;   // exactly the threshold: dropped
    cls[1][2][1] = 0.55f;  // crop 1, anchor 2: class 1
    det.post(reg, cls, anchors);

    const at::Tensor boxes = det.boxes();
    ASSERT_EQ(boxes.size(0), 7);
    // Grouped by class in order of first appearance, by score within a class.
    const at::Tensor labels = det.labels();
    const std::vector<int64_t> expectedLabels = {2, 2, 2, 5, 5, 5, 1};
    for (int64_t i = 0; i < 7; ++i)
        EXPECT_EQ(labels[i].item<int64_t>(), expectedLabels[size_t(i)]) << i;
    EXPECT_FLOAT_EQ(det.scores()[0].item<float>(), 0.99f);
    // Crop 2's class-2 box: x 250..270 + 210 model px, times 4, clamped to 1919.
    expectRow(boxes, 0, {1840, 0, 1919, 80});
    // Crop 0 anchor 0: centre (20 + 0.25 * 40, 10 + 0.5 * 20), size 40 x 40.
    expectRow(boxes, 1, {40, 0, 200, 160});
    expectRow(boxes, 2, {420, 0, 580, 80});
}

TEST(Detector, SuppressionRunsAcrossCropsWithinAClassOnly)
{
    Effdet det;
    det.init(270, 1920, 1080, CropMode(CROP_START | CROP_CENTER));  // offsets 0 and 105
    // Anchor 0 at x 100..140 in crop 0 and anchor 1 at x 0..40 in crop 1 land
    // on the same place of the frame.
    const at::Tensor anchors = tensor({0, 100, 40, 140, 0, 0, 40, 40}, {1, 2, 4});
    const at::Tensor reg = torch::zeros({2, 2, 4});
    at::Tensor cls = torch::zeros({2, 2, 3});
    cls[0][0][2] = 0.7f;
    cls[1][1][2] = 0.9f;
    det.post(reg, cls, anchors);
    ASSERT_EQ(det.boxes().size(0), 1);
    EXPECT_FLOAT_EQ(det.scores()[0].item<float>(), 0.9f);

    cls[0][0][2] = 0.0f;
    cls[0][0][1] = 0.7f;  // another class at the same place survives
    det.post(reg, cls, anchors);
    EXPECT_EQ(det.boxes().size(0), 2);

    det.post(reg, torch::zeros({2, 2, 3}), anchors);
    EXPECT_EQ(det.boxes().size(0), 0);
    det.post(at::Tensor(), cls, anchors);
    EXPECT_EQ(det.boxes().size(0), 0);
}

TEST(Detector, InitialRefusesSmallSizesAndUnreadableModels)
{
    QTemporaryDir dir;
    const QString model = runFixture(dir, "make_tiny_detector.py", "tiny.pt");
    ASSERT_FALSE(model.isEmpty());
    Effdet det;
    ASSERT_TRUE(det.initial(model.toStdString(), 256, 1920, 1080, CROP_CENTER));
    // Refusals of the sizes leave the loaded detector ready.
    EXPECT_FALSE(det.initial(model.toStdString(), 255, 1920, 1080, CROP_CENTER));
    EXPECT_FALSE(det.initial(model.toStdString(), 256, 255, 1080, CROP_CENTER));
    EXPECT_FALSE(det.initial("", 256, 1920, 1080, CROP_CENTER));
    EXPECT_TRUE(det.ready());
    EXPECT_FALSE(det.initial(dir.filePath("missing.pt").toStdString(), 256, 1920, 1080, CROP_CENTER));
    EXPECT_FALSE(det.ready());

    // A crop mode without crops loads, but no frame can be run.
    Effdet none;
    ASSERT_TRUE(none.initial(model.toStdString(), 256, 1920, 1080, CropMode(0)));
    EXPECT_EQ(none.inference(1, cv::Mat(1080, 1920, CV_8UC3, cv::Scalar::all(0))), -1);
}

TEST(Equirect, RotationPutsTheFrameCentreAtPanAndTilt)
{
    const cv::Vec3d d = Effdet::sRotation(30, -10) * cv::Vec3d(0, 0, 1);
    EXPECT_NEAR(std::atan2(d[0], d[2]) * Effdet::sRad2Deg, 30, 1e-9);
    EXPECT_NEAR(-std::asin(d[1]) * Effdet::sRad2Deg, -10, 1e-9);
}

TEST(Equirect, MatchNeedsAnOlderObjectOfTheSameClassOverlappingEnough)
{
    const DetRes det = detection(5, 2, 0.9, 0, 10, 0, 10);
    EqrObj base = Effdet::sDet2Eqr(detection(4, 2, 0.9, 5, 15, 0, 10));
    struct Case {
        const char *what;
        EqrObj obj;
        bool match;
    };
    auto changed = [&base](auto edit) {
        EqrObj o = base;
        edit(o);
        return o;
    };
    const std::vector<Case> cases = {
        {"overlapping older object", base, true},
        {"same frame", changed([](EqrObj &o) { o.seq = 5; }), false},
        {"newer frame", changed([](EqrObj &o) { o.seq = 6; }), false},
        {"other class", changed([](EqrObj &o) { o.type = 1; }), false},
        {"touching in longitude", changed([](EqrObj &o) { o.lonMin = 10; o.lonMax = 20; }), false},
        {"touching in latitude", changed([](EqrObj &o) { o.latMin = 10; o.latMax = 20; }), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Effdet::sMatch(det, c.obj, 0.01), c.match) << c.what;
    // Intersection 10 of a union of 1000 is exactly the threshold: no match.
    EqrObj exact = changed([](EqrObj &o) { o.lonMin = 9; o.lonMax = 19; o.area = 910; });
    EXPECT_FALSE(Effdet::sMatch(det, exact, 0.01));
    exact.area = 900;
    EXPECT_TRUE(Effdet::sMatch(det, exact, 0.01));
}

TEST(Equirect, ConvertPlacesBoxesAndMergesObjects)
{
    Effdet det;
    det.init(270, 1920, 1080, CROP_CENTER);
    det.inference(7, cv::Mat());  // no model: fails, but the frame's sequence number is taken
    // One class-5 box centred in the frame: anchor 115..155 square, after the
    // crop offset of 105 model pixels and the scale of 4, is frame 880..1040 x 460..620.
    const at::Tensor anchors = tensor({115, 115, 155, 155}, {1, 1, 4});
    at::Tensor cls = torch::zeros({1, 1, 6});
    cls[0][0][5] = 0.8f;
    det.post(torch::zeros({1, 1, 4}), cls, anchors);
    ASSERT_EQ(det.boxes().size(0), 1);

    const double kx = 2 * std::tan(0.6484) / 1920, ky = 2 * std::tan(0.3927) / 1080;
    std::vector<DetRes> dets;
    std::vector<EqrObj> objects = {Effdet::sDet2Eqr(detection(3, 2, 0.8, -3, 1, -2, 2)),
                                   Effdet::sDet2Eqr(detection(3, 2, 0.6, 1, 3, -1, 3)),
                                   Effdet::sDet2Eqr(detection(3, 1, 0.9, 40, 50, 0, 5))};
    const uint32_t firstId = objects[0].id;
    det.convert(kx, ky, Effdet::sRotation(0, 0), dets, objects);

    ASSERT_EQ(dets.size(), 1u);
    const DetRes &d = dets[0];
    EXPECT_EQ(d.seq, 7u);
    EXPECT_EQ(d.type, 2);  // labels above 2 count as 2
    EXPECT_EQ(std::vector<int>({d.x1, d.y1, d.x2, d.y2}), std::vector<int>({880, 460, 1040, 620}));
    EXPECT_NEAR(d.lonMin, -d.lonMax, 1e-9);
    EXPECT_NEAR(d.latMin, -d.latMax, 1e-9);
    EXPECT_NEAR(d.lonMax, std::atan(80 * kx) * Effdet::sRad2Deg, 0.05);

    // Both class-2 objects merge into the older id, weighted by score squared;
    // the class-1 object stays as it was.
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0].id, firstId);
    EXPECT_EQ(objects[0].seq, 7u);
    const double w[3] = {0.64, 0.64, 0.36};
    const double lonMin = (w[0] * d.lonMin + w[1] * -3 + w[2] * 1) / (w[0] + w[1] + w[2]);
    EXPECT_NEAR(objects[0].lonMin, lonMin, 1e-6);
    EXPECT_NEAR(objects[0].area, objects[0].lonW * objects[0].latH, 1e-9);
    EXPECT_EQ(objects[1].type, 1);

    // The same box at the back of the sphere keeps its width across ±180.
    std::vector<EqrObj> fresh;
    det.convert(kx, ky, Effdet::sRotation(180, 0), dets, fresh);
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_LT(fresh[0].lonW, 10.0);
    EXPECT_GT(fresh[0].id, firstId);
}

class DetectorThread : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        sDir = new QTemporaryDir;
        sModel = runFixture(*sDir, "make_tiny_detector.py", "tiny.pt");
    }
    static void TearDownTestSuite()
    {
        delete sDir;
        sDir = nullptr;
    }

    void SetUp() override
    {
        ASSERT_FALSE(sModel.isEmpty());
        ASSERT_TRUE(eqr.setFov(74.3, 45.0));
        ASSERT_TRUE(eqr.initModule(sModel.toStdString(), 256, 1920, 1080, CROP_CENTER));
    }

    // A grey frame with a red patch that fills one cell of the model's grid:
    // model cell (col, row) of 256 / 32 is 135 frame pixels wide, after the
    // centre crop's 420-pixel offset.
    static cv::Mat redCell(int col, int row)
    {
        cv::Mat frame(1080, 1920, CV_8UC3, cv::Scalar::all(128));
        cv::rectangle(frame, cv::Rect(420 + col * 135, row * 135, 135, 135), cv::Scalar(0, 0, 255), cv::FILLED);
        return frame;
    }

    // Up to 30 s: a sanitizer build under load detects far slower.
    bool waitFor(QSignalSpy &spy, uint seq)
    {
        return vuritest::waitFor(
            [&] {
                return std::any_of(spy.begin(), spy.end(),
                                   [seq](const QList<QVariant> &args) { return args.at(0).toUInt() == seq; });
            },
            30000);
    }

    static QTemporaryDir *sDir;
    static QString sModel;
    EqrSync eqr;
};

QTemporaryDir *DetectorThread::sDir = nullptr;
QString DetectorThread::sModel;

TEST_F(DetectorThread, RefusesFramesOutsideItsRanges)
{
    const cv::Mat frame = redCell(2, 3);
    struct Case {
        const char *what;
        uint32_t seq;
        cv::Mat frame;
        double pan, tilt, zoom;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"pan -180, tilt -90, zoom 1", 1, frame, -180, -90, 1, true},
        {"same sequence number", 1, frame, 0, 0, 1, false},
        {"pan 180, tilt 90, zoom 12", 2, frame, 180, 90, 12, true},
        {"zoom 12.01", 3, frame, 0, 0, 12.01, false},
        {"pan 180.5", 3, frame, 180.5, 0, 1, false},
        {"tilt -90.5", 3, frame, 0, -90.5, 1, false},
        {"zoom 0.99", 3, frame, 0, 0, 0.99, false},
        {"1280 x 720 frame", 3, cv::Mat(720, 1280, CV_8UC3), 0, 0, 1, false},
        {"empty frame", 3, cv::Mat(), 0, 0, 1, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(eqr.inputImage(c.seq, c.frame, c.pan, c.tilt, c.zoom), c.accepted) << c.what;
    EXPECT_FALSE(eqr.setFov(0.5, 45.0));

    eqr.clearEqr();
    EXPECT_TRUE(eqr.inputImage(1, frame, 0, 0, 1));  // any sequence above 0 again

    EqrSync empty;
    EXPECT_FALSE(empty.inputImage(1, frame, 0, 0, 1));  // no detector
}

TEST_F(DetectorThread, DetectsAndTracksAnObjectAcrossFrames)
{
    QSignalSpy results(&eqr, &EqrSync::emitResult);
    eqr.start();

    ASSERT_TRUE(eqr.inputImage(1, redCell(2, 3), 0, 0, 1));
    ASSERT_TRUE(waitFor(results, 1));
    std::vector<DetRes> dets;
    std::vector<EqrObj> objects;
    EXPECT_EQ(eqr.outputResult(dets, objects), 1u);
    ASSERT_EQ(dets.size(), 1u);
    const DetRes d = dets[0];
    EXPECT_EQ(d.type, 2);
    EXPECT_GT(d.score, 0.9);
    EXPECT_NEAR(d.x1, 690, 2);
    EXPECT_NEAR(d.y1, 405, 2);
    EXPECT_NEAR(d.x2, 825, 2);
    EXPECT_NEAR(d.y2, 540, 2);
    EXPECT_LT(d.lonMax, 0);           // left of the frame centre
    EXPECT_NEAR(d.latMin, 0, 0.05);  // its bottom edge on the centre row
    EXPECT_GT(d.latMax, 5);
    ASSERT_EQ(objects.size(), 1u);
    const uint32_t id = objects[0].id;

    // The camera pans by 2 degrees: the same object, seen again, keeps its id.
    ASSERT_TRUE(eqr.inputImage(2, redCell(2, 3), 2, 0, 1));
    ASSERT_TRUE(waitFor(results, 2));
    eqr.outputResult(dets, objects);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0].id, id);
    EXPECT_EQ(objects[0].seq, 2u);

    // A frame without detections is announced; the lists keep the old frame's.
    ASSERT_TRUE(eqr.inputImage(3, cv::Mat(1080, 1920, CV_8UC3, cv::Scalar::all(128)), 0, 0, 1));
    ASSERT_TRUE(waitFor(results, 3));
    EXPECT_EQ(eqr.outputResult(dets, objects), 3u);
    ASSERT_EQ(dets.size(), 1u);
    EXPECT_EQ(dets[0].seq, 2u);

    eqr.clearEqr();
    EXPECT_EQ(eqr.outputResult(dets, objects), 0u);
    EXPECT_TRUE(dets.empty());
    EXPECT_TRUE(objects.empty());

    // A stop wakes the waiting worker at once.
    eqr.stopJob();
    EXPECT_TRUE(eqr.wait(30000));
}

TEST(DetectorThreadLifecycle, EndsAtOnceWithoutAReadyDetector)
{
    EqrSync eqr;
    EXPECT_FALSE(eqr.initModule("/nonexistent/model.pt", 768, 1920, 1080, CROP_CENTER));
    QSignalSpy results(&eqr, &EqrSync::emitResult);
    eqr.start();
    EXPECT_TRUE(eqr.wait(30000));
    EXPECT_EQ(results.count(), 0);
}
