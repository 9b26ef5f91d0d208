#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

// The OSC reader of lyrovant-fuzz-readers: each input goes as one UDP datagram (at most 65,507
// bytes) to a running command receiver on the loopback address, with the program's models behind
// it. After each input the models' values must be finite and in range and the format-error log
// within its rate; otherwise the run stops on the input.
namespace fuzz_osc
{
/** Valid datagrams: messages of every argument type, numbers at their limits, NaN and Inf,
    strings for numbers, a blob first, bundles (one 24 levels deep) and a 65,507-byte one. */
std::vector<std::string> seeds();
/** Sends the file's bytes to the receiver and waits until it has handled them; what is wrong
    afterwards (empty: nothing). */
std::string read (const juce::File& file);
} // namespace fuzz_osc
