// The pairing scanner on its fixed ports, inside the private network
// namespace: invitations from the connected manager's address and from a
// second address on the namespace's loopback, while paired and while not.
#include <QSignalSpy>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include "Scanner.h"
#include "TestSupport.h"
#include "testenv.h"

namespace {

// A manager's end on one loopback address: sends to the scanner's port and
// hears the answers to its own address on the answer port.
struct Peer {
  explicit Peer(const char *address) : host(address) {
    out.bind(host, 0);
    in.bind(host, Scanner::kAnswerPort, QUdpSocket::ShareAddress);
  }
  void send(const QByteArray &text) { out.writeDatagram(text, QHostAddress::LocalHost, Scanner::kListenPort); }
  // The next answer, empty when none comes.
  QByteArray answer() {
    if (!waitFor([&] { return in.hasPendingDatagrams(); }))
      return QByteArray();
    QByteArray datagram(int(in.pendingDatagramSize()), '\0');
    in.readDatagram(datagram.data(), datagram.size());
    return datagram;
  }
  QHostAddress host;
  QUdpSocket out, in;
};

QByteArray invitation(const QByteArray &token, const char *code, const char *installation) {
  return QByteArray("Vazozorode2ToRazoza2;Invite.2;") + token + ';' + QByteArray(code).toBase64() + ";4711;" +
         installation + ";x";
}

} // namespace

TEST(PairingScanner, InvitationsWhilePairedComeOnlyFromTheConnectedManager) {
  VURI_REQUIRE_NETNS();
  LogCapture log;
  Scanner scanner;
  scanner.setUuid("uuid-1");
  scanner.setAccessCode("2468");
  QSignalSpy invited(&scanner, &Scanner::connectWebSocket);
  Peer manager("127.0.0.1");
  Peer other("127.0.0.2");
  struct Case {
    const char *name;
    bool paired;
    Peer *from;
    const char *installation;
    const char *answer;  // nullptr: none, and no connection
  } cases[] = {
      {"unpaired, before the first camera information", false, &other, "uuid-1", nullptr},
      {"unpaired: anyone", false, &other, "uuid-1", "Free;"},
      {"another installation", false, &other, "uuid-2", nullptr},
      {"paired: the connected manager again", true, &manager, "uuid-1", "Free;"},
      {"paired: a second address", true, &other, "uuid-1", "Reject.1;Busy"},
  };
  int token = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.paired)
      scanner.onWebSocketConnected(QHostAddress("127.0.0.1"));
    else
      scanner.onWebSocketDisconnected();
    const QByteArray tag = "t" + QByteArray::number(++token);
    invited.clear();
    c.from->send(invitation(tag, "2468", c.installation));
    if (!c.answer) {
      // Unanswered: once the scanner has read it, the answer to an
      // invitation it takes is the first to come.
      ASSERT_TRUE(waitFor([&] { return log.contains(QString::fromLatin1(";Invite.2;" + tag + ";***;")); }));
      scanner.onFirstInfoCompleted();
      c.from->send(invitation("probe", "2468", "uuid-1"));
      EXPECT_EQ(c.from->answer(), "Razoza2ToVazozorode2;InviteAck.2;probe;Free;");
      EXPECT_EQ(invited.size(), 1);
      continue;
    }
    EXPECT_EQ(c.from->answer(), "Razoza2ToVazozorode2;InviteAck.2;" + tag + ";" + c.answer);
    if (QByteArray(c.answer) == "Free;") {
      ASSERT_EQ(invited.size(), 1);
      EXPECT_EQ(invited.first(), QVariantList({c.from->host.toString(), 4711, "2468", 2}));
    } else {
      EXPECT_TRUE(invited.isEmpty()) << "no connection";
    }
  }
}
