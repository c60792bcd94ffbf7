#include "ServiceZud.h"

#include <vuridevices/backend.h>
#include <vuridevices/hid.h>

#include "UVCControlTables.h"
#include "UVCExtensionUnits.h"

#include <QDebug>
#include <QDeadlineTimer>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <QtEndian>
#include <QWaitCondition>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstring>

namespace {

// Standard controls of the camera terminal (unit 1).
constexpr int kCameraTerminal = 1;
constexpr int kZoomAbsoluteSelector = 0x0B;
constexpr int kPanTiltAbsoluteSelector = 0x0D;

// Where a model keeps its pan (axis 0) or tilt (axis 1) angle: the UVC
// absolute pan/tilt control (two 32-bit fields), or one control per axis.
struct AngleControl {
    int unit;
    int selector;
    int size;
    int field;
};

AngleControl angleControl(const QString &name, int axis)
{
    if (name.contains(QLatin1String("RH61 Pro3")))
        return {kCameraTerminal, axis == 0 ? 14 : 15, 4, 0};
    return {kCameraTerminal, kPanTiltAbsoluteSelector, 8, axis};
}
// The standard-control table of the camera layer for this product, as the
// main program chooses it (the service opens only the maker's cameras).
const UVCControlTable &controlTable(int productId)
{
    if (productId == 2800 || productId == 2848 || productId == 2880 || productId == 2992)
        return uvc_controls_rh61pro3;
    if (productId == 4127)
        return uvc_controls_px11;
    return uvc_controls_kd61;
}

// The control behind a standard property id other than pan, tilt and zoom.
const UVCControlDescriptor *standardControl(const UVCControlTable &table, int id)
{
    switch (id) {
    case 0: return &table.contrast;
    case 1: return &table.brightness;
    case 2: return &table.sharpness;
    case 3: return &table.saturation;
    case 4: return &table.backLightCompensation;
    case 5: return &table.whiteBalance;
    case 6: return &table.autoWhiteBalance;
    case 10: return &table.absoluteFocus;
    case 11: return &table.autoFocus;
    case 12: return &table.exposure;
    case 13: return &table.powerLineFrequency;
    case 14: return &table.lowLightCompensation;
    default: return nullptr;
    }
}

// Pan reads -169..169 and tilt -30..90 whole degrees over the device range.
constexpr int kPanSpan = 338, kPanOffset = 169;
constexpr int kTiltSpan = 120, kTiltOffset = 30;

constexpr int kCaptureWidth = 1920, kCaptureHeight = 1080;
// A silent camera holds an option read for about this long.
constexpr int kHidReplyWaitMs = 600;
// HID transfers of all cameras take these locks, each within 2 s.
constexpr int kHidLockWaitMs = 2000;
constexpr int kControlAttempts = 3;
constexpr int kControlRetryPauseMs = 5;
constexpr int kTracedSelectors[] = {0x01, 0x05, 0x0B, 0x0E, 0x1B, 0x1C};

QMutex gHidWriteLock;
QMutex gHidReadLock;

struct DeviceIds {
    uint32_t locationId = 0;
    int vendorId = -1;
    int productId = -1;
};

// "0x%08x%04x%04x" gives all three; otherwise the model id names vendor and
// product ("UVC Camera VendorID_<vid> ProductID_<pid>").
DeviceIds idsOf(const vuridev::CaptureDevice &device)
{
    DeviceIds ids;
    static const QRegularExpression unique(QStringLiteral("^0x([0-9a-fA-F]{8})([0-9a-fA-F]{4})([0-9a-fA-F]{4})$"));
    const QRegularExpressionMatch u = unique.match(device.uniqueId());
    if (u.hasMatch()) {
        ids.locationId = u.captured(1).toUInt(nullptr, 16);
        ids.vendorId = u.captured(2).toInt(nullptr, 16);
        ids.productId = u.captured(3).toInt(nullptr, 16);
        return ids;
    }
    static const QRegularExpression model(QStringLiteral("VendorID_(\\d+) ProductID_(\\d+)"));
    const QRegularExpressionMatch m = model.match(device.modelId());
    if (m.hasMatch()) {
        ids.vendorId = m.captured(1).toInt();
        ids.productId = m.captured(2).toInt();
    }
    return ids;
}

// The maker's HID interfaces. Matching starts with the first look at a
// device world (the device list, on the main thread).
std::vector<std::shared_ptr<vuridev::HidDevice>> makerHidDevices()
{
    static QMutex mutex;
    // Guarded: a backend made after the last one was destroyed may take its
    // address, and must be matched all the same.
    static QPointer<vuridev::HidSystem> matching;
    auto &hid = vuridev::deviceBackend().hid();
    {
        QMutexLocker locker(&mutex);
        if (matching.data() != &hid) {
            hid.startMatching(vuridev::kMakerVendorId);
            matching = &hid;
        }
    }
    return hid.devices();
}

std::shared_ptr<vuridev::HidDevice> hidAt(uint32_t locationId, int productId)
{
    for (const auto &hid : makerHidDevices()) {
        if (hid->locationId().value_or(0) == locationId && int(hid->productId().value_or(0)) == productId)
            return hid;
    }
    return nullptr;
}

// The serial-number string descriptor of a USB device (UTF-16LE after a
// two-byte header).
QString usbSerial(vuridev::UsbDevice &usb)
{
    uint8_t index = 0;
    if (usb.serialNumberStringIndex(index) != vuridev::UsbResult::Success || index == 0)
        return QString();
    uint8_t buffer[255] = {};
    vuridev::UsbControlRequest r;
    r.requestType = vuridev::usbstd::kRequestTypeGetDescriptor;
    r.request = vuridev::usbstd::GET_DESCRIPTOR;
    r.value = uint16_t(vuridev::usbstd::kStringDescriptor | index);
    r.index = vuridev::usbstd::kLangUsEnglish;
    r.length = sizeof(buffer);
    r.data = buffer;
    if (usb.deviceRequest(r) != vuridev::UsbResult::Success || r.lengthDone < 2)
        return QString();
    const int length = qMin<int>(buffer[0], int(r.lengthDone));
    QString text;
    for (int i = 2; i + 1 < length; i += 2)
        text += QChar(ushort(buffer[i] | (buffer[i + 1] << 8)));
    return text;
}

// The camera's serial: its HID interface reports it, else its USB device.
QString serialAt(uint32_t locationId)
{
    for (const auto &hid : makerHidDevices()) {
        if (hid->locationId().value_or(0) == locationId && hid->serialNumber())
            return *hid->serialNumber();
    }
    for (const auto &usb : vuridev::deviceBackend().usb().devices()) {
        if (usb->locationId() == locationId)
            return usbSerial(*usb);
    }
    return QString();
}

bool transient(vuridev::UsbResult result)
{
    using vuridev::UsbResult;
    return result == UsbResult::NoDevice || result == UsbResult::Underrun || result == UsbResult::Overrun ||
           result == UsbResult::NotResponding;
}

} // namespace

