/*
 * Runs one soundtrack import as a background job: process() extracts and stores the result, and
 * makeDelivery() packs that result for the completion.
 */
#include "video/import/VideoImportTask.h"

#include "video/import/VideoAudioExtraction.h"

namespace video
{
VideoImportTask::VideoImportTask (const juce::File& file, Completion done)
    : BackgroundJob (kJobName), video (file), completion (std::move (done))
{
    // Until process() has stored something, the job counts as cancelled, so a job that never ran
    // delivers nothing.
    result = AudioMemoryExtractionResult::failed (ExtractionFailure::cancelled, "Video audio extraction was cancelled");
}

void VideoImportTask::process()
{
    // Both callbacks capture this object, which is enough because they are used only during the
    // call.
    result = extractVideoAudioToMemory (
        video, [this] { return shouldAbort(); }, [this] (double fraction) { reportProgress (fraction); },
        importLimits());
    juce::Logger::writeToLog (result.status.wasOk()
                                  ? "Extracted video audio: " + juce::String (result.durationSeconds, 2) + " s from '"
                                        + video.getFullPathName() + "'"
                                  : "Video audio extraction ended: " + result.status.getErrorMessage());
}

std::function<void (BackgroundJob::Outcome)> VideoImportTask::makeDelivery()
{
    // Completion and result are copied into the function, so it does not refer back to the job. It
    // must therefore be made after process() has finished, or it would carry the initial cancelled
    // result.
    return [done = completion, r = result] (Outcome outcome)
    {
        if (done == nullptr || outcome == Outcome::Aborted || r.failure == ExtractionFailure::cancelled)
            return;
        if (outcome == Outcome::Failed)
            done (AudioMemoryExtractionResult::failed (ExtractionFailure::decodingFailed,
                                                       "Unexpected error while extracting the video's audio"));
        else
            done (r);
    };
}
} // namespace video
