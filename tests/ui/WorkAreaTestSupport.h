#pragma once

#include "ThemeTestSupport.h"
#include "../model/BeatsTestSupport.h"
#include "app/AppSettings.h"
#include "app/AudioThumbnailDataModel.h"
#include "app/DataModelStore.h"
#include "app/DspDataModel.h"
#include "app/Identifiers.h"
#include "model/AudioDataModel.h"
#include "model/BeatsDataModel.h"
#include "model/ViewAreaDataModel.h"
#include "model/practice/KeyTrainerDataModel.h"
#include "model/practice/PhraseTrainerDataModel.h"
#include "model/practice/StemsDataModel.h"
#include "model/practice/TransportModel.h"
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

/** A 20-s song with a bar every 2 s (4/4), the registered models a work area needs, and the
    settings and look-and-feel of the application. */
struct Models
{
    Models()
    {
        store.RegisterDataModel (DataModelStore::nameOf<ViewAreaDataModel>(), &viewArea);
        store.RegisterDataModel (DataModelStore::nameOf<TransportModel>(), &transport);
        store.RegisterDataModel (DataModelStore::nameOf<AudioThumbnailDataModel>(), &thumbnails);
        store.RegisterDataModel (DataModelStore::nameOf<BeatsDataModel>(), &song.beats);
        store.RegisterDataModel (DataModelStore::nameOf<AudioDataModel>(), &audio);
        store.RegisterDataModel (DataModelStore::nameOf<StemsDataModel>(), &stems);
        store.RegisterDataModel (DataModelStore::nameOf<DspDataModel>(), &dsp);
        store.RegisterDataModel (DataModelStore::nameOf<TimeSignatureDataModel>(), &song.timeSigs);
        store.RegisterDataModel (DataModelStore::nameOf<PhraseTrainerDataModel>(), &phraseTrainer);
        store.RegisterDataModel (DataModelStore::nameOf<KeyTrainerDataModel>(), &keyTrainer);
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

    /** The play state as the player sets it (no audio device here: the model would refuse). */
    void setPlayState (TransportModel::PlayState s) { transport.getState().setProperty ("playState", (int) s, nullptr); }

    testing_support::ScopedAppPaths paths;
    std::unique_ptr<AppSettings> settings = std::make_unique<AppSettings> (AppSettings::makeFileOptions());
    testing_support::ScopedAppLookAndFeel lookAndFeel;
    DataModelStore store;
    ViewAreaDataModel viewArea { juce::ValueTree (IDs::WaveView) };
    TransportModel transport { juce::ValueTree (IDs::Transport) };
    AudioThumbnailDataModel thumbnails { juce::ValueTree (IDs::AudioThumbnails) };
    beats_test::Song song;
    BeatsDataModel& beats = song.beats;
    AudioDataModel audio { juce::ValueTree (IDs::AudioData) };
    StemsDataModel stems { juce::ValueTree (IDs::Stems) };
    DspDataModel dsp { juce::ValueTree (IDs::DspData) };
    PhraseTrainerDataModel phraseTrainer { juce::ValueTree (IDs::Trainers) };
    KeyTrainerDataModel keyTrainer { juce::ValueTree (IDs::Trainers) };
};
} // namespace workarea_test
