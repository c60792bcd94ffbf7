#pragma once

#include <QObject>
#include <QString>

#include <memory>

// How a family's package is unpacked and what its content must show.
class FirmwareUnpackStrategy {
public:
  virtual ~FirmwareUnpackStrategy() = default;
  virtual bool unpackFirmware(const QString &package, QString &unpackedFolder) = 0;
  // The unpacked tree must hold "update/product.sh" naming the family.
  virtual bool verifyFirmwareContent(const QString &unpackedFolder, const QString &expectedType);

  // Where checks unpack: a folder private to this user, so nobody else can
  // plant or swap files between unpacking and verification.
  static QString tempBaseFolder();
  // The same package path always gives the same folder.
  static QString generateTempPath(const QString &package);
  // Unpacks with the system's tar; refuses archives with entries that would
  // land outside `destination`.
  static bool unzipFile(const QString &package, const QString &destination);
};

class P27RUnpackStrategy : public FirmwareUnpackStrategy {
public:
  bool unpackFirmware(const QString &package, QString &unpackedFolder) override;
};

class Q285UnpackStrategy : public FirmwareUnpackStrategy {
public:
  bool unpackFirmware(const QString &package, QString &unpackedFolder) override;
};

// This family's packages are not archives: any readable file passes.
class N727UnpackStrategy : public FirmwareUnpackStrategy {
public:
  bool unpackFirmware(const QString &package, QString &unpackedFolder) override;
  bool verifyFirmwareContent(const QString &unpackedFolder, const QString &expectedType) override;
};

// Checks a firmware package before it is written to a camera. processFile()
// runs on a pool thread and ends with exactly one processingFinished().
class FirmwareFileProcessor : public QObject {
  Q_OBJECT

public:
  // False (and no strategy) for a family without an unpack strategy.
  bool setTargetFirmwareType(const QString &code);
  void processFile(const QString &package);
  static bool isValidUpdateFile(const QString &package);
  static void cleanupOldTempFiles();

  // The package of the last check that passed, and its MD5 at check time.
  QString processedFilePath() const { return processedPath; }
  QString processedFileMd5() const { return processedMd5; }

signals:
  void processingFinished(bool ok, const QString &reason);

private:
  void fail(const QString &reason);

  QString processedPath;
  QString processedMd5;
  QString targetFirmwareType;
  std::shared_ptr<FirmwareUnpackStrategy> unpackStrategy;
};
