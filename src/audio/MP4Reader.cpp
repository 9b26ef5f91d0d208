/*
 * Decodes the best audio stream of a container with FFmpeg, loaded at run time, and delivers it as
 * float samples. Bytes come from the JUCE stream through two callbacks; packets become frames,
 * frames become interleaved floats waiting in the decoder's pending buffer, and decodeFrames moves
 * those in blocks to a scratch buffer from which readSamples fills the channels. The pipeline only
 * runs forward, so going back means building a new one from the start of the stream. Failures
 * while reading leave a mark in the reader's metadata.
 */
#include "audio/MP4Reader.h"

#include "audio/FfmpegAudioLibrary.h"

#include <iostream>
#include <mutex>

namespace
{
constexpr int kBlockFrames = 32768;
constexpr int kMaxChannels = 8;
const char* const kReadErrorKey = "LyrovantMp4ReadError";

/** FFmpeg, loaded and quietened on first use; nullptr (said once) when it cannot be loaded. */
const FfmpegAudioLibrary* ffmpeg()
{
    static std::once_flag once;
    // Keeps the outcome of the single loading attempt, so after a failure later readers get
    // nullptr at once without another try or message.
    static const FfmpegAudioLibrary* library = nullptr;
    std::call_once (once, []
    {
        juce::String error;
        library = FfmpegAudioLibrary::get (&error);
        if (library != nullptr)
            library->av_log_set_level (AV_LOG_QUIET);
        else
            std::cerr << "MP4 audio cannot be read: " << error << std::endl;
    });
    return library;
}

int readPacket (void* opaque, uint8_t* buf, int size)
{
    auto* in = static_cast<juce::InputStream*> (opaque);
    const int n = in->read (buf, size);
    // FFmpeg expects an explicit end-of-file code rather than 0. A negative result from the stream
    // is reported as the end too.
    return n > 0 ? n : AVERROR_EOF;
}

int64_t seekStream (void* opaque, int64_t offset, int whence)
{
    auto* in = static_cast<juce::InputStream*> (opaque);
    // AVSEEK_FORCE is a flag that may be combined with the mode, so it is removed before the mode
    // is compared.
    whence &= ~AVSEEK_FORCE;
    const auto total = in->getTotalLength();

    // This is a question about the stream's size, not a move; the position must stay as it is.
    if (whence == AVSEEK_SIZE)
        return total >= 0 ? total : AVERROR (ENOSYS);

    juce::int64 target = offset;
    if (whence == SEEK_CUR)
        target = in->getPosition() + offset;
    else if (whence == SEEK_END)
    {
        if (total < 0)
            return AVERROR (ENOSYS);
        target = total + offset;
    }
    if (target < 0 || ! in->setPosition (target))
        return AVERROR (EIO);
    return in->getPosition();
}
}

/** One open FFmpeg decoding pipeline over the reader's input stream. */
struct MP4Reader::Decoder
{
    Decoder (juce::InputStream& s, const FfmpegAudioLibrary& library) : in (s), ff (library) {}

    ~Decoder()
    {
        // Opening can fail at any step, so the members may be partly null here; these FFmpeg
        // functions accept a pointer to null.
        ff.av_frame_free (&frame);
        ff.av_packet_free (&packet);
        ff.swr_free (&resampler);
        ff.avcodec_free_context (&codec);
        if (format != nullptr)
            ff.avformat_close_input (&format); // frees the context, not our AVIO context
        if (avio != nullptr)
        {
            // The buffer is freed through the context because FFmpeg may have replaced the one
            // allocated in open().
            ff.av_freep (&avio->buffer);
            ff.avio_context_free (&avio);
        }
    }

