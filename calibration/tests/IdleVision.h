#pragma once

// Vision workers that load no model and see nothing, so a calibration run
// can be prepared and started without the detector network.

#include "IfZivuAutoCalibration.h"
#include "ZivuVision.h"

#include <atomic>

namespace servicetest {

class IdleAnalyser final : public ZivuAnalyser {
public:
    void start(IfZivuAutoCalibration *, int) override {}
    void stop() override {}
    void setVuriSide(int) override {}
    bool setScanMode(ScanMode) override { return true; }
    void clearInfo() override {}
    void inputImage(uint32_t, cv::Mat &, double, double, double) override {}
    void setAmbig(bool, bool) override {}
    bool getVuriCode(uint32_t &, std::vector<VuriCode> &) override { return false; }
    bool getZiviriInfo(double, double, double, ZiviriCoord &) override { return false; }
    bool getZiviriAll(double, double, double, std::vector<ZiviriCoord> &, std::vector<double> &) override
    {
        return false;
    }
    int32_t getCalQuality(double, uint32_t &reason) override
    {
        reason = 0;
        return -1;
    }
};

class IdleDetector final : public ZivuDetector {
public:
    explicit IdleDetector(std::atomic<int> *loads) : mLoads(loads) {}
    bool setFov(double, double) override { return true; }
    bool initModule(const std::string &, int, int, int, CropMode) override
    {
        ++*mLoads;
        return true;
    }
    void start(IfZivuAutoCalibration *) override {}
    void stop() override {}
    bool inputImage(uint32_t, const cv::Mat &, double, double, double) override { return false; }
    uint32_t outputResult(std::vector<DetRes> &, std::vector<EqrObj> &) override { return 0; }
    void clearEqr() override {}

private:
    std::atomic<int> *mLoads;
};

class IdleVision final : public ZivuVisionFactory {
public:
    std::unique_ptr<ZivuAnalyser> makeAnalyser(QObject *) override { return std::make_unique<IdleAnalyser>(); }
    std::unique_ptr<ZivuDetector> makeDetector(QObject *) override { return std::make_unique<IdleDetector>(&loads); }
    std::atomic<int> loads{0};
};

} // namespace servicetest
