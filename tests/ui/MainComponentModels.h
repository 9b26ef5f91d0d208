/*
 * Builds one set of data models for UI tests and enters them in a DataModelStore under names
 * derived from their types. The store is given the address of each member, so code that looks a
 * model up by type and a test that uses the member directly work on the same object. The models
 * live as long as the struct, and their state starts from fresh trees rather than from a saved
 * song.
 */
#pragma once

#include "support/DummyAudioDevice.h"
#include "support/TempFolder.h"

#include "../model/BeatsTestSupport.h"
#include "app/AppSettings.h"
#include "app/AudioThumbnailDataModel.h"
#include "app/DataModelStore.h"
#include "app/DspDataModel.h"
#include "app/Identifiers.h"
#include "model/AudioDataModel.h"
#include "model/ChordsDataModel.h"
#include "model/LyricDataModel.h"
#include "model/NotesDataModel.h"
#include "model/SectionsDataModel.h"
#include "model/ViewAreaDataModel.h"
#include "model/practice/MetronomeDataModel.h"
#include "model/practice/PhraseTrainerDataModel.h"
#include "model/practice/StemsDataModel.h"
#include "model/practice/TransportModel.h"

/** The models a main component finds in the store, registered under their names, with settings
    in temporary folders and a dummy audio device. Fixtures derive from it, so the models outlive
    the components the fixture builds over them. */
struct MainComponentModels
{
    /* Runs after all members are built, so every address registered here belongs to a finished
       object. A model added to this struct also needs a line here, or a lookup by its type will
       not find it. */
    MainComponentModels()
    {
        store.RegisterDataModel (DataModelStore::nameOf<TransportModel>(), &transport);
        store.RegisterDataModel (DataModelStore::nameOf<BeatsDataModel>(), &song.beats);
        store.RegisterDataModel (DataModelStore::nameOf<TimeSignatureDataModel>(), &song.timeSigs);
        store.RegisterDataModel (DataModelStore::nameOf<DspDataModel>(), &dsp);
        store.RegisterDataModel (DataModelStore::nameOf<ViewAreaDataModel>(), &view);
        store.RegisterDataModel (DataModelStore::nameOf<AudioDataModel>(), &audio);
        store.RegisterDataModel (DataModelStore::nameOf<SectionsDataModel>(), &sections);
        store.RegisterDataModel (DataModelStore::nameOf<ChordsDataModel>(), &chords);
        store.RegisterDataModel (DataModelStore::nameOf<NotesDataModel>(), &notes);
        store.RegisterDataModel (DataModelStore::nameOf<LyricDataModel>(), &lyrics);
        store.RegisterDataModel (DataModelStore::nameOf<MetronomeDataModel>(), &metronome);
        store.RegisterDataModel (DataModelStore::nameOf<PhraseTrainerDataModel>(), &phraseTrainer);
        store.RegisterDataModel (DataModelStore::nameOf<AudioThumbnailDataModel>(), &thumbnails);
        store.RegisterDataModel (DataModelStore::nameOf<StemsDataModel>(), &stems);
    }

    /* Declared first because members are built in this order and destroyed in reverse: the
       temporary paths are in place before the settings ask for their file options, and stay until
       the settings are gone. */
    testing_support::ScopedAppPaths paths;
    std::unique_ptr<AppSettings> settings = std::make_unique<AppSettings> (AppSettings::makeFileOptions());
    DataModelStore store;
    testing_support::DummyAudioDevice device;
    TransportModel transport { juce::ValueTree (IDs::Transport) };
    /* Supplies two of the registered models, the beats and the time signatures. */
    beats_test::Song song;
    DspDataModel dsp { juce::ValueTree (IDs::DspData) };
    ViewAreaDataModel view { juce::ValueTree (IDs::WaveView) };
    AudioDataModel audio { juce::ValueTree (IDs::AudioData) };
    SectionsDataModel sections;
    ChordsDataModel chords;
    NotesDataModel notes { juce::ValueTree (IDs::Markers) };
    LyricDataModel lyrics;
    MetronomeDataModel metronome { juce::ValueTree (IDs::Metronome) };
    PhraseTrainerDataModel phraseTrainer { juce::ValueTree (IDs::Trainers) };
    AudioThumbnailDataModel thumbnails { juce::ValueTree (IDs::AudioThumbnails) };
    StemsDataModel stems { juce::ValueTree (IDs::Stems) };
};
