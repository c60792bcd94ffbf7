#pragma once

// Camera pictures with QR codes for the engine tests.

#include <string>

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

// The module image of a QR code (one pixel per module, with the encoder's
// quiet zone of four modules on each side).
inline cv::Mat qrModules(const std::string &text)
{
    cv::Mat modules;
    cv::QRCodeEncoder::create()->encode(text, modules);
    return modules;
}

// Paints the code so that its modules fill `box` (a square), its quiet zone
// around it; what falls outside the frame is cut off.
inline void paintCode(cv::Mat &frame, const cv::Mat &modules, const cv::Rect2d &box)
{
    const int side = int(box.width * modules.cols / (modules.cols - 8.0));
    cv::Mat code;
    cv::resize(modules, code, cv::Size(side, side), 0, 0, cv::INTER_NEAREST);
    cv::cvtColor(code, code, cv::COLOR_GRAY2BGR);
    const cv::Rect at(int(box.x + box.width / 2 - side / 2.0), int(box.y + box.height / 2 - side / 2.0), side, side);
    const cv::Rect inFrame = at & cv::Rect(0, 0, frame.cols, frame.rows);
    if (inFrame.area() > 0)
        code(cv::Rect(inFrame.x - at.x, inFrame.y - at.y, inFrame.width, inFrame.height)).copyTo(frame(inFrame));
}
