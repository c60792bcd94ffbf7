#include "IfCameraImpMac.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>

namespace {

constexpr int kHidBindDelayMs = 1000;
constexpr int kJpegQuality = 85;
constexpr int kOptionTimeoutMs = 500;
constexpr uint8_t kOptionRequestReport = 8;
constexpr uint8_t kOptionReplyReport = 9;
constexpr uint8_t kOptionSet = 0xF0;
constexpr uint8_t kOptionGet = 0xF1;

// Back ends by the device index their frames come with.
QMutex gRoutingMutex;
QHash<int, IfCameraImpMac *> gRouting;

QString threadId() { return QStringLiteral("0x%1").arg(quintptr(QThread::currentThreadId()), 0, 16); }

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

int direction(int value) { return value > 0 ? 1 : (value < 0 ? -1 : 0); }

QString hexBytes(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' '));
}

QByteArray jsonString(const QString &text)
{
    // A quote or backslash in a name or value must not add members to the
    // device command.
    QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return json.mid(2, json.size() - 4);
}

bool isInteger(const QString &text)
{
    bool ok = false;
    text.toLongLong(&ok, 10);
    return ok;
}

} // namespace

IfCameraImp *createPlatformCameraImp(QObject *parent) { return new IfCameraImpMac(parent); }

bool ptzDiagnosticsEnabled()
{
    const QString value = qEnvironmentVariable("TOVOACAPP_PTZ_DIAG").trimmed().toLower();
    static const QStringList on = {QStringLiteral("1"), QStringLiteral("true"), QStringLiteral("yes"),
                                   QStringLiteral("on"), QStringLiteral("diag"), QStringLiteral("verbose")};
    return on.contains(value);
}

bool looksLikeJpegFrame(const unsigned char *data, int size)
{
    return data && size >= 4 && data[0] == 0xFF && data[1] == 0xD8;
}

QByteArray encodeMacFrameToJpeg(const unsigned char *data, int width, int height, int bytes, MacFramePayload kind,
                                int quality)
{
    if (!data || width <= 0 || height <= 0 || bytes <= 0)
        return QByteArray();
    if (kind == MacFramePayload::Jpeg || looksLikeJpegFrame(data, bytes))
        return QByteArray(reinterpret_cast<const char *>(data), bytes);
    try {
        cv::Mat bgr;
        auto *pixels = const_cast<unsigned char *>(data);
        const bool evenSize = width % 2 == 0 && height % 2 == 0;
        switch (kind) {
        case MacFramePayload::Argb32:
            if (bytes < width * 4)
                return QByteArray();
            {
                const cv::Mat argb(height, width, CV_8UC4, pixels, size_t(bytes));
                bgr.create(height, width, CV_8UC3);
                const int fromTo[] = {3, 0, 2, 1, 1, 2};
                cv::mixChannels(&argb, 1, &bgr, 1, fromTo, 3);
            }
            break;
        case MacFramePayload::Bgra32:
            if (bytes < width * 4)
                return QByteArray();
            cv::cvtColor(cv::Mat(height, width, CV_8UC4, pixels, size_t(bytes)), bgr, cv::COLOR_BGRA2BGR);
            break;
        case MacFramePayload::Nv12:
        case MacFramePayload::I420:
            if (!evenSize || bytes < width * height * 3 / 2)
                return QByteArray();
            cv::cvtColor(cv::Mat(height + height / 2, width, CV_8UC1, pixels), bgr,
                         kind == MacFramePayload::Nv12 ? cv::COLOR_YUV2BGR_NV12 : cv::COLOR_YUV2BGR_I420);
            break;
        default:
            return QByteArray();
        }
        if (bgr.empty())
            return QByteArray();
        std::vector<uchar> encoded;
        const std::vector<int> params = {cv::IMWRITE_JPEG_QUALITY, qBound(1, quality, 100)};
        if (!cv::imencode(".jpg", bgr, encoded, params) || encoded.empty())
            return QByteArray();
        return QByteArray(reinterpret_cast<const char *>(encoded.data()), int(encoded.size()));
    } catch (const cv::Exception &e) {
        qWarning() << "[VuriACApp] macOS frame encode failed:" << e.what();
        return QByteArray();
    }
}

