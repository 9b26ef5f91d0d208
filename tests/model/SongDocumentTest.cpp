/*
 * Checks where songs are put, what their files contain, and how saving and loading behave when
 * things go wrong, using real files below a temporary folder. The path tests run tables of cases
 * through SongPaths, while the document tests create or open a song, save it, and then inspect the
 * tree, the bytes and the folder around the file. A new song starts with a flat path such as
 * Band/song.song, and a full save moves it into Band/song.lvsong. Dialogs are answered from queues
 * and recorded by title, so a test can also prove that nothing was asked.
 */
#include "SongDocumentTestSupport.h"
#include "app/XmlFileWrite.h"

#include "app/UserFiles.h"
#include "model/SongDocumentFormat.h"
#include "model/SongPaths.h"
#include "support/RecordingDocumentServices.h"

#include <sys/stat.h>

using namespace songdoc_test;

namespace
{
//==============================================================================
// Path rules

class SongPathsTest : public SongFixture
{
};

TEST_F (SongPathsTest, SongFileForMediaFileFollowsTheFolderRules)
{
    // One song folder holds its song file and the other is empty. Only the first may decide the
    // result; the empty one must not attract a new song.
    touch (songDir.getChildFile ("Band/kept.lvsong/kept.song"));
    songDir.getChildFile ("Band/empty.lvsong").createDirectory();
    // This medium is a folder and not a file: separated stems stand for a track, and their place
    // below the cache folder is mirrored.
    const auto stemFolder = folders().stemCacheDir.getChildFile ("Artist/track");
    stemFolder.createDirectory();

    struct Case
    {
        const char* name;
        juce::File media;
        bool mirror;
        juce::File expected;
    };
    // The part of the path below a media folder is kept and the extension replaced: Band/song.mp3
    // becomes Band/song.song. Outside both media folders only the name of the direct parent is
    // kept, so Elsewhere/x.mp3 becomes Elsewhere/x.song, and a file in the root folder has no
    // parent name to add.
    const Case cases[] = {
        { "inside AudioDir mirrors the folder", audioDir.getChildFile ("Band/song.mp3"), true, songDir.getChildFile ("Band/song.song") },
        { "existing song folder wins", audioDir.getChildFile ("Band/kept.mp3"), true, songDir.getChildFile ("Band/kept.lvsong/kept.song") },
        { "song folder without its file gives the flat name", audioDir.getChildFile ("Band/empty.wav"), true,
          songDir.getChildFile ("Band/empty.song") },
        { "directly in AudioDir", audioDir.getChildFile ("top.flac"), true, songDir.getChildFile ("top.song") },
        { "inside OtherDir", otherDir.getChildFile ("Live/Set/gig.ogg"), true, songDir.getChildFile ("Live/Set/gig.song") },
        { "outside both takes the parent's name", paths.root().getChildFile ("Elsewhere/x.mp3"), true,
          songDir.getChildFile ("Elsewhere/x.song") },
        { "file in the root folder", juce::File ("/rooted.mp3"), true, songDir.getChildFile ("rooted.song") },
        { "mirroring off puts every song in SongDir", audioDir.getChildFile ("Band/song.mp3"), false, songDir.getChildFile ("song.song") },
        { "stem cache folder mirrors below SongDir", stemFolder, true, songDir.getChildFile ("Artist/track.song") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case takes a fresh set of folders, so switching the mirroring off in one case does
        // not reach the next.
        auto f = folders();
        f.mirrorAudioDir = c.mirror;
        EXPECT_EQ (SongPaths::songFileForMediaFile (c.media, f).getFullPathName(), c.expected.getFullPathName());
    }
}

TEST_F (SongPathsTest, MediaPathsAreStoredRelativeInsideTheMediaFolders)
{
    auto f = folders();
    struct Case
    {
        const char* name;
        juce::String path;
        juce::String stored;
    };
    // No file is created for these paths, so the stored form must follow from the path text alone,
    // even for media that are not there at the moment.
    const Case cases[] = {
        { "inside AudioDir", audioDir.getChildFile ("Band/song.mp3").getFullPathName(), "Band/song.mp3" },
        { "inside OtherDir", otherDir.getChildFile ("a.wav").getFullPathName(), "a.wav" },
        { "outside both stays absolute", "/tmp/outside/b.wav", "/tmp/outside/b.wav" },
        { "already relative stays", "Band/x.mp3", "Band/x.mp3" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (SongPaths::storedMediaPath (c.path, f), c.stored);
    }

    // OtherDir nested inside AudioDir: the OtherDir form wins.
    f.otherDir = audioDir.getChildFile ("Nested");
    // Seen from AudioDir the path would be Nested/c.mp3; seen from the inner folder it is just
    // c.mp3, and that shorter form is the one stored.
    EXPECT_EQ (SongPaths::storedMediaPath (audioDir.getChildFile ("Nested/c.mp3").getFullPathName(), f), "c.mp3");
}

TEST_F (SongPathsTest, StoredMediaPathsResolveBesideSongFirstThenAbsoluteThenFolders)
{
    const auto songFile = songDir.getChildFile ("s.lvsong/s.song");
    touch (songFile);
    touch (songFile.getSiblingFile ("copy.mp3"));
    touch (audioDir.getChildFile ("Band/a.mp3"));
    touch (otherDir.getChildFile ("Band/o.mp3"));
    // The same relative path exists in both media folders, so the result shows which folder is
    // searched first.
    touch (audioDir.getChildFile ("Band/both.mp3"));
    touch (otherDir.getChildFile ("Band/both.mp3"));

    // The framework takes each step out of the whole path in turn: 12 s for this one.
    juce::String dotted ("Band/");
    // The steps add 112,000 characters that lead nowhere, and the ending leaves Band and enters it
    // again, so the whole path still means Band/a.mp3. Resolving it has to stay quick, as a
    // damaged song would otherwise hang the program while it opens.
    for (int i = 0; i < 56000; ++i)
        dotted << "./";
    dotted << "../Band/a.mp3";

    struct Case
    {
        const char* name;
        juce::String stored;
        juce::File expected;
    };
    // The copy beside the song is found by its file name alone, whatever folder was stored. A
    // missing absolute path comes back unchanged, so the caller still knows which file was meant,
    // while a missing relative path gives an empty File because there is no single place it could
    // name.
    const Case cases[] = {
        { "empty", "", juce::File() },
        { "copy beside the song wins over the stored place", audioDir.getChildFile ("Band/copy.mp3").getFullPathName(),
          songFile.getSiblingFile ("copy.mp3") },
        { "missing absolute path stays", "/nowhere/gone.mp3", juce::File ("/nowhere/gone.mp3") },
        { "relative under AudioDir", "Band/a.mp3", audioDir.getChildFile ("Band/a.mp3") },
        { "relative under OtherDir when not in AudioDir", "Band/o.mp3", otherDir.getChildFile ("Band/o.mp3") },
        { "AudioDir before OtherDir", "Band/both.mp3", audioDir.getChildFile ("Band/both.mp3") },
        { "Windows separators", "Band\\a.mp3", audioDir.getChildFile ("Band/a.mp3") },
        { "relative and missing", "Band/none.mp3", juce::File() },
        { "relative with dot steps", "Band/./x/../a.mp3", audioDir.getChildFile ("Band/a.mp3") },
        { "absolute with dot steps", "/nowhere/./x/../gone.mp3", juce::File ("/nowhere/gone.mp3") },
        { "thousands of dot steps, as a damaged song may hold", dotted, audioDir.getChildFile ("Band/a.mp3") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (SongPaths::resolveMediaPath (c.stored, songFile, folders()).getFullPathName(), c.expected.getFullPathName());
    }
}

//==============================================================================
// File format, saving and loading

class SongDocumentTest : public SongFixture
{
protected:
    // Created after the base fixture has set up its folders and before each test body. These tests
    // never decode it, so the file only has to exist.
    juce::File media = touch (audioDir.getChildFile ("Band/song.wav"));

    // Gives the types of the direct children in tree order, so that one string comparison checks
    // both presence and order.
    static juce::StringArray childTypes (const juce::ValueTree& tree)
    {
        juce::StringArray types;
        for (const auto& child : tree)
            types.add (child.getType().toString());
        return types;
    }
};

// Follows one song from creation to its first save: the default tree, the identity, the move into
// the song folder, and the header written to the file.
TEST_F (SongDocumentTest, NewSongHasChildrenInOrderAndSavesVersionAndFormat)
{
    auto doc = newDocument();
    const auto songFile = doc->createForMediaFile (media);
    // Before the first save the document only proposes this flat path; the song folder appears in
    // the name once save has run.
    EXPECT_EQ (songFile, songDir.getChildFile ("Band/song.song"));
    EXPECT_TRUE (doc->isNewUnsaved());
    EXPECT_TRUE (doc->hasChangedSinceSaved());

    const auto tree = doc->getSongTree();
    EXPECT_EQ (childTypes (tree).joinIntoString (","),
               "Sections,Tonal,Markers,Lyric,ControllerData,TimeSigs,Beats,DspData,Transport,Metronome,Keyboard,Stems,"
               "Trainers,KeyTrainer,Workspace,PitchViewer,Analyzers");
    EXPECT_EQ (tree.getChildWithName (IDs::Workspace).getChild (0).getType(), IDs::WaveView);
    // A new song starts with one time signature marker at bar 0, so there is a signature from the
    // beginning on.
    const auto timeSig = tree.getChildWithName (IDs::TimeSigs).getChild (0);
    EXPECT_EQ (timeSig[IDs::markerText].toString(), "4");
    EXPECT_EQ ((int) timeSig[IDs::barNumber], 0);
    EXPECT_EQ ((int) tree.getChildWithName (IDs::Beats)[IDs::Snapping], 1);
    for (auto* flag : { &IDs::computeTuning, &IDs::computeBeats, &IDs::computeChords, &IDs::computeSections, &IDs::computeKey })
        EXPECT_TRUE ((bool) tree.getChildWithName (IDs::Analyzers)[*flag]);

    const auto uuid = tree[IDs::uuid].toString();
    // The identifier has six characters and does not begin with a digit.
    EXPECT_EQ (uuid.length(), 6);
    EXPECT_FALSE (juce::CharacterFunctions::isDigit (uuid[0]));
    EXPECT_EQ (tree[IDs::audioFilename].toString(), "Band/song.wav");

    EXPECT_EQ (doc->save(), juce::FileBasedDocument::savedOk);
    const auto saved = songDir.getChildFile ("Band/song.lvsong/song.song");
    EXPECT_EQ (doc->getFile(), saved);
    EXPECT_FALSE (doc->isNewUnsaved());
    EXPECT_FALSE (doc->hasChangedSinceSaved());
    // A proposed path inside SongDir is accepted as it is, so the first save goes through without
    // a question.
    EXPECT_TRUE (dialogs.asked.isEmpty()) << dialogs.asked.joinIntoString ("; ");

    auto xml = juce::XmlDocument::parse (saved);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("version"), "5.2.00");
    EXPECT_EQ (xml->getStringAttribute ("songFormatVersion"), "1.0");
    // The file is written with CR LF line ends, which matters to anything that compares or
    // rewrites it byte by byte.
    EXPECT_TRUE (saved.loadFileAsString().contains ("\r\n"));
    EXPECT_EQ (settings->getRecentFiles().getFile (0), saved);
}

TEST_F (SongDocumentTest, SaveThenReopenGivesTheSameTreeAndIdenticalBytes)
{
    auto doc = newDocument();
    doc->createForMediaFile (media);
    // Angle brackets, an ampersand and quotes have to be escaped in XML, and must come back as the
    // same characters.
    doc->setSongName ("Name with <markup> & \"quotes\"", true);
    auto chord = juce::ValueTree (IDs::Marker).setProperty (IDs::startTime, 1.5, nullptr).setProperty (IDs::markerText, "Am7", nullptr);
    doc->getChildTree (IDs::Tonal).getOrCreateChildWithName (IDs::Chords, nullptr).appendChild (chord, nullptr);
    // A property this program does not know must survive loading and saving, or opening a song
    // would strip data from it.
    doc->getChildTree (IDs::ControllerData).setProperty ("unknownFutureProperty", 42, nullptr);
    ASSERT_EQ (doc->save(), juce::FileBasedDocument::savedOk);
    const auto file = doc->getFile();
    const auto firstBytes = file.loadFileAsString();

    const juce::File reopenFile = file;
    auto reopened = newDocument (&reopenFile);
    ASSERT_TRUE (reopened->loadFromCurrentFile().wasOk());
    // Filling in or normalising the tree while loading must not mark a complete song as changed.
    EXPECT_FALSE (reopened->hasChangedSinceSaved());
    EXPECT_TRUE (reopened->getSongTree().isEquivalentTo (doc->getSongTree()));
    EXPECT_EQ (reopened->getSongName(), "Name with <markup> & \"quotes\"");

    ASSERT_EQ (reopened->save(), juce::FileBasedDocument::savedOk);
    // Saving without an edit must give the same bytes, so the writer may add nothing that differs
    // from run to run, such as a time or a new order of properties.
    EXPECT_EQ (file.loadFileAsString(), firstBytes);
}

TEST_F (SongDocumentTest, FlatLegacySongMigratesIntoSongFolderAndTheOldFileGoesToTrash)
{
    // A flat file lies directly in the mirrored folder, without a .lvsong folder of its own.
    // Loading leaves it there; the move happens on save.
    const auto flat = songDir.getChildFile ("Band/old.song");
    flat.getParentDirectory().createDirectory();
    ASSERT_TRUE (flat.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SongData uuid=\"Abc123\" audioFilename=\"Band/song.wav\"/>\n"));
    // Listed as recent beforehand, so the test can tell whether the entry is replaced by the new
    // path or merely joined by it.
    settings->getRecentFiles().addFile (flat);

    auto doc = newDocument (&flat);
    ASSERT_TRUE (doc->loadFromCurrentFile().wasOk());
    ASSERT_EQ (doc->save(), juce::FileBasedDocument::savedOk);

    const auto migrated = songDir.getChildFile ("Band/old.lvsong/old.song");
    EXPECT_TRUE (migrated.existsAsFile());
    EXPECT_EQ (doc->getFile(), migrated);
    EXPECT_FALSE (flat.exists());
    EXPECT_TRUE (trashFiles.getChildFile ("old.song").existsAsFile());
    // The trash keeps its records in an info folder next to files, one for each trashed file,
    // named after it with .trashinfo added.
    const auto info = trashFiles.getSiblingFile ("info").getChildFile ("old.song.trashinfo").loadFileAsString();
    EXPECT_TRUE (info.startsWith ("[Trash Info]\nPath=" + flat.getFullPathName().replace (" ", "%20")));
    EXPECT_TRUE (info.contains ("DeletionDate="));
    EXPECT_EQ (settings->getRecentFiles().getFile (0), migrated);
    EXPECT_FALSE (settings->getRecentFiles().getAllFilenames().contains (flat.getFullPathName()));
    // The identifier read from the old file must be kept. A migrated song is still the same song
    // and gets no new identity.
    EXPECT_EQ (doc->getSongTree()[IDs::uuid].toString(), "Abc123");

    // A song already inside its folder migrates nothing.
    ASSERT_EQ (doc->save(), juce::FileBasedDocument::savedOk);
    EXPECT_EQ (doc->getFile(), migrated);
}

TEST_F (SongDocumentTest, CancelledSaveLocationKeepsEditsUnsavedAndWritesNothing)
{
    // SongDir points elsewhere only while the song is created. Once it is set back, the proposed
    // path lies outside it, and that is what makes the save ask for a location.
    settings->setSongDir (paths.root().getChildFile ("ElsewhereSongs").getFullPathName());
    auto doc = newDocument();
    doc->createForMediaFile (media);
    auto proposed = doc->getFile();
    settings->setSongDir (songDir.getFullPathName()); // the proposed file now lies outside SongDir

    // No file answer is queued yet, so the save dialog ends as if the user had cancelled it.
    EXPECT_EQ (doc->save(), juce::FileBasedDocument::userCancelledSave);
    EXPECT_TRUE (dialogs.asked.contains ("save: Save Song"));
    EXPECT_TRUE (doc->hasChangedSinceSaved());
    EXPECT_TRUE (doc->isNewUnsaved());
    // A cancelled save must leave no trace: the proposed path, the new state and the changed flag
    // stay, so the user can simply try again.
    EXPECT_EQ (doc->getFile(), proposed);
    EXPECT_FALSE (SongPaths::songFolderFor (proposed).exists());

    // Answering the question writes the song into the chosen place's song folder.
    const auto chosen = paths.root().getChildFile ("Picked/mine.song");
    chosen.getParentDirectory().createDirectory();
    // The user picks Picked/mine.song, but the song is written to Picked/mine.lvsong/mine.song:
    // the chosen name only decides where the song folder goes.
    dialogs.fileAnswers.push_back (chosen);
    EXPECT_EQ (doc->save(), juce::FileBasedDocument::savedOk);
    EXPECT_TRUE (paths.root().getChildFile ("Picked/mine.lvsong/mine.song").existsAsFile());
    EXPECT_FALSE (doc->isNewUnsaved());
}

TEST_F (SongDocumentTest, FailedWriteLeavesTheOldFileIntactAndTellsTheUser)
{
    auto doc = newDocument();
    doc->createForMediaFile (media);
    ASSERT_EQ (doc->save(), juce::FileBasedDocument::savedOk);
    const auto file = doc->getFile();
    // The contents from before the failing save are the yardstick: a replacement that fails
    // part-way must leave exactly these bytes.
    const auto before = file.loadFileAsString();

    // A disk that fills up part-way through the temporary file.
    struct FullDiskStream : juce::OutputStream
    {
        explicit FullDiskStream (std::unique_ptr<juce::OutputStream> s) : inner (std::move (s)) {}
        // The limit applies to each call: a block of 80 bytes passes, while one of 250 writes its
        // first 100 and reports failure. Part of the data therefore really reaches the temporary
        // file before the error.
        bool write (const void* data, size_t n) override { return inner->write (data, juce::jmin<size_t> (n, 100)) && n <= 100; }
        void flush() override { inner->flush(); }
        bool setPosition (juce::int64 p) override { return inner->setPosition (p); }
        juce::int64 getPosition() override { return inner->getPosition(); }
        std::unique_ptr<juce::OutputStream> inner;
    };
    // The dialog is gone once answered: the failure is in the log as well.
    struct CapturingLogger : juce::Logger
    {
        juce::StringArray lines;
        void logMessage (const juce::String& message) override { lines.add (message); }
    } log;
    // The logger is global and the capturing one lives on this stack frame, so the previous logger
    // has to be put back before the function ends.
    auto* const previousLogger = juce::Logger::getCurrentLogger();
    juce::Logger::setCurrentLogger (&log);
    // The wrapper is global as well and would break later saves. It is removed right after the one
    // save that needs it, before the results are checked.
    XmlFileWrite::setStreamWrapperForTesting ([] (std::unique_ptr<juce::OutputStream> s) { return std::make_unique<FullDiskStream> (std::move (s)); });
    doc->setSongName ("changed", true);
    const auto result = doc->save();
    XmlFileWrite::setStreamWrapperForTesting ({});
    juce::Logger::setCurrentLogger (previousLogger);
    EXPECT_TRUE (log.lines.joinIntoString ("\n").contains ("could not save")) << log.lines.joinIntoString ("\n");
    EXPECT_TRUE (log.lines.joinIntoString ("\n").contains ("the write was cut short")) << log.lines.joinIntoString ("\n");

    // The failure is told in three ways, by the result, the log and a dialog, and the last two
    // carry the reason.
    EXPECT_EQ (result, juce::FileBasedDocument::failedToWriteToFile);
    EXPECT_TRUE (dialogs.asked.contains ("warning: Error writing to file..."));
    EXPECT_TRUE (dialogs.lastMessage.contains ("the write was cut short"));
    EXPECT_EQ (file.loadFileAsString(), before);
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 1); // no temporary left
    // The edit is not on disk, so the document must stay changed and keep pointing at its old
    // file.
    EXPECT_TRUE (doc->hasChangedSinceSaved());
    EXPECT_EQ (doc->getFile(), file);
}

TEST_F (SongDocumentTest, WriteIntoAPathBlockedByAFileFailsAndRestoresNewState)
{
    // An ordinary file stands where a folder is needed, so the song folder below it cannot be
    // created.
    const auto blocker = touch (paths.root().getChildFile ("blocked"));
    auto doc = newDocument();
    doc->createForMediaFile (media);
    const juce::File target = blocker.getChildFile ("x.lvsong/x.song");
    // Setting the file directly goes past the naming rules. The target lies outside SongDir, so
    // the same path is also queued as the answer to the location question.
    doc->setFile (target);
    dialogs.fileAnswers.push_back (target);

    EXPECT_EQ (doc->save(), juce::FileBasedDocument::failedToWriteToFile);
    // A save may only end the new state once the write has succeeded; here the song has to be as
    // new and as changed as before.
    EXPECT_TRUE (doc->isNewUnsaved());
    EXPECT_TRUE (doc->hasChangedSinceSaved());
    EXPECT_TRUE (blocker.existsAsFile());
}

// Runs broken inputs through the loader and the metadata reader. Both must refuse them, the loader
// with a reason the user can act on, and neither may alter the file or leave a song folder behind.
TEST_F (SongDocumentTest, BadSongFilesGiveAClearErrorAndStayUntouched)
{
    struct Case
    {
        const char* name;
        juce::String text;
        const char* reason; // what the message says after "Not a valid song file: "
        bool fifo = false; // a FIFO instead of a file
    };
    // Nesting this deep overflows the stack of a recursive reader; the DOCTYPE and the comment
    // in a tag got such nesting past the guard that scanned the text apart from the parser.
    const auto levels = juce::String::repeatedString ("<Marker>", 30000) + juce::String::repeatedString ("</Marker>", 30000);
    // 30,000 opening tags of 8 characters and as many closing tags of 9 make 510,000 characters.
    // The XML is well formed, so only the limit of 256 levels can reject it.
    const auto deep = "<?xml version=\"1.0\"?>\n<SongData uuid=\"a\">" + levels + "</SongData>";
    // The unclosed DOCTYPE and, in the next text, the comment inside a tag are errors that come
    // before the nesting. The expected reasons name those errors and not the depth.
    const auto deepAfterDoctype = "<?xml version=\"1.0\"?>\n<!DOCTYPE [>\n<SongData uuid=\"a\">" + levels + "</SongData>";
    const auto deepAfterComment = "<?xml version=\"1.0\"?>\n<SongData><Markers <!--\"-->>" + levels + "</Markers></SongData>";
    const Case cases[] = {
        { "not XML", "this is not xml at all", "text before the first element" },
        { "truncated", "<?xml version=\"1.0\"?>\n<SongData uuid=\"a\"><Sections><Mar", "is not closed" },
        { "foreign root", "<?xml version=\"1.0\"?>\n<Playlist name=\"x\"/>", "its root element is <Playlist>" },
        { "empty file", "", "there is no element" },
        { "30,000 nested elements", deep, "nested more than 256 levels deep" },
        { "30,000 nested elements after an open DOCTYPE", deepAfterDoctype, "DOCTYPE is not closed" },
        { "30,000 nested elements after a comment in a tag", deepAfterComment, "a name is missing" },
        { "FIFO", {}, "a pipe (FIFO), not a file", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = songDir.getChildFile (juce::String ("bad ") + c.name + ".song");
        const bool fifo = c.fifo;
        if (fifo)
            ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
        else
            ASSERT_TRUE (file.replaceWithText (c.text));
        // The FIFO is not read here either, since the test itself would hang on it.
        const auto before = fifo ? juce::String() : file.loadFileAsString();
        auto doc = newDocument (&file);
        const auto result = doc->loadFromCurrentFile();
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().startsWith ("Not a valid song file: ")) << result.getErrorMessage();
        EXPECT_TRUE (result.getErrorMessage().contains (c.reason)) << result.getErrorMessage();
        // The dialog must carry the same reason as the returned result, so the user learns more
        // than that the load failed.
        EXPECT_TRUE (dialogs.lastMessage.contains (result.getErrorMessage()));
        // The metadata reader gets the same input on its own path and has no result to report; it
        // answers with empty fields.
        EXPECT_EQ (SongDocument::readSongFileMetadata (file).songName, juce::String());
        if (fifo)
        {
            EXPECT_FALSE (UserFiles::isRegularFile (file));
        }
        else
        {
            // Compared inside an EXPECT_TRUE so that a failure does not print half a million
            // characters.
            EXPECT_TRUE (file.loadFileAsString() == before) << "the file changed";
        }
        EXPECT_FALSE (SongPaths::songFolderFor (file).exists());
    }
}

// A save writes a temporary file and then puts it in place of the song. Done carelessly, this
// would turn a link into a plain file, widen the permissions or leave old temporaries lying
// around, so all three are checked together.
TEST_F (SongDocumentTest, SaveWritesThroughALinkKeepsTheModeAndClearsOnlyItsOwnLeftovers)
{
    auto doc = newDocument();
    doc->createForMediaFile (media);
    ASSERT_EQ (doc->save(), juce::FileBasedDocument::savedOk);
    const auto link = doc->getFile();

    // The song file is a link to a private file elsewhere; killed saves left two temporaries.
    const auto real = paths.root().getChildFile ("Elsewhere/real.song");
    ASSERT_TRUE (real.getParentDirectory().createDirectory());
    // The saved song is moved away first and the link then takes its old name, so the document's
    // path stays the same but now leads to the file elsewhere.
    ASSERT_TRUE (link.moveFileTo (real));
    ASSERT_TRUE (real.createSymbolicLink (link, true));
    // Only the owner may read or write the file. A freshly created replacement would get default
    // permissions, so the mode has to be carried over.
    ASSERT_EQ (::chmod (real.getFullPathName().toRawUTF8(), 0600), 0);
    // Only names the program gives its temporary files go; files a user named like a temporary
    // file of another scheme stay.
    const std::pair<const char*, bool> siblings[] = {
        { ".real.song.0123456789abcdef.lvtmp", true }, { ".real.song.fedcba9876543210.lvtmp", true },
        { "real_temp1f2e3d4c.song", false },           { "real_temp0a(2).song", false },
        { "real_tempcafe.song", false },               { "real_temp2.song", false },
        { "real_template.song", false },               { ".real.song.0123.lvtmp", false },
        { ".real.song.0123456789ABCDEF.lvtmp", false }, { ".other.song.0123456789abcdef.lvtmp", false },
    };
    // A leftover has to match in full: a dot, the name of the real file, 16 lower-case hexadecimal
    // digits and .lvtmp. A shorter number, upper-case digits or another song's name do not match.
    // The second value of each pair says whether the save should remove the file.
    for (const auto& [name, _] : siblings)
        ASSERT_TRUE (real.getSiblingFile (name).replaceWithText ("<?xml version=\"1.0\"?>\n<SongData uuid=\"half"));

    doc->setSongName ("through the link", true);
    ASSERT_EQ (doc->save(), juce::FileBasedDocument::savedOk);

    EXPECT_TRUE (link.isSymbolicLink());
    // The new name must be in the real file, which shows that the save followed the link and did
    // not write beside it.
    EXPECT_TRUE (real.loadFileAsString().contains ("through the link"));
    struct stat info {};
    ASSERT_EQ (::stat (real.getFullPathName().toRawUTF8(), &info), 0);
    // The mask drops the file type from st_mode and keeps the permission bits along with the
    // set-id and sticky bits.
    EXPECT_EQ (info.st_mode & 07777, 0600u);
    for (const auto& [name, leftover] : siblings)
        EXPECT_EQ (real.getSiblingFile (name).exists(), ! leftover) << name;
    // The save's own temporary file is gone too: only the three kept above remain.
    EXPECT_EQ (real.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.lvtmp").size(), 3);
}

TEST_F (SongDocumentTest, SaveNeverReplacesAFolderOrAFifo)
{
    struct Case
    {
        const char* name;
        bool fifo;
    };
    // Renaming a finished temporary file over its target could replace a FIFO without any error,
    // so the writer must look at the type of the target first.
    const Case cases[] = { { "folder", false }, { "FIFO", true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto target = songDir.getChildFile (juce::String (c.name) + ".lvsong/" + c.name + ".song");
        ASSERT_TRUE (target.getParentDirectory().createDirectory());
        if (c.fifo)
            ASSERT_EQ (::mkfifo (target.getFullPathName().toRawUTF8(), 0600), 0);
        else
            ASSERT_TRUE (target.createDirectory());

        // Calls the writer directly, without a document, so that no naming rule or dialog can pick
        // another target.
        const auto xml = juce::parseXML ("<SongData uuid=\"x\"/>");
        const auto result = XmlFileWrite::writeXmlAtomically (*xml, target, 0);
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().startsWith ("cannot write: " + target.getFullPathName() + " is a")) << result.getErrorMessage();
        EXPECT_TRUE (target.exists() && ! UserFiles::isRegularFile (target));
        // A FIFO counts as a file in this listing and a folder does not, so the expected numbers
        // are 1 and 0. Anything above that would be a temporary file left behind.
        EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), c.fifo ? 1 : 0);
    }
}

