#include "IfLoadAndDecode.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLoggingCategory>
#include <algorithm>
#include <cstring>
#include <vector>

#include "IfCodec.h"

Q_DECLARE_LOGGING_CATEGORY(lcCodec)

namespace {

constexpr char kBlockTag[4] = {'A', 'V', 'I', '0'};
constexpr unsigned char kFrameTag[4] = {0x00, 0x55, 0xAA, 0xFF};
constexpr char kCodecTag[4] = {'C', 'O', 'D', 'C'};
constexpr int kPayloadBuffer = 0x200000;

quint32 be32(const unsigned char *p) {
  return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3];
}

quint64 nowSeconds() { return static_cast<quint64>(QDateTime::currentSecsSinceEpoch()); }

} // namespace

IfLoadAndDecode::IfLoadAndDecode(const QString &inputName, IfCodec *codec, QObject *parent)
    : QThread(parent), input(inputName), codec(codec) {
  qRegisterMetaType<COMPLETE_CODE>("COMPLETE_CODE");
  moveToThread(this);
  connect(this, &IfLoadAndDecode::internalProcess, this, &IfLoadAndDecode::onInternalProcess,
          Qt::QueuedConnection);
  connect(this, &IfLoadAndDecode::frameProcess, this, &IfLoadAndDecode::onFrameProcess,
          Qt::QueuedConnection);
  start(QThread::InheritPriority);
}

IfLoadAndDecode::~IfLoadAndDecode() {
  stop();
  wait();
  clearPending();
}

void IfLoadAndDecode::stop() {
  {
    QMutexLocker lock(&stopLock);
    stopFlag = true;
  }
  {
    QMutexLocker lock(&queueLock);
    queueGrown.wakeAll();
  }
  quit();
}

bool IfLoadAndDecode::stopped() const {
  QMutexLocker lock(&stopLock);
  return stopFlag;
}

int IfLoadAndDecode::pendingCount() const {
  QMutexLocker lock(&queueLock);
  return queue.size();
}

bool IfLoadAndDecode::accepts(int channel) const {
  if (channel < 0 || channel > 2 || !(mask.load() & (1u << channel)))
    return false;
  return pendingCount() < FileQueueDepth;
}

void IfLoadAndDecode::insert(Pending *record) {
  QMutexLocker lock(&queueLock);
  if (record->data.isEmpty()) {
    queue.append(record);
  } else {
    // From the tail: behind the last record that is not later, so equal
    // times keep their arrival order.
    int i = queue.size() - 1;
    while (i >= 0 && queue.at(i)->time > record->time)
      --i;
    if (i != queue.size() - 1)
      qCDebug(lcCodec) << "start sorting" << "bitStreamInfo=" << record->key << record->channel
                       << record->time << record->data.size() << "end sorting";
    queue.insert(i + 1, record);
  }
  queueGrown.wakeAll();
}

bool IfLoadAndDecode::decodePending(bool all) {
  bool emitted = false;
  for (;;) {
    Pending *record = nullptr;
    {
      QMutexLocker lock(&queueLock);
      if (queue.isEmpty())
        return emitted;
      record = queue.takeFirst();
    }
    const auto *data = reinterpret_cast<const unsigned char *>(record->data.constData());
    if (record->data.isEmpty())
      codec->displayBlankVideo(record->channel);
    else if (record->width == 0)
      emitted = codec->displayVideo(record->channel, record->time, data, record->data.size());
    else
      emitted = codec->displayRawVideo(record->channel, record->time, data, record->width,
                                       record->height);
    delete record;
    if (!all)
      return emitted;
  }
}

void IfLoadAndDecode::clearPending() {
  QMutexLocker lock(&queueLock);
  qDeleteAll(queue);
  queue.clear();
}

void IfLoadAndDecode::preparePlaceholders() {
  for (int c = 0; c < 3; ++c)
    codec->displayBlankVideo(c);
}

