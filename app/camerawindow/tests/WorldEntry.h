#pragma once

// A device's entry in the test's world file (TEST_DEVICES), to plug it in
// again after a test unplugged it.

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

inline QJsonObject deviceEntry(const QString &id) {
  QFile file(QStringLiteral(TEST_DEVICES));
  file.open(QIODevice::ReadOnly);
  for (const QJsonValue &device : QJsonDocument::fromJson(file.readAll()).object()["devices"].toArray())
    if (device.toObject()["id"].toString() == id)
      return device.toObject();
  return {};
}
