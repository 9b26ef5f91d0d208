// The drum mapping store: loading a folder of preset files (order, ignored files and their
// warnings, limits), writing through temporary files with a rollback that leaves the folder byte
// for byte as it was, change messages, and the folder lock shared with another process.

#include "remote/drums/DrumMappingStore.h"

#include "app/JsonReader.h"
#include "DrumTestSupport.h"
#include "support/PumpUntil.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <map>

using namespace DrumMidi;
using drum_testing::ChangeCounter;
using testing_support::TempFolder;

namespace
{
// Builds the text of a one-preset file. The arguments are pasted in without escaping, and extra
// must be whole members ending in a comma. Tests replace pieces such as "kick": 36 by exact text,
// so changing the spacing here would make those replacements do nothing.
juce::String presetText (const juce::String& id, const juce::String& name, const juce::String& extra = {})
{
    return R"({"schemaVersion": 1, "preset": {"id": ")" + id + R"(", "name": ")" + name + R"(", "revision": 1, )" + extra
           + R"("notes": {"kick": 36, "snare": 38, "closed_hi_hat": 42, "open_hi_hat": 46, "low_tom": 43, "mid_tom": 47, "high_tom": 50, "crash": 49, "ride": 51}}})";
}

// Writes the text as UTF-8 without a byte-order mark, and the null line-end argument keeps line
// ends as given; the JUCE default would turn them into CR LF. A failed ASSERT leaves only this
// helper, not the calling test.
void write (const juce::File& file, const juce::String& text)
{
    ASSERT_TRUE (file.replaceWithText (text, false, false, nullptr));
}

// Keeps the order in which the store lists its mappings, so tests can check the load order with it
// as well as which presets were loaded.
std::vector<std::string> userIds (const MappingStore& store)
{
    std::vector<std::string> ids;
    for (const auto& m : store.GetMappings())
        if (! m.isBuiltIn)
            ids.push_back (m.id);
    return ids;
}

/** Every file of the folder (hidden ones too) with its bytes. */
std::map<juce::String, std::string> snapshot (const juce::File& folder)
{
    std::map<juce::String, std::string> files;
    // findFiles without the flag that ignores hidden files also returns those, so a leftover
    // temporary file shows up even if it is hidden. Subfolders are not searched.
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
    {
        juce::MemoryBlock raw;
        f.loadFileAsData (raw);
        // Assigns by length and not as a C string, so zero bytes and bytes that are not valid
        // UTF-8 take part in the comparison.
        files[f.getFileName()].assign (static_cast<const char*> (raw.getData()), raw.getSize());
    }
    return files;
}

// The helper program must be built into the same directory as the test executable under exactly
// this name, or the two lock tests cannot start it.
juce::File probe()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("drum_mapping_probe");
}
} // namespace

TEST (DrumMappingStore, AMissingFolderLoadsNothingAndTheFirstChangeCreatesIt)
{
    TempFolder temp;
    // Neither the folder nor its parent exists, so the first create has to make both levels.
    const auto folder = (temp / "Orvanix").getChildFile ("DrumMidiMappings");
    MappingStore store (folder);
    // A missing folder counts as an empty one, not as an error, and loading must not create it:
    // the eight mappings are the built-ins and the folder is still absent afterwards.
    EXPECT_TRUE (store.getLastLoadResult().wasOk());
    EXPECT_EQ (store.GetMappings().size(), 8u);
    EXPECT_FALSE (folder.exists());

    Mapping m;
    m.name = "Kit";
    std::string id;
    ASSERT_TRUE (store.CreateUserPreset (m, id).wasOk());
    EXPECT_TRUE (folder.getChildFile ("Kit.json").existsAsFile());
    EXPECT_EQ (store.GetMappingFile (id), folder.getChildFile ("Kit.json"));
    // Built-ins have no file, which is reported as an empty juce::File.
    EXPECT_EQ (store.GetMappingFile ("builtin.bfd3"), juce::File());
}

