/*
 * Encodes MP3 by collecting audio in a temporary WAV file and running an external program on it
 * when the writer is destroyed. The quality index and metadata become an argument list, to which
 * the writer adds the two file paths. The program runs as a child process with a deadline, and its
 * MP3 is copied to the destination stream only after a successful run. The cached format and the
 * test program share one mutex, while the run log has its own lock.
 */
#include "audio/LAMEEncoderAudioFormat.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

extern char** environ;

namespace
{
std::mutex formatLock;
std::unique_ptr<LAMEEncoderAudioFormat> processFormat;
juce::File testProgram;
std::atomic<int> testTimeoutMs { 0 };

juce::CriticalSection& runLogLock()
{
    static juce::CriticalSection lock;
    return lock;
}

// Encoding runs well above real time; the limit grows with the audio so long songs are not cut
// off, while a hung encoder is still stopped.
int timeoutFor (const juce::File& wav)
{
    if (const int t = testTimeoutMs.load(); t > 0)
        return t;
    // Takes the WAV as 16-bit stereo at 44.1 kHz and allows 500 ms per second of audio on top of
    // 10 s. A WAV of 31,752,000 bytes counts as 180 s and gets 100,000 ms. The scaled part stops
    // growing at 600,000 ms, which 20 minutes of audio reaches.
    const auto bytes = juce::jmax<juce::int64> (0, wav.getSize());
    const double seconds = (double) bytes / (44100.0 * 4.0);
    return 10000 + (int) juce::jmin (600000.0, seconds * 500.0);
}

/** Starts args[0] with the arguments (no shell), its output going to outputFile, in a process
    group of its own. Waits up to timeoutMs; on time-out kills the whole group, so that nothing
    the encoder started can keep running. Returns false when it could not be started. */
bool runWithTimeout (const juce::StringArray& args, const juce::File& outputFile, int timeoutMs, bool& finished, int& exitCode)
{
    finished = false;
    exitCode = -1;
    if (args.isEmpty())
        return false;

    std::vector<std::string> storage;
    for (const auto& a : args)
        storage.push_back (a.toStdString());
    // Pointers are taken only once storage is complete: a later push_back could reallocate it and
    // move the characters of short strings. The list must end with a null pointer.
    std::vector<char*> argv;
    for (auto& a : storage)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    const auto outPath = outputFile.getFullPathName().toStdString();
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init (&actions);
    // The child gets an empty standard input, so it cannot wait for or consume the application's
    // own.
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // File actions run in the order they were added, so stdout already points to the file when
    // stderr is made a copy of it. Both then share one file offset and do not overwrite each
    // other.
    posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_init (&attributes);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group whose id is the child's own pid, which is what lets the kill below
    // address it as -pid.
    posix_spawnattr_setpgroup (&attributes, 0);

    pid_t pid = 0;
    // posix_spawn does not search the PATH, so args[0] has to be a path to the program. It reports
    // failure through its return value.
    const int spawned = posix_spawn (&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
    if (spawned != 0)
        return false;

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    int status = 0;
    for (;;)
    {
        // WNOHANG makes this a poll, repeated about every 5 ms, so the deadline can be checked
        // between calls.
        const pid_t r = waitpid (pid, &status, WNOHANG);
        if (r == pid)
        {
            finished = true;
            break;
        }
        if (r < 0 || juce::Time::getMillisecondCounterHiRes() > deadline)
            break;
        juce::Thread::sleep (5);
    }

    if (! finished)
    {
        // A negative pid signals the whole process group. The blocking waitpid after it collects
        // the child, so that no zombie stays behind, and fills in status for the exit code.
        kill (-pid, SIGKILL);
        waitpid (pid, &status, 0);
    }
    // Death by a signal is reported as 128 plus its number, as shells do: a run killed on time-out
    // (SIGKILL, 9) gives 137.
    exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : (WIFSIGNALED (status) ? 128 + WTERMSIG (status) : -1);
    return true;
}

/** Runs the encoder; true on exit code 0 and a non-empty MP3. */
bool runEncoder (const juce::StringArray& args, const juce::File& wav, const juce::File& mp3)
{
    // Removed again when this function returns, so on failure the encoder's output has to be
    // copied into the run log before that.
    juce::TemporaryFile outputLog (".txt");
    bool finished = false;
    int exitCode = -1;
    if (! runWithTimeout (args, outputLog.getFile(), timeoutFor (wav), finished, exitCode))
    {
        addLameRunLogLine ("LAME cmd: " + args.joinIntoString (" "));
        addLameRunLogLine ("LAME: ChildProcess::start() failed (exe missing, or blocked from being spawned)");
        return false;
    }

    // An exit code of 0 is not enough: an empty or missing MP3 has size 0 and counts as a failure
    // too.
    if (finished && exitCode == 0 && mp3.getSize() > 0)
        return true;

    juce::String output;
    // Only the first 4000 characters are kept, which bounds what one failed run adds to the log.
    if (juce::FileInputStream in (outputLog.getFile()); in.openedOk())
        output = in.readEntireStreamAsString().substring (0, 4000);

    addLameRunLogLine ("LAME cmd: " + args.joinIntoString (" "));
    addLameRunLogLine ("LAME finished: " + juce::String (finished ? 1 : 0) + ", exit code: " + juce::String (exitCode)
                       + ", temp wav size: " + juce::String (wav.getSize()) + ", temp mp3 size: " + juce::String (mp3.getSize()));
    addLameRunLogLine ("LAME output: " + output);
    return false;
}
}

//==================================================================================================
class LAMEEncoderAudioFormat::Writer : public juce::AudioFormatWriter
{
public:
    // The base class takes destStream, but no audio goes there while writing: write() feeds only
    // the temporary WAV. If that WAV cannot be created, wavWriter stays null, each write() returns
    // false and the destructor skips the conversion.
    Writer (juce::OutputStream* destStream, const juce::String& nameOfFormat, const juce::File& program,
            const juce::StringArray& arguments, double rate, unsigned int channels, unsigned int bits,
            const juce::StringPairArray& metadata)
        : juce::AudioFormatWriter (destStream, nameOfFormat, rate, channels, bits),
          tempWav (".wav")
    {
        juce::ignoreUnused (program);
        juce::WavAudioFormat wav;
        auto wavStream = std::make_unique<juce::FileOutputStream> (tempWav.getFile(), 32768);
        if (wavStream->openedOk())
            if (auto* w = wav.createWriterFor (wavStream.get(), rate, channels, (int) bits, metadata, 0))
            {
                // The WAV writer owns the stream only once it has been created. Until then the
                // unique_ptr keeps it and deletes it on failure.
                wavStream.release();
                wavWriter.reset (w);
            }

        if (wavWriter == nullptr)
            addLameRunLogLine ("LAME: could not create temp wav writer: " + tempWav.getFile().getFullPathName());
        else
            args = arguments;
    }

