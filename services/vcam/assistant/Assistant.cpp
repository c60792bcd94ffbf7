#include "Assistant.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSettings>

#include <PropertyList.h>
#include <RegularFile.h>
#include <StringCipher.h>
#include <VirtualZudSettings.h>
#include <XPCClientManager.h>
#include <XPCServerProtocol.h>

#include "RtspStream.h"
#include "ServiceLog.h"

namespace {

constexpr int kSettingsTickMs = 1000;
constexpr int kFrameTickMs = 16; // about 60 pictures a second

QVariantMap readSettings(bool *exists) {
  const QString path = sharedVirtualZudSettingsPath();
  *exists = QFile::exists(path);
  return *exists ? vuri::sys::plist::load(path) : QVariantMap();
}

} // namespace

Assistant *Assistant::sharedAssistant() {
  static Assistant *instance = new Assistant;
  return instance;
}

Assistant::Assistant() : client(XPCClientManager::sharedInstance()) {}

Assistant::~Assistant() { client->broadcastClientWillDisconnect(); }

QString Assistant::decipherUrl(const QString &stored) {
  // The same password and cipher as the program's shared settings store.
  const QSettings settings(vuri::sys::regularFileOrNowhere(vuri::sys::userSettingsFile(QStringLiteral("Vuri"), QStringLiteral("Razoza"))),
                   QSettings::NativeFormat);
  const QString password =
      settings.value(QStringLiteral("VirtualCamera/UrlPassword"), QStringLiteral("Kilo5082")).toString();
  return StringCipher(QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256))
      .decrypt(stored);
}

void Assistant::initAssistant() {
  client->setBundleName(QString::fromLatin1(vcamproto::name::kRtspAssistant));
  client->registerClient();

  updateFromRazozaTimer.setTimerType(Qt::PreciseTimer);
  connect(&updateFromRazozaTimer, &QTimer::timeout, this, &Assistant::settingsTick);
  timerDispatchSource.setTimerType(Qt::PreciseTimer);
  connect(&timerDispatchSource, &QTimer::timeout, this, &Assistant::frameTick);
  updateFromRazozaTimer.start(kSettingsTickMs);
  timerDispatchSource.start(kFrameTickMs);
  QTimer::singleShot(0, this, &Assistant::settingsTick);
}

void Assistant::settingsTick() {
  const int mode = stateCheckFor(&tickSettings, &tickEnable);
  if (mode == 0)
    openOneRtspStreamWithSettings(tickSettings, tickEnable);
  else if (mode == 1)
    openSmartDirectStreamsWithSettings(tickSettings, tickEnable);
}

void Assistant::frameTick() {
  QVariantMap settings;
  bool enable = false;
  const int mode = stateCheckFor(&settings, &enable);
  if (mode == 0)
    handleRTSPStream();
  else if (mode == 1)
    handleSmartDirectorStreams();
}

int Assistant::stateCheckFor(QVariantMap *settings, bool *enable) {
  bool exists = false;
  const QVariantMap file = readSettings(&exists);
  if (!exists) {
    if (enableRTSP) {
      RtspStream::sharedInstance()->closeRtspStream();
      enableRTSP = false;
    }
    return -1;
  }
  const bool rtspEnable = file.value(QStringLiteral("rtsp_enable")).toBool();
  const QVariantMap director = file.value(QStringLiteral("smart_director_setting")).toMap();
  const bool directorEnable = director.value(QStringLiteral("smart_director_enable")).toBool();
  if (!rtspEnable && !directorEnable)
    return -1;
  *settings = directorEnable ? director : file;
  *enable = true;
  return directorEnable ? 1 : 0;
}

