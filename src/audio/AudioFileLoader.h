#pragma once

#include "audio/AudioLoadCallback.h"
#include "audio/FiniteSamples.h"
#include "audio/ReferenceCountedBuffer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>
#include <string>

class ProgressMonitorTask;
class ProgressMonitoredThreadPool;

/** Opens song audio files and loads them into memory, resampled to a working rate, as a
    background job (LoadAudioJob) that reports every step to a callback on the message thread.

    Header values are not trusted: a reader whose rate, channel count or length is impossible, or
    whose audio would not fit in memory at the target rate, is refused (NoReader) with an
    "ERROR: " line on the console stream before anything is allocated.
*/
namespace AudioFileLoader
{
    /** The working rate when the caller gives none. */
    inline constexpr double kDefaultTargetRate = 44100.0;

    /** Peak memory of a loaded and analysed song, in multiples of its float buffer (all channels
        at the target rate): a song that would need more than three quarters of the machine's
        memory is refused. */
    inline constexpr double kPeakPerSongBuffer = 2.0;


    /** Opens the file and starts its load. A target rate of 0 (or not a positive finite number)
        becomes 44100. Returns the job's progress record, empty when no job runs on the pool
        (file missing, no reader, or runInBackground false). Message thread. */
    std::shared_ptr<ProgressMonitorTask> OpenAudioFile (const juce::String& path, bool runInBackground, Callback callback,
                                                        double targetRate, int requestId, std::string jobName);

    /** As above for a juce::File. */
    std::shared_ptr<ProgressMonitorTask> OpenAudioFile (const juce::File& file, bool runInBackground, Callback callback,
                                                        double targetRate, int requestId, std::string jobName);

    /** As above for a URL: a local file URL opens the file; any other URL is read from its input
        stream through the format manager. */
    std::shared_ptr<ProgressMonitorTask> OpenAudioFile (const juce::URL& url, bool runInBackground, Callback callback,
                                                        double targetRate, int requestId, std::string jobName);

    /** A reader for the file: the fast MP3 reader for ".mp3", else the format manager's format for
        the extension (".mogg" read as ".ogg"); memory-mapped for very long files. Null when the file
        cannot be read or is not a regular file (a FIFO or device would block). Any thread. */
    std::unique_ptr<juce::AudioFormatReader> createReaderFor (const juce::File& file, double targetRate);

    /** Starts a load job on a reader (taken over). Without a reader posts NoReader. With
        runInBackground the job runs on the job pool and its record is returned; otherwise it runs
        now on the calling thread and the result is empty. */
    std::shared_ptr<ProgressMonitorTask> startLoadAudioJob (std::unique_ptr<juce::AudioFormatReader> reader, double targetRate,
                                                            Callback callback, int requestId, bool runInBackground,
                                                            std::string jobName);

    /** Checks a reader's header against what can be loaded at targetRate. On failure returns
        false and a user-readable reason in error. Any thread. */
    bool checkReaderHeader (const juce::AudioFormatReader& reader, double targetRate, juce::String& error);

    /** Checks a reader's length against the size of the file it reads. An uncompressed reader
        (WAV, AIFF) that claims more frames than the file holds is cut to what is there (a
        recording that never finished its header); any other reader that claims more than
        20000 times the file's size in 16-bit audio is refused with a reason in error. */
    bool checkLengthAgainstFileSize (juce::AudioFormatReader& reader, juce::int64 fileSize, juce::String& error);

    /** The first format of the list that accepts the file, with its reader (over a file input
        stream); {null, null} when none does. */
    std::pair<juce::AudioFormat*, std::unique_ptr<juce::AudioFormatReader>>
        findFormatAndReader (const juce::File& file, const juce::OwnedArray<juce::AudioFormat>& formats);

    /** A reader for the file from the first of the manager's formats that takes its extension,
        as the manager's own createReaderFor does, but opened through UserFiles::openForReading:
        a FIFO or a device is refused at once instead of blocking. Null when none reads it. */
    std::unique_ptr<juce::AudioFormatReader> createReaderFor (juce::AudioFormatManager& formats, const juce::File& file);

    /** As findFormatAndReader with memory-mapped readers (whole file mapped). */
    std::pair<juce::AudioFormat*, std::unique_ptr<juce::MemoryMappedAudioFormatReader>>
        findFormatAndMemoryMappedReader (const juce::File& file, const juce::OwnedArray<juce::AudioFormat>& formats);

    /** Resamples a block by the ratio outputRate / inputRate with the polyphase resampler; the
        ratio is approximated by a fraction (tolerance 1e-10). Empty on bad rates. */
    std::vector<double> resampleBlock (const double* samples, size_t count, double inputRate, double outputRate);

    /** The pool that background loads run on (CoreServices::jobPool). Without a pool, background
        loads run on the calling thread. */
    ProgressMonitoredThreadPool* getJobPool();
}

/** Turns a song title into the words used to match chord label files: "_" and "-" become spaces,
    a leading one- or two-digit track number goes, bracketed and parenthesised parts go, "'" and
    "," become spaces, "." and "?" go, double spaces are halved, then trimmed; optionally
    lower-cased (ASCII only). Any thread. */
std::string cleanUpSongTitleForLabelMatch (const std::string& title, bool toLowerCase);
