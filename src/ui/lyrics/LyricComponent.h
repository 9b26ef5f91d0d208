#pragma once

#include "model/SectionsDataModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class LyricDataModel;

/** A song's lyrics as a centred column of lines that scrolls vertically: the current line is
    highlighted and brought to the middle of the view by a short linear scroll; above the line
    where each main section starts its name shows as a small coloured label. With nothing to show
    it draws "(no lyrics)". Takes no mouse or keyboard input. Message thread only.

    Lines are measured only on layout (new lines, font or width); painting skips what lies
    outside the text area. The sections come from the SectionsDataModel and the line times from
    the LyricDataModel registered in the DataModelStore (each when there is one).
*/
class LyricComponent : public juce::Component, private juce::Timer, private SectionsDataModel::Listener
{
public:
    struct LyricLine
    {
        juce::String text;
        int y = 0;       ///< baseline of the first text row, content coordinates
        int height = 0;  ///< height of the wrapped text block
        juce::Colour colour;
    };

    struct SectionHeading
    {
        juce::String name;
        juce::Colour colour;
        float startTime = 0.0f;
        int y = 0;
    };

    LyricComponent();
    ~LyricComponent() override;

    /** Replaces the lines: text i with colour i (a missing colour is the other-line colour). */
    void setLyricLines (const juce::StringArray& texts, const std::vector<juce::Colour>& colours);
    /** Makes the line current and scrolls it to the reading position; an index outside the lines
        is held to them. */
    void scrollToLine (int index);
    /** The font; the line gap becomes its height (at most 42). */
    void setLyricFont (const juce::Font& newFont);
    void setBackgroundColour (juce::Colour colour);
    void setLineColours (juce::Colour current, juce::Colour other);
    void setUseLyricColours (bool use);
    void animateScroll (int from, int to, float seconds);

    const juce::Font& getLyricFont() const { return font; }
    bool getUseLyricColours() const { return useLyricColours; }
    juce::Colour getBackgroundColour() const { return backgroundColour; }
    juce::Colour getCurrentLineColour() const { return currentLineColour; }
    juce::Colour getOtherLineColour() const { return otherLineColour; }
    int getCurrentLine() const { return currentLine; }
    int getScrollOffset() const { return scrollOffset; }
    int getScrollTarget() const { return scrollTarget; }
    int getLineGap() const { return lineGap; }
    int getReadingY() const { return readingY; }
    bool isScrolling() const { return isTimerRunning(); }
    const std::vector<LyricLine>& getLines() const { return lines; }
    /** The headings as last placed (rebuilt at the next paint or layout when stale). */
    const std::vector<SectionHeading>& getHeadings();

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void timerCallback() override;
    void sectionsChanged (juce::ValueTree newList, juce::UndoManager* source) override;
    void sectionMarkerChanged (juce::ValueTree marker) override;

    void layoutLines();
    void buildSectionHeadings();

    juce::Font font { 36.0f };
    juce::Colour backgroundColour { 0xff00001a };
    juce::Colour currentLineColour { 0xffffffff };
    juce::Colour otherLineColour { 0xff808080 };
    bool useLyricColours = true;
    int margin = 5;
    int readingY = 0;
    int lineGap = 36;
    int currentLine = 0;
    int scrollOffset = -300;
    std::vector<LyricLine> lines;
    std::vector<SectionHeading> headings;
    bool headingsStale = true;
    int layoutWidth = 0;
    float scrollDuration = 0.2f;
    int scrollFrom = 0;
    int scrollTarget = 0;
    juce::Time scrollStartTime;
    SectionsDataModel* sections = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LyricComponent)
};
