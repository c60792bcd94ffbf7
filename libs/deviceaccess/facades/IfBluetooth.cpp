#include "IfBluetooth.h"

#include <cstring>

#include "CameraStatusWord.h"
#include "FacadeSupport.h"

using facade::zudAt;

namespace {

constexpr int kCamera = 0;
constexpr int kSpeakerphone = 1;
constexpr int kExtension = 5;
constexpr int kFieldBytes = 29;

enum Selector { PairingState = 1, CurrentDevice = 2, Pairing = 3, Remembered1 = 4,
                ClearRemembered = 8, ManualPairing = 9 };
enum Item { ItemPairing = 21, ItemPairingState = 22, ItemCurrent = 23, ItemRemembered1 = 24,
            ItemRemembered2 = 25, ItemClear = 32, ItemManualPairing = 38, ItemSupport = 39 };

bool bluetoothConnected(UVCZud *zud) {
  quint16 word = 0;
  return CameraStatusWord::read(zud, &word) && (word & CameraStatusWord::BluetoothConnected);
}

bool speakerphonePaired(UVCZud *zud) {
  unsigned char state[4] = {};
  return zud->getUACHidProperty(ItemPairingState, state, sizeof state) == 0 &&
         facade::le(state, 4) != 0;
}

}  // namespace

bool IfBluetooth::decodeRecordText(char encoding, const unsigned char *field, QString *text) {
  if (encoding == '0') {
    *text = QString::fromLatin1(facade::textField(field, kFieldBytes));
    return true;
  }
  if (encoding == '1') {
    QString decoded;
    for (int i = 0; i + 1 < kFieldBytes; i += 2) {
      const ushort unit = static_cast<ushort>(field[i] << 8 | field[i + 1]);
      if (unit == 0)
        break;
      decoded += QChar(unit);
    }
    *text = decoded;
    return true;
  }
  return false;
}

void IfBluetooth::reOpenHid(int hidMode, int index) {
  if (UVCZud *zud = zudAt(index))
    zud->reOpentHid(hidMode);
}

int IfBluetooth::setTrigger(int selector, int item, unsigned char value, int index) {
  UVCZud *zud = zudAt(index);
  if (!zud)
    return -1;
  if (mode == kCamera)
    return zud->setExProperty(static_cast<unsigned short>(selector), &value, 1, kExtension) == 0 ? 0 : -1;
  if (mode == kSpeakerphone)
    return zud->setUACHidProperty(static_cast<unsigned short>(item), &value, 1) == 0 ? 0 : -1;
  return -1;
}

int IfBluetooth::enablePairing(int index) { return setTrigger(Pairing, ItemPairing, 1, index); }
int IfBluetooth::disablePairing(int index) { return setTrigger(Pairing, ItemPairing, 0, index); }
int IfBluetooth::startManualPairing(int index) {
  return setTrigger(ManualPairing, ItemManualPairing, 1, index);
}

int IfBluetooth::clearPairedDevices(int index) {
  if (mode != kSpeakerphone)
    return setTrigger(ClearRemembered, ItemClear, 1, index);
  // A 4-byte item; the channel's other triggers take 1 as well.
  UVCZud *zud = zudAt(index);
  unsigned char value[4] = {1, 0, 0, 0};
  return zud && zud->setUACHidProperty(ItemClear, value, sizeof value) == 0 ? 0 : -1;
}

int IfBluetooth::getPairingState(int *state, int index) {
  UVCZud *zud = zudAt(index);
  if (!zud)
    return -1;
  if (mode == kCamera) {
    unsigned char byte = 0;
    if (zud->getExProperty(PairingState, &byte, 1, kExtension) != 0)
      return -1;
    *state = byte;
    return 0;
  }
  unsigned char bytes[4] = {};
  if (mode != kSpeakerphone || zud->getUACHidProperty(ItemPairingState, bytes, 4) != 0)
    return -1;
  *state = static_cast<int>(facade::le(bytes, 4));
  return 0;
}

