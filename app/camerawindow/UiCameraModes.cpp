// The virtual device and the graphics probe of keystone correction. This
// build has no QUIC audio path, so a virtual-device start fails and leaves
// the mode off. (The picture modes are in UiCameraPictureModes.cpp, the
// virtual camera in UiCameraVirtual.cpp.)
#include <QDebug>
#include <QFileInfo>
#include <dlfcn.h>

#include "StreamCredentials.h"
#include "UiCamera.h"

// ---- virtual device -------------------------------------------------------------

int UiCamera::startVirtualDevice(const QString &url, bool enable) {
  if (url.isEmpty() || !enable)
    return 0;
  qWarning().noquote() << "virtual device:" << streamAddressForLog(url)
                       << ": the virtual speaker and microphone path is not part of this build";
  return -1;
}

// ---- graphics support of keystone correction ---------------------------------

namespace {

// A CUDA device this process can use: the driver library loads, initialises
// and reports at least one device.
bool cudaDeviceUsable() {
  void *library = dlopen("libcuda.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!library)
    return false;
  using Init = int (*)(unsigned int);
  using Count = int (*)(int *);
  const auto init = reinterpret_cast<Init>(dlsym(library, "cuInit"));
  const auto count = reinterpret_cast<Count>(dlsym(library, "cuDeviceGetCount"));
  int devices = 0;
  const bool usable = init && count && init(0) == 0 && count(&devices) == 0 && devices > 0;
  dlclose(library);
  return usable;
}

} // namespace

// The GPU keystone path needs a usable CUDA device; the CPU warp needs
// neither answer.
bool checkCudaSupport() {
  static const bool usable = cudaDeviceUsable();
  return usable;
}

// The NVIDIA kernel driver is loaded.
bool checkGpuDriver() { return QFileInfo::exists(QStringLiteral("/proc/driver/nvidia/version")); }
