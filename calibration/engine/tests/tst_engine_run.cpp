// A whole calibration run over a fake PTZ camera: the scan thread sweeps, the
// detector finds the marker, the positioning thread centres, identifies and
// sizes it, and the target is committed.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QSignalSpy>
#include <QTimer>

#include <atomic>
#include <functional>
#include <cmath>

#include <opencv2/imgcodecs.hpp>

#include "CodeFrames.h"
#include "IfRunZivuACScanThread.h"
#include "IfRunZivuACThread.h"
#include "IfZivuAutoCalibration.h"
#include "LogCapture.h"
#include "ScriptedVision.h"
#include "ZivuACChannel.h"
#include "TestPace.h"
#include "ZivuPace.h"
#include "ZivuScanGeometry.h"

namespace {

// Runs the event loop until done() holds or timeoutMs has passed.
bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// One marker on the wall of a room, seen by a PTZ camera with the view of
// the calibration camera (74.3 x 45 degrees at zoom 1).
struct Room {
    double lon = 18, lat = 8;  // where the marker is, degrees of pan and tilt
    double sizeDeg = 4;        // its angular size

    // The marker's box in the frame for a camera pose; false when not in view.
    bool project(double pan, double tilt, double zoom, cv::Rect2d &box) const
    {
        const double pxPerDegX = zivu::kFrameW / (zivu::kHfov / zoom);
        const double pxPerDegY = zivu::kFrameH / (zivu::kVfov / zoom);
        const double cx = 960 + (lon - pan) * pxPerDegX;
        const double cy = 540 - (lat - tilt) * pxPerDegY;
        const double side = sizeDeg * pxPerDegX;
        box = cv::Rect2d(cx - side / 2, cy - side / 2, side, side);
        return box.x >= 0 && box.y >= 0 && box.x + box.width < 1920 && box.y + box.height < 1080;
    }
};

// The channel as the threads see it, over a simulated camera whose relative
// moves run at a speed that falls with the zoom.
class FakeCamera : public QObject, public ZivuACChannel {
public:
    FakeCamera(IfZivuAutoCalibration *engine, const Room &room)
        : mEngine(engine), mRoom(room), mModules(qrModules("VURI-ROOM-1"))
    {
    }

    // Cleared when the scan thread goes: a positioning run's end handler,
    // queued to the main thread, may come after it.
    IfRunZivuACScanThread *scan = nullptr;
    std::atomic<int> positioningRuns{0};
    std::atomic<int> positioningRunsEnded{0};
    std::atomic<int> failures{0};
    QString serial = QStringLiteral("SN123");

    QString getZIVU81PrimaryZudSN() override { return serial; }
    bool getPTZValue(const QString &, float *pan, float *tilt, float *zoom) override
    {
        QMutexLocker l(&mMutex);
        advance();
        if (pan)
            *pan = float(mPan);
        if (tilt)
            *tilt = float(mTilt);
        if (zoom)
            *zoom = float(mZoom);
        return true;
    }
    float readCurrentZoomRatio() override
    {
        QMutexLocker l(&mMutex);
        advance();
        return float(mZoom);
    }
    bool setPTZRatio(const QString &, int pan, int tilt, int zoomTenths, int) override
    {
        {
            QMutexLocker l(&mMutex);
            advance();
            mPan = pan;
            mTilt = tilt;
            mZoom = zoomTenths / 10.0;
        }
        freshFrame();
        return true;
    }
    bool setUSBCmd(const QString &, const QString &, const QString &, const QString &, const QString &) override
    {
        return true;
    }
    void setPTZValue(const QString &, int type, int value) override
    {
        {
            QMutexLocker l(&mMutex);
            advance();
            if (type == 9)
                mDirZoom = value > 0 ? 1 : value < 0 ? -1 : 0;
        }
        if (value == 0)
            freshFrame();
    }
    void setPTZRelative(const QString &, int dPan, int dTilt, int dZoom) override
    {
        {
            QMutexLocker l(&mMutex);
            advance();
            mDirPan = dPan;
            mDirTilt = dTilt;
            mDirZoom = dZoom;
        }
        if (dPan == 0 && dTilt == 0 && dZoom == 0)
            freshFrame();
    }
    void setRunZivuACBBoxRangeOverride(int, int) override {}
    void resumeRunZivuACScan() override
    {
        if (scan)
            scan->resumeScan();
    }
    void startRunZivuAC() override
    {
        // Called on the scan thread: the run's object lives on the main
        // thread, where its outcome handlers run.
        auto *run = new IfRunZivuACThread(this, mEngine);
        run->moveToThread(thread());
        run->setZoom2Mode(scan->isZoom2Mode());
        connect(run, &IfRunZivuACThread::calibrationSucceeded, this, [this] {
            mSucceeded = true;
            if (scan)
                scan->onQRCodeCalibratedOk();
        });
        connect(run, &QThread::finished, this, [this, run] {
            if (!mSucceeded.exchange(false)) {
                ++failures;
                if (scan)
                    scan->onQRCodeCalibrationFailed(run->skipAngle(), run->notLevel());
            }
            run->deleteLater();
            if (scan)
                scan->resumeScan();
            ++positioningRunsEnded;
        });
        ++positioningRuns;
        run->start();
    }

