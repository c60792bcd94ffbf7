#pragma once

#include <functional>

// The application services keep the user's show-or-hide choice of the
// virtual devices and push it to the virtual-device services. They live
// above the device layer, so they hand the device layer these operations at
// start; until then the device layer's calls do nothing.
namespace devicelayer {

struct ApplicationServiceHooks {
  std::function<void(bool on)> setVZudActivate;
  std::function<void(bool on)> setVAudioActivate;
  std::function<void()> pushCurrentVDeviceState;
};

void installApplicationServiceHooks(ApplicationServiceHooks hooks);

}  // namespace devicelayer
