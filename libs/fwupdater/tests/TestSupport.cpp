#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

namespace fwtest {

bool waitUntil(const std::function<bool()> &done, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (!done()) {
    if (deadline.hasExpired())
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return true;
}

void makeTar(const QString &path, const QList<PackageEntry> &entries) {
  QJsonArray list;
  for (const PackageEntry &entry : entries) {
    list.append(QJsonObject{{"name", entry.name},
                            {"content", QString::fromLatin1(entry.content.toBase64())},
                            {"link", entry.linkTarget}});
  }
  static const char *script = R"(
import base64, io, json, sys, tarfile
with tarfile.open(sys.argv[1], "w") as tar:
    for e in json.loads(sys.argv[2]):
        info = tarfile.TarInfo(e["name"])
        if e["link"]:
            info.type = tarfile.SYMTYPE
            info.linkname = e["link"]
            tar.addfile(info)
        else:
            data = base64.b64decode(e["content"])
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data))
)";
  QProcess python;
  python.start(QStringLiteral("python3"),
               {QStringLiteral("-c"), QString::fromLatin1(script), path,
                QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact))});
  ASSERT_TRUE(python.waitForFinished(30000)) << "python3 did not finish";
  ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
}

void makeFirmwarePackage(const QString &path, const QString &family) {
  QByteArray image(20000, '\0');
  for (int i = 0; i < image.size(); ++i)
    image[i] = char((i * 7 + i / 251) & 0xFF);
  makeTar(path, {{QStringLiteral("update/product.sh"),
                  QByteArray("#!/bin/sh\nPRODUCT=") + family.toLatin1() + "\n"},
                 {QStringLiteral("update/firmware.img"), image}});
}

ScriptedCamera::ScriptedCamera(int blockSize, const QStringList &options) {
  transcriptPath = QDir::temp().filePath(
      QStringLiteral("camera-%1-%2.txt").arg(QCoreApplication::applicationPid()).arg(quintptr(this)));
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.start(QStringLiteral("python3"),
                QStringList{QStringLiteral(SCRIPTED_CAMERA), QStringLiteral("--block"),
                            QString::number(blockSize), QStringLiteral("--transcript"),
                            transcriptPath} +
                    options);
  if (process.waitForStarted(30000) && process.waitForReadyRead(30000))
    path = QString::fromLocal8Bit(process.readLine()).trimmed();
}

ScriptedCamera::~ScriptedCamera() {
  process.kill();
  process.waitForFinished(5000);
  QFile::remove(transcriptPath);
}

QStringList ScriptedCamera::transcript() const {
  QFile file(transcriptPath);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  return QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList ScriptedCamera::commands() const {
  QStringList result;
  for (const QString &line : transcript()) {
    if (!line.startsWith(QLatin1String("FILE")))
      result.append(line.section(QLatin1Char(' '), 0, 0));
  }
  return result;
}

QString md5Hex(const QString &filePath) {
  QFile file(filePath);
  if (!file.open(QIODevice::ReadOnly))
    return QString();
  return QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex());
}

}  // namespace fwtest
