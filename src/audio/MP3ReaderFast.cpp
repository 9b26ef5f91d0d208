/*
 * Decodes MP3 data to interleaved float with libmpg123, which pulls its bytes from a JUCE stream
 * through two static callbacks. Opening must succeed before any read: it fixes the output format,
 * scans the stream for its length and returns to the first frame. Reads then decode in blocks into
 * one shared scratch buffer and spread the samples over the destination channels. The decoder's
 * position is tracked between calls, so consecutive reads go on without seeking.
 */
#include "audio/MP3ReaderFast.h"

#include <mpg123.h>

#include <cstdio>
#include <mutex>

namespace
{
void initialiseLibraryOnce()
{
    // The library is set up once per process, however many readers open and on whichever thread
    // the first one does.
    static std::once_flag once;
    std::call_once (once, [] { mpg123_init(); });
}
}

MP3ReaderFast::MP3ReaderFast (juce::InputStream* stream)
    : juce::AudioFormatReader (stream, "MP3 file"),
      bufferedInput (stream, 32768, false)
{
}

MP3ReaderFast::~MP3ReaderFast()
{
    // The decoder is closed here in the body, while bufferedInput, which its callbacks use, still
    // exists.
    if (decoder != nullptr)
    {
        mpg123_close (decoder);
        mpg123_delete (decoder);
    }
}

long MP3ReaderFast::readCallback (void* handle, void* buffer, size_t bytes)
{
    auto& in = static_cast<MP3ReaderFast*> (handle)->bufferedInput;
    // The stream's read takes an int count, so a request is capped at 1 << 30 bytes. Returning
    // fewer bytes than asked for is allowed, and 0 tells the decoder that the input has ended.
    const auto n = in.read (buffer, (int) juce::jmin<size_t> (bytes, 1 << 30));
    return n < 0 ? -1 : (long) n;
}

long MP3ReaderFast::seekCallback (void* handle, long offset, int whence)
{
    auto& in = static_cast<MP3ReaderFast*> (handle)->bufferedInput;
    juce::int64 target = offset;
    if (whence == SEEK_CUR)
        target = in.getPosition() + offset;
    else if (whence == SEEK_END)
    {
        const auto total = in.getTotalLength();
        // A stream of unknown length cannot be sought from its end, so the seek is reported as
        // failed.
        if (total < 0)
            return -1;
        target = total + offset;
    }
    if (target < 0 || ! in.setPosition (target))
        return -1;
    return (long) in.getPosition();
}

bool MP3ReaderFast::open()
{
    // Cleared first so that a failure before the length is known leaves the reader describing no
    // audio.
    sampleRate = 0;
    numChannels = 0;
    lengthInSamples = 0;
    initialiseLibraryOnce();

    int err = MPG123_OK;
    decoder = mpg123_new (nullptr, &err);
    if (decoder == nullptr)
        return false;

    mpg123_param (decoder, MPG123_FLAGS, MPG123_GAPLESS | MPG123_QUIET | MPG123_FORCE_FLOAT, 0.0);
    // Limits how many bytes the decoder searches for the next valid frame to 65536, so data that
    // is not MP3 is given up early instead of being searched to its end.
    mpg123_param (decoder, MPG123_RESYNC_LIMIT, 1 << 16, 0.0);

    // Accept any rate and layout first, then lock the output to what the stream starts with,
    // so that mixed mono/stereo frames are converted rather than changing format mid-song.
    mpg123_format_none (decoder);
    size_t numRates = 0;
    const long* rates = nullptr;
    mpg123_rates (&rates, &numRates);
    for (size_t i = 0; i < numRates; ++i)
        mpg123_format (decoder, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);

    // The callbacks have to be in place before the handle is opened. No cleanup callback is given
    // because the handle is this reader, which the decoder does not own.
    if (mpg123_replace_reader_handle (decoder, &MP3ReaderFast::readCallback, &MP3ReaderFast::seekCallback, nullptr) != MPG123_OK
        || mpg123_open_handle (decoder, this) != MPG123_OK)
        return false;

    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat (decoder, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || channels < 1 || channels > 2)
        return false;

    mpg123_format_none (decoder);
    mpg123_format (decoder, rate, channels, MPG123_ENC_FLOAT_32);

    if (mpg123_scan (decoder) != MPG123_OK)
        return false;

    const auto length = mpg123_length (decoder);
    if (length <= 0)
        return false;

    sampleRate = (double) rate;
    numChannels = (unsigned int) channels;
    bitsPerSample = 32;
    usesFloatingPointData = true;
    lengthInSamples = (juce::int64) length;
    decodedPosition = 0;
    // The scan has moved through the stream, so the decoder is put back to frame 0 to agree with
    // decodedPosition.
    if (mpg123_seek (decoder, 0, SEEK_SET) < 0)
        return false;

    // Room for one full block: for stereo, 2 x 32768 = 65536 floats. Reads never decode more than
    // kBlockFrames at a time, so they stay within it.
    interleaved.resize ((size_t) numChannels * kBlockFrames);
    return true;
}

