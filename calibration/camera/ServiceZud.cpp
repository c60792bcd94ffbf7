#include "ServiceZud.h"

#include <vuridevices/backend.h>

#include <QDebug>
#include <QDeadlineTimer>
#include <QRegularExpression>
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
    static const vuridev::HidSystem *matching = nullptr;
    auto &hid = vuridev::deviceBackend().hid();
    {
        QMutexLocker locker(&mutex);
        if (matching != &hid) {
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

int extensionUnitId(const QString &name, int ext)
{
    const bool older = name.contains(QLatin1String("RH45")) || name.contains(QLatin1String("KD42")) ||
                       (name.contains(QLatin1String("TL46")) && !name.contains(QLatin1String("TL46+")) &&
                        !name.contains(QLatin1String("TL46 Pro"))) ||
                       (name.contains(QLatin1String("RH63")) && !name.contains(QLatin1String("RH63HI")) &&
                        !name.contains(QLatin1String("RH64")) && !name.contains(QLatin1String("RH66")));
    const int f = older ? 0 : 1;
    switch (ext) {
    case 1: return 4 + f;
    case 2: return 5 + f;
    case 3: case 6: case 7: return 6 + f;
    case 4: return 7 + f;
    case 5: case 8: return 8 + f;
    case 9: return 11 + f;
    case 10: return 8;
    case 11: return name.contains(QLatin1String("PX11")) ? 9 : 13;
    default: return -1;
    }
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

int ServiceZud::startVideoStream(int, int)
{
    if (!mCapture || !mCapture->isConnected())
        return -1;
    stopVideoStream();
    // At the capture size: a format that runs at the startup rate comes
    // first, and motion JPEG before YUV.
    const auto score = [this](const vuridev::VideoFormat &format) {
        const bool fits = std::abs(format.maxFrameRate - mStartupFrameRate) <= 0.25;
        const bool jpeg = format.subtype == vuridev::kSubtypeMotionJpeg;
        return (fits ? 2 : 0) + (jpeg ? 1 : 0);
    };
    vuridev::VideoFormat chosen;
    int best = -1;
    for (const vuridev::VideoFormat &format : mCapture->formats()) {
        if (format.width == kCaptureWidth && format.height == kCaptureHeight && score(format) > best) {
            chosen = format;
            best = score(format);
        }
    }
    if (best >= 0 && mCapture->lockForConfiguration()) {
        mCapture->setActiveFormat(chosen);
        mCapture->unlockForConfiguration();
    }
    mSession = vuridev::deviceBackend().capture().createSession();
    if (!mSession->addInput(mCapture)) {
        mSession.reset();
        return -1;
    }
    vuridev::CaptureOutputSettings output;
    output.width = kCaptureWidth;
    output.height = kCaptureHeight;
    output.pixelFormat = vuridev::PixelFormat::BGRA32;
    mSession->setOutput(output);
    const ZudFrameCallback callback = mCallback;
    const int channel = mChannelId;
    mSession->setFrameHandler([callback, channel](const vuridev::VideoFrame &frame) {
        if (!callback || frame.format != vuridev::PixelFormat::BGRA32)
            return;
        callback(frame.planes[0], frame.width, frame.height, frame.bytesPerRow[0], MacFramePayload::Bgra32, channel);
    });
    mSession->startRunning();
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
        return -1;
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
