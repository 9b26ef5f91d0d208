#pragma once

#include "app/BackgroundJob.h"
#include "video/import/AudioMemoryExtractionResult.h"

#include <functional>

namespace video
{
/** The background job that imports a video's soundtrack (extractVideoAudioToMemory with the
    30-minute limit and a 2 GiB memory budget), with progress and abort through its record.

    The completion hears the result on the message thread; a cancelled import (or one the pool
    dropped) calls nothing. Progress displays know the job by its name, kJobName. */
class VideoImportTask final : public BackgroundJob
{
public:
    using Completion = std::function<void (AudioMemoryExtractionResult)>;

    static constexpr const char* kJobName = "Extracting Video Audio";

    VideoImportTask (const juce::File& video, Completion completion);

    /** The limits every import runs with. */
    static ExtractionLimits importLimits() { return { 1800.0, 2147483648ull }; }

protected:
    void process() override;
    std::function<void (Outcome)> makeDelivery() override;

private:
    const juce::File video;
    const Completion completion;
    AudioMemoryExtractionResult result;
};
} // namespace video