    // One camera frame to the engine, with the PTZ snapshot.
    void deliverFrame()
    {
        double pan, tilt, zoom;
        {
            QMutexLocker l(&mMutex);
            advance();
            pan = mPan;
            tilt = mTilt;
            zoom = mZoom;
        }
        cv::Mat frame(1080, 1920, CV_8UC3, cv::Scalar(235, 235, 235));
        cv::Rect2d box;
        if (mRoom.project(pan, tilt, zoom, box) && box.width >= 60)
            paintCode(frame, mModules, box);
        std::vector<uchar> jpeg;
        cv::imencode(".jpg", frame, jpeg, {cv::IMWRITE_JPEG_QUALITY, 80});
        mEngine->setPTZ(float(pan), float(tilt), float(zoom));
        mEngine->sendVideoFrame(jpeg.data(), int(jpeg.size()));
    }

    // A camera that has stopped delivers a frame of its new view at once;
    // the thread that moved it waits for that frame, however busy the main
    // thread is.
    void freshFrame()
    {
        if (QThread::currentThread() == thread())
            deliverFrame();
        else
            QMetaObject::invokeMethod(this, [this] { deliverFrame(); }, Qt::BlockingQueuedConnection);
    }

    void pose(double &pan, double &tilt, double &zoom)
    {
        QMutexLocker l(&mMutex);
        advance();
        pan = mPan;
        tilt = mTilt;
        zoom = mZoom;
    }

private:
    // Applies the relative moves for the time they have been running, on the
    // threads' time scale.
    void advance()
    {
        const double seconds = mClock.isValid() ? mClock.restart() * double(kSpeedUp) / 1000.0 : 0;
        if (!mClock.isValid())
            mClock.start();
        mPan += mDirPan * 10.0 / mZoom * seconds;
        mTilt += mDirTilt * 10.0 / mZoom * seconds;
        mZoom = std::clamp(mZoom + mDirZoom * 4.0 * seconds, 1.0, 12.0);
    }

    IfZivuAutoCalibration *mEngine;
    Room mRoom;
    cv::Mat mModules;
    QMutex mMutex;
    QElapsedTimer mClock;
    double mPan = 0, mTilt = 0, mZoom = 1;
    int mDirPan = 0, mDirTilt = 0, mDirZoom = 0;
    std::atomic<bool> mSucceeded{false};
};

// What the scripted analyser makes of the marker.
struct MarkerLook {
    double yaw = 3;
    int ver = 1;
    quint32 extraReason = 0;
};

// The vision workers, the engine and the camera of one channel, with frames
// delivered on the main thread as the service does.
class Bench {
public:
    explicit Bench(const Room &room, MarkerLook look = {}) : room(room), look(look)
    {
        zivu::Pace::setSpeedUp(kSpeedUp);
        engine.setDebugPrefix(QStringLiteral("zud1"));
        engine.beginPrepareAC();
        engine.loadEqrModule();
        engine.finishPrepareAC();
        scriptDetector();
        scriptAnalyser();
        QObject::connect(&frames, &QTimer::timeout, &camera, &FakeCamera::deliverFrame);
        frames.start(40);
    }
    ~Bench()
    {
        frames.stop();
        waitFor([] { return false; }, 50);  // let queued deletions run
        engine.stopAC();
        zivu::Pace::setSpeedUp(1);
    }

