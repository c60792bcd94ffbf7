#include "IfDongleBT.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>
#include <QStringList>
#include <QThreadPool>
#include <cstring>
#include <mutex>

#include "UVCZud.h"
#include "UVCZudManager.h"

namespace {
constexpr int kReport = 2;
constexpr int kTag = 0x11;
constexpr int kReplyWaits = 22;
constexpr int kPayload = 16;
enum Command { Scan = 0x10, State = 0x11, Paired = 0x12, PairFinish = 0x13, PairStart = 0x15, Unpair = 0x17 };
// One exchange with the dongle at a time, whichever thread runs it: a wait
// for one reply code drops the packets of other codes.
std::mutex exchangeMutex;
} // namespace

IfDongleBT::IfDongleBT(QObject *parent) : QObject(parent) {
  connect(&scanTimer, &QTimer::timeout, this, &IfDongleBT::onScanTimerTick);
}

UVCZud *IfDongleBT::dongleOf(const QString &uniqueId) {
  // Only the dongle answers these reports, and only a listed dongle gets
  // them: a command for one that has left reaches no other device.
  return UVCZudManager::getInstance()->instanceOf(uniqueId);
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

int IfDongleBT::scanExchange(const QString &uniqueId, int on) {
  const std::lock_guard<std::mutex> exchange(exchangeMutex);
  UVCZud *zud = dongleOf(uniqueId);
  if (!zud || write(zud, Scan, QByteArray(1, char(on ? 1 : 0))) != 0)
    return -1;
  const Reply reply = waitFor(zud, Scan);
  if (!reply.read || reply.bytes[0] != Scan)
    return -1;
  return reply.bytes[1] != 0 ? 1 : 0;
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
  const int scanning = scanExchange(deviceId, on);
  if (scanning < 0)
    return -1;
  followScan(scanning == 1);
  return 0;
}

void IfDongleBT::setScanOffLater() {
  QPointer<IfDongleBT> self(this);
  QThreadPool::globalInstance()->start([self, id = deviceId] {
    const int scanning = scanExchange(id, 0);
    if (scanning < 0)
      return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, scanning] {
          if (self)
            self->followScan(scanning == 1);
        },
        Qt::QueuedConnection);
  });
}

void IfDongleBT::getPairingState(int *state) { readPairingState(deviceId, state); }

void IfDongleBT::getPairingStateLater(int state, std::function<void(int)> done) {
  QPointer<IfDongleBT> self(this);
  QThreadPool::globalInstance()->start([self, id = deviceId, state, done] {
    int read = state;
    readPairingState(id, &read);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, read, done] {
          if (self)
            done(read);
        },
        Qt::QueuedConnection);
  });
}

void IfDongleBT::readPairingState(const QString &uniqueId, int *state) {
  const std::lock_guard<std::mutex> exchange(exchangeMutex);
  UVCZud *zud = dongleOf(uniqueId);
  if (!zud)
    return;
  write(zud, State, QByteArray(1, char(0xFF)));
  const Reply reply = waitFor(zud, State);
  // A stray packet (a scan record, a late reply) is no pairing state: the
  // caller keeps what it knew rather than see the pairing flip.
  if (!reply.read || reply.bytes[0] != State) {
    qDebug() << "Get data error!";
    return;
  }
  *state = static_cast<signed char>(reply.bytes[1]);
}

int IfDongleBT::getPairedDevice(QString &name, QString &mac) {
  const std::lock_guard<std::mutex> exchange(exchangeMutex);
  UVCZud *zud = dongleOf(deviceId);
  if (!zud || write(zud, Paired, QByteArray()) != 0)
    return -1;
  const Reply macPacket = readOnce(zud, Paired);
  if (macPacket.read && macPacket.bytes[0] == Paired)
    mac = macText(macPacket.bytes + 2);
  const Reply namePacket = readOnce(zud, Paired);
  if (!namePacket.read || namePacket.bytes[0] != 0x82)
    return 0;
  name = assembleName(zud, Paired, namePacket, 0x92, false);
  return 0;
}

int IfDongleBT::pair(QString mac) {
  const std::lock_guard<std::mutex> exchange(exchangeMutex);
  UVCZud *zud = dongleOf(deviceId);
  if (!zud)
    return -1;
  QByteArray bytes(6, '\0');
  const QStringList parts = mac.split('-');
  for (int i = 0; i < 6 && i < parts.size(); ++i)
    bytes[i] = char(parts[i].toUInt(nullptr, 16) & 0xFF);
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
}

int IfDongleBT::unpair() {
  const std::lock_guard<std::mutex> exchange(exchangeMutex);
  UVCZud *zud = dongleOf(deviceId);
  if (!zud || write(zud, Unpair, QByteArray()) != 0)
    return -1;
  const Reply reply = waitFor(zud, Unpair);
  if (reply.read && reply.bytes[0] == Unpair && reply.bytes[1] != 0) {
    qDebug() << "UnPair  Success!";
    return 0;
  }
  return -1;
}

void IfDongleBT::onScanTimerTick() {
  // A scan is not polled for ever: fifty seconds are far more than the
  // dongle's own scan takes.
  if (scanTickCount > 49)
    return;
  ++scanTickCount;
  const std::lock_guard<std::mutex> exchange(exchangeMutex);
  UVCZud *zud = dongleOf(deviceId);
  if (!zud)
    return;
  const Reply packet = readOnce(zud, Scan);
  if (!packet.read)
    return;
  if (packet.bytes[0] == 0x10 && packet.bytes[1] == 0x00 && packet.bytes[2] == 0x01) {
    scanTimer.stop();
    return;
  }
  QString name, mac;
  if (packet.bytes[0] == 0x14 && packet.bytes[1] == 0xFF) {
    const Reply macPacket = readOnce(zud, Scan);
    if (macPacket.read && macPacket.bytes[1] == 0x01)
      mac = macText(macPacket.bytes + 2);
    const Reply namePacket = readOnce(zud, Scan);
    if (namePacket.read && (namePacket.bytes[0] & 0x0F) == 0x0C) {
      name = assembleName(zud, Scan, namePacket, 0x0D, true);
      emit revScanDev(name, mac);
    }
    readOnce(zud, Scan);
  }
  qDebug() << "Name" << name << "Mac" << mac;
}
