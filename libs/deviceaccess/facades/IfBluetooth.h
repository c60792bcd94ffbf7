#pragma once

#include <QObject>
#include <QString>

// The Bluetooth functions of devices with a radio, on one of two channels:
// mode 0 the camera channel (extension 5 and the status word), mode 1 the
// speakerphone channel (audio-side feature items and HID command 48). Other
// modes fail the channel-dependent methods.
class IfBluetooth : public QObject {
  Q_OBJECT
public:
  explicit IfBluetooth(QObject *parent = nullptr) : QObject(parent) {}

  void setMode(int mode) { this->mode = mode; }
  void reOpenHid(int hidMode, int index);
  int enablePairing(int index);
  int disablePairing(int index);
  int getPairingState(int *state, int index);
  int getCurrentDevice(char name[30], char address[30]);
  // Remembered devices 1 and 2 / 3 and 4 of the camera channel, any mode.
  // A record that cannot be read leaves its strings as they were.
  int getPairedDevices(QString &name1, QString &address1, QString &name2, QString &address2);
  int getMorePairedDevices(QString &name3, QString &address3, QString &name4,
                           QString &address4);
  int getZivuPairedDevices(QString &text1, QString &text2, QString &, QString &, int index);
  int clearPairedDevices(int index);
  int startManualPairing(int index);
  int getBluetoothSupport(int *support, int index);
  int getBluetoothAddress(char address[28]);

  // A text field of a remembered-device record: '0' 8-bit (Latin-1), '1'
  // UTF-16 with the high byte first, up to the first NUL of its 29 bytes.
  static bool decodeRecordText(char encoding, const unsigned char *field, QString *text);

private:
  int setTrigger(int selector, int item, unsigned char value, int index);
  int readRecords(int firstSelector, QString *texts[4], bool addressAsName);

  int mode = 0;
};
