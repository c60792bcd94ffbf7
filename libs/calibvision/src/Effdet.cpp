#include "Effdet.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "EqrSync.h"
#include "Nms.h"

namespace {

// Old objects that a detection overlaps by more than this IoU merge with it.
constexpr double kMergeIou = 0.01;

double clampTo(double v, double limit)
{
    return std::min(std::max(v, -limit), limit);
}

// Wraps an angle in degrees into (-180, 180].
double wrap180(double deg)
{
    deg = std::fmod(deg, 360.0);
    if (deg > 180.0)
        deg -= 360.0;
    else if (deg <= -180.0)
        deg += 360.0;
    return deg;
}

}  // namespace

const cv::Scalar Effdet::sRgbMean(0.485, 0.456, 0.406, 0);
const cv::Scalar Effdet::sRgbStd(0.229, 0.224, 0.225, 0);
std::atomic<uint32_t> Effdet::sEqrSeq{0};

Effdet::Effdet()
{
    qDebug() << "Effdet.Effdet() ---start---";
}

Effdet::~Effdet()
{
    mInputs.clear();
    mInput.reset();
    mBoxes.reset();
    mScores.reset();
    mLabels.reset();
    mModule = torch::jit::Module();
    qDebug() << "Effdet.~Effdet() ---end---";
}

bool Effdet::initial(const std::string &iPath, int inputSize, int imageW, int imageH, CropMode mode)
{
    qDebug() << "Effdet.initial() ---start--- iPath=" << iPath.c_str();
    if (imageH < 256 || imageW < 256 || inputSize < 256 || iPath.empty())
        return false;
    mReady = false;
    try {
        torch::jit::Module module = torch::jit::load(iPath);
        module.to(torch::kCPU);
        module.train(false);
        torch::NoGradGuard noGrad;
        mInput = torch::rand({1, 3, inputSize, inputSize}, torch::kFloat32);
        mInputs.clear();
        mInputs.emplace_back(mInput);
        module.forward(mInputs);
        mModule = module;
        init(inputSize, imageW, imageH, mode);
        mReady = true;
    } catch (const c10::Error &e) {
        mReady = false;
        qDebug() << "Effdet.initial() c10.err=" << e.what_without_backtrace();
    } catch (const std::exception &e) {
        mReady = false;
        qDebug() << "Effdet.initial() err=" << e.what();
    }
    qDebug() << "Effdet.initial() ---end--- mReady=" << (mReady ? "true" : "false");
    return mReady;
}

void Effdet::init(int inputSize, int imageW, int imageH, CropMode mode)
{
    mInputSize = inputSize;
    mImageW = imageW;
    mImageH = imageH;
    mSide = std::min(imageW, imageH);
    mScale = double(mSide) / double(inputSize);
    mCrops.clear();
    auto add = [this](int x, int y) { mCrops.emplace_back(x, y, x / mScale, y / mScale); };
    if (mode & CROP_START)
        add(0, 0);
    if (mode & CROP_CENTER)
        add((mImageW - mSide) / 2, (mImageH - mSide) / 2);
    if (mode & CROP_END)
        add(mImageW - mSide, mImageH - mSide);
}

void Effdet::pre(const cv::Mat &frame)
{
    cv::Mat rgb;
    cv::cvtColor(frame, rgb, frame.channels() == 4 ? cv::COLOR_BGRA2RGB : cv::COLOR_BGR2RGB);
    std::vector<at::Tensor> crops;
    crops.reserve(mCrops.size());
    for (const auto &crop : mCrops) {
        const cv::Mat square = rgb(cv::Rect(std::get<0>(crop), std::get<1>(crop), mSide, mSide));
        cv::Mat resized, normalised;
        cv::resize(square, resized, cv::Size(mInputSize, mInputSize), 0, 0, cv::INTER_LINEAR);
        resized.convertTo(normalised, CV_32FC3, 1.0 / 255.0);
        cv::subtract(normalised, sRgbMean, normalised);
        cv::divide(normalised, sRgbStd, normalised);
        crops.push_back(torch::from_blob(normalised.data, {1, mInputSize, mInputSize, 3}, torch::kFloat32)
                            .permute({0, 3, 1, 2})
                            .contiguous());
    }
    mInput = torch::cat(crops, 0);
    if (mInputs.empty())
        mInputs.emplace_back(mInput);
    else
        mInputs[0] = mInput;
}

