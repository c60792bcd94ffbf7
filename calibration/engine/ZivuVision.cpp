#include "ZivuVision.h"

#include "ACSync.h"
#include "EqrSync.h"
#include "IfZivuAutoCalibration.h"

namespace {

class LibraryAnalyser final : public ZivuAnalyser {
public:
    explicit LibraryAnalyser(QObject *parent) : mSync(new ACSync(parent)) {}
    ~LibraryAnalyser() override { delete mSync; }

    void start(IfZivuAutoCalibration *engine, int vuriSide) override
    {
        mEngine = engine;
        mSync->mVuriSide = vuriSide;
        mSync->SetLost(5, 5);
        mSync->SetScanMode(SCAN_FULL);
        QObject::connect(mSync, &ACSync::emitResult, engine, &IfZivuAutoCalibration::slotACResult,
                         Qt::UniqueConnection);
        QObject::connect(mSync, &ACSync::emitCxCy, engine, &IfZivuAutoCalibration::slotACGetCxCy,
                         Qt::UniqueConnection);
        mSync->start(QThread::InheritPriority);
    }

    void stop() override
    {
        if (mSync->isRunning()) {
            mSync->mStopRequested = true;
            mSync->wait();
        }
        QObject::disconnect(mSync, nullptr, mEngine, nullptr);
    }

    void setVuriSide(int side) override { mSync->mVuriSide = side; }
    bool setScanMode(ScanMode mode) override { return mSync->SetScanMode(mode); }
    void clearInfo() override { mSync->clearInfo(); }
    void inputImage(uint32_t frameId, cv::Mat &frame, double pan, double tilt, double zoom) override
    {
        mSync->InputImage(frameId, frame, pan, tilt, zoom);
    }
    void setAmbig(bool ambig, bool keep) override { mSync->setAmbig(ambig, keep); }
    bool getVuriCode(uint32_t &frameId, std::vector<VuriCode> &codes) override
    {
        return mSync->GetVuriCode(frameId, codes);
    }
    bool getZiviriInfo(double pan, double tilt, double zoom, ZiviriCoord &out) override
    {
        return mSync->GetZiviriInfo(pan, tilt, zoom, out);
    }
    bool getZiviriAll(double pan, double tilt, double zoom, std::vector<ZiviriCoord> &solutions,
                      std::vector<double> &probs) override
    {
        return mSync->GetZiviriAll(pan, tilt, zoom, solutions, probs);
    }
    int32_t getCalQuality(double zoom, uint32_t &reason) override { return mSync->GetCalQuality(zoom, reason); }

private:
    ACSync *mSync;
    QObject *mEngine = nullptr;
};

class LibraryDetector final : public ZivuDetector {
public:
    explicit LibraryDetector(QObject *parent) : mSync(new EqrSync(parent)) {}
    ~LibraryDetector() override { delete mSync; }

    bool setFov(double hfov, double vfov) override { return mSync->setFov(hfov, vfov); }
    bool initModule(const std::string &modelPath, int inputSize, int imageW, int imageH, CropMode mode) override
    {
        return mSync->initModule(modelPath, inputSize, imageW, imageH, mode);
    }
    void start(IfZivuAutoCalibration *engine) override
    {
        mEngine = engine;
        QObject::connect(mSync, &EqrSync::emitResult, engine, &IfZivuAutoCalibration::slotEqrResult,
                         Qt::UniqueConnection);
        if (!mSync->isRunning())
            mSync->start(QThread::InheritPriority);
    }
    void stop() override
    {
        if (mSync->isRunning()) {
            mSync->stopJob();
            mSync->wait();
        }
        QObject::disconnect(mSync, nullptr, mEngine, nullptr);
        mSync->removeModule();
    }
    bool inputImage(uint32_t seq, const cv::Mat &frame, double pan, double tilt, double zoom) override
    {
        return mSync->inputImage(seq, frame, pan, tilt, zoom);
    }
    uint32_t outputResult(std::vector<DetRes> &dets, std::vector<EqrObj> &objs) override
    {
        return mSync->outputResult(dets, objs);
    }
    void clearEqr() override { mSync->clearEqr(); }

private:
    EqrSync *mSync;
    QObject *mEngine = nullptr;
};

class LibraryVision final : public ZivuVisionFactory {
public:
    std::unique_ptr<ZivuAnalyser> makeAnalyser(QObject *parent) override
    {
        return std::make_unique<LibraryAnalyser>(parent);
    }
    std::unique_ptr<ZivuDetector> makeDetector(QObject *parent) override
    {
        return std::make_unique<LibraryDetector>(parent);
    }
};

}  // namespace

std::shared_ptr<ZivuVisionFactory> libraryVisionFactory()
{
    return std::make_shared<LibraryVision>();
}
