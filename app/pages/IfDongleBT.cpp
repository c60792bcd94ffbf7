#include "IfDongleBT.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <cstring>
#include <memory>
#include <utility>

#include "DeviceWork.h"
#include "UVCZud.h"
#include "UVCZudManager.h"

namespace {
constexpr int kReport = 2;
constexpr int kTag = 0x11;
constexpr int kReplyWaits = 22;
constexpr int kPayload = 16;
enum Command { Scan = 0x10, State = 0x11, Paired = 0x12, PairFinish = 0x13, PairStart = 0x15, Unpair = 0x17 };
} // namespace

IfDongleBT::IfDongleBT(QObject *parent) : QObject(parent) {
  connect(&scanTimer, &QTimer::timeout, this, &IfDongleBT::onScanTimerTick);
}

UVCZudManager::Lease IfDongleBT::dongleOf(const QString &uniqueId) {
  // Only the dongle answers these reports, and only a listed dongle gets
  // them: a command for one that has left reaches no other device. The
  // exchange holds the instance: a list that shrinks meanwhile neither
  // deletes it nor binds it to another device.
  return UVCZudManager::getInstance()->leaseOf(uniqueId);
}

int IfDongleBT::write(UVCZud *zud, int command, const QByteArray &data) {
  QByteArray copy = data;
  return zud->setGenHidProperty(kReport, kTag, static_cast<unsigned short>(command),
                                copy.isEmpty() ? nullptr : copy.data(), static_cast<unsigned>(copy.size()));
}

IfDongleBT::Reply IfDongleBT::readOnce(UVCZud *zud, int code) {
  Reply reply;
  reply.read = zud->getGenHidProperty(kReport, static_cast<unsigned short>(code), reply.bytes,
                                      sizeof reply.bytes, 200, 0) == 0;
  if (!reply.read)
    memset(reply.bytes, 0, sizeof reply.bytes);
  return reply;
}

IfDongleBT::Reply IfDongleBT::waitFor(UVCZud *zud, int code) {
  Reply reply;
  for (int i = 0; i < kReplyWaits; ++i) {
    reply = readOnce(zud, code);
    if (reply.read && reply.bytes[0] == code)
      break;
  }
  return reply;
}

QString IfDongleBT::macText(const unsigned char *bytes) {
  QStringList parts;
  for (int i = 0; i < 6; ++i)
    parts << QStringLiteral("%1").arg(bytes[i], 2, 16, QLatin1Char('0'));
  return parts.join('-');
}

QString IfDongleBT::assembleName(UVCZud *zud, int code, const Reply &first, unsigned char more, bool byNibble) {
  char buffer[2 * kPayload] = {};
  memcpy(buffer, first.bytes + 2, kPayload);
  if (first.bytes[1] == kPayload) {
    const Reply next = readOnce(zud, code);
    const bool isMore = byNibble ? (next.bytes[0] & 0x0F) == more : next.bytes[0] == more;
    if (next.read && isMore)
      memcpy(buffer + kPayload, next.bytes + 2, qMin<int>(next.bytes[1], kPayload));
  }
  const int length = static_cast<int>(strnlen(buffer, sizeof buffer));
  return QString::fromUtf8(buffer, length);
}

int IfDongleBT::onDongle(UVCZud *zud, const std::function<int(UVCZud *)> &steps) {
  return deviceExchange(zud, [&] { return steps(zud); });
}

int IfDongleBT::scanExchange(UVCZud *dongle, int on) {
  return onDongle(dongle, [on](UVCZud *zud) {
    if (write(zud, Scan, QByteArray(1, char(on ? 1 : 0))) != 0)
      return -1;
    const Reply reply = waitFor(zud, Scan);
    if (!reply.read || reply.bytes[0] != Scan)
      return -1;
    return reply.bytes[1] != 0 ? 1 : 0;
  });
}

void IfDongleBT::followScan(bool scanning) {
  if (!scanning) {
    scanTimer.stop();
  } else {
    scanTickCount = 0;
    scanTimer.start(1000);
  }
}

int IfDongleBT::setScan(int on) {
  const int scanning = scanExchange(dongleOf(deviceId).get(), on);
  if (scanning < 0)
    return -1;
  followScan(scanning == 1);
  return 0;
}

