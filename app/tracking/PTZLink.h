#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

#include "Link.h"

class BigData;
class CameraConnectionManager;
class DBTool;
class MicrophoneConnectionManager;
class TrackingCameraPort;

// The link engine: keeps the links and one connection per linked microphone,
// and turns the microphones' talker events into camera moves. Preset links
// recall the preset bound to a channel once it has carried voice for the
// link's minimum talk time; speakerphone ("ZIVU81") links turn talker
// positions into pan, tilt and zoom targets for one or two cameras. A 500 ms
// lock check is the one place that hands moves to the camera window.
// Everything runs on the GUI thread. The cameras' answers a talker report
// needs may come later: reports (and voice stops) are taken one at a time,
// in the order they came, each when the one before has its answers.
class PTZLink : public QObject {
  Q_OBJECT
public:
  // The first call creates the engine with parent as owner; later calls
  // return it and ignore their argument.
  static PTZLink *getInstance(QObject *parent = nullptr);

  // The cameras' answers; without a port every camera is unknown. A report
  // waiting for the old port's answers is dropped.
  void setCameraPort(TrackingCameraPort *port);
  // Talker reports and voice stops not yet taken (the one waiting for its
  // answers included).
  int pendingReports() const { return mPendingReports.size() + (mReportRunning ? 1 : 0); }

  // Loads the links (an empty list only closes the microphone connections)
  // and clears the talker-tracking state.
  void UpdatePTZLink(const QList<Link> &links);
  void resetLinks(const QString &cameraId);
  bool isMicrophoneConnected(const QString &ip, const QString &model) const;
  // Per channel the ms time its voice began, 0 when silent.
  std::vector<qint64> getVoiceDirections(const QString &ip, const QString &model) const;
  QStringList getChannelInfo(const QString &ip) const;
  // "true" suspends talker tracking; "checking" marks the moves as group view.
  void setCameraCalibrating(const QString &state);
  QString cameraCalibratingText() const { return mCameraCalibrating; }
  void setDiffTalkerThreshold(int x, int y, int z);
  void startUSBMicTracking(int deviceIndex);
  void stopUSBMicTracking();
  // Whether a speakerphone's talker reports are read over USB now.
  bool isUSBMicTracking() const;
  void setSecondCamera(int x, int y, int z, int direction, const QString &sn);

  // Distance of (px, py) from the line through two distinct points.
  static float pointToLineDistance(int x1, int y1, int x2, int y2, int px, int py);
  // False (and x, y untouched) for vertical or parallel lines.
  static bool lineIntersection(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                               float y4, float &x, float &y);

  // The time source, ms since the epoch.
  void setClock(std::function<qint64()> clock) { mClock = std::move(clock); }

signals:
  void PTZLinkTriggerGoPreset(int preset, QString cameraSerial);
  void PTZLinkTriggerGoPTZ(int Pan, int Tilt, int Zoom, QString UVCID, QString SpeakingUVCID,
                           int GroupView, bool CameraTargetChanged, int ZAV2Mode, bool CameraChanged);
  void updateAudioXYZ(int channel, int x, int y, int z);
  void updatePTZNotify(float pan, float tilt, float zoom);
  void sendCommand(int command, QVariant, QVariant, QVariant, QVariant, QVariant, QVariant, QVariant);

public slots:
  void LoadMicrophones(QList<Link> links);
  void LoadLinks(QList<Link> links);
  void onCheckLockGoPreset();
  void onGoPreset0();
  void onZIVU81GoPreset0();
  void onResetGoPTZ();
  void onAddNewLinkToDB(QString ID, QString CameraIP, QString CameraAccount, QString CameraPassword,
                        QString MicrophoneIP, QString LinkName, QString MicrophoneModel,
                        QString LinkType, int PresetTriggerTime, int ReturnToPreset0Time);
  void onUpdateLinkToDB(QString ID, QString LinkName, QString MicrophoneModel, QString LinkType,
                        QString CameraIP, QString CameraAccount, QString CameraPassword,
                        QString MicrophoneIP, int PresetTriggerTime, int ReturnToPreset0Time,
                        QList<int> PresetBindingChannels, int LinkEnable);
  void onDeleteLinkFromDB(QString ID);
  void onTriggerGoPreset(QString micIp, QString model, int channel, QString event);
  void onTriggerGoPTZ(QString ip, int x, int y, int z, int channel, int unit);
  void onTriggerGoPTZMultiCamera(QString ip, int x, int y, int z, int channel, int unit,
                                 int cameraChoice);
  void onVoiceStop();
  void onThreeDAudioTracking(int on);
  void onGoPreset(int index, int preset);
  void onDatabaseModified(QString cameraId);

public:
  struct Point {
    int x = 0, y = 0, z = 0;
  };
  // One remembered voice of group view.
  struct VoiceRecord {
    qint64 VoiceStart = 0;
    int Duration = 0;
    int x = 0, y = 0, z = 0;
    QString camera; // the camera the voice was given to (two cameras)
  };
  // The last group target, (0, 0, 0) before the first.
  Point groupTarget() const { return mGroupTargetLast; }

private:
  explicit PTZLink(QObject *parent);
  ~PTZLink() override;

  enum class Reset { Reload, Timeout, Preset0 };
  void resetTracking(Reset kind);
  void addMicrophone(const QString &ip, const QString &model, int deviceIndex, int enable,
                     int dualCamera);
  void rebuildVoiceRows();
  void clearActiveSetChannel();
  void reloadFromDatabase(const QString &cameraId);
  bool handOnTargets(const Link &link);
  void sendAnalytics(const Link &link, int bestLink, int bestChannel, int binding);
  qint64 now() const { return mClock(); }

