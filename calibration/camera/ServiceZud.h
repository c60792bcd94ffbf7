#pragma once

// The service's camera layer: one instance per opened camera over the device
// world (capture, the camera's UVC video-control interface and its HID
// interfaces). It offers what the service's back end needs and nothing more:
// the device list, binding to one capture device, frames through a function
// callback, standard and extension-unit controls, and HID option transfers.

#include <QList>
#include <QMutex>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

namespace vuridev {
struct CaptureOutputSettings;
struct VideoFrame;
class CaptureDevice;
class CaptureSession;
class HidDevice;
class UsbInterface;
} // namespace vuridev

// How the bytes of a delivered frame are laid out.
enum class MacFramePayload {
    Jpeg = 0,    // an encoded JPEG image; bytes is its length
    Argb32 = 1,  // bytes A R G B per pixel; bytes is the row stride
    Bgra32 = 2,  // bytes B G R A per pixel; bytes is the row stride
    Nv12 = 3,    // luma then interleaved chroma; bytes is the total length
    I420 = 4,    // luma, Cb, Cr planes; bytes is the total length
};

// A frame of the device registered under channelId; the memory is valid
// only during the call.
using ZudFrameCallback = void (*)(const unsigned char *data, int width, int height, int bytes,
                                  MacFramePayload layout, int channelId);

struct ZudDeviceInfo {
    QString name;
    QString sn;
    QString uniqueId;  // of the capture device; empty for HID-only devices
    int pid = 0;
};

class ServiceZud {
public:
    // The maker's devices: cameras with a name first, in capture order, then
    // the HID-only devices (speakerphones, the link dongle).
    static QList<ZudDeviceInfo> deviceList();

    explicit ServiceZud(int deviceIndex);
    ~ServiceZud();
    ServiceZud(const ServiceZud &) = delete;
    ServiceZud &operator=(const ServiceZud &) = delete;

    // Binds the capture device with that unique id and its USB and HID
    // interfaces; false when there is no such maker device.
    bool setDevice(const QString &uniqueId);
    // Frame rate the stream is started at (15 or 30).
    void setStartupFrameRate(int fps) { mStartupFrameRate = fps; }

    // 0, or -1 without a callback or a bound device.
    int setVideoCallback(ZudFrameCallback callback, int channelId);
    // Capture at 1920 x 1080 whatever size is asked; 0 or -1.
    int startVideoStream(int width, int height);
    int stopVideoStream();

    // Standard controls: 7 pan and 8 tilt in whole degrees, 9 the raw zoom.
    // 0 on success, -1 otherwise.
    int getProperty(int id, int *value);
    int setProperty(int id, int value);
    // Extension-unit write; ext is the extension number (1 to 11).
    int setExProperty(int selector, const void *data, int length, int ext);

    // Selects the HID interface of later transfers: 0 the video-function
    // interface, 1 the second one.
    void reOpentHid(int mode);
    // A 510-byte output report: reportId, code, data, zeros. 0 or -1.
    int setGenHidProperty2(int reportId, int code, const void *data, int length);
    // The oldest input report since the last request, without its first
    // byte, which must be reportId. 0 or -1.
    int getGenHidProperty(int reportId, void *buffer, int length);

    static constexpr int kHidReportBytes = 510;
    // A bound camera drops this many frames before it delivers one, once:
    // restarting its stream skips none.
    static constexpr int kInitialFramesToSkip = 15;

private:
    // The output asks for the camera's JPEG at the capture size; the first
    // request of a device in the process is logged.
    void setVideoDataOutput(vuridev::CaptureOutputSettings &output);
    // Chooses the capture format for the startup rate: motion JPEG that runs
    // at it, else 4:2:0 that does, else the fastest of either; without one
    // the output falls back to raw 4:2:0. False on a fallback to raw.
    bool assignSpecifyVideoFormat(vuridev::CaptureOutputSettings &output);
    QString captureIdentity() const;
    static void deliverFrame(const vuridev::VideoFrame &frame, ZudFrameCallback callback, int channel,
                             const std::shared_ptr<std::atomic<bool>> &firstLogged);
    int controlTransfer(uint8_t request, int unit, int selector, void *data, int length);
    bool readPanTilt(int axis, int *degrees);
    std::shared_ptr<vuridev::HidDevice> hidForMode(int mode) const;

    const int mDeviceIndex;
    int mStartupFrameRate = 30;
    QString mName;
    int mPid = 0;
    uint32_t mLocationId = 0;
    std::shared_ptr<vuridev::CaptureDevice> mCapture;
    std::unique_ptr<vuridev::CaptureSession> mSession;
    std::unique_ptr<vuridev::UsbInterface> mVideoControl;
    uint8_t mVideoControlNumber = 0;
    ZudFrameCallback mCallback = nullptr;
    int mChannelId = -1;
    // Frames still to skip; counted down on the delivery thread.
    std::shared_ptr<std::atomic<int>> mFramesToSkip = std::make_shared<std::atomic<int>>(0);

    struct HidReplies;
    QMutex mHidMutex;  // guards the selected interface and its reply queue
    std::shared_ptr<vuridev::HidDevice> mHid;
    std::shared_ptr<HidReplies> mReplies;
};

// Unit id of an extension number for a model, as written to: the device
// layer's table, -1 for an extension number the camera does not take.
int extensionUnitId(const QString &deviceName, int ext);
