#include "IfZivuCalibrationBridge.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <cmath>
#include <utility>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "ACSync.h"

namespace {

QString fixed(double v, int decimals) { return QString::number(v, 'f', decimals); }

// Halves upward: -2.5 becomes -2, 2.5 becomes 3.
int nearest(double v) { return static_cast<int>(std::floor(v + 0.5)); }

} // namespace

IfZivuCalibrationBridge::IfZivuCalibrationBridge(QObject *parent) : QObject(parent) {
  mVisionThread.setObjectName(QStringLiteral("calibration vision"));
  mVision = new QObject;
  mVision->moveToThread(&mVisionThread);
  mVisionThread.start();
}

IfZivuCalibrationBridge::~IfZivuCalibrationBridge() {
  mVisionThread.quit();
  mVisionThread.wait();
  // The vision thread has ended: its analyser is this thread's to stop.
  endAnalyser();
  delete mVision;
}

void IfZivuCalibrationBridge::onVisionThread(std::function<void()> work) {
  QMetaObject::invokeMethod(mVision, std::move(work), Qt::QueuedConnection);
}

void IfZivuCalibrationBridge::answer(std::function<void()> done) {
  if (done)
    QMetaObject::invokeMethod(this, std::move(done), Qt::QueuedConnection);
}

void IfZivuCalibrationBridge::startAC(std::function<void()> started) {
  mFrameCounter = 0;
  mEnvtValid = false;
  mFeeding = true;
  onVisionThread([this, side = mVuriSide, asked = mStops, started = std::move(started)] {
    if (mRunning) {
      qDebug() << "ACSync is not null";
    } else {
      // The first analyser of the process loads the vision library.
      mRunning = std::make_unique<ACSync>();
      mRunning->mVuriSide = side;
      mRunning->SetLost(5, 30);
      // By name: a member-pointer connection needs the library's meta-object
      // when the program starts, before the library is loaded.
      connect(mRunning.get(), SIGNAL(emitResult(uint)), this, SLOT(slotACResult(uint)));
      mRunning->start(QThread::InheritPriority);
    }
    answer([this, running = mRunning.get(), asked, started] {
      // A stop asked meanwhile ends this analyser: it is not taken.
      if (asked == mStops) {
        QMutexLocker lock(&mResultMutex);
        mACSync = running;
      }
      if (started)
        started();
    });
  });
}

void IfZivuCalibrationBridge::stopAC(std::function<void()> stopped) {
  if (!mFeeding)
    qDebug() << "ACSync is null";
  mFeeding = false;
  ++mStops;
  {
    QMutexLocker lock(&mResultMutex);
    mACSync = nullptr;
  }
  onVisionThread([this, stopped = std::move(stopped)] {
    endAnalyser();
    answer(stopped);
  });
}

void IfZivuCalibrationBridge::endAnalyser() {
  if (!mRunning)
    return;
  mRunning->mStopRequested = true;
  mRunning->wait();
  mRunning.reset();
}

void IfZivuCalibrationBridge::setVuriSide(int side) {
  if (!mFeeding)
    return;
  qDebug() << "setVuriSide: " << side;
  mVuriSide = side;
  onVisionThread([this, side] {
    if (mRunning)
      mRunning->mVuriSide = side;
  });
}

void IfZivuCalibrationBridge::sendVideoFrame(const uchar *jpeg, ulong size) {
  if (!jpeg || size == 0 || !mFeeding)
    return;
  QMutexLocker lock(&mFrameMutex);
  mNextFrame = Frame{QByteArray(reinterpret_cast<const char *>(jpeg), static_cast<int>(size)), mFrameCounter++, mPan,
                     mTilt, mZoom};
  if (std::exchange(mDecodeOwed, true))
    return;
  onVisionThread([this] { decodeNextFrame(); });
}

void IfZivuCalibrationBridge::decodeNextFrame() {
  Frame frame;
  {
    QMutexLocker lock(&mFrameMutex);
    frame = std::move(mNextFrame);
    mDecodeOwed = false;
  }
  if (!mRunning)
    return;
  const cv::Mat encoded(1, frame.jpeg.size(), CV_8UC1, frame.jpeg.data());
  const cv::Mat decoded = cv::imdecode(encoded, cv::IMREAD_COLOR);
  // An empty image would throw in the colour conversion.
  if (decoded.empty()) {
    qDebug() << "sendVideoFrame: frame of" << frame.jpeg.size() << "bytes does not decode";
    return;
  }
  cv::Mat rgb;
  cv::cvtColor(decoded, rgb, cv::COLOR_BGR2RGB);
  mRunning->InputImage(frame.id, rgb, frame.pan, frame.tilt, frame.zoom);
}

