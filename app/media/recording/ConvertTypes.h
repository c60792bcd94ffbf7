#pragma once

#include <QMetaType>
#include <QtGlobal>

// Result of one recording conversion and of its four workers (loader, codec,
// encoder thread, writer thread). Travels through queued connections.
enum COMPLETE_CODE : qint32 {
  COMPLETE_FINISHED = 0,         // converter only: the writer reported 4
  COMPLETE_LOAD_CANCELLED = 1,   // loader stopped on request
  COMPLETE_LOAD_END = 2,         // end of the input data
  COMPLETE_STOPPED = 3,          // output finalised after a stop
  COMPLETE_WRITTEN = 4,          // output finalised after the end of the input
  COMPLETE_NO_INPUT = 5,         // raw input file does not exist
  COMPLETE_READ_ERROR = 6,       // read error or negative valid length
  COMPLETE_INPUT_UNREADABLE = 7, // raw input file cannot be opened
  COMPLETE_WRITE_ERROR = 10,     // a packet could not be written
  COMPLETE_OUTPUT_ERROR = 12,    // output could not be created, opened or its header written
  COMPLETE_FRAME_ERROR = 13,     // frame allocation failed or a frame record was missing
  COMPLETE_DECODER_MISSING = 14,
  COMPLETE_DECODER_OPEN = 15,
  COMPLETE_ENCODER_MISSING = 17,
  COMPLETE_ENCODER_OPEN = 18,
  COMPLETE_STREAM_ERROR = 19,
};
Q_DECLARE_METATYPE(COMPLETE_CODE)

// One buffer handed to the live recorder (IfConvertAVI::inputFrame); the
// recorder copies what it needs before the call returns.
struct ConvertFrame {
  qint32 type = 0;   // 1 = 16-bit PCM audio; any other value = one video picture
  qint32 length = 0; // bytes at data
  qint32 value1 = 0; // audio: channel count; video: width
  qint32 value2 = 0; // audio: sample rate in Hz; video: height
  qint32 spare = 0;  // not read
  qint32 kind = 0;   // video: channel 0, 1 or 2 (packed YUYV 4:2:2 picture)
  const unsigned char *data = nullptr;
};

// One chunk of sound from an audio input, as the recording's audio callback
// receives it.
struct AudioChunkInfo {
  qint32 byteLength = 0;
  quint16 reserved = 0;
  quint16 channelCount = 0;
  quint16 sampleSize = 0; // bits
  quint16 reserved2 = 0;
  qint32 sampleRate = 0;
  qint32 bitsPerFrame = 0; // sample size x channel count
};
using RecordAudioCallback = void (*)(void *context, const AudioChunkInfo *info,
                                     const unsigned char *data);