int IfBluetooth::getCurrentDevice(char name[30], char address[30]) {
  UVCZud *zud = zudAt(UVCZudManager::MasterIndex);
  if (!zud)
    return -1;
  unsigned char record[61] = {};
  if (mode == kCamera) {
    if (!bluetoothConnected(zud) || zud->getExProperty(CurrentDevice, record, 60, kExtension) != 0)
      return -1;
    memcpy(name, record, 30);
    memcpy(address, record + 30, 30);
    return 0;
  }
  if (mode != kSpeakerphone || !speakerphonePaired(zud) ||
      zud->getUACHidProperty(ItemCurrent, record, sizeof record) != 0)
    return -1;
  memcpy(name, record, 30);
  memcpy(address, record + 31, 30);
  return 0;
}

// texts: name and address of the first record, then of the second.
int IfBluetooth::readRecords(int firstSelector, QString *texts[4], bool addressAsName) {
  UVCZud *zud = zudAt(UVCZudManager::MasterIndex);
  if (!zud || !bluetoothConnected(zud))
    return -1;
  for (int device = 0; device < 2; ++device) {
    unsigned char record[60] = {};
    if (zud->getExProperty(static_cast<unsigned short>(firstSelector + device), record,
                           sizeof record, kExtension) != 0)
      continue;
    QString *name = texts[2 * device], *address = texts[2 * device + 1];
    char encoding = static_cast<char>(record[0]);
    const unsigned char *nameField = record + 1;
    if (addressAsName && encoding != '0' && encoding != '1') {
      // Records that mark only the address carry one text for both.
      encoding = static_cast<char>(record[30]);
      nameField = record + 31;
      if (encoding != '0' && encoding != '1')
        continue;
      decodeRecordText(encoding, nameField, name);
      decodeRecordText(encoding, record + 31, address);
      continue;
    }
    decodeRecordText(encoding, nameField, name);
    decodeRecordText(addressAsName ? encoding : static_cast<char>(record[30]), record + 31,
                     address);
  }
  return 0;
}

int IfBluetooth::getPairedDevices(QString &name1, QString &address1, QString &name2,
                                  QString &address2) {
  QString *texts[4] = {&name1, &address1, &name2, &address2};
  return readRecords(Remembered1, texts, true);
}

int IfBluetooth::getMorePairedDevices(QString &name3, QString &address3, QString &name4,
                                      QString &address4) {
  QString *texts[4] = {&name3, &address3, &name4, &address4};
  return readRecords(Remembered1 + 2, texts, false);
}

int IfBluetooth::getZivuPairedDevices(QString &text1, QString &text2, QString &, QString &,
                                      int index) {
  UVCZud *zud = zudAt(index);
  if (!zud || !speakerphonePaired(zud))
    return -1;
  int item = ItemRemembered1;
  for (QString *text : {&text1, &text2}) {
    unsigned char record[61] = {};
    if (zud->getUACHidProperty(static_cast<unsigned short>(item++), record, sizeof record) == 0)
      *text = QString::fromUtf8(facade::textField(record + 31, 30));
  }
  return 0;
}

int IfBluetooth::getBluetoothSupport(int *support, int index) {
  UVCZud *zud = zudAt(index);
  unsigned char byte = 0;
  if (!zud || mode != kSpeakerphone || zud->getUACHidProperty(ItemSupport, &byte, 1) != 0)
    return -1;
  *support = byte;
  return 0;
}

int IfBluetooth::getBluetoothAddress(char address[28]) {
  UVCZud *zud = zudAt(UVCZudManager::MasterIndex);
  if (!zud || mode != kSpeakerphone)
    return -1;
  unsigned char reply[30] = {};
  if (deviceExchange(zud, [&] {
        return zud->setGenHidProperty(8, 48, 0, nullptr, 0) != 0
                   ? -1
                   : zud->getGenHidProperty(9, 48, reply, sizeof reply, 200, 0);
      }) != 0)
    return -1;
  memcpy(address, reply + 2, 28);
  return 0;
}
