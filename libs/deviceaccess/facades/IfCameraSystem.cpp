// IfCamera: system commands, identity readers, the status word and the
// framing data of people detection.
#include <QDebug>
#include <cstdio>
#include <cstring>

#include "CameraStatusWord.h"
#include "FacadeSupport.h"
#include "IfCamera.h"

using facade::zudAt;

namespace {

constexpr int kSystemCommand = 26;
enum Code : unsigned char { ResetPassword = 0x2C, Factory = 0x5A, FactorySecond = 0x5B };

constexpr int kFraming = 8;
constexpr int kFramingStatus = 1;
constexpr int kAcknowledgeAll = 7;
constexpr int kRectsPerPage = 7;
constexpr int kMaxRects = 20;

int sendSystemCommand(UVCZud *zud, unsigned char code) {
  return zud->setExProperty(kSystemCommand, &code, 1, 1) == 0 ? 0 : -1;
}

void copyText(char *out, int capacity, const QByteArray &text) {
  memset(out, 0, static_cast<size_t>(capacity));
  memcpy(out, text.constData(), static_cast<size_t>(qMin(text.size(), capacity - 1)));
}

}  // namespace

bool CameraStatusWord::read(UVCZud *zud, quint16 *word) {
  unsigned char bytes[2] = {};
  if (!zud || zud->getExProperty(11, bytes, sizeof bytes, 1) != 0)
    return false;
  *word = static_cast<quint16>(facade::le(bytes, 2));
  return true;
}

int IfCamera::resetWebPassword() {
  UVCZud *zud = zudAt(Master);
  return zud ? sendSystemCommand(zud, ResetPassword) : -1;
}

int IfCamera::factoryDefault(int keepIp, int keepPassword, int index) {
  UVCZud *zud = zudAt(index);
  if (!zud)
    return -1;
  const DeviceInfo info = zud->getDeviceInfo();
  const QString &name = info.deviceName;
  unsigned char code = Factory;
  if (info.isRavikDevice != 1) {
    if (keepIp)
      setOptionCmd(QStringLiteral("sys_keep_ip_en"), QStringLiteral("1"), false, true, index, 200);
    if (keepPassword)
      setOptionCmd(QStringLiteral("sys_keep_pwd_en"), QStringLiteral("1"), false, true, index, 200);
    if (name.contains(QLatin1String("Pro"), Qt::CaseInsensitive))
      code = FactorySecond;
    else
      code = facade::containsAny(name, {"ZIVU63", "RH21", "RH45", "RH61", "TL46", "KD61", "RH63"},
                                 Qt::CaseInsensitive)
                 ? Factory
                 : FactorySecond;
  }
  if (name.contains(QLatin1String("TL26"), Qt::CaseInsensitive))
    return -1;
  const int result = sendSystemCommand(zud, code);
  // The defaults include the network settings unless they are kept.
  if (result == 0 && !keepIp && !info.uniqueId.isEmpty())
    emit CameraWrites::instance()->networkChanged(info.uniqueId);
  return result;
}

int IfCamera::rebootDevice(int index) {
  UVCZud *zud = zudAt(index);
  if (!zud)
    return -1;
  unsigned char data[9] = {0x01};
  return zud->setExProperty(9, data, sizeof data, 11) == 0 ? 0 : -2;
}

int IfCamera::getIpAddress(char address[32], int index) {
  UVCZud *zud = zudAt(index);
  if (!zud)
    return -1;
  // Read where the caller runs: a device's worker reaches the device it
  // holds only on its own thread.
  if (zud->getDeviceInfo().isRavikDevice == 1)
    return networkCameraAddress(zud, address);
  unsigned char text[32] = {};
  if (zud->getExProperty(13, text, sizeof text, 6) != 0)
    return -1;
  memcpy(address, text, sizeof text);
  return 0;
}

int IfCamera::networkCameraAddress(UVCZud *zud, char address[32]) {
  const DeviceInfo info = zud->getDeviceInfo();
  if (facade::containsAny(info.deviceName, {"QW", "GW"})) {
    unsigned char text[64] = {};
    if (zud->getExProperty(12, text, sizeof text, 6) != 0)
      return -1;
    memcpy(address, text, 32);
    if (text[32] != 0)
      copyText(address, 32,
               facade::textField(text, 32) + ' ' + facade::textField(text + 32, 32));
  } else {
    unsigned char text[32] = {};
    if (zud->getExProperty(12, text, sizeof text, 6) != 0)
      return -1;
    memcpy(address, text, sizeof text);
  }
  qDebug("networkCameraAddress: %s\n", facade::textField(reinterpret_cast<unsigned char *>(address), 32).constData());
  return 0;
}

