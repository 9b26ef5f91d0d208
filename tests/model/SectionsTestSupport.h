/*
 * Supplies what the section tests share: builders for marker, level and hierarchy trees, readers
 * that turn a list into plain texts or starts, a log capture, a counting listener, and a fixture
 * around the registered models. SetUp connects the model to the length fields, label scheme and
 * listener; a test then installs bars if it needs them and loads a tree. The builders use no undo
 * manager, so preparing data adds no undo steps.
 */
#pragma once

#include "app/DefaultLabelSets.h"
#include "app/Identifiers.h"
#include "model/MarkerLabelSets.h"
#include "model/SectionsDataModel.h"
#include "support/RegisteredModels.h"

#include <gtest/gtest.h>

namespace sections_test
{
/** Collects log lines while it is the current logger. */
class LogCapture : public juce::Logger
{
public:
    LogCapture() { juce::Logger::setCurrentLogger (this); }
    /* JUCE does not own the current logger, so the pointer must be cleared before this object goes
       away. */
    ~LogCapture() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& message) override { lines.add (message); }
    juce::StringArray lines;
};

/* Counts the calls and keeps the last tree of each kind. The trees are handles, so comparing them
   with the model's lists tests for the same node. */
struct RecordingListener : SectionsDataModel::Listener
{
    int sections = 0, markers = 0, subSections = 0, hierarchies = 0;
    juce::ValueTree lastMarker, lastSections, lastSubSections;
    void sectionsChanged (juce::ValueTree list, juce::UndoManager*) override { ++sections; lastSections = list; }
    void sectionMarkerChanged (juce::ValueTree marker) override { ++markers; lastMarker = marker; }
    void subSectionsChanged (juce::ValueTree list, juce::UndoManager*) override { ++subSections; lastSubSections = list; }
    void sectionHierarchyChanged (juce::ValueTree, juce::UndoManager*) override { ++hierarchies; }
};

inline juce::ValueTree marker (float start, float end, const juce::String& text, const juce::String& colour = {})
{
    juce::ValueTree m (IDs::Marker);
    m.setProperty (IDs::startTime, start, nullptr);
    m.setProperty (IDs::endTime, end, nullptr);
    m.setProperty (IDs::markerText, text, nullptr);
    /* Without a colour the property is left out entirely, not set to an empty text. */
    if (colour.isNotEmpty())
        m.setProperty (IDs::markerColor, colour, nullptr);
    return m;
}

/** A timings list with sections starting at the given times, labelled by `labels`. */
inline juce::ValueTree list (const juce::Identifier& type, std::initializer_list<float> starts,
                             const juce::StringArray& labels, float end = 40.0f)
{
    juce::ValueTree t (type);
    std::vector<float> s (starts);
    /* Sections are joined: each ends where the next starts, and the last ends at `end`. Starts 0
       and 5 give 0 to 5 and 5 to 40. */
    for (size_t i = 0; i < s.size(); ++i)
        t.appendChild (marker (s[i], i + 1 < s.size() ? s[i + 1] : end, labels[(int) i]), nullptr);
    return t;
}

/* Takes the texts as they are, times split by commas and labels by bars, so tests can also build
   malformed levels. No Colors text is set. */
inline juce::ValueTree level (int id, const juce::String& times, const juce::String& labels)
{
    juce::ValueTree l (IDs::Level);
    l.setProperty (IDs::Id, id, nullptr);
    l.setProperty (IDs::Times, times, nullptr);
    l.setProperty (IDs::Labels, labels, nullptr);
    return l;
}

inline juce::ValueTree hierarchyOf (std::initializer_list<juce::ValueTree> levels)
{
    juce::ValueTree h (IDs::Hierarchy);
    /* Appends the given nodes themselves, not copies, so a level can go into one hierarchy only. */
    for (const auto& l : levels)
        h.appendChild (l, nullptr);
    return h;
}

inline juce::StringArray textsOf (const juce::ValueTree& timings)
{
    juce::StringArray texts;
    for (const auto& m : timings)
        texts.add (m[IDs::markerText].toString());
    return texts;
}

inline std::vector<float> startsOf (const juce::ValueTree& timings)
{
    std::vector<float> starts;
    for (const auto& m : timings)
        starts.push_back ((float) m[IDs::startTime]);
    return starts;
}

/** The program's registered models: the beats with bar lines every barSeconds up to 40 s, the
    sections bound to them and to the default section label scheme, and the song length taken
    from `totalEnd`. */
class SectionsFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sections.init();
        /* The callbacks read the fields at each call, so a test can change the lengths after
           SetUp. */
        sections.setLengthSources ([this] { return totalEnd; }, [this] { return audioLength; });

        auto xml = juce::parseXML (DefaultLabelSets::getXmlText());
        ASSERT_NE (xml, nullptr);
        /* A fatal failure here ends SetUp, and GoogleTest then skips the test body. */
        ASSERT_TRUE (labelSets.load (juce::ValueTree::fromXml (*xml)));
        sections.setSectionLabelSet (labelSets.sectionLabelSet);
        /* Added last, so counting starts after the set-up; a later load is counted. */
        sections.addListener (&listener);
    }

    /* The listener is destroyed before the models, being declared after them, so it has to be
       removed here. */
    void TearDown() override { sections.removeListener (&listener); }

    void installBars (float barSeconds, float until = 42.0f)
    {
        std::vector<BarBeatEntry> entries;
        int bar = 0;
        /* Makes one entry per bar, numbered from 0; 2-second bars give 22 entries, from 0 to 42 s.
           barSeconds must be above 0, or the loop would not end. */
        for (float t = 0.0f; t <= until; t += barSeconds)
            entries.push_back ({ t, bar++, 1, 0 });
        beats.setAudioLength (40.0);
        beats.setBeatTimings (std::make_shared<const BeatTimings> (entries), false, nullptr, true);
    }

    /** Loads a "Sections" tree as a song document would. */
    juce::ValueTree load (juce::ValueTree sectionsTree)
    {
        sections.setSectionsState (sectionsTree, nullptr);
        return sectionsTree;
    }

    /* Must stay ahead of the two references below, which are bound to its members in order of
       declaration. */
    testing_support::RegisteredModels models;
    BeatsDataModel& beats = models.beats;
    SectionsDataModel& sections = models.sections;
    MarkerLabelSets labelSets;
    RecordingListener listener;
    /* Both match the default end of list(), so the last section ends at the song length. */
    double totalEnd = 40.0, audioLength = 40.0;
};
}
