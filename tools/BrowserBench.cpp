// Prints the costs of the playlists: loading and saving a playlist file of 5,000 songs, and one
// frame of the playlist panel scrolling through 1,000 rows (software renderer, rows with their
// track information read). Median and maximum over repeated runs, in milliseconds.
#include "app/AppDataModels.h"
#include "app/DataModelStore.h"
#include "model/practice/PlaylistsDataModel.h"
#include "ui/browser/PlaylistComponent.h"
#include "ui/settings/AppLookAndFeel.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double msSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

void report (const char* what, std::vector<double> ms, double target)
{
    std::sort (ms.begin(), ms.end());
    std::printf ("%-52s median %8.3f ms  max %8.3f ms  (target < %g ms)\n", what, ms[ms.size() / 2], ms.back(), target);
}

std::vector<double> repeat (int n, const std::function<void()>& run)
{
    std::vector<double> ms;
    for (int i = 0; i < n; ++i)
    {
        const auto start = Clock::now();
        run();
        ms.push_back (msSince (start));
    }
    return ms;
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
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    AppLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    const auto root = juce::File::createTempFile ("lyrovant-bench-browser");
    root.createDirectory();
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
        report ("load a 5,000-song playlist", repeat (20, [&] { Playlist p (&playlists); p.load (big); }), 100.0);
        Playlist loaded (&playlists);
        loaded.load (big);
        report ("save a 5,000-song playlist", repeat (20, [&] { loaded.save(); }), 100.0);

        // A 1,000-row panel whose rows all have their track information.
        const auto audio = root.getChildFile ("tone.wav");
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (audio), 44100, 1, 16, {}, 0));
            juce::AudioBuffer<float> buffer (1, 44100);
            buffer.clear();
            writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        }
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
        report ("one frame of the panel scrolling 1,000 rows", repeat (200, [&]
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
