// Who gets in through the "/list" door: the local page, a remote client with
// the installation key and a central manager with its account, each from
// its own address, in the private network namespace (a second address on
// its loopback plays the other machine); and what the other machine may
// send before it is let in.
#include <QDir>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QNetworkDatagram>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <algorithm>

#include "spoolfolder.h"
#include "AgentLogText.h"
#include "AppLog.h"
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
  static Reply get(const char *from, const QByteArray &target) { return ask(from, "GET " + target + " HTTP/1.1\r\n"); }

  // The query of target posted to its path as a "multipart" or
  // "urlencoded" form, from `from`.
  static Reply post(const char *from, const QByteArray &target, const QByteArray &form) {
    const int query = target.indexOf('?');
    QByteArray body;
    QByteArray type = "application/x-www-form-urlencoded";
    if (form == "multipart") {
      type = "multipart/form-data; boundary=b0und";
      for (const QByteArray &pair : target.mid(query + 1).split('&'))
        body += "--b0und\r\nContent-Disposition: form-data; name=\"" + pair.left(pair.indexOf('=')) + "\"\r\n\r\n" +
                QByteArray::fromPercentEncoding(pair.mid(pair.indexOf('=') + 1)) + "\r\n";
      body += "--b0und--\r\n";
    } else {
      body = target.mid(query + 1);
    }
    return ask(from, "POST " + target.left(query) + " HTTP/1.1\r\nContent-Type: " + type +
                         "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n",
               body);
  }

  // Sends a request line and header lines (the host and the close are
  // added) and body from `from` (or from the address it names); reads the
  // answer to the server's close.
  static Reply ask(const char *from, const QByteArray &head, const QByteArray &body = QByteArray()) {
    const bool local = QByteArray(from) == "local";
    const QByteArray peer = local ? "127.0.0.1" : QByteArray(from) == "remote" ? kRemote : from;
    const quint16 port = WebWorld::get().server->port(0);
    return vuritest::onHandlerThread<Reply>(
        [&] {
          QTcpSocket socket;
          const QHostAddress address(QString::fromLatin1(peer));
          socket.bind(address);
          socket.connectToHost(address, port);
          socket.waitForConnected(10000);
          socket.write(head + "Host: " + (local ? "localhost" : peer) + ":36680" +
                       "\r\nConnection: close\r\n\r\n" + body);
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
    const char *form = ""; // the parameters posted as a "multipart" or "urlencoded" form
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
      // The action is read where it comes: in a form as in the query.
      {"remote", "login&" + key, "OK", "multipart"},
      {"remote", "getlist", "list"},
      {"local", "getlist", "KICKED"},
      {"local", "checksession&session=A", "OK", "multipart"},
      {"remote", "getlist", "KICKED"},
      {"remote", "login&" + key, "OK", "urlencoded"},
      {"local", "checksession&session=A", "OK", "urlencoded"},
      {"remote", "checksession&session=A", "NOT_LOGIN", "multipart"},
      {"remote", "login&key=wrong", "ERROR_KEY", "multipart"},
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
    const QByteArray target = "/list?action=" + step.target;
    const Reply reply = *step.form ? post(step.from, target, step.form) : get(step.from, target);
    const QJsonObject answer = WebWorld::json(reply);
    const std::string where = std::to_string(n) + ": " + step.from + " " + step.target.toStdString() + " " + step.form;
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

// A flood of requests that the access check refuses, from another machine,
// is logged in summary: the first refused request of the peer whole, the
// rest counted, so the failed login before it stays in the agent log.
TEST_F(ListDoor, AFloodOfRefusedRequestsLeavesTheFailedLoginInTheAgentLog) {
  const char stranger[] = "192.0.2.7"; // new to the server's refusal summary
  ASSERT_EQ(QProcess::execute("ip", {"addr", "add", QString(stranger) + "/32", "dev", "lo"}), 0);
  const auto removeAddress =
      qScopeGuard([&] { QProcess::execute("ip", {"addr", "del", QString(stranger) + "/32", "dev", "lo"}); });
  const QtMessageHandler previous = qInstallMessageHandler(appMessageHandler);
  const auto restoreHandler = qScopeGuard([&] { qInstallMessageHandler(previous); });
  EXPECT_EQ(WebWorld::json(get(stranger, "/list?action=login&key=wrong"))["Reason"].toString(), "ERROR_KEY");
  const int before = agentLogText().size();
  const QByteArray targets[] = {"/list?action=getlist&key=" + QByteArray(kKey), "/video?action=getstreaminfo",
                                "/setting?action=getsetting"};
  const int flood = 150;
  for (int i = 0; i < flood; ++i)
    ASSERT_EQ(WebWorld::json(get(stranger, targets[i % 3]))["Reason"].toString(), "NOT_LOGIN") << i;
  const QByteArray log = agentLogText();
  EXPECT_TRUE(log.contains("IP \"192.0.2.7\" login is failed!")) << log.right(2000).constData();
  EXPECT_TRUE(log.contains(" HttpRequest: from 192.0.2.7: GET /list?action=getlist&key=*** HTTP/1.1, "
                           "refused with NOT_LOGIN\n"))
      << log.right(2000).constData();
  EXPECT_FALSE(log.contains(kKey));
  const double perRequest = double(log.size() - before) / flood;
  RecordProperty("agent_log_bytes_per_refused_request", QString::number(perRequest, 'f', 1).toStdString());
  EXPECT_LT(perRequest, 10) << log.right(2000).constData();
}

// What the other machine sends before it may use the API is read as a form
// wherever it may ask without the access check (its logins, the application
// state, the static files, no preset image): a large body is refused from
// its announced length or once past the form's bound, framing alike, and
// none of it is stored. Where the check comes first, it answers from the head.
TEST_F(ListDoor, TheOtherMachinesLargeBodiesAreNeverStored) {
  // Spool files are made in the temporary folder, unnamed or not.
  const SpoolFolder spool;
  const QByteArray multipart = "Content-Type: multipart/form-data; boundary=b0und\r\n";
  const QByteArray announced = multipart + "Content-Length: 150000000\r\n";
  const QByteArray chunked = multipart + "Transfer-Encoding: chunked\r\n";
  const QByteArray part = "--b0und\r\nContent-Disposition: form-data; name=\"fwFile\"; filename=\"fw.dat\"\r\n\r\n" +
                          QByteArray(65536, 'f');
  const struct {
    QByteArray target;
    QByteArray fields; // header lines about the body
    QByteArray body;   // its start: the rest never comes
    const char *answer;
  } rows[] = {
      {"/list?action=login&key=wrong", announced, part, "HTTP/1.1 413 "},
      {"/list?action=getappstate", announced, part, "HTTP/1.1 413 "},
      {"/index.html", announced, part, "HTTP/1.1 413 "},
      {"/ptz?action=getpresetimage&presetid=-1", announced, part, "HTTP/1.1 413 "},
      {"/list", announced, part, "HTTP/1.1 413 "},
      {"/list?action=login&key=wrong", chunked, "10000\r\n" + part, "HTTP/1.1 413 "},
      {"/index.html", chunked, "1;" + QByteArray(100000, 'e'), "HTTP/1.1 413 "},
      {"/list?action=getappstate", chunked, "1\r\nf\r\n0\r\nX-More: " + QByteArray(100000, 't'), "HTTP/1.1 431 "},
      {"/update?action=fwmanualupdate&filename=fw.dat", announced, part, "HTTP/1.1 200 "},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.target.toStdString() + (row.fields == chunked ? " chunked" : " announced"));
    int spooled = 0;
    const QByteArray reply = vuritest::onHandlerThread<QByteArray>(
        [&] {
          QTcpSocket socket;
          socket.bind(QHostAddress(QString::fromLatin1(kRemote)));
          socket.connectToHost(QHostAddress(QString::fromLatin1(kRemote)), WebWorld::get().server->port(0));
          socket.waitForConnected(10000);
          socket.write("POST " + row.target + " HTTP/1.1\r\nHost: 192.0.2.1:36680\r\n" + row.fields + "\r\n" + row.body);
          QByteArray all;
          QElapsedTimer clock;
          clock.start();
          while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < 20000) {
            spooled = std::max(spooled, spool.openFiles());
            socket.waitForReadyRead(10);
            all += socket.readAll();
          }
          return all + socket.readAll();
        },
        40000);
    EXPECT_TRUE(reply.startsWith(row.answer)) << reply.left(300).constData();
    EXPECT_TRUE(reply.contains("\r\nConnection: close\r\n")) << reply.left(300).constData();
    EXPECT_FALSE(reply.contains("\"Result\": true")) << reply.constData();
    EXPECT_EQ(spooled, 0);
  }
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