// Replies of the open HID interface; the handler runs on any thread.
struct ServiceZud::HidReplies {
    QMutex mutex;
    QWaitCondition arrived;
    std::vector<QByteArray> reports;
};

int extensionUnitId(const QString &deviceName, int ext)
{
    return extensionUnitId(ext, deviceName, true);
}

QList<ZudDeviceInfo> ServiceZud::deviceList()
{
    QList<ZudDeviceInfo> list;
    auto &backend = vuridev::deviceBackend();
    std::vector<uint32_t> cameraLocations;
    for (const auto &device : backend.capture().devices()) {
        const DeviceIds ids = idsOf(*device);
        if (ids.vendorId != vuridev::kMakerVendorId || device->localizedName().isEmpty())
            continue;
        cameraLocations.push_back(ids.locationId);
        list.append({device->localizedName(), serialAt(ids.locationId), device->uniqueId(), ids.productId});
    }
    for (const auto &hid : makerHidDevices()) {
        const uint32_t location = hid->locationId().value_or(0);
        if (hid->vendorId().value_or(0) != vuridev::kMakerVendorId ||
            std::find(cameraLocations.begin(), cameraLocations.end(), location) != cameraLocations.end())
            continue;
        cameraLocations.push_back(location);  // one entry per device
        list.append({hid->product().value_or(QString()), hid->serialNumber().value_or(QString()), QString(),
                     int(hid->productId().value_or(0))});
    }
    return list;
}