    ~Writer() override
    {
        // The conversion has to happen in this body: the base class destructor, which deletes the
        // destination stream, runs after it. A failed conversion is tried once more.
        if (wavWriter != nullptr)
        {
            wavWriter.reset(); // completes the temporary WAV file
            if (! convert())
                convert();
        }
        tempWav.getFile().deleteFile();
    }

    bool write (const int** samples, int numSamples) override
    {
        return wavWriter != nullptr && wavWriter->write (samples, numSamples);
    }

private:
    bool convert()
    {
        // Each attempt gets its own MP3 file, so a retry cannot mistake the remains of the first
        // run for its result.
        juce::TemporaryFile tempMp3 (".mp3");
        auto runArgs = args;
        // The encoder expects the input path before the output path, after all options.
        runArgs.add (tempWav.getFile().getFullPathName());
        runArgs.add (tempMp3.getFile().getFullPathName());

        if (! runEncoder (runArgs, tempWav.getFile(), tempMp3.getFile()))
            return false;

        juce::FileInputStream in (tempMp3.getFile());
        const bool opened = in.openedOk();
        // A length of -1 copies up to the end of the MP3. Copying nothing counts as a failure.
        if (opened && output != nullptr && output->writeFromInputStream (in, -1) > 0)
        {
            output->flush();
            return true;
        }
        addLameRunLogLine ("LAME: copying temp mp3 to destination failed (openedOk=" + juce::String (opened ? 1 : 0) + ")");
        return false;
    }

