// IfCamera: the HID custom-command options and the generic option engine.
#include <QDebug>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "FacadeSupport.h"
#include "HidOptionJson.h"
#include "IfCamera.h"

using facade::zudAt;

const QList<OptionSizeEntry> &optionSizeTable() {
  static const QList<OptionSizeEntry> table = {
      {"UVCX1", 13, 2}, {"UVCX1", 11, 2}, {"UVCX2", 26, 4}, {"UVCX2", 30, 4},
      {"UVCX11", 9, 9}, {"UVCX9", 18, 2}, {"HID", 1, 4},    {"HID", 22, 4},
      {"HID", 12, 4},   {"HID", 13, 4},   {"HID", 11, 4},
  };
  return table;
}

const QList<CommandEntry> &commandTable() {
  static const QList<CommandEntry> table = {
      {"REBOOT", "UVCX11", 9, 9},
      {"GETLOG", "HIDVG", 19, 510},
  };
  return table;
}

void selectHidByModel(UVCZud *zud) {
  const QString name = facade::modelName(zud);
  const bool audioSide = name.contains(QLatin1String("ZIVU")) ||
                         (name.contains(QLatin1String("TL")) && !name.contains(QLatin1String("TL47"))) ||
                         name.contains(QLatin1String("KD61 Pro2"));
  zud->reOpentHid(audioSide ? 1 : 0);
}

namespace {

constexpr int kRequestReport = 8;
constexpr int kReplyReport = 9;

using Buffer = unsigned char[HidOptionJson::kBufferSize];

void fill(Buffer &buffer, const QByteArray &text) {
  memset(buffer, 0, sizeof buffer);
  memcpy(buffer, text.constData(), static_cast<size_t>(text.size()));
}

}  // namespace

// ------------------------------------------------------ HID custom options

int IfCamera::writeOption(int index, bool switchHid, unsigned char code,
                          const QByteArray &request, int waitMs) {
  UVCZud *zud = zudAt(index);
  if (!zud)
    return -1;
  if (request.isEmpty()) {
    qDebug("setOption refused: the option does not form a valid request");
    return -1;
  }
  if (switchHid)
    selectHidByModel(zud);
  // The write and its reply are one exchange with the device, as a read's
  // are: a read between them would clear or take the write's reply.
  return deviceExchange(zud, [&] {
    Buffer sent, reply = {};
    fill(sent, request);
    if (zud->setGenHidProperty2(kRequestReport, code, sent, static_cast<unsigned>(request.size()),
                                500) != 0)
      return -1;
    if (zud->getGenHidProperty(kReplyReport, code, reply, sizeof reply, waitMs, 0) != 0 ||
        !HidOptionJson::writeAccepted(HidOptionJson::replyText(reply, sizeof reply))) {
      qDebug("setOptionCmd error Selector = 0x%x opt = %s", reply[0], request.constData());
      return -1;
    }
    if (code == HidOptionJson::WriteIntArray)
      qDebug("setOptionCmd success Selector = 0x%x opt = %s", reply[0], request.constData());
    return 0;
  });
}

CameraWrites *CameraWrites::instance() {
  static CameraWrites writes;
  return &writes;
}

int IfCamera::setOptionCmd(const QString &name, const QString &value, bool asString,
                           bool switchHid, int index, int waitMs) {
  const QByteArray request = asString ? HidOptionJson::stringWrite(name, value)
                                      : HidOptionJson::bareWrite(name, value);
  UVCZud *zud = zudAt(index);
  const QString written = zud ? zud->getDeviceInfo().uniqueId : QString();
  const int result = writeOption(index, switchHid, HidOptionJson::WriteOption, request, waitMs);
  if (result == 0 && !written.isEmpty() && name.startsWith(QLatin1String("net_")))
    emit CameraWrites::instance()->networkChanged(written);
  return result;
}

int IfCamera::setOptionIntArrayCmd(const QString &name, const QString &value, bool,
                                   bool switchHid, int index, int waitMs) {
  const QByteArray request = HidOptionJson::bareWrite(name, value);
  qDebug().noquote() << "optName : " << name << "  optData : " << value;
  qDebug().noquote() << "cmd : " << request;
  return writeOption(index, switchHid, HidOptionJson::WriteIntArray, request, waitMs);
}

