// The positioning thread's choices in front of a camera that does not pan or
// tilt: how many codes the detect-size phase sees and which it follows, and
// when the zoom-2 run switches the analyser to its two-code mode.

#include <gtest/gtest.h>

#include <QTimer>

#include <atomic>

#include <opencv2/imgcodecs.hpp>

#include "CodeFrames.h"
#include "IfRunZivuACThread.h"
#include "IfZivuAutoCalibration.h"
#include "LogCapture.h"
#include "ScriptedVision.h"
#include "ZivuACChannel.h"
#include "TestPace.h"
#include "ZivuPace.h"
#include "qtwait.h"

namespace {

using vuritest::waitFor;

// A camera whose picture holds QR codes filling fixed boxes; pan and tilt
// never change, and each zoom-in pulse raises the zoom ratio by one.
class StillCamera : public QObject, public ZivuACChannel {
public:
    StillCamera(IfZivuAutoCalibration *engine, const std::vector<cv::Rect> &codes, float zoom)
        : mEngine(engine), mZoom(zoom)
    {
        cv::Mat frame(1080, 1920, CV_8UC3, cv::Scalar(235, 235, 235));
        for (size_t i = 0; i < codes.size(); ++i)
            paintCode(frame, qrModules("VURI-CODE-" + std::to_string(i)), codes[i]);
        cv::imencode(".jpg", frame, mJpeg, {cv::IMWRITE_JPEG_QUALITY, 90});
        connect(&mFrames, &QTimer::timeout, this, &StillCamera::deliver);
        mFrames.start(40);
    }

    // One frame to the engine, with the PTZ snapshot.
    void deliver()
    {
        mEngine->setPTZ(0, 0, mZoom);
        mEngine->sendVideoFrame(mJpeg.data(), int(mJpeg.size()));
    }

    QString getZIVU81PrimaryZudSN() override { return QStringLiteral("SN123"); }
    bool getPTZValue(const QString &, float *pan, float *tilt, float *zoom) override
    {
        if (pan)
            *pan = 0;
        if (tilt)
            *tilt = 0;
        if (zoom)
            *zoom = mZoom;
        return true;
    }
    float readCurrentZoomRatio() override { return mZoom; }
    bool setPTZRatio(const QString &, int, int, int, int) override { return true; }
    bool setUSBCmd(const QString &, const QString &, const QString &, const QString &, const QString &) override
    {
        return true;
    }
    void setPTZValue(const QString &, int type, int value) override
    {
        if (type == 9 && value > 0)
            mZoom = mZoom + 1;
    }
    void setPTZRelative(const QString &, int, int, int) override {}
    void setRunZivuACBBoxRangeOverride(int, int) override {}
    void resumeRunZivuACScan() override {}
    void startRunZivuAC() override {}

private:
    IfZivuAutoCalibration *mEngine;
    std::atomic<float> mZoom;
    std::vector<uchar> mJpeg;
    QTimer mFrames;
};

// The engine over scripted vision: the analyser reports the codes at their
// boxes, without identity, warnings only.
struct Stage {
    Stage(const std::vector<cv::Rect> &codes, float zoom) : camera(&engine, codes, zoom)
    {
        zivu::Pace::setSpeedUp(kSpeedUp);
        engine.setDebugPrefix(QStringLiteral("zud1"));
        engine.beginPrepareAC();
        engine.loadEqrModule();
        engine.finishPrepareAC();
        vision->analyser->onInput = [codes](AnalyserScript &a, uint32_t frameId, double, double, double) {
            a.hasResult = true;
            a.frameId = frameId;
            a.codes.clear();
            for (const cv::Rect &b : codes)
                a.codes.push_back(codeAt(b.x, b.y, b.width, b.height));
            a.quality = 0;
            a.reason = 0;
        };
        // The run starts with a picture to look at.
        camera.deliver();
    }
    ~Stage()
    {
        run.requestInterruption();
        waitFor([&] { return run.isFinished(); }, 30000);
        run.wait();
        engine.stopAC();
        zivu::Pace::setSpeedUp(1);
    }
    std::vector<std::pair<bool, bool>> ambig()
    {
        QMutexLocker l(&vision->analyser->mutex);
        return vision->analyser->ambig;
    }

