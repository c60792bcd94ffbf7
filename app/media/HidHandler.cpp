#include "HidHandler.h"

#include <vuriscreen/screen.h>

#include <QDebug>

#include <algorithm>

namespace {

constexpr int kRecordMin = 11;

uint32_t be32(const uchar *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

} // namespace

HidHandler::HidHandler(QObject *parent, std::unique_ptr<vuriscreen::PointerInjector> injector)
    : QObject(parent), injector_(std::move(injector)), injectorTried_(injector_ != nullptr) {
  doubleClickTimer.setSingleShot(true);
  doubleClickTimer.setInterval(500);
  connect(&doubleClickTimer, &QTimer::timeout, this, &HidHandler::doubleClickCheck);
}

HidHandler::~HidHandler() = default;

void HidHandler::setScreenInfo(QRect screen, int rw, int rh) {
  screenLeft = screen.left();
  screenTop = screen.top();
  screenWidth = screen.right() - screen.left() + 1;
  screenHeight = screen.bottom() - screen.top() + 1;
  refWidth = rw;
  refHeight = rh;
}

void HidHandler::setScreenInfo(int sw, int sh, int rw, int rh) {
  screenWidth = sw;
  screenHeight = sh;
  refWidth = rw;
  refHeight = rh;
}

void HidHandler::doubleClickCheck() {
  clickPending = false;
  doubleClickTimer.stop();
}

void HidHandler::handleHidDataCB(int hidType, int count, uchar *data, int length) {
  std::unique_ptr<uchar[]> owned(data); // ours to free whatever happens
  if (count < 1 || length < 0 || !data)
    return;
  const int recordSize = length / count;
  // Short records cannot be read, and nothing is known to scale against
  // before the share told us its sizes.
  if (recordSize < kRecordMin || refWidth <= 0 || refHeight <= 0 || screenWidth <= 0 || screenHeight <= 0)
    return;
  if (hidType != 1 && hidType != 2)
    return;
  if (!injectorTried_) {
    injectorTried_ = true;
    injector_ = vuriscreen::createXTestInjector();
  }
  for (int i = 0; i < count; ++i) {
    const uchar *rec = data + size_t(i) * size_t(recordSize);
    const uint32_t x = be32(rec + 2), y = be32(rec + 6);
    const int sx = int(double(uint32_t(x * uint32_t(screenWidth))) / refWidth);
    const int sy = int(double(uint32_t(y * uint32_t(screenHeight))) / refHeight);
    // The receiver points only inside what is shared.
    const int px = screenLeft + std::clamp(sx, 0, screenWidth - 1);
    const int py = screenTop + std::clamp(sy, 0, screenHeight - 1);
    replay(rec[1], rec[10], px, py);
  }
  if (injector_)
    injector_->flush();
}

void HidHandler::replay(int action, int state, int x, int y) {
  vuriscreen::PointerInjector *in = injector_.get();
  auto move = [&] {
    if (in)
      in->move(x, y);
  };
  auto press = [&](vuriscreen::Button b, bool down) {
    if (in) {
      in->move(x, y);
      in->button(b, down);
    }
  };
  if (state == 2) {
    move(); // a move with the left button held drags
    return;
  }
  switch (action) {
  case 0:
  case 2:
    if (state == 1) {
      // A press inside the click window is the second click of a double
      // click. X11 events carry no click count: the desktop counts presses
      // that come close together, so the press alone makes it, and the
      // receiver's own release ends it.
      leftButtonDown = true;
      clickPending = false;
      press(vuriscreen::Button::Left, true);
    } else if (state == 0) {
      // A release without a press would reach the desktop as a stray button
      // event; it opens no click window either.
      if (!leftButtonDown)
        break;
      leftButtonDown = false;
      press(vuriscreen::Button::Left, false);
      clickPending = true;
      doubleClickTimer.start();
    } else {
      qDebug() << "unknown action";
    }
    break;
  case 1:
    clickPending = false;
    if (state == 1 || state == 0)
      press(vuriscreen::Button::Right, state == 1);
    else
      qDebug() << "unknown action";
    break;
  case 4:
    clickPending = false;
    if (state == 1 || state == 0) {
      move();
      if (in)
        in->wheel(state == 1 ? 100 : -100);
    }
    break;
  default:
    qDebug() << "unknown action";
    break;
  }
}
