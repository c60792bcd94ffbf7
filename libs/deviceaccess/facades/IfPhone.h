#pragma once

#include <QObject>
#include <QString>

// Settings and status of a speakerphone (and of the video bars with one),
// as HID feature items of the device's audio side; volume and mute of the
// system's current audio devices through the master.
class IfPhone : public QObject {
  Q_OBJECT
public:
  IfPhone(QObject *parent, int deviceIndex);

  int getGainControl(int *value);
  int setGainControl(int value);
  int getEchoCancellation(int *value);
  int setEchoCancellation(int value);
  int getNoiseSuppression(int *value);
  int setNoiseSuppression(int value);
  int getKeyboardNoiseSuppression(int *value);
  int setKeyboardNoiseSuppression(int value);
  int getPhoneInJack(int *value);
  int setPhoneInJack(int value);
  int getExpansionMicMute(int *value);
  int setExpansionMicMute(int value);
  int getSleepTimer(int *value);
  int setSleepTimer(int value);
  int getCeilingMount(int *value);
  int setCeilingMount(int value);
  int getDeviceButtons(int *value);
  int setDeviceButtons(int value);
  int getDisplayLink(int *value);
  int setDisplayLink(int value);
  int getAutoPowerOn(int *value);
  int setAutoPowerOn(int value);
  int getAudioFence(int *value);
  int setAudioFence(int value);
  int getBeamforming(int *value);
  int setBeamforming(int value);
  int startAutoTune();
  int stopAutoTune();
  int getAutoTuneProgress(unsigned *value);
  int getAutoTuneResult(unsigned *value);
  int setRemoteControlId(int id);
  int getIpAddress(char out[32], int deviceIndex);
  int resetWebPassword();
  int factoryDefault(int deviceIndex);
  void reOpenHid(int mode);

  // Read the status word and cache it for the status-bit queries.
  int getConnectedDeviceCount(int deviceIndex);
  int getExpansionMicCount(int *hasExpansion, int deviceIndex);

  // From the cached status word.
  int getSpeakerphoneMicStatus();
  int getMicOneStatus();
  int getMicTwoStatus();
  int getMicThreeStatus();
  int getMicFourStatus();
  int getPhoneStatus();
  int isPhoneConnected();
  int isPowerBankConnected();

  int getSpeakerVolume();
  int getSpeakerVolumeBySerial(const QString &serial);
  int setSpeakerVolume(int volume);
  int speakerMute(bool set, int *mute);
  int getMicVolume();
  // The device offers no input-volume write: -1.
  int setMicVolume(int volume);
  int getMicMute();
  int setMicMute(int mute);

private:
  int readByte(int item, int *value);
  int writeByte(int item, int value);
  int readStatusWord(int deviceIndex);
  int liveBit(int bit);
  int statusBit(int bit);
  // Reopens the device's HID interface (and the master's) before a status
  // read; false without a device.
  bool reopenHid();

  int lastCount = 0;
  int statusWord = 0;
  int deviceIndex;
};
