#pragma once

#include "../ThemeTestSupport.h"
#include "../../model/BeatsTestSupport.h"
#include "BuildPaths.h"
#include "app/AppSettings.h"
#include "app/CoreServices.h"
#include "support/PumpUntil.h"
#include "support/RegisteredModels.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace transport_test
{
constexpr double kSongSeconds = 20.0;

inline void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** Writes a picture of the component into the build folder's "screenshots" (to be looked at). */
inline void saveSnapshot (juce::Component& component, const juce::String& name)
{
    const auto file = juce::File (LYROVANT_BUILD_DIR).getChildFile ("screenshots").getChildFile (name);
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (component.createComponentSnapshot (component.getLocalBounds()), out);
}

/** The program's settings, look-and-feel and registered models with a 20-s song of 4/4 bars every
    2 s (120 BPM), a scripted dialog service and a song undo manager. */
struct Fixture
{
    Fixture()
    {
        transport.setBeatsModel (&beats);
        std::vector<double> bars;
        for (double t = 0.0; t <= kSongSeconds + 0.001; t += 2.0)
            bars.push_back (t);
        song.load (bars, kSongSeconds);
    }

    /** The play state as the player sets it (there is no audio device here). */
    void setPlayState (TransportModel::PlayState s) { transport.getState().setProperty ("playState", (int) s, nullptr); }

    testing_support::ScopedAppPaths paths;
    std::unique_ptr<AppSettings> settings = std::make_unique<AppSettings> (AppSettings::makeFileOptions());
    testing_support::ScopedAppLookAndFeel lookAndFeel;
    CoreServices services;
    CoreServices::Scope servicesScope { services };
    testing_support::ScriptedDialogs dialogs { services };
    testing_support::RegisteredModels models;
    beats_test::Song song { models.beats, models.timeSignatures };
    BeatsDataModel& beats = song.beats;
    TransportModel& transport = models.transport;
    DspDataModel& dsp = models.dsp;
    ChordsDataModel& chords = models.chords;
    MetronomeDataModel& metronome = models.metronome;
    KeyTrainerDataModel& keyTrainer = models.keyTrainer;
    PhraseTrainerDataModel& phraseTrainer = models.phraseTrainer;
    juce::UndoManager& undo = song.undo;
};
} // namespace transport_test
