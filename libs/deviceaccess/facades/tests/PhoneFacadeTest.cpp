// IfPhone, IfSpeakerPhone, IfBluetooth and IfBridgeRemoteKey over the
// simulated sample speakerphone and camera.
#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include "FacadeFixture.h"
#include "IfBluetooth.h"
#include "IfBridgeRemoteKey.h"
#include "IfPhone.h"
#include "IfSpeakerPhone.h"
#include "UVCZud.h"

namespace {

const QString kPhone = "speakerphone";

using PhoneFacade = FacadeTest;

void setStatusWord(UVCZud *zud, quint32 word) {
  unsigned char bytes[4] = {quint8(word), quint8(word >> 8), quint8(word >> 16), quint8(word >> 24)};
  ASSERT_EQ(zud->setUACHidProperty(1, bytes, 4), 0);
}

TEST_F(PhoneFacade, FeatureItemsAndFactoryReset) {
  IfPhone phone(nullptr, kSpeakerphone);
  int value = -1;
  ASSERT_EQ(phone.getEchoCancellation(&value), 0);
  EXPECT_EQ(value, 1);
  ASSERT_EQ(phone.setGainControl(1), 0);
  ASSERT_EQ(phone.getGainControl(&value), 0);
  EXPECT_EQ(value, 1);

  const int before = journalLines();
  EXPECT_EQ(phone.setGainControl(-1), -1);
  EXPECT_EQ(journalLines(), before) << "a negative setting is refused without traffic";
  ASSERT_EQ(phone.setRemoteControlId(-1), 0);
  EXPECT_FALSE(transfers(kPhone, "data=08112201ff").isEmpty());

  ASSERT_EQ(phone.factoryDefault(kSpeakerphone), 0);
  EXPECT_FALSE(transfers(kPhone, "data=08110a0101").isEmpty()) << "ZIVU63 resets with item 10";
  EXPECT_EQ(phone.factoryDefault(kCamera), 0);
  EXPECT_EQ(phone.factoryDefault(kMissing), -1);

  char address[32] = {};
  ASSERT_EQ(phone.getIpAddress(address, kSpeakerphone), 0);
  EXPECT_STREQ(address, "192.168.1.20");
  EXPECT_EQ(IfPhone(nullptr, kMissing).getGainControl(&value), -1);
}

TEST_F(PhoneFacade, StatusWordCountsAndBits) {
  IfPhone phone(nullptr, kSpeakerphone);
  struct Case {
    quint32 word;
    int count;
    int hasExpansion;
  };
  const Case cases[] = {
      {1u << 14 | 1u << 0 | 1u << 2, 3, 0},
      {1u << 14 | 1u << 15 | 1u << 1, 2, 1},
      {1u << 0, -1, -7},
  };
  for (const Case &c : cases) {
    setStatusWord(device(kSpeakerphone), c.word);
    int hasExpansion = -7;
    EXPECT_EQ(phone.getExpansionMicCount(&hasExpansion, kSpeakerphone), c.count) << c.word;
    EXPECT_EQ(hasExpansion, c.hasExpansion) << c.word;
    EXPECT_EQ(phone.getConnectedDeviceCount(kSpeakerphone), c.count) << "ZIVU63 counts expansions";
  }
  setStatusWord(device(kSpeakerphone), 1u << 14 | 1u << 8 | 1u << 10);
  ASSERT_EQ(phone.getConnectedDeviceCount(kSpeakerphone), 1);
  EXPECT_EQ(phone.getSpeakerphoneMicStatus(), 0) << "muted";
  EXPECT_EQ(phone.getMicOneStatus(), 1);
  EXPECT_EQ(phone.isPhoneConnected(), 1);
  EXPECT_EQ(phone.isPowerBankConnected(), 0);

  IfSpeakerPhone test("", "", kMaster);
  EXPECT_EQ(test.getAudioConnectionCount(kSpeakerphone), 1) << "a ZIVU asks the phone facade";
  EXPECT_EQ(test.getAudioConnectionCount(kMissing), 0);
}

TEST_F(PhoneFacade, VolumeAndMuteOfTheCurrentDevices) {
  IfPhone phone(nullptr, kSpeakerphone);
  ASSERT_EQ(phone.setSpeakerVolume(30), 0);
  EXPECT_EQ(phone.getSpeakerVolume(), 30);
  int mute = 1;
  ASSERT_EQ(phone.speakerMute(true, &mute), 0);
  mute = -1;
  ASSERT_EQ(phone.speakerMute(false, &mute), 0);
  EXPECT_EQ(mute, 1);
  EXPECT_EQ(phone.setMicVolume(40), -1) << "no input-volume write exists; not a success";
  EXPECT_EQ(phone.getMicVolume(), 50);
  phone.setMicMute(1);
  EXPECT_EQ(phone.getMicMute(), 1);
}

TEST_F(PhoneFacade, SelfTestDumpArrivesInChunks) {
  reply(kPhone, "081801", QByteArray::fromHex("1801"));
  // Chunks in the order the device sends them; an empty chunk ends the dump.
  reply(kPhone, "0819", QByteArray::fromHex("19000000"), 1);
  reply(kPhone, "0819", QByteArray::fromHex("19020064 65").replace(" ", ""), 1);
  reply(kPhone, "0819", QByteArray::fromHex("1903006162 63"), 1);

  IfSpeakerPhone test("", "", kMaster);
  QSignalSpy finished(&test, &IfSpeakerPhone::finishDumpFile);
  const QString file = QDir::home().filePath("dump.bin");
  ASSERT_EQ(test.startDump(file, kSpeakerphone), 0);
  // A second dump while the first runs is refused and takes nothing of it.
  const QString second = QDir::home().filePath("second.bin");
  EXPECT_EQ(test.startDump(second, kSpeakerphone), -1);
  ASSERT_TRUE(finished.wait(30000));
  QFile dump(file);
  ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
  EXPECT_EQ(dump.readAll(), "abcde");
  EXPECT_FALSE(QFile::exists(second));
  EXPECT_EQ(finished.count(), 1);
  EXPECT_EQ(test.startDump(file, kMissing), -1);
}

TEST_F(PhoneFacade, BluetoothChannelsAndRecords) {
  struct Record {
    char encoding;
    QByteArray field;
    bool decoded;
    QString text;
  };
  const Record records[] = {
      {'1', QByteArray::fromHex("0041004200000043"), true, "AB"},
      {'0', QByteArray("Phone\0x", 7), true, "Phone"},
      {'0', QByteArray(29, 'n') + "overflow", true, QString(29, 'n')},
      {'2', QByteArray("x"), false, "kept"},
  };
  for (const Record &r : records) {
    QByteArray field = r.field;
    if (field.size() < 40)
      field.append(QByteArray(40 - field.size(), '\0'));
    QString text = "kept";
    EXPECT_EQ(IfBluetooth::decodeRecordText(
                  r.encoding, reinterpret_cast<const unsigned char *>(field.constData()), &text),
              r.decoded);
    EXPECT_EQ(text, r.text);
  }

  IfBluetooth bluetooth;
  int support = -1;
  EXPECT_EQ(bluetooth.getBluetoothSupport(&support, kSpeakerphone), -1) << "camera channel";
  bluetooth.setMode(2);
  const int before = journalLines();
  EXPECT_EQ(bluetooth.enablePairing(kSpeakerphone), -1);
  EXPECT_EQ(journalLines(), before);

  bluetooth.setMode(1);
  ASSERT_EQ(bluetooth.enablePairing(kSpeakerphone), 0);
  EXPECT_FALSE(transfers(kPhone, "data=0811150101").isEmpty());
  QString first = "", second = "";
  QString unused;
  EXPECT_EQ(bluetooth.getZivuPairedDevices(first, second, unused, unused, kSpeakerphone), -1)
      << "not paired";
}

// A remembered-device record of the camera channel.
QByteArray record(char nameCode, const QByteArray &name, char addressCode,
                  const QByteArray &address) {
  QByteArray bytes(60, '\0');
  bytes[0] = nameCode;
  bytes.replace(1, name.size(), name);
  bytes[30] = addressCode;
  bytes.replace(31, address.size(), address);
  return bytes;
}

TEST_F(PhoneFacade, RememberedDevicesOfTheCameraChannel) {
  IfBluetooth bluetooth;
  QString name1 = "n1", address1 = "a1", name2 = "n2", address2 = "a2";
  EXPECT_EQ(bluetooth.getPairedDevices(name1, address1, name2, address2), -1)
      << "no Bluetooth device connected";

  unsigned char word[2] = {0x00, 0x08};
  ASSERT_EQ(device(kCamera)->setExProperty(11, word, 2, 1), 0);
  const QByteArray addressOnly = record('\0', "", '0', "11:22:33");
  const QByteArray utf16 = record('1', QByteArray::fromHex("00500068"), '1',
                                  QByteArray::fromHex("0041"));
  for (auto [selector, bytes] : {std::pair{4, addressOnly}, {6, addressOnly}, {7, utf16}})
    ASSERT_EQ(device(kCamera)->setExProperty(selector, bytes.data(), 60, 5), 0);

  ASSERT_EQ(bluetooth.getPairedDevices(name1, address1, name2, address2), 0);
  EXPECT_EQ(name1, "11:22:33") << "the address stands for the name";
  EXPECT_EQ(address1, "11:22:33");
  EXPECT_EQ(name2, "n2") << "a record that cannot be read leaves its strings";

  QString name3 = "n3", address3 = "a3", name4, address4;
  ASSERT_EQ(bluetooth.getMorePairedDevices(name3, address3, name4, address4), 0);
  EXPECT_EQ(name3, "n3");
  EXPECT_EQ(address3, "11:22:33");
  EXPECT_EQ(name4, "Ph");
  EXPECT_EQ(address4, "A");
}

TEST_F(PhoneFacade, RemoteKeysOfTheCameraReachTheSpeakerphone) {
  IfBridgeRemoteKey bridge(2544);
  bridge.setDevice(kSpeakerphone);
  bridge.setDevice(kCamera);
  EXPECT_EQ(bridge.pollInterval(), 1000);

  ASSERT_TRUE(sim->sendInputReport("ptz-camera", QByteArray::fromHex("07015c")));
  settle(50);
  bridge.onCheckRemoteTimerTick();
  EXPECT_EQ(bridge.pollInterval(), 1000) << "key 92 is not forwarded";

  ASSERT_TRUE(sim->sendInputReport("ptz-camera", QByteArray::fromHex("07015d")));
  settle(50);
  bridge.onCheckRemoteTimerTick();
  EXPECT_FALSE(transfers(kPhone, "data=08112c015d").isEmpty());
  EXPECT_EQ(bridge.pollInterval(), 200);
  for (int failed = 0; failed < 10; ++failed)
    bridge.onCheckRemoteTimerTick();
  EXPECT_EQ(bridge.pollInterval(), 1000) << "ten failed reads end the fast polling";
}

}  // namespace
