#include "simcapture.h"

#include <algorithm>
#include <cstring>

#include <QBuffer>
#include <QMetaMethod>
#include <QPainter>

#include "simworld.h"

namespace vuridev::sim {

namespace {

constexpr QRgb kMarkerColour = 0xFFFF0000;  // pure red: easy to find in a frame
// What a camera's encoder is typically set to.
constexpr int kTestJpegQuality = 85;

// BT.601 video range, as cameras deliver YUV.
inline uint8_t lumaOf(int r, int g, int b) { return uint8_t(16 + ((66 * r + 129 * g + 25 * b + 128) >> 8)); }
inline uint8_t cbOf(int r, int g, int b) { return uint8_t(128 + ((-38 * r - 74 * g + 112 * b + 128) >> 8)); }
inline uint8_t crOf(int r, int g, int b) { return uint8_t(128 + ((112 * r - 94 * g - 18 * b + 128) >> 8)); }

// Fills `frame` with `image` (Format_ARGB32) in the requested layout, using
// `storage` for the bytes.
void convert(const QImage &image, PixelFormat format, uint32_t deviceSubtype, QByteArray &storage, VideoFrame &frame)
{
    const int w = image.width();
    const int h = image.height();
    frame = VideoFrame();
    frame.format = format;
    frame.width = w;
    frame.height = h;
    if (format == PixelFormat::JPEG) {
        storage = encodeTestJpeg(image);
        frame.planes[0] = reinterpret_cast<const uint8_t *>(storage.constData());
        frame.dataSize = int(storage.size());
        frame.bytesPerRow[0] = frame.dataSize;
        // A motion-JPEG camera's own image; otherwise the output compressed it.
        frame.subtype = deviceSubtype == kSubtypeMotionJpeg ? kSubtypeMotionJpeg : kSubtypeJpeg;
        return;
    }
    if (format == PixelFormat::NV12) {
        storage.resize(w * h + w * (h / 2));
        auto *y = reinterpret_cast<uint8_t *>(storage.data());
        uint8_t *uv = y + w * h;
        for (int row = 0; row < h; ++row) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(row));
            for (int col = 0; col < w; ++col)
                y[row * w + col] = lumaOf(qRed(line[col]), qGreen(line[col]), qBlue(line[col]));
            if (row % 2 == 0) {
                for (int col = 0; col + 1 < w; col += 2) {
                    const QRgb p = line[col];
                    uv[(row / 2) * w + col] = cbOf(qRed(p), qGreen(p), qBlue(p));
                    uv[(row / 2) * w + col + 1] = crOf(qRed(p), qGreen(p), qBlue(p));
                }
            }
        }
        frame.planeCount = 2;
        frame.planes[0] = y;
        frame.planes[1] = uv;
        frame.bytesPerRow[0] = w;
        frame.bytesPerRow[1] = w;
        frame.dataSize = int(storage.size());
        frame.subtype = kSubtypeYuv420Video;
        return;
    }
    if (format == PixelFormat::YUV420Planar) {
        const int cw = w / 2, ch = h / 2;
        storage.resize(w * h + 2 * cw * ch);
        auto *y = reinterpret_cast<uint8_t *>(storage.data());
        uint8_t *cb = y + w * h;
        uint8_t *cr = cb + cw * ch;
        for (int row = 0; row < h; ++row) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(row));
            for (int col = 0; col < w; ++col)
                y[row * w + col] = lumaOf(qRed(line[col]), qGreen(line[col]), qBlue(line[col]));
            if (row % 2 == 0) {
                for (int col = 0; col < cw; ++col) {
                    const QRgb p = line[2 * col];
                    cb[(row / 2) * cw + col] = cbOf(qRed(p), qGreen(p), qBlue(p));
                    cr[(row / 2) * cw + col] = crOf(qRed(p), qGreen(p), qBlue(p));
                }
            }
        }
        frame.planeCount = 3;
        frame.planes[0] = y;
        frame.planes[1] = cb;
        frame.planes[2] = cr;
        frame.bytesPerRow[0] = w;
        frame.bytesPerRow[1] = cw;
        frame.bytesPerRow[2] = cw;
        return;
    }
    const int stride = w * 4;
    storage.resize(stride * h);
    auto *out = reinterpret_cast<uint8_t *>(storage.data());
    for (int row = 0; row < h; ++row) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(row));
        uint8_t *o = out + row * stride;
        for (int col = 0; col < w; ++col, o += 4) {
            const QRgb p = line[col];
            if (format == PixelFormat::ARGB32) {
                o[0] = uint8_t(qAlpha(p)); o[1] = uint8_t(qRed(p)); o[2] = uint8_t(qGreen(p)); o[3] = uint8_t(qBlue(p));
            } else {
                o[0] = uint8_t(qBlue(p)); o[1] = uint8_t(qGreen(p)); o[2] = uint8_t(qRed(p)); o[3] = uint8_t(qAlpha(p));
            }
        }
    }
    frame.planeCount = 1;
    frame.planes[0] = out;
    frame.planes[1] = frame.planes[2] = nullptr;
    frame.bytesPerRow[0] = stride;
    frame.bytesPerRow[1] = frame.bytesPerRow[2] = 0;
}

}  // namespace

