#include "SerialUpdater.h"

#include "FileMd5.h"

#include <QtEndian>
#include <QThread>

namespace {

constexpr int kHeaderSize = 5;  // command byte and payload length
constexpr int kMd5HexLength = 32;
constexpr int kReplyCapacity = 256;
constexpr int kProgressReportEvery = 10000;  // data blocks
constexpr int kStalledReplies = 120;
constexpr quint16 kRelayBoxProductId = 1844;
constexpr int kOpenAttempts = 5;

QString hex(quint16 value) { return QString::number(value, 16); }

QString idLines(const SerialPortCandidate &port) {
  QString text;
  if (port.vendorId)
    text += QStringLiteral("Vendor Identifier: %1\n").arg(hex(*port.vendorId));
  if (port.productId)
    text += QStringLiteral("Product Identifier: %1\n").arg(hex(*port.productId));
  return text;
}

QString percentText(double percent) { return QString::number(percent, 'f', 2); }

}  // namespace

QString CDCConnectionTypeToString(int type) {
  switch (type) {
  case Direct:
    return QStringLiteral("Direct");
  case ViaQNbox:
    return QStringLiteral("ViaQNbox");
  default:
    return QStringLiteral("UnknownConnectionType");
  }
}

QString CDCFWUpdateTypeToString(int type) {
  switch (type) {
  case CameraStandardUpdate:
    return QStringLiteral("CameraStandardUpdate");
  case QNboxUpdate:
    return QStringLiteral("QNboxUpdate");
  case QNbox_Camera_Update:
    return QStringLiteral("QNbox_Camera_Update");
  default:
    return QStringLiteral("UnknownUpdateType");
  }
}

int getChunkSize(int blockSizeType) {
  switch (blockSizeType) {
  case Block2048:
    return 2048;
  case Block256:
    return 256;
  default:
    return 128;
  }
}

QString SerialUpdater::stepToString(int step) {
  static const char *const texts[] = {
      "Finding Serial Port",     "Opening Serial Port", "Sending File Start Command",
      "Transferring File",       "Sending File End Command", "Verifying MD5",
      "Triggering Update",       "Monitoring Update Progress", "Waiting for Device Reboot",
      "Update Completed",
  };
  if (step < 0 || step >= int(std::size(texts)))
    return QStringLiteral("Unknown Step");
  return QString::fromLatin1(texts[step]);
}

SerialUpdater::SerialUpdater(const SerialTimings &timings, SerialPortLister listPorts)
    : timings(timings), listPorts(std::move(listPorts)) {
  static const char *const names[] = {
      "CDC_ISP_CMD_FILE_START",    "CDC_ISP_CMD_FILE_DATA",      "CDC_ISP_CMD_FILE_END",
      "CDC_ISP_CMD_FILE_TEST",     "CDC_ISP_CMD_FW_UPDATE",      "CDC_ISP_CMD_PROGRESS",
      "CDC_ISP_CMD_ACT_MD5SUM",    "CDC_ISP_CMD_ACT_ISP",        "CDC_ISP_CMD_ACT_PROGRESS",
      "CDC_ISP_CMD_DEST_LOCAL",    "CDC_ISP_CMD_DEST_REMOTE_1",  "CDC_ISP_CMD_DEST_REMOTE_2",
      "CDC_ISP_CMD_MAX",           "CDC_ISP_CMD_NONE",
  };
  for (int code = 0; code < int(std::size(names)); ++code)
    commandNames.insert(code, QString::fromLatin1(names[code]));

  receiveBuffer.reserve(kReplyCapacity);
  responseTimer.setSingleShot(true);
  rebootTimer.setSingleShot(true);
  stepTimer.setSingleShot(true);
  connect(&responseTimer, &QTimer::timeout, this, &SerialUpdater::handleTimeout);
  connect(&rebootTimer, &QTimer::timeout, this, &SerialUpdater::handleRebootTimeout);
  connect(&stepTimer, &QTimer::timeout, this, [this] {
    if (pendingStep)
      (this->*pendingStep)();
  });
}

SerialUpdater::~SerialUpdater() { closeAndRelease(); }

void SerialUpdater::setVIDPID(quint16 vendor, quint16 product) {
  vendorId = vendor;
  productId = product;
}

