// The picture modes of the preview widget: keystone-corrected frames, the
// smart-gallery composer and the dual-camera pass-through, all sent to the
// virtual camera as 1920 x 1080 pictures of 4 bytes a pixel.
#include <QDebug>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <algorithm>
#include <cstdio>
#include <opencv2/imgproc.hpp>

#include "CGRectExtension.h"
#include "GLWidget.h"
#include "MacAppService.h"
#include "XPCClientManager.h"

Q_LOGGING_CATEGORY(lcPictureModes, "razoza.picturemodes")

namespace {

const QSizeF kFullSize(GLWidget::ModeWidth, GLWidget::ModeHeight);
// The main view of the head gallery: 75 % of the frame, a quarter down.
const QRect kMainView(0, GLWidget::ModeHeight / 4, static_cast<int>(0.75 * GLWidget::ModeWidth),
                      static_cast<int>(0.75 * GLWidget::ModeHeight));
// The frames carry their alpha byte first: opaque black and white.
const cv::Scalar kBlack(255, 0, 0, 0);
const cv::Scalar kWhite(255, 255, 255, 255);

bool cameraExtensionEra() { return MacAppService::getInstance()->isOSVersionAtLeast(13, 0, 0); }

cv::Rect toCv(const QRect &r) { return cv::Rect(r.x(), r.y(), r.width(), r.height()); }

// Scales the whole of `from` into the rectangle `to` of `canvas`.
void drawScaled(const cv::Mat &from, cv::Mat &canvas, const QRect &to) {
  const QRect target = to.intersected(QRect(0, 0, canvas.cols, canvas.rows));
  if (target.isEmpty() || from.empty())
    return;
  cv::Mat area = canvas(toCv(target));
  cv::resize(from, area, area.size(), 0, 0, cv::INTER_LINEAR);
}

QList<QPoint> clampedToFrame(QList<QPoint> vertices) {
  for (QPoint &p : vertices)
    p = QPoint(std::clamp(p.x(), 0, GLWidget::ModeWidth), std::clamp(p.y(), 0, GLWidget::ModeHeight));
  return vertices;
}

} // namespace

// ---- timers and modes --------------------------------------------------------

void GLWidget::setZezTimerRunning(bool on) {
  if (on)
    mZezTimer.start();
  else
    mZezTimer.stop();
}

void GLWidget::setGalleryTimerRunning(bool on) {
  if (on) {
    mGalleryTimer.start();
    return;
  }
  mGalleryTimer.stop();
  QMutexLocker lock(&mFrameLock);
  mSourceRects.clear();
  mTileRects.clear();
}

void GLWidget::setZav2TimerRunning(bool on) {
  if (on)
    mZav2Timer.start();
  else
    mZav2Timer.stop();
}

void GLWidget::setZav2Mode(int mode) {
  if (mZav2Mode != 0 && mZav2Mode != mode && !mTransitionStarted) {
    qCInfo(lcPictureModes) << "Start transition...";
    mTransitionStarted = true;
  }
  mZav2Mode = mode;
}

void GLWidget::startTransition(bool) {
  if (mTransitionStarted)
    return;
  qCInfo(lcPictureModes) << "Start transition...";
  mTransitionStarted = true;
}

void GLWidget::setZezVertices(QList<QPoint> vertices, bool autoMode) {
  mVZudProcess.setVertices(clampedToFrame(vertices), autoMode ? 1 : 0);
}

int GLWidget::setDetectorRunning(bool on) {
  if (on) {
    qDebug() << "*************************** start run detector!";
    return mVZudProcess.startDetector();
  }
  qDebug() << "*************************** stop run detector!";
  mVZudProcess.stopDetector();
  return 0;
}

int GLWidget::checkAutoscanVertices(const QString &vertices) {
  return mVZudProcess.checkAutoscanVertices(vertices);
}

bool GLWidget::storedModeFrame() const {
  return mFrameSize == ModeFrameBytes && mTmpBuf.size() == ModeFrameBytes && mVideoWidth == ModeWidth &&
         mVideoHeight == ModeHeight;
}