TEST (DrumMappingStore, AFolderPathThatIsAFileFailsAndKeepsThePublishedPresets)
{
    TempFolder temp;
    const auto folder = temp / "maps";
    folder.createDirectory();
    write (folder.getChildFile ("a.json"), presetText ("user.a", "A"));
    MappingStore store (folder);
    ASSERT_EQ (userIds (store), std::vector<std::string> { "user.a" });

    // Puts a plain file where the folder was, behind the store's back. Reload must then fail
    // without publishing an empty list, because callers would otherwise lose presets they are
    // using.
    folder.deleteRecursively();
    write (folder, "not a folder");
    const auto result = store.Reload();
    EXPECT_EQ (result.getErrorMessage(), "Mapping folder is not a directory: " + folder.getFullPathName());
    EXPECT_EQ (userIds (store), std::vector<std::string> { "user.a" });
}

TEST (DrumMappingStore, EachIgnoredFileGivesItsWarningAndTheOthersLoad)
{
    // Ends up with 41 opening brackets, and the text below closes only two of them. The depth
    // limit has to stop the reader before it gets to the missing ends, or the warning would be one
    // about invalid JSON.
    juce::String deep = "[";
    for (int i = 0; i < 40; ++i)
        deep << "[";
    const auto tooDeep = R"({"schemaVersion": 1, "preset": )" + deep + "]]";
    struct Row
    {
        const char* what;
        juce::String text;
        // Holds only the reason; the check below puts "Ignored b.json: " in front of it.
        juce::String warning; // empty: no warning
        // Separate from the warning because the several-preset layout gives neither: it is passed
        // over without a word, yet no preset is loaded from it.
        bool loads;
    } rows[] = {
        { "valid", presetText ("user.b", "B"), {}, true },
        { "no user. prefix", presetText ("kit", "B"), "User mappings must have a nonempty user. ID and cannot replace built-ins.", false },
        { "a bare user. id", presetText ("user.", "B"), "User mappings must have a nonempty user. ID and cannot replace built-ins.", false },
        { "a built-in id", presetText ("builtin.bfd3", "B"), "User mappings must have a nonempty user. ID and cannot replace built-ins.", false },
        { "the id of an earlier file", presetText ("user.a", "B"), "Duplicate mapping ID: user.a", false },
        { "schema 1.0", presetText ("user.b", "B").replace ("\"schemaVersion\": 1", "\"schemaVersion\": 1.0"), "Unsupported mapping schema.", false },
        { "schema 2", presetText ("user.b", "B").replace ("\"schemaVersion\": 1", "\"schemaVersion\": 2"), "Unsupported mapping schema.", false },
        { "schema as text", presetText ("user.b", "B").replace ("\"schemaVersion\": 1", "\"schemaVersion\": \"1\""), "Unsupported mapping schema.", false },
        { "no schema", "{}", "Unsupported mapping schema.", false },
        { "the several-preset layout", R"({"schemaVersion": 1, "userPresets": [], "activeByProduct": {}})", {}, false },
        { "that layout without activeByProduct", R"({"schemaVersion": 1, "userPresets": []})", "Invalid mapping identity.", false },
        { "a tenth class", presetText ("user.b", "B").replace ("\"ride\": 51", "\"ride\": 51, \"cowbell\": 56"), "A mapping must contain exactly nine drum classes.", false },
        { "kick 128", presetText ("user.b", "B").replace ("\"kick\": 36", "\"kick\": 128"), "Invalid MIDI note for kick", false },
        { "an empty name", presetText ("user.b", " "), "A mapping name is required.", false },
        { "over 1 MB", presetText ("user.b", "B", "\"description\": \"" + juce::String::repeatedString ("x", 1024 * 1024) + "\", "), "The mapping file is larger than 1 MB.", false },
        { "nested deeper than 32", tooDeep, JsonReader::tooDeepMessage (32), false },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        TempFolder temp;
        // Read before b.json, so it owns the id user.a when a row's file claims the same one, and
        // it must load whatever is wrong with b.json.
        write (temp / "a.json", presetText ("user.a", "A"));
        write (temp / "b.json", row.text);
        write (temp / "c.txt", presetText ("user.c", "C")); // not a preset file
        MappingStore store (temp.get());
        if (row.warning.isEmpty())
            EXPECT_TRUE (store.getLastLoadResult().wasOk()) << store.getLastLoadResult().getErrorMessage();
        else
            EXPECT_EQ (store.getLastLoadResult().getErrorMessage(), "Ignored b.json: " + row.warning);
        EXPECT_EQ (userIds (store).size(), row.loads ? 2u : 1u);
        EXPECT_EQ (userIds (store)[0], "user.a");
    }
}

