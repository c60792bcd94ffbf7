#pragma once

// The test side of the virtual-microphone QUIC link: a test CA with a
// server certificate for 127.0.0.1, and the peer program with its output
// lines collected.
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTest>

#include <cmath>

namespace quictest {

inline bool openssl(const QStringList &args) {
  QProcess p;
  p.start("openssl", args);
  return p.waitForFinished(60000) && p.exitCode() == 0;
}

// A test CA and a server certificate for 127.0.0.1 made for this test only.
struct TestPki {
  explicit TestPki(const QString &dir) : dir(dir) {}
  bool makeCa(const QString &name) {
    return openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                    "-keyout", path(name + ".key"), "-out", path(name + ".pem"), "-days", "2",
                    "-subj", "/CN=" + name});
  }
  bool makeServer(const QString &ca) {
    QFile ext(path("ext.cnf"));
    if (!ext.open(QIODevice::WriteOnly))
      return false;
    ext.write("subjectAltName=IP:127.0.0.1\n");
    ext.close();
    return openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                    path("server.key"), "-out", path("server.csr"), "-subj", "/CN=127.0.0.1"}) &&
           openssl({"x509", "-req", "-in", path("server.csr"), "-CA", path(ca + ".pem"), "-CAkey",
                    path(ca + ".key"), "-CAcreateserial", "-out", path("server.pem"), "-days", "2",
                    "-extfile", path("ext.cnf")});
  }
  QString path(const QString &name) const { return dir + "/" + name; }
  QString dir;
};

// The peer program, with its output lines collected.
struct PeerProcess {
  PeerProcess(const QString &program, const TestPki &pki, const QStringList &extra) {
    QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] {
      while (process.canReadLine())
        lines.append(QString::fromUtf8(process.readLine()).trimmed());
    });
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, QStringList{"--cert", pki.path("server.pem"), "--key",
                                         pki.path("server.key")} + extra);
  }
  ~PeerProcess() {
    process.kill();
    process.waitForFinished(10000);
  }
  quint16 port() {
    if (!QTest::qWaitFor([&] { return !linesStarting("PORT ").isEmpty(); }, 30000))
      return 0;
    return quint16(linesStarting("PORT ").first().mid(5).toUInt());
  }
  QStringList linesStarting(const QString &prefix) const {
    QStringList out;
    for (const QString &l : lines)
      if (l.startsWith(prefix))
        out.append(l);
    return out;
  }
  QProcess process;
  QStringList lines;
};

// 20 ms of a 440 Hz tone at 48 kHz, mono, 16 bit, different in every block.
inline QByteArray toneBlock(int index) {
  QByteArray block(1920, '\0');
  auto *s = reinterpret_cast<qint16 *>(block.data());
  for (int i = 0; i < 960; ++i)
    s[i] = qint16(8000 * std::sin(2 * M_PI * 440 * (index * 960 + i) / 48000.0));
  return block;
}

} // namespace quictest