QByteArray encodeTestJpeg(const QImage &image)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPG", kTestJpegQuality);
    return jpeg;
}

QPointF markerCentre(const PtzPosition &ptz, int width, int height)
{
    return QPointF(width * (0.1 + 0.8 * ptz.pan), height * (0.9 - 0.8 * ptz.tilt));
}

QImage renderTestPicture(const QString &name, const PtzPosition &ptz, int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(32, 40, 48));
    QPainter painter(&image);
    painter.setPen(QColor(70, 80, 90));
    for (int i = 1; i < 8; ++i) {
        painter.drawLine(width * i / 8, 0, width * i / 8, height);
        painter.drawLine(0, height * i / 8, width, height * i / 8);
    }
    const double side = std::max(4.0, height / 10.0 * (1.0 + 3.0 * ptz.zoom));
    const QPointF centre = markerCentre(ptz, width, height);
    painter.fillRect(QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side), QColor(kMarkerColour));
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(std::max(8, height / 24));
    painter.setFont(font);
    painter.drawText(QRectF(8, 4, width - 16, height / 8.0), Qt::AlignLeft | Qt::AlignTop,
                     QString("%1  pan %2%  tilt %3%  zoom %4%")
                         .arg(name)
                         .arg(qRound(ptz.pan * 100))
                         .arg(qRound(ptz.tilt * 100))
                         .arg(qRound(ptz.zoom * 100)));
    return image;
}

SimCaptureSession::SimCaptureSession(QObject *parent) : CaptureSession(parent)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &SimCaptureSession::deliverFrame);
}

bool SimCaptureSession::canAddInput(const std::shared_ptr<CaptureDevice> &device) const
{
    return !m_input && std::dynamic_pointer_cast<SimCaptureDevice>(device) && device->isConnected();
}

bool SimCaptureSession::addInput(const std::shared_ptr<CaptureDevice> &device)
{
    if (!canAddInput(device))
        return false;
    m_input = std::dynamic_pointer_cast<SimCaptureDevice>(device);
    updateInterval();
    return true;
}

void SimCaptureSession::removeInput() { m_input.reset(); }

void SimCaptureSession::setOutput(const CaptureOutputSettings &settings)
{
    m_output = settings;
    m_hasOutput = true;
}

void SimCaptureSession::removeOutput() { m_hasOutput = false; }

void SimCaptureSession::updateInterval()
{
    const double fps = m_input ? m_input->activeFrameRate() : 0;
    m_timer.setInterval(fps > 0 ? qRound(1000.0 / fps) : 33);
}

void SimCaptureSession::startRunning()
{
    updateInterval();
    m_timer.start();
}

void SimCaptureSession::stopRunning() { m_timer.stop(); }

const QImage &SimCaptureSession::picture(const SimDevice &device, const PtzPosition &ptz, int width, int height)
{
    if (m_image.isNull() || m_image.width() != width || m_image.height() != height || !(ptz == m_imagePtz)) {
        m_image = renderTestPicture(device.desc().name, ptz, width, height);
        m_imagePtz = ptz;
    }
    return m_image;
}

