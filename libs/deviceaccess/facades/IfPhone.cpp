#include "IfPhone.h"

#include <QDebug>
#include <cstring>

#include "FacadeSupport.h"

using facade::zudAt;

namespace {

enum Item {
  StatusWord = 1, GainControl = 2, EchoCancellation = 3, NoiseSuppression = 4,
  KeyboardNoise = 5, PhoneInJack = 6, ExpansionMicMute = 7, SleepTimer = 8,
  CeilingMount = 9, FactoryOne = 10, AutoTune = 11, AutoTuneProgress = 12,
  AutoTuneResult = 13, RemoteControlId = 34, DeviceButtons = 35, DisplayLink = 36,
  AutoPowerOn = 37, IpAddress = 41, ResetPassword = 43, AudioFence = 45, Beamforming = 46,
  FactoryZero = 49,
};

enum StatusBit { ExpansionValid = 14, ShortCount = 15, OwnMic = 8, Phone = 9,
                 PhoneConnected = 10, PowerBank = 11 };

int read32(UVCZud *zud, int item, unsigned *value) {
  unsigned char bytes[4] = {};
  if (!zud || zud->getUACHidProperty(static_cast<unsigned short>(item), bytes, 4) != 0)
    return -1;
  *value = facade::le(bytes, 4);
  return 0;
}

int write32(UVCZud *zud, int item, unsigned value) {
  unsigned char bytes[4];
  facade::putLe(bytes, 4, value);
  return zud && zud->setUACHidProperty(static_cast<unsigned short>(item), bytes, 4) == 0 ? 0 : -1;
}

int bit(int word, int n) { return word >> n & 1; }

}  // namespace

IfPhone::IfPhone(QObject *parent, int index) : QObject(parent), deviceIndex(index) {}

int IfPhone::readByte(int item, int *value) {
  UVCZud *zud = zudAt(deviceIndex);
  unsigned char byte = 0;
  if (!zud || zud->getUACHidProperty(static_cast<unsigned short>(item), &byte, 1) != 0)
    return -1;
  *value = byte;
  return 0;
}

int IfPhone::writeByte(int item, int value) {
  UVCZud *zud = zudAt(deviceIndex);
  if (!zud || value < 0)
    return -1;
  unsigned char byte = static_cast<unsigned char>(value);
  return zud->setUACHidProperty(static_cast<unsigned short>(item), &byte, 1) == 0 ? 0 : -1;
}

int IfPhone::getGainControl(int *value) { return readByte(GainControl, value); }
int IfPhone::setGainControl(int value) { return writeByte(GainControl, value); }
int IfPhone::getEchoCancellation(int *value) { return readByte(EchoCancellation, value); }
int IfPhone::setEchoCancellation(int value) { return writeByte(EchoCancellation, value); }
int IfPhone::getNoiseSuppression(int *value) { return readByte(NoiseSuppression, value); }
int IfPhone::setNoiseSuppression(int value) { return writeByte(NoiseSuppression, value); }
int IfPhone::getKeyboardNoiseSuppression(int *value) { return readByte(KeyboardNoise, value); }
int IfPhone::setKeyboardNoiseSuppression(int value) { return writeByte(KeyboardNoise, value); }
int IfPhone::getPhoneInJack(int *value) { return readByte(PhoneInJack, value); }
int IfPhone::setPhoneInJack(int value) { return writeByte(PhoneInJack, value); }
int IfPhone::getExpansionMicMute(int *value) { return readByte(ExpansionMicMute, value); }
int IfPhone::setExpansionMicMute(int value) { return writeByte(ExpansionMicMute, value); }
int IfPhone::getSleepTimer(int *value) { return readByte(SleepTimer, value); }
int IfPhone::setSleepTimer(int value) { return writeByte(SleepTimer, value); }
int IfPhone::getCeilingMount(int *value) { return readByte(CeilingMount, value); }
int IfPhone::setCeilingMount(int value) { return writeByte(CeilingMount, value); }
int IfPhone::getDeviceButtons(int *value) { return readByte(DeviceButtons, value); }
int IfPhone::setDeviceButtons(int value) { return writeByte(DeviceButtons, value); }
int IfPhone::getDisplayLink(int *value) { return readByte(DisplayLink, value); }
int IfPhone::setDisplayLink(int value) { return writeByte(DisplayLink, value); }
int IfPhone::getAutoPowerOn(int *value) { return readByte(AutoPowerOn, value); }
int IfPhone::setAutoPowerOn(int value) { return writeByte(AutoPowerOn, value); }
int IfPhone::getAudioFence(int *value) { return readByte(AudioFence, value); }
int IfPhone::setAudioFence(int value) { return writeByte(AudioFence, value); }
int IfPhone::getBeamforming(int *value) { return readByte(Beamforming, value); }
int IfPhone::setBeamforming(int value) { return writeByte(Beamforming, value); }

