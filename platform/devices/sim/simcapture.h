// Simulated capture: devices of the world and sessions that render frames
// showing the camera's pan, tilt and zoom.
#pragma once

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <vector>

#include "simdevice.h"
#include "vuridevices/capture.h"

namespace vuridev::sim {

class SimWorld;

class SimCaptureSession final : public CaptureSession {
    Q_OBJECT
public:
    explicit SimCaptureSession(QObject *parent = nullptr);

    bool canAddInput(const std::shared_ptr<CaptureDevice> &device) const override;
    bool addInput(const std::shared_ptr<CaptureDevice> &device) override;
    std::shared_ptr<CaptureDevice> input() const override { return m_input; }
    void removeInput() override;
    void setOutput(const CaptureOutputSettings &settings) override;
    bool hasOutput() const override { return m_hasOutput; }
    void removeOutput() override;
    void setFrameHandler(FrameHandler handler) override { m_frameHandler = std::move(handler); }
    void setDropHandler(DropHandler handler) override { m_dropHandler = std::move(handler); }
    void startRunning() override;
    void stopRunning() override;
    bool isRunning() const override { return m_timer.isActive(); }

private:
    void deliverFrame();
    void updateInterval();
    // The device's test picture at the size; drawn again only when the
    // camera's position or the size changed.
    const QImage &picture(const SimDevice &device, const PtzPosition &ptz, int width, int height);

    std::shared_ptr<SimCaptureDevice> m_input;
    CaptureOutputSettings m_output;
    bool m_hasOutput = false;
    FrameHandler m_frameHandler;
    DropHandler m_dropHandler;
    QTimer m_timer;

    // The last picture, converted: a still camera costs nothing per frame.
    struct Picture {
        PtzPosition ptz;
        int width = 0;
        int height = 0;
        PixelFormat format = PixelFormat::BGRA32;
        uint32_t subtype = 0;  // of the device's active format

        bool operator==(const Picture &o) const
        {
            return ptz == o.ptz && width == o.width && height == o.height && format == o.format &&
                   subtype == o.subtype;
        }
    };
    Picture m_picture;
    QByteArray m_pixels;
    VideoFrame m_frame;
    QImage m_image;
    PtzPosition m_imagePtz;
};

// Draws the test picture of a camera at the given size: a grid, the camera's
// name and position as text, and a red marker whose place follows pan (left to
// right) and tilt (bottom to top) and whose size follows zoom.
QImage renderTestPicture(const QString &name, const PtzPosition &ptz, int width, int height);

// The JPEG a simulated camera delivers for a picture (its encoder's quality).
QByteArray encodeTestJpeg(const QImage &image);

// Where the marker of renderTestPicture is centred, in pixels.
QPointF markerCentre(const PtzPosition &ptz, int width, int height);

class SimCaptureSystem final : public CaptureSystem {
    Q_OBJECT
public:
    explicit SimCaptureSystem(SimWorld &world) : m_world(world) {}

    std::vector<std::shared_ptr<CaptureDevice>> devices() const override;
    std::unique_ptr<CaptureSession> createSession() override;
    AuthorizationStatus authorizationStatus(MediaType type) const override;
    void requestAccess(MediaType type, std::function<void(bool granted)> done) override;

    void setAuthorizationStatus(MediaType type, AuthorizationStatus status);
    void notifyConnected(std::shared_ptr<CaptureDevice> device);
    void notifyDisconnected(std::shared_ptr<CaptureDevice> device);
    void notifyFormatChanged(std::shared_ptr<CaptureDevice> device, VideoFormat format);
    // Sessions that run now on the device with this id while it is plugged
    // in: how many times over the camera is captured.
    int runningSessions(const QString &id) const;

private:
    SimWorld &m_world;
    // Every session made here that still exists.
    std::vector<QPointer<SimCaptureSession>> m_sessions;
    AuthorizationStatus m_authorization[2] = {AuthorizationStatus::Authorized,
                                              AuthorizationStatus::Authorized};
};

}  // namespace vuridev::sim
