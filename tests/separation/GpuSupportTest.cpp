/*
 * Exercises the presence check, the digest verification and the loading of a GPU package against a
 * throwaway install folder of small text files. Package writes those files and then describes them
 * with their SHA-256 digests, so it starts out passing verification. The tests damage it and
 * compare the returned or thrown message with the expected text. Because the digests match but the
 * contents are not libraries, the last test gets past verification and fails in the loader.
 */
#include "separation/GpuSupport.h"
#include "support/TempFolder.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <functional>

namespace
{
// A complete fake package (files of text, not libraries) with a matching description.
struct Package
{
    // The description is written last because it hashes the files as they are on disk at that
    // moment.
    Package()
    {
        app.getChildFile (GpuSupport::kCoreLibrary).replaceWithText ("core runtime");
        app.getChildFile (GpuSupport::kSharedProvider).replaceWithText ("shared provider");
        app.getChildFile (GpuSupport::kCudaProvider).replaceWithText ("cuda provider");
        runtime.createDirectory();
        // The name is part of the text, so libraries with different names get different digests
        // and swapped entries would not match.
        for (const char* lib : GpuSupport::runtimeLibraries())
            runtime.getChildFile (lib).replaceWithText (juce::String ("library ") + lib);
        // The description holds no digest for the model; the presence check is what looks for it.
        model.replaceWithText ("model");
        writeDescription();
    }

    static juce::String digest (const juce::File& f) { return juce::SHA256 (f).toHexString().toLowerCase(); }

    // Hashes the files afresh and replaces the description. The edit callback runs once the
    // matching values are in place and may alter the root object or the file list; without one the
    // description matches the disk. A case that changes a file must not call this afterwards, or
    // the new digest would hide the change.
    void writeDescription (std::function<void (juce::DynamicObject&, juce::Array<juce::var>&)> edit = {})
    {
        juce::Array<juce::var> files;
        auto add = [&files] (const juce::String& path, const juce::String& sha)
        {
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("path", path);
            entry->setProperty ("sha256", sha);
            files.add (juce::var (entry));
        };
        // Entry order matters to the tests: indices 0 and 1 are the providers, and runtime library
        // i follows at 2 + i.
        add (GpuSupport::kSharedProvider, digest (app.getChildFile (GpuSupport::kSharedProvider)));
        add (GpuSupport::kCudaProvider, digest (app.getChildFile (GpuSupport::kCudaProvider)));
        for (const char* lib : GpuSupport::runtimeLibraries())
            add (GpuSupport::runtimeLibraryPackagePath (lib), digest (runtime.getChildFile (lib)));
        juce::DynamicObject::Ptr root = new juce::DynamicObject();
        root->setProperty ("runtime_id", GpuSupport::kRuntimeId);
        root->setProperty ("core_sha256", digest (app.getChildFile (GpuSupport::kCoreLibrary)));
        if (edit)
            edit (*root, files);
        // Attached after the edit because the var takes its own copy of the array; entries removed
        // later would still be written.
        root->setProperty ("files", files);
        app.getChildFile (GpuSupport::kDescriptionFile).replaceWithText (juce::JSON::toString (juce::var (root.get())));
    }

    // Turns the outcome into comparable text: empty when verification returns, the exception's
    // message when it throws. Only std::runtime_error is caught, so another exception type fails
    // the test.
    std::string verifyMessage() const
    {
        try
        {
            verifyGpuPackage (app);
            return {};
        }
        catch (const std::runtime_error& e)
        {
            return e.what();
        }
    }

    // Members are initialised in declaration order and the paths are built from the ones above
    // them, so folder must stay first and app second.
    testing_support::TempFolder folder;
    juce::File app = folder.get();
    juce::File runtime = GpuSupport::getGpuRuntimeFolder (app);
    juce::File model = app.getChildFile ("assets3f16.dat");
};

const std::string kRepair = "; run the installer again to repair GPU support";
} // namespace