int Effdet::inference(uint32_t seq, const cv::Mat &frame)
{
    torch::NoGradGuard noGrad;
    mSeq = seq;
    try {
        pre(frame);
        const c10::IValue output = mModule.forward(std::vector<c10::IValue>(mInputs));
        const std::vector<c10::IValue> elements = output.toTuple()->elements();
        if (elements.size() < 4)
            throw std::runtime_error("model output has fewer than four elements");
        post(elements[1].toTensor(), elements[2].toTensor(), elements[3].toTensor());
        return int(mBoxes.size(0));
    } catch (const c10::Error &e) {
        qDebug() << "Effdet.inference() c10.err=" << e.what_without_backtrace();
    } catch (const std::exception &e) {
        qDebug() << "Effdet.inference() err=" << e.what();
    }
    return -1;
}

void Effdet::post(const at::Tensor &regression, const at::Tensor &classification, const at::Tensor &anchors)
{
    mBoxes = torch::empty({0, 4}, torch::kFloat32);
    mScores = torch::empty({0}, torch::kFloat32);
    mLabels = torch::empty({0}, torch::kInt64);
    if (!regression.defined() || !classification.defined() || !anchors.defined()) {
        qDebug() << "Effdet.post() undefined tensors";
        return;
    }

    const at::Tensor a = anchors.squeeze(0).to(torch::kCPU, torch::kFloat32).contiguous();
    const at::Tensor anchorCy = (a.select(1, 0) + a.select(1, 2)) * 0.5;
    const at::Tensor anchorCx = (a.select(1, 1) + a.select(1, 3)) * 0.5;
    const at::Tensor anchorH = a.select(1, 2) - a.select(1, 0);
    const at::Tensor anchorW = a.select(1, 3) - a.select(1, 1);

    std::vector<at::Tensor> boxList, scoreList, labelList;
    int64_t total = 0;
    for (size_t i = 0; i < mCrops.size(); ++i) {
        const double ox = std::get<2>(mCrops[i]);
        const double oy = std::get<3>(mCrops[i]);
        const at::Tensor r = regression.select(0, int64_t(i)).to(torch::kCPU, torch::kFloat32);
        const at::Tensor cy = r.select(1, 0) * anchorH + anchorCy;
        const at::Tensor cx = r.select(1, 1) * anchorW + anchorCx;
        const at::Tensor h = r.select(1, 2).exp() * anchorH;
        const at::Tensor w = r.select(1, 3).exp() * anchorW;
        const at::Tensor boxes =
            torch::stack({cx - w * 0.5 + ox, cy - h * 0.5 + oy, cx + w * 0.5 + ox, cy + h * 0.5 + oy}, 1);

        const auto best = classification.select(0, int64_t(i)).to(torch::kCPU, torch::kFloat32).max(1);
        const at::Tensor &score = std::get<0>(best);
        const at::Tensor &label = std::get<1>(best);
        const at::Tensor picked = torch::nonzero(score > EqrSync::sMinScore).squeeze(1);
        const int64_t n = picked.size(0);
        if (n > 0) {
            boxList.push_back(boxes.index_select(0, picked));
            scoreList.push_back(score.index_select(0, picked));
            labelList.push_back(label.index_select(0, picked));
            total += n;
        }
    }
    if (total == 0)
        return;

    const at::Tensor allBoxes = torch::cat(boxList, 0).contiguous();
    const at::Tensor allScores = torch::cat(scoreList, 0).contiguous();
    const at::Tensor allLabels = torch::cat(labelList, 0).to(torch::kInt64).contiguous();
    const int64_t *labelData = allLabels.data_ptr<int64_t>();
    std::vector<int64_t> distinct;
    for (int64_t k = 0; k < allLabels.size(0); ++k)
        if (std::find(distinct.begin(), distinct.end(), labelData[k]) == distinct.end())
            distinct.push_back(labelData[k]);

    std::vector<at::Tensor> keptBoxes, keptScores, keptLabels;
    int64_t kept = 0;
    for (int64_t c : distinct) {
        const at::Tensor members = torch::nonzero(allLabels == c).squeeze(1);
        if (members.size(0) == 0)
            continue;
        const at::Tensor boxes = allBoxes.index_select(0, members).contiguous();
        const at::Tensor scores = allScores.index_select(0, members).contiguous();
        const std::vector<int64_t> keepList =
            vuriac::nms(boxes.data_ptr<float>(), scores.data_ptr<float>(), boxes.size(0), float(EqrSync::sNmsIou));
        if (keepList.empty())
            continue;
        const at::Tensor keep =
            torch::from_blob(const_cast<int64_t *>(keepList.data()), {int64_t(keepList.size())}, torch::kInt64).clone();
        keptBoxes.push_back(boxes.index_select(0, keep));
        keptScores.push_back(scores.index_select(0, keep));
        keptLabels.push_back(torch::full({keep.size(0)}, c, torch::kInt64));
        kept += keep.size(0);
    }
    if (kept == 0)
        return;

    mBoxes = torch::cat(keptBoxes, 0) * float(mScale);
    mScores = torch::cat(keptScores, 0).clone();
    mLabels = torch::cat(keptLabels, 0).clone();
    const double maxX = std::max(mImageW, 1) - 1;
    const double maxY = std::max(mImageH, 1) - 1;
    for (int64_t col : {0, 2})
        mBoxes.select(1, col).clamp_(0, maxX);
    for (int64_t col : {1, 3})
        mBoxes.select(1, col).clamp_(0, maxY);
}

