#pragma once

// What the detector thread needs of an object detector. The detector itself
// lives in libVuriACDetector, which brings LibTorch; it is loaded the first
// time a model is, so programs that never detect never pay for LibTorch.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "VuriACTypes.h"

class ObjectDetector {
public:
    static constexpr double sDeg2Rad = 0.017453292519943295;
    static constexpr double sRad2Deg = 57.29577951308232;

    virtual ~ObjectDetector() = default;

    virtual bool initial(const std::string &iPath, int inputSize, int imageW, int imageH, CropMode mode) = 0;
    // Number of kept boxes, or -1 when the frame could not be run or decoded.
    virtual int inference(uint32_t seq, const cv::Mat &frame) = 0;
    virtual void convert(double kx, double ky, cv::Matx33d rotation, std::vector<DetRes> &detections,
                         std::vector<EqrObj> &objects) = 0;
    virtual bool ready() const = 0;
    virtual uint32_t seq() const = 0;
    virtual int imageW() const = 0;
    virtual int imageH() const = 0;

    // Turns the camera's forward axis to pan and tilt, in degrees.
    static cv::Matx33d sRotation(double pan, double tilt)
    {
        const double cp = std::cos(pan * sDeg2Rad), sp = std::sin(pan * sDeg2Rad);
        const double ct = std::cos(tilt * sDeg2Rad), st = std::sin(tilt * sDeg2Rad);
        return {cp, sp * st, sp * ct, 0, ct, -st, -sp, cp * st, cp * ct};
    }

    // A new detector from libVuriACDetector beside this library; null (and a
    // log line saying why) when that library cannot be loaded.
    static ObjectDetector *create();
};

// The one entry point of libVuriACDetector.
extern "C" ObjectDetector *vuriacCreateDetector();