void GLWidget::sendPicture(const QByteArray &picture) {
  XPCClientManager::sharedInstance()->broadcastFrameData(picture, 0);
  emit virtualCameraFrame(picture);
}

// ---- keystone frames ---------------------------------------------------------

void GLWidget::onUpdateImage() {
  QByteArray picture;
  {
    QMutexLocker lock(&mFrameLock);
    if (!storedModeFrame())
      return;
    // A store that still holds its initial zeros has seen no frame. (Only an
    // all-zero start counts: a dark picture has zero bytes of its own.)
    const char *start = mTmpBuf.constData();
    if (std::all_of(start, start + 100, [](char c) { return c == 0; }))
      return;
    uchar *corrected = mVZudProcess.correctFrame(reinterpret_cast<uchar *>(mTmpBuf.data()), ModeWidth,
                                                 ModeHeight);
    picture = QByteArray(reinterpret_cast<const char *>(corrected), mFrameSize);
  }
  sendPicture(picture);
}

// ---- dual camera -------------------------------------------------------------

void GLWidget::handleZAV2Image() {
  QByteArray picture;
  {
    QMutexLocker lock(&mFrameLock);
    if (!storedModeFrame()) {
      qCDebug(lcPictureModes, "%s mTmpBuf == NULL: %d || mVideoWidth: %d || mVideoHeight: %d",
              "handleZAV2Image", mTmpBuf.isEmpty() ? 1 : 0, mVideoWidth, mVideoHeight);
      return;
    }
    switch (mZav2Mode) {
    case 1:
      picture = mTmpBuf;
      break;
    case 0:
      qCDebug(lcPictureModes, "%s - NONE", "handleZAV2Image");
      return;
    case 2:
      qCDebug(lcPictureModes, "%s - DUAL", "handleZAV2Image");
      return;
    default:
      qCDebug(lcPictureModes, "%s - DEFAULT", "handleZAV2Image");
      return;
    }
  }
  sendPicture(picture);
}

// ---- smart gallery -----------------------------------------------------------

QByteArray GLWidget::composeGalleryPicture() {
  QMutexLocker lock(&mFrameLock);
  if (!storedModeFrame())
    return QByteArray();
  // The working frame: the stored pixels stay as they are.
  const cv::Mat frame(ModeHeight, ModeWidth, CV_8UC4, mTmpBuf.data());
  const bool noRects = mSourceRects.isEmpty();
  if (noRects && mGalleryMode == 2)
    return mTmpBuf;

  QByteArray picture(ModeFrameBytes, Qt::Uninitialized);
  cv::Mat canvas(ModeHeight, ModeWidth, CV_8UC4, picture.data());
  canvas.setTo(kBlack);
  if (mGalleryMode == 0 || noRects) {
    drawScaled(frame, canvas, kMainView);
    return picture;
  }
  const QList<QRect> &sources = mSourceRects.first().rects;
  const QList<QRect> tiles = mTileRects.isEmpty() ? QList<QRect>() : mTileRects.first().rects;
  const QRect whole(0, 0, ModeWidth, ModeHeight);
  for (int i = 0; i < sources.size() && i < tiles.size(); ++i) {
    const QRect source = sources[i].intersected(whole);
    if (source.isEmpty())
      continue;
    drawScaled(frame(toCv(source)), canvas, tiles[i]);
    if (mGalleryMode == 2)
      cv::rectangle(canvas, toCv(tiles[i]), kWhite, 3);
  }
  if (mGalleryMode == 1 && sources.size() < 8)
    drawScaled(frame, canvas, kMainView);
  return picture;
}

void GLWidget::handleSmartGalleryImage() {
  const QByteArray picture = composeGalleryPicture();
  if (picture.isEmpty()) {
    qCDebug(lcPictureModes, "%s mTmpBuf == NULL: %d || mVideoWidth: %d || mVideoHeight: %d",
            "handleSmartGalleryImage", mTmpBuf.isEmpty() ? 1 : 0, mVideoWidth, mVideoHeight);
    return;
  }
  sendPicture(picture);
}

void GLWidget::setChannelInfos(QList<GalleryChannelInfo> infos) { mChannelInfos = infos; }

