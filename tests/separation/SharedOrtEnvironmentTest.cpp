/*
 * Exercises the wrapper around the real ONNX Runtime library: the lifetime of the shared
 * environment, session options, the turning of a status into an exception, and the version text.
 * The fixture skips its tests when the library cannot be loaded and releases the environment after
 * each one, so no test inherits it from another. The search path test stands outside the fixture
 * and so runs without the library too.
 */
#include "BuildPaths.h"
#include "separation/SharedOrtEnvironment.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

namespace
{
class SharedOrtEnvironmentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! OrtApiLoader::isAvailable())
            GTEST_SKIP() << "ONNX Runtime library not available";
    }
    // Runs after a skip in SetUp as well, so the release has to cope with an environment that was
    // never made.
    void TearDown() override { releaseSharedOrtEnv(); }
};
}

TEST_F (SharedOrtEnvironmentTest, EnvironmentIsSharedUntilReleased)
{
    OrtEnv** first = getSharedOrtEnv();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (*first, nullptr);
    EXPECT_EQ (getSharedOrtEnv(), first);

    releaseSharedOrtEnv();
    releaseSharedOrtEnv(); // nothing left to release: no effect

    OrtEnv** second = getSharedOrtEnv();
    ASSERT_NE (second, nullptr);
    // Not compared with the first one: a new environment may well get the same address.
    EXPECT_NE (*second, nullptr);
}

TEST_F (SharedOrtEnvironmentTest, CommonOptionsApplyToFreshOptions)
{
    const auto& api = OrtApiLoader::getApi();
    OrtSessionOptions* options = nullptr;
    OrtRunOptions* runOptions = nullptr;
    OrtApiLoader::throwOnError (api.CreateSessionOptions (&options));
    OrtApiLoader::throwOnError (api.CreateRunOptions (&runOptions));
    // Gives the configuring call run options that are not in their default state: the terminate
    // flag is already up.
    OrtApiLoader::throwOnError (api.RunOptionsSetTerminate (runOptions));

    EXPECT_NO_THROW (configureOrtSessionOptions (options, runOptions));

    // This machine has no GPU: whether or not the runtime lists CUDA, the provider cannot be
    // added, and that is reported rather than thrown.
    getSharedOrtEnv();
    testing::internal::CaptureStdout();
    CudaProviderResult cuda;
    EXPECT_NO_THROW (cuda = appendCudaProviderIfAvailable (options));
    const auto printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE (cuda.stillOnCpu);
    if (cuda.cudaListed)
    {
        EXPECT_TRUE (juce::String (printed).startsWith ("Error appending CUDA provider: ")) << printed;
    }

    // The EXPECT checks above carry on after a mismatch, so a mismatch does not skip these
    // releases.
    api.ReleaseRunOptions (runOptions);
    api.ReleaseSessionOptions (options);
}

TEST_F (SharedOrtEnvironmentTest, FailingStatusBecomesExceptionWithCode)
{
    const auto& api = OrtApiLoader::getApi();
    try
    {
        OrtApiLoader::throwOnError (api.CreateStatus (ORT_INVALID_ARGUMENT, "bad thing"));
        FAIL() << "no exception";
    }
    catch (const OrtException& e)
    {
        EXPECT_STREQ (e.what(), "bad thing");
        EXPECT_EQ (e.getOrtErrorCode(), ORT_INVALID_ARGUMENT);
    }
    // In the runtime's C API a null status means success.
    EXPECT_NO_THROW (OrtApiLoader::throwOnError (nullptr));
}

TEST_F (SharedOrtEnvironmentTest, VersionTextComesFromTheLibrary)
{
    const auto version = getOrtVersionString();
    EXPECT_FALSE (version.empty());
    EXPECT_EQ (juce::String (version).upToFirstOccurrenceOf (".", false, false).getIntValue(), 1);
}

TEST (OrtApiLoaderTest, LooksOnlyAtTheInstallFolderAndTheSourceTree)
{
    const auto paths = OrtApiLoader::getCandidatePaths();
    ASSERT_EQ (paths.size(), 2u);
    // Only the end is fixed, since the start depends on where the program is installed.
    EXPECT_TRUE (juce::String (paths[0]).endsWith ("/lib/lyrovant/libonnxruntime.so.1"));
    EXPECT_EQ (paths[1], std::string (LYROVANT_SOURCE_DIR) + "/third_party/onnxruntime/lib/libonnxruntime.so.1");
    for (const auto& p : paths)
        EXPECT_FALSE (juce::String (p).contains ("..")) << p;
}
