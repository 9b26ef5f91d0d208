/*
 * Connects the lyrics and song information models to a LyricComponent and paints the header above
 * it. Model callbacks push lines, colours and the current line into the view, while the menu and
 * the stored settings go through the same three setters for theme, font size and lyric colours.
 * The view itself holds the font and the colour switch, so saving reads them back from there. The
 * cover colours are shared: songInfoChanged fills them, and both the header and the cover art
 * theme draw on them, so that theme is applied again after each refill.
 */
#include "ui/lyrics/KaraokeWindow.h"

#include "app/AppSettings.h"
#include "app/DataModelStore.h"
#include "app/Identifiers.h"
#include "ui/settings/ThemeColours.h"

namespace
{
// Gives an invalid tree when there are no settings. Reading from it yields empty values, so
// readSettings falls back to its defaults, and saveSettings checks for it.
juce::ValueTree appSettingsTree()
{
    auto* settings = AppSettings::getInstance();
    return settings != nullptr ? settings->getAppSettingsTree() : juce::ValueTree();
}

float lightness (juce::Colour c) { return c.getLightness(); }

// Shrinks each channel's distance to 255 by the factor 1 / (1 + amount) and keeps the alpha. With
// 0.6 the factor is 0.625, so a channel of 128 has its distance of 127 cut to 79 and becomes 176.
juce::Colour brighterBy (juce::Colour c, float amount)
{
    const auto f = 1.0f / (1.0f + amount);
    const auto up = [f] (juce::uint8 v) { return (juce::uint8) (255 - (int) ((255 - v) * f)); };
    return juce::Colour (up (c.getRed()), up (c.getGreen()), up (c.getBlue()), c.getAlpha());
}
} // namespace

// The lyrics model is kept by address and used again in the destructor, so it has to outlive the
// window. The theme starts as the limited default because readSettings may find nothing stored.
KaraokeWindow::KaraokeWindow (LyricDataModel& model, const juce::String& key, std::vector<int> sizes, bool header,
                              int defaultSize, int defaultThemeId)
    : fontSizes (std::move (sizes)),
      settingsKey (key),
      lyricModel (&model),
      showHeader (header),
      theme ((Theme) juce::jlimit (0, 3, defaultThemeId)),
      defaultFontSize (defaultSize),
      defaultTheme ((Theme) juce::jlimit (0, 3, defaultThemeId))
{
    setWantsKeyboardFocus (false);
    addAndMakeVisible (lyricView);
    updateLines();
    lyricView.scrollToLine (lyricModel->getCurrentLine());

    // Runs before the cover colours are filled. If this selects the cover art theme,
    // songInfoChanged below applies it again with the real colours.
    readSettings();

    trackInfo = std::make_shared<MusicTrackInfo>();
    songInfo = DataModelStore::TryGet<SongInfoDataModel>();
    songInfoChanged (songInfo);
    if (songInfo != nullptr)
        songInfo->addListener (this);
    lyricModel->addListener (this);
}

KaraokeWindow::~KaraokeWindow()
{
    // Drops a rebuild that is still queued, so none reaches a window that is being destroyed.
    cancelPendingUpdate();
    if (songInfo != nullptr)
        songInfo->removeListener (this);
    lyricModel->removeListener (this);
}

void KaraokeWindow::updateLines()
{
    // One text and one colour per model line: a line whose text holds a line break stays one
    // line (drawn on several rows) and keeps its own colour.
    const auto tree = lyricModel->getState();
    const auto colours = lyricModel->getLineColours();
    juce::StringArray texts;
    std::vector<juce::Colour> lineColours;
    for (int i = 0; i < tree.getNumChildren(); ++i)
    {
        texts.add (tree.getChild (i)[IDs::markerText].toString());
        // Grey fills in for lines beyond the end of the model's colour list.
        lineColours.push_back ((size_t) i < colours.size() ? juce::Colour (colours[(size_t) i]) : juce::Colour (0xff808080));
    }
    lyricView.setLyricLines (texts, lineColours);
}

