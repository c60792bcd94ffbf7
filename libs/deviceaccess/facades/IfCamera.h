#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QThread>
#include <functional>

#include "IfBase.h"
#include "UsbCommandType.h"

class UVCZud;
class USBMicHandler;

// Tells of a write that changed what the program keeps of a device since its
// plug-in (its network address), whichever facade and thread wrote it, so
// the keeper reads it again.
class CameraWrites : public QObject {
  Q_OBJECT
public:
  static CameraWrites *instance();

signals:
  void networkChanged(QString uniqueId);
};

class GetUSBContinuouslyHandler;
class DetectObjectHandler;
class GetPresetImageHandler;

// The command facade of a camera. Every method fetches the device's UVCZud
// from the registry by index (methods without an index act on the master,
// 255) and returns 0 on success, -1 on failure unless it says otherwise.
// Out-parameters are written only on success.
class IfCamera : public IfBase {
  Q_OBJECT
public:
  static constexpr int Master = 255;

  explicit IfCamera(QObject *parent = nullptr);
  ~IfCamera() override;

  // ---- motion (UVC relative pan-tilt and zoom on extension 1)
  int panRight(int index);
  int panLeft(int index);
  int tiltUp(int index);
  int tiltDown(int index);
  int moveUpLeft(int index);
  int moveUpRight(int index);
  int moveDownLeft(int index);
  int moveDownRight(int index);
  int zoomIn(int index);
  int zoomOut(int index);
  // The two motions that run until stopped, as device work names them
  // (DeviceWork.h): pan, tilt and the diagonals share one control and one
  // stop.
  static constexpr const char *PanTiltMotion = "pan-tilt";
  static constexpr const char *ZoomMotion = "zoom";

  // ---- position, range, ratio, presets
  int getPTZValue(int *pan, int *tilt, int *zoom, int index);
  // A pan or tilt of 0xFFFF keeps the current pan and tilt.
  int setPTZValue(int pan, int tilt, int zoom, int index);
  int getPTZRange(int *panMax, int *panMin, int *tiltMax, int *tiltMin, int *zoomMax,
                  int *zoomMin);
  int setPTZRatio(int pan, int tilt, int zoom, int speed, int index);
  int getPropertyRange(int *min, int *max, int id, int index);
  // mode 0 saves the current position, 1 recalls it, 2 clears it.
  int setPreset(int preset, int mode, int index);

  // ---- standard controls (master)
  int getBrightness(int *level);  // level 1..9
  int setBrightness(int level);
  int getSharpness(int *value);
  int setSharpness(int value);
  int getSaturation(int *value);  // limited to 1..9
  int setSaturation(int value);
  int getBacklight(int *value, int index);
  int setBacklight(int value, int index);
  int getBacklightById(int *value, int index);
  int getWhiteBalance(int *value);
  int setWhiteBalance(int value);
  int getAutoWhiteBalance(int *value);
  int setAutoWhiteBalance(int value);
  int getFocus(int *value, int *min, int *max);
  int setFocus(int value);
  int getAutoFocus(int *value);
  int setAutoFocus(int value);
  int getPowerLineFrequency(int *value);
  int setPowerLineFrequency(int value);
  int getLowLightCompensation(int *value);
  int setLowLightCompensation(int value);

