// Video streams: start, stop, pause and resume through the core, and the
// hand-on of every frame and still image to the web, the MJPEG servers and
// the central-management link.
#include <QDebug>
#include <cstring>

#include "ZudAgent.h"

namespace {

const char *yesNo(bool value) { return value ? "true" : "false"; }

} // namespace

quint16 ZudAgent::mjpegPort(int stream) const {
  return stream == 1 ? mjpegServer1.serverPort() : mjpegServer0.serverPort();
}

int ZudAgent::streamState(int stream) const { return stream == 1 ? stream1State : stream0State; }

void ZudAgent::receiveStreamFromManager(ipc_frame frame) {
  if (frame.magic != ipc_frame::kMagic)
    return;
  if (frame.length < 0 || frame.length > kFrameBufferSize || (frame.length > 0 && !frame.data)) {
    qDebug() << "[agent]frame of" << frame.length << "bytes dropped (buffer holds" << kFrameBufferSize << ")";
    return;
  }
  QMutexLocker lock(&frameLock);
  handOnStreamFrame(frame);
}

void ZudAgent::handOnStreamFrame(const ipc_frame &frame) {
  const QString id = videoMode == 0 ? getCurrentUvcId() : QString();
  // The central manager knows its video by the camera it started, which a
  // request that makes another camera current does not change.
  QString managerId = id;
  if (videoMode == 0) {
    QMutexLocker lock(&cameraLock);
    if (!stream0UvcId.isEmpty())
      managerId = stream0UvcId;
  }
  const int length = frame.length;
  if (frame.streamIndex == 0) {
    std::memcpy(frameBuffer0.get(), frame.data, length);
    qint64 secs = 0;
    {
      QMutexLocker lock(&accessLock);
      if (!lastWebRequest.isNull())
        secs = lastWebRequest.ageSecs();
      if (secs > 10 && !openVideoByRemote && videoMode == 0) {
        qDebug().noquote() << QStringLiteral("[agent]No receive any request from web, stop video!(%1)").arg(secs);
        webSessionId.clear();
        lastWebRequest.touch();
      } else {
        secs = 0;
      }
    }
    if (secs > 10) {
      emit stopVideo(0);
      emit stopVideo(1);
      sendCmd(CMD_SET_CAMERACALIBRATING, QStringLiteral("false"), 1, 3000);
      return;
    }
    if (videoMode == 0) {
      const bool first = !firstFrameSent;
      firstFrameSent = true;
      emit receiveVideoToHalm(managerId, frameBuffer0.get(), length, first, 0);
    }
    if (stream0State == 0 || stream0State == 3) {
      if (pushMode)
        mjpegServer0.sendFrame(QByteArray(frameBuffer0.get(), length));
      else
        emit receiveVideoToWeb(frame.cameraId.isEmpty() ? id : frame.cameraId, 0, frameBuffer0.get(), length, 0);
    }
  } else if (frame.streamIndex == -1) {
    if (pushMode) {
      std::memcpy(frameBuffer0.get(), frame.data, length);
      mjpegServer0.sendFrame(QByteArray(frameBuffer0.get(), length));
    } else {
      emit receiveVideoToWeb(id, 0, nullptr, 0, 1);
    }
  } else {
    std::memcpy(frameBuffer1.get(), frame.data, length);
    if (videoMode == 0) {
      const bool first = !firstFrameSent;
      firstFrameSent = true;
      emit receiveVideoToHalm(managerId, frameBuffer1.get(), length, first, 1);
    }
    if (stream1State == 0) {
      if (pushMode)
        mjpegServer1.sendFrame(QByteArray(frameBuffer1.get(), length));
      else
        emit receiveVideoToWeb(id, 1, frameBuffer1.get(), length, 0);
    }
  }
}

void ZudAgent::receiveImageFromManager(ipc_frame frame) {
  const int slot = frame.streamIndex;
  if (slot < 0 || slot >= kImageSlots || frame.length < 0 || (frame.length > 0 && !frame.data)) {
    qDebug() << "[agent]still image for slot" << slot << "dropped";
    return;
  }
  imageSlots[slot] = QByteArray(frame.data, frame.length);
  emit receiveImageToWeb(frame.cameraId, slot, frame.value1, imageSlots[slot].data(), frame.length);
}