ServiceZud::ServiceZud(int deviceIndex) : mDeviceIndex(deviceIndex) {}

ServiceZud::~ServiceZud()
{
    stopVideoStream();
    reOpentHid(-1);
}

bool ServiceZud::setDevice(const QString &uniqueId)
{
    auto &backend = vuridev::deviceBackend();
    for (const auto &device : backend.capture().devices()) {
        if (device->uniqueId() != uniqueId)
            continue;
        const DeviceIds ids = idsOf(*device);
        if (ids.vendorId != vuridev::kMakerVendorId)
            return false;
        stopVideoStream();
        mCapture = device;
        mFramesToSkip = std::make_shared<std::atomic<int>>(kInitialFramesToSkip);
        mName = device->localizedName();
        mPid = ids.productId;
        mLocationId = ids.locationId;
        mVideoControl.reset();
        for (const auto &usb : backend.usb().devices()) {
            if (usb->vendorId() == ids.vendorId && usb->productId() == ids.productId &&
                (ids.locationId == 0 || usb->locationId() == ids.locationId)) {
                mLocationId = usb->locationId();
                mVideoControl = usb->findInterface(vuridev::uvc::kVideoClass, vuridev::uvc::kVideoControlSubclass);
                break;
            }
        }
        if (mVideoControl)
            mVideoControlNumber = mVideoControl->number();
        reOpentHid(0);
        return true;
    }
    return false;
}

int ServiceZud::setVideoCallback(ZudFrameCallback callback, int channelId)
{
    if (!callback || !mCapture)
        return -1;
    mCallback = callback;
    mChannelId = channelId;
    return 0;
}

namespace {

// Devices already logged, by identity: each line is written once per process.
QMutex gCaptureLogMutex;
QSet<QString> gOutputRequestLogged;
QSet<QString> gFormatListLogged;

// Adds the identity; true when it was new.
bool firstTimeFor(QSet<QString> &seen, const QString &identity)
{
    QMutexLocker locker(&gCaptureLogMutex);
    if (seen.contains(identity))
        return false;
    seen.insert(identity);
    return true;
}

// A rate as a frame duration value / timescale, as the camera counts it.
struct Duration {
    qint64 value = 0;
    qint32 timescale = 0;
};

Duration durationOf(double fps)
{
    if (fps <= 0)
        return {};
    if (std::abs(fps - std::round(fps)) < 1e-9)
        return {1, qint32(std::lround(fps))};
    return {1000, qint32(std::lround(fps * 1000))};
}

QString fourCCString(uint32_t code) { return vuridev::fourCCText(code); }

QString fpsText(double fps) { return QString::number(fps, 'g', 6); }

} // namespace

void ServiceZud::setVideoDataOutput(vuridev::CaptureOutputSettings &output)
{
    output.width = kCaptureWidth;
    output.height = kCaptureHeight;
    output.pixelFormat = vuridev::PixelFormat::JPEG;
    output.discardLateFrames = true;
    if (firstTimeFor(gOutputRequestLogged, captureIdentity()))
        qInfo().noquote() << "[VuriACApp][JPEG_OUTPUT] output-request width=" << output.width
                          << "height=" << output.height << "codec=jpeg quality=0.85";
}

QString ServiceZud::captureIdentity() const
{
    const QString id = mCapture ? mCapture->uniqueId() : QString();
    return id.isEmpty() ? QString::asprintf("%p", static_cast<const void *>(mCapture.get())) : id;
}

