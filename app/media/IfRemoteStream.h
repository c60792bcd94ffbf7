#pragma once

#include <QString>
#include <QThread>

// Pulls a network camera's RTSP stream. This build has no puller; it offers
// the switch of the master camera's RTSP virtual camera only.
class IfRemoteStream : public QThread {
  Q_OBJECT
public:
  using FrameCallback = void (*)(unsigned char *data, int width, int height, int bytesPerRow,
                                 int stream, int channelId, int channelType);
  IfRemoteStream(FrameCallback callback, int channelId, int channelType);

  // Switches the master camera's RTSP virtual camera; nothing without a
  // master device (and in this build, which has no RTSP path, always nothing).
  void enableRtspVirtualCamera(bool enable, const QString &url);
};
