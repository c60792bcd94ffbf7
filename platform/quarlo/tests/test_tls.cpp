// Listener 1: TLS from PEM files made at test time, and plain HTTP when the
// files are missing.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "testserver.h"

TEST(HttpTls, SecondListenerServesTls12OrLater) {
  QTemporaryDir keys;
  ASSERT_TRUE(makeCertificate(keys.path()));
  // Relative file names are taken from the settings file's folder.
  TestServer server({{"sslKeyFile", keys.path() + "/key.pem"}, {"sslCertFile", keys.path() + "/cert.pem"}});
  ASSERT_TRUE(server.tlsEnabled());
  ASSERT_NE(server.port(1), 0);
  const QString base = QString("https://127.0.0.1:%1").arg(server.port(1));
  EXPECT_EQ(curl({"-k", base + "/notes.txt"}), QByteArray("plain"));
  EXPECT_EQ(curl({"-k", "--tls-max", "1.2", base + "/notes.txt"}), QByteArray("plain"));
  // A held answer stays with its TLS session.
  EXPECT_EQ(curl({"-k", base + "/later?ms=100"}), QByteArray("later"));
  EXPECT_EQ(curl({"-k", "--tls-max", "1.1", base + "/notes.txt"}), QByteArray());
  // Plain HTTP to the TLS port gets nothing useful.
  EXPECT_FALSE(curl({QString("http://127.0.0.1:%1/notes.txt").arg(server.port(1))}).contains("plain"));
  const QStringList messages = server.messages();
  EXPECT_TRUE(messages.contains("[agent]HttpConnectionHandlerPool: SSL settings loaded"));
  EXPECT_TRUE(messages.filter(QRegExp("^SSL build library:")).size() == 1);
  EXPECT_TRUE(messages.filter(QRegExp("^SSL support: true")).size() == 1);
  EXPECT_TRUE(messages.filter(QRegExp("^SSL library:")).size() == 1);
}

TEST(HttpTls, MissingFilesLeavePlainHttpOnASystemChosenPort) {
  TestServer server({{"sslKeyFile", "nokey.pem"}, {"sslCertFile", "nocert.pem"}});
  EXPECT_FALSE(server.tlsEnabled());
  ASSERT_NE(server.port(1), 0); // no "httpsPort": the system picks one
  EXPECT_EQ(curl({QString("http://127.0.0.1:%1/notes.txt").arg(server.port(1))}), QByteArray("plain"));
  EXPECT_TRUE(server.messages().contains(
      "HttpConnectionHandlerPool: cannot open sslCertFile " + server.folder() + "/nocert.pem"));
}

TEST(HttpListener, PortInUseIsReportedAndTheOtherListenerRuns) {
  TestServer first;
  TestServer second({{"httpPort", first.port()}});
  EXPECT_EQ(second.port(0), 0);
  EXPECT_NE(second.port(1), 0);
  EXPECT_FALSE(second.messages().filter(QRegExp("^HttpListener: Cannot bind on port \\d+: ")).isEmpty());
  EXPECT_EQ(curl({QString("http://127.0.0.1:%1/notes.txt").arg(second.port(1))}), QByteArray("plain"));
}