QByteArray optionSetRequest(const QString &selector, const QString &value, bool asString)
{
    const QByteArray data = asString || !isInteger(value) ? '"' + jsonString(value) + '"' : value.toLatin1();
    return "{\"optName\":\"" + jsonString(selector) + "\",\"optData\":" + data + '}';
}

QByteArray optionGetRequest(const QString &selector)
{
    return "{\"optName\":\"" + jsonString(selector) + "\"}";
}

bool parseOptionIntReply(const QByteArray &reply, int *value)
{
    QByteArray text = reply;
    const int brace = text.indexOf('}');
    if (brace >= 0)
        text.truncate(brace);
    const int first = text.indexOf(':');
    if (first < 0)
        return false;
    const int second = text.indexOf(':', first + 1);
    const QByteArray valueText = text.mid(first + 1, second < 0 ? -1 : second - first - 1);
    if (valueText.toUpper().contains("ERROR"))
        return false;
    bool ok = false;
    const int parsed = valueText.trimmed().toInt(&ok, 10);
    if (ok)
        *value = parsed;
    return ok;
}

IfCameraImpMac::IfCameraImpMac(QObject *parent) : IfCameraImp(parent) {}

IfCameraImpMac::~IfCameraImpMac() { close(); }

bool IfCameraImpMac::isTargetCamera(const ZudDeviceInfo &device)
{
    if (device.uniqueId.isEmpty() || device.pid <= 0)
        return false;
    for (const char *word : {"ZIVU", "Expansion", "Varerevi", "Audio", "Microphone"}) {
        if (device.name.contains(QLatin1String(word), Qt::CaseInsensitive))
            return false;
    }
    return true;
}

bool IfCameraImpMac::matchesCurrentCamera(const QString &serial) const
{
    return serial.isEmpty() || sn.isEmpty() || serial == sn;
}

QList<IfCameraInfo> IfCameraImpMac::availableCameras()
{
    QList<IfCameraInfo> cameras;
    const QList<ZudDeviceInfo> devices = ServiceZud::deviceList();
    for (int i = 0; i < devices.size(); ++i) {
        const ZudDeviceInfo &device = devices.at(i);
        if (!isTargetCamera(device))
            continue;
        IfCameraInfo info;
        info.slot = cameras.size();
        info.deviceIndex = i;
        info.name = device.name;
        info.sn = device.sn;
        info.path = device.uniqueId;
        info.pid = device.pid;
        cameras.append(info);
        qInfo().noquote() << "[VuriACApp][PTZ_ENUM] slot=" << info.slot << "deviceIndex=" << i << "name=" << info.name
                          << "sn=" << info.sn << "pid=" << info.pid << "path=" << info.path;
    }
    return cameras;
}

bool IfCameraImpMac::openFirstCamera(int w, int h)
{
    for (const IfCameraInfo &info : availableCameras()) {
        if (openCamera(info, w, h, 0))
            return true;
    }
    qWarning() << "[VuriACApp] no available macOS Vuri video camera";
    close();
    return false;
}

bool IfCameraImpMac::openCamera(const IfCameraInfo &info, int w, int h, int channel)
{
    close();
    if (!info.isUsable()) {
        qWarning() << "[VuriACApp] macOS openCamera failed: invalid camera info";
        return false;
    }
    width = w;
    height = h;
    deviceIndex = info.deviceIndex;
    name = info.name;
    sn = info.sn;
    path = info.path;
    pid = info.pid;
    camera = std::make_unique<ServiceZud>(deviceIndex);
    // A camera that cannot be bound is not opened.
    if (!camera->setDevice(path)) {
        qWarning() << "[VuriACApp] macOS setDevice failed" << name << path;
        close();
        return false;
    }
    const int rate = parent() ? parent()->property("tovoacappStartupFrameRate").toInt() : 30;
    camera->setStartupFrameRate(rate == 15 ? 15 : 30);
    qInfo().noquote() << "[VuriACApp][PTZ_BIND] slot=" << info.slot << "deviceIndex=" << deviceIndex
                      << "callbackChannel=" << channel << "name=" << name << "sn=" << sn << "pid=" << pid
                      << "path=" << path;
    if (camera->setVideoCallback(&IfCameraImpMac::videoCallback, deviceIndex) < 0) {
        qWarning() << "[VuriACApp] macOS setVideoCallback failed before stream";
        close();
        return false;
    }
    registerCallbackChannel(deviceIndex);
    if (camera->startVideoStream(width, height) < 0) {
        qWarning() << "[VuriACApp] macOS startVideoStream failed" << name << sn;
        close();
        return false;
    }
    // The camera's HID interface is bound again once the stream runs, for the
    // PTZ and option commands; not if the camera was closed or replaced.
    const ServiceZud *opened = camera.get();
    const QString openedSN = sn;
    const int openedIndex = deviceIndex;
    QTimer::singleShot(kHidBindDelayMs, this, [this, opened, openedSN, openedIndex] {
        if (camera.get() == opened && deviceIndex == openedIndex && sn == openedSN) {
            QMutexLocker locker(&optionMutex);
            camera->reOpentHid(0);
        }
    });
    qInfo() << "[VuriACApp] opened macOS camera" << "index=" << deviceIndex << "channel=" << channel
            << "nativeChannel=" << info.deviceIndex << "name=" << name << "sn=" << sn;
    return true;
}

