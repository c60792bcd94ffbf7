#pragma once

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core/types.hpp>

#include "VuriACTypes.h"

class ACSync;

// Finds where a ZIVU81 speakerphone lies in a camera's view: feeds the
// camera's frames and pan, tilt and zoom to one marker analyser of the
// vision library while calibration runs, keeps its latest result and
// answers three comma-separated texts with it ("FAIL" while stopped).
//
// Lives and is called on the GUI thread; whatever may take long runs on a
// vision thread of its own, in the order asked: building the analyser (the
// vision library loads with the first), decoding the frames and stopping the
// analyser, which waits for the analyser's thread. Starts and stops answer
// on this object's thread once they are done.
class IfZivuCalibrationBridge : public QObject {
  Q_OBJECT
public:
  explicit IfZivuCalibrationBridge(QObject *parent = nullptr);
  // Stops the analyser and waits for the vision thread: the program's end.
  ~IfZivuCalibrationBridge() override;

  // Frames handed from now on go to the analyser; `started` runs once it
  // runs. A start while one runs keeps the running analyser.
  void startAC(std::function<void()> started = {});
  // Answers "FAIL" and takes no frames from now on; `stopped` runs once the
  // analyser's thread has ended.
  void stopAC(std::function<void()> stopped = {});
  // Which side of the speakerphone faces the camera (0..3); kept only while
  // calibration runs.
  void setVuriSide(int side);
  // jpeg is read during the call only; frames that do not decode are
  // dropped. A frame handed while the one before still waits for the vision
  // thread takes its place.
  void sendVideoFrame(const uchar *jpeg, ulong size);
  void setPTZ(float pan, float tilt, float zoom);

  // "quality,reason" followed by up to four logo corners "x,y".
  QString getACStatus();
  // The speakerphone's eight edge points, sixteen integers.
  QString getZivuEdge();
  // X, Y, Z, OP, Tilt, L, Distance, Pan with one decimal, then DevOrder,
  // Orient and Ver.
  QString getACResult();
  // A file in the program's resources folder, empty when there is none.
  std::string getResourcePath(const std::string &name);

  // The running analyser, null while stopped or starting.
  ACSync *analyser() const { return mACSync; }

public slots:
  void slotACResult(uint frameId);

private:
  struct Frame {
    QByteArray jpeg;
    uint32_t id = 0;
    float pan = 0, tilt = 0, zoom = 0;
  };

  // `work` on the vision thread, after what was asked before.
  void onVisionThread(std::function<void()> work);
  // `done` on this object's thread; dropped once this object is gone.
  void answer(std::function<void()> done);
  // On the vision thread.
  void decodeNextFrame();
  void endAnalyser();

  // This object's thread's side.
  uint32_t mFrameCounter = 0;
  int mVuriSide = 1;
  bool mFeeding = false;
  quint64 mStops = 0;
  ACSync *mACSync = nullptr;
  std::vector<cv::KeyPoint> mKeyPoints;
  std::vector<cv::Point2f> mMatchedPoints;
  std::vector<cv::Point> mLogoOutline;
  QMutex mResultMutex;
  EnvtPoints mEnvtPoints;
  bool mEnvtValid = false;
  float mPan = 0, mTilt = 0, mZoom = 0;

  // The frame waiting for the vision thread, and whether a decode is owed.
  QMutex mFrameMutex;
  Frame mNextFrame;
  bool mDecodeOwed = false;

  // The vision thread's side: the analyser it owns.
  QThread mVisionThread;
  QObject *mVision = nullptr;
  std::unique_ptr<ACSync> mRunning;
};
