// Recording and snapshots of the camera window.
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <memory>
#include <cstdio>

extern "C" {
#include <libswscale/swscale.h>
}

#include "FrameEncoder.h"
#include "IfConvertAVI.h"
#include "IfStream.h"
#include "RecordAudioInput.h"
#include "RegularFile.h"
#include "UiCamera.h"

QMutex UiCamera::recorderLock;

namespace {

constexpr int kSnapshotWaitMs = 10000;
constexpr int kDefaultSegmentMs = 30 * 60 * 1000;

// A recording name reduced to letters, digits, '-' and '_' (no folders, no
// dots), at most 64 characters; empty when nothing usable is left.
QString safeBaseName(const QString &requested) {
  QString name = QFileInfo(requested).completeBaseName();
  name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), QStringLiteral("_"));
  name = name.left(64);
  if (name.isEmpty() || name.count(QLatin1Char('_')) == name.size())
    return QString();
  return name;
}

bool insideFolder(const QString &path, const QString &root) {
  if (root.isEmpty())
    return false;
  const QString r = QDir::cleanPath(root);
  return path == r || path.startsWith(r + QLatin1Char('/'));
}

// Snapshot folders: only this program's own locations.
bool allowedSnapshotFolder(const QString &path) {
  const QString &canonical = path;
  const QStandardPaths::StandardLocation roots[] = {
      QStandardPaths::TempLocation, QStandardPaths::AppDataLocation,
      QStandardPaths::AppLocalDataLocation, QStandardPaths::CacheLocation};
  for (auto location : roots) {
    const QString root = QStandardPaths::writableLocation(location);
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    if (insideFolder(canonical, canonicalRoot) || insideFolder(canonical, root))
      return true;
  }
  const QString documents =
      QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/Vuri");
  return insideFolder(canonical, QFileInfo(documents).canonicalFilePath()) ||
         insideFolder(canonical, documents);
}

} // namespace

QString UiCamera::recordingFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
         QStringLiteral("/Vuri/Vuri_Voda/Recordings");
}

QString UiCamera::recordingFile() const {
  QMutexLocker lock(&recorderLock);
  return recorder ? recorder->outputName() : QString();
}

int UiCamera::encodedPictures() const {
  QMutexLocker lock(&recorderLock);
  return recorder ? recorder->encodedPictures() : 0;
}

void UiCamera::setRecordSegmentMs(int ms) {
  recordTimer.setInterval(ms > 0 ? ms : kDefaultSegmentMs);
}

int UiCamera::setRecording(bool start, QString *path) {
  if (!start) {
    recordTimer.stop();
    IfConvertAVI *ending = nullptr;
    {
      QMutexLocker lock(&recorderLock);
      ending = recorder;
      recorder = nullptr;
    }
    if (ending) {
      ending->stop();
      delete ending;
    }
    if (recordSpeakerPhone) {
      QMutexLocker lock(&recorderLock);
      recordSpeakerPhone->stopAudioRecording();
      delete recordSpeakerPhone;
      recordSpeakerPhone = nullptr;
    }
    if (recordStartedStream && recordChannel >= 0 && recordChannel < UVCZudManager::MaxDevices &&
        streams[recordChannel] && !cameraViewOn && !remoteAccess) {
      streams[recordChannel]->stopPreview();
    }
    recordStartedStream = false;
    return 0;
  }

  if (isRecording())
    setRecording(false, nullptr);
  const int index = currentDeviceIndex;
  if (index < 0 || index >= deviceList.size() || index >= UVCZudManager::MaxDevices)
    return -1;
  if (!QDir().mkpath(recordingFolder()))
    return -1;
  QString base = path ? safeBaseName(*path) : QString();
  if (base.isEmpty())
    base = QStringLiteral("Recording_") +
           QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss"));
  // An existing recording is never overwritten: the name gets a number.
  QString output = QDir(recordingFolder()).filePath(base + QStringLiteral(".mov"));
  while (QFileInfo::exists(output))
    output = IfConvertAVI::nextSegmentName(output, base);

  // The camera's pictures flow while it records, even with the view off.
  recordChannel = index;
  IfStream *stream = streamFor(index);
  // The stream the central manager watches already runs.
  const bool open = remoteAccess && previewStarted && currentStreamIndex == index;
  recordStartedStream = !open;
  if (!open) {
    if (stream->startPreview(0, 0, index) < 0)
      return -1;
    if (std::none_of(channelList.begin(), channelList.end(),
                     [index](const PreviewChannel &c) { return c.deviceIndex == index && !c.remote; }))
      channelList.append(PreviewChannel{index, false, deviceList[index].serialNumber});
  }

  recordPictureCount = 0;
  recordFailure = -1;
  auto *converter = new IfConvertAVI(QString(), output, base, 0, this);
  connect(converter, &IfConvertAVI::receivedComplete, this, &UiCamera::onRecordComplete);
  {
    QMutexLocker lock(&recorderLock);
    recorder = converter;
  }
  recordSpeakerPhone = new RecordAudioInput(&UiCamera::recordAudioCallback, nullptr, this);
  recordSpeakerPhone->start();
  if (recordTimer.interval() <= 0)
    recordTimer.setInterval(kDefaultSegmentMs);
  recordTimer.start();
  if (path)
    *path = output;
  return 0;
}