void IfCameraImpMac::close()
{
    // Leaving the routing table first means no new delivery reaches this
    // back end; deliveries run on this thread, so none is under way here.
    unregisterCallbackChannel();
    if (camera) {
        camera->stopVideoStream();
        QMutexLocker locker(&optionMutex);
        camera.reset();
    }
    deviceIndex = -1;
    pid = 0;
    name.clear();
    path.clear();
    sn.clear();
}

void IfCameraImpMac::registerCallbackChannel(int channel)
{
    QMutexLocker locker(&gRoutingMutex);
    callbackChannel = channel;
    gRouting.insert(channel, this);
}

void IfCameraImpMac::unregisterCallbackChannel()
{
    QMutexLocker locker(&gRoutingMutex);
    if (callbackChannel >= 0 && gRouting.value(callbackChannel) == this)
        gRouting.remove(callbackChannel);
    callbackChannel = -1;
}

void IfCameraImpMac::videoCallback(const unsigned char *data, int w, int h, int bytes, MacFramePayload layout,
                                   int channelId)
{
    IfCameraImpMac *target = nullptr;
    {
        QMutexLocker locker(&gRoutingMutex);
        target = gRouting.value(channelId);
    }
    if (target)
        target->handleVideoFrame(data, w, h, bytes, layout);
}

void IfCameraImpMac::handleVideoFrame(const unsigned char *data, int w, int h, int bytes, MacFramePayload layout)
{
    if (!data || w <= 0 || h <= 0 || bytes <= 0)
        return;
    // The layer names the layout; a JPEG is passed through whatever it says.
    const QByteArray jpeg = encodeMacFrameToJpeg(data, w, h, bytes, layout, kJpegQuality);
    if (!jpeg.isEmpty())
        emit frameReady(jpeg, w, h);
}

QString IfCameraImpMac::identity() const
{
    return QStringLiteral("boundSN= %1 deviceIndex= %2 callbackChannel= %3").arg(sn).arg(deviceIndex).arg(callbackChannel);
}

bool IfCameraImpMac::guard(const QString &serial, const char *failTag) const
{
    if (camera && matchesCurrentCamera(serial))
        return true;
    qWarning().noquote() << failTag << "reason=unmatched-camera thread=" << threadId() << "zudSNArg=" << serial
                         << identity() << "camera=" << QStringLiteral("0x%1").arg(quintptr(camera.get()), 0, 16);
    return false;
}