struct IfCamera::OptionRead {
  unsigned char code;
  QByteArray request;
  bool checkTag;    // a first reply with another code is a failure
  bool prefill;     // the back end looks at the request in the reply buffer
  const char *label;
};

// One read exchange under the device's exchange lock: clear stale input, send, read;
// a reply that missed its read is taken from one further read when it
// carries the code.
int IfCamera::readOption(UVCZud *zud, const OptionRead &how, const QString &name,
                         const std::function<bool(const QByteArray &)> &take) {
  if (how.request.isEmpty())
    return -1;
  Buffer sent, reply = {};
  fill(sent, how.request);
  if (how.prefill) {
    fill(reply, how.request);
    printf("\nAssigned cmd to ack_buf: %s\n", how.request.constData());
    fflush(stdout);
  }
  return deviceExchange(
      zud, [&] { return readOptionExchange(zud, how, name, take, sent, reply); });
}

int IfCamera::readOptionExchange(UVCZud *zud, const OptionRead &how, const QString &name,
                                 const std::function<bool(const QByteArray &)> &take,
                                 unsigned char *sent, unsigned char *reply) {
  constexpr unsigned kReplySize = HidOptionJson::kBufferSize;
  zud->clearHid();
  if (zud->setGenHidProperty2(kRequestReport, how.code, sent,
                              static_cast<unsigned>(how.request.size()), 500) != 0)
    return -1;
  if (zud->getGenHidProperty(kReplyReport, how.code, reply, kReplySize, 500, 1) == 0) {
    if (how.checkTag && reply[0] != how.code) {
      qDebug("%s report error tag = 0x%x opt = %s", how.label, reply[0],
             how.request.constData());
      return -1;
    }
    return take(HidOptionJson::replyText(reply, kReplySize)) ? 0 : -1;
  }
  qDebug().noquote() << how.label << "error !" << name;
  Buffer late = {};
  if (zud->getGenHidProperty(kReplyReport, how.code, late, sizeof late, 500, 0) == 0 &&
      late[0] == how.code && take(HidOptionJson::replyText(late, sizeof late))) {
    qDebug().noquote() << how.label << name << "late response, use it";
    zud->blockHid(false);
    return 0;
  }
  zud->clearHid();
  return -1;
}

int IfCamera::getOptionIntCmd(const QString &name, int *value, bool switchHid, int index) {
  UVCZud *zud = zudAt(index);
  if (!zud)
    return -1;
  if (switchHid)
    selectHidByModel(zud);
  const OptionRead how{HidOptionJson::ReadInt, HidOptionJson::read(name), false, false,
                       "getOptionIntCmd"};
  return readOption(zud, how, name, [value](const QByteArray &text) {
    return HidOptionJson::intValue(text, value);
  });
}

int IfCamera::getOptionStrCmd(const QString &name, QString *value, bool switchHid, int index,
                              const QString &kind) {
  UVCZud *zud = zudAt(index);
  if (!zud)
    return -1;
  zud->reOpentHid(kind.contains(QLatin1String("HIDV")) ? 0 : 1);
  if (switchHid)
    selectHidByModel(zud);
  const QByteArray request = HidOptionJson::read(name);
  const OptionRead how{HidOptionJson::ReadText, request, true,
                       request.contains("ptz_preset_state") || request.contains("ado_coord"),
                       "getOptionStrCmd"};
  return readOption(zud, how, name, [value](const QByteArray &text) {
    return HidOptionJson::textValue(text, value);
  });
}

int IfCamera::getOptionIntArrayCmd(const QString &name, QString *value, bool switchHid,
                                   int index) {
  UVCZud *zud = zudAt(index);
  if (!zud)
    return -1;
  if (switchHid)
    selectHidByModel(zud);
  const OptionRead how{HidOptionJson::ReadIntArray, HidOptionJson::read(name), false, false,
                       "getOptionIntArrayCmd"};
  return readOption(zud, how, name, [value](const QByteArray &text) {
    return HidOptionJson::textValue(text, value);
  });
}

