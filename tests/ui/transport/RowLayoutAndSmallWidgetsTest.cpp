/*
 * Checks the layout of a row of components and several small widgets: arrow and chevron buttons, a
 * number field changed by dragging, and the count-in popup. The layout and the arrows are compared
 * with positions and pixels worked out by hand. The number field is driven by made-up mouse
 * events, sent straight to its handlers, while a listener and two callbacks record what it
 * reports. The popup is tested on a real metronome model, and its value is read back from both the
 * model and the settings.
 */
#include "TransportTestSupport.h"
#include "ui/transport/ArrowButton2.h"
#include "ui/transport/ContextMenuButton.h"
#include "ui/transport/CountInOptionsPopup.h"
#include "ui/transport/NumericTextEditor.h"
#include "ui/transport/RowLayout.h"

#include <gtest/gtest.h>

TEST (RowLayoutTest, RowsAreCentredWithCappedGapsOrRunPastANarrowArea)
{
    struct Case
    {
        const char* name;
        int areaWidth;
        float scale;
        std::vector<bool> visible;
        std::vector<int> xs; // expected x of each component (hidden ones keep -1)
        std::vector<int> widths;
    };
    // These widths add up to 970, the number behind the expected positions below.
    const std::vector<int> base { 110, 225, 225, 225, 185 };
    // In 1100 pixels four gaps of 25 leave 1100 - 970 - 100 = 30, so the row starts at 15. With
    // one component hidden, 745 + 75 = 820 is centred from 140. In 900 pixels the gaps shrink to 5
    // and the row runs on to 990. At scale 1.5 the positions step by the base width plus 3, which
    // is 5 / 1.5 cut to a whole number.
    const Case kCases[] = {
        { "room to spare: centred, gap 25", 1100, 1.0f, { true, true, true, true, true }, { 15, 150, 400, 650, 900 },
          { 110, 225, 225, 225, 185 } },
        { "too narrow: left edge, 5-pixel gaps", 900, 1.0f, { true, true, true, true, true }, { 0, 115, 345, 575, 805 },
          { 110, 225, 225, 225, 185 } },
        { "a hidden one takes no room and no gap", 1100, 1.0f, { true, false, true, true, true }, { 140, -1, 275, 525, 775 },
          { 110, -1, 225, 225, 185 } },
        { "scaled: gaps on scaled widths, base widths kept", 1100, 1.5f, { true, true, true, true, true },
          { 0, 113, 341, 569, 797 }, { 110, 225, 225, 225, 185 } },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        std::vector<std::unique_ptr<juce::Component>> owned;
        std::vector<juce::Component*> row;
        for (size_t i = 0; i < base.size(); ++i)
        {
            // The row holds plain pointers, so this vector keeps the components alive until the
            // checks are done.
            owned.push_back (std::make_unique<juce::Component>());
            owned.back()->setVisible (c.visible[i]);
            // An x of -1 marks a component that the layout has not touched, which is how a hidden
            // one is recognised afterwards.
            owned.back()->setBounds (-1, 0, 0, 0);
            row.push_back (owned.back().get());
        }
        juce::Array<int> widths;
        for (auto w : base)
            widths.add (w);
        layoutComponentsInRow ({ 0, 0, c.areaWidth, 220 }, row, widths, c.scale, 25);
        for (size_t i = 0; i < row.size(); ++i)
        {
            EXPECT_EQ (row[i]->getX(), c.xs[i]) << "component " << i;
            // A hidden component keeps its old bounds, so its entry in the width list is not
            // compared.
            if (c.visible[i])
            {
                EXPECT_EQ (row[i]->getWidth(), c.widths[i]) << "component " << i;
            }
        }
    }
}

