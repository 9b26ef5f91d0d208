// Prints the costs of the lyrics features: reading a song file's tags with a 500 KB cover, laying
// out 300 lyric lines with section headings, and one frame of the karaoke window while it scrolls
// (software renderer, 400 x 500 with its header). Median and maximum over repeated runs, in
// milliseconds.
#include "BenchSupport.h"
#include "ExportsBench.h"
#include "app/DataModelStore.h"
#include "app/Identifiers.h"
#include "model/TrackInfoTags.h"
#include "services/AppDataModels.h"
#include "ui/lyrics/KaraokeWindow.h"
#include "ui/lyrics/LyricComponent.h"
#include "ui/settings/AppLookAndFeel.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/wavfile.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
using bench::msSince;

// Takes the samples by value so they can be moved on to the shared reporter while the caller's
// vector stays intact. The target is in milliseconds, like the samples.
void report (const char* what, std::vector<double> ms, double target) { bench::reportTimes (what, std::move (ms), target); }

/** A 3-second WAV with an ID3v2 tag whose picture is bytes long. */
juce::File taggedSong (const juce::File& folder, int bytes)
{
    const auto file = folder.getChildFile ("tagged.wav");
    {
        // The inner block ends the writer's life before TagLib opens the same path: destroying the
        // writer completes the WAV header and closes the stream.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::OutputStream> out (file.createOutputStream());
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), 44100.0, 2, 16, {}, 0));
        // The writer now owns the stream and deletes it, so the unique_ptr has to let go or it
        // would be deleted twice.
        out.release();
        juce::AudioBuffer<float> silence (2, 44100 * 3);
        silence.clear();
        writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples());
    }
    TagLib::RIFF::WAV::File tagged (file.getFullPathName().toRawUTF8());
    auto* tag = tagged.ID3v2Tag();
    tag->setTitle ("Bench Song");
    tag->setArtist ("Bench Band");
    tag->setAlbum ("Bench Album");
    auto* frame = new TagLib::ID3v2::AttachedPictureFrame();
    frame->setMimeType ("image/jpeg");
    frame->setType (TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    // A fixed seed gives the same picture bytes on every run, so timings of different runs compare
    // like with like. The bytes are noise labelled as JPEG, not a decodable image.
    juce::Random random (7);
    TagLib::ByteVector picture ((unsigned int) bytes, 0);
    for (unsigned int i = 0; i < picture.size(); ++i)
        picture[(int) i] = (char) random.nextInt (256);
    frame->setPicture (picture);
    // The tag takes ownership of the frame, which is why it is created with a plain new and not
    // deleted here.
    tag->addFrame (frame);
    tagged.save();
    return file;
}

// Line i lasts from 2i to 2i + 2 seconds, so lines follow each other without gaps: 300 lines fill
// 0 to 600 s.
juce::ValueTree lyricLines (int count)
{
    juce::ValueTree lyric (IDs::Lyric);
    for (int i = 0; i < count; ++i)
    {
        juce::ValueTree line (IDs::Marker);
        line.setProperty (IDs::startTime, i * 2.0, nullptr);
        line.setProperty (IDs::endTime, i * 2.0 + 2.0, nullptr);
        line.setProperty (IDs::markerText, "Line " + juce::String (i) + (i % 5 == 0 ? " that is long enough to wrap onto a second row in the view"
                                                                                  : " of the song"),
                          nullptr);
        line.setProperty (IDs::markerColor, juce::Colour::fromHSV ((float) (i % 12) / 12.0f, 0.6f, 0.9f, 1.0f).toString(), nullptr);
        lyric.appendChild (line, nullptr);
    }
    return lyric;
}

// Each section ends where the next starts. With 30 sections of 20 s the list spans the same 600 s
// as the 300 lyric lines, ten lines to a section.
juce::ValueTree sectionList (int count, double every)
{
    juce::ValueTree list (IDs::SectionTimings);
    for (int i = 0; i < count; ++i)
    {
        juce::ValueTree marker (IDs::Marker);
        marker.setProperty (IDs::startTime, i * every, nullptr);
        marker.setProperty (IDs::endTime, (i + 1) * every, nullptr);
        marker.setProperty (IDs::markerText, i % 2 == 0 ? "Verse" : "Chorus", nullptr);
        marker.setProperty (IDs::markerColor, "ff88b04b", nullptr);
        list.appendChild (marker, nullptr);
    }
    return list;
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI gui;
    AppLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    {
        // Locals are destroyed in reverse order, so the window declared further down goes before
        // the models it was built on.
        DataModelStore store;
        AppDataModels models;
        models.registerIn (store);
        juce::UndoManager undo;

        const auto folder = juce::File::createTempFile ("lyrovant-bench-lyrics");
        folder.createDirectory();
        const auto song = taggedSong (folder, 500 * 1024);
        std::vector<double> tagMs;
        for (int i = 0; i < 50; ++i)
        {
            // A fresh object for each pass, made before the clock starts, keeps earlier results
            // and construction out of the measurement.
            TrackTags tags;
            const auto start = Clock::now();
            readTrackInfoTags (song.getFullPathName().toStdString(), tags, true, false);
            tagMs.push_back (msSince (start));
        }
        report ("tag read with a 500 KB cover", tagMs, 5);

        models.lyrics.setLyricState (lyricLines (300), &undo);
        models.sections.replaceSectionTimings (sectionList (30, 20.0), nullptr);
        juce::StringArray texts;
        for (const auto& line : models.lyrics.getState())
            texts.add (line[IDs::markerText].toString());
        const std::vector<juce::Colour> colours ((size_t) texts.size(), juce::Colours::white);

        std::vector<double> layoutMs;
        for (int i = 0; i < 20; ++i)
        {
            // A new view each time means no pass can reuse the layout of the one before; creating
            // and sizing it stay untimed.
            LyricComponent view;
            view.setSize (400, 600);
            const auto start = Clock::now();
            view.setLyricLines (texts, colours);
            // The result is dropped on purpose: the call sits inside the timed span so that the
            // cost of the headings counts too.
            view.getHeadings();
            layoutMs.push_back (msSince (start));
        }
        report ("layout of 300 lyric lines with 30 headings", layoutMs, 30);

        KaraokeWindow window (models.lyrics, "LyBench", { 16, 24, 36 }, true, 36, KaraokeWindow::coverArt);
        window.setSize (400, 500);
        window.setUseLyricColours (true, false);
        // The software image type makes the painting go through JUCE's own renderer instead of a
        // native one.
        juce::Image frame (juce::Image::ARGB, 400, 500, true, juce::SoftwareImageType());
        std::vector<double> frameMs;
        for (int i = 0; i < 600; ++i)
        {
            if (i % 12 == 0)
                window.currentLineChanged ((i / 12) % 300);
            // Runs the message loop for about 2 ms so that pending messages and timer callbacks
            // are delivered between frames. This happens before the clock starts, so only painting
            // is timed.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
            juce::Graphics g (frame);
            const auto start = Clock::now();
            window.paintEntireComponent (g, true);
            frameMs.push_back (msSince (start));
        }
        report ("karaoke frame while scrolling (400 x 500)", frameMs, 4);
        folder.deleteRecursively();
    }
    // The default must be cleared before lookAndFeel is destroyed on return, and after the block
    // above has destroyed the components that use it.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return benchExports();
}
