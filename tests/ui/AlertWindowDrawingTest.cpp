/*
 * Builds the same alert twice, once through the application's look and feel and once through plain
 * LookAndFeel_V4, and compares their widths and text positions. The framework's alert serves as
 * the baseline, so the width checks test the difference and not an absolute size. Other checks
 * render an alert into an image and read single pixels or scan for text-coloured ones. The two
 * rendering tests also leave their images as PNG files in the screenshots folder of the build
 * directory, where they can be looked at.
 */
#include "BuildPaths.h"
#include "SettingsTestSupport.h"

#include "tracks/LaneTestSupport.h"
#include "ui/settings/AppLookAndFeel.h"

using namespace settings_window_test;

namespace
{
juce::String line (int characters)
{
    return juce::String::repeatedString ("x", characters);
}

/** The framework's own alert for the same texts, with the message as a text block, as ours starts. */
std::unique_ptr<juce::AlertWindow> frameworkAlert (const juce::String& message, juce::MessageBoxIconType type)
{
    // Used only to create the window. createAlertWindow hands back a raw pointer that the caller
    // owns, hence the unique_ptr. The message argument stays empty because the text follows as a
    // text block.
    juce::LookAndFeel_V4 v4;
    std::unique_ptr<juce::AlertWindow> alert (v4.createAlertWindow ("Title", {}, "OK", {}, {}, type, 1, nullptr));
    alert->addTextBlock (message);
    return alert;
}

juce::Component* textArea (juce::AlertWindow& alert)
{
    // A text block is a read-only TextEditor among the alert's direct children, which tells it
    // apart from an editable input field. The first match wins. The result is null when the alert
    // has no text block, and the tests dereference it unchecked, so they must build their alerts
    // with a message.
    for (auto* c : alert.getChildren())
        if (auto* editor = dynamic_cast<juce::TextEditor*> (c); editor != nullptr && editor->isReadOnly())
            return c;
    return nullptr;
}

class AlertWindowDrawingTest : public SettingsWindowFixture
{
protected:
    std::unique_ptr<juce::AlertWindow> ourAlert (const juce::String& message, juce::MessageBoxIconType type)
    {
        // The cast to a reference throws std::bad_cast when the default look and feel is of
        // another class, so a wrong set-up stops the test here instead of comparing the wrong
        // alert.
        auto& lf = dynamic_cast<AppLookAndFeel&> (juce::LookAndFeel::getDefaultLookAndFeel());
        return std::unique_ptr<juce::AlertWindow> (lf.createAlertWindow ("Title", message, "OK", {}, {}, type, 1, nullptr));
    }
};
}

TEST_F (AlertWindowDrawingTest, LongLinesWidenTheAlert)
{
    // The extra width does not grow in proportion: 100 characters give 180, but 200 give 320 and
    // not 360. 50 characters still fit without widening.
    const struct { int characters; int extra; } cases[] = { { 100, 180 }, { 200, 320 }, { 50, 0 }, { 0, 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.characters);
        // The long line comes second, so measuring only the first line ("short") would give no
        // extra width and fail the 100 and 200 cases.
        const auto message = c.characters > 0 ? "short\n" + line (c.characters) : juce::String();
        EXPECT_EQ (AppLookAndFeel::alertExtraWidth (message), c.extra);
        if (message.isEmpty())
            continue;
        auto ours = ourAlert (message, juce::MessageBoxIconType::NoIcon);
        auto theirs = frameworkAlert (message, juce::MessageBoxIconType::NoIcon);
        EXPECT_EQ (ours->getWidth(), theirs->getWidth() + c.extra);
        // The text area has to grow by the same amount as the window; a wider frame around an
        // unchanged text area would not give the long line more room.
        EXPECT_EQ (textArea (*ours)->getWidth(), textArea (*theirs)->getWidth() + c.extra);
        // A property that was never set reads as a void var, which converts to false, so a button
        // without the mark fails here.
        for (auto* child : ours->getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (child))
                EXPECT_TRUE ((bool) b->getProperties()["HasFocus"]);
    }
}

