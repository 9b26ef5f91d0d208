#include "StandaloneApplication.h"
#include "WorkAreaTestSupport.h"
#include "ui/MainPanels.h"
#include "ui/WaveformView.h"
#include "ui/WorkspaceComponent.h"
#include "ui/settings/AppLookAndFeel.h"
#include "ui/tracks/BarTrack.h"

#include <gtest/gtest.h>

namespace
{
using namespace workarea_test;

class WorkspaceComponentTest : public ::testing::Test, protected Models
{
protected:
    std::unique_ptr<WorkspaceComponent> makeWorkspace()
    {
        auto w = std::make_unique<WorkspaceComponent> (layout, audio, dsp, transport);
        w->setBounds (0, 0, 1000, 600);
        return w;
    }

    juce::ValueTree layout { IDs::Layout };
};

TEST_F (WorkspaceComponentTest, AStoredSidePanelWidthIsLimitedAndWrittenBack)
{
    struct Case
    {
        const char* name;
        juce::var stored;
        int expected;
    };
    const Case cases[] = { { "too narrow", 40, 80 }, { "too wide", 900, 550 }, { "missing", juce::var(), 218 }, { "fine", 300, 300 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        layout = juce::ValueTree (IDs::Layout);
        if (! c.stored.isVoid())
            layout.setProperty (IDs::SidePanelWidth, c.stored, nullptr);
        auto w = makeWorkspace();
        EXPECT_EQ ((int) layout[IDs::SidePanelWidth], c.expected);
        EXPECT_TRUE ((bool) layout[IDs::IsBottomPanelVisible]) << "a missing key is written with its default";
        EXPECT_TRUE ((bool) layout[IDs::IsSidePanelDocked]);
    }
}

TEST_F (WorkspaceComponentTest, TheOverviewSitsOnTopAndTheWorkAreaFillsTheRest)
{
    auto w = makeWorkspace();
    auto& panels = w->getMainPanels();
    EXPECT_EQ (panels.getBounds(), juce::Rectangle<int> (0, 0, 1000, 600));
    EXPECT_EQ (panels.getOverview().getName(), "OverviewWaveformComponent");
    EXPECT_EQ (panels.getOverview().getBounds(), juce::Rectangle<int> (0, 0, 1000, 40));
    EXPECT_EQ (w->getWorkArea().getBounds(), juce::Rectangle<int> (0, 40, 1000, 560));

    // The strip grows by a third of the marker-track scale's excess.
    setMarkerTracksScaleFactorGlobal (2.0f);
    w->setMarkerTracksScaleFactor (2.0);
    EXPECT_EQ (panels.getOverview().getHeight(), 53);
    setMarkerTracksScaleFactorGlobal (1.0f);
    w->setMarkerTracksScaleFactor (1.0);

    // Below its minimum the work area keeps its minimum and reaches past the bottom.
    w->setSize (1000, 30);
    int minimum = 0, maximum = 0, preferred = 0;
    w->getWorkArea().getSizeLimits (minimum, maximum, preferred);
    EXPECT_EQ (w->getWorkArea().getHeight(), minimum);
}

TEST_F (WorkspaceComponentTest, AChangedMarkerTrackScaleReLaysOutTheLanes)
{
    auto w = makeWorkspace();
    ASSERT_NE (w->getWorkArea().getBarTrack(), nullptr);
    EXPECT_EQ (w->getWorkArea().getBarTrack()->getHeight(), 35);
    setMarkerTracksScaleFactorGlobal (2.0f);
    w->setMarkerTracksScaleFactor (2.0);
    EXPECT_EQ (w->getWorkArea().getBarTrack()->getHeight(), 70);
    setMarkerTracksScaleFactorGlobal (1.0f);
}

TEST_F (WorkspaceComponentTest, OverviewHeightGrowsWithAThirdOfTheMarkerTrackScale)
{
    EXPECT_EQ (MainPanels::overviewHeightFor (1.0f), 40);
    EXPECT_EQ (MainPanels::overviewHeightFor (2.0f), 53);
}

TEST_F (WorkspaceComponentTest, PanelsAreEnabledOnlyWhileASongSourceIsInstalled)
{
    auto w = makeWorkspace();
    EXPECT_FALSE (w->getWorkArea().isEnabled());
    EXPECT_FALSE (w->getMainPanels().getOverview().isEnabled());
    loadSong();
    EXPECT_TRUE (w->getWorkArea().isEnabled());
    EXPECT_TRUE (w->getMainPanels().getOverview().isEnabled());

    auto again = makeWorkspace(); // a source is already there at construction
    EXPECT_TRUE (again->getWorkArea().isEnabled());
}

TEST_F (WorkspaceComponentTest, ASongsWorkspaceTreeGetsALayoutChildAndCarriesTheViewer)
{
    loadSong();
    auto w = makeWorkspace();
    juce::ValueTree songWorkspace (IDs::Workspace);
    songWorkspace.setProperty (IDs::MainViewerDisplaying, 1, nullptr);
    w->setWorkspaceState (songWorkspace);
    EXPECT_TRUE (songWorkspace.getChildWithName (IDs::Layout).isValid());
    EXPECT_EQ (w->getMainViewerDisplaying(), 1);
    EXPECT_EQ (w->getWorkArea().getMainViewerMode(), 1);
    EXPECT_EQ ((int) layout[IDs::MainViewerDisplaying], 0) << "the song's viewer is kept in the song's tree";

    w->setMainViewer (3); // the song sheet changes nothing
    EXPECT_EQ (w->getWorkArea().getMainViewerMode(), 1);
    w->setMainViewer (0);
    EXPECT_EQ (w->getMainViewerDisplaying(), 0);

    // The layout values stay bound to the settings' tree.
    w->setBottomPanelVisible (false);
    EXPECT_FALSE ((bool) layout[IDs::IsBottomPanelVisible]);
    EXPECT_FALSE (songWorkspace.hasProperty (IDs::IsBottomPanelVisible));
}
} // namespace
