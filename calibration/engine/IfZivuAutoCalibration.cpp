// Controller life cycle, scan mode, frame inputs, detector output and the
// marker-based QR detection.

#include "IfZivuAutoCalibration.h"

#include <QByteArray>
#include <QMutexLocker>

#include <exception>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/objdetect.hpp>

#include "ZivuResources.h"
#include "ZivuVision.h"

using namespace zivu;

void cleanupZivuACDebugOutputImages() {}

IfZivuAutoCalibration::IfZivuAutoCalibration(QObject *parent, std::shared_ptr<ZivuVisionFactory> vision)
    : QObject(parent),
      mVision(vision ? std::move(vision) : libraryVisionFactory()),
      mCurrentCoord(resetCoord(0)),
      mTemporalResult(resetCoord(0)),
      mPositioningIdentity(resetCoord(0)),
      mArucoDetector(std::make_unique<cv::QRCodeDetector>())
{
    // "All zero" to begin with: no identity has been read yet.
    mCurrentCoord.DevOrder = mCurrentCoord.Orient = 0;
    mPositioningIdentity.DevOrder = mPositioningIdentity.Orient = 0;
}

IfZivuAutoCalibration::~IfZivuAutoCalibration() = default;

ZiviriCoord IfZivuAutoCalibration::resetCoord(int depth)
{
    ZiviriCoord coord;
    coord.DevOrder = -1;
    coord.Orient = -1;
    coord.Depth = depth;
    return coord;
}

void IfZivuAutoCalibration::setDebugPrefix(const QString &name)
{
    QString label = name.trimmed();
    if (label.size() > 2 && label.startsWith(QLatin1Char('[')) && label.endsWith(QLatin1Char(']')))
        label = label.mid(1, label.size() - 2);
    label = label.trimmed().toUpper();
    if (label.isEmpty())
        label = QStringLiteral("ZUD?");
    mDebugPrefix = QStringLiteral("[%1]").arg(label);
    mCameraLabel = label;
}

QString IfZivuAutoCalibration::debugImageFileName(const QString &name) const
{
    return mCameraLabel.isEmpty() ? name : QStringLiteral("%1_%2").arg(mCameraLabel, name);
}

std::string IfZivuAutoCalibration::getResourcePath(const std::string &name)
{
    const std::string dir = resourcesDir();
    return dir.empty() ? std::string() : dir + "/" + name;
}

bool IfZivuAutoCalibration::hasAnalyser() const
{
    QMutexLocker lock(&mStateMutex);
    return mAcSync != nullptr;
}

bool IfZivuAutoCalibration::hasDetector() const
{
    return mEqrSync != nullptr;
}

void IfZivuAutoCalibration::resetStateLocked()
{
    mTrackTargetState = 0;
    mResultCount = 0;
    mMaxResultId = 0;
    mAcFrameId = 0;
    mLastDetectFrameId = 0;
    mTrackValid = false;
    mCodesInFrame = 0;
    mSingleCodeFrames = 0;
    mSeenTwoCodes = false;
    mCalQuality = 0;
    mCalReason = 0;
    mCalQualityValid = false;
    mLastFreshCorners.clear();
    mSameBboxCount = 0;
    mCurrentCoord = resetCoord(mAcScanMode);
    mCurrentCoordValid = false;
    mCurrentFrameId = 0;
    mCurrentMode = mAcScanMode;
}

void IfZivuAutoCalibration::resetACResultStats()
{
    QMutexLocker lock(&mStateMutex);
    resetStateLocked();
}

bool IfZivuAutoCalibration::beginPrepareAC()
{
    resetACResultStats();
    mAcInputEnabled.exchange(false);

    bool haveAnalyser = hasAnalyser();
    if (haveAnalyser) {
        setACScanMode(SCAN_FULL, QStringLiteral("prepare"));
    } else {
        std::unique_ptr<ZivuAnalyser> analyser = mVision->makeAnalyser(this);
        analyser->start(this, mVuriSide);
        QMutexLocker lock(&mStateMutex);
        mAcSync = std::move(analyser);
        mAcScanMode = SCAN_FULL;
    }

    if (mEqrSync) {
        log(ansi::Red, "EqrSync is not null");
    } else {
        mEqrSync = mVision->makeDetector(this);
        mEqrSync->setFov(74.3, 45.0);
    }
    return true;
}

