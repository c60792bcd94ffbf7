#pragma once

#include "RavikZudFWUpdater.h"
#include "UpdaterSettings.h"

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QObject>
#include <QSerialPort>
#include <QTimer>

enum CDCConnectionType : int32_t { Direct = 0, ViaQNbox = 1 };
enum CDCFWUpdateType : int32_t {
  CameraStandardUpdate = 0,
  QNboxUpdate = 1,
  QNbox_Camera_Update = 2,
};
enum CDCFWBlockSize : int32_t { Block128 = 0, Block256 = 1, Block2048 = 2 };

QString CDCConnectionTypeToString(int type);
QString CDCFWUpdateTypeToString(int type);
int getChunkSize(int blockSizeType);

// Command codes of the camera's serial in-system-programming protocol.
enum CDCIspCommand : int32_t {
  CDC_ISP_CMD_FILE_START = 0,
  CDC_ISP_CMD_FILE_DATA = 1,
  CDC_ISP_CMD_FILE_END = 2,
  CDC_ISP_CMD_FILE_TEST = 3,  // never sent: the wait for the device's MD5
  CDC_ISP_CMD_FW_UPDATE = 4,
  CDC_ISP_CMD_PROGRESS = 5,
  CDC_ISP_CMD_ACT_MD5SUM = 6,
  CDC_ISP_CMD_ACT_ISP = 7,
  CDC_ISP_CMD_ACT_PROGRESS = 8,
  CDC_ISP_CMD_DEST_LOCAL = 9,
  CDC_ISP_CMD_DEST_REMOTE_1 = 10,
  CDC_ISP_CMD_DEST_REMOTE_2 = 11,
  CDC_ISP_CMD_MAX = 12,
  CDC_ISP_CMD_NONE = 13,
};

// Error codes of finishUpgrade(false, code).
enum SerialUpdateError : int {
  ErrorPortIdle = 1,
  ErrorWriteData = 2,  // the manager reports WriteFailed
  ErrorFileStart = 3,
  ErrorFileEnd = 4,
  ErrorMd5 = 5,        // the manager reports MD5VerificationFailed
  ErrorTrigger = 6,
  ErrorProgress = 7,
  ErrorPortClosed = 8,
  ErrorPortBusy = 9,
};

// Writes a firmware package into a camera (or the relay box) over its USB CDC
// serial port and drives the device's in-system programming: file start,
// data blocks, file end, MD5 comparison, update trigger, progress polling and
// the wait for the reboot. Every block on the wire is one block size long:
// command (1 byte), payload length (4 bytes, little-endian), zero-padded
// payload. Runs on its owner's thread, driven by port notifications and timers.
class SerialUpdater : public QObject {
  Q_OBJECT

public:
  enum UpdateStep : int32_t {
    FindingSerialPort,
    OpeningSerialPort,
    SendingFileStart,
    TransferringFile,
    SendingFileEnd,
    VerifyingMd5,
    TriggeringUpdate,
    MonitoringProgress,
    WaitingForReboot,
    UpdateCompleted,
  };

  SerialUpdater(const SerialTimings &timings, SerialPortLister listPorts);
  ~SerialUpdater() override;

  void setVIDPID(quint16 vendorId, quint16 productId);
  void setFirmwareChunkSize(CDCFWBlockSize size);
  void setDeviceConnectType(CDCConnectionType type);
  void setUpdateType(CDCFWUpdateType type);
  // The MD5 the package had when it passed its check. A transfer is refused
  // while none is set, and for a file whose content differs.
  void setExpectedMd5(const QString &md5);

  bool findSerialPort();
  bool openSerialPort();
  // True when the file start block was handed to the port.
  bool writeFileAndUpgrade(QString path);
  // Stops everything and forgets the port and the device ids.
  void closeAndRelease();

  bool isTargetDevice(const SerialPortCandidate &port) const;
  int checkQNBoxUpdateCommand() const;
  int determineErrorCode() const;
  void setSerialUpdateStatus(RavikZudFWUpdater::FirmwareUpdateStatus status);
  RavikZudFWUpdater::FirmwareUpdateStatus getSerialUpdateStatus() const;

  static QString stepToString(int step);

signals:
  void passMessage(const QString &message);
  void passProgress(int percent);
  void finishUpgrade(bool ok, int errorCode);
  void statusChanged(RavikZudFWUpdater::FirmwareUpdateStatus status);

private slots:
  void processWriteFile();
  void triggerISP();
  void processUpdate();
  void handleBytesWritten(qint64 bytes);
  void handleTimeout();
  void handleReadyRead();
  void handleSerialError(QSerialPort::SerialPortError error);
  void handleRebootTimeout();

private:
  void announceStep(UpdateStep step);
  QString commandName(int command) const;
  QString logPortInfo(const SerialPortCandidate &port) const;
  QString getFileMD5Hash(const QString &path);
  // A command block: payload length B - 5, payload all zero.
  void writeCommand(int command);
  void writeData(int index);
  void afterBlockWritten();
  void finishFileTransfer();
  void handleQNBoxUpdate();
  void awaitMd5();
  void processReadFileMD5();
  void handleProgressReply(bool firstReply);
  void startRebootWaitTimer();
  void processFailed();
  // Runs `step` after `delayMs` unless the transfer is released first.
  void scheduleStep(int delayMs, void (SerialUpdater::*step)());
  qint64 transferredBytes() const { return totalFileSize - remainingBytes; }

  const SerialTimings timings;
  const SerialPortLister listPorts;

  quint16 vendorId = 0;
  quint16 productId = 0;
  std::optional<SerialPortCandidate> portInfo;
  QSerialPort serialPort;
  QFile firmwareFile;
  QTimer responseTimer;
  qint64 totalFileSize = 0;
  qint64 remainingBytes = 0;
  QByteArray blockBuffer;
  qint64 unconfirmedBytes = 0;  // of the block last handed to the port
  qint64 blockPayloadLength = 0;
  int currentCommand = -1;
  int blockIndex = 0;
  bool pauseNextBlock = false;
  QByteArray receiveBuffer;
  int waitCount = 0;
  int deviceProgress = 0;
  CDCFWBlockSize blockSizeType = Block256;
  CDCFWUpdateType updateType = CameraStandardUpdate;
  CDCConnectionType connectionType = Direct;
  QMap<int, QString> commandNames;
  QTimer rebootTimer;
  QTimer stepTimer;
  void (SerialUpdater::*pendingStep)() = nullptr;
  RavikZudFWUpdater::FirmwareUpdateStatus serialUpdateStatus = RavikZudFWUpdater::Idle;
  UpdateStep currentStep = FindingSerialPort;
  QString localMd5;
  QString expectedMd5;
};