void IfLoadAndDecode::onInternalProcess() {
  if (!input.exists()) {
    emit sendComplete(COMPLETE_NO_INPUT);
    return;
  }
  if (!input.open(QIODevice::ReadOnly)) {
    emit sendComplete(COMPLETE_INPUT_UNREADABLE);
    return;
  }
  if (!codec->init()) {
    input.close();
    return;
  }
  mask = codec->channelMask();
  std::vector<unsigned char> payload(kPayloadBuffer);
  const quint64 startTime = nowSeconds();

  const quint64 fileSize = static_cast<quint64>(input.size());
  quint64 valid = 0;
  unsigned char head[32];
  if (input.seek(26) && input.read(reinterpret_cast<char *>(head), 6) == 6)
    for (int i = 0; i < 6; ++i)
      valid = (valid << 8) | head[i];
  // Read as an unsigned 48-bit length, so files of 2 GiB and more convert.
  if (valid == 0 || valid > fileSize)
    valid = fileSize;

  preparePlaceholders();

  quint64 p = 0;
  quint64 baseTime = 0;
  quint32 ts0 = 0;
  quint32 previousSet = 0;
  bool unknownTag = false;
  auto recordTime = [&](quint32 ts) -> quint64 {
    qint64 stamp = ts;
    if (ts0 > ts && ts0 - ts > 0x7FFFFFFFu)
      stamp += qint64(1) << 32;
    const qint64 t = qint64(baseTime) * 1000 + (stamp - qint64(ts0));
    return t > 0 ? quint64(t) : 0;
  };
  auto readAt = [&](quint64 offset, void *into, qint64 size) -> qint64 {
    if (!input.seek(static_cast<qint64>(offset)))
      return -1;
    return input.read(static_cast<char *>(into), size);
  };

  for (;;) {
    if (stopped()) {
      qCInfo(lcCodec) << "onInternalProcess" << "cancelProcess";
      emit sendComplete(COMPLETE_LOAD_CANCELLED);
      if (unknownTag)
        emit sendComplete(COMPLETE_LOAD_END);
      break;
    }
    if (p >= valid) {
      decodePending(true);
      qCInfo(lcCodec) << "onInternalProcess" << "End of File";
      emit sendComplete(COMPLETE_LOAD_END);
      break;
    }
    if (unknownTag) {
      emit sendComplete(COMPLETE_LOAD_END);
      break;
    }
    unsigned char tag[4];
    const qint64 got = readAt(p, tag, 4);
    if (got < 0) {
      qCWarning(lcCodec) << "onInternalProcess" << "read error";
      emit sendComplete(COMPLETE_READ_ERROR);
      break;
    }
    if (got < 4 || p + 4 > valid) {
      // A few bytes at the end that hold no record.
      p = valid;
      continue;
    }
    bool emitted = false;
    if (pendingCount() >= FileQueueDepth)
      emitted = decodePending(false);

    if (memcmp(tag, kBlockTag, 4) == 0) {
      if (p + 32 > valid || readAt(p, head, 32) != 32) {
        p = valid;
        continue;
      }
      const quint32 n = be32(head + 4);
      const quint32 ts = be32(head + 12);
      const quint32 base = be32(head + 18);
      if (baseTime == 0 && base != 0)
        baseTime = base;
      if (ts0 == 0 && ts != 0)
        ts0 = ts;
      const quint64 t = recordTime(ts);
      const quint64 end = p + 18 + n;
      quint32 set = 0;
      for (quint64 e = p + 32; e + 32 <= end && e + 32 <= valid; e += 32) {
        unsigned char entry[32];
        if (readAt(e, entry, 32) != 32 || memcmp(entry, kCodecTag, 4) != 0)
          break;
        const int kind = entry[4];
        const int code = (entry[5] << 8) | entry[6];
        int channel = -1;
        if (kind == 0 && entry[7] <= 1)
          channel = entry[7];
        else if (kind == 2)
          channel = 2;
        if (channel < 0)
          continue;
        set |= 1u << channel;
        codec->setVideoDecoder(channel, code);
      }
      if (previousSet == 0) {
        codec->displayTimestampFrame(t);
      } else if (set != previousSet) {
        for (int c = 0; c < 3; ++c) {
          if ((set & (1u << c)) || !accepts(c))
            continue;
          auto *record = new Pending;
          record->channel = c;
          record->time = t;
          record->key = p + 4;
          insert(record);
        }
      }
      previousSet = set;
      p = end;
    } else if (memcmp(tag, kFrameTag, 4) == 0) {
      unsigned char frame[18];
      if (p + 18 > valid || readAt(p, frame, 18) != 18) {
        p = valid;
        continue;
      }
      const int kind = frame[4];
      const quint64 t = recordTime(be32(frame + 6));
      const quint32 length = be32(frame + 10);
      if (length > valid - (p + 18)) {
        // A record longer than the rest of the file: the data is cut off.
        qCWarning(lcCodec) << "onInternalProcess" << "record at" << p << "longer than the file";
        decodePending(true);
        emit sendComplete(COMPLETE_READ_ERROR);
        break;
      }
      if (kind == 1) {
        if (payload.size() < length)
          payload.resize(length);
        if (readAt(p + 18, payload.data(), length) != qint64(length)) {
          emit sendComplete(COMPLETE_READ_ERROR);
          break;
        }
        codec->writeAudio(t, payload.data(), static_cast<int>(length), 1, 32000);
      } else {
        const int channel = kind == 2 ? 2 : (frame[15] <= 1 ? frame[15] : -1);
        if (length > 0 && accepts(channel)) {
          auto *record = new Pending;
          record->channel = channel;
          record->time = t;
          record->key = p + 4;
          record->data.resize(static_cast<int>(length));
          if (readAt(p + 18, record->data.data(), length) != qint64(length)) {
            delete record;
            emit sendComplete(COMPLETE_READ_ERROR);
            break;
          }
          insert(record);
        }
      }
      p += 18 + quint64(length);
    } else {
      qCWarning(lcCodec).noquote()
          << QStringLiteral("%1,%2,%3,%4").arg(tag[0]).arg(tag[1]).arg(tag[2]).arg(tag[3])
          << p + 4 << "!!!!!!!  i'm Here  !!!!!!!!";
      unknownTag = true;
      p += 4;
    }
    if (emitted && p > 0) {
      const quint64 done = std::min(p, valid);
      const uint percentage = static_cast<uint>(done * 95 / valid);
      const uint secondsLeft =
          static_cast<uint>((valid - done) * (nowSeconds() - startTime) / done);
      emit sendProgress(percentage, secondsLeft);
    }
  }
  clearPending();
  input.close();
}

