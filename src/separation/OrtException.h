#pragma once

#include <onnxruntime_c_api.h>

#include <stdexcept>
#include <string>

/** An ONNX Runtime failure: the runtime's message and error code, or ORT_FAIL with our
    own message when the runtime library itself could not be loaded. */
class OrtException : public std::runtime_error
{
public:
    OrtException (const std::string& message, OrtErrorCode errorCode)
        : std::runtime_error (message), code (errorCode)
    {
    }

    OrtErrorCode getOrtErrorCode() const noexcept { return code; }

private:
    OrtErrorCode code;
};
