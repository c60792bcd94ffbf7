// Pointer events through the XTEST extension, as if a mouse moved.
#include "xconn.h"

#include <vuriscreen/screen.h>

#include <xcb/xtest.h>

#include <cstdlib>

namespace vuriscreen {
namespace {

class XTestInjector : public PointerInjector {
public:
    bool init()
    {
        if (!conn_.open())
            return false;
        const xcb_query_extension_reply_t *ext = xcb_get_extension_data(conn_.c, &xcb_test_id);
        return ext && ext->present;
    }
    void move(int x, int y) override
    {
        xcb_test_fake_input(conn_.c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, conn_.screen->root,
                            int16_t(x), int16_t(y), 0);
        xcb_flush(conn_.c);
    }
    void button(Button b, bool down) override
    {
        press(b == Button::Left ? 1 : 3, down);
    }
    void wheel(int delta) override
    {
        // Buttons 4 and 5 are the wheel's up and down steps.
        const uint8_t which = delta > 0 ? 4 : 5;
        press(which, true);
        press(which, false);
    }
    void flush() override
    {
        // A round trip makes sure the server has applied what we sent.
        free(xcb_get_input_focus_reply(conn_.c, xcb_get_input_focus(conn_.c), nullptr));
    }

private:
    void press(uint8_t detail, bool down)
    {
        xcb_test_fake_input(conn_.c, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, detail,
                            XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(conn_.c);
    }
    XConn conn_;
};

} // namespace

std::unique_ptr<PointerInjector> createXTestInjector()
{
    auto i = std::make_unique<XTestInjector>();
    if (!i->init())
        return nullptr;
    return i;
}

bool queryPointer(int &x, int &y)
{
    XConn conn;
    if (!conn.open())
        return false;
    xcb_query_pointer_reply_t *r =
        xcb_query_pointer_reply(conn.c, xcb_query_pointer(conn.c, conn.screen->root), nullptr);
    if (!r)
        return false;
    x = r->root_x;
    y = r->root_y;
    free(r);
    return true;
}

} // namespace vuriscreen
