// Drum mapping preset operations: create, update, save (in place, as new, over a confirmed
// other preset), delete, import and export, resolving and selecting the mapping in use.

#include "remote/drums/DrumMappingStore.h"

#include "app/JsonReader.h"
#include "DrumTestSupport.h"
#include "support/PumpUntil.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

using namespace DrumMidi;
using drum_testing::ChangeCounter;
using testing_support::TempFolder;
using Conflict = MappingStore::ImportConflict;

namespace
{
// Sets only the name and the note at index 0, which the tests treat as the kick. No id is set, so
// a test that needs a fixed one assigns it afterwards, as with "user.top".
Mapping named (const std::string& name, int kick = 36)
{
    Mapping m;
    m.name = name;
    m.notes[0] = kick;
    return m;
}

// Stores a named() draft and hands back the id the store gave it. It uses EXPECT, not ASSERT,
// because a gtest ASSERT can only return from a void function; a failed create is recorded and the
// id comes back empty.
std::string create (MappingStore& store, const std::string& name, int kick = 36)
{
    std::string id;
    EXPECT_TRUE (store.CreateUserPreset (named (name, kick), id).wasOk()) << name;
    return id;
}

/** The selection as the settings keep it, with a switch that makes storing fail. */
struct FakeSelection
{
    std::string id = "builtin.general-midi", name = "General MIDI";
    bool failing = false;
    // Counts calls of refreshSelectedName, failing ones included, so a test can tell a name that
    // was stored again from one that was left alone.
    int refreshes = 0;

