#pragma once

#include <QLabel>
#include <QList>
#include <QObject>
#include <QPair>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <memory>

struct ScreenFrame;
class ScreenShareProtocol;

// The network path as the "System Setting" section shows it: whether any
// interface other than loopback is up with an address, the interfaces that
// are up (their type: 0 other, 1 Wi-Fi, 2 cellular, 3 wired, 4 loopback) and
// the default gateways. Polled; an update is reported when the path changes.
class NetworkPathMonitor : public QObject {
  Q_OBJECT
public:
  struct Path {
    bool satisfied = false;
    QList<int> interfaceTypes;
    QStringList gateways;
    bool operator==(const Path &o) const {
      return satisfied == o.satisfied && interfaceTypes == o.interfaceTypes && gateways == o.gateways;
    }
  };

  explicit NetworkPathMonitor(QObject *parent = nullptr);
  // The first update comes at once.
  void start();
  void cancel();
  bool isMonitoring() const { return timer.isActive(); }

  static Path currentPath();
  // "Other", "WiFi", "Cellular", "Wired", "Loopback" or "Unknown".
  static QString interfaceTypeName(int type);
  // The gateways of a routing table in the kernel's text form.
  static QStringList gatewaysFromRouteTable(const QString &text);

signals:
  void pathUpdated(const NetworkPathMonitor::Path &path);

private:
  void poll();
  QTimer timer;
  Path last;
  bool reported = false;
};

// A live picture of one capture session, filling its rectangle (cut at the
// sides rather than letterboxed).
class CapturePreviewLayer : public QWidget {
  Q_OBJECT
public:
  CapturePreviewLayer(QObject *session, QWidget *parent);
  QImage picture() const { return shown; }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QImage shown;
};

// The "USB Stream" page: the live picture of the capture session the device
// layer hands over for the camera being previewed.
class USBStreamViewController : public QWidget {
  Q_OBJECT
public:
  explicit USBStreamViewController(QWidget *parent = nullptr);
  bool panelIsOpening() const { return isVisible(); }
  // Each session handed in adds one more preview layer over the earlier
  // ones, as large as the page is at that moment.
  void startPreviewUSBStream(QObject *session);
  int previewCount() const { return layers.size(); }
  CapturePreviewLayer *previewLayer() const { return layers.isEmpty() ? nullptr : layers.last(); }

private:
  QList<CapturePreviewLayer *> layers;
};

// The "Virtual Display" page: start and stop of the screen capture shown as
// the page's picture, and the rectangles of the displays.
class VirtualDisplayViewController : public QWidget {
  Q_OBJECT
public:
  explicit VirtualDisplayViewController(QWidget *parent = nullptr);
  bool panelIsOpening() const { return isVisible(); }
  void start();
  void stop();
  void getVDisplayRect();
  void getMainRect();
  ~VirtualDisplayViewController() override;
  bool isCapturing() const { return capturing; }
  // "%1 - DisplayID: %2, Bounds: %3"
  static QString displayLine(const QString &which, unsigned id, const QRect &bounds);
  // The picture the page shows now (null when none).
  QImage shownPicture() const;

protected:
  void hideEvent(QHideEvent *event) override;

private:
  // Runs on the capture's sample thread.
  void onScreenFrame(const ScreenFrame &frame);
  QLabel *picture;
  std::unique_ptr<ScreenShareProtocol> screenShareManager;
  bool capturing = false;
};
