#include "NetworkEventHandler.h"

#include <QDebug>
#include <QHostAddress>
#include <QNetworkInterface>
#include "ChildProcess.h"

NetworkEventHandler::NetworkEventHandler(QObject *parent) : QThread(parent) {}

void NetworkEventHandler::stop() { running = false; }

bool NetworkEventHandler::readWifiSsid(QString &identity) {
  identity.clear();
  vuri::sys::ChildProcess tool;
  tool.start(QStringLiteral("iwgetid"), {QStringLiteral("-r")});
  if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
    return false;
  const QString name = QString::fromUtf8(tool.readAllStandardOutput()).split('\n').value(0).simplified();
  if (name.isEmpty())
    return false;
  identity = name;
  return true;
}

QStringList NetworkEventHandler::addresses() {
  QStringList current;
  for (const QHostAddress &a : QNetworkInterface::allAddresses())
    if (a.protocol() == QAbstractSocket::IPv4Protocol && a.toString() != QLatin1String("127.0.0.1"))
      current << a.toString();
  return current;
}

void NetworkEventHandler::lookNow() {
  firstLook = addresses();
  looked = true;
}

void NetworkEventHandler::run() {
  running = true;
  QString lastIdentity;
  QStringList previous = firstLook;
  bool firstPoll = true;
  while (true) {
    const QStringList current = addresses();
    if (previous.isEmpty()) {
      if (!current.isEmpty() && (looked || !firstPoll)) {
        qDebug() << "ip changed.";
        emit ipAddressChanged();
      }
    } else if (previous != current) {
      qDebug() << "ip changed, list size: " << current.size();
      emit ipAddressChanged();
    } else {
      QString identity;
      if (readWifiSsid(identity)) {
        if (!lastIdentity.contains(identity) && !firstPoll)
          emit ipAddressChanged();
        lastIdentity = identity;
      }
    }
    firstPoll = false;
    previous = current;
    if (!running)
      return;
    for (int i = 0; i < 20 && running; ++i)
      msleep(100); // two seconds, ending early on stop
    if (!running)
      return;
  }
}
