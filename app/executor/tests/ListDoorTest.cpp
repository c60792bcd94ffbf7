// Who gets in through the "/list" door: the local page, a remote client with
// the installation key and a central manager with its account, each from
// its own address, in the private network namespace (a second address on
// its loopback plays the other machine).
#include <QHostAddress>
#include <QJsonArray>
#include <QNetworkDatagram>
#include <QProcess>
#include <QTcpSocket>
#include <QUdpSocket>

#include "IfIpDeviceScanner.h"
#include "testenv.h"
#include "WebWorld.h"

namespace {

using Reply = vuritest::HttpReply;
const char kRemote[] = "192.0.2.1";
const char kKey[] = "3f0c5a52-7d0e-4c1b-9a55-0b6e8d2f4a10";

class ListDoor : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    if (!vuritest::inPrivateNetns())
      return;
    remoteAdded = QProcess::execute("ip", {"addr", "add", QString(kRemote) + "/32", "dev", "lo"}) == 0;
    // Every address, so the other machine can reach the server too.
    WebWorld::listeningOn("");
    CoreWorld::get().agent->setUuid(kKey);
  }
  static void TearDownTestSuite() {
    if (remoteAdded)
      QProcess::execute("ip", {"addr", "del", QString(kRemote) + "/32", "dev", "lo"});
  }
  void SetUp() override {
    VURI_REQUIRE_NETNS();
    ASSERT_TRUE(remoteAdded) << "cannot add " << kRemote << " to the loopback interface";
  }

  // One GET from `from` (the local page on 127.0.0.1, or the other machine).
  static Reply get(const char *from, const QByteArray &target) {
    const bool local = QByteArray(from) == "local";
    const quint16 port = WebWorld::get().server->port(0);
    return vuritest::onHandlerThread<Reply>(
        [&] {
          QTcpSocket socket;
          const QHostAddress address(QString::fromLatin1(local ? "127.0.0.1" : kRemote));
          socket.bind(address);
          socket.connectToHost(address, port);
          socket.waitForConnected(10000);
          socket.write("GET " + target + " HTTP/1.1\r\nHost: " + (local ? "localhost:36680" : "192.0.2.1:36680") +
                       "\r\nConnection: close\r\n\r\n");
          return vuritest::readReply(socket, 20000);
        },
        40000);
  }

  static bool remoteAdded;
};
bool ListDoor::remoteAdded = false;

TEST_F(ListDoor, LoginSessionAndAccessFollowTheTransitionTable) {
  const QByteArray key = QByteArray("key=") + kKey;
  // "list" stands for an admitted device list; other words are the Reason.
  const struct {
    const char *from;
    QByteArray target;
    const char *outcome;
  } steps[] = {
      {"remote", "getlist", "NOT_LOGIN"},
      {"remote", "login&key=wrong", "ERROR_KEY"},
      {"remote", "login", "ERROR_KEY"},
      {"remote", "getlist", "NOT_LOGIN"},
      {"remote", "login&" + key, "OK"},
      {"remote", "getlist", "list"},
      {"local", "getlist", "KICKED"},
      {"local", "getappstate", "OK"},
      // Only the page of this machine holds the page session.
      {"remote", "checksession&session=A", "NOT_LOGIN"},
      {"remote", "getlist", "list"},
      {"local", "checksession&session=A", "OK"},
      {"remote", "getlist", "KICKED"},
      {"local", "getlist", "list"},
      {"local", "checksession&session=B", "Used"},
      {"local", "checksession&session=A", "OK"},
      // A wrong key from an address without the session changes nothing.
      {"remote", "login&key=wrong", "ERROR_KEY"},
      {"local", "getlist", "list"},
      {"remote", "login&" + key, "OK"},
      {"remote", "login&key=wrong", "ERROR_KEY"},
      {"local", "getlist", "list"},
      {"remote", "getlist", "KICKED"},
      // The central-management account belongs to the local page.
      {"remote", "hmlogin&account=boss&password=secret1", "ERROR_NOTALLOW"},
      {"remote", "sethmallow&allow=1", "NOT_LOGIN"},
      {"remote", "sethmaccount&account=boss&password=secret1", "NOT_LOGIN"},
      {"remote", "gethmaccount", "NOT_LOGIN"},
      {"remote", "showhmsetting", "NOT_LOGIN"},
      {"local", "sethmallow&allow=true", "OK"},
      {"local", "gethmallow", "Allow=false"},
      {"local", "sethmallow&allow=1", "OK"},
      {"local", "gethmallow", "Allow=true"},
      {"local", "gethmaccount", "Account=;PasswordLength=0"},
      {"local", "sethmaccount&account=boss", "OK"},
      {"local", "gethmaccount", "Account=;PasswordLength=0"},
      {"local", "sethmaccount&account=boss&password=secret1", "OK"},
      {"local", "gethmaccount", "Account=boss;PasswordLength=7"},
      {"local", "sethmaccount&account=chief&password=ECCzxurgoeWprytphdc", "OK"},
      {"local", "gethmaccount", "Account=chief;PasswordLength=7"},
      {"local", "sethmaccount&account=head&keeppassword=1", "OK"},
      {"local", "gethmaccount", "Account=head;PasswordLength=7"},
      {"remote", "hmlogin&account=head&password=Secret1", "ERROR_ACCOUNT"},
      {"remote", "hmlogin&account=head", "ERROR_ACCOUNT"},
      {"remote", "hmlogin&account=head&password=secret1", "OK"},
      {"remote", "getlist", "list"},
      // Switching the flag off keeps logged-in managers in.
      {"local", "sethmallow&allow=0", "OK"},
      {"remote", "getlist", "list"},
      {"remote", "hmlogout", "OK"},
      {"remote", "hmlogout", "OK"},
      {"remote", "getlist", "KICKED"},
      {"local", "showhmsetting", "OK"},
  };
  int n = 0;
  for (const auto &step : steps) {
    ++n;
    const Reply reply = get(step.from, "/list?action=" + step.target);
    const QJsonObject answer = WebWorld::json(reply);
    const std::string where = std::to_string(n) + ": " + step.from + " " + step.target.toStdString();
    EXPECT_EQ(reply.status, 200) << where;
    EXPECT_EQ(reply.header("Content-Type"), "application/json") << where;
    const QString outcome = QString::fromLatin1(step.outcome);
    if (outcome == "list") {
      EXPECT_TRUE(answer.contains("List") && !answer.contains("Reason")) << where << " " << reply.body.toStdString();
    } else if (outcome.contains('=')) {
      EXPECT_EQ(answer["Reason"].toString(), "OK") << where;
      for (const QString &member : outcome.split(';')) {
        const QString name = member.section('=', 0, 0), value = member.section('=', 1);
        const QJsonValue got = answer[name];
        const QString text = got.isBool() ? (got.toBool() ? "true" : "false")
                             : got.isDouble() ? QString::number(got.toInt())
                                              : got.toString("<missing>");
        EXPECT_EQ(text, value) << where << " " << name.toStdString();
      }
    } else {
      EXPECT_EQ(answer["Reason"].toString(), outcome) << where << " " << reply.body.toStdString();
      EXPECT_EQ(answer["Result"].toBool(), outcome == "OK") << where;
    }
    // The password is never sent back.
    EXPECT_FALSE(reply.body.contains("secret1")) << where;
  }
  // An unknown action: the other machine is refused first.
  EXPECT_EQ(WebWorld::json(get("remote", "/list?action=nothing"))["Reason"].toString(), "KICKED");
  EXPECT_EQ(get("local", "/list?action=nothing").status, 400);
}

