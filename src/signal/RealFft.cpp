/*
 * Wraps a pair of FFTW plans that are tied to two buffers owned by the object. The constructor
 * makes buffers and plans, forward and inverse copy the caller's data in and out around each
 * execution, and the destructor releases it all. Both directions share the buffers, so calls on
 * one object must not overlap.
 */
#include "signal/RealFft.h"

#include <fftw3.h>

#include <algorithm>
#include <stdexcept>

std::mutex& RealFft::plannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

RealFft::RealFft (int sizeToUse)
    : size (std::max (1, sizeToUse))
{
    const std::lock_guard<std::mutex> lock (plannerMutex());
    timeBuffer = fftw_alloc_real ((size_t) size);
    auto* freq = fftw_alloc_complex ((size_t) (size / 2 + 1));
    freqBuffer = freq;
    // The destructor does not run when a constructor throws, so both buffers are freed here;
    // fftw_free accepts null for the one that failed.
    if (timeBuffer == nullptr || freq == nullptr)
    {
        fftw_free (timeBuffer);
        fftw_free (freq);
        throw std::bad_alloc();
    }
    forwardPlan = fftw_plan_dft_r2c_1d (size, timeBuffer, freq, FFTW_ESTIMATE);
    inversePlan = fftw_plan_dft_c2r_1d (size, freq, timeBuffer, FFTW_ESTIMATE);
}

RealFft::~RealFft()
{
    const std::lock_guard<std::mutex> lock (plannerMutex());
    fftw_destroy_plan (static_cast<fftw_plan> (forwardPlan));
    fftw_destroy_plan (static_cast<fftw_plan> (inversePlan));
    fftw_free (timeBuffer);
    fftw_free (freqBuffer);
}

void RealFft::forward (const double* realIn, double* realOut, double* imagOut)
{
    std::copy (realIn, realIn + size, timeBuffer);
    fftw_execute (static_cast<fftw_plan> (forwardPlan));
    const auto* freq = static_cast<const fftw_complex*> (freqBuffer);
    // A real input has a mirrored spectrum, so bins 0 to size/2 hold everything; size 8 gives 5
    // bins.
    for (int k = 0; k <= size / 2; ++k)
    {
        realOut[k] = freq[k][0];
        imagOut[k] = freq[k][1];
    }
}

void RealFft::inverse (const double* realIn, const double* imagIn, double* realOut)
{
    auto* freq = static_cast<fftw_complex*> (freqBuffer);
    for (int k = 0; k <= size / 2; ++k)
    {
        freq[k][0] = realIn[k];
        freq[k][1] = imagIn[k];
    }
    // c2r destroys its input; the buffer is refilled on every call.
    fftw_execute (static_cast<fftw_plan> (inversePlan));
    std::copy (timeBuffer, timeBuffer + size, realOut);
}
