#include "UiFwUpdateProcess.h"
#include "PackageArchive.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <cstring>

#include "UVCZud.h"
#include "DeviceWork.h"
#include "UVCZudManager.h"
#include "RegularFile.h"

namespace {

bool has(const QString &text, const char *word) { return text.contains(QLatin1String(word), Qt::CaseInsensitive); }

bool hasAny(const QString &text, std::initializer_list<const char *> words) {
  for (const char *w : words)
    if (has(text, w))
      return true;
  return false;
}

void putLe32(char *at, quint32 v) {
  for (int i = 0; i < 4; ++i)
    at[i] = char((v >> (8 * i)) & 0xff);
}

QString joinPath(const QString &folder, const QString &file) {
  if (folder.contains(file))
    return folder;
  return folder.endsWith(QLatin1Char('/')) ? folder + file : folder + QLatin1Char('/') + file;
}

} // namespace

UiFwUpdateProcess::UiFwUpdateProcess(QObject *parent) : QThread(parent) { start(QThread::InheritPriority); }

UiFwUpdateProcess::~UiFwUpdateProcess() {
  stop = true;
  quit();
  wait();
}

QString UiFwUpdateProcess::unpackFolder() { return IfFirmwareDownloader::dataFolder() + QStringLiteral("unpacked/"); }

QString UiFwUpdateProcess::updateFolder() { return unpackFolder() + QStringLiteral("update/"); }

QString UiFwUpdateProcess::partName(const QString &package, const QString &part) {
  // Only the final "dat": a name such as update.dat keeps its first letters.
  if (!package.endsWith(QLatin1String("dat"), Qt::CaseInsensitive))
    return package;
  return package.left(package.size() - 3) + part + QStringLiteral(".dat");
}

bool UiFwUpdateProcess::untarPackage(const QString &archive) {
  const QString folder = unpackFolder();
  qDebug().noquote() << "settingFilePath : " << folder;
  QString why;
  if (!packagearchive::extractInto(packagearchive::Format::Bzip2Tar, archive, folder, &why)) {
    qDebug().noquote() << "untarPackage:" << why;
    return false;
  }
  return true;
}

void UiFwUpdateProcess::onFirmwareUpload(QString m, QString fileName, QString folder, QString s, int index) {
  UVCZudManager::getInstance()->firmwareUpdating = true;
  model = m;
  serials = s;
  deviceIndex = index;
  downloader.deviceId = index;
  // A stop the device owes (an update's Cancel it did not hear) reaches it
  // before the new transfer; while it stays unheard, no transfer begins.
  if (const UVCZudManager::Lease held = UVCZudManager::getInstance()->leaseAt(index);
      held && !devicework::reachableNow(held->getDeviceInfo().uniqueId)) {
    emit uploadFinish(Failed);
    return;
  }
  if (hasAny(m, {"RH45", "KD42", "TL46", "TL47", "TL21", "TL23", "RH21", "RH63", "RH64", "RH66", "RHZ57", "RH61 Pro",
                 "KD61 Pro", "ZIVU63", "ZIVU81", "Expansion ZIVU"})) {
    fwUploadReprogram(fileName, folder);
    return;
  }
  emit uploadFinish(ispFileTransfer(fileName, folder));
}

int UiFwUpdateProcess::innerRun(const QString &asModel, const QString &fileName) {
  model = asModel;
  QString folder = unpackFolder();
  folder.chop(1);
  return ispFileTransfer(fileName, folder);
}

