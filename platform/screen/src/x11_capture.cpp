// Screen capture through the MIT shared-memory extension: the server writes
// the pixels straight into a segment we map, without a copy over the socket.
#include "xconn.h"

#include <vuriscreen/screen.h>

#include <xcb/shm.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vuriscreen {
namespace {

class X11Capture : public ScreenCapture {
public:
    bool init()
    {
        if (!conn_.open())
            return false;
        const xcb_query_extension_reply_t *shm = xcb_get_extension_data(conn_.c, &xcb_shm_id);
        useShm_ = shm && shm->present;
        return true;
    }
    ~X11Capture() override { releaseSegment(); }

    Rect screenRect() const override
    {
        return {0, 0, conn_.screen->width_in_pixels, conn_.screen->height_in_pixels};
    }

    bool grab(const Rect &area, Frame &frame) override
    {
        const Rect s = screenRect();
        const int x = std::max(area.x, 0), y = std::max(area.y, 0);
        const int w = std::min(area.x + area.width, s.width) - x;
        const int h = std::min(area.y + area.height, s.height) - y;
        if (w <= 0 || h <= 0)
            return false;
        const size_t bytes = size_t(w) * size_t(h) * 4;
        frame.width = w;
        frame.height = h;
        frame.stride = w * 4;
        frame.pixels.resize(bytes);
        if (useShm_ && ensureSegment(bytes)) {
            xcb_shm_get_image_cookie_t ck = xcb_shm_get_image(
                conn_.c, conn_.screen->root, int16_t(x), int16_t(y), uint16_t(w), uint16_t(h),
                ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, seg_, 0);
            xcb_shm_get_image_reply_t *r = xcb_shm_get_image_reply(conn_.c, ck, nullptr);
            if (r) {
                std::free(r);
                std::memcpy(frame.pixels.data(), addr_, bytes);
                return true;
            }
            useShm_ = false; // fall back to plain requests from now on
        }
        xcb_get_image_cookie_t ck = xcb_get_image(conn_.c, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                                  conn_.screen->root, int16_t(x), int16_t(y),
                                                  uint16_t(w), uint16_t(h), ~0u);
        xcb_get_image_reply_t *r = xcb_get_image_reply(conn_.c, ck, nullptr);
        if (!r)
            return false;
        const int len = xcb_get_image_data_length(r);
        const bool ok = len >= 0 && size_t(len) >= bytes;
        if (ok)
            std::memcpy(frame.pixels.data(), xcb_get_image_data(r), bytes);
        std::free(r);
        return ok;
    }

private:
    bool ensureSegment(size_t bytes)
    {
        if (addr_ && size_ >= bytes)
            return true;
        releaseSegment();
        shmid_ = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (shmid_ < 0)
            return false;
        addr_ = shmat(shmid_, nullptr, 0);
        if (addr_ == reinterpret_cast<void *>(-1)) {
            addr_ = nullptr;
            shmctl(shmid_, IPC_RMID, nullptr);
            return false;
        }
        seg_ = xcb_generate_id(conn_.c);
        xcb_void_cookie_t ck = xcb_shm_attach_checked(conn_.c, seg_, uint32_t(shmid_), 0);
        xcb_generic_error_t *err = xcb_request_check(conn_.c, ck);
        // The segment goes away with its last user, even if we crash.
        shmctl(shmid_, IPC_RMID, nullptr);
        if (err) {
            std::free(err);
            shmdt(addr_);
            addr_ = nullptr;
            return false;
        }
        size_ = bytes;
        return true;
    }
    void releaseSegment()
    {
        if (!addr_)
            return;
        xcb_shm_detach(conn_.c, seg_);
        xcb_flush(conn_.c);
        shmdt(addr_);
        addr_ = nullptr;
        size_ = 0;
    }

    XConn conn_;
    bool useShm_ = false;
    int shmid_ = -1;
    void *addr_ = nullptr;
    size_t size_ = 0;
    xcb_shm_seg_t seg_ = 0;
};

} // namespace

std::unique_ptr<ScreenCapture> createX11Capture()
{
    auto c = std::make_unique<X11Capture>();
    if (!c->init())
        return nullptr;
    return c;
}

} // namespace vuriscreen