    Room room;
    MarkerLook look;
    std::shared_ptr<ScriptedVision> vision = std::make_shared<ScriptedVision>();
    IfZivuAutoCalibration engine{nullptr, vision};
    FakeCamera camera{&engine, room};
    QTimer frames;

private:
    // The detector reports the marker as a QR target whenever it is in view.
    void scriptDetector()
    {
        vision->detector->onInput = [room = room](DetectorScript &d, double pan, double tilt, double zoom) {
            d.objs.clear();
            d.dets.clear();
            cv::Rect2d box;
            if (!room.project(pan, tilt, zoom, box))
                return;
            EqrObj obj;
            obj.id = 7;
            obj.seq = d.lastSeq;
            obj.type = 2;
            obj.score = 0.9;
            obj.lonMin = room.lon - room.sizeDeg / 2;
            obj.lonMax = room.lon + room.sizeDeg / 2;
            obj.latMin = room.lat - room.sizeDeg / 2;
            obj.latMax = room.lat + room.sizeDeg / 2;
            obj.lonCx = room.lon;
            obj.latCy = room.lat;
            obj.lonW = obj.latH = room.sizeDeg;
            DetRes det;
            det.seq = obj.seq;
            det.type = 2;
            det.score = 0.9;
            det.x1 = int(box.x);
            det.y1 = int(box.y);
            det.x2 = int(box.x + box.width);
            det.y2 = int(box.y + box.height);
            det.lonMin = obj.lonMin;
            det.latMin = obj.latMin;
            det.lonMax = obj.lonMax;
            det.latMax = obj.latMax;
            d.objs = {obj};
            d.dets = {det};
        };
    }

    // The analyser finds the marker's corners, reads its identity once the
    // marks are scanned, and judges its pose good once it is large enough.
    void scriptAnalyser()
    {
        vision->analyser->onInput = [room = room, look = look](AnalyserScript &a, uint32_t frameId, double pan,
                                                               double tilt, double zoom) {
            cv::Rect2d box;
            const bool seen = room.project(pan, tilt, zoom, box);
            a.hasResult = true;
            a.frameId = frameId;
            a.codes.clear();
            if (!seen) {
                a.quality = -1;
                a.reason = NO_CODE_ERR;
                a.ziviriOk = false;
                return;
            }
            a.codes = {codeAt(box.x, box.y, box.width, box.height, look.yaw)};
            const bool sized = box.width >= 240 && box.width <= 480;
            a.reason = look.extraReason;
            a.quality = a.reason >= 0x100 ? -1 : a.mode == SCAN_FULL && sized ? 1 : 0;
            a.ziviriOk = a.mode != SCAN_QR_ONLY;
            a.ziviri = ZiviriCoord();
            a.ziviri.X = 120;
            a.ziviri.Y = 40;
            a.ziviri.Z = 30;
            a.ziviri.L = std::hypot(120.0, 40.0);
            a.ziviri.OP = 4;
            a.ziviri.Distance = std::sqrt(120.0 * 120 + 40 * 40 + 30 * 30);
            a.ziviri.DevOrder = 1;
            a.ziviri.Orient = 0;
            a.ziviri.Ver = look.ver;
            a.ziviri.Depth = a.mode;
        };
    }
};

class CalibrationRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        bench.camera.scan = &scan;
        scan.setTartgetQRCodeNum(1);
        scan.setSecondScanConfig(true, 5, 30, -30, -10, 2, true);
        scan.setScanConfig(10, -60, 60, 20, 1, true);
    }
    void TearDown() override
    {
        scan.requestInterruption();
        scan.resumeScan();
        // The camera may wait for a frame from this thread meanwhile.
        waitFor([&] { return scan.isFinished(); }, 30000);
        scan.wait();
        waitFor([&] { return camera.positioningRunsEnded == camera.positioningRuns; }, 30000);
        camera.scan = nullptr;
    }

    Bench bench{Room()};
    IfZivuAutoCalibration &engine = bench.engine;
    FakeCamera &camera = bench.camera;
    IfRunZivuACScanThread scan{&camera, &engine};
};

TEST_F(CalibrationRun, SweepFindsPositionsAndCommitsTheMarker)
{
    scan.start();
    ASSERT_TRUE(waitFor([&] { return scan.isFinished(); }, 60000)) << "the run did not end";
    waitFor([&] { return false; }, 200);

    EXPECT_EQ(camera.positioningRuns.load(), 1);
    EXPECT_EQ(camera.failures.load(), 0);
    EXPECT_EQ(engine.getACAutoStatus(), QStringLiteral("6,1,5"));
    const std::vector<CodeInfo> infos = engine.codeInfos();
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].coord.DevOrder, 1);
    EXPECT_EQ(infos[0].coord.Ver, 1);
    EXPECT_FLOAT_EQ(infos[0].eqrLonCx, 18);
    EXPECT_FLOAT_EQ(infos[0].zoom, 1);
    EXPECT_NEAR(infos[0].coord.X, 120, 1e-9);
    // The camera faces the marker, zoomed in on it.
    double pan, tilt, zoom;
    camera.pose(pan, tilt, zoom);
    EXPECT_NEAR(pan, bench.room.lon, 1.5);
    EXPECT_NEAR(tilt, bench.room.lat, 1.5);
    EXPECT_GT(zoom, 2.0);
    EXPECT_FALSE(engine.isAcInputEnabled());
}