bool MP3ReaderFast::readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                                 juce::int64 startSampleInFile, int numSamples)
{
    if (decoder == nullptr || numSamples <= 0)
        return decoder != nullptr;

    // A read that starts where the last one ended skips the seek.
    if (startSampleInFile != decodedPosition)
    {
        const auto pos = mpg123_seek (decoder, (off_t) juce::jmax<juce::int64> (0, startSampleInFile), SEEK_SET);
        decodedPosition = pos < 0 ? lengthInSamples : (juce::int64) pos;
    }

    const int channels = (int) numChannels;
    int offset = startOffsetInDestBuffer;
    int wanted = numSamples;

    while (wanted > 0)
    {
        const int frames = juce::jmin (wanted, kBlockFrames);
        size_t bytesDone = 0;
        int result = MPG123_OK;
        size_t filled = 0;
        const size_t bytesWanted = (size_t) frames * (size_t) channels * sizeof (float);

        // mpg123_read may stop short at frame or format boundaries; keep asking until the block
        // is full or the stream ends.
        while (filled < bytesWanted)
        {
            result = mpg123_read (decoder, reinterpret_cast<unsigned char*> (interleaved.data()) + filled,
                                  bytesWanted - filled, &bytesDone);
            // Counted before the result is examined, because a call that reports something other
            // than OK may still have delivered bytes.
            filled += bytesDone;
            // A format notice is not an end of data, so the same block is asked for again.
            if (result == MPG123_NEW_FORMAT)
                continue;
            if (result != MPG123_OK || bytesDone == 0)
                break;
        }

        // Converts bytes back to frames: in stereo a frame takes 2 x 4 = 8 bytes, so 8000 bytes
        // are 1000 frames.
        const int got = (int) (filled / ((size_t) channels * sizeof (float)));
        for (int c = 0; c < numDestChannels; ++c)
        {
            auto* dest = reinterpret_cast<float*> (destSamples[c]);
            // A null destination means the caller does not want that channel; it is passed over
            // while the others are filled.
            if (dest == nullptr)
                continue;
            dest += offset;
            if (c < channels)
            {
                const float* src = interleaved.data() + c;
                for (int i = 0; i < got; ++i)
                    dest[i] = src[(size_t) i * (size_t) channels];
            }
            else
            {
                juce::FloatVectorOperations::clear (dest, got);
            }
            if (got < frames)
                juce::FloatVectorOperations::clear (dest + got, frames - got);
        }

        // Counts only frames really decoded, while offset moves by the full block since its
        // missing part was zeroed above. With 40000 wanted and 10000 left, the first block decodes
        // 10000 and clears 22768, and the remaining 7232 are cleared below.
        decodedPosition += got;
        offset += frames;
        wanted -= frames;

        if (got < frames)
        {
            // The stream ended early: the remaining frames are silence.
            for (int c = 0; c < numDestChannels; ++c)
                if (auto* dest = reinterpret_cast<float*> (destSamples[c]))
                    juce::FloatVectorOperations::clear (dest + offset, wanted);
            break;
        }
    }

    return true;
}