    bool open()
    {
        // The stream is shared by successive decoders, and the previous one left it at an
        // arbitrary position.
        if (! in.setPosition (0))
            return false;

        constexpr int ioBufferSize = 65536;
        auto* ioBuffer = static_cast<unsigned char*> (ff.av_malloc (ioBufferSize));
        if (ioBuffer == nullptr)
            return false;
        avio = ff.avio_alloc_context (ioBuffer, ioBufferSize, 0, &in, readPacket, nullptr, seekStream);
        if (avio == nullptr)
        {
            // Until the context exists nothing else refers to the buffer, so the destructor could
            // not free it.
            ff.av_free (ioBuffer);
            return false;
        }

        format = ff.avformat_alloc_context();
        if (format == nullptr)
            return false;
        format->pb = avio;
        // Tells FFmpeg that the I/O context belongs to the caller, which is why the destructor
        // frees it separately.
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        if (ff.avformat_open_input (&format, nullptr, nullptr, nullptr) < 0)
        {
            format = nullptr; // freed by the failed open
            return false;
        }
        if (ff.avformat_find_stream_info (format, nullptr) < 0)
            return false;

        const AVCodec* decoderCodec = nullptr;
        // Chooses among audio streams only, so cover art or video in the container is passed over.
        // It also returns the decoder to use.
        streamIndex = ff.av_find_best_stream (format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoderCodec, 0);
        if (streamIndex < 0 || decoderCodec == nullptr)
            return false;

        auto* stream = format->streams[streamIndex];
        codec = ff.avcodec_alloc_context3 (decoderCodec);
        if (codec == nullptr || ff.avcodec_parameters_to_context (codec, stream->codecpar) < 0)
            return false;
        // Gives the decoder the unit in which the container's packet timestamps are counted.
        codec->pkt_timebase = stream->time_base;
        if (ff.avcodec_open2 (codec, decoderCodec, nullptr) < 0)
            return false;

        channels = codec->ch_layout.nb_channels;
        rate = codec->sample_rate;
        if (channels < 1 || rate < 1)
            return false;

        // Rate and layout are the same on both sides, so this only changes the sample format, for
        // example from planar to interleaved float, and frame counts stay the same.
        if (ff.swr_alloc_set_opts2 (&resampler, &codec->ch_layout, AV_SAMPLE_FMT_FLT, rate,
                                 &codec->ch_layout, codec->sample_fmt, rate, 0, nullptr) < 0
            || ff.swr_init (resampler) < 0)
            return false;

        // The stream's own duration is preferred to the container's, which may cover other
        // streams. A container duration of 2500000 in units of 1/1000000 s becomes 110250 frames
        // at 44100 Hz. With neither known, length stays 0 and MP4AudioFormat turns the reader
        // down.
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            length = ff.av_rescale_q (stream->duration, stream->time_base, AVRational { 1, rate });
        else if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
            length = ff.av_rescale_q (format->duration, AVRational { 1, AV_TIME_BASE }, AVRational { 1, rate });

        packet = ff.av_packet_alloc();
        frame = ff.av_frame_alloc();
        return packet != nullptr && frame != nullptr;
    }

