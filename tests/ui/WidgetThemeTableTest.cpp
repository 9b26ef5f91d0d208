// Each of the look-and-feel's drawing routines rendered to an image in a dark and a light theme,
// with the colours the theme gives it checked at a few pixels. The same table is drawn once more by
// a look-and-feel that hands those routines back to the framework's own drawing: each routine of
// the program's own must then miss at least one of its pixels, so the table tells the two apart.
#include <gtest/gtest.h>

#include "BuildPaths.h"
#include "ThemeTestSupport.h"
#include "support/TempFolder.h"
#include "ui/settings/AppTheme.h"
#include "ui/settings/ThemeColours.h"
#include "ui/transport/ComboBoxNoButton.h"

#include <functional>

namespace
{
namespace TC = ThemeColours;

/** The program's look-and-feel with the routines under test handed back to the framework. */
class FrameworkDrawing : public AppLookAndFeel
{
public:
    using V4 = juce::LookAndFeel_V4;
    // The qualified V4:: call skips virtual dispatch and runs the framework's body directly; an
    // unqualified call would come back to this override and recurse without end. The overrides
    // below work the same way. Colours still come from the AppLookAndFeel base, so only the
    // drawing changes, not the theme.
    void drawRotarySlider (juce::Graphics& g, int x, int y, int w, int h, float p, float a0, float a1, juce::Slider& s) override
    {
        V4::drawRotarySlider (g, x, y, w, h, p, a0, a1, s);
    }
    void drawScrollbar (juce::Graphics& g, juce::ScrollBar& b, int x, int y, int w, int h, bool v, int ts, int tz, bool o,
                        bool d) override
    {
        V4::drawScrollbar (g, b, x, y, w, h, v, ts, tz, o, d);
    }
    void drawTooltip (juce::Graphics& g, const juce::String& t, int w, int h) override { V4::drawTooltip (g, t, w, h); }
    void drawPopupMenuBackground (juce::Graphics& g, int w, int h) override { V4::drawPopupMenuBackground (g, w, h); }
    void drawMenuBarBackground (juce::Graphics& g, int w, int h, bool o, juce::MenuBarComponent& m) override
    {
        V4::drawMenuBarBackground (g, w, h, o, m);
    }
    void drawMenuBarItem (juce::Graphics& g, int w, int h, int i, const juce::String& t, bool o, bool open, bool ob,
                          juce::MenuBarComponent& m) override
    {
        V4::drawMenuBarItem (g, w, h, i, t, o, open, ob, m);
    }
    void drawLabel (juce::Graphics& g, juce::Label& l) override { V4::drawLabel (g, l); }
    void drawCallOutBoxBackground (juce::CallOutBox& b, juce::Graphics& g, const juce::Path& p, juce::Image& i) override
    {
        V4::drawCallOutBoxBackground (b, g, p, i);
    }
    void drawProgressBar (juce::Graphics& g, juce::ProgressBar& b, int w, int h, double p, const juce::String& t) override
    {
        V4::drawProgressBar (g, b, w, h, p, t);
    }
    void drawStretchableLayoutResizerBar (juce::Graphics& g, int w, int h, bool v, bool o, bool d) override
    {
        V4::drawStretchableLayoutResizerBar (g, w, h, v, o, d);
    }
};

/** What a pixel must show: a colour, or (count > 0) at least count pixels of that colour inside a
    rectangle (for text: the cores of its glyphs; their edges are blended). */
struct Probe
{
    const char* what;
    // Read only when count is 0; probes that count pixels pass 0, 0 here and use area instead.
    int x, y;
    juce::Colour expected;
    // In image coordinates, with the right and bottom edges exclusive: { 9, 4, 242, 26 } covers x
    // 9 to 250 and y 4 to 29.
    juce::Rectangle<int> area {};
    int count = 0;
};

// Compares channel by channel, alpha included, and lets each differ by up to 3 of 255 to absorb
// rounding in blending. A red of 0x79 matches 0x76 but not 0x75, and one channel out of range is
// enough to fail.
bool alike (juce::Colour a, juce::Colour b)
{
    const auto near = [] (int u, int v) { return std::abs (u - v) <= 3; };
    return near (a.getRed(), b.getRed()) && near (a.getGreen(), b.getGreen()) && near (a.getBlue(), b.getBlue())
           && near (a.getAlpha(), b.getAlpha());
}

// Checks one probe against a rendered image. The report is filled in whether the probe passes or
// not, so the caller can print it after a failure or ignore it.
bool holds (const juce::Image& image, const Probe& p, juce::String& report)
{
    // Glyph positions depend on font rendering, so text is judged by how many pixels reach the
    // full colour and not by one fixed point. More matches than asked for also pass.
    if (p.count > 0)
    {
        int found = 0;
        for (int y = p.area.getY(); y < p.area.getBottom(); ++y)
            for (int x = p.area.getX(); x < p.area.getRight(); ++x)
                found += alike (image.getPixelAt (x, y), p.expected) ? 1 : 0;
        report = juce::String (p.what) + ": " + juce::String (found) + " pixels of " + p.expected.toDisplayString (true);
        return found >= p.count;
    }
    const auto got = image.getPixelAt (p.x, p.y);
    report = juce::String (p.what) + ": " + got.toDisplayString (true) + " at (" + juce::String (p.x) + ", " + juce::String (p.y)
             + "), expected " + p.expected.toDisplayString (true);
    return alike (got, p.expected);
}

/** Colour c as it shows on an opaque background. */
juce::Colour over (juce::Colour background, juce::Colour c)
{
    // The background is made opaque first because render() fills the image opaquely. The result is
    // then opaque too, and its alpha matches the alpha read back from the image. An opaque c
    // simply replaces the background.
    return background.withAlpha (1.0f).overlaidWith (c);
}

/** One routine of the table: draws on an image (filled with "Surface 0" first) and names the
    pixels the theme decides. distinct: the routine draws otherwise than the framework. */
struct Row
{
    const char* name;
    int w, h;
    // False skips the second rendering with FrameworkDrawing, for rows where no pixel is expected
    // to differ.
    bool distinct;
    // Takes the look-and-feel by reference, so the virtual calls inside reach either the program's
    // routine or FrameworkDrawing's override, and one row serves both renderings.
    std::function<void (juce::Graphics&, AppLookAndFeel&)> draw;
    // Evaluated after the theme is loaded, with the look-and-feel that drew the image, so the
    // expected colours follow the current theme.
    std::function<std::vector<Probe> (const juce::LookAndFeel&)> probes;
};

// Resolves the colour in the look-and-feel itself, so a colour set on a single component, such as
// the label's red below, does not enter the expectation.
juce::Colour theme (const juce::LookAndFeel& lf, int id) { return lf.findColour (id); }

// Builds the rows in the order they appear on the screenshot sheet. The lambdas capture nothing
// and make their components afresh on each call, so rows share no state and can be drawn
// repeatedly.
std::vector<Row> makeTable()
{
    std::vector<Row> rows;

    rows.push_back ({ "rotary knob", 120, 120, true,
                      [] (juce::Graphics& g, AppLookAndFeel& lf)
                      {
                          juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
                          // Colours the knob looks up for itself now resolve in the look-and-feel
                          // under test and not in the default one, which matters when
                          // FrameworkDrawing draws. The rows below that make a component do the
                          // same, and detach it again after drawing.
                          knob.setLookAndFeel (&lf);
                          knob.setRange (0.0, 1.0);
                          knob.setValue (0.5, juce::dontSendNotification);
                          // Angles run clockwise from the top in radians, so 0 to 1 spans only
                          // about 57 degrees and half way ends near 29. An arc that followed them
                          // would not reach nine o'clock, where the second probe expects the value
                          // colour; passing takes a routine with its own arc.
                          lf.drawRotarySlider (g, 0, 0, 120, 120, 0.5f, 0.0f, 1.0f, knob);
                          knob.setLookAndFeel (nullptr);
                      },
                      [] (const juce::LookAndFeel& lf)
                      {
                          // m = 116 around (60, 60): the well shows in the arc's gap at the bottom,
                          // the value arc (half way) passes nine o'clock.
                          return std::vector<Probe> {
                              { "dark well below the cap", 60, 60 + 49, juce::Colour (0xff121212) },
                              { "value arc at nine o'clock", 60 - 53, 60, theme (lf, juce::Slider::rotarySliderFillColourId) },
                          };
                      } });

    rows.push_back ({ "scroll bar", 12, 200, true,
                      [] (juce::Graphics& g, AppLookAndFeel& lf)
                      {
                          juce::ScrollBar bar (true);
                          bar.setLookAndFeel (&lf);
                          // The thumb starts at 50 and is 60 long, so it covers y 50 to 109. The
                          // probe at y 80 lies in its middle, and the one at y 20 lies above it,
                          // where a painted track would show.
                          lf.drawScrollbar (g, bar, 0, 0, 12, 200, true, 50, 60, false, false);
                          bar.setLookAndFeel (nullptr);
                      },
                      [] (const juce::LookAndFeel& lf)
                      {
                          // The thumb probe replaces the theme's alpha with 0.5, so the
                          // expectation is an even mix with Surface 0 however opaque the theme
                          // makes the thumb.
                          const auto thumb = theme (lf, juce::ScrollBar::thumbColourId);
                          return std::vector<Probe> {
                              { "half-transparent thumb", 6, 80, over (theme (lf, TC::surface0), thumb.withAlpha (0.5f)) },
                              { "no track", 6, 20, theme (lf, TC::surface0).withAlpha (1.0f) },
                          };
                      } });

    rows.push_back ({ "tooltip", 260, 34, true,
                      [] (juce::Graphics& g, AppLookAndFeel& lf) { lf.drawTooltip (g, "Loop the selected bars", 260, 34); },
                      [] (const juce::LookAndFeel& lf)
                      {
                          // Made opaque here, so the probes fail if Surface 0 shines through the
                          // tooltip. Outline and text are then blended onto this colour.
                          const auto surface = theme (lf, juce::TooltipWindow::backgroundColourId).withAlpha (1.0f);
                          // The outline must reach pixel (0, 0); a rounded corner would leave
                          // Surface 0 there. The text area keeps 9 pixels free at each side and 4
                          // above and below, which are the 18 and 8 that the size test further
                          // down adds to the text layout.
                          return std::vector<Probe> {
                              { "square outlined corner", 0, 0, over (surface, theme (lf, juce::TooltipWindow::outlineColourId)) },
                              { "opaque surface", 3, 17, surface },
                              { "text", 0, 0, over (surface, theme (lf, juce::TooltipWindow::textColourId)), { 9, 4, 242, 26 }, 5 },
                          };
                      } });

    rows.push_back ({ "popup menu background", 200, 100, true,
                      [] (juce::Graphics& g, AppLookAndFeel& lf) { lf.drawPopupMenuBackground (g, 200, 100); },
                      [] (const juce::LookAndFeel& lf)
                      {
                          // Used with the theme's own alpha. The image is opaque after its first
                          // fill, so the plain surface probe needs a menu colour that is itself
                          // opaque, to within the tolerance.
                          const auto menu = theme (lf, TC::menuSurface);
                          return std::vector<Probe> {
                              { "outline", 0, 50, over (menu, theme (lf, TC::outline)) },
                              { "plain surface", 100, 51, menu },
                          };
                      } });

    rows.push_back ({ "menu bar background", 300, 24, true,
                      [] (juce::Graphics& g, AppLookAndFeel& lf)
                      {
                          juce::MenuBarComponent bar;
                          bar.setLookAndFeel (&lf);
                          lf.drawMenuBarBackground (g, 300, 24, false, bar);
                          bar.setLookAndFeel (nullptr);
                      },
                      [] (const juce::LookAndFeel& lf)
                      {
                          // Both probes expect the same colour, so a gradient down the bar or a
                          // line along its top edge would fail the second one.
                          return std::vector<Probe> { { "surface", 150, 12, theme (lf, TC::surface1).brighter (0.03f) },
                                                      { "top edge", 150, 0, theme (lf, TC::surface1).brighter (0.03f) } };
                      } });

    rows.push_back ({ "open menu bar item", 80, 24, true,
                      [] (juce::Graphics& g, AppLookAndFeel& lf)
                      {
                          juce::MenuBarComponent bar;
                          bar.setLookAndFeel (&lf);
                          bar.setSize (300, 24); // the menu bar font follows the bar's height
                          // The flags say that the mouse is not over the item but its menu is
                          // open, so the fill being checked has to come from the open state and
                          // not from hovering.
                          lf.drawMenuBarItem (g, 80, 24, 0, "Edit", false, true, true, bar);
                          bar.setLookAndFeel (nullptr);
                      },
                      [] (const juce::LookAndFeel& lf)
                      {
                          // At full strength, contrasting gives black on a bright fill and white
                          // on a dark one, so the text probe follows whichever button colour the
                          // theme sets.
                          const auto on = theme (lf, juce::TextButton::buttonOnColourId);
                          return std::vector<Probe> { { "item fill", 2, 2, on },
                                                      { "text contrasting the fill", 0, 0, on.contrasting (1.0f), { 0, 0, 80, 24 }, 5 } };
                      } });

    rows.push_back ({ "label", 120, 30, true,
                      [] (juce::Graphics& g, AppLookAndFeel& lf)
                      {
                          juce::Label label ("label", "Label");
                          label.setLookAndFeel (&lf);
                          label.setSize (120, 30);
                          // A deliberately glaring colour: if the routine filled the label's
                          // background, the probe at (118, 28), near the lower right corner and
                          // away from the text, would read red and not Surface 0.
                          label.setColour (juce::Label::backgroundColourId, juce::Colours::red);
                          lf.drawLabel (g, label);
                          label.setLookAndFeel (nullptr);
                      },
                      [] (const juce::LookAndFeel& lf)
                      {
                          return std::vector<Probe> {
                              { "no background fill", 118, 28, theme (lf, TC::surface0).withAlpha (1.0f) },
                              { "text", 0, 0, over (theme (lf, TC::surface0), theme (lf, juce::Label::textColourId)), { 0, 0, 120, 30 }, 5 },
                          };
                      } });

    rows.push_back ({ "tempo box", 90, 30, true,
                      [] (juce::Graphics& g, AppLookAndFeel& lf)
                      {
                          juce::Label label ("xxTempo", "0.85");
                          label.setComponentID ("xxTempo");
                          label.setLookAndFeel (&lf);
                          label.setSize (90, 30);
                          // Set from the look-and-feel's slider thumb colour, so the probes can
                          // fetch the same colour by its id without access to this label.
                          label.setColour (juce::Label::outlineColourId, lf.findColour (juce::Slider::thumbColourId));
                          lf.drawLabel (g, label);
                          label.setLookAndFeel (nullptr);
                      },
                      [] (const juce::LookAndFeel& lf)
                      {
                          const auto outline = theme (lf, juce::Slider::thumbColourId);
                          // An outline 2 pixels wide covers x 0 and 1, so x = 1 tells it from a
                          // 1-pixel line. At (0, 0) Surface 0 must still show, which a square
                          // corner would paint over.
                          return std::vector<Probe> { { "2-pixel rounded outline", 1, 15, over (theme (lf, TC::surface0), outline) },
                                                      { "rounded corner", 0, 0, theme (lf, TC::surface0).withAlpha (1.0f) } };
                      } });

    rows.push_back ({ "call-out box", 200, 120, true,
                      [] (juce::Graphics& g, AppLookAndFeel& lf)
                      {
                          // Declared before the box, so both outlive it: the box refers to its
                          // content and is a child of the parent. Giving it a parent also keeps it
                          // from opening as a window on the desktop.
                          juce::Component parent, content;
                          parent.setSize (400, 400);
                          content.setSize (100, 50);
                          juce::CallOutBox box (content, { 190, 10, 10, 10 }, &parent);
                          box.setLookAndFeel (&lf);
                          juce::Path path;
                          // The body spans x 20 to 180 and y 30 to 110, with the arrow's tip at
                          // (100, 5). The probe at (100, 70) is the centre of the body, well clear
                          // of outline and shadow.
                          path.addBubble ({ 20.0f, 30.0f, 160.0f, 80.0f }, { 0.0f, 0.0f, 200.0f, 120.0f }, { 100.0f, 5.0f }, 9.0f, 20.0f);
                          // The routine takes its image by non-const reference, so it needs a
                          // variable. It starts as a null image, with nothing drawn earlier to
                          // reuse.
                          juce::Image shadow;
                          lf.drawCallOutBoxBackground (box, g, path, shadow);
                          box.setLookAndFeel (nullptr);
                      },
                      [] (const juce::LookAndFeel& lf)
                      {
                          return std::vector<Probe> { { "opaque tooltip surface inside", 100, 70,
                                                        theme (lf, TC::tooltipSurface).withAlpha (1.0f) } };
                      } });

    rows.push_back ({ "bubble", 200, 80, false,
                      [] (juce::Graphics& g, AppLookAndFeel& lf)
                      {
                          // BubbleComponent is abstract, so a minimal subclass is needed to get an
                          // object. Its content size plays no part in the picture, because
                          // drawBubble is given the tip and the body rectangle directly.
                          struct Bubble : juce::BubbleComponent
                          {
                              void getContentSize (int& w, int& h) override { w = h = 10; }
                              void paintContent (juce::Graphics&, int, int) override {}
                          } bubble;
                          bubble.setLookAndFeel (&lf);
                          lf.drawBubble (g, bubble, { 100.0f, 2.0f }, { 10.0f, 20.0f, 180.0f, 55.0f });
                          bubble.setLookAndFeel (nullptr);
                      },
                      [] (const juce::LookAndFeel& lf)
                      {
                          // FrameworkDrawing has no override for bubbles, so this row is marked as
                          // not distinct. The pixel checks the theme's colour alone.
                          return std::vector<Probe> { { "bubble surface", 100, 50,
                                                        over (theme (lf, TC::surface0), theme (lf, juce::BubbleComponent::backgroundColourId)) } };
                      } });

    rows.push_back ({ "progress bar", 200, 20, true,
                      [] (juce::Graphics& g, AppLookAndFeel& lf)
                      {
                          // The bar keeps a reference to this variable, so it is declared first
                          // and outlives the bar. The routine itself gets its progress as an
                          // argument.
                          double value = 0.5;
                          juce::ProgressBar bar (value);
                          bar.setLookAndFeel (&lf);
                          bar.setSize (200, 20);
                          lf.drawProgressBar (g, bar, 200, 20, 0.5, {});
                          bar.setLookAndFeel (nullptr);
                      },
                      [] (const juce::LookAndFeel& lf)
                      {
                          const auto fg = theme (lf, juce::ProgressBar::foregroundColourId);
                          // At 0.5 the done part covers x 0 to 99 of 200. The points (0, 0) and
                          // (98, 1) sit in its corners, where rounded ends would leave the
                          // foreground colour missing, and x 150 is well inside the rest.
                          return std::vector<Probe> { { "square start of the done part", 0, 0, over (theme (lf, TC::surface0), fg) },
                                                      { "square end of the done part", 98, 1, over (theme (lf, TC::surface0), fg) },
                                                      { "rest", 150, 10, over (theme (lf, TC::surface0), theme (lf, TC::surface1)) } };
                      } });

    // The busy stripes are the framework's, but for square ends.
    rows.push_back ({ "busy progress bar", 200, 20, false,
                      [] (juce::Graphics& g, AppLookAndFeel& lf)
                      {
                          // A value outside 0 to 1 is JUCE's sign for progress of unknown length,
                          // which is drawn as moving stripes.
                          double value = -1.0;
                          juce::ProgressBar bar (value);
                          bar.setLookAndFeel (&lf);
                          bar.setSize (200, 20);
                          lf.drawProgressBar (g, bar, 200, 20, -1.0, {});
                          bar.setLookAndFeel (nullptr);
                      },
                      [] (const juce::LookAndFeel& lf)
                      {
                          // The stripes cover half the bar, wherever the animation stands.
                          const auto stripe = over (theme (lf, TC::surface1), theme (lf, juce::ProgressBar::foregroundColourId).withAlpha (0.85f));
                          // The area is a single row of 160 pixels. Stripes over half of it give
                          // about 80 matches; asking for 60 leaves room for the blended pixels at
                          // the stripes' slanting edges.
                          return std::vector<Probe> { { "foreground stripes", 0, 0, stripe, { 20, 10, 160, 1 }, 60 } };
                      } });

    rows.push_back ({ "resizer bar", 8, 100, true,
                      [] (juce::Graphics& g, AppLookAndFeel& lf)
                      {
                          lf.drawStretchableLayoutResizerBar (g, 8, 50, true, false, false);
                          // Moves the origin down so that the second bar lands on y 50 to 99. One
                          // image then holds the idle bar, probed at y 25, and the hovered one,
                          // probed at y 75.
                          g.setOrigin (0, 50);
                          lf.drawStretchableLayoutResizerBar (g, 8, 50, true, true, false);
                      },
                      [] (const juce::LookAndFeel& lf)
                      {
                          const auto s1 = theme (lf, TC::surface1);
                          // While hovered, only the middle takes the highlight: x 4 expects it
                          // blended at half strength over Surface 1, and x 0 expects plain Surface
                          // 1.
                          return std::vector<Probe> { { "idle", 4, 25, s1 },
                                                      { "hovered", 4, 75, s1.overlaidWith (theme (lf, TC::controlPrimary).darker (0.4f).withAlpha (0.5f)) },
                                                      { "hovered edge", 0, 75, s1 } };
                      } });

    rows.push_back ({ "file list row", 300, 24, true,
                      [] (juce::Graphics& g, AppLookAndFeel& lf)
                      {
                          // Never started, and the contents are given no folder. The three objects
                          // exist only because a row needs a FileListComponent; what the row shows
                          // is passed to the drawing call. Each one uses the one before it, so
                          // their order matters.
                          juce::TimeSliceThread thread ("rows");
                          juce::DirectoryContentsList contents (nullptr, thread);
                          juce::FileListComponent list (contents);
                          list.setLookAndFeel (&lf);
                          // Only the name is used and no such file is created. The capitals in the
                          // extension also exercise matching in any letter case.
                          const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Blue Moon.LVSONG");
                          // FrameworkDrawing does not override drawFileListRow, so virtual
                          // dispatch cannot choose here. The row asks for the type instead and
                          // calls the framework's own row routine by its qualified name.
                          if (dynamic_cast<FrameworkDrawing*> (&lf) != nullptr)
                              lf.juce::LookAndFeel_V4::drawFileBrowserRow (g, 300, 24, file, "Blue Moon", nullptr, {}, {}, true, true, 0, list);
                          else
                              lf.drawFileListRow (g, 300, 24, file, "Blue Moon", nullptr, {}, {}, true, true, 0, list);
                          list.setLookAndFeel (nullptr);
                      },
                      [] (const juce::LookAndFeel& lf)
                      {
                          // The row is drawn as selected, so the highlight is the background that
                          // the name's colour is blended onto. The name is sought from x 32 on, to
                          // the right of the icon's area, so icon pixels cannot count as text.
                          const auto highlight = over (theme (lf, TC::surface0), theme (lf, juce::DirectoryContentsDisplayComponent::highlightColourId));
                          // The song document icon (a gold sheet) fills the icon cell.
                          return std::vector<Probe> {
                              { "selected row", 290, 12, highlight },
                              { "song document icon", 0, 0, juce::Colour (0xffceaf5a), { 2, 2, 28, 20 }, 40 },
                              { "name", 0, 0, over (highlight, theme (lf, juce::DirectoryContentsDisplayComponent::highlightedTextColourId)),
                                { 32, 0, 200, 24 }, 5 },
                          };
                      } });

    return rows;
}

// Draws one row on a fresh image, so nothing carries over from another row or from the other
// look-and-feel.
juce::Image render (const Row& row, AppLookAndFeel& lf)
{
    juce::Image image (juce::Image::ARGB, row.w, row.h, true);
    juce::Graphics g (image);
    // Translucent drawing needs a known opaque ground, or the blends computed by over() would not
    // match. It also lets probes recognise places that a routine left unpainted.
    g.fillAll (lf.findColour (TC::surface0).withAlpha (1.0f));
    row.draw (g, lf);
    return image;
}

class WidgetThemeTable : public ::testing::Test
{
protected:
    // The folder is set and filled before the AppTheme is made. If installing fails, the assertion
    // ends the set-up and googletest skips the test body but still runs TearDown, where resetting
    // an empty pointer does nothing.
    void SetUp() override
    {
        themes = paths.root().getChildFile ("themes");
        AppTheme::setThemesFolder (themes);
        ASSERT_TRUE (AppTheme::installDefaultThemes (themes));
        theme = std::make_unique<AppTheme> (true);
    }
    void TearDown() override
    {
        // The theme goes first, while its folder is still set. The folder is static state of
        // AppTheme, so it is put back to an empty path and does not carry over into the next test.
        theme.reset();
        AppTheme::setThemesFolder ({});
    }

