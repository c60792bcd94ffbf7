#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include "ConvertTypes.h"

class IfCodec;
class IfLoadAndDecode;
class IfSaveAndEncode;

// One ".mov" recording: owns the codec, the loader thread and the encoder
// and writer threads, wires them, reports progress once a second and folds
// their completion codes into receivedComplete. Input is either live (frames
// pushed through inputFrame) or, with an input file name, a raw recording
// file. Lives on its owner's thread; stop it before deleting it.
class IfConvertAVI : public QObject {
  Q_OBJECT
public:
  // Remaining-time word of sendProgress.
  static constexpr uint NoEstimate = 0xFFFFFFFFu;
  static constexpr uint EstimateBase = 0x7F000000u;
  static constexpr uint Stopped = 0x80000000u;

  IfConvertAVI(const QString &input, const QString &output, const QString &baseName, int mode,
               QObject *parent = nullptr);
  ~IfConvertAVI() override;

  // Hands the frame to the loader on the caller's thread, which copies it.
  void inputFrame(ConvertFrame *frame);
  // Returns once the encoder and the writer have drained their queues and
  // the file is finalised.
  void stop();
  // x.mov -> x-1.mov -> x-2.mov; empty when the output has no ".mov".
  QString nextSegmentName() const;
  static QString nextSegmentName(const QString &output, const QString &baseName);
  QString getBaseName() const { return baseName; }
  QString outputName() const { return output; }
  // Pictures encoded so far.
  int encodedPictures() const;
  void setLayout(int mode);

signals:
  void sendProgress(uint elapsedSeconds, uint percentage, uint remaining);
  void sendLoadComplete();
  void receivedComplete(COMPLETE_CODE code);
  void receivedFrame(ConvertFrame *frame);
  void resetLayout(int mode);

public slots:
  void onTimeout();
  void onSendProgress(uint percentage, uint secondsLeft);
  void onSendComplete(COMPLETE_CODE code);

private:
  IfCodec *codec;
  IfLoadAndDecode *loader;
  IfSaveAndEncode *encoder;
  IfSaveAndEncode *writer;
  QTimer progressTimer;
  QString output;
  QString baseName;
  uint startTime = 0;
  uint percentage = 0;
  uint remaining = NoEstimate;
  int mode;
  bool stopped = false;
};
