// Prints chord labels the naming library builds, with what the library reads from them, so that
// an independent chord-label parser can check them (chord_labels_mir_eval_test.py).
// One line per label: label, root pitch class, bass semitones, template pitch classes, voicing.

#include "analysis/chords/ChordRecognizer.h"
#include "analysis/chords/GmmClassifier.h"
#include "analysis/chords/SimplifyChords.h"
#include "analysis/chords/TemplateChordModels.h"
#include "music/ChordLabels.h"
#include "music/ChordVoicing.h"

#include <iostream>
#include <string>
#include <vector>

namespace
{
// The long-form qualities of the template table that the common chord-label vocabulary shares.
const char* const kQualities[] = { "",     "maj",  "min",   "aug",   "dim",   "sus4",  "sus2",    "7",    "9",
                                   "11",   "13",   "maj7",  "maj9",  "maj13", "min7",  "min9",    "min11", "min13",
                                   "maj6", "min6", "dim7",  "hdim7", "1",     "5",     "minmaj7" };
const char* const kBasses[] = { "1", "3", "b3", "5", "b7", "7", "2", "b6" };
const std::vector<std::vector<std::string>> kExtensionLists { { "b9" }, { "9", "*5" }, { "#11" }, { "b13" }, { "*3" } };

template <typename Flags>
std::string joined (const Flags& flags)
{
    std::string text;
    for (size_t i = 0; i < flags.size(); ++i)
        if (flags[i])
            text += (text.empty() ? "" : ",") + std::to_string (i);
    return text;
}

std::string joined (const std::vector<int>& values)
{
    std::string text;
    for (const int v : values)
        text += (text.empty() ? "" : ",") + std::to_string (v);
    return text;
}

void print (const std::string& label)
{
    int root = -1, bass = -1;
    std::string quality;
    ChordQualityTemplate pitchClasses;
    parseChordLabel (label, root, quality, bass, pitchClasses);
    std::vector<int> notes;
    chordSymbolToMidiNotes (label, notes);
    std::cout << label << '\t' << root << '\t' << bass << '\t' << joined (pitchClasses) << '\t' << joined (notes) << '\n';
}
} // namespace

int main()
{
    std::vector<std::string> labels;
    for (const char* quality : kQualities)
    {
        for (const char* bass : kBasses)
            labels.push_back (joinChordLabel ("C", quality, "", bass));
        // The common vocabulary writes a list after a colon only ("C:(b9)"), ours also as "C(b9)".
        if (*quality != '\0')
            for (const auto& extensions : kExtensionLists)
                labels.push_back (joinChordLabel ("C", quality, "", "1", &extensions));
    }

    // Tensions written into the quality come out of simplification as extension lists.
    std::vector<ChordClassifier::LabeledSegment> altered;
    for (const char* label : { "C:b9", "C:7#9", "C:maj7#11", "C:7b9#11", "C:min7b13", "C:#11/3", "C:7b9/b7" })
        altered.push_back ({ static_cast<double> (altered.size()), static_cast<double> (altered.size() + 1), label });
    SimplifyChords (altered, Chords::All, false);
    for (const auto& segment : altered)
        labels.push_back (segment.label);

    // Every label the recognizer can emit, as the analysis tool writes it.
    GmmClassifier recognizerLabels;
    recognizerLabels.setModels (buildTemplateChordModels (1)[0]);
    for (const auto& label : recognizerLabels.labels)
        if (label != "N")
            print (standardChordLabel (label));

    for (const auto& label : labels)
        for (int semitones = 0; semitones < 12; ++semitones)
            print (transposeChordName (label, semitones));
    print ("N");
    return 0;
}
