#pragma once

#include <QMutex>
#include <QObject>
#include <QString>
#include <string>
#include <vector>

#include <opencv2/core/types.hpp>

#include "VuriACTypes.h"

class ACSync;

// Finds where a ZIVU81 speakerphone lies in a camera's view: feeds the
// camera's frames and pan, tilt and zoom to one marker analyser of the
// vision library while calibration runs, keeps its latest result and
// answers three comma-separated texts with it ("FAIL" while stopped).
// Lives and is called on the GUI thread.
class IfZivuCalibrationBridge : public QObject {
  Q_OBJECT
public:
  explicit IfZivuCalibrationBridge(QObject *parent = nullptr);
  ~IfZivuCalibrationBridge() override;

  void startAC();
  // Blocks until the analyser's thread has ended.
  void stopAC();
  // Which side of the speakerphone faces the camera (0..3); kept only while
  // calibration runs.
  void setVuriSide(int side);
  // jpeg is read during the call only; frames that do not decode are dropped.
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

public slots:
  void slotACResult(uint frameId);

private:
  uint32_t mFrameCounter = 0;
  int mVuriSide = 1;
  ACSync *mACSync = nullptr;
  std::vector<cv::KeyPoint> mKeyPoints;
  std::vector<cv::Point2f> mMatchedPoints;
  std::vector<cv::Point> mLogoOutline;
  QMutex mResultMutex;
  EnvtPoints mEnvtPoints;
  bool mEnvtValid = false;
  float mPan = 0, mTilt = 0, mZoom = 0;
};
