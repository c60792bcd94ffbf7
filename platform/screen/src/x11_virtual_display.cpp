// The share's own display area. An X server cannot grow a monitor out of
// nothing, so the area is the part of the screen right of the main monitor
// (a wide Xvfb screen, or a real server whose root spans an idle output),
// announced to desktop programs as a RandR monitor of its own.
#include "xconn.h"

#include <vuriscreen/screen.h>

#include <xcb/randr.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vuriscreen {
namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr char kMonitorName[] = "VuriVirtualDisplay";

class X11VirtualDisplay : public VirtualDisplay {
public:
    bool init() { return conn_.open(); }
    ~X11VirtualDisplay() override { remove(); }

    Rect mainScreen() const override
    {
        const int w = conn_.screen->width_in_pixels, h = conn_.screen->height_in_pixels;
        // A screen wide enough for both holds the main monitor on its left.
        if (w >= 2 * kWidth)
            return {0, 0, w - kWidth, h};
        return {0, 0, w, h};
    }

    bool create() override
    {
        if (exists_)
            return false;
        const int w = conn_.screen->width_in_pixels, h = conn_.screen->height_in_pixels;
        if (w >= 2 * kWidth)
            bounds_ = {w - kWidth, 0, kWidth, std::min(kHeight, h)};
        else
            bounds_ = {0, 0, std::min(kWidth, w), std::min(kHeight, h)}; // share the main screen
        exists_ = true;
        announce(true);
        return true;
    }

    void remove() override
    {
        if (!exists_)
            return;
        announce(false);
        exists_ = false;
        bounds_ = {};
    }

    bool exists() const override { return exists_; }
    Rect bounds() const override { return bounds_; }

private:
    // Best effort: servers without RandR 1.5 still capture the area.
    void announce(bool add)
    {
        const xcb_query_extension_reply_t *ext = xcb_get_extension_data(conn_.c, &xcb_randr_id);
        if (!ext || !ext->present)
            return;
        free(xcb_randr_query_version_reply(conn_.c, xcb_randr_query_version(conn_.c, 1, 5), nullptr));
        xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
            conn_.c, xcb_intern_atom(conn_.c, 0, uint16_t(std::strlen(kMonitorName)), kMonitorName),
            nullptr);
        if (!atom)
            return;
        if (add) {
            xcb_randr_monitor_info_t info{};
            info.name = atom->atom;
            info.primary = 0;
            info.automatic = 0;
            info.nOutput = 0;
            info.x = int16_t(bounds_.x);
            info.y = int16_t(bounds_.y);
            info.width = uint16_t(bounds_.width);
            info.height = uint16_t(bounds_.height);
            info.width_in_millimeters = 1800;
            info.height_in_millimeters = 1012;
            xcb_randr_set_monitor(conn_.c, conn_.screen->root, &info);
        } else {
            xcb_randr_delete_monitor(conn_.c, conn_.screen->root, atom->atom);
        }
        std::free(atom);
        free(xcb_get_input_focus_reply(conn_.c, xcb_get_input_focus(conn_.c), nullptr));
    }

    XConn conn_;
    bool exists_ = false;
    Rect bounds_;
};

} // namespace

std::unique_ptr<VirtualDisplay> createX11VirtualDisplay()
{
    auto d = std::make_unique<X11VirtualDisplay>();
    if (!d->init())
        return nullptr;
    return d;
}

} // namespace vuriscreen
