#pragma once

#include <QObject>
#include <QTimer>

class IfCamera;

// Forwards the remote-control keys that an RH camera reports to the master
// speakerphone as key reports. Polls once a second, five times a second after
// a forwarded key until ten reads in a row have failed.
class IfBridgeRemoteKey : public QObject {
  Q_OBJECT
public:
  // productId: the speakerphone's, which the bridge serves.
  explicit IfBridgeRemoteKey(int productId, QObject *parent = nullptr);
  ~IfBridgeRemoteKey() override;

  // Polls this device from now on when it is of the RH family.
  void setDevice(int index);
  int pollInterval() const { return pollTimer.interval(); }

public slots:
  void onCheckRemoteTimerTick();

private:
  int deviceIndex = 0;
  IfCamera *camera;
  QTimer pollTimer;
};
