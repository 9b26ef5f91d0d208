// Prints the costs of the marker lanes with the software renderer: painting a section lane of
// 2000 markers at 1920 px and a chord lane of 1000 narrow (stacked) chord symbols, one drag step
// among 2000 markers, pasting 200 chords into a lane of 500, re-spelling 1000 chords after a key
// change, one bar-drag preview step on a 600-bar exact grid and the overview strip's background at
// 1920 px; and opening the marker editors, drawing the colour picker's square and opening and
// recolouring the label-colour scheme editor with 200 labels. Median and
// maximum over repeated runs, in milliseconds. Last, the memory of a million markers of each kind
// (chords, sections, notes) in their lanes, each label drawn once, then the whole song in view (its
// time for one picture), measured in a child process
// ("--million chords|sections|notes": that kind alone, in this process, for a heap profiler).
#include "app/DataModelStore.h"
#include "app/Identifiers.h"
#include "model/AudioThumbnailDataModel.h"
#include "model/BeatsDataModel.h"
#include "model/ChordsDataModel.h"
#include "model/MarkerLabelSet.h"
#include "model/NotesDataModel.h"
#include "model/SectionsDataModel.h"
#include "model/TimeSignatureDataModel.h"
#include "model/ViewAreaDataModel.h"
#include "model/WaveformDisplay.h"
#include "model/practice/SongModelsTimeline.h"
#include "model/practice/TransportModel.h"
#include "music/ExactBeatGrid.h"
#include "music/KeyNames.h"
#include "ui/WaveformJuceRenderer.h"
#include "ui/settings/AppLookAndFeel.h"
#include "ui/tracks/BarTrack.h"
#include "ui/tracks/ChordLabelEditor.h"
#include "ui/tracks/ChordMarkerTrack.h"
#include "ui/tracks/ColorPicker.h"
#include "ui/tracks/MarkerEditControl.h"
#include "ui/tracks/MarkerLabelSetEditor.h"
#include "ui/tracks/NotesMarkerTrack.h"
#include "ui/tracks/OverviewWaveformComponent.h"
#include "ui/tracks/SectionMarkerTrack.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1920;

double msSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

void report (const char* what, std::vector<double> ms, double target)
{
    std::sort (ms.begin(), ms.end());
    std::printf ("%-58s median %7.3f ms  max %7.3f ms  (target < %g ms)\n", what, ms[ms.size() / 2], ms.back(), target);
}

std::vector<double> repeat (int n, const std::function<void()>& setUp, const std::function<void()>& run)
{
    std::vector<double> ms;
    for (int i = 0; i < n; ++i)
    {
        if (setUp)
            setUp();
        const auto start = Clock::now();
        run();
        ms.push_back (msSince (start));
    }
    return ms;
}

void appendMarkers (juce::ValueTree& list, int count, double length, const char* const* labels, int numLabels)
{
    for (int i = 0; i < count; ++i)
    {
        juce::ValueTree m (IDs::Marker);
        m.setProperty (IDs::startTime, (float) (i * length / count), nullptr);
        m.setProperty (IDs::endTime, (float) ((i + 1) * length / count), nullptr);
        m.setProperty (IDs::markerText, labels[i % numLabels], nullptr);
        m.setProperty (IDs::markerColor, "ff6a8caf", nullptr);
        m.setProperty (IDs::numBars, 4, nullptr);
        list.appendChild (m, nullptr);
    }
}

juce::ValueTree markers (const juce::Identifier& type, int count, double length, const char* const* labels, int numLabels)
{
    juce::ValueTree list (type);
    appendMarkers (list, count, length, labels, numLabels);
    return list;
}

/** Renders a lane into a software image of its size. */
double paintOnce (juce::Component& lane, juce::Image& image)
{
    juce::Graphics g (image);
    const auto start = Clock::now();
    lane.paintEntireComponent (g, true);
    return msSince (start);
}

struct Song
{
    Song()
    {
        beats.setTimeSignatureDataModel (&timeSigs);
        timeSigs.setBeatsDataModel (&beats);
        store.RegisterDataModel (DataModelStore::nameOf<BeatsDataModel>(), &beats);
    }

