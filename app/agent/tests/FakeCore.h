#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTimer>

#include "ZudAgent.h"

// A stand-in for the application core on the other end of the command
// path: it answers each command by a rule (at once, after a delay, or not
// at all) and records what it was sent. Lives on the GUI thread like the
// real core; replies go back through sendCmdToAgent.
class FakeCore : public QObject {
  Q_OBJECT
public:
  explicit FakeCore(ZudAgent *agent) {
    connect(agent, &ZudAgent::sendCmdToManager, this, &FakeCore::onCmdProcedure);
    connect(this, &FakeCore::sendCmdToAgent, agent, &ZudAgent::receiveCmdFromManager);
  }

  // "%1" in reply is replaced by the command's argument text.
  void answer(int cmd, const QString &reply, int delayMs = 0) {
    QMutexLocker lock(&mutex);
    rules.insert(cmd, {reply, delayMs});
  }

  QList<QPair<int, QString>> received() const {
    QMutexLocker lock(&mutex);
    return log;
  }
  QStringList argsOf(int cmd) const {
    QStringList out;
    for (const auto &entry : received())
      if (entry.first == cmd)
        out << entry.second;
    return out;
  }
  void clear() {
    QMutexLocker lock(&mutex);
    log.clear();
  }

signals:
  void sendCmdToAgent(int cmd, QString text);

public slots:
  void onCmdProcedure(int cmd, QString args) {
    Rule rule;
    {
      QMutexLocker lock(&mutex);
      log.append({cmd, args});
      if (!rules.contains(cmd))
        return;
      rule = rules.value(cmd);
    }
    const QString text = rule.reply.contains(QLatin1String("%1")) ? rule.reply.arg(args) : rule.reply;
    if (rule.delayMs == 0)
      emit sendCmdToAgent(cmd, text);
    else
      QTimer::singleShot(rule.delayMs, this, [this, cmd, text] { emit sendCmdToAgent(cmd, text); });
  }

private:
  struct Rule {
    QString reply;
    int delayMs = 0;
  };
  mutable QMutex mutex;
  QHash<int, Rule> rules;
  QList<QPair<int, QString>> log;
};

// A camera-information text of 16 fields for one camera.
inline QString cameraText(const QString &id, const QString &model, const QString &state = QStringLiteral("READY"),
                          int networkSupport = 1, int aiSupport = 1, const QString &tag = QStringLiteral("KD")) {
  return QStringLiteral("%1,%2,FW1,%3,1.0.0,%4,1,1,%5,%6,1,1,1,1,10.0.0.5,aa:bb")
      .arg(id, model, tag, state)
      .arg(networkSupport)
      .arg(aiSupport);
}