void ZudAgent::letStreamClientsGo(int stream) {
  MjpegServer &server = stream == 1 ? mjpegServer1 : mjpegServer0;
  QMetaObject::invokeMethod(&server, [&server] { server.disconnectClients(); });
}

bool ZudAgent::endStream(int stream, StreamClients clients) {
  std::atomic<int> &state = stream == 1 ? stream1State : stream0State;
  if (state.exchange(1) == 1)
    return false;
  // No frame follows: the MJPEG client is let go (EOF) instead of left
  // connected and waiting.
  if (clients == StreamClients::LetGo)
    letStreamClientsGo(stream);
  return true;
}

void ZudAgent::takePushMode(bool push) {
  // While the flag is off neither port carries pictures: their streams end
  // for their clients.
  if (pushMode.exchange(push) && !push) {
    letStreamClientsGo(0);
    letStreamClientsGo(1);
  }
}

void ZudAgent::onVideoStopNotice(const QString &text) {
  const int stream = text.section(QLatin1Char(','), 1, 1) == QLatin1String("1") ? 1 : 0;
  if (endStream(stream, StreamClients::LetGo) && stream == 0 && openVideoByRemote.exchange(false))
    emit videoStopToHalm();
}

void ZudAgent::onStopVideo(int stream) { RunVideoStop(getCurrentUvcId(), stream, 0, true); }

void ZudAgent::failVideoStart(const QString &uvcId, int stream, bool push) {
  if (!push)
    emit receiveVideoToWeb(uvcId, stream, nullptr, 0, 0);
  emit videoErrorToHalm(QStringLiteral("FAIL"));
}

int ZudAgent::RunVideoStart(QString &uvcId, int stream, int fps, int width, int height, int byRemote,
                            bool checkState, bool push) {
  qDebug() << "[agent]RunVideoStart():openVideoByLocal=" << yesNo(openVideoByLocal)
           << ",openVideoByRemote=" << yesNo(openVideoByRemote) << ",pushMode=" << yesNo(push)
           << ",w:" << width << ",h:" << height;
  takePushMode(push);
  const QList<AgentCameraInfo> list = cameraList();
  if (list.isEmpty()) {
    failVideoStart(uvcId, 0, push);
    return -2;
  }
  if (uvcId.isEmpty())
    uvcId = list.first().UvcId;

  if (stream != 0) {
    const QString reply =
        sendCmd(CMD_RUN_VIDEO_START, QStringLiteral("%1,%2,1,1280,720").arg(uvcId).arg(1), 1, 6000);
    // Only a confirmed start counts: a time-out means the stream never began.
    if (reply.isEmpty() || reply == QLatin1String("FAIL")) {
      failVideoStart(uvcId, 1, push);
      return -2;
    }
    stream1State = 0;
    return 0;
  }

  if (fps <= 0) {
    qDebug() << "[agent]RunVideoStart(): refused frame rate" << fps;
    failVideoStart(uvcId, 0, push);
    return -2;
  }
  videoWidth = width;
  videoHeight = height;
  firstFrameSent = false;
  if (byRemote == 0) {
    {
      QMutexLocker lock(&accessLock);
      lastWebRequest.touch();
    }
    openVideoByLocal = true;
  } else {
    sendCmd(CMD_NOTE_REMOTE_ACCESS, QString(), 0, 3000);
    openVideoByRemote = true;
  }
  videoFps = fps;
  if (checkState) {
    const QStringList info = sendCmd(CMD_GET_ZUD_INFO, uvcId, 1, 10000).split(QLatin1Char(','));
    if (info.size() < 16) {
      failVideoStart(uvcId, 0, push);
      return -2;
    }
    const QString state = info.at(5);
    if (state == QLatin1String("BUSY") || state == QLatin1String("UPDATING")) {
      if (!push)
        emit receiveVideoToWeb(uvcId, 0, nullptr, 0, 0);
      emit videoErrorToHalm(QStringLiteral("BUSY"));
      return -1;
    }
    if (state != QLatin1String("READY")) {
      // A camera in an unknown state has not started: say so.
      failVideoStart(uvcId, 0, push);
      return -2;
    }
  }
  if (openVideoByLocal)
    videoFps = 30;
  videoMode = 0;
  int w = width, h = height;
  if (openVideoByRemote && (!checkState || width == 640)) {
    w = 320;
    h = 180;
  }
  const QString reply = sendCmd(CMD_RUN_VIDEO_START,
                                QStringLiteral("%1,%2,%3,%4,%5").arg(uvcId).arg(0).arg(int(videoFps)).arg(w).arg(h),
                                1, 6000);
  if (reply.isEmpty() || reply == QLatin1String("FAIL")) {
    failVideoStart(uvcId, 0, push);
    return -2;
  }
  stream0State = 0;
  QMutexLocker lock(&cameraLock);
  stream0UvcId = uvcId;
  if (checkState) {
    currentUvcId = uvcId;
    qDebug() << "[agent]current UvcId (changed by opening video):" << uvcId;
  }
  return 0;
}