// ---------------------------------------------------- generic option engine

namespace {

constexpr int kHomeSelector = 25;
constexpr int kSleepSelector = 27;

int numberIn(QString kind, const char *word) { return kind.remove(QLatin1String(word)).toInt(); }

bool mapsHomePosition(const QString &name) {
  return facade::containsAny(name, {"RH63", "TL46", "RH61 Pro", "RH21", "RH64", "RH66", "TL21",
                                    "TL23", "TL26", "KD61 Pro", "TL47", "TL49A", "PX11UI"});
}

bool mapsSleepPosition(const QString &name) {
  return name.contains(QLatin1String("RH63")) && !name.contains(QLatin1String("RH63HI"));
}

// A value of `size` bytes, little-endian.
QByteArray sized(int value, int size) {
  QByteArray bytes(size, '\0');
  facade::putLe(reinterpret_cast<unsigned char *>(bytes.data()), size, static_cast<quint32>(value));
  return bytes;
}

int signExtended(const unsigned char *bytes, int size) {
  if (size == 2)
    return static_cast<qint16>(facade::le(bytes, 2));
  if (size == 4)
    return static_cast<int>(facade::le(bytes, 4));
  return bytes[0];
}

}  // namespace

int IfCamera::getOptionSize(const QString &kind, int selector) const {
  for (const OptionSizeEntry &entry : optionSizeTable())
    if (entry.kind == kind && entry.selector == selector)
      return entry.size;
  return 1;
}

int IfCamera::setUSBCmd(const QString &kind, const QString &selector, const QString &value,
                        const QString &valueType, int index) {
  const int number = selector.toInt();
  const int size = getOptionSize(kind, number);
  const int special = setUSBCmdSpecial(kind, selector, value, index);
  if (special <= 0)
    return special;
  if (kind == QLatin1String("NONE"))
    return 0;
  UVCZud *zud = zudAt(index);
  if (!zud)
    return -1;

  if (kind.contains(QLatin1String("UVC"))) {
    if (!kind.contains(QLatin1String("UVCX")))
      return zud->setProperty(number, value.toInt(), true);
    QByteArray data = sized(value.toInt(), size == 2 || size == 4 ? size : 1);
    return zud->setExProperty(static_cast<unsigned short>(number), data.data(),
                              static_cast<unsigned>(data.size()), numberIn(kind, "UVCX"));
  }

  zud->reOpentHid(kind.contains(QLatin1String("HIDV")) ? 0 : 1);
  if (kind.contains(QLatin1String("HIDVO")) || kind.contains(QLatin1String("HIDO"))) {
    if (valueType == QLatin1String("intarray"))
      return setOptionIntArrayCmd(selector, value, false, false, index, 200);
    const bool asString =
        valueType == QLatin1String("string") || !HidOptionJson::isInteger(value);
    return setOptionCmd(selector, value, asString, false, index, 200);
  }

  const bool item = kind.contains(QLatin1String("HIDX")) || kind.contains(QLatin1String("HIDVX"));
  const int command = kind.contains(QLatin1String("HIDX")) ? numberIn(kind, "HIDX")
                                                           : numberIn(kind, "HIDVX");
  if (item && command != -1) {
    unsigned char data[30] = {};
    unsigned char field = static_cast<unsigned char>(value.toInt());
    if (number != -1) {
      data[0] = field;
      field = static_cast<unsigned char>(number);
    }
    return deviceExchange(zud, [&] {
      if (zud->setGenHidProperty(kRequestReport, command, field, data,
                                 static_cast<unsigned>(strnlen(reinterpret_cast<char *>(data), sizeof data))) != 0)
        return -1;
      // The acknowledgement carries nothing the caller needs; it is read
      // so that it answers no later exchange.
      unsigned char ack[30] = {};
      zud->getGenHidProperty(kReplyReport, field, ack, sizeof ack, 200, 0);
      return 0;
    });
  }

  QByteArray data = sized(value.toInt(), size == 2 || size == 4 ? size : 1);
  return zud->setUACHidProperty(static_cast<unsigned short>(number), data.data(),
                                static_cast<unsigned>(data.size())) == 0 ? 0 : -1;
}

