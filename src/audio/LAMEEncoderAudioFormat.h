#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Writes MP3 through the external LAME encoder program.

    The writer collects the audio in a temporary WAV file; when it is deleted it runs the encoder
    on that file (as an argument list: titles are user data and never pass through a shell),
    waits for it with a time-out, and copies the MP3 into the destination stream. Nothing reaches
    the destination before the encoder succeeded. Failures are appended to LameRunLog(), which the
    export reads to explain a missing file.
*/
class LAMEEncoderAudioFormat : public juce::AudioFormat
{
public:
    /** encoder: the program to run. */
    explicit LAMEEncoderAudioFormat (const juce::File& encoder);
    ~LAMEEncoderAudioFormat() override;

    bool canHandleFile (const juce::File&) override { return false; }
    juce::Array<int> getPossibleSampleRates() override { return { 32000, 44100, 48000 }; }
    juce::Array<int> getPossibleBitDepths() override { return { 16 }; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    /** "VBR quality 0 (best)" .. "VBR quality 9 (smallest)", then "32 Kb/s CBR" .. "320 Kb/s CBR". */
    juce::StringArray getQualityOptions() override;

    /** Writing only. */
    juce::AudioFormatReader* createReaderFor (juce::InputStream*, bool) override { return nullptr; }

    /** A writer that takes over the stream; null without a stream. Metadata keys "id3title",
        "id3artist", "id3album", "id3comment", "id3date", "id3genre", "id3trackNumber" become tags. */
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream* stream, double sampleRate, unsigned int numChannels,
                                              int bitsPerSample, const juce::StringPairArray& metadata,
                                              int qualityOptionIndex) override;

    /** The encoder arguments for a quality index and metadata, without the two file paths
        (program path first). Exposed for tests. */
    juce::StringArray buildArguments (int qualityOptionIndex, const juce::StringPairArray& metadata) const;

    const juce::File& getEncoder() const noexcept { return encoder; }

    class Writer;

private:
    juce::File encoder;
};

/** The encoder program: "lame" beside the running executable, else Debian's lame on the PATH. */
juce::File getLameExecutable();

/** True when getLameExecutable() names an existing file. */
bool isLameExecutablePresent();

/** The process-wide MP3 format, made on first use while the encoder program exists; null while it
    is missing (a later call tries again). Any thread. */
LAMEEncoderAudioFormat* getLameEncoderFormat();

/** Deletes the process-wide format (at engine shutdown). Message thread. */
void releaseLameEncoderFormat();

/** The run log of failed encoder runs, never cleared here. Append with addLameRunLogLine. */
juce::StringArray& LameRunLog();

/** Appends a line to LameRunLog under a lock (encoder runs may happen on several threads). */
void addLameRunLogLine (const juce::String& line);

/** Tests: use this program instead of the real encoder (empty file: back to normal), and this
    time-out in ms instead of the one scaled to the audio's length (0: back to normal). */
void setLameExecutableForTesting (const juce::File& program);
void setLameTimeoutForTesting (int milliseconds);