    /** Loads the theme into the installed look-and-feel and gives the framework-drawing one the
        same colours. */
    void load (const char* name)
    {
        // Must come before the copying below, which reads the new colours back from the installed
        // look-and-feel. The assertion is also why this method returns void.
        ASSERT_TRUE (theme->loadThemeFile (name));
        // Indexed by slotOf, so it has to be longer than the highest slot; a slot that no entry
        // names stays transparent black. setThemeColours receives a bare pointer without a length,
        // so this size and the number of colours it reads must be kept in step.
        std::vector<juce::Colour> colours (26);
        for (const auto& e : TC::getEntries())
            colours[(size_t) TC::slotOf (e.id)] = lookAndFeel.get().findColour (e.id);
        framework.setThemeColours (colours.data());
    }

    // Members are built in this order and destroyed in reverse, so the paths are in place before
    // the look-and-feel is made and remain until after it has gone.
    testing_support::ScopedAppPaths paths;
    testing_support::ScopedAppLookAndFeel lookAndFeel;
    // Only handed to render() and to the probes by reference; the tests never install it as the
    // default look-and-feel.
    FrameworkDrawing framework;
    juce::File themes;
    // Inside the fixture and its tests this name hides the free function theme() used by the
    // table. It is a pointer because the object can be made only after SetUp has set the themes
    // folder.
    std::unique_ptr<AppTheme> theme;
};
} // namespace