bool IfCameraImpMac::getPTZValue(QString serial, float *pan, float *tilt, float *zoom)
{
    if (!guard(serial, "[VuriACApp][PTZ_READ_FAIL]"))
        return false;
    QString source = QStringLiteral("none");
    QString panRaw = QStringLiteral("n/a"), tiltRaw = panRaw, zoomRaw = panRaw, zoomNormalized = panRaw;
    auto readAngle = [&](int id, float *out, QString *raw, const char *reason) {
        if (!out)
            return true;
        int value = 0;
        if (camera->getProperty(id, &value) != 0) {
            qWarning().noquote() << "[VuriACApp][PTZ_READ_FAIL] reason=" + QLatin1String(reason)
                                 << "zudSNArg=" << serial << identity();
            return false;
        }
        *out = float(value);
        *raw = QString::number(value);
        return true;
    };
    if (!readAngle(7, pan, &panRaw, "pan-read") || !readAngle(8, tilt, &tiltRaw, "tilt-read"))
        return false;
    if (zoom) {
        int value = 0;
        float ratio = 0;
        const bool shortOk = getOptionInt(QStringLiteral("ptz_z_ratio_s"), &value, QStringLiteral("HIDVO"));
        bool longOk = false;
        if (shortOk && value > 0) {
            ratio = value / 10.0f;
            source = QStringLiteral("hid:ptz_z_ratio_s");
        } else if (!shortOk) {
            longOk = getOptionInt(QStringLiteral("ptz_z_ratio"), &value, QStringLiteral("HIDVO"));
            if (longOk && value > 0) {
                ratio = value / 10.0f;
                source = QStringLiteral("hid:ptz_z_ratio");
            }
        }
        if (source == QLatin1String("none")) {
            if (camera->getProperty(9, &value) != 0) {
                qWarning().noquote() << "[VuriACApp][PTZ_READ_FAIL] reason=zoom-read zudSNArg=" << serial << identity()
                                     << "hidShortOk=" << boolText(shortOk) << "hidOk=" << boolText(longOk);
                return false;
            }
            const float r = float(value);
            ratio = r <= 0 ? 0.0f : (r < 10 ? r : (r < 100 ? r / 10 : r / 100));
            source = QStringLiteral("uvc:Camera_Zoom");
        }
        *zoom = ratio;
        zoomRaw = QString::number(value);
        zoomNormalized = QString::number(double(ratio), 'f', 2);
    }
    qInfo().noquote() << "[VuriACApp][PTZ_READ] thread=" << threadId() << "zudSNArg=" << serial << identity()
                      << "path=" << path << "panRaw=" << panRaw << "tiltRaw=" << tiltRaw << "zoomSource=" << source
                      << "zoomRaw=" << zoomRaw << "zoomNormalized=" << zoomNormalized;
    return true;
}

void IfCameraImpMac::setPTZValue(QString serial, int pan, int tilt, int zoom)
{
    if (!guard(serial, "[VuriACApp][PTZ_ABS_SET_FAIL]"))
        return;
    qInfo().noquote() << "[VuriACApp][PTZ_ABS_SET] phase=before thread=" << threadId() << "zudSNArg=" << serial
                      << identity() << "path=" << path << "pan=" << pan << "tilt=" << tilt << "zoom=" << zoom;
    const bool panOk = camera->setProperty(7, pan) == 0;
    const bool tiltOk = camera->setProperty(8, tilt) == 0;
    const bool zoomOk = camera->setProperty(9, zoom) == 0;
    qInfo().noquote() << "[VuriACApp][PTZ_ABS_SET] phase=after thread=" << threadId() << "zudSNArg=" << serial
                      << identity() << "panOk=" << boolText(panOk) << "tiltOk=" << boolText(tiltOk)
                      << "zoomOk=" << boolText(zoomOk);
}

void IfCameraImpMac::setPTZValue(QString serial, int type, int value)
{
    qInfo().noquote() << "[VuriACApp][PTZ_VALUE_DISPATCH] thread=" << threadId() << "zudSNArg=" << serial
                      << identity() << "ptzType=" << type << "value=" << value;
    switch (type) {
    case 7: setPTZRelative(serial, value, 0, 0); break;
    case 8: setPTZRelative(serial, 0, value, 0); break;
    case 9: setPTZRelative(serial, 0, 0, value); break;
    default: break;
    }
}

