#include "IfDiagnostic.h"

#include "RegularFile.h"
#include "SecretMask.h"
#include "UVCZud.h"
#include "UVCZudManager.h"

#include <QAudioDeviceInfo>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <QtEndian>
#include <cstring>

namespace {

constexpr int kTroubleShootLogCommand = 19;  // CSTM_CMD2_TROUBLE_SHOOT_LOG
constexpr int kPacketErrorNumber = 0xEEEE;
constexpr int kMaxPayload = 504;
// A device that keeps answering with another tag is given up after this
// many rounds, since every round can block for up to 40 s.
constexpr int kMaxWrongTags = 3;

UVCZud *master() { return UVCZudManager::getInstance()->getUVCZudInstance(UVCZudManager::MasterIndex); }

quint16 u16At(const QByteArray &bytes, int offset) {
  return qFromLittleEndian<quint16>(reinterpret_cast<const uchar *>(bytes.constData()) + offset);
}

qint32 i32At(const QByteArray &bytes, int offset) {
  return qFromLittleEndian<qint32>(reinterpret_cast<const uchar *>(bytes.constData()) + offset);
}

// The label of a device name and the counter its numbering uses (empty: not numbered).
QPair<QString, QString> labelOf(const QString &name) {
  static const QStringList sameName = {
      "KD61", "KD61+", "KD61 Pro", "KD61 Pro2", "KD61 Pro3", "RH61", "RH61 Pro", "RH61 Pro2", "RH61 Pro3",
      "KD41", "KD42",  "RH62",     "RH45",      "RH45+",     "RH21", "RHZ57",    "ZIVU61",    "ZIVU63",
      "ZIVU81", "Expansion ZIVU", "TL46", "TL46+", "TL47", "TL21", "TL23"};
  if (sameName.contains(name))
    return {name, name};
  if (name == QLatin1String("RH21 Content"))
    return {QStringLiteral("RH21 Content Camera"), name};
  if (name == QLatin1String("RH63") || name == QLatin1String("RH63HI"))
    return {QStringLiteral("RH63"), QStringLiteral("RH63")};
  return {name, QString()};
}

// Copies a log file with its secrets masked, since the bundle leaves the
// machine. A missing source or an existing target is skipped.
void copyMasked(const QString &source, const QString &target) {
  QFile in(source);
  QFile out(target);
  if (out.exists() || !vuri::sys::openRegularFile(in, QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
    return;
  while (!in.atEnd())
    out.write(maskSecrets(QString::fromUtf8(in.readLine())).toUtf8());
}

} // namespace

QStringList IfDiagnostic::videoDeviceEntries(const QList<QPair<QString, QString>> &nameAndUniqueId) {
  QStringList entries;
  QHash<QString, int> seen;
  for (const auto &device : nameAndUniqueId) {
    const auto [label, counter] = labelOf(device.first);
    QString entry = label;
    if (!counter.isEmpty()) {
      const int n = ++seen[counter];
      if (n > 1)
        entry += QStringLiteral(" (%1)").arg(n);
    }
    entries.append(entry + QStringLiteral(" (") + device.second + QLatin1Char(')'));
  }
  return entries;
}

QStringList IfDiagnostic::getVideoDeviceList() {
  QList<QPair<QString, QString>> devices;
  if (UVCZud *zud = master()) {
    for (const DeviceInfo &info : zud->getDeviceList())
      devices.append({info.deviceName, info.uniqueId});
  }
  const QStringList entries = videoDeviceEntries(devices);
  qDebug() << "List:" << entries;
  return entries;
}

QStringList IfDiagnostic::getAudioDeviceList(int mode) {
  QStringList names;
  const auto devices = QAudioDeviceInfo::availableDevices(mode == 0 ? QAudio::AudioInput : QAudio::AudioOutput);
  for (const QAudioDeviceInfo &device : devices)
    names.append(device.deviceName());
  qDebug() << "audio List:" << names;
  return names;
}

QString IfDiagnostic::getProcessList() {
  // One name a line, as the process table gives them.
  QStringList names;
  const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString &entry : entries) {
    bool isPid = false;
    entry.toInt(&isPid);
    if (!isPid)
      continue;
    QFile comm(QStringLiteral("/proc/") + entry + QStringLiteral("/comm"));
    if (comm.open(QIODevice::ReadOnly))
      names.append(QString::fromUtf8(comm.readAll()).trimmed());
  }
  for (const QString &name : names)
    qDebug() << name;
  return names.join(QLatin1Char('\n'));
}

QString IfDiagnostic::logFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/Vuri/Vuri_Voda/log");
}

void IfDiagnostic::collectLogFiles(const QString &targetDir) {
  const QString source = logFolder();
  qDebug("tempFile: %s", qPrintable(source));
  qDebug("targetDir: %s", qPrintable(targetDir));
  for (int n = 0; n < 4; ++n) {
    for (const char *stem : {"VodaLog_%1.txt", "agentLog_%1.txt", "FWUpdaterLog_%1.txt", "DedAVELog_%1.txt"}) {
      const QString name = QString::fromLatin1(stem).arg(n);
      copyMasked(source + QLatin1Char('/') + name, targetDir + QLatin1Char('/') + name);
    }
  }
}

