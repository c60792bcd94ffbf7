#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

class UVCZud;

// The Bluetooth link dongle's commands over its generic HID report 2: scan
// with results once a second, pairing state, the paired device, pairing by
// MAC address and unpairing. They go to the dongle named by setDevice, and
// to no device once it has left.
class IfDongleBT : public QObject {
  Q_OBJECT
public:
  explicit IfDongleBT(QObject *parent = nullptr);

  // The unique id of the dongle the commands are for.
  void setDevice(const QString &uniqueId) { deviceId = uniqueId; }

  // 0 when the dongle answered; the poll runs while it says it scans.
  int setScan(int on);
  // The scan switched off from a pool thread, for a caller that needs no
  // answer: a dongle that has left or stays silent costs the GUI thread
  // nothing. The poll follows the answer when it comes.
  void setScanOffLater();
  // Leaves `state` alone when the dongle gives no pairing-state reply.
  void getPairingState(int *state);
  // The same read from a pool thread, for a watch that must not hold up the
  // GUI thread; `done` gets the state there (`state` when no reply came),
  // unless this service is gone by then.
  void getPairingStateLater(int state, std::function<void(int)> done);
  int getPairedDevice(QString &name, QString &mac);
  int pair(QString mac);
  int unpair();

  static QString macText(const unsigned char *bytes);

  QTimer scanTimer;
  int scanTickCount = 0;

signals:
  void revScanDev(QString name, QString mac);

public slots:
  void onScanTimerTick();

private:
  struct Reply {
    unsigned char bytes[18] = {};
    bool read = false;
  };
  QString deviceId;
  static UVCZud *dongleOf(const QString &uniqueId);
  static void readPairingState(const QString &uniqueId, int *state);
  // The scan command and the dongle's answer: -1 without one, else whether
  // it scans.
  static int scanExchange(const QString &uniqueId, int on);
  void followScan(bool scanning);
  static int write(UVCZud *zud, int command, const QByteArray &data);
  static Reply readOnce(UVCZud *zud, int code);
  static Reply waitFor(UVCZud *zud, int code);
  // Name packet `first`, read with `code`; a full one is followed by a
  // continuation of type `more` (by its low four bits when `byNibble`).
  static QString assembleName(UVCZud *zud, int code, const Reply &first, unsigned char more, bool byNibble);
};