    DataModelStore store;
    TimeSignatureDataModel timeSigs;
    BeatsDataModel beats { juce::ValueTree (IDs::Beats) };
    ViewAreaDataModel viewArea { juce::ValueTree (IDs::WaveView) };
};

const char* const kSectionNames[] = { "Intro", "Verse", "Chorus", "Bridge", "Outro" };
const char* const kChordLabels[] = { "A:maj7(9,11)", "D:min7/b3", "G:7(b9)", "E:sus47", "C:maj", "N", "%", "F#:hdim7" };
const char* const kNoteNames[] = { "C4", "E4", "G4", "B4 bend", "D5" };

// A line of /proc/self/status ("VmRSS", "VmHWM") in megabytes.
double statusMegabytes (const std::string& key)
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind (key + ":", 0) == 0)
            return std::stod (line.substr (key.size() + 1)) / 1024.0;
    return 0.0;
}

// A million markers of one kind in their lane: the list as a loaded song holds it, the lane over it,
// then every label drawn once (a thousand 12 px markers per picture, scrolled through the song).
void measureMillionMarkers (const char* kind)
{
    std::ofstream ("/proc/self/clear_refs") << "5"; // the peak starts from here, not from the parent's
    constexpr int kCount = 1000000;
    const double length = kCount * 0.5;
    const double before = statusMegabytes ("VmRSS");
    Song song;
    song.viewArea.totalRange = juce::Range<double> (0.0, length);
    juce::UndoManager undo;
    ChordsDataModel chords;
    NotesDataModel notes { juce::ValueTree (IDs::Markers) };
    std::unique_ptr<MarkerTrack> lane;
    const std::string what (kind);
    if (what == "chords")
    {
        juce::ValueTree tonal (IDs::Tonal);
        tonal.setProperty (IDs::Key, "G", nullptr);
        chords.setChordsState (tonal, nullptr);
        auto list = chords.getChords();
        list.removeAllChildren (nullptr);
        appendMarkers (list, kCount, length, kChordLabels, 8);
        lane = std::make_unique<ChordMarkerTrack> (list, "Chords", &song.viewArea, &song.beats, &chords,
                                                   AppLookAndFeel::chordLaneGroup, "Chord", true);
    }
    else if (what == "sections")
    {
        lane = std::make_unique<SectionMarkerTrack> (markers (IDs::SectionTimings, kCount, length, kSectionNames, 5),
                                                     "Structure", &song.viewArea, &song.beats,
                                                     AppLookAndFeel::sectionLaneGroup, "Section", true);
    }
    else
    {
        notes.setNotesState (markers (IDs::Markers, kCount, length, kNoteNames, 5), &undo);
        lane = std::make_unique<NotesMarkerTrack> (notes.getState(), &notes, "Notes", &song.viewArea, &song.beats,
                                                   AppLookAndFeel::notesLaneGroup, "Note");
    }
    lane->finishSetup();
    constexpr int kLaneWidth = 12000;
    lane->setBounds (0, 0, kLaneWidth, 40);
    lane->setState (lane->getState(), &undo);
    song.viewArea.setVisibleRange ({ 0.0, length / 1000.0 }, nullptr);
    lane->flushPendingLayout();
    const double loaded = statusMegabytes ("VmRSS") - before;

    juce::Image image (juce::Image::RGB, kLaneWidth, 40, true, juce::SoftwareImageType());
    for (int window = 0; window < 1000; ++window)
    {
        song.viewArea.setVisibleRange ({ window * length / 1000.0, (window + 1) * length / 1000.0 }, nullptr);
        lane->flushPendingLayout();
        paintOnce (*lane, image);
    }
    const double peak = statusMegabytes ("VmHWM") - before;
    const int objectsKept = lane->getNumMarkerObjects();
    // The whole song in view: every marker is drawn, most by a marker made for that drawing.
    song.viewArea.setVisibleRange ({ 0.0, length }, nullptr);
    lane->flushPendingLayout();
    const double wholeSongMs = paintOnce (*lane, image);
    const double wholePeak = statusMegabytes ("VmHWM") - before;
    // The same picture with an object kept for every marker (as lanes held them all before).
    lane->setMarkerBudget (2 * kCount);
    paintOnce (*lane, image);
    const double allObjectsMs = paintOnce (*lane, image);
    std::printf ("million %-8s in their lane: %6.0f MB loaded, %6.0f MB peak with every label drawn "
                 "(%.2f KB per marker; target < 2048 MB); %d marker objects kept; whole song in view: "
                 "%.0f ms a picture, %.0f MB peak (%.0f ms with an object for every marker)\n",
                 kind, loaded, peak, peak * 1024.0 / kCount, objectsKept, wholeSongMs, wholePeak, allObjectsMs);
    std::fflush (stdout);
}

