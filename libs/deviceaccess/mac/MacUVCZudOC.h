#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DeviceInfo.h"
#include "UVCZud.h"
#include "MacCameraManager.h"
#include "MacHidDeviceManager.h"

class MacAudioMgr;
class MacCamera;
class MacHidDevice;
class MacHotKeyManager;
namespace vuridev {
class CaptureSession;
struct VideoFormat;
}

// The per-device back end: binds one device of the maker to a device index
// (a camera with its HID interface, or a HID-only speakerphone or link
// dongle), carries out the property, capture and audio operations on it, and
// owns its capture session. Index 255 is the master (the current device of
// the user interface); only it registers the hot-plug callbacks.
//
// Selection, capture and the notification blocks run on the GUI thread; the
// property operations may be called from any thread. `cameraMutex_` guards the
// bound camera, HID device and identity against the threads that read them.
// The object ends on the GUI thread too (create()), so the work it left
// there (the HID match's later passes, the end of a recording, the
// blocks) never meets it half destroyed.
class MacUVCZudOC {
public:
  using AudioLevelCallback = void (*)(float level);
  using DeviceCallback = void (*)(char *uniqueId);
  using ReadyCallback = void (*)();
  using HotKeyCallback = void (*)(int key);

  // Texts for the virtual-camera service: the multi-stream notice (also
  // sent when the network-camera source goes) and the crash notice.
  static constexpr const char *kMultipleStreamText = "MULTIPLE_STREAM";
  static constexpr const char *kExitText = "EXIT";

  // `uniqueId` names the listed device an index's back end binds (none for
  // the master).
  MacUVCZudOC(int deviceIndex, const QString &uniqueId);
  ~MacUVCZudOC();
  // A shared back end that is deleted on the GUI thread, whichever thread
  // lets go of it last.
  static std::shared_ptr<MacUVCZudOC> create(int deviceIndex, const QString &uniqueId = QString());
  MacUVCZudOC(const MacUVCZudOC &) = delete;
  MacUVCZudOC &operator=(const MacUVCZudOC &) = delete;

  // --- lifecycle, selection and identity
  int init(const QString &uniqueId);
  bool initCompleted() const { return initCompleted_; }
  int curDeviceID() const { return curDeviceID_; }
  void setCurDeviceID(int index) { curDeviceID_ = index; }
  bool setDevice(const QString &path);
  void connectNewDevice();
  void removeDeviceWithUniqueID(const char *uniqueId);
  DeviceInfoList getDeviceList();
  bool findDevice();
  // Whether the device with this unique id is the one bound now.
  bool isBoundTo(const QString &uniqueId) const;
  static QString deviceNameOfCamera(const MacCamera &camera);
  int setCurrentHidDevice();
  bool isQN7Device();
  // Runs the QN7 test owed since the camera was bound, once, on the thread
  // of the first exchange whose route or control table it decides.
  void settleQn7Probe();
  void reOpentHid(int type);
  void clearHid();
  // Whether an extension-unit selector travels over HID on this device.
  bool usesHidRoute(unsigned short selector, int extension, bool testQn7) const;
  void blockHid(bool blocked);
  bool isHidBlocked() const { return hidBlocked_; }
  bool hasHidInterface() { return currentHid() != nullptr; }
  void setProtocolMode(int mode) { protocolMode_ = mode != 0; }
  int getMacRazozaStatus() const { return macStatus_; }
  void onRazozaCrash();
  void testAudioDevices();
  DeviceInfo deviceInfo() const;
  int curDeviceType() const { return curDeviceType_; }
  QString audioHidUniqueId() const;
  std::shared_ptr<MacCamera> takeCameraRetained() const;
  void invalidateCamera();
  void replaceCameraRetained(std::shared_ptr<MacCamera> camera);

