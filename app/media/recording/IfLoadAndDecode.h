#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>
#include <atomic>

#include "ConvertTypes.h"

class IfCodec;

// The loader thread of a recording conversion: hands pictures and audio to
// the codec in time order. onInternalProcess reads a raw recording file from
// start to end; onFrameProcess runs the live loop over the frames pushed in
// through onReceiveFrame. Pictures wait in a short queue sorted by time (so
// pictures of up to three channels that arrive slightly out of order reach
// the compositor in order); audio goes to the codec at once.
//
// Raw recording file (big-endian): block headers "AVI0" (record of N + 18
// bytes: timestamp at 12, base seconds at 18, valid file length at 26 in the
// first one, "CODC" codec entries of 32 bytes from 32 on) and frame records
// 00 55 AA FF (kind at 4, timestamp at 6, payload length L at 10, video
// channel at 15, payload of L bytes from 18).
class IfLoadAndDecode : public QThread {
  Q_OBJECT
public:
  static constexpr int FileQueueDepth = 30;
  static constexpr int LiveQueueDepth = 15;

  IfLoadAndDecode(const QString &inputName, IfCodec *codec, QObject *parent = nullptr);
  ~IfLoadAndDecode() override;

  // A running loop notices the request at its next check.
  void stop();
  int pendingCount() const;

signals:
  void internalProcess();
  void frameProcess();
  void sendProgress(uint percentage, uint secondsLeft);
  void sendComplete(COMPLETE_CODE code);

public slots:
  void onInternalProcess();
  void onFrameProcess();
  // Runs on the pushing thread; copies what it keeps.
  void onReceiveFrame(ConvertFrame *frame);

private:
  struct Pending {
    int channel = 0;
    quint64 time = 0;
    QByteArray data; // empty: show the channel's placeholder
    int width = 0;   // 0 for pictures read from a file
    int height = 0;
    quint64 key = 0;
  };

  bool stopped() const;
  bool accepts(int channel) const;
  void insert(Pending *record);
  bool decodePending(bool all);
  void clearPending();
  void preparePlaceholders();

  QFile input;
  mutable QMutex stopLock;
  mutable QMutex queueLock;
  QWaitCondition queueGrown;
  IfCodec *codec;
  QList<Pending *> queue;
  bool stopFlag = false;
  std::atomic<bool> live{false};
  std::atomic<quint32> mask{0};
};