TEST (GpuSupportTest, PresenceCheckNamesTheFirstMissingFile)
{
    // Files are deleted in the reverse of the reporting order and none is put back. Each new
    // message therefore shows which check comes first: model before provider, provider before
    // runtime library.
    Package p;
    EXPECT_EQ (checkGpuSupportFiles (p.model, p.app), "");

    p.runtime.getChildFile ("libcudnn_ops.so.9").deleteFile();
    EXPECT_EQ (checkGpuSupportFiles (p.model, p.app),
               "Brimvale GPU runtime file is missing: " + p.runtime.getChildFile ("libcudnn_ops.so.9").getFullPathName());
    p.app.getChildFile (GpuSupport::kCudaProvider).deleteFile();
    EXPECT_EQ (checkGpuSupportFiles (p.model, p.app),
               "Brimvale GPU provider file is missing: " + p.app.getChildFile (GpuSupport::kCudaProvider).getFullPathName());
    p.model.deleteFile();
    EXPECT_EQ (checkGpuSupportFiles (p.model, p.app), "Brimvale GPU model file is missing: " + p.model.getFullPathName());

    // A fresh package is needed, since in p the missing model would be reported before the runtime
    // folder.
    Package q;
    q.runtime.deleteRecursively();
    EXPECT_EQ (checkGpuSupportFiles (q.model, q.app), "Brimvale GPU runtime is not installed: " + q.runtime.getFullPathName());
}

TEST (GpuSupportTest, VerificationChecksEveryDigest)
{
    struct Case
    {
        const char* name;
        std::function<void (Package&)> breakIt;
        std::string message; // empty: verifies
    };
    // The upper-case digest names the same bytes and still fails, so the comparison is
    // case-sensitive. In the unlisted case, index 2 + 9 = 11 skips the two providers and removes
    // the tenth library's entry while its file stays on disk.
    const Case cases[] = {
        { "complete", [] (Package&) {}, "" },
        { "installation marker", [] (Package& p)
          { p.app.getChildFile (".gpu-install-backup").createDirectory(); p.app.getChildFile (".gpu-install-backup/active").create(); },
          "Brimvale GPU installation is incomplete" + kRepair },
        { "no description", [] (Package& p) { p.app.getChildFile (GpuSupport::kDescriptionFile).deleteFile(); },
          "Brimvale GPU package description is missing" + kRepair },
        { "other runtime id", [] (Package& p) { p.writeDescription ([] (juce::DynamicObject& o, auto&) { o.setProperty ("runtime_id", "cuda-12"); }); },
          "Brimvale GPU package does not match ONNX Runtime" + kRepair },
        { "upper-case core digest", [] (Package& p)
          { p.writeDescription ([] (juce::DynamicObject& o, auto&) { o.setProperty ("core_sha256", o.getProperty ("core_sha256").toString().toUpperCase()); }); },
          "Brimvale GPU package does not match ONNX Runtime" + kRepair },
        { "changed provider", [] (Package& p) { p.app.getChildFile (GpuSupport::kSharedProvider).replaceWithText ("other"); },
          "Brimvale GPU provider package is incomplete or mismatched" + kRepair },
        // Every runtime library is verified, the last one too.
        { "changed last runtime library", [] (Package& p) { p.runtime.getChildFile ("libcudnn.so.9").replaceWithText ("other"); },
          "Brimvale GPU runtime package is incomplete or mismatched: libcudnn.so.9" + kRepair },
        { "unlisted runtime library", [] (Package& p)
          { p.writeDescription ([] (auto&, juce::Array<juce::var>& files) { files.remove (2 + 9); }); },
          "Brimvale GPU runtime package is incomplete or mismatched: libcudnn_engines_precompiled.so.9" + kRepair },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Built anew for each case, so damage from one cannot cause the message of the next.
        Package p;
        c.breakIt (p);
        EXPECT_EQ (p.verifyMessage(), c.message);
    }
}

TEST (GpuSupportTest, LoadFailureNamesTheFileAndLeavesNothingLoaded)
{
    Package p; // verifies, but its "libraries" are text
    std::array<void*, GpuSupport::kNumRuntimeLibraries> handles {};
    try
    {
        prepareGpuRuntime (handles, p.app);
        FAIL() << "no exception";
    }
    catch (const std::runtime_error& e)
    {
        // Only the start is compared, because the text in the parentheses varies with the system's
        // loader.
        EXPECT_TRUE (juce::String (e.what()).startsWith (
            "Failed to load Brimvale GPU runtime file: " + p.runtime.getChildFile ("libcudart.so.13").getFullPathName() + " ("))
            << e.what();
    }
    for (auto* h : handles)
        EXPECT_EQ (h, nullptr);

    // Status 0 is CUDA's success code and must not throw; a failing status has to appear in the
    // message beside the name of the operation.
    EXPECT_NO_THROW (checkCudaStatus (0, "cudaSetDevice"));
    try
    {
        checkCudaStatus (35, "CUDA input copy");
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "CUDA input copy failed (CUDA error 35)");
    }
}