TEST (DrumMappingStore, FilesLoadInNameOrderWithCaseAndEqualNamesLoadSideBySide)
{
    TempFolder temp;
    write (temp / "a.json", presetText ("user.same", "First"));
    // Names are ordered by character code, where 'B' (66) comes before 'a' (97). B.json therefore
    // claims user.same first and a.json is the duplicate; an order that ignored case would give
    // the opposite result.
    write (temp / "B.json", presetText ("user.same", "Second"));
    write (temp / "c.json", presetText ("user.c", "Twin"));
    // Differs from "Twin" only in case. Loading accepts that, as the files may come from
    // elsewhere; the unique name is demanded when a preset is created or changed.
    write (temp / "d.json", presetText ("user.d", "twin"));
    write (temp / "e.json", "{ not json");
    MappingStore store (temp.get());
    EXPECT_EQ (userIds (store), (std::vector<std::string> { "user.same", "user.c", "user.d" }));
    EXPECT_EQ (store.FindMapping ("user.same")->name, "Second") << "B.json is read before a.json";
    const auto lines = juce::StringArray::fromLines (store.getLastLoadResult().getErrorMessage());
    ASSERT_EQ (lines.size(), 2) << "two warnings, one line each";
    EXPECT_EQ (lines[0], "Ignored a.json: Duplicate mapping ID: user.same");
    // Only the start is compared, since the rest of the line is the JSON parser's own description
    // of the error.
    EXPECT_TRUE (lines[1].startsWith ("Ignored e.json: Invalid JSON")) << lines[1];
    EXPECT_FALSE (store.getLastLoadResult().getErrorMessage().endsWith ("\n"));
}

TEST (DrumMappingStore, APresetKeepsItsFileUntilItsNameChanges)
{
    TempFolder temp;
    write (temp / "odd file name.json", presetText ("user.k", "Kit"));
    MappingStore store (temp.get());
    auto m = *store.FindMapping ("user.k");

    m.description = "new words";
    ASSERT_TRUE (store.UpdateUserPreset (m).wasOk());
    // The file name does not match the preset name "Kit". As the update left the name alone, the
    // store writes back to the same file and does not move it to Kit.json.
    EXPECT_EQ (store.GetMappingFile ("user.k"), temp / "odd file name.json");
    EXPECT_TRUE ((temp / "odd file name.json").loadFileAsString().contains ("new words"));
    EXPECT_FALSE ((temp / "Kit.json").exists());

    // Reads the preset back so that the next change starts from the stored state, now at revision
    // 2; the rename then makes it 3.
    m = *store.FindMapping ("user.k");
    // Contains ':', '/' and '?', which cannot all be used in a file name. The exact replacement is
    // left open, but the slash must not lead into a subfolder, so the parent directory is checked.
    m.name = "Kit: Studio/B?";
    ASSERT_TRUE (store.UpdateUserPreset (m).wasOk());
    EXPECT_FALSE ((temp / "odd file name.json").exists());
    EXPECT_EQ (store.GetMappingFile ("user.k").getParentDirectory(), temp.get());
    EXPECT_TRUE (store.GetMappingFile ("user.k").existsAsFile());
    EXPECT_EQ (store.FindMapping ("user.k")->revision, 3);

    // The written file: no byte-order mark, CR LF line ends, and it loads back the same.
    juce::MemoryBlock bytes;
    store.GetMappingFile ("user.k").loadFileAsData (bytes);
    // 0xEF is the first byte of a UTF-8 byte-order mark. The cast is needed because char may be
    // signed, in which case that byte would compare as -17 and the check would pass even with a
    // mark present.
    EXPECT_NE ((unsigned char) bytes[0], 0xef);
    EXPECT_TRUE (bytes.toString().contains ("\r\n"));
    // A second store on the same folder has only the file to go by, so equal JSON means that
    // nothing the text covers was lost in writing and reading.
    MappingStore again (temp.get());
    EXPECT_EQ (MappingToOneLineJson (*again.FindMapping ("user.k")), MappingToOneLineJson (*store.FindMapping ("user.k")));
}