  // ---- extension-unit controls
  int getWhiteBalancePreset(int *value);
  int setWhiteBalancePreset(int value);
  int getNoiseFilter(int *value);
  int setNoiseFilter(int value);
  int getFlip(int *value, int index);
  int setFlip(int value);
  int getMirror(int *value, int index);
  int setMirror(int value);
  int getAspectRatio(int *value);
  int setAspectRatio(int value);
  int getControlProtocol(int *value);
  int setControlProtocol(int value);
  int getCameraAddress(int *value);
  int setCameraAddress(int value);
  int getBaudRate(int *value);
  int setBaudRate(int value);
  int getRs485(int *value);
  int setRs485(int value);
  int getRemoteControlId(int *value);
  int setRemoteControlId(int value);
  int getH264Stream(int *value);
  int setH264Stream(int value);
  int getViscaOverIp(int *value);
  int setViscaOverIp(int value);
  int getMiracast(int *value);  // no device offers it: -1
  int getWhiteBalanceRGain(int *value, int index);
  int getWhiteBalanceBGain(int *value, int index);
  int setWhiteBalanceGains(int index, int rGain, int bGain);
  int getAutoFocusMode(int *value);
  int setAutoFocusMode(int value);
  int getOnScreenMenu(int *value);
  int setOnScreenMenu(int value);
  int getNewRemoteControlId(int *value);
  int setNewRemoteControlId(int value);
  int getAudio(int *value);
  int setAudio(int value);
  int getAudioProcessing(int *value);
  int setAudioProcessing(int value);
  int getHomePosition(int *value, int index);
  int setHomePosition(int value, int index);
  // Page indexes 1..4 against 10, 300, 600, 1200 seconds.
  int getWallPowerSleepSeconds(int *pageIndex);
  int setWallPowerSleepSeconds(int pageIndex);
  // Page indexes 0..3 against 0, 5, 10, 20 minutes.
  int getWallPowerSleepMinutes(int *pageIndex);
  int setWallPowerSleepMinutes(int pageIndex);
  int getSleepPosition(int *value, int index);
  int setSleepPosition(int value, int index);
  int getPhoneInJack(int *value);
  int setPhoneInJack(int value);
  int setFastZoomTracking(int value);
  // Page indexes 1..4 against 300, 600, 1200, 10 seconds.
  int getSleepTimer(int *pageIndex);
  int setSleepTimer(int pageIndex);
  int getUsbTransferMode(int *value);
  int setUsbTransferMode(int value);
  int getUsbAudioSupport(int *value, int index = Master);
  int getUsbAudio(int *value, int index = Master);
  int setUsbAudio(int value);
  int getSmartFraming(int *value);
  int setSmartFraming(int value, int index);
  int getPeopleCount(int *value, int index);
  int getPeopleCountInterval(int *value, int index);
  int getTrackingMode(int *value, int index);
  int setTrackingMode(int value);
  int getFov(int *value);
  int setFov(int value);
  int getRemoteAccess(int *value);
  int setRemoteAccess(int value);
  int getFramingPresetPoint(int *value);
  int setFramingPresetPoint(int value);
  int getTrackingSpeed(int *value, int index);
  int setTrackingSpeed(int value);
  int getNoiseReduction(int *value);
  int setNoiseReduction(int value);
  int getFramingState(int *value, int index);
  int getTrackingLevel(int *value, int index);
  int getDeviceTypeRecord(quint64 *record, int index);
  int getAutoSetMode(int *value, int index);
  int getAutoSleepMode(int *value, int index);
  int getTeamsMode(int *value, int index);
  int setAutoSetMode(int value, int index);
  int setAutoSleepMode(int value, int index);
  int setTeamsMode(int value, int index);
  // The state byte itself, -1 on failure.
  int getHubAiState(int index);
  // 1 when enabled, else 0.
  int getHubAiEnabled(int index);
  int setNumericKeyControl(int value, int index);
  // The last key of the remote control (HID report 7).
  int getRemoteKey(int *key, int *pressed, int index);

  // ---- system commands, identity, status word, framing data
  int resetWebPassword();
  int factoryDefault(int keepIp, int keepPassword, int index);
  // -2 when the device refuses the reboot.
  int rebootDevice(int index);
  int getIpAddress(char address[32], int index);
  int getMacAddress(char address[64], int index);
  int getSerialNumber(char serial[64], int index);
  // 1 while another application uses the camera's video, else 0.
  int isVideoUsed(int index);
  // The number of rectangles the device announces; 0 when nothing was read.
  int getBodyRects(QList<QRect> *list, int index);
  int getHeadRects(QList<QRect> *list, int index);
  int setSmartTrackingTarget(QPoint topLeft, QPoint bottomRight, int index);

  // ---- HID custom-command options
  int setOptionCmd(const QString &name, const QString &value, bool asString, bool switchHid,
                   int index, int waitMs);
  int setOptionIntArrayCmd(const QString &name, const QString &value, bool asString,
                           bool switchHid, int index, int waitMs);
  int getOptionIntCmd(const QString &name, int *value, bool switchHid, int index);
  int getOptionStrCmd(const QString &name, QString *value, bool switchHid, int index,
                      const QString &kind);
  int getOptionIntArrayCmd(const QString &name, QString *value, bool switchHid, int index);

