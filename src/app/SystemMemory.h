#pragma once

#include <juce_core/juce_core.h>

/** The "MemTotal" line of a /proc/meminfo text in whole megabytes (kB / 1024, rounded down);
    -1 when the text holds no such line. Any thread. */
int memoryMegabytesFromMeminfo (const juce::String& meminfoText);

/** The machine's physical memory in megabytes: /proc/meminfo's total, or the framework's figure
    when that file cannot be read. Any thread. */
int physicalMemoryMegabytes();
