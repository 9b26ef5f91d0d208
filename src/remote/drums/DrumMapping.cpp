/*
 * Supplies the built-in drum note tables and converts mappings to and from JSON. Reading runs in
 * separate steps, from readPresetFile through parsePresetText to MappingFromVar, which ends in
 * ValidateMapping; each returns a juce::Result that has to be checked before the next. Writing
 * starts from MappingToVar, either on one line or wrapped as a file. The file form puts the
 * mapping under "preset", while MappingFromVar expects that inner object, so the caller unwraps it
 * in between.
 */
#include "remote/drums/DrumMapping.h"

#include "app/JsonReader.h"
#include "app/UserFiles.h"

namespace DrumMidi
{
namespace
{
// The notes are given by position, in the order of kClassKeys, so swapping two numbers swaps the
// drums they belong to.
Mapping builtIn (const char* id, const char* name, std::array<int32_t, kNumClasses> notes, const char* description)
{
    Mapping m;
    m.id = id;
    m.name = name;
    m.notes = notes;
    m.isBuiltIn = true;
    m.revision = 1;
    m.description = description;
    return m;
}

juce::String trimmed (const std::string& s)
{
    return toJuce (s).trim();
}
} // namespace

const std::vector<Mapping>& GetBuiltInMappings()
{
    // Built once on the first call, so the returned reference stays valid for later callers. The
    // name with the split literal must stay split: a hex escape takes in the hex digits that
    // follow, and the 8 and 0 would become part of it.
    static const std::vector<Mapping> mappings {
        builtIn ("builtin.general-midi", "General MIDI", { 36, 38, 42, 46, 43, 47, 50, 49, 51 },
                 "Original nine-class GM mapping."),
        builtIn ("builtin.bfd3", "BFD3", { 24, 26, 30, 34, 31, 35, 38, 72, 60 },
                 "BFD3: closed/open hi-hat tip, Floor/Mid/High Tom hits, Crash 1 hit and Ride 1 bow."),
        builtIn ("builtin.superior-drummer-3", "Superior Drummer 3", { 36, 38, 42, 46, 43, 47, 48, 49, 51 },
                 "Toontrack standard mapping: Floor Tom 1, Rack Toms 2/1, Cymbal 2 crash and ride bow tip. "
                 "Library-specific or e-drum remaps may differ."),
        builtIn ("builtin.addictive-drums-2", "Addictive Drums 2", { 36, 38, 49, 57, 65, 69, 71, 77, 60 },
                 "AD2 Standard keymap, sticks: closed hi-hat 1 tip, open D, Tom 4/2/1 open hits, Cymbal 1 hit and "
                 "Ride 1 tip. Not the GM input preset."),
        builtIn ("builtin.ezdrummer-3", "EZdrummer 3", { 36, 38, 42, 46, 43, 47, 48, 49, 51 },
                 "EZdrummer 3 standard mapping: closed tip/open edge 2 hi-hat, Floor Tom 1, Rack Toms 2/1, Crash 2 "
                 "and ride bow tip. Custom input maps may differ."),
        builtIn ("builtin.abbey-road-50s-80s", "Abbey Road 50s\xe2\x80\x93" "80s", { 36, 38, 42, 78, 41, 45, 47, 55, 51 },
                 "Native Instruments Abbey Road Drum VSTi 50s, 60s, 70s and 80s; closed hi-hat, primary crash and "
                 "ride bow."),
        builtIn ("builtin.ssd55", "SSD5.5", { 36, 38, 42, 71, 41, 47, 48, 55, 51 },
                 "Qualified acoustic kits; electronic templates without all nine classes are excluded."),
        builtIn ("builtin.modo-drum", "MODO DRUM", { 36, 38, 42, 46, 43, 47, 50, 49, 51 }, ""),
    };
    return mappings;
}

// Errors come back as a failed result, while notes shared between classes are allowed and only
// noted in warnings, which may be null.
juce::Result ValidateMapping (const Mapping& mapping, juce::StringArray* warnings)
{
    if (trimmed (mapping.name).isEmpty())
        return juce::Result::fail ("A mapping name is required.");
    if (mapping.revision < 1)
        return juce::Result::fail ("Mapping revision must be positive.");
    // The cast lets one comparison cover both ends: -1 becomes 4294967295 and fails just as 128
    // does.
    for (auto note : mapping.notes)
        if (static_cast<uint32_t> (note) > 127u)
            return juce::Result::fail ("MIDI notes must be integers from 0 to 127.");
    if (warnings != nullptr)
    {
        // Compares each pair of classes once. The first shared note adds the warning and ends the
        // search, so several overlaps still give a single warning.
        for (int i = 0; i < kNumClasses; ++i)
            for (int j = i + 1; j < kNumClasses; ++j)
                if (mapping.notes[(size_t) i] == mapping.notes[(size_t) j])
                {
                    warnings->add ("Multiple classes use the same MIDI note; overlapping notes share a destination pad.");
                    return juce::Result::ok();
                }
    }
    return juce::Result::ok();
}

// Goes by the stored type, not the value: a var holding the double 36.0, a bool or the text "36"
// is refused.
bool isJsonInteger (const juce::var& value)
{
    return value.isInt() || value.isInt64();
}

juce::var MappingToVar (const Mapping& mapping)
{
    auto* preset = new juce::DynamicObject();
    // The var takes a counted reference to the object at once, so it is released on every way out.
    juce::var result (preset);
    preset->setProperty ("id", toJuce (mapping.id));
    preset->setProperty ("name", toJuce (mapping.name));
    preset->setProperty ("revision", (int) mapping.revision);
    // Empty optional texts are left out; on reading, a missing one becomes an empty string again,
    // so nothing is lost. isBuiltIn is not written at all.
    if (! mapping.sourcePresetId.empty())
        preset->setProperty ("sourcePresetId", toJuce (mapping.sourcePresetId));
    if (! mapping.description.empty())
        preset->setProperty ("description", toJuce (mapping.description));
    auto* notes = new juce::DynamicObject();
    for (size_t i = 0; i < (size_t) kNumClasses; ++i)
        notes->setProperty (kClassKeys[i], (int) mapping.notes[i]);
    preset->setProperty ("notes", juce::var (notes));
    return result;
}

// Fills the mapping as it goes, so after a failure it may hold a new id and name beside old notes;
// use it only when the result is ok. isBuiltIn keeps whatever value it had.
juce::Result MappingFromVar (const juce::var& value, Mapping& mapping)
{
    auto* object = value.getDynamicObject();
    if (object == nullptr || ! object->getProperty ("id").isString() || ! object->getProperty ("name").isString())
        return juce::Result::fail ("Invalid mapping identity.");
    mapping.id = toStd (object->getProperty ("id").toString());
    mapping.name = toStd (object->getProperty ("name").toString().trim());

    const auto revision = object->getProperty ("revision");
    // The range is tested at 64 bits, before the narrowing: 2147483648 would not fit the 32-bit
    // field.
    if (! isJsonInteger (revision) || (juce::int64) revision < 1 || (juce::int64) revision > 2147483647)
        return juce::Result::fail ("Invalid mapping revision.");
    mapping.revision = (int32_t) (juce::int64) revision;

    // Both texts may be absent, but one that is present must be a string.
    for (const char* key : { "sourcePresetId", "description" })
        if (object->hasProperty (key) && ! object->getProperty (key).isString())
            return juce::Result::fail ("Invalid mapping metadata.");
    mapping.sourcePresetId = toStd (object->getProperty ("sourcePresetId").toString());
    mapping.description = toStd (object->getProperty ("description").toString());

    auto* notes = object->getProperty ("notes").getDynamicObject();
    // The count works together with the loop below. With exactly nine entries and each of the nine
    // keys required, an unknown or misspelled key always leaves a required one missing, and its
    // empty value fails the integer test.
    if (notes == nullptr || notes->getProperties().size() != kNumClasses)
        return juce::Result::fail ("A mapping must contain exactly nine drum classes.");
    for (size_t i = 0; i < (size_t) kNumClasses; ++i)
    {
        const auto note = notes->getProperty (kClassKeys[i]);
        if (! isJsonInteger (note) || (juce::int64) note < 0 || (juce::int64) note > 127)
            return juce::Result::fail ("Invalid MIDI note for " + juce::String (kClassKeys[i]));
        mapping.notes[i] = (int32_t) (juce::int64) note;
    }
    // Catches what the checks above let through, such as a name made only of spaces, which
    // trimming has emptied. Shared notes pass silently, as no warnings list is given.
    return ValidateMapping (mapping, nullptr);
}

juce::String MappingToOneLineJson (const Mapping& mapping)
{
    return juce::JSON::toString (MappingToVar (mapping), true, 15);
}

juce::String MappingToFileText (const Mapping& mapping)
{
    auto* top = new juce::DynamicObject();
    juce::var file (top);
    top->setProperty ("schemaVersion", 1);
    top->setProperty ("preset", MappingToVar (mapping));
    // Line ends are first reduced to a single form; replacing directly would turn an existing
    // "\r\n" into "\r\r\n".
    return juce::JSON::toString (file, false, 15).replace ("\r\n", "\n").replace ("\n", "\r\n");
}

juce::Result parsePresetText (const juce::String& text, juce::var& parsed)
{
    // Measured in UTF-8 bytes rather than characters, so text from another source meets the same
    // limit as a file. The parsed value is left untouched on failure.
    if ((juce::int64) text.getNumBytesAsUTF8() > kMaxPresetFileBytes)
        return juce::Result::fail ("The mapping file is larger than 1 MB.");
    auto result = JsonReader::parse (text, kMaxPresetNesting);
    if (! result.wasOk())
        return juce::Result::fail (result.error);
    parsed = result.value;
    return juce::Result::ok();
}

juce::Result readPresetFile (const juce::File& file, juce::String& text)
{
    // Refuses a large file before any of it is read. A missing file has size 0 in JUCE and passes
    // this test, so it is left to the read below. The limit is handed on there as well, since the
    // file may grow in between.
    if (file.getSize() > kMaxPresetFileBytes)
        return juce::Result::fail ("The mapping file is larger than 1 MB.");
    juce::MemoryBlock bytes;
    const auto read = UserFiles::readRegularFile (file, bytes, kMaxPresetFileBytes);
    if (read.failed())
        return read;
    text = UserFiles::textFromBytes (bytes.getData(), bytes.getSize());
    return juce::Result::ok();
}
} // namespace DrumMidi