    // The callbacks capture this, so the FakeSelection must stay where it is and outlive the
    // returned settings. In return, switching failing later also affects settings handed out
    // earlier.
    SelectionSettings settings()
    {
        SelectionSettings s;
        s.getSelectedId = [this] { return id; };
        s.getSelectedName = [this] { return name; };
        s.selectMapping = [this] (const Mapping& m)
        {
            // Fails before id and name are touched, as a settings file that could not be saved
            // would leave the old selection in place.
            if (failing)
                return juce::Result::fail ("Cannot save the selected drum mapping to application settings.");
            id = m.id;
            name = m.name;
            return juce::Result::ok();
        };
        s.refreshSelectedName = [this] (const Mapping& m)
        {
            ++refreshes;
            if (failing)
                return juce::Result::fail ("Cannot save the selected drum mapping to application settings.");
            // The name follows only the mapping that is selected. With id "user.x", a refresh with
            // the General MIDI built-in leaves the name alone, so a fallback cannot rename the
            // selection.
            if (m.id == id)
                name = m.name;
            return juce::Result::ok();
        };
        return s;
    }
};

// Collects what is logged while it is alive. JUCE keeps only a raw pointer to the current logger,
// so the destructor has to clear it. It sets null instead of the earlier logger, so two captures
// must not be nested.
struct LogCapture : juce::Logger
{
    LogCapture() { juce::Logger::setCurrentLogger (this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& message) override { lines.add (message); }
    juce::StringArray lines;
};

// Builds the import layout with a "presets" array from the given mappings. Nothing is checked
// here, so tests can pass ids that the import has to refuse or the same preset several times.
juce::String presetsText (const std::vector<Mapping>& presets)
{
    juce::Array<juce::var> list;
    for (const auto& m : presets)
        list.add (MappingToVar (m));
    // DynamicObject is reference counted: the var made from it in the return line takes it over
    // and frees it, so there is no delete.
    auto* top = new juce::DynamicObject();
    top->setProperty ("schemaVersion", 1);
    top->setProperty ("presets", list);
    return juce::JSON::toString (juce::var (top));
}
} // namespace

TEST (DrumMappingOperations, CreateTrimsGivesANewUserIdAndKeepsNamesUnique)
{
    TempFolder temp;
    MappingStore store (temp.get());
    std::string id;
    ASSERT_TRUE (store.CreateUserPreset (named ("  Kit  "), id).wasOk());
    // "user." is 5 characters and 32 hexadecimal digits follow, which makes 37. The next two lines
    // check the prefix and that everything from index 5 on is lower-case hexadecimal.
    EXPECT_EQ (id.size(), 37u);
    EXPECT_EQ (id.rfind ("user.", 0), 0u);
    EXPECT_TRUE (juce::String (id.substr (5)).containsOnly ("0123456789abcdef"));
    EXPECT_EQ (store.FindMapping (id)->name, "Kit");
    EXPECT_EQ (store.FindMapping (id)->revision, 1);
    // A marker value, so that the failing create shows whether it wrote to its out-parameter. The
    // name "kit" clashes with the stored "Kit" because names are compared without regard to case.
    std::string second = "untouched";
    EXPECT_EQ (store.CreateUserPreset (named ("kit"), second).getErrorMessage(), "Mapping names must be unique: kit");
    EXPECT_EQ (second, "untouched") << "out-parameters are written only on success";
}

TEST (DrumMappingOperations, BuiltInsAndUnknownIdsCannotBeEditedDeletedOrExported)
{
    TempFolder temp;
    MappingStore store (temp.get());
    const auto kit = create (store, "Kit");
    auto gm = GetBuiltInMappings()[0];
    juce::String text = "untouched";
    // Each operation is wrapped in a lambda so that it runs inside the loop, under its own trace,
    // and not while the table is built. The lambdas refer to store, gm, text and kit, which
    // therefore have to be declared before the table.
    struct Row
    {
        const char* what;
        std::function<juce::Result()> run;
        const char* error;
    } rows[] = {
        { "update a built-in", [&] { return store.UpdateUserPreset (gm); }, "Only existing user mappings can be edited." },
        { "update an unknown id", [&] { auto m = named ("X"); m.id = "user.none"; return store.UpdateUserPreset (m); }, "Only existing user mappings can be edited." },
        { "delete a built-in", [&] { return store.DeleteUserPreset ("builtin.general-midi"); }, "Only existing user mappings can be deleted." },
        { "delete an unknown id", [&] { return store.DeleteUserPreset ("user.none"); }, "Only existing user mappings can be deleted." },
        { "export a built-in", [&] { return store.ExportUserPreset ("builtin.bfd3", text); }, "Only user mappings can be exported; copy a built-in first." },
        { "export an unknown id", [&] { return store.ExportUserPreset ("user.none", text); }, "Only user mappings can be exported; copy a built-in first." },
        { "delete the preset", [&] { return store.DeleteUserPreset (kit); }, "" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        EXPECT_EQ (row.run().getErrorMessage(), row.error);
    }
    // Both refused exports were given this string, so it also shows that a failing export leaves
    // its out-parameter as it was.
    EXPECT_EQ (text, "untouched");
    EXPECT_FALSE (store.FindMapping (kit).has_value());
    EXPECT_FALSE ((temp / "Kit.json").exists()) << "deleting removes the file";
}

TEST (DrumMappingOperations, TheRevisionLimitStopsUpdatesSavesAndReplacingImports)
{
    TempFolder temp;
    auto m = named ("Top");
    m.id = "user.top";
    // The largest 32-bit signed value: one more would overflow. A created preset starts at
    // revision 1, so the file is written by hand before the store is constructed and loads it.
    m.revision = 2147483647;
    ASSERT_TRUE ((temp / "Top.json").replaceWithText (MappingToFileText (m)));
    MappingStore store (temp.get());
    m.notes[0] = 35;
    std::string id;
    std::vector<std::string> ids;
    EXPECT_EQ (store.UpdateUserPreset (m).getErrorMessage(), "Mapping revision limit reached.");
    // No baseline, no confirmation, and not as new: the save goes in place to user.top and meets
    // the same limit as the update. The import below reaches it because Replace raises the
    // revision of the preset it replaces.
    EXPECT_EQ (store.SaveUserPreset (m, id, nullptr, nullptr, false).getErrorMessage(), "Mapping revision limit reached.");
    EXPECT_EQ (store.ImportUserPresets (MappingToFileText (m), Conflict::Replace, ids).getErrorMessage(), "Mapping revision limit reached.");
}

TEST (DrumMappingOperations, SavingDraftsInPlaceAsNewAndFromBuiltIns)
{
    TempFolder temp;
    MappingStore store (temp.get());
    const auto kitId = create (store, "Kit");
    // Takes no part in the saves below. Its kick of 35, unlike the default 36, is checked at the
    // end to show that none of them touched it.
    const auto otherId = create (store, "Other", 35);

    // A built-in draft still named as the built-in clashes; renamed it becomes a new preset.
    auto bfd = GetBuiltInMappings()[1];
    std::string saved;
    // The draft is passed as its own baseline too. After the rename both carry "My BFD" and the
    // save still passes, so a built-in draft is not refused because its baseline differs in name
    // from the built-in.
    EXPECT_EQ (store.SaveUserPreset (bfd, saved, &bfd, nullptr, false).getErrorMessage(), "Mapping names must be unique: BFD3");
    bfd.name = "My BFD";
    ASSERT_TRUE (store.SaveUserPreset (bfd, saved, &bfd, nullptr, false).wasOk());
    EXPECT_EQ (store.FindMapping (saved)->sourcePresetId, "builtin.bfd3");
    // A preset made from a built-in starts its own count at 1 and loses the built-in flag, while
    // sourcePresetId remembers where it came from and the notes are carried over.
    EXPECT_EQ (store.FindMapping (saved)->revision, 1);
    EXPECT_FALSE (store.FindMapping (saved)->isBuiltIn);
    EXPECT_EQ (store.FindMapping (saved)->notes, GetBuiltInMappings()[1].notes);

    // In place: the revision goes up; the same draft again is stale.
    const auto baseline = *store.FindMapping (kitId);
    auto draft = baseline;
    draft.notes[1] = 40;
    // The baseline is the preset as it was when editing began. It still equals the stored one at
    // revision 1, so the save is accepted, keeps the id and stores revision 2.
    ASSERT_TRUE (store.SaveUserPreset (draft, saved, &baseline, nullptr, false).wasOk());
    EXPECT_EQ (saved, kitId);
    EXPECT_EQ (store.FindMapping (kitId)->revision, 2);
    // The draft and baseline still say revision 1 while the store has 2. Accepting them would
    // silently drop whatever was saved in between, so the save is refused.
    EXPECT_EQ (store.SaveUserPreset (draft, saved, &baseline, nullptr, false).getErrorMessage(),
               "This preset changed elsewhere. Revert to load it before saving.");
    // Same revision, but the baseline is not what is stored.
    auto current = *store.FindMapping (kitId);
    auto oldBaseline = current;
    // Draft, baseline and stored preset all have revision 2 here; only one note of the baseline
    // differs. The refusal shows that the content is compared as well as the revision.
    oldBaseline.notes[2] = 1;
    EXPECT_EQ (store.SaveUserPreset (current, saved, &oldBaseline, nullptr, false).getErrorMessage(),
               "This preset changed elsewhere. Revert to load it before saving.");
    auto gone = current;
    gone.id = "user.gone";
    EXPECT_EQ (store.SaveUserPreset (gone, saved, nullptr, nullptr, false).getErrorMessage(),
               "The source preset is unavailable. Revert before saving.");
    auto kindChanged = current;
    // The id exists, but as a user preset. A draft that claims to be a built-in under that id no
    // longer matches its source and is refused just like one whose id is gone.
    kindChanged.isBuiltIn = true;
    EXPECT_EQ (store.SaveUserPreset (kindChanged, saved, nullptr, nullptr, false).getErrorMessage(),
               "The source preset is unavailable. Revert before saving.");

    // As new: the source stays, the copy names it.
    current = *store.FindMapping (kitId);
    auto copy = current;
    copy.name = "Kit copy";
    // The last argument asks for a new preset, so the save gets a fresh id even though the source
    // exists and the baseline is current.
    ASSERT_TRUE (store.SaveUserPreset (copy, saved, &current, nullptr, true).wasOk());
    EXPECT_NE (saved, kitId);
    EXPECT_EQ (store.FindMapping (saved)->sourcePresetId, kitId);
    // Comparing the one-line JSON covers the fields it writes in one go, the revision among them,
    // so even a bare revision bump of the source would show.
    EXPECT_EQ (MappingToOneLineJson (*store.FindMapping (kitId)), MappingToOneLineJson (current));
    EXPECT_EQ (store.FindMapping (otherId)->notes[0], 35);
}

TEST (DrumMappingOperations, SavingOverAnotherPresetNeedsItsCurrentFileConfirmed)
{
    TempFolder temp;
    MappingStore store (temp.get());
    const auto kitId = create (store, "Kit");
    const auto otherId = create (store, "Other", 35);
    const auto kit = *store.FindMapping (kitId);
    auto draft = kit;
    // Differs from the stored "Other" only in case, and the save still treats that preset as its
    // destination. The draft keeps the id of Kit, so source and destination are two different
    // presets.
    draft.name = "OTHER";
    draft.notes[3] = 60;
    std::string saved;

    EXPECT_EQ (store.SaveUserPreset (draft, saved, &kit, nullptr, false).getErrorMessage(),
               "A mapping already exists: Other.json. Confirm overwrite before saving.");
    // The intended order of calls: ask for the conflict, let the user confirm it, then pass the
    // same object to SaveUserPreset. It carries the file and its text, so the save can tell
    // whether the file is still the one that was confirmed.
    auto conflict = store.FindSaveConflict (draft, false);
    ASSERT_TRUE (conflict.has_value());
    EXPECT_EQ (conflict->file, temp / "Other.json");
    EXPECT_EQ (conflict->content, (temp / "Other.json").loadFileAsString());

    // The other preset's file changes in between: the confirmation no longer holds.
    auto stale = *conflict;
    // Changes the remembered text instead of the file on disk; either way the two no longer match,
    // and that is what the save looks at.
    stale.content = "older text";
    EXPECT_EQ (store.SaveUserPreset (draft, saved, &kit, &stale, false).getErrorMessage(),
               "The destination mapping changed. Save again to confirm the current file.");
    // A confirmation where nothing would be overwritten.
    auto free = draft;
    free.name = "Free";
    // "Free" has no file to overwrite, yet the confirmation names Other.json. A confirmation that
    // does not fit the destination is refused, not ignored.
    EXPECT_EQ (store.SaveUserPreset (free, saved, &kit, &*conflict, false).getErrorMessage(),
               "The destination mapping changed. Save again before overwriting.");

    ASSERT_TRUE (store.SaveUserPreset (draft, saved, &kit, &*conflict, false).wasOk());
    // The overwritten preset keeps its own id, so a selection that refers to it stays valid. Its
    // revision goes from 1 to 2, while name and notes come from the draft.
    EXPECT_EQ (saved, otherId);
    const auto other = *store.FindMapping (otherId);
    EXPECT_EQ (other.revision, 2);
    EXPECT_EQ (other.notes[3], 60);
    EXPECT_EQ (other.name, "OTHER");
    EXPECT_EQ (MappingToOneLineJson (*store.FindMapping (kitId)), MappingToOneLineJson (kit)) << "the source is unchanged";
}

TEST (DrumMappingOperations, FindSaveConflictRows)
{
    TempFolder temp;
    (temp / "Foreign.json").replaceWithText ("foreign");
    // Foreign.json is already there and holds no preset, so the store has no mapping of that name.
    // Its row below still expects a conflict, because the file name alone is enough.
    MappingStore store (temp.get());
    const auto kitId = create (store, "Kit");
    create (store, "Other");
    const auto kit = *store.FindMapping (kitId);
    struct Row
    {
        const char* name;
        // Decides whether the preset's own file counts. Saving "Kit" in place may write Kit.json
        // freely, and "KIT" likewise; saving "Kit" as new would overwrite the source, so Kit.json
        // is reported.
        bool asNew;
        const char* conflictFile; // empty: none
    } rows[] = {
        { "Kit", false, "" },
        { "KIT", false, "" },
        { "Kit", true, "Kit.json" },
        { "other", false, "Other.json" },
        { "Foreign", false, "Foreign.json" },
        { "Fresh", false, "" },
        { "Fresh", true, "" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.name) + (row.asNew ? " as new" : ""));
        // A fresh copy for each row keeps the id of Kit, and with it the preset's own file, the
        // same while only the name varies.
        auto m = kit;
        m.name = row.name;
        const auto conflict = store.FindSaveConflict (m, row.asNew);
        EXPECT_EQ (conflict.has_value() ? conflict->file.getFileName() : juce::String(), juce::String (row.conflictFile));
    }
}

TEST (DrumMappingOperations, ImportsTakeOneOrManyPresetsAndRefuseBadText)
{
    TempFolder temp;
    MappingStore store (temp.get());
    const auto kitId = create (store, "Kit");
    juce::String exported;
    ASSERT_TRUE (store.ExportUserPreset (kitId, exported).wasOk());
    EXPECT_EQ (exported, (temp / "Kit.json").loadFileAsString()) << "an export is the preset file's text";

    auto valid = named ("Valid");
    valid.id = "user.valid";
    // Goes second in a batch behind a valid preset. The import has to refuse the batch as a whole,
    // so the valid one must not have been written by the time the bad id is found.
    auto builtInId = named ("Sneaky");
    builtInId.id = "builtin.bfd3";
    struct Row
    {
        const char* what;
        juce::String text;
        juce::String error; // empty: any failure
    } rows[] = {
        { "not JSON", "{", "" },
        { "no schema", "{\"preset\": {}}", "Unsupported mapping import schema." },
        { "schema 2", exported.replace ("\"schemaVersion\": 1", "\"schemaVersion\": 2"), "Unsupported mapping import schema." },
        { "presets is an object", "{\"schemaVersion\": 1, \"presets\": {}}", "No mapping presets to import." },
        { "presets is empty", "{\"schemaVersion\": 1, \"presets\": []}", "No mapping presets to import." },
        { "a preset without notes", "{\"schemaVersion\": 1, \"preset\": {\"id\": \"user.n\", \"name\": \"N\", \"revision\": 1}}",
          "A mapping must contain exactly nine drum classes." },
        { "a built-in id among valid ones", presetsText ({ valid, builtInId }), "Imports cannot override built-in IDs." },
        { "text over 1 MB", exported.replace ("\"name\"", "\"description\": \"" + juce::String::repeatedString ("x", 1024 * 1024) + "\", \"name\""),
          "The mapping file is larger than 1 MB." },
        { "nested deeper than 32", "{\"schemaVersion\": 1, \"preset\": " + juce::String::repeatedString ("[", 40) + juce::String::repeatedString ("]", 40) + "}",
          JsonReader::tooDeepMessage (32) },
        { "an id without the exact prefix", presetsText ({ [] { auto m = named ("U"); m.id = "User.x"; return m; }() }),
          "Imports cannot override built-in IDs." },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        std::vector<std::string> ids { "untouched" };
        // The rows use ImportAsCopy, which would replace the ids anyway. Built-in ids and ids
        // without the exact "user." prefix are refused all the same, and "User.x" shows that case
        // matters there.
        const auto result = store.ImportUserPresets (row.text, Conflict::ImportAsCopy, ids);
        EXPECT_TRUE (result.failed());
        if (row.error.isNotEmpty())
        {
            EXPECT_EQ (result.getErrorMessage(), row.error);
        }
        EXPECT_EQ (ids, std::vector<std::string> { "untouched" });
        // Eight built-ins and Kit make nine. The count is checked after each row, so a row that
        // wrote something is named by its trace.
        EXPECT_EQ (store.GetMappings().size(), 9u) << "nothing written";
    }

    // As copies: a free name for each, a new id, revision 1.
    std::vector<std::string> ids;
    ASSERT_TRUE (store.ImportUserPresets (exported, Conflict::ImportAsCopy, ids).wasOk());
    ASSERT_EQ (ids.size(), 1u);
    EXPECT_NE (ids[0], kitId);
    EXPECT_EQ (store.FindMapping (ids[0])->name, "Kit (2)");
    EXPECT_EQ (store.FindMapping (ids[0])->revision, 1);
    // The ids of a call replace what the vector held; they are not appended. So ids[0] is now the
    // second copy, "Kit (3)", as "Kit" and "Kit (2)" are taken.
    ASSERT_TRUE (store.ImportUserPresets (exported, Conflict::ImportAsCopy, ids).wasOk());
    EXPECT_EQ (store.FindMapping (ids[0])->name, "Kit (3)");
    ASSERT_TRUE (store.ImportUserPresets (presetsText ({ valid, valid, valid }), Conflict::ImportAsCopy, ids).wasOk());
    ASSERT_EQ (ids.size(), 3u);
    EXPECT_EQ (store.FindMapping (ids[0])->name, "Valid");
    EXPECT_EQ (store.FindMapping (ids[1])->name, "Valid (2)") << "earlier imports of the call take their names";
    EXPECT_EQ (store.FindMapping (ids[2])->name, "Valid (3)");

    // A long name keeps its suffix within 128 characters.
    auto longName = named (std::string (128, 'L'));
    longName.id = "user.long";
    // The first one fits as it is with 128 characters. The second needs " (2)", which is 4
    // characters, so the name is cut to 124 before the suffix is added and ends at 128 again.
    ASSERT_TRUE (store.ImportUserPresets (presetsText ({ longName, longName }), Conflict::ImportAsCopy, ids).wasOk());
    EXPECT_EQ (store.FindMapping (ids[1])->name, std::string (124, 'L') + " (2)");

    // Keeping ids: new ones are added as read, existing ones rejected or replaced.
    auto keep = named ("Kept", 30);
    keep.id = "user.kept";
    // A value that a new preset would not have, so that keeping it can be told from starting again
    // at 1. Replacing the preset further down raises it from 9 to 10.
    keep.revision = 9;
    ASSERT_TRUE (store.ImportUserPresets (presetsText ({ keep }), Conflict::Reject, ids).wasOk());
    EXPECT_EQ (ids, std::vector<std::string> { "user.kept" });
    EXPECT_EQ (store.FindMapping ("user.kept")->revision, 9);
    EXPECT_EQ (store.ImportUserPresets (presetsText ({ keep }), Conflict::Reject, ids).getErrorMessage(),
               "Mapping ID already exists: user.kept");
    keep.notes[0] = 31;
    ASSERT_TRUE (store.ImportUserPresets (presetsText ({ keep }), Conflict::Replace, ids).wasOk());
    EXPECT_EQ (store.FindMapping ("user.kept")->revision, 10);
    EXPECT_EQ (store.FindMapping ("user.kept")->notes[0], 31);
}

TEST (DrumMappingOperations, ResolvingFallsBackToGeneralMidiAndLogsEachWarningOnce)
{
    TempFolder temp;
    MappingStore store (temp.get());
    const auto kitId = create (store, "Kit");
    // Installed after the preset is created, so only what resolving logs is captured.
    LogCapture log;
    struct Row
    {
        std::string id;
        const char* expectedId;
        juce::String warning; // empty: none
        // The warning goes to the caller every time but to the log only when it is new. The rows
        // trace it: user.gone is logged, its repeat is not, an empty id resolves without a
        // warning, and then user.gone is logged once more.
        bool logged;
    } rows[] = {
        { "", "builtin.general-midi", {}, false },
        { kitId, kitId.c_str(), {}, false },
        { "builtin.ssd55", "builtin.ssd55", {}, false },
        { "user.gone", "builtin.general-midi", "Selected drum mapping is unavailable; using General MIDI: user.gone", true },
        { "user.gone", "builtin.general-midi", "Selected drum mapping is unavailable; using General MIDI: user.gone", false },
        { "", "builtin.general-midi", {}, false },
        { "user.gone", "builtin.general-midi", "Selected drum mapping is unavailable; using General MIDI: user.gone", true },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        juce::StringArray warnings;
        log.lines.clear();
        EXPECT_EQ (store.ResolveMapping (row.id, &warnings).id, row.expectedId);
        EXPECT_EQ (warnings.joinIntoString ("|"), row.warning);
        EXPECT_EQ (log.lines.joinIntoString ("|"), row.logged ? "Drum MIDI mappings: " + row.warning : juce::String());
    }

    // A file the load ignores is reported, and the wanted mapping still resolves.
    (temp / "broken.json").replaceWithText ("{\"schemaVersion\": 2}");
    // broken.json appeared after the store was constructed and there is no Reload here, so the
    // warning shows that ResolveMapping reads the folder again by itself.
    juce::StringArray warnings;
    log.lines.clear();
    EXPECT_EQ (store.ResolveMapping (kitId, &warnings).id, kitId);
    EXPECT_EQ (warnings.joinIntoString ("|"), "Ignored broken.json: Unsupported mapping schema.");
    EXPECT_EQ (log.lines.joinIntoString ("|"), "Drum MIDI mappings: Ignored broken.json: Unsupported mapping schema.");
}

TEST (DrumMappingOperations, SelectingStoresTheSelectionAndResolvingRefreshesItsName)
{
    TempFolder temp;
    MappingStore store (temp.get());
    const auto kitId = create (store, "Kit");
    FakeSelection selection;
    const auto settings = selection.settings();
    ChangeCounter changes (store);
    // Lets the message from creating Kit arrive and drops it from the count, so the checks below
    // see only what selecting causes.
    changes.settle();

    EXPECT_EQ (SelectMapping (store, settings, "user.none").getErrorMessage(), "Unknown drum mapping.");
    EXPECT_EQ (changes.settle(), 0);
    ASSERT_TRUE (SelectMapping (store, settings, kitId).wasOk());
    EXPECT_EQ (selection.id, kitId);
    EXPECT_EQ (selection.name, "Kit");
    EXPECT_EQ (changes.settle(), 1);
    ASSERT_TRUE (SelectMapping (store, settings, kitId).wasOk());
    EXPECT_EQ (changes.settle(), 1) << "also when it was already selected";

    // Renamed elsewhere: resolving stores the new name with the selection.
    auto kit = *store.FindMapping (kitId);
    kit.name = "Kit Two";
    // Updating through the store does not touch the selection, which still says "Kit". The resolve
    // on the next line notices the different name and passes the mapping to refreshSelectedName.
    ASSERT_TRUE (store.UpdateUserPreset (kit).wasOk());
    EXPECT_EQ (ResolveSelectedMapping (store, settings, nullptr).name, "Kit Two");
    EXPECT_EQ (selection.name, "Kit Two");
    EXPECT_EQ (selection.refreshes, 1);
    EXPECT_EQ (ResolveSelectedMapping (store, settings, nullptr).name, "Kit Two");
    EXPECT_EQ (selection.refreshes, 1) << "an up-to-date name is not stored again";

    // A failing store of the settings is passed on as a warning; a failing selection as the result.
    kit = *store.FindMapping (kitId);
    kit.name = "Kit Three";
    ASSERT_TRUE (store.UpdateUserPreset (kit).wasOk());
    selection.failing = true;
    juce::StringArray warnings;
    // The settings could not be saved, but the caller still gets the right mapping under its new
    // name; the failure only adds a warning.
    EXPECT_EQ (ResolveSelectedMapping (store, settings, &warnings).name, "Kit Three");
    EXPECT_EQ (warnings.joinIntoString ("|"), "Cannot save the selected drum mapping to application settings.");
    EXPECT_EQ (SelectMapping (store, settings, "builtin.bfd3").getErrorMessage(),
               "Cannot save the selected drum mapping to application settings.");
    EXPECT_EQ (changes.settle(), 1) << "only the update above";

    // A selection of a preset that went away resolves to General MIDI and stays as it is.
    selection.failing = false;
    // Storing works again by now, so an unchanged selection afterwards means that resolving did
    // not try to move it to General MIDI, not that the attempt failed.
    ASSERT_TRUE (store.DeleteUserPreset (kitId).wasOk());
    warnings.clear();
    EXPECT_EQ (ResolveSelectedMapping (store, settings, &warnings).id, "builtin.general-midi");
    EXPECT_EQ (selection.id, kitId);
    EXPECT_EQ (warnings.joinIntoString ("|"), "Selected drum mapping is unavailable; using General MIDI: " + juce::String (kitId));
}

TEST (DrumMappingOperations, TheDefaultStoreIsOneStoreOnTheMakersFolder)
{
    testing_support::ScopedAppPaths paths;
    auto& store = GetDefaultMappingStore();
    // Compares addresses: both calls must return the same object, so that listeners and published
    // presets are shared by its users.
    EXPECT_EQ (&store, &GetDefaultMappingStore());
    EXPECT_EQ (store.getFolder(), GetDefaultMappingFolder());
    EXPECT_EQ (GetDefaultMappingFolder().getFileName(), "DrumMidiMappings");
    EXPECT_EQ (GetDefaultMappingFolder().getParentDirectory().getFileName(), "Orvanix");
    // Deletes the shared store while the scoped paths are still in force, since paths is destroyed
    // only at the closing brace.
    DefaultMappingStore::deleteInstance();
}