bool IfZivuAutoCalibration::loadEqrModule()
{
    if (!mEqrSync) {
        log(ansi::Failure, "EqrSync is null");
        return false;
    }
    const std::string path = getResourcePath("efficientdet.d2.pt");
    const bool ok = mEqrSync->initModule(path, 768, 1920, 1080, CROP_CENTER);
    if (!ok)
        log(ansi::Failure, "EqrSync.initModule() failed!");
    return ok;
}

bool IfZivuAutoCalibration::finishPrepareAC()
{
    if (!mEqrSync) {
        log(ansi::Failure, "EqrSync is null");
        return false;
    }
    mEqrSync->start(this);
    log(ansi::Green, "EqrSync.initModule() OK.");
    return true;
}

void IfZivuAutoCalibration::startAC()
{
    beginPrepareAC();
    if (!loadEqrModule() || !finishPrepareAC())
        stopAC();
}

void IfZivuAutoCalibration::stopAC()
{
    mAcInputEnabled.exchange(false);

    if (hasAnalyser()) {
        setACScanMode(SCAN_FULL, QStringLiteral("stop"));
        std::unique_ptr<ZivuAnalyser> analyser;
        {
            // Detach first so the result slots, which check the pointer under
            // this lock, never see a worker being torn down.
            QMutexLocker lock(&mStateMutex);
            analyser = std::move(mAcSync);
        }
        analyser->stop();
    } else {
        log(ansi::Red, "ACSync is null");
    }

    if (mEqrSync) {
        mEqrSync->stop();
        mEqrSync.reset();
    } else {
        log(ansi::Red, "EqrSync is null");
    }
}

void IfZivuAutoCalibration::logACResultStats(const QString &camera, const QString &reason)
{
    uint32_t count = 0;
    uint32_t maxId = 0;
    {
        QMutexLocker lock(&mStateMutex);
        count = mResultCount;
        maxId = mMaxResultId;
    }
    const double ratio = maxId == 0 ? 0.0 : double(count) / double(maxId);
    log(ansi::Cyan, "[IfZivuAutoCalibration] ACSync result stats:", "camera=", camera, "reason=", reason,
        "resultCount=", count, "maxResultId=", maxId, "processedRatio=", QString::number(ratio, 'f', 3));
}

void IfZivuAutoCalibration::setVuriSide(int side)
{
    QMutexLocker lock(&mStateMutex);
    if (!mAcSync)
        return;
    log(ansi::Yellow, "setVuriSide:", side);
    mVuriSide = side;
    mAcSync->setVuriSide(side);
}

void IfZivuAutoCalibration::setPTZ(float pan, float tilt, float zoom)
{
    mPan = pan;
    mTilt = tilt;
    mZoom = zoom;
    if (mPtzLogged && pan == mLoggedPan && tilt == mLoggedTilt && zoom == mLoggedZoom)
        return;
    mPtzLogged = true;
    mLoggedPan = pan;
    mLoggedTilt = tilt;
    mLoggedZoom = zoom;
    log(ansi::Grey, "PTZ snapshot: pan=", pan, ", tilt=", tilt, ", zoom=", zoom);
}

void IfZivuAutoCalibration::getPTZ(float &pan, float &tilt, float &zoom) const
{
    pan = mPan;
    tilt = mTilt;
    zoom = mZoom;
}

QString IfZivuAutoCalibration::scanModeName(int mode)
{
    switch (mode) {
    case SCAN_QR_ONLY:
        return QStringLiteral("SCAN_QR_ONLY");
    case SCAN_QR_MARK:
        return QStringLiteral("SCAN_QR_MARK");
    case SCAN_QR_LOGO:
        return QStringLiteral("SCAN_QR_LOGO");
    case SCAN_FULL:
        return QStringLiteral("SCAN_FULL");
    default:
        return QStringLiteral("SCAN_UNKNOWN(%1)").arg(mode);
    }
}

