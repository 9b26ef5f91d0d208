/*
 * These tests run WorkspaceComponent on real models, without a window or an audio device. The
 * fixture brings the models, the settings and an empty layout tree, and a workspace built on them
 * is driven through its setters. The results are read back from component bounds and parents, and
 * from the trees in which the state is stored. Tests that need a song load it first, and those
 * about stored state build a second workspace on the same tree or destroy the first. The global
 * marker-track scale outlives a test, so whoever changes it puts it back.
 */
#include "BuildPaths.h"
#include "StandaloneApplication.h"
#include "WorkAreaTestSupport.h"
#include "ui/MainPanels.h"
#include "ui/WaveformView.h"
#include "ui/WorkspaceComponent.h"
#include "ui/lyrics/SongInfoComponent.h"
#include "ui/settings/AppLookAndFeel.h"
#include "ui/tracks/BarTrack.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{
using namespace workarea_test;

// Models is a base class, so the models and settings exist before the layout tree and go after it.
// Workspaces are locals of the test bodies and therefore end before all that they refer to.
// GoogleTest makes a new fixture for each test, so no layout value carries over from one to the
// next.
class WorkspaceComponentTest : public ::testing::Test, protected Models
{
protected:
    // A component starts with no size, so the bounds set here cause the first real layout. The
    // expected rectangles in the tests are worked out from 1000 by 600.
    std::unique_ptr<WorkspaceComponent> makeWorkspace()
    {
        // A ValueTree is a handle to shared data: what the workspace writes can be read through
        // the fixture's own layout member, and a second workspace made later finds it there.
        auto w = std::make_unique<WorkspaceComponent> (layout, audio, dsp, transport);
        w->setBounds (0, 0, 1000, 600);
        return w;
    }

    juce::ValueTree layout { IDs::Layout };
    // The side panel docked (its drag bar and its default width) takes the workspace's right edge.
    static constexpr int kSide = 5 + WorkspaceComponent::kDefaultSidePanelWidth;
};

