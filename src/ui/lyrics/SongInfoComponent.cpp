/*
 * Shows the current song's cover, its title, album and artist as links that search the web, its
 * duration and its lyrics. songInfoChanged is the centre: it takes over the track info, picks the
 * five colours, sets the links and then calls resized, which works out the positions that paint
 * reads. A clicked link runs its search on a background thread, and the answer returns to the
 * message thread before the link is touched.
 */
#include "ui/lyrics/SongInfoComponent.h"

#include "app/DataModelStore.h"
#include "model/LyricDataModel.h"
#include "model/SongDocument.h"
#include "services/ServiceAddresses.h"
#include "services/SongTitleCleanUp.h"
#include "services/WebSearch.h"
#include "ui/ProgramAccess.h"
#include "ui/settings/ThemeColours.h"

//==============================================================================
WebSearchApi::WebSearchApi (juce::String e, juce::String q, juce::String f, std::function<void (juce::String)> done)
    : juce::Thread ("web-search"), endpoint (std::move (e)), query (std::move (q)), fallbackQuery (std::move (f)),
      onResult (std::move (done))
{
}

// Signals the thread and waits up to a second for it. This has to come before the members are
// destroyed, because run reads the endpoint and both queries; the search polls the exit flag
// through the lambda it is given.
WebSearchApi::~WebSearchApi()
{
    stopThread (1000);
}

void WebSearchApi::run()
{
    const auto result = WebSearch::findPage (endpoint, query, fallbackQuery, [this] { return threadShouldExit(); });
    // A result that arrives after a stop request is dropped. onResult is called on this background
    // thread, so the receiver must move to the message thread itself.
    if (! threadShouldExit() && onResult)
        onResult (result);
}

//==============================================================================
HyperlinkSearchButton::HyperlinkSearchButton()
{
    // Stays hidden until setLink brings a text to show.
    setVisible (false);
    openPage = [] (const juce::String& address) { return WebSearch::openPage (address); };
    endpoint = [] { return ServiceAddresses::webSearch(); };
}

void HyperlinkSearchButton::setLink (juce::Colour colour, const juce::String& shownText, const juce::String& text,
                                     const juce::String& suffix, float fontHeight, int fontStyle)
{
    if (shownText.isEmpty())
    {
        setVisible (false);
        return;
    }
    setVisible (true);
    // A failed search disables the link, so a new song has to enable it again.
    setEnabled (true);
    setColour (juce::HyperlinkButton::textColourId, colour);
    setButtonText (shownText);
    setFont (juce::Font (fontHeight, fontStyle), false, juce::Justification::centredLeft);
    searchText = text;
    searchSuffix = suffix;
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // Comes after the text and font are set, since the width is measured from both.
    changeWidthToFitText();
}

void HyperlinkSearchButton::clicked()
{
    // One search at a time: the object stays set from the click until searchEnded clears it, and
    // clicks in between do nothing.
    if (search != nullptr)
        return;

    // The request runs on its own thread; the answer comes back to the message thread, where
    // the pointer tells whether the button still exists.
    juce::Component::SafePointer<HyperlinkSearchButton> safe (this);
    // The first query is the text plus suffix, the fallback the text alone: "Blue" with the suffix
    // "Ann album" asks for "Blue Ann album", then has "Blue" in reserve.
    search = std::make_unique<WebSearchApi> (endpoint ? endpoint() : juce::String(), searchText + " " + searchSuffix, searchText,
                                             [safe] (juce::String result)
                                             {
                                                 juce::MessageManager::callAsync ([safe, result]
                                                 {
                                                     if (safe != nullptr)
                                                         safe->searchEnded (result);
                                                 });
                                             });
    search->startThread();
}

void HyperlinkSearchButton::searchEnded (const juce::String& result)
{
    // Ends the thread, which has already delivered its answer, and lets clicked start another
    // search.
    search.reset();
    // An empty result counts as failure, as does a page that doesn't open. Either leaves the link
    // disabled with a normal cursor until the next setLink.
    const bool opened = result.isNotEmpty() && openPage && openPage (result);
    if (! opened)
    {
        setEnabled (false);
        setMouseCursor (juce::MouseCursor::NormalCursor);
    }
}

