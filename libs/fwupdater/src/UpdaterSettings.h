#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// One serial port as the port search sees it.
struct SerialPortCandidate {
  QString portName;
  QString systemLocation;  // what the port is opened by
  std::optional<quint16> vendorId;
  std::optional<quint16> productId;
};

using SerialPortLister = std::function<QList<SerialPortCandidate>()>;

#include "RavikZudFWUpdater.h"

// The system's serial ports with the USB ids the system knows for them,
// followed by those of the extra source.
QList<SerialPortCandidate> systemSerialPorts();
void setExtraSerialPorts(std::function<QList<RavikZudFWUpdater::SerialPort>()> source);

// The waits of the serial protocol, in milliseconds.
struct SerialTimings {
  int writeConfirmMs = 6000;     // a written block must be reported sent
  int md5ReplyMs = 60000;        // the device's MD5 after the file end
  int fwUpdateReplyMs = 480000;  // the first progress after the update trigger
  int progressReplyMs = 10000;   // each progress reply
  int ispTriggerDelayMs = 1000;  // MD5 matched -> update trigger
  int firstPollDelayMs = 5000;   // first progress reply -> first poll
  int pollIntervalMs = 3000;
  int rebootWaitMs = 30000;
  int openRetryDelayMs = 1000;
  int progressPauseMs = 50;      // after each progress report of the transfer
};

// What an update manager starts with: the device's waits and where serial
// ports come from. Tests shorten the waits and offer a pseudo-terminal.
struct UpdaterSettings {
  int portCheckIntervalMs = 5000;
  int autoResetMs = 3000;
  SerialTimings serial;
  SerialPortLister listPorts = systemSerialPorts;
};

// The settings each new update manager takes; change them before the first
// RavikZudFWUpdater::getInstance() for them to reach the process's updater.
UpdaterSettings &defaultUpdaterSettings();