// A scanner of a machine with one ordinary address; its probes and the
// answers stay on the namespace's loopback.
class OneAddressScanner : public IfIpDeviceScanner {
public:
  OneAddressScanner() : IfIpDeviceScanner(false) { bind(true); }

protected:
  QList<QHostAddress> localAddresses() const override { return {QHostAddress(kRemote)}; }
};

TEST_F(ListDoor, NetworkScanListsTheDevicesThatAnswer) {
  CoreWorld &w = CoreWorld::get();
  // A network camera on port 8000.
  QUdpSocket device;
  ASSERT_TRUE(device.bind(QHostAddress::AnyIPv4, IfIpDeviceScanner::kDevicePort, QUdpSocket::ShareAddress));
  QObject::connect(&device, &QUdpSocket::readyRead, [&] {
    while (device.hasPendingDatagrams()) {
      const QNetworkDatagram probe = device.receiveDatagram();
      QByteArray answer(120, '\0');
      answer.replace(0, 5, "IPZud");
      answer.replace(41, 4, "RH66");
      device.writeDatagram(answer, probe.senderAddress(), quint16(probe.senderPort()));
    }
  });
  // Wired as the program wires its scanner.
  OneAddressScanner scanner;
  ASSERT_EQ(scanner.socketCount(), 1);
  QObject::connect(w.agent, &ZudAgent::startScanIpDevice, &scanner, &IfIpDeviceScanner::startScan);
  QObject::connect(w.agent, &ZudAgent::stopScanIpDevice, &scanner, &IfIpDeviceScanner::stopScan);
  QObject::connect(&scanner, &IfIpDeviceScanner::deviceFound, w.agent, &ZudAgent::onIpDeviceFound,
                   Qt::DirectConnection);
  QObject::connect(&scanner, &IfIpDeviceScanner::deviceClear, w.agent, &ZudAgent::onIpDeviceClear,
                   Qt::DirectConnection);

  EXPECT_EQ(WebWorld::json(get("local", "/list?action=startscanipdev&filter=ALL"))["Reason"].toString(), "OK");
  QJsonObject list;
  EXPECT_TRUE(CoreWorld::waitFor(
      [&] {
        list = WebWorld::json(get("local", "/list?action=getipdevlist"));
        return list["Count"].toInt() > 0;
      },
      30000));
  ASSERT_EQ(list["Count"].toInt(), 1);
  const QJsonObject found = list["List"].toArray().at(0).toObject();
  EXPECT_EQ(found["DevType"].toString(), "RH66");
  EXPECT_EQ(found["DevMode"].toString(), "RH");
  EXPECT_FALSE(found["IpAddress"].toString().isEmpty());

  EXPECT_EQ(WebWorld::json(get("local", "/list?action=stopscanipdev"))["Reason"].toString(), "OK");
  EXPECT_EQ(WebWorld::json(get("local", "/list?action=getipdevlist"))["Count"].toInt(-1), 0);
  // The other machine is not let in to the device list.
  EXPECT_EQ(WebWorld::json(get("remote", "/list?action=getipdevlist"))["Reason"].toString(), "NOT_LOGIN");
}

} // namespace
