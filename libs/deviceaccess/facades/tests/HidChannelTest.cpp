// The option request texts, the parsing of option replies and the
// reassembly of chunked transfers.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "ChunkedHidTransfer.h"
#include "HidOptionJson.h"

namespace {

TEST(HidOptionJson, ValidRequestsKeepTheDeviceWireText) {
  EXPECT_EQ(HidOptionJson::stringWrite("net_ipv4", "192.168.1.5"),
            R"({"optName":"net_ipv4","optData":"192.168.1.5"})");
  EXPECT_EQ(HidOptionJson::bareWrite("sys_keep_ip_en", "1"),
            R"({"optName":"sys_keep_ip_en","optData":1})");
  EXPECT_EQ(HidOptionJson::bareWrite("keystone", "[1,-2,3]"),
            R"({"optName":"keystone","optData":[1,-2,3]})");
  EXPECT_EQ(HidOptionJson::bareWrite("keystone", "[1, 2]"),
            R"({"optName":"keystone","optData":[1,2]})");
  EXPECT_EQ(HidOptionJson::read("net_mac"), R"({"optName":"net_mac"})");
}

TEST(HidOptionJson, OutsideTextCannotChangeTheRequestShape) {
  const QByteArray written =
      HidOptionJson::stringWrite("net_dns", R"(8.8.8.8","sys_close_func":"1)");
  const QJsonObject parsed = QJsonDocument::fromJson(written).object();
  EXPECT_EQ(parsed.keys(), QStringList({"optData", "optName"}));
  EXPECT_EQ(parsed["optData"].toString(), R"(8.8.8.8","sys_close_func":"1)");
  EXPECT_EQ(QJsonDocument::fromJson(HidOptionJson::read(R"(a"}\)")).object()["optName"]
                .toString(),
            R"(a"}\)");

  for (const char *notBare : {"1,\"x\":2", "abc", "[1,\"a\"]", "[1.5]", "{}", ""})
    EXPECT_TRUE(HidOptionJson::bareWrite("net_mode", notBare).isEmpty()) << notBare;
  EXPECT_TRUE(HidOptionJson::stringWrite("name", QString(600, 'x')).isEmpty())
      << "longer than the request buffer";
}

TEST(HidOptionJson, RepliesAreTakenApartOrRefused) {
  struct Case {
    const char *text;
    bool intOk;
    int number;
    bool textOk;
    const char *value;
    bool written;
    const char *whole;  // the value read whole; refused when textOk is false
  };
  const Case cases[] = {
      {R"({"net_mode":2})", true, 2, true, "2", true, "2}"},
      {R"({"net_ipv4":"10.0.0.1"})", false, 0, true, "\"10.0.0.1\"", true, "\"10.0.0.1\"}"},
      {R"({"keystone":[1,2]})", false, 0, true, "[1,2]", true, "[1,2]}"},
      {R"({"net_mode":"ERROR"})", false, 0, false, "", false, ""},
      {R"({"net_mode":"error: busy"})", false, 0, false, "", false, ""},
      {R"({"net_mode":"OK"})", false, 0, true, "\"OK\"", true, "\"OK\"}"},
      {"", false, 0, false, "", false, ""},
      {"{\"net_mo", false, 0, false, "", false, ""},
      // A JSON object value: the text read loses its braces, the whole value
      // keeps them and parses once the key is put back in front.
      {R"({"ado_coord":{"spkphone0":{"x":1,"y":-2}}})", false, 0, true,
       R"({"spkphone0":{"x":1,"y":-2)", true, R"({"spkphone0":{"x":1,"y":-2}}})"},
  };
  for (const Case &c : cases) {
    int number = -99;
    QString value = "untouched";
    EXPECT_EQ(HidOptionJson::intValue(c.text, &number), c.intOk) << c.text;
    EXPECT_EQ(number, c.intOk ? c.number : -99) << c.text;
    EXPECT_EQ(HidOptionJson::textValue(c.text, &value), c.textOk) << c.text;
    EXPECT_EQ(value, c.textOk ? QString(c.value) : QString("untouched")) << c.text;
    EXPECT_EQ(HidOptionJson::writeAccepted(c.text), c.written) << c.text;
    QString whole = "untouched";
    EXPECT_EQ(HidOptionJson::wholeValue(c.text, &whole), c.textOk) << c.text;
    EXPECT_EQ(whole, c.textOk ? QString(c.whole) : QString("untouched")) << c.text;
  }
  const QJsonObject report =
      QJsonDocument::fromJson("{\"v\":" + QByteArray(cases[8].whole)).object();
  EXPECT_EQ(report["v"].toObject().keys(), QStringList({"spkphone0"}));

  // A reply that fills the whole buffer has no terminating zero.
  unsigned char full[8] = {0xF2, 'a', 'b', 'c', 'd', 'e', 'f', 'g'};
  EXPECT_EQ(HidOptionJson::replyText(full, sizeof full), "abcdefg");
}

