#pragma once

#include "remote/drums/DrumMapping.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace DrumMidi
{
    /** Where the program keeps its selected drum mapping; the store's selection operations and the
        mapping editor go through it. */
    struct SelectionSettings
    {
        std::function<std::string()> getSelectedId;                     ///< empty reads as General MIDI
        std::function<std::string()> getSelectedName;                   ///< the name stored with the selection
        std::function<juce::Result (const Mapping&)> selectMapping;     ///< stores id and name
        std::function<juce::Result (const Mapping&)> refreshSelectedName; ///< stores the name only while the ids agree
    };

    /** The user's drum mapping presets: one JSON file per preset in a folder that several running
        copies of the program may share, beside the eight built-ins. The folder is the truth: every
        change is a transaction that takes an inter-process lock on the folder, reads it again,
        applies the change, validates, writes the changed files through temporary files (rolled
        back byte for byte when any step fails) and only then publishes the new presets and sends
        a change message. Results are juce::Results with fixed English messages; out-parameters
        are written only on success. One thread at a time (the message thread in the program). */
    class MappingStore : public juce::ChangeBroadcaster
    {
    public:
        /** The user presets of one load, in file-name order, and the file of each. */
        struct State
        {
            std::vector<Mapping> userPresets;
            std::map<std::string, juce::File> files;

            /** Built-ins first, then the user presets; exact id. */
            const Mapping* Find (const std::string& id) const;
        };

        /** An existing file a save would overwrite, with its whole text when it was found. */
        struct SaveConflict
        {
            juce::File file;
            juce::String content;
        };

        /** What an import does with a preset whose id already belongs to a user preset. */
        enum class ImportConflict
        {
            Reject = 0,
            Replace = 1,
            ImportAsCopy = 2
        };

        explicit MappingStore (juce::File folder);
        ~MappingStore() override;

        /** Re-reads the folder under the lock (waiting at most 100 ms); the new lastLoadResult. */
        juce::Result Reload();

        juce::Result getLastLoadResult() const { return lastLoadResult; }
        const juce::File& getFolder() const noexcept { return folder; }

        /** The built-ins, then the published user presets. No re-read. */
        std::vector<Mapping> GetMappings() const;
        std::optional<Mapping> FindMapping (const std::string& id) const;
        /** The file of a published user preset; empty for built-ins and unknown ids. */
        juce::File GetMappingFile (const std::string& id) const;

        // Preset operations: each change is one transaction.
        juce::Result CreateUserPreset (Mapping mapping, std::string& newId);
        juce::Result UpdateUserPreset (Mapping mapping);
        juce::Result SaveUserPreset (Mapping draft, std::string& savedId, const Mapping* baseline,
                                     const SaveConflict* confirmed, bool saveAsNew);
        juce::Result DeleteUserPreset (const std::string& id);
        juce::Result ImportUserPresets (const juce::String& text, ImportConflict mode, std::vector<std::string>& ids);
        juce::Result ExportUserPreset (const std::string& id, juce::String& text);
        /** What saving this mapping would overwrite, judged on the published presets. */
        std::optional<SaveConflict> FindSaveConflict (const Mapping& mapping, bool saveAsNew) const;
        /** Reloads, then the mapping with this id (empty: General MIDI), General MIDI with a
            warning when there is none. Never fails; a new warning is logged once. */
        Mapping ResolveMapping (const std::string& id, juce::StringArray* warnings);

        /** Steps of writing files, for tests that make one of them fail. */
        enum class WriteStep
        {
            writeTemporary,  ///< writing a preset's text into its temporary sibling
            renameOldFile,   ///< moving a renamed preset's old file to its new name
            replaceTarget,   ///< moving a temporary file over its target
            deleteTarget     ///< deleting a removed preset's file (or the target before a rename)
        };
        /** Tests only: when set and it answers true, that step fails as if the file system refused. */
        std::function<bool (WriteStep, const juce::File&)> writeFaultForTesting;

        /** The name of the inter-process lock of a folder. */
        static juce::String lockNameFor (const juce::File& folder);

    private:
        juce::Result Transact (const std::function<juce::Result (State&)>& change, const SaveConflict* confirmed);
        juce::Result LoadFolder (State& state, juce::StringArray& warnings) const;
        juce::Result WriteChanges (State& after, const State& before, const SaveConflict* confirmed);
        juce::File GetFileFor (const State& before, const Mapping& preset) const;
        void Commit (State&& newState);
        std::optional<SaveConflict> findSaveConflictIn (const State& state, const Mapping& mapping, bool saveAsNew) const;
        bool fails (WriteStep step, const juce::File& file) const;

        juce::File folder;
        juce::InterProcessLock folderLock;
        State state;
        juce::Result lastLoadResult = juce::Result::ok();
        juce::String publishedSnapshot;
        juce::String lastLoggedWarning;

        JUCE_DECLARE_NON_COPYABLE (MappingStore)
    };

    /** Ids unique (built-ins included), every user preset valid with a "user." id. */
    juce::Result ValidateState (const MappingStore::State& state);

    /** {"schemaVersion": 1, "userPresets": [...]}: the store's snapshot of its user presets. */
    juce::var StateToVar (const MappingStore::State& state);

    /** "DrumMidiMappings" in the maker's data folder ("Orvanix"). */
    juce::File GetDefaultMappingFolder();

    /** The process-wide store of the default folder, made on first use, deleted at shutdown. */
    MappingStore& GetDefaultMappingStore();

    /** The process-wide owner of the default store. */
    class DefaultMappingStore : public juce::DeletedAtShutdown
    {
    public:
        DefaultMappingStore();
        ~DefaultMappingStore() override;
        MappingStore store;
        JUCE_DECLARE_SINGLETON (DefaultMappingStore, false)
    };

    /** The selected mapping, resolved (General MIDI with a warning when it is unavailable); a
        stored name that is out of date is refreshed through the settings. */
    Mapping ResolveSelectedMapping (MappingStore& store, const SelectionSettings& settings, juce::StringArray* warnings);

    /** Makes the mapping with this id the selection; "Unknown drum mapping." when there is none.
        Sends a change message on success. */
    juce::Result SelectMapping (MappingStore& store, const SelectionSettings& settings, const std::string& id);
}