bool IfZivuAutoCalibration::setACScanMode(ScanMode mode, const QString &phase)
{
    QMutexLocker lock(&mStateMutex);
    if (!mAcSync)
        return false;
    if (mode == mAcScanMode)
        return true;
    const QString phaseWord = phase.isEmpty() ? QStringLiteral("none") : phase;
    if (!mAcSync->setScanMode(mode)) {
        log(ansi::Failure, "[IfZivuAutoCalibration] SetScanMode failed:", "phase=", phaseWord, "mode=",
            scanModeName(mode));
        return false;
    }
    const ScanMode old = mAcScanMode;
    mAcScanMode = mode;
    log(ansi::Blue, "[IfZivuAutoCalibration] SetScanMode:", "phase=", phaseWord, "old=", scanModeName(old), "new=",
        scanModeName(mode));
    return true;
}

ScanMode IfZivuAutoCalibration::getACScanMode() const
{
    QMutexLocker lock(&mStateMutex);
    return mAcScanMode;
}

void IfZivuAutoCalibration::clearACData()
{
    QMutexLocker lock(&mStateMutex);
    if (!mAcSync)
        return;
    mAcSync->clearInfo();
    mAcSync->setScanMode(SCAN_FULL);
    mTrackedCorners.clear();
    mLastFreshCorners.clear();
    mSameBboxCount = 0;
    mAcScanMode = SCAN_FULL;
    mLastDetectFrameId = 0;
    mCurrentCoord = resetCoord(SCAN_FULL);
    mCalQuality = 0;
    mCalReason = 0;
    mCalQualityValid = false;
    mCurrentCoordValid = false;
    mCurrentFrameId = 0;
    mCurrentMode = SCAN_FULL;
}

bool IfZivuAutoCalibration::exchangeAcInputEnabled(bool enabled)
{
    return mAcInputEnabled.exchange(enabled);
}

bool IfZivuAutoCalibration::setAnalyserAmbig(bool ambig, bool keep)
{
    QMutexLocker lock(&mStateMutex);
    if (!mAcSync)
        return false;
    mAcSync->setAmbig(ambig, keep);
    return true;
}

void IfZivuAutoCalibration::sendVideoFrame(const uchar *jpeg, int size)
{
    cv::Mat image;
    if (jpeg && size > 0) {
        const cv::Mat bytes(1, size, CV_8UC1, const_cast<uchar *>(jpeg));
        image = cv::imdecode(bytes, cv::IMREAD_COLOR);
    }
    {
        QMutexLocker lock(&mFrameMutex);
        mLatestFrame = image.clone();
    }
    {
        QMutexLocker lock(&mDebugImageMutex);
        if (mSaveDetectedQrImageRequested)
            ++mSavedDetectedQrImageCount;
        mSaveDetectedQrImageRequested = false;
        mSaveCalibratedQrImageRequested = false;
    }
    // An undecodable frame is kept as "no frame" but never handed to the
    // analyser: its worker would run OpenCV on an empty image.
    if (image.empty() || !mAcInputEnabled.load())
        return;
    uint32_t frameId = 0;
    {
        QMutexLocker lock(&mStateMutex);
        if (!mAcSync)
            return;
        frameId = ++mAcFrameId;
    }
    // The analyser is created and deleted on this (main) thread only, so the
    // pointer stays valid without the lock.
    mAcSync->inputImage(frameId, image, mPan, mTilt, mZoom);
}

bool IfZivuAutoCalibration::sendEqrFrame()
{
    cv::Mat frame;
    {
        QMutexLocker lock(&mFrameMutex);
        frame = mLatestFrame;
    }
    if (frame.empty()) {
        log(ansi::Failure, "[IfZivuAutoCalibration] sendEqrFrame rejected: empty image");
        return false;
    }
    const uint32_t seq = ++mEqrSeq;
    if (!mEqrSync) {
        log(ansi::Failure, "[IfZivuAutoCalibration] sendEqrFrame rejected: EqrSync is null");
        return false;
    }
    const float pan = mPan, tilt = mTilt, zoom = mZoom;
    if (mEqrSync->inputImage(seq, frame, pan, tilt, zoom)) {
        ++mEqrAcceptedCount;
        return true;
    }
    log(ansi::Failure, "[IfZivuAutoCalibration] sendEqrFrame rejected by EqrSync:", "seq=", seq,
        joined(", size=", frame.cols, "x", frame.rows), ", pan=", pan, ", tilt=", tilt, ", zoom=", zoom);
    return false;
}

