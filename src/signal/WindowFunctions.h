#pragma once

#include <string>
#include <vector>

/** Periodic "hann", "hamming", "bartlett" or "rectangle" window of n values; zeros for any
    other name. Stateless; callable on any thread. */
std::vector<float> makeWindow (const std::string& name, int n);
