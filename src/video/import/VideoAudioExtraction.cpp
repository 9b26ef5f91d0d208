/*
 * Turns a video's first audio stream into samples in memory with FFmpeg, reporting failures as
 * results rather than exceptions. The outer function catches what is thrown, and the inner one
 * opens file, stream and decoder into a Pipeline that owns the FFmpeg objects. Decoding then pulls
 * packets, drains the decoder after each one, converts the frames to interleaved float and hands
 * them to the accumulator with a start frame. The first frame that holds samples sets up mixer and
 * accumulator, and later frames must match its format. Cancellation is noticed between packets,
 * not inside a decode or conversion.
 */
#include "video/import/VideoAudioExtraction.h"

#include "video/import/ExtractedAudioAccumulator.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

namespace video
{
namespace
{
// Only a memory shortage gets its own kind, so that callers can tell it from a file that does not
// decode.
ExtractionFailure kindOf (int error)
{
    return error == AVERROR (ENOMEM) ? ExtractionFailure::outOfMemory : ExtractionFailure::decodingFailed;
}

// For errors that carry an FFmpeg code: the code picks the failure kind and is also spelled out in
// the message.
AudioMemoryExtractionResult failedWithCode (const juce::String& message, int error)
{
    return AudioMemoryExtractionResult::failed (kindOf (error), withFfmpegError (message, error));
}

/** Everything FFmpeg hands out for one import, given back on every path. */
struct Pipeline
{
    // Runs on early returns and exceptions too, when some members may still be null or the layout
    // zeroed; FFmpeg's free functions accept that, so no member needs a check.
    ~Pipeline()
    {
        av_frame_free (&frame);
        av_packet_free (&packet);
        swr_free (&mixer);
        avcodec_free_context (&decoder);
        avformat_close_input (&format);
        av_channel_layout_uninit (&layout);
    }

    AVFormatContext* format = nullptr;
    AVCodecContext* decoder = nullptr;
    SwrContext* mixer = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    AVChannelLayout layout {}; // of the first decoded frame
};

/** The container's duration in seconds; 0 when it gives none or only guesses it from the bit rate. */
double containerDuration (const AVFormatContext& format)
{
    // The 0 has two effects further on: the duration limit is not applied before decoding, and no
    // progress is reported until the end. Otherwise the value counts microseconds, so 90500000
    // becomes 90.5 s.
    if (format.duration == AV_NOPTS_VALUE || format.duration <= 0
        || format.duration_estimation_method == AVFMT_DURATION_FROM_BITRATE)
        return 0.0;
    return (double) format.duration / AV_TIME_BASE;
}

// The import's GUI test takes screenshots of the gauge and clicks its abort button while an
// import runs, so it needs an import that outlasts its clicks on any machine:
// LYROVANT_TEST_IMPORT_PACKET_DELAY_MS holds each audio packet back that long. The program never
// sets it.
int importPacketDelayMs()
{
    const char* value = std::getenv ("LYROVANT_TEST_IMPORT_PACKET_DELAY_MS");
    // Text that is no number reads as 0, and the clamp keeps the wait between 0 and 1000 ms, so
    // "5000" waits one second per packet.
    return value != nullptr ? std::clamp (std::atoi (value), 0, 1000) : 0;
}

/** The decoding loop of one import, after the stream and its decoder are open. */
class Decoding
{
public:
    // Keeps references to the pipeline and both callbacks, so these must outlive the object. The
    // pipeline's format must already be open, because the stream and the container's start are
    // read here.
    Decoding (Pipeline& p, int streamIndex, double durationSeconds, ExtractionLimits l,
              const std::function<bool()>& cancel, const std::function<void (double)>& progress)
        : pipe (p), stream (p.format->streams[streamIndex]), index (streamIndex), duration (durationSeconds),
          limits (l), shouldCancel (cancel), onProgress (progress)
    {
        // The container's start is in microseconds and is converted once to the stream's ticks, so
        // that place() can subtract it from time stamps directly. With a 1/1000 time base, 500000
        // becomes 500. Without a start time the origin stays 0.
        if (p.format->start_time != AV_NOPTS_VALUE)
            origin = av_rescale_q (p.format->start_time, AV_TIME_BASE_Q, stream->time_base);
    }

