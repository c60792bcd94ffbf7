// The device half of the firmware service object, continued: presence and
// model questions, the ISP file records of extension unit 1, the raw ISP
// command channel and the package checksum.
#include <QDebug>
#include <QFile>
#include <QThread>
#include <cstring>

#include "IfFirmwareDownloader.h"
#include "UVCZud.h"
#include "UVCZudManager.h"
#include "RegularFile.h"

namespace {

constexpr int kIspUnit = 1;
constexpr int kCommandClass = 8;

UVCZud *deviceAt(int index) { return UVCZudManager::getInstance()->getUVCZudInstance(index); }

void putLe32(char *at, quint32 v) {
  for (int i = 0; i < 4; ++i)
    at[i] = char((v >> (8 * i)) & 0xff);
}

int le32(const char *at) {
  quint32 v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | quint8(at[i]);
  return int(v);
}

QString textOf(const char *buffer, int length) {
  return QString::fromLatin1(buffer, int(qstrnlen(buffer, uint(length))));
}

} // namespace

// ---- presence and model ------------------------------------------------------

static int readSubVersions(int index, char *out, int offset) {
  UVCZud *zud = deviceAt(index);
  char buffer[12] = {};
  if (!zud || zud->getExProperty(13, buffer, sizeof buffer, 2) != 0)
    return -1;
  memcpy(out, buffer + offset, 6);
  return 0;
}

int IfFirmwareDownloader::getSubVersionFirst(char *out) { return readSubVersions(deviceId, out, 0); }

int IfFirmwareDownloader::getSubVersionSecond(char *out) { return readSubVersions(deviceId, out, 6); }

bool IfFirmwareDownloader::findDevice() {
  UVCZud *zud = deviceAt(deviceId);
  return zud && zud->findDevice();
}

void IfFirmwareDownloader::reOpenHid(int mode) {
  if (UVCZud *zud = deviceAt(deviceId))
    zud->reOpentHid(mode);
}

void IfFirmwareDownloader::clearHid() {
  if (UVCZud *zud = deviceAt(deviceId))
    zud->clearHid();
}

int IfFirmwareDownloader::getDeviceType() {
  UVCZud *zud = deviceAt(deviceId);
  return zud ? zud->getDeviceType() : 0;
}

int IfFirmwareDownloader::getProductId() {
  UVCZud *zud = deviceAt(deviceId);
  return zud ? zud->getDeviceInfo().productId : 0;
}

int IfFirmwareDownloader::getDeviceCount(const QString &name) {
  // Any instance answers for the whole list; the device itself may be the
  // one that is away.
  UVCZud *zud = deviceAt(UVCZudManager::MasterIndex);
  if (!zud)
    return 0;
  int count = 0;
  const DeviceInfoList list = zud->getDeviceList();
  for (const DeviceInfo &d : list)
    if (!d.deviceName.isEmpty() && (name.contains(d.deviceName) || d.deviceName.contains(name)))
      ++count;
  return count;
}

bool IfFirmwareDownloader::checkAudioHidAvailable() {
  UVCZud *zud = deviceAt(deviceId);
  if (!zud)
    return true;
  if (zud->getDeviceInfo().deviceName.contains(QLatin1String("ZIVU"))) {
    char buffer[32] = {};
    if (zud->getUACHidProperty(20, buffer, sizeof buffer) == 0)
      return true;
    qDebug() << "checkAudioHidAvailable getUACHidProperty fail!";
    return false;
  }
  if (zud->getDeviceType() == 1)
    return true;
  qDebug() << "checkAudioHidAvailable DeviceInfo is not Device_Audio!";
  return false;
}

bool IfFirmwareDownloader::supportsLargeIspBlock() {
  UVCZud *zud = deviceAt(deviceId);
  if (!zud)
    return true;
  const QString name = zud->getDeviceInfo().deviceName;
  const bool pro = name.contains(QLatin1String("61 Pro"), Qt::CaseInsensitive);
  const bool older = (name.contains(QLatin1String("KD61")) && !pro) || (name.contains(QLatin1String("RH61")) && !pro) ||
                     name.contains(QLatin1String("RH62")) || name.contains(QLatin1String("KD41"));
  return older ? firmwareNumber >= 1000 : true;
}

