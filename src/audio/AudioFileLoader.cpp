/*
 * Turns a path, file or URL into a reader and hands it to a LoadAudioJob, on the pool or on the
 * calling thread. The OpenAudioFile overloads all lead to startLoadAudioJob, which checks the
 * header before it makes the job; failures before that point reach the caller only as a status
 * posted to the callback. For local files the reader is chosen by extension, its claimed length is
 * compared with the file's size, and very long audio may be switched to a memory-mapped reader.
 * The format searches, the block resampler and the title clean-up stand beside this path and do
 * not depend on it.
 */
#include "audio/AudioFileLoader.h"
#include "app/CoreServices.h"
#include "app/ProgressMonitoredThreadPool.h"
#include "app/UserFiles.h"
#include "audio/LoadAudioJob.h"
#include "audio/MP3AudioFormatFast.h"
#include "audio/Resampler.h"
#include "audio/SongAudioFormats.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cmath>
#include <iostream>
#include <regex>

namespace AudioFileLoader
{
namespace
{
// Upper limit for both the rate in a file's header and the requested target rate.
constexpr double kMaxSampleRate = 1536000.0;
constexpr unsigned int kMaxChannels = 64;
// Counted over all channels together, so a stereo file reaches it after 4800 seconds.
constexpr double kLongFileSeconds = 9600.0;

// NaN, infinity, zero, negative and over-limit rates all become the default. A rate that has been
// through here comes out unchanged a second time, so each entry point can apply it again without
// harm.
double sanitiseTargetRate (double rate)
{
    return std::isfinite (rate) && rate > 0.0 && rate <= kMaxSampleRate ? rate : kDefaultTargetRate;
}

void postReport (const Callback& callback, CallbackStatus status, int requestId)
{
    // The callback is copied and runs later from the message loop, never inside the call that
    // failed, so a caller can finish its own bookkeeping first. The request id tells it which
    // request the status belongs to.
    if (callback != nullptr)
        juce::MessageManager::callAsync ([callback, status, requestId] { callback (nullptr, status, 0, requestId); });
}

// Bytes the machine can give one song: three quarters of its physical memory.
juce::int64 memoryBudgetBytes()
{
    const auto mb = (juce::int64) juce::SystemStats::getMemorySizeInMegabytes();
    // When the system reports no size, 4096 MB is assumed, which gives a budget of 3072 MB. The
    // 64-bit type of mb keeps the product from overflowing.
    return (mb > 0 ? mb : 4096) * 1024 * 1024 / 4 * 3;
}
}

// The order matters: rate and channel count are proved sane first, because the length and memory
// estimates divide by one and multiply by the other. A length of zero passes.
bool checkReaderHeader (const juce::AudioFormatReader& reader, double targetRate, juce::String& error)
{
    const double rate = reader.sampleRate;
    if (! std::isfinite (rate) || rate < 1.0 || rate > kMaxSampleRate)
    {
        error = "The audio file's header gives an impossible sample rate (" + juce::String (rate) + " Hz).";
        return false;
    }
    if (reader.numChannels < 1 || reader.numChannels > kMaxChannels)
    {
        error = "The audio file's header gives an impossible channel count (" + juce::String (reader.numChannels) + ").";
        return false;
    }
    if (reader.lengthInSamples < 0)
    {
        error = "The audio file's header gives a negative length.";
        return false;
    }

    // Frames after resampling. Ten minutes at 48000 Hz loaded at 44100 Hz come to 26460000 frames,
    // whatever the file's own rate.
    const double total = (double) reader.lengthInSamples * sanitiseTargetRate (targetRate) / rate;
    // JUCE buffers count their samples in an int, so a longer song could not be addressed.
    if (total >= (double) std::numeric_limits<int>::max())
    {
        error = "The audio file is too long to load (" + juce::String (reader.lengthInSamples) + " samples at "
                + juce::String (rate) + " Hz).";
        return false;
    }
    // The song in floats, and as much again at the peak of its analysis.
    const double bytes = total * (double) reader.numChannels * sizeof (float) * kPeakPerSongBuffer;
    // Compared as doubles, since a huge claimed length could overflow an integer. The ten-minute
    // song above, in stereo, needs 26460000 x 2 channels x 4 bytes x 2, about 423 MB.
    if (bytes > (double) memoryBudgetBytes())
    {
        error = "The audio file is too large to load into memory ("
                + juce::File::descriptionOfSizeInBytes ((juce::int64) bytes) + " needed, "
                + juce::File::descriptionOfSizeInBytes (memoryBudgetBytes()) + " available).";
        return false;
    }
    return true;
}

bool checkLengthAgainstFileSize (juce::AudioFormatReader& reader, juce::int64 fileSize, juce::String& error)
{
    // With no size or no length there is nothing to compare, so the reader passes unchanged.
    if (fileSize <= 0 || reader.lengthInSamples <= 0 || reader.numChannels < 1)
        return true;

    // These are the names JUCE's own WAV and AIFF formats give their readers; a reader with any
    // other name is judged by the compression limit below.
    const bool uncompressed = reader.getFormatName() == "WAV file" || reader.getFormatName() == "AIFF file";
    if (uncompressed)
    {
        // A 16-bit stereo frame takes 4 bytes, so a file of 1000000 bytes holds at most 250000
        // frames. The header's own bytes are not subtracted, which makes this an upper bound. The
        // minimum of 1 keeps the divisor above zero for depths under 8 bits.
        const auto bytesPerFrame = (juce::int64) reader.numChannels * juce::jmax (1, (int) reader.bitsPerSample / 8);
        const auto framesInFile = fileSize / bytesPerFrame;
        if (reader.lengthInSamples > framesInFile)
        {
            std::cerr << "WARNING: the audio file's header claims " << reader.lengthInSamples << " frames but the file holds at most "
                      << framesInFile << "; reading what is there." << std::endl;
            reader.lengthInSamples = framesInFile;
        }
        return true;
    }

    // No codec packs audio this tightly; such a header would only make us allocate for nothing.
    constexpr double kMaxCompression = 20000.0;
    // Every sample is counted as 2 bytes whatever the reader's real depth, and in double so that
    // an absurd length cannot overflow.
    const double claimedBytes = (double) reader.lengthInSamples * reader.numChannels * 2.0;
    if (claimedBytes > (double) fileSize * kMaxCompression)
    {
        error = "The audio file's header claims far more audio (" + juce::String (reader.lengthInSamples)
                + " samples) than a file of " + juce::File::descriptionOfSizeInBytes (fileSize) + " can hold.";
        return false;
    }
    return true;
}

std::unique_ptr<juce::AudioFormatReader> createReaderFor (const juce::File& file, double targetRate)
{
    // Hands a plausible reader back, and logs and destroys one whose length cannot be true. Null
    // passes straight through, so the callers need not test for it first.
    auto plausible = [&file] (std::unique_ptr<juce::AudioFormatReader> r) -> std::unique_ptr<juce::AudioFormatReader>
    {
        juce::String error;
        if (r != nullptr && ! checkLengthAgainstFileSize (*r, file.getSize(), error))
        {
            std::cerr << "ERROR: " << error << std::endl;
            return nullptr;
        }
        return r;
    };

    // A FIFO or device named as the audio would block the first read forever.
    if (! UserFiles::isRegularFile (file))
    {
        std::cerr << "ERROR: not a regular file: " << file.getFullPathName() << std::endl;
        return nullptr;
    }

    targetRate = sanitiseTargetRate (targetRate);
    std::unique_ptr<juce::AudioFormatReader> reader;

    juce::String openError;
    if (file.getFileExtension().equalsIgnoreCase (".mp3"))
    {
        // If the fast reader cannot open the file, control falls through to the general format for
        // the extension, which gets a newly opened stream because this one has been given away. If
        // it does open but the length is implausible, the result is null with no second attempt.
        MP3AudioFormatFast fast;
        if (auto stream = UserFiles::openForReading (file, openError))
            reader.reset (fast.createReaderFor (stream.release(), true));
        if (reader != nullptr)
            return plausible (std::move (reader));
    }

    auto* format = SongAudioFormats::findFormatForExtension (file.getFileExtension());
    if (format == nullptr)
        return nullptr;

    if (auto stream = UserFiles::openForReading (file, openError))
        reader.reset (format->createReaderFor (stream.release(), true));
    reader = plausible (std::move (reader));
    if (reader == nullptr)
        return nullptr;

    // The header has not been fully checked yet, so a zero rate must be kept out of the division.
    // Both sides carry the target rate, so the test amounts to seconds times channels above 9600:
    // a stereo file is mapped once it lasts longer than 80 minutes.
    const double rate = reader->sampleRate;
    if (rate > 0.0
        && (juce::int64) ((double) reader->lengthInSamples * targetRate * reader->numChannels / rate)
               > (juce::int64) (targetRate * kLongFileSeconds))
    {
        // Formats without memory mapping return null here, and mapping can fail too; in both cases
        // the stream reader made above stays in use. JUCE requires the mapping to be done before
        // any samples are read.
        if (auto mapped = std::unique_ptr<juce::MemoryMappedAudioFormatReader> (format->createMemoryMappedReader (file)))
            if (mapped->mapEntireFile())
                reader = std::move (mapped);
    }
    return reader;
}

std::shared_ptr<ProgressMonitorTask> startLoadAudioJob (std::unique_ptr<juce::AudioFormatReader> reader, double targetRate,
                                                        Callback callback, int requestId, bool runInBackground,
                                                        std::string jobName)
{
    targetRate = sanitiseTargetRate (targetRate);

    // Callers pass on a null reader without testing it, so every file or stream that could not be
    // read is reported from this one place.
    if (reader == nullptr)
    {
        postReport (callback, NoReader, requestId);
        return {};
    }

    juce::String error;
    // Comes before the job exists, so an oversized or impossible song costs no more than its
    // opened reader.
    if (! checkReaderHeader (*reader, targetRate, error))
    {
        std::cerr << "ERROR: " << error << std::endl;
        postReport (callback, NoReader, requestId);
        return {};
    }

    // The callback is moved away only now, because the failure branches above still need it.
    auto job = std::make_unique<LoadAudioJob> (juce::String (jobName), std::move (reader), std::move (callback), targetRate, requestId);

    return BackgroundJob::start (std::move (job), runInBackground);
}

std::shared_ptr<ProgressMonitorTask> OpenAudioFile (const juce::File& file, bool runInBackground, Callback callback,
                                                    double targetRate, int requestId, std::string jobName)
{
    targetRate = sanitiseTargetRate (targetRate);
    // A missing file gets its own status. One that exists but cannot be read goes on and ends as
    // NoReader.
    if (! file.existsAsFile())
    {
        postReport (callback, FileNotFound, requestId);
        return {};
    }
    return startLoadAudioJob (createReaderFor (file, targetRate), targetRate, std::move (callback), requestId,
                              runInBackground, std::move (jobName));
}

std::shared_ptr<ProgressMonitorTask> OpenAudioFile (const juce::String& path, bool runInBackground, Callback callback,
                                                    double targetRate, int requestId, std::string jobName)
{
    // juce::File expects an absolute path, so a relative or empty one is reported as missing
    // instead of being resolved against the current folder.
    if (! juce::File::isAbsolutePath (path))
    {
        postReport (callback, FileNotFound, requestId);
        return {};
    }
    return OpenAudioFile (juce::File (path), runInBackground, std::move (callback), targetRate, requestId, std::move (jobName));
}

std::shared_ptr<ProgressMonitorTask> OpenAudioFile (const juce::URL& url, bool runInBackground, Callback callback,
                                                    double targetRate, int requestId, std::string jobName)
{
    if (url.isLocalFile())
        return OpenAudioFile (url.getLocalFile(), runInBackground, std::move (callback), targetRate, requestId, std::move (jobName));

    // A stream that fails to open leaves the reader null, which is reported as NoReader.
    // Connecting and reading the header happen on the calling thread even for a background load.
    // No file size is known here, so only the header check applies.
    std::unique_ptr<juce::AudioFormatReader> reader;
    if (auto stream = url.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)))
        reader.reset (SongAudioFormats::getFormatManager().createReaderFor (std::move (stream)));
    return startLoadAudioJob (std::move (reader), targetRate, std::move (callback), requestId, runInBackground, std::move (jobName));
}

