#include "IfConvertAVI.h"

#include <QDateTime>
#include <QLoggingCategory>

#include "IfCodec.h"
#include "IfLoadAndDecode.h"
#include "IfSaveAndEncode.h"

Q_DECLARE_LOGGING_CATEGORY(lcCodec)

namespace {
uint nowSeconds() { return static_cast<uint>(QDateTime::currentSecsSinceEpoch()); }
} // namespace

IfConvertAVI::IfConvertAVI(const QString &input, const QString &output, const QString &baseName,
                           int mode, QObject *parent)
    : QObject(parent), output(output), baseName(baseName), mode(mode) {
  qRegisterMetaType<COMPLETE_CODE>("COMPLETE_CODE");
  codec = new IfCodec(mode, output, this);
  loader = new IfLoadAndDecode(input, codec);
  encoder = new IfSaveAndEncode(IfSaveAndEncode::Encoder, codec);
  writer = new IfSaveAndEncode(IfSaveAndEncode::Writer, codec);

  connect(&progressTimer, &QTimer::timeout, this, &IfConvertAVI::onTimeout);
  connect(codec, &IfCodec::sendComplete, this, &IfConvertAVI::onSendComplete, Qt::QueuedConnection);
  connect(loader, &IfLoadAndDecode::sendComplete, this, &IfConvertAVI::onSendComplete,
          Qt::QueuedConnection);
  connect(loader, &IfLoadAndDecode::sendProgress, this, &IfConvertAVI::onSendProgress,
          Qt::QueuedConnection);
  connect(encoder, &IfSaveAndEncode::sendComplete, this, &IfConvertAVI::onSendComplete,
          Qt::QueuedConnection);
  connect(writer, &IfSaveAndEncode::sendComplete, this, &IfConvertAVI::onSendComplete,
          Qt::QueuedConnection);
  connect(this, &IfConvertAVI::sendLoadComplete, encoder, &IfSaveAndEncode::onCompleteLoadFrame,
          Qt::QueuedConnection);
  connect(this, &IfConvertAVI::receivedFrame, loader, &IfLoadAndDecode::onReceiveFrame,
          Qt::DirectConnection);
  connect(this, &IfConvertAVI::resetLayout, codec, &IfCodec::onResetLayout, Qt::QueuedConnection);
  connect(codec, &IfCodec::sendEncodeFrame, encoder, &IfSaveAndEncode::onEncodeBufferFrame,
          Qt::DirectConnection);
  connect(codec, &IfCodec::sendWriteFrame, writer, &IfSaveAndEncode::onWriteBufferFrame,
          Qt::DirectConnection);
  connect(encoder, &IfSaveAndEncode::internalEndWriteFrame, writer,
          &IfSaveAndEncode::onInternalEndWriteFrame, Qt::QueuedConnection);
  // A stop finalises the file only after the writer wrote what it was given.
  connect(encoder, &IfSaveAndEncode::internalDrainWriter, writer,
          &IfSaveAndEncode::onInternalWaitQuit, Qt::BlockingQueuedConnection);

  startTime = nowSeconds();
  // A live recording has its file from the start, so a stop at any moment
  // leaves a playable file.
  if (input.isEmpty() && codec->init())
    emit loader->frameProcess();
  else
    emit loader->internalProcess();
  percentage = 0;
  remaining = NoEstimate;
  progressTimer.start(1000);
}

IfConvertAVI::~IfConvertAVI() {
  // The threads end only after a stop.
  if (!stopped)
    stop();
  delete loader;
  // A loader that opened the output only after the stop leaves it open:
  // finish it, so the file stays playable.
  codec->waitWriteEnd();
  delete encoder;
  delete writer;
  delete codec;
}

void IfConvertAVI::inputFrame(ConvertFrame *frame) {
  if (frame && loader)
    emit receivedFrame(frame);
}

void IfConvertAVI::stop() {
  stopped = true;
  remaining = Stopped;
  loader->stop();
  encoder->stop();
  writer->stop();
}

QString IfConvertAVI::nextSegmentName() const {
  const QString next = nextSegmentName(output, baseName);
  qCInfo(lcCodec) << "outputName" << next;
  return next;
}

QString IfConvertAVI::nextSegmentName(const QString &o, const QString &b) {
  const int d = o.indexOf(QLatin1String(".mov"));
  if (d <= 0)
    return QString();
  // The number is looked for in the file name only, so a folder named like
  // the recording does not count.
  const int fileStart = o.lastIndexOf(QLatin1Char('/')) + 1;
  const int h = b.isEmpty() ? -1 : o.indexOf(b + QLatin1Char('-'), fileStart);
  bool numeric = false;
  int n = 0;
  if (h >= 0 && h < d) {
    const int k = h + b.size();
    n = o.mid(k + 1, d - k - 1).toInt(&numeric);
    if (numeric && n >= 0)
      return o.left(k + 1) + QStringLiteral("%1.mov").arg(n + 1);
  }
  return o.left(d) + QStringLiteral("-1.mov");
}

int IfConvertAVI::encodedPictures() const { return codec->encodedPictures(); }

void IfConvertAVI::setLayout(int newMode) {
  mode = newMode;
  emit resetLayout(newMode);
}

void IfConvertAVI::onTimeout() {
  emit sendProgress(nowSeconds() - startTime, percentage, remaining);
}

void IfConvertAVI::onSendProgress(uint newPercentage, uint secondsLeft) {
  percentage = newPercentage;
  if (remaining != Stopped)
    remaining = secondsLeft + EstimateBase;
}

void IfConvertAVI::onSendComplete(COMPLETE_CODE code) {
  switch (code) {
  case COMPLETE_LOAD_CANCELLED:
    encoder->stop();
    writer->stop();
    break;
  case COMPLETE_LOAD_END:
    emit sendLoadComplete();
    percentage = 97;
    remaining = 0;
    break;
  case COMPLETE_STOPPED:
    progressTimer.stop();
    emit receivedComplete(COMPLETE_STOPPED);
    break;
  case COMPLETE_WRITTEN:
    progressTimer.stop();
    emit receivedComplete(COMPLETE_FINISHED);
    break;
  default:
    if (code >= 5 && code <= 20)
      emit receivedComplete(code);
    break;
  }
}