bool IfFirmwareDownloader::isDeviceStreaming() { return isStreamingOf(deviceAt(deviceId)); }

bool IfFirmwareDownloader::isStreamingOf(UVCZud *zud) {
  if (UVCZudManager::getInstance()->firmwareUpdating)
    return false;
  unsigned char state[2] = {};
  if (!zud || zud->getExProperty(11, state, sizeof state, kIspUnit) != 0)
    return false;
  return state[0] & 1;
}

int IfFirmwareDownloader::switchToSerialPort() { return switchToSerialPortOf(deviceAt(deviceId)); }

int IfFirmwareDownloader::switchToSerialPortOf(UVCZud *zud) {
  char buffer[4] = {};
  return zud && zud->getExProperty(5, buffer, sizeof buffer, kIspUnit) == 0 ? 0 : -1;
}

// ---- ISP file records ----------------------------------------------------------

namespace {

int setRecordOf(UVCZud *zud, unsigned short selector, const char *data, int length) {
  if (!zud)
    return -1;
  QByteArray copy(data, length);
  return zud->setExProperty(selector, copy.data(), uint(length), kIspUnit) == 0 ? 0 : -1;
}

int getRecordOf(UVCZud *zud, unsigned short selector, char *out, int length) {
  if (!zud)
    return -1;
  return zud->getExProperty(selector, out, uint(length), kIspUnit) == 0 ? 0 : -1;
}

int setRecord(int index, unsigned short selector, const char *data, int length) {
  return setRecordOf(deviceAt(index), selector, data, length);
}

int getRecord(int index, unsigned short selector, char *out, int length) {
  return getRecordOf(deviceAt(index), selector, out, length);
}

QByteArray nameRecord(const char *name52, int size, int second, bool end) {
  QByteArray r(IfFirmwareDownloader::kIspRecord, '\0');
  memcpy(r.data(), name52, IfFirmwareDownloader::kIspNameField);
  if (end)
    r[51] = 1;
  putLe32(r.data() + 52, quint32(size));
  putLe32(r.data() + 56, quint32(second));
  return r;
}

int readReply(int index, unsigned short selector, char *text52, int *a, int *b, int textLength) {
  char r[IfFirmwareDownloader::kIspRecord] = {};
  if (getRecord(index, selector, r, sizeof r) != 0)
    return -1;
  memset(text52, 0, IfFirmwareDownloader::kIspNameField);
  memcpy(text52, r, size_t(textLength));
  if (a)
    *a = le32(r + 52);
  if (b)
    *b = le32(r + 56);
  return 0;
}

} // namespace

int IfFirmwareDownloader::setIspStatus(int status) {
  char r[kIspRecord] = {};
  r[0] = char(status);
  return setRecord(deviceId, 1, r, kIspRecord);
}

int IfFirmwareDownloader::getIspStatus(int *status, char *text58, int *extra) {
  char r[kIspRecord] = {};
  if (getRecord(deviceId, 1, r, kIspRecord) != 0)
    return -1;
  *status = quint8(r[0]);
  memcpy(text58, r + 1, 58);
  text58[57] = 0;
  *extra = quint8(r[59]);
  return 0;
}

int IfFirmwareDownloader::readIspStatusOf(UVCZud *zud, int *status, char *text58, int *extra) {
  char r[kIspRecord] = {};
  // One exchange: on the command channel the status comes as the reply to
  // the write, which another exchange's write in between would flush.
  const int read = deviceExchange(zud, [&] {
    setRecordOf(zud, 1, r, kIspRecord);
    return getRecordOf(zud, 1, r, kIspRecord);
  });
  if (read != 0)
    return -1;
  *status = quint8(r[0]);
  memcpy(text58, r + 1, 58);
  text58[57] = 0;
  *extra = quint8(r[59]);
  return 0;
}

int IfFirmwareDownloader::setIspFileStart(const char *name52, int size, int second) {
  const QByteArray r = nameRecord(name52, size, second, false);
  return setRecord(deviceId, 2, r.constData(), kIspRecord);
}

int IfFirmwareDownloader::getIspFileStart(char *text52, int *a, int *b) {
  return readReply(deviceId, 2, text52, a, b, kIspNameField);
}

int IfFirmwareDownloader::setIspFileData(const char *block) {
  return setRecord(deviceId, 3, block, supportsLargeIspBlock() ? kIspLargeBlock : kIspSmallBlock);
}