TEST (DrumMappingStore, NewAndChangedNamesMustDifferInMoreThanCase)
{
    TempFolder temp;
    MappingStore store (temp.get());
    struct Row
    {
        const char* name;
        const char* error;
    } rows[] = {
        { "Kit", "" },
        { "kit", "Mapping names must be unique: kit" },
        { "general midi", "Mapping names must be unique: general midi" },
        { " KIT ", "Mapping names must be unique: KIT" },
        { "Kit 2", "" },
    };
    // Remembers the id made for each name. A refused row leaves an empty string, so only "Kit" and
    // "Kit 2" are looked up afterwards.
    std::map<std::string, std::string> ids;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Mapping m;
        m.name = row.name;
        std::string id;
        // The error quotes the name after trimming but in the case it was given, so " KIT " is
        // reported as "KIT".
        EXPECT_EQ (store.CreateUserPreset (m, id).getErrorMessage(), row.error);
        ids[row.name] = id;
    }
    // A preset changing the case of its own name passes.
    auto kit = *store.FindMapping (ids["Kit"]);
    kit.name = "KIT";
    // The uniqueness check must leave out the preset being updated, or "KIT" would clash with its
    // own stored name "Kit".
    EXPECT_TRUE (store.UpdateUserPreset (kit).wasOk());
    auto other = *store.FindMapping (ids["Kit 2"]);
    other.name = "kit";
    EXPECT_EQ (store.UpdateUserPreset (other).getErrorMessage(), "Mapping names must be unique: kit");
}

TEST (DrumMappingStore, AForeignFileAtTheTargetIsNotOverwrittenUnconfirmed)
{
    TempFolder temp;
    // Its schema is not supported, so no mapping called "Kit" is loaded and the name is free. Only
    // the check for an existing file keeps the create from destroying it.
    write (temp / "Kit.json", "{\"schemaVersion\": 7}");
    MappingStore store (temp.get());
    Mapping m;
    m.name = "Kit";
    std::string id;
    EXPECT_EQ (store.CreateUserPreset (m, id).getErrorMessage(),
               "A mapping file already exists: Kit.json. Confirm overwrite before saving.");
    EXPECT_EQ ((temp / "Kit.json").loadFileAsString(), "{\"schemaVersion\": 7}");

    (temp / "Folder.json").createDirectory();
    m.name = "Folder";
    // A folder cannot be replaced by a preset file, so the message differs from the one for a file
    // and offers no confirmation.
    EXPECT_EQ (store.CreateUserPreset (m, id).getErrorMessage(), "A folder already exists at Folder.json");
}

