#pragma once

// A raw client of the play-through helper for tests: registers under any
// name and records what the helper sends it.

#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <QVector>

#include "MessageChannel.h"
#include "PlayThroughProtocol.h"

namespace pttest {

struct Received {
  QString op, text, id;
  QByteArray payload;
};

class Peer {
public:
  explicit Peer(const QString &name, const QString &id) : name(name), id(id) {
    QObject::connect(&channel, &vuri::sys::MessageChannel::messageReceived,
                     [this](const QJsonObject &m, const QByteArray &payload) {
                       received.push_back({m.value("op").toString(), m.value("text").toString(),
                                           m.value("id").toString(), payload});
                     });
  }
  bool connectAndRegister() {
    for (int i = 0; i < 300; ++i) { // the helper may still be starting
      if (channel.connectToService(pth::kServiceLabel, 200))
        return send(pth::op::Register, name);
      QTest::qWait(100);
    }
    return false;
  }
  bool send(const char *op, const QString &text = QString(), const QByteArray &payload = {}) {
    return channel.send({{"op", op}, {"client", name}, {"id", id}, {"text", text}}, payload);
  }
  int count(const char *op) const {
    int n = 0;
    for (const Received &r : received)
      n += r.op == QLatin1String(op);
    return n;
  }
  bool waitFor(const char *op, const QString &text = QString(), int ms = 30000) {
    return QTest::qWaitFor(
        [&] {
          for (const Received &r : received)
            if (r.op == QLatin1String(op) && (text.isNull() || r.text == text))
              return true;
          return false;
        },
        ms);
  }

  QString name, id;
  vuri::sys::MessageChannel channel;
  QVector<Received> received;
};

// Starts a program and ends it (by its id) when the test is done. Its output
// goes to the test's, unless the test reads it.
class ChildProcess {
public:
  explicit ChildProcess(const QString &program, const QStringList &args = {},
                        QProcess::ProcessChannelMode channels = QProcess::ForwardedChannels) {
    process.setProcessChannelMode(channels);
    process.start(program, args);
    process.waitForStarted(30000);
  }
  ~ChildProcess() {
    if (process.state() != QProcess::NotRunning) {
      process.terminate();
      if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(10000);
      }
    }
  }
  QProcess process;
};

} // namespace pttest
