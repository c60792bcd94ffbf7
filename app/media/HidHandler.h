#pragma once

#include <QObject>
#include <QRect>
#include <QTimer>

#include <vuriscreen/screen.h>

#include <memory>


// Replays the receiver's pointer records on this computer: coordinates are
// scaled from the receiver's reference size to the shared display. A left
// press within 500 ms of a release is the second click of a double click;
// on X11 it is replayed as the plain press it is, since the desktop counts
// clicks itself, so a double click reaches it as two press/release pairs.
class HidHandler : public QObject {
  Q_OBJECT
public:
  // Injects through XTest when an X server is there; `injector` replaces it.
  explicit HidHandler(QObject *parent = nullptr,
                      std::unique_ptr<vuriscreen::PointerInjector> injector = nullptr);
  ~HidHandler() override;

public slots:
  void setScreenInfo(QRect screen, int refWidth, int refHeight);
  void setScreenInfo(int screenWidth, int screenHeight, int refWidth, int refHeight);
  void handleHidDataCB(int hidType, int count, uchar *data, int length);
  void doubleClickCheck();

private:
  void replay(int action, int state, int x, int y);

  std::unique_ptr<vuriscreen::PointerInjector> injector_;
  bool injectorTried_ = false;
  int screenLeft = 0, screenTop = 0;
  int screenWidth = 0, screenHeight = 0;
  int refWidth = 0, refHeight = 0;
  bool leftButtonDown = false;
  bool clickPending = false;
  QTimer doubleClickTimer;
};
