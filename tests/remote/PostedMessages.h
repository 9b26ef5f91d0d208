#pragma once

#include "support/PumpUntil.h"

#include <memory>

namespace remote_testing
{
/** Runs everything posted to the message loop before now: posted messages run in order, so once a
    marker posted now has run, they have too (a fixed pump could end before them on a busy
    machine). False when the marker did not run within 5 s. */
inline bool runPosted()
{
    auto reached = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([reached] { *reached = true; });
    return testing_support::pumpUntil ([reached] { return *reached; }, 5000);
}
} // namespace remote_testing
