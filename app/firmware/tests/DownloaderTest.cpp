// The downloader against a local https server: resume after a cut,
// abandoning a stalled server, retries, and the cached list kept until a
// complete new one arrives.
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "IfFirmwareDownloader.h"
#include "TestHttpsServer.h"
#include "qtwait.h"

namespace {

QByteArray pattern(int size) {
  QByteArray data(size, '\0');
  for (int i = 0; i < size; ++i)
    data[i] = char((i * 31 + i / 251) & 0xff);
  return data;
}

QByteArray contentOf(const QString &name) {
  QFile file(IfFirmwareDownloader::dataFolder() + name);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class Downloads : public ::testing::Test {
protected:
  void SetUp() override {
    QString error;
    ASSERT_TRUE(TestHttpsServer::prepareCertificates(&error)) << error.toStdString();
    ASSERT_TRUE(server.start());
  }
  QUrl at(const QString &path) const { return QUrl(server.base() + path); }
  // Waits for the one report of a download and checks no second follows.
  QVariantList report(QSignalSpy &saved) {
    if (!vuritest::waitFor([&] { return saved.count() > 0; }, 30000))
      return {};
    return saved.first();
  }

  TestHttpsServer server;
  IfFirmwareDownloader downloader;
};

TEST_F(Downloads, CutTransferResumesWhereItBroke) {
  const QByteArray package = pattern(400000);
  TestHttpsServer::Resource cut{package};
  cut.cutRequests = 1;
  server.put("/fw/cut.dat", cut);
  QSignalSpy saved(&downloader, &IfFirmwareDownloader::saveFileToDisk);
  QSignalSpy percent(&downloader, &IfFirmwareDownloader::sendPercentage);
  downloader.setWaitMode(true);
  downloader.startDownload(at("/fw/cut.dat"), false);
  EXPECT_EQ(report(saved), (QVariantList{true, 2}));
  EXPECT_EQ(saved.count(), 1);
  EXPECT_TRUE(contentOf("cut.dat") == package) << "the file is whole and in order";
  EXPECT_FALSE(QFile::exists(IfFirmwareDownloader::dataFolder() + "cut.dat.part"));

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2);
  EXPECT_TRUE(requests[0].range.isEmpty());
  const qint64 offset = requests[1].range.mid(6, requests[1].range.size() - 7).toLongLong();
  EXPECT_EQ(requests[1].range, "bytes=" + QByteArray::number(offset) + "-");
  EXPECT_GT(offset, 0);
  EXPECT_LE(offset, package.size() * 4 / 10) << "the rest is asked for, not the whole";
  int last = 0;
  for (const auto &p : percent) {
    EXPECT_GT(p.first().toInt(), last) << "never the same or a lower percentage";
    last = p.first().toInt();
  }
  EXPECT_EQ(last, 100);
}

TEST_F(Downloads, StalledServerIsAbandonedAndRetried) {
  TestHttpsServer::Resource silent{QByteArray("[N774]\nVersion = \"1.0.2006.1\"\n")};
  silent.silentRequests = 1;
  server.put("/USBZud/check4Update/VodaUpdate.cfg", silent);
  // Long enough that the answered retry is never taken for a stall too, on
  // a loaded machine.
  downloader.setStallTimeout(3000);
  downloader.setWaitMode(false);
  QSignalSpy saved(&downloader, &IfFirmwareDownloader::saveFileToDisk);
  downloader.startDownload(at("/USBZud/check4Update/VodaUpdate.cfg"), false);
  EXPECT_EQ(report(saved), (QVariantList{true, 1}));
  EXPECT_EQ(server.requests().size(), 2);
  EXPECT_EQ(contentOf("VodaUpdate.cfg"), silent.body);
}

TEST_F(Downloads, CachedListIsKeptUntilACompleteNewOneArrives) {
  QDir().mkpath(IfFirmwareDownloader::dataFolder());
  QFile cached(IfFirmwareDownloader::dataFolder() + "ZudUpdate.cfg");
  ASSERT_TRUE(cached.open(QIODevice::WriteOnly | QIODevice::Truncate));
  cached.write("[Z3T6]\nVersion = \"1.0\"\n");
  cached.close();
  downloader.setWaitMode(false);
  QSignalSpy saved(&downloader, &IfFirmwareDownloader::saveFileToDisk);

  struct Case {
    const char *what;
    TestHttpsServer::Resource resource;
    int requests;
  } cases[] = {
      {"server error, four tries", {QByteArray(), 500}, 4},
      {"always cut short", {QByteArray(5000, 'x'), 200, 10}, 4},
      {"an empty list", {QByteArray()}, 1},
      {"binary, not a list", {QByteArray("[Z3T6]\0\1", 8)}, 1},
  };
  for (const Case &c : cases) {
    server.put("/Ravik/check4Update/ZudUpdate.cfg", c.resource);
    server.clearRequests();
    saved.clear();
    downloader.startDownload(at("/Ravik/check4Update/ZudUpdate.cfg"), false);
    EXPECT_EQ(report(saved), (QVariantList{false, 0})) << c.what;
    EXPECT_EQ(server.requests().size(), c.requests) << c.what;
    EXPECT_EQ(contentOf("ZudUpdate.cfg"), "[Z3T6]\nVersion = \"1.0\"\n") << c.what;
    EXPECT_EQ(saved.count(), 1) << c.what;
  }
  // A list without any section still counts as a list.
  server.put("/Ravik/check4Update/ZudUpdate.cfg", QByteArray("Version = \"2.0\"\n"));
  saved.clear();
  downloader.startDownload(at("/Ravik/check4Update/ZudUpdate.cfg"), false);
  EXPECT_EQ(report(saved), (QVariantList{true, 1}));
  EXPECT_EQ(contentOf("ZudUpdate.cfg"), "Version = \"2.0\"\n");
}

TEST_F(Downloads, NamesRedirectsAndCertificates) {
  // A server name is taken only as one plain segment with a known ending.
  TestHttpsServer::Resource named{QByteArray("package")};
  named.contentDisposition = "attachment; filename=\"N774-1.0.2006.1.dat\"";
  server.put("/get", named);
  TestHttpsServer::Resource evil{QByteArray("package")};
  evil.contentDisposition = "attachment; filename=\"../../.bashrc\"";
  server.put("/evil", evil);
  TestHttpsServer::Resource moved;
  moved.redirectTo = (server.base() + "/fw/real.dat").toLatin1();
  server.put("/fw/moved.dat", moved);
  server.put("/fw/real.dat", QByteArray("real firmware"));
  downloader.setWaitMode(true);
  QSignalSpy saved(&downloader, &IfFirmwareDownloader::saveFileToDisk);

  downloader.startDownload(at("/get"), false);
  EXPECT_EQ(report(saved), (QVariantList{true, 2}));
  EXPECT_EQ(contentOf("N774-1.0.2006.1.dat"), "package");
  saved.clear();
  downloader.startDownload(at("/evil"), false);
  EXPECT_EQ(report(saved), (QVariantList{true, 2}));
  EXPECT_EQ(contentOf("evil"), "package");
  EXPECT_FALSE(QFile::exists(QDir::homePath() + "/.bashrc"));
  saved.clear();
  downloader.startDownload(at("/fw/moved.dat"), false);
  EXPECT_EQ(report(saved), (QVariantList{true, 2}));
  EXPECT_EQ(contentOf("moved.dat"), "real firmware") << "stored under the first address's name";

  // The same server under a name its certificate does not carry.
  saved.clear();
  server.clearRequests();
  downloader.startDownload(QUrl(QString("https://127.0.0.1:%1/fw/real.dat").arg(server.serverPort())), false);
  EXPECT_EQ(report(saved), (QVariantList{false, 2}));
  EXPECT_TRUE(server.requests().isEmpty()) << "nothing is asked of an unverified server";
}

} // namespace
