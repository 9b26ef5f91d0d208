#pragma once
// A tenth of a second of mono 16-bit silence at 44.1 kHz: the smallest audio file the tag
// readers and the song loader take as a song.

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

inline bool writeSilentWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> out (file.createOutputStream());
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), 44100.0, 1, 16, {}, 0));
    if (writer == nullptr)
        return false;
    out.release();
    juce::AudioBuffer<float> silence (1, 4410);
    silence.clear();
    return writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples());
}
