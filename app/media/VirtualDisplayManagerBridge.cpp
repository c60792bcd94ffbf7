#include "VirtualDisplayManagerBridge.h"

#include <vuriscreen/screen.h>

#include <QDebug>
#include <QGuiApplication>
#include <QScreen>

namespace {

QRect toQRect(const vuriscreen::Rect &r) { return QRect(r.x, r.y, r.width, r.height); }

QRect primaryScreenRect() {
  QScreen *s = QGuiApplication::primaryScreen();
  return s ? s->geometry() : QRect();
}

} // namespace

VirtualDisplayManagerBridge *VirtualDisplayManagerBridge::instance() {
  // Lives for the whole process; removing the display at exit is the X
  // server's job once our connection closes.
  static VirtualDisplayManagerBridge *bridge = new VirtualDisplayManagerBridge();
  return bridge;
}

VirtualDisplayManagerBridge::VirtualDisplayManagerBridge() : QObject(nullptr) {}

VirtualDisplayManagerBridge::~VirtualDisplayManagerBridge() { removeVirtualDisplay(); }

QRect VirtualDisplayManagerBridge::getVirtualDisplayBounds() {
  const QRect r = currentBounds();
  qDebug("[Test] %s - x: %f, y: %f, width: %f, height: %f", "getVirtualDisplayBounds", double(r.x()),
         double(r.y()), double(r.width()), double(r.height()));
  return r;
}

QRect VirtualDisplayManagerBridge::currentBounds() {
  QMutexLocker guard(&lock_);
  QRect r = display_ && display_->exists() ? toQRect(display_->bounds()) : QRect();
  if (r.isEmpty()) {
    // Without a display area the share shows the main screen.
    if (display_)
      r = toQRect(display_->mainScreen());
    else
      r = primaryScreenRect();
  }
  return r;
}

void VirtualDisplayManagerBridge::createVirtualDisplay() {
  {
    QMutexLocker guard(&lock_);
    if (!display_ && !triedDisplay_) {
      triedDisplay_ = true;
      display_ = vuriscreen::createX11VirtualDisplay();
    }
    if (!display_)
      return;
    if (display_->exists()) {
      qDebug("%s virtualDisplay is existing, just return", "registryVirtualDisplay");
      return;
    }
    display_->create();
  }
  notifyChanged();
}

void VirtualDisplayManagerBridge::removeVirtualDisplay() {
  {
    QMutexLocker guard(&lock_);
    if (!display_ || !display_->exists())
      return;
    display_->remove();
  }
  notifyChanged();
}

void VirtualDisplayManagerBridge::notifyChanged() {
  qDebug("%s", "monitorScreenChanges_block_invoke");
  const QRect bounds = getVirtualDisplayBounds();
  QRect main;
  {
    QMutexLocker guard(&lock_);
    main = display_ ? toQRect(display_->mainScreen()) : primaryScreenRect();
  }
  emit screenConfigurationChanged(bounds, main.width(), main.height());
}
