#pragma once

#include "model/AudioDataModel.h"
#include "model/BeatsDataModel.h"
#include "model/practice/TransportModel.h"
#include "music/BeatTimings.h"
#include "support/PumpUntil.h"
#include "support/RegisteredModels.h"
#include "ui/AnalyzerCommands.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace analyzer_commands_test
{
/** Whether an analysis command is active now; the command must be one the analyzers answer. */
inline bool isActive (juce::CommandID id)
{
    juce::ApplicationCommandInfo info (id);
    EXPECT_TRUE (AnalyzerCommands::getCommandInfo (id, info));
    return (info.flags & juce::ApplicationCommandInfo::isDisabled) == 0;
}

/** Performs an analysis command; the command must be one the analyzers carry out. */
inline void invoke (juce::CommandID id)
{
    juce::ApplicationCommandTarget::InvocationInfo info (id);
    EXPECT_TRUE (AnalyzerCommands::perform (info));
}

/** Opens `buffer` as the current song's audio (an extracted soundtrack, so no file is decoded),
    waits until the song is in, gives the beat model its length, rate and these bars, and leaves
    the transport stopped: the state a song is in once its analysis has run. */
inline void openSongWithBars (testing_support::RegisteredModels& models, const juce::File& file,
                              std::shared_ptr<juce::AudioBuffer<float>> buffer, int rate, std::vector<BarBeatEntry> bars)
{
    const double seconds = (double) buffer->getNumSamples() / rate;
    ASSERT_TRUE (models.audio.loadExtractedVideoAudio (file.getFullPathName(), buffer, rate).wasOk());
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return models.audio.getAudioLength() > seconds - 0.01; }, 20000));
    models.beats.setAudioLength (seconds);
    models.beats.setSampleRate ((float) rate);
    models.beats.applyBeatTimings (std::make_shared<const BeatTimings> (std::move (bars)), false, nullptr, true);
    models.transport.setPlayState (TransportModel::Stopped);
}
} // namespace analyzer_commands_test
