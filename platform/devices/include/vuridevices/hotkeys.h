// System-wide hot keys in the platform's virtual key codes and modifier flags.
#pragma once

#include <cstdint>

#include <QObject>

namespace vuridev {

// Modifier flags as the key codes' platform numbers them.
namespace modifier {
constexpr uint32_t kOption = 0x80000;
constexpr uint32_t kCommand = 0x100000;
}  // namespace modifier

struct HotKeyEvent {
    int keyCode = 0;        // virtual key code (ANSI layout), e.g. 126 for Up
    uint32_t modifiers = 0; // modifier flags held
    bool pressed = false;   // true for a press, false for the release
};

// Registration and events of global hot keys. Lives on the GUI thread; events
// arrive there through the event loop.
class HotKeySystem : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // False when the combination is taken or cannot be grabbed.
    virtual bool registerHotKey(int keyCode, uint32_t modifiers) = 0;
    // False when the combination was not registered.
    virtual bool unregisterHotKey(int keyCode, uint32_t modifiers) = 0;
    virtual bool isRegistered(int keyCode, uint32_t modifiers) const = 0;

signals:
    void hotKeyEvent(const vuridev::HotKeyEvent &event);
};

}  // namespace vuridev

Q_DECLARE_METATYPE(vuridev::HotKeyEvent)