// Each kind in a child process of its own, so that each starts from the same heap.
void reportMillionMarkers (const char* kind)
{
    std::fflush (stdout);
    const pid_t child = fork();
    if (child == 0)
    {
        measureMillionMarkers (kind);
        _exit (0);
    }
    int status = 0;
    waitpid (child, &status, 0);
    if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        std::printf ("million %s: the measuring process failed\n", kind);
}

// The section lane: painting 2000 markers, all in view, and a drag step among them.
void benchSectionLane (Song& song, juce::UndoManager& undo, double length)
{
    // Sections: 2000 markers, all in view.
    auto sectionList = markers (IDs::SectionTimings, 2000, length, kSectionNames, 5);
    SectionMarkerTrack sections (sectionList, "Structure", &song.viewArea, &song.beats, AppLookAndFeel::sectionLaneGroup,
                                 "Section", true);
    sections.finishSetup();
    sections.setBounds (0, 0, kWidth, 30);
    sections.setState (sectionList, &undo);
    sections.flushPendingLayout();
    juce::Image sectionImage (juce::Image::RGB, kWidth, 30, true, juce::SoftwareImageType());
    paintOnce (sections, sectionImage);
    std::vector<double> ms;
    for (int i = 0; i < 50; ++i)
        ms.push_back (paintOnce (sections, sectionImage));
    report ("paint: section lane, 2000 markers at 1920 px", ms, 4.0);

    // A drag step among them: a boundary moved a little further each step (one transaction).
    const int boundaryX = (int) sections.timeToX (sections.getMarker (1000)->getStartTime());
    const auto event = [&] (int x)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { (float) x, 15.0f },
                                 juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, &sections, &sections, now, { (float) boundaryX, 15.0f }, now, 1, false);
    };
    sections.mouseDown (event (boundaryX));
    ms.clear();
    for (int i = 1; i <= 40; ++i)
    {
        const auto start = Clock::now();
        sections.mouseDrag (event (boundaryX + (i % 2 == 0 ? 1 : -1) * (i / 4 + 4)));
        ms.push_back (msSince (start));
    }
    sections.mouseUp (event (boundaryX + 4));
    report ("drag step: a boundary among 2000 markers", ms, 2.0);
}

// The chord lane: painting 1000 stacked symbols, and re-spelling them all after a key change.
void benchChordLane (Song& song, juce::UndoManager& undo, ChordsDataModel& chords, double length)
{
    // Chords: 1000 narrow markers drawn stacked, all in view (12 px each: a lane wider than a
    // screen, so that every symbol is drawn).
    juce::ValueTree tonal (IDs::Tonal);
    tonal.setProperty (IDs::Key, "G", nullptr);
    chords.setChordsState (tonal, nullptr);
    auto chordList = chords.getChords();
    chordList.removeAllChildren (nullptr);
    chordList.copyPropertiesAndChildrenFrom (markers (IDs::Chords, 1000, length, kChordLabels, 8), nullptr);
    ChordMarkerTrack chordLane (chordList, "Chords", &song.viewArea, &song.beats, &chords, AppLookAndFeel::chordLaneGroup,
                                "Chord", true);
    chordLane.finishSetup();
    constexpr int kChordLaneWidth = 12000;
    chordLane.setBounds (0, 0, kChordLaneWidth, 40);
    chordLane.setState (chordList, &undo);
    chordLane.flushPendingLayout();
    juce::Image chordImage (juce::Image::RGB, kChordLaneWidth, 40, true, juce::SoftwareImageType());
    paintOnce (chordLane, chordImage);
    std::vector<double> ms;
    for (int i = 0; i < 30; ++i)
        ms.push_back (paintOnce (chordLane, chordImage));
    report ("paint: chord lane, 1000 stacked chord symbols (12 px each)", ms, 6.0);

    // A key change re-spells every chord.
    int key = 0;
    const char* const keys[] = { "E", "Bb", "F#m", "C" };
    report ("key change: re-spelling 1000 chords",
            repeat (20, {}, [&] { chords.getState().setProperty (IDs::Key, keys[key++ % 4], nullptr); }), 20.0);
}

