#pragma once

#include <QString>
#include <memory>

class IfCamera;
class QLabel;
class QObject;
class QPushButton;

// The press-to-move, release-to-stop logic that the PTZ panel and the
// floating pad share: the picture of the pad or zoom button changes first,
// then the camera starts or stops, on the camera's own worker.
namespace ptzpad {

enum class Move { Up, Right, Down, Left, ZoomIn, ZoomOut };

// Starts or stops one move of the camera on a device index, on the calling
// thread; nothing without a camera. Results are not examined: a failed
// start still gets its stop.
void start(IfCamera *camera, Move move, int index);
void stop(IfCamera *camera, Move move, int index);

// Starts or stops one move of the listed device `uniqueId` on its worker,
// after whatever it owes already, for `receiver` (the page, a GUI-thread
// object). False when the device is not listed or owes its budget.
bool send(const std::shared_ptr<IfCamera> &camera, const QString &uniqueId, QObject *receiver, Move move,
          bool starting);

// The unique id of the device the master instance stands for (the current
// device); empty when there is none.
QString currentUniqueId();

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
  // The widgets belong to the owning page, which is the device work's
  // receiver; the camera may be null.
  Pad(std::shared_ptr<IfCamera> camera, QObject *page, QLabel *panel, QPushButton *zoomIn, QPushButton *zoomOut,
      Pictures pictures);

  // A press moves the current camera; its release stops the camera the
  // press moved, even when another one has become current or the list
  // has changed meanwhile.
  void press(Move move);
  void release(Move move);

private:
  void showPressed(Move move, bool pressed);

  std::shared_ptr<IfCamera> camera;
  QObject *page;
  // By move: the device its last press went to.
  QString movedDevice[6];
  QLabel *panel;
  QPushButton *zoomIn;
  QPushButton *zoomOut;
  Pictures pictures;
};

} // namespace ptzpad
