#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include "AppLog.h"

// What the agent log's ring of files holds now, file 0 first.
inline QByteArray agentLogText() {
  QByteArray log;
  for (int i = 0; i < 4; ++i) {
    QFile ring(appLogFolder() + QStringLiteral("agentLog_%1.txt").arg(i));
    if (ring.open(QIODevice::ReadOnly))
      log += ring.readAll();
  }
  return log;
}