    // Meant to run once per object: it reads to the end of the file and leaves the decoder
    // drained.
    AudioMemoryExtractionResult run()
    {
        for (;;)
        {
            // Asked before each read, so a cancel waits at most for the packet in hand.
            if (shouldCancel && shouldCancel())
                return AudioMemoryExtractionResult::failed (ExtractionFailure::cancelled, "Video audio extraction was cancelled");

            const int read = av_read_frame (pipe.format, pipe.packet);
            if (read == AVERROR_EOF)
                break;
            if (read < 0)
                return failedWithCode ("Audio decoding failed", read);

            // Packets of other streams can still turn up here; they skip the decoder but are
            // released like the rest.
            const bool ours = pipe.packet->stream_index == index;
            const int sent = ours ? avcodec_send_packet (pipe.decoder, pipe.packet) : 0;
            // The decoder holds its own reference to the data it needs, so the packet can be
            // released before the result is checked and is empty again for the next read.
            av_packet_unref (pipe.packet);
            if (sent < 0 && sent != AVERROR (EAGAIN))
                return failedWithCode ("Audio decoding failed", sent);
            if (ours)
            {
                // One packet may yield several frames or none. Taking out all that are ready
                // leaves the decoder able to accept the next packet.
                if (auto r = receiveFrames(); r.status.failed())
                    return r;
                if (packetDelayMs > 0)
                    juce::Thread::sleep (packetDelayMs);
            }
        }

        // End of the file: the decoder gives what it still holds.
        if (const int sent = avcodec_send_packet (pipe.decoder, nullptr); sent < 0 && sent != AVERROR_EOF)
            return failedWithCode ("Audio decoding failed", sent);
        // After the null packet the decoder gives its delayed frames and then reports the end,
        // which receiveFrames() treats as success.
        if (auto r = receiveFrames(); r.status.failed())
            return r;

        // The accumulator is created by the first frame with samples, so null here means that no
        // such frame came.
        if (accumulator == nullptr)
            return AudioMemoryExtractionResult::failed (ExtractionFailure::noDecodableAudio,
                                                        "The video did not produce any decoded audio samples");
        if (onProgress)
            onProgress (1.0);
        // Passes on the first sample's time, which was noted while decoding.
        return accumulator->finish (partial);
    }

private:
    const int packetDelayMs = importPacketDelayMs();

    // Places frames until the decoder wants more input or has reached its end. Both are normal
    // stops; other negative codes and failures from place() end the import.
    AudioMemoryExtractionResult receiveFrames()
    {
        for (;;)
        {
            const int got = avcodec_receive_frame (pipe.decoder, pipe.frame);
            if (got == AVERROR (EAGAIN) || got == AVERROR_EOF)
                return {};
            if (got < 0)
                return failedWithCode ("Audio decoding failed", got);
            // The frame's buffers must stay valid until they are converted, so the frame is
            // released only after place() returns, and before its result is looked at.
            auto r = place (*pipe.frame);
            av_frame_unref (pipe.frame);
            if (r.status.failed())
                return r;
        }
    }

    // Works out where the frame belongs on the time line, converts it and appends it there. A
    // frame's position comes from its time stamp where it has one, so gaps in the stream are
    // passed to the accumulator as jumps in the start frame.
    AudioMemoryExtractionResult place (const AVFrame& frame)
    {
        // Checked before the set-up, so that an empty frame cannot fix the format for the rest of
        // the import.
        if (frame.nb_samples <= 0)
            return {};

        // The mixer is configured for one input rate, sample format and layout. A later frame that
        // differs would be read wrongly by it, so the import ends instead.
        if (accumulator == nullptr)
        {
            if (auto r = start (frame); r.status.failed())
                return r;
        }
        else if (frame.sample_rate != rate || frame.format != format
                 || av_channel_layout_compare (&frame.ch_layout, &pipe.layout) != 0)
        {
            return AudioMemoryExtractionResult::failed (ExtractionFailure::decodingFailed,
                                                        "The decoded audio format changed during import");
        }

        // FFmpeg's own estimate comes first, then the raw presentation stamp; both can be missing.
        const auto stamp = frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp : frame.pts;
        double t;
        std::int64_t startFrame;
        if (stamp == AV_NOPTS_VALUE)
        {
            // No time stamp: the frame follows what is placed.
            startFrame = accumulator->placedSourceFrames();
            t = (double) startFrame / rate;
        }
        else
        {
            // Seconds from the container's start: stamp 1500 with origin 500 and a 1/1000 time
            // base gives 1.0 s.
            t = (double) (stamp - origin) * av_q2d (stream->time_base);
            // At 44100 Hz, 1.0 s is frame 44100. If 44080 frames are placed and the tolerance is
            // 45, the difference of 20 is dropped and the frame starts at 44080; a stamp giving
            // 44200 would keep its gap. With nothing placed yet there is nothing to follow, so the
            // stamp's position stands.
            startFrame = std::llround (rate * t);
            // A time stamp only rounded to its time base (Matroska counts milliseconds) is taken
            // as following on, or every frame would gain a sliver of silence or lose a few samples.
            if (std::abs (startFrame - accumulator->placedSourceFrames()) <= jitterFrames && accumulator->placedSourceFrames() > 0)
                startFrame = accumulator->placedSourceFrames();
        }
        // Taken from the first frame that reaches this point, from its stamp and not from the
        // rounded start frame.
        if (first)
        {
            partial.firstSampleTime = t;
            first = false;
        }

        // This is an upper bound on what the conversion can give, so the buffer is sized by it
        // while only the converted count is appended below.
        const int capacity = swr_get_out_samples (pipe.mixer, frame.nb_samples);
        if (capacity < 0)
            return failedWithCode ("Could not convert the decoded audio", capacity);
        samples.resize ((size_t) capacity * (size_t) channels);
        // Interleaved output has a single plane, so one pointer is enough however many channels
        // there are.
        auto* out = reinterpret_cast<uint8_t*> (samples.data());
        const int converted = swr_convert (pipe.mixer, &out, capacity, (const uint8_t**) frame.extended_data, frame.nb_samples);
        if (converted < 0)
            return failedWithCode ("Could not convert the decoded audio", converted);

        // The accumulator reports why it refused the samples, and that kind is passed on unchanged
        // beside its message.
        if (auto r = accumulator->appendInterleaved (samples.data(), converted, startFrame, channels); r.failed())
            return AudioMemoryExtractionResult::failed (accumulator->lastFailure(), r.getErrorMessage());

        // The duration test also guards the division. As the last time starts at -1, a first frame
        // at 0 s reports at once; the next report comes at 0.1 s of media time or later.
        if (onProgress && duration > 0.0 && t - lastProgressTime >= 0.1)
        {
            onProgress (juce::jlimit (0.0, 1.0, t / duration));
            lastProgressTime = t;
        }
        return {};
    }

