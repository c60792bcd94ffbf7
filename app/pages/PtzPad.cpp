#include "PtzPad.h"

#include <QLabel>
#include <QPushButton>

#include "DeviceWork.h"
#include "IfCamera.h"
#include "PageSupport.h"
#include "UVCZud.h"
#include "UVCZudManager.h"

namespace ptzpad {

void start(IfCamera *camera, Move move, int index) {
  if (!camera)
    return;
  switch (move) {
  case Move::Up: camera->tiltUp(index); break;
  case Move::Right: camera->panRight(index); break;
  case Move::Down: camera->tiltDown(index); break;
  case Move::Left: camera->panLeft(index); break;
  case Move::ZoomIn: camera->zoomIn(index); break;
  case Move::ZoomOut: camera->zoomOut(index); break;
  }
}

void stop(IfCamera *camera, Move move, int index) {
  if (!camera)
    return;
  switch (move) {
  case Move::Up:
  case Move::Down: camera->stopTilt(index); break;
  case Move::Right:
  case Move::Left: camera->stopPan(index); break;
  case Move::ZoomIn:
  case Move::ZoomOut: camera->stopZoom(index); break;
  }
}

bool send(const std::shared_ptr<IfCamera> &camera, const QString &uniqueId, QObject *receiver, Move move,
          bool starting) {
  if (!camera)
    return false;
  // The master stands for the held device on its worker.
  return devicework::post(uniqueId, receiver, [camera, move, starting](UVCZud *) {
    if (starting)
      start(camera.get(), move, IfCamera::Master);
    else
      stop(camera.get(), move, IfCamera::Master);
    return std::function<void()>();
  });
}

QString currentUniqueId() {
  UVCZud *master = UVCZudManager::getInstance()->getUVCZudInstance(UVCZudManager::MasterIndex);
  return master ? master->getDeviceInfo().uniqueId : QString();
}

Pad::Pad(std::shared_ptr<IfCamera> camera, QObject *page, QLabel *panel, QPushButton *zoomIn, QPushButton *zoomOut,
         Pictures pictures)
    : camera(std::move(camera)), page(page), panel(panel), zoomIn(zoomIn), zoomOut(zoomOut),
      pictures(std::move(pictures)) {}

void Pad::press(Move move) {
  showPressed(move, true);
  QString &device = movedDevice[int(move)];
  device = currentUniqueId();
  send(camera, device, page, move, true);
}

void Pad::release(Move move) {
  showPressed(move, false);
  QString &device = movedDevice[int(move)];
  // A release without its press (the press came before the pad was
  // shown) stops the current camera.
  send(camera, device.isEmpty() ? currentUniqueId() : device, page, move, false);
  device.clear();
}

// Each change replaces the widget's whole style sheet, so a zoom button keeps
// one picture for both states once it has been used.
void Pad::showPressed(Move move, bool pressed) {
  using pagesupport::pictureSheet;
  static const char *const sides[] = {"Top", "Right", "Bottom", "Left"};
  switch (move) {
  case Move::ZoomIn:
    zoomIn->setStyleSheet(pictureSheet("QPushButton", zoomIn->objectName(),
                                       pressed ? pictures.zoomInDown : pictures.zoomIn));
    break;
  case Move::ZoomOut:
    zoomOut->setStyleSheet(pictureSheet("QPushButton", zoomOut->objectName(),
                                        pressed ? pictures.zoomOutDown : pictures.zoomOut));
    break;
  default:
    panel->setStyleSheet(pictureSheet(
        "QLabel", panel->objectName(),
        pressed ? pictures.panel + QLatin1String(sides[int(move)]) + QStringLiteral("-dn.png")
                : pictures.panel + QStringLiteral(".png")));
    break;
  }
}

} // namespace ptzpad