// The returned format still belongs to the list and must not outlive it, while the reader belongs
// to the caller.
std::pair<juce::AudioFormat*, std::unique_ptr<juce::AudioFormatReader>>
    findFormatAndReader (const juce::File& file, const juce::OwnedArray<juce::AudioFormat>& formats)
{
    if (! UserFiles::isRegularFile (file))
        return { nullptr, nullptr };
    for (auto* format : formats)
    {
        if (! format->canHandleFile (file))
            continue;
        juce::String openError;
        // The file is opened anew for each candidate, because a format that rejects the stream has
        // already consumed it.
        if (auto stream = UserFiles::openForReading (file, openError))
            if (auto* reader = format->createReaderFor (stream.release(), true))
                return { format, std::unique_ptr<juce::AudioFormatReader> (reader) };
    }
    return { nullptr, nullptr };
}

std::unique_ptr<juce::AudioFormatReader> createReaderFor (juce::AudioFormatManager& formats, const juce::File& file)
{
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
    {
        auto* format = formats.getKnownFormat (i);
        if (! format->canHandleFile (file))
            continue;
        juce::String error;
        auto stream = UserFiles::openForReading (file, error);
        // Another format would have to open the same file, so the search ends here instead of
        // trying the rest.
        if (stream == nullptr)
            return nullptr;
        if (auto* reader = format->createReaderFor (stream.release(), true))
            return std::unique_ptr<juce::AudioFormatReader> (reader);
    }
    return nullptr;
}

