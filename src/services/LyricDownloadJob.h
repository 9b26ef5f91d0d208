#pragma once

#include "app/BackgroundJob.h"
#include "services/LyricsServiceClient.h"

#include <functional>

/** One lyrics service request as a background job ("Downloading Lyrics..." in the log, "Lyric"
    in the progress display), so that it shows a gauge and can be aborted. The client runs in the
    job's worker thread; the job's abort cuts its request and its retry wait. The answer reaches
    the callback on the message thread with status 0 (ran to its end, successful or not) or 1
    (aborted, or dropped before it ran: import nothing).
*/
class LyricDownloadJob : public BackgroundJob
{
public:
    using Callback = std::function<void (LyricsServiceClient::LyricType, const juce::String& lyrics,
                                         const juce::String& message, int status)>;

    /** Starts the job (on the pool with runInBackground). jobName empty: "Lyric". Message thread. */
    static std::shared_ptr<ProgressMonitorTask> launch (const TrackTexts& track, float songLengthSeconds,
                                                        const juce::String& serviceAddress, const juce::String& jobName,
                                                        Callback callback, bool runInBackground);

    LyricDownloadJob (const TrackTexts& track, float songLengthSeconds, const juce::String& serviceAddress,
                      const juce::String& jobName, Callback callback);

    /** Test seam: extra CA bundle and retry wait handed to the client. */
    LyricsServiceClient::Options clientOptions;

protected:
    void process() override;
    std::function<void (Outcome)> makeDelivery() override;

private:
    TrackTexts track;
    float songLength;
    Callback callback;
    LyricsServiceClient::LyricType type = LyricsServiceClient::NotFound;
    juce::String lyrics, message;
};