  // ---- generic option engine
  int setUSBCmd(const QString &kind, const QString &selector, const QString &value,
                const QString &valueType, int index);
  int getUSBCmd(const QString &kind, const QString &selector, int *value, int index);
  // The same into a buffer of `capacity` bytes; values longer than the
  // buffer are refused.
  int getUSBCmd(const QString &kind, const QString &selector, void *buffer, int capacity,
                int index);
  int getOptionSize(const QString &kind, int selector) const;
  int checkCommandSupport(const QString &commandName, int index);
  int setHomePositionIndex(const QString &value, int index);
  int getHomePositionIndex(int *pageIndex, int index);
  int setSleepPositionIndex(const QString &value, int index);
  int getSleepPositionIndex(int *pageIndex, int index);
  int setUsbModeAndReboot(const QString &value, int index);
  int setCloseFunction(const QString &value, int index);
  // 1 when the request is not one of the special writes.
  int setUSBCmdSpecial(const QString &kind, const QString &selector, const QString &value,
                       int index);
  // -1 when the request is not one of the special reads.
  int getUSBCmdSpecial(const QString &kind, int selector, int *value, int index);
  int getUVCOptionIntCmd(const QString &name, int *value, int index);
  int getOptionCgiCmd(const QString &request, QString *answer, int index);
  int setOptionCgiCmd(const QString &request, int index);

  // ---- device workers
  // Starts the microphone worker, which asks the device on its own thread
  // and tells through micCoordinateAnswered() whether it runs on; 1.
  int startMicCoordinate(int index);
  void stopMicCoordinate();
  bool isMicCoordinateRunning() const { return micHandler != nullptr; }
  int startGetUSBContinuously(int index);
  void stopGetUSBContinuously();
  void pauseGetUSBContinuously();
  void resumeGetUSBContinuously();
  void setGetUSBContinuouslyType(const QString &request);
  QString lastContinuousValue() const;
  // The number of rectangles copied into `list`.
  int getDetectObjects(QList<QRect> *list, int index, bool targetOnly);
  int getPresetImage(int presetId, int unused, int index, const QString &zudSn, int bufferId);
  void requestPresetImage(int index, int presetId, const QString &zudSn, int bufferId);

signals:
  void deviceAdd();
  void keyPressed(int key, bool pressed);
  void setRebooting(bool rebooting);
  void coordinateReceived(QString coordinate);
  // The microphone worker's first read: true when it runs on.
  void micCoordinateAnswered(bool supported);
  void sigGetPresetImage(QByteArray image, int presetId, QString zudSn, int bufferId);
  void resumeGetZIVU81Coord();

public slots:
  // 0 when the device took the stop; the moving flag clears either way.
  int stopPan(int index);
  int stopPan();
  int stopTilt(int index);
  int stopTilt();
  int stopZoom(int index);
  int stopZoom();
  void onStopRebooting();
  void onValueReceived(QString value);
  void onPresetImageReceived(QByteArray image, int presetId, QString zudSn, int bufferId);
  void onGetPresetImageIdle();

private:
  int move(const unsigned char (&payload)[4], int index);
  int zoom(unsigned char direction, int index);
  int readEx(int extension, int selector, int length, int *value, int index);
  int writeEx(int extension, int selector, int length, int value, int index);
  int readStandard(int rangeId, int id, int *value, int index);
  int writeStandard(int rangeId, int id, int value, int index);
  int readModeRecord(int field, int *value, int index);
  int writeModeRecord(int field, int value, int index);
  int readFramingRects(int statusBit, int selector, QList<QRect> *list, int index, bool log);
  // A network camera's address (and its second one, for the QW and GW).
  static int networkCameraAddress(UVCZud *zud, char address[32]);
  struct OptionRead;
  int writeOption(int index, bool switchHid, unsigned char code, const QByteArray &request,
                  int waitMs);
  int readOption(UVCZud *zud, const OptionRead &how, const QString &name,
                 const std::function<bool(const QByteArray &)> &take);
  int readOptionExchange(UVCZud *zud, const OptionRead &how, const QString &name,
                         const std::function<bool(const QByteArray &)> &take, unsigned char *sent,
                         unsigned char *reply);

  USBMicHandler *micHandler = nullptr;
  GetUSBContinuouslyHandler *continuousHandler = nullptr;
  DetectObjectHandler *detectHandler = nullptr;
  GetPresetImageHandler *presetImageHandler = nullptr;
  QThread presetImageThread;
  QMutex detectMutex;
  QString lastContinuous;
};

// Reopens the HID interface the model speaks options on: that of the audio
// function for speakerphones and video bars, that of the video function for
// the others.
void selectHidByModel(UVCZud *zud);
