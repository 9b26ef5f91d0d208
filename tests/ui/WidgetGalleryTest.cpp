#include <gtest/gtest.h>

#include "BuildPaths.h"
#include "ThemeTestSupport.h"
#include "support/TempFolder.h"
#include "ui/settings/AppTheme.h"
#include "ui/settings/ThemeColours.h"
#include "ui/settings/WidgetGallery.h"

namespace
{
/** Share of pixels of an image that differ from its background colour by more than a little. */
double shareOfDrawnPixels (const juce::Image& image, juce::Colour background)
{
    int drawn = 0, total = 0;
    for (int y = 0; y < image.getHeight(); y += 2)
        for (int x = 0; x < image.getWidth(); x += 2)
        {
            const auto c = image.getPixelAt (x, y);
            const int d = std::abs (c.getRed() - background.getRed()) + std::abs (c.getGreen() - background.getGreen())
                        + std::abs (c.getBlue() - background.getBlue());
            drawn += d > 24 ? 1 : 0;
            ++total;
        }
    return (double) drawn / total;
}
} // namespace

// Renders the gallery in three themes into the build's screenshots folder (a CI artefact to look
// at) and checks that each picture is the theme's: its background is the theme's "Surface 0", the
// widgets draw on it, and no two themes give the same picture.
TEST (WidgetGalleryTest, RendersEveryWidgetInThreeThemes)
{
    testing_support::ScopedAppPaths paths;
    testing_support::ScopedAppLookAndFeel lookAndFeel;
    const auto themes = paths.root().getChildFile ("themes");
    AppTheme::setThemesFolder (themes);
    ASSERT_TRUE (AppTheme::installDefaultThemes (themes));
    AppTheme theme (true);

    const auto folder = juce::File (LYROVANT_BUILD_DIR).getChildFile ("screenshots");
    folder.createDirectory();
    std::vector<juce::Image> pictures;
    for (const char* name : { "Lyrovant", "A Whiter Shade of Pale", "Orange Crush" })
    {
        SCOPED_TRACE (name);
        ASSERT_TRUE (theme.loadThemeFile (name));
        WidgetGallery gallery;
        const auto image = gallery.createComponentSnapshot (gallery.getLocalBounds(), true, 1.0f);
        ASSERT_EQ (image.getWidth(), 1280);
        ASSERT_EQ (image.getHeight(), 800);

        const auto background = AppLookAndFeel::getThemeColour (ThemeColours::surface0);
        EXPECT_EQ (image.getPixelAt (1270, 790).getARGB(), background.withAlpha (1.0f).getARGB());
        const double drawn = shareOfDrawnPixels (image, background);
        EXPECT_GT (drawn, 0.03) << "the widgets draw on the background";
        EXPECT_LT (drawn, 0.6);
        for (const auto& earlier : pictures)
        {
            int differing = 0;
            for (int y = 0; y < 800; y += 8)
                for (int x = 0; x < 1280; x += 8)
                    differing += image.getPixelAt (x, y) != earlier.getPixelAt (x, y) ? 1 : 0;
            EXPECT_GT (differing, 1000) << "each theme colours the widgets its own way";
        }
        pictures.push_back (image);

        const auto save = [&] (const juce::Image& picture, const juce::String& suffix)
        {
            const auto file = folder.getChildFile ("widget_gallery_" + juce::String (name).replaceCharacter (' ', '_') + suffix + ".png");
            file.deleteFile();
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk());
            ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, out));
        };
        save (image, {});

        // At a display scale of 1.5 the sheet is drawn anew at the finer resolution, not enlarged.
        const auto scaled = gallery.createComponentSnapshot (gallery.getLocalBounds(), true, 1.5f);
        ASSERT_EQ (scaled.getWidth(), 1920);
        ASSERT_EQ (scaled.getHeight(), 1200);
        EXPECT_EQ (scaled.getPixelAt (1905, 1185).getARGB(), background.withAlpha (1.0f).getARGB());
        save (scaled, "_scale1.5");
    }
    AppTheme::setThemesFolder ({});
}
