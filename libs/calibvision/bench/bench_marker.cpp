// Time per frame of the marker analyser on a 1920 x 1080 scene with four
// markers, beside OpenCV's QR detector alone on the same frame.

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <opencv2/objdetect.hpp>

#include "ACSync.h"
#include "MarkerScene.h"

namespace {

const cv::Mat &fourMarkers()
{
    static const cv::Mat frame = [] {
        const cv::Mat logo = scene::logo();
        cv::Mat f = scene::background();
        scene::paint(f, {"Vuri room A"}, {{960, 540}, 1400, 0, 0, 0}, logo);
        scene::paint(f, {"Vuri ZIVU81+ B", 160.8, 44.6, 2, 3}, {{400, 330}, 2200, 25, 0, 0}, logo);
        scene::paint(f, {"Vuri room C"}, {{1520, 300}, 2600, -35, 0, 12}, logo);
        scene::paint(f, {"Vuri ZIVU81+ D", 160.8, 44.6, 4, 0}, {{1500, 820}, 2400, 10, 0, -20}, logo);
        return f;
    }();
    return frame;
}

// The worker sleeps 100 ms after each frame and then analyses the newest one.
// A frame handed over right after a result is therefore announced 100 ms plus
// one analysis later; the benchmark reports the analysis alone.
void BM_MarkerAnalyser(benchmark::State &state)
{
    using Clock = std::chrono::steady_clock;
    cv::Mat frame = fourMarkers().clone();
    ACSync ac;
    ac.SetScanMode(SCAN_FULL);
    std::mutex m;
    std::condition_variable changed;
    uint32_t announced = 0;
    QObject::connect(&ac, &ACSync::emitResult, [&](uint id) {
        std::lock_guard<std::mutex> lock(m);
        announced = id;
        changed.notify_all();
    });
    ac.start();
    uint32_t id = 0;
    auto analyse = [&] {
        const uint32_t mine = ++id;
        ac.InputImage(mine, frame, 0, 0, 2.5);
        std::unique_lock<std::mutex> lock(m);
        changed.wait(lock, [&] { return announced == mine; });
    };
    analyse();  // warm-up, and aligns the worker's sleep with the handover
    for (auto _ : state) {
        const auto start = Clock::now();
        analyse();
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        state.SetIterationTime(elapsed.count() - 0.100);
    }
    ac.mStop = true;
    ac.wait();
}
BENCHMARK(BM_MarkerAnalyser)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Detection only: Debian's OpenCV is built without its QR decoder (QUIRC),
// so decodeMulti decodes nothing there; the analyser decodes with ZBar.
void BM_QRCodeDetectorAlone(benchmark::State &state)
{
    const cv::Mat &frame = fourMarkers();
    cv::QRCodeDetector detector;
    std::vector<cv::Point2f> points;
    for (auto _ : state) {
        detector.detectMulti(frame, points);
        benchmark::DoNotOptimize(points);
    }
    state.counters["codes"] = double(points.size() / 4);
}
BENCHMARK(BM_QRCodeDetectorAlone)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
