/*
 * Decides whether the optional CUDA package beside the program can be used, and loads its
 * libraries. checkGpuSupportFiles is the quick look that tests existence and answers with a
 * message, while verifyGpuPackage compares SHA-256 digests with the package description and
 * throws. prepareGpuRuntime runs that verification first and only then opens the libraries, so
 * nothing is loaded from a package that does not match. The checks and the loading walk the one
 * list from runtimeLibraries, which is the only state kept here.
 */
#include "separation/GpuSupport.h"

#include "app/JsonReader.h"
#include "app/UserFiles.h"

#include <juce_cryptography/juce_cryptography.h>

#include <dlfcn.h>

#include <stdexcept>

namespace GpuSupport
{
const std::array<const char*, kNumRuntimeLibraries>& runtimeLibraries()
{
    // prepareGpuRuntime opens these from first to last with global symbols, so a library must stay
    // behind those it takes symbols from. The array size is fixed by kNumRuntimeLibraries: with
    // fewer names the last entries would be null pointers.
    static const std::array<const char*, kNumRuntimeLibraries> names {
        "libcudart.so.13", "libcublasLt.so.13", "libcublas.so.13", "libnvrtc-builtins.so.13.4", "libnvrtc.so.13",
        "libcudnn_graph.so.9", "libcudnn_ops.so.9", "libcudnn_cnn.so.9", "libcudnn_adv.so.9",
        "libcudnn_engines_precompiled.so.9", "libcudnn_engines_runtime_compiled.so.9",
        "libcudnn_engines_tensor_ir.so.9", "libcudnn_heuristic.so.9", "libcudnn_ext.so.9", "libcudnn.so.9"
    };
    return names;
}

juce::File getApplicationFolder()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
}

juce::File getGpuRuntimeFolder (const juce::File& appFolder)
{
    return appFolder.getChildFile ("gpu-runtime").getChildFile (kRuntimeId);
}

juce::File getGpuRuntimeFolder()
{
    return getGpuRuntimeFolder (getApplicationFolder());
}

std::string runtimeLibraryPackagePath (const char* libraryName)
{
    return std::string ("gpu-runtime/") + kRuntimeId + "/" + libraryName;
}
} // namespace GpuSupport

using namespace GpuSupport;

juce::String checkGpuSupportFiles (const juce::File& gpuModelFile, const juce::File& appFolder)
{
    if (! gpuModelFile.existsAsFile())
        return "Brimvale GPU model file is missing: " + gpuModelFile.getFullPathName();
    for (const char* provider : { kSharedProvider, kCudaProvider })
    {
        const auto file = appFolder.getChildFile (provider);
        if (! file.existsAsFile())
            return "Brimvale GPU provider file is missing: " + file.getFullPathName();
    }
    const auto runtime = getGpuRuntimeFolder (appFolder);
    if (! runtime.isDirectory())
        return "Brimvale GPU runtime is not installed: " + runtime.getFullPathName();
    for (const char* library : runtimeLibraries())
    {
        const auto file = runtime.getChildFile (library);
        if (! file.existsAsFile())
            return "Brimvale GPU runtime file is missing: " + file.getFullPathName();
    }
    return {};
}

juce::String checkGpuSupportFiles (const juce::File& gpuModelFile)
{
    return checkGpuSupportFiles (gpuModelFile, getApplicationFolder());
}

namespace
{
const char* const kRepair = "; run the installer again to repair GPU support";

// Hashes the whole file and gives lower-case hex, or an empty string when there is no such file.
// The callers compare case-sensitively, so the description has to list its digests in lower case.
std::string digestOf (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};
    return juce::SHA256 (file).toHexString().toLowerCase().toStdString();
}

// The "sha256" of the last "files" entry whose "path" equals path exactly; empty when none.
std::string listedDigest (const juce::var& description, const std::string& path)
{
    std::string digest;
    if (const auto* files = description.getProperty ("files", {}).getArray())
        for (const auto& entry : *files)
            if (entry.getProperty ("path", {}).toString().toStdString() == path)
                digest = entry.getProperty ("sha256", {}).toString().toStdString();
    return digest;
}
} // namespace

