#include "DeviceRegistryLink.h"

#if RAZOZA_WITH_DEVICE_REGISTRY

#include "UVCZud.h"
#include "UVCZudManager.h"

void setLegacyPagesDisabled(bool disabled) {
  UVCZudManager::getInstance()->legacyPagesDisabled = disabled;
}

void setLargeScreen(bool large) { UVCZudManager::getInstance()->largeScreen = large; }

bool isLargeScreen() { return UVCZudManager::getInstance()->largeScreen; }

void notifyMasterDeviceOfCrash() {
  if (UVCZud *master = UVCZudManager::getInstance()->getUVCZudInstance(UVCZudManager::MasterIndex))
    master->onRazozaCrash();
}

#else

#include <atomic>

namespace {
std::atomic<bool> largeScreenFlag{false};
}

void setLegacyPagesDisabled(bool) {}

void setLargeScreen(bool large) { largeScreenFlag = large; }

bool isLargeScreen() { return largeScreenFlag; }

void notifyMasterDeviceOfCrash() {}

#endif
