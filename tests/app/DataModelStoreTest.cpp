/*
 * Exercises a registry that maps names to untyped model pointers, with typed lookup turning a
 * model type into its registered name. Constructing a store makes it the active one, which the
 * static Get consults, while find asks one given store. Plain ints take the place of models
 * because only addresses are compared; the typed pointers must never be dereferenced here.
 */
#include <gtest/gtest.h>

#include "app/DataModelStore.h"

namespace
{
// True only when f throws a C string whose content equals the expected text. An exception object
// or a std::string ends in the catch-all and counts as a mismatch, as does a normal return, so
// changing the thrown type fails the tests even if the wording stays.
bool throwsText (const std::function<void()>& f, const std::string& expected)
{
    try { f(); }
    catch (const char* text) { return expected == text; }
    catch (...) { return false; }
    return false;
}
}

TEST (DataModelStoreTest, LooksModelsUpByTheirRegisteredNames)
{
    DataModelStore store;
    int beats = 0, notes = 0, audio = 0;
    // Lookup goes by the registered name, which need not resemble the type: BeatsDataModel is
    // found under "Bars" and NotesDataModel under "Markers".
    store.RegisterDataModel ("Bars", &beats);
    store.RegisterDataModel ("Markers", &notes);
    store.RegisterDataModel ("Audio", &audio);

    EXPECT_EQ (static_cast<void*> (DataModelStore::Get<BeatsDataModel>()), &beats);
    EXPECT_EQ (static_cast<void*> (DataModelStore::Get<NotesDataModel>()), &notes);
    EXPECT_EQ (static_cast<void*> (store.find<AudioDataModel>()), &audio);
}

TEST (DataModelStoreTest, MissingNamesThrowTheirMessages)
{
    DataModelStore store;
    EXPECT_TRUE (throwsText ([] { DataModelStore::Get<ChordsDataModel>(); },
                             "DataModelStore::Get: data model name was not found."));
    EXPECT_TRUE (throwsText ([&] { store.UnregisterDataModel ("Chords"); },
                             "DataModelStore::UnregisterDataModel model not found"));
}

TEST (DataModelStoreTest, RegisteringTwiceKeepsTheSecondPointer)
{
    DataModelStore store;
    int first = 0, second = 0;
    store.RegisterDataModel ("Chords", &first);
    store.RegisterDataModel ("Chords", &second);
    // The second registration replaces the entry instead of adding one, so a single unregister
    // empties the store.
    EXPECT_EQ (store.size(), 1u);
    EXPECT_EQ (static_cast<void*> (store.find<ChordsDataModel>()), &second);
    store.UnregisterDataModel ("Chords");
    EXPECT_EQ (store.size(), 0u);
}

TEST (DataModelStoreTest, TwentyDistinctNames)
{
    // A set drops duplicates, so two types sharing a name would leave 19 entries. A type left out
    // of this list is not checked.
    const std::set<std::string> names {
        DataModelStore::nameOf<DspDataModel>(), DataModelStore::nameOf<TransportModel>(),
        DataModelStore::nameOf<MetronomeDataModel>(), DataModelStore::nameOf<AudioDataModel>(),
        DataModelStore::nameOf<AudioThumbnailDataModel>(), DataModelStore::nameOf<BeatsDataModel>(),
        DataModelStore::nameOf<ChordsDataModel>(), DataModelStore::nameOf<LyricDataModel>(),
        DataModelStore::nameOf<SectionsDataModel>(), DataModelStore::nameOf<TimeSignatureDataModel>(),
        DataModelStore::nameOf<NotesDataModel>(), DataModelStore::nameOf<ViewAreaDataModel>(),
        DataModelStore::nameOf<PhraseTrainerDataModel>(), DataModelStore::nameOf<KeyTrainerDataModel>(),
        DataModelStore::nameOf<StemsDataModel>(), DataModelStore::nameOf<SongInfoDataModel>(),
        DataModelStore::nameOf<PlaylistsDataModel>(), DataModelStore::nameOf<PitchDataModel>(),
        DataModelStore::nameOf<SongSheetDataModel>(), DataModelStore::nameOf<PianoBarDataModel>() };
    EXPECT_EQ (names.size(), 20u);
}

TEST (DataModelStoreTest, InnermostStoreIsCurrentUntilItGoes)
{
    DataModelStore outer;
    {
        // Its destructor has to hand the active role back to the outer store, not merely clear it.
        DataModelStore inner;
        EXPECT_EQ (DataModelStore::getActive(), &inner);
    }
    EXPECT_EQ (DataModelStore::getActive(), &outer);
}
