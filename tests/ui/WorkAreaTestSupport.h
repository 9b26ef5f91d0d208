#pragma once

#include "ThemeTestSupport.h"
#include "../model/BeatsTestSupport.h"
#include "app/AppSettings.h"
#include "audio/MultiMixer.h"
#include "support/RegisteredModels.h"
#include "support/TempFolder.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace workarea_test
{
constexpr double kRate = 44100.0;
constexpr double kSongSeconds = 20.0;

/** Clicks every 0.5 s, stereo. */
inline std::shared_ptr<juce::AudioBuffer<float>> makeClicks()
{
    const int n = (int) (kRate * kSongSeconds);
    auto buffer = std::make_shared<juce::AudioBuffer<float>> (2, n);
    buffer->clear();
    for (int i = 0; i < n; ++i)
    {
        const double t = std::fmod (i / kRate, 0.5);
        const float v = t < 0.05 ? (float) (0.8 * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * t)) : 0.0f;
        buffer->setSample (0, i, v);
        buffer->setSample (1, i, v);
    }
    return buffer;
}

inline void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** A mouse event on a component at a point given in that component's coordinates. */
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<int> pos, juce::Point<int> downPos, juce::ModifierKeys mods,
                                 juce::Component* originator = nullptr)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (source, pos.toFloat(), mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c,
                             originator != nullptr ? originator : &c, now, downPos.toFloat(), now, 1, pos != downPos);
}

/** A 20-s song with a bar every 2 s (4/4) in the program's registered models, and the settings
    and look-and-feel of the application. */
struct Models
{
    Models()
    {
        audio.attachAudioThumbnailDataModel();
        transport.setBeatsModel (&song.beats);
        song.loadGrid (beats_test::makeGrid (int (kSongSeconds * 2) + 1, int (kSongSeconds / 2)), kSongSeconds);
        song.beats.setSnapping (SnappingValue::none, nullptr);
    }

    /** Loads the clicks as the song's audio and shows all of it. */
    void loadSong()
    {
        if (! audio.loadExtractedVideoAudio ("clicks.wav", makeClicks(), kRate).wasOk())
            return;
        for (int i = 0; i < 60 && audio.getSongWaveform()->getSamplesAdded() < audio.getSongWaveform()->getNumSamples(); ++i)
            pump (20);
        viewArea.totalRange = juce::Range<double> (0.0, kSongSeconds);
        viewArea.setVisibleRange ({ 0.0, kSongSeconds }, nullptr);
        setPlayState (TransportModel::Stopped);
    }

    /** Installs a two-stem mix beside the song's audio (as a separation does), so that the stems
        viewer has stems to show. */
    void addStems()
    {
        auto mix = std::make_shared<MultiMixer> (kRate);
        mix->setStemBuffers ({ std::make_shared<std::vector<float>> (2000, 0.1f), std::make_shared<std::vector<float>> (2000, 0.1f) });
        audio.setStemsSource (mix, true);
    }

    /** The play state as the player sets it (no audio device here: the model would refuse). */
    void setPlayState (TransportModel::PlayState s) { transport.getState().setProperty ("playState", (int) s, nullptr); }

    testing_support::ScopedAppPaths paths;
    std::unique_ptr<AppSettings> settings = std::make_unique<AppSettings> (AppSettings::makeFileOptions());
    testing_support::ScopedAppLookAndFeel lookAndFeel;
    testing_support::RegisteredModels models;
    ViewAreaDataModel& viewArea = models.viewArea;
    TransportModel& transport = models.transport;
    AudioThumbnailDataModel& thumbnails = models.thumbnails;
    beats_test::Song song { models.beats, models.timeSignatures };
    BeatsDataModel& beats = song.beats;
    AudioDataModel& audio = models.audio;
    StemsDataModel& stems = models.stems;
    DspDataModel& dsp = models.dsp;
    PhraseTrainerDataModel& phraseTrainer = models.phraseTrainer;
    KeyTrainerDataModel& keyTrainer = models.keyTrainer;
};
} // namespace workarea_test