// A single line counts as no lyrics, in keeping with the view, which shows a lone "..." as "(no
// lyrics)". The callback is optional, and calling an empty std::function would throw.
void KaraokeWindow::tellLyricsAvailable()
{
    if (onLyricsAvailable)
        onLyricsAvailable (lyricModel->getNumLines() > 1);
}

// The whole text was replaced, so the view is rebuilt at once and goes back to the first line. A
// queued rebuild is cancelled because this one already covers it.
void KaraokeWindow::lyricsChanged (LyricDataModel&, juce::ValueTree&, juce::UndoManager*)
{
    cancelPendingUpdate();
    updateLines();
    lyricView.scrollToLine (0);
    tellLyricsAvailable();
}

// Only queues the rebuild: a run of single line edits within one message ends in one call of
// handleAsyncUpdate. Unlike lyricsChanged, that path does not go back to the first line.
void KaraokeWindow::lyricLineChanged (LyricDataModel&, juce::ValueTree&)
{
    triggerAsyncUpdate();
}

void KaraokeWindow::handleAsyncUpdate()
{
    updateLines();
    tellLyricsAvailable();
}

void KaraokeWindow::currentLineChanged (int lineIndex)
{
    // Carries out a queued rebuild first, since the index refers to the model's present lines and
    // scrollToLine would limit it to the number of lines the view still has.
    handleUpdateNowIfNeeded();
    lyricView.scrollToLine (lineIndex);
}

// Each part falls back on its own when it is missing: "2,36,1" gives the black theme, height 36
// and lyric colours on, while "2" alone gives black with the default height and lyric colours off.
// A height that is zero, negative or not a number also becomes the default.
void KaraokeWindow::readSettings()
{
    auto parts = juce::StringArray::fromTokens (appSettingsTree()[juce::Identifier (settingsKey)].toString(), ",", {});
    parts.trim();
    parts.removeEmptyStrings();
    const int storedTheme = parts.size() > 0 ? parts[0].getIntValue() : (int) defaultTheme;
    const int height = parts.size() > 1 ? parts[1].getIntValue() : defaultFontSize;
    const bool colours = parts.size() > 2 && parts[2].getIntValue() != 0;

    // Applied without saving, because the font and the colour switch are not set yet and a save
    // here would overwrite their stored values.
    applyTheme (storedTheme, false);
    lyricView.setLyricFont (juce::Font ((float) (height > 0 ? height : defaultFontSize)));
    lyricView.setUseLyricColours (colours);
}

// Writes all three choices together, whichever one changed, so the view must already hold the new
// value. Black at height 24 without lyric colours is stored as "2,24,0".
void KaraokeWindow::saveSettings()
{
    auto tree = appSettingsTree();
    if (! tree.isValid())
        return;
    const juce::String text = juce::String ((int) theme) + "," + juce::String ((int) lyricView.getLyricFont().getHeight()) + ","
                              + (lyricView.getUseLyricColours() ? "1" : "0");
    tree.setProperty (juce::Identifier (settingsKey), text, nullptr);
}

void KaraokeWindow::applyTheme (int newTheme, bool save)
{
    // Keeps the cast below within the enum, so one of the cases always sets the three colours.
    if (newTheme < 0 || newTheme > 3)
        return;

    juce::Colour background, current, other;
    switch ((Theme) newTheme)
    {
        case coverArt:
        {
            background = coverColours[0];
            const auto a = coverColours[1], b = coverColours[2];
            // On a light background the darker of the two leads, on a dark one the lighter (a
            // when they are equally light).
            const bool lightBackground = lightness (background) >= 0.5f;
            const bool takeB = lightBackground ? lightness (b) < lightness (a) : lightness (b) > lightness (a);
            current = takeB ? b : a;
            other = takeB ? a : b;
            if (! lightBackground && lightness (current) < lightness (background) + 0.2f)
                current = current.withLightness (0.3f);
            break;
        }
        // These colours come from the look and feel at this moment, which is why
        // lookAndFeelChanged applies this theme again.
        case uiTheme:
        {
            auto& lf = getLookAndFeel();
            current = lf.findColour (ThemeColours::onSurface);
            other = current.darker (0.7f);
            background = lf.findColour (ThemeColours::surface2);
            break;
        }
        case black:
            current = juce::Colour (0xfff2f2f2);
            other = juce::Colour (0xff808080);
            background = juce::Colour (0xff111111);
            break;
        case white:
            current = juce::Colour (0xff000000);
            other = juce::Colour (0xff787878);
            background = juce::Colour (0xffe7e7e7);
            break;
    }

    lyricView.setLineColours (current, other);
    lyricView.setBackgroundColour (background);
    // Has to be set before saveSettings, which writes this field.
    theme = (Theme) newTheme;
    if (save)
        saveSettings();
    repaint();
}