TEST_F (SongDocumentTest, LoadingRemovesFilledTempoAdvanceAndAddsDefaultTimeSignature)
{
    const auto file = songDir.getChildFile ("t.lvsong/t.song");
    touch (file);
    // The song's only signature is a 3 at bar 4, so the bars before it have none. The Transport
    // and TempoAdvance elements carry the values that loading is expected to reset or remove.
    file.replaceWithText ("<SongData uuid=\"Kept01\"><TimeSigs><Marker markerText=\"3\" barNumber=\"4\"/></TimeSigs>"
                          "<Transport LooperNumRepeats=\"7\"/><TempoAdvance rate=\"2\"/></SongData>");
    auto doc = newDocument (&file);
    ASSERT_TRUE (doc->loadFromCurrentFile().wasOk());
    const auto tree = doc->getSongTree();
    EXPECT_FALSE (tree.getChildWithName ("TempoAdvance").isValid());
    // The stored 7 is not taken over: the number of loop repeats starts at 0 after a load.
    EXPECT_EQ ((int) tree.getChildWithName (IDs::Transport)[IDs::LooperNumRepeats], 0);
    EXPECT_EQ (tree[IDs::uuid].toString(), "Kept01");
    const auto sigs = tree.getChildWithName (IDs::TimeSigs);
    // The default signature is put in front of the stored one, which gives 4 first and then 3. The
    // stored marker itself is kept.
    ASSERT_EQ (sigs.getNumChildren(), 2);
    EXPECT_EQ (sigs.getChild (0)[IDs::markerText].toString(), "4");
    EXPECT_EQ (sigs.getChild (1)[IDs::markerText].toString(), "3");

    // An empty TempoAdvance stays.
    file.replaceWithText ("<SongData><TempoAdvance/></SongData>");
    // The same document loads a second time, so this also shows that a load replaces the previous
    // tree and does not add to it.
    ASSERT_TRUE (doc->loadFromCurrentFile().wasOk());
    EXPECT_TRUE (doc->getSongTree().getChildWithName ("TempoAdvance").isValid());
}