void SerialUpdater::setFirmwareChunkSize(CDCFWBlockSize size) { blockSizeType = size; }
void SerialUpdater::setDeviceConnectType(CDCConnectionType type) { connectionType = type; }
void SerialUpdater::setUpdateType(CDCFWUpdateType type) { updateType = type; }
void SerialUpdater::setExpectedMd5(const QString &md5) { expectedMd5 = md5.toLower(); }

void SerialUpdater::announceStep(UpdateStep step) {
  currentStep = step;
  emit passMessage(QStringLiteral("Step %1 of %2: %3")
                       .arg(int(step) + 1)
                       .arg(int(UpdateCompleted) + 1)
                       .arg(stepToString(step)));
}

QString SerialUpdater::commandName(int command) const {
  return commandNames.value(command, QStringLiteral("Unknown command"));
}

QString SerialUpdater::logPortInfo(const SerialPortCandidate &port) const {
  return QStringLiteral("\n==== Serial Port Information ====\nPort: %1\nLocation: %2\n")
             .arg(port.portName, port.systemLocation) +
         idLines(port) + QStringLiteral("========================================\n");
}

bool SerialUpdater::isTargetDevice(const SerialPortCandidate &port) const {
  if (port.vendorId.value_or(0) != vendorId)
    return false;
  // The relay box's own update takes any port of the vendor.
  return port.productId.value_or(0) == productId ||
         (updateType == QNboxUpdate && productId == kRelayBoxProductId);
}

bool SerialUpdater::findSerialPort() {
  announceStep(FindingSerialPort);
  if (vendorId == 0 || productId == 0)
    return false;
  emit passMessage(QStringLiteral("Target device info:\nVendor ID: %1\nProduct ID: %2")
                       .arg(hex(vendorId), hex(productId)));
  for (const SerialPortCandidate &port : listPorts()) {
    emit passMessage(logPortInfo(port));
    if (isTargetDevice(port)) {
      emit passMessage(QStringLiteral("Found Serial Port of Vuri device"));
      emit passMessage(QStringLiteral("\nPort: %1\nLocation: %2\n")
                           .arg(port.portName, port.systemLocation) +
                       idLines(port));
      portInfo = port;
      return true;
    }
  }
  return false;
}

bool SerialUpdater::openSerialPort() {
  if (!portInfo) {
    emit passMessage(QStringLiteral("please find Serial Port first"));
    return false;
  }
  announceStep(OpeningSerialPort);
  serialPort.setPortName(portInfo->systemLocation);
  serialPort.setBaudRate(QSerialPort::Baud9600);
  serialPort.setDataBits(QSerialPort::Data8);
  serialPort.setParity(QSerialPort::NoParity);
  serialPort.setStopBits(QSerialPort::OneStop);
  serialPort.setFlowControl(QSerialPort::NoFlowControl);

  for (int attempt = 1; !serialPort.open(QIODevice::ReadWrite); ++attempt) {
    if (attempt == kOpenAttempts) {
      emit passMessage(QStringLiteral("Failed to open serial port: %1, error: %2")
                           .arg(serialPort.portName(), serialPort.errorString()));
      return false;
    }
    emit passMessage(QStringLiteral("Failed to open serial port: %1, error: %2, retrying...")
                         .arg(serialPort.portName(), serialPort.errorString()));
    QThread::msleep(timings.openRetryDelayMs);
  }
  connect(&serialPort, &QSerialPort::bytesWritten, this, &SerialUpdater::handleBytesWritten,
          Qt::UniqueConnection);
  connect(&serialPort, &QSerialPort::readyRead, this, &SerialUpdater::handleReadyRead,
          Qt::UniqueConnection);
  connect(&serialPort, &QSerialPort::errorOccurred, this, &SerialUpdater::handleSerialError,
          Qt::UniqueConnection);
  emit passMessage(QStringLiteral("Serial port opened successfully"));
  return true;
}

QString SerialUpdater::getFileMD5Hash(const QString &path) {
  bool opened = false;
  const QString md5 = fileMd5(path, &opened);
  if (!opened)
    emit passMessage(QStringLiteral("Failed to open file for MD5 calculation: %1").arg(path));
  else if (md5.isEmpty())
    emit passMessage(QStringLiteral("Failed to calculate MD5 for file: %1").arg(path));
  else
    emit passMessage(QStringLiteral("Calculated MD5 for file %1: %2").arg(path, md5));
  return md5;
}

