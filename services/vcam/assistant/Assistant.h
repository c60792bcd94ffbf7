#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <mutex>

class XPCClientManager;

// One decoded picture of a multi-stream source.
struct RtspBufferStore {
  QByteArray bufferData;
  int width = 0;
  int height = 0;
  int linesizeY = 0;
  int linesizeUV = 0;
  int bufferSize = 0;
};

// The RTSP assistant: reads the shared virtual-camera settings every second,
// pulls the single stream or the multi-stream sources they name, and sends
// the latest picture of each to the virtual-camera service 60 times a second.
class Assistant : public QObject {
  Q_OBJECT
public:
  static Assistant *sharedAssistant();
  ~Assistant() override;

  void initAssistant();

  // -1 neither mode, 0 single stream, 1 multi-stream; settings and enable
  // are set for modes 0 and 1.
  int stateCheckFor(QVariantMap *settings, bool *enable);
  void openOneRtspStreamWithSettings(const QVariantMap &settings, bool enable);
  void openSmartDirectStreamsWithSettings(const QVariantMap &settings, bool enable);
  void handleRTSPStream();
  void handleSmartDirectorStreams();
  bool onRTSPOpenSuccessForURL(const QString &url);
  void setCurRtspBuffer(const QByteArray &data, int width, int height, int lineSizeY,
                        int lineSizeUV);

  // The stored "rtsp_url" in clear; empty when it cannot be read.
  static QString decipherUrl(const QString &stored);

private:
  Assistant();
  void settingsTick();
  void frameTick();

  XPCClientManager *client;
  QTimer timerDispatchSource;
  QTimer updateFromRazozaTimer;
  // The latest single-stream picture, written by the decoder's thread.
  std::mutex curBufMutex;
  RtspBufferStore curBuf;
  bool enableRTSP = false;
  QString rtspUrl;
  QStringList rtspURLs;
  std::mutex rtspBuffersMutex;
  QMap<QString, RtspBufferStore> rtspBuffers;
  QVariantMap tickSettings;
  bool tickEnable = false;
};
