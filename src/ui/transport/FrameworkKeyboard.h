#pragma once

// The framework's MIDI keyboard component. It lives in a module the program does not otherwise
// use (its audio-plugin part is not needed), so its two source files are compiled here alone.
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <juce_audio_utils/gui/juce_KeyboardComponentBase.h>
#include <juce_audio_utils/gui/juce_MidiKeyboardComponent.h>