int IfCamera::getMacAddress(char address[64], int index) {
  UVCZud *zud = zudAt(index);
  if (!zud || zud->getDeviceInfo().isRavikDevice != 1)
    return -1;
  return zud->getExProperty(26, address, 64, 9) == 0 ? 0 : -1;
}

int IfCamera::getSerialNumber(char serial[64], int index) {
  UVCZud *zud = zudAt(index);
  if (!zud)
    return -1;
  unsigned char text[64] = {};
  const bool read = zud->getExProperty(25, text, sizeof text, 9) == 0;
  if (read) {
    memcpy(serial, text, sizeof text);
    for (unsigned char c : text)
      if (c != '0' && c != 0)
        return 0;
  }
  // Nothing read, or a serial of zeros: the one the back end knows.
  const QByteArray known = zud->getDeviceSN().toLatin1();
  if (!known.isEmpty()) {
    copyText(serial, 64, known);
    return 0;
  }
  return read ? 0 : -1;
}

int IfCamera::isVideoUsed(int index) {
  quint16 word = 0;
  return CameraStatusWord::read(zudAt(index), &word) && (word & CameraStatusWord::VideoInUse)
             ? 1
             : 0;
}

int IfCamera::readFramingRects(int statusBit, int selector, QList<QRect> *list, int index,
                               bool log) {
  UVCZud *zud = zudAt(index);
  unsigned char status = 0;
  if (!zud || zud->getExProperty(kFramingStatus, &status, 1, kFraming) != 0)
    return 0;
  int count = 0;
  unsigned char page[60] = {};
  auto fetch = [&](int number) {
    memset(page, 0, sizeof page);
    page[0] = static_cast<unsigned char>(number);
    return zud->setExProperty(static_cast<unsigned short>(selector), page, sizeof page, kFraming) == 0 &&
           zud->getExProperty(static_cast<unsigned short>(selector), page, sizeof page, kFraming) == 0;
  };
  if ((status & 1 << statusBit) && fetch(0)) {
    list->clear();
    count = page[3];
    if (log) {
      printf("Human count%d ", count);
      if (count != 0)
        printf("[0] w = %d\n", static_cast<int>(facade::le(page + 4 + 4, 2)));
      fflush(stdout);
    }
    for (int i = 0, number = 0;; ++i) {
      const unsigned char *entry = page + 4 + 8 * (i % kRectsPerPage);
      const int width = static_cast<int>(facade::le(entry + 4, 2));
      const int height = static_cast<int>(facade::le(entry + 6, 2));
      if (width != 0 && height != 0)
        list->append(QRect(static_cast<int>(facade::le(entry, 2)),
                           static_cast<int>(facade::le(entry + 2, 2)), width, height));
      if ((i + 1) % kRectsPerPage == 0 && !fetch(++number))
        break;
      if (i + 1 >= kMaxRects || i + 1 >= page[3])
        break;
    }
  }
  unsigned char acknowledge = kAcknowledgeAll;
  zud->setExProperty(kFramingStatus, &acknowledge, 1, kFraming);
  return count;
}

int IfCamera::getBodyRects(QList<QRect> *list, int index) {
  return readFramingRects(0, 2, list, index, true);
}

int IfCamera::getHeadRects(QList<QRect> *list, int index) {
  return readFramingRects(2, 4, list, index, false);
}

int IfCamera::setSmartTrackingTarget(QPoint topLeft, QPoint bottomRight, int index) {
  UVCZud *zud = zudAt(index);
  if (!zud)
    return -1;
  unsigned char data[16];
  const int values[4] = {topLeft.x(), topLeft.y(), bottomRight.x() - topLeft.x() + 1,
                         bottomRight.y() - topLeft.y() + 1};
  for (int i = 0; i < 4; ++i)
    facade::putLe(data + 4 * i, 4, static_cast<quint32>(values[i]));
  return zud->setExProperty(8, data, sizeof data, 9) == 0 ? 0 : -1;
}