TEST_F (WorkspaceComponentTest, AStoredSidePanelWidthIsLimitedAndWrittenBack)
{
    struct Case
    {
        // The name only labels failures. A void stored value means that the key is left out of the
        // tree altogether.
        const char* name;
        juce::var stored;
        int expected;
    };
    const Case cases[] = { { "too narrow", 40, 80 }, { "too wide", 900, 550 }, { "missing", juce::var(), 218 }, { "fine", 300, 300 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Assigning a new tree rebinds the handle instead of emptying the old data. Without it the
        // "missing" row would find the width that the row before it had written back.
        layout = juce::ValueTree (IDs::Layout);
        if (! c.stored.isVoid())
            layout.setProperty (IDs::SidePanelWidth, c.stored, nullptr);
        auto w = makeWorkspace();
        // 40 is raised to 80, 900 is cut to 550, 300 lies between the limits and stays, and a
        // missing width becomes 218.
        EXPECT_EQ ((int) layout[IDs::SidePanelWidth], c.expected);
        EXPECT_TRUE ((bool) layout[IDs::IsBottomPanelVisible]) << "a missing key is written with its default";
        EXPECT_FALSE ((bool) layout[IDs::IsSidePanelDocked]) << "the side panel starts sliding, out of the way";
        // A missing property also reads as false, so the check above would pass if nothing had
        // been written. Only this one proves that the key is there.
        EXPECT_TRUE (layout.hasProperty (IDs::IsSidePanelDocked));
    }
}

TEST_F (WorkspaceComponentTest, TheOverviewSitsOnTopTheBottomPanelBelowAndTheWorkAreaFillsTheRest)
{
    auto w = makeWorkspace();
    auto& panels = w->getMainPanels();
    EXPECT_EQ (panels.getBounds(), juce::Rectangle<int> (0, 0, 1000, 600));
    EXPECT_EQ (panels.getOverview().getName(), "OverviewWaveformComponent");
    EXPECT_EQ (panels.getOverview().getBounds(), juce::Rectangle<int> (0, 0, 1000, 40));
    EXPECT_EQ (w->getWorkArea().getBounds(), juce::Rectangle<int> (0, 40, 1000, 300));
    // The three heights fill the window: 40 for the overview, 300 for the work area and 260 for
    // the bottom panel make 600.
    EXPECT_EQ (panels.getBottomPanel().getBounds(), juce::Rectangle<int> (0, 340, 1000, 260));

    // The strip grows by a third of the marker-track scale's excess.
    setMarkerTracksScaleFactorGlobal (2.0f);
    w->setMarkerTracksScaleFactor (2.0);
    // At scale 2 the excess is 1, so the strip gets 40 + 40 / 3 = 53.3, cut to 53.
    EXPECT_EQ (panels.getOverview().getHeight(), 53);
    // The global factor belongs to the process and not to the fixture, so later tests would start
    // at scale 2 if it stayed.
    setMarkerTracksScaleFactorGlobal (1.0f);
    w->setMarkerTracksScaleFactor (1.0);

    // Below its minimum the work area keeps its minimum and reaches past the bottom.
    w->setSize (1000, 30);
    int minimum = 0, maximum = 0, preferred = 0;
    w->getWorkArea().getSizeLimits (minimum, maximum, preferred);
    EXPECT_EQ (w->getWorkArea().getHeight(), minimum);
}

TEST_F (WorkspaceComponentTest, TheSidePanelDocksAtTheRightOrWaitsInTheSlidingPanel)
{
    auto w = makeWorkspace();
    w->setSidePanelDocked (true);
    EXPECT_TRUE ((bool) layout[IDs::IsSidePanelDocked]);
    // The side bar is one object that moves between two parents, so this reference stays good
    // through all the docking changes below.
    auto& side = w->getSideBar();
    EXPECT_EQ (side.getName(), "RightSidebarContent");
    EXPECT_EQ (side.getParentComponent(), w.get());
    EXPECT_EQ (side.getBounds(), juce::Rectangle<int> (1000 - WorkspaceComponent::kDefaultSidePanelWidth, 0, WorkspaceComponent::kDefaultSidePanelWidth, 600));
    EXPECT_EQ (side.getTabNames(), juce::StringArray ("Browser", "Playlist", "Song Info"));
    EXPECT_TRUE (w->isSidePanelShown());

    // Undocked: the main panels take the whole width; the side bar waits hidden in the sliding
    // panel just outside the right edge, 20 pixels wider than the docked width.
    w->setSidePanelDocked (false);
    EXPECT_FALSE ((bool) layout[IDs::IsSidePanelDocked]);
    EXPECT_EQ (w->getMainPanels().getBounds(), juce::Rectangle<int> (0, 0, 1000, 600));
    auto& sliding = w->getSlidingPanel();
    EXPECT_EQ (side.getParentComponent(), &sliding);
    EXPECT_EQ (sliding.getPanelWidth(), WorkspaceComponent::kDefaultSidePanelWidth + 20);
    EXPECT_EQ (sliding.getBounds(), juce::Rectangle<int> (1000, 0, WorkspaceComponent::kDefaultSidePanelWidth + 20, 600));
    EXPECT_FALSE (w->isSidePanelShown());
    // Only the size and the top are compared here, as withX (0) drops the horizontal position. The
    // width is 218 + 20 = 238.
    EXPECT_EQ (sliding.boundsInParent (*w).withX (0), juce::Rectangle<int> (0, 0, 238, 600));

    // Showing a tab slides it in; pinning docks it again.
    w->showSideTab (RightSidebarContent::kPlaylistTab);
    EXPECT_TRUE (w->isSidePanelShown());
    EXPECT_EQ (sliding.boundsInParent (*w), juce::Rectangle<int> (1000 - 238, 0, 238, 600));
    // The stored width is still the docked 218. The 20 extra pixels belong to the sliding panel
    // and must not reach the tree, or the panel would come back wider when it is docked.
    EXPECT_EQ ((int) layout[IDs::SidePanelWidth], WorkspaceComponent::kDefaultSidePanelWidth);
    // Calling the callback directly takes the place of a click on the pin.
    sliding.onPin();
    EXPECT_TRUE ((bool) layout[IDs::IsSidePanelDocked]);
    EXPECT_EQ ((int) layout[IDs::SidePanelWidth], WorkspaceComponent::kDefaultSidePanelWidth);
    EXPECT_EQ (side.getParentComponent(), w.get());
    // Docked, the side takes 5 + 218 = 223 pixels with its drag bar, which leaves 777 for the main
    // panels.
    EXPECT_EQ (w->getMainPanels().getBounds(), juce::Rectangle<int> (0, 0, 1000 - kSide, 600));
}

TEST_F (WorkspaceComponentTest, AChangedMarkerTrackScaleReLaysOutTheLanes)
{
    auto w = makeWorkspace();
    // This stops the test at a missing bar track, because the lines below dereference the pointer.
    ASSERT_NE (w->getWorkArea().getBarTrack(), nullptr);
    EXPECT_EQ (w->getWorkArea().getBarTrack()->getHeight(), 35);
    setMarkerTracksScaleFactorGlobal (2.0f);
    w->setMarkerTracksScaleFactor (2.0);
    EXPECT_EQ (w->getWorkArea().getBarTrack()->getHeight(), 70);
    setMarkerTracksScaleFactorGlobal (1.0f);
}

// The height rule is a static function, so it can be checked without building any panel. The
// layout test above sees the same 40 and 53 on the real component.
TEST_F (WorkspaceComponentTest, OverviewHeightGrowsWithAThirdOfTheMarkerTrackScale)
{
    EXPECT_EQ (MainPanels::overviewHeightFor (1.0f), 40);
    EXPECT_EQ (MainPanels::overviewHeightFor (2.0f), 53);
}

TEST_F (WorkspaceComponentTest, PanelsAreEnabledOnlyWhileASongSourceIsInstalled)
{
    auto w = makeWorkspace();
    // The pointer goes into the table below and is dereferenced in both loops, so a null must end
    // the test here.
    ASSERT_NE (w->getSideBar().getSongInfoPanel(), nullptr);
    auto& bottom = w->getMainPanels().getBottomPanel();
    const std::vector<std::pair<const char*, juce::Component*>> songPanels {
        { "work area", &w->getWorkArea() },
        { "overview", &w->getMainPanels().getOverview() },
        { "bottom tabs", &bottom },
        { "analyzers", &bottom.getAnalyzersPanel() },
        { "mixer", &bottom.getStemsTab() },
        { "song information", w->getSideBar().getSongInfoPanel() },
    };
    for (const auto& [name, panel] : songPanels)
        EXPECT_FALSE (panel->isEnabled()) << name << " without a song";
    EXPECT_TRUE (w->getSideBar().isEnabled()) << "the browser and playlists work without a song";
    // loadSong runs the message loop while the waveform fills, so notifications that are posted
    // rather than sent directly can reach the workspace before the second loop.
    loadSong();
    for (const auto& [name, panel] : songPanels)
        EXPECT_TRUE (panel->isEnabled()) << name << " with a song";

    auto again = makeWorkspace(); // a source is already there at construction
    // The second workspace was not there when the source was installed. It must look at the
    // present state when it is built and cannot rely on a change message.
    EXPECT_TRUE (again->getWorkArea().isEnabled());
}

TEST_F (WorkspaceComponentTest, ASongsWorkspaceTreeGetsALayoutChildAndCarriesTheViewer)
{
    loadSong();
    // The stems go in before viewer 1 is asked for, since that is the stems viewer and it needs
    // stems to show.
    addStems();
    auto w = makeWorkspace();
    juce::ValueTree songWorkspace (IDs::Workspace);
    songWorkspace.setProperty (IDs::MainViewerDisplaying, 1, nullptr);
    w->setWorkspaceState (songWorkspace);
    // The song's tree came with only the viewer property, so the Layout child must have been added
    // by setWorkspaceState.
    EXPECT_TRUE (songWorkspace.getChildWithName (IDs::Layout).isValid());
    EXPECT_EQ (w->getMainViewerDisplaying(), 1);
    EXPECT_EQ (w->getWorkArea().getMainViewerMode(), 1);
    EXPECT_EQ ((int) layout[IDs::MainViewerDisplaying], 0) << "the song's viewer is kept in the song's tree";

    // The work area stays in mode 1: a request for viewer 3 does not reach it.
    w->setMainViewer (3); // the song sheet changes nothing
    EXPECT_EQ (w->getWorkArea().getMainViewerMode(), 1);
    w->setMainViewer (0);
    EXPECT_EQ (w->getMainViewerDisplaying(), 0);

    // The layout values stay bound to the settings' tree.
    w->setBottomPanelVisible (false);
    EXPECT_FALSE ((bool) layout[IDs::IsBottomPanelVisible]);
    // The test asks whether the key exists, because reading a missing key gives false and would
    // look just like a stored "hidden".
    EXPECT_FALSE (songWorkspace.hasProperty (IDs::IsBottomPanelVisible));
}

TEST_F (WorkspaceComponentTest, HidingTheBottomPanelRemovesItAndTheWorkAreaReachesTheBottom)
{
    auto w = makeWorkspace();
    auto& bottom = w->getMainPanels().getBottomPanel();
    EXPECT_EQ (bottom.getParentComponent(), &w->getMainPanels());
    w->setBottomPanelVisible (false);
    // Hiding takes the panel out of its parent but does not delete it, so the reference to it can
    // still be used and the same object returns below.
    EXPECT_EQ (bottom.getParentComponent(), nullptr);
    // Without the 260 pixels of the panel the work area gets 600 - 40 = 560.
    EXPECT_EQ (w->getWorkArea().getBounds(), juce::Rectangle<int> (0, 40, 1000, 560));
    w->setBottomPanelVisible (true);
    EXPECT_EQ (bottom.getParentComponent(), &w->getMainPanels());
    EXPECT_EQ (bottom.getBounds(), juce::Rectangle<int> (0, 340, 1000, 260));

    // A stored "hidden" holds at the next start.
    w->setBottomPanelVisible (false);
    // The new workspace shares nothing with the first but the models, the settings and the layout
    // tree, and it takes the hidden state from that tree.
    auto again = makeWorkspace();
    EXPECT_EQ (again->getMainPanels().getBottomPanel().getParentComponent(), nullptr);
    EXPECT_EQ (again->getWorkArea().getHeight(), 560);
}

TEST_F (WorkspaceComponentTest, TheBottomPanelScaleSetsItsHeightIndentAndTabScale)
{
    struct Case
    {
        float scale;
        int height, indent;
    };
    auto w = makeWorkspace();
    w->setSize (1000, 900); // room for the work area's minimum under the tallest panel
    auto& bottom = w->getMainPanels().getBottomPanel();
    // The scale comes down to 1.0 at the end, so the return to the normal size is covered as well
    // as the growth.
    for (const auto& c : { Case { 1.5f, 390, 2 }, Case { 1.2f, 312, 2 }, Case { 1.0f, 260, 5 } })
    {
        SCOPED_TRACE (c.scale);
        w->setBottomPanelScaleFactor (c.scale);
        // The height is 260 times the scale: 390 at 1.5 and 312 at 1.2.
        EXPECT_EQ (bottom.getHeight(), c.height);
        EXPECT_EQ (bottom.getBottom(), 900);
        EXPECT_EQ (bottom.getToolsPanel().getX(), c.indent) << "the pages sit inside the indent";
        auto& tools = bottom.getToolsPanel();
        EXPECT_FLOAT_EQ (tools.getScaleFactor(), c.scale);
        EXPECT_FLOAT_EQ (bottom.getStemsTab().getScaleFactor(), c.scale);
        // The viewport spans the tab's width on screen: its own width shrinks by the scale.
        EXPECT_EQ (tools.getViewport().getWidth(), (int) ((float) tools.getWidth() / c.scale));
        // The height is the same in every row because it is counted in the viewport's own unscaled
        // pixels. The panel grows with the scale, so the room inside stays 220.
        EXPECT_EQ (tools.getViewport().getHeight(), 220);
    }
}

TEST_F (WorkspaceComponentTest, TheBottomTabIsKeptPerSongAndAcrossRuns)
{
    // This must be set before the workspace is made, since the setting is read in its
    // construction.
    settings->getUiStateTree().setProperty ("BP.ActiveTab", 2, nullptr);
    auto w = makeWorkspace();
    auto& panels = w->getMainPanels();
    EXPECT_EQ (panels.getBottomTab(), 2) << "restored from the settings at construction";

    juce::ValueTree songWorkspace (IDs::Workspace);
    songWorkspace.setProperty (IDs::BottomPanelActiveTab, 1, nullptr);
    w->setWorkspaceState (songWorkspace);
    EXPECT_EQ (panels.getBottomTab(), 1) << "a song brings its own tab";

    panels.showBottomTab (0);
    EXPECT_EQ ((int) songWorkspace[IDs::BottomPanelActiveTab], 0) << "every change is written to the song's tree";
    w->setMainViewer (1);
    EXPECT_EQ (panels.getBottomTab(), 1) << "the stems view shows the stems tab";
    // An index without a tab is ignored and tab 1 stays, so a bad number cannot leave the panel
    // without a page.
    panels.showBottomTab (7); // no such tab
    EXPECT_EQ (panels.getBottomTab(), 1);

    // The setting is written by the destructor, so the workspace has to go before it is read. The
    // value is the last tab shown, 1, and not the 2 it started with.
    w.reset();
    EXPECT_EQ ((int) settings->getUiStateTree()["BP.ActiveTab"], 1) << "written back at destruction";
}

TEST_F (WorkspaceComponentTest, ShowingATabBringsBackAHiddenBottomPanel)
{
    auto w = makeWorkspace();
    w->setBottomPanelVisible (false);
    w->showBottomTab (BottomPanelContent::stemsTab);
    EXPECT_TRUE (w->isBottomPanelShown());
    EXPECT_TRUE ((bool) layout[IDs::IsBottomPanelVisible]);
    // stemsTab is index 1. The tab must be switched as well as the panel brought back.
    EXPECT_EQ (w->getMainPanels().getBottomTab(), 1);
}

TEST_F (WorkspaceComponentTest, ThePianoButtonShowsOnlyWhenTheTabsLeaveRoom)
{
    auto w = makeWorkspace();
    auto& bottom = w->getMainPanels().getBottomPanel();
    auto& bar = bottom.getTabbedButtonBar();
    EXPECT_TRUE (bottom.getPianoButton().isVisible());
    EXPECT_EQ (bottom.getPianoButton().getBounds(), juce::Rectangle<int> (bar.getWidth() - 2 - 40, 2, 40, 24));

    // Around the point where the tabs leave 39 pixels the button comes and goes.
    bool seenShown = false, seenHidden = false;
    // The width at which the button goes depends on how wide the tabs turn out with the font in
    // use, so the test walks through a range instead of naming one width.
    for (int width = 470; width <= 520; ++width)
    {
        w->setSize (width, 600);
        // This is the room between the last tab and the bar's right edge, less 4 pixels. With 39
        // left the button is hidden, with 40 it shows.
        const int free = bar.getWidth() - bar.getTabButton (bar.getNumTabs() - 1)->getRight() - 4;
        SCOPED_TRACE (width);
        EXPECT_EQ (bottom.getPianoButton().isVisible(), free > 39);
        (free > 39 ? seenShown : seenHidden) = true;
    }
    // If the range missed the turning point, each check above would still pass with the button
    // always in one state. Both states must have come up.
    EXPECT_TRUE (seenShown && seenHidden);
}

// The piano button has a picture of its own for "on" (the piano shows): the keyboard lit.
TEST_F (WorkspaceComponentTest, ThePianoButtonShowsItsOwnPictureWhenOn)
{
    auto w = makeWorkspace();
    w->setPanelsEnabled (true); // as with a song loaded: a disabled button shows its grey picture
    auto& button = w->getMainPanels().getBottomPanel().getPianoButton();
    ASSERT_TRUE (button.isEnabled());
    // Draws the button's present picture on a clear 49 by 26 image and counts the pixels that are
    // more than half opaque. This measures how filled the picture is, whatever its colours.
    auto ink = [&button]
    {
        juce::Image image (juce::Image::ARGB, 49, 26, true);
        {
            // The Graphics object lives in a block of its own so that drawing is finished before
            // the pixels are read.
            juce::Graphics g (image);
            button.getCurrentDrawable()->drawWithin (g, { 0, 0, 49, 26 }, juce::RectanglePlacement::stretchToFit, 1.0f);
        }
        int inked = 0;
        for (int y = 0; y < 26; ++y)
            for (int x = 0; x < 49; ++x)
                inked += image.getPixelAt (x, y).getAlpha() > 128 ? 1 : 0;
        return inked;
    };
    // Without a notification only the button's look changes, and no listener acts on the click.
    button.setToggleState (false, juce::dontSendNotification);
    const auto* offPicture = button.getCurrentDrawable();
    const int offInk = ink();
    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_NE (button.getCurrentDrawable(), offPicture);
    EXPECT_GT (ink(), offInk * 2) << "the lit keyboard is filled, the plain one outlined";

    // Both pictures on the button, enlarged, for looking at.
    for (const bool on : { false, true })
    {
        button.setToggleState (on, juce::dontSendNotification);
        const auto file = juce::File (LYROVANT_BUILD_DIR).getChildFile ("screenshots").getChildFile (on ? "piano_button_on.png" : "piano_button_off.png");
        file.getParentDirectory().createDirectory();
        // A FileOutputStream on an existing file appends to it, so an old screenshot has to go
        // first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (button.createComponentSnapshot (button.getLocalBounds(), true, 3.0f), out);
    }
}

TEST_F (WorkspaceComponentTest, TheToolsRowSpreadsItsGroupsAndTheStemsPanelIsCentred)
{
    auto w = makeWorkspace();
    w->setSize (1201, 600);
    auto& tools = w->getMainPanels().getBottomPanel().getToolsPanel();
    // The bounds are set on the tab directly, so the numbers below depend on its own layout and
    // not on the bottom panel's indent.
    tools.setBounds (0, 0, 1201, 230);
    // 290 + 210 + 220 + 180 + 135 = 1035 of 1201: 30-pixel gaps, the row starts at (166 - 120) / 2 = 23.
    EXPECT_EQ (tools.getSpeedGroup().getBounds(), juce::Rectangle<int> (23, 0, 290, 95));
    EXPECT_EQ (tools.getPitchPanel().getBounds(), juce::Rectangle<int> (23, 100, 290, 120));
    // Each group starts 30 pixels after the one before: 23 + 290 + 30 = 343, then 343 + 210 + 30 =
    // 583, then 833 and 1043. The row ends at 1043 + 135 = 1178.
    EXPECT_EQ (tools.getLoopControl().getBounds(), juce::Rectangle<int> (343, 0, 210, 220));
    EXPECT_EQ (tools.getPhraseTrainer().getBounds(), juce::Rectangle<int> (583, 0, 220, 142));
    // Stacked groups are 5 pixels apart and fill the row's height: 142 + 5 = 147, and 147 + 73 =
    // 220.
    EXPECT_EQ (tools.getKeyTrainer().getBounds(), juce::Rectangle<int> (583, 147, 220, 73));
    EXPECT_EQ (tools.getMetronome().getBounds(), juce::Rectangle<int> (833, 0, 180, 220));
    EXPECT_EQ (tools.getVolumeGroup().getBounds(), juce::Rectangle<int> (1043, 0, 135, 220));
    EXPECT_EQ (tools.getContent().getWidth(), 1178 - 10);

    // Narrower than the row: it starts at the left edge with 5-pixel gaps and scrolls.
    tools.setBounds (0, 0, 600, 230);
    EXPECT_EQ (tools.getSpeedGroup().getX(), 0);
    // The first group's 290 pixels and a 5-pixel gap give 295. The groups alone need 1035 pixels,
    // more than the 600 there are, so the content is wider than the viewport.
    EXPECT_EQ (tools.getLoopControl().getX(), 295);
    EXPECT_GT (tools.getContent().getWidth(), tools.getViewport().getWidth());

    auto& stemsTab = w->getMainPanels().getBottomPanel().getStemsTab();
    stemsTab.setBounds (0, 0, 1201, 230);
    auto& panel = stemsTab.getMixPanel();
    EXPECT_EQ (panel.getWidth(), panel.getPreferredBounds().getWidth());
    // Half of an odd remainder can be rounded either way, hence the tolerance of one pixel.
    EXPECT_NEAR (panel.getX(), (1201 - panel.getWidth()) / 2, 1);
}
} // namespace