  // --- property access
  int getProperty(int id, int *value);
  int setProperty(int id, int value, bool flag);
  int getPropertyRange(int id, int *minimum, int *maximum, int *defaultValue);
  int getExProperty(unsigned short selector, void *buffer, unsigned int length,
                    int extension);
  int setExProperty(unsigned short selector, const void *data,
                    unsigned int length, int extension);
  int setExHidProperty(const void *report, unsigned int length);
  int setExHidReport(const void *report, unsigned int length, int mode);
  int getExHidReport(void *buffer, unsigned int length);
  int getUACHidProperty(unsigned short item, void *buffer, unsigned int length);
  int setUACHidProperty(unsigned short item, const void *data,
                        unsigned int length);
  int getGenHidProperty(int reportId, unsigned short command, void *buffer,
                        unsigned int length);
  int setGenHidProperty(int reportId, int command, unsigned short item,
                        const void *data, unsigned int length);
  int setGenHidProperty2(int reportId, int command, const void *data,
                         unsigned int length);
  int setKeyHidProperty(unsigned short key, unsigned short state);
  int getSpeakerVol();
  int getSpeakerVolWithSerialNumber(const QString &serialNumber);
  int setSpeakerVol(int percent);
  int getMicVol();
  int processMicMute(int set, int *mute);
  int getSpeakerMuteState();
  int getMicMuteState();
  int setMicMute(int mute);

  // --- capture, frames and audio
  int startVideoStream(unsigned int index, int width, int height);
  int stopVideoStream();
  void resetZudResolution();
  int setVideoCallback(VideoFrameCallback callback, int tag);
  int setVZudCallback(VideoFrameCallback callback, int tag);
  int setAudioCallback(AudioLevelCallback callback);
  int setDeviceConnectedCallback(DeviceCallback callback);
  int setDeviceDisconnectedCallback(DeviceCallback callback);
  int setHidDeviceReadyCallback(ReadyCallback callback);
  int setHidDeviceRemoveCallback(DeviceCallback callback);
  int setHotKeyCallback(HotKeyCallback callback);
  QByteArray GetPixelBuffer() const;
  QString getCameraSerialNum() const;
  int startAudioRecording(int mode, const QString &file);
  int startAudioPlaying(const QString &file);
  void registerHotKey();
  void unregisterHotKey();

  // --- virtual camera, smart director and multi-stream
  void setMacRazozaStatus(int status);
  int getMacCurrentVideoFormat() const { return currentVideoFormat_; }
  void enableRtspVirtualCamera(bool enable, const QString &url);
  void startVirtualStream();
  void stopVirtualStream();
  int startZEZStream(unsigned int camera, int width, int height);
  int stopZEZStream();
  void sendSdRtspUrls(const QStringList &urls);
  void sendSdEnable(bool enable);
  void sendSdLaytout(int layout);
  void sendSdUVCEnable(bool enable);
  void sendSdSequence(const QStringList &sequence);
  bool getSmartDirectorUVCEnable() const;
  bool getSmartDirectorEnable() const;
  int startMultiUVCStream(int width, int height);
  int stopMultiUVCStream();
  bool rtspEnabled() const { return rtspEnabled_; }

  // --- privileged helpers (systems before macOS 13; the master's start-up)
  void checkHelperInstallStatus();
  void handlePlayThroughHelperConfigure();

private:
  // HID report plumbing of the property operations.
  int setHidProperty(unsigned short item, const void *data, unsigned int length,
                     bool audio);
  int getHidProperty(unsigned short item, void *buffer, unsigned int length,
                     int mode);
  void flushHidBuffer(const unsigned char *report, bool testSkip);
  int writeRawReport(const void *report, unsigned int length, const char *failLog);
  // The bound HID device; a camera whose interface arrived after it is
  // matched now.
  std::shared_ptr<MacHidDevice> currentHid();
  std::shared_ptr<MacHidDevice> matchCameraHid(const MacCamera &camera, size_t *listed) const;

  // Selection steps.
  // Binds the listed camera, speakerphone or dongle with this unique id;
  // false when none is there.
  bool bindListedDevice(const QString &uniqueId);
  void bindCamera(const std::shared_ptr<MacCamera> &camera);
  bool bindHidOnlyDevice(const std::shared_ptr<MacHidDevice> &device, bool log);
  // Unbinds the camera and HID device; the session goes with the capture
  // step that follows.
  void unbind();
  // The capture side of a binding: the session of the camera bound before
  // goes and one for `camera` (none when null) comes, running when a live
  // capture is wanted. Sessions live on the GUI thread, so a binding made
  // on a worker (an instance following its index there, a back end created
  // there) hands this step to it, queued; a later binding supersedes it.
  void followBindingWithCapture(const std::shared_ptr<MacCamera> &camera);
  void captureBinding(quint64 binding, const std::shared_ptr<MacCamera> &camera);
  void dropSession();
  void finishCameraInit();
  bool cameraIsBindable(const MacCamera &camera) const;

