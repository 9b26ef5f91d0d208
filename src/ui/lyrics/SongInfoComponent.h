#pragma once

#include "model/MusicTrackInfo.h"
#include "model/SongInfoDataModel.h"
#include "ui/lyrics/KaraokeWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The encyclopedia query of one link click, on a thread of its own ("web-search") so that the
    message thread stays free; the answer is posted back. Stopping it cuts the request. */
class WebSearchApi : public juce::Thread
{
public:
    WebSearchApi (juce::String endpoint, juce::String query, juce::String fallbackQuery,
                  std::function<void (juce::String result)> onResult);
    ~WebSearchApi() override;
    void run() override;

private:
    juce::String endpoint, query, fallbackQuery;
    std::function<void (juce::String)> onResult;
};

/** A link whose click looks its text up online and opens the page found in the browser (only
    http and https pages, through the desktop opener). A search that finds nothing disables the
    link until setLink sets it up again. A link that goes away stops its search; an answer already
    posted finds no link and is dropped. */
class HyperlinkSearchButton : public juce::HyperlinkButton
{
public:
    HyperlinkSearchButton();

    /** Empty shownText hides the link; otherwise it shows, enabled, in colour and font. */
    void setLink (juce::Colour colour, const juce::String& shownText, const juce::String& searchText,
                  const juce::String& searchSuffix, float fontHeight, int fontStyle);

    const juce::String& getSearchText() const { return searchText; }
    const juce::String& getSearchSuffix() const { return searchSuffix; }
    bool isSearching() const { return search != nullptr; }

    /** Where a found page goes (tests); default WebSearch::openPage. */
    std::function<bool (const juce::String& address)> openPage;
    /** The search endpoint; default the "WebSearchAddress" setting. */
    std::function<juce::String()> endpoint;

    void clicked() override;

private:
    void searchEnded (const juce::String& result);

    juce::String searchText, searchSuffix;
    std::unique_ptr<WebSearchApi> search;
};

/** The side bar's "Song Info" page: the cover (or a "No Cover" placeholder), links with the
    song's title, album and artist, the duration, and the lyrics in a karaoke view with a
    "Download Lyrics" button while there are none. Colours follow the cover, else the theme.
    Without a song document it shows its empty state. */
class SongInfoComponent : public juce::Component, public SongInfoDataModel::Listener
{
public:
    explicit SongInfoComponent (LyricDataModel& lyrics);
    ~SongInfoComponent() override;

    void songInfoChanged (SongInfoDataModel* model) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void lookAndFeelChanged() override;

    /** "m:ss", or "h:mm:ss" from an hour on. */
    static juce::String formatDuration (double seconds);

    HyperlinkSearchButton titleLink, albumLink, artistLink;
    juce::TextButton downloadLyricsButton { "Download Lyrics" };
    KaraokeWindow lyricsView;

    bool hasSong() const { return songShown; }
    bool detailsShown() const { return showDetails; }
    juce::Rectangle<int> getCoverBounds() const { return coverBounds; }
    juce::Colour getColour (int index) const { return colours[juce::jlimit (0, 4, index)]; }

private:
    std::shared_ptr<MusicTrackInfo> trackInfo;
    juce::Colour colours[5];
    juce::Rectangle<int> coverBounds;
    bool showDetails = false;
    int separatorY = 0;          ///< top of the row below the links (laid out by resized)
    bool durationShown = false;  ///< the duration row shows (laid out by resized)
    int lyricsLabelY = 0;        ///< top of the "Lyrics:" label (laid out by resized)
    bool songShown = false;
    SongInfoDataModel* model = nullptr;
};