bool ServiceZud::assignSpecifyVideoFormat(vuridev::CaptureOutputSettings &output)
{
    const bool listFormats = firstTimeFor(gFormatListLogged, captureIdentity());
    const double target = mStartupFrameRate == 15 ? 15 : 30;
    constexpr double kFitSlack = 0.25;
    const vuridev::VideoFormat active = mCapture->activeFormat();

    struct Candidate {
        bool found = false;
        vuridev::VideoFormat format;
        double best = -1;
    };
    // Best-fit and best-any per subtype, motion JPEG and 4:2:0.
    Candidate fitJpeg, fitYuv, anyJpeg, anyYuv;
    for (const vuridev::VideoFormat &format : mCapture->formats()) {
        // Each format carries one frame-rate range.
        const double minFps = format.rangeMinimum(), maxFps = format.maxFrameRate;
        if (listFormats)
            qInfo().noquote() << "[VuriACApp][MJPEG] format width=" << format.width << "height=" << format.height
                              << "fourcc=" << fourCCString(format.subtype) << "minFps=" << fpsText(minFps)
                              << "maxFps=" << fpsText(maxFps) << "active=" << (format == active ? 1 : 0);
        if (format.width != kCaptureWidth || format.height != kCaptureHeight)
            continue;
        const bool jpeg = format.subtype == vuridev::kSubtypeMotionJpeg;
        if (!jpeg && format.subtype != vuridev::kSubtypeYuv420Video)
            continue;
        const bool fits = minFps <= target + kFitSlack && target <= maxFps + kFitSlack;
        Candidate &fit = jpeg ? fitJpeg : fitYuv;
        Candidate &any = jpeg ? anyJpeg : anyYuv;
        // The first format wins a tie.
        if (fits && maxFps > fit.best)
            fit = {true, format, maxFps};
        if (maxFps > any.best)
            any = {true, format, maxFps};
    }
    const Candidate *choice = nullptr;
    bool bestFit = true;
    for (const Candidate *c : {&fitJpeg, &fitYuv}) {
        if (!choice && c->found)
            choice = c;
    }
    if (!choice) {
        bestFit = false;
        for (const Candidate *c : {&anyJpeg, &anyYuv}) {
            if (!choice && c->found)
                choice = c;
        }
    }
    const auto rawFallback = [&output] {
        output.width = kCaptureWidth;
        output.height = kCaptureHeight;
        output.pixelFormat = vuridev::PixelFormat::NV12;
    };
    if (!choice) {
        rawFallback();
        qInfo().noquote() << "[VuriACApp][MJPEG] fallback reason=no-exact-format width=" << kCaptureWidth
                          << "height=" << kCaptureHeight << "fourcc=420v";
        return false;
    }
    const vuridev::VideoFormat chosen = choice->format;
    const bool fallback420v = chosen.subtype == vuridev::kSubtypeYuv420Video;
    if (!bestFit)
        qInfo().noquote() << "[VuriACApp][MJPEG] fallback reason=startup-fps-unavailable startupTargetFps="
                          << fpsText(target) << "selectedMinFps=" << fpsText(chosen.rangeMinimum())
                          << "selectedMaxFps=" << fpsText(chosen.maxFrameRate);
    if (!mCapture->lockForConfiguration()) {
        rawFallback();
        qInfo().noquote() << "[VuriACApp][MJPEG] fallback reason=lock-failed phase=lock-failed fourcc=420v error="
                          << "the device refused its configuration lock";
        return false;
    }
    qInfo().noquote() << "[VuriACApp][MJPEG] configure phase=lock-acquired startupTargetFps=" << fpsText(target);
    mCapture->setActiveFormat(chosen);
    qInfo().noquote() << "[VuriACApp][MJPEG] configure phase=format-selected fourcc=" << fourCCString(chosen.subtype)
                      << "startupTargetFps=" << fpsText(target);
    if (bestFit) {
        const Duration minDuration = durationOf(chosen.maxFrameRate);
        const Duration maxDuration = durationOf(chosen.rangeMinimum());
        qInfo().noquote() << "[VuriACApp][MJPEG] configure phase=duration-native minValue=" << minDuration.value
                          << "minTimescale=" << minDuration.timescale << "maxValue=" << maxDuration.value
                          << "maxTimescale=" << maxDuration.timescale;
        mCapture->setActiveFrameRates(chosen.rangeMinimum(), chosen.maxFrameRate);
    }
    // The shortest frame duration is the fastest rate.
    const Duration activeMin = durationOf(mCapture->activeFrameRate());
    const Duration activeMax = durationOf(mCapture->activeMinFrameRate());
    mCapture->unlockForConfiguration();
    const auto rate = [](const Duration &d) { return d.value == 0 ? 0.0 : double(d.timescale) / double(d.value); };
    qInfo().noquote() << "[VuriACApp][MJPEG] selected phase=duration-applied width=" << kCaptureWidth
                      << "height=" << kCaptureHeight << "fourcc=" << fourCCString(chosen.subtype)
                      << "minFps=" << fpsText(chosen.rangeMinimum()) << "maxFps=" << fpsText(chosen.maxFrameRate)
                      << "startupTargetFps=" << fpsText(target)
                      << "startupProfile=" << (mStartupFrameRate == 15 ? "three-or-more" : "normal")
                      << "activeMinDurationValue=" << activeMin.value
                      << "activeMinDurationTimescale=" << activeMin.timescale << "activeMinFps=" << fpsText(rate(activeMin))
                      << "activeMaxDurationValue=" << activeMax.value
                      << "activeMaxDurationTimescale=" << activeMax.timescale << "activeMaxFps=" << fpsText(rate(activeMax))
                      << "fallback420v=" << (fallback420v ? "true" : "false");
    return true;
}

