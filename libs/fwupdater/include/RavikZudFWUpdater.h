#pragma once

#include <QObject>
#include <QString>

#include <QList>

#include <cstdint>
#include <functional>
#include <memory>

#if defined(RAVIKZUDFWUPDATER_BUILDING)
#define RAVIKZUDFWUPDATER_EXPORT Q_DECL_EXPORT
#else
#define RAVIKZUDFWUPDATER_EXPORT Q_DECL_IMPORT
#endif

class RavikZudFWUpdateManager;

// Updates the firmware of the maker's serial-updatable cameras (and of the
// relay box some of them sit behind) and answers which product ids belong to
// this camera family and how they are updated.
//
// One instance per process, owned by the thread that first calls
// getInstance(); that thread must run an event loop. Status and progress are
// polled; a package check reports through firmwareCheckResult().
class RAVIKZUDFWUPDATER_EXPORT RavikZudFWUpdater : public QObject {
  Q_OBJECT

public:
  enum FirmwareUpdateStatus : int32_t {
    MD5VerificationFailed = -3,
    WriteFailed = -2,
    Failed = -1,
    Idle = 0,
    Updating = 1,
    RebootWaiting = 2,
    Completed = 3,
  };
  Q_ENUM(FirmwareUpdateStatus)

  // Crosses the library boundary: the fields and their order are fixed.
  struct RavikCameraInfo {
    int32_t vendorId = 0;
    int32_t productId = 0;                   // low 16 bits are used
    bool serialPortUpdateSupported = false;  // filled by the library
    int32_t updateTarget = 0;  // 0 camera, 1 relay box, 2 camera behind the relay box
  };

  static RavikZudFWUpdater *getInstance();

  // A serial port the system's port list does not show (a pseudo-terminal
  // standing in for a device); ids below 0 are unknown.
  struct SerialPort {
    QString portName;
    QString systemLocation;  // what the port is opened by
    int vendorId = -1;
    int productId = -1;
  };
  // Ports searched after the system's, asked for at every port search; an
  // empty source takes them away. Safe from any thread.
  static void setExtraSerialPortSource(std::function<QList<SerialPort>()> source);

  // Configures the next update; refused unless the status is Idle.
  bool setCameraInfo(const RavikCameraInfo &info);
  RavikCameraInfo getCameraInfo(int productId);

  QString getFirmwareType(int productId);
  bool isRavikDevice(int productId);
  bool supportsComPortUpdate(int productId);
  bool supportsEnhancedHIDUpdate(int productId);
  bool isFWSerialPortUpdateSupported(int productId);

  // Starts the asynchronous package check; the verdict arrives through
  // firmwareCheckResult(). False when it could not be started.
  bool checkFirmwareFile(const QString &path);
  // Starts writing the package at `path` (only read) into the configured
  // device. False when it could not be started.
  bool startUpdateFirmware(QString &path);

  bool isBusy() const;
  FirmwareUpdateStatus getStatus() const;
  int getProgress() const;

signals:
  void firmwareCheckResult(bool passed);

private:
  RavikZudFWUpdater();
  ~RavikZudFWUpdater() override;

  std::shared_ptr<RavikZudFWUpdateManager> manager;
};
