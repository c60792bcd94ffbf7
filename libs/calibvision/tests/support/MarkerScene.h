#pragma once

// Synthetic camera frames with printed markers at known poses, for the tests
// and the benchmark of the marker analyser.

#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace scene {

constexpr double kFocal = 1920.0;
const cv::Size kFrameSize(1920, 1080);

struct Marker {
    std::string text;
    double codeSize = 134.0;  // millimetres, side of the QR code
    double logoSize = 37.3;   // millimetres, side of the logo in its middle
    int devOrder = 0;         // darkened device-order mark 1..5, 0 none
    int orientMark = -1;      // darkened orientation mark 0..3, -1 none
};

// Where a marker stands: the code frame (x right, y down, z away from the
// camera, millimetres) in camera coordinates.
struct Placement {
    cv::Point2d centrePx;   // where the code centre appears in the frame
    double distance = 1500; // depth of the code centre, millimetres
    double yawDeg = 0;      // turn about the code's vertical axis
    double pitchDeg = 0;    // turn about the code's horizontal axis
    double rollDeg = 0;     // turn in the image plane

    cv::Matx33d rotation() const;
    cv::Vec3d translation() const;
};

// The module image of a QR code (one pixel per module, no quiet zone) made
// with qrencode at the highest error-correction level; empty on failure.
cv::Mat qrModules(const std::string &text);

// A flat 1920 x 1080 background with mild texture and no code-like patterns.
cv::Mat background(unsigned seed = 7);

// Prints the marker (code, logo, mark row) onto the frame at the placement.
// Returns the code's corners in the frame (top-left, top-right, bottom-right,
// bottom-left of the code).
std::vector<cv::Point2d> paint(cv::Mat &frame, const Marker &marker, const Placement &placement,
                               const cv::Mat &logo);

// The project's logo bitmap, read from the source tree.
cv::Mat logo();

}  // namespace scene
