#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

namespace fwtest {

// Runs the event loop until `done` holds or `timeoutMs` passed; the result of `done`.
bool waitUntil(const std::function<bool()> &done, int timeoutMs);

struct PackageEntry {
  QString name;
  QByteArray content;
  QString linkTarget = QString();  // a symbolic link when set
};

// Writes a tar archive of `entries` (names exactly as given, even ones tar
// itself would refuse to store).
void makeTar(const QString &path, const QList<PackageEntry> &entries);

// A package that names `family` in update/product.sh, plus some payload.
void makeFirmwarePackage(const QString &path, const QString &family);

// The scripted camera on a pseudo-terminal (scripted_camera.py).
class ScriptedCamera {
public:
  ScriptedCamera(int blockSize, const QStringList &options);
  ~ScriptedCamera();

  QString devicePath() const { return path; }
  // What the camera received: "<command> <length>" per block and "FILE <md5>".
  QStringList transcript() const;
  QStringList commands() const;  // the command of each block, in order

private:
  QProcess process;
  QString transcriptPath;
  QString path;
};

QString md5Hex(const QString &filePath);

}  // namespace fwtest
