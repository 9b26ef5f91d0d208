#pragma once

#include "app/Identifiers.h"
#include "model/AudioDataModel.h"
#include "model/AudioThumbnailDataModel.h"
#include "model/BeatsDataModel.h"
#include "model/ChordsDataModel.h"
#include "model/DspDataModel.h"
#include "model/LyricDataModel.h"
#include "model/NotesDataModel.h"
#include "model/SectionsDataModel.h"
#include "model/SongInfoDataModel.h"
#include "model/TimeSignatureDataModel.h"
#include "model/ViewAreaDataModel.h"
#include "model/practice/KeyTrainerDataModel.h"
#include "model/practice/MetronomeDataModel.h"
#include "model/practice/PhraseTrainerDataModel.h"
#include "model/practice/PianoBarDataModel.h"
#include "model/practice/PitchDataModel.h"
#include "model/practice/PlaylistsDataModel.h"
#include "model/practice/SongModelsTimeline.h"
#include "model/practice/SongSheetDataModel.h"
#include "model/practice/StemsDataModel.h"
#include "model/practice/TransportModel.h"

class DataModelStore;

/** The program's twenty data models, in construction order, and their registration in a store.

    The application owns one set for its whole run and registers it during start-up; tests make
    theirs through testing_support::RegisteredModels, so they find in the store what the program
    finds. Building the set only constructs the models: linking and initialising them is the
    owner's start-up sequence. Message thread only.
*/
class AppDataModels
{
public:
    AppDataModels() = default;
    ~AppDataModels();

    /** Enters every model in the store under its name (DataModelStore::nameOf). */
    void registerIn (DataModelStore& store);

    /** The transport's song facts, read from the models registered in the current store. */
    SongModelsTimeline songTimeline;
    TransportModel transport { juce::ValueTree (IDs::Transport), songTimeline };
    MetronomeDataModel metronome { juce::ValueTree (IDs::Metronome) };
    StemsDataModel stems { juce::ValueTree (IDs::Stems) };
    AudioDataModel audio { juce::ValueTree (IDs::AudioData) };
    SongInfoDataModel songInfo;
    PlaylistsDataModel playlists;
    DspDataModel dsp { juce::ValueTree (IDs::DspData) };
    AudioThumbnailDataModel thumbnails { juce::ValueTree (IDs::AudioThumbnails) };
    BeatsDataModel beats { juce::ValueTree (IDs::Beats) };
    ChordsDataModel chords;
    TimeSignatureDataModel timeSignatures { juce::ValueTree (IDs::TimeSigs) };
    SectionsDataModel sections;
    NotesDataModel notes { juce::ValueTree (IDs::Markers) };
    LyricDataModel lyrics;
    PitchDataModel pitch { juce::ValueTree (IDs::PitchViewer) };
    SongSheetDataModel songSheet;
    ViewAreaDataModel viewArea { juce::ValueTree (IDs::WaveView) };
    PhraseTrainerDataModel phraseTrainer { juce::ValueTree (IDs::Trainers) };
    KeyTrainerDataModel keyTrainer { juce::ValueTree (IDs::Trainers) };
    PianoBarDataModel pianoBar { juce::ValueTree (IDs::PianoBar) };

private:
    JUCE_DECLARE_NON_COPYABLE (AppDataModels)
};
