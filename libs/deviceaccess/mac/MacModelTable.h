#pragma once

#include <QString>
#include <cstdint>

// The extension units of each model live beside the standard controls.
#include "UVCExtensionUnits.h"

// USB product ids of the maker's HID-only devices.
namespace productid {
constexpr uint32_t Zivu61 = 1793;
constexpr uint32_t Zivu63 = 2544;
constexpr uint32_t ExpansionZivu = 2498;
constexpr uint32_t Zivu81 = 2912;
constexpr uint32_t Zivu81Plus = 3057;
constexpr uint32_t LinkDongle = 2529;
}  // namespace productid

// The model name of a camera of the maker from its product id (and, for a
// few ids, its own name); empty for a product id the table does not know.
QString modelNameOfCamera(uint32_t productId, const QString &cameraName);

// The model name of a HID-only device (speakerphones and the link dongle);
// empty for other product ids.
QString modelNameOfHidDevice(uint32_t productId);