void IfLoadAndDecode::onFrameProcess() {
  if (!codec->init())
    return;
  mask = codec->channelMask();
  preparePlaceholders();
  live = true;
  for (;;) {
    if (stopped())
      break;
    bool ready = false;
    {
      QMutexLocker lock(&queueLock);
      ready = queue.size() >= LiveQueueDepth;
      // Sleeps until a picture arrives instead of spinning.
      if (!ready)
        queueGrown.wait(&queueLock, 100);
    }
    if (ready)
      decodePending(false);
  }
  qCInfo(lcCodec) << "onFrameProcess" << "cancelProcess" << "true";
  clearPending();
}

void IfLoadAndDecode::onReceiveFrame(ConvertFrame *frame) {
  if (!frame || !live || stopped() || !frame->data || frame->length <= 0)
    return;
  const quint64 now = static_cast<quint64>(QDateTime::currentMSecsSinceEpoch());
  mask = codec->channelMask();
  if (frame->type == 1) {
    codec->writeAudio(now, frame->data, frame->length, frame->value1, frame->value2);
    return;
  }
  const int channel = frame->kind;
  const int width = frame->value1, height = frame->value2;
  if (channel < 0 || channel > 2 || width <= 0 || height <= 0 || width > 8192 || height > 8192 ||
      qint64(frame->length) < qint64(width) * height * 2)
    return;
  {
    QMutexLocker lock(&queueLock);
    if (!(mask.load() & (1u << channel)) || queue.size() >= FileQueueDepth)
      return;
  }
  auto *record = new Pending;
  record->channel = channel;
  record->time = now;
  record->width = width;
  record->height = height;
  record->data = QByteArray(reinterpret_cast<const char *>(frame->data), width * height * 2);
  insert(record);
}
