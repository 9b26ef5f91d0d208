#pragma once

#include "separation/OrtApiLoader.h"

#include <string>
#include <vector>

/** What appendCudaProviderIfAvailable found and did. */
struct CudaProviderResult
{
    bool cudaListed = false; // the runtime offers "CUDAExecutionProvider"
    bool stillOnCpu = true;  // the CUDA provider was not added
};

/** The process-wide ONNX Runtime environment, created on first use (warning-level
    logging, log identifier "Lyrovant") and kept until releaseSharedOrtEnv(). Returns the
    holder: pass *getSharedOrtEnv() to CreateSession. Throws OrtException when the runtime
    is missing or fails; a failed creation leaves nothing behind, so the next call retries.
    Thread-safe. */
OrtEnv** getSharedOrtEnv();

/** Releases the shared environment; does nothing when there is none. Release every
    session made from it first. Message thread, at shutdown. */
void releaseSharedOrtEnv();

/** The common options of our sessions: clears a pending terminate request of runOptions,
    turns on device-allocator initialisers and full graph optimisation, and turns off
    memory arena shrinkage for runs. Throws OrtException on the first failing call. */
void configureOrtSessionOptions (OrtSessionOptions* sessionOptions, OrtRunOptions* runOptions);

/** Adds the CUDA execution provider with its default options when the runtime offers it.
    Never throws for a failing append: it is reported on std::cout and in stillOnCpu. */
CudaProviderResult appendCudaProviderIfAvailable (OrtSessionOptions* sessionOptions);

/** The names of a session's inputs (or outputs), in order. Throws OrtException on failure. */
std::vector<std::string> sessionNodeNames (const OrtSession* session, bool inputs);

/** Writes a session's input and output names, element types and shapes to std::cout. */
void printModelInputsOutputs (const OrtSession* session);

/** The runtime library's version text, e.g. "1.30.0". Throws OrtException when missing. */
std::string getOrtVersionString();
