// The lyrics doors: what the lyric model reaches of the program (the song document, the work
// area, the download job, the dialogs).

#include "ui/ProgramWiring.h"

#include "app/CoreServices.h"
#include "app/SongDocumentDialogs.h"
#include "model/LyricDataModel.h"
#include "model/SongDocument.h"
#include "services/LyricDownloadJob.h"
#include "services/ServiceAddresses.h"
#include "ui/ProgramAccess.h"
#include "ui/WaveformWorkArea.h"
#include "ui/lyrics/LyricDialogs.h"
#include "ui/settings/AppTipDialog.h"

namespace
{
// The hooks are installed by a static method and have no ProgramWiring member to use, so they
// reach the program through the global access. Null without a program or without a song.
SongDocument* currentSong()
{
    auto* program = getProgramAccess();
    return program != nullptr ? program->getCurrentDocument() : nullptr;
}
} // namespace

// The hooks capture no document or window. Each looks up what it needs when it runs, so
// setSongInfoTexts, for example, writes to the song that is current at the time of the call.
void ProgramWiring::installLyricsHooks (LyricDataModel& lyrics)
{
    LyricDataModel::Hooks hooks;
    hooks.currentTrackTexts = []
    {
        auto* doc = currentSong();
        // The texts go in by position, so this order must match the members of TrackTexts. Without
        // a song they are left at their defaults.
        return doc != nullptr ? TrackTexts { doc->getSongName(), doc->getAlbumName(), doc->getArtistName() } : TrackTexts {};
    };
    hooks.setSongInfoTexts = [] (const TrackTexts& texts)
    {
        if (auto* doc = currentSong())
            doc->setSongInfoTexts (texts.title, texts.album, texts.artist, true);
    };
    hooks.showLyricLane = []
    {
        if (auto* program = getProgramAccess())
            if (auto* area = program->getWaveformWorkArea())
                area->setTrackVisible (WaveformWorkArea::lyricsKind, true);
    };
    hooks.launchDownload = [] (const TrackTexts& texts, float lengthSeconds, LyricDataModel::DownloadCallback callback)
    {
        // The model's callback takes the lyric type as an int, so the client's enum is converted
        // here; the text, message and status pass through unchanged.
        LyricDownloadJob::launch (texts, lengthSeconds, ServiceAddresses::lyricsService(), {},
                                  [callback] (LyricsServiceClient::LyricType type, const juce::String& text,
                                              const juce::String& message, int status)
                                  { callback ((int) type, text, message, status); },
                                  true);
    };
    hooks.showTrackInfoDialog = [] (const juce::String& prompt, const TrackTexts& texts,
                                    std::function<void (int, const TrackTexts&, bool)> done)
    { LyricTitleAlbumArtistDialog::ShowDialog (prompt, texts, std::move (done)); };
    hooks.askYesNo = [] (const juce::String& title, const juce::String& text, std::function<void (bool)> answer)
    {
        // A tip never covers a question (the program's dialogs close it the same way): the
        // question may come from the download that a song's loading started.
        AppTipDialog::closeOpenTip();
        // With a callback given, the box returns at once and the answer arrives later from the
        // message loop.
        juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, title, text, "Yes", "No", nullptr,
                                            juce::ModalCallbackFunction::create ([answer] (int result)
                                            {
                                                // JUCE passes 1 for the first button, here "Yes",
                                                // and 0 for "No" or a dismissed box, so closing the
                                                // box counts as no. The check is needed because
                                                // calling an empty std::function throws.
                                                if (answer)
                                                    answer (result == 1);
                                            }));
    };
    hooks.showWarning = [] (const juce::String& title, const juce::String& text)
    { coreServices().getDialogs().showWarning (title, text); };
    // Handed over last, so the model receives the complete set in one step.
    lyrics.setHooks (std::move (hooks));
}