    /** The first frame fixes the format: the mixer to float (stereo, or mono for a mono stream)
        at the stream's own rate, and the accumulator at that rate. */
    AudioMemoryExtractionResult start (const AVFrame& frame)
    {
        rate = frame.sample_rate;
        format = frame.format;
        if (rate <= 0)
            return AudioMemoryExtractionResult::failed (ExtractionFailure::decodingFailed,
                                                        "The video's audio sample rate is not supported");
        if (frame.ch_layout.nb_channels <= 0)
            return AudioMemoryExtractionResult::failed (ExtractionFailure::decodingFailed,
                                                        "The video's audio channel count is not supported");
        // The frame is released after each placement, so later comparisons need a copy of its
        // layout that the pipeline owns.
        if (const int copied = av_channel_layout_copy (&pipe.layout, &frame.ch_layout); copied < 0)
            return failedWithCode ("Could not configure native-rate audio extraction", copied);

        // A mono stream stays mono and anything wider becomes stereo, so six channels give 2.
        channels = frame.ch_layout.nb_channels == 1 ? 1 : 2;
        AVChannelLayout outLayout {};
        av_channel_layout_default (&outLayout, channels);
        // The rate is the same on both sides: the mixer changes only sample format and channel
        // count, which keeps its frame counts in step with the time line.
        int set = swr_alloc_set_opts2 (&pipe.mixer, &outLayout, AV_SAMPLE_FMT_FLT, rate, &pipe.layout,
                                       (AVSampleFormat) frame.format, rate, 0, nullptr);
        av_channel_layout_uninit (&outLayout);
        if (set >= 0)
            set = swr_init (pipe.mixer);
        // Covers both the allocation and the initialisation, since the second is skipped when the
        // first failed.
        if (set < 0)
            return failedWithCode ("Could not configure native-rate audio extraction", set);

        // Created only after the mixer works, so an accumulator that is not null tells place()
        // that the whole set-up is complete.
        accumulator = std::make_unique<ExtractedAudioAccumulator> (rate, duration, limits);
        // Rounded up, and at least one frame: a 1/1000 time base at 44100 Hz gives 44.1, hence 45.
        jitterFrames = std::max<std::int64_t> (1, (std::int64_t) std::ceil (rate * av_q2d (stream->time_base)));
        return {};
    }

    Pipeline& pipe;
    AVStream* stream;
    const int index;
    const double duration;
    const ExtractionLimits limits;
    const std::function<bool()>& shouldCancel;
    const std::function<void (double)>& onProgress;

