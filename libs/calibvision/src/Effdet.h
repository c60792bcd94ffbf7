#pragma once

// Object detector on a TorchScript EfficientDet model: square crops of a
// frame go through the model in one batch, the raw outputs are decoded
// against the model's anchors into boxes in frame pixels, thresholded and
// thinned per class; convert() places them on the camera's viewing sphere.

#include <atomic>
#include <string>
#include <tuple>
#include <vector>

#include <opencv2/core.hpp>
#include <torch/script.h>

#include "ObjectDetector.h"
#include "VuriACTypes.h"

class Effdet final : public ObjectDetector {
public:
    static const cv::Scalar sRgbMean;
    static const cv::Scalar sRgbStd;
    // Ids of new objects; shared by every detector of the process, never reset.
    static std::atomic<uint32_t> sEqrSeq;

    Effdet();
    ~Effdet() override;
    Effdet(const Effdet &) = delete;
    Effdet &operator=(const Effdet &) = delete;

    bool initial(const std::string &iPath, int inputSize, int imageW, int imageH, CropMode mode) override;
    void init(int inputSize, int imageW, int imageH, CropMode mode);
    void pre(const cv::Mat &frame);
    // Number of kept boxes, or -1 when the frame could not be run or decoded.
    int inference(uint32_t seq, const cv::Mat &frame) override;
    void post(const at::Tensor &regression, const at::Tensor &classification, const at::Tensor &anchors);

    void convert(double kx, double ky, cv::Matx33d rotation, std::vector<DetRes> &detections,
                 std::vector<EqrObj> &objects) override;
    static bool sMatch(const DetRes &det, const EqrObj &obj, double threshold);
    static EqrObj sDet2Eqr(const DetRes &det);

    bool ready() const override { return mReady; }
    uint32_t seq() const override { return mSeq; }
    int imageW() const override { return mImageW; }
    int imageH() const override { return mImageH; }
    const at::Tensor &boxes() const { return mBoxes; }
    const at::Tensor &scores() const { return mScores; }
    const at::Tensor &labels() const { return mLabels; }

private:
    bool mReady = false;
    uint32_t mSeq = 0;
    int mInputSize = 768;
    int mImageW = 1920;
    int mImageH = 1080;
    int mSide = 1080;
    double mScale = 1.0;
    std::vector<std::tuple<int, int, double, double>> mCrops;
    at::Tensor mInput;
    std::vector<c10::IValue> mInputs;
    torch::jit::Module mModule;
    at::Tensor mBoxes;
    at::Tensor mScores;
    at::Tensor mLabels;
};