void SimCaptureSession::deliverFrame()
{
    const bool previewing = isSignalConnected(QMetaMethod::fromSignal(&CaptureSession::previewFrame));
    if (!m_input || !m_input->isConnected() || (!m_hasOutput && !previewing))
        return;
    updateInterval();  // follows a format change of the device
    const std::shared_ptr<SimDevice> device = m_input->device();
    device->countCapturedFrame();
    if (device->takeDroppedFrame()) {
        if (m_hasOutput && m_dropHandler)
            m_dropHandler();
        return;
    }
    const bool delivering = m_hasOutput && m_frameHandler;
    if (!delivering && !previewing)
        return;
    const VideoFormat active = device->activeFormat();
    // Planar chroma needs even sizes; a preview shows what the output gets.
    const int width = (m_hasOutput && m_output.width > 0 ? m_output.width : active.width) & ~1;
    const int height = (m_hasOutput && m_output.height > 0 ? m_output.height : active.height) & ~1;
    if (width <= 0 || height <= 0)
        return;
    // A press move advances with each read: one read serves both outputs.
    const PtzPosition ptz = device->ptzPosition();
    // The handler may stop the session: the preview goes first.
    if (previewing)
        emit previewFrame(picture(*device, ptz, width, height));
    if (delivering) {
        const Picture wanted{ptz, width, height, m_output.pixelFormat, active.subtype};
        if (m_pixels.isEmpty() || !(wanted == m_picture)) {
            convert(picture(*device, ptz, width, height), wanted.format, wanted.subtype, m_pixels, m_frame);
            m_picture = wanted;
        }
        m_frameHandler(m_frame);
    }
}

std::vector<std::shared_ptr<CaptureDevice>> SimCaptureSystem::devices() const
{
    std::vector<std::shared_ptr<CaptureDevice>> list;
    for (const PluggedDevice &p : m_world.plugged()) {
        if (p.capture)
            list.push_back(p.capture);
    }
    return list;
}

std::unique_ptr<CaptureSession> SimCaptureSystem::createSession()
{
    auto session = std::make_unique<SimCaptureSession>();
    m_sessions.erase(std::remove_if(m_sessions.begin(), m_sessions.end(),
                                    [](const QPointer<SimCaptureSession> &s) { return s.isNull(); }),
                     m_sessions.end());
    m_sessions.emplace_back(session.get());
    return session;
}

int SimCaptureSystem::runningSessions(const QString &id) const
{
    int running = 0;
    for (const QPointer<SimCaptureSession> &session : m_sessions) {
        if (!session || !session->isRunning())
            continue;
        const auto input = std::dynamic_pointer_cast<SimCaptureDevice>(session->input());
        if (input && input->isConnected() && input->device()->desc().id == id)
            ++running;
    }
    return running;
}

AuthorizationStatus SimCaptureSystem::authorizationStatus(MediaType type) const
{
    return m_authorization[type == MediaType::Video ? 0 : 1];
}

void SimCaptureSystem::setAuthorizationStatus(MediaType type, AuthorizationStatus status)
{
    m_authorization[type == MediaType::Video ? 0 : 1] = status;
}

void SimCaptureSystem::requestAccess(MediaType type, std::function<void(bool)> done)
{
    AuthorizationStatus &status = m_authorization[type == MediaType::Video ? 0 : 1];
    // The user says yes when asked; an earlier refusal stands.
    if (status == AuthorizationStatus::NotDetermined)
        status = AuthorizationStatus::Authorized;
    const bool granted = status == AuthorizationStatus::Authorized;
    QMetaObject::invokeMethod(this, [done = std::move(done), granted] { if (done) done(granted); },
                              Qt::QueuedConnection);
}

void SimCaptureSystem::notifyConnected(std::shared_ptr<CaptureDevice> device)
{
    QMetaObject::invokeMethod(this, [this, device] { emit deviceConnected(device); }, Qt::QueuedConnection);
}

void SimCaptureSystem::notifyDisconnected(std::shared_ptr<CaptureDevice> device)
{
    QMetaObject::invokeMethod(this, [this, device] { emit deviceDisconnected(device); }, Qt::QueuedConnection);
}

void SimCaptureSystem::notifyFormatChanged(std::shared_ptr<CaptureDevice> device, VideoFormat format)
{
    QMetaObject::invokeMethod(this, [this, device, format] { emit formatChanged(device, format); },
                              Qt::QueuedConnection);
}

}  // namespace vuridev::sim