  // Talker positions (one and two cameras).
  Point toCameraFrame(const Link &link, int x, int y, int z, int unit) const;
  void beginTalkerEvent(const Link &link, int x, int y, int z, int unit);
  int applyTrackingLevel(int level);
  bool isSmallMove(const Point &p, bool inclusive) const;
  void appendVoice(const Point &p, const QString &camera, qint64 time);
  void acceptSingleTalker(int linkIndex, int channel, const Point &p, qint64 time);
  // A step's end: true when the report goes on to the next link.
  using StepDone = std::function<void(bool)>;
  using SingleStep = std::function<void(int, const Link &, const Point &, qint64, StepDone)>;
  using GroupStep = std::function<void(const Link &, const Point &, qint64, StepDone)>;
  struct TalkerReport {
    QString ip;
    int x = 0, y = 0, z = 0, unit = 0;
    qint64 time = 0; // when it came
    SingleStep single;
    GroupStep group;
  };
  void takeReport(std::function<void()> report, bool talker);
  void endReport();
  void talkerLinksFrom(const std::shared_ptr<TalkerReport> &report, int first);
  // The camera's answer to a question, then `next` with it, unless the links
  // were reloaded (or the engine went) meanwhile.
  enum class Question { TrackingLevel, FramingState, VideoUsed };
  void ask(Question question, const QString &camera, std::function<void(int)> next);
  // A talker report's questions to the camera it moves: its tracking level
  // (applied), then, unless the talker has barely moved (which ends the
  // report), its video use and framing state, handed to `then`.
  using TalkerAnswers = std::function<void(int personPixels, bool video, int framing)>;
  void askTalkerCamera(const QString &camera, const Point &p, StepDone done, TalkerAnswers then);
  void singleTalker(int linkIndex, const Link &link, const Point &p, int channel, qint64 time, StepDone done);
  void groupView(const Link &link, const Point &p, qint64 time, StepDone done);
  void groupGeometry(int first, bool shortVoices, Point &target, float &peopleDistance,
                     int &personPixels, float &planeDistance) const;
  void singleTalkerTwoCameras(int linkIndex, const Point &p, int channel, int cameraChoice, qint64 time,
                              const Link &link, StepDone done);
  void groupViewTwoCameras(const Link &link, const Point &p, qint64 time, StepDone done);
  void aimTalkerTwoCameras(int linkIndex, const Point &p, int channel, int cameraChoice, qint64 time,
                           const Link &link, int personPixels);
  void groupTwoCamerasTargets(const Link &link, const Point &voice, int personPixels, StepDone done);
  void computeTarget(const Link &link, const Point &t, double peopleDistance, int personPixels,
                     float planeDistance, bool groupHeightLimit);
  void computeSecondTarget(const Link &link, const Point &s, int personPixels);
  // The targets of both cameras, the first at the usual people distance.
  void aimBothCameras(const Link &link, const Point &first, const Point &second, int personPixels);

  TrackingCameraPort *mCameraPort = nullptr;
  QList<CameraConnectionManager *> mCameraManagers;
  QList<MicrophoneConnectionManager *> mMicrophoneManagers;
  QList<Link> mLinks;
  DBTool *mDBTool;
  std::vector<std::vector<qint64>> mVoiceStartTimes;
  QMap<QString, int> mActiveSetChannel;
  QTimer mLockCheckTimer;
  QTimer mGoPreset0Timer;
  QTimer mZivuGoPreset0Timer;
  QTimer mResetGoPTZTimer;
  BigData *mBigData;
  float mTargetPan = 0, mTargetTilt = 0, mTargetZoom = 10.0f;
  float mSentPan = 0, mSentTilt = 0, mSentZoom = 10.0f;
  float mSentPan2 = 0, mSentTilt2 = 0, mSentZoom2 = 0;
  int mSentZAV2Mode = 1;
  Point mLastTalker;
  Point mGroupTargetLast;
  Point mCameraTargetLast[2];
  int mLastPeopleDistance = 0;
  int mLastPersonPixels = 0;
  int mLastVoiceEventTime = 0;
  // Empty until the calibration first says whether it runs.
  QString mCameraCalibrating;
  int mDiffTalkerThreshold[3] = {90, 90, 90};
  int mPeopleDistanceTolerance = 90;
  int mPersonPixelsTolerance = 120;
  QList<VoiceRecord> mGroupVoices;
  qint64 mVoiceStopTime = 0;
  Point mSecondCamera;
  int mSecondCameraRotation = 0;
  QString mSecondCameraSN;
  float mTargetPan2 = 0, mTargetTilt2 = 0, mTargetZoom2 = 10.0f;
  QString mGoPTZCameraSN;
  QString mLastGoPTZCameraSN;
  bool mCameraTargetChanged = true;
  int mZAV2Mode = 1;
  std::function<qint64()> mClock;
  // The reports waiting their turn: the voice stops, and the newest talker
  // report only.
  struct PendingReport {
    std::function<void()> take;
    bool talker = true;
  };
  QList<PendingReport> mPendingReports;
  bool mReportRunning = false;
  // Bumped when the links are reloaded: answers for the old links are dropped.
  quint64 mReportGeneration = 0;
};
