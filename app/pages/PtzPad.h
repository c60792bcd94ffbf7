#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "PageSupport.h"

class IfCamera;
class QLabel;
class QObject;
class QPushButton;
class QWidget;

// The press-to-move, release-to-stop logic that the PTZ panel and the
// floating pad share: the picture of the pad or zoom button changes first,
// then the camera starts or stops, on the camera's own worker.
namespace ptzpad {

enum class Move { Up, Right, Down, Left, ZoomIn, ZoomOut };

// Starts or stops one move of the listed device `uniqueId` on its worker,
// after whatever it owes already, for `receiver` (the page, a GUI-thread
// object). A stop is never refused, and one the camera did not hear is sent
// again when it answers (devicework::runStop()); a start takes the place of
// such an owed stop. `started(outcome)` follows a start on the receiver's
// thread. False, with nothing sent, when the device is not listed.
bool send(const std::shared_ptr<IfCamera> &camera, const QString &uniqueId, QObject *receiver, Move move,
          bool starting, std::function<void(devicework::Outcome)> started = {});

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
  // receiver and shows a failed start; the camera may be null. A page with
  // actions besides the pad's gives its own `asked`, so that its box names
  // the action asked last whichever it was.
  Pad(std::shared_ptr<IfCamera> camera, QWidget *page, QLabel *panel, QPushButton *zoomIn, QPushButton *zoomOut,
      Pictures pictures, pagesupport::AskedActions *asked = nullptr);

  // A press moves the current camera; its release stops the camera the
  // press moved, even when another one has become current or the list
  // has changed meanwhile. A start that the camera fails, leaves unanswered
  // or refuses (it is not listed) shows the page's failure box
  // (pagesupport::AskedActions::fail).
  void press(Move move);
  void release(Move move);
  // Starts `move` of the device `uniqueId` as a press does, without the
  // pictures (the hot keys).
  void start(const QString &uniqueId, Move move);

private:
  void showPressed(Move move, bool pressed);

  std::shared_ptr<IfCamera> camera;
  QWidget *page;
  pagesupport::AskedActions ownAsked;
  pagesupport::AskedActions &asked;
  // By move: the device its last press went to.
  QString movedDevice[6];
  QLabel *panel;
  QPushButton *zoomIn;
  QPushButton *zoomOut;
  Pictures pictures;
};

} // namespace ptzpad