TEST_F (SongDocumentTest, AudioIsCopiedIntoTheSongFolderWhenAsked)
{
    settings->setSetting (IDs::AppSettings, IDs::CopyAudioToSongFolder, true);
    // Given recognisable contents, so the copy can be told from an empty file that merely has the
    // right name.
    media.replaceWithText ("audio bytes");
    auto doc = newDocument();
    doc->createForMediaFile (media);
    ASSERT_EQ (doc->save(), juce::FileBasedDocument::savedOk);
    const auto copy = doc->getFile().getSiblingFile ("song.wav");
    EXPECT_EQ (copy.loadFileAsString(), "audio bytes");
    // Once a copy lies beside the song it is the one in use, in line with the lookup order that
    // tries the song's own folder first.
    EXPECT_EQ (doc->getAudioFilePath (true), copy.getFullPathName());

    // An existing copy is never overwritten.
    copy.replaceWithText ("user's copy");
    // The setting is still on, so this save comes to the copying step again and must find the name
    // taken.
    ASSERT_EQ (doc->save(), juce::FileBasedDocument::savedOk);
    EXPECT_EQ (copy.loadFileAsString(), "user's copy");
}

// song.wav and song.mp3 in one folder would both map to Band/song.song. The second medium must get
// another song file, or its save would overwrite the first song.
TEST_F (SongDocumentTest, TwoMediaFilesWithOneBaseNameGetTheirOwnSongs)
{
    auto first = newDocument();
    first->createForMediaFile (media);
    ASSERT_EQ (first->save(), juce::FileBasedDocument::savedOk);

    // The first song has to be saved before this point: the lookup is a static function without a
    // document to ask, so the clash has to be found from what is on disk.
    const auto other = touch (media.withFileExtension ("mp3"));
    const auto secondFile = SongDocument::getSongFileForMediaFile (other);
    EXPECT_NE (secondFile, first->getFile());
    // The extension in brackets tells the two apart, giving song (mp3).song, and the folder rules
    // otherwise stay the same.
    EXPECT_EQ (secondFile, songDir.getChildFile ("Band/song (mp3).song"));
    EXPECT_EQ (SongDocument::getSongFileForMediaFile (media), first->getFile());

    auto second = newDocument();
    second->createForMediaFile (other);
    ASSERT_EQ (second->save(), juce::FileBasedDocument::savedOk);
    // After the second save the lookup must lead back to the song file that now exists, and not
    // invent a third name.
    EXPECT_EQ (SongDocument::getSongFileForMediaFile (other), second->getFile());
    EXPECT_TRUE (first->getFile().existsAsFile());
}

