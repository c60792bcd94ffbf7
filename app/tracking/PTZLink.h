#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include "Link.h"

// The talker-link logic: turns microphone triggers and talker positions into
// preset recalls and PTZ moves. The microphone connections are not built
// yet: links are not kept and nothing is triggered.
class PTZLink : public QObject {
  Q_OBJECT
public:
  // Created with parent when there is none (the parent owns it); later calls
  // return it while it lives.
  static PTZLink *getInstance(QObject *parent);

  // Resets the tracking state and takes the links; an empty list ends
  // microphone tracking.
  void UpdatePTZLink(const QList<Link> &links);
  // Starts the USB talker-coordinate polling of the speakerphones of device
  // index; there are none to poll yet.
  void startUSBMicTracking(int deviceIndex);

  // "true" or "false"; empty until first set.
  void setCameraCalibrating(const QString &calibrating) { cameraCalibrating = calibrating; }
  QString cameraCalibratingText() const { return cameraCalibrating; }

signals:
  void PTZLinkTriggerGoPreset(int preset, QString cameraSerial);
  void PTZLinkTriggerGoPTZ(int Pan, int Tilt, int Zoom, QString UVCID, QString SpeakingUVCID,
                           int GroupView, bool CameraTargetChanged, int ZAV2Mode, bool CameraChanged);
  void updateAudioXYZ(int, int, int, int);
  void updatePTZNotify(float, float, float);

private:
  using QObject::QObject;

  QString cameraCalibrating;
};