int IfFirmwareDownloader::getIspFileData(char *block) {
  return getRecord(deviceId, 3, block, supportsLargeIspBlock() ? kIspLargeBlock : kIspSmallBlock);
}

int IfFirmwareDownloader::setIspFileEnd(const char *name52, int size, int second) {
  const QByteArray r = nameRecord(name52, size, second, true);
  return setRecord(deviceId, 4, r.constData(), kIspRecord);
}

int IfFirmwareDownloader::getIspFileEnd(char *text52, int *a, int *b) {
  return readReply(deviceId, 4, text52, a, b, 51);
}

int IfFirmwareDownloader::setIspReprogram(const char *record60) { return setRecord(deviceId, 5, record60, kIspRecord); }

int IfFirmwareDownloader::getIspReprogram(int *) {
  char r[kIspRecord] = {};
  return getRecord(deviceId, 5, r, kIspRecord);
}

int IfFirmwareDownloader::setIspStop(const char *record60) { return setRecord(deviceId, 6, record60, kIspRecord); }

int IfFirmwareDownloader::getIspStop(int *) {
  char r[kIspRecord] = {};
  return getRecord(deviceId, 6, r, kIspRecord);
}

namespace {

int emptyRecordExchange(UVCZud *zud, unsigned short selector) {
  char r[IfFirmwareDownloader::kIspRecord] = {};
  return deviceExchange(zud, [&] {
    const int written = setRecordOf(zud, selector, r, IfFirmwareDownloader::kIspRecord);
    const int read = getRecordOf(zud, selector, r, IfFirmwareDownloader::kIspRecord);
    return written == 0 && read == 0 ? 0 : -1;
  });
}

} // namespace

int IfFirmwareDownloader::startReprogramOf(UVCZud *zud) { return emptyRecordExchange(zud, 5); }

int IfFirmwareDownloader::stopIspOf(UVCZud *zud) { return emptyRecordExchange(zud, 6); }

// ---- raw ISP commands ------------------------------------------------------------

namespace {

int sendCommandTo(UVCZud *zud, char *packet, int length) {
  if (!zud)
    return -1;
  packet[0] = char(kCommandClass);
  return zud->setExHidProperty(packet, uint(length));
}

int sendCommand(int index, char *packet, int length) { return sendCommandTo(deviceAt(index), packet, length); }

int sendShortTo(UVCZud *zud, int code, quint32 first = 0, quint32 second = 0) {
  char p[12] = {};
  p[1] = char(code);
  putLe32(p + 4, first);
  putLe32(p + 8, second);
  return sendCommandTo(zud, p, sizeof p);
}

int sendShort(int index, int code, quint32 first = 0, quint32 second = 0) {
  return sendShortTo(deviceAt(index), code, first, second);
}

} // namespace

// Newer camera firmware of one model takes other part-0 codes.
static bool newerPartZeroCodes(IfFirmwareDownloader &d) {
  UVCZud *zud = deviceAt(d.deviceId);
  if (!zud || zud->getDeviceInfo().deviceName != QLatin1String("RHZ57"))
    return false;
  char version[32] = {};
  if (d.getFirmwareVersion(version, d.deviceId) != 0)
    return false;
  return textOf(version, 32).section(QLatin1Char('.'), 3, 3).toInt() >= 7;
}

int IfFirmwareDownloader::setIspPrepare(int partType, int partSize) {
  char version[16] = {};
  version[1] = 0x00;
  if (sendCommand(deviceId, version, sizeof version) < 0) {
    qDebug() << "setIspPrepare GET_FW_VERSION fail";
    return -1;
  }
  switch (partType) {
  case 0:
    return sendShort(deviceId, newerPartZeroCodes(*this) ? 0x28 : 0x01, quint32((qint64(partSize) + 65535) / 65536));
  case 1:
    return sendShort(deviceId, 0x04);
  case 2:
    return sendShort(deviceId, 0x1F, 0, quint32(partSize));
  }
  return -1;
}

int IfFirmwareDownloader::setIspWrite(int partType, char *packet) {
  static const int codes[] = {0x02, 0x05, 0x20};
  if (partType < 0 || partType > 2)
    return -1;
  packet[1] = char(partType == 0 && newerPartZeroCodes(*this) ? 0x29 : codes[partType]);
  return sendCommand(deviceId, packet, 1024);
}