// A lane of 500 contiguous chords over 1000 s, into which chords are pasted; the editors open on it.
std::unique_ptr<ChordMarkerTrack> makePasteLane (Song& song, juce::ValueTree& pasteList, juce::UndoManager& undo)
{
    song.viewArea.totalRange = juce::Range<double> (0.0, 1000.0);
    song.viewArea.setVisibleRange ({ 0.0, 1000.0 }, nullptr);
    auto pasteLane = std::make_unique<ChordMarkerTrack> (pasteList, "Chords", &song.viewArea, &song.beats, nullptr,
                                                         AppLookAndFeel::chordLaneGroup, "Chord", true);
    pasteLane->finishSetup();
    pasteLane->setBounds (0, 0, kWidth, 40);
    pasteLane->setState (pasteList, &undo);
    pasteLane->flushPendingLayout();
    return pasteLane;
}

// Pasting 200 chords into a contiguous lane of 500 (overwriting the span they cover).
void benchPaste (ChordMarkerTrack& pasteLane, juce::UndoManager& undo)
{
    report ("paste: 200 chords into a contiguous lane of 500",
            repeat (10,
                    [&]
                    {
                        pasteLane.deselectAllMarkers();
                        for (int i = 100; i < 300; ++i)
                            pasteLane.selectMarker (pasteLane.getMarker (i));
                        pasteLane.copySelectedMarkers();
                        undo.clearUndoHistory();
                    },
                    [&] { pasteLane.pasteMarkers (500.0f, "Paste", -1.0f, false, false, false); }),
            10.0);
}

// The marker property editor, the chord editor (in a flat key) and the colour picker's square.
void benchEditors (ChordMarkerTrack& pasteLane, ChordsDataModel& chords)
{
    // Editors: the property editor from construction to its first picture, the chord editor
    // parsing and re-spelling in a flat key, the picker's colour square at 300 x 400.
    auto labels = std::make_shared<MarkerLabelSet> (juce::ValueTree ("BenchLabels"));
    for (int i = 0; i < 20; ++i)
        labels->addLabel ("Label " + juce::String (i), juce::Colour::fromHSV ((float) i / 20.0f, 0.6f, 0.9f, 1.0f).toDisplayString (true), false, -1);
    pasteLane.setLabelSet (labels);
    juce::Image editorImage (juce::Image::RGB, 340, 140, true, juce::SoftwareImageType());
    report ("property editor: open to first paint",
            repeat (30, {},
                    [&]
                    {
                        MarkerEditControl control (&pasteLane, 1, true, false, true, labels, nullptr, false);
                        control.setMarkers ({ pasteLane.getMarker (10) }, 0);
                        control.layoutControls();
                        juce::Graphics g (editorImage);
                        control.paintEntireComponent (g, true);
                    }),
            20.0);
    chords.getState().setProperty (IDs::Key, "Bb", nullptr);
    juce::Image chordEditorImage (juce::Image::RGB, 495, 329, true, juce::SoftwareImageType());
    report ("chord editor: open with key re-spelling (Bb major)",
            repeat (30, {},
                    [&]
                    {
                        ChordLabelEditor editor (labels, &chords);
                        juce::Value label (juce::var ("Eb:m7/b3"));
                        editor.getLabelText().referTo (label);
                        juce::Graphics g (chordEditorImage);
                        editor.paintEntireComponent (g, true);
                    }),
            30.0);
    ColorPicker picker (ColorPicker::customFlags, 4, 7);
    picker.setSize (300, 400);
    const auto square = picker.getColourSquare()->getBounds();
    float hue = 0.0f;
    report ("colour square image in a 300 x 400 picker",
            repeat (30, {}, [&] { ColorPicker::renderColourSpace (hue += 0.03f, square.getWidth(), square.getHeight()); }), 5.0);
}

