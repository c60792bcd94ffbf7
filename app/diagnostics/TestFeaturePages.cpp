#include "TestFeaturePages.h"

#include "TestUiCreator.h"
#include "ScreenShareManagers.h"
#include "VirtualDisplayManagerBridge.h"

#include <vuridevices/capture.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QPainter>
#include <QNetworkInterface>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QVBoxLayout>
#include <QtEndian>

namespace {

constexpr int kPollMs = 2000;

int typeOf(const QNetworkInterface &iface) {
  if (iface.flags().testFlag(QNetworkInterface::IsLoopBack))
    return 4;
  if (QFile::exists(QStringLiteral("/sys/class/net/%1/wireless").arg(iface.name())))
    return 1;
  switch (iface.type()) {
  case QNetworkInterface::Wifi:
    return 1;
  case QNetworkInterface::Phonet:
    return 2;
  case QNetworkInterface::Ethernet:
    return 3;
  default:
    return 0;
  }
}

} // namespace

NetworkPathMonitor::NetworkPathMonitor(QObject *parent) : QObject(parent) {
  timer.setInterval(kPollMs);
  connect(&timer, &QTimer::timeout, this, &NetworkPathMonitor::poll);
}

void NetworkPathMonitor::start() {
  reported = false;
  timer.start();
  poll();
}

void NetworkPathMonitor::cancel() { timer.stop(); }

QString NetworkPathMonitor::interfaceTypeName(int type) {
  static const char *const names[] = {"Other", "WiFi", "Cellular", "Wired", "Loopback"};
  return type >= 0 && type < 5 ? QLatin1String(names[type]) : QStringLiteral("Unknown");
}

QStringList NetworkPathMonitor::gatewaysFromRouteTable(const QString &text) {
  QStringList gateways;
  const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  for (int i = 1; i < lines.size(); ++i) {
    const QStringList f = lines.at(i).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    bool okGateway = false, okFlags = false;
    if (f.size() < 4)
      continue;
    const quint32 gateway = f.at(2).toUInt(&okGateway, 16);
    const int flags = f.at(3).toInt(&okFlags, 16);
    // RTF_GATEWAY: the route goes through a router; the table is little-endian.
    if (okGateway && okFlags && (flags & 0x2) && gateway != 0)
      gateways << QHostAddress(qFromLittleEndian(gateway)).toString();
  }
  gateways.removeDuplicates();
  return gateways;
}

NetworkPathMonitor::Path NetworkPathMonitor::currentPath() {
  Path path;
  for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
    const auto flags = iface.flags();
    if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning))
      continue;
    const int type = typeOf(iface);
    path.interfaceTypes << type;
    if (type != 4 && !iface.addressEntries().isEmpty())
      path.satisfied = true;
  }
  QFile routes(QStringLiteral("/proc/net/route"));
  if (routes.open(QIODevice::ReadOnly))
    path.gateways = gatewaysFromRouteTable(QString::fromLatin1(routes.readAll()));
  return path;
}

void NetworkPathMonitor::poll() {
  const Path path = currentPath();
  if (reported && path == last)
    return;
  last = path;
  reported = true;
  emit pathUpdated(path);
}

CapturePreviewLayer::CapturePreviewLayer(QObject *session, QWidget *parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  if (auto *capture = qobject_cast<vuridev::CaptureSession *>(session))
    connect(capture, &vuridev::CaptureSession::previewFrame, this, [this](const QImage &picture) {
      shown = picture;
      update();
    });
}

void CapturePreviewLayer::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  if (shown.isNull())
    return;
  // Aspect fill: the picture covers the layer, its overhang is cut off.
  const QSize size = shown.size().scaled(this->size(), Qt::KeepAspectRatioByExpanding);
  const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, shown);
}

USBStreamViewController::USBStreamViewController(QWidget *parent) : QWidget(parent) { resize(640, 360); }

void USBStreamViewController::startPreviewUSBStream(QObject *session) {
  qInfo("%s: %s", "startPreviewUSBStream", qPrintable(session ? session->objectName() : QStringLiteral("(null)")));
  auto *layer = new CapturePreviewLayer(session, this);
  layer->setGeometry(rect());
  layer->show();
  layer->raise();
  layers.append(layer);
}