void IfCameraImpMac::setPTZRelative(QString serial, int pan, int tilt, int zoom)
{
    if (!guard(serial, "[VuriACApp][PTZ_REL_SET_FAIL]"))
        return;
    const int panDir = direction(pan), tiltDir = direction(tilt), zoomDir = direction(zoom);
    qInfo().noquote() << "[VuriACApp][PTZ_REL_SET] phase=before thread=" << threadId() << "zudSNArg=" << serial
                      << identity() << "path=" << path << "panArg=" << pan << "tiltArg=" << tilt
                      << "zoomArg=" << zoom << "panDir=" << panDir << "tiltDir=" << tiltDir << "zoomDir=" << zoomDir;
    const bool stopAll = pan == 0 && tilt == 0 && zoom == 0;
    bool panTiltOk = true, zoomOk = true;
    if (pan != 0 || tilt != 0 || stopAll) {
        const uint8_t payload[4] = {uint8_t(panDir), 1, uint8_t(tiltDir), 1};
        panTiltOk = camera->setExProperty(27, payload, 4, 1) == 0;
    }
    if (zoom != 0 || stopAll) {
        const uint8_t payload[3] = {uint8_t(zoomDir), 0, 1};
        zoomOk = camera->setExProperty(28, payload, 3, 1) == 0;
    }
    qInfo().noquote() << "[VuriACApp][PTZ_REL_SET] phase=after thread=" << threadId() << "zudSNArg=" << serial
                      << identity() << "panTiltOk=" << boolText(panTiltOk) << "zoomOk=" << boolText(zoomOk);
}

bool IfCameraImpMac::setPTZRatio(QString serial, int pan, int tilt, int zoom0p1, int framing)
{
    if (!guard(serial, "[VuriACApp][PTZ_SET_FAIL]"))
        return false;
    QByteArray payload(16, '\0');
    const int32_t fields[4] = {qToLittleEndian<int32_t>(pan), qToLittleEndian<int32_t>(tilt),
                               qToLittleEndian<int32_t>(zoom0p1), qToLittleEndian<int32_t>(framing)};
    std::memcpy(payload.data(), fields, 16);
    const QString dump = ptzDiagnosticsEnabled() ? hexBytes(payload) : QStringLiteral("<diag-off>");
    qInfo().noquote() << "[VuriACApp][PTZ_SET] phase=before thread=" << threadId() << "zudSNArg=" << serial
                      << identity() << "path=" << path << "pan=" << pan << "tilt=" << tilt << "zoom0p1=" << zoom0p1
                      << "framing=" << framing << "payloadHex=" << dump;
    const bool ok = camera->setExProperty(5, payload.constData(), 16, 8) == 0;
    qInfo().noquote() << "[VuriACApp][PTZ_SET] phase=after thread=" << threadId() << "zudSNArg=" << serial
                      << identity() << "pan=" << pan << "tilt=" << tilt << "zoom0p1=" << zoom0p1
                      << "framing=" << framing << "ok=" << boolText(ok);
    return ok;
}

bool IfCameraImpMac::setUSBCmd(QString serial, QString type, QString selector, QString value, QString valueType)
{
    const auto items = [&] {
        return QStringLiteral("thread= %1 zudSNArg= %2 %3 type= %4 selector= %5 value= %6")
            .arg(threadId(), serial, identity(), type, selector, value);
    };
    if (!camera || !matchesCurrentCamera(serial)) {
        qWarning().noquote() << "[VuriACApp][HID_SET_FAIL] reason=unmatched-camera" << items();
        return false;
    }
    if (type != QLatin1String("HIDVO") && type != QLatin1String("HIDO")) {
        qWarning().noquote() << "[VuriACApp][HID_SET_FAIL] reason=unsupported-type" << items();
        return false;
    }
    const bool asString = valueType == QLatin1String("string") || !isInteger(value);
    qInfo().noquote() << "[VuriACApp][HID_SET] phase=before" << items() << "asString=" << boolText(asString);
    const bool ok = setOptionCmd(selector, value, asString, type, kOptionTimeoutMs);
    qInfo().noquote() << "[VuriACApp][HID_SET] phase=after" << items() << "ok=" << boolText(ok);
    return ok;
}

