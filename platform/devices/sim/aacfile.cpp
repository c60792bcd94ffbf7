#include "aacfile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
}

namespace vuridev::sim {

namespace {

QString avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

bool fail(QString *error, const QString &what, int code = 0)
{
    if (error)
        *error = code ? what + ": " + avError(code) : what;
    return false;
}

}  // namespace

struct AacFileWriter::State {
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    AVStream *stream = nullptr;
    AVAudioFifo *fifo = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    int64_t nextPts = 0;
    bool headerWritten = false;

    ~State()
    {
        av_packet_free(&packet);
        av_frame_free(&frame);
        if (fifo)
            av_audio_fifo_free(fifo);
        avcodec_free_context(&codec);
        if (format) {
            if (format->pb)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }
};

AacFileWriter::AacFileWriter() = default;
AacFileWriter::~AacFileWriter() = default;

bool AacFileWriter::open(const QString &path, int sampleRate, int channels, QString *error)
{
    m_state = std::make_unique<State>();
    State &s = *m_state;
    const QByteArray file = path.toUtf8();
    int rc = avformat_alloc_output_context2(&s.format, nullptr, "ipod", file.constData());
    if (rc < 0)
        return fail(error, "cannot make an m4a container", rc);
    const AVCodec *aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aac)
        return fail(error, "no AAC encoder");
    s.codec = avcodec_alloc_context3(aac);
    s.codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    s.codec->sample_rate = sampleRate;
    s.codec->bit_rate = 64000 * channels;
    av_channel_layout_default(&s.codec->ch_layout, channels);
    s.codec->time_base = AVRational{1, sampleRate};
    if (s.format->oformat->flags & AVFMT_GLOBALHEADER)
        s.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((rc = avcodec_open2(s.codec, aac, nullptr)) < 0)
        return fail(error, "cannot open the AAC encoder", rc);
    s.stream = avformat_new_stream(s.format, nullptr);
    s.stream->time_base = s.codec->time_base;
    avcodec_parameters_from_context(s.stream->codecpar, s.codec);
    if ((rc = avio_open(&s.format->pb, file.constData(), AVIO_FLAG_WRITE)) < 0)
        return fail(error, "cannot write " + path, rc);
    if ((rc = avformat_write_header(s.format, nullptr)) < 0)
        return fail(error, "cannot write the m4a header", rc);
    s.headerWritten = true;
    s.fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, channels, s.codec->frame_size);
    s.frame = av_frame_alloc();
    s.packet = av_packet_alloc();
    return true;
}

bool AacFileWriter::write(const float *samples, int frames, QString *error)
{
    if (!m_state || !m_state->headerWritten)
        return fail(error, "the file is not open");
    State &s = *m_state;
    const int channels = s.codec->ch_layout.nb_channels;
    std::vector<std::vector<float>> planes(size_t(channels), std::vector<float>(size_t(frames), 0.0f));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            planes[size_t(c)][size_t(i)] = samples[i * channels + c];
    std::vector<void *> pointers;
    for (auto &plane : planes)
        pointers.push_back(plane.data());
    if (av_audio_fifo_write(s.fifo, pointers.data(), frames) < frames)
        return fail(error, "out of memory");
    return encode(false, error);
}

bool AacFileWriter::encode(bool flush, QString *error)
{
    State &s = *m_state;
    const int frameSize = s.codec->frame_size;
    while (av_audio_fifo_size(s.fifo) >= frameSize || (flush && av_audio_fifo_size(s.fifo) > 0)) {
        const int n = std::min(frameSize, av_audio_fifo_size(s.fifo));
        av_frame_unref(s.frame);
        s.frame->nb_samples = n;
        s.frame->format = s.codec->sample_fmt;
        s.frame->sample_rate = s.codec->sample_rate;
        av_channel_layout_copy(&s.frame->ch_layout, &s.codec->ch_layout);
        int rc = av_frame_get_buffer(s.frame, 0);
        if (rc < 0)
            return fail(error, "out of memory", rc);
        av_audio_fifo_read(s.fifo, reinterpret_cast<void **>(s.frame->data), n);
        s.frame->pts = s.nextPts;
        s.nextPts += n;
        if ((rc = avcodec_send_frame(s.codec, s.frame)) < 0)
            return fail(error, "AAC encoding failed", rc);
        while ((rc = avcodec_receive_packet(s.codec, s.packet)) == 0) {
            av_packet_rescale_ts(s.packet, s.codec->time_base, s.stream->time_base);
            s.packet->stream_index = s.stream->index;
            if ((rc = av_interleaved_write_frame(s.format, s.packet)) < 0)
                return fail(error, "writing the m4a file failed", rc);
        }
    }
    if (flush) {
        avcodec_send_frame(s.codec, nullptr);
        int rc = 0;
        while ((rc = avcodec_receive_packet(s.codec, s.packet)) == 0) {
            av_packet_rescale_ts(s.packet, s.codec->time_base, s.stream->time_base);
            s.packet->stream_index = s.stream->index;
            if ((rc = av_interleaved_write_frame(s.format, s.packet)) < 0)
                return fail(error, "writing the m4a file failed", rc);
        }
    }
    return true;
}

bool AacFileWriter::finish(QString *error)
{
    if (!m_state || !m_state->headerWritten)
        return fail(error, "the file is not open");
    bool ok = encode(true, error);
    const int rc = av_write_trailer(m_state->format);
    if (ok && rc < 0)
        ok = fail(error, "cannot finish the m4a file", rc);
    m_state.reset();
    return ok;
}

std::optional<double> decodeAudioDuration(const QString &path, QString *error)
{
    AVFormatContext *format = nullptr;
    const QByteArray file = path.toUtf8();
    int rc = avformat_open_input(&format, file.constData(), nullptr, nullptr);
    if (rc < 0) {
        fail(error, "cannot open " + path, rc);
        return std::nullopt;
    }
    std::optional<double> duration;
    if ((rc = avformat_find_stream_info(format, nullptr)) < 0) {
        fail(error, "cannot read " + path, rc);
    } else if (av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) < 0) {
        fail(error, path + " holds no audio");
    } else {
        duration = format->duration > 0 ? double(format->duration) / AV_TIME_BASE : 0.0;
    }
    avformat_close_input(&format);
    return duration;
}

}  // namespace vuridev::sim
