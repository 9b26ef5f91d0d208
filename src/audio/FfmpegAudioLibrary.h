#pragma once

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include <juce_core/juce_core.h>

/** FFmpeg's demuxing, decoding and sample-format functions for the MP4 audio reader, loaded on
    first use instead of at start-up.

    FFmpeg's libraries pull in every codec's own libraries (video encoders, TLS): mapping and
    relocating them costs a quarter of a second before main() runs, which the command-line tools
    paid on every call although most never open an MP4 file. The sonames come from the headers
    this file is compiled against, so the loaded functions have the declared types.
*/
struct FfmpegAudioLibrary
{
    /** The loaded library, or nullptr (with the reason in error) when a library or function is
        missing. Loads once; thread-safe. */
    static const FfmpegAudioLibrary* get (juce::String* error = nullptr);

#define LYROVANT_FFMPEG_AUDIO_FUNCTIONS(X)                                                          \
    X (avutil, av_log_set_level) X (avutil, av_malloc) X (avutil, av_free) X (avutil, av_freep)    \
    X (avutil, av_rescale_q) X (avutil, av_frame_alloc) X (avutil, av_frame_free)                  \
    X (avutil, av_frame_unref)                                                                     \
    X (avcodec, av_packet_alloc) X (avcodec, av_packet_free) X (avcodec, av_packet_unref)          \
    X (avcodec, avcodec_alloc_context3) X (avcodec, avcodec_free_context)                          \
    X (avcodec, avcodec_parameters_to_context) X (avcodec, avcodec_open2)                          \
    X (avcodec, avcodec_send_packet) X (avcodec, avcodec_receive_frame)                            \
    X (avformat, avio_alloc_context) X (avformat, avio_context_free)                               \
    X (avformat, avformat_alloc_context) X (avformat, avformat_open_input)                         \
    X (avformat, avformat_find_stream_info) X (avformat, av_find_best_stream)                      \
    X (avformat, av_read_frame) X (avformat, avformat_close_input)                                 \
    X (swresample, swr_alloc_set_opts2) X (swresample, swr_init) X (swresample, swr_free)          \
    X (swresample, swr_get_out_samples) X (swresample, swr_convert)

#define LYROVANT_DECLARE_FFMPEG_FUNCTION(library, name) decltype (&::name) name = nullptr;
    LYROVANT_FFMPEG_AUDIO_FUNCTIONS (LYROVANT_DECLARE_FFMPEG_FUNCTION)
#undef LYROVANT_DECLARE_FFMPEG_FUNCTION
};
