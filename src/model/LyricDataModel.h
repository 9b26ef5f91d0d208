#pragma once

#include "app/TrackTexts.h"
#include "model/AudioDataModel.h"
#include "model/LrcFormat.h"
#include "model/practice/TransportModel.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class MarkerLabelSet;

/** The song's lyrics: a "Lyric" tree of timed lines ("Marker" children with "startTime",
    "endTime", "markerText" — "..." for an instrumental gap — and "markerColor"), with the lyric
    file's header values as the tree's properties. Follows the playhead to know the current line,
    imports and exports LRC and plain text, produces the plain text with section headings, and
    drives the online lyrics lookup.

    The range of line i is [startTime, max (endTime, startTime)), compared in single precision.
    Message thread only. Registered as "Lyric"; init() joins the transport registered as
    "Transport" to follow its playhead, and the song audio model registered as "Audio".
*/
class LyricDataModel : private juce::ValueTree::Listener,
                       public TransportModel::Listener,
                       public AudioDataModel::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** The lines were replaced (song load or import); `undo` is the manager used, may be null. */
        virtual void lyricsChanged (LyricDataModel&, juce::ValueTree& /*lyrics*/, juce::UndoManager* /*undo*/) {}
        /** A line was added or removed (the line), a property changed (its tree) or the order changed (the list). */
        virtual void lyricLineChanged (LyricDataModel&, juce::ValueTree& /*changed*/) {}
        /** The line at the playhead is now this one. */
        virtual void currentLineChanged (int /*lineIndex*/) {}
    };

    /** Title, album and artist of a song, as one value. */
    using TrackTexts = ::TrackTexts;

    /** Result kinds of the lyrics service: 1 synchronised (LRC) text, 2 plain text only,
        0 nothing found, others a failure explained by the message. */
    enum LyricType
    {
        notFound = 0,
        synchronised = 1,
        plainOnly = 2
    };

    /** Called once a download ends: lyric type, lyrics text, message text, status (0 = completed). */
    using DownloadCallback = std::function<void (int lyricType, const juce::String& lyrics, const juce::String& message, int status)>;

    /** What the model needs from neighbours that it cannot look up itself (the song document,
        the song audio model, the work area, the download job and the dialogs), as functions.
        Every member may be left empty; the model then does without (noted per member). */
    struct Hooks
    {
        /** The main section list ("Marker" children with "startTime" and "markerText");
            empty: that of the SectionsDataModel registered as "Sections", if any. */
        std::function<juce::ValueTree()> mainSections;
        /** The song length in seconds; empty: that of the AudioDataModel joined by init(), else 0. */
        std::function<float()> songLength;
        /** The current song document's name, "albumNameMeta" and "artistNameMeta"; empty: all empty. */
        std::function<TrackTexts()> currentTrackTexts;
        /** SongDocument::setSongInfoTexts (only-empty) on the current song document. */
        std::function<void (const TrackTexts&)> setSongInfoTexts;
        /** WaveformWorkArea::setTrackVisible (6, true): shows the lyric lane. */
        std::function<void()> showLyricLane;
        /** Starts the background download (title, album, artist, length in seconds or 0, callback
            on the message thread). Empty: the lookup reports that no lyrics were found. */
        std::function<void (const TrackTexts&, float lengthSeconds, DownloadCallback)> launchDownload;
        /** Opens the "Info for Lyrics" dialog with a prompt and the texts to show; the callback
            receives result (1 = OK), the entered texts and the "Use song duration" tick. */
        std::function<void (const juce::String& prompt, const TrackTexts&,
                            std::function<void (int result, const TrackTexts&, bool useDuration)>)> showTrackInfoDialog;
        /** A question with "Yes" and "No"; the callback receives true for "Yes". */
        std::function<void (const juce::String& title, const juce::String& text, std::function<void (bool)>)> askYesNo;
        /** A warning message box. */
        std::function<void (const juce::String& title, const juce::String& text)> showWarning;
    };

    /** Makes its own empty "Lyric" tree. */
    LyricDataModel();
    ~LyricDataModel() override;

    /** Installs the collaborators; call before init(). */
    void setHooks (Hooks newHooks);

    /** The lyric label-colour scheme that colours imported lines; null leaves colours unset. */
    void setLyricLabelSet (std::shared_ptr<MarkerLabelSet> labelSet);

    /** Start-up step: joins the transport registered as "Transport" and the song audio model
        registered as "Audio" (each when registered). */
    void init();

    // ---- song tree ----------------------------------------------------------------------------

    /** Takes a song's "Lyric" tree over; `undo` is the song's manager, used for imports and passed
        on to lyricsChanged. The current line becomes 0. */
    void setLyricState (juce::ValueTree lyricTree, juce::UndoManager* undo);

    juce::ValueTree getState() const { return state; }
    int getNumLines() const { return state.getNumChildren(); }
    int getCurrentLine() const { return currentLine; }

    // ---- playhead -----------------------------------------------------------------------------

    /** Transport callbacks: follow the playhead (time in seconds). */
    void playheadTimeChanged (double timeSeconds) override;
    void playheadJumped (double timeSeconds, bool scrubbing) override;

    /** Moves the current line to the line at the time, without remembering the time. */
    void updateCurrentLine (double timeSeconds);

    /** The first line whose range holds the time, searching from `startIndex` to the last line and
        then from line 0 up to `startIndex`; 0 when no line holds it. */
    int getLineIndexAt (double timeSeconds, int startIndex) const;

    /** (startTime, max (endTime, startTime)) of a line; (0, 0) for an index outside the list. */
    std::pair<float, float> getLineTimeRange (int lineIndex) const;

    /** One ARGB colour per line, from its "markerColor" text. */
    std::vector<std::uint32_t> getLineColours() const;

    /** The lines' texts joined with "\n"; with headings, "[section name]" lines are put before the
        line each main section starts in (or after it, when the section starts past its middle). */
    juce::String getLyricsText (bool withSectionHeadings) const;

    // ---- lyric files --------------------------------------------------------------------------

    /** Reads LRC text into the model as one undo step "Import Lyrics". Header values are stored at
        once (not undoable). Returns true when lines were read; on failure (no timed lines, or
        more than three malformed lines) the lines stay as they were and false is returned. Lines
        timed at or after the song's end (when songLengthSeconds is above 0) are left out, each
        logged with its line number. */
    bool importLrc (const juce::String& lrcText, float songLengthSeconds);

    /** Loads a file as text and imports it as LRC; false when it cannot be read. */
    bool importLrcFile (const juce::File& file, float songLengthSeconds);

    /** Spreads plain lines over the song (see LyricFilePlainText) as one undo step "Import Lyrics".
        False, with the lines unchanged, when the text has no lines. */
    bool importPlainLyrics (const juce::String& text, float songLengthSeconds);

    /** The model's lines as LRC text. */
    juce::String exportLrc() const;

    // ---- online lookup ------------------------------------------------------------------------

    /** Looks up lyrics for the current song with its name, album, artist and length. */
    void fetchLyricsForCurrentSong (bool forceDialog, bool interactive);

    /** Asks for the track data (unless they are complete and no dialog is forced, or the lookup is
        not interactive) and starts the download. */
    void FetchAndImportLyrics (const juce::String& title, const juce::String& album, const juce::String& artist,
                               float lengthSeconds, bool forceDialog, bool interactive);

    /** Starts the download; with `setSongInfo`, non-empty lyrics also fill the song's empty texts. */
    void downloadUsingJob (const juce::String& title, const juce::String& album, const juce::String& artist,
                           float lengthSeconds, bool setSongInfo);

    /** Imports a download result by its type, or reports why there is none. */
    void handleDownloadedLyrics (int lyricType, const juce::String& lyrics, const juce::String& message);

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    // Header values of the last imported lyric file (bound without undo).
    juce::CachedValue<juce::String> Title;
    juce::CachedValue<juce::String> Artist;
    juce::CachedValue<juce::String> Album;
    juce::CachedValue<juce::String> LyricAuthor;
    juce::CachedValue<juce::String> Length;
    juce::CachedValue<juce::String> Offset;

private:
    void bindHeaders();
    bool lineHolds (int lineIndex, double timeSeconds) const;
    void followPlayhead (double timeSeconds);
    void setCurrentLine (int lineIndex);
    void applyHeader (const juce::Identifier& property, const juce::String& value);
    bool replaceLines (const std::vector<LyricLine>& lines, float songLengthSeconds);
    float currentSongLength() const;
    juce::ValueTree currentMainSections() const;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex) override;

    juce::ValueTree state;
    juce::UndoManager* songUndoManager = nullptr;
    bool interactive = true;
    int currentLine = 0;
    double lastPlayheadTime = -1.0;
    TransportModel* transport = nullptr;
    AudioDataModel* audio = nullptr;
    std::shared_ptr<MarkerLabelSet> lyricLabelSet;
    Hooks hooks;
    juce::ListenerList<Listener> listeners;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LyricDataModel)
};