TEST_F (SongDocumentTest, QuickWriteLeavesAFlatFileAndNoRecentEntry)
{
    auto doc = newDocument();
    doc->createForMediaFile (media);
    // Unlike save, this writes to the flat path as it stands: no song folder, no location question
    // and no entry in the recent files. It ends the new state but leaves the changed flag on, so a
    // full save is still due.
    ASSERT_TRUE (doc->writeSongFile().wasOk());
    EXPECT_TRUE (songDir.getChildFile ("Band/song.song").existsAsFile());
    EXPECT_FALSE (songDir.getChildFile ("Band/song.lvsong").exists());
    EXPECT_EQ (settings->getRecentFiles().getNumFiles(), 0);
    EXPECT_FALSE (doc->isNewUnsaved());
    EXPECT_TRUE (doc->hasChangedSinceSaved());
}

TEST_F (SongDocumentTest, SaveCopyKeepsTheDocumentOnItsOwnFile)
{
    auto doc = newDocument();
    doc->createForMediaFile (media);
    ASSERT_EQ (doc->save(), juce::FileBasedDocument::savedOk);
    const auto own = doc->getFile();

    const auto copyTarget = paths.root().getChildFile ("Copies/copy.lvsong/copy.song");
    // The target folder does not exist yet, so the copy has to create it.
    EXPECT_EQ (doc->saveCopyTo (copyTarget), juce::FileBasedDocument::savedOk);
    EXPECT_TRUE (copyTarget.existsAsFile());
    EXPECT_EQ (doc->getFile(), own);
    // A copy does not count as saving the document. It is marked changed afterwards, even though
    // it had just been saved to its own file.
    EXPECT_TRUE (doc->hasChangedSinceSaved());
    EXPECT_EQ (settings->getRecentFiles().getFile (0), own);
}

