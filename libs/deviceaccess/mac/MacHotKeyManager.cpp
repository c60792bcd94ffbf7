#include "MacHotKeyManager.h"

#include <vuridevices/backend.h>

#include <QTimer>
#include <utility>
#include <vector>

#include "SysLog.h"

namespace {

constexpr uint32_t kCommand = vuridev::modifier::kCommand;
constexpr uint32_t kOption = vuridev::modifier::kOption;
constexpr int kRepeatMs = 100;
constexpr int kKeyQ = 12;

constexpr int QtKeyControl = 0x01000021;
constexpr int QtKeyAlt = 0x01000023;
constexpr int QtKeyLeft = 0x01000012;
constexpr int QtKeyUp = 0x01000013;
constexpr int QtKeyRight = 0x01000014;
constexpr int QtKeyDown = 0x01000015;
constexpr int kReleased = -1;

using Combination = std::pair<int, uint32_t>;

// The registered combinations, in registration order.
const std::vector<Combination> &combinations() {
  static const std::vector<Combination> list = [] {
    std::vector<Combination> c;
    const int mainDigits[] = {29, 18, 19, 20, 21, 23, 22, 26, 28, 25};
    const int keypadDigits[] = {82, 83, 84, 85, 86, 87, 88, 89, 91, 92};
    for (int k : {123, 124, 125, 126}) c.push_back({k, kCommand});
    c.push_back({37, kCommand});
    for (int k : {69, 78}) c.push_back({k, kCommand});
    for (int k : mainDigits) c.push_back({k, kOption});
    for (int k : mainDigits) c.push_back({k, kCommand | kOption});
    for (int k : {24, 27}) c.push_back({k, kCommand});
    for (int k : keypadDigits) c.push_back({k, kOption});
    for (int k : keypadDigits) c.push_back({k, kCommand | kOption});
    for (int k : {3, 13, kKeyQ}) c.push_back({k, kOption});
    return c;
  }();
  return list;
}

struct Translation {
  int key;
  bool repeats;
};

// Virtual key code to Qt key code; key 0 means nothing is sent.
Translation translate(int keyCode) {
  switch (keyCode) {
  case 18: case 83: return {'1', false};
  case 19: case 84: return {'2', false};
  case 20: case 85: return {'3', false};
  case 21: case 86: return {'4', false};
  case 23: case 87: return {'5', false};
  case 22: case 88: return {'6', false};
  case 26: case 89: return {'7', false};
  case 28: case 91: return {'8', false};
  case 25: case 92: return {'9', false};
  case 29: case 82: return {'0', false};
  case 3: return {'F', false};
  case 13: return {'W', false};
  case 37: return {'L', false};
  case 24: case 69: return {'+', true};
  case 27: case 78: return {'-', true};
  case 123: return {QtKeyLeft, true};
  case 124: return {QtKeyRight, true};
  case 125: return {QtKeyDown, true};
  case 126: return {QtKeyUp, true};
  default: return {0, false};
  }
}

}  // namespace

MacHotKeyManager *MacHotKeyManager::sharedInstance() {
  static MacHotKeyManager *instance = new MacHotKeyManager;  // process-wide
  return instance;
}

MacHotKeyManager::MacHotKeyManager() {
  connect(&vuridev::deviceBackend().hotKeys(), &vuridev::HotKeySystem::hotKeyEvent,
          this, &MacHotKeyManager::hotkeyWithEvent);
}

void MacHotKeyManager::hotKeyRegister(bool enable) {
  auto &hotKeys = vuridev::deviceBackend().hotKeys();
  if (!enable) {
    for (const auto &[key, modifiers] : combinations())
      hotKeys.unregisterHotKey(key, modifiers);
    return;
  }
  for (const auto &[key, modifiers] : combinations()) {
    if (!hotKeys.registerHotKey(key, modifiers)) {
      sysLog("Unable to register hotkey");
      return;
    }
  }
  sysLog("Registered hotkey!");
}

void MacHotKeyManager::send(int key) const {
  if (hotKeyCallbackFun_)
    hotKeyCallbackFun_(key);
}

void MacHotKeyManager::stopRepeat() {
  if (keyTimer_) {
    keyTimer_->stop();
    keyTimer_->deleteLater();
    keyTimer_ = nullptr;
  }
}

void MacHotKeyManager::hotkeyWithEvent(const vuridev::HotKeyEvent &event) {
  sysLog("hot key %d modifiers 0x%x %s", event.keyCode, event.modifiers,
         event.pressed ? "down" : "up");
  if (!event.pressed) {
    stopRepeat();
    send(kReleased);
    if (event.keyCode == kKeyQ)
      smartViewModeIsBody_ = !smartViewModeIsBody_;
    return;
  }
  ctrKey_ = 0;
  funKey_ = 0;
  const Translation t = translate(event.keyCode);
  if (t.key != 0 && t.repeats) {
    ctrKey_ = QtKeyControl;
    funKey_ = t.key;
  } else if (t.key != 0) {
    if (event.modifiers & kCommand)
      send(QtKeyControl);
    if (event.modifiers & kOption)
      send(QtKeyAlt);
    send(t.key);
  }
  stopRepeat();
  timerFire();
  keyTimer_ = new QTimer(this);
  connect(keyTimer_, &QTimer::timeout, this, &MacHotKeyManager::timerFire);
  keyTimer_->start(kRepeatMs);
}

void MacHotKeyManager::timerFire() {
  if (ctrKey_ != 0 && funKey_ != 0) {
    send(ctrKey_);
    send(funKey_);
  }
}