//==============================================================================
SongInfoComponent::SongInfoComponent (LyricDataModel& lyrics)
    : lyricsView (lyrics, "LyTab", { 16, 24, 36 }, false, 24, KaraokeWindow::coverArt)
{
    setName ("Song Info");
    titleLink.setName ("titleLink");
    albumLink.setName ("albumLink");
    artistLink.setName ("artistLink");
    // Added without being made visible: setLink shows a link only when the song has a text for it.
    addChildComponent (titleLink);
    addChildComponent (albumLink);
    addChildComponent (artistLink);
    addAndMakeVisible (downloadLyricsButton);
    addAndMakeVisible (lyricsView);
    downloadLyricsButton.onClick = []
    {
        // The lyric model is looked up at each click rather than held, so a click without one does
        // nothing.
        if (auto* model = DataModelStore::TryGet<LyricDataModel>())
            model->fetchLyricsForCurrentSong (true, true);
    };
    lyricsView.onLyricsAvailable = [this] (bool available) { downloadLyricsButton.setVisible (songShown && ! available); };

    // trackInfo is kept non-null from here on, because paint reads it without a test.
    trackInfo = std::make_shared<MusicTrackInfo>();
    model = DataModelStore::TryGet<SongInfoDataModel>();
    if (model != nullptr)
        model->addListener (this);
    // Listeners hear only of later changes, so the first state is fetched by hand. A null model is
    // accepted and gives empty track info.
    songInfoChanged (model);
}

SongInfoComponent::~SongInfoComponent()
{
    if (model != nullptr)
        model->removeListener (this);
}

juce::String SongInfoComponent::formatDuration (double seconds)
{
    // Drops fractions and holds negative times to 0. For 3725.9 the total is 3725, giving 1:02:05;
    // 65 gives 1:05, without the hour.
    const auto total = (juce::int64) juce::jmax (0.0, seconds);
    const auto h = total / 3600, m = (total / 60) % 60, s = total % 60;
    if (h > 0)
        return juce::String::formatted ("%d:%02d:%02d", (int) h, (int) m, (int) s);
    return juce::String::formatted ("%d:%02d", (int) m, (int) s);
}

void SongInfoComponent::lookAndFeelChanged()
{
    // Without a cover the colours derive from the look and feel, so they have to be worked out
    // again.
    songInfoChanged (model);
}

void SongInfoComponent::songInfoChanged (SongInfoDataModel* m)
{
    trackInfo = m != nullptr ? m->getTrackInfo() : nullptr;
    if (trackInfo == nullptr)
        trackInfo = std::make_shared<MusicTrackInfo>();

    if (! trackInfo->tags.coverArtData.empty())
    {
        KaraokeWindow::coverColoursOf (trackInfo->colours, colours);
    }
    else
    {
        const auto background = getLookAndFeel().findColour (ThemeColours::controlSurface);
        const auto contrast = background.contrasting (1.0f);
        // Softens the contrast colour towards the background: a dark surface contrasts with white,
        // which is darkened to light grey, and a light one with black, which is brightened to dark
        // grey.
        const auto shade = background.getBrightness() >= contrast.getBrightness() ? contrast.brighter (0.4f) : contrast.darker (0.4f);
        colours[0] = background;
        colours[1] = contrast.withAlpha (0.8f);
        colours[2] = shade.withAlpha (0.8f);
        colours[3] = colours[4] = shade.withAlpha (0.6f);
    }

    auto* program = getProgramAccess();
    auto* doc = program != nullptr ? program->getCurrentDocument() : nullptr;
    // Also read by resized, paint and the onLyricsAvailable callback, so it is set before any of
    // them is triggered below.
    songShown = doc != nullptr;
    if (doc != nullptr)
    {
        const auto clean = [] (const juce::String& text)
        { return juce::String (cleanUpSongTitle (text.toStdString(), false)); };
        // The links show the document's names, while the searches use the artist from the tags;
        // title and album are cleaned up for searching only.
        const auto artist = trackInfo->tags.artist;
        titleLink.setLink (colours[1], doc->getSongName(), clean (doc->getSongName()), artist + " song", 24.0f, juce::Font::plain);
        albumLink.setLink (colours[2], doc->getAlbumName(), clean (doc->getAlbumName()), artist + " album", 18.0f, juce::Font::plain);
        artistLink.setLink (colours[3], doc->getArtistName(), artist, "band", 18.0f, juce::Font::italic);
    }
    else
    {
        for (auto* link : { &titleLink, &albumLink, &artistLink })
            link->setVisible (false);
    }
    auto* lyrics = DataModelStore::TryGet<LyricDataModel>();
    // A single line still counts as having no lyrics, so the download stays on offer.
    downloadLyricsButton.setVisible (songShown && (lyrics == nullptr || lyrics->getNumLines() <= 1));
    // Called directly because the component's own size hasn't changed, yet the cover, the visible
    // links and the duration row may have.
    resized();
    repaint();
}