TEST_F (SongDocumentTest, ClosingQuestionRespectsPromptSettingAndUserEditsDuringAnalysis)
{
    juce::StringArray events;
    auto runs = std::make_shared<testing_support::RecordingAnalysisRuns> (events);
    // The analysis has to stay in progress for the whole test, because the closing question
    // depends on whether one is running.
    runs->startedRunsKeepRunning = true;
    auto doc = newDocument();
    SongDocument::Services services;
    services.analysisRuns = runs;
    // The services go to this one document directly, and only the analysis runs are filled in; the
    // other services keep their defaults.
    doc->setServices (services);
    doc->createForMediaFile (media);
    ASSERT_EQ (doc->save(), juce::FileBasedDocument::savedOk);
    doc->clearUndoHistory();

    // Changes made by a running analysis alone ask nothing.
    doc->runAllAlgorithms (false);
    ASSERT_TRUE (doc->isAnalysisRunning());
    // Sets the flag as results arriving from an analysis would, without any edit by the user.
    doc->setChangedFlag (true);
    // The result savedOk means here that closing may go on; there was nothing worth asking about.
    EXPECT_EQ (doc->saveIfNeededAndUserAgrees(), juce::FileBasedDocument::savedOk);
    EXPECT_TRUE (dialogs.asked.isEmpty());

    // A user edit during the analysis is not thrown away without asking.
    doc->setSongName ("edited", true);
    dialogs.choiceAnswers.push_back (2); // Cancel
    EXPECT_EQ (doc->saveIfNeededAndUserAgrees(), juce::FileBasedDocument::userCancelledSave);
    EXPECT_TRUE (dialogs.asked.contains ("choice: Closing document..."));
    EXPECT_TRUE (doc->hasChangedSinceSaved());

    // With "PromptToSave" off, changes are dropped silently.
    settings->setSetting (IDs::AppSettings, IDs::PromptToSave, 0);
    // Cleared so that the check below sees only questions asked from now on, and not the one just
    // cancelled.
    dialogs.asked.clear();
    EXPECT_EQ (doc->saveIfNeededAndUserAgrees(), juce::FileBasedDocument::savedOk);
    EXPECT_TRUE (dialogs.asked.isEmpty());
    // Dropping the changes also clears the flag, so whatever closes the document next does not ask
    // again.
    EXPECT_FALSE (doc->hasChangedSinceSaved());
}

