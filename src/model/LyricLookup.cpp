// The online lyrics lookup of LyricDataModel: asking for the track data, starting the download and
// importing its result.

#include "model/LyricDataModel.h"

namespace
{
constexpr const char* kDialogTitle = "Lyric Download";

// What the user typed into the track-info dialog last, for the whole run.
LyricDataModel::TrackTexts& lastEnteredTexts()
{
    // Created at the first call and shared by every LyricDataModel in the process, so what was
    // typed for one document is offered in another.
    static LyricDataModel::TrackTexts texts;
    return texts;
}
} // namespace

// Without the currentTrackTexts hook the three texts are empty, so an interactive call ends up at
// the dialog, while a silent one goes to the download with empty texts.
void LyricDataModel::fetchLyricsForCurrentSong (bool forceDialog, bool interactiveLookup)
{
    const auto texts = hooks.currentTrackTexts ? hooks.currentTrackTexts() : TrackTexts {};
    FetchAndImportLyrics (texts.title, texts.album, texts.artist, currentSongLength(), forceDialog, interactiveLookup);
}

float LyricDataModel::currentSongLength() const
{
    // The hook takes precedence over the audio model. With neither, the length is 0, the same
    // value the dialog's answer passes on when the duration is not to be used.
    if (hooks.songLength)
        return hooks.songLength();
    return audio != nullptr ? static_cast<float> (audio->getAudioLength()) : 0.0f;
}

// Chooses between asking and downloading at once. The interactive flag is kept in a member because
// handleDownloadedLyrics reads it when the result arrives, long after this call has returned.
void LyricDataModel::FetchAndImportLyrics (const juce::String& title, const juce::String& album, const juce::String& artist,
                                           float lengthSeconds, bool forceDialog, bool interactiveLookup)
{
    JUCE_ASSERT_MESSAGE_THREAD

    interactive = interactiveLookup;
    const bool complete = title.isNotEmpty() && album.isNotEmpty() && artist.isNotEmpty();
    // A silent lookup goes straight to the download, even with texts missing and whatever
    // forceDialog says. The false keeps the song's own texts from being written back, since they
    // were not edited.
    if (! interactive || (! forceDialog && complete))
    {
        downloadUsingJob (title, album, artist, lengthSeconds, false);
        return;
    }

    if (! hooks.showTrackInfoDialog)
    {
        // The program installs the "Info for Lyrics" dialog (ProgramWiring::installLyricsHooks);
        // without it the lookup cannot ask and does nothing.
        return;
    }

    // Each empty field is filled on its own: a song with a title but no album shows its own title
    // beside the album typed last time.
    const auto& last = lastEnteredTexts();
    const TrackTexts shown { title.isNotEmpty() ? title : last.title,
                             album.isNotEmpty() ? album : last.album,
                             artist.isNotEmpty() ? artist : last.artist };

    // The dialog may answer after this model has been destroyed. The callback therefore holds a
    // weak reference to the alive flag and must check it before touching any member.
    std::weak_ptr<bool> guard = alive;
    hooks.showTrackInfoDialog ("Enter track info for lyrics", shown,
                               [this, guard, lengthSeconds] (int result, const TrackTexts& entered, bool useDuration)
                               {
                                   const auto isAlive = guard.lock();
                                   if (isAlive == nullptr || ! *isAlive || result != 1)
                                       return;

                                   // Stored before the check below, so an entry lacking a title or
                                   // an artist is offered again next time. A result other than 1
                                   // has already returned and leaves the remembered texts alone.
                                   lastEnteredTexts() = entered;
                                   if (entered.title.isNotEmpty() && entered.artist.isNotEmpty())
                                       downloadUsingJob (entered.title, entered.album, entered.artist,
                                                         useDuration ? lengthSeconds : 0.0f, true);
                               });
}

void LyricDataModel::downloadUsingJob (const juce::String& title, const juce::String& album, const juce::String& artist,
                                       float lengthSeconds, bool setSongInfo)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! hooks.launchDownload)
    {
        // The program installs the download job (ProgramWiring::installLyricsHooks); without it
        // the lookup finds nothing.
        handleDownloadedLyrics (notFound, {}, {});
        return;
    }

    // The callback keeps its own copy of the texts, so setSongInfoTexts receives what was searched
    // for, even if the current song's texts have changed since.
    const TrackTexts texts { title, album, artist };
    std::weak_ptr<bool> guard = alive;
    hooks.launchDownload (texts, lengthSeconds,
                          [this, guard, texts, setSongInfo] (int type, const juce::String& lyrics, const juce::String& message, int status)
                          {
                              const auto isAlive = guard.lock();
                              // A status other than 0 drops the result entirely: nothing is
                              // imported and no warning is shown.
                              if (isAlive == nullptr || ! *isAlive || status != 0)
                                  return;

                              handleDownloadedLyrics (type, lyrics, message);
                              // The song info is updated when lyrics of either kind came back. It
                              // does not depend on the user's answer to the question about
                              // unsynchronised lyrics.
                              if (setSongInfo && lyrics.isNotEmpty() && hooks.setSongInfoTexts)
                                  hooks.setSongInfoTexts (texts);
                          });
}

void LyricDataModel::handleDownloadedLyrics (int lyricType, const juce::String& lyrics, const juce::String& message)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const float length = currentSongLength();
    // Looks at the lines present when it is called, so lyrics from before the lookup also bring up
    // the lane. It captures this, so the question's callback may call it only after its alive
    // check.
    const auto showLaneIfLines = [this]
    {
        if (state.getNumChildren() > 0 && hooks.showLyricLane)
            hooks.showLyricLane();
    };

    if (lyricType == synchronised)
    {
        importLrc (lyrics, length);
    }
    else if (lyricType == plainOnly)
    {
        // Playback is held while the question is open. The flag makes sure that a transport which
        // was already stopped is not started afterwards.
        const bool wasPlaying = transport != nullptr && transport->getPlayState() == TransportModel::Playing;
        if (wasPlaying)
            transport->setPlayState (TransportModel::Stopped);

        if (! hooks.askYesNo)
        {
            // The program installs the question box (ProgramWiring::installLyricsHooks); without it
            // the unsynchronised lyrics are not imported.
            if (wasPlaying)
                transport->setPlayState (TransportModel::Playing);
            showLaneIfLines();
            return;
        }

        std::weak_ptr<bool> guard = alive;
        hooks.askYesNo (kDialogTitle,
                        "Synchronized Lyrics were not found, however, we did find the unsynchronized lyrics.\n\n"
                        "Would you like to import the unsynchronized lyrics?\n"
                        "     (you'll need to adjust the start times)",
                        [this, guard, lyrics, length, wasPlaying, showLaneIfLines] (bool yes)
                        {
                            const auto isAlive = guard.lock();
                            if (isAlive == nullptr || ! *isAlive)
                                return;
                            // The lines are imported before playback resumes, with the song length
                            // measured before the question was asked.
                            if (yes)
                                importPlainLyrics (lyrics, length);
                            if (wasPlaying && transport != nullptr)
                                transport->setPlayState (TransportModel::Playing);
                            showLaneIfLines();
                        });
        // Leaves here because the lane is shown from the answer's callback, once the import has
        // been decided.
        return;
    }
    else if (interactive && hooks.showWarning)
    {
        // A plain "not found" gets a fixed text, any other type the download's own message. Silent
        // lookups skip this branch.
        hooks.showWarning (kDialogTitle, lyricType != notFound ? message : juce::String ("Unable to find lyrics for this song."));
    }

    showLaneIfLines();
}