void ServiceZud::deliverFrame(const vuridev::VideoFrame &frame, ZudFrameCallback callback, int channel,
                              const std::shared_ptr<std::atomic<bool>> &firstLogged)
{
    const bool passthrough = frame.format == vuridev::PixelFormat::JPEG;
    if (!firstLogged->exchange(true))
        qInfo().noquote() << "[VuriACApp][JPEG_OUTPUT] first-sample subtype="
                          << fourCCString(frame.subtype ? frame.subtype
                                                        : passthrough ? vuridev::kSubtypeJpeg : 0)
                          << "size=" << frame.dataSize << "passthrough=" << (passthrough ? "true" : "false");
    if (!callback || !frame.planes[0] || frame.width <= 0 || frame.height <= 0)
        return;
    switch (frame.format) {
    case vuridev::PixelFormat::JPEG:
        // The camera's own JPEG, handed on without a copy.
        if (frame.dataSize > 0)
            callback(frame.planes[0], frame.width, frame.height, frame.dataSize, MacFramePayload::Jpeg, channel);
        break;
    case vuridev::PixelFormat::NV12: {
        if (!frame.planes[1])
            break;
        // Packed: luma rows then chroma rows, each width bytes, whatever the strides.
        const int w = frame.width, h = frame.height, chromaRows = std::max(1, h / 2);
        QByteArray packed(w * h + w * chromaRows, Qt::Uninitialized);
        auto *out = reinterpret_cast<unsigned char *>(packed.data());
        for (int row = 0; row < h; ++row)
            std::memcpy(out + row * w, frame.planes[0] + row * frame.bytesPerRow[0], size_t(w));
        for (int row = 0; row < chromaRows; ++row)
            std::memcpy(out + w * h + row * w, frame.planes[1] + row * frame.bytesPerRow[1], size_t(w));
        callback(out, w, h, int(packed.size()), MacFramePayload::Nv12, channel);
        break;
    }
    case vuridev::PixelFormat::BGRA32:
        callback(frame.planes[0], frame.width, frame.height, frame.bytesPerRow[0], MacFramePayload::Bgra32, channel);
        break;
    case vuridev::PixelFormat::ARGB32:
        callback(frame.planes[0], frame.width, frame.height, frame.bytesPerRow[0], MacFramePayload::Argb32, channel);
        break;
    case vuridev::PixelFormat::YUV420Planar:
        // Not delivered by the service.
        break;
    }
}

