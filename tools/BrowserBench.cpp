// Prints the costs of the song browser and the playlists: the folder cache's scan of generated
// trees (10,000 files in 1,000 folders, 50,000 in 5,000), a search per keystroke over the whole
// tree, the listing and natural sort of a 5,000-entry folder, the longest message-thread stall
// while a scan runs, the track information of 1,000 tagged files with 500 KB covers, loading and saving
// a playlist file of 5,000 songs, adding a folder of 1,000 audio files to a playlist (each gets its
// song document), and one frame of the playlist panel scrolling through 1,000 rows (software
// renderer, rows with their track information read). Median and maximum over repeated runs, in
// milliseconds.
#include "BenchSupport.h"

#include "app/CoreServices.h"
#include "app/DataModelStore.h"
#include "app/ProgressMonitoredThreadPool.h"
#include "model/practice/PlaylistsDataModel.h"
#include "services/AppDataModels.h"
#include "services/DirectoryCache.h"
#include "ui/browser/DirectoryList_Searchable.h"
#include "ui/browser/PlaylistComponent.h"
#include "ui/browser/PlaylistMenuHelpers.h"
#include "ui/settings/AppLookAndFeel.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

std::vector<double> repeat (int n, const std::function<void()>& run)
{
    std::vector<double> ms;
    for (int i = 0; i < n; ++i)
    {
        const auto start = Clock::now();
        run();
        ms.push_back (bench::msSince (start));
    }
    return ms;
}

/** A tree of `folders` folders (ten per parent, up to three deep) holding `files` audio files
    named like songs, evenly spread. */
void writeTree (const juce::File& root, int folders, int files)
{
    std::vector<juce::File> made;
    for (int i = 0; i < folders; ++i)
    {
        auto folder = root.getChildFile ("Artist " + juce::String (i / 100)).getChildFile ("Album " + juce::String (i / 10))
                          .getChildFile ("Disc " + juce::String (i));
        folder.createDirectory();
        made.push_back (folder);
    }
    const char* words[] = { "blue", "moon", "river", "night", "song", "fire", "rain", "road" };
    for (int i = 0; i < files; ++i)
        made[(size_t) (i % folders)].getChildFile (juce::String (words[i % 8]) + " " + words[(i / 8) % 8] + " " + juce::String (i) + ".mp3")
            .create();
}

void benchFolderCache (const juce::File& root)
{
    struct Tree
    {
        int folders, files;
        double target;
    };
    for (const auto& tree : { Tree { 1000, 10000, 1500.0 }, Tree { 5000, 50000, 5000.0 } })
    {
        const auto folder = root.getChildFile ("tree" + juce::String (tree.files));
        writeTree (folder, tree.folders, tree.files);
        DirectoryCache cache (folder, DirectoryCache::audioFilePattern());
        const auto label = "cache scan, " + juce::String (tree.files) + " files in " + juce::String (tree.folders) + " folders";
        bench::reportTimes (label.toRawUTF8(), repeat (5, [&] { cache.PrepareToProcess(); }), tree.target);

        // Typing "blue moon" one key at a time over the whole tree.
        const std::string typed = "blue moon";
        std::vector<double> perKey;
        size_t found = 0;
        for (int run = 0; run < 5; ++run)
            for (size_t n = 1; n <= typed.size(); ++n)
                perKey.push_back (repeat (1, [&] { found = cache.findFiles (typed.substr (0, n), cache.getFolderRange (folder)).size(); })[0]);
        const auto keyLabel = "search per keystroke, " + juce::String (tree.files) + " files";
        bench::reportTimes (keyLabel.toRawUTF8(), perKey, tree.files > 10000 ? 50.0 : 10.0);
        juce::ignoreUnused (found);
    }
}

void benchListing (const juce::File& root)
{
    const auto folder = root.getChildFile ("flat");
    folder.createDirectory();
    for (int i = 0; i < 5000; ++i)
        folder.getChildFile ("Track " + juce::String ((i * 7919) % 5000) + (i % 10 == 0 ? "" : ".mp3")).create();
    const std::regex filter (R"(\.(?:mp3|wav))", std::regex::ECMAScript | std::regex::icase);
    DirectoryList_Searchable list (folder, filter);
    bench::reportTimes ("listing and natural sort of a 5,000-entry folder", repeat (10, [&] { list.refresh(); }), 150.0);
}