// Renders each row with the program's look-and-feel and expects every probe to hold. Distinct rows
// are then rendered with FrameworkDrawing in the same colours, where at least one probe has to
// fail. The second half guards the table itself: probes that any drawing would pass prove nothing
// about the program's routines.
TEST_F (WidgetThemeTable, EveryRoutineDrawsInTheThemesColoursAndNotTheFrameworks)
{
    const auto folder = juce::File (LYROVANT_BUILD_DIR).getChildFile ("screenshots");
    folder.createDirectory();
    // A dark and a light theme.
    for (const char* name : { "Lyrovant", "A Whiter Shade of Pale" })
    {
        load (name);
        const auto table = makeTable();
        // Each row gets a strip 40 pixels high, plus 5 at top and bottom: 14 rows make 570 pixels.
        // The last picture starts at y 525 and, at most 36 high, ends by 561.
        juce::Image sheet (juce::Image::ARGB, 320, 40 * (int) table.size() + 10, true);
        juce::Graphics sheetGraphics (sheet);
        int y = 5;
        for (const auto& row : table)
        {
            SCOPED_TRACE (juce::String (row.name) + " in " + name);
            const auto image = render (row, lookAndFeel.get());
            for (const auto& probe : row.probes (lookAndFeel.get()))
            {
                juce::String report;
                EXPECT_TRUE (holds (image, probe, report)) << report;
            }
            if (row.distinct)
            {
                // load() gave this look-and-feel the same colours, so a missed pixel is due to the
                // drawing and not to another theme.
                const auto fallback = render (row, framework);
                bool anyMissed = false;
                for (const auto& probe : row.probes (framework))
                {
                    juce::String report;
                    // One miss is enough, and after it the remaining probes are no longer
                    // evaluated. The report is dropped because a miss is the wanted outcome here.
                    anyMissed = anyMissed || ! holds (fallback, probe, report);
                }
                EXPECT_TRUE (anyMissed) << "the framework's drawing passes every pixel: the table cannot tell them apart";
            }
            // Width and height are limited separately, so tall pictures are squashed: the 200 by
            // 120 call-out box becomes 200 by 36. The sheet is only for looking at; the probes
            // have already read the full-size image.
            sheetGraphics.drawImageAt (image.rescaled (juce::jmin (row.w, 310), juce::jmin (row.h, 36)), 5, y);
            y += 40;
        }
        const auto file = folder.getChildFile ("widget_table_" + juce::String (name).replaceCharacter (' ', '_') + ".png");
        // FileOutputStream appends to an existing file, so without this a second run would add its
        // picture behind the old one and the file would still show the earlier result.
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        juce::PNGImageFormat().writeImageToStream (sheet, out);
    }
}