TEST_F (SongDocumentTest, PreviewReaderAndNames)
{
    auto doc = newDocument();
    doc->createForMediaFile (media);
    // Without a name of its own the song goes by the base name of its medium.
    EXPECT_EQ (doc->getSongName(), "song");
    doc->setSongInfoTexts ("Title", "Album", "Artist", false);
    // With the last argument true the call must not replace texts that are already there: Title
    // stays, and the empty album and artist do not wipe out the stored ones.
    doc->setSongInfoTexts ("Other", "", "", true);
    ASSERT_EQ (doc->save(), juce::FileBasedDocument::savedOk);

    const auto meta = SongDocument::readSongFileMetadata (doc->getFile());
    EXPECT_EQ (meta.audioFile, media);
    // The file stores the path relative to AudioDir, and the reader turns it back into the full
    // path.
    EXPECT_EQ (meta.mediaPath, media.getFullPathName());
    EXPECT_EQ (meta.songName, "Title");
    EXPECT_EQ (meta.albumName, "Album");
    EXPECT_EQ (meta.artistName, "Artist");
    EXPECT_FALSE (meta.isVideo);
    EXPECT_EQ (doc->getSongFilePath (true), "Band/song.lvsong/song.song");
    // The version text 5.2.00 is split into three numbers, so its last part reads as 0.
    EXPECT_EQ (doc->getVersionNumbers(), (std::array<int, 3> { 5, 2, 0 }));

    // An empty file must give empty metadata, so that a list of songs can be shown even with a
    // damaged one among them.
    const auto bad = touch (songDir.getChildFile ("bad.song"));
    EXPECT_EQ (SongDocument::readSongFileMetadata (bad).audioFile, juce::File());
}

