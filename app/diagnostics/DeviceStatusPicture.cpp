#include "DeviceStatusPicture.h"

#include "UiDeviceStatusForm.h"

namespace DeviceStatusPicture {

QString write(const DeviceStatusCounts &counts) {
  // A new strip for every picture: the icons of the last one must not stay.
  UiDeviceStatusForm form(nullptr);
  return form.getDeviceStatusSvg(counts);
}

} // namespace DeviceStatusPicture