int ServiceZud::startVideoStream(int, int)
{
    if (!mCapture || !mCapture->isConnected())
        return -1;
    if (mSession && mSession->isRunning())
        return 0;
    stopVideoStream();
    mSession = vuridev::deviceBackend().capture().createSession();
    if (!mSession->addInput(mCapture)) {
        mSession.reset();
        return -1;
    }
    // The camera's JPEG is asked for, so that frames need no decoding or
    // encoding here; the format is chosen before the session starts.
    vuridev::CaptureOutputSettings output;
    setVideoDataOutput(output);
    assignSpecifyVideoFormat(output);
    mSession->setOutput(output);
    const ZudFrameCallback callback = mCallback;
    const int channel = mChannelId;
    const auto firstLogged = std::make_shared<std::atomic<bool>>(false);
    const auto framesToSkip = mFramesToSkip;
    mSession->setFrameHandler([callback, channel, firstLogged, framesToSkip](const vuridev::VideoFrame &frame) {
        if (*framesToSkip > 0) {
            qInfo().noquote() << QStringLiteral("skip frame: %1").arg(--*framesToSkip);
            return;
        }
        deliverFrame(frame, callback, channel, firstLogged);
    });
    mSession->startRunning();
    qInfo().noquote() << "[VuriACApp][MacUVCZudOC] session startRunning returned; isRunning="
                      << (mSession->isRunning() ? 1 : 0);
    return 0;
}

int ServiceZud::stopVideoStream()
{
    if (mSession) {
        mSession->stopRunning();
        mSession.reset();
    }
    return 0;
}

int ServiceZud::controlTransfer(uint8_t request, int unit, int selector, void *data, int length)
{
    if (!mVideoControl || unit < 0)
        return -1;
    vuridev::UsbControlRequest r;
    r.requestType = request == vuridev::uvc::SET_CUR ? vuridev::uvc::kRequestTypeSet : vuridev::uvc::kRequestTypeGet;
    r.request = request;
    r.value = uint16_t(selector << 8);
    r.index = uint16_t((unit << 8) | mVideoControlNumber);
    r.length = uint16_t(length);
    r.data = data;
    // The controls that move the camera are numbered in the log, so that a
    // request and its attempts can be followed across threads.
    static std::atomic<uint64_t> traceSequence{0};
    const bool traced = std::find(std::begin(kTracedSelectors), std::end(kTracedSelectors), selector) !=
                        std::end(kTracedSelectors);
    const uint64_t seq = traced ? ++traceSequence : 0;
    const auto trace = [&](const char *phase, const QString &items) {
        if (!traced)
            return;
        QString line = QStringLiteral("[VuriACApp][USB_CTRL] seq= %1 phase=%2 bRequest= 0x%3 unit= %4 selector= %5 "
                                      "intf= %6 wLength= %7")
                           .arg(seq)
                           .arg(QLatin1String(phase))
                           .arg(request, 2, 16, QLatin1Char('0'))
                           .arg(unit)
                           .arg(selector)
                           .arg(mVideoControlNumber)
                           .arg(length);
        if (!items.isEmpty())
            line += QLatin1Char(' ') + items;
        qInfo().noquote() << line;
    };
    trace("begin", QString());
    // A transient error is tried again; one that lasts is a failure.
    for (int attempt = 1; attempt <= kControlAttempts; ++attempt) {
        mVideoControl->open();
        const vuridev::UsbResult result = mVideoControl->controlRequest(r);
        mVideoControl->close();
        if (result == vuridev::UsbResult::Success) {
            trace("done", QStringLiteral("attempt= %1 lenDone= %2").arg(attempt).arg(r.lengthDone));
            return 0;
        }
        trace("attempt-failed", QStringLiteral("attempt= %1 result= 0x%2 %3")
                                    .arg(attempt)
                                    .arg(vuridev::usbResultCode(result), 8, 16, QLatin1Char('0'))
                                    .arg(QLatin1String(vuridev::usbResultText(result))));
        if (!transient(result))
            return -1;
        QThread::msleep(kControlRetryPauseMs);
    }
    // Every attempt failed: the write did not reach the camera.
    trace("retry-exhausted", QStringLiteral("attempts= %1").arg(kControlAttempts));
    return -1;
}

bool ServiceZud::readPanTilt(int axis, int *degrees)
{
    const AngleControl control = angleControl(mName, axis);
    int32_t cur[2] = {0, 0}, min[2] = {0, 0}, max[2] = {0, 0};
    if (controlTransfer(vuridev::uvc::GET_CUR, control.unit, control.selector, cur, control.size) != 0 ||
        controlTransfer(vuridev::uvc::GET_MIN, control.unit, control.selector, min, control.size) != 0 ||
        controlTransfer(vuridev::uvc::GET_MAX, control.unit, control.selector, max, control.size) != 0)
        return false;
    const int f = control.field;
    const int64_t range = int64_t(max[f]) - min[f];
    if (range <= 0)  // a device without a range has no angle to report
        return false;
    const int span = axis == 0 ? kPanSpan : kTiltSpan;
    const int offset = axis == 0 ? kPanOffset : kTiltOffset;
    *degrees = int((int64_t(cur[f]) - min[f]) * span / range) - offset;
    return true;
}