int UiFwUpdateProcess::ispFileTransfer(const QString &fileName, const QString &folder) {
  if (!serials.contains(downloader.getDeviceSerialNumber()))
    return NotFound;
  stop = false;
  int low = 0, high = 50;
  if (has(model, "KDA")) {
    downloader.reOpenHid(1);
    low = 50;
    high = 70;
  } else if (hasAny(model, {"KDV46", "KDV21", "KDV61"})) {
    high = 40;
  }
  // The version read decides the block size of the older models.
  char version[32] = {};
  downloader.getFirmwareVersion(version, deviceIndex);

  int status = 0, extra = 0;
  char text[58] = {};
  downloader.setIspStatus(0);
  downloader.getIspStatus(&status, text, &extra);
  if (UVCZud *master = UVCZudManager::getInstance()->getUVCZudInstance(UVCZudManager::MasterIndex)) {
    unsigned char power[2] = {};
    if (master->getExProperty(5, power, sizeof power, 3) == 0 && power[0] == 3)
      return Busy;
  }
  if (status == 6) {
    const QString t = QString::fromLatin1(text);
    const int comma = t.lastIndexOf(QLatin1Char(','));
    if (comma > 0 && t.at(comma - 1) == QLatin1Char('5'))
      return Busy;
    qDebug() << "CODE_FAIL status" << status;
    return Failed;
  }
  if (status != 0) {
    qDebug() << "CODE_FAIL status" << status;
    return Failed;
  }
  const QString path = joinPath(folder, fileName);
  qDebug().noquote() << "onFirmwareUpload fwFilePath" << path;
  QFile file(path);
  if (!vuri::sys::openRegularFile(file, QIODevice::ReadOnly)) {
    qDebug() << "CODE_FILE_NOT_CORRECT file open fail";
    return BadFile;
  }
  char name[IfFirmwareDownloader::kIspNameField] = {};
  const QByteArray latin = fileName.toLatin1();
  memcpy(name, latin.constData(), size_t(qMin(latin.size(), IfFirmwareDownloader::kIspNameField)));
  char reply[IfFirmwareDownloader::kIspNameField] = {};
  int a = 0, b = 0;
  downloader.setIspFileStart(name, int(file.size()), 0);
  downloader.getIspFileStart(reply, &a, &b);
  QString answer = QString::fromLatin1(reply, int(qstrnlen(reply, sizeof reply)));
  const bool large = downloader.supportsLargeIspBlock();
  const int block = large ? IfFirmwareDownloader::kIspLargeBlock : IfFirmwareDownloader::kIspSmallBlock;
  bool dataFailed = false;
  bool sent = false;
  if (answer.contains(QLatin1String("isp_file_start_ack")) && b > a) {
    int percent = low + 1, step = 1;
    qint64 total = 0;
    const qint64 stepBytes = qint64(a) / qMax(1, high - low);
    QByteArray buffer(IfFirmwareDownloader::kIspLargeBlock, '\0');
    bool readError = false;
    for (;;) {
      buffer.fill('\0');
      const qint64 n = file.read(buffer.data(), block);
      if (n == 0) {
        sent = true;
        break;
      }
      if (n < 0 || stop) {
        qDebug() << "error stopUpload" << n;
        readError = true;
        break;
      }
      if (downloader.setIspFileData(buffer.constData()) != 0 || (large && downloader.getIspFileData(buffer.data()) != 0)) {
        dataFailed = true;
        break;
      }
      total += block;
      if (total >= stepBytes * step) {
        emit sendPercentage(percent);
        ++percent;
        ++step;
      }
    }
    Q_UNUSED(readError);
    if (!stop) {
      downloader.setIspFileEnd(name, a, 0);
      downloader.getIspFileEnd(reply, &a, &b);
      answer = QString::fromLatin1(reply, int(qstrnlen(reply, sizeof reply)));
    } else {
      answer = fileName;
    }
    qDebug().noquote() << "end upload getIspFileEnd" << answer;
  }
  Q_UNUSED(sent);
  if (answer.contains(QLatin1String("isp_file_end_ack")))
    return Done;
  char zero[IfFirmwareDownloader::kIspRecord] = {};
  int ignored = 0;
  downloader.setIspStop(zero);
  downloader.getIspStop(&ignored);
  if (answer == QLatin1String("isp_file_err")) {
    qDebug() << "ISP_FILE_ERR_ACK";
    return Rejected;
  }
  if (dataFailed)
    return NotFound;
  qDebug().noquote() << "ISP_FILE_ERR_ACK---CODE_FAIL retIspFile=" << answer;
  return Failed;
}

