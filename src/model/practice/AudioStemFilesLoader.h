#pragma once

#include "audio/AudioFileLoader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>
#include <vector>

class MultiMixer;
class ProgressMonitorTask;

/** Loads a set of stem files into memory in the background and turns them into one MultiMixer.

    Each file is read by its own song-loading job on the job pool. As soon as every file has
    delivered its first block the mixer is built and reported (Started), so playback can start
    while the files still load; a final report (Finished, Cancelled, NoReader or FileNotFound)
    follows when every job has ended. Message thread, except the returned task's abort, which any
    thread may request.
*/
namespace AudioStemFilesLoader
{
    /** Same values as AudioFileLoader::CallbackStatus (Progress is never reported). */
    enum CallbackStatus : int
    {
        Started = 0,
        Finished = 2,
        Cancelled = 3,
        NoReader = 4,
        FileNotFound = 5
    };

    /** (mixer or null, status, 0, 0), always on the message thread. */
    using Callback = std::function<void (std::shared_ptr<MultiMixer>, CallbackStatus, int, int)>;

    /** Starts the load and returns its "Loading Stems" task at once (not placed in the pool);
        aborting it cancels the load.

        sampleRate: the rate every stem is converted to (0 or not a number: 44100). loadMask: file i
        loads when the mask is empty, i lies outside it, or bit i is set; a file that does not load
        still gets a silent track. useStemsModel: with an empty mask, derive it from the stems
        model's "StemIgnore" flags when its tracks match the files by name. The bool and double
        arguments between do not change the load. */
    std::shared_ptr<ProgressMonitorTask> OpenStemAudioFiles (const std::vector<juce::File>& files, bool unused1, Callback callback,
                                                             double sampleRate, bool unused2, double unused3,
                                                             const std::vector<bool>& loadMask, bool useStemsModel);
}
