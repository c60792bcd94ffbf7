#pragma once

#include <QObject>
#include <QString>

// The microphone-link database. No link store is built yet: nothing is
// stored, so nothing is modified.
class DBTool : public QObject {
  Q_OBJECT
public:
  // Created on the first call; never freed.
  static DBTool *getInstance();

signals:
  // A link of camera id was inserted or updated, or the camera's links reset.
  void DatabaseModified(QString cameraId, bool reset);

private:
  DBTool() = default;
};
