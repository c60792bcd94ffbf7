#include "PtzPad.h"

#include <QLabel>
#include <QPushButton>

#include "IfCamera.h"
#include "PageSupport.h"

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

Pad::Pad(IfCamera *camera, QLabel *panel, QPushButton *zoomIn, QPushButton *zoomOut, Pictures pictures)
    : camera(camera), panel(panel), zoomIn(zoomIn), zoomOut(zoomOut), pictures(std::move(pictures)) {}

void Pad::press(Move move) {
  showPressed(move, true);
  start(camera, move, IfCamera::Master);
}

void Pad::release(Move move) {
  showPressed(move, false);
  stop(camera, move, IfCamera::Master);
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
