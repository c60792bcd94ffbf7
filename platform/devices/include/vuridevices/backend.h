// The device world as one backend: capture, USB, HID, audio, serial, hot keys.
//
// The camera layer talks only to these interfaces. Which backend stands behind
// them is chosen once per process: the simulator when the environment variable
// VURI_DEVICE_SIM names a device file, otherwise an empty world (no devices).
// A hardware backend plugs in here without touching the callers.
#pragma once

#include <memory>

#include "audio.h"
#include "capture.h"
#include "hid.h"
#include "hotkeys.h"
#include "serial.h"
#include "usb.h"

namespace vuridev {

// The maker's USB vendor id, one build constant (VURI_USB_VID).
constexpr uint16_t kMakerVendorId = VURI_USB_VID;

class DeviceBackend {
public:
    virtual ~DeviceBackend() = default;

    virtual CaptureSystem &capture() = 0;
    virtual UsbSystem &usb() = 0;
    virtual HidSystem &hid() = 0;
    virtual AudioSystem &audio() = 0;
    virtual AudioCapture &audioCapture() = 0;
    virtual SerialSystem &serial() = 0;
    virtual HotKeySystem &hotKeys() = 0;
};

// The process-wide backend, made from the environment on first use. Call it
// first on the GUI thread: its notifying parts live on the creating thread.
DeviceBackend &deviceBackend();

// Replaces the process-wide backend (tests; a program that chooses its own).
// The previous backend is destroyed; no handle of it may be in use.
void setDeviceBackend(std::unique_ptr<DeviceBackend> backend);

}  // namespace vuridev
