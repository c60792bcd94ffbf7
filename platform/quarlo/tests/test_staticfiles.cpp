// The static-file handler: content types, caching headers, and the document
// root as a hard boundary.
#include <gtest/gtest.h>

#include <QFile>

#include "testserver.h"

namespace {

QByteArray header(const QByteArray &response, const QByteArray &name) {
  for (const QByteArray &line : response.left(response.indexOf("\r\n\r\n")).split('\n'))
    if (line.toLower().startsWith(name.toLower() + ':'))
      return line.mid(name.size() + 1).trimmed();
  return QByteArray();
}

QByteArray get(const TestServer &server, const QByteArray &target) {
  return rawExchange(server.port(), "GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
}

} // namespace

TEST(StaticFiles, ServesFilesWithTheirContentTypes) {
  TestServer server({}, {{"encoding", "ISO-8859-1"}, {"maxAge", 30000}});
  const struct {
    const char *target;
    const char *type;
    const char *body;
  } cases[] = {
      {"/index.html", "text/html; charset=ISO-8859-1", "<html>home</html>"},
      {"/", "text/html; charset=ISO-8859-1", "<html>home</html>"},
      {"/sub/page.htm", "text/html; charset=ISO-8859-1", "<p>sub</p>"},
      {"/style.css", "text/css", "body{}"},
      {"/data.json", "application/json", "{}"},
      {"/notes.txt", "text/plain; charset=ISO-8859-1", "plain"},
      {"/archive.bin", "", "bin"},
  };
  for (const auto &c : cases) {
    const QByteArray reply = get(server, c.target);
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 200 OK\r\n")) << c.target;
    EXPECT_EQ(header(reply, "Content-Type"), QByteArray(c.type)) << c.target;
    EXPECT_EQ(header(reply, "Cache-Control"), QByteArray("max-age=30")) << c.target;
    EXPECT_EQ(bodyOf(reply), QByteArray(c.body)) << c.target;
  }
  EXPECT_TRUE(server.messages().contains(
      "[agent]StaticFileController: unknown MIME type for filename 'archive.bin'"));
  EXPECT_TRUE(get(server, "/missing.html").startsWith("HTTP/1.1 404 "));
  EXPECT_TRUE(get(server, "/sub").startsWith("HTTP/1.1 404 ")); // no index.html, no listing
  // The suffix test is case-sensitive.
  QFile::copy(server.docroot() + "/style.css", server.docroot() + "/upper.CSS");
  EXPECT_EQ(header(get(server, "/upper.CSS"), "Content-Type"), QByteArray());
}

TEST(StaticFiles, LargeFileStreamsWhole) {
  TestServer server({}, {{"maxCachedFileSize", 1000}});
  QByteArray data;
  for (int i = 0; i < 50000; ++i)
    data += QByteArray::number(i) + ',';
  QFile file(server.docroot() + "/big.txt");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(data);
  file.close();
  const QByteArray reply = get(server, "/big.txt");
  EXPECT_EQ(header(reply, "Content-Length").toInt(), data.size());
  EXPECT_EQ(bodyOf(reply), data);
}

TEST(StaticFiles, NothingOutsideTheDocumentRootIsServed) {
  TestServer server;
  ASSERT_TRUE(QFile::link(server.folder() + "/secret.txt", server.docroot() + "/escape.txt"));
  ASSERT_TRUE(QFile::link(server.folder(), server.docroot() + "/up"));
  ASSERT_TRUE(QFile::link(server.docroot() + "/notes.txt", server.docroot() + "/inside.txt"));
  const char *attempts[] = {
      "/../secret.txt",
      "/sub/../../secret.txt",
      "/%2e%2e/secret.txt",
      "/%2E%2E%2Fsecret.txt",
      "/sub/%2e%2e/%2e%2e/secret.txt",
      "/..%2fsecret.txt",
      "/..",
      "/escape.txt",
      "/up/secret.txt",
      "/notes.txt%00.png",
      "/%00",
      "/..%5csecret.txt",
      "//..//secret.txt",
  };
  for (const char *target : attempts) {
    const QByteArray reply = get(server, target);
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 403 ") || reply.startsWith("HTTP/1.1 404 ") ||
                reply.startsWith("HTTP/1.1 400 "))
        << target << " -> " << reply.left(40).constData();
    EXPECT_FALSE(reply.contains("top secret")) << target;
  }
  // A link that stays inside the root is fine.
  EXPECT_EQ(bodyOf(get(server, "/inside.txt")), QByteArray("plain"));
}