TEST (DrumMappingStore, AFailedStepRollsTheFolderBackByteForByte)
{
    // The folder: two presets written by hand (LF line ends, odd spacing, a byte-order mark) and
    // a foreign file that a confirmed save may overwrite (bytes that are not UTF-8).
    const std::string handA = "\xef\xbb\xbf" + presetText ("user.a", "A").toStdString() + "\n";
    // Puts a line break and spaces after each ", ". The store would lay the file out differently,
    // so a rollback that wrote the preset out again instead of restoring its bytes would be
    // noticed.
    const std::string handB = presetText ("user.b", "B").replace (", ", ",\n   ").toStdString();
    // The byte E9 followed by a quote is not valid UTF-8. Restoring the file from decoded text
    // would alter it, so only a rollback that keeps the raw bytes or the file itself can pass.
    const std::string foreign = "{\"schemaVersion\": 1, \"note\": \"caf\xe9\"}\n\n";

    struct Row
    {
        const char* what;
        MappingStore::WriteStep step;
        // Picks how far the change gets first. With replaceTarget and 3, One.json and Two.json are
        // already in place when Three.json fails, so the rollback has to take both away again.
        int failAtCall;  // the n-th call of that step fails (from 1)
        const char* error;
    } rows[] = {
        { "import three, the second temporary cannot be written", MappingStore::WriteStep::writeTemporary, 2, "Cannot write mapping file: Two.json" },
        { "import three, the third move fails", MappingStore::WriteStep::replaceTarget, 3, "Cannot save mapping file: Three.json" },
        { "replace both, the second move fails", MappingStore::WriteStep::replaceTarget, 2, "Cannot save mapping file: b.json" },
        { "rename over the foreign file, deleting it fails", MappingStore::WriteStep::deleteTarget, 1, "Cannot save mapping file: Foreign.json" },
        { "rename over the foreign file, the rename fails", MappingStore::WriteStep::renameOldFile, 1, "Cannot save mapping file: Foreign.json" },
        { "rename over the foreign file, the move fails", MappingStore::WriteStep::replaceTarget, 1, "Cannot save mapping file: Foreign.json" },
        { "delete, the deletion fails", MappingStore::WriteStep::deleteTarget, 1, "Cannot save mapping file: a.json" },
    };
    // The index also chooses the operation below: rows 0 and 1 import three presets, row 2
    // replaces both, rows 3 to 5 rename over the foreign file and row 6 deletes. Adding or moving
    // a row means adjusting those branches.
    for (size_t r = 0; r < std::size (rows); ++r)
    {
        const auto& row = rows[r];
        SCOPED_TRACE (row.what);
        TempFolder temp;
        // Writes raw bytes, because the text helper above would have to decode contents that are
        // not valid UTF-8.
        auto writeBytes = [&] (const char* name, const std::string& bytes)
        { (temp / name).replaceWithData (bytes.data(), bytes.size()); };
        writeBytes ("a.json", handA);
        writeBytes ("b.json", handB);
        writeBytes ("Foreign.json", foreign);
        MappingStore store (temp.get());
        // The two presets load, the one with the byte-order mark included. Foreign.json has no
        // preset in it and does not count.
        ASSERT_EQ (userIds (store).size(), 2u);
        const auto before = snapshot (temp.get());
        const auto published = store.GetMappings();

        int calls = 0;
        // Returning true makes the step fail. Because of the &&, calls goes up only for the step
        // of this row, so other kinds of step in between do not shift the count.
        store.writeFaultForTesting = [&] (MappingStore::WriteStep step, const juce::File&)
        { return step == row.step && ++calls == row.failAtCall; };

        juce::Result result = juce::Result::ok();
        std::vector<std::string> ids;
        std::string savedId;
        if (r < 2)
        {
            // Cuts the inner object out of each one-preset text: everything after "preset": is
            // taken and the last character, the outer closing brace, is dropped. The three objects
            // are then joined into one "presets" array.
            result = store.ImportUserPresets (R"({"schemaVersion": 1, "presets": [)"
                                                  + presetText ("user.1", "One").fromFirstOccurrenceOf ("\"preset\": ", false, false).dropLastCharacters (1) + ","
                                                  + presetText ("user.2", "Two").fromFirstOccurrenceOf ("\"preset\": ", false, false).dropLastCharacters (1) + ","
                                                  + presetText ("user.3", "Three").fromFirstOccurrenceOf ("\"preset\": ", false, false).dropLastCharacters (1) + "]}",
                                              MappingStore::ImportConflict::ImportAsCopy, ids);
        }
        else if (r == 2)
        {
            auto a = *store.FindMapping ("user.a");
            auto b = *store.FindMapping ("user.b");
            // Both presets must really change, so that a.json has new content by the time the move
            // to b.json fails and there is something to put back.
            a.notes[0] = 35;
            b.notes[0] = 35;
            const juce::String text = R"({"schemaVersion": 1, "presets": [)" + juce::JSON::toString (MappingToVar (a)) + ","
                                      + juce::JSON::toString (MappingToVar (b)) + "]}";
            result = store.ImportUserPresets (text, MappingStore::ImportConflict::Replace, ids);
        }
        else if (r < 6)
        {
            auto a = *store.FindMapping ("user.a");
            a.name = "Foreign";
            const MappingStore::SaveConflict confirmed { temp / "Foreign.json", (temp / "Foreign.json").loadFileAsString() };
            // The save needs a confirmation that matches the foreign file. Without it the save
            // would be refused before the first write step and the fault would not be reached.
            const auto found = store.FindSaveConflict (a, false);
            ASSERT_TRUE (found.has_value());
            result = store.SaveUserPreset (a, savedId, nullptr, &*found, false);
            EXPECT_EQ (found->file, confirmed.file);
        }
        else
        {
            result = store.DeleteUserPreset ("user.a");
        }
        EXPECT_EQ (result.getErrorMessage(), row.error);
        // A lower count would mean that the change ended before the fault, so the row would prove
        // nothing. A higher one would mean that the same step was reported again after it had
        // failed.
        EXPECT_EQ (calls, row.failAtCall) << "the fault was reached";
        EXPECT_EQ (snapshot (temp.get()), before) << "every file as it was, no temporary file left";
        EXPECT_EQ (store.GetMappings().size(), published.size());
        // Ids must not be handed out for presets that were rolled back, even when some of their
        // files had been moved into place.
        EXPECT_TRUE (ids.empty());
        EXPECT_TRUE (savedId.empty());

        // Without the fault the same change goes through.
        store.writeFaultForTesting = nullptr;
        // Runs the rename once more in the same folder, which also shows that the store can still
        // be used after a rollback. The conflict is looked up afresh, and afterwards a.json is
        // gone and user.a lives in Foreign.json.
        if (r == 3)
        {
            auto a = *store.FindMapping ("user.a");
            a.name = "Foreign";
            const auto found = store.FindSaveConflict (a, false);
            ASSERT_TRUE (found.has_value());
            EXPECT_TRUE (store.SaveUserPreset (a, savedId, nullptr, &*found, false).wasOk());
            EXPECT_FALSE ((temp / "a.json").exists());
            EXPECT_EQ (store.GetMappingFile ("user.a"), temp / "Foreign.json");
        }
    }
}

