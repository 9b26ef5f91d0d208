#include "ui/SettingsObserver.h"

#include "app/AppSettings.h"
#include "support/RegisteredModels.h"
#include "support/TempFolder.h"
#include "ui/settings/AppLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
class SettingsObserverTest : public ::testing::Test
{
protected:
    ~SettingsObserverTest() override { setMarkerTracksScaleFactorGlobal (1.0f); }

    testing_support::ScopedAppPaths paths;
    testing_support::RegisteredModels models;
    AppSettings settings { AppSettings::makeFileOptions() };
    SettingsObserver observer { settings, models.chords, models.viewArea };
};
} // namespace

TEST_F (SettingsObserverTest, TheModelsFollowTheDisplaySettings)
{
    settings.setChordNotationFormat (2);
    settings.setAutoScroll (ViewAreaDataModel::noScroll);
    settings.setZoomRefPoint (0);
    settings.setMouseWheelAction (1);

    EXPECT_EQ (models.chords.getChordNotationFormat(), 2);
    EXPECT_EQ (models.viewArea.autoScrollType.get(), (int) ViewAreaDataModel::noScroll);
    EXPECT_EQ (models.viewArea.zoomRefPoint.get(), 0);
    EXPECT_EQ (models.viewArea.mouseWheelAction.get(), 1);

    // A song that brought its own notation: picking the stored one again puts it back.
    models.chords.setChordNotationFormat (1);
    settings.setChordNotationFormat (2);
    EXPECT_EQ (models.chords.getChordNotationFormat(), 2);
}

TEST_F (SettingsObserverTest, TheLaneScaleFollowsOnlyARealChange)
{
    settings.setMarkerTracksScaleFactor (1.5);
    EXPECT_FLOAT_EQ (getMarkerTracksScaleFactorGlobal(), 1.5f);

    // Without a main window nothing else is reached: the value is only stored and applied.
    settings.setBottomPanelScaleFactor (1.25f);
    settings.setStemsAsMono (false);
    EXPECT_FLOAT_EQ ((float) (double) settings.getAppSettingsTree()["BottomPanelScaleFactor"], 1.25f);

    setMarkerTracksScaleFactorGlobal (2.0f); // the lanes were scaled some other way
    settings.setMarkerTracksScaleFactor (1.5);
    EXPECT_FLOAT_EQ (getMarkerTracksScaleFactorGlobal(), 1.5f);
}
