#pragma once

#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QNetworkReply>
#include <QUrl>

class QNetworkAccessManager;

// The firmware service object: downloads update lists and packages into the
// data folder ("Vuri/Vuri_Voda/" in the user's documents), and reads the
// firmware facts of a device (versions, part versions, serial number).
// Lives on its owner's thread; the device reads block while the device
// answers.
class IfFirmwareDownloader : public QObject {
  Q_OBJECT
public:
  explicit IfFirmwareDownloader(QObject *parent = nullptr);
  ~IfFirmwareDownloader() override;

  // ---- downloads ----------------------------------------------------------
  // The settings key of the update list of the USB device family. It has no
  // default: without an address nothing is requested.
  static constexpr const char *kSettingsFile = "voda_app_info";
  static constexpr const char *kSettingsGroup = "CONFIG";
  static constexpr const char *kUpdateListKey = "updateListUrl";
  static QUrl updateListUrl();
  static QString dataFolder();

  // false before update lists and program packages, true before firmware
  // packages; chooses the phase reported on success.
  void setWaitMode(bool packageMode);
  void setPackagePhase(bool phase) { packagePhase = phase; }
  // Downloads url into the data folder under the last segment of its path.
  // Only https addresses are fetched; any other address ends at once with
  // saveFileToDisk(false, phase). wait runs a local event loop until the
  // transfer ends; resume false removes an earlier file of the same name.
  void startDownload(const QUrl &url, bool wait, bool resume);

  // ---- device reads (0 success, -1 failure unless said otherwise) --------
  // Device index of the reads that take none; the owner writes it.
  int deviceId = 255;
  // The 32-byte firmware version text of device index; also sets the
  // device's protocol mode from it.
  int getFirmwareVersion(char *out, int index);
  // The relay box's firmware version text (32 bytes, as the device sends it).
  int getXuFirmwareVersion(char *out, int index);
  // Whether the relay box reports its update flag.
  bool isXuUpdateFlagSet(int index);
  // The versions of the three parts of a multi-part speakerphone; a part
  // that is not fitted stays empty.
  int getPartVersions(QString &first, QString &second, QString &third);
  // Serial number of the deviceId device; a null text when there is none.
  QString getDeviceSerialNumber();
  // Digits of the last version read by getFirmwareVersion.
  int lastFirmwareNumber() const { return firmwareNumber; }

  // A version text without its dots read as a number (0 when not one).
  static int versionNumber(const QString &version);
  // The parts of a part-version record "w.x.y.z" (x, y, z four hex digits).
  static void partVersionsFromRecord(const QString &record, QString &first, QString &second,
                                     QString &third);

signals:
  void saveFileToDisk(bool status, int phase);
  void sendPercentage(int percent);
  void cancelDownload();

public slots:
  void onCancelDownloading();

private:
  void finishDownload(QNetworkReply *reply);
  void fail();

  QNetworkAccessManager *network;
  QPointer<QNetworkReply> current;
  QFile target;
  bool packageMode = false;
  bool packagePhase = true;
  bool cancelled = false;
  int lastPercent = 0;
  int phase = 0;
  int firmwareNumber = 0;
};