TEST (DrumMappingStore, ListenersHearOfChangedPresetsOnly)
{
    TempFolder temp;
    MappingStore store (temp.get());
    ChangeCounter changes (store);
    EXPECT_EQ (store.Reload().wasOk(), true);
    EXPECT_EQ (changes.settle(), 0) << "the same presets again";

    write (temp / "x.json", presetText ("user.x", "X")); // as another process would
    // The file was written past the store, so it is noticed only by reading the folder again. The
    // message comes from the difference to the published presets; the second Reload finds none and
    // stays silent.
    store.Reload();
    EXPECT_EQ (changes.settle(), 1);
    store.Reload();
    EXPECT_EQ (changes.settle(), 0);

    auto x = *store.FindMapping ("user.x");
    x.notes[1] = 40;
    ASSERT_TRUE (store.UpdateUserPreset (x).wasOk());
    EXPECT_EQ (changes.settle(), 1);
    // Fetches the stored preset and writes it back unaltered. The revision still goes up, so the
    // published presets differ and listeners are told.
    x = *store.FindMapping ("user.x");
    EXPECT_TRUE (store.UpdateUserPreset (x).wasOk()) << "a change that writes the same notes still raises the revision";
    EXPECT_EQ (changes.settle(), 1);
}

TEST (DrumMappingStore, AnotherProcessHoldingTheLockKeepsThisOneOut)
{
    // The release file gets a folder of its own, because the preset folder is checked to be
    // completely empty further down.
    TempFolder temp, flags;
    MappingStore store (temp.get());
    const auto release = flags / "release";
    juce::ChildProcess holder;
    ASSERT_TRUE (holder.start (juce::StringArray { probe().getFullPathName(), "hold", temp.get().getFullPathName(),
                                                   release.getFullPathName() }));
    // A failed ASSERT returns from the test at once, and the holder would then keep the lock for
    // up to 60 seconds. This is declared after holder and so destroyed before it, while the
    // process object still exists.
    const struct KillOnExit { juce::ChildProcess& p; ~KillOnExit() { p.kill(); } } killOnExit { holder };
    char line[8] = {};
    // The probe prints "held" and a line end, at least 5 bytes, which may arrive in pieces.
    // Waiting for them makes sure that the other process has the lock before the store is tried.
    for (int got = 0; got < 5;)
    {
        const int n = holder.readProcessOutput (line + got, 5 - got);
        ASSERT_GT (n, 0) << "the holder never said it held the lock";
        got += n;
    }
    ASSERT_EQ (juce::String (line, 4), "held");

    auto started = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (store.Reload().getErrorMessage(), "Drum mapping folder is busy.");
    // Reading gives up quickly, since the presets published earlier can go on being used. The
    // resolve below shows it: it still answers with General MIDI while the lock is held.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 1000.0);
    EXPECT_EQ (store.ResolveMapping ("user.none", nullptr).id, "builtin.general-midi");

    Mapping m;
    m.name = "Kit";
    std::string id;
    started = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (store.CreateUserPreset (m, id).getErrorMessage(), "Drum mapping folder is busy; no changes saved.");
    // A change waits much longer than a reload before it gives up, because failing would cost the
    // user the edit. The wait is about three seconds, with 100 ms allowed for timer inaccuracy.
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - started, 2900.0);
    EXPECT_TRUE (temp.get().findChildFiles (juce::File::findFiles, false, "*").isEmpty());

    // The holder looks for this file every 20 ms and then leaves the lock, so the create that was
    // just refused can succeed.
    ASSERT_TRUE (release.create().wasOk());
    EXPECT_TRUE (holder.waitForProcessToFinish (10000));
    EXPECT_TRUE (store.CreateUserPreset (m, id).wasOk());
}