TEST_F (SongDocumentTest, VideoSongRecordsItsSourceAndIsNotUpToDateOnceTouched)
{
    const auto video = touch (otherDir.getChildFile ("clip<1>.mp4"));
    auto doc = newDocument();
    // The check for the source comes first and refuses with a message, after which the same
    // document can still take an existing video.
    EXPECT_EQ (doc->createVideoSong (paths.root().getChildFile ("missing.mp4")).getErrorMessage(),
               "The selected video file does not exist");
    ASSERT_TRUE (doc->createVideoSong (video).wasOk());
    EXPECT_TRUE (doc->isVideoSong());
    EXPECT_TRUE (doc->isVideoWindowVisible());
    EXPECT_TRUE (doc->isExtractedAudioUpToDate());
    EXPECT_EQ (doc->getVideoFilePath (true), video.getFullPathName());
    // The song has a video but no soundtrack on disk yet, so there is no audio path to give.
    EXPECT_EQ (doc->getAudioFilePath (true), "");

    doc->setVideoWindowState ("");
    // An empty state is a value of its own and must be returned as such, not replaced by a default
    // position.
    EXPECT_EQ (doc->getVideoWindowState(), "");
    doc->setVideoWindowState ("10 10 300 200");
    EXPECT_EQ (doc->getVideoWindowState(), "10 10 300 200");

    // Moves the video's time an hour ahead, far beyond the precision of file times. An extraction
    // made from the earlier version then no longer counts as up to date.
    video.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::hours (1));
    EXPECT_FALSE (doc->isExtractedAudioUpToDate());
}