int IfCamera::setUSBCmdSpecial(const QString &kind, const QString &selector,
                               const QString &value, int index) {
  const int number = selector.toInt();
  if (kind == QLatin1String("UVCX2") && number == kHomeSelector)
    return setHomePositionIndex(value, index);
  if (kind == QLatin1String("UVCX2") && number == kSleepSelector)
    return setSleepPositionIndex(value, index);
  if (kind == QLatin1String("UVCX6") && number == 2)
    return setUsbModeAndReboot(value, index);
  if (selector == QLatin1String("sys_close_func"))
    return setCloseFunction(value, index);
  if (selector == QLatin1String("img_stm_pip_mode") || selector == QLatin1String("img_pip_mode"))
    return setOptionCmd(selector, value, false, true, index, 6000);
  return 1;
}

int IfCamera::getUSBCmdSpecial(const QString &kind, int selector, int *value, int index) {
  if (kind != QLatin1String("UVCX2"))
    return -1;
  if (selector == kHomeSelector)
    return getHomePositionIndex(value, index);
  if (selector == kSleepSelector)
    return getSleepPositionIndex(value, index);
  return -1;
}

int IfCamera::getUSBCmd(const QString &kind, const QString &selector, int *value, int index) {
  return getUSBCmd(kind, selector, value, sizeof *value, index);
}

int IfCamera::getUSBCmd(const QString &kind, const QString &selector, void *buffer,
                        int capacity, int index) {
  const int number = selector.toInt();
  const int size = getOptionSize(kind, number);
  if (!buffer || capacity < static_cast<int>(sizeof(int)))
    return -1;
  int *value = static_cast<int *>(buffer);
  // A failed index read falls back to the raw value.
  if (getUSBCmdSpecial(kind, number, value, index) == 0)
    return 0;
  UVCZud *zud = zudAt(index);
  if (!zud)
    return -1;

  if (kind.contains(QLatin1String("UVC"))) {
    if (kind.contains(QLatin1String("UVCOI")))
      return getUVCOptionIntCmd(selector, value, index);
    if (!kind.contains(QLatin1String("UVCX")))
      return zud->getProperty(number, value) == 0 ? 0 : -1;
    const int extension = numberIn(kind, "UVCX");
    if (size >= 5) {
      if (size > capacity)
        return -1;
      return zud->getExProperty(static_cast<unsigned short>(number), buffer,
                                static_cast<unsigned>(size), extension) == 0 ? 0 : -1;
    }
    const int length = size == 2 || size == 4 ? size : 1;
    unsigned char bytes[4] = {};
    if (zud->getExProperty(static_cast<unsigned short>(number), bytes,
                           static_cast<unsigned>(length), extension) != 0)
      return -1;
    *value = signExtended(bytes, length);
    return 0;
  }

  zud->reOpentHid(kind.contains(QLatin1String("HIDV")) ? 0 : 1);
  if (kind.contains(QLatin1String("HIDVO")) || kind.contains(QLatin1String("HIDO")))
    return getOptionIntCmd(selector, value, false, index);

  int command = -1;
  bool query = true;
  if (kind.contains(QLatin1String("HIDVG")))
    command = number;
  else if (kind.contains(QLatin1String("HIDX")))
    command = numberIn(kind, "HIDX");
  else if (kind.contains(QLatin1String("HIDVX")))
    command = numberIn(kind, "HIDVX");
  else
    query = false;
  if (query && command != -1) {
    unsigned char reply[30] = {};
    const int read = deviceExchange(zud, [&] {
      unsigned char ask = 0x02;
      const int sent = number != -1
                           ? zud->setGenHidProperty(kRequestReport, command,
                                                    static_cast<unsigned short>(number & 0xFF), &ask, 1)
                           : zud->setGenHidProperty(kRequestReport, command, ask, nullptr, 0);
      return sent != 0 ? -1 : zud->getGenHidProperty(kReplyReport, 0, reply, sizeof reply, 200, 0);
    });
    if (read != 0)
      return -1;
    *value = reply[1];
    return 0;
  }

  const int length = size == 2 || size == 4 ? size : 1;
  unsigned char bytes[4] = {};
  if (zud->getUACHidProperty(static_cast<unsigned short>(number), bytes,
                             static_cast<unsigned>(length)) != 0)
    return -1;
  *value = signExtended(bytes, length);
  return 0;
}

