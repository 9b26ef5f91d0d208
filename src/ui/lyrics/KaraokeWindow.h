#pragma once

#include "model/LyricDataModel.h"
#include "model/MusicTrackInfo.h"
#include "model/SongInfoDataModel.h"
#include "ui/lyrics/LyricComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

/** The song's lyrics for singing along: a LyricComponent that follows the play position line by
    line, an optional header with the cover, title, album and artist, and a context menu for the
    font size, one of four colour themes and the lyric line colours. The choices are stored under
    the view's settings key ("LyWin" for the tool window, "LyTab" for the song information page)
    as "theme,fontHeight,lyricColours". Message thread only.
*/
class KaraokeWindow : public juce::Component,
                      public LyricDataModel::Listener,
                      public SongInfoDataModel::Listener,
                      private juce::AsyncUpdater
{
public:
    enum Theme
    {
        coverArt = 0,
        uiTheme = 1,
        black = 2,
        white = 3
    };

    /** Told after every change of the lyrics whether more than one lyric line exists. */
    std::function<void (bool)> onLyricsAvailable;

    KaraokeWindow (LyricDataModel& model, const juce::String& settingsKey, std::vector<int> fontSizes, bool showHeader,
                   int defaultFontSize, int defaultTheme);
    ~KaraokeWindow() override;

    void lyricsChanged (LyricDataModel&, juce::ValueTree&, juce::UndoManager*) override;
    void lyricLineChanged (LyricDataModel&, juce::ValueTree&) override;
    void currentLineChanged (int lineIndex) override;
    void songInfoChanged (SongInfoDataModel* model) override;

    void mouseDown (const juce::MouseEvent& e) override;
    void lookAndFeelChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Applies a theme (0 to 3; others change nothing), saving the choices when asked. */
    void applyTheme (int newTheme, bool save);
    void setFontSize (int height, bool save);
    void setUseLyricColours (bool use, bool save);
    /** Carries out a context menu item (the ids of showContextMenu). */
    void handleMenuItem (int itemId);
    void showContextMenu();
    void saveSettings();

    Theme getTheme() const { return theme; }
    bool isHeaderVisible() const { return headerVisible; }
    LyricComponent& getLyricView() { return lyricView; }
    juce::Colour getTitleColour() const { return titleColour; }
    juce::Colour getAlbumColour() const { return albumColour; }
    juce::Colour getArtistColour() const { return artistColour; }

    static constexpr int kHeaderHeight = 80;

    /** The five colours of a cover scheme in the order the views number them: 0 background,
        1 to 4 text colours. */
    static void coverColoursOf (const CoverColourScheme& scheme, juce::Colour (&colours)[5]);

private:
    void handleAsyncUpdate() override;
    void updateLines();
    void readSettings();
    void tellLyricsAvailable();

    std::shared_ptr<MusicTrackInfo> trackInfo;
    std::vector<int> fontSizes;
    juce::String settingsKey;
    juce::Colour coverColours[5];
    LyricDataModel* lyricModel;
    SongInfoDataModel* songInfo = nullptr;
    LyricComponent lyricView;
    juce::String titleText, albumText, artistText;
    bool showHeader;
    bool headerVisible = true;
    Theme theme;
    int defaultFontSize;
    Theme defaultTheme;
    juce::Colour titleColour, albumColour, artistColour;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KaraokeWindow)
};
