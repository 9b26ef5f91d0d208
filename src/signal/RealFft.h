#pragma once

#include <mutex>

/** Real-input FFT of one fixed length over FFTW, in the split packing the analysis and the
    separation code use throughout: forward() turns size real values into the real and
    imaginary parts of bins 0 ... size/2; inverse() turns them back, unscaled (a round trip
    multiplies by size).

    One object per transform length; an object is used by one thread at a time, but any
    number of objects may work at once on different threads.
*/
class RealFft
{
public:
    /** size must be at least 1. */
    explicit RealFft (int size);
    ~RealFft();

    RealFft (const RealFft&) = delete;
    RealFft& operator= (const RealFft&) = delete;

    int getSize() const noexcept { return size; }

    /** realIn: size values; realOut, imagOut: size/2 + 1 values each. */
    void forward (const double* realIn, double* realOut, double* imagOut);

    /** realIn, imagIn: size/2 + 1 values each; realOut: size values, unscaled. */
    void inverse (const double* realIn, const double* imagIn, double* realOut);

    /** FFTW's planner is not thread-safe: every plan made or destroyed anywhere in the
        program takes this lock. Executing a plan needs no lock. */
    static std::mutex& plannerMutex();

private:
    int size;
    double* timeBuffer = nullptr;
    void* freqBuffer = nullptr; // fftw_complex[size/2 + 1]
    void* forwardPlan = nullptr;
    void* inversePlan = nullptr;
};