void UiFwUpdateProcess::fwUploadReprogram(QString fileName, const QString &folder) {
  const QString path = joinPath(folder, fileName);
  qDebug().noquote() << "fwUploadReprogram fwFilePath" << path;
  // Each package is unpacked into a fresh folder: no part of an earlier
  // package can stand in for a missing one.
  QDir(unpackFolder()).removeRecursively();
  QDir().mkpath(unpackFolder());
  QString video;
  if (!has(model, "ZIVU81")) {
    if (!untarPackage(path)) {
      emit uploadFinish(BadFile);
      return;
    }
    fileName = partName(fileName, QStringLiteral("video"));
    video = unpackFolder() + fileName;
  } else {
    // The package itself is the audio part: it goes over from where it is,
    // when it is a regular file (a copy would wait on a named pipe).
    if (vuri::sys::isRegularOrAbsent(path))
      QFile::copy(path, unpackFolder() + fileName);
  }
  const QString parts = updateFolder();
  auto finish = [this](int code) { emit uploadFinish(code); };
  auto raw = [&](int type, const char *file, qint64 limit, int s, int e) {
    return uploadRawPart(type, parts + QLatin1String(file), limit, s, e);
  };
  if (hasAny(model, {"KD42", "TL46", "TL21", "TL23", "KD61 Pro", "ZIVU63", "ZIVU81", "Expansion ZIVU"})) {
    downloader.reOpenHid(1);
    if (!downloader.checkAudioHidAvailable()) {
      qDebug() << "checkAudioHidAvailable is fail!!";
      finish(Failed);
      return;
    }
    if (hasAny(model, {"ZIVU63", "ZIVU81", "Expansion ZIVU"})) {
      if (!has(model, "ZIVU81"))
        fileName.replace(QLatin1String("video.dat"), QLatin1String("audio.dat"));
      finish(innerRun(QStringLiteral("SORNA63"), fileName));
      return;
    }
    downloader.reOpenHid(0);
    if (has(model, "KD61 Pro")) {
      finish(innerRun(QStringLiteral("KDV61"), fileName));
    } else if (hasAny(model, {"TL21", "TL23"})) {
      finish(innerRun(QStringLiteral("KDV21"), fileName));
    } else if (hasAny(model, {"TL46+", "TL46 Pro"})) {
      finish(innerRun(QStringLiteral("KDV46+"), fileName));
    } else {
      if (!untarPackage(video)) {
        finish(BadFile);
        return;
      }
      const int first = raw(0, "cx3uvc.img", 262144, 0, 20);
      if (!onDevice(first)) {
        finish(first == PartMissing ? BadFile : Failed);
        return;
      }
      // Every part must arrive whole: a partly written camera is no success.
      if (!onDevice(raw(1, "KZ_V58LA.bin", 3145728, 20, 40)) ||
          !onDevice(raw(2, "tolvish.bin", has(model, "KD42") ? 65536 : 125440, 40, 50))) {
        finish(Failed);
        return;
      }
      fileName.replace(QLatin1String("video.dat"), QLatin1String("audio.dat"));
      finish(innerRun(QStringLiteral("KDA42"), fileName));
    }
    return;
  }
  downloader.clearHid();
  if (has(model, "RH61 Pro")) {
    finish(innerRun(QStringLiteral("KDV61"), fileName));
  } else if (has(model, "RH21")) {
    finish(innerRun(QStringLiteral("KDV21"), fileName));
  } else if (has(model, "TL47")) {
    finish(innerRun(QStringLiteral("KDV47"), fileName));
  } else if (hasAny(model, {"RH63HI", "RH64", "RH66"})) {
    if (has(model, "RH63HI") && fileName.endsWith(QLatin1String(".dat")))
      fileName = fileName.left(fileName.size() - 4) + QStringLiteral("h.dat");
    finish(innerRun(QStringLiteral("KDV63"), fileName));
  } else {
    const bool rh63 = has(model, "RH63");
    if (rh63 && !untarPackage(video)) {
      finish(BadFile);
      return;
    }
    const int first = raw(0, "cx3uvc.img", 262144, 0, 50);
    if (!onDevice(first)) {
      finish(first == PartMissing ? BadFile : Failed);
      return;
    }
    if (!rh63) {
      if (!onDevice(raw(1, "KZ_V58LA.bin", 3145728, 50, 90))) {
        finish(Failed);
        return;
      }
    } else if (!onDevice(raw(1, "KZ_V58LA.bin", 3145728, 50, 60)) || uploadMcuFirmware(parts, 262144, 60, 80) < 1 ||
               !onDevice(raw(2, "vessik_100.bin", 125440, 80, 90))) {
      finish(Failed);
      return;
    }
    downloader.setIspDone();
    finish(Done);
  }
}