void benchSchemeEditor (ChordMarkerTrack& pasteLane)
{
    // The scheme editor over 200 labels: construction, layout and first picture; then
    // "Generate colors" writing all 200 colours while the editor listens.
    auto bigScheme = std::make_shared<MarkerLabelSet> (juce::ValueTree ("BenchScheme"));
    for (int i = 0; i < 200; ++i)
        bigScheme->addLabel ("<color " + juce::String (i + 1) + ">", "0xFF808080", false, -1);
    juce::Image schemeImage (juce::Image::RGB, 300, 400, true, juce::SoftwareImageType());
    report ("scheme editor: 200 labels, open to first paint",
            repeat (30, {},
                    [&]
                    {
                        MarkerLabelSetEditor editor (bigScheme, &pasteLane);
                        editor.setBounds (0, 0, 300, 400);
                        juce::Graphics g (schemeImage);
                        editor.paintEntireComponent (g, true);
                    }),
            50.0);
    {
        MarkerLabelSetEditor editor (bigScheme, &pasteLane);
        editor.setBounds (0, 0, 300, 400);
        report ("scheme editor: \"Generate colors\" on 200 labels",
                repeat (30, {}, [&] { editor.handleMenuResult (MarkerLabelSetEditor::generateId); }), 5.0);
    }
}

void benchBarDrag()
{
    // A bar-drag preview step: 600 bars of 4 beats at 120 BPM, Shift-dragging one bar line in
    // "Edit bar times"; each step is one pointer move plus the queued re-layout it triggers.
    Song song;
    constexpr int kBars = 600;
    const double length = kBars * 2.0;
    std::vector<double> beatTimes;
    for (int i = 0; i < kBars * 4 + 8; ++i)
        beatTimes.push_back (i * 0.5);
    std::vector<uint32_t> starts;
    for (int b = 0; b <= kBars; ++b)
        starts.push_back ((uint32_t) b * 4);
    const auto times = ExactBeatTimes::create (beatTimes, 0, beatTimes.size());
    const auto grid = ExactBeatGrid::create (times, starts, std::vector<BarMeter> ((size_t) kBars, { 4, 4, 0 }));
    juce::UndoManager undo;
    juce::ValueTree beatsTree (IDs::Beats);
    beatsTree.setProperty (IDs::audioLength, length, nullptr);
    song.beats.attachSongState (beatsTree, juce::ValueTree (IDs::TimeSigs), &undo);
    song.beats.setExactGrid (grid, nullptr);
    song.viewArea.totalRange = juce::Range<double> (0.0, length);
    song.viewArea.setVisibleRange ({ 0.0, 100.0 }, nullptr); // 19.2 px per second
    SongModelsTimeline timeline;
    TransportModel transport { juce::ValueTree (IDs::Transport), timeline };
    BarTrack bars (&song.viewArea, &transport, &song.beats);
    bars.setBounds (0, 0, kWidth, 35);
    bars.setUndoManager (&undo);
    bars.setBarEditMode (true);
    const int barX = (int) bars.timeToX (20.0); // bar 10
    const auto event = [&] (int x, int buttons)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { (float) x, 25.0f },
                                 juce::ModifierKeys (buttons | juce::ModifierKeys::shiftModifier), 0.0f, 0.0f, 0.0f,
                                 0.0f, 0.0f, &bars, &bars, now, { (float) barX, 25.0f }, now, 1, false);
    };
    bars.mouseMove (event (barX, 0));
    bars.mouseDown (event (barX, juce::ModifierKeys::leftButtonModifier));
    std::vector<double> ms;
    for (int i = 1; i <= 60; ++i)
    {
        const auto start = Clock::now();
        bars.mouseDrag (event (barX + (i % 8) + 1, juce::ModifierKeys::leftButtonModifier));
        bars.applyPendingBarDragStep();
        ms.push_back (msSince (start));
    }
    const bool previewed = bars.isBarHovered() && song.beats.getBeatTimings()->entries[10].time != 20.0f;
    bars.mouseUp (event (barX + 5, juce::ModifierKeys::leftButtonModifier));
    report ("bar-drag preview step: 600-bar exact grid", ms, 5.0);
    if (! previewed)
        std::printf ("  (the drag did not preview: the figure above measures nothing)\n");
}

