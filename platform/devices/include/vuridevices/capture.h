// Video capture devices, their formats and capture sessions.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QImage>
#include <QObject>
#include <QString>

namespace vuridev {

// Four-character codes of media subtypes ('dmb1' motion JPEG, '420v' YUV 4:2:0).
constexpr uint32_t fourCC(const char (&code)[5])
{
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}
QString fourCCText(uint32_t code);

constexpr uint32_t kSubtypeMotionJpeg = fourCC("dmb1");
constexpr uint32_t kSubtypeYuv420Video = fourCC("420v");
// JPEG samples of a compressing output (the device's format was not JPEG).
constexpr uint32_t kSubtypeJpeg = fourCC("jpeg");

// Pixel layouts a capture output can deliver.
enum class PixelFormat {
    ARGB32,      // bytes A, R, G, B per pixel (format code 32)
    BGRA32,      // bytes B, G, R, A per pixel ('BGRA')
    YUV420Planar, // three planes Y, Cb, Cr, chroma at half size ('y420')
    JPEG,         // one encoded JPEG image; dataSize is its length
    NV12          // luma plane then interleaved Cb Cr at half size ('420v')
};
QString pixelFormatName(PixelFormat format);

struct VideoFormat {
    int width = 0;
    int height = 0;
    uint32_t subtype = 0;   // media subtype, e.g. kSubtypeMotionJpeg
    double maxFrameRate = 0;
    // The slowest rate of the format's frame-rate range; 0 means the range
    // is the single rate maxFrameRate.
    double minFrameRate = 0;

    double rangeMinimum() const { return minFrameRate > 0 ? minFrameRate : maxFrameRate; }
    bool operator==(const VideoFormat &o) const
    {
        return width == o.width && height == o.height && subtype == o.subtype &&
               maxFrameRate == o.maxFrameRate && rangeMinimum() == o.rangeMinimum();
    }
};

// One delivered frame; the memory is valid only during the callback.
struct VideoFrame {
    PixelFormat format = PixelFormat::BGRA32;
    int width = 0;
    int height = 0;
    int planeCount = 1;
    const uint8_t *planes[3] = {nullptr, nullptr, nullptr};
    int bytesPerRow[3] = {0, 0, 0};
    // Total bytes of a JPEG or NV12 frame (planes[0] holds them all).
    int dataSize = 0;
    // Media subtype of the sample: the device's own for JPEG passed through
    // ('dmb1'), kSubtypeJpeg when the output compressed it, '420v' for NV12.
    uint32_t subtype = 0;
};

// One video capture device. Thread-safe; a handle stays valid after the device
// has gone (isConnected() then answers false).
class CaptureDevice {
public:
    virtual ~CaptureDevice() = default;
    // For USB cameras "0x%08x%04x%04x" of location id, vendor id, product id.
    virtual QString uniqueId() const = 0;
    // For USB cameras "UVC Camera VendorID_<vid> ProductID_<pid>" (decimal).
    virtual QString modelId() const = 0;
    virtual QString localizedName() const = 0;
    virtual QString manufacturer() const = 0;
    virtual bool hasVideo() const = 0;
    virtual bool isConnected() const = 0;
    virtual std::vector<VideoFormat> formats() const = 0;

    // The active format may change only between lock and unlock.
    virtual bool lockForConfiguration() = 0;
    virtual void unlockForConfiguration() = 0;
    virtual VideoFormat activeFormat() const = 0;
    virtual bool setActiveFormat(const VideoFormat &format) = 0;
    // Frames per second the active format delivers at most; 0 when unknown.
    virtual double activeFrameRate() const = 0;
    // The frame durations the device runs at, as rates (frames per second):
    // minFps the slowest, maxFps the fastest. Set only between lock and
    // unlock and only within the active format's range; false otherwise.
    virtual bool setActiveFrameRates(double minFps, double maxFps) { (void)minFps; (void)maxFps; return false; }
    virtual double activeMinFrameRate() const { return activeFrameRate(); }
};

struct CaptureOutputSettings {
    int width = 0;
    int height = 0;
    PixelFormat pixelFormat = PixelFormat::BGRA32;
    bool discardLateFrames = true;
};

// A capture pipeline with one device input and one video output. Lives on the
// GUI thread; frames and drop reports arrive there through the event loop.
class CaptureSession : public QObject {
    Q_OBJECT
public:
    using FrameHandler = std::function<void(const VideoFrame &frame)>;
    using DropHandler = std::function<void()>;

    using QObject::QObject;

    virtual bool canAddInput(const std::shared_ptr<CaptureDevice> &device) const = 0;
    virtual bool addInput(const std::shared_ptr<CaptureDevice> &device) = 0;
    virtual std::shared_ptr<CaptureDevice> input() const = 0;
    virtual void removeInput() = 0;

    // Frames are scaled to the output's size (the active format's size when
    // 0) and delivered in its pixel format; late frames are dropped. A JPEG
    // output hands a motion-JPEG device's own images through unchanged.
    virtual void setOutput(const CaptureOutputSettings &settings) = 0;
    virtual bool hasOutput() const = 0;
    virtual void removeOutput() = 0;
    virtual void setFrameHandler(FrameHandler handler) = 0;
    virtual void setDropHandler(DropHandler handler) = 0;

    // Frames come at the active format's rate while the session runs and
    // its device is connected.
    virtual void startRunning() = 0;
    virtual void stopRunning() = 0;
    virtual bool isRunning() const = 0;

signals:
    // What a preview layer of the session shows: each picture while the
    // session runs and its device is connected, whatever the output (and
    // with none). Pictures are made only while something is connected.
    void previewFrame(const QImage &picture);
};

enum class MediaType { Video, Audio };
// Values as the platform numbers them: 0 not determined, 3 authorized.
enum class AuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

// The capture devices. Notifications come on the GUI thread.
class CaptureSystem : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // External video devices present now, in discovery order.
    virtual std::vector<std::shared_ptr<CaptureDevice>> devices() const = 0;
    virtual std::unique_ptr<CaptureSession> createSession() = 0;

    virtual AuthorizationStatus authorizationStatus(MediaType type) const = 0;
    // The answer arrives later on the GUI thread.
    virtual void requestAccess(MediaType type, std::function<void(bool granted)> done) = 0;

signals:
    // Devices that come and go after start; those present at start are only listed.
    void deviceConnected(std::shared_ptr<vuridev::CaptureDevice> device);
    void deviceDisconnected(std::shared_ptr<vuridev::CaptureDevice> device);
    void formatChanged(std::shared_ptr<vuridev::CaptureDevice> device, vuridev::VideoFormat format);
};

}  // namespace vuridev

Q_DECLARE_METATYPE(std::shared_ptr<vuridev::CaptureDevice>)
Q_DECLARE_METATYPE(vuridev::VideoFormat)
