#pragma once

// The second QR pass of the marker analyser: an outline finder for frames in
// which the classic detector finds nothing, and the decoder of every outline.

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace vuriac {

class QrScanner {
public:
    virtual ~QrScanner() = default;

    // Outlines of every QR code in the frame, four points per code in the
    // code's own order (top-left, top-right, bottom-right, bottom-left).
    virtual bool detectMulti(const cv::Mat &frame, std::vector<cv::Point2f> &points) = 0;

    // Text of the code inside the four points, empty when it cannot be read.
    virtual std::string decode(const cv::Mat &frame, const std::vector<cv::Point2f> &quad) = 0;
};

// The scanner served by ZBar.
std::shared_ptr<QrScanner> makeZbarScanner();

}  // namespace vuriac