    juce::TemporaryFile tempWav;
    std::unique_ptr<juce::AudioFormatWriter> wavWriter;
    juce::StringArray args;
};

//==================================================================================================
LAMEEncoderAudioFormat::LAMEEncoderAudioFormat (const juce::File& program)
    : juce::AudioFormat ("MP3 file", ".mp3"), encoder (program)
{
}

LAMEEncoderAudioFormat::~LAMEEncoderAudioFormat() = default;

juce::StringArray LAMEEncoderAudioFormat::getQualityOptions()
{
    juce::StringArray options { "VBR quality 0 (best)", "VBR quality 1", "VBR quality 2", "VBR quality 3",
                                "VBR quality 4 (normal)", "VBR quality 5", "VBR quality 6", "VBR quality 7",
                                "VBR quality 8", "VBR quality 9 (smallest)" };
    // The position in this list is the quality index callers pass: 0 to 9 are the VBR levels, 10
    // is 32 Kb/s and 23 is 320 Kb/s. Reordering it would change what an index means.
    for (int rate : { 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 })
        options.add (juce::String (rate) + " Kb/s CBR");
    return options;
}

juce::StringArray LAMEEncoderAudioFormat::buildArguments (int qualityOptionIndex, const juce::StringPairArray& metadata) const
{
    const auto options = const_cast<LAMEEncoderAudioFormat*> (this)->getQualityOptions();
    // An index out of range gives an empty string, which leaves cbrRate at 0 and so selects VBR at
    // the default level 4.
    const auto q = juce::isPositiveAndBelow (qualityOptionIndex, options.size()) ? options[qualityOptionIndex] : juce::String();

    int vbrLevel = 4, cbrRate = 0;
    // The options are parsed from their text: "VBR quality 4 (normal)" keeps only the digit 4, and
    // "128 Kb/s CBR" reads as its leading number, 128. A VBR text with a second number in it would
    // break this.
    if (q.contains ("VBR"))
        vbrLevel = q.retainCharacters ("0123456789").getIntValue();
    else
        cbrRate = q.getIntValue();

    juce::StringArray args { encoder.getFullPathName(), "--quiet" };
    if (cbrRate == 0)
        args.addArray ({ "--vbr-new", "-V", juce::String (vbrLevel) });
    else
        args.addArray ({ "--cbr", "-b", juce::String (cbrRate) });

    static const char* const kTags[][2] = { { "id3title", "--tt" }, { "id3artist", "--ta" }, { "id3album", "--tl" },
                                            { "id3comment", "--tc" }, { "id3date", "--ty" }, { "id3genre", "--tg" },
                                            { "id3trackNumber", "--tn" } };
    for (const auto& tag : kTags)
    {
        // Missing and empty values are left out, so no tag option is passed without a value.
        const auto value = metadata.getValue (tag[0], {});
        if (value.isNotEmpty())
            args.addArray ({ tag[1], value });
    }
    return args;
}

juce::AudioFormatWriter* LAMEEncoderAudioFormat::createWriterFor (juce::OutputStream* stream, double sampleRate,
                                                                  unsigned int numChannels, int bitsPerSample,
                                                                  const juce::StringPairArray& metadata, int qualityOptionIndex)
{
    if (stream == nullptr)
        return nullptr;
    return new Writer (stream, getFormatName(), encoder, buildArguments (qualityOptionIndex, metadata), sampleRate,
                       numChannels, (unsigned int) juce::jmax (1, bitsPerSample), metadata);
}

//==================================================================================================
juce::File getLameExecutable()
{
    {
        std::lock_guard<std::mutex> l (formatLock);
        if (testProgram != juce::File())
            return testProgram;
    }

    const auto beside = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("lame");
    if (beside.existsAsFile())
        return beside;

    // Relative and empty PATH entries are skipped, so the result does not depend on the current
    // directory.
    for (const auto& dir : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin"), ":", {}))
        if (dir.isNotEmpty() && juce::File::isAbsolutePath (dir))
            if (auto candidate = juce::File (dir).getChildFile ("lame"); candidate.existsAsFile())
                return candidate;

    // Returned even when nothing is there, so callers have to check that the file exists.
    return juce::File ("/usr/bin/lame");
}

bool isLameExecutablePresent()
{
    return getLameExecutable().existsAsFile();
}

LAMEEncoderAudioFormat* getLameEncoderFormat()
{
    // Looked up before locking, because getLameExecutable() takes the same non-recursive mutex.
    const auto program = getLameExecutable();
    std::lock_guard<std::mutex> l (formatLock);
    if (processFormat == nullptr && program.existsAsFile())
        processFormat = std::make_unique<LAMEEncoderAudioFormat> (program);
    // The pointer stays owned here and is valid only until releaseLameEncoderFormat().
    return processFormat.get();
}

void releaseLameEncoderFormat()
{
    std::lock_guard<std::mutex> l (formatLock);
    processFormat.reset();
}

juce::StringArray& LameRunLog()
{
    static juce::StringArray log;
    return log;
}

void addLameRunLogLine (const juce::String& line)
{
    const juce::ScopedLock l (runLogLock());
    LameRunLog().add (line);
}

void setLameExecutableForTesting (const juce::File& program)
{
    {
        // The inner scope unlocks before releaseLameEncoderFormat() locks the same mutex. Dropping
        // the cached format makes the next request build one with the new program.
        std::lock_guard<std::mutex> l (formatLock);
        testProgram = program;
    }
    releaseLameEncoderFormat();
}

void setLameTimeoutForTesting (int milliseconds)
{
    testTimeoutMs.store (milliseconds);
}
