#include "PtzPad.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

#include "DeviceWork.h"
#include "IfCamera.h"
#include "PageSupport.h"
#include "UVCZud.h"
#include "UVCZudManager.h"

namespace ptzpad {

namespace {

// On the camera's worker only: the master stands for the held device there.
bool start(IfCamera &camera, Move move) {
  constexpr int master = IfCamera::Master;
  switch (move) {
  case Move::Up: return camera.tiltUp(master) == 0;
  case Move::Right: return camera.panRight(master) == 0;
  case Move::Down: return camera.tiltDown(master) == 0;
  case Move::Left: return camera.panLeft(master) == 0;
  case Move::ZoomIn: return camera.zoomIn(master) == 0;
  case Move::ZoomOut: return camera.zoomOut(master) == 0;
  }
  return false;
}

bool stop(IfCamera &camera, Move move) {
  const bool zoom = move == Move::ZoomIn || move == Move::ZoomOut;
  return (zoom ? camera.stopZoom(IfCamera::Master) : camera.stopPan(IfCamera::Master)) == 0;
}

} // namespace

bool send(const std::shared_ptr<IfCamera> &camera, const QString &uniqueId, QObject *receiver, Move move,
          bool starting, std::function<void(devicework::Outcome)> started) {
  if (!camera)
    return false;
  const QString motion =
      QLatin1String(move == Move::ZoomIn || move == Move::ZoomOut ? IfCamera::ZoomMotion : IfCamera::PanTiltMotion);
  if (!starting)
    return devicework::runStop(uniqueId, motion, receiver, [camera, move](UVCZud *) { return stop(*camera, move); });
  return devicework::runStart(
      uniqueId, motion, receiver, [camera, move](UVCZud *) { return start(*camera, move); }, std::move(started));
}

QString currentUniqueId() {
  UVCZud *master = UVCZudManager::getInstance()->getUVCZudInstance(UVCZudManager::MasterIndex);
  return master ? master->getDeviceInfo().uniqueId : QString();
}

Pad::Pad(std::shared_ptr<IfCamera> camera, QWidget *page, QLabel *panel, QPushButton *zoomIn, QPushButton *zoomOut,
         Pictures pictures, pagesupport::AskedActions *asked)
    : camera(std::move(camera)), page(page), asked(asked ? *asked : ownAsked), panel(panel), zoomIn(zoomIn),
      zoomOut(zoomOut), pictures(std::move(pictures)) {}

void Pad::press(Move move) {
  showPressed(move, true);
  QString &device = movedDevice[int(move)];
  device = currentUniqueId();
  start(device, move);
}

void Pad::start(const QString &uniqueId, Move move) {
  const QString action = move == Move::ZoomIn    ? QCoreApplication::translate("ptzpad", "Zoom In")
                         : move == Move::ZoomOut ? QCoreApplication::translate("ptzpad", "Zoom Out")
                                                 : QCoreApplication::translate("ptzpad", "Move");
  const pagesupport::AskedActions::Ticket ticket = asked.ask(action);
  // A press released before its turn was never sent: no failure.
  const auto started = [this, ticket](devicework::Outcome outcome) {
    if (outcome == devicework::Outcome::NotTaken)
      asked.fail(page, ticket);
  };
  if (!send(camera, uniqueId, page, move, true, started))
    started(devicework::Outcome::NotTaken);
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