template <typename Result>
void IfDongleBT::later(std::function<Result(UVCZud *)> exchange, Result failed, std::function<void(Result)> done) {
  // The dongle's own worker runs its exchanges one after another, in the
  // order asked, holding the dongle asked for: never another device that
  // took its place.
  const auto answer = [this, done](const Result &result) {
    if (done)
      done(result);
  };
  if (devicework::run(deviceId, this, std::move(exchange), answer))
    return;
  // Not listed, or owing its budget already: the failure comes as an
  // answer would, after the caller has gone on.
  QTimer::singleShot(0, this, [answer, failed] { answer(failed); });
}

void IfDongleBT::setScanLater(int on, std::function<void(int)> done) {
  // What the dongle says it does, from the first exchange; a scan's end is
  // a stop, which is never refused and is sent again until the dongle takes
  // it (DeviceWork.h).
  auto scanning = std::make_shared<std::atomic<int>>(-1);
  const auto exchange = [on, scanning](UVCZud *zud) {
    *scanning = scanExchange(zud, on);
    return *scanning >= 0;
  };
  const auto answer = [this, done, scanning](bool taken) {
    const int result = taken ? scanning->load() : -1;
    if (result >= 0)
      followScan(result == 1);
    if (done)
      done(result < 0 ? -1 : 0);
  };
  const QString kind = QStringLiteral("scan");
  // The page turns the scan off whenever it leaves the dongle; with no scan
  // asked that write ends nothing, and a silent dongle must not owe it.
  const bool ending = !on && scanAsked;
  // A scan's end the dongle takes only later is shown then.
  const auto takenLater = [this, scanning] {
    if (scanning->load() >= 0)
      followScan(scanning->load() == 1);
  };
  // A start or an end that a later one took the place of before its turn
  // was never sent: no failure, and nothing to follow.
  const auto settled = [answer, done](devicework::Outcome outcome) {
    if (outcome != devicework::Outcome::NotSent)
      answer(outcome == devicework::Outcome::Taken);
    else if (done)
      done(kScanNotSent);
  };
  const bool posted = on       ? devicework::runStart(deviceId, kind, this, exchange, settled)
                      : ending ? devicework::runStop(deviceId, kind, this, exchange, settled, takenLater)
                               : devicework::run(deviceId, this, exchange, answer);
  if (posted && (on || ending))
    scanAsked = on != 0;
  if (!posted)
    QTimer::singleShot(0, this, [answer] { answer(false); });
}

void IfDongleBT::getPairingState(int *state) { readPairingState(dongleOf(deviceId).get(), state); }

void IfDongleBT::getPairingStateLater(int state, std::function<void(int)> done) {
  later<int>(
      [state](UVCZud *zud) {
        int read = state;
        readPairingState(zud, &read);
        return read;
      },
      state, std::move(done));
}

void IfDongleBT::getPairedDeviceLater(const QString &name, const QString &mac,
                                      std::function<void(QString, QString)> done) {
  later<QStringList>(
      [name, mac](UVCZud *zud) {
        QString readName = name, readMac = mac;
        readPairedDevice(zud, readName, readMac);
        return QStringList{readName, readMac};
      },
      QStringList{name, mac}, [done](const QStringList &read) { done(read[0], read[1]); });
}

void IfDongleBT::pairLater(const QString &mac, std::function<void(int)> done) {
  later<int>([mac](UVCZud *zud) { return pairExchange(zud, mac); }, -1, std::move(done));
}

void IfDongleBT::unpairLater(std::function<void(int)> done) {
  later<int>([](UVCZud *zud) { return unpairExchange(zud); }, -1, std::move(done));
}

bool IfDongleBT::answers(UVCZud *dongle) {
  return onDongle(dongle, [](UVCZud *zud) {
           if (write(zud, State, QByteArray(1, char(0xFF))) != 0)
             return -1;
           // Only a pairing-state reply answers: a scan record or a late
           // reply queued before the dongle fell silent says nothing of it
           // now. Packets of other types are read past; a read that finds
           // nothing more ends the wait, so a silent dongle costs one.
           for (int i = 0; i < kReplyWaits; ++i) {
             const Reply reply = readOnce(zud, State);
             if (!reply.read)
               return -1;
             if (reply.bytes[0] == State)
               return 0;
           }
           return -1;
         }) == 0;
}

void IfDongleBT::readPairingState(UVCZud *dongle, int *state) {
  onDongle(dongle, [state](UVCZud *zud) {
    write(zud, State, QByteArray(1, char(0xFF)));
    const Reply reply = waitFor(zud, State);
    // A stray packet (a scan record, a late reply) is no pairing state: the
    // caller keeps what it knew rather than see the pairing flip.
    if (!reply.read || reply.bytes[0] != State) {
      qDebug() << "Get data error!";
      return -1;
    }
    *state = static_cast<signed char>(reply.bytes[1]);
    return 0;
  });
}

