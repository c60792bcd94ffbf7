#pragma once

#include <QString>

struct DeviceStatusCounts;

// The device-status strip of the remote manager: the device name and one
// icon per speakerphone and microphone position, filled for each connected
// one, written as "device.svg" in the temporary folder.
namespace DeviceStatusPicture {
// The path of the written picture; empty when it cannot be written.
QString write(const DeviceStatusCounts &counts);
}
