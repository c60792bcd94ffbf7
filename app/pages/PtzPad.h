#pragma once

#include <QString>

class IfCamera;
class QLabel;
class QPushButton;

// The press-to-move, release-to-stop logic that the PTZ panel and the
// floating pad share: the picture of the pad or zoom button changes first,
// then the camera starts or stops. The pad has no state of its own.
namespace ptzpad {

enum class Move { Up, Right, Down, Left, ZoomIn, ZoomOut };

// Starts or stops one move of the camera on a device index; nothing without
// a camera. Results are not examined: a failed start still gets its stop.
void start(IfCamera *camera, Move move, int index);
void stop(IfCamera *camera, Move move, int index);

// The picture files of one pad.
struct Pictures {
  QString panel;       // the pad label, "<panel>.png" and "<panel>Top-dn.png" ...
  QString zoomIn;      // released zoom-in picture
  QString zoomInDown;  // pressed zoom-in picture
  QString zoomOut;
  QString zoomOutDown;
};

class Pad {
public:
  // The widgets belong to the owning page; the camera may be null.
  Pad(IfCamera *camera, QLabel *panel, QPushButton *zoomIn, QPushButton *zoomOut, Pictures pictures);

  // Always on the master device, as the buttons act on the current camera.
  void press(Move move);
  void release(Move move);

private:
  void showPressed(Move move, bool pressed);

  IfCamera *camera;
  QLabel *panel;
  QPushButton *zoomIn;
  QPushButton *zoomOut;
  Pictures pictures;
};

} // namespace ptzpad