bool SerialUpdater::writeFileAndUpgrade(QString path) {
  announceStep(SendingFileStart);
  if (currentCommand >= 0 || !serialPort.isOpen())
    return false;
  localMd5 = getFileMD5Hash(path);
  if (localMd5.isEmpty())
    return false;
  // Only the content that passed the package check may reach the device.
  if (expectedMd5.isEmpty()) {
    emit passMessage(QStringLiteral("Firmware file %1 has not passed a package check").arg(path));
    return false;
  }
  if (localMd5 != expectedMd5) {
    emit passMessage(QStringLiteral("Firmware file %1 changed since its package check").arg(path));
    return false;
  }
  firmwareFile.setFileName(path);
  if (!firmwareFile.open(QIODevice::ReadOnly))
    return false;
  if (firmwareFile.size() == 0) {
    emit passMessage(QStringLiteral("Firmware file is empty: %1").arg(path));
    firmwareFile.close();
    return false;
  }

  const int blockSize = getChunkSize(blockSizeType);
  blockBuffer = QByteArray(blockSize, '\0');
  emit passMessage(QStringLiteral("CDC chunk size: %1").arg(blockSize));
  totalFileSize = firmwareFile.size();
  emit passMessage(QStringLiteral("file size: %1").arg(totalFileSize));
  remainingBytes = totalFileSize;
  receiveBuffer.clear();
  currentCommand = CDC_ISP_CMD_FILE_START;

  emit passMessage(QStringLiteral("Connection Type: %1, Update Type: %2")
                       .arg(CDCConnectionTypeToString(connectionType),
                            CDCFWUpdateTypeToString(updateType)));
  emit passMessage(QStringLiteral("send file start - Command: %1").arg(commandName(currentCommand)));
  writeCommand(CDC_ISP_CMD_FILE_START);
  return true;
}

void SerialUpdater::writeCommand(int command) {
  blockBuffer.fill('\0');
  blockBuffer[0] = char(command);
  qToLittleEndian<quint32>(quint32(blockBuffer.size() - kHeaderSize), blockBuffer.data() + 1);
  writeData(0);
}

void SerialUpdater::writeData(int index) {
  unconfirmedBytes = blockBuffer.size();
  if (serialPort.write(blockBuffer) == blockBuffer.size()) {
    responseTimer.start(timings.writeConfirmMs);
    return;
  }
  emit passMessage(QStringLiteral("Failed to write (%1)").arg(index));
  processFailed();
}

void SerialUpdater::processWriteFile() {
  if (!serialPort.isOpen())
    return;
  if (currentCommand == CDC_ISP_CMD_FILE_DATA && blockIndex == 0)
    announceStep(TransferringFile);

  blockBuffer.fill('\0');
  blockBuffer[0] = char(CDC_ISP_CMD_FILE_DATA);
  const qint64 read = firmwareFile.read(blockBuffer.data() + kHeaderSize,
                                        blockBuffer.size() - kHeaderSize);
  if (read <= 0) {
    emit passMessage(QStringLiteral("Failed to read firmware file at block %1").arg(blockIndex));
    processFailed();
    return;
  }
  blockPayloadLength = read;
  qToLittleEndian<quint32>(quint32(read), blockBuffer.data() + 1);

  if (blockIndex % kProgressReportEvery == 0) {
    const float percent = float(transferredBytes()) * 100.0f / float(totalFileSize);
    emit passMessage(QStringLiteral("transfer progress: %1").arg(percentText(percent)));
    emit passProgress(int(percent * 0.5f));
    pauseNextBlock = true;
  }
  const int index = blockIndex++;
  writeData(index);
}

void SerialUpdater::scheduleStep(int delayMs, void (SerialUpdater::*step)()) {
  pendingStep = step;
  stepTimer.start(delayMs);
}

void SerialUpdater::handleBytesWritten(qint64 bytes) {
  if (currentCommand < 0)
    return;
  // A block may be reported in pieces; the next step waits for all of it.
  unconfirmedBytes -= bytes;
  if (unconfirmedBytes > 0)
    return;
  responseTimer.stop();
  afterBlockWritten();
}

