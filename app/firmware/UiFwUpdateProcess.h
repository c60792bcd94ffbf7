#pragma once

#include <QString>
#include <QThread>
#include <atomic>

#include "IfFirmwareDownloader.h"

// Uploads a downloaded, checked firmware package to a device that the
// serial-port updater library does not serve: over the ISP file records of
// the camera's extension unit, or, for multi-part packages, by unpacking
// them and writing raw parts and a microcontroller program before the
// remaining parts go over the ISP file records. Runs on its own thread
// (the owner moves it there); every upload ends with one uploadFinish.
class UiFwUpdateProcess : public QThread {
  Q_OBJECT
public:
  enum Result { Done = 0, Rejected = 1, NotFound = 2, Busy = 3, BadFile = 4, Failed = 5 };

  explicit UiFwUpdateProcess(QObject *parent = nullptr);
  ~UiFwUpdateProcess() override;

  // Raised by the owner when the user cancels; tested between data blocks.
  std::atomic<bool> stop{false};

  // Unpacks archive into the folder of this upload's files; false when tar
  // fails or the archive holds a path that would leave the folder.
  bool untarPackage(const QString &archive);
  // The folder a package is unpacked into, and the parts folder inside it.
  static QString unpackFolder();
  static QString updateFolder();
  // The name of the video (or audio) part of package name: its final "dat"
  // becomes "video.dat" (or "audio.dat").
  static QString partName(const QString &package, const QString &part);

  // What uploadRawPart did with a part: only a written part, or a type-2
  // part whose checksum the device reports as current, is on the device.
  enum RawPart { PartMissing = -1, PartNotWritten = 0, PartWritten = 1, PartCurrent = 2 };
  static bool onDevice(int rawPart) { return rawPart == PartWritten || rawPart == PartCurrent; }
  // Writes one raw part (type 0, 1, 2); PartMissing when the file is missing
  // or too large.
  int uploadRawPart(int type, const QString &path, qint64 limit, int start, int end);
  // Loads the microcontroller's RAM loader and program from folder; -1 file
  // missing or too large, 0 checksum query failed, 1 written or current.
  int uploadMcuFirmware(const QString &folder, qint64 limit, int start, int end);

signals:
  void uploadFinish(int code);
  void sendPercentage(int percent);

public slots:
  void onFirmwareUpload(QString model, QString fileName, QString folder, QString serials, int index);

protected:
  void run() override { exec(); }

private:
  void fwUploadReprogram(QString fileName, const QString &folder);
  // The ISP file transfer of one file; returns the result code.
  int ispFileTransfer(const QString &fileName, const QString &folder);
  int innerRun(const QString &asModel, const QString &fileName);

  IfFirmwareDownloader downloader;
  int deviceIndex = 255;
  QString model;
  QString serials;
};