int UiFwUpdateProcess::uploadRawPart(int type, const QString &path, qint64 limit, int start, int end) {
  QFile file(path);
  if (!vuri::sys::openRegularFile(file, QIODevice::ReadOnly))
    return PartMissing;
  const qint64 size = file.size();
  if (size > limit) {
    qDebug() << "file size too large";
    return PartMissing;
  }
  int attempts = 1;
  if (type == 2) {
    const QByteArray all = file.read(limit);
    quint32 checksum = 0;
    for (const char c : all)
      checksum += quint8(c);
    qDebug("51 checksum = %d\n", int(checksum));
    const int status = downloader.setIspChecksum(2, checksum, has(model, "RH63") ? 88 : 0);
    if (status == 11) {
      emit sendPercentage(end);
      return PartCurrent;
    }
    // A device that does not answer has not said that its part is current.
    if (status < 0) {
      qDebug() << "checksum query fail" << status;
      return PartNotWritten;
    }
    attempts = 3;
  }
  const qint64 range = type == 2 ? (end - start) / 2 : end - start;
  int percent = start + 1;
  quint32 dataSum = 0;
  bool written = false;
  QByteArray packet(1024, '\0');
  for (int attempt = 0; attempt < attempts && !written; ++attempt) {
    if (downloader.setIspPrepare(type, int(size)) < 0) {
      qDebug("%d Prepare fail", type);
      return PartNotWritten;
    }
    dataSum = 0;
    bool passOk = true;
    file.seek(0);
    qint64 sent = 0;
    while (size > 0 && sent < size) {
      packet.fill('\0');
      memset(packet.data() + 12, 0xFF, 1012);
      const qint64 n = file.read(packet.data() + 12, 512);
      if (n <= 0) {
        qDebug("%d file read fail", type);
        return PartNotWritten;
      }
      putLe32(packet.data() + 4, quint32(sent));
      putLe32(packet.data() + 8, quint32(n));
      const int status = downloader.setIspWrite(type, packet.data());
      for (qint64 i = 0; i < n; ++i)
        dataSum += quint8(packet[int(12 + i)]);
      if (status < 0 || status == 3) {
        qDebug() << "upload fail rev" << status << "upload fail" << attempt;
        passOk = false;
        break;
      }
      sent += n;
      if (attempt == 0 && range > 0 && sent >= (size / range) * (percent - start)) {
        emit sendPercentage(percent);
        ++percent;
      }
    }
    if (!passOk)
      continue;
    if (type == 2) {
      file.seek(0);
      qint64 verified = 0;
      int blockNumber = 0;
      for (;;) {
        packet.fill('\0');
        memset(packet.data() + 12, 0xFF, 1012);
        const qint64 n = file.read(packet.data() + 12, 512);
        if (n <= 0)
          break;
        putLe32(packet.data() + 4, quint32(verified));
        putLe32(packet.data() + 8, 512);
        if (downloader.setIspVerify(2, packet.data()) == 3) {
          qDebug() << "verify fail" << attempt << blockNumber;
          passOk = false;
          break;
        }
        verified += n;
        ++blockNumber;
        if (attempt == 0 && range > 0 && verified >= (size / range) * (percent - start - range)) {
          emit sendPercentage(percent);
          ++percent;
        }
      }
    }
    written = passOk;
  }
  const int sum = downloader.setIspSum(type, dataSum, int(size));
  if (sum != 1)
    qDebug() << "setIspDone fail" << sum;
  // A part whose every attempt failed is not on the device.
  return written ? PartWritten : PartNotWritten;
}

