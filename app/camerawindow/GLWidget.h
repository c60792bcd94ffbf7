#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "IfVZudProcess.h"

// Gallery rectangles of one preview channel.
struct ChannelRects {
  int channel = 0;
  QList<QRect> rects;
};

// How the camera window describes one preview channel to the gallery.
struct GalleryChannelInfo {
  QString devInfo;
  QString zudParam;
  QString zudUniqueId;
};

// The live preview of the camera window: shows the last frame handed to it,
// stretched over the whole widget, and keeps it as the frame store of the
// picture modes. On its three timers it turns the stored frame into the
// virtual camera's pictures: keystone-corrected frames (66 ms), the composed
// smart-gallery picture (33 ms) and the dual-camera pass-through (33 ms).
class GLWidget : public QWidget {
  Q_OBJECT
public:
  explicit GLWidget(QWidget *parent = nullptr);
  ~GLWidget() override;

  // The frame formats the camera window hands in.
  enum Format { NoVideo = 0, Frame = 5 };
  // The "cannotStartVideo" placeholder shown while there is no video.
  static const QImage &noVideoPixels();
  // The picture the modes work on and send: 1920 x 1080, 4 bytes a pixel.
  static constexpr int ModeWidth = 1920;
  static constexpr int ModeHeight = 1080;
  static constexpr int ModeFrameBytes = ModeWidth * ModeHeight * 4;

  // A Frame is a JPEG, or width x height 32-bit pixels; anything else (and a
  // frame without data) shows the black "no video" picture. The bytes are
  // copied before the call returns. A second "no video" in a row is ignored.
  void setFrame(int width, int height, int format, int size, const uchar *data);
  // The picture shown now; null before the first frame.
  QImage currentImage() const;

  // ---- picture-mode timers
  void setZezTimerRunning(bool on);
  // Stopping also forgets the gallery rectangles.
  void setGalleryTimerRunning(bool on);
  void setZav2TimerRunning(bool on);
  bool isZezTimerRunning() const { return mZezTimer.isActive(); }
  bool isGalleryTimerRunning() const { return mGalleryTimer.isActive(); }
  bool isZav2TimerRunning() const { return mZav2Timer.isActive(); }

  // ---- dual-camera mode: 0 none, 1 one camera (pass-through), 2 dual
  void setZav2Mode(int mode);
  int zav2Mode() const { return mZav2Mode; }
  void startTransition(bool);

  // ---- smart gallery
  // Takes the entry of displayChannel, sorts its rectangles, sends them as
  // the coordinates dictionary (before the camera-extension era) and lays
  // out the crops and tiles the composer draws.
  void updateGalleryRects(QList<ChannelRects> list, int mode, int displayChannel);
  QList<QRect> prepareRectDictionary(QList<QRect> rects);
  void layoutHeadGallery(const QList<ChannelRects> &list);
  void layoutBodyGallery(const QList<ChannelRects> &list);
  void setChannelInfos(QList<GalleryChannelInfo> infos);
  QList<ChannelRects> sourceRects();
  QList<ChannelRects> tileRects();
  int galleryMode() const { return mGalleryMode; }

  // ---- keystone and the auto-scan detector
  // Points are clamped into the 1920 x 1080 frame before the warp uses them.
  void setZezVertices(QList<QPoint> vertices, bool autoMode);
  QList<QPoint> zezVertices() const { return mVZudProcess.vertices(); }
  int setDetectorRunning(bool on);
  int checkAutoscanVertices(const QString &vertices);

  // The picture the gallery composer makes of the stored frame now (the
  // stored frame must be 1920 x 1080); empty otherwise.
  QByteArray composeGalleryPicture();

signals:
  // A picture sent to the virtual camera (8,294,400 bytes, rows of 7,680
  // bytes); emitted on the GUI thread, after the picture left.
  void virtualCameraFrame(const QByteArray &picture);

public slots:
  // Takes the stored frame for the next paint and asks for one; nothing
  // without a new frame. setFrame calls it, so the preview follows every frame.
  void displayCurrentImage();
  void onUpdateImage();
  void handleSmartGalleryImage();
  void handleZAV2Image();

protected:
  // The widget paints its own paint events here: the frame taken by
  // displayCurrentImage, stretched over the whole widget. No event is consumed.
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  bool storedModeFrame() const;
  void sendPicture(const QByteArray &picture);

  // The frame taken for painting (shares the store's bytes until the store
  // changes) and the picture made of it on the first paint after.
  QByteArray mPaintBuf;
  int mPaintWidth = 0;
  int mPaintHeight = 0;
  int mPaintFormat = Frame;
  int mPaintSize = 0;
  bool mNewFrame = false;
  mutable bool mPaintDirty = false;
  mutable QImage mPainted;
  int mVideoWidth = 10;
  int mVideoHeight = 10;
  int mFrameSize = 0;
  int mFrameFormat = Frame;
  int mDisplayChannel = 0;
  QByteArray mTmpBuf;
  QTimer mZezTimer;
  QTimer mGalleryTimer;
  QTimer mZav2Timer;
  IfVZudProcess mVZudProcess;
  int mGalleryMode = 0;
  QList<ChannelRects> mSourceRects;
  QList<ChannelRects> mTileRects;
  QMutex mFrameLock;
  QList<GalleryChannelInfo> mChannelInfos;
  int mZav2Mode = 0;
  bool mTransitionStarted = false;
};
