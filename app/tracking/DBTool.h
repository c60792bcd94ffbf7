#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include "Link.h"

// The link store "CameraLink.db" under the user's documents: links, camera
// display names and the web UI language. Every call opens the file, runs
// and closes it again, serialised by one mutex, so it may be called from the
// GUI thread and from HTTP handler threads alike. Values are always bound,
// never written into the SQL text; camera passwords are stored encrypted.
class DBTool : public QObject {
  Q_OBJECT
public:
  // Created on the first call; never freed.
  static DBTool *getInstance();

  // The file this store uses.
  QString databasePath() const;

public slots:
  // Opens the file and creates the missing tables; false when it cannot be
  // opened. The other slots do this themselves.
  bool DBOpen();

  bool DBInsertLink(QString ID, QString CameraID, QString DeviceName, QString DeviceType,
                    QString LinkType, QString CameraIP, QString CameraAccount,
                    QString CameraPassword, QString MicrophoneIP, int PresetTriggerTime,
                    int ReturnToPreset0Time, QList<int> Presets, int Enable);
  // All links when UVCID is empty, else that camera's.
  QList<Link> DBGetLinks(QString UVCID = QString());
  // The two time columns change on every link of the camera, the others
  // where both ID and CameraID match.
  bool DBUpdateLink(QString ID, QString CameraID, QString DeviceName, QString DeviceType,
                    QString LinkType, QString CameraIP, QString CameraAccount,
                    QString CameraPassword, QString MicrophoneIP, int PresetTriggerTime,
                    int ReturnToPreset0Time, QList<int> Presets, int Enable);
  // Field must name a column of table Link; false (and nothing changed)
  // otherwise.
  bool DBUpdateLinkOneField(QString ID, QString CameraID, QString Field, QString Value);
  bool DBResetLink(QString CameraID);
  bool DBDeleteLink(QString ID);
  bool DBInsertCameraName(QString ID, QString CameraName);
  QString DBGetCameraName(QString ID);
  bool DBSetLanguage(QString Lan);
  QString DBGetLanguage();

signals:
  // The links of cameraId changed; reset is always false.
  void DatabaseModified(QString cameraId, bool reset);

private:
  DBTool();
  class Session;

  QString folderPath;
  QMutex mutex;
};
