// The chroma view over a chord recognition of a generated chord sequence, with the recognised
// chords written above it.

#include "ViewPages.h"

#include "analysis/chords/ChordRecognizer.h"
#include "app/Identifiers.h"
#include "model/TimeRangeVar.h"
#include "model/ViewAreaDataModel.h"
#include "ui/ChromaView.h"

#include <cmath>

namespace
{
constexpr int kRate = 11025; // what the chord models expect
constexpr double kChordSeconds = 2.0;

/** C, G, Am, F, Dm, E twice, each note a sine with its octave, the root also an octave below. */
std::vector<double> chordSequence()
{
    const std::vector<std::vector<int>> chords { { 48, 60, 64, 67 }, { 43, 59, 62, 67 }, { 45, 60, 64, 69 },
                                                 { 41, 60, 65, 69 }, { 50, 62, 65, 69 }, { 40, 59, 64, 68 } };
    // 2.0 s at 11025 Hz is 22050 samples per chord, so the six chords played twice make 264600
    // samples, or 24 s.
    const auto perChord = static_cast<size_t> (kChordSeconds * kRate);
    std::vector<double> s (2 * chords.size() * perChord, 0.0);
    for (size_t c = 0; c < 2 * chords.size(); ++c)
        for (int note : chords[c % chords.size()])
        {
            // Note numbers are MIDI: 69 is 440 Hz and 12 steps double the frequency, so 60 gives
            // about 261.6 Hz.
            const double f = 440.0 * std::pow (2.0, (note - 69) / 12.0);
            for (size_t i = 0; i < perChord; ++i)
            {
                const double w = 6.283185307179586 * f * static_cast<double> (i) / kRate;
                // Adds rather than assigns because the four notes of a chord share these samples;
                // at no more than 0.20 each, their sum stays within 0.8 of full scale.
                s[c * perChord + i] += 0.15 * std::sin (w) + 0.05 * std::sin (2.0 * w);
            }
        }
    return s;
}

class ChromaPage : public juce::Component
{
public:
    ChromaPage()
    {
        const auto samples = chordSequence();
        const double seconds = static_cast<double> (samples.size()) / kRate;
        juce::ValueTree shown (IDs::WaveView);
        // The total and the visible range are equal, so the whole signal is in view.
        shown.setProperty (IDs::totalRange, rangeToVar ({ 0.0, seconds }), nullptr);
        shown.setProperty (IDs::visibleRange, rangeToVar ({ 0.0, seconds }), nullptr);
        viewArea.setViewState (shown, {});

        // Runs inside the constructor, so the page exists only once the recognition has finished
        // or failed.
        const auto outcome = recognizeChords (samples, kRate, nullptr, {});
        juce::String text;
        if (outcome.status == ChordRecognizer::recognized)
            for (const auto& segment : outcome.segments)
                text << segment.label << "  ";
        else
            text = "Chord recognition failed: " + juce::String (outcome.errorText);
        chords.setText (text.trim(), juce::dontSendNotification);
        chords.setColour (juce::Label::textColourId, juce::Colours::white);
        addAndMakeVisible (chords);
        // Passed on whatever the status was: after a failure the label above gives the reason.
        view.setRecognizer (outcome.recognizer);
        addAndMakeVisible (view);
    }

    void resized() override
    {
        auto area = getLocalBounds().reduced (8);
        chords.setBounds (area.removeFromTop (24));
        view.setBounds (area.reduced (0, 4));
    }

private:
    // Declared before the view, which is given a pointer to it: members are destroyed in reverse
    // order, so the model outlives the view.
    ViewAreaDataModel viewArea { juce::ValueTree (IDs::WaveView) };
    juce::Label chords;
    ChromaView view { &viewArea };
};
} // namespace

std::unique_ptr<juce::Component> makeChromaPage (const ViewsOptions&)
{
    return std::make_unique<ChromaPage>();
}
