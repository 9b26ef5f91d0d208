#pragma once

#include "support/DummyAudioDevice.h"
#include "support/RegisteredModels.h"
#include "support/TempFolder.h"

#include "../model/BeatsTestSupport.h"
#include "app/AppSettings.h"

/** What a main component needs around it: settings in temporary folders, the program's registered
    models (with the beats model bound as a song) and a dummy audio device. The references name
    the models the main component tests use. Fixtures derive from it, so the models outlive the
    components the fixture builds over them. */
struct MainComponentSetup
{
    testing_support::ScopedAppPaths paths;
    std::unique_ptr<AppSettings> settings = std::make_unique<AppSettings> (AppSettings::makeFileOptions());
    testing_support::RegisteredModels models;
    testing_support::DummyAudioDevice device;
    beats_test::Song song { models.beats, models.timeSignatures };
    TransportModel& transport = models.transport;
    DspDataModel& dsp = models.dsp;
    ViewAreaDataModel& view = models.viewArea;
    AudioDataModel& audio = models.audio;
    SectionsDataModel& sections = models.sections;
    ChordsDataModel& chords = models.chords;
    NotesDataModel& notes = models.notes;
    LyricDataModel& lyrics = models.lyrics;
    MetronomeDataModel& metronome = models.metronome;
    PhraseTrainerDataModel& phraseTrainer = models.phraseTrainer;
    AudioThumbnailDataModel& thumbnails = models.thumbnails;
    StemsDataModel& stems = models.stems;
};
