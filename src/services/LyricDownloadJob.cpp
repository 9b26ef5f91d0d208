/*
 * Downloads lyrics as a background job and hands the result to a callback. launch starts the job,
 * process runs the service client and stores its answer in type, lyrics and message, and
 * makeDelivery packs these into a function that reports them. As it copies them, it must be called
 * after process has stored them.
 */
#include "services/LyricDownloadJob.h"

std::shared_ptr<ProgressMonitorTask> LyricDownloadJob::launch (const TrackTexts& track, float songLengthSeconds,
                                                               const juce::String& serviceAddress, const juce::String& jobName,
                                                               Callback callback, bool runInBackground)
{
    return BackgroundJob::start (std::make_unique<LyricDownloadJob> (track, songLengthSeconds, serviceAddress, jobName,
                                                                     std::move (callback)),
                                 runInBackground);
}

LyricDownloadJob::LyricDownloadJob (const TrackTexts& t, float songLengthSeconds, const juce::String& serviceAddress,
                                    const juce::String& jobName, Callback cb)
    : BackgroundJob (jobName.isEmpty() ? juce::String ("Lyric") : jobName),
      track (t),
      songLength (songLengthSeconds),
      callback (std::move (cb))
{
    clientOptions.serviceAddress = serviceAddress;
}

void LyricDownloadJob::process()
{
    juce::Logger::writeToLog ("Downloading Lyrics...");
    auto options = clientOptions;
    // Set on a local copy, so the lambda holding this is not kept in the job's own options.
    options.shouldAbort = [this] { return shouldAbort(); };
    LyricsServiceClient client (options);
    client.startDownload (track, songLength, false,
                          [this] (LyricsServiceClient::LyricType t, const juce::String& l, const juce::String& m)
                          {
                              type = t;
                              lyrics = l;
                              message = m;
                          });
}

// Captures copies and not the job itself, so the returned function does not depend on the job's
// lifetime.
std::function<void (BackgroundJob::Outcome)> LyricDownloadJob::makeDelivery()
{
    return [cb = callback, t = type, l = lyrics, m = message] (Outcome outcome)
    {
        if (cb == nullptr)
            return;
        // A failed job reports a fixed message in place of stored values. An aborted one passes on
        // whatever was stored, with 1 as the last argument.
        if (outcome == Outcome::Failed)
            cb (LyricsServiceClient::Failed, {}, "An unexpected lyric download error occurred. Please try again later.", 0);
        else
            cb (t, l, m, outcome == Outcome::Aborted ? 1 : 0);
    };
}