void Assistant::openOneRtspStreamWithSettings(const QVariantMap &settings, bool enable) {
  Q_UNUSED(enable)
  const QString url = decipherUrl(settings.value(QStringLiteral("rtsp_url")).toString());
  RtspStream *stream = RtspStream::sharedInstance();
  const auto onPicture = [this](const QByteArray &data, int width, int height, int lineY,
                                int lineUV) { setCurRtspBuffer(data, width, height, lineY, lineUV); };
  if (enableRTSP) {
    if (!url.isEmpty() && url == rtspUrl) {
      if (!stream->getStartStreaming())
        stream->openRtspStream(url, onPicture);
    } else {
      // A new address: one tick off, the next opens it.
      stream->closeRtspStream();
      enableRTSP = false;
    }
  } else {
    if (!url.isEmpty())
      stream->openRtspStream(url, onPicture);
    enableRTSP = true;
  }
  rtspUrl = url;
  client->broadcastMessage(enableRTSP ? QStringLiteral("RTSP_ON") : QStringLiteral("RTSP_OFF"));
}

void Assistant::handleRTSPStream() {
  if (!enableRTSP)
    return;
  RtspBufferStore picture;
  {
    std::lock_guard<std::mutex> lock(curBufMutex);
    picture = curBuf; // shares the bytes; the decoder replaces them, never changes them
  }
  client->broadcastRtspFrameData(picture.bufferData, picture.width, picture.height,
                                 picture.linesizeY, picture.linesizeUV);
}

void Assistant::setCurRtspBuffer(const QByteArray &data, int width, int height, int lineSizeY,
                                 int lineSizeUV) {
  std::lock_guard<std::mutex> lock(curBufMutex);
  curBuf = {data, width, height, lineSizeY, lineSizeUV, int(data.size())};
}

void Assistant::openSmartDirectStreamsWithSettings(const QVariantMap &settings, bool enable) {
  rtspURLs = settings.value(QStringLiteral("smart_director_type_sequence")).toStringList();
  RtspStream *stream = RtspStream::sharedInstance();
  // Sources that left the list stop decoding.
  for (const QString &open : stream->openSources()) {
    if (!rtspURLs.contains(open)) {
      stream->closeRtspStreamMulti(open);
      std::lock_guard<std::mutex> lock(rtspBuffersMutex);
      rtspBuffers.remove(open);
    }
  }
  QStringList started;
  for (const QString &entry : qAsConst(rtspURLs)) {
    if (!entry.contains(QLatin1String("rtsp://")) || stream->checkRTSPIsOpening(entry))
      continue;
    serviceLog("Current will sent url: %s. already connecting urls: %d", "(address withheld)",
               int(started.size()));
    if (onRTSPOpenSuccessForURL(entry))
      started << entry;
  }
  enableRTSP = enable;
  client->broadcastMessage(enableRTSP ? QStringLiteral("RTSP_ON") : QStringLiteral("RTSP_OFF"));
}

bool Assistant::onRTSPOpenSuccessForURL(const QString &url) {
  return RtspStream::sharedInstance()->openRtspStreamMulti(
      url, [this, url](const QByteArray &data, int width, int height, int lineY, int lineUV) {
        std::lock_guard<std::mutex> lock(rtspBuffersMutex);
        rtspBuffers.insert(url, {data, width, height, lineY, lineUV, int(data.size())});
      });
}

void Assistant::handleSmartDirectorStreams() {
  RtspStream *stream = RtspStream::sharedInstance();
  for (const QString &entry : qAsConst(rtspURLs)) {
    if (entry.contains(QLatin1String("uvc")))
      continue;
    const bool open = stream->checkRTSPIsOpening(entry);
    RtspBufferStore picture;
    bool have = false;
    {
      std::lock_guard<std::mutex> lock(rtspBuffersMutex);
      if (!open)
        rtspBuffers.remove(entry);
      else if (rtspBuffers.contains(entry)) {
        picture = rtspBuffers.value(entry);
        have = true;
      }
    }
    if (have)
      client->broadcastMultiRtspFrameData(picture.bufferData, picture.width, picture.height,
                                          picture.linesizeY, picture.linesizeUV, entry);
    else if (entry != QLatin1String("NONE"))
      client->broadcastMessage(QStringLiteral("DISCONNECT_STREAM=%1").arg(entry));
  }
}