TEST (DrumMappingStore, TwoProcessesAndThisOneCreatePresetsAtOnceAndNoneIsLost)
{
    TempFolder temp;
    // Three writers with 15 presets each should leave 45 files. Each writer has its own name
    // prefix, so a failure comes from the locking and not from a name clash.
    const int each = 15;
    juce::ChildProcess first, second;
    ASSERT_TRUE (first.start (juce::StringArray { probe().getFullPathName(), "create", temp.get().getFullPathName(), juce::String (each), "First" }));
    ASSERT_TRUE (second.start (juce::StringArray { probe().getFullPathName(), "create", temp.get().getFullPathName(), juce::String (each), "Second" }));
    MappingStore store (temp.get());
    for (int i = 0; i < each; ++i)
    {
        Mapping m;
        m.name = "Here " + std::to_string (i);
        std::string id;
        EXPECT_TRUE (store.CreateUserPreset (m, id).wasOk());
    }
    // Reads until the process ends, so both helpers have finished before the Reload below. JUCE
    // collects the error stream as well by default, so a failed create would add its message and
    // the text would no longer be just "15".
    EXPECT_EQ (first.readAllProcessOutput().trim(), juce::String (each));
    EXPECT_EQ (second.readAllProcessOutput().trim(), juce::String (each));
    EXPECT_TRUE (store.Reload().wasOk()) << store.getLastLoadResult().getErrorMessage();
    // The Reload is needed first: the helpers may have written presets after this store's last
    // create, and those are not in its published list yet.
    EXPECT_EQ (userIds (store).size(), (size_t) (3 * each));
    EXPECT_EQ (temp.get().findChildFiles (juce::File::findFiles, false, "*").size(), 3 * each) << "no temporary file left";
}

TEST (DrumMappingStore, TheLockIsNamedForTheFolderAsEveryCopyOfTheProgramNamesIt)
{
    // The name other running copies use for the same folder: the 64-bit hash of the full path
    // (h = h * 101 + code point, wrapping) in lower-case hexadecimal without leading zeros.
    const struct
    {
        // The first row can be worked out by hand: '/' is 47, then 47 * 101 + 97 for 'a' gives
        // 4844, which is 12ec. The last row has characters outside ASCII, where hashing UTF-8
        // bytes instead of code points would give another name.
        const char* path;
        const char* name;
    } rows[] = {
        { "/a", "Orvanix.DrumMidiMappings.12ec" },
        { "/tmp/Drum Maps", "Orvanix.DrumMidiMappings.9255f47f12ee5094" },
        { "/tmp/Caf\xc3\xa9 \xe2\x99\xab", "Orvanix.DrumMidiMappings.62d4dd3d68bcf109" },
    };
    // The paths are decoded with fromUTF8 because a juce::String built directly from a char
    // pointer expects plain ASCII. A changed name would let two running copies write to one folder
    // without seeing each other's lock.
    for (const auto& row : rows)
        EXPECT_EQ (MappingStore::lockNameFor (juce::File (juce::String::fromUTF8 (row.path))), row.name) << row.path;
}
