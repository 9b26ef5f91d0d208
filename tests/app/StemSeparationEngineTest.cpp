#include "app/ProgressMonitoredThreadPool.h"
#include "app/StemSeparationEngine.h"
#include "audio/ProgressableMemoryAudioSource.h"
#include "support/PumpUntil.h"
#include "support/TempFolder.h"
#include "support/TestCoreServices.h"

#include <gtest/gtest.h>

using testing_support::pumpUntil;

// The program's engine runs the "Separate Tracks" job; without a model file it fails and says why,
// so the user is told where the model goes instead of a guess about memory.
TEST (StemSeparationEngine, WithoutAModelTheRunFailsAndSaysWhy)
{
    testing_support::TestCoreServices core;
    ProgressMonitoredThreadPool pool { 1 };
    core.jobPool = &pool;
    testing_support::TempFolder folder;

    StemSeparationEngine engine;
    EXPECT_EQ (engine.getStemNames (4), (std::vector<juce::String> { "Drums", "Bass", "the rest", "Vocals" }));

    ReferenceCountedBuffer::Ptr buffer = new ReferenceCountedBuffer ("song", 44100.0, 2, 4410, 4410);
    StemSeparationRunner::Request request;
    request.source = std::make_shared<ProgressableMemoryAudioSource> (buffer, 44100.0);
    request.modelFolder = folder.get();
    request.outputFolder = folder.get();
    engine.setModelFile (folder.get().getChildFile ("assets4.dat"));

    int calls = 0, status = -1;
    ASSERT_TRUE (engine.launch (request, [&] (StemSeparationRunner::Result result, int code)
    {
        ++calls;
        status = code;
        EXPECT_TRUE (result.empty());
    }));
    ASSERT_TRUE (pumpUntil ([&] { return calls == 1; }));
    EXPECT_EQ (status, StemsDataModel::separationFailed);
    EXPECT_TRUE (engine.getLastFailure().contains ("assets4.dat")) << engine.getLastFailure();

    StemSeparationRunner::Request empty;
    EXPECT_FALSE (engine.launch (empty, [] (StemSeparationRunner::Result, int) {}));
    core.jobPool = nullptr;
}