bool IfCameraImpMac::setOptionCmd(const QString &selector, const QString &value, bool asString, const QString &type,
                                  int timeoutMs)
{
    if (!camera)
        return false;
    const bool diag = ptzDiagnosticsEnabled();
    QElapsedTimer waited;
    waited.start();
    qInfo().noquote() << "[VuriACApp][HID_LOCK] phase=waiting thread=" << threadId() << identity()
                      << "type=" << type << "selector=" << selector << "value=" << value;
    QMutexLocker locker(&optionMutex);
    qInfo().noquote() << "[VuriACApp][HID_LOCK] phase=acquired thread=" << threadId() << identity()
                      << "type=" << type << "selector=" << selector << "value=" << value
                      << "waitMs=" << waited.elapsed();
    if (!camera)  // closed while this command waited
        return false;
    camera->reOpentHid(type == QLatin1String("HIDO") ? 1 : 0);
    const QByteArray request = optionSetRequest(selector, value, asString);
    if (request.size() >= kOptionBufferBytes) {
        qWarning() << "[VuriACApp] macOS HID set command too long" << selector;
        return false;
    }
    if (diag)
        qInfo().noquote() << "[VuriACApp][HID_DIAG] phase=payload thread=" << threadId() << identity()
                          << "type=" << type << "selector=" << selector << "cmdBytes=" << request.size()
                          << "payload=" << QString::fromLatin1(request);
    const int setResult = camera->setGenHidProperty2(kOptionRequestReport, kOptionSet, request.constData(),
                                                     request.size());
    if (diag)
        qInfo().noquote() << "[VuriACApp][HID_DIAG] phase=set-result thread=" << threadId() << "boundSN=" << sn
                          << "selector=" << selector << "reportId=" << kOptionRequestReport << "op=" << kOptionSet
                          << "timeoutMs=" << timeoutMs << "result=" << setResult;
    if (setResult != 0)
        return false;
    char reply[kOptionBufferBytes] = {};
    const int ackResult = camera->getGenHidProperty(kOptionReplyReport, reply, kOptionBufferBytes);
    const QByteArray text(reply + 1, int(strnlen(reply + 1, kOptionBufferBytes - 1)));
    if (diag)
        qInfo().noquote() << "[VuriACApp][HID_DIAG] phase=ack-result thread=" << threadId() << "boundSN=" << sn
                          << "selector=" << selector << "reportId=" << kOptionReplyReport << "op=" << kOptionSet
                          << "timeoutMs=" << timeoutMs << "result=" << ackResult
                          << "ackPreview=" << QString::fromLatin1(text.left(160));
    // Only a reply from the camera acknowledges a write.
    return ackResult == 0 && !text.isEmpty() && !text.toUpper().contains("ERROR");
}

bool IfCameraImpMac::getOptionInt(QString selector, int *value, QString type)
{
    const bool traced = selector == QLatin1String("ptz_z_ratio_s") || selector == QLatin1String("ptz_z_ratio");
    const auto trace = [&](const QString &items) {
        if (traced)
            qInfo().noquote() << "[NTD54][ZOOM] path=auto" << items;
    };
    if (!value || !camera) {
        trace(QStringLiteral("phase=unavailable selector= %1 cameraPresent= %2 valuePresent= %3")
                  .arg(selector, boolText(bool(camera)), boolText(value)));
        return false;
    }
    QMutexLocker locker(&optionMutex);
    if (!camera)
        return false;
    camera->reOpentHid(type == QLatin1String("HIDO") ? 1 : 0);
    const QByteArray request = optionGetRequest(selector);
    if (request.size() >= kOptionBufferBytes) {
        qWarning() << "[VuriACApp] macOS HID get command too long" << selector;
        trace(QStringLiteral("phase=command-too-long selector= %1 commandBytes= %2").arg(selector).arg(request.size()));
        return false;
    }
    const int setResult = camera->setGenHidProperty2(kOptionRequestReport, kOptionGet, request.constData(),
                                                     request.size());
    if (setResult != 0) {
        trace(QStringLiteral("phase=set-failed selector= %1 result= %2").arg(selector).arg(setResult));
        return false;
    }
    char reply[kOptionBufferBytes] = {};
    const int ackResult = camera->getGenHidProperty(kOptionReplyReport, reply, kOptionBufferBytes);
    if (ackResult != 0) {
        trace(QStringLiteral("phase=ack-failed selector= %1 result= %2 timeoutMs=500").arg(selector).arg(ackResult));
        return false;
    }
    const QByteArray text(reply + 1, int(strnlen(reply + 1, kOptionBufferBytes - 1)));
    if (!parseOptionIntReply(text, value)) {
        trace(QStringLiteral("phase=parse-failed selector= %1 ackPreview= %2")
                  .arg(selector, QString::fromLatin1(text.left(160))));
        return false;
    }
    return true;
}