unsigned int IfZivuAutoCalibration::getLastEqrSeq() const
{
    QMutexLocker lock(&mEqrMutex);
    return mLastEqrSeq;
}

int IfZivuAutoCalibration::getQrCodeCount() const
{
    QMutexLocker lock(&mEqrMutex);
    int count = 0;
    for (const EqrObj &obj : mEqrObjects) {
        if (obj.type == 2 && obj.score >= 0.6)
            ++count;
    }
    return count;
}

std::vector<EqrObj> IfZivuAutoCalibration::getEqrObjects() const
{
    QMutexLocker lock(&mEqrMutex);
    return mEqrObjects;
}

std::vector<DetRes> IfZivuAutoCalibration::getDetResults() const
{
    QMutexLocker lock(&mEqrMutex);
    return mDetResults;
}

void IfZivuAutoCalibration::clearEqrResults()
{
    QMutexLocker lock(&mEqrMutex);
    mDetResults.clear();
    mEqrObjects.clear();
    mLastEqrSeq = 0;
}

void IfZivuAutoCalibration::clearDetectorTargets()
{
    if (mEqrSync)
        mEqrSync->clearEqr();
}

int IfZivuAutoCalibration::detectArucoQr(std::vector<cv::Rect> &boxes)
{
    boxes.clear();
    const char *colour = mDebugPrefix.contains(QLatin1String("ZUD1")) ? ansi::MagentaBackground
                                                                      : ansi::BlueBackground;
    cv::Mat frame;
    {
        QMutexLocker lock(&mFrameMutex);
        frame = mLatestFrame.clone();
    }
    if (frame.empty())
        return 0;

    std::vector<cv::Point2f> corners;
    try {
        if (!mArucoDetector->detectMulti(frame, corners) || corners.empty()) {
            log(colour, "[ArUco QR] count= 0");
            return 0;
        }
    } catch (const std::exception &e) {
        log(colour, "[ArUco QR] detectMulti exception:", QString::fromLocal8Bit(e.what()));
        return 0;
    }

    const int count = int(corners.size() / 4);
    QString details;
    for (int i = 0; i < count; ++i) {
        int minX = int(corners[4 * i].x), maxX = minX;
        int minY = int(corners[4 * i].y), maxY = minY;
        for (int k = 1; k < 4; ++k) {
            minX = std::min(minX, int(corners[4 * i + k].x));
            maxX = std::max(maxX, int(corners[4 * i + k].x));
            minY = std::min(minY, int(corners[4 * i + k].y));
            maxY = std::max(maxY, int(corners[4 * i + k].y));
        }
        const cv::Rect box(minX, minY, maxX - minX, maxY - minY);
        boxes.push_back(box);
        details += QStringLiteral(" [%1: c=(%2,%3) %4x%5 area=%6]")
                       .arg(i)
                       .arg(box.x + box.width / 2)
                       .arg(box.y + box.height / 2)
                       .arg(box.width)
                       .arg(box.height)
                       .arg(box.width * box.height);
    }
    log(colour, "[ArUco QR] count=", count, "boxes:", details);
    return count;
}

void IfZivuAutoCalibration::requestSaveDetectedQrImage()
{
    QMutexLocker lock(&mDebugImageMutex);
    mSaveDetectedQrImageRequested = true;
}

void IfZivuAutoCalibration::requestSaveCalibratedQrImage()
{
    QMutexLocker lock(&mDebugImageMutex);
    mSaveCalibratedQrImageRequested = true;
}

int IfZivuAutoCalibration::savedDetectedQrImageCount() const
{
    QMutexLocker lock(&mDebugImageMutex);
    return mSavedDetectedQrImageCount;
}

bool IfZivuAutoCalibration::getPanoImage(QByteArray &out) const
{
    out.clear();
    return false;
}
