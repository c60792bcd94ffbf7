#pragma once

#include <QString>
#include <QVersionNumber>

namespace vuri::sys {

// The program branches on macOS facts that this machine does not have. These
// answer emulated values instead of the host's own (Debian's "12" would pick
// the macOS 12 branches by accident).
//
// The operating-system version comes from the environment variable
// VURI_EMULATED_MACOS, else the native setting "Platform/EmulatedMacOS" of
// Vuri/Razoza, else "14.0". The machine model comes from VURI_EMULATED_MODEL,
// else "Platform/EmulatedModel", else "MacBookPro16,1".
QString osProductVersion();
QVersionNumber osVersion();
bool isOsVersionAtLeast(int major, int minor, int patch);
QString machineModel();

// Percent of one processor that this process used since the previous call
// (since process start on the first call); may exceed 100 with several
// busy threads. -1 when the process statistics cannot be read.
float processCpuPercent();

} // namespace vuri::sys
