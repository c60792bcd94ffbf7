// Network device discovery: the probe, the answers it accepts, the filters,
// and a scan that finds a responder on loopback.
#include <gtest/gtest.h>

#include <QDir>
#include <QNetworkDatagram>
#include <QSettings>
#include <QSignalSpy>
#include <QUdpSocket>

#include "IfIpDeviceScanner.h"
#include "testenv.h"

namespace {

QByteArray answer(const QByteArray &model, const QByteArray &magic = "IPZud") {
  return magic + QByteArray(41 - magic.size(), '\0') + model + QByteArray(40, '\0');
}

TEST(Discovery, TheProbeIsTheBase64OfTheMarkedBlock) {
  const QByteArray probe = IfIpDeviceScanner::probe();
  ASSERT_EQ(probe.size(), 240);
  EXPECT_TRUE(probe.startsWith("VkxLb3Ji"));
  const QByteArray block = QByteArray::fromBase64(probe);
  ASSERT_EQ(block.size(), 180);
  EXPECT_EQ(block.left(6), "VLKorb");
  for (int i = 6; i < block.size(); ++i) {
    const bool marked = i == 6 || i == 25 || i == 32 || i == 41;
    EXPECT_EQ(block[i], marked ? 2 : 0) << "byte " << i;
  }
}

TEST(Discovery, AnswersAreParsedAndFiltered) {
  struct Case {
    QByteArray datagram;
    bool answer;
    QString model;
    bool passes;  // with both activations on
    QString family;
  };
  const Case cases[] = {
      {answer("RH66"), true, "RH66", true, "RH"},
      {answer("J11"), true, "ZIVU81", true, "ZIVU"},
      {answer("ZIVU63"), true, "ZIVU63", false, "ZIVU"},
      {answer("KD61"), true, "KD61", false, "KD"},
      {answer("TL46"), true, "TL46", false, "KD"},
      {answer("QW58-Q816"), true, "QW58-Q816", false, "RH"},
      {answer("rh61 pro"), true, "rh61 pro", true, "RH"},
      {answer(QByteArray(40, 'M')), true, QString(32, 'M'), false, "RH"},
      {"IPZud", true, "", false, "RH"},
      {answer("RH66", "IPZuD"), false, "", false, ""},
      {"VLKorb", false, "", false, ""},
  };
  for (const Case &c : cases) {
    IpDeviceInfo info;
    ASSERT_EQ(IfIpDeviceScanner::parseAnswer(c.datagram, QHostAddress("10.1.2.3"), &info),
              c.answer)
        << c.datagram.toHex().constData();
    if (!c.answer)
      continue;
    EXPECT_EQ(info.modelName, c.model);
    EXPECT_EQ(info.ipAddress, "10.1.2.3");
    EXPECT_EQ(IfIpDeviceScanner::passesFilters(&info, 1, 1), c.passes) << c.model.toStdString();
    EXPECT_EQ(info.deviceFamily, c.family) << c.model.toStdString();
  }

  IpDeviceInfo speakerphone{"ZIVU81", "RH", "10.1.2.3"};
  EXPECT_FALSE(IfIpDeviceScanner::passesFilters(&speakerphone, 1, 0)) << "virtual audio off";
  IpDeviceInfo camera{"RH66", "RH", "10.1.2.3"};
  EXPECT_FALSE(IfIpDeviceScanner::passesFilters(&camera, 0, 1)) << "virtual camera off";
}

TEST(Discovery, SocketsStandForOrdinaryAddressesUnlessWatching) {
  const QList<QHostAddress> all = {QHostAddress("192.168.3.4"), QHostAddress("169.254.7.7"),
                                   QHostAddress::LocalHost, QHostAddress::LocalHostIPv6};
  EXPECT_EQ(IfIpDeviceScanner::qualifyingAddresses(all, false).size(), 1);
  EXPECT_EQ(IfIpDeviceScanner::qualifyingAddresses(all, true).size(), 3);
  QList<QHostAddress> many;
  for (int i = 1; i <= 10; ++i)
    many << QHostAddress(QStringLiteral("10.0.0.%1").arg(i));
  EXPECT_EQ(IfIpDeviceScanner::qualifyingAddresses(many, false).size(), 8);
}

// A machine with one ordinary address; in the test's network namespace its
// traffic stays on loopback.
class OneAddressScanner : public IfIpDeviceScanner {
public:
  OneAddressScanner() : IfIpDeviceScanner(false) { bind(true); }

protected:
  QList<QHostAddress> localAddresses() const override { return {QHostAddress("10.20.30.40")}; }
};

TEST(Discovery, AScanListsTheDevicesThatAnswer) {
  VURI_REQUIRE_NETNS();
  QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope,
                     QDir::home().filePath("system-settings"));

  // Answers like a network camera, and like a model the program leaves out.
  QUdpSocket device;
  ASSERT_TRUE(device.bind(QHostAddress::AnyIPv4, IfIpDeviceScanner::kDevicePort,
                          QUdpSocket::ShareAddress));
  QList<QByteArray> probes;
  QObject::connect(&device, &QUdpSocket::readyRead, [&] {
    while (device.hasPendingDatagrams()) {
      const QNetworkDatagram probe = device.receiveDatagram();
      probes << probe.data();
      device.writeDatagram(answer("RH66"), probe.senderAddress(), quint16(probe.senderPort()));
      device.writeDatagram(answer("Q816"), probe.senderAddress(), quint16(probe.senderPort()));
    }
  });

  OneAddressScanner scanner;
  ASSERT_EQ(scanner.socketCount(), 1);
  QSignalSpy cleared(&scanner, &IfIpDeviceScanner::deviceClear);
  QSignalSpy found(&scanner, &IfIpDeviceScanner::deviceFound);
  scanner.startScan("RH");
  ASSERT_TRUE(found.wait(30000));
  EXPECT_EQ(cleared.size(), 1);
  ASSERT_EQ(probes.value(0), IfIpDeviceScanner::probe());
  const auto info = found[0][0].value<IpDeviceInfo>();
  EXPECT_EQ(info.modelName, "RH66");
  EXPECT_EQ(info.deviceFamily, "RH");
  EXPECT_EQ(info.ipAddress, "127.0.0.1");
  for (const QList<QVariant> &signal : found)
    EXPECT_NE(signal[0].value<IpDeviceInfo>().modelName, "Q816");
  scanner.stopScan();

  // A network change is announced once and the sockets are made anew.
  QSignalSpy changed(&scanner, &IfIpDeviceScanner::changeIPNotify);
  scanner.onOnlineStateChanged(true);
  EXPECT_EQ(changed.size(), 1);
  EXPECT_EQ(scanner.socketCount(), 1);
}

}  // namespace