void KaraokeWindow::setFontSize (int height, bool save)
{
    lyricView.setLyricFont (juce::Font ((float) height));
    if (save)
        saveSettings();
}

void KaraokeWindow::setUseLyricColours (bool use, bool save)
{
    lyricView.setUseLyricColours (use);
    if (save)
        saveSettings();
}

// Also called directly by the constructor and lookAndFeelChanged, with a null model when there is
// none. It refreshes the cover colours first, then the header colours derived from them, and the
// cover art theme last.
void KaraokeWindow::songInfoChanged (SongInfoDataModel* model)
{
    trackInfo = model != nullptr ? model->getTrackInfo() : nullptr;
    // An empty info object stands in, so the code below can read the tags without checking for
    // null.
    if (trackInfo == nullptr)
        trackInfo = std::make_shared<MusicTrackInfo>();

    if (! trackInfo->tags.coverArtData.empty())
    {
        coverColoursOf (trackInfo->colours, coverColours);
    }
    else
    {
        coverColours[0] = getLookAndFeel().findColour (ThemeColours::controlSurface);
        coverColours[1] = juce::Colour (0xfff2f2f2);
        coverColours[2] = coverColours[3] = coverColours[4] = juce::Colour (0xff808080);
    }

    titleColour = coverColours[1];
    albumColour = coverColours[2];
    artistColour = coverColours[3];

    // Readable against the header's fill.
    const auto fill = getLookAndFeel().findColour (ThemeColours::surface1);
    const auto fillBrightness = fill.getBrightness();
    for (auto* c : { &titleColour, &albumColour, &artistColour })
    {
        // Each colour is changed by one step at most. On a dark fill of brightness 0.2 the limit
        // is 0.8, so the grey 0x808080 at about 0.5 is brightened to 176 per channel. On a light
        // fill of 0.9, colours above 0.45 are darkened instead.
        if (fill.getLightness() >= 0.5f)
        {
            if (c->getBrightness() > fillBrightness * 0.5f)
                *c = c->darker (0.6f);
        }
        else if (c->getBrightness() < fillBrightness * 4.0f)
        {
            *c = brighterBy (*c, 0.6f);
        }
    }

    titleText = trackInfo->tags.title;
    albumText = trackInfo->tags.album;
    artistText = trackInfo->tags.artist;

    if (theme == coverArt)
        applyTheme (coverArt, false);
    repaint();
}

void KaraokeWindow::coverColoursOf (const CoverColourScheme& s, juce::Colour (&colours)[5])
{
    colours[0] = s.background;
    colours[1] = s.primaryText;
    colours[2] = s.secondaryText;
    colours[3] = s.detailText;
    colours[4] = s.extraText;
}

// The header colours depend on the look and feel's fill, so they are worked out again through
// songInfoChanged, which also covers the cover art theme. Black and white use fixed colours and
// need nothing.
void KaraokeWindow::lookAndFeelChanged()
{
    songInfoChanged (songInfo);
    if (theme == uiTheme)
        applyTheme (uiTheme, false);
}

void KaraokeWindow::resized()
{
    auto area = getLocalBounds();
    // The header needs more than three times its own height: at 240 pixels it is hidden and the
    // lyrics fill the window, at 241 it appears. paint relies on this stored result, so both agree
    // on the layout.
    headerVisible = showHeader && getHeight() > 3 * kHeaderHeight;
    if (headerVisible)
        area.removeFromTop (juce::jmin (kHeaderHeight, getHeight()));
    lyricView.setBounds (area);
}