TEST_F (AlertWindowDrawingTest, IconsMoveTheTextRightAndAreDrawnInTheirColour)
{
    auto warning = ourAlert ("Failed to initialize an audio device", juce::MessageBoxIconType::WarningIcon);
    // Both alerts carry the same text, so only the icon can move the text area across x = 120.
    EXPECT_GE (textArea (*warning)->getX(), 120);
    auto plain = ourAlert ("Failed to initialize an audio device", juce::MessageBoxIconType::NoIcon);
    EXPECT_LT (textArea (*plain)->getX(), 120);

    const struct { juce::MessageBoxIconType type; const char* file; } types[] = {
        { juce::MessageBoxIconType::WarningIcon, "alert_warning.png" },
        { juce::MessageBoxIconType::InfoIcon, "alert_info.png" },
        { juce::MessageBoxIconType::QuestionIcon, "alert_question.png" },
        { juce::MessageBoxIconType::NoIcon, "alert_plain.png" },
    };
    for (const auto& t : types)
    {
        SCOPED_TRACE (t.file);
        auto alert = ourAlert ("Unable to check for updates right now.\nPlease try again later.", t.type);
        const auto image = alert->createComponentSnapshot (alert->getLocalBounds());
        const auto expected = AppLookAndFeel::alertTypeColour (t.type, alert->findColour (juce::AlertWindow::outlineColourId));
        // The frame and the middle of the icon (its shape is filled) in the type colour.
        const auto iconMiddle = image.getPixelAt (30, 70);
        if (t.type == juce::MessageBoxIconType::NoIcon)
        {
            // There is no icon to sample, so the check only makes sure that the red level at this
            // spot is not the 218 of that red.
            EXPECT_NE (iconMiddle.getRed(), juce::Colour (218, 81, 81).getRed());
        }
        else
        {
            // y = 1 lies within the frame's 3 px at the top edge and must match exactly. The
            // icon's middle may differ by up to 8 levels of red.
            EXPECT_EQ (image.getPixelAt (image.getWidth() / 2, 1).getRed(), expected.getRed());
            EXPECT_LE (std::abs ((int) iconMiddle.getRed() - (int) expected.getRed()), 8) << iconMiddle.toString();
        }

        const auto file = juce::File (LYROVANT_BUILD_DIR).getChildFile ("screenshots").getChildFile (t.file);
        file.getParentDirectory().createDirectory();
        // FileOutputStream appends to an existing file, so without the deletion a second run would
        // write its image behind the old one.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
}

// A question built as the program's dialogs build it (its message laid out by the alert itself)
// keeps its text inside the frame: the "?" ending the save-changes question was cut by the
// right edge. Short and long song names, with and without an icon.
TEST_F (AlertWindowDrawingTest, AQuestionsTextEndsInsideTheFrame)
{
    struct Case
    {
        const char* file;
        juce::String song;
        juce::MessageBoxIconType type;
    };
    const Case cases[] = {
        { "alert_save_changes.png", "Demo Song", juce::MessageBoxIconType::WarningIcon },
        { "alert_save_changes_long.png", "A Much Longer Song Title From The Album", juce::MessageBoxIconType::WarningIcon },
        { "alert_save_changes_plain.png", "Demo Song", juce::MessageBoxIconType::NoIcon },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        juce::AlertWindow alert ("Closing document...", "Do you want to save the changes to \"" + c.song + "\"?", c.type);
        for (const auto* button : { "Save", "Discard changes", "Cancel" })
            alert.addButton (button, 1);
        const auto image = alert.createComponentSnapshot (alert.getLocalBounds());
        const auto text = alert.findColour (juce::AlertWindow::textColourId);
        // Right of the icon (10 to 90 px) when there is one; the frame's 3 px left out.
        const int from = c.type != juce::MessageBoxIconType::NoIcon ? 92 : 3;
        // Start values outside the image: the first matching pixel replaces both, and a rightmost
        // still at -1 means that no text was found.
        int rightmost = -1, leftmost = image.getWidth();
        // Only the upper half is scanned, which keeps the captions of the buttons at the bottom
        // out of the result.
        for (int y = 20; y < alert.getHeight() / 2; ++y)
            for (int x = from; x < image.getWidth() - 3; ++x)
            {
                // A distance below 120 instead of equality lets the blended edge pixels of the
                // letters count as text too.
                if (lane_test::colourDistance (image.getPixelAt (x, y), text) < 120)
                {
                    rightmost = juce::jmax (rightmost, x);
                    leftmost = juce::jmin (leftmost, x);
                }
            }
        ASSERT_GE (rightmost, 0) << "the text is drawn";
        // With an alert 400 px wide the scan reaches x = 396, while text may go no further than
        // 392. Text running into the right edge therefore shows up between 393 and 396 and fails.
        EXPECT_LE (rightmost, alert.getWidth() - 8) << "width " << alert.getWidth();
        if (c.type != juce::MessageBoxIconType::NoIcon)
            EXPECT_GE (leftmost, 100) << "clear of the icon";

        const auto file = juce::File (LYROVANT_BUILD_DIR).getChildFile ("screenshots").getChildFile (c.file);
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
}