void SerialUpdater::afterBlockWritten() {
  switch (currentCommand) {
  case CDC_ISP_CMD_FILE_START:
    emit passMessage(QStringLiteral("send file start ok"));
    currentCommand = CDC_ISP_CMD_FILE_DATA;
    blockIndex = 0;
    pauseNextBlock = false;
    processWriteFile();
    break;
  case CDC_ISP_CMD_FILE_DATA:
    remainingBytes -= blockPayloadLength;
    if (remainingBytes <= 0) {
      finishFileTransfer();
    } else if (pauseNextBlock) {
      pauseNextBlock = false;
      scheduleStep(timings.progressPauseMs, &SerialUpdater::processWriteFile);
    } else {
      processWriteFile();
    }
    break;
  case CDC_ISP_CMD_FILE_END:
    announceStep(SendingFileEnd);
    emit passMessage(QStringLiteral("send file end ok"));
    if (connectionType == ViaQNbox)
      handleQNBoxUpdate();
    else
      awaitMd5();
    break;
  case CDC_ISP_CMD_FW_UPDATE:
    emit passMessage(QStringLiteral("trigger fw update ok"));
    responseTimer.start(timings.fwUpdateReplyMs);
    break;
  case CDC_ISP_CMD_PROGRESS:
    emit passMessage(QStringLiteral("check fw update progress ok"));
    responseTimer.start(timings.progressReplyMs);
    break;
  case CDC_ISP_CMD_DEST_LOCAL:
  case CDC_ISP_CMD_DEST_REMOTE_1:
    emit passMessage(QStringLiteral("Current state: %1. Waiting for MD5 verification. Timeout set "
                                    "to 60 seconds.")
                         .arg(commandName(currentCommand)));
    awaitMd5();
    break;
  default:
    break;
  }
}

void SerialUpdater::finishFileTransfer() {
  const double percent = qMin(100.0, double(transferredBytes()) * 100.0 / double(totalFileSize));
  emit passMessage(QStringLiteral("transfer progress: %1").arg(percentText(percent)));
  emit passProgress(50);
  firmwareFile.close();
  currentCommand = CDC_ISP_CMD_FILE_END;
  emit passMessage(QStringLiteral("send file end - Command: %1").arg(commandName(currentCommand)));
  writeCommand(CDC_ISP_CMD_FILE_END);
}

int SerialUpdater::checkQNBoxUpdateCommand() const {
  switch (updateType) {
  case QNboxUpdate:
    return CDC_ISP_CMD_DEST_LOCAL;
  case QNbox_Camera_Update:
    return CDC_ISP_CMD_DEST_REMOTE_1;
  default:
    return CDC_ISP_CMD_NONE;
  }
}

void SerialUpdater::handleQNBoxUpdate() {
  const int destination = checkQNBoxUpdateCommand();
  emit passMessage(QStringLiteral("Transitioning to local destination mode: %1")
                       .arg(commandName(destination)));
  currentCommand = destination;
  writeCommand(destination);
}

void SerialUpdater::awaitMd5() {
  currentCommand = CDC_ISP_CMD_FILE_TEST;
  receiveBuffer.clear();
  responseTimer.start(timings.md5ReplyMs);
  // The reply may already be waiting: no new data-ready notification would come for it.
  if (serialPort.bytesAvailable() > 0)
    processReadFileMD5();
}

void SerialUpdater::handleReadyRead() {
  switch (currentCommand) {
  case CDC_ISP_CMD_FILE_TEST:
    processReadFileMD5();
    break;
  case CDC_ISP_CMD_FW_UPDATE:
    handleProgressReply(true);
    break;
  case CDC_ISP_CMD_PROGRESS:
    handleProgressReply(false);
    break;
  default:
    break;  // not expected now: the bytes stay in the port's buffer
  }
}

void SerialUpdater::processReadFileMD5() {
  // The link may split the 32 characters; wait (within the MD5 time-out) for all.
  receiveBuffer += serialPort.read(kReplyCapacity - receiveBuffer.size());
  if (receiveBuffer.size() < kMd5HexLength)
    return;
  responseTimer.stop();
  announceStep(VerifyingMd5);
  const QString received = QString::fromLatin1(receiveBuffer.left(kMd5HexLength));
  receiveBuffer.clear();
  emit passMessage(QStringLiteral("Received file MD5 from CDC: %1").arg(received));
  if (received.compare(localMd5, Qt::CaseInsensitive) != 0) {
    emit passMessage(QStringLiteral("MD5 verification failed. Local MD5: %1, Received MD5: %2")
                         .arg(localMd5, received));
    processFailed();
    return;
  }
  emit passMessage(QStringLiteral("MD5 verification successful"));
  scheduleStep(timings.ispTriggerDelayMs, &SerialUpdater::triggerISP);
}

