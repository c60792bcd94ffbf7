#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>

class QIODevice;
class UVCZud;

// Objects too large for one HID report.
//
// Sequenced form (wide-lens frames, code 18; preset images, code 20): each
// request on report 8 is answered by one chunk on report 9:
//   byte 0 tag (the code), 1-2 sequence number (1 first, 0xEEEE a device
//   error), 3-4 chunk count, 5-6 data length (at most 504), 7… data;
// all little-endian.
//
// Streamed form (the speakerphone's file dump): a start report 08 18 01 is
// repeated while its status is 0, then each 08 19 request returns the next
// chunk (byte 1 tag 0x19, bytes 2-3 length, data from byte 4).
namespace ChunkedHidTransfer {

constexpr int kMaxChunkData = 504;
constexpr int kReplySize = 511;
constexpr unsigned char kWideFrameCode = 18;
constexpr unsigned char kPresetImageCode = 20;

// Reassembles the chunks of one sequenced transfer.
class SequencedAssembler {
public:
  enum class Step { NeedMore, Complete, Failed };

  explicit SequencedAssembler(unsigned char code) : code_(code) {}

  // One reply, as read after the report id.
  Step take(const unsigned char *reply, int size);
  const QByteArray &data() const { return data_; }
  // Why the transfer failed, or why a reply was passed over (the log line).
  const QString &note() const { return note_; }

private:
  unsigned char code_;
  int expected_ = 0;
  QByteArray data_;
  QString note_;
};

struct SequencedRequest {
  unsigned char code;
  QByteArray first;   // payload of the first request
  QByteArray next;    // payload of every further request
  int requestLength;  // payloads are zero-padded to this length
};

// Runs a whole sequenced transfer on the device. `stop` (may be null) is
// tested after every chunk. True with `object` holding the data when the
// last chunk arrived.
bool receiveSequenced(UVCZud *zud, const SequencedRequest &request,
                      QByteArray *object, const std::atomic<bool> *stop = nullptr);

// Runs the streamed transfer into `target`. The start report is repeated once
// a second at most `startTries` times. It blocks the calling thread
// throughout: call it on a worker that holds the device, never on the GUI
// thread. Returns the number of bytes written, -1 when the device never
// became ready.
qint64 receiveStream(UVCZud *zud, QIODevice *target, int startTries);

}  // namespace ChunkedHidTransfer