    /** Appends decoded frames (interleaved float) to `pending` until at least wanted frames wait
        or the stream ends. Returns false on a decoding failure. */
    bool fill (size_t wantedFrames)
    {
        // The buffer counts floats and the request counts frames: 1000 stereo frames need 2000
        // floats waiting. Whole codec frames are appended, so more than was asked for may remain
        // for the next call.
        while (! finished && pending.size() - pendingStart < wantedFrames * (size_t) channels)
        {
            // Finished frames are collected before more input is sent, since one packet may yield
            // several and the decoder can refuse input while output waits.
            const int r = ff.avcodec_receive_frame (codec, frame);
            if (r == 0)
            {
                if (! appendFrame())
                    return false;
                continue;
            }
            if (r == AVERROR_EOF)
            {
                finished = true;
                break;
            }
            if (r != AVERROR (EAGAIN))
                return false;

            // The decoder asks for input although there is none left; stopping here keeps the loop
            // from running forever.
            if (draining)
            {
                finished = true;
                break;
            }

            const int readResult = ff.av_read_frame (format, packet);
            if (readResult < 0)
            {
                // No more packets can be read, whether through the end or an error. The null
                // packet makes the decoder release the frames it still holds, which the following
                // rounds collect.
                draining = true;
                ff.avcodec_send_packet (codec, nullptr);
                continue;
            }
            if (packet->stream_index == streamIndex)
            {
                const int sent = ff.avcodec_send_packet (codec, packet);
                // A damaged packet is skipped; the decoder resynchronises on the next one.
                if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR (EAGAIN))
                {
                    ff.av_packet_unref (packet);
                    return false;
                }
            }
            // Each packet read holds a reference to its data, including those of other streams
            // that were not sent.
            ff.av_packet_unref (packet);
        }
        return true;
    }

    // Converts the current frame to interleaved float at the end of pending. An empty frame counts
    // as success; a failed conversion leaves the waiting samples intact.
    bool appendFrame()
    {
        const int n = frame->nb_samples;
        if (n <= 0)
            return true;
        // The resampler and the reader's buffers were set up for the opening channel count, so a
        // change within the stream ends decoding.
        if (frame->ch_layout.nb_channels != channels)
            return false;

        // Drops samples already handed out, so the buffer does not grow over a whole song. The
        // start index has to return to 0 together with the erase.
        if (pendingStart > 0)
        {
            pending.erase (pending.begin(), pending.begin() + (std::ptrdiff_t) pendingStart);
            pendingStart = 0;
        }
        const size_t old = pending.size();
        // An upper bound on what the conversion may write; the buffer is cut to the frames really
        // made afterwards.
        const int capacity = ff.swr_get_out_samples (resampler, n);
        pending.resize (old + (size_t) juce::jmax (capacity, n) * (size_t) channels);
        auto* out = reinterpret_cast<uint8_t*> (pending.data() + old);
        const int made = ff.swr_convert (resampler, &out, juce::jmax (capacity, n),
                                      const_cast<const uint8_t**> (frame->extended_data), n);
        ff.av_frame_unref (frame);
        if (made < 0)
        {
            pending.resize (old);
            return false;
        }
        pending.resize (old + (size_t) made * (size_t) channels);
        return true;
    }

    juce::InputStream& in;
    const FfmpegAudioLibrary& ff;
    AVIOContext* avio = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int streamIndex = -1;
    int channels = 0;
    int rate = 0;
    juce::int64 length = 0;
    // draining: input is used up and the decoder is being emptied. finished: it has nothing more
    // to give, and fill() returns at once with what is left in pending.
    bool draining = false, finished = false;
    std::vector<float> pending;
    // Index in floats, not frames, of the first sample in pending not yet handed out.
    size_t pendingStart = 0;
};

MP4Reader::MP4Reader (juce::InputStream* stream) : juce::AudioFormatReader (stream, "MP4 file")
{
    // A failed opening leaves a reader with no decoder and length 0; the format checks the length
    // to reject it.
    if (input == nullptr || ! rewind())
    {
        decoder.reset();
        lengthInSamples = 0;
        return;
    }

    sampleRate = decoder->rate;
    numChannels = (unsigned int) decoder->channels;
    bitsPerSample = 32;
    usesFloatingPointData = true;
    lengthInSamples = decoder->length;
    interleaved.resize ((size_t) numChannels * kBlockFrames);
}

MP4Reader::~MP4Reader()
{
    decoder.reset(); // before the framework reader deletes the stream it reads
}

// Replaces the decoder with a new one at frame 0, which also discards pending samples and the
// end-of-stream state. On failure no decoder is left, and later reads report an error.
bool MP4Reader::rewind()
{
    decodedPosition = 0;
    const auto* library = ffmpeg();
    decoder = library != nullptr ? std::make_unique<Decoder> (*input, *library) : nullptr;
    if (decoder == nullptr || ! decoder->open())
    {
        decoder.reset();
        return false;
    }
    return true;
}

