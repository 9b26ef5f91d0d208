#pragma once

#include "app/SongDocumentDialogs.h"

#include <functional>

/** The overwrite question for an existing scheme file ("File already exists").
    Returns true when the user chose "Overwrite". Message thread. */
bool confirmLabelSetFileOverwrite (const juce::File& file, SongDocumentDialogs& prompts);

/** The export dialog flow shared by one scheme and all schemes: asks for a target below start
    (adding the scheme extension when none is given), confirms overwriting, writes, reports a failed
    write ("Couldn't write to the file" with failureText and the path) and returns the written file,
    or an empty File when nothing was written. Message thread. */
juce::File exportLabelSetFileWithPrompts (SongDocumentDialogs& prompts, const juce::File& start,
                                          const juce::String& failureText,
                                          const std::function<bool (const juce::File&)>& write);
