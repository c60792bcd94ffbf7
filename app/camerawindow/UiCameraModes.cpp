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