int IfPhone::startAutoTune() { return write32(zudAt(deviceIndex), AutoTune, 1); }
int IfPhone::stopAutoTune() { return write32(zudAt(deviceIndex), AutoTune, 0); }
int IfPhone::getAutoTuneProgress(unsigned *value) { return read32(zudAt(deviceIndex), AutoTuneProgress, value); }
int IfPhone::getAutoTuneResult(unsigned *value) { return read32(zudAt(deviceIndex), AutoTuneResult, value); }
int IfPhone::setRemoteControlId(int id) { return writeByte(RemoteControlId, id & 0xFF); }

int IfPhone::getIpAddress(char out[32], int index) {
  UVCZud *zud = zudAt(index);
  return zud && zud->getUACHidProperty(IpAddress, out, 32) == 0 ? 0 : -1;
}

int IfPhone::resetWebPassword() { return writeByte(ResetPassword, 0x2C); }

int IfPhone::factoryDefault(int index) {
  UVCZud *zud = zudAt(index);
  if (!zud)
    return -1;
  const QString name = facade::modelName(zud);
  if (name.contains(QLatin1String("RH")))
    return 0;
  unsigned char byte = 1;
  if (facade::containsAny(name, {"TL46", "KD42", "ZIVU63", "KD61 Pro"}) &&
      !facade::containsAny(name, {"KD61 Pro2", "KD61 Pro3", "TL46 Pro"}) &&
      zud->setUACHidProperty(FactoryOne, &byte, 1) == 0)
    return 0;
  byte = 0;
  return zud->setUACHidProperty(FactoryZero, &byte, 1) == 0 ? 0 : -1;
}

void IfPhone::reOpenHid(int mode) {
  if (UVCZud *zud = zudAt(deviceIndex))
    zud->reOpentHid(mode);
}

// Reads item 1 through the audio-side interface of the device and the
// master; -1 (also cached) when it cannot be read.
int IfPhone::readStatusWord(int index) {
  UVCZud *zud = zudAt(index);
  UVCZud *master = zudAt(UVCZudManager::MasterIndex);
  unsigned word = 0;
  if (!zud || !master) {
    statusWord = -1;
    return -1;
  }
  zud->reOpentHid(1);
  master->reOpentHid(1);
  statusWord = read32(zud, StatusWord, &word) == 0 ? static_cast<int>(word) : -1;
  return statusWord;
}

int IfPhone::getConnectedDeviceCount(int index) {
  deviceIndex = index;
  UVCZud *zud = zudAt(index);
  if (!zud)
    return lastCount = 0;
  const QString name = facade::modelName(zud);
  if (facade::containsAny(name, {"KD61 Pro", "ZIVU63", "ZIVU81", "TL47", "TL46 Pro", "TL26"})) {
    int hasExpansion = 0;
    return getExpansionMicCount(&hasExpansion, index);
  }
  int result = -1;
  const int word = readStatusWord(index);
  if (word != -1) {
    result = bit(word, 0) + bit(word, 1) + bit(word, 2) + bit(word, 3);
    if (name == QLatin1String("ZIVU61") || facade::containsAny(name, {"TL46", "TL21", "TL49A", "TL23"}))
      ++result;
  }
  return lastCount = result;
}

