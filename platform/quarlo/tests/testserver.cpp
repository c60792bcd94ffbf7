#include "testserver.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTimer>
#include <quarlo/httpconnectionhandlerpool.h>
#include <quarlo/httplistener.h>
#include <quarlo/httprequest.h>
#include <quarlo/httprequesthandler.h>
#include <quarlo/httpresponse.h>
#include <quarlo/httpsessionstore.h>
#include <quarlo/staticfilecontroller.h>

namespace {

QMutex logMutex;
QStringList logLines;

void captureMessage(QtMsgType, const QMessageLogContext &, const QString &message) {
  QMutexLocker lock(&logMutex);
  logLines << message;
}

QJsonObject toJson(const QMultiMap<QByteArray, QByteArray> &map) {
  QJsonObject object;
  for (auto it = map.cbegin(); it != map.cend(); ++it)
    object.insert(QString::fromUtf8(it.key()), QString::fromUtf8(it.value()));
  return object;
}

// Answers the test paths; everything else goes to the static files.
class TestHandler : public quarlo::HttpRequestHandler {
public:
  TestHandler(TestServer *server, QSettings *sessions, QSettings *docroot)
      : server(server), sessionStore(sessions, this), files(docroot, this) {}

  void serviceNotice(const QString &notice) override { notices << notice; }

  // "refuse=1" in the query refuses a request from its head, "refuse=WORD"
  // too, marked as a refusal with WORD; "/upload" takes its body as an
  // upload, every other path as a form.
  Body admitHead(quarlo::HttpRequest &request, quarlo::HttpResponse &response) override {
    const QByteArray refuse = request.getParameter("refuse");
    if (refuse.isEmpty())
      return request.getPath() == "/upload" ? Body::Upload : Body::Form;
    response.setStatus(403, "refused");
    response.write("refused from the head", true);
    if (refuse != "1")
      response.markRefusal(refuse);
    return Body::Refused;
  }

  void service(quarlo::HttpRequest &request, quarlo::HttpResponse &response) override {
    if (request.getParameter("gate") == "1") {
      server->gateEntered.release();
      server->gateRelease.tryAcquire(1, 10000);
    }
    const QByteArray path = request.getPath();
    if (path == "/echo") {
      QJsonObject cookies;
      const auto cookieMap = request.getCookieMap();
      for (auto it = cookieMap.cbegin(); it != cookieMap.cend(); ++it)
        cookies.insert(QString::fromUtf8(it.key()), QString::fromUtf8(it.value()));
      const QJsonObject reply{{"method", QString::fromUtf8(request.getMethod())},
                              {"path", QString::fromUtf8(path)},
                              {"raw", QString::fromUtf8(request.getRawPath())},
                              {"version", QString::fromUtf8(request.getVersion())},
                              {"params", toJson(request.getParameterMap())},
                              {"cookies", cookies},
                              {"agent", QString::fromUtf8(request.getHeader("user-agent"))},
                              {"body", QString::fromUtf8(request.getBody())},
                              {"uploaded", request.getUploadedFile("fwFile") != nullptr},
                              {"peer", request.getPeerAddress().toString()}};
      response.setHeader("Content-Type", "application/json");
      response.write(QJsonDocument(reply).toJson(QJsonDocument::Compact));
    } else if (path == "/upload") {
      QTemporaryFile *file = request.getUploadedFile("fwFile");
      const QByteArray data = file ? file->readAll() : QByteArray();
      const QJsonObject reply{
          {"filename", QString::fromUtf8(request.getParameter("fwFile"))},
          {"note", QString::fromUtf8(request.getParameter("note"))},
          {"size", data.size()},
          {"sha256", QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex())},
          {"notices", notices.join(',')}};
      notices.clear();
      response.write(QJsonDocument(reply).toJson(QJsonDocument::Compact));
    } else if (path == "/chunked") {
      response.write("first,");
      response.write("second");
    } else if (path == "/big") {
      const int size = request.getParameter("size").toInt();
      response.setHeader("Content-Length", size);
      const QByteArray part(65536, 'x');
      for (int sent = 0; sent < size; sent += part.size())
        response.write(part.left(size - sent), sent + part.size() >= size);
    } else if (path == "/empty") {
    } else if (path == "/block") {
      server->blockEntered.release();
      server->blockRelease.tryAcquire(1, 10000);
      response.write("released", true);
    } else if (path == "/nested") {
      // A handler may wait for an answer in a nested event loop.
      QEventLoop loop;
      QTimer::singleShot(50, &loop, &QEventLoop::quit);
      loop.exec();
      response.write("nested", true);
    } else if (path == "/later") {
      server->laterEntered.release();
      response.sendAfter(request.getParameter("ms").toInt());
      response.write("later", true);
    } else if (path == "/session") {
      quarlo::HttpSession session = sessionStore.getSession(request, response);
      const int visits = session.get("visits").toInt() + 1;
      session.set("visits", visits);
      response.write(QByteArray::number(visits), true);
    } else {
      files.service(request, response);
    }
  }

private:
  TestServer *server;
  quarlo::HttpSessionStore sessionStore;
  quarlo::StaticFileController files;
  // Notices arrive on the thread of the request they belong to.
  QStringList notices;
};

