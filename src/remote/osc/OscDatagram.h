#pragma once

#include <juce_osc/juce_osc.h>

#include <optional>

/** Decodes one UDP datagram as an OSC 1.0 packet: a message or a bundle. The program decodes
    what arrives from the network itself, before the framework's OSC classes see any of it: the
    framework's decoder reads past the end of an address that is not valid UTF-8. Addresses must
    be printable ASCII starting with "/", strings valid UTF-8, sizes within the datagram; argument
    types are int32 "i", float32 "f", string "s" and blob "b". Bundles inside bundles are kept to
    `maxDepth` levels; deeper elements are left out (their sizes are still checked). */
namespace OscDatagram
{
std::optional<juce::OSCBundle::Element> decode (const void* data, size_t size, int maxDepth = 16);
}