int IfPhone::getExpansionMicCount(int *hasExpansion, int index) {
  deviceIndex = index;
  if (!zudAt(index))
    return lastCount = 0;
  const int word = readStatusWord(index);
  int result = -1;
  if (word != -1 && bit(word, ExpansionValid)) {
    *hasExpansion = 1;
    if (bit(word, ShortCount)) {
      result = 1 + bit(word, 0) + bit(word, 1);
    } else {
      result = 1 + bit(word, 0) + bit(word, 1) + bit(word, 2) + bit(word, 3);
      if (bit(word, 0))
        *hasExpansion = 0;
    }
  }
  return lastCount = result;
}

// A microphone is live while its bit is clear.
int IfPhone::liveBit(int n) {
  if (!reopenHid())
    return 0;
  return statusWord == -1 ? -1 : bit(statusWord, n) == 0;
}

int IfPhone::statusBit(int n) {
  if (!reopenHid())
    return 0;
  return statusWord == -1 ? 0 : bit(statusWord, n);
}

bool IfPhone::reopenHid() {
  UVCZud *zud = zudAt(deviceIndex);
  if (!zud)
    return false;
  zud->reOpentHid(1);
  if (UVCZud *master = zudAt(UVCZudManager::MasterIndex))
    master->reOpentHid(1);
  return true;
}

int IfPhone::getSpeakerphoneMicStatus() { return liveBit(OwnMic); }
int IfPhone::getMicOneStatus() { return liveBit(4); }
int IfPhone::getMicTwoStatus() { return liveBit(5); }
int IfPhone::getMicThreeStatus() { return liveBit(6); }
int IfPhone::getMicFourStatus() { return liveBit(7); }
int IfPhone::getPhoneStatus() { return statusBit(Phone); }
int IfPhone::isPhoneConnected() { return statusBit(PhoneConnected); }
int IfPhone::isPowerBankConnected() { return statusBit(PowerBank); }

int IfPhone::getSpeakerVolume() {
  UVCZud *master = zudAt(UVCZudManager::MasterIndex);
  if (!master)
    return 0;
  const int volume = master->getSpeakerVol();
  qDebug("vol = %d", volume);
  return volume;
}

int IfPhone::getSpeakerVolumeBySerial(const QString &serial) {
  UVCZud *master = zudAt(UVCZudManager::MasterIndex);
  if (!master)
    return 0;
  const int volume = master->getSpeakerVolWithSerialNumber(serial);
  qDebug("vol = %d", volume);
  return volume;
}

int IfPhone::setSpeakerVolume(int volume) {
  UVCZud *master = zudAt(UVCZudManager::MasterIndex);
  return master ? master->setSpeakerVol(volume) : 0;
}

int IfPhone::speakerMute(bool set, int *mute) {
  UVCZud *master = zudAt(UVCZudManager::MasterIndex);
  if (!master)
    return 0;
  if (!set) {
    *mute = master->getSpeakerMuteState();
    return 0;
  }
  if (*mute)
    return master->setSpeakerVol(0);
  const int volume = master->getSpeakerVol();
  qDebug("vol = %d", volume);
  return master->setSpeakerVol(volume);
}

int IfPhone::getMicVolume() {
  UVCZud *master = zudAt(UVCZudManager::MasterIndex);
  if (!master)
    return 0;
  const int volume = master->getMicVol();
  qDebug("vol = %d", volume);
  return volume;
}

int IfPhone::setMicVolume(int) { return -1; }

int IfPhone::getMicMute() {
  UVCZud *master = zudAt(UVCZudManager::MasterIndex);
  return master ? master->getMicMuteState() : 0;
}

int IfPhone::setMicMute(int mute) {
  UVCZud *master = zudAt(UVCZudManager::MasterIndex);
  return master ? master->setMicMute(mute) : 0;
}
