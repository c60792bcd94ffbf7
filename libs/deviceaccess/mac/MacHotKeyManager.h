#pragma once

#include <QObject>

class QTimer;
namespace vuridev {
struct HotKeyEvent;
}

// The global hot keys of the numeric-key camera control: 52 combinations of
// Command or Option with digits, arrows, plus, minus and a few letters. Each
// press becomes Qt key codes handed to one callback; arrows, plus and minus
// repeat every 0.1 s while held; every release sends -1.
class MacHotKeyManager : public QObject {
  Q_OBJECT
public:
  using HotKeyCallback = void (*)(int key);

  static MacHotKeyManager *sharedInstance();

  void hotKeyRegister(bool enable);
  void hotkeyWithEvent(const vuridev::HotKeyEvent &event);
  void timerFire();

  void setHotKeyCallbackFun(HotKeyCallback callback) { hotKeyCallbackFun_ = callback; }
  bool smartViewModeIsBody() const { return smartViewModeIsBody_; }

private:
  MacHotKeyManager();
  void send(int key) const;
  void stopRepeat();

  int ctrKey_ = 0;
  int funKey_ = 0;
  bool smartViewModeIsBody_ = false;
  HotKeyCallback hotKeyCallbackFun_ = nullptr;
  QTimer *keyTimer_ = nullptr;
};