QList<ChannelRects> GLWidget::sourceRects() {
  QMutexLocker lock(&mFrameLock);
  return mSourceRects;
}

QList<ChannelRects> GLWidget::tileRects() {
  QMutexLocker lock(&mFrameLock);
  return mTileRects;
}

void GLWidget::updateGalleryRects(QList<ChannelRects> list, int mode, int displayChannel) {
  QMutexLocker lock(&mFrameLock);
  mGalleryMode = mode;
  const ChannelRects *entry = nullptr;
  for (int k = 0; k < list.size(); ++k) {
    qCDebug(lcPictureModes, "[smart gallery %d] displayCh: %d, inRectID: %d", k, displayChannel,
            list[k].channel);
    if (!entry && list[k].channel == displayChannel)
      entry = &list[k];
  }
  if (!entry) {
    if (cameraExtensionEra()) {
      mSourceRects.clear();
      mTileRects.clear();
    } else {
      prepareRectDictionary(QList<QRect>());
    }
    return;
  }
  mDisplayChannel = displayChannel;
  for (int i = 0; i < mChannelInfos.size(); ++i)
    qCDebug(lcPictureModes, "displaych(%d), i: %d, devInfo: %s, zudParam: %s, zudUniqueId: %s", displayChannel,
            i, qPrintable(mChannelInfos[i].devInfo), qPrintable(mChannelInfos[i].zudParam),
            qPrintable(mChannelInfos[i].zudUniqueId));
  const QList<QRect> sorted = prepareRectDictionary(entry->rects);
  const QList<ChannelRects> one{ChannelRects{displayChannel, sorted}};
  if (mode == 1)
    layoutHeadGallery(one);
  else
    layoutBodyGallery(one);
}

QList<QRect> GLWidget::prepareRectDictionary(QList<QRect> rects) {
  static int calls = 0;
  const QList<QRect> sorted = sortGalleryRects(rects);
  const QJsonObject dictionary = coordinatesDictionary(sorted, mGalleryMode);
  if (calls++ % 5 == 0)
    qCInfo(lcPictureModes).noquote() << "Prepare rect dictionary to broadcast:"
                                     << QJsonDocument(dictionary).toJson(QJsonDocument::Compact);
  if (!cameraExtensionEra())
    XPCClientManager::sharedInstance()->broadcastCoordinates(dictionary);
  return sorted;
}

namespace {

// The crops of the rectangles and the tiles they go to on the canvas.
void layOut(const QList<ChannelRects> &list, bool heads, QList<ChannelRects> &sources, QList<ChannelRects> &tiles) {
  sources.clear();
  tiles.clear();
  if (list.isEmpty())
    return;
  const ChannelRects &entry = list.first();
  QList<QRect> crops;
  QList<QRectF> rects;
  for (const QRect &r : entry.rects) {
    const QRectF crop = heads ? CGRectExtension::convert16x9(r, kFullSize) : CGRectExtension::convert4x5(r, kFullSize);
    crops << QRect(static_cast<int>(crop.x()), static_cast<int>(crop.y()), static_cast<int>(crop.width()),
                   static_cast<int>(crop.height()));
    rects << QRectF(r);
  }
  sources << ChannelRects{entry.channel, crops};
  const ImageLayoutInfo layout = heads ? CGRectExtension::handleHeadRectWithSmartPoints(rects, kFullSize)
                                       : CGRectExtension::handleBodyRectWithBodyRect(rects, kFullSize);
  QList<QRect> placed;
  for (const QPointF &origin : layout.tileOrigins)
    placed << QRect(static_cast<int>(origin.x()), static_cast<int>(origin.y()),
                    static_cast<int>(layout.tileSize.width()), static_cast<int>(layout.tileSize.height()));
  tiles << ChannelRects{entry.channel, placed};
}

} // namespace

void GLWidget::layoutHeadGallery(const QList<ChannelRects> &list) { layOut(list, true, mSourceRects, mTileRects); }

void GLWidget::layoutBodyGallery(const QList<ChannelRects> &list) { layOut(list, false, mSourceRects, mTileRects); }
