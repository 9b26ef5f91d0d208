/*
 * Keeps the user's drum mappings as one JSON file per preset in a folder that several processes
 * may share, and merges them with the built-in table for lookups. Reload reads the folder under an
 * inter-process lock and publishes the result through Commit. Edits go through Transact, which
 * takes the same lock, reads the folder afresh, lets a callback change a working copy, checks
 * names and ids, and has WriteChanges put the differences on disk before Commit replaces the state
 * in memory. Lookups answer from that state, so they see another process's edits after the next
 * Reload or Transact. The free functions at the end tie the store to the selected mapping kept in
 * the settings.
 */
#include "remote/drums/DrumMappingStore.h"

#include "app/AppPaths.h"
#include "app/AtomicFileWrite.h"
#include "app/UserFiles.h"

#include <algorithm>
#include <memory>
#include <set>

namespace DrumMidi
{
namespace
{
/** Holds the folder lock for one scope when it could be had. */
struct LockHold
{
    // A timeout is not an error here: held stays false and the caller has to test it before
    // touching the folder.
    LockHold (juce::InterProcessLock& l, int timeoutMs) : lock (l), held (l.enter (timeoutMs)) {}
    ~LockHold()
    {
        // Exits only a lock that was entered; a timed-out enter must not be paired with an exit.
        if (held)
            lock.exit();
    }
    juce::InterProcessLock& lock;
    const bool held;
};

bool readBytes (const juce::File& file, juce::MemoryBlock& bytes)
{
    bytes.reset();
    return UserFiles::readRegularFile (file, bytes).wasOk();
}

/** A file's current text, as conflicts record it and confirmations compare it. */
juce::String currentText (const juce::File& file)
{
    juce::MemoryBlock bytes;
    // A missing or unreadable file reads as empty text, so a conflict without a file still has a
    // content value to compare.
    if (! readBytes (file, bytes))
        return {};
    return UserFiles::textFromBytes (bytes.getData(), bytes.getSize());
}

/** Writes bytes back into target whole (the one writer); false when a step fails. */
bool restoreBytes (const juce::File& target, const juce::MemoryBlock& bytes)
{
    const auto written = AtomicFileWrite::writeBytes (target, bytes.getData(), bytes.getSize());
    if (written.failed())
        juce::Logger::writeToLog (written.getErrorMessage());
    return written.wasOk();
}

/** Opens a write of target and writes the text (CR LF line ends) into it, to be committed with
    the other files of a save. */
bool writeTemporary (AtomicFileWrite::PendingFile& pending, const juce::File& target, const juce::String& text)
{
    if (const auto opened = pending.open (target); opened.failed())
    {
        juce::Logger::writeToLog (opened.getErrorMessage());
        return false;
    }
    // Existing CR LF pairs are reduced to LF first; otherwise the second replacement would turn
    // "\r\n" into "\r\r\n".
    const auto crlf = text.replace ("\r\n", "\n").replace ("\n", "\r\n");
    {
        // The stream lives in its own block so that it is destroyed before the status is asked
        // for; the last bytes may be written only then.
        auto out = pending.createStream();
        out->write (crlf.toRawUTF8(), crlf.getNumBytesAsUTF8());
    }
    return pending.getStreamStatus().wasOk();
}

juce::String trimmedLower (const std::string& s)
{
    return toJuce (s).trim().toLowerCase();
}

bool sameNameIgnoringCase (const std::string& a, const std::string& b)
{
    return toJuce (a).trim().equalsIgnoreCase (toJuce (b).trim());
}

std::string newUserId()
{
    return "user." + toStd (juce::Uuid().toString());
}

// The pointer goes into the userPresets vector, so adding or erasing a preset makes it invalid.
Mapping* findUser (MappingStore::State& s, const std::string& id)
{
    for (auto& m : s.userPresets)
        if (m.id == id)
            return &m;
    return nullptr;
}

const Mapping* findBuiltIn (const std::string& id)
{
    for (const auto& m : GetBuiltInMappings())
        if (m.id == id)
            return &m;
    return nullptr;
}

std::set<std::string> builtInIds()
{
    std::set<std::string> ids;
    for (const auto& b : GetBuiltInMappings())
        ids.insert (b.id);
    return ids;
}

/** A user preset checked against the ids taken before it (the built-ins' and the presets'
    before it in the list); its id is taken when it passes. */
juce::Result checkUserPreset (const Mapping& m, std::set<std::string>& ids)
{
    const auto checked = ValidateMapping (m, nullptr);
    if (checked.failed())
        return checked;
    // "user." alone is five characters long, so a size of 5 or less means nothing follows the
    // prefix: "user." fails and "user.a" passes.
    if (m.id.rfind ("user.", 0) != 0 || m.id.size() <= 5 || m.isBuiltIn)
        return juce::Result::fail ("User mappings must have a nonempty user. ID and cannot replace built-ins.");
    // The insert comes last, so a preset that failed an earlier check does not reserve its id and
    // a later one may still use it.
    if (! ids.insert (m.id).second)
        return juce::Result::fail ("Duplicate mapping ID: " + toJuce (m.id));
    return juce::Result::ok();
}

juce::Result checkSchemaVersion (const juce::var& parsed, const char* failure)
{
    const auto version = parsed.getProperty ("schemaVersion", {});
    if (! parsed.isObject() || ! isJsonInteger (version) || (juce::int64) version != 1)
        return juce::Result::fail (failure);
    return juce::Result::ok();
}
} // namespace

//==============================================================================
const Mapping* MappingStore::State::Find (const std::string& id) const
{
    // Built-ins are searched first, so no user preset can shadow one. The result points into the
    // table or into this state, and is lost when the state is replaced.
    if (auto* b = findBuiltIn (id))
        return b;
    for (const auto& m : userPresets)
        if (m.id == id)
            return &m;
    return nullptr;
}

// The id set starts with the built-ins and grows with each accepted preset, so one pass finds both
// clashes with built-ins and duplicates among user presets.
juce::Result ValidateState (const MappingStore::State& state)
{
    auto ids = builtInIds();
    for (const auto& m : state.userPresets)
        if (const auto checked = checkUserPreset (m, ids); checked.failed())
            return checked;
    return juce::Result::ok();
}

juce::var StateToVar (const MappingStore::State& state)
{
    auto* top = new juce::DynamicObject();
    // The var takes a counted reference to the object at once, so the object is released with the
    // result.
    juce::var result (top);
    top->setProperty ("schemaVersion", 1);
    juce::Array<juce::var> presets;
    for (const auto& m : state.userPresets)
        presets.add (MappingToVar (m));
    top->setProperty ("userPresets", presets);
    return result;
}

juce::File GetDefaultMappingFolder()
{
    return AppPaths::getMakerDataFolder().getChildFile ("DrumMidiMappings");
}

//==============================================================================
juce::String MappingStore::lockNameFor (const juce::File& f)
{
    // The lock name depends on the full path alone, so stores opened on the same path, also in
    // other processes, wait for each other.
    const auto hash = static_cast<juce::uint64> (f.getFullPathName().hashCode64());
    return "Orvanix.DrumMidiMappings." + juce::String::toHexString (static_cast<juce::int64> (hash));
}

// The lock name is computed from the folder member because f has been moved from by then. Members
// are initialised in declaration order, so folder has to be declared before folderLock. A failed
// first load is kept in lastLoadResult.
MappingStore::MappingStore (juce::File f)
    : folder (std::move (f)), folderLock (lockNameFor (folder))
{
    Reload();
}

MappingStore::~MappingStore() = default;

// With no test hook set this is false and the file steps run normally; a hook can make a chosen
// step on a chosen file count as failed.
bool MappingStore::fails (WriteStep step, const juce::File& file) const
{
    return writeFaultForTesting != nullptr && writeFaultForTesting (step, file);
}

// A failed result does not mean that nothing was loaded. When single files were ignored, the good
// presets are committed and the warnings come back as the failure message; when the folder is busy
// or unreadable, the previous state stays.
juce::Result MappingStore::Reload()
{
    // The wait is much shorter than the 3000 ms of Transact: a reload can give up and keep the
    // presets it already has, while an edit would be lost.
    LockHold hold (folderLock, 100);
    if (! hold.held)
    {
        lastLoadResult = juce::Result::fail ("Drum mapping folder is busy.");
        return lastLoadResult;
    }
    State loaded;
    juce::StringArray warnings;
    const auto result = LoadFolder (loaded, warnings);
    if (result.wasOk())
        Commit (std::move (loaded));
    if (result.failed())
        lastLoadResult = result;
    else if (! warnings.isEmpty())
        lastLoadResult = juce::Result::fail (warnings.joinIntoString ("\n"));
    else
        lastLoadResult = juce::Result::ok();
    return lastLoadResult;
}

juce::Result MappingStore::LoadFolder (State& s, juce::StringArray& warnings) const
{
    s = {};
    // A folder that does not exist yet counts as an empty store; Transact creates it before the
    // first save.
    if (! folder.exists())
        return juce::Result::ok();
    if (! folder.isDirectory())
        return juce::Result::fail ("Mapping folder is not a directory: " + folder.getFullPathName());

    auto files = folder.findChildFiles (juce::File::findFiles, false, "*.json", juce::File::FollowSymlinks::yes);
    // The order decides which file wins when two hold the same id. With "a.json" and "b.json"
    // sharing one, "a.json" is loaded and "b.json" is ignored with a warning, whatever order the
    // file system lists them in.
    std::sort (files.begin(), files.end(),
               [] (const juce::File& a, const juce::File& b) { return a.getFileName().compare (b.getFileName()) < 0; });

    auto ids = builtInIds();
    for (const auto& file : files)
    {
        juce::String text;
        juce::var parsed;
        auto result = readPresetFile (file, text);
        if (result.wasOk())
            result = parsePresetText (text, parsed);
        if (result.wasOk())
            result = checkSchemaVersion (parsed, "Unsupported mapping schema.");
        // A file with a userPresets array and an activeByProduct object but no preset is not a
        // preset file; it is passed over without a warning.
        if (result.wasOk() && ! parsed.hasProperty ("preset") && parsed["userPresets"].isArray()
            && parsed["activeByProduct"].isObject())
            continue;
        Mapping preset;
        if (result.wasOk())
            result = MappingFromVar (parsed["preset"], preset);
        if (result.wasOk())
            result = checkUserPreset (preset, ids); // against the presets taken before it
        if (result.wasOk())
        {
            // The file is remembered by id under the name it has on disk, which need not match the
            // preset's name.
            s.userPresets.push_back (preset);
            s.files[preset.id] = file;
        }
        else
            warnings.add ("Ignored " + file.getFileName() + ": " + result.getErrorMessage());
    }
    return juce::Result::ok();
}

// Returns copies, built-ins first and then the user presets in the order of the state.
std::vector<Mapping> MappingStore::GetMappings() const
{
    auto all = GetBuiltInMappings();
    all.insert (all.end(), state.userPresets.begin(), state.userPresets.end());
    return all;
}

std::optional<Mapping> MappingStore::FindMapping (const std::string& id) const
{
    if (auto* m = state.Find (id))
        return *m;
    return std::nullopt;
}

juce::File MappingStore::GetMappingFile (const std::string& id) const
{
    const auto it = state.files.find (id);
    return it == state.files.end() ? juce::File() : it->second;
}

// Finds the path a preset is to be saved at. If its name is exactly as in the earlier state, it
// keeps its file, even one named differently; a new or renamed preset gets a path made from its
// name. For example, "Studio/Kit" becomes "StudioKit.json", because the slash is not legal in a
// file name.
juce::File MappingStore::GetFileFor (const State& before, const Mapping& preset) const
{
    for (const auto& m : before.userPresets)
        if (m.id == preset.id && m.name == preset.name)
        {
            const auto it = before.files.find (m.id);
            if (it != before.files.end())
                return it->second;
            break;
        }
    auto base = juce::File::createLegalFileName (toJuce (preset.name)).substring (0, 128);
    if (base.isEmpty())
        base = "Drum mapping";
    return folder.getChildFile (base + ".json");
}

void MappingStore::Commit (State&& newState)
{
    // The text has to be made before the move, which empties newState.
    const auto text = juce::JSON::toString (StateToVar (newState), true, 15);
    state = std::move (newState);
    // Listeners are told only when the presets themselves differ. File paths are not part of the
    // text, so a file renamed outside the program updates the state without a message.
    if (text != publishedSnapshot)
    {
        publishedSnapshot = text;
        sendChangeMessage();
    }
}

//==============================================================================
juce::Result MappingStore::Transact (const std::function<juce::Result (State&)>& change, const SaveConflict* confirmed)
{
    // The folder is made before the lock and the load, so the first save finds a place to write.
    // If a plain file has this path, LoadFolder reports it.
    if (! folder.exists())
    {
        const auto created = folder.createDirectory();
        if (created.failed())
            return created;
    }
    LockHold hold (folderLock, 3000);
    if (! hold.held)
        return juce::Result::fail ("Drum mapping folder is busy; no changes saved.");

    // The change is applied to what is on disk now, not to the state in memory, so presets saved
    // by another process are not undone. An early return drops this copy and leaves the state in
    // memory as it was.
    State working;
    juce::StringArray warnings;
    const auto loaded = LoadFolder (working, warnings);
    if (loaded.failed())
        return loaded;

    // A copy taken before the callback runs; WriteChanges compares against it to find what was
    // added, changed, renamed or deleted.
    const State before = working;
    std::map<std::string, juce::String> namesBefore;
    for (const auto& m : before.userPresets)
        namesBefore[m.id] = trimmedLower (m.name);

    const auto changed = change (working);
    if (changed.failed())
        return changed;

    // Only new or renamed presets are checked for a unique name, so duplicates already in the
    // folder do not block other edits. With two files both named "Kit", changing the notes of one
    // passes, while renaming a third preset to "kit" fails.
    for (const auto& p : working.userPresets)
    {
        const auto it = namesBefore.find (p.id);
        if (it != namesBefore.end() && it->second == trimmedLower (p.name))
            continue;
        bool clash = false;
        for (const auto& b : GetBuiltInMappings())
            clash = clash || sameNameIgnoringCase (p.name, b.name);
        for (const auto& q : working.userPresets)
            clash = clash || (q.id != p.id && sameNameIgnoringCase (p.name, q.name));
        if (clash)
            return juce::Result::fail ("Mapping names must be unique: " + toJuce (p.name));
    }

    // The callbacks may store whatever the caller passed in, so the whole list is checked again
    // before a file is written.
    const auto valid = ValidateState (working);
    if (valid.failed())
        return valid;
    const auto written = WriteChanges (working, before, confirmed);
    if (written.failed())
        return written;

    // Files ignored while loading do not fail the edit, but their warnings stay available in
    // lastLoadResult.
    lastLoadResult = warnings.isEmpty() ? juce::Result::ok() : juce::Result::fail (warnings.joinIntoString ("\n"));
    Commit (std::move (working));
    return juce::Result::ok();
}

// Works in two phases. The first builds a plan: it finds the differences, refuses unconfirmed
// overwrites and writes the new texts to temporaries, so a problem found there leaves the targets
// alone. The second carries out the plan and, if a step fails, undoes the steps already taken.
// Call it with the folder lock held; after.files is brought up to date along the way.
juce::Result MappingStore::WriteChanges (State& after, const State& before, const SaveConflict* confirmed)
{
    struct WriteRecord
    {
        juce::File target;
        std::unique_ptr<AtomicFileWrite::PendingFile> temporary; // none for a deletion
        juce::MemoryBlock previousContent;              // the bytes, so a rollback restores them exactly
        bool targetExisted = false;
        juce::File previousFile;
        juce::MemoryBlock previousFileContent;
        bool fileMoved = false;
    };
    std::vector<WriteRecord> plan;

    for (const auto& p : after.userPresets)
    {
        // Presets whose JSON is unchanged are not rewritten, so a save touches only the files it
        // has to.
        if (auto* old = before.Find (p.id); old != nullptr && MappingToOneLineJson (*old) == MappingToOneLineJson (p))
            continue;
        const auto target = GetFileFor (before, p);
        if (target.isDirectory())
            return juce::Result::fail ("A folder already exists at " + target.getFileName());
        const auto f = before.files.find (p.id);
        const bool hasF = f != before.files.end();
        // The path is taken by a file that is not this preset's own, perhaps one that loading
        // ignored. It may be replaced only if the caller confirmed this very file and its text is
        // still what was confirmed.
        if (target.exists() && (! hasF || target != f->second))
        {
            const bool confirmedHere = confirmed != nullptr && confirmed->file == target
                                       && confirmed->content == currentText (target);
            if (! confirmedHere)
                return juce::Result::fail ("A mapping file already exists: " + target.getFileName()
                                           + ". Confirm overwrite before saving.");
        }
        // Different names can give the same file name: "A/B" and "A:B" both become "AB.json". The
        // disk check above misses this when neither file exists yet.
        for (const auto& r : plan)
            if (r.target == target)
                return juce::Result::fail ("Mapping filenames must be unique: " + target.getFileName());

        WriteRecord record;
        record.target = target;
        record.temporary = std::make_unique<AtomicFileWrite::PendingFile>();
        record.targetExisted = target.existsAsFile();
        if (record.targetExisted)
            readBytes (target, record.previousContent);
        // The preset was renamed: its old file will be moved to the new path, so its bytes are
        // kept as well for a rollback.
        if (hasF && f->second != target)
        {
            record.previousFile = f->second;
            readBytes (f->second, record.previousFileContent);
        }
        if (fails (WriteStep::writeTemporary, target) || ! writeTemporary (*record.temporary, target, MappingToFileText (p)))
            return juce::Result::fail ("Cannot write mapping file: " + target.getFileName());
        after.files[p.id] = target;
        plan.push_back (std::move (record));
    }
    // A preset missing from the new state is a deletion. Its record has no temporary, which is how
    // the second phase tells it from a write.
    for (const auto& q : before.userPresets)
    {
        if (after.Find (q.id) != nullptr)
            continue;
        const auto f = before.files.find (q.id);
        if (f == before.files.end())
            continue;
        WriteRecord record;
        record.target = f->second;
        readBytes (f->second, record.previousContent);
        record.targetExisted = true;
        plan.push_back (std::move (record));
        after.files.erase (q.id);
    }

    // failedAt equal to the plan's size means that no step has failed; any smaller value stops the
    // loop and names the record that did.
    size_t failedAt = plan.size();
    for (size_t i = 0; i < plan.size() && failedAt == plan.size(); ++i)
    {
        auto& r = plan[i];
        bool ok = true;
        // A rename moves the old file to the new path and then lets the commit below replace its
        // content, so no file is left under the old name. A confirmed file already at that path is
        // deleted first.
        if (r.previousFile != juce::File())
        {
            if (r.targetExisted)
                ok = ! fails (WriteStep::deleteTarget, r.target) && r.target.deleteFile();
            ok = ok && ! fails (WriteStep::renameOldFile, r.previousFile) && r.previousFile.moveFileTo (r.target);
            r.fileMoved = ok;
        }
        if (ok)
        {
            if (r.temporary != nullptr)
                ok = ! fails (WriteStep::replaceTarget, r.target) && r.temporary->commit().wasOk();
            else
                ok = ! fails (WriteStep::deleteTarget, r.target) && r.target.deleteFile();
        }
        if (! ok)
            failedAt = i;
    }
    if (failedAt == plan.size())
        return juce::Result::ok();

    // Runs backwards from the failed record, which may be half done: with failedAt 2 it visits 2,
    // 1 and 0. Later records were not started and need no undoing.
    for (size_t i = failedAt + 1; i-- > 0;)
    {
        auto& r = plan[i];
        // The moved file goes back first because it occupies the target path, where the target's
        // former content may have to be put next. The commit may already have replaced its text,
        // so its old bytes are written again.
        if (r.fileMoved)
        {
            if (! r.target.moveFileTo (r.previousFile))
                juce::Logger::writeToLog ("Could not undo mapping rename: " + r.target.getFullPathName());
            else if (! restoreBytes (r.previousFile, r.previousFileContent))
                juce::Logger::writeToLog ("Could not restore mapping file: " + r.previousFile.getFullPathName());
        }
        if (r.targetExisted)
        {
            if (! restoreBytes (r.target, r.previousContent))
                juce::Logger::writeToLog ("Could not restore mapping file: " + r.target.getFullPathName());
        }
        else
        {
            r.target.deleteFile();
        }
    }
    return juce::Result::fail ("Cannot save mapping file: " + plan[failedAt].target.getFileName());
}

//==============================================================================
juce::Result MappingStore::CreateUserPreset (Mapping m, std::string& newId)
{
    // The caller's id and revision are ignored: a created preset gets a fresh id and starts at
    // revision 1.
    m.id = newUserId();
    m.name = toStd (toJuce (m.name).trim());
    m.isBuiltIn = false;
    m.revision = 1;
    const auto result = Transact ([&m] (State& s)
    {
        s.userPresets.push_back (m);
        return juce::Result::ok();
    }, nullptr);
    if (result.wasOk())
        newId = m.id;
    return result;
}

// The revision is counted from the stored preset, so the caller's number does not matter: with 4
// stored, the update is saved as 5. No check is made that the caller edited the latest revision;
// SaveUserPreset does that.
juce::Result MappingStore::UpdateUserPreset (Mapping m)
{
    return Transact ([&m] (State& s)
    {
        auto* stored = findUser (s, m.id);
        if (stored == nullptr)
            return juce::Result::fail ("Only existing user mappings can be edited.");
        // This is the largest int32_t; adding one would overflow.
        if (stored->revision == 2147483647)
            return juce::Result::fail ("Mapping revision limit reached.");
        m.revision = stored->revision + 1;
        m.name = toStd (toJuce (m.name).trim());
        *stored = m;
        return juce::Result::ok();
    }, nullptr);
}

// Looks for what a save would overwrite: first a file at the destination path, then a preset with
// the same name. With asNew the preset's own file counts as a conflict too, so saving a copy under
// an unchanged name needs confirmation.
std::optional<MappingStore::SaveConflict> MappingStore::findSaveConflictIn (const State& s, const Mapping& m, bool asNew) const
{
    std::optional<juce::File> f;
    if (! asNew)
        if (const auto it = s.files.find (m.id); it != s.files.end())
            f = it->second;
    const auto x = GetFileFor (s, m);
    if (x.exists() && (! f.has_value() || x != *f))
        return SaveConflict { x, currentText (x) };
    // An unchanged name is not held against the preset, even if another one shares it; Transact
    // applies the same rule.
    if (! asNew)
        for (const auto& q : s.userPresets)
            if (q.id == m.id && sameNameIgnoringCase (q.name, m.name))
                return std::nullopt;
    for (const auto& q : s.userPresets)
    {
        if (q.id == m.id && ! asNew)
            continue;
        // Catches what the path check cannot: a preset named "Kit" that is stored in "old.json"
        // does not occupy "Kit.json".
        if (sameNameIgnoringCase (q.name, m.name))
        {
            const auto it = s.files.find (q.id);
            const auto file = it == s.files.end() ? juce::File() : it->second;
            return SaveConflict { file, currentText (file) };
        }
    }
    return std::nullopt;
}

// Answers from the state in memory, to let the caller ask for confirmation. SaveUserPreset looks
// again in the freshly loaded folder, so the answer may have changed by then.
std::optional<MappingStore::SaveConflict> MappingStore::FindSaveConflict (const Mapping& m, bool asNew) const
{
    return findSaveConflictIn (state, m, asNew);
}

// Saves an edited mapping as an update, as a new preset or over a confirmed conflict. m.id names
// the mapping the edit started from; savedId is set only on success and may differ from it, for
// example after editing a built-in.
juce::Result MappingStore::SaveUserPreset (Mapping m, std::string& savedId, const Mapping* baseline,
                                           const SaveConflict* confirmed, bool asNew)
{
    const auto result = Transact ([&] (State& s)
    {
        m.name = toStd (toJuce (m.name).trim());
        const auto* e = s.Find (m.id);
        if (e == nullptr || e->isBuiltIn != m.isBuiltIn)
            return juce::Result::fail ("The source preset is unavailable. Revert before saving.");
        if (! m.isBuiltIn)
        {
            // Detects an edit based on an outdated preset. The content is compared as well as the
            // revision, because a file changed by hand can keep its number.
            if (m.revision != e->revision
                || (baseline != nullptr && MappingToOneLineJson (*baseline) != MappingToOneLineJson (*e)))
                return juce::Result::fail ("This preset changed elsewhere. Revert to load it before saving.");
        }
        const auto w = findSaveConflictIn (s, m, asNew);
        if (w.has_value() && confirmed == nullptr)
            return juce::Result::fail ("A mapping already exists: " + w->file.getFileName()
                                       + ". Confirm overwrite before saving.");
        // The confirmation holds only for the file and text the user was shown. If either differs
        // now, or the conflict has gone, the save is refused and has to be confirmed anew.
        if (w.has_value() && (confirmed->file != w->file || confirmed->content != w->content))
            return juce::Result::fail ("The destination mapping changed. Save again to confirm the current file.");
        if (! w.has_value() && confirmed != nullptr)
            return juce::Result::fail ("The destination mapping changed. Save again before overwriting.");

        // If the conflicting file belongs to a loaded preset, that preset is overwritten in place
        // and keeps its id. If it belongs to none, target stays null and only the file is
        // replaced.
        Mapping* target = nullptr;
        if (w.has_value())
            for (auto& q : s.userPresets)
                if (const auto it = s.files.find (q.id); it != s.files.end() && it->second == w->file)
                {
                    target = &q;
                    break;
                }
        // Has to come before m.id is replaced below, while it still names the source. A preset
        // saved over itself does not become its own source.
        if (m.isBuiltIn || (asNew && (target == nullptr || target->id != m.id)))
            m.sourcePresetId = m.id;
        if (target != nullptr)
        {
            m.id = target->id;
            m.revision = target->revision;
        }
        else if (! m.isBuiltIn && ! asNew)
        {
            target = findUser (s, m.id);
        }
        if (target == nullptr)
        {
            m.id = newUserId();
            m.isBuiltIn = false;
            m.revision = 1;
            s.userPresets.push_back (m);
        }
        else
        {
            // m.revision equals the stored revision here, either copied from the conflicting
            // preset or matched by the check above, so 7 is saved as 8.
            if (m.revision == 2147483647)
                return juce::Result::fail ("Mapping revision limit reached.");
            m.isBuiltIn = false;
            m.revision += 1;
            *target = m;
        }
        return juce::Result::ok();
    }, confirmed);
    if (result.wasOk())
        savedId = m.id;
    return result;
}

// Only takes the preset off the list; WriteChanges then sees that it is missing and deletes its
// file. Built-in ids are not on that list and so fail.
juce::Result MappingStore::DeleteUserPreset (const std::string& id)
{
    return Transact ([&id] (State& s)
    {
        const auto it = std::find_if (s.userPresets.begin(), s.userPresets.end(), [&id] (const Mapping& m) { return m.id == id; });
        if (it == s.userPresets.end())
            return juce::Result::fail ("Only existing user mappings can be deleted.");
        s.userPresets.erase (it);
        return juce::Result::ok();
    }, nullptr);
}

// Imports all or nothing: the elements are read before Transact starts, and a failure inside it
// drops the working copy. The name and file checks of Transact also apply to imported presets.
juce::Result MappingStore::ImportUserPresets (const juce::String& text, ImportConflict mode, std::vector<std::string>& ids)
{
    juce::var parsed;
    const auto parsedResult = parsePresetText (text, parsed);
    if (parsedResult.failed())
        return parsedResult;
    const auto schema = checkSchemaVersion (parsed, "Unsupported mapping import schema.");
    if (schema.failed())
        return schema;

    // Accepts the export format with a single "preset" as well as a "presets" array.
    juce::Array<juce::var> list;
    if (parsed.hasProperty ("preset"))
        list.add (parsed["preset"]);
    else if (auto* presets = parsed["presets"].getArray())
        list = *presets;
    if (list.isEmpty())
        return juce::Result::fail ("No mapping presets to import.");

    std::vector<Mapping> incoming;
    for (const auto& element : list)
    {
        Mapping m;
        const auto read = MappingFromVar (element, m);
        if (read.failed())
            return read;
        if (m.id.rfind ("user.", 0) != 0)
            return juce::Result::fail ("Imports cannot override built-in IDs.");
        incoming.push_back (m);
    }

    std::vector<std::string> collected;
    const auto result = Transact ([&] (State& s)
    {
        collected.clear();
        for (auto m : incoming)
        {
            if (mode == ImportConflict::ImportAsCopy)
            {
                m.id = newUserId();
                m.revision = 1;
                const auto original = toJuce (m.name);
                // A name is free only if its file does not exist and neither a built-in nor a
                // preset in the working copy uses the name or the path. The working copy includes
                // copies added earlier in this import, whose files are not on disk yet.
                auto taken = [&] (const juce::String& name)
                {
                    Mapping candidate = m;
                    candidate.name = toStd (name);
                    const auto file = GetFileFor (s, candidate);
                    if (file.exists())
                        return true;
                    for (const auto& b : GetBuiltInMappings())
                        if (toJuce (b.name).equalsIgnoreCase (name))
                            return true;
                    for (const auto& q : s.userPresets)
                        if (toJuce (q.name).equalsIgnoreCase (name) || GetFileFor (s, q) == file)
                            return true;
                    return false;
                };
                juce::String freeName;
                if (! taken (original))
                    freeName = original;
                for (int n = 2; freeName.isEmpty() && n <= 10000; ++n)
                {
                    const juce::String suffix = " (" + juce::String (n) + ")";
                    // Shortens the name to make room for the suffix: " (2)" has 4 characters, so
                    // at most 124 of the name are kept. GetFileFor cuts at 128, and a longer name
                    // would lose the suffix there and give the same path each time.
                    const auto candidate = original.substring (0, 128 - suffix.length()) + suffix;
                    if (! taken (candidate))
                        freeName = candidate;
                }
                if (freeName.isEmpty())
                    return juce::Result::fail ("Cannot find an available copy name. Rename the mapping before importing.");
                m.name = toStd (freeName);
                s.userPresets.push_back (m);
            }
            else if (auto* existing = findUser (s, m.id); existing == nullptr)
            {
                s.userPresets.push_back (m);
            }
            else if (mode == ImportConflict::Reject)
            {
                return juce::Result::fail ("Mapping ID already exists: " + toJuce (m.id));
            }
            else
            {
                if (existing->revision == 2147483647)
                    return juce::Result::fail ("Mapping revision limit reached.");
                // The count continues from the stored preset instead of taking the imported
                // number, so an open edit of the old version is noticed as outdated.
                m.revision = existing->revision + 1;
                *existing = m;
            }
            collected.push_back (m.id);
        }
        return juce::Result::ok();
    }, nullptr);
    if (result.wasOk())
        ids = collected;
    return result;
}

juce::Result MappingStore::ExportUserPreset (const std::string& id, juce::String& text)
{
    // Reads the state in memory without a reload, and leaves text untouched on failure.
    const auto* m = state.Find (id);
    if (m == nullptr || m->isBuiltIn)
        return juce::Result::fail ("Only user mappings can be exported; copy a built-in first.");
    text = MappingToFileText (*m);
    return juce::Result::ok();
}

// Always returns a usable mapping. If the reload fails, the last good state is searched; if the id
// is not found there, General MIDI is returned with a warning. An empty id means General MIDI and
// gives no warning by itself.
Mapping MappingStore::ResolveMapping (const std::string& id, juce::StringArray* warnings)
{
    const auto loaded = Reload();
    juce::String warning = loaded.failed() ? loaded.getErrorMessage() : juce::String();
    Mapping result = GetBuiltInMappings().front();
    const auto wanted = id.empty() ? std::string (kGeneralMidiId) : id;
    if (auto* found = state.Find (wanted))
        result = *found;
    else
        warning << " Selected drum mapping is unavailable; using General MIDI: " << toJuce (id);
    if (warning.isNotEmpty())
    {
        if (warnings != nullptr)
            warnings->add (warning.trim());
        // A repeated warning is logged once, though the caller's list gets it on each call.
        if (warning != lastLoggedWarning)
            juce::Logger::writeToLog ("Drum MIDI mappings: " + warning.trim());
    }
    // Stored even when empty, so a problem that goes away and comes back is logged again.
    lastLoggedWarning = warning;
    return result;
}

//==============================================================================
Mapping ResolveSelectedMapping (MappingStore& store, const SelectionSettings& settings, juce::StringArray* warnings)
{
    const auto id = settings.getSelectedId();
    auto m = store.ResolveMapping (id, warnings);
    // After a fallback the ids differ, so the stored name of an unavailable mapping is kept and
    // not replaced by General MIDI's.
    if (m.id == id && settings.getSelectedName() != m.name)
    {
        const auto refreshed = settings.refreshSelectedName (m);
        if (refreshed.failed() && warnings != nullptr)
            warnings->add (refreshed.getErrorMessage());
        // The selection may have changed while the name was being refreshed; the id is read again
        // so that the result matches the current one.
        const auto now = settings.getSelectedId();
        if (now != id)
            m = store.ResolveMapping (now, warnings);
    }
    return m;
}

juce::Result SelectMapping (MappingStore& store, const SelectionSettings& settings, const std::string& id)
{
    // The result is not needed: after a failed reload the lookup uses the presets already loaded.
    store.Reload();
    const auto found = store.FindMapping (id);
    if (! found.has_value())
        return juce::Result::fail ("Unknown drum mapping.");
    const auto result = settings.selectMapping (*found);
    // Commit reports changes to presets only and the selection is not part of its text, so
    // listeners have to be told here.
    if (result.wasOk())
        store.sendChangeMessage();
    return result;
}

//==============================================================================
JUCE_IMPLEMENT_SINGLETON (DefaultMappingStore)

DefaultMappingStore::DefaultMappingStore() : store (GetDefaultMappingFolder()) {}

DefaultMappingStore::~DefaultMappingStore()
{
    // Clears JUCE's stored pointer, so getInstance does not hand out the destroyed object.
    clearSingletonInstance();
}

// The first call creates the store and so reads the folder; the reference is valid until the
// singleton is deleted.
MappingStore& GetDefaultMappingStore()
{
    return DefaultMappingStore::getInstance()->store;
}
} // namespace DrumMidi
