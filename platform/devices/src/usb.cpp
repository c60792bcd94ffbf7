#include "vuridevices/usb.h"

namespace vuridev {

uint32_t usbResultCode(UsbResult result)
{
    switch (result) {
    case UsbResult::Success: return 0;
    case UsbResult::NoDevice: return 0xE00002C0;
    case UsbResult::NotResponding: return 0xE00002ED;
    case UsbResult::Stall: return 0xE000404F;
    case UsbResult::Overrun: return 0xE00002E8;
    case UsbResult::Underrun: return 0xE00002E7;
    case UsbResult::ExclusiveAccess: return 0xE00002C5;
    case UsbResult::Error: return 0xE00002BC;
    }
    return 0xE00002BC;
}

const char *usbResultText(UsbResult result)
{
    switch (result) {
    case UsbResult::Success: return "success";
    case UsbResult::NoDevice: return "no such device";
    case UsbResult::NotResponding: return "device not responding";
    case UsbResult::Stall: return "pipe stalled";
    case UsbResult::Overrun: return "data overrun";
    case UsbResult::Underrun: return "data underrun";
    case UsbResult::ExclusiveAccess: return "exclusive access and device already open";
    case UsbResult::Error: return "general error";
    }
    return "general error";
}

}  // namespace vuridev