void writeFile(const QString &path, const QByteArray &data) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write(data);
}

} // namespace

TestServer::TestServer(const QVariantMap &listener, const QVariantMap &docroot) {
  {
    QMutexLocker lock(&logMutex);
    logLines.clear();
  }
  qInstallMessageHandler(captureMessage);
  writeFile(dir.path() + "/docroot/index.html", "<html>home</html>");
  writeFile(dir.path() + "/docroot/style.css", "body{}");
  writeFile(dir.path() + "/docroot/data.json", "{}");
  writeFile(dir.path() + "/docroot/notes.txt", "plain");
  writeFile(dir.path() + "/docroot/archive.bin", "bin");
  writeFile(dir.path() + "/docroot/sub/page.htm", "<p>sub</p>");
  writeFile(dir.path() + "/secret.txt", "top secret");

  const QString ini = dir.path() + "/httpSettings.ini";
  {
    QSettings settings(ini, QSettings::IniFormat);
    settings.beginGroup("listener");
    settings.setValue("host", "127.0.0.1");
    settings.setValue("httpPort", 0);
    settings.setValue("readTimeout", 3000);
    for (auto it = listener.cbegin(); it != listener.cend(); ++it)
      settings.setValue(it.key(), it.value());
    settings.endGroup();
    settings.beginGroup("docroot");
    settings.setValue("path", "docroot");
    for (auto it = docroot.cbegin(); it != docroot.cend(); ++it)
      settings.setValue(it.key(), it.value());
    settings.endGroup();
  }

  QSemaphore ready;
  thread = QThread::create([this, ini, &ready] {
    QSettings sessions(ini, QSettings::IniFormat);
    sessions.beginGroup("sessions");
    QSettings files(ini, QSettings::IniFormat);
    files.beginGroup("docroot");
    TestHandler handler(this, &sessions, &files);
    QSettings listenerSettings(ini, QSettings::IniFormat);
    listenerSettings.beginGroup("listener");
    quarlo::HttpListener plain(&listenerSettings, &handler, nullptr, 0);
    quarlo::HttpListener secure(&listenerSettings, &handler, nullptr, 1);
    plainListener = &plain;
    ports[0] = plain.serverPort();
    ports[1] = secure.serverPort();
    tls = secure.pool()->isTlsEnabled();
    ready.release();
    QEventLoop loop;
    loop.exec(); // until TestServer's destructor calls exit()
  });
  thread->start();
  ready.acquire();
}

TestServer::~TestServer() {
  blockRelease.release(100);
  gateRelease.release(100);
  thread->exit();
  thread->wait();
  delete thread;
  qInstallMessageHandler(nullptr);
}

int TestServer::handlerCount() const { return plainListener->pool()->handlerCount(); }

QStringList TestServer::messages() const {
  QMutexLocker lock(&logMutex);
  return logLines;
}

QByteArray rawExchange(quint16 port, const QByteArray &request, int timeoutMs) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port);
  if (!socket.waitForConnected(timeoutMs))
    return QByteArray();
  socket.write(request);
  QByteArray reply;
  QElapsedTimer clock;
  clock.start();
  while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < timeoutMs) {
    socket.waitForReadyRead(int(qMax<qint64>(1, timeoutMs - clock.elapsed())));
    reply += socket.readAll();
  }
  reply += socket.readAll();
  return reply;
}

bool makeCertificate(const QString &folder) {
  QProcess openssl;
  openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                            "/CN=localhost", "-keyout", folder + "/key.pem", "-out", folder + "/cert.pem"});
  return openssl.waitForFinished(30000) && openssl.exitCode() == 0;
}

QByteArray curl(const QStringList &args, int timeoutMs) {
  QProcess process;
  process.start("curl", QStringList{"-s", "--max-time", QString::number(timeoutMs / 1000)} + args);
  if (!process.waitForFinished(timeoutMs + 2000))
    return QByteArray();
  return process.readAllStandardOutput();
}

QByteArray bodyOf(const QByteArray &response) {
  const int end = response.indexOf("\r\n\r\n");
  return end < 0 ? QByteArray() : response.mid(end + 4);
}