void SerialUpdater::handleProgressReply(bool firstReply) {
  const QByteArray reply = serialPort.read(kReplyCapacity);
  if (reply.isEmpty())
    return;
  responseTimer.stop();
  const int value = quint8(reply.at(0));

  if (firstReply) {
    announceStep(TriggeringUpdate);
    emit passMessage(QStringLiteral("update progress: %1").arg(value));
    if (value <= 100)
      deviceProgress = value;
    currentCommand = CDC_ISP_CMD_PROGRESS;
    waitCount = 0;
    scheduleStep(timings.firstPollDelayMs, &SerialUpdater::processUpdate);
    return;
  }

  if (waitCount == 0)
    announceStep(MonitoringProgress);
  emit passMessage(QStringLiteral("update progress: %1 wait count: %2").arg(value).arg(waitCount));
  // A value above 100 is not a progress; the last accepted one stands.
  if (value <= 100) {
    if (value != deviceProgress)
      waitCount = 0;
    deviceProgress = value;
  }
  const int repliesWithoutChange = waitCount++;
  if (deviceProgress == 100) {
    emit passMessage(QStringLiteral("Firmware update completed. Waiting for camera to reboot."));
    closeAndRelease();
    emit passProgress(99);
    startRebootWaitTimer();
    return;
  }
  // A device stuck short of 100 % has not finished: that is a failure.
  if (repliesWithoutChange >= kStalledReplies) {
    emit passMessage(QStringLiteral("update progress stalled at %1%").arg(deviceProgress));
    processFailed();
    return;
  }
  emit passProgress(50 + deviceProgress / 2);
  scheduleStep(timings.pollIntervalMs, &SerialUpdater::processUpdate);
}

void SerialUpdater::triggerISP() {
  if (!serialPort.isOpen())
    return;
  currentCommand = CDC_ISP_CMD_FW_UPDATE;
  emit passMessage(QStringLiteral("trigger fw update - Command: %1").arg(commandName(currentCommand)));
  writeCommand(CDC_ISP_CMD_FW_UPDATE);
}

void SerialUpdater::processUpdate() {
  if (!serialPort.isOpen())
    return;
  emit passMessage(
      QStringLiteral("check fw update progress - Command: %1").arg(commandName(CDC_ISP_CMD_PROGRESS)));
  writeCommand(CDC_ISP_CMD_PROGRESS);
}

void SerialUpdater::setSerialUpdateStatus(RavikZudFWUpdater::FirmwareUpdateStatus status) {
  if (serialUpdateStatus == status)
    return;
  serialUpdateStatus = status;
  emit statusChanged(status);
}

RavikZudFWUpdater::FirmwareUpdateStatus SerialUpdater::getSerialUpdateStatus() const {
  return serialUpdateStatus;
}

void SerialUpdater::startRebootWaitTimer() {
  announceStep(WaitingForReboot);
  setSerialUpdateStatus(RavikZudFWUpdater::RebootWaiting);
  emit passMessage(QStringLiteral("Waiting for camera to reboot..."));
  rebootTimer.start(timings.rebootWaitMs);
}

void SerialUpdater::handleRebootTimeout() {
  if (serialUpdateStatus != RavikZudFWUpdater::RebootWaiting)
    return;
  announceStep(UpdateCompleted);
  serialUpdateStatus = RavikZudFWUpdater::Completed;
  emit passMessage(QStringLiteral("Camera reboot completed."));
  emit passProgress(100);
  emit finishUpgrade(true, 0);
}

void SerialUpdater::handleTimeout() {
  switch (currentCommand) {
  case CDC_ISP_CMD_FILE_DATA:
    emit passMessage(QStringLiteral("write data %1 timeout").arg(blockIndex));
    break;
  case CDC_ISP_CMD_FILE_TEST:
    emit passMessage(QStringLiteral("read MD5 timeout"));
    break;
  case CDC_ISP_CMD_FW_UPDATE:
    emit passMessage(QStringLiteral("trigger fw update timeout"));
    break;
  case CDC_ISP_CMD_PROGRESS:
    // Silence before 100 % proves nothing about the flash: never a success.
    emit passMessage(QStringLiteral("update progress timeout"));
    break;
  case CDC_ISP_CMD_FILE_START:
  case CDC_ISP_CMD_FILE_END:
  case CDC_ISP_CMD_DEST_LOCAL:
  case CDC_ISP_CMD_DEST_REMOTE_1:
    emit passMessage(QStringLiteral("write cmd %1 timeout").arg(commandName(currentCommand)));
    break;
  default:
    return;
  }
  processFailed();
}

