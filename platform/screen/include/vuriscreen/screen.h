// Screen sharing's view of the desktop: capturing an area of the screen,
// injecting pointer events, and the extra display area that a share shows.
// The X11 implementations talk to the server named by DISPLAY (an Xvfb in
// tests); every factory returns null when no X server can be reached.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vuriscreen {

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool isEmpty() const { return width <= 0 || height <= 0; }
};

// One captured picture: 32-bit BGRA (alpha undefined), rows of `stride` bytes.
struct Frame {
    int width = 0, height = 0, stride = 0;
    std::vector<uint8_t> pixels;
};

class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;
    // Copies `area` (clipped to the screen) into `frame`; false on failure.
    virtual bool grab(const Rect &area, Frame &frame) = 0;
    // The whole screen's size.
    virtual Rect screenRect() const = 0;
};

enum class Button { Left, Right };

class PointerInjector {
public:
    virtual ~PointerInjector() = default;
    virtual void move(int x, int y) = 0;
    virtual void button(Button b, bool down) = 0;
    // One wheel step up (positive) or down (negative).
    virtual void wheel(int delta) = 0;
    virtual void flush() {}
};

// The extra display area that a share captures.
class VirtualDisplay {
public:
    virtual ~VirtualDisplay() = default;
    // Creates the area; false when it already exists or cannot be made.
    virtual bool create() = 0;
    virtual void remove() = 0;
    virtual bool exists() const = 0;
    // The area in screen coordinates (empty while it does not exist).
    virtual Rect bounds() const = 0;
    // The main screen's size.
    virtual Rect mainScreen() const = 0;

    // How the desktop uses the area now: a mirror when another monitor (or
    // the main screen) shows the same pixels, main when it is the primary
    // monitor, otherwise an extension of the desktop.
    enum class Role { Extended, Main, Mirror };
    virtual Role role() const = 0;
    // The area's monitor id (0 while it does not exist).
    virtual uint32_t id() const = 0;
    // A text that changes whenever the screen's size, monitors or primary
    // monitor change; compared between looks to notice reconfigurations.
    virtual std::string layout() const = 0;
};

std::unique_ptr<ScreenCapture> createX11Capture();
std::unique_ptr<PointerInjector> createXTestInjector();
std::unique_ptr<VirtualDisplay> createX11VirtualDisplay();

// Where the pointer is now, or false without an X server.
bool queryPointer(int &x, int &y);

} // namespace vuriscreen