  // Capture steps.
  // A camera's frames reach the registered frame callback once it holds it:
  // every binding hands it over, so a session that runs on after the
  // binding delivers as a start's would.
  void prepareCameraForFrames(MacCamera &camera, bool skipFirstFrames);
  // A camera is captured by one session at a time, whichever instance owns
  // the session: the last started runs; the others stay wanted and the
  // newest of them takes over when it halts. GUI thread only.
  static void runCapture(vuridev::CaptureSession &session);
  static void haltCapture(vuridev::CaptureSession &session);
  void buildCaptureOutput();
  void assignSpecifyVideoFormat();
  void assignSpecifiedVideoFormatForCamera(const MacCamera &camera);
  // A video output of the mode's pixel format on `session`, delivering to
  // `camera` (the delegate) while the camera lives.
  void setVideoDataOutput(vuridev::CaptureSession &session,
                          const std::shared_ptr<MacCamera> &camera, int width,
                          int height);
  // The master's reaction to an added HID interface.
  void onHidDeviceAdded();
  // Later passes of the camera's HID match, 200 ms apart on the event loop.
  void retryHidMatch(std::weak_ptr<int> token, int pass);
  void reportHidMatch(const std::shared_ptr<MacHidDevice> &match, const QString &uid,
                      size_t listed);
  void recordVideoEvent(bool start);

  // Read by the property operations on other threads.
  std::atomic<bool> initCompleted_{false};
  std::atomic<int> curDeviceID_{0};
  MacCameraManager *cameraManager_ = nullptr;
  MacHidDeviceManager *hidManager_ = nullptr;
  MacHotKeyManager *hotKeyManager_ = nullptr;
  MacAudioMgr *audioMgr_ = nullptr;

  mutable std::mutex cameraMutex_;
  std::shared_ptr<MacCamera> camera_;
  std::shared_ptr<MacCamera> virtualCamera_;
  std::shared_ptr<MacHidDevice> hidDevice_;
  // Replaced by each HID match, under cameraMutex_; pending retries of an
  // older one see it gone.
  std::shared_ptr<int> hidMatchToken_;
  DeviceInfo deviceInfo_;
  QString audioHidUniqueId_;

  std::unique_ptr<vuridev::CaptureSession> captureSession_;
  // Counts bindings; a capture step runs only for the latest.
  std::atomic<quint64> bindings_{0};
  // The live capture was started and not stopped since: a selection runs it
  // on for the camera it binds, also when the camera it had went away and
  // took the session with it.
  bool captureWanted_ = false;
  // The virtual camera's own picture, the keystone stream and the director's
  // cameras (one session per camera, as a session holds one input).
  std::unique_ptr<vuridev::CaptureSession> virtualSession_;
  std::unique_ptr<vuridev::CaptureSession> zezSession_;
  std::vector<std::unique_ptr<vuridev::CaptureSession>> multiStreamSessions_;
  MacCameraList multiStreamList_;
  bool multiStreamRunning_ = false;
  std::atomic<bool> rtspEnabled_{false};
  DeviceCallback deviceConnectedCallback_ = nullptr;
  VideoFrameCallback videoCallback_ = nullptr;
  VideoFrameCallback vcamCallback_ = nullptr;
  AudioLevelCallback audioCallback_ = nullptr;
  int width_ = 320;
  int height_ = 180;
  std::atomic<int> totalVideoDevices_{0};
  std::atomic<bool> initialized_{false};
  std::atomic<bool> protocolMode_{true};
  std::atomic<bool> hidReady_{false};
  std::atomic<bool> isRecording_{false};
  bool is1080pFormat_ = true;
  bool isMaster_ = false;
  bool hidBlocked_ = false;
  std::atomic<bool> qn7Device_{false};
  // The QN7 test is owed: it is an exchange with the device, and an
  // instance is often created on the GUI thread, which makes none.
  std::atomic<bool> qn7ProbeOwed_{false};
  std::mutex qn7ProbeMutex_;
  std::atomic<int> curDeviceType_{0};
  std::atomic<int> macStatus_{MacStatus_None};
  signed char currentVideoFormat_ = 1;

  // Start and stop events of the capture path, emptied once a second.
  std::mutex videoEventsMutex_;
  QStringList videoEvents_;
  qint64 videoEventsClearedAt_ = 0;
  // Delayed work holds a weak reference, so it is dropped when this goes.
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};