void KaraokeWindow::paint (juce::Graphics& g)
{
    if (! headerVisible || trackInfo == nullptr)
        return;

    const auto header = getLocalBounds().withHeight (juce::jmin (kHeaderHeight, getHeight()));
    g.setColour (getLookAndFeel().findColour (ThemeColours::surface1));
    g.fillRect (header);

    int left = header.getX() + 30;
    const int top = header.getY() + 10;
    int width = juce::jmax (0, header.getWidth() - 60);
    const int height = juce::jmax (0, header.getHeight() - 20);

    if (trackInfo->coverImage.isValid())
    {
        // The picture takes up to 60 pixels, then a gap of up to 25, and the text gets the rest.
        // In a window 400 wide, 340 are usable, so the text starts at 115 and is 255 wide. The
        // minimums keep the widths from going negative in a narrow window.
        const int pictureWidth = juce::jmin (width, kHeaderHeight - 20);
        const int rest = width - pictureWidth;
        const int gap = juce::jmin (25, rest);
        g.drawImageWithin (trackInfo->coverImage, left, top, pictureWidth, height, juce::RectanglePlacement::centred);
        g.setColour (coverColours[2]);
        g.drawRoundedRectangle ((float) (left - 2), (float) (top - 2), (float) (pictureWidth + 4), (float) (height + 4), 4.0f, 2.0f);
        left += pictureWidth + gap;
        width = rest - gap;
    }

    // Uses left and width by reference, so the text lands beside the picture when there is one and
    // at the left margin otherwise.
    const auto line = [&] (const juce::String& text, juce::Font font, juce::Colour colour, int offset)
    {
        g.setFont (font);
        g.setColour (colour);
        g.drawText (text, left, top + offset, width, juce::jmax (0, height - offset), juce::Justification::topLeft, true);
    };
    line (titleText, juce::Font (24.0f), titleColour, 0);
    line (albumText, juce::Font (18.0f, juce::Font::italic), albumColour, 26);
    line (artistText, juce::Font (18.0f), artistColour, 46);
}

// Clicks on the lyrics arrive here as well, because LyricComponent lets mouse clicks through.
void KaraokeWindow::mouseDown (const juce::MouseEvent& e)
{
    if (isEnabled() && e.mods.isPopupMenu())
        showContextMenu();
}

void KaraokeWindow::handleMenuItem (int itemId)
{
    switch (itemId)
    {
        // Lyric colours are switched off as well, since they would otherwise hide the line colours
        // taken from the cover.
        case 1:
            applyTheme (coverArt, true);
            setUseLyricColours (false, true);
            break;
        case 2: applyTheme (uiTheme, true); break;
        case 3: applyTheme (black, true); break;
        case 4: applyTheme (white, true); break;
        case 5: setUseLyricColours (! lyricView.getUseLyricColours(), true); break;
        default:
            // Ids above 5 are the font height itself, as showContextMenu adds them.
            if (itemId > 5)
                setFontSize (itemId, true);
            break;
    }
}

void KaraokeWindow::showContextMenu()
{
    juce::PopupMenu sizes, backgrounds, menu;
    // Sizes up to 5 are left out because their ids would collide with the commands 1 to 5.
    for (const auto size : fontSizes)
        if (size > 5)
            sizes.addItem (size, juce::String (size));
    // The ids are the theme's value plus one, since a popup menu reports 0 when it is dismissed.
    backgrounds.addItem (3, "Black", true, theme == black);
    backgrounds.addItem (4, "White", true, theme == white);
    backgrounds.addItem (2, "UI theme", true, theme == uiTheme);
    backgrounds.addItem (1, "Cover art theme", true, theme == coverArt);
    menu.addSubMenu ("Change font size", sizes);
    menu.addSubMenu ("Change background", backgrounds);
    menu.addItem (5, "Use Lyric Colors", true, lyricView.getUseLyricColours());

    // The menu returns at once and the window may be deleted while it is open, so the callback
    // checks this pointer before using it.
    juce::Component::SafePointer<KaraokeWindow> safe (this);
    menu.setLookAndFeel (&getLookAndFeel());
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition(),
                        [safe] (int id)
                        {
                            if (safe != nullptr && id > 0)
                                safe->handleMenuItem (id);
                        });
}