void verifyGpuPackage (const juce::File& appFolder)
{
    if (appFolder.getChildFile (".gpu-install-backup").getChildFile ("active").exists())
        throw std::runtime_error (std::string ("Brimvale GPU installation is incomplete") + kRepair);

    // Without its description nothing can be verified, so the package is not used.
    const auto descriptionFile = appFolder.getChildFile (kDescriptionFile);
    if (! descriptionFile.existsAsFile())
        throw std::runtime_error (std::string ("Brimvale GPU package description is missing") + kRepair);

    // A small regular file only: a FIFO would block.
    juce::MemoryBlock descriptionBytes;
    if (UserFiles::readRegularFile (descriptionFile, descriptionBytes, 16 * 1024).failed())
        throw std::runtime_error (std::string ("Brimvale GPU package description cannot be read") + kRepair);
    const auto description = JsonReader::parse (UserFiles::textFromBytes (descriptionBytes.getData(), descriptionBytes.getSize())).value;
    const auto runtimeId = description.getProperty ("runtime_id", {}).toString();
    const auto coreDigest = description.getProperty ("core_sha256", {}).toString().toStdString();
    // A field the description lacks reads as an empty string, and so does the digest of a missing
    // file. Without the test for empty the two would compare equal and pass.
    if (runtimeId != kRuntimeId || coreDigest.empty() || digestOf (appFolder.getChildFile (kCoreLibrary)) != coreDigest)
        throw std::runtime_error (std::string ("Brimvale GPU package does not match ONNX Runtime") + kRepair);

    for (const char* provider : { kSharedProvider, kCudaProvider })
    {
        const auto listed = listedDigest (description, provider);
        if (listed.empty() || digestOf (appFolder.getChildFile (provider)) != listed)
            throw std::runtime_error (std::string ("Brimvale GPU provider package is incomplete or mismatched") + kRepair);
    }

    const auto runtime = getGpuRuntimeFolder (appFolder);
    for (const char* library : runtimeLibraries())
    {
        const auto listed = listedDigest (description, runtimeLibraryPackagePath (library));
        if (listed.empty() || digestOf (runtime.getChildFile (library)) != listed)
            throw std::runtime_error (std::string ("Brimvale GPU runtime package is incomplete or mismatched: ") + library
                                      + kRepair);
    }
}

void prepareGpuRuntime (std::array<void*, kNumRuntimeLibraries>& handles, const juce::File& appFolder)
{
    // Runs before handles is touched, so a package that fails the check leaves the caller's array
    // as it was.
    verifyGpuPackage (appFolder);

    handles.fill (nullptr);
    const auto runtime = getGpuRuntimeFolder (appFolder);
    for (size_t i = 0; i < handles.size(); ++i)
    {
        const auto file = runtime.getChildFile (runtimeLibraries()[i]);
        // Global, so that each later library finds the symbols of those before it.
        handles[i] = dlopen (file.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_GLOBAL);
        if (handles[i] == nullptr)
        {
            // Read and copied before the dlclose calls below, because a further loader call may
            // replace or clear the message.
            const char* reason = dlerror();
            const std::string why = reason != nullptr ? reason : "unknown error";
            // Closes the libraries loaded before the failing one, newest first: a failure at i = 2
            // closes 1, then 0, and a failure at 0 closes nothing. After the throw every handle is
            // null again, while on success the open handles are left to the caller.
            for (size_t j = i; j-- > 0;)
            {
                dlclose (handles[j]);
                handles[j] = nullptr;
            }
            throw std::runtime_error ("Failed to load Brimvale GPU runtime file: " + file.getFullPathName().toStdString()
                                      + " (" + why + ")");
        }
    }
    juce::Logger::writeToLog ("Brimvale GPU runtime: " + runtime.getFullPathName());
}

void prepareGpuRuntime (std::array<void*, kNumRuntimeLibraries>& handles)
{
    prepareGpuRuntime (handles, getApplicationFolder());
}

void checkCudaStatus (int status, const std::string& operation)
{
    if (status != 0)
        throw std::runtime_error (operation + " failed (CUDA error " + std::to_string (status) + ")");
}
