#pragma once

#include "app/TrackTexts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class LyricDataModel;

/** "Enter track info for lyrics": title, album and artist to search lyrics for, and whether the
    song's duration goes with the search. OK needs a title and an artist. Placement "LyDwnWS". */
class LyricTitleAlbumArtistDialog : public juce::Component
{
public:
    using Completion = std::function<void (int result, const TrackTexts& texts, bool useDuration)>;

    explicit LyricTitleAlbumArtistDialog (const TrackTexts& texts);

    /** Opens the dialog without blocking; completion hears the result (1 OK, 0 otherwise) and the
        final texts once the window closes. Returns the window (owned by itself). */
    static juce::DialogWindow* ShowDialog (const juce::String& windowTitle, const TrackTexts& texts, Completion completion);

    /** Whether OK may close: false (and the warning shown) without title or artist. */
    bool confirmOk();
    TrackTexts getTexts() const;
    bool getUseDuration() const { return useDurationToggle.getToggleState(); }

    void resized() override;

    juce::Label hintLabel, titleLabel { {}, "Title:" }, albumLabel { {}, "Album:" }, artistLabel { {}, "Artist:" };
    juce::TextEditor titleEditor, albumEditor, artistEditor;
    juce::ToggleButton useDurationToggle { "Use song duration" };
};

/** "Import LRC/Synchronized Lyric" and "Import TEXT Lyric": an editor to paste or type lyrics into,
    or to load a lyric file into (checked for size before it is read). Placement "ImpLy" + kind. */
class LyricImportDialog : public juce::Component
{
public:
    using Completion = std::function<void (int result, const juce::String& text)>;

    LyricImportDialog (LyricDataModel* model, const juce::String& fileKind, const juce::String& filePattern);

    static juce::DialogWindow* ShowDialog (LyricDataModel* model, const juce::String& windowTitle, const juce::String& fileKind,
                                           const juce::String& filePattern, Completion completion);

    /** Loads a file into the editor; on failure the editor keeps its text and the message box
        "Could Not Import Lyrics" says so. */
    bool loadLyricFile (const juce::File& file);

    /** The editor's initial text, which only asks for lyrics: taken with OK it is none. */
    static const char* const placeholderText;

    void resized() override;

    LyricDataModel* lyricModel;
    juce::String fileKind, filePattern;
    juce::TextButton importButton;
    juce::Label lyricLabel { {}, "Lyric:" };
    juce::TextEditor lyricEditor;

private:
    void chooseLyricFile();
    std::unique_ptr<juce::FileChooser> chooser;
};

/** "Song Information": title, album and artist of the song. Placement "SInfoWS". */
class SongInfoDialog : public juce::Component
{
public:
    using Completion = std::function<void (int result, juce::String title, juce::String album, juce::String artist)>;

    SongInfoDialog (const juce::String& title, const juce::String& album, const juce::String& artist);

    static juce::DialogWindow* ShowDialog (const juce::String& windowTitle, const juce::String& title, const juce::String& album,
                                           const juce::String& artist, Completion completion);

    void resized() override;

    juce::Label titleLabel { {}, "Title:" }, albumLabel { {}, "Album:" }, artistLabel { {}, "Artist:" };
    juce::TextEditor titleEditor, albumEditor, artistEditor;
};