int ServiceZud::getProperty(int id, int *value)
{
    if (!value || !mCapture || !mCapture->isConnected())
        return -1;
    switch (id) {
    case 7:
    case 8:
        return readPanTilt(id - 7, value) ? 0 : -1;
    case 9: {
        int32_t zoom = 0;
        if (controlTransfer(vuridev::uvc::GET_CUR, kCameraTerminal, kZoomAbsoluteSelector, &zoom, 4) != 0)
            return -1;
        *value = zoom;
        return 0;
    }
    default:
        return -1;
    }
}

int ServiceZud::setProperty(int id, int value)
{
    int result = -1;
    if (id == 9) {
        int32_t zoom = value;
        result = controlTransfer(vuridev::uvc::SET_CUR, kCameraTerminal, kZoomAbsoluteSelector, &zoom, 4);
    } else if (id == 7 || id == 8) {
        const AngleControl control = angleControl(mName, id - 7);
        int32_t fields[2] = {0, 0};
        if (control.size <= 4 ||
            controlTransfer(vuridev::uvc::GET_CUR, control.unit, control.selector, fields, control.size) == 0) {
            fields[control.field] = value;
            result = controlTransfer(vuridev::uvc::SET_CUR, control.unit, control.selector, fields, control.size);
        }
    } else {
        const UVCControlDescriptor *control = standardControl(controlTable(mPid), id);
        if (!control || control->size <= 0 || control->size > 4)
            return -1;
        // The two automatic switches take the value's low byte, sign-extended.
        const int32_t sent = (id == 6 || id == 11) ? int32_t(int8_t(value & 0xFF)) : int32_t(value);
        uint8_t bytes[4];
        qToLittleEndian<int32_t>(sent, bytes);
        return controlTransfer(vuridev::uvc::SET_CUR, control->unit, control->selector, bytes, control->size);
    }
    qInfo().noquote() << "[VuriACApp][UVC_SETPROP] curDeviceId=" << mDeviceIndex << "curName=" << mName
                      << "id=" << id << "value=" << value << "absolute= true result=" << result;
    return result;
}

int ServiceZud::setExProperty(int selector, const void *data, int length, int ext)
{
    if (!data || length <= 0)
        return -1;
    const QByteArray bytes(static_cast<const char *>(data), length);
    const bool relative = selector == 27 || selector == 28;
    const QString who = QStringLiteral("curDeviceId= %1 curName= %2 ext= %3 selector= %4")
                            .arg(mDeviceIndex)
                            .arg(mName)
                            .arg(ext)
                            .arg(selector);
    if (relative)
        qInfo().noquote() << "[VuriACApp][UVC_SETEX] phase=relative-before" << who << "len=" << length;
    if (mName.contains(QLatin1String("ZIVU")))
        return -1;
    if (!mVideoControl) {
        qWarning().noquote() << "[VuriACApp][UVC_SETEX_FAIL] reason=not-initialized" << who;
        return -1;
    }
    const int unit = extensionUnitId(mName, ext);
    if (unit < 0) {
        qWarning().noquote() << "[VuriACApp][UVC_SETEX_FAIL] reason=unknown-extension" << who;
        return -1;
    }
    if (selector == 5) {
        QString view = QStringLiteral("pan= n/a tilt= n/a zoom0p1= n/a framing= n/a");
        if (length >= 16) {
            const auto *fields = reinterpret_cast<const uchar *>(bytes.constData());
            view = QStringLiteral("pan= %1 tilt= %2 zoom0p1= %3 framing= %4")
                       .arg(qFromLittleEndian<qint32>(fields))
                       .arg(qFromLittleEndian<qint32>(fields + 4))
                       .arg(qFromLittleEndian<qint32>(fields + 8))
                       .arg(qFromLittleEndian<qint32>(fields + 12));
        }
        qInfo().noquote() << "[VuriACApp][UVC_SETEX] phase=before" << who << "unit=" << unit << view
                          << "payload=" << QString::fromLatin1(bytes.toHex(' '));
    }
    QByteArray payload = bytes;
    const int result = controlTransfer(vuridev::uvc::SET_CUR, unit, selector, payload.data(), length);
    if (selector == 5)
        qInfo().noquote() << "[VuriACApp][UVC_SETEX] phase=after" << who << "setStructData=" << (result == 0);
    else if (relative)
        qInfo().noquote() << "[VuriACApp][UVC_SETEX] phase=relative-after" << who << "setStructData=" << (result == 0);
    return result;
}