void benchOverview()
{
    // The overview strip's background (everything but the playhead) at 1920 px: the whole
    // song's waveform, 40 sections and the loop band, rendered again after each change.
    JuceWaveformRenderer::installAsDefault();
    Song song;
    const double length = 240.0;
    const int rate = 44100;
    song.viewArea.totalRange = juce::Range<double> (0.0, length);
    song.viewArea.setVisibleRange ({ 0.0, 30.0 }, nullptr);
    auto display = std::make_shared<WaveformDisplay> (256, (int) (length * rate), rate, 2, true);
    juce::AudioBuffer<float> block (2, rate);
    juce::Random random (1);
    for (int second = 0; second < (int) length; ++second)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < rate; ++i)
                block.setSample (c, i, (random.nextFloat() * 2.0f - 1.0f) * (0.2f + 0.6f * (float) ((second / 8) % 3) / 2.0f));
        display->addBlock (block, 0, rate);
    }
    AudioThumbnailDataModel thumbnails { juce::ValueTree (IDs::AudioThumbnails) };
    thumbnails.setSmallThumbnail (display);
    SectionsDataModel sectionsModel;
    sectionsModel.getSectionTimings().copyPropertiesAndChildrenFrom (
        markers (IDs::SectionTimings, 40, length, kSectionNames, 5), nullptr);
    SongModelsTimeline timeline;
    TransportModel transport { juce::ValueTree (IDs::Transport), timeline };
    transport.setLoopRegion ({ 60.0f, 90.0f }, nullptr);
    transport.setLooping (true, nullptr);
    OverviewWaveformComponent overview (&transport, &sectionsModel, &song.viewArea, &song.beats, &thumbnails, nullptr);
    overview.setBounds (0, 0, kWidth, 40);
    juce::Image image (juce::Image::RGB, kWidth, 40, true, juce::SoftwareImageType());
    paintOnce (overview, image);
    std::vector<double> ms;
    for (int i = 0; i < 40; ++i)
    {
        // A change that invalidates the cached background, as a loop or option change does.
        overview.setShowWaveform (false);
        overview.setShowWaveform (true);
        ms.push_back (paintOnce (overview, image));
    }
    report ("overview background: waveform, 40 sections, loop at 1920 px", ms, 10.0);
    std::vector<double> cached;
    for (int i = 0; i < 40; ++i)
        cached.push_back (paintOnce (overview, image));
    report ("overview repaint from the cached background", cached, 10.0);
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    initKeySpellingMap();
    AppLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    // "--million KIND": only that kind's memory, in this process (for a heap profiler).
    if (argc == 3 && std::string (argv[1]) == "--million")
    {
        measureMillionMarkers (argv[2]);
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        return 0;
    }
    {
        Song song;
        const double length = 4000.0;
        song.viewArea.totalRange = juce::Range<double> (0.0, length);
        song.viewArea.setVisibleRange ({ 0.0, length }, nullptr);
        juce::UndoManager undo;
        benchSectionLane (song, undo, length);
        ChordsDataModel chords;
        benchChordLane (song, undo, chords, length);
        auto pasteList = markers (IDs::Chords, 500, 1000.0, kChordLabels, 8);
        const auto pasteLane = makePasteLane (song, pasteList, undo);
        benchPaste (*pasteLane, undo);
        benchEditors (*pasteLane, chords);
        benchSchemeEditor (*pasteLane);
    }
    benchBarDrag();
    benchOverview();
    for (const char* kind : { "chords", "sections", "notes" })
        reportMillionMarkers (kind);
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return 0;
}