TEST_F (WidgetThemeTable, LayoutsAndSizesFollowTheirRules)
{
    auto& lf = lookAndFeel.get();

    // Tooltips open right of and below the mouse, or left and above it in the lower right quarter.
    const juce::Rectangle<int> screen (0, 0, 1280, 800);
    // The expected corner is 24 to the right of the mouse and 6 below it. In the second case the
    // tooltip's right and bottom edges lie 12 and 6 before the mouse, so these are compared
    // instead of its position, which depends on the text's size.
    const auto topLeft = lf.getTooltipBounds ("Play", { 100, 100 }, screen);
    EXPECT_EQ (topLeft.getPosition(), juce::Point<int> (124, 106));
    const auto lowerRight = lf.getTooltipBounds ("Play", { 1200, 700 }, screen);
    EXPECT_EQ (lowerRight.getRight(), 1200 - 12);
    EXPECT_EQ (lowerRight.getBottom(), 700 - 6);
    const auto layout = AppLookAndFeel::layoutTooltipText ("Play", juce::Colours::black);
    // The sum of text width and margins is cut to a whole number, not rounded, so the expectation
    // has to add before it casts.
    EXPECT_EQ (topLeft.getWidth(), (int) (layout.getWidth() + 18.0f));
    EXPECT_EQ (topLeft.getHeight(), (int) (layout.getHeight() + 8.0f));
    // 300 characters are far too long for one line, so this shows that the text wraps within 400
    // pixels. The next check shows that a line break in the text is kept.
    EXPECT_LE (AppLookAndFeel::layoutTooltipText (juce::String::repeatedString ("word ", 60), juce::Colours::black).getWidth(), 400.0f);
    EXPECT_EQ (AppLookAndFeel::layoutTooltipText ("one\ntwo", juce::Colours::black).getNumLines(), 2);

    // Menu bar items: the bar's height, the text and 6 pixels.
    juce::MenuBarComponent bar;
    bar.setSize (600, 24);
    EXPECT_EQ (lf.getMenuBarItemWidth (bar, 0, "File"),
               24 + AppLookAndFeel::getTextWidth (lf.getMenuBarFont (bar, 0, "File"), "File") + 6);

    // The arrowless combo box's menu: items 16 to 22 high, at least as wide as the box.
    ComboBoxNoButton box ("box");
    box.setSize (140, 30);
    juce::Label label;
    // Pairs of label height and expected item height: 10 and 15 are raised to 16, 20 lies within
    // the limits and stays, and 40 is cut to 22.
    for (const auto& [labelHeight, itemHeight] : { std::pair { 10, 16 }, std::pair { 15, 16 }, std::pair { 20, 20 }, std::pair { 40, 22 } })
    {
        label.setSize (100, labelHeight);
        const auto options = lf.getOptionsForComboBoxPopupMenu (box, label);
        EXPECT_EQ (options.getStandardItemHeight(), itemHeight) << labelHeight;
        EXPECT_EQ (options.getMinimumWidth(), 140);
        EXPECT_EQ (options.getMaximumNumColumns(), 1);
        EXPECT_EQ (options.getTargetComponent(), &box);
        EXPECT_EQ (options.getItemThatMustBeVisible(), box.getSelectedId());
        EXPECT_EQ (options.getInitiallySelectedItemId(), 0) << "shown, not pre-selected";
    }

    // The framework's file browser: path box and go-up button on top, the list, the name box.
    juce::FileBrowserComponent browser (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                        juce::File::getSpecialLocation (juce::File::tempDirectory), nullptr, nullptr);
    browser.setLookAndFeel (&lf);
    browser.setSize (600, 400);
    juce::ComboBox pathBox;
    juce::TextEditor nameBox;
    // JUCE components start out invisible, and the layout gives the list less room when the name
    // box is shown, so it has to be switched on for the first case.
    nameBox.setVisible (true);
    juce::TextButton up;
    juce::TimeSliceThread thread ("browser");
    juce::DirectoryContentsList contents (nullptr, thread);
    juce::FileListComponent list (contents);
    // The controls are not children of the browser; the routine only sets their bounds from the
    // browser's size. The nullptr stands for no preview component.
    lf.layoutFileBrowserComponent (browser, &list, nullptr, &pathBox, &nameBox, &up);
    // With 600 by 400 and gaps of 4: the button takes the last 35 pixels, leaving 600 - 35 - 4 =
    // 561 for the path box. The list starts at 22 + 4 = 26 and ends at 370, 4 above the name box
    // at 374.
    EXPECT_EQ (pathBox.getBounds(), juce::Rectangle<int> (0, 0, 561, 22));
    EXPECT_EQ (up.getBounds(), juce::Rectangle<int> (565, 0, 35, 22));
    EXPECT_EQ (list.getBounds(), juce::Rectangle<int> (0, 26, 600, 344));
    EXPECT_EQ (nameBox.getBounds(), juce::Rectangle<int> (50, 374, 550, 22));
    nameBox.setVisible (false);
    lf.layoutFileBrowserComponent (browser, &list, nullptr, &pathBox, &nameBox, &up);
    // With the name box hidden the list runs to the browser's bottom edge, 26 + 374 = 400, across
    // the place the name box keeps.
    EXPECT_EQ (list.getBounds(), juce::Rectangle<int> (0, 26, 600, 374));
    EXPECT_EQ (nameBox.getBounds(), juce::Rectangle<int> (50, 374, 550, 22)) << "a hidden name box keeps its place";
    browser.setLookAndFeel (nullptr);

    // File kinds by extension, in any letter case; folders never get the video icon.
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    // Comparing two images with == asks whether they share the same pixel data, not whether they
    // look alike, so the icons have to be the shared ones and not fresh copies. None of these
    // files is created: the name and the folder flag decide. A song's extension wins even when the
    // flag says folder.
    EXPECT_TRUE (lf.getFileKindIcon (temp.getChildFile ("a.LvSong"), true) == lf.getSongDocumentIcon());
    EXPECT_TRUE (lf.getFileKindIcon (temp.getChildFile ("a.song"), false) == lf.getSongDocumentIcon());
    EXPECT_TRUE (lf.getFileKindIcon (temp.getChildFile ("clip.MP4"), false) == lf.getVideoFileIcon());
    EXPECT_FALSE (lf.getFileKindIcon (temp.getChildFile ("folder.mp4"), true).isValid());
    EXPECT_TRUE (lf.getFileKindIcon (temp.getChildFile ("take.Aiff"), false) == lf.getAudioFileIcon());
    // An unknown extension yields a null image, which isValid() reports as false.
    EXPECT_FALSE (lf.getFileKindIcon (temp.getChildFile ("notes.txt"), false).isValid());

    // The clear button is a cross in the text-off colour, on the button's background.
    std::unique_ptr<juce::DrawableButton> clear (AppLookAndFeel::createClearButton());
    EXPECT_EQ (clear->getName(), "clear");
    clear->setSize (40, 40);
    const auto picture = clear->createComponentSnapshot (clear->getLocalBounds(), true, 1.0f);
    // At (20, 6), above the centre of the 40 by 40 button, the point lies between the cross's
    // upper arms and shows the bare background. The arms meet at (20, 20), where the cross's
    // colour is read.
    const auto background = picture.getPixelAt (20, 6);
    const auto cross = background.overlaidWith (lf.findColour (juce::TextButton::textColourOffId));
    EXPECT_TRUE (alike (picture.getPixelAt (20, 20), cross)) << picture.getPixelAt (20, 20).toDisplayString (true) << " "
                                                             << cross.toDisplayString (true);
    // Without this, a text-off colour equal to the background would let the check above pass with
    // no cross drawn at all.
    EXPECT_FALSE (alike (background, cross));
}

TEST_F (WidgetThemeTable, ScriptFaceIsEmbeddedAndClamped)
{
    auto& lf = lookAndFeel.get();
    // A typeface that could not be loaded would be replaced by another one with a different name,
    // so the name shows that the intended face is in use.
    EXPECT_EQ (lf.getScriptFont (20).getTypefacePtr()->getName(), "Breip");
    // The height grows from 20 to 26, a factor of 1.3. By that factor 80 would give 104 and is
    // held at 100, and 2 would give 2.6 and is raised to 12.
    EXPECT_FLOAT_EQ (lf.getScriptFont (20).getHeight(), 26.0f);
    EXPECT_FLOAT_EQ (lf.getScriptFont (80).getHeight(), 100.0f);
    EXPECT_FLOAT_EQ (lf.getScriptFont (2).getHeight(), 12.0f);
}