int IfDongleBT::getPairedDevice(QString &name, QString &mac) {
  return readPairedDevice(dongleOf(deviceId).get(), name, mac);
}

int IfDongleBT::readPairedDevice(UVCZud *dongle, QString &name, QString &mac) {
  return onDongle(dongle, [&name, &mac](UVCZud *zud) {
    if (write(zud, Paired, QByteArray()) != 0)
      return -1;
    const Reply macPacket = readOnce(zud, Paired);
    if (macPacket.read && macPacket.bytes[0] == Paired)
      mac = macText(macPacket.bytes + 2);
    const Reply namePacket = readOnce(zud, Paired);
    if (!namePacket.read || namePacket.bytes[0] != 0x82)
      return 0;
    name = assembleName(zud, Paired, namePacket, 0x92, false);
    return 0;
  });
}

int IfDongleBT::pair(QString mac) { return pairExchange(dongleOf(deviceId).get(), mac); }

int IfDongleBT::pairExchange(UVCZud *dongle, const QString &mac) {
  QByteArray bytes(6, '\0');
  const QStringList parts = mac.split('-');
  for (int i = 0; i < 6 && i < parts.size(); ++i)
    bytes[i] = char(parts[i].toUInt(nullptr, 16) & 0xFF);
  return onDongle(dongle, [&bytes](UVCZud *zud) {
    write(zud, PairStart, bytes);
    if (!readOnce(zud, PairStart).read)
      return -1;
    write(zud, PairFinish, bytes);
    const Reply reply = readOnce(zud, PairFinish);
    if (reply.read && reply.bytes[0] == PairFinish && reply.bytes[1] != 0) {
      qDebug() << "Pair  Success!" << macText(reinterpret_cast<const unsigned char *>(bytes.constData()));
      return 0;
    }
    return -1;
  });
}

int IfDongleBT::unpair() { return unpairExchange(dongleOf(deviceId).get()); }

int IfDongleBT::unpairExchange(UVCZud *dongle) {
  return onDongle(dongle, [](UVCZud *zud) {
    if (write(zud, Unpair, QByteArray()) != 0)
      return -1;
    const Reply reply = waitFor(zud, Unpair);
    if (reply.read && reply.bytes[0] == Unpair && reply.bytes[1] != 0) {
      qDebug() << "UnPair  Success!";
      return 0;
    }
    return -1;
  });
}

void IfDongleBT::onScanTimerTick() {
  // A scan is not polled for ever: fifty seconds are far more than the
  // dongle's own scan takes. A poll whose read is still under way is not
  // doubled.
  if (scanTickCount > 49 || scanPollBusy)
    return;
  ++scanTickCount;
  scanPollBusy = true;
  later<ScanPacket>(&IfDongleBT::readScanPacket, ScanPacket(), [this](const ScanPacket &packet) {
    scanPollBusy = false;
    if (packet.finished)
      scanTimer.stop();
    else if (packet.found)
      emit revScanDev(packet.name, packet.mac);
    qDebug() << "Name" << packet.name << "Mac" << packet.mac;
  });
}

IfDongleBT::ScanPacket IfDongleBT::readScanPacket(UVCZud *dongle) {
  ScanPacket result;
  onDongle(dongle, [&result](UVCZud *zud) {
    const Reply packet = readOnce(zud, Scan);
    if (!packet.read)
      return -1;
    if (packet.bytes[0] == 0x10 && packet.bytes[1] == 0x00 && packet.bytes[2] == 0x01) {
      result.finished = true;
      return 0;
    }
    if (packet.bytes[0] == 0x14 && packet.bytes[1] == 0xFF) {
      const Reply macPacket = readOnce(zud, Scan);
      if (macPacket.read && macPacket.bytes[1] == 0x01)
        result.mac = macText(macPacket.bytes + 2);
      const Reply namePacket = readOnce(zud, Scan);
      if (namePacket.read && (namePacket.bytes[0] & 0x0F) == 0x0C) {
        result.name = assembleName(zud, Scan, namePacket, 0x0D, true);
        result.found = true;
      }
      readOnce(zud, Scan);
    }
    return 0;
  });
  return result;
}