/** The longest gap between two message-thread callbacks while a list's scan of the tree runs. */
void benchScanStall (const juce::File& root)
{
    ProgressMonitoredThreadPool pool;
    coreServices().jobPool = &pool;
    const auto folder = root.getChildFile ("tree50000");
    DirectoryList_Searchable list (folder, DirectoryCache::audioFilePattern());
    double longest = 0.0;
    auto last = Clock::now();
    list.setSearchText ("moon");
    while (list.isCaching())
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        longest = std::max (longest, bench::msSince (last));
        last = Clock::now();
    }
    bench::reportTimes ("longest message-thread stall during a 50,000-file scan", { longest }, 50.0);
    coreServices().jobPool = nullptr;
}

/** Tagged MP3 files with a 500 KB cover each, made with lame. */
std::vector<juce::File> writeTaggedFiles (const juce::File& root, const juce::File& wav, int count)
{
    const auto cover = root.getChildFile ("cover.jpg");
    {
        juce::Image image (juce::Image::RGB, 580, 580, false);
        juce::Random random (3);
        for (int y = 0; y < 580; ++y)
            for (int x = 0; x < 580; ++x)
                image.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt()).withAlpha (1.0f));
        juce::JPEGImageFormat jpeg;
        jpeg.setQuality (1.0f);
        juce::FileOutputStream out (cover);
        jpeg.writeImageToStream (image, out);
    }
    const auto first = root.getChildFile ("tagged0.mp3");
    juce::ChildProcess lame;
    lame.start (juce::StringArray { "lame", "--quiet", "--tt", "Title", "--ta", "Artist", "--tl", "Album", "--ti",
                                    cover.getFullPathName(), wav.getFullPathName(), first.getFullPathName() });
    lame.waitForProcessToFinish (60000);
    std::vector<juce::File> files;
    for (int i = 0; i < count; ++i)
    {
        const auto copy = root.getChildFile ("tagged" + juce::String (i) + ".mp3");
        if (i > 0)
            first.copyFileTo (copy);
        files.push_back (copy);
    }
    return files;
}

/** A playlist file of count songs (song documents, each pointing at the one audio file). */
juce::File writePlaylist (const juce::File& folder, const juce::File& songs, int count, const juce::File& audio)
{
    juce::String text = "# Lyrovant Playlist v1.00\r\n# Name=Bench\r\n# Description=\r\n# Duration=0.0\r\n";
    for (int i = 0; i < count; ++i)
    {
        const auto name = "Song" + juce::String (i).paddedLeft ('0', 5);
        const auto song = songs.getChildFile (name + ".lvsong").getChildFile (name + ".song");
        if (audio != juce::File())
        {
            song.getParentDirectory().createDirectory();
            song.replaceWithText ("<SongData version=\"5.2.00\" audioFilename=\"" + audio.getFullPathName() + "\" songName=\"" + name
                                  + "\" artistNameMeta=\"Artist\" albumNameMeta=\"Album\"/>\n");
        }
        text << name << ".lvsong/" << name << ".song\r\n";
    }
    const auto file = folder.getChildFile ("bench" + juce::String (count) + ".lvpl");
    file.replaceWithText (text);
    return file;
}

/** "Add a folder" of 1,000 audio files to a new playlist: a song document is written for each,
    and the playlist once. Three runs, each on a fresh folder (a second run would find the song
    documents the first wrote). */
