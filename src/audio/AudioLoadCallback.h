#pragma once

#include "audio/ReferenceCountedBuffer.h"

#include <functional>

/** How a song audio load reports to its caller (AudioFileLoader::OpenAudioFile, LoadAudioJob). */
namespace AudioFileLoader
{
    /** Status passed to the callback. */
    enum CallbackStatus : int
    {
        Started = 0,      ///< the buffer exists, nothing read yet
        Progress = 1,     ///< one more block was read; samples = read so far
        Finished = 2,     ///< every sample was read
        Cancelled = 3,    ///< aborted, or fewer samples than expected; the buffer keeps what was read
        NoReader = 4,     ///< no format could read the file (or its header is impossible); null buffer
        FileNotFound = 5  ///< the file does not exist; null buffer
    };

    /** Output samples per block of the loading job (a Progress report follows each). */
    inline constexpr int kBlockSize = 32768;

    /** (buffer, status, samples, requestId); always called on the message thread, in order. */
    using Callback = std::function<void (ReferenceCountedBuffer::Ptr, CallbackStatus, int, int)>;
}
