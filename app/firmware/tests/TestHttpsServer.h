#pragma once

// A small https server for the download tests: serves files from memory
// with Range support and can misbehave on request (cut a body short, stay
// silent, redirect). Its certificate is signed by a test authority made at
// start-up with openssl, which the test process then trusts.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>

class TestHttpsServer : public QTcpServer {
  Q_OBJECT
public:
  struct Resource {
    QByteArray body;
    int status = 200;
    // The first cutRequests requests get the headers of the whole body but
    // only cutFraction of it, then the connection closes.
    int cutRequests = 0;
    double cutFraction = 0.4;
    // The first silentRequests requests get no answer at all.
    int silentRequests = 0;
    QByteArray redirectTo{};
    QByteArray contentDisposition{};
  };
  struct Request {
    QString path; // with the query
    QByteArray range;
  };

  TestHttpsServer();
  // Makes the test authority and the server certificate (once per process)
  // and trusts the authority in the process's default TLS configuration.
  static bool prepareCertificates(QString *error);
  bool start();
  QString base() const; // "https://localhost:<port>"

  void put(const QString &path, const Resource &resource);
  void put(const QString &path, const QByteArray &body) { put(path, Resource{body}); }
  QList<Request> requests() const;
  void clearRequests();

protected:
  void incomingConnection(qintptr socket) override;

private:
  void answer(class QSslSocket *socket, const QByteArray &head);

  mutable QMutex lock;
  QHash<QString, Resource> resources;
  QHash<QString, int> served;
  QList<Request> seen;
};