bool Effdet::sMatch(const DetRes &det, const EqrObj &obj, double threshold)
{
    if (obj.type != det.type || !(obj.seq < det.seq))
        return false;
    const double lon = std::max(0.0, std::min(obj.lonMax, det.lonMax) - std::max(obj.lonMin, det.lonMin));
    if (!(lon > 0))
        return false;
    const double lat = std::max(0.0, std::min(obj.latMax, det.latMax) - std::max(obj.latMin, det.latMin));
    if (!(lat > 0))
        return false;
    const double intersection = lon * lat;
    const double unionArea = det.area + obj.area - intersection;
    return intersection > 0 && unionArea > 0 && intersection / unionArea > threshold;
}

EqrObj Effdet::sDet2Eqr(const DetRes &det)
{
    EqrObj obj;
    obj.id = ++sEqrSeq;
    obj.seq = det.seq;
    obj.type = det.type;
    obj.score = det.score;
    obj.lonMin = det.lonMin;
    obj.lonMax = det.lonMax;
    obj.latMin = det.latMin;
    obj.latMax = det.latMax;
    obj.lonCx = (det.lonMin + det.lonMax) * 0.5;
    obj.lonW = det.lonMax - det.lonMin;
    obj.latCy = (det.latMin + det.latMax) * 0.5;
    obj.latH = det.latMax - det.latMin;
    obj.area = det.area;
    return obj;
}