TEST (ArrowButton2Test, DisabledArrowsAreGreyAndDarker)
{
    ArrowButton2 arrow ("left", 0.75f);
    // The three channels differ, so equal red, green and blue after disabling can only come from
    // the colour being turned to grey.
    arrow.setColour (juce::TextButton::buttonOnColourId, juce::Colour (200, 150, 100));
    const auto enabled = arrow.getArrowColour();
    arrow.setEnabled (false);
    const auto disabled = arrow.getArrowColour();
    EXPECT_EQ (disabled.getRed(), disabled.getGreen());
    EXPECT_EQ (disabled.getGreen(), disabled.getBlue());
    EXPECT_LT (disabled.getBrightness(), enabled.getBrightness());
    // Pointing left: the tip is at the left edge, the base at the right.
    const auto b = arrow.getArrowPath().getBounds();
    // Just inside the left edge the shape is filled at half height but empty near the top corner,
    // which holds for a tip on the left and not for a base there.
    EXPECT_TRUE (arrow.getArrowPath().contains (b.getX() + 1.5f, b.getCentreY()));
    EXPECT_FALSE (arrow.getArrowPath().contains (b.getX() + 1.5f, b.getY() + 1.5f));
}

TEST (ArrowButton2Test, ArrowsPointTheirWayAndTextOnlyAddsRightOfTheArrowsSquare)
{
    // The tip is the path's point nearest the edge it points at.
    struct Case
    {
        float direction;
        juce::Point<float> tip;
    };
    // The direction is a fraction of a clockwise turn that starts at the top, so 0.25 points right
    // and 0.75 left. The tips are the midpoints of the sides of a 22 x 22 square.
    const Case cases[] = { { 0.0f, { 11, 0 } }, { 0.25f, { 22, 11 } }, { 0.5f, { 11, 22 } }, { 0.75f, { 0, 11 } } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.direction);
        ArrowButton2 arrow ({}, c.direction);
        const auto b = arrow.getArrowPath().getBounds();
        // Rounded corners pull the tip in a little; the opposite side stays far away.
        const auto centre = juce::Point<float> (11.0f, 11.0f);
        // This gives a unit vector from the centre to the tip, for example (-1, 0) for left. A
        // point 9 pixels along it, 2 short of the edge, must be filled, and the bounds must reach
        // the tip to within a pixel.
        const auto towardsTip = (c.tip - centre) / 11.0f;
        EXPECT_TRUE (arrow.getArrowPath().contains (centre + towardsTip * 9.0f));
        EXPECT_NEAR (b.getCentreX() + towardsTip.x * b.getWidth() / 2, c.tip.x, 1.0f);
        EXPECT_NEAR (b.getCentreY() + towardsTip.y * b.getHeight() / 2, c.tip.y, 1.0f);
    }

    // 100 x 22 buttons with and without text differ only right of the arrow's 22 x 22 square.
    auto picture = [] (ArrowButton2& button)
    {
        button.setColour (juce::Label::textColourId, juce::Colours::white);
        button.setSize (100, 22);
        return button.createComponentSnapshot (button.getLocalBounds(), true, 1.0f);
    };
    ArrowButton2 bare ({}, 0.25f), labelled ({}, 0.25f, "Next");
    const auto a = picture (bare), b = picture (labelled);
    int differentInSquare = 0, differentBeside = 0;
    // Differences are counted separately for the arrow's square and the area beside it. None are
    // allowed in the square, while more than 20 beside it prove that the text was really drawn.
    for (int y = 0; y < 22; ++y)
        for (int x = 0; x < 100; ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                ++(x < 22 ? differentInSquare : differentBeside);
    EXPECT_EQ (differentInSquare, 0);
    EXPECT_GT (differentBeside, 20);
    EXPECT_EQ (bare.getArrowPath().getBounds(), labelled.getArrowPath().getBounds());
}

TEST (ContextMenuButtonTest, AChevronButtonThatNeverTakesTheFocus)
{
    ContextMenuButton button;
    EXPECT_EQ (button.getName(), "Text");
    EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (0, 0, 16, 12));
    EXPECT_EQ (button.getTooltip(), "Display the context menu");
    // Without keyboard focus, a click on the button leaves the focus with the component that had
    // it.
    EXPECT_FALSE (button.getWantsKeyboardFocus());
    ASSERT_NE (button.getNormalImage(), nullptr);
    const auto chevron = button.getNormalImage()->getDrawableBounds();
    EXPECT_NEAR (chevron.getCentreX(), 0.5f, 0.05f);
    EXPECT_LT (chevron.getWidth(), 1.0f);
    int clicks = 0;
    button.onClick = [&clicks] { ++clicks; };
    button.triggerClick();
    // The click is delivered through the message loop, so the counter is still 0 until messages
    // have been handled.
    transport_test::pump (20);
    EXPECT_EQ (clicks, 1);
}