void SongInfoComponent::resized()
{
    const auto b = getLocalBounds();
    showDetails = b.getHeight() > 190;
    const auto& cover = trackInfo != nullptr ? trackInfo->coverImage : juce::Image();
    if (cover.isValid() && cover.getWidth() > 0)
    {
        // Scales the cover to the full width and caps its height: 300 px wide with a 600 by 400
        // image gives 200. The 64-bit product can't overflow, and the width test above prevents a
        // division by zero.
        coverBounds = { b.getX(), b.getY(), b.getWidth(),
                        juce::jmin (b.getHeight(), (int) ((juce::int64) b.getWidth() * cover.getHeight() / cover.getWidth())) };
    }
    else
    {
        const int s = juce::jmin (b.getWidth(), b.getHeight());
        coverBounds = { b.getX() + 2, b.getY() + 2, juce::jmax (b.getWidth() - 4, 0), juce::jmax (s - 4, 0) };
    }

    int top = coverBounds.getBottom() + 10;
    const int column = juce::jmax (b.getWidth() - 20, 0);
    durationShown = false;
    if (showDetails)
    {
        for (auto* link : { &titleLink, &albumLink, &artistLink })
        {
            // A hidden link takes no row, so those below it move up.
            if (! link->isVisible())
                continue;
            const int h = link == &titleLink ? 24 : 20;
            link->setBounds (b.getX() + 10, top, juce::jmin (link->getWidth(), column), 24);
            top += h;
        }
        separatorY = top;
        top += 17;
        // The value is drawn 86 px into the column, so a column of 96 or less has no room for it.
        // paint relies on this flag to keep the text width positive.
        durationShown = songShown && column > 96 && trackInfo->tags.lengthSeconds != 0.0f;
        if (! songShown || durationShown)
            top += 18; // "No song is open." or the duration
    }
    else
    {
        for (auto* link : { &titleLink, &albumLink, &artistLink })
            link->setBounds ({});
    }
    lyricsLabelY = top;

    downloadLyricsButton.setBounds (b.getX() + 70, top + 12, 100, 16);
    // The view ends 5 px above the bottom: with top at 309 and a bottom of 500 it starts at 340
    // and is 155 high. Each jmax holds the height at 0 when space runs out.
    const int height = juce::jmax (juce::jmax (juce::jmax (b.getBottom() - top - 12, 0) - 14, 0) - 10, 0);
    lyricsView.setBounds (b.getX() + 10, top + 31, column, height);
}

void SongInfoComponent::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds();
    g.fillAll (colours[0]);

    const auto& cover = trackInfo->coverImage;
    if (cover.isValid())
    {
        // Keeps the image's proportions within coverBounds, so a capped height leaves space at the
        // sides; the frame follows the bounds, not the image.
        g.drawImageWithin (cover, coverBounds.getX(), coverBounds.getY(), coverBounds.getWidth(), coverBounds.getHeight(),
                           juce::RectanglePlacement::centred);
        g.setColour (colours[1]);
        g.drawRect (coverBounds, 1);
    }
    else
    {
        g.setColour (colours[0].contrasting (1.0f).withAlpha (0.1f));
        g.drawRoundedRectangle (coverBounds.toFloat(), 4.0f, 2.0f);
        g.setFont (juce::Font (20.0f));
        g.drawText ("No Cover", coverBounds, juce::Justification::centred, false);
    }

    const int x = b.getX() + 10;
    const int column = juce::jmax (b.getWidth() - 20, 0);
    if (showDetails)
    {
        g.setColour (colours[1].withAlpha (0.5f));
        g.drawHorizontalLine (separatorY + 12, (float) x, (float) (x + column));
        // The offset of 17 must match the step resized adds after separatorY, or this row would
        // run into the lyrics label.
        const int y = separatorY + 17;
        g.setColour (colours[4]);
        g.setFont (juce::Font (16.0f));
        if (! songShown)
        {
            g.drawText ("No song is open.", x, y, column, 18, juce::Justification::centredLeft, true);
        }
        else if (durationShown)
        {
            g.drawText ("Duration:", x, y, 76, 18, juce::Justification::centredLeft, true);
            g.drawText (formatDuration (trackInfo->tags.lengthSeconds), x + 86, y, column - 86, 18,
                        juce::Justification::centredLeft, true);
        }
    }
    g.setFont (juce::Font (20.0f));
    g.drawText ("Lyrics:", x, lyricsLabelY + 5, column, 30, juce::Justification::centredLeft, true);
}
