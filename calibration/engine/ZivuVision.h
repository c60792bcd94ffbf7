#pragma once

// The two workers of the calibration vision library as the engine sees them:
// the marker analyser and the object detector. The engine reaches the library
// only through these, so a run can also be driven by scripted workers.

#include <QtGlobal>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "VuriACTypes.h"

class QObject;
class IfZivuAutoCalibration;

// The marker (code and pose) analyser, a worker thread of the library.
class ZivuAnalyser {
public:
    virtual ~ZivuAnalyser() = default;

    // Lost limits 5 and 5, SCAN_FULL, results announced to the engine's
    // slots (queued), worker started with inherited priority.
    virtual void start(IfZivuAutoCalibration *engine, int vuriSide) = 0;
    // Asks the worker to end, waits for it without a limit and disconnects.
    virtual void stop() = 0;
    virtual void setVuriSide(int side) = 0;

    virtual bool setScanMode(ScanMode mode) = 0;
    virtual void clearInfo() = 0;
    virtual void inputImage(uint32_t frameId, cv::Mat &frame, double pan, double tilt, double zoom) = 0;
    virtual void setAmbig(bool ambig, bool keep) = 0;

    virtual bool getVuriCode(uint32_t &frameId, std::vector<VuriCode> &codes) = 0;
    virtual bool getZiviriInfo(double pan, double tilt, double zoom, ZiviriCoord &out) = 0;
    virtual bool getZiviriAll(double pan, double tilt, double zoom, std::vector<ZiviriCoord> &solutions,
                              std::vector<double> &probs) = 0;
    virtual int32_t getCalQuality(double zoom, uint32_t &reason) = 0;
};

// The equirectangular object detector, a worker thread of the library.
class ZivuDetector {
public:
    virtual ~ZivuDetector() = default;

    virtual bool setFov(double hfov, double vfov) = 0;
    virtual bool initModule(const std::string &modelPath, int inputSize, int imageW, int imageH,
                            CropMode mode) = 0;
    // Results announced to the engine's slotEqrResult (queued); the worker is
    // started unless it already runs.
    virtual void start(IfZivuAutoCalibration *engine) = 0;
    // Ends a running worker (waiting without a limit), disconnects it and
    // drops its model.
    virtual void stop() = 0;

    virtual bool inputImage(uint32_t seq, const cv::Mat &frame, double pan, double tilt, double zoom) = 0;
    virtual uint32_t outputResult(std::vector<DetRes> &dets, std::vector<EqrObj> &objs) = 0;
    virtual void clearEqr() = 0;
};

// Makes the workers of one preparation; `parent` owns their QObjects.
class ZivuVisionFactory {
public:
    virtual ~ZivuVisionFactory() = default;
    virtual std::unique_ptr<ZivuAnalyser> makeAnalyser(QObject *parent) = 0;
    virtual std::unique_ptr<ZivuDetector> makeDetector(QObject *parent) = 0;
};

// The workers of the calibration vision library (ACSync and EqrSync).
std::shared_ptr<ZivuVisionFactory> libraryVisionFactory();
