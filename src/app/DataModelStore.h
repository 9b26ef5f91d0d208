#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <unordered_map>

class TheApp;
class DspDataModel;
class TransportModel;
class MetronomeDataModel;
class AudioDataModel;
class AudioThumbnailDataModel;
class BeatsDataModel;
class ChordsDataModel;
class LyricDataModel;
class SectionsDataModel;
class TimeSignatureDataModel;
class NotesDataModel;
class ViewAreaDataModel;
class PhraseTrainerDataModel;
class KeyTrainerDataModel;
class StemsDataModel;
class SongInfoDataModel;
class PlaylistsDataModel;
class PitchDataModel;
class SongSheetDataModel;
class PianoBarDataModel;

/** The registry through which every part finds the data models by a short fixed name.

    The application object owns one store, fills it once during start-up and leaves it unchanged
    afterwards, so lookups from worker threads need no lock. The store does not own the models.
    Asking for a name that is not registered is a programming error, thrown as a plain string.

    The most recently constructed store is the process's current one: Get<T>() reads it. The
    program's models are one AppDataModels set; tests register that same set in a store of their
    own (testing_support::RegisteredModels), which then becomes current.
*/
class DataModelStore
{
public:
    /** Nothing ever calls this; it exists for parts that want to be told about the store. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
    };

    DataModelStore();
    ~DataModelStore();

    /** Enters the model under the name; a second registration of a name replaces the pointer. */
    void RegisterDataModel (const std::string& name, void* model);

    /** Removes the entry; throws "DataModelStore::UnregisterDataModel model not found" when absent. */
    void UnregisterDataModel (const std::string& name);

    /** The model registered under the name bound to T; throws
        "DataModelStore::Get: data model name was not found." when it is absent. */
    template <typename T>
    T* find() const { return static_cast<T*> (findByName (nameOf<T>())); }

    /** Looks T up in the current store (the running application's). The application argument is
        accepted for callers that have it; the store read is always the current one. */
    template <typename T>
    static T* Get (const TheApp* = nullptr)
    {
        if (auto* store = getActive())
            return store->find<T>();
        throw "DataModelStore::Get: data model name was not found.";
    }

    /** Like Get, but null when there is no current store or T is not registered in it. */
    template <typename T>
    static T* TryGet()
    {
        auto* store = getActive();
        if (store == nullptr)
            return nullptr;
        try
        {
            return store->find<T>();
        }
        catch (const char*)
        {
            return nullptr;
        }
    }

    /** The name each model type is registered under. */
    template <typename T>
    static const char* nameOf();

    /** The current store, or null when none exists. */
    static DataModelStore* getActive();

    /** Number of registered entries. */
    size_t size() const { return models.size(); }

private:
    void* findByName (const char* name) const;

    std::unordered_map<std::string, void*> models;
    juce::ListenerList<Listener> listeners;
    DataModelStore* previousCurrent = nullptr;

    JUCE_DECLARE_NON_COPYABLE (DataModelStore)
};

#define LYROVANT_MODEL_NAME(Type, text) \
    template <> inline const char* DataModelStore::nameOf<Type>() { return text; }

LYROVANT_MODEL_NAME (DspDataModel, "Dsp")
LYROVANT_MODEL_NAME (TransportModel, "Transport")
LYROVANT_MODEL_NAME (MetronomeDataModel, "Metronome")
LYROVANT_MODEL_NAME (AudioDataModel, "Audio")
LYROVANT_MODEL_NAME (AudioThumbnailDataModel, "AudioThumbnail")
LYROVANT_MODEL_NAME (BeatsDataModel, "Bars")
LYROVANT_MODEL_NAME (ChordsDataModel, "Chords")
LYROVANT_MODEL_NAME (LyricDataModel, "Lyric")
LYROVANT_MODEL_NAME (SectionsDataModel, "Sections")
LYROVANT_MODEL_NAME (TimeSignatureDataModel, "TimeSignatures")
LYROVANT_MODEL_NAME (NotesDataModel, "Markers")
LYROVANT_MODEL_NAME (ViewAreaDataModel, "ViewArea")
LYROVANT_MODEL_NAME (PhraseTrainerDataModel, "PhraseTrainer")
LYROVANT_MODEL_NAME (KeyTrainerDataModel, "KeyTrainer")
LYROVANT_MODEL_NAME (StemsDataModel, "Stems")
LYROVANT_MODEL_NAME (SongInfoDataModel, "SongInfo")
LYROVANT_MODEL_NAME (PlaylistsDataModel, "Playlists")
LYROVANT_MODEL_NAME (PitchDataModel, "Pitch")
LYROVANT_MODEL_NAME (SongSheetDataModel, "SongSheet")
LYROVANT_MODEL_NAME (PianoBarDataModel, "PianoBar")

#undef LYROVANT_MODEL_NAME
