#pragma once

#include <QMutex>
#include <QThread>

#include "ConvertTypes.h"
#include "IfCodec.h"

// One of the two worker threads of a recording conversion. The encoder
// (role 1) takes canvas pictures and hands them one by one to the codec's
// encodeVideo; at most 100 wait, beyond that the producer is held back. The
// writer (role 0) takes packets, without limit, and hands them to the codec's
// writePacket. The queue is the thread's own event queue.
//
// The normal end runs through the encoder (onCompleteLoadFrame) into the
// writer, which finalises the file and sends 4. stop() discards what waits;
// on the encoder it finalises the file and sends 3.
class IfSaveAndEncode : public QThread {
  Q_OBJECT
public:
  enum Role { Writer = 0, Encoder = 1 };
  static constexpr int PictureLimit = 100;

  IfSaveAndEncode(int role, IfCodec *codec, QObject *parent = nullptr);
  // Must be stopped first.
  ~IfSaveAndEncode() override;

  // Blocks until every event queued before it has been handled; never call
  // it on this object's own thread.
  void stop();
  int waitingPictures() const;

signals:
  void sendComplete(COMPLETE_CODE code);
  void internalEncodeFrame(AVFrame *picture, qulonglong time);
  void internalWriteFrame(AVPacket *packet);
  void internalEndWriteFrame();
  void internalWaitCancel();
  void internalWaitQuit();
  // Encoder: emitted (blocking) before a stop finalises the file, so the
  // writer first writes every packet handed to it before.
  void internalDrainWriter();

public slots:
  // Run on the caller's thread (direct connections).
  void onEncodeBufferFrame(AVFrame *picture, qulonglong time);
  void onWriteBufferFrame(AVPacket *packet);
  // Run on this object's thread.
  void onCompleteLoadFrame();
  void onInternalEncodeFrame(AVFrame *picture, qulonglong time);
  void onInternalWriteFrame(AVPacket *packet);
  void onInternalEndWriteFrame();
  void onInternalWaitCancel();
  void onInternalWaitQuit() {}

private:
  bool stopped() const;

  mutable QMutex stopLock;
  mutable QMutex countLock;
  IfCodec *codec;
  const int role;
  bool stopFlag = false;
  int pictureCount = 0;
};