void Effdet::convert(double kx, double ky, cv::Matx33d rotation, std::vector<DetRes> &detections,
                     std::vector<EqrObj> &objects)
{
    const at::Tensor boxes = mBoxes.to(torch::kCPU, torch::kFloat32).contiguous();
    const at::Tensor scores = mScores.to(torch::kCPU, torch::kFloat32).contiguous();
    const at::Tensor labels = mLabels.to(torch::kCPU, torch::kInt64).contiguous();
    const int64_t k = boxes.size(0);
    if (k <= 0)
        return;
    const auto box = boxes.accessor<float, 2>();
    const auto score = scores.accessor<float, 1>();
    const auto label = labels.accessor<int64_t, 1>();

    detections.clear();
    detections.reserve(size_t(k));
    const double cx = mImageW * 0.5, cy = mImageH * 0.5;
    qDebug() << "Effdet.convert() cx=" << cx << ", cy=" << cy;
    // Longitudes are taken relative to the frame's own direction, so a box
    // across the ±180 seam keeps its true width instead of spanning the sphere.
    const double frameLon = std::atan2(rotation(0, 2), rotation(2, 2)) * sRad2Deg;

    for (int64_t row = 0; row < k; ++row) {
        DetRes det;
        det.seq = mSeq;
        det.type = int32_t(std::min<int64_t>(std::max<int64_t>(label[row], 0), 2));
        det.score = double(score[row]);
        const double x1 = box[row][0], y1 = box[row][1], x2 = box[row][2], y2 = box[row][3];
        const double xm = (x1 + x2) / 2;
        const cv::Point2d points[6] = {{x1, y1}, {xm, y1}, {x2, y1}, {x1, y2}, {xm, y2}, {x2, y2}};
        double lonMin = 1e9, lonMax = -1e9, latMin = 1e9, latMax = -1e9;
        for (const cv::Point2d &p : points) {
            const cv::Vec3d ray((p.x - cx) * kx, (p.y - cy) * ky, 1.0);
            const cv::Vec3d d = rotation * (ray / cv::norm(ray));
            const double lon = frameLon + wrap180(std::atan2(d[0], d[2]) * sRad2Deg - frameLon);
            const double lat = -std::asin(std::min(std::max(d[1], -1.0), 1.0)) * sRad2Deg;
            lonMin = std::min(lonMin, lon);
            lonMax = std::max(lonMax, lon);
            latMin = std::min(latMin, lat);
            latMax = std::max(latMax, lat);
        }
        det.lonMin = clampTo(lonMin, 180);
        det.lonMax = clampTo(lonMax, 180);
        det.latMin = clampTo(latMin, 90);
        det.latMax = clampTo(latMax, 90);
        det.area = (det.lonMax - det.lonMin) * (det.latMax - det.latMin);
        det.x1 = int32_t(std::lround(x1));
        det.y1 = int32_t(std::lround(y1));
        det.x2 = int32_t(std::lround(x2));
        det.y2 = int32_t(std::lround(y2));
        detections.push_back(det);
    }

    std::vector<EqrObj> merged;
    merged.reserve(detections.size() + objects.size());
    std::vector<char> taken(objects.size(), 0);
    for (const DetRes &det : detections) {
        std::vector<size_t> group;
        for (size_t o = 0; o < objects.size(); ++o) {
            if (!taken[o] && sMatch(det, objects[o], kMergeIou)) {
                taken[o] = 1;
                group.push_back(o);
            }
        }
        if (group.empty()) {
            merged.push_back(sDet2Eqr(det));
            continue;
        }
        double weight = det.score * det.score;
        double score = weight * det.score, lonMin = weight * det.lonMin, lonMax = weight * det.lonMax;
        double latMin = weight * det.latMin, latMax = weight * det.latMax;
        uint32_t id = objects[group.front()].id;
        for (size_t o : group) {
            const EqrObj &obj = objects[o];
            const double w = obj.score * obj.score;
            weight += w;
            score += w * obj.score;
            lonMin += w * obj.lonMin;
            lonMax += w * obj.lonMax;
            latMin += w * obj.latMin;
            latMax += w * obj.latMax;
            id = std::min(id, obj.id);
        }
        const double norm = weight < 0.000001 ? 1000000.0 : 1.0 / weight;
        EqrObj obj;
        obj.id = id;
        obj.seq = det.seq;
        obj.type = det.type;
        obj.score = score * norm;
        obj.lonMin = lonMin * norm;
        obj.lonMax = lonMax * norm;
        obj.latMin = latMin * norm;
        obj.latMax = latMax * norm;
        obj.lonCx = (obj.lonMin + obj.lonMax) * 0.5;
        obj.lonW = obj.lonMax - obj.lonMin;
        obj.latCy = (obj.latMin + obj.latMax) * 0.5;
        obj.latH = obj.latMax - obj.latMin;
        obj.area = obj.lonW * obj.latH;
        merged.push_back(obj);
    }
    for (size_t o = 0; o < objects.size(); ++o)
        if (!taken[o])
            merged.push_back(objects[o]);
    std::sort(merged.begin(), merged.end(), [](const EqrObj &a, const EqrObj &b) { return a.id < b.id; });
    objects = std::move(merged);
}

ObjectDetector *vuriacCreateDetector()
{
    return new Effdet();
}