TEST_F(CalibrationRun, NoTargetsEndsAtOnceAndAPositioningRunNeedsASerial)
{
    scan.setTartgetQRCodeNum(0);
    scan.start();
    ASSERT_TRUE(waitFor([&] { return scan.isFinished(); }, 30000));
    EXPECT_EQ(engine.getACAutoStatus(), QStringLiteral("6,0"));
    double pan, tilt, zoom;
    camera.pose(pan, tilt, zoom);
    EXPECT_EQ(pan, 0);

    camera.serial.clear();
    IfRunZivuACThread run(&camera, &engine);
    QSignalSpy succeeded(&run, &IfRunZivuACThread::calibrationSucceeded);
    QSignalSpy divisor(&run, &IfRunZivuACThread::acFrameDivisorOverrideChanged);
    run.start();
    ASSERT_TRUE(run.wait(30000));
    EXPECT_EQ(succeeded.count(), 0);
    EXPECT_EQ(divisor.count(), 0);
    EXPECT_FALSE(run.skipAngle());
}

// How one positioning run ends, by what the camera sees.
TEST(PositioningOutcome, EndsByWhatTheCodeShows)
{
    const struct {
        const char *name;
        MarkerLook look;
        double startZoom;
        bool markerInView;
        bool alreadyCommitted;
        bool succeeded, skipAngle, notLevel;
        const char *endLine;
    } cases[] = {
        {"good", {}, 2.4, true, false, true, false, false, "calibration OK for"},
        {"tilted in its plane", {3, 1, CODE_ROLL_ERR}, 2.4, true, false, false, true, true, "QR not level"},
        {"too oblique", {60, 1, 0}, 2.4, true, false, false, true, false, "single-QR too oblique"},
        {"already committed", {}, 2.4, true, true, false, true, false, "DevOrder duplicate skip:"},
        {"old code version", {3, 0, 0}, 2.4, true, false, false, false, false, "unsupported QR version after PTZ"},
        {"never seen", {}, 9.0, false, false, false, false, false, "stop-loss triggered (never found)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Room room;
        Bench bench(room, c.look);
        if (c.alreadyCommitted) {
            ZiviriCoord earlier;
            earlier.DevOrder = 1;
            earlier.Orient = 2;
            earlier.Ver = 1;
            earlier.Distance = 50;
            bench.engine.setTemporalResult({earlier});
            ASSERT_TRUE(bench.engine.appendCodeInfo(0, 0, 1, 1, 1, -40, 0, 1, -40, 0));
        }
        const double pan = c.markerInView ? room.lon : room.lon + 60;
        bench.camera.setPTZRatio(QString(), int(pan), int(room.lat), int(c.startZoom * 10), 1);
        bench.engine.resetAutoStatus(2);
        waitFor([] { return false; }, 100);  // frames of the new view

        LogCapture logs;
        IfRunZivuACThread run(&bench.camera, &bench.engine);
        QSignalSpy succeeded(&run, &IfRunZivuACThread::calibrationSucceeded);
        run.start();
        ASSERT_TRUE(waitFor([&] { return run.isFinished(); }, 30000));
        EXPECT_EQ(succeeded.count() == 1, c.succeeded);
        EXPECT_EQ(run.skipAngle(), c.skipAngle);
        EXPECT_EQ(run.notLevel(), c.notLevel);
        EXPECT_GE(logs.count(QString::fromLatin1(c.endLine)), 1);
        EXPECT_FALSE(bench.engine.isAcInputEnabled());
        if (c.notLevel) {
            EXPECT_EQ(bench.engine.getNotLevelDevOrders(0), std::vector<int>{1});
            // The slot stays NOT_LEVEL; the scan thread restores the run status.
            EXPECT_EQ(bench.engine.getACAutoStatus(), QStringLiteral("4,2,8,1"));
        }
    }
}

}  // namespace