namespace
{
/** A left-button event on the editor at (20, y) for a gesture that began at (20, downY). */
juce::MouseEvent dragEvent (juce::Component& c, float y, float downY)
{
    const auto now = juce::Time::getCurrentTime();
    // The last argument marks the event as a drag once y differs from the press position. The
    // press and the event share one time, so no delay plays a part.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 20.0f, y },
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c,
                             &c, now, { 20.0f, downY }, now, 1, y != downY);
}

// Keeps the text of each change the label announces, in order, so a test can tell a reported
// change from one that is merely displayed.
struct DragRecorder : juce::Label::Listener
{
    void labelTextChanged (juce::Label* label) override { texts.add (label->getText()); }
    juce::StringArray texts;
};

class NumericTextEditorTest : public ::testing::Test
{
protected:
    NumericTextEditorTest()
    {
        editor.setBounds (0, 0, 60, 22);
        editor.addListener (&recorder);
        // The two callbacks are recorded apart: a count of the drags begun, and the values handed
        // out on the way.
        editor.onDragStarted = [this] (const juce::MouseEvent&) { ++starts; };
        editor.onValueDragged = [this] (juce::Label*, float v) { dragged.push_back (v); };
    }

    /** Presses at y 100 and drags through the given y positions. */
    void drag (std::initializer_list<float> ys)
    {
        // No mouse-up is sent, so each call begins a new gesture with its own press, and the
        // distance is measured from y 100 again.
        editor.mouseDown (dragEvent (editor, 100.0f, 100.0f));
        for (auto y : ys)
            editor.mouseDrag (dragEvent (editor, y, 100.0f));
    }

    // Declared before the editor, so it is set up first and taken down last, after the editor is
    // gone.
    testing_support::ScopedAppLookAndFeel lookAndFeel;
    // 2000 pixels sweep 10..250: about 8.3 pixels a step.
    NumericTextEditor editor { "bpm", 10.0, 250.0, " BPM", 5, 2000, false };
    DragRecorder recorder;
    int starts = 0;
    std::vector<float> dragged;
};
} // namespace

TEST_F (NumericTextEditorTest, TheThirdPixelStartsTheDragAndTheThresholdDoesNotCount)
{
    editor.setText ("100", juce::dontSendNotification);
    // Moves of one and two pixels are too small to count as a drag, so there is no callback and
    // the text stays as it was.
    drag ({ 99.0f, 98.0f });
    EXPECT_EQ (starts, 0);
    EXPECT_TRUE (dragged.empty());
    EXPECT_EQ (editor.getText(), "100");

    drag ({ 99.0f, 98.0f, 97.0f }); // 3 pixels up: the drag starts, no travel yet
    EXPECT_EQ (starts, 1);
    // The first value reported is the starting one, because travel is measured from the point
    // where the drag began and not from the press.
    EXPECT_EQ (dragged, std::vector<float> { 100.0f });
    drag ({ 97.0f, 80.0f, 60.0f }); // a new gesture: starts once more
    EXPECT_EQ (starts, 2);
    // 40 pixels up from the threshold point 97: 100 + 37 * 240 / 2000 = 104.44 -> 104.
    EXPECT_EQ (editor.getText(), "104");
    EXPECT_EQ (recorder.texts[recorder.texts.size() - 1], "104");
}

