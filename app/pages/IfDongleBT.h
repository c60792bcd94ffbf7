#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

#include "UVCZudManager.h"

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
  // Leaves `state` alone when the dongle gives no pairing-state reply.
  void getPairingState(int *state);
  // Leaves `name` and `mac` alone where the dongle does not tell them.
  int getPairedDevice(QString &name, QString &mac);
  int pair(QString mac);
  int unpair();

  // The same exchanges on the dongle's own worker (DeviceWork.h), for the
  // page: a dongle that has left or stays silent waits out its reply budget
  // there, never on the GUI thread, and its exchanges keep the order they
  // were asked in. `done` gets the result on the GUI thread, unless this
  // service is gone by then; a read that gets no answer hands back what it
  // was given.
  // setScanLater()'s `done` gets 0 when the dongle took the write, -1 when
  // it did not, and this when a later scan write took its place before its
  // turn: it was never sent, which is no failure.
  static constexpr int kScanNotSent = 1;
  void setScanLater(int on, std::function<void(int)> done = {});
  void getPairingStateLater(int state, std::function<void(int)> done);
  void getPairedDeviceLater(const QString &name, const QString &mac, std::function<void(QString, QString)> done);
  void pairLater(const QString &mac, std::function<void(int)> done);
  void unpairLater(std::function<void(int)> done = {});

  static QString macText(const unsigned char *bytes);

  // Whether the dongle `zud` (held by the caller) hears at all: its pairing
  // state asked over its own report channel, which it answers while it
  // hears anything (it has no video interface to read a version from).
  // Only a pairing-state reply is an answer; other packets still queued
  // (a scan's records) are not.
  static bool answers(UVCZud *zud);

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
  // A scan record, or the end of the scan, from one poll.
  struct ScanPacket {
    bool finished = false;
    bool found = false;
    QString name, mac;
  };
  QString deviceId;
  bool scanPollBusy = false;  // a poll's read is under way
  // A scan was asked of the dongle and no end of it since: only then does
  // a scan's end stop something, and is sent again until the dongle hears it.
  bool scanAsked = false;
  // `exchange` with the dongle on its worker; `failed` is the result when
  // the dongle is not listed or already owes its budget of work.
  template <typename Result>
  void later(std::function<Result(UVCZud *)> exchange, Result failed, std::function<void(Result)> done);
  static UVCZudManager::Lease dongleOf(const QString &uniqueId);
  // Runs `steps` as one exchange with the dongle `zud` (held by the caller):
  // a wait for one reply code drops the packets of other codes, so no other
  // exchange with the dongle may come between. -1 when it is null (the
  // dongle is not listed).
  static int onDongle(UVCZud *zud, const std::function<int(UVCZud *)> &steps);
  static int readPairedDevice(UVCZud *dongle, QString &name, QString &mac);
  static int pairExchange(UVCZud *dongle, const QString &mac);
  static int unpairExchange(UVCZud *dongle);
  static ScanPacket readScanPacket(UVCZud *dongle);
  static void readPairingState(UVCZud *dongle, int *state);
  // The scan command and the dongle's answer: -1 without one, else whether
  // it scans.
  static int scanExchange(UVCZud *dongle, int on);
  void followScan(bool scanning);
  static int write(UVCZud *zud, int command, const QByteArray &data);
  static Reply readOnce(UVCZud *zud, int code);
  static Reply waitFor(UVCZud *zud, int code);
  // Name packet `first`, read with `code`; a full one is followed by a
  // continuation of type `more` (by its low four bits when `byNibble`).
  static QString assembleName(UVCZud *zud, int code, const Reply &first, unsigned char more, bool byNibble);
};
