#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Whole-song transfers between audio files and memory, outside playback (stem separation reads
    songs through these; the stem and buffer save jobs write through them). */

/** Reads the whole file into a 2-channel buffer at targetRate (0: the file's own rate, reported
    in outRate). Uses the song loader's readers, so MP3 is gapless and M4A/AAC is read.
    error = 1 and an empty buffer (outRate untouched) when the file cannot be read or its header
    is impossible; otherwise error = 0. Any thread. */
juce::AudioBuffer<float> readAudioFileToStereoBuffer (const juce::File& file, double targetRate, double& outRate, int& error);

/** Reads all of the reader (taken over) as above; a mono file fills both channels. */
juce::AudioBuffer<float> readAudioFromReader (std::unique_ptr<juce::AudioFormatReader> reader, double targetRate,
                                              double& outRate, int& error);

/** Writes the buffer (samples at sourceRate) as a 16-bit file at targetRate in the format the
    file's extension asks for: ".mp3" (exactly) through the external encoder, otherwise the
    manager's format; WAV when there is none or its writer cannot be made (the file name then
    ends in ".wav").

    The audio goes to a temporary file beside the target, which replaces the target only once it
    is complete: an existing file is never lost to a failed write. Returns true when the target
    now holds the new audio. Any thread (the MP3 encoder blocks it while it runs). */
bool writeAudioBufferToFile (const juce::File& file, const juce::AudioBuffer<float>& buffer, int sourceRate, int targetRate,
                             juce::AudioFormatManager& formats, int qualityIndex, const juce::StringPairArray& metadata);
