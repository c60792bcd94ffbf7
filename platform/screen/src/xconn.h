// One XCB connection per object; the server comes from DISPLAY.
#pragma once

#include <xcb/xcb.h>

namespace vuriscreen {

struct XConn {
    xcb_connection_t *c = nullptr;
    xcb_screen_t *screen = nullptr;

    bool open()
    {
        int n = 0;
        c = xcb_connect(nullptr, &n);
        if (!c || xcb_connection_has_error(c)) {
            if (c)
                xcb_disconnect(c);
            c = nullptr;
            return false;
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < n && it.rem; ++i)
            xcb_screen_next(&it);
        screen = it.data;
        return screen != nullptr;
    }
    ~XConn()
    {
        if (c)
            xcb_disconnect(c);
    }
};

} // namespace vuriscreen
