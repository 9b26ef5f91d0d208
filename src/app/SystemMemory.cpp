/*
 * Finds the machine's memory size from the kernel's text, with JUCE's own figure as the fallback.
 */
#include "app/SystemMemory.h"

int memoryMegabytesFromMeminfo (const juce::String& meminfoText)
{
    for (const auto& line : juce::StringArray::fromLines (meminfoText))
    {
        if (! line.startsWith ("MemTotal:"))
            continue;
        const auto value = line.fromFirstOccurrenceOf (":", false, false).trim();
        if (! value.containsOnly ("0123456789 kB") || value.getLargeIntValue() <= 0)
            return -1;
        // The number is read up to the unit: "16384000 kB" gives 16384000 / 1024 = 16000.
        return (int) (value.getLargeIntValue() / 1024);
    }
    return -1;
}

int physicalMemoryMegabytes()
{
    const auto fromKernel = memoryMegabytesFromMeminfo (juce::File ("/proc/meminfo").loadFileAsString());
    return fromKernel > 0 ? fromKernel : juce::SystemStats::getMemorySizeInMegabytes();
}