void benchAddingFiles (PlaylistsDataModel& playlists, const juce::File& root, const juce::File& audio)
{
    constexpr int count = 1000;
    std::vector<double> ms;
    for (int run = 0; run < 3; ++run)
    {
        const auto folder = root.getChildFile ("adding" + juce::String (run));
        folder.createDirectory();
        for (int i = 0; i < count; ++i)
            audio.copyFileTo (folder.getChildFile ("Take " + juce::String (i) + ".wav"));
        const auto file = root.getChildFile ("adding" + juce::String (run) + ".lvpl");
        if (! playlists.createPlaylistFile (file, "Adding", {}))
        {
            std::printf ("adding files: the playlist could not be created\n");
            return;
        }
        auto playlist = playlists.getPlaylist (file);
        const auto start = Clock::now();
        const auto result = PlaylistMenuHelpers::addFilesToPlaylist ({ folder }, playlist, false, false);
        ms.push_back (bench::msSince (start));
        if (result.added != count || ! result.saved)
            std::printf ("adding files: %d of %d added, %d failed, saved %d\n", result.added, count, result.failed.size(), (int) result.saved);
    }
    bench::reportTimes ("adding 1,000 audio files with their song documents", ms, 5000.0);
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    AppLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    const auto root = juce::File::createTempFile ("lyrovant-bench-browser");
    root.createDirectory();
    // The song documents made while adding files go to the default song folder below the home
    // folder: keep them inside the bench's own folder.
    setenv ("HOME", root.getFullPathName().toRawUTF8(), 1);
    benchFolderCache (root);
    benchListing (root);
    benchScanStall (root);
    {
        DataModelStore store;
        AppDataModels models;
        models.registerIn (store);
        auto& playlists = models.playlists;
        const auto songs = root.getChildFile ("Songs");
        songs.createDirectory();
        playlists.setSongsFolder (songs);
        playlists.initialise();

        // Load and save of 5,000 songs (the song files need not exist for the file's own cost).
        const auto big = writePlaylist (root, songs, 5000, {});
        bench::reportTimes ("load a 5,000-song playlist", repeat (20, [&] { Playlist p (&playlists); p.load (big); }), 100.0);
        Playlist loaded (&playlists);
        loaded.load (big);
        bench::reportTimes ("save a 5,000-song playlist", repeat (20, [&] { loaded.save(); }), 100.0);

        // A 1,000-row panel whose rows all have their track information.
        const auto audio = root.getChildFile ("tone.wav");
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (audio), 44100, 1, 16, {}, 0));
            juce::AudioBuffer<float> buffer (1, 44100);
            buffer.clear();
            writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        }
        // Track information of tagged files with 500 KB covers (tags, cover, thumbnail, colours).
        {
            constexpr int count = 1000;
            const auto tagged = writeTaggedFiles (root, audio, count);
            std::printf ("(each tagged file: %lld bytes)\n", (long long) tagged.front().getSize());
            int done = 0;
            const auto start = Clock::now();
            for (const auto& f : tagged)
                playlists.getTrackInfo (f.getFullPathName(), nullptr, [&done] (std::shared_ptr<MusicTrackInfo>) { ++done; });
            while (done < count && bench::msSince (start) < 120000.0)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            const double ms = bench::msSince (start);
            std::printf ("%-52s %8.1f ms for %d files  (target < 10000 ms for %d)\n",
                         "track info of tagged files with covers", ms, done, count);
        }

        benchAddingFiles (playlists, root, audio);

        const auto thousand = writePlaylist (root, songs, 1000, audio);
        playlists.openPlaylist (thousand);
        const auto deadline = Clock::now() + std::chrono::seconds (20);
        while (playlists.getActivePlaylist()->getLoadedInfoCount() < 1000 && Clock::now() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

        PlaylistComponent panel;
        panel.setBounds (0, 0, 300, 900);
        auto& list = panel.getList();
        juce::Image frame (juce::Image::ARGB, 300, 900, true, juce::SoftwareImageType());
        int position = 0;
        bench::reportTimes ("one frame of the panel scrolling 1,000 rows", repeat (200, [&]
        {
            position = (position + 15) % (60 * 990);
            list.getViewport()->setViewPosition (0, position);
            juce::Graphics g (frame);
            panel.paintEntireComponent (g, true);
        }), 16.0);
        playlists.shutdown();
    }
    root.deleteRecursively();
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return 0;
}