    std::int64_t origin = 0; // the container's start, in the stream's time base
    std::unique_ptr<ExtractedAudioAccumulator> accumulator;
    AudioMemoryExtractionResult partial;
    // Kept between frames so that its memory is reused.
    std::vector<float> samples;
    int rate = 0, format = -1, channels = 2;
    std::int64_t jitterFrames = 1; // one tick of the stream's time base, in frames
    bool first = true;
    double lastProgressTime = -1.0;
};

// Each step needs the one before it, and each failure returns at once and leaves the clean-up to
// the pipeline.
AudioMemoryExtractionResult extract (const juce::File& video, const std::function<bool()>& shouldCancel,
                                     const std::function<void (double)>& onProgress, ExtractionLimits limits)
{
    if (! video.existsAsFile())
        return AudioMemoryExtractionResult::failed (ExtractionFailure::decodingFailed, "The source video does not exist");

    quietenFfmpegLog();
    Pipeline pipe;
    if (const int opened = avformat_open_input (&pipe.format, video.getFullPathName().toRawUTF8(), nullptr, nullptr);
        opened < 0)
        return failedWithCode ("Could not open the video for audio extraction", opened);
    if (const int found = avformat_find_stream_info (pipe.format, nullptr); found < 0)
        return failedWithCode ("Could not open the video for audio extraction", found);

    const double duration = containerDuration (*pipe.format);
    // Stops an overlong video before any decoding. A duration equal to the limit passes, as does
    // an unknown one; the accumulator is given the same limits.
    if (duration > limits.maxDurationSeconds)
        return AudioMemoryExtractionResult::failed (ExtractionFailure::durationLimit, durationLimitMessage());

    int index = -1;
    // The index test in the loop condition ends the search at the first audio stream.
    for (unsigned i = 0; i < pipe.format->nb_streams && index < 0; ++i)
        if (pipe.format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            index = (int) i;
    if (index < 0)
        return AudioMemoryExtractionResult::failed (
            ExtractionFailure::noDecodableAudio,
            withFfmpegError ("The video does not contain a readable audio stream", AVERROR_STREAM_NOT_FOUND));

    // Only the audio stream's packets are wanted.
    for (unsigned i = 0; i < pipe.format->nb_streams; ++i)
        pipe.format->streams[i]->discard = (int) i == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

    const auto* parameters = pipe.format->streams[index]->codecpar;
    const auto* codec = avcodec_find_decoder (parameters->codec_id);
    if (codec == nullptr)
        return AudioMemoryExtractionResult::failed (
            ExtractionFailure::noDecodableAudio,
            withFfmpegError ("Could not query the video's audio format", AVERROR_DECODER_NOT_FOUND));
    if (parameters->sample_rate <= 0)
        return AudioMemoryExtractionResult::failed (ExtractionFailure::decodingFailed,
                                                    "The video's audio sample rate is not supported");
    if (parameters->ch_layout.nb_channels <= 0)
        return AudioMemoryExtractionResult::failed (ExtractionFailure::decodingFailed,
                                                    "The video's audio channel count is not supported");

    pipe.decoder = avcodec_alloc_context3 (codec);
    if (pipe.decoder == nullptr)
        return failedWithCode ("Could not create the decoded audio format", AVERROR (ENOMEM));
    if (const int copied = avcodec_parameters_to_context (pipe.decoder, parameters); copied < 0)
        return failedWithCode ("Could not create the decoded audio format", copied);
    // Tells the decoder which unit the packets' time stamps are in.
    pipe.decoder->pkt_timebase = pipe.format->streams[index]->time_base;
    if (const int opened = avcodec_open2 (pipe.decoder, codec, nullptr); opened < 0)
        return failedWithCode ("FFmpeg could not open a decoder for the audio stream", opened);

    pipe.packet = av_packet_alloc();
    pipe.frame = av_frame_alloc();
    // Checked together, as the pipeline frees whichever of the two was allocated.
    if (pipe.packet == nullptr || pipe.frame == nullptr)
        return failedWithCode ("Could not create the decoded audio format", AVERROR (ENOMEM));

    Decoding decoding (pipe, index, duration, limits, shouldCancel, onProgress);
    return decoding.run();
}
} // namespace

void quietenFfmpegLog()
{
    static std::once_flag once;
    std::call_once (once, [] { av_log_set_level (AV_LOG_QUIET); });
}

juce::String withFfmpegError (const juce::String& message, int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    // The code goes through an unsigned 32-bit value because a negative one would otherwise widen
    // to 16 hex digits; -12 gives fffffff4.
    av_strerror (error, text, sizeof (text));
    return message + ": " + juce::String (text) + " (0x"
           + juce::String::toHexString ((juce::int64) (std::uint32_t) error).paddedLeft ('0', 8) + ")";
}

AudioMemoryExtractionResult extractVideoAudioToMemory (const juce::File& video, const std::function<bool()>& shouldCancel,
                                                       const std::function<void (double)>& onProgress,
                                                       ExtractionLimits limits)
{
    // Buffers grow with the soundtrack, so running out of memory is an expected outcome with its
    // own kind. The handler for everything else must come second.
    try
    {
        return extract (video, shouldCancel, onProgress, limits);
    }
    catch (const std::bad_alloc&)
    {
        return AudioMemoryExtractionResult::failed (ExtractionFailure::outOfMemory,
                                                    "There is not enough memory to import this video's audio");
    }
    catch (...)
    {
        return AudioMemoryExtractionResult::failed (ExtractionFailure::decodingFailed,
                                                    "Unexpected error while extracting the video's audio");
    }
}
} // namespace video