std::pair<juce::AudioFormat*, std::unique_ptr<juce::MemoryMappedAudioFormatReader>>
    findFormatAndMemoryMappedReader (const juce::File& file, const juce::OwnedArray<juce::AudioFormat>& formats)
{
    if (! UserFiles::isRegularFile (file))
        return { nullptr, nullptr };
    for (auto* format : formats)
    {
        if (! format->canHandleFile (file))
            continue;
        std::unique_ptr<juce::MemoryMappedAudioFormatReader> reader (format->createMemoryMappedReader (file));
        // A reader whose file cannot be mapped whole is dropped and the next format gets its turn.
        if (reader != nullptr && reader->mapEntireFile())
            return { format, std::move (reader) };
    }
    return { nullptr, nullptr };
}

std::vector<double> resampleBlock (const double* samples, size_t count, double inputRate, double outputRate)
{
    if (samples == nullptr || count == 0 || ! std::isfinite (inputRate) || ! std::isfinite (outputRate)
        || inputRate <= 0.0 || outputRate <= 0.0)
        return {};

    // Continued fraction of outputRate / inputRate, to within 1e-10.
    const double ratio = outputRate / inputRate;
    // p / q is the current approximation and pPrev / qPrev the one before it. From 44100 to 48000
    // Hz it passes 1/1, 12/11 and 37/34 and ends at 160/147. The tolerance is relative to the
    // ratio, so small and large ratios are matched equally well.
    double x = ratio, pPrev = 1, p = std::floor (x), qPrev = 0, q = 1;
    for (int i = 0; i < 64 && std::abs (p / q - ratio) > 1e-10 * ratio; ++i)
    {
        const double frac = x - std::floor (x);
        // x is practically a whole number, so the fraction is already as exact as it gets and 1 /
        // frac would blow up.
        if (frac < 1e-15)
            break;
        x = 1.0 / frac;
        const double a = std::floor (x);
        const double pNext = a * p + pPrev, qNext = a * q + qPrev;
        // Keeps the last fraction whose terms are small enough, even when the tolerance has not
        // been reached.
        if (pNext > 65536.0 || qNext > 65536.0)
            break;
        pPrev = p; p = pNext;
        qPrev = q; q = qNext;
    }
    // p is still 0 when the ratio is so small that its first usable fraction would break the limit
    // above.
    if (p < 1.0 || q < 1.0)
        return {};

    // The resampler writes through a bare pointer, so the room must be there beforehand: 1000
    // samples at 160/147 need 1089. In the call, q stands for the input rate and p for the output
    // rate.
    std::vector<double> out ((size_t) std::ceil (p / q * (double) count));
    if (! FE_package::resampler (samples, count, q, p, out.data()))
        return {};
    return out;
}