// Moves up to maxFrames frames into interleaved and returns their number, 0 at the end of the
// stream or -1 on failure. maxFrames must not exceed kBlockFrames, the size of that buffer.
// Leftover frames stay in pending.
int MP4Reader::decodeFrames (int maxFrames)
{
    if (decoder == nullptr || ! decoder->fill ((size_t) maxFrames))
        return -1;

    const int channels = decoder->channels;
    const size_t available = (decoder->pending.size() - decoder->pendingStart) / (size_t) channels;
    const int frames = (int) juce::jmin<size_t> (available, (size_t) maxFrames);
    std::copy_n (decoder->pending.data() + decoder->pendingStart, (size_t) frames * (size_t) channels, interleaved.data());
    decoder->pendingStart += (size_t) frames * (size_t) channels;
    decodedPosition += frames;
    return frames;
}

bool MP4Reader::readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                             juce::int64 startSampleInFile, int numSamples)
{
    auto fillZeros = [&] (int from, int count)
    {
        for (int c = 0; c < numDestChannels; ++c)
            if (auto* dest = reinterpret_cast<float*> (destSamples[c]))
                juce::FloatVectorOperations::clear (dest + from, count);
    };

    if (numSamples <= 0)
        return true;

    if (decoder == nullptr || (int) numChannels > kMaxChannels)
    {
        setReadError();
        fillZeros (startOffsetInDestBuffer, numSamples);
        return false;
    }

    // Random access: decode again from the start, or skip forward, to stay sample-exact.
    if (startSampleInFile < decodedPosition && ! rewind())
    {
        setReadError();
        fillZeros (startOffsetInDestBuffer, numSamples);
        return false;
    }
    while (decodedPosition < startSampleInFile)
    {
        // Skipped audio is decoded and thrown away. Going from frame 100000 to 170000 takes calls
        // for 32768, 32768 and 4464 frames.
        const int skipped = decodeFrames ((int) juce::jmin<juce::int64> (kBlockFrames, startSampleInFile - decodedPosition));
        if (skipped <= 0)
            break;
    }

    const int channels = (int) numChannels;
    int offset = startOffsetInDestBuffer;
    int wanted = numSamples;

    // The container's length is the song: the codec's tail padding after it is not delivered.
    const auto deliverable = (int) juce::jlimit<juce::int64> (0, numSamples, lengthInSamples - decodedPosition);
    // With a length of 100000, a position of 99000 and 4096 frames asked for, 1000 are decoded and
    // the last 3096 are zeroed at once.
    if (deliverable < numSamples)
    {
        fillZeros (offset + deliverable, numSamples - deliverable);
        wanted = deliverable;
    }

    while (wanted > 0)
    {
        const int frames = decodeFrames (juce::jmin (wanted, kBlockFrames));
        // Blocks already copied stay in the destination; only the part not yet delivered is
        // silenced.
        if (frames < 0)
        {
            setReadError();
            fillZeros (offset, wanted);
            return false;
        }
        // The audio ended before the length the container gave. This counts as a successful read
        // padded with silence, and no read error is set.
        if (frames == 0)
        {
            std::cerr << "SSMF: EOF encountered with " << wanted << " missing" << std::endl;
            fillZeros (offset, wanted);
            return true;
        }

        for (int c = 0; c < numDestChannels; ++c)
        {
            auto* dest = reinterpret_cast<float*> (destSamples[c]);
            if (dest == nullptr)
                continue;
            dest += offset;
            // Channels the file has are picked out of the interleaved block; further destination
            // channels get silence.
            if (c < channels)
                for (int i = 0; i < frames; ++i)
                    dest[i] = interleaved[(size_t) i * (size_t) channels + (size_t) c];
            else
                juce::FloatVectorOperations::clear (dest, frames);
        }

        offset += frames;
        wanted -= frames;
    }
    return true;
}

void MP4Reader::setReadError()
{
    // Nothing in this class removes the mark, so one failure stays visible through hasReadError()
    // even after later reads succeed.
    metadataValues.set (kReadErrorKey, "1");
}

bool MP4Reader::hasReadError() const
{
    return metadataValues.getValue (kReadErrorKey, {}) == "1";
}
