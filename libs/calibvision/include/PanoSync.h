#pragma once

// Panorama thread: projects pan-tilt-zoom frames onto an equirectangular
// canvas (10 pixels per degree), aligns each to what is already painted and
// blends it in with a weight that falls off from the frame's centre.

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <deque>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

namespace cv {
class SIFT;
class BFMatcher;
}  // namespace cv

// One queued frame: a private copy of a BGR image with the camera's pose.
struct PanoFrame {
    unsigned int seq = 0;
    cv::Mat image;
    double pan = 0;
    double tilt = 0;
    double zoom = 1;
};

class PanoSync : public QThread {
    Q_OBJECT

public:
    explicit PanoSync(QObject *parent = nullptr);
    // Stops the worker and waits for it.
    ~PanoSync() override;

    // Geometry of the panorama, degrees; refused while running or below the
    // camera's own view (pan span 76, tilt span 45.8, pan distance 10).
    bool setInit(double minPanDistance, double centrePan, double centreTilt, double panSpan, double tiltSpan);
    // Field of view at zoom 1, degrees; refused while running or below 1.
    bool setFov(double hfov, double vfov);
    // Queues a frame; refused when it is not 8-bit BGR, the queue is full or
    // the pan is too close to a queued or blended frame.
    bool inputImage(unsigned int seq, const cv::Mat &image, double pan, double tilt, double zoom);
    // The painted part of the panorama and its bounds; false while nothing is painted.
    bool getPano(cv::Mat &out, double &leftPan, double &rightPan, double &bottomTilt, double &topTilt);
    void clearPano();
    void stopJob();

signals:
    void emitPanoUpdate(uint seq);

protected:
    void run() override;

private:
    // Columns and rows of the panorama, inclusive; (W, 0, H, 0) is empty.
    struct Region {
        int left, right, top, bottom;
    };

    Region emptyRegion() const { return {mWidth, 0, mHeight, 0}; }
    void processFrame(const PanoFrame &frame, cv::Mat &canvas, Region &region) const;
    void blendFrame(const cv::Mat &canvas, const Region &region, double pan, double tilt);
    static cv::Matx33d rotation(double pan, double tilt);
    Region estimateRegion(const cv::Matx33d &r, int side, double fx, double fy) const;
    double leftPan() const { return mCentrePan - mPanSpan / 2; }
    double topTilt() const { return mCentreTilt + mTiltSpan / 2; }

    double mHfov = 76.0;
    double mVfov = 45.8;
    double mMinPanDistance = 20;
    double mCentrePan = 0;
    double mCentreTilt = 0;
    double mPanSpan = 180;
    double mTiltSpan = 90;
    const double mPixelsPerDegree = 10.0;
    int mWidth = 1800;
    int mHeight = 900;
    cv::Mat mPano;
    Region mPainted{1800, 0, 900, 0};
    std::vector<double> mBlendedPans;
    QMutex mInputMutex;
    QWaitCondition mInputCond;
    QMutex mResultMutex;
    bool mStop = false;
    std::shared_ptr<cv::SIFT> mSift;
    std::shared_ptr<cv::BFMatcher> mMatcher;
    std::deque<PanoFrame> mPending;
};