// A video song has no audio file of its own, so its extracted soundtrack has to be written with
// the song. The test goes from no soundtrack at all, to one in memory, to one already on disk.
TEST_F (SongDocumentTest, VideoSongSavesItsSoundtrackAsFlacOnlyWhenNeeded)
{
    const auto video = touch (otherDir.getChildFile ("My:clip.mp4"));
    auto doc = newDocument();
    juce::StringArray events;
    testing_support::RecordingDocumentHost host { events };
    // The host has to name this document as its current one; it is the document that the window
    // service then answers for.
    host.current = doc.get();
    SongDocument::Services services;
    services.window = &host;
    doc->setServices (services);
    ASSERT_TRUE (doc->createVideoSong (video).wasOk());

    // No soundtrack in memory: the save fails with the reason and writes no song file.
    EXPECT_EQ (doc->save(), juce::FileBasedDocument::failedToWriteToFile);
    EXPECT_TRUE (dialogs.lastMessage.contains ("The extracted video audio is not available as 44.1 kHz stereo"));
    // The soundtrack is needed before the song file is written, because a song file without it
    // would point to audio that does not exist.
    EXPECT_EQ (songDir.findChildFiles (juce::File::findFiles, true, "*.song").size(), 0);
    EXPECT_TRUE (doc->isNewUnsaved());

    // At 44100 samples a second, 70,000 samples are about 1.6 seconds, and the quiet sine stays
    // well below full scale.
    auto buffer = std::make_shared<juce::AudioBuffer<float>> (2, 70000);
    for (int i = 0; i < buffer->getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            buffer->setSample (c, i, 0.25f * std::sin ((float) i * 0.05f));
    ASSERT_TRUE (audio.loadExtractedVideoAudio (video.getFullPathName(), buffer, 44100.0).wasOk());
    ASSERT_EQ (doc->save(), juce::FileBasedDocument::savedOk);

    // The name is made from the video's base name with the colon left out, so My:clip.mp4 gives
    // audio_Myclip.flac.
    const auto flac = doc->getFile().getSiblingFile ("audio_Myclip.flac");
    ASSERT_TRUE (flac.existsAsFile());
    EXPECT_EQ (doc->getSongTree().getChildWithName (IDs::VideoData)[IDs::extractedAudioFilename].toString(), "audio_Myclip.flac");
    EXPECT_EQ (doc->getAudioFilePath (true), flac.getFullPathName());
    {
        juce::FlacAudioFormat format;
        // The reader takes over the stream, and the true makes the format delete it as well if no
        // reader can be created, so nothing leaks in either case.
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::FileInputStream (flac), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->bitsPerSample, 24u);
        EXPECT_EQ (reader->numChannels, 2u);
        // The exact length must be kept, since samples added or lost while encoding would shift
        // the sound against the picture.
        EXPECT_EQ (reader->lengthInSamples, 70000);
    }

    // Saving again without a new extraction leaves the soundtrack alone.
    const auto past = juce::Time::getCurrentTime() - juce::RelativeTime::days (1);
    // A time one day back serves as a marker: if the next save writes the file again, the marker
    // is lost.
    flac.setLastModificationTime (past);
    ASSERT_EQ (doc->save(), juce::FileBasedDocument::savedOk);
    // Compared in whole seconds, because a file system may store times more coarsely than
    // milliseconds.
    EXPECT_EQ (flac.getLastModificationTime().toMilliseconds() / 1000, past.toMilliseconds() / 1000);
    EXPECT_EQ (SongDocument::readSongFileMetadata (doc->getFile()).audioFile, flac);
}

TEST (FreedesktopTrashTest, TrashInfoEncodesThePathAndNamesDoNotCollide)
{
    testing_support::TempFolder temp;
    // The trash location is global, so it is pointed into the temporary folder before anything is
    // trashed and reset on the last line. Without this the test would fill the real trash of
    // whoever runs it.
    FreedesktopTrash::setTrashFolderForTesting (temp / "Trash");
    // Months count from 0 in juce::Time, so the 0 here becomes 01 in the date. The space turns
    // into %20 and the # into %23, while the slashes stay as they are.
    const auto info = FreedesktopTrash::makeTrashInfo (juce::File ("/home/u/My Song#1.song"), juce::Time (2026, 0, 2, 3, 4, 5));
    EXPECT_EQ (info, "[Trash Info]\nPath=/home/u/My%20Song%231.song\nDeletionDate=2026-01-02T03:04:05\n");

    // Both rounds trash a file with the same name but different contents, 0 and then 1. The second
    // must be given the name same.2.song and must not overwrite the first.
    for (int i = 0; i < 2; ++i)
    {
        const auto f = temp / "same.song";
        f.replaceWithText (juce::String (i));
        ASSERT_TRUE (FreedesktopTrash::moveToTrash (f));
        EXPECT_FALSE (f.exists());
    }
    EXPECT_EQ ((temp / "Trash/files/same.song").loadFileAsString(), "0");
    EXPECT_EQ ((temp / "Trash/files/same.2.song").loadFileAsString(), "1");
    // The record has to carry the changed name as well, because a trashed file and its record are
    // matched by name.
    EXPECT_TRUE ((temp / "Trash/info/same.2.song.trashinfo").existsAsFile());
    EXPECT_FALSE (FreedesktopTrash::moveToTrash (temp / "never-existed"));
    FreedesktopTrash::setTrashFolderForTesting ({});
}
}
