#pragma once

#include <QByteArray>
#include <QMutex>
#include <QSemaphore>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QVariantMap>
#include <atomic>
#include <memory>

namespace quarlo {
class HttpListener;
}

// A kit server on loopback, run on a thread of its own so that tests may
// block on their clients. Its settings file and document root live in a
// temporary folder.
class TestServer {
public:
  // listener: extra keys of the listener group ("maxThreads", "sslKeyFile" ...).
  explicit TestServer(const QVariantMap &listener = {}, const QVariantMap &docroot = {});
  ~TestServer();

  quint16 port(int listenerIndex = 0) const { return ports[listenerIndex]; }
  bool tlsEnabled() const { return tls; }
  QString folder() const { return dir.path(); }
  QString docroot() const { return dir.path() + "/docroot"; }

  // The "/block" handler waits until released (or 10 s have passed);
  // "/later?ms=N" answers "later" N ms after its handler has returned;
  // "/big?size=N" answers N bytes, written in parts. Any request with
  // "gate=1" waits at the gate until released (or 10 s have passed) before
  // it is served; one with "refuse=1" is refused from its head with "403
  // refused" ("refuse=WORD": the same, marked as a refusal with WORD). Only "/upload" takes a body as an upload (spooled,
  // up to maxMultiPartSize); the others read theirs as a form.
  QSemaphore blockEntered;
  QSemaphore blockRelease;
  QSemaphore laterEntered;
  QSemaphore gateEntered;
  QSemaphore gateRelease;

  // Connection handlers of the plain listener's pool.
  int handlerCount() const;

  // Log messages of the process while the server lives.
  QStringList messages() const;

private:
  QTemporaryDir dir;
  QThread *thread = nullptr;
  quarlo::HttpListener *plainListener = nullptr; // lives on thread
  quint16 ports[2] = {0, 0};
  bool tls = false;
};

// One exchange on a fresh connection: sends request, reads until the server
// closes or timeoutMs pass.
QByteArray rawExchange(quint16 port, const QByteArray &request, int timeoutMs = 5000);

// Writes key.pem and cert.pem (self-signed, for "localhost") into folder.
bool makeCertificate(const QString &folder);

// Runs curl with args; returns its standard output ("" on failure).
QByteArray curl(const QStringList &args, int timeoutMs = 10000);

// The body of a raw HTTP response (after the header).
QByteArray bodyOf(const QByteArray &response);