VirtualDisplayViewController::VirtualDisplayViewController(QWidget *parent) : QWidget(parent) {
  picture = new QLabel(this);
  picture->setAlignment(Qt::AlignCenter);
  picture->setMinimumSize(1, 1);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 0, 10, 5);
  layout->addWidget(picture, 1);
  auto *row = new QHBoxLayout;
  row->setSpacing(10);
  const auto button = [this, row](const QString &title, void (VirtualDisplayViewController::*action)()) {
    QPushButton *b = TestUiCreator::createButtonWithTitle(title, this);
    connect(b, &QPushButton::clicked, this, action);
    row->addWidget(b);
  };
  button(QStringLiteral("Start"), &VirtualDisplayViewController::start);
  button(QStringLiteral("Stop"), &VirtualDisplayViewController::stop);
  button(QStringLiteral("VDisplay Rect"), &VirtualDisplayViewController::getVDisplayRect);
  button(QStringLiteral("Main Rect"), &VirtualDisplayViewController::getMainRect);
  row->addStretch();
  layout->addLayout(row);
  screenShareManager = std::make_unique<ScreenShareManager_SCKit>();
  screenShareManager->setScreenFrameUpdateHandler([this](const ScreenFrame &frame) { onScreenFrame(frame); });
}

// The manager goes first: its sample thread calls into this page.
VirtualDisplayViewController::~VirtualDisplayViewController() { screenShareManager.reset(); }

QString VirtualDisplayViewController::displayLine(const QString &which, unsigned id, const QRect &bounds) {
  return QStringLiteral("%1 - DisplayID: %2, Bounds: {{%3, %4}, {%5, %6}}")
      .arg(which)
      .arg(id)
      .arg(bounds.x())
      .arg(bounds.y())
      .arg(bounds.width())
      .arg(bounds.height());
}

void VirtualDisplayViewController::start() {
  capturing = true;
  screenShareManager->startVirtualDisplay();
}

void VirtualDisplayViewController::stop() {
  capturing = false;
  screenShareManager->stopVirtualDisplay();
  // A frame already on its way must not stay on the page.
  picture->clear();
  QTimer::singleShot(1000, this, [this] {
    if (!capturing)
      picture->clear();
  });
}

void VirtualDisplayViewController::onScreenFrame(const ScreenFrame &frame) {
  const std::shared_ptr<const vuriscreen::Frame> &pixels = frame.type == 1 ? frame.sampleBuffer : frame.ioSurface;
  if (frame.type > 1 || !pixels || pixels->pixels.empty())
    return;
  // The picture is copied here: the frame's pixels belong to the capture.
  const QImage image = QImage(pixels->pixels.data(), pixels->width, pixels->height, pixels->stride,
                              QImage::Format_RGB32)
                           .copy();
  QMetaObject::invokeMethod(
      this,
      [this, image] {
        if (capturing)
          picture->setPixmap(QPixmap::fromImage(image).scaled(picture->size(), Qt::KeepAspectRatio,
                                                              Qt::SmoothTransformation));
      },
      Qt::QueuedConnection);
}

QImage VirtualDisplayViewController::shownPicture() const {
  return picture->pixmap(Qt::ReturnByValue).toImage();
}

void VirtualDisplayViewController::getVDisplayRect() {
  VirtualDisplayManagerBridge *bridge = VirtualDisplayManagerBridge::instance();
  const bool exists = bridge->virtualDisplayExists();
  qInfo().noquote() << displayLine(QStringLiteral("Virtual Display"), bridge->virtualDisplayId(),
                                   exists ? bridge->currentBounds() : QRect());
}

void VirtualDisplayViewController::getMainRect() {
  QScreen *screen = QGuiApplication::primaryScreen();
  qInfo().noquote() << displayLine(QStringLiteral("Main Display"), 0u, screen ? screen->geometry() : QRect());
}

void VirtualDisplayViewController::hideEvent(QHideEvent *event) {
  stop();
  QWidget::hideEvent(event);
}
