#include "TestHttpsServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

namespace {

QTemporaryDir *certificateFolder() {
  static QTemporaryDir folder;
  return &folder;
}

bool run(const QStringList &arguments, QString *error) {
  QProcess openssl;
  openssl.setWorkingDirectory(certificateFolder()->path());
  openssl.start(QStringLiteral("openssl"), arguments);
  if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
    *error = QStringLiteral("openssl %1: %2").arg(arguments.join(' '), QString::fromLocal8Bit(openssl.readAllStandardError()));
    return false;
  }
  return true;
}

QByteArray readFile(const QString &name) {
  QFile file(certificateFolder()->filePath(name));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QSslCertificate serverCertificate;
QSslKey serverKey;

} // namespace

bool TestHttpsServer::prepareCertificates(QString *error) {
  if (!serverCertificate.isNull())
    return true;
  if (!certificateFolder()->isValid()) {
    *error = QStringLiteral("no temporary folder");
    return false;
  }
  QFile extensions(certificateFolder()->filePath(QStringLiteral("server.ext")));
  if (!extensions.open(QIODevice::WriteOnly))
    return false;
  extensions.write("subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n");
  extensions.close();
  if (!run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
            "-subj", "/CN=Razoza Test Authority"},
           error) ||
      !run({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr", "-subj",
            "/CN=localhost"},
           error) ||
      !run({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
            "server.pem", "-days", "2", "-extfile", "server.ext"},
           error))
    return false;
  serverCertificate = QSslCertificate(readFile(QStringLiteral("server.pem")));
  serverKey = QSslKey(readFile(QStringLiteral("server.key")), QSsl::Rsa);
  const QList<QSslCertificate> authority = QSslCertificate::fromData(readFile(QStringLiteral("ca.pem")));
  if (serverCertificate.isNull() || serverKey.isNull() || authority.isEmpty()) {
    *error = QStringLiteral("certificates not readable");
    return false;
  }
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  config.addCaCertificates(authority);
  QSslConfiguration::setDefaultConfiguration(config);
  return true;
}

TestHttpsServer::TestHttpsServer() = default;

bool TestHttpsServer::start() { return listen(QHostAddress::LocalHost, 0); }

QString TestHttpsServer::base() const { return QStringLiteral("https://localhost:%1").arg(serverPort()); }

void TestHttpsServer::put(const QString &path, const Resource &resource) {
  QMutexLocker locker(&lock);
  resources.insert(path, resource);
  served.remove(path);
}

QList<TestHttpsServer::Request> TestHttpsServer::requests() const {
  QMutexLocker locker(&lock);
  return seen;
}

void TestHttpsServer::clearRequests() {
  QMutexLocker locker(&lock);
  seen.clear();
}

void TestHttpsServer::incomingConnection(qintptr descriptor) {
  auto *socket = new QSslSocket(this);
  if (!socket->setSocketDescriptor(descriptor)) {
    delete socket;
    return;
  }
  socket->setLocalCertificate(serverCertificate);
  socket->setPrivateKey(serverKey);
  socket->setPeerVerifyMode(QSslSocket::VerifyNone);
  auto *head = new QByteArray;
  connect(socket, &QSslSocket::readyRead, this, [this, socket, head] {
    head->append(socket->readAll());
    if (!head->contains("\r\n\r\n"))
      return;
    const QByteArray request = *head;
    head->clear();
    answer(socket, request);
  });
  connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
  connect(socket, &QObject::destroyed, this, [head] { delete head; });
  socket->startServerEncryption();
}

void TestHttpsServer::answer(QSslSocket *socket, const QByteArray &head) {
  const QList<QByteArray> lines = head.split('\n');
  const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
  const QString target = QString::fromLatin1(first.value(1));
  QByteArray range;
  for (const QByteArray &line : lines)
    if (line.toLower().startsWith("range:"))
      range = line.mid(6).trimmed();
  const QString path = target.section(QLatin1Char('?'), 0, 0);
  Resource resource;
  bool known = false;
  int count = 0;
  {
    QMutexLocker locker(&lock);
    seen.append({target, range});
    known = resources.contains(path);
    resource = resources.value(path);
    count = served.value(path, 0);
    served[path] = count + 1;
  }
  if (known && count < resource.silentRequests)
    return; // the connection stays open and nothing comes
  QByteArray reply;
  auto send = [&](int status, const QByteArray &reason, const QByteArray &extra, const QByteArray &body,
                  qint64 length) {
    reply = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\nContent-Length: " +
            QByteArray::number(length) + "\r\nConnection: close\r\n" + extra + "\r\n" + body;
  };
  if (!known) {
    send(404, "Not Found", QByteArray(), "missing", 7);
  } else if (!resource.redirectTo.isEmpty()) {
    send(302, "Found", "Location: " + resource.redirectTo + "\r\n", QByteArray(), 0);
  } else if (resource.status != 200) {
    send(resource.status, "Error", QByteArray(), "error", 5);
  } else {
    QByteArray extra;
    if (!resource.contentDisposition.isEmpty())
      extra += "Content-Disposition: " + resource.contentDisposition + "\r\n";
    const QByteArray &body = resource.body;
    // A cut request gets the headers of its whole answer but only part of it.
    const double share = count < resource.cutRequests ? resource.cutFraction : 1.0;
    static const QRegularExpression from(QStringLiteral("^bytes=(\\d+)-$"));
    const QRegularExpressionMatch m = from.match(QString::fromLatin1(range));
    if (m.hasMatch() && m.captured(1).toLongLong() < body.size()) {
      const qint64 offset = m.captured(1).toLongLong();
      const QByteArray rest = body.mid(int(offset));
      extra += "Content-Range: bytes " + QByteArray::number(offset) + '-' + QByteArray::number(body.size() - 1) +
               '/' + QByteArray::number(body.size()) + "\r\n";
      send(206, "Partial Content", extra, rest.left(int(rest.size() * share)), rest.size());
    } else {
      send(200, "OK", extra, body.left(int(body.size() * share)), body.size());
    }
  }
  socket->write(reply);
  // Leaves once everything written has gone out; a cut body thus breaks
  // off after the part that was sent.
  socket->disconnectFromHost();
}