    std::shared_ptr<ScriptedVision> vision = std::make_shared<ScriptedVision>();
    IfZivuAutoCalibration engine{nullptr, vision};
    StillCamera camera;
    IfRunZivuACThread run{&camera, &engine};
};

}  // namespace

// Two codes in view: which one the phase follows, or whether it centres
// the pair, or leaves the choice to the analyser.
TEST(DetectSize, TwoCodesByTheirSizesAndDistance)
{
    const struct {
        const char *name;
        std::vector<cv::Rect> codes;
        bool zoom2;
        const char *decision;
    } cases[] = {
        {"a big and a small code: the big one", {{560, 390, 300, 300}, {1300, 480, 120, 120}}, false,
         "-> isolate target(big/1x)"},
        {"the same at zoom 2: the small one", {{560, 390, 300, 300}, {1300, 480, 120, 120}}, true,
         "-> isolate target(small/2x)"},
        {"two similar codes close together", {{700, 440, 200, 200}, {960, 450, 190, 190}}, false,
         "two similar & close QRs count= 2"},
        {"two similar codes far apart", {{300, 440, 200, 200}, {1400, 450, 190, 190}}, false,
         "-> Identify (acsync YawAbs decides)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture logs;
        Stage stage(c.codes, 2.0f);
        stage.run.setZoom2Mode(c.zoom2);
        stage.run.start();
        ASSERT_TRUE(waitFor([&] { return logs.count(QString::fromLatin1(c.decision)) > 0; }, 30000))
            << logs.lines().filter("DetectSize").join('\n').toStdString();
        // The decision waited for three equal counts of two.
        EXPECT_GE(logs.count("[ArUco QR] count= 2"), 3);
    }
}

// In zoom-2 mode a code kept clear of the top and bottom edges switches the
// analyser to its two-code mode; the switch ends when the analyser publishes
// a new zoom centre, or gives up once the zoom passes 11.
TEST(ZoomTwoAmbiguity, SwitchesWhenTheCodeIsClearOfTheEdges)
{
    const cv::Rect clear(810, 390, 300, 300);
    const cv::Rect high(700, 140, 520, 520);  // reaches above row 162
    const struct {
        const char *name;
        cv::Rect code;
        bool newCentre;
        std::vector<std::pair<bool, bool>> ambig;
        const char *line;
    } cases[] = {
        {"a new zoom centre", clear, true, {{true, false}, {true, true}}, "Ambig phase done: setAmbig(true, true)"},
        {"no new zoom centre", clear, false, {{true, false}, {false, false}}, "Ambig timeout: zoom>"},
        {"too near the top edge", high, false, {}, "Zoom2 mode: wait vertical safe zone before setAmbig"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture logs;
        Stage stage({c.code}, 3.0f);
        stage.run.setZoom2Mode(true);
        stage.run.start();
        if (c.newCentre) {
            // After the switch has noted the library's centre version.
            ASSERT_TRUE(waitFor([&] { return logs.count("Zoom2 mode: ACSync setAmbig(true)") > 0; }, 30000));
            QMetaObject::invokeMethod(&stage.engine, "slotACGetCxCy", Q_ARG(int, 950), Q_ARG(int, 530),
                                      Q_ARG(int, 1), Q_ARG(int, 2));
        }
        ASSERT_TRUE(waitFor([&] { return logs.count(QString::fromLatin1(c.line)) > 0; }, 30000))
            << logs.lines().filter("IfRunZivuACThread").join('\n').toStdString();
        EXPECT_EQ(stage.ambig(), c.ambig);
    }
}
