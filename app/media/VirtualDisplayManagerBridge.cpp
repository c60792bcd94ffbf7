#include "VirtualDisplayManagerBridge.h"

#include <vuriscreen/screen.h>

#include <QCoreApplication>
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

VirtualDisplayManagerBridge::VirtualDisplayManagerBridge() : QObject(nullptr), screenWatch_(this) {
  // Reconfigurations are reported on the main thread, whoever asked first.
  if (QCoreApplication *app = QCoreApplication::instance())
    moveToThread(app->thread());
  // X servers tell of monitor changes unevenly; a look every two seconds
  // at the screen's layout notices them all.
  screenWatch_.setInterval(2000);
  connect(&screenWatch_, &QTimer::timeout, this, &VirtualDisplayManagerBridge::pollScreens);
}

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
    lastLayout_ = display_->layout();
  }
  watchScreens(true);
  screenConfigurationChangedHandler();
}

void VirtualDisplayManagerBridge::removeVirtualDisplay() {
  {
    QMutexLocker guard(&lock_);
    if (!display_ || !display_->exists())
      return;
    display_->remove();
  }
  watchScreens(false);
  notifyChanged();
}

bool VirtualDisplayManagerBridge::virtualDisplayExists() {
  QMutexLocker guard(&lock_);
  return display_ && display_->exists();
}

unsigned VirtualDisplayManagerBridge::virtualDisplayId() {
  QMutexLocker guard(&lock_);
  return display_ && display_->exists() ? display_->id() : 0;
}

void VirtualDisplayManagerBridge::watchScreens(bool on) {
  QMetaObject::invokeMethod(
      this,
      [this, on] {
        if (on)
          screenWatch_.start();
        else
          screenWatch_.stop();
      },
      Qt::QueuedConnection);
}

void VirtualDisplayManagerBridge::pollScreens() {
  {
    QMutexLocker guard(&lock_);
    if (!display_ || !display_->exists())
      return;
    const std::string layout = display_->layout();
    if (layout == lastLayout_)
      return;
    lastLayout_ = layout;
  }
  screenConfigurationChangedHandler();
}

void VirtualDisplayManagerBridge::screenConfigurationChangedHandler() {
  qDebug("%s -", "screenConfigurationChanged");
  notifyChanged();
  QMutexLocker guard(&lock_);
  if (!display_ || !display_->exists())
    return;
  const DisplayRole before = role_;
  switch (display_->role()) {
  case vuriscreen::VirtualDisplay::Role::Mirror:
    role_ = DisplayRole::Mirror;
    needRefreshDisplay_ = true;
    qDebug("%s - This display is an mirror screen.", "screenConfigurationChanged");
    if (before != role_)
      qDebug("Display %u is now part of a mirror set.", display_->id());
    break;
  case vuriscreen::VirtualDisplay::Role::Main:
    role_ = DisplayRole::Main;
    qDebug("%s - This display is an main screen.", "screenConfigurationChanged");
    if (before != role_)
      qDebug("Display %u has been set as the main display.", display_->id());
    break;
  case vuriscreen::VirtualDisplay::Role::Extended:
    role_ = DisplayRole::Extended;
    qDebug("%s - This display is an extended screen.", "screenConfigurationChanged");
    break;
  }
}

VirtualDisplayManagerBridge::DisplayRole VirtualDisplayManagerBridge::displayRole() {
  QMutexLocker guard(&lock_);
  return role_;
}

bool VirtualDisplayManagerBridge::needRefreshDisplay() {
  QMutexLocker guard(&lock_);
  return needRefreshDisplay_;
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