void UiCamera::onRecordTimeout() {
  IfConvertAVI *ending = nullptr;
  {
    QMutexLocker lock(&recorderLock);
    if (!recorder)
      return;
    const QString next = recorder->nextSegmentName();
    if (next.isEmpty())
      return;
    auto *converter = new IfConvertAVI(QString(), next, recorder->getBaseName(), 0, this);
    connect(converter, &IfConvertAVI::receivedComplete, this, &UiCamera::onRecordComplete);
    ending = recorder;
    recorder = converter;
  }
  // The old segment is finished outside the lock, so sound keeps flowing
  // into the new one.
  ending->stop();
  delete ending;
}

void UiCamera::onRecordComplete(COMPLETE_CODE code) {
  // A failure of the running segment (writing, a full disk, the encoder)
  // ends the recording; what was written is finished into a playable file.
  if (code < COMPLETE_NO_INPUT || sender() != recorder)
    return;
  qWarning() << "recording ended by failure" << int(code);
  setRecording(false, nullptr);
  recordFailure = code;
}

void UiCamera::recordAudioCallback(void *, const AudioChunkInfo *info, const unsigned char *data) {
  if (!info || !data)
    return;
  QMutexLocker lock(&recorderLock);
  UiCamera *window = instance;
  if (!window || !window->recorder)
    return;
  ConvertFrame frame;
  frame.type = 1;
  frame.length = info->byteLength;
  frame.value1 = info->channelCount;
  frame.value2 = info->sampleRate;
  frame.spare = info->reserved;
  frame.kind = 1;
  frame.data = data;
  window->recorder->inputFrame(&frame);
}

void UiCamera::recordPicture(const unsigned char *data, int width, int height, int bytesPerRow) {
  // Packed YUYV 4:2:2 is what the recorder takes from a live camera.
  const int size = width * height * 2;
  if (recordYuyv.size() < size)
    recordYuyv.resize(size);
  SwsContext *scaler = sws_getContext(width, height, AV_PIX_FMT_ARGB, width, height,
                                      AV_PIX_FMT_YUYV422, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!scaler)
    return;
  const uint8_t *src[4] = {data, nullptr, nullptr, nullptr};
  const int srcLines[4] = {bytesPerRow, 0, 0, 0};
  uint8_t *dst[4] = {reinterpret_cast<uint8_t *>(recordYuyv.data()), nullptr, nullptr, nullptr};
  const int dstLines[4] = {width * 2, 0, 0, 0};
  const int rows = sws_scale(scaler, src, srcLines, 0, height, dst, dstLines);
  sws_freeContext(scaler);
  if (rows != height)
    return;
  ConvertFrame frame;
  frame.type = 0;
  frame.length = size;
  frame.value1 = width;
  frame.value2 = height;
  frame.kind = 0;
  frame.data = reinterpret_cast<const unsigned char *>(recordYuyv.constData());
  QMutexLocker lock(&recorderLock);
  if (recorder) {
    recorder->inputFrame(&frame);
    ++recordPictureCount;
  }
}

void UiCamera::onCaptureCamera(QString folder) {
  const QString absolute = QDir::cleanPath(QDir(folder).absolutePath());
  // The folder may come with a request: only our own locations are written,
  // checked before it is made and again, links resolved, after.
  QString canonical;
  if (!folder.isEmpty() && allowedSnapshotFolder(absolute) && QDir().mkpath(absolute))
    canonical = QFileInfo(absolute).canonicalFilePath();
  if (canonical.isEmpty() || !allowedSnapshotFolder(canonical)) {
    qWarning() << "onCaptureCamera: folder refused" << folder;
    return;
  }
  const QString file = canonical + QStringLiteral("//live.jpg");
  // Frames of USB cameras arrive on this thread: the wait for the first one
  // is a timer's, so the event loop goes on without a nested loop.
  auto waited = std::make_shared<QElapsedTimer>();
  waited->start();
  waitForSnapshotPicture(file, 20, waited);
}

void UiCamera::waitForSnapshotPicture(const QString &file, int left, const std::shared_ptr<QElapsedTimer> &waited) {
  {
    QMutexLocker lock(&frameCopyLock);
    if (frameCopy.size() <= 999 && left > 0 && waited->elapsed() < kSnapshotWaitMs) {
      qInfo() << "============retryCount" << left << frameCopy.size();
      QTimer::singleShot(500, this, [this, file, left, waited] { waitForSnapshotPicture(file, left - 1, waited); });
      return;
    }
  }
  writeSnapshot(file);
}

void UiCamera::writeSnapshot(const QString &file) {
  QByteArray picture;
  int width = 0, height = 0, bytesPerRow = 0;
  {
    QMutexLocker lock(&frameCopyLock);
    picture = frameCopy;
    width = frameCopyWidth;
    height = frameCopyHeight;
    bytesPerRow = frameCopyBytesPerRow;
  }
  QByteArray jpeg(width * height * 4, '\0');
  int length = 0;
  if (picture.size() <= 999 || width <= 0 || height <= 0 ||
      encodeJpeg(reinterpret_cast<const unsigned char *>(picture.constData()), &length, width,
                 height, bytesPerRow, reinterpret_cast<unsigned char *>(jpeg.data()),
                 jpeg.size()) != 0) {
    printf("[%s] encode failed..\n", "onCaptureCamera");
    // No picture: an old "live.jpg" must not pass for a new one.
    QFile::remove(file);
    return;
  }
  printf("[%s] width: %d, height: %d, bytesPerRow: %d\n", "onCaptureCamera", width, height,
         bytesPerRow);
  QFile out(file);
  if (!vuri::sys::openRegularFile(out, QIODevice::WriteOnly | QIODevice::Truncate))
    return;
  out.write(jpeg.constData(), length);
}