int UiFwUpdateProcess::uploadMcuFirmware(const QString &folder, qint64 limit, int start, int end) {
  QFile program(folder + QStringLiteral("tolvish_342.bin"));
  if (!vuri::sys::openRegularFile(program, QIODevice::ReadOnly))
    return -1;
  if (program.size() > limit) {
    qDebug() << "file size too large";
    return -1;
  }
  QFile boot(folder + QStringLiteral("boot_fprog.boot"));
  if (!vuri::sys::openRegularFile(boot, QIODevice::ReadOnly)) {
    qDebug() << "boot file open fail!";
    return -1;
  }
  const QByteArray loader = boot.read(4096);
  if (loader.isEmpty()) {
    qDebug() << "boot file read fail!";
    return -1;
  }
  quint8 loaderSum = 0;
  for (const char c : loader)
    loaderSum += quint8(c);
  qDebug("boot_checksum = %d\n", loaderSum);
  const QByteArray data = program.read(limit);
  quint8 programSum = 0;
  quint32 programChecksum = 0;
  for (int i = 0; i < data.size(); ++i) {
    programSum += quint8(data[i]);
    if (i < data.size() - 256)
      programChecksum += quint8(data[i]);
  }
  qDebug("checksum = %d prog_checksum = %d size = %d\n", int(programChecksum), programSum, int(data.size()));
  const int query = downloader.setIspChecksum(2, programChecksum, 92);
  if (query < 0) {
    emit sendPercentage(end);
    return 0;
  }
  if (query == 11) {
    emit sendPercentage(end);
    return 1;
  }
  const int loaderRange = (end - start) / 4;
  const int programRange = (end - start) - loaderRange;
  int percent = start + 1;
  QByteArray packet(1024, '\0');
  auto exchange = [&](const QByteArray &bytes, int expect, int delay) {
    packet.fill('\0');
    memcpy(packet.data() + 12, bytes.constData(), size_t(bytes.size()));
    return downloader.mcuExchange(packet.data(), bytes.size(), expect, delay) >= 0;
  };
  auto withChecksum = [](QByteArray bytes) {
    quint8 sum = 0;
    for (const char c : bytes)
      sum += quint8(c);
    bytes.append(char(quint8(-sum)));
    return bytes;
  };
  const int pages = (data.size() + 255) / 256 + 1;
  for (int cycle = 0; cycle < 5; ++cycle) {
    const int status = downloader.setMcuBoot(1, programSum);
    if (status < 0 || status == 3)
      qDebug() << "TMPM342_BOOT fail";
    QThread::sleep(1);
    qDebug("boot_fsize size: %d\n", int(loader.size()));
    int tries = 0;
    while (!exchange(QByteArray(1, char(0x86)), 0x86, 100) && ++tries < 100) {
    }
    if (tries >= 100) {
      qDebug("can't connect Bootloader (retry:%d)", cycle);
      continue;
    }
    qDebug() << "ram";
    const QByteArray header = withChecksum(QByteArray::fromHex("20000400") +
                                           QByteArray(1, char(loader.size() >> 8)) + QByteArray(1, char(loader.size())));
    if (!exchange(QByteArray(1, char(0x10)), 0x10, 100) ||
        !exchange(QByteArray(12, char(0xFF)) + QByteArray(1, char(0x0C)), 0x10, 100) || !exchange(header, 0x10, 1000)) {
      qDebug("Bootloader upload fail (retry:%d)\n", cycle);
      continue;
    }
    bool ok = true;
    const int loaderBlocks = (loader.size() + 511) / 512;
    for (int offset = 0; offset < loader.size(); offset += 512) {
      packet.fill('\0');
      const QByteArray chunk = loader.mid(offset, 512);
      memcpy(packet.data() + 12, chunk.constData(), size_t(chunk.size()));
      if (downloader.mcuWrite(packet.data(), chunk.size(), loaderBlocks) < 0) {
        ok = false;
        break;
      }
      if (cycle == 0 && loaderRange > 0 && offset + chunk.size() >= (loader.size() / loaderRange) * (percent - start)) {
        emit sendPercentage(percent);
        ++percent;
      }
    }
    if (!ok || !exchange(QByteArray(1, char(quint8(-loaderSum))), 0x10, 10)) {
      qDebug("Bootloader upload fail (retry:%d)", cycle);
      continue;
    }
    QThread::sleep(1);
    qDebug() << "prog_update" << "prog_fsize size:" << data.size();
    if (!exchange(withChecksum(QByteArray::fromHex("3F800000") + QByteArray(1, char(pages >> 8)) +
                               QByteArray(1, char(pages))),
                  0x06, 1000))
      continue;
    const int base = percent;
    for (int offset = 0; offset < data.size(); offset += 256) {
      QByteArray page = data.mid(offset, 256);
      page.append(QByteArray(256 - page.size(), char(0xFF)));
      packet.fill('\0');
      memcpy(packet.data() + 12, page.constData(), 256);
      quint8 sum = 0;
      for (const char c : page)
        sum += quint8(c);
      if (downloader.mcuWrite(packet.data(), 256, offset) < 0 || !exchange(QByteArray(1, char(quint8(-sum))), 0x06, 10)) {
        qDebug("prog upload fail (retry:%d)", cycle);
        ok = false;
        break;
      }
      if (cycle == 0 && programRange > 0 && offset + 256 >= (data.size() / programRange) * (percent - base)) {
        emit sendPercentage(percent);
        ++percent;
      }
    }
    if (!ok)
      continue;
    QThread::msleep(500);
    qDebug() << "prog upload done";
    return 1;
  }
  // No cycle got the program across.
  return 0;
}