int SerialUpdater::determineErrorCode() const {
  switch (currentCommand) {
  case CDC_ISP_CMD_FILE_START:
    return ErrorFileStart;
  case CDC_ISP_CMD_FILE_DATA:
    return ErrorWriteData;
  case CDC_ISP_CMD_FILE_END:
    return ErrorFileEnd;
  case CDC_ISP_CMD_FILE_TEST:
    return ErrorMd5;
  case CDC_ISP_CMD_FW_UPDATE:
    return ErrorTrigger;
  default:
    break;
  }
  if (currentCommand == CDC_ISP_CMD_PROGRESS && deviceProgress < 100)
    return ErrorProgress;
  if (!serialPort.isOpen())
    return ErrorPortClosed;
  return responseTimer.isActive() ? ErrorPortBusy : ErrorPortIdle;
}

void SerialUpdater::processFailed() {
  const int code = determineErrorCode();
  emit passMessage(QStringLiteral("Process failed at stage: %1").arg(stepToString(currentStep)));
  emit passMessage(QStringLiteral("Current Command state: %1").arg(commandName(currentCommand)));
  emit passMessage(QStringLiteral("Error code: %1").arg(code));
  if (currentCommand == CDC_ISP_CMD_FILE_DATA)
    emit passMessage(QStringLiteral("File write index: %1, Remaining file size: %2")
                         .arg(blockIndex)
                         .arg(remainingBytes));
  emit finishUpgrade(false, code);
  closeAndRelease();
}

void SerialUpdater::handleSerialError(QSerialPort::SerialPortError error) {
  if (error == QSerialPort::NoError)
    return;
  struct Description {
    QSerialPort::SerialPortError error;
    const char *name;
    const char *text;
  };
  static const Description descriptions[] = {
      {QSerialPort::PermissionError, "PermissionError",
       "Insufficient permissions to access the device."},
      {QSerialPort::OpenError, "OpenError", "Failed to open the serial port."},
      {QSerialPort::WriteError, "WriteError", "An I/O error occurred while writing data."},
      {QSerialPort::ReadError, "ReadError", "An I/O error occurred while reading data."},
      {QSerialPort::ResourceError, "ResourceError", "Device unexpectedly removed from the system."},
      {QSerialPort::TimeoutError, "TimeoutError", "A timeout error occurred."},
  };
  const char *name = "Unknown";
  const char *text = "An unspecified error occurred.";
  for (const Description &description : descriptions) {
    if (description.error == error) {
      name = description.name;
      text = description.text;
    }
  }
  emit passMessage(QStringLiteral("Serial Port Error Occurred during upgrade.\nError Type: %1\nError "
                                  "Description: %2\nQt Error String: %3\nCurrent Update Stage: "
                                  "%4\nCurrent Command State: %5")
                       .arg(QString::fromLatin1(name), QString::fromLatin1(text),
                            serialPort.errorString(), stepToString(currentStep),
                            commandName(currentCommand)));
  emit passMessage(QStringLiteral("File Write Index: %1").arg(blockIndex));
  emit passMessage(QStringLiteral("Remaining File Size: %1").arg(remainingBytes));
  emit passMessage(QStringLiteral("Update Progress: %1%").arg(deviceProgress));
  if (error == QSerialPort::ResourceError) {
    emit passMessage(QStringLiteral("Device not found while upgrading. Terminating update process."));
    processFailed();
    return;
  }
  emit passMessage(QStringLiteral("Error encountered. Please check the device connection and try again."));
}

void SerialUpdater::closeAndRelease() {
  responseTimer.stop();
  rebootTimer.stop();
  stepTimer.stop();
  pendingStep = nullptr;
  if (firmwareFile.isOpen())
    firmwareFile.close();
  QObject::disconnect(&serialPort, nullptr, this, nullptr);
  if (serialPort.isOpen())
    serialPort.close();
  portInfo.reset();
  vendorId = 0;
  productId = 0;
  totalFileSize = 0;
  remainingBytes = 0;
  unconfirmedBytes = 0;
  currentCommand = -1;
  deviceProgress = 0;
}
