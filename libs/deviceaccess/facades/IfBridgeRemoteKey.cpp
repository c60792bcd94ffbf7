#include "IfBridgeRemoteKey.h"

#include <QDebug>

#include "FacadeSupport.h"
#include "IfCamera.h"

using facade::zudAt;

namespace {

// Failed reads left before the fast polling ends; shared by every bridge.
int remoteKeyCountdown = 0;

constexpr int kSlowPollMs = 1000;
constexpr int kFastPollMs = 200;

bool isForwardedKey(int key) {
  for (int forwarded : {0, 91, 93, 109, 111, 120})
    if (key == forwarded)
      return true;
  return false;
}

}  // namespace

IfBridgeRemoteKey::IfBridgeRemoteKey(int, QObject *parent)
    : QObject(parent), camera(new IfCamera(nullptr)) {
  connect(&pollTimer, &QTimer::timeout, this, &IfBridgeRemoteKey::onCheckRemoteTimerTick);
  pollTimer.start(kSlowPollMs);
}

IfBridgeRemoteKey::~IfBridgeRemoteKey() { delete camera; }

void IfBridgeRemoteKey::setDevice(int index) {
  UVCZud *zud = zudAt(index);
  if (zud && facade::modelName(zud).contains(QLatin1String("RH")))
    deviceIndex = index;
}

void IfBridgeRemoteKey::onCheckRemoteTimerTick() {
  UVCZud *zud = zudAt(deviceIndex);
  if (UVCZudManager::getInstance()->firmwareUpdating)
    return;
  if (zud && !facade::modelName(zud).contains(QLatin1String("RH")))
    return;
  int state = 0, key = 0;
  if (camera->getRemoteKey(&state, &key, deviceIndex) != 0) {
    if (remoteKeyCountdown >= 1 && --remoteKeyCountdown == 0) {
      pollTimer.start(kSlowPollMs);
      qDebug("reset");
    }
    return;
  }
  if (!isForwardedKey(key))
    return;
  qDebug() << "long key" << state << "key" << key;
  if (UVCZud *master = zudAt(UVCZudManager::MasterIndex))
    master->setKeyHidProperty(static_cast<unsigned short>(state), static_cast<unsigned short>(key));
  if (remoteKeyCountdown == 0)
    pollTimer.start(kFastPollMs);
  remoteKeyCountdown = 10;
}
