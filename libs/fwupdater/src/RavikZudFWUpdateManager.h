#pragma once

#include "RavikZudFWUpdater.h"
#include "UpdaterSettings.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class FirmwareFileProcessor;
class FirmwareUpdateTool;
class SerialUpdater;

// Owns one update at a time: the package check, the search for the device's
// serial port, the serial transfer and the status and progress that callers
// poll. Lives on the thread that created it; the status calls may come from
// any thread. Every failure ends in a failure status that returns to Idle
// after the reset time, so the updater never stays blocked.
class RavikZudFWUpdateManager : public QObject {
  Q_OBJECT

public:
  using FirmwareUpdateStatus = RavikZudFWUpdater::FirmwareUpdateStatus;
  using RavikCameraInfo = RavikZudFWUpdater::RavikCameraInfo;

  explicit RavikZudFWUpdateManager(const UpdaterSettings &settings = defaultUpdaterSettings());
  ~RavikZudFWUpdateManager() override;

  bool setCameraInfo(const RavikCameraInfo &info);
  RavikCameraInfo getCameraInfo(int productId);
  QString getFirmwareType(int productId) const;
  bool isRavikDevice(int productId) const;
  bool supportsComPortUpdate(int productId) const;
  bool supportsEnhancedHIDUpdate(int productId) const;
  bool isFWSerialPortUpdateSupported(int productId) const;

  bool checkFirmwareFile(const QString &path);
  // A package that did not pass a check of this camera's family is checked
  // first: nothing is written to a device before its package passed.
  bool startUpdateFirmware(const QString &path);

  bool isBusy() const;
  FirmwareUpdateStatus getStatus() const;
  int getProgress() const;
  QString getErrorMessage() const;
  void setProgress(int percent);
  void setErrorMessage(const QString &message);
  void setStatus(FirmwareUpdateStatus status);
  static QString statusToString(FirmwareUpdateStatus status);

signals:
  void statusChanged(RavikZudFWUpdater::FirmwareUpdateStatus status);
  void firmwareCheckResult(bool passed);

public slots:
  void autoReset();
  void executeUpdateFirmwareTask(const QString &path);
  void startPortCheckTimer();
  void startAutoResetTimer();
  void checkAndWaitForSerialPort();
  void onStartUpdateFirmware(const QString &path);
  void onFileProcessingFinished(bool ok, const QString &message);

private:
  // Why a package check runs: asked for by the caller, or ahead of an update.
  enum class CheckPurpose { Report, BeforeUpdate };

  void resetUpdateStatus();
  // Idle -> Updating in one step, so two callers cannot both start work.
  bool beginWork();
  // Stores a new status; true when it changed. Call with stateMutex held.
  bool storeStatus(FirmwareUpdateStatus newStatus);
  void beginUpdate(const QString &path);
  void startCheck(const QString &path, CheckPurpose purpose);
  void failUpdate(FirmwareUpdateStatus status, const QString &message);
  void onSerialFinished(bool ok, int errorCode);

  const UpdaterSettings settings;
  FirmwareUpdateStatus status = RavikZudFWUpdater::Idle;
  int progress = 0;
  QString errorMessage;
  mutable QMutex stateMutex;
  RavikCameraInfo cameraInfo;
  std::shared_ptr<SerialUpdater> serialUpdater;
  std::shared_ptr<FirmwareUpdateTool> updateTool;
  // Shared with the running check, which may outlive the manager at exit.
  std::shared_ptr<FirmwareFileProcessor> fileProcessor;
  QTimer autoResetTimer;
  QTimer portCheckTimer;
  QString firmwarePath;
  int portCheckCount = 0;

  CheckPurpose checkPurpose = CheckPurpose::Report;
  // The last package that passed a check, with its MD5 and family then.
  QString checkedPath;
  QString checkedMd5;
  QString checkedFirmwareType;
};