// Read anew on each call, so the answer follows whatever pool is set at that moment.
ProgressMonitoredThreadPool* getJobPool() { return coreServices().jobPool.load(); }
}

// The order of the steps shapes the result. "07-Don't Stop (Live)" becomes "07 Don't Stop (Live)",
// then loses its number and the bracketed part, and ends as "Don t Stop" once the apostrophe is a
// space and the ends are trimmed.
std::string cleanUpSongTitleForLabelMatch (const std::string& title, bool toLowerCase)
{
    std::string s = title;
    std::replace (s.begin(), s.end(), '_', ' ');
    std::replace (s.begin(), s.end(), '-', ' ');

    // Counting goes up to three so that longer numbers can be told apart: "1999" stays whole,
    // while "99 Days" loses its 99. Only digits at the very start count; a leading space protects
    // them.
    size_t digits = 0;
    while (digits < s.size() && digits < 3 && s[digits] >= '0' && s[digits] <= '9')
        ++digits;
    if (digits == 1 || digits == 2)
        s.erase (0, digits);

    // The match is greedy and runs from the first opening bracket to the last closing one, so "A
    // (x) B (y)" keeps only "A ".
    s = std::regex_replace (s, std::regex (R"(\[.*\])"), "");
    s = std::regex_replace (s, std::regex (R"(\(.*\))"), "");

    std::replace (s.begin(), s.end(), '\'', ' ');
    std::replace (s.begin(), s.end(), ',', ' ');
    // Dots vanish without leaving a space, so "R.E.M." becomes "REM".
    s.erase (std::remove (s.begin(), s.end(), '.'), s.end());

    std::string halved;
    halved.reserve (s.size());
    // Each pair of spaces becomes one, in a single pass: two become one, but three or four become
    // two.
    for (size_t i = 0; i < s.size(); ++i)
    {
        halved += s[i];
        if (s[i] == ' ' && i + 1 < s.size() && s[i + 1] == ' ')
            ++i;
    }
    s = std::move (halved);

    // Runs after the halving, so a question mark standing between two spaces leaves both of them
    // behind.
    s.erase (std::remove (s.begin(), s.end(), '?'), s.end());

    // Works on plain bytes, independent of the locale, so the bytes of multi-byte UTF-8 characters
    // stay intact.
    if (toLowerCase)
        for (auto& ch : s)
            if (ch >= 'A' && ch <= 'Z')
                ch = (char) (ch - 'A' + 'a');

    const auto first = s.find_first_not_of (" \t\n");
    // Nothing but white space is left; substr would throw on this position.
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of (" \t\n");
    return s.substr (first, last - first + 1);
}