void ZudAgent::RunVideoStop(const QString &uvcId, int stream, int byRemote, bool notifyHalm) {
  stopStream(uvcId, stream, byRemote, notifyHalm, StreamClients::LetGo);
}

int ZudAgent::RunVideoRestart(QString &uvcId, int fps, int width, int height, bool push) {
  stopStream(getCurrentUvcId(), 0, 0, false, StreamClients::Stay);
  const int started = RunVideoStart(uvcId, 0, fps, width, height, 0, false, push);
  if (started != 0)
    letStreamClientsGo(0);
  return started;
}

void ZudAgent::stopStream(const QString &uvcId, int stream, int byRemote, bool notifyHalm, StreamClients clients) {
  qDebug() << "[agent]RunVideoStop():cameraIndex=" << stream << "openVideoByLocal=" << yesNo(openVideoByLocal)
           << ",openVideoByRemote=" << yesNo(openVideoByRemote);
  if (stream != 0) {
    endStream(1, clients);
    sendCmd(CMD_RUN_VIDEO_STOP, QStringLiteral("%1,%2").arg(uvcId).arg(1), 0, 3000);
    return;
  }
  if (byRemote != 0) {
    openVideoByRemote = false;
    if (openVideoByLocal)
      return;
  } else {
    openVideoByLocal = false;
  }
  endStream(0, clients);
  sendCmd(CMD_RUN_VIDEO_STOP, QStringLiteral("%1,%2").arg(uvcId).arg(0), 0, 3000);
  if (notifyHalm && openVideoByRemote.exchange(false))
    emit videoStopToHalm();
}

void ZudAgent::RunVideoPause(const QString &uvcId, int stream) {
  qDebug() << "[agent]RunVideoPause():cameraIndex=" << stream << "openVideoByLocal=" << yesNo(openVideoByLocal)
           << ",openVideoByRemote=" << yesNo(openVideoByRemote);
  // Pausing one stream leaves the other one running.
  if (stream == 0)
    stream0State = 2;
  if (openVideoByRemote)
    return;
  if (stream != 0) {
    stream1State = 2;
    sendCmd(CMD_RUN_VIDEO_STOP, QStringLiteral("%1,%2").arg(uvcId).arg(1), 0, 3000);
  } else {
    sendCmd(CMD_RUN_VIDEO_STOP, QStringLiteral("%1,%2").arg(uvcId).arg(0), 0, 3000);
  }
}

void ZudAgent::RunVideoResume() {
  qDebug() << "[agent]RunVideoResume():openVideoByLocal=" << yesNo(openVideoByLocal)
           << ",openVideoByRemote=" << yesNo(openVideoByRemote);
  stream0State = 3;
  if (openVideoByRemote)
    return;
  // The paused stream's own camera, not whichever camera a read has made
  // current meanwhile.
  QString camera;
  {
    QMutexLocker lock(&cameraLock);
    camera = stream0UvcId;
  }
  if (camera.isEmpty())
    camera = getCurrentUvcId();
  sendCmd(CMD_RUN_VIDEO_START, QStringLiteral("%1,%2,%3,%4,%5").arg(camera).arg(0).arg(30).arg(640).arg(360), 1,
          6000);
}

void ZudAgent::getPeopleCount(int *count, int *interval) {
  *count = -1;
  *interval = -1;
  const QString id = getCurrentUvcId();
  bool capable = false;
  for (const AgentCameraInfo &c : cameraList()) {
    if (c.UvcId == id) {
      capable = c.AISupport >= 1;
      break;
    }
  }
  if (!capable)
    return;
  const QStringList parts = sendCmd(CMD_GET_PEOPLE_COUNT, id, 5, 3000).split(QLatin1Char(','));
  if (parts.size() != 3)
    return;
  *count = parts.at(1).toInt();
  *interval = parts.at(2).toInt();
}
