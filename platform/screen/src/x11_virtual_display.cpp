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
#include <string>
#include <vector>

namespace vuriscreen {
namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr char kMonitorName[] = "VuriVirtualDisplay";

class X11VirtualDisplay : public VirtualDisplay {
public:
    bool init()
    {
        if (!conn_.open())
            return false;
        const xcb_query_extension_reply_t *ext = xcb_get_extension_data(conn_.c, &xcb_randr_id);
        if (ext && ext->present)
            free(xcb_randr_query_version_reply(conn_.c, xcb_randr_query_version(conn_.c, 1, 5), nullptr));
        return true;
    }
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
    uint32_t id() const override { return exists_ ? monitorAtom() : 0; }

    Role role() const override
    {
        if (!exists_)
            return Role::Extended;
        // Too narrow a screen for both: the area is the main screen itself.
        if (intersects(bounds_, mainScreen()))
            return Role::Mirror;
        const xcb_atom_t own = monitorAtom();
        const Rect root = rootRect();
        bool primary = false, mirrored = false;
        for (const Monitor &m : monitors()) {
            if (m.name == own) {
                primary = primary || m.primary;
                continue;
            }
            // One monitor over the whole screen is the server's single output
            // that holds both the main screen and the area side by side.
            const bool wholeScreen = m.rect.x == 0 && m.rect.y == 0 && m.rect.width == root.width &&
                                     m.rect.height == root.height;
            if (!wholeScreen && intersects(m.rect, bounds_))
                mirrored = true;
        }
        if (mirrored)
            return Role::Mirror;
        return primary ? Role::Main : Role::Extended;
    }

    std::string layout() const override
    {
        const Rect root = rootRect();
        std::string out = std::to_string(root.width) + "x" + std::to_string(root.height);
        for (const Monitor &m : monitors())
            out += ";" + std::to_string(m.name) + (m.primary ? "*" : "") + "@" + std::to_string(m.rect.x) + "," +
                   std::to_string(m.rect.y) + "," + std::to_string(m.rect.width) + "x" + std::to_string(m.rect.height);
        return out;
    }

private:
    struct Monitor {
        xcb_atom_t name;
        bool primary;
        Rect rect;
    };

    static bool intersects(const Rect &a, const Rect &b)
    {
        return !a.isEmpty() && !b.isEmpty() && a.x < b.x + b.width && b.x < a.x + a.width &&
               a.y < b.y + b.height && b.y < a.y + a.height;
    }

    Rect rootRect() const
    {
        Rect r{0, 0, conn_.screen->width_in_pixels, conn_.screen->height_in_pixels};
        if (xcb_get_geometry_reply_t *g =
                xcb_get_geometry_reply(conn_.c, xcb_get_geometry(conn_.c, conn_.screen->root), nullptr)) {
            r.width = g->width;
            r.height = g->height;
            std::free(g);
        }
        return r;
    }

    xcb_atom_t monitorAtom() const
    {
        xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
            conn_.c, xcb_intern_atom(conn_.c, 0, uint16_t(std::strlen(kMonitorName)), kMonitorName), nullptr);
        if (!atom)
            return 0;
        const xcb_atom_t a = atom->atom;
        std::free(atom);
        return a;
    }

    std::vector<Monitor> monitors() const
    {
        std::vector<Monitor> out;
        const xcb_query_extension_reply_t *ext = xcb_get_extension_data(conn_.c, &xcb_randr_id);
        if (!ext || !ext->present)
            return out;
        xcb_randr_get_monitors_reply_t *reply =
            xcb_randr_get_monitors_reply(conn_.c, xcb_randr_get_monitors(conn_.c, conn_.screen->root, 1), nullptr);
        if (!reply)
            return out;
        for (xcb_randr_monitor_info_iterator_t it = xcb_randr_get_monitors_monitors_iterator(reply); it.rem;
             xcb_randr_monitor_info_next(&it))
            out.push_back({it.data->name, it.data->primary != 0,
                           Rect{it.data->x, it.data->y, it.data->width, it.data->height}});
        std::free(reply);
        return out;
    }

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
