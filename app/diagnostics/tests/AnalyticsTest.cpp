#include "BigData.h"
#include "FakeHttpSink.h"
#include "GoogleAnalytic.h"

#include "qtwait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

using vuritest::waitFor;

class AnalyticsTest : public ::testing::Test {
protected:
  void SetUp() override {
    QSettings settings(BigData::settingsPath(), QSettings::IniFormat);
    settings.setValue("Collect/ServerUrl", QString::fromLatin1(sink.url()));
    settings.sync();
    analytics->setCollectEnable(1);
  }
  void TearDown() override { analytics->setCollectEnable(0); }

  // The params of the one GA4 event that reaches the sink.
  QJsonObject eventParams() {
    if (!waitFor([&] { return !sink.requests.isEmpty(); }))
      return {};
    const QJsonObject body = QJsonDocument::fromJson(sink.requests.takeFirst().body).object();
    return body["events"].toArray().first().toObject()["params"].toObject();
  }

  FakeHttpSink sink;
  BigData *analytics = BigData::getInstance();
};

TEST_F(AnalyticsTest, NothingIsSentWithoutConsentAndConsentIsStored) {
  analytics->setCollectEnable(0);
  for (int command : {int(BigData::Program_start), int(BigData::Page_Setting),
                      int(BigData::Program_UserProcessEvent)})
    analytics->receiveCommand(command, "camera", "load", "RH61", "1", "2", "x", -1);
  waitFor([] { return false; }, 300);
  EXPECT_TRUE(sink.requests.isEmpty());
  EXPECT_EQ(QSettings(BigData::settingsPath(), QSettings::IniFormat).value("Collect/Enable").toString(), "0");

  analytics->setCollectEnable(1);
  EXPECT_EQ(QSettings(BigData::settingsPath(), QSettings::IniFormat).value("Collect/Enable").toString(), "1");
  analytics->receiveCommand(BigData::Program_UserProcessEvent, "camera", "load", "RH61", "1", "2", "x", -1);
  EXPECT_TRUE(waitFor([&] { return sink.requests.size() == 1; }));
}

TEST_F(AnalyticsTest, EventsAreRewrittenByCategory) {
  struct Case {
    const char *category;
    QVariant data2, data3;
    const char *action, *label;
  } cases[] = {
      {"camera", "preset point load", "RH61", "preset point load", "label"},
      {"Device Model", "RH61", -1, "RH61", "label"},
      {"setpreset", "cam1", 3, "Preset=3", "DeviceID=cam1"},
      {"sethotkey", "1", -1, "enable=1", "label"},
      {"startvc", "10.0.0.2", -1, "ip=10.0.0.2", "label"},
      {"Firmware Update", "cam1", "RH61", "RH61", "DeviceID=cam1"},
      {"Tracking Mode", "cam1", 3, "Preset Framing", "DeviceID=cam1"},
      {"Tracking Mode", "cam1", 16, "Smart Compostion", "DeviceID=cam1"},
      {"Tracking Mode", "cam1", 9, "cam1", "DeviceID=cam1"},
      {"Framing Speed", "cam1", 1, "High", "DeviceID=cam1"},
      {"Framing Speed", "cam1", 4, "cam1", "DeviceID=cam1"},
      {"Image Mirror", "cam1", 1, "On", "DeviceID=cam1"},
  };
  for (const Case &c : cases) {
    analytics->receiveCommand(BigData::Program_UserProcessEvent, c.category, c.data2, c.data3, "SN1", "FW1",
                              "label", -1);
    const QJsonObject params = eventParams();
    EXPECT_EQ(params["EC"].toString(), c.category);
    EXPECT_EQ(params["EA"].toString(), c.action) << c.category;
    EXPECT_EQ(params["EL"].toString(), c.label) << c.category;
    EXPECT_EQ(params["DevType"].toString(), c.data3.toString()) << c.category;
  }
}

TEST_F(AnalyticsTest, EventBodyIsValidJsonWithEscapedValuesAndTheServiceIds) {
  const QString label = QString::fromUtf8("say \"hi\" \\ ünïcode");
  analytics->receiveCommand(BigData::Program_UserProcessEvent, "system", "Start", "RH61", "SN1", "FW1", label, -1);
  ASSERT_TRUE(waitFor([&] { return !sink.requests.isEmpty(); }));
  const FakeHttpSink::Request request = sink.requests.first();
  EXPECT_TRUE(request.requestLine.startsWith("POST /mp/collect?measurement_id=G-7TKV4XNPZD&api_secret="));
  EXPECT_TRUE(request.head.toLower().contains("content-type: application/json"));
  EXPECT_TRUE(request.body.startsWith("{\"client_id\":\"Razoza2\",\"user_id\":\"Razoza2\",\"events\":[{"));
  const QJsonObject params = eventParams();
  EXPECT_EQ(params["EL"].toString(), label);
  EXPECT_EQ(params["SN"].toString(), "SN1");
  EXPECT_EQ(params["FWVer"].toString(), "FW1");
  EXPECT_EQ(params.keys().size(), 8);
}

TEST_F(AnalyticsTest, PageViewsArePostedAsForms) {
  analytics->receiveCommand(BigData::Page_Audio, "");
  analytics->receiveCommand(BigData::Program_start);
  ASSERT_TRUE(waitFor([&] { return sink.requests.size() == 2; }));
  // Two posts may reach the server in either order.
  QUrlQuery audio, start;
  for (const auto &request : sink.requests) {
    EXPECT_TRUE(request.requestLine.startsWith("POST /collect "));
    const QUrlQuery form(QString::fromUtf8(request.body));
    (form.queryItemValue("dp") == "Audio" ? audio : start) = form;
  }
  EXPECT_EQ(audio.queryItemValue("t"), "pageview");
  EXPECT_EQ(audio.queryItemValue("dp"), "Audio");
  EXPECT_EQ(audio.queryItemValue("tid"), "UA-31946072-4");
  EXPECT_FALSE(audio.hasQueryItem("ua"));
  EXPECT_FALSE(audio.hasQueryItem("sc"));
  EXPECT_TRUE(start.queryItemValue("dp", QUrl::FullyDecoded).startsWith("MainPage?Country="));
  EXPECT_EQ(start.queryItemValue("dt"), "MainPage");
  EXPECT_EQ(start.queryItemValue("sc"), "start");
  EXPECT_EQ(start.queryItemValue("cid"), BigData::getUserId());
}

TEST(AnalyticsServer, OnlyHttpsOrLoopbackServersAreUsed) {
  const struct {
    const char *url;
    bool allowed;
  } cases[] = {{"https://analytics.example", true}, {"http://127.0.0.1:8080", true},
               {"http://localhost:1", true},       {"http://[::1]:1", true},
               {"http://analytics.example", false}, {"ftp://127.0.0.1", false},
               {"", false},                         {"analytics.example", false}};
  for (const auto &c : cases)
    EXPECT_EQ(GoogleAnalytic::isAllowedServer(QUrl(c.url)), c.allowed) << c.url;

  GoogleAnalytic analytic;
  EXPECT_FALSE(analytic.sendEventGA4("a", "b", "c", "d", "e", "f", "g"));
  EXPECT_FALSE(analytic.sendPage("p", "p", "en", ""));
}

} // namespace
