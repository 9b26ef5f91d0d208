#pragma once

#include "separation/OrtException.h"

#include <onnxruntime_c_api.h>

#include <string>
#include <vector>

/** Loads the ONNX Runtime library at run time and hands out its function table.

    The library is looked for at fixed places only, in this order: the program's install
    folder ("<prefix>/lib/lyrovant/libonnxruntime.so.1"), then the source tree's
    "third_party/onnxruntime/lib" for a program run from its build tree. It is reached
    only through its exported OrtGetApiBase. Once loaded it stays loaded for the process.
    Thread-safe.
*/
namespace OrtApiLoader
{
    /** The runtime's function table. Throws OrtException with a readable message when the
        library is missing, lacks OrtGetApiBase or does not offer our API version. */
    const OrtApi& getApi();

    /** The API base (for GetVersionString); same failures as getApi(). */
    const OrtApiBase& getApiBase();

    /** True when the library can be loaded; never throws. */
    bool isAvailable();

    /** The fixed places searched, in order. */
    std::vector<std::string> getCandidatePaths();

    /** Turns a failing status into an OrtException (releasing the status); does nothing
        for a null status. */
    void throwOnError (OrtStatus* status);
}