int IfFirmwareDownloader::setIspVerify(int partType, char *packet) {
  if (partType != 2)
    return -1;
  packet[1] = char(0x21);
  return sendCommand(deviceId, packet, 1024);
}

int IfFirmwareDownloader::setIspSum(int partType, quint32 byteSum, int partSize) {
  switch (partType) {
  case 0:
    return newerPartZeroCodes(*this) ? sendShort(deviceId, 0x2A, byteSum, quint32(partSize)) : sendShort(deviceId, 0x03);
  case 1:
    return sendShort(deviceId, 0x06);
  case 2:
    return sendShort(deviceId, 0x22);
  }
  return -1;
}

int IfFirmwareDownloader::setIspChecksum(int partType, quint32 checksum, int partCode) {
  if (partType != 2)
    return -1;
  return sendShort(deviceId, 0x23, checksum, quint32(partCode));
}

int IfFirmwareDownloader::setIspDone() { return setIspDoneOf(deviceAt(deviceId)); }

int IfFirmwareDownloader::setIspDoneOf(UVCZud *zud) { return sendShortTo(zud, 0x07); }

int IfFirmwareDownloader::sendIspReboot(bool first) { return sendIspRebootOf(deviceAt(deviceId), first); }

int IfFirmwareDownloader::sendIspRebootOf(UVCZud *zud, bool first) {
  char p[12] = {};
  if (first) {
    p[1] = 0x0D;
  } else {
    p[1] = 0x10;
    p[2] = 0x0A;
  }
  return sendCommandTo(zud, p, sizeof p);
}

int IfFirmwareDownloader::setMcuBoot(int value, quint32 programSum) {
  QByteArray p(1024, '\0');
  p[1] = 0x24;
  putLe32(p.data() + 4, quint32(value));
  putLe32(p.data() + 8, programSum);
  return sendCommand(deviceId, p.data(), 1024);
}

int IfFirmwareDownloader::mcuWrite(char *packet, int count, int countWord) {
  if (count > 512)
    return -1;
  packet[1] = 0x25;
  putLe32(packet + 4, quint32(countWord));
  putLe32(packet + 8, quint32(count));
  return sendCommand(deviceId, packet, 1024) == 3 ? -1 : 1;
}

int IfFirmwareDownloader::mcuExchange(char *packet, int count, int expected, int delayMs) {
  if (count > 512 || !deviceAt(deviceId))
    return -1;
  packet[1] = 0x25;
  putLe32(packet + 4, 0xFFF);
  putLe32(packet + 8, quint32(count));
  if (sendCommand(deviceId, packet, 1024) == 3)
    return -1;
  QThread::msleep(ulong(delayMs));
  for (int tries = 40; tries > 0; --tries) {
    packet[1] = 0x26;
    putLe32(packet + 4, quint32(expected & 0xff));
    const int status = sendCommand(deviceId, packet, 1024);
    if (status <= 0)
      return -1;
    if (status != 7)
      return status == 3 ? -1 : 1;
    qDebug("RD_FAIL retry : %d\n", tries - 1);
    QThread::msleep(50);
  }
  // The microcontroller never answered: the exchange did not happen.
  return -1;
}

// ---- package checksum ------------------------------------------------------------

QString IfFirmwareDownloader::crc32Text(const QByteArray &data) {
  quint32 table[256];
  for (quint32 i = 0; i < 256; ++i) {
    quint32 c = i;
    for (int k = 0; k < 8; ++k)
      c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  quint32 crc = 0xFFFFFFFFu;
  for (const char byte : data)
    crc = table[(crc ^ quint8(byte)) & 0xff] ^ (crc >> 8);
  return QStringLiteral("%1").arg(crc ^ 0xFFFFFFFFu, 8, 16, QLatin1Char('0'));
}

bool IfFirmwareDownloader::calcCRC32(const QString &path, const QString &expected) {
  QFile file(path);
  if (!vuri::sys::openRegularFile(file, QIODevice::ReadOnly))
    return false;
  const QString crc = crc32Text(file.readAll());
  qDebug() << "calcCRC32" << crc;
  return crc.compare(expected.trimmed(), Qt::CaseInsensitive) == 0;
}