int IfCamera::checkCommandSupport(const QString &commandName, int index) {
  // The shared table, read only: workers of several devices ask through one
  // facade at once.
  for (const CommandEntry &entry : commandTable()) {
    if (entry.name != commandName)
      continue;
    QByteArray scratch(qMax<int>(getOptionSize(entry.kind, entry.selector), sizeof(int)), '\0');
    return getUSBCmd(entry.kind, QString::number(entry.selector), scratch.data(),
                     scratch.size(), index) == 0 ? 0 : -1;
  }
  return -1;
}

int IfCamera::setHomePositionIndex(const QString &value, int index) {
  UVCZud *zud = zudAt(index);
  if (!zud)
    return -1;
  const int page = value.toInt();
  int device = page;
  if (mapsHomePosition(facade::modelName(zud)))
    device = page == 0 ? 11 : page == 1 ? 10 : page == 2 ? 0 : 255;
  unsigned char byte = static_cast<unsigned char>(device);
  return zud->setExProperty(kHomeSelector, &byte, 1, 2) == 0 ? 0 : -1;
}

int IfCamera::getHomePositionIndex(int *pageIndex, int index) {
  UVCZud *zud = zudAt(index);
  unsigned char byte = 0;
  if (!zud || zud->getExProperty(kHomeSelector, &byte, 1, 2) != 0)
    return -1;
  if (mapsHomePosition(facade::modelName(zud)))
    *pageIndex = byte == 0 ? 2 : byte == 10 ? 1 : 0;
  else
    *pageIndex = byte;
  return 0;
}

int IfCamera::setSleepPositionIndex(const QString &value, int index) {
  UVCZud *zud = zudAt(index);
  if (!zud)
    return -1;
  const int page = value.toInt();
  int device = page;
  if (mapsSleepPosition(facade::modelName(zud)))
    device = page == 0 ? 10 : page == 1 ? 9 : 255;
  unsigned char byte = static_cast<unsigned char>(device);
  return zud->setExProperty(kSleepSelector, &byte, 1, 2) == 0 ? 0 : -1;
}

int IfCamera::getSleepPositionIndex(int *pageIndex, int index) {
  UVCZud *zud = zudAt(index);
  unsigned char byte = 0;
  if (!zud || zud->getExProperty(kSleepSelector, &byte, 1, 2) != 0)
    return -1;
  *pageIndex = mapsSleepPosition(facade::modelName(zud)) ? (byte == 9 ? 1 : 0) : byte;
  return 0;
}

int IfCamera::setUsbModeAndReboot(const QString &value, int index) {
  // The mode and the restart go to the camera asked for, not to the one the
  // window shows or streams.
  UVCZud *zud = zudAt(index);
  if (!zud)
    return -1;
  emit setRebooting(true);
  unsigned char mode = static_cast<unsigned char>(value.toInt());
  const int result = zud->setExProperty(2, &mode, 1, 6) == 0 ? 0 : -1;
  // The restart command waits for an answer from a camera that is about to
  // leave the bus, so it goes out from a pool thread: the caller (the window,
  // the web's commands, the streams) goes on meanwhile. It follows the camera
  // by its unique id, so a list that changes meanwhile sends it nowhere else.
  QtConcurrent::run([uniqueId = zud->getDeviceInfo().uniqueId] {
    QThread::msleep(500);
    // Held for the exchange: an unplug or a list rebuild meanwhile neither
    // deletes the instance nor binds it to another device.
    if (const UVCZudManager::Lease camera = UVCZudManager::getInstance()->leaseOf(uniqueId)) {
      camera->reOpentHid(0);
      unsigned char reboot[12] = {0x08, 0x07};
      camera->setExHidProperty(reboot, sizeof reboot);
    }
  });
  QTimer::singleShot(4000, this, &IfCamera::onStopRebooting);
  return result;
}

