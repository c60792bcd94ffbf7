// AAC in an ".m4a" container, written and read with FFmpeg.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QString>

namespace vuridev::sim {

class AacFileWriter {
public:
    AacFileWriter();
    ~AacFileWriter();

    bool open(const QString &path, int sampleRate, int channels, QString *error);
    // Interleaved samples in -1..1, `frames` per channel.
    bool write(const float *samples, int frames, QString *error);
    // Flushes the encoder and closes the file.
    bool finish(QString *error);

private:
    struct State;
    bool encode(bool flush, QString *error);
    std::unique_ptr<State> m_state;
};

// Duration in seconds of the audio in a file; empty with `error` when the
// file holds no decodable audio.
std::optional<double> decodeAudioDuration(const QString &path, QString *error);

}  // namespace vuridev::sim