std::shared_ptr<vuridev::HidDevice> ServiceZud::hidForMode(int mode) const
{
    if (mode < 0)
        return nullptr;
    // The second interface follows the first; one model family skips one.
    const int step = mode == 0 ? 0 : (mName.contains(QLatin1String("TL26")) ? 2 : 1);
    return hidAt(mLocationId, mPid + step);
}

void ServiceZud::reOpentHid(int mode)
{
    const auto wanted = hidForMode(mode);
    QMutexLocker locker(&mHidMutex);
    if (wanted == mHid)
        return;
    if (mHid) {
        mHid->setInputReportHandler({});
        mHid->close();
    }
    mHid = wanted;
    if (!mHid)
        return;
    auto replies = std::make_shared<HidReplies>();
    mReplies = replies;
    mHid->open();
    mHid->setInputReportHandler([replies](const uint8_t *data, size_t length) {
        QMutexLocker lock(&replies->mutex);
        replies->reports.emplace_back(reinterpret_cast<const char *>(data), int(length));
        replies->arrived.wakeAll();
    });
}

int ServiceZud::setGenHidProperty2(int reportId, int code, const void *data, int length)
{
    if (length < 0 || length > kHidReportBytes - 2)
        return -1;
    std::shared_ptr<vuridev::HidDevice> hid;
    std::shared_ptr<HidReplies> replies;
    {
        QMutexLocker locker(&mHidMutex);
        hid = mHid;
        replies = mReplies;
    }
    // Without the camera's HID interface nothing is sent, and that is a
    // failure, not an acknowledgement.
    if (!hid || !gHidWriteLock.tryLock(kHidLockWaitMs))
        return -1;
    {
        // Replies to earlier requests must not answer this one.
        QMutexLocker lock(&replies->mutex);
        replies->reports.clear();
    }
    QByteArray report(kHidReportBytes, '\0');
    report[0] = char(reportId);
    report[1] = char(code);
    if (length > 0)
        std::memcpy(report.data() + 2, data, size_t(length));
    const bool sent = hid->setReport(vuridev::HidReportType::Output, uint8_t(reportId),
                                     reinterpret_cast<const uint8_t *>(report.constData()), size_t(report.size()));
    gHidWriteLock.unlock();
    return sent ? 0 : -1;
}

int ServiceZud::getGenHidProperty(int reportId, void *buffer, int length)
{
    std::shared_ptr<HidReplies> replies;
    {
        QMutexLocker locker(&mHidMutex);
        replies = mReplies;
    }
    if (!replies || !buffer || length <= 0 || !gHidReadLock.tryLock(kHidLockWaitMs))
        return -1;
    HidReplies *owner = replies.get();
    QByteArray report;
    {
        QMutexLocker lock(&owner->mutex);
        QDeadlineTimer deadline(kHidReplyWaitMs);
        while (owner->reports.empty() && !deadline.hasExpired())
            owner->arrived.wait(&owner->mutex, deadline);
        if (!owner->reports.empty()) {
            report = owner->reports.front();
            owner->reports.erase(owner->reports.begin());
        }
    }
    gHidReadLock.unlock();
    if (report.isEmpty() || uint8_t(report.at(0)) != uint8_t(reportId))
        return -1;
    std::memset(buffer, 0, size_t(length));
    std::memcpy(buffer, report.constData() + 1, size_t(qMin(length, report.size() - 1)));
    return 0;
}
