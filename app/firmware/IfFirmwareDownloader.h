#pragma once

#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QNetworkReply>
#include <QSslError>
#include <QTimer>
#include <QUrl>

class UVCZud;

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
  // saveFileToDisk(false, phase). Returns at once: the end is reported by
  // that signal. resume false starts the file afresh. The file is
  // received beside its final name ("<name>.part") and takes that name only
  // once complete, so an earlier copy (a cached update list) stays until a
  // complete new one has arrived. A broken or stalled transfer is resumed
  // with a Range request up to three times; exactly one saveFileToDisk
  // reports the end (none after a cancel).
  void startDownload(const QUrl &url, bool resume);
  // Time without any data after which a transfer counts as stalled.
  void setStallTimeout(int ms) { idleTimer.setInterval(ms); }
  // Whether some interface other than loopback is up and has an address.
  static bool isNetworkAvailable();
  // The plain file name a download of url is stored under, "download" when
  // the address names none.
  static QString fileNameOf(const QUrl &url);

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
  // The same two of a device instance a worker holds; empty / false when it
  // does not answer.
  static QString xuFirmwareVersionOf(UVCZud *zud);
  static bool xuUpdateFlagOf(UVCZud *zud);
  // The versions of the three parts of a multi-part speakerphone; a part
  // that is not fitted stays empty.
  int getPartVersions(QString &first, QString &second, QString &third);
  // Serial number of the deviceId device; a null text when there is none.
  QString getDeviceSerialNumber();
  // Digits of the last version read by getFirmwareVersion.
  int lastFirmwareNumber() const { return firmwareNumber; }
  int getSubVersionFirst(char *out);  // 6 bytes
  int getSubVersionSecond(char *out); // 6 bytes
  bool findDevice();
  void reOpenHid(int mode);
  void clearHid();
  int getDeviceType();
  int getProductId();
  // Listed devices whose name occurs in name or contains it.
  int getDeviceCount(const QString &name);
  bool checkAudioHidAvailable();
  // File data in 508-byte blocks (true) or 60-byte blocks.
  bool supportsLargeIspBlock();
  // False while any firmware update runs, without asking the device.
  bool isDeviceStreaming();
  // Asks the camera to switch to its serial-port mode.
  int switchToSerialPort();
  // The same two of a device instance a worker holds.
  static bool isStreamingOf(UVCZud *zud);
  static int switchToSerialPortOf(UVCZud *zud);

  // ---- ISP file protocol: 60-byte records on extension unit 1 -------------
  static constexpr int kIspRecord = 60;
  static constexpr int kIspNameField = 52;
  static constexpr int kIspSmallBlock = 60;
  static constexpr int kIspLargeBlock = 508;
  int setIspStatus(int status);
  int getIspStatus(int *status, char *text58, int *extra);
  // The status query (status 0 written, the record read) of a device
  // instance a worker holds; -1 when it does not answer.
  static int readIspStatusOf(UVCZud *zud, int *status, char *text58, int *extra);
  // The firmware version text of a device instance a worker holds; empty
  // when it does not answer.
  static QString firmwareVersionOf(UVCZud *zud);
  int setIspFileStart(const char *name52, int size, int second);
  int getIspFileStart(char *text52, int *a, int *b);
  int setIspFileData(const char *block);      // block size by supportsLargeIspBlock
  int getIspFileData(char *block);
  int setIspFileEnd(const char *name52, int size, int second);
  int getIspFileEnd(char *text52, int *a, int *b);
  int setIspReprogram(const char *record60);
  int getIspReprogram(int *ignored);
  int setIspStop(const char *record60);
  int getIspStop(int *ignored);
  // The reprogram and the stop command (an empty record written, the
  // record read back) of a device instance a worker holds; -1 when it does
  // not answer.
  static int startReprogramOf(UVCZud *zud);
  static int stopIspOf(UVCZud *zud);

  // ---- raw ISP command channel: class-8 HID packets ------------------------
  // Results: the device's status byte (0-12) or -1.
  int setIspPrepare(int partType, int partSize);
  int setIspWrite(int partType, char *packet1024);
  int setIspVerify(int partType, char *packet1024);
  int setIspSum(int partType, quint32 byteSum, int partSize);
  int setIspChecksum(int partType, quint32 checksum, int partCode);
  int setIspDone();
  int sendIspReboot(bool first);
  // The same two to a device instance a worker holds.
  static int setIspDoneOf(UVCZud *zud);
  static int sendIspRebootOf(UVCZud *zud, bool first);
  int setMcuBoot(int value, quint32 programSum);
  int mcuWrite(char *packet1024, int count, int countWord);
  int mcuExchange(char *packet1024, int count, int expected, int delayMs);

  // CRC-32 (IEEE 802.3) of the file as 8 hex digits equals expected, case
  // ignored; a missing file is a mismatch.
  static bool calcCRC32(const QString &path, const QString &expected);
  static QString crc32Text(const QByteArray &data);

  // A version text without its dots read as a number (0 when not one).
  static int versionNumber(const QString &version);
  // The part versions of a multi-part device, read from it; false when it
  // does not answer.
  static bool partVersionsOf(UVCZud *zud, QString &first, QString &second, QString &third);
  // The parts of a part-version record "w.x.y.z" (x, y, z four hex digits).
  static void partVersionsFromRecord(const QString &record, QString &first, QString &second,
                                     QString &third);

signals:
  void saveFileToDisk(bool status, int phase);
  void sendPercentage(int percent);
  void networkNoResponding();
  void cancelDownload();
  void networkIdle();

public slots:
  void onCancelDownloading();

private slots:
  void onCheckNetworkTimerTimeout();
  void onCheckNetworkIdleTimerTimeout();

private:
  void begin(bool resume);
  void receive(QNetworkReply *reply);
  void finishDownload(QNetworkReply *reply);
  void fail();
  QString partPath() const;
  QString finalPath() const;

  QNetworkAccessManager *network;
  QPointer<QNetworkReply> current;
  QTimer checkNetworkTimer;
  QTimer idleTimer;
  QFile target;
  QUrl url;
  QString savedFileName;
  bool packageMode = false;
  bool packagePhase = true;
  bool cancelled = false;
  // Whether the running reply's body may be appended to the partial file:
  // decided from its status once the headers are in.
  bool bodyChecked = false;
  int retryCount = 0;
  int lastPercent = 0;
  int phase = 0;
  // The phase a success of the running download reports, fixed at its start.
  int startPhase = 0;
  // Bytes already on disk when the running transfer started.
  qint64 resumeOffset = 0;
  int firmwareNumber = 0;
};
