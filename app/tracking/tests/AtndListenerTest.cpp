// The ATND1061 notice listener inside the private network namespace: only
// the microphone's own datagrams are handed on, and a group that is none
// is refused.
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTimer>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include "AtndMulticastListener.h"
#include "qtwait.h"
#include "testenv.h"

namespace {

int freeUdpPort() {
  QUdpSocket probe;
  probe.bind(QHostAddress(QHostAddress::LocalHost), 0);
  return probe.localPort();
}

TEST(AtndMulticastListener, HandsOnTheMicrophonesNoticesOnly) {
  VURI_REQUIRE_NETNS();
  // A group and port of this test alone: tests of the run share the namespace.
  const QString group = QStringLiteral("239.254.%1.%2")
                            .arg(QRandomGenerator::global()->bounded(1, 255))
                            .arg(QRandomGenerator::global()->bounded(1, 255));
  const int port = freeUdpPort();
  AtndMulticastListener listener;
  QStringList texts;
  QObject::connect(&listener, &AtndMulticastListener::message, [&](const QString &t) { texts << t; });
  listener.join(group, port, QStringLiteral("127.0.0.2"));
  ASSERT_TRUE(listener.isJoined());

  // Both send until the microphone has been heard; the stranger first each time.
  QUdpSocket stranger, microphone;
  ASSERT_TRUE(stranger.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
  ASSERT_TRUE(microphone.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
  QTimer sender;
  QObject::connect(&sender, &QTimer::timeout, [&] {
    stranger.writeDatagram("forged MD camera_control_notice 1,1,0,0,7 \r", QHostAddress(group), port);
    microphone.writeDatagram("real MD camera_control_notice 1,1,0,0,2 \r", QHostAddress(group), port);
  });
  sender.start(100);
  EXPECT_TRUE(vuritest::waitFor([&] { return texts.size() >= 3; }, 30000));
  sender.stop();
  for (const QString &t : texts)
    EXPECT_TRUE(t.startsWith("real ")) << t.toStdString();

  QSignalSpy failed(&listener, &AtndMulticastListener::failed);
  listener.join(QStringLiteral("10.1.2.3"), port, QStringLiteral("127.0.0.2"));
  EXPECT_TRUE(failed.wait(30000));
  EXPECT_FALSE(listener.isJoined());
  listener.join(group, 0, QStringLiteral("127.0.0.2"));
  EXPECT_TRUE(failed.wait(30000));
  EXPECT_FALSE(listener.isJoined());
}

} // namespace
