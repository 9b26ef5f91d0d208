/*
 * Computes a window by name, one value per index, dividing by n and not n - 1 so that the window
 * repeats seamlessly.
 */
#include "signal/WindowFunctions.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kPi = 3.14159265358979323846;
} // namespace

std::vector<float> makeWindow (const std::string& name, int n)
{
    // With n = 4, hann gives 0, 0.5, 1, 0.5 and bartlett 1/3, 2/3, 1, 2/3. A negative n gives an
    // empty vector.
    std::vector<float> w ((size_t) std::max (0, n), 0.0f);
    const double size = (double) n;
    for (int i = 0; i < n; ++i)
    {
        const double x = (double) (float) i;
        if (name == "hann")
            w[(size_t) i] = (float) (0.5 * (1.0 - std::cos (2.0 * kPi * x / size)));
        else if (name == "hamming")
            w[(size_t) i] = (float) (0.54 - 0.46 * std::cos (2.0 * kPi * x / size));
        else if (name == "bartlett")
            w[(size_t) i] = (float) ((2.0 / (size + 2.0)) * (size / 2.0 + 1.0 - std::abs (x - size / 2.0)));
        else if (name == "rectangle")
            w[(size_t) i] = 1.0f;
    }
    return w;
}
