#pragma once

#include <functional>

// The application services keep the user's show-or-hide choice of the
// virtual devices and push it to the virtual-device services, and know the
// machine model. They live above the device layer, so they hand the device
// layer these operations at start; until then the device layer's calls do
// nothing (and the machine counts as no Intel MacBook Air).
namespace devicelayer {

struct ApplicationServiceHooks {
  std::function<void(bool on)> setVZudActivate;
  std::function<void(bool on)> setVAudioActivate;
  std::function<void()> pushCurrentVDeviceState;
  std::function<bool()> isMacBookAirWithIntel;
};

void installApplicationServiceHooks(ApplicationServiceHooks hooks);

// The machine is an Intel MacBook Air, where cameras pass on only as many
// frames as the stream rate asks; false until the hooks are installed.
bool isMacBookAirWithIntel();

}  // namespace devicelayer