void IfZivuCalibrationBridge::setPTZ(float pan, float tilt, float zoom) {
  mPan = pan;
  mTilt = tilt;
  mZoom = zoom;
  qDebug() << "slotPTZ: Pan=" << pan << ", Tilt=" << tilt << ", Zoom=" << zoom;
}

void IfZivuCalibrationBridge::slotACResult(uint frameId) {
  PoseEstimate pose;
  WorldCoord world;
  ZiviriCoord ziviri;
  uint32_t reason = 0;
  int32_t quality;
  {
    QMutexLocker lock(&mResultMutex);
    if (!mACSync)
      return;
    uint32_t id = 0;
    if (!mACSync->GetMarchInfo(id, mLogoOutline, mKeyPoints, mMatchedPoints))
      mLogoOutline.clear();
    qDebug() << "slotACResult: iId=" << frameId << ", size=" << mKeyPoints.size()
             << ", bsize=" << mLogoOutline.size();
    mEnvtValid = mACSync->GetEnvtInfo(pose, mEnvtPoints);
    mACSync->GetCameraInfo(mZoom, world);
    mACSync->GetZiviriInfo(mPan, mTilt, mZoom, ziviri);
    quality = mACSync->GetCalQuality(mZoom, reason);
  }
  qDebug().noquote() << QStringLiteral("Calibration Quality: Quality= %1, Reason= 0x%2")
                            .arg(quality)
                            .arg(reason, 4, 16, QLatin1Char('0'))
                            .toUpper();
  qDebug().noquote() << "QRCode Rotation: Rx= " + fixed(pose.Rx, 2) + " , Ry= " + fixed(pose.Ry, 2) +
                            " , Rz= " + fixed(pose.Rz, 2);
  qDebug().noquote() << "QRCode Translation: Tx= " + fixed(pose.Tx, 2) + " , Ty= " + fixed(pose.Ty, 2) +
                            " , Tz= " + fixed(pose.Tz, 2);
  qDebug().noquote() << "Camera Coord: Wx= " + fixed(world.X, 2) + " , Wy= " + fixed(world.Y, 2) +
                            " , Wz= " + fixed(world.Z, 2);
  qDebug().noquote() << "Ziviri Coord: X= " + fixed(ziviri.X, 2) + " , Y= " + fixed(ziviri.Y, 2) +
                            " , Z= " + fixed(ziviri.Z, 2) + " , OP= " + fixed(ziviri.OP, 2) +
                            " , Tilt= " + fixed(ziviri.Tilt, 2) + " , L= " + fixed(ziviri.L, 2) +
                            " , Distance= " + fixed(ziviri.Distance, 2) +
                            " , DevOrder= " + QString::number(ziviri.DevOrder) +
                            " , Orient= " + QString::number(ziviri.Orient) +
                            " , Ver= " + QString::number(ziviri.Ver);
}

QString IfZivuCalibrationBridge::getACStatus() {
  uint32_t reason = 0;
  int32_t quality;
  {
    QMutexLocker lock(&mResultMutex);
    if (!mACSync)
      return QStringLiteral("FAIL");
    quality = mACSync->GetCalQuality(mZoom, reason);
  }
  QStringList fields{QString::number(quality), QString::number(reason)};
  for (size_t i = 0; i < mLogoOutline.size() && i < 4; ++i)
    fields << QString::number(mLogoOutline[i].x) << QString::number(mLogoOutline[i].y);
  const QString text = fields.join(QLatin1Char(','));
  qDebug() << text;
  return text;
}

QString IfZivuCalibrationBridge::getZivuEdge() {
  if (!mACSync || !mEnvtValid)
    return QStringLiteral("FAIL");
  QStringList fields;
  for (const cv::Point2d &p : mEnvtPoints.Outline)
    fields << QString::number(nearest(p.x)) << QString::number(nearest(p.y));
  const QString text = fields.join(QLatin1Char(','));
  qDebug() << text;
  return text;
}

QString IfZivuCalibrationBridge::getACResult() {
  if (!mACSync)
    return QStringLiteral("FAIL");
  ZiviriCoord c;
  c.DevOrder = 0;
  c.Orient = 0;
  mACSync->GetZiviriInfo(mPan, mTilt, mZoom, c);
  QStringList fields;
  for (double v : {c.X, c.Y, c.Z, c.OP, c.Tilt, c.L, c.Distance, c.Pan})
    fields << fixed(v, 1);
  fields << QString::number(c.DevOrder) << QString::number(c.Orient) << QString::number(c.Ver);
  return fields.join(QLatin1Char(','));
}

std::string IfZivuCalibrationBridge::getResourcePath(const std::string &name) {
  // The resources folder beside the program, as the installed layout has it.
  const QString folder =
      QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources")).absolutePath();
  if (!QFileInfo(folder).isDir()) {
    qWarning() << "Failed to get resource directory!";
    return std::string();
  }
  return (folder + QLatin1Char('/')).toStdString() + name;
}