TEST_F (NumericTextEditorTest, DragsStayInsideTheRangeAndNonNumbersReadAsZero)
{
    struct Case
    {
        const char* name;
        const char* text;
        float to;
        const char* shown;
    };
    const Case cases[] = {
        { "far up pins the maximum", "200", -5000.0f, "250" },
        { "far down pins the minimum", "30", 5000.0f, "10" },
        { "an empty text starts at 0, shown as the minimum", "", 96.0f, "10" },
        { "a word starts at 0 too", "abc", 96.0f, "10" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        editor.setText (c.text, juce::dontSendNotification);
        // The move to 96 passes the threshold and becomes the zero point. Going on to -5000
        // travels 5096 pixels, about 611 units, far beyond 250. In the last two cases the target
        // is 96 itself, so there is no travel and the starting 0 is raised to the minimum of 10.
        drag ({ 96.0f, c.to });
        EXPECT_EQ (editor.getText(), c.shown);
    }
}

TEST_F (NumericTextEditorTest, ADisabledEditorIgnoresTheMouse)
{
    editor.setText ("100", juce::dontSendNotification);
    editor.setEnabled (false);
    // 10 and 90 pixels are well past the threshold, so the disabled state is the only thing that
    // can hold back the drag.
    drag ({ 90.0f, 10.0f });
    EXPECT_EQ (starts, 0);
    EXPECT_TRUE (dragged.empty());
    EXPECT_EQ (editor.getText(), "100");
    EXPECT_FALSE (editor.isDragging());
}

TEST_F (NumericTextEditorTest, TheInlineEditorTakesOnlyNumberCharacters)
{
    // The text field exists only while the editor is open, hence the null check before it is used.
    editor.showEditor();
    auto* field = editor.getCurrentTextEditor();
    ASSERT_NE (field, nullptr);
    field->setText ({});
    // insertTextAtCaret() goes through the input filter as typing does. The point and the x are
    // dropped from "12.5x-3", while the minus is let through even in the middle.
    field->insertTextAtCaret ("12.5x-3");
    EXPECT_EQ (field->getText(), "125-3");
    field->setText ({});
    // Seven digits are cut to the five that the editor was constructed with.
    field->insertTextAtCaret ("1234567");
    EXPECT_EQ (field->getText(), "12345");
    editor.hideEditor (true);

    // The final true lets the decimal point through, so the five characters of "-12.5" survive
    // whole, within the limit of six.
    NumericTextEditor decimals ("cents", -50.0, 50.0, {}, 6, 500, true);
    decimals.showEditor();
    ASSERT_NE (decimals.getCurrentTextEditor(), nullptr);
    decimals.getCurrentTextEditor()->insertTextAtCaret ("-12.5");
    EXPECT_EQ (decimals.getCurrentTextEditor()->getText(), "-12.5");
    decimals.hideEditor (true);
}

namespace
{
class CountInOptionsPopupTest : public ::testing::Test, protected transport_test::Fixture
{
protected:
    // The metronome is initialised before a test builds a popup on it.
    CountInOptionsPopupTest() { metronome.initialise(); }
};
} // namespace

TEST_F (CountInOptionsPopupTest, BarsStayBetweenOneAndEightAndAreStoredInTheSettings)
{
    CountInOptionsPopup popup (metronome);
    int w = 0, h = 0;
    popup.getIdealSize (w, h);
    EXPECT_EQ (w, 225);
    EXPECT_EQ (h, 60);
    auto& bars = popup.getBarsSlider();
    EXPECT_DOUBLE_EQ (bars.getValue(), 1.0);
    // The order matters: 0 follows the case that stored 8, so arriving at 1 has to be a real write
    // and not a value left from the start. The 12 is cut to 8 in the same way.
    for (auto [typed, stored] : { std::pair { 3.0, 3 }, std::pair { 12.0, 8 }, std::pair { 0.0, 1 } })
    {
        // The synchronous notification makes the slider's listeners run inside this call, so the
        // model and the settings can be read right after it.
        bars.setValue (typed, juce::sendNotificationSync);
        EXPECT_EQ (metronome.getCountInBars(), stored);
        EXPECT_EQ ((int) settings->getSetting (IDs::AppSettings, IDs::CountInNumBars), stored);
    }
}
