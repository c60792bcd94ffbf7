#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>

#include "DeviceInfo.h"

// A frame of a camera (streamNum 0) or of the wide view (streamNum 1). The data
// belongs to the capture path and is valid only during the call.
using VideoFrameCallback = void (*)(unsigned char *data, int width, int height,
                                    int bytesPerRow, int streamNum,
                                    int channelId, int channelType);

// The application mode reported to the virtual-camera service.
enum MacStatus {
  MacStatus_None = 0,
  MacStatus_VirtualStream = 1,
  MacStatus_KeystoneCorrection = 2,
  MacStatus_SmartGallery = 3,
  MacStatus_MultiEquipment = 4,
  MacStatus_ZAV2 = 5,
};

// The program's ids of the standard camera controls.
enum UVCZudPropertyId {
  UVCZudProperty_Contrast = 0,
  UVCZudProperty_Brightness = 1,
  UVCZudProperty_Sharpness = 2,
  UVCZudProperty_Saturation = 3,
  UVCZudProperty_BacklightCompensation = 4,
  UVCZudProperty_WhiteBalance = 5,
  UVCZudProperty_AutoWhiteBalance = 6,
  UVCZudProperty_Pan = 7,
  UVCZudProperty_Tilt = 8,
  UVCZudProperty_Zoom = 9,
  UVCZudProperty_AbsoluteFocus = 10,
  UVCZudProperty_AutoFocus = 11,
  UVCZudProperty_Exposure = 12,
  UVCZudProperty_PowerLineFrequency = 13,
  UVCZudProperty_LowLightCompensation = 14,
};

// The one interface through which the program reaches a USB device. Instances
// come only from UVCZudManager, one per device index; callers never delete
// them and fetch them again for every use.
//
// Results: 0 success, negative failure, unless an operation says otherwise.
// The five signals are declared here as pure functions and as Qt signals by
// the implementation, so callers connect by signature on a UVCZud pointer.
class UVCZud : public QObject {
public:
  ~UVCZud() override = default;

  virtual int setDevice(QString device) = 0;
  virtual int getExProperty(unsigned short selector, void *buffer,
                            unsigned int length, int unit) = 0;
  virtual int setExProperty(unsigned short selector, void *data,
                            unsigned int length, int unit) = 0;
  virtual int getProperty(int id, int *value) = 0;
  virtual int setProperty(int id, int value, bool flag) = 0;
  virtual int getUACHidProperty(unsigned short id, void *buffer,
                                unsigned int length) = 0;
  virtual int setUACHidProperty(unsigned short id, void *data,
                                unsigned int length) = 0;
  virtual int getGenHidProperty(int reportId, unsigned short cmdTag,
                                void *buffer, unsigned int length, int waitMs,
                                int reserved) = 0;
  virtual int setGenHidProperty(int reportId, int cmdTag, unsigned short item,
                                void *data, unsigned int length) = 0;
  virtual int setGenHidProperty2(int reportId, int cmdTag, void *data,
                                 unsigned int length, int reserved) = 0;
  virtual int setKeyHidProperty(unsigned short key, unsigned short state) = 0;
  virtual int setExHidProperty(void *data, unsigned int length) = 0;
  virtual int setExHidReport(void *data, unsigned int length, int mode) = 0;
  virtual int getExHidReport(void *buffer, unsigned int length) = 0;
  virtual int getPropertyRange(int id, int *minimum, int *maximum,
                               int *defaultValue) = 0;
  virtual int startVideoStream(unsigned int camera, int width, int height) = 0;
  virtual int stopVideoStream() = 0;
  virtual int setVideoCallback(VideoFrameCallback callback, int tag) = 0;
  // A copy of the pixel data of the frame last captured (empty without one).
  virtual QByteArray GetPixelBuffer() = 0;
  virtual bool findDevice() = 0;
  virtual void setProtocolMode(int mode) = 0;
  virtual void setKeyboardConnected(bool connected) = 0;
  virtual void reOpentHid(int mode) = 0;
  virtual void clearHid() = 0;
  virtual void blockHid(bool blocked) = 0;
  virtual DeviceInfoList getDeviceList() = 0;
  virtual QString getDeviceSN() = 0;
  virtual DeviceInfo getDeviceInfo() = 0;
  virtual int getDeviceType() = 0;
  virtual QString getBuddyAudioPath() = 0;
  virtual QString getCurDeviceSN() = 0;
  virtual bool isHidBlocked() = 0;
  // Whether the device's HID interface is bound: it announces itself a
  // moment after the device, and reads over HID fail at once until then.
  virtual bool hasHidInterface() = 0;
  virtual bool isQN7Device() = 0;
  virtual void resetZudResolution() = 0;
  virtual int startAudioRecording(int mode, QString file) = 0;
  virtual int startAudioPlaying(QString file) = 0;
  virtual int getSpeakerVol() = 0;
  virtual int getSpeakerVolWithSerialNumber(QString serialNumber) = 0;
  virtual int setSpeakerVol(int percent) = 0;
  virtual int getMicVol() = 0;
  virtual int processMicMute(int set, int *mute) = 0;
  virtual int getSpeakerMuteState() = 0;
  virtual int getMicMuteState() = 0;
  virtual int setMicMute(int mute) = 0;
  virtual void enableRtspVirtualCamera(bool enable, QString url) = 0;
  virtual void startVirtualStream() = 0;
  virtual void stopVirtualStream() = 0;
  virtual void clear() = 0;
  virtual int setVZudCallback(VideoFrameCallback callback, int tag) = 0;
  virtual int getMacCurrentVideoFormat() = 0;
  virtual void setMacRazozaStatus(int status) = 0;
  virtual int getMacRazozaStatus() = 0;
  virtual void setSpeakerSourceMac(QString device) = 0;
  virtual void onRazozaCrash() = 0;
  virtual int startZEZStream(unsigned int camera, int width, int height) = 0;
  virtual int stopZEZStream() = 0;
  virtual void sendSdRtspUrls(QStringList urls) = 0;
  virtual void sendSdEnable(bool enable) = 0;
  virtual void sendSdLaytout(int layout) = 0;
  virtual void sendSdUVCEnable(bool enable) = 0;
  virtual void sendSdSequence(QStringList sequence) = 0;
  virtual bool getSmartDirectorUVCEnable() = 0;
  virtual bool getSmartDirectorEnable() = 0;
  virtual void startAudioPlayThrough() = 0;
  virtual void stopAudioPlayThrough() = 0;
  virtual int startMultiUVCStream(int first, int second) = 0;
  virtual int stopMultiUVCStream() = 0;

  // Signals, emitted by the master instance only.
  virtual void deviceAdd() = 0;
  virtual void deviceRemove(QString deviceName) = 0;
  virtual void deviceChange() = 0;
  virtual void keyPressed(int key, bool pressed) = 0;
  virtual void updateVolume(int level) = 0;

  // Binds an instance that no lease holds to the device its index now
  // stands for in the device list (instances follow the list lazily, at
  // their next exchange), and tells whether the instance is bound to that
  // device. A leased instance keeps its device, so once that device has
  // left or moved, the index needs a fresh instance of its own.
  virtual bool followItsIndex() { return true; }

  // Leases held by workers (UVCZudManager::Lease): while non-zero the
  // instance stays bound to its device whatever the list does.
  std::atomic<int> leases{0};

protected:
  UVCZud() = default;
};
