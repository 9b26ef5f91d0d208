#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <string>
#include <vector>

/** The optional GPU support package: ONNX Runtime's CUDA provider libraries beside the program
    and a private CUDA/cuDNN runtime folder, described by "gpu-support.json". The program only
    reads the package (the installer writes it). CUDA stays off unless the user asks for the GPU
    and this package checks out; there is nothing to load on a machine without it.

    Every function takes the folder that holds the program (the package root) so that the checks
    are plain functions on files; the overloads without it use the running program's folder.
*/
namespace GpuSupport
{
inline constexpr int kNumRuntimeLibraries = 15;

/** The name of the runtime folder the package is built for. */
inline constexpr const char* kRuntimeId = "cuda-13.4.92_cudnn-9.28.0.42";
/** ONNX Runtime itself, whose digest ties the package to this runtime build. */
inline constexpr const char* kCoreLibrary = "libonnxruntime.so.1";
inline constexpr const char* kSharedProvider = "libonnxruntime_providers_shared.so";
inline constexpr const char* kCudaProvider = "libonnxruntime_providers_cuda.so";
inline constexpr const char* kDescriptionFile = "gpu-support.json";

/** The runtime libraries in load order. */
const std::array<const char*, kNumRuntimeLibraries>& runtimeLibraries();

/** The folder of the running program. */
juce::File getApplicationFolder();

/** appFolder/"gpu-runtime"/kRuntimeId. */
juce::File getGpuRuntimeFolder (const juce::File& appFolder);
juce::File getGpuRuntimeFolder();

/** The package path of a runtime library as "files" entries name it: "gpu-runtime/<id>/<name>". */
std::string runtimeLibraryPackagePath (const char* libraryName);
}

/** Empty when everything the GPU path needs exists, else the message for the first missing item:
    the GPU model file, each provider library, the runtime folder, each runtime library in load
    order. Only tests existence. Any thread. */
juce::String checkGpuSupportFiles (const juce::File& gpuModelFile, const juce::File& appFolder);
juce::String checkGpuSupportFiles (const juce::File& gpuModelFile);

/** Checks the package against its description: no unfinished installation; the description
    present and readable; its runtime id and the core library's digest matching; and the digest of
    every member (both providers and all fifteen runtime libraries) matching its "files" entry.
    Throws std::runtime_error with the reason. Any thread. */
void verifyGpuPackage (const juce::File& appFolder);

/** verifyGpuPackage, then loads the runtime libraries in load order by absolute path into
    handles. On a failing load the libraries loaded so far are closed in reverse order and
    std::runtime_error names the file and the loader's reason. Logs the runtime folder on success. */
void prepareGpuRuntime (std::array<void*, GpuSupport::kNumRuntimeLibraries>& handles, const juce::File& appFolder);
void prepareGpuRuntime (std::array<void*, GpuSupport::kNumRuntimeLibraries>& handles);

/** Throws std::runtime_error "<operation> failed (CUDA error <status>)" for a non-zero status. */
void checkCudaStatus (int status, const std::string& operation);