int IfCamera::setCloseFunction(const QString &value, int index) {
  return setOptionCmd(QStringLiteral("sys_close_func"), value, false, true, index, 10000);
}

int IfCamera::getUVCOptionIntCmd(const QString &name, int *value, int index) {
  constexpr int kBlock = 60;
  UVCZud *zud = zudAt(index);
  const QByteArray text = name.toLatin1();
  if (!zud || text.size() > kBlock - 3)
    return -1;
  unsigned char block[kBlock] = {};
  if (zud->getExProperty(21, block, kBlock, 1) != 0)
    return -1;
  memset(block, 0, sizeof block);
  block[1] = 1;
  block[2] = static_cast<unsigned char>(text.size());
  memcpy(block + 3, text.constData(), static_cast<size_t>(text.size()));
  if (zud->setExProperty(21, block, kBlock, 1) != 0)
    return -1;
  qDebug("pass mParam\n");
  unsigned char reply[kBlock] = {};
  if (zud->getExProperty(22, reply, kBlock, 1) != 0)
    return -1;
  *value = static_cast<int>(facade::le(reply + 1, 4));
  qDebug() << "getUVCOptionIntCmd value = " << *value;
  return 0;
}

int IfCamera::getOptionCgiCmd(const QString &request, QString *answer, int index) {
  constexpr int kExtension = 10;
  constexpr int kMaxAttempts = 8;
  UVCZud *zud = zudAt(index);
  if (!zud)
    return -1;
  unsigned char record[256] = {};
  const bool wide = zud->getExProperty(20, record, sizeof record, kExtension) == 0;
  const unsigned short selector = wide ? 20 : 19;
  const unsigned length = wide ? 256 : 62;
  const QString trimmed = request.trimmed();
  const QByteArray text = trimmed.toLatin1();
  if (text.size() > 60)
    return -1;
  unsigned char query[62] = {'0', '0'};
  memcpy(query + 2, text.constData(), static_cast<size_t>(text.size()));

  auto finish = [&] {
    answer->remove(QLatin1Char('/'));
    answer->remove(trimmed);
    return 0;
  };
  int empty = 0;
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    zud->setExProperty(19, query, sizeof query, kExtension);
    answer->clear();
    memset(record, 0, sizeof record);
    if (zud->getExProperty(selector, record, length, kExtension) != 0)
      return -1;
    for (;;) {
      const QByteArray part = wide ? facade::textField(record + 1, 255)
                                   : facade::textField(record + 2, 60);
      if (part.isEmpty()) {
        qDebug() << "getOptionCgiCmd empty data.bData retry" << ++empty;
        if (empty >= 4)
          return -1;
        break;
      }
      answer->append(QString::fromUtf8(part));
      if ((wide ? record[0] : record[1]) != 0x31)
        return finish();
      memset(record, 0, sizeof record);
      if (zud->getExProperty(selector, record, length, kExtension) != 0) {
        qDebug("getOptionCgiCmd getExProperty error");
        if (empty == 0)
          return finish();
        break;
      }
    }
  }
  return -1;
}

int IfCamera::setOptionCgiCmd(const QString &request, int index) {
  UVCZud *zud = zudAt(index);
  if (!zud)
    return -1;
  const bool plain = facade::modelName(zud).contains(QLatin1String("QW58"));
  const int chunkSize = plain ? 58 : 60;
  const QByteArray text =
      (plain ? request : QString(request).replace(QLatin1Char('&'), QLatin1String("%26"))).toLatin1();
  const int chunks = qMax(1, (text.size() + chunkSize - 1) / chunkSize);
  for (int i = 0; i < chunks; ++i) {
    unsigned char chunk[62] = {0x01};
    chunk[1] = chunks == 1 ? 0x30 : i + 1 < chunks ? 0x31 : 0x32;
    const QByteArray part = text.mid(i * chunkSize, chunkSize);
    memcpy(chunk + 2, part.constData(), static_cast<size_t>(part.size()));
    if (zud->setExProperty(19, chunk, sizeof chunk, 10) != 0)
      return -1;
  }
  return 0;
}
