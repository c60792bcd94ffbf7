#pragma once

#include <functional>
#include <memory>
#include <string>

#include "UVCZud.h"

class MacUVCZudOC;

// The UVCZud of one device index. It finds its back end (MacUVCZudOC) in the
// process-wide table at the start of every operation and hands the operation
// on; the master (index 255) also turns the platform's hot-plug, hot-key and
// audio-level callbacks into its Qt signals.
class MacUVCZud : public UVCZud {
  Q_OBJECT
public:
  // `uniqueId` names the listed device an index's instance stands for (none
  // for the master).
  MacUVCZud(int deviceIndex, const QString &uniqueId);
  ~MacUVCZud() override;

  int setDevice(QString device) override;
  int getExProperty(unsigned short selector, void *buffer, unsigned int length,
                    int unit) override;
  int setExProperty(unsigned short selector, void *data, unsigned int length,
                    int unit) override;
  int getProperty(int id, int *value) override;
  int setProperty(int id, int value, bool flag) override;
  int getUACHidProperty(unsigned short id, void *buffer, unsigned int length) override;
  int setUACHidProperty(unsigned short id, void *data, unsigned int length) override;
  int getGenHidProperty(int reportId, unsigned short cmdTag, void *buffer,
                        unsigned int length, int waitMs, int reserved) override;
  int setGenHidProperty(int reportId, int cmdTag, unsigned short item, void *data,
                        unsigned int length) override;
  int setGenHidProperty2(int reportId, int cmdTag, void *data, unsigned int length,
                         int reserved) override;
  int setKeyHidProperty(unsigned short key, unsigned short state) override;
  int setExHidProperty(void *data, unsigned int length) override;
  int setExHidReport(void *data, unsigned int length, int mode) override;
  int getExHidReport(void *buffer, unsigned int length) override;
  int getPropertyRange(int id, int *minimum, int *maximum, int *defaultValue) override;
  int startVideoStream(unsigned int camera, int width, int height) override;
  int stopVideoStream() override;
  int setVideoCallback(VideoFrameCallback callback, int tag) override;
  QByteArray GetPixelBuffer() override;
  bool findDevice() override;
  void setProtocolMode(int mode) override;
  void setKeyboardConnected(bool connected) override;
  void reOpentHid(int mode) override;
  void clearHid() override;
  void blockHid(bool blocked) override;
  DeviceInfoList getDeviceList() override;
  QString getDeviceSN() override;
  DeviceInfo getDeviceInfo() override;
  int getDeviceType() override;
  QString getBuddyAudioPath() override;
  QString getCurDeviceSN() override;
  bool isHidBlocked() override;
  bool hasHidInterface() override;
  bool isQN7Device() override;
  void resetZudResolution() override;
  int startAudioRecording(int mode, QString file) override;
  int startAudioPlaying(QString file) override;
  int getSpeakerVol() override;
  int getSpeakerVolWithSerialNumber(QString serialNumber) override;
  int setSpeakerVol(int percent) override;
  int getMicVol() override;
  int processMicMute(int set, int *mute) override;
  int getSpeakerMuteState() override;
  int getMicMuteState() override;
  int setMicMute(int mute) override;
  void enableRtspVirtualCamera(bool enable, QString url) override;
  void startVirtualStream() override;
  void stopVirtualStream() override;
  void clear() override;
  int setVZudCallback(VideoFrameCallback callback, int tag) override;
  int getMacCurrentVideoFormat() override;
  void setMacRazozaStatus(int status) override;
  int getMacRazozaStatus() override;
  void setSpeakerSourceMac(QString device) override;
  void onRazozaCrash() override;
  int startZEZStream(unsigned int camera, int width, int height) override;
  int stopZEZStream() override;
  void sendSdRtspUrls(QStringList urls) override;
  void sendSdEnable(bool enable) override;
  void sendSdLaytout(int layout) override;
  void sendSdUVCEnable(bool enable) override;
  void sendSdSequence(QStringList sequence) override;
  bool getSmartDirectorUVCEnable() override;
  bool getSmartDirectorEnable() override;
  void startAudioPlayThrough() override;
  void stopAudioPlayThrough() override;
  int startMultiUVCStream(int first, int second) override;
  int stopMultiUVCStream() override;
  bool followItsIndex() override;

  // The same steps as the hot-plug callbacks, for callers on the master.
  void emitDeviceChangedSignals();
  void emitDeviceConnectedSignals();
  void emitDeviceRemovedSignals();
  void emitKeyPressed(int key, bool pressed);
  void emitUpdateVolume(int level);
  void setLastRemoveDeviceName(const QString &name);

  int deviceIndex() const { return deviceIndex_; }

signals:
  void deviceAdd() override;
  void deviceRemove(QString deviceName) override;
  void deviceChange() override;
  void keyPressed(int key, bool pressed) override;
  void updateVolume(int level) override;

public slots:
  void onSendAddSignal();
  void onSendRemoveSignal();

private:
  // The back end of this instance, re-targeted when the device list shifted.
  std::shared_ptr<MacUVCZudOC> getMacUVCZudOCByDeviceId();
  // Re-binds this instance to the device now listed at its index, under the
  // back-end table's lock.
  std::shared_ptr<MacUVCZudOC> followTo(const std::string &listed);
  // The device key now; it changes under the table's lock.
  std::string currentKey();
  // The back end when it finished its initialisation, else null.
  std::shared_ptr<MacUVCZudOC> guardedBackEnd();
  // One exchange under the device's exchange lock (deviceExchangeLock): for
  // every call that writes to the device's HID interface or reads its
  // replies. -1 when the lock is not had in time.
  int exchangeOn(const std::shared_ptr<MacUVCZudOC> &backEnd, const std::function<int()> &exchange);
  // One HID write as one exchange, traced unless it is a talker-coordinate
  // question; -1 for a released device or a lock not had in time.
  int sendHid(int reportId, int cmdTag, const void *data, unsigned int length, unsigned int traceOffset,
              const std::function<int(MacUVCZudOC &)> &send);

  const int deviceIndex_;
  // Both change under the back-end table's lock, on whichever thread
  // re-binds the instance.
  QString deviceSN_;
  std::string deviceKey_;
  // Written by the removal callbacks and read by the removal signal, both
  // on the GUI thread.
  QString lastRemoveDeviceName_;
};

// The callbacks the platform layer calls on hot plug, hot keys and audio
// level; they act on the master instance.
void onDeviceConnected(char *uniqueId);
void onDeviceDisconnected(char *uniqueId);
void onHidDeviceReady();
void onHidDeviceRemoved(char *uniqueId);
void onHotKeyPressed(int key);
void onUpdateVol(float level);
