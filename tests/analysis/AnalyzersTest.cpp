/*
 * Checks the flags that Analyzers holds in static storage: whether commands are enabled and which
 * analyses are marked as running. The fixture hangs a recording view on the core services, so a
 * test can call a setter, read the flag back and then count the refreshes that reached the view.
 * Static flags outlive a test, so the fixture resets them afterwards; the one test without the
 * fixture has to leave them reset itself.
 */
#include "analysis/Analyzers.h"
#include "support/RecordingMainView.h"
#include "support/TestCoreServices.h"

#include <gtest/gtest.h>

namespace
{
class AnalyzersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        core.mainView = &view;
    }

    void TearDown() override
    {
        // The view is still installed and alive here, because the fixture's members are destroyed
        // only after TearDown, so the setter calls below may still refresh it.
        Analyzers::commandsEnabled = true;
        for (int kind = 0; kind < 4; ++kind)
            Analyzers::setAnalysisRunning (kind, false);
    }

    testing_support::TestCoreServices core;
    testing_support::RecordingMainView view;
};
} // namespace

TEST_F (AnalyzersTest, CommandsStartEnabledAndEveryChangeRefreshesCommandStates)
{
    EXPECT_TRUE (Analyzers::commandsEnabled);

    Analyzers::setCommandsEnabled (false);
    EXPECT_FALSE (Analyzers::commandsEnabled);
    EXPECT_EQ (view.refreshes, 1);

    // The same value again still refreshes: menus may have been rebuilt meanwhile.
    Analyzers::setCommandsEnabled (false);
    EXPECT_EQ (view.refreshes, 2);

    Analyzers::setCommandsEnabled (true);
    EXPECT_TRUE (Analyzers::commandsEnabled);
    EXPECT_EQ (view.refreshes, 3);
}

TEST_F (AnalyzersTest, RunningMarksFollowTheirKind)
{
    struct Case
    {
        int kind;
        bool* flag;
    };

    const Case kCases[] = {
        { Analyzers::beatsKind, &Analyzers::beatsRunning },
        { Analyzers::sectionsKind, &Analyzers::sectionsRunning },
        { Analyzers::chordsKind, &Analyzers::chordsRunning },
        { Analyzers::keyKind, &Analyzers::keyRunning },
    };

    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.kind);
        // The count runs on through the loop, so each pass compares with its own start: at two
        // refreshes a pass, the fourth kind starts at 6 and ends at 8.
        const int before = view.refreshes;
        EXPECT_FALSE (Analyzers::isAnalysisRunning (c.kind));

        Analyzers::setAnalysisRunning (c.kind, true);
        EXPECT_TRUE (*c.flag);
        EXPECT_TRUE (Analyzers::isAnalysisRunning (c.kind));
        for (const auto& other : kCases)
        {
            if (other.kind != c.kind)
            {
                EXPECT_FALSE (Analyzers::isAnalysisRunning (other.kind));
            }
        }

        Analyzers::setAnalysisRunning (c.kind, false);
        EXPECT_FALSE (Analyzers::isAnalysisRunning (c.kind));
        EXPECT_EQ (view.refreshes, before + 2);
    }
}

TEST_F (AnalyzersTest, UnknownKindsAreNeverRunningAndChangeNothing)
{
    // -1 and 4 sit just outside the kinds 0 to 3, so they catch an off-by-one in the range check.
    for (int kind : { -1, 4, 99 })
    {
        SCOPED_TRACE (kind);
        Analyzers::setAnalysisRunning (kind, true);
        EXPECT_FALSE (Analyzers::isAnalysisRunning (kind));
    }
    EXPECT_EQ (view.refreshes, 0);
    for (int kind = 0; kind < 4; ++kind)
        EXPECT_FALSE (Analyzers::isAnalysisRunning (kind));
}

TEST (AnalyzersStandaloneTest, WithoutRefresherChangesStillApply)
{
    testing_support::TestCoreServices core; // no refresher installed
    Analyzers::setCommandsEnabled (false);
    EXPECT_FALSE (Analyzers::commandsEnabled);
    // Also puts the static flag back, since no fixture does it for this test.
    Analyzers::setCommandsEnabled (true);
    EXPECT_TRUE (Analyzers::commandsEnabled);
}
