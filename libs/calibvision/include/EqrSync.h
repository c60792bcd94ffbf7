#pragma once

// Detector thread: runs the object detector on pan-tilt-zoom frames and keeps
// what it finds as objects on the camera's viewing sphere (longitude and
// latitude), published under a lock and announced with emitResult.

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "VuriACTypes.h"

class ObjectDetector;

class EqrSync : public QThread {
    Q_OBJECT

public:
    // A box survives only with a best class score above sMinScore; boxes of
    // one class overlapping by more than sNmsIou are thinned.
    static constexpr double sMinScore = 0.5;
    static constexpr double sNmsIou = 0.2;

    explicit EqrSync(QObject *parent = nullptr);
    ~EqrSync() override;

    // Field of view at zoom 1, degrees; refused while running or below 1 degree.
    bool setFov(double hfov, double vfov);
    // Loads a new detector from a TorchScript model; refused while running.
    bool initModule(const std::string &path, int inputSize, int imageW, int imageH, CropMode mode);
    void removeModule();
    bool inputImage(uint32_t seq, const cv::Mat &frame, double pan, double tilt, double zoom);
    uint32_t outputResult(std::vector<DetRes> &detections, std::vector<EqrObj> &objects);
    void clearEqr();
    void stopJob();

signals:
    void emitResult(uint seq);

protected:
    void run() override;

private:
    // Half angles in radians; the calibration camera's view until setFov.
    double mHfov = 74.3 * 0.5 * 0.017453292519943295;
    double mVfov = 45.0 * 0.5 * 0.017453292519943295;
    ObjectDetector *mDetector = nullptr;
    std::atomic<bool> mStop{false};
    QMutex mInputMutex;
    QWaitCondition mInputCond;
    uint32_t mInputSeq = 0;
    cv::Mat mImage;
    double mPan = 0;
    double mTilt = 0;
    double mZoom = 1.0;
    QMutex mResultMutex;
    uint32_t mResultSeq = 0;
    std::vector<DetRes> mDets;
    std::vector<EqrObj> mEqrs;
};
