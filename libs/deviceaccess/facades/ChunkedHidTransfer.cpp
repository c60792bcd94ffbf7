#include "ChunkedHidTransfer.h"

#include <QDebug>
#include <QIODevice>
#include <QThread>

#include "UVCZud.h"
#include "UVCZudManager.h"

namespace ChunkedHidTransfer {

namespace {

constexpr int kDeviceError = 0xEEEE;
// A transfer has at most 0xFFFF chunks; foreign replies count as well.
constexpr int kMaxReplies = 0xFFFF;
constexpr int kRequestReport = 8;
constexpr int kReplyReport = 9;
constexpr int kRequestWait = 500;
constexpr qint64 kMaxStreamBytes = 64 * 1024 * 1024;

int le16(const unsigned char *bytes) { return bytes[0] | bytes[1] << 8; }

bool isPresetImage(unsigned char code) { return code == kPresetImageCode; }

QString prefixed(unsigned char code, const QString &text) {
  return isPresetImage(code) ? QStringLiteral("img ") + text : text;
}

}  // namespace

SequencedAssembler::Step SequencedAssembler::take(const unsigned char *reply, int size) {
  note_.clear();
  ++expected_;
  if (size < 7) {
    note_ = prefixed(code_, QStringLiteral("short reply %1").arg(size));
    return Step::Failed;
  }
  if (reply[0] != code_) {
    note_ = isPresetImage(code_)
                ? QString::asprintf("img report error cmdtag %d data 0x%x 0x%x 0x%x",
                                    reply[0], reply[1], reply[2], reply[3])
                : QString::asprintf("report error cmdtag 0x%x data %d %d %d", reply[0],
                                    reply[1], reply[2], reply[3]);
    return Step::NeedMore;
  }
  const int sequence = le16(reply + 1);
  const int total = le16(reply + 3);
  const int length = le16(reply + 5);
  if (sequence == 1) {
    expected_ = 1;
    data_.clear();
  }
  if (sequence == kDeviceError) {
    note_ = prefixed(code_, QStringLiteral("rev 0xeeee error"));
    return Step::Failed;
  }
  if (sequence > total || length > kMaxChunkData || length > size - 7 ||
      sequence != expected_) {
    note_ = prefixed(code_, QString::asprintf("data error no = %d index =%d", sequence,
                                              expected_));
    return Step::Failed;
  }
  data_.append(reinterpret_cast<const char *>(reply) + 7, length);
  return sequence == total ? Step::Complete : Step::NeedMore;
}

bool receiveSequenced(UVCZud *zud, const SequencedRequest &request, QByteArray *object,
                      const std::atomic<bool> *stop) {
  const bool image = isPresetImage(request.code);
  const char *setError = image ? "Set CSTM_CMD2_PRESET_POINT_FRAME error" : "Set cmd error";
  const char *getError = image ? "Get CSTM_CMD2_PRESET_POINT_FRAME error" : "Get cmd error";
  const int readWait = image ? 10000 : 150;

  SequencedAssembler assembler(request.code);
  QByteArray payload = request.first;
  for (int replies = 0; replies < kMaxReplies; ++replies) {
    // Padded with zeros: resize() leaves the new bytes as the heap had them,
    // and the request goes out to the device whole.
    if (payload.size() < request.requestLength)
      payload.append(QByteArray(request.requestLength - payload.size(), '\0'));
    char none = 0;
    unsigned char reply[kReplySize + 1] = {};
    // Each request and its reply are one exchange; other exchanges with the
    // device may come between two of them.
    const int exchanged = deviceExchange(zud, [&] {
      if (zud->setGenHidProperty2(kRequestReport, request.code,
                                  payload.isEmpty() ? &none : payload.data(),
                                  static_cast<unsigned>(payload.size()), kRequestWait) != 0) {
        qDebug("%s", setError);
        return -1;
      }
      if (zud->getGenHidProperty(kReplyReport, request.code, reply, kReplySize, readWait, 0) != 0) {
        qDebug("%s", getError);
        return -1;
      }
      return 0;
    });
    if (exchanged != 0)
      return false;
    const auto step = assembler.take(reply, kReplySize);
    if (!assembler.note().isEmpty())
      qDebug().noquote() << assembler.note();
    if (step == SequencedAssembler::Step::Complete) {
      *object = assembler.data();
      return true;
    }
    if (step == SequencedAssembler::Step::Failed)
      return false;
    if (stop && stop->load())
      return false;
    payload = request.next;
  }
  return false;
}

qint64 receiveStream(UVCZud *zud, QIODevice *target, int startTries) {
  qDebug("CSTM_CMD_REV_FILE");
  int status = 0;
  for (int tries = 0; tries < startTries; ++tries) {
    unsigned char start[3] = {0x08, 0x18, 0x01};
    status = zud->setExHidReport(start, sizeof start, 0);
    if (status != 0)
      break;
    QThread::msleep(1000);
  }
  if (status <= 0)
    return -1;

  qDebug("write");
  qint64 written = 0;
  while (written < kMaxStreamBytes) {
    unsigned char chunk[512] = {0x08, 0x19};
    if (zud->getExHidReport(chunk, sizeof chunk) != 0 || chunk[1] != 0x19)
      break;
    const int length = qMin(le16(chunk + 2), static_cast<int>(sizeof chunk) - 4);
    if (length == 0 || target->write(reinterpret_cast<const char *>(chunk) + 4, length) != length)
      break;
    written += length;
  }
  return written;
}

}  // namespace ChunkedHidTransfer