// One chunk as the device sends it after the report id.
QByteArray chunk(int tag, int sequence, int total, const QByteArray &data, int length = -1) {
  QByteArray reply(ChunkedHidTransfer::kReplySize, '\0');
  if (length < 0)
    length = data.size();
  const int fields[] = {sequence, total, length};
  reply[0] = char(tag);
  for (int i = 0; i < 3; ++i) {
    reply[1 + 2 * i] = char(fields[i] & 0xFF);
    reply[2 + 2 * i] = char(fields[i] >> 8);
  }
  reply.replace(7, data.size(), data);
  return reply;
}

using Step = ChunkedHidTransfer::SequencedAssembler::Step;

struct Transfer {
  const char *name;
  QList<QByteArray> replies;
  Step last;
  QByteArray data;
  QString note;
};

TEST(ChunkedHidTransfer, SequencedChunksAreAssembledOrRefused) {
  const QByteArray a(504, 'a'), b("bb"), c("c");
  const Transfer transfers[] = {
      {"in order", {chunk(20, 1, 3, a), chunk(20, 2, 3, b), chunk(20, 3, 3, c)},
       Step::Complete, a + b + c, {}},
      {"restarted", {chunk(20, 1, 2, b), chunk(20, 1, 2, c), chunk(20, 2, 2, a)},
       Step::Complete, c + a, {}},
      {"out of order", {chunk(20, 1, 3, b), chunk(20, 3, 3, c)},
       Step::Failed, {}, "img data error no = 3 index =2"},
      {"device error", {chunk(20, 0xEEEE, 3, b)}, Step::Failed, {}, "img rev 0xeeee error"},
      {"too long", {chunk(20, 1, 2, b, 505)}, Step::Failed, {}, "img data error no = 1 index =1"},
      {"beyond the total", {chunk(20, 3, 2, b)}, Step::Failed, {}, "img data error no = 3 index =1"},
      {"foreign tag counts", {chunk(20, 1, 3, b), chunk(7, 1, 1, c), chunk(20, 2, 3, c)},
       Step::Failed, {}, "img data error no = 2 index =3"},
  };
  for (const Transfer &t : transfers) {
    ChunkedHidTransfer::SequencedAssembler assembler(20);
    Step step = Step::NeedMore;
    for (const QByteArray &reply : t.replies)
      step = assembler.take(reinterpret_cast<const unsigned char *>(reply.constData()),
                            reply.size());
    EXPECT_EQ(step, t.last) << t.name;
    if (t.last == Step::Complete)
      EXPECT_EQ(assembler.data(), t.data) << t.name;
    else
      EXPECT_EQ(assembler.note(), t.note) << t.name;
  }

  ChunkedHidTransfer::SequencedAssembler wide(18);
  const QByteArray foreign = chunk(9, 1, 1, "x");
  EXPECT_EQ(wide.take(reinterpret_cast<const unsigned char *>(foreign.constData()),
                      foreign.size()),
            Step::NeedMore);
  EXPECT_EQ(wide.note(), "report error cmdtag 0x9 data 1 0 1");
}

}  // namespace
