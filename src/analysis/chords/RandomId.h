#pragma once

#include <juce_core/juce_core.h>

/** A new six-character identifier: a letter ("A".."Z", "a".."z") followed by five letters or
    digits. A new song document takes one as its "uuid". Any thread may call it. */
juce::String makeRandomId();
