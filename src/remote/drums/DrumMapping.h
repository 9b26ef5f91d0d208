#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

/** Drum mappings: which MIDI note each of nine drum classes is sent to, so that drum hits play an
    outside drum instrument whose key map differs from General MIDI. The eight built-in mappings
    come with the program and are read-only; user presets live in the mapping store
    (DrumMappingStore.h). Any thread (the built-in table is built once, thread-safely). */
namespace DrumMidi
{
    inline constexpr int kNumClasses = 9;

    /** The General MIDI note of each class, in class order: kick, snare, closed hi-hat, open
        hi-hat, low, mid and high tom, crash, ride. It identifies the class in incoming drum hits. */
    inline constexpr std::array<int32_t, kNumClasses> kGeneralMidiNotes { 36, 38, 42, 46, 43, 47, 50, 49, 51 };

    /** The classes' keys in preset files, in class order. */
    inline constexpr std::array<const char*, kNumClasses> kClassKeys {
        "kick", "snare", "closed_hi_hat", "open_hi_hat", "low_tom", "mid_tom", "high_tom", "crash", "ride"
    };

    /** The id looked up when no mapping id is given, and the fallback of an unavailable one. */
    inline constexpr const char* kGeneralMidiId = "builtin.general-midi";

    /** One mapping preset, built-in or user. */
    struct Mapping
    {
        std::string id;                                            ///< "builtin.<word>" or "user.<at least one byte>"
        std::string name;                                          ///< display name, trimmed
        std::array<int32_t, kNumClasses> notes = kGeneralMidiNotes; ///< destination note per class (0..127)
        bool isBuiltIn = false;                                    ///< never written to files
        int32_t revision = 1;                                      ///< raised by one on each change of a user preset
        std::string sourcePresetId;                                ///< the mapping a copy was made from
        std::string description;
    };

    /** The eight built-ins in their fixed order; General MIDI first. Built once, never changed. */
    const std::vector<Mapping>& GetBuiltInMappings();

    /** The checks every stored mapping passes: a name, a positive revision, notes 0..127. With a
        warnings list, the first pair of classes sharing a note adds one warning (still ok). */
    juce::Result ValidateMapping (const Mapping& mapping, juce::StringArray* warnings);

    /** The preset object of a preset file: "id", "name", "revision", "sourcePresetId" and
        "description" when not empty, "notes" with the nine class keys. */
    juce::var MappingToVar (const Mapping& mapping);

    /** Reads a preset object; the first failing check's message, the mapping maybe partly filled. */
    juce::Result MappingFromVar (const juce::var& value, Mapping& mapping);

    /** One-line JSON of MappingToVar: what tells an unchanged preset from a changed one. */
    juce::String MappingToOneLineJson (const Mapping& mapping);

    /** The whole text of a preset file (also the export format): {"schemaVersion": 1, "preset": ...},
        multi-line, CR LF line ends. */
    juce::String MappingToFileText (const Mapping& mapping);

    /** True for a JSON integer (the reader's 32- or 64-bit integer kinds; 1.0 is not one). */
    bool isJsonInteger (const juce::var& value);

    /** Preset files and imported text larger than this are refused. */
    inline constexpr juce::int64 kMaxPresetFileBytes = 1024 * 1024;

    /** Preset files and imported text nested deeper than this are refused. */
    inline constexpr int kMaxPresetNesting = 32;

    /** Parses preset-file or import text through the program's JSON reader, refusing text over
        kMaxPresetFileBytes or nested deeper than kMaxPresetNesting. */
    juce::Result parsePresetText (const juce::String& text, juce::var& parsed);

    /** The text of a preset file or a file to import: a regular file only, opened without
        blocking, refused when larger than kMaxPresetFileBytes; decoded as the program reads its
        users' text files. */
    juce::Result readPresetFile (const juce::File& file, juce::String& text);

    /** juce::String <-> UTF-8 std::string. */
    inline juce::String toJuce (const std::string& s) { return juce::String::fromUTF8 (s.data(), (int) s.size()); }
    inline std::string toStd (const juce::String& s) { return s.toStdString(); }
}
