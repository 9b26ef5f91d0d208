// Measures opening a long playlist the way a start-up opens the active one: reading the file
// (Playlist::load: its lines, the song-folder correction of each entry) and making it active
// (PlaylistsDataModel::openPlaylist: the track information of every entry is asked for). The
// playlists are generated in a temporary folder: song lines relative to the songs folder, the
// first 20,000 of whose songs exist (a whole library of song documents would not fit the disk).
// Target: 1,000,000 lines open in at most 3 s.

#include "BenchSupport.h"

#include "model/practice/Playlist.h"
#include "model/practice/PlaylistsDataModel.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace
{
constexpr int kExistingSongs = 20000;

/** Keeps the model's lines out of the figures. */
class QuietLogger : public juce::Logger
{
    void logMessage (const juce::String&) override {}
};

juce::File writePlaylist (const juce::File& folder, int lines)
{
    std::string text = "# Lyrovant Playlist v1.00\r\n# Name=Long\r\n# Description=\r\n# Duration=0.0\r\n";
    text.reserve ((size_t) lines * 48 + 128);
    for (int i = 0; i < lines; ++i)
        text += "Artist " + std::to_string (i % 500) + "/Song " + std::to_string (i) + ".lvsong/Song " + std::to_string (i) + ".song\r\n";
    auto file = folder.getChildFile ("long" + juce::String (lines) + ".lvpl");
    file.replaceWithData (text.data(), text.size());
    return file;
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    QuietLogger quiet;
    juce::Logger::setCurrentLogger (&quiet);

    const auto folder = juce::File::createTempFile ("playlist-bench");
    const auto songs = folder.getChildFile ("Songs");
    songs.createDirectory();
    // The first 20,000 songs exist, each naming its audio file (not there: its tags are not read).
    for (int i = 0; i < kExistingSongs; ++i)
    {
        const auto song = songs.getChildFile ("Artist " + juce::String (i % 500) + "/Song " + juce::String (i) + ".lvsong/Song "
                                              + juce::String (i) + ".song");
        song.getParentDirectory().createDirectory();
        song.replaceWithText ("<?xml version=\"1.0\"?>\n<SongData songName=\"Song\" audioFilename=\"/nowhere/none.wav\"/>\n");
    }

    std::setvbuf (stdout, nullptr, _IOLBF, 0);
    std::printf ("lyrovant-bench-playlist: opening a generated playlist (target: 1,000,000 lines in <= 3000 ms)\n");
    for (const int lines : { 100000, 1000000 })
    {
        const auto file = writePlaylist (folder, lines);

        PlaylistsDataModel model;
        model.setSongsFolder (songs);
        model.setPlaylistsFolder (folder);

        auto start = std::chrono::steady_clock::now();
        Playlist read (&model);
        const bool ok = read.load (file);
        const double loadMs = bench::msSince (start);

        start = std::chrono::steady_clock::now();
        const bool opened = model.openPlaylist (file);
        const double openMs = bench::msSince (start);
        const int entries = opened ? model.getActivePlaylist()->size() : 0;
        model.setActivePlaylist (nullptr);
        model.shutdown();

        std::printf ("%8d lines: load %8.0f ms (%5.2f us a line)   open and activate %8.0f ms (%5.2f us a line)   %d entries%s\n",
                     lines, loadMs, loadMs * 1000.0 / lines, openMs, openMs * 1000.0 / lines, entries,
                     ok && opened ? "" : "   FAILED TO OPEN");
        file.deleteFile();
    }
    std::printf ("peak resident memory %ld MiB\n", bench::peakResidentKb() / 1024);
    juce::Logger::setCurrentLogger (nullptr);
    folder.deleteRecursively();
    return 0;
}