int IfDiagnostic::readCounterRecord(QByteArray *record) {
  UVCZud *zud = master();
  if (!zud)
    return -1;
  QByteArray bytes(38, '\0');
  if (zud->getExProperty(22, bytes.data(), 38, 2) < 0)
    return -1;
  *record = bytes;
  return 0;
}

int IfDiagnostic::readBatteryRecord(QByteArray *record) {
  UVCZud *zud = master();
  if (!zud)
    return -1;
  QByteArray bytes(2, '\0');
  if (zud->getExProperty(5, bytes.data(), 2, 3) < 0)
    return -1;
  *record = bytes;
  return 0;
}

int IfDiagnostic::getFocusCount(int *count) {
  QByteArray record;
  if (readCounterRecord(&record) < 0)
    return -1;
  *count = i32At(record, 30);
  return 0;
}

int IfDiagnostic::getOperationDuration(int *seconds) {
  QByteArray record;
  if (readCounterRecord(&record) < 0)
    return -1;
  *seconds = i32At(record, 34);
  return 0;
}

int IfDiagnostic::getLensInfo(int *fvalue, int *backlash, unsigned char *sevenPoint, int *piZoom, int *piFocus,
                              int *barcodePiZoom, int *barcodePiFocus) {
  QByteArray record;
  if (readCounterRecord(&record) < 0)
    return -1;
  const struct {
    int *out;
    int offset;
  } fields[] = {{barcodePiZoom, 2}, {barcodePiFocus, 4}, {piZoom, 6}, {piFocus, 8}, {fvalue, 10}, {backlash, 12}};
  for (const auto &field : fields) {
    if (field.out)
      *field.out = u16At(record, field.offset);
  }
  if (sevenPoint)
    memcpy(sevenPoint, record.constData() + 14, 14);
  return 0;
}

int IfDiagnostic::getDeviceSN(QString *serial) {
  UVCZud *zud = master();
  if (!zud)
    return -1;
  *serial = zud->getDeviceSN();
  return serial->isEmpty() ? -1 : 0;
}

int IfDiagnostic::getChargingStatus(int *status) {
  QByteArray record;
  if (readBatteryRecord(&record) < 0)
    return -1;
  *status = quint8(record.at(0));
  return 0;
}

int IfDiagnostic::getBatteryLevel(int *level) {
  QByteArray record;
  if (readBatteryRecord(&record) < 0)
    return -1;
  *level = quint8(record.at(1));
  return 0;
}

bool IfDiagnostic::isDisplayLinkInstalled() {
  // The DisplayLink driver on Linux is the evdi kernel module.
  return QFileInfo::exists(QStringLiteral("/sys/module/evdi"));
}

bool IfDiagnostic::isQN7Device(int deviceIndex) {
  UVCZud *zud = UVCZudManager::getInstance()->getUVCZudInstance(deviceIndex);
  return zud && zud->isQN7Device();
}

int IfDiagnostic::getTroubleShootLog(const QString &dir, int deviceIndex) {
  UVCZud *zud = UVCZudManager::getInstance()->getUVCZudInstance(deviceIndex);
  if (!zud)
    return 0;
  const QString name = zud->getDeviceInfo().deviceName;
  const bool keepsLog = name == QLatin1String("RH64") || name == QLatin1String("RH66") ||
                        name.contains(QLatin1String("ZIVU81")) || name.contains(QLatin1String("PX"));
  if (!keepsLog || zud->isQN7Device())
    return 0;
  QFile file(dir + QStringLiteral("/fwLog.tar.gz"));
  if (!vuri::sys::openRegularFile(file, QIODevice::WriteOnly))
    return 0;

  QByteArray request;
  int expected = 0;
  int wrongTags = 0;
  while (true) {
    QByteArray answer(512, '\0');
    const int exchanged = deviceExchange(zud, [&] {
      if (zud->setGenHidProperty2(8, kTroubleShootLogCommand, request.data(), uint(request.size()), 10000) < 0) {
        qDebug("Set CSTM_CMD2_TROUBLE_SHOOT_LOG error");
        return -1;
      }
      if (zud->getGenHidProperty(9, kTroubleShootLogCommand, answer.data(), 511, 30000, 0) < 0) {
        qDebug("Get CSTM_CMD2_TROUBLE_SHOOT_LOG error");
        return -1;
      }
      return 0;
    });
    if (exchanged != 0)
      break;
    request = QByteArray(1, '\x01');
    ++expected;
    if (answer.at(0) != kTroubleShootLogCommand) {
      qDebug("log report error cmdtag %d data 0x%x 0x%x 0x%x", answer.at(0), answer.at(1), answer.at(2),
             answer.at(3));
      if (++wrongTags >= kMaxWrongTags)
        break;
      continue;
    }
    const int packet = u16At(answer, 1);
    const int count = u16At(answer, 3);
    const int length = u16At(answer, 5);
    if (packet == 1)
      expected = 1;
    if (packet == kPacketErrorNumber) {
      qDebug("log rev 0xeeee error");
      break;
    }
    if (packet > count || length > kMaxPayload || packet != expected) {
      qDebug("log data error no = %d index =%d", packet, expected);
      break;
    }
    if (file.write(answer.constData() + 7, length) != length || packet == count)
      break;
  }
  file.close();
  return 0;
}
