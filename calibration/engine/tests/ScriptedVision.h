#pragma once

// Scripted stand-ins for the vision library's workers: a test sets what the
// analyser and the detector report and reads what the engine asked of them.

#include <QMutex>
#include <QMutexLocker>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "IfZivuAutoCalibration.h"
#include "ZivuVision.h"

struct AnalyserScript {
    QMutex mutex;
    // What the analyser reports.
    bool hasResult = false;
    uint32_t frameId = 0;
    std::vector<VuriCode> codes;
    bool ziviriOk = false;
    ZiviriCoord ziviri;
    std::vector<ZiviriCoord> solutions;
    std::vector<double> probs;
    int32_t quality = -1;
    uint32_t reason = NO_CODE_ERR;
    // Optional: computes the report for the camera pose instead of the fields above.
    std::function<void(AnalyserScript &, double pan, double tilt, double zoom)> onQuery;
    // Optional: analyses an input frame; its result is then announced to the
    // engine as the library's worker does.
    std::function<void(AnalyserScript &, uint32_t frameId, double pan, double tilt, double zoom)> onInput;
    // What the engine did.
    bool running = false;
    int starts = 0;
    int inputs = 0;
    ScanMode mode = SCAN_FULL;
    std::vector<std::pair<bool, bool>> ambig;
};

struct DetectorScript {
    QMutex mutex;
    bool modelOk = true;
    bool running = false;
    int inputs = 0;
    uint32_t lastSeq = 0;
    double lastPan = 0, lastTilt = 0, lastZoom = 0;
    std::vector<DetRes> dets;
    std::vector<EqrObj> objs;
    int clears = 0;
    // Optional: fills dets and objs for the pose of each accepted frame.
    std::function<void(DetectorScript &, double pan, double tilt, double zoom)> onInput;
};

class ScriptedAnalyser final : public ZivuAnalyser {
public:
    explicit ScriptedAnalyser(std::shared_ptr<AnalyserScript> s) : mS(std::move(s)) {}
    void start(IfZivuAutoCalibration *engine, int) override
    {
        mEngine = engine;
        QMutexLocker l(&mS->mutex);
        mS->running = true;
        ++mS->starts;
        mS->mode = SCAN_FULL;
    }
    void stop() override
    {
        QMutexLocker l(&mS->mutex);
        mS->running = false;
    }
    void setVuriSide(int) override {}
    bool setScanMode(ScanMode mode) override
    {
        QMutexLocker l(&mS->mutex);
        mS->mode = mode;
        return true;
    }
    void clearInfo() override
    {
        QMutexLocker l(&mS->mutex);
        mS->hasResult = false;
    }
    void inputImage(uint32_t frameId, cv::Mat &, double pan, double tilt, double zoom) override
    {
        {
            QMutexLocker l(&mS->mutex);
            ++mS->inputs;
            if (!mS->onInput)
                return;
            mS->onInput(*mS, frameId, pan, tilt, zoom);
        }
        QMetaObject::invokeMethod(mEngine, "slotACResult", Qt::QueuedConnection, Q_ARG(uint, frameId));
    }
    void setAmbig(bool ambig, bool keep) override
    {
        QMutexLocker l(&mS->mutex);
        mS->ambig.emplace_back(ambig, keep);
    }
    bool getVuriCode(uint32_t &frameId, std::vector<VuriCode> &codes) override
    {
        QMutexLocker l(&mS->mutex);
        if (!mS->hasResult)
            return false;
        frameId = mS->frameId;
        codes = mS->codes;
        return true;
    }
    bool getZiviriInfo(double pan, double tilt, double zoom, ZiviriCoord &out) override
    {
        QMutexLocker l(&mS->mutex);
        query(pan, tilt, zoom);
        if (!mS->hasResult || !mS->ziviriOk)
            return false;
        out = mS->ziviri;
        return true;
    }
    bool getZiviriAll(double pan, double tilt, double zoom, std::vector<ZiviriCoord> &solutions,
                      std::vector<double> &probs) override
    {
        QMutexLocker l(&mS->mutex);
        query(pan, tilt, zoom);
        solutions = mS->solutions;
        probs = mS->probs;
        return mS->hasResult && !solutions.empty();
    }
    int32_t getCalQuality(double, uint32_t &reason) override
    {
        QMutexLocker l(&mS->mutex);
        reason = mS->reason;
        return mS->quality;
    }

private:
    void query(double pan, double tilt, double zoom)
    {
        if (mS->onQuery)
            mS->onQuery(*mS, pan, tilt, zoom);
    }
    std::shared_ptr<AnalyserScript> mS;
    IfZivuAutoCalibration *mEngine = nullptr;
};

class ScriptedDetector final : public ZivuDetector {
public:
    explicit ScriptedDetector(std::shared_ptr<DetectorScript> s) : mS(std::move(s)) {}
    bool setFov(double, double) override { return true; }
    bool initModule(const std::string &, int, int, int, CropMode) override
    {
        QMutexLocker l(&mS->mutex);
        return mS->modelOk;
    }
    void start(IfZivuAutoCalibration *engine) override
    {
        mEngine = engine;
        QMutexLocker l(&mS->mutex);
        mS->running = true;
    }
    void stop() override
    {
        QMutexLocker l(&mS->mutex);
        mS->running = false;
    }
    bool inputImage(uint32_t seq, const cv::Mat &frame, double pan, double tilt, double zoom) override
    {
        {
            QMutexLocker l(&mS->mutex);
            if (frame.cols != 1920 || frame.rows != 1080 || seq <= mS->lastSeq)
                return false;
            ++mS->inputs;
            mS->lastSeq = seq;
            mS->lastPan = pan;
            mS->lastTilt = tilt;
            mS->lastZoom = zoom;
            if (mS->onInput)
                mS->onInput(*mS, pan, tilt, zoom);
        }
        // The library announces each finished frame from its worker thread.
        if (mEngine)
            QMetaObject::invokeMethod(mEngine, "slotEqrResult", Qt::QueuedConnection, Q_ARG(uint, seq));
        return true;
    }
    uint32_t outputResult(std::vector<DetRes> &dets, std::vector<EqrObj> &objs) override
    {
        QMutexLocker l(&mS->mutex);
        dets = mS->dets;
        objs = mS->objs;
        return mS->lastSeq;
    }
    void clearEqr() override
    {
        QMutexLocker l(&mS->mutex);
        ++mS->clears;
        mS->objs.clear();
        mS->dets.clear();
    }

private:
    std::shared_ptr<DetectorScript> mS;
    IfZivuAutoCalibration *mEngine = nullptr;
};

class ScriptedVision final : public ZivuVisionFactory {
public:
    std::shared_ptr<AnalyserScript> analyser = std::make_shared<AnalyserScript>();
    std::shared_ptr<DetectorScript> detector = std::make_shared<DetectorScript>();
    std::unique_ptr<ZivuAnalyser> makeAnalyser(QObject *) override
    {
        return std::make_unique<ScriptedAnalyser>(analyser);
    }
    std::unique_ptr<ZivuDetector> makeDetector(QObject *) override
    {
        return std::make_unique<ScriptedDetector>(detector);
    }
};

// A code whose corners span the box (x, y, w, h), with its yaw.
inline VuriCode codeAt(double x, double y, double w, double h, double yaw = 0)
{
    VuriCode code;
    code.Corners[0] = {x, y};
    code.Corners[1] = {x + w, y};
    code.Corners[2] = {x + w, y + h};
    code.Corners[3] = {x, y + h};
    code.Yaw = yaw;
    return code;
}
