#include "DeviceRegistryLink.h"

#if RAZOZA_WITH_DEVICE_REGISTRY

#include "UVCZudManager.h"

void setLegacyPagesDisabled(bool disabled) {
  UVCZudManager::getInstance()->legacyPagesDisabled = disabled;
}

void setLargeScreen(bool large) { UVCZudManager::getInstance()->largeScreen = large; }

bool isLargeScreen() { return UVCZudManager::getInstance()->largeScreen; }

#else

#include <atomic>

namespace {
std::atomic<bool> largeScreenFlag{false};
}

void setLegacyPagesDisabled(bool) {}

void setLargeScreen(bool large) { largeScreenFlag = large; }

bool isLargeScreen() { return largeScreenFlag; }

#endif
