#include "QrScanner.h"

#include <zbar.h>

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace vuriac {
namespace {

// Side, in pixels, of the rectified code handed to the decoder, and the white
// quiet zone around it; ZBar wants a few pixels per module and a clear margin.
constexpr int kMinRectifiedSide = 240;
constexpr int kMaxRectifiedSide = 960;

cv::Mat toGrey(const cv::Mat &frame)
{
    if (frame.channels() == 1)
        return frame;
    cv::Mat grey;
    cv::cvtColor(frame, grey, frame.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
    return grey;
}

class ZbarQrScanner final : public QrScanner {
public:
    ZbarQrScanner()
    {
        mScanner.set_config(zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
        mScanner.set_config(zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
    }

    bool detectMulti(const cv::Mat &frame, std::vector<cv::Point2f> &points) override
    {
        points.clear();
        scan(toGrey(frame), [&points](const zbar::Symbol &symbol) {
            if (symbol.get_location_size() != 4)
                return;
            // ZBar lists a QR outline counter-clockwise from the code's
            // top-left corner: top-left, bottom-left, bottom-right, top-right.
            static const int kCodeOrder[4] = {0, 3, 2, 1};
            for (int i : kCodeOrder)
                points.emplace_back(float(symbol.get_location_x(i)), float(symbol.get_location_y(i)));
        });
        return !points.empty();
    }

    std::string decode(const cv::Mat &frame, const std::vector<cv::Point2f> &quad) override
    {
        if (quad.size() < 4 || frame.empty())
            return {};
        double longest = 0;
        for (size_t i = 0; i < 4; ++i)
            longest = std::max(longest, double(cv::norm(quad[i] - quad[(i + 1) % 4])));
        const int side = std::clamp(int(std::lround(longest)), kMinRectifiedSide, kMaxRectifiedSide);
        const float margin = side / 8.0f;
        const std::vector<cv::Point2f> target = {{margin, margin},
                                                 {margin + side, margin},
                                                 {margin + side, margin + side},
                                                 {margin, margin + side}};
        const cv::Mat h = cv::getPerspectiveTransform(
            std::vector<cv::Point2f>(quad.begin(), quad.begin() + 4), target);
        const int extent = side + int(2 * margin);
        cv::Mat rectified;
        cv::warpPerspective(toGrey(frame), rectified, h, cv::Size(extent, extent), cv::INTER_LINEAR,
                            cv::BORDER_CONSTANT, cv::Scalar(255));
        std::string text;
        scan(rectified, [&text](const zbar::Symbol &symbol) {
            if (text.empty())
                text = symbol.get_data();
        });
        return text;
    }

private:
    template <typename Visit>
    void scan(const cv::Mat &grey, Visit visit)
    {
        cv::Mat packed = grey.isContinuous() ? grey : grey.clone();
        zbar::Image image(packed.cols, packed.rows, "Y800", packed.data,
                          unsigned(packed.total()));
        if (mScanner.scan(image) <= 0)
            return;
        for (auto symbol = image.symbol_begin(); symbol != image.symbol_end(); ++symbol)
            if (symbol->get_type() == zbar::ZBAR_QRCODE)
                visit(*symbol);
    }

    zbar::ImageScanner mScanner;
};

}  // namespace

std::shared_ptr<QrScanner> makeZbarScanner()
{
    return std::make_shared<ZbarQrScanner>();
}

}  // namespace vuriac
