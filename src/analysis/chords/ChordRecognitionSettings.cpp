/*
 * Converts chord feature and classifier settings between structs, a byte image with fixed offsets,
 * and JSON. On the JSON side, small typed readers throw on bad input, the section parsers call
 * them field by field, and an outer function works on a copy, catches the exception and keeps the
 * old record. The image side packs and unpacks with two mirrored lists of offsets that must change
 * together. Range checking is a separate step, checkFeatureSettings, which neither the JSON nor
 * the image readers call. Evaluation files join both sections with their own top-level fields.
 */
#include "ChordRecognitionSettings.h"

#include "app/AtomicFileWrite.h"
#include "app/JsonReader.h"
#include "app/UserFiles.h"
#include "music/NoteNames.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <sstream>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <system_error>

static_assert (std::endian::native == std::endian::little, "the settings image is stored little-endian");

namespace
{
float frequencyOfMidiNote (int note)
{
    // Note 69 is tuned to 440 Hz and 12 semitones double the frequency, so note 57 gives 220 Hz
    // and note 24 about 32.7 Hz.
    return static_cast<float> (440.0 * std::pow (2.0, (note - 69) / 12.0));
}

// ---- byte image --------------------------------------------------------------------------------

template <typename T>
void put (FeatureSettingsImage& image, size_t offset, T value)
{
    // Copied bytewise because an offset into a byte array promises no alignment for T. The type of
    // the argument decides how many bytes are written, so changing a field's type changes the
    // layout. The caller must keep offset + sizeof (T) inside the image.
    std::memcpy (image.data() + offset, &value, sizeof (T));
}

// The counterpart of put: T must be the type that was stored at this offset, since nothing in the
// image records it.
template <typename T>
T get (const FeatureSettingsImage& image, size_t offset)
{
    T value {};
    std::memcpy (&value, image.data() + offset, sizeof (T));
    return value;
}

void putBool (FeatureSettingsImage& image, size_t offset, bool value) { image[offset] = value ? 1 : 0; }
// Compares instead of copying the byte into a bool, so a stored 7 reads as true rather than
// forming an invalid bool.
bool getBool (const FeatureSettingsImage& image, size_t offset) { return image[offset] != 0; }

// ---- JSON values -------------------------------------------------------------------------------

[[noreturn]] void wrongType (const char* expected, const nlohmann::json& value)
{
    throw std::runtime_error (std::string ("type must be ") + expected + ", but is " + value.type_name());
}

// Looks up a required key. The result refers into object and lives only as long as it does. A key
// holding null counts as found here, so the typed readers then refuse it as a wrong type, whereas
// isMissing treats null as absent.
const nlohmann::json& member (const nlohmann::json& object, const std::string& key)
{
    if (! object.is_object())
        throw std::runtime_error ("cannot use operator[] with a string argument with " + std::string (object.type_name()));
    const auto it = object.find (key);
    if (it == object.end())
        throw std::runtime_error ("key '" + key + "' not found");
    return *it;
}

// On a value that is not an object, find gives end(), so the key counts as missing and nothing is
// thrown.
bool isMissing (const nlohmann::json& object, const std::string& key)
{
    const auto it = object.find (key);
    return it == object.end() || it->is_null();
}

/** A flag: missing keeps the value, a boolean is itself, anything else is true unless it is 0. */
void readJsonFlag (const nlohmann::json& object, const std::string& key, bool& value)
{
    if (isMissing (object, key))
        return;
    // The constant operator[] needs an existing key, which the isMissing test above ensures.
    const auto& v = object[key];
    // The number 0.0 gives false and -1 gives true. Text is not interpreted, so even the string
    // "false" switches the flag on.
    if (v.is_boolean())
        value = v.get<bool>();
    else if (v.is_number())
        value = v.get<double>() != 0.0;
    else
        value = true;
}

/** A strict boolean: missing keeps the value, anything but a boolean is an error. */
void readBoolean (const nlohmann::json& object, const std::string& key, bool& value)
{
    if (isMissing (object, key))
        return;
    const auto& v = object[key];
    if (! v.is_boolean())
        wrongType ("boolean", v);
    value = v.get<bool>();
}

// Reads a required whole number. Fractions are cut towards zero, so 3.9 becomes 3 and -3.9 becomes
// -3, and a result that does not fit 32 bits is an error that names the key.
void readInteger (const nlohmann::json& object, const std::string& key, int32_t& value)
{
    const auto& v = member (object, key);
    if (! v.is_number())
        wrongType ("number", v);
    const double d = v.is_number_float() ? std::trunc (v.get<double>()) : static_cast<double> (v.get<int64_t>());
    // Large unsigned values need their own test, because the conversion to int64_t above can wrap:
    // 18446744073709551615 would arrive as -1 and pass the range test below.
    if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t> (std::numeric_limits<int32_t>::max()))
        throw std::runtime_error ("\"" + key + "\" is out of range");
    // Written as a negated "inside" test so that NaN, which fails both comparisons, is refused
    // before the cast.
    if (! (d >= std::numeric_limits<int32_t>::min() && d <= std::numeric_limits<int32_t>::max()))
        throw std::runtime_error ("\"" + key + "\" is out of range");
    value = static_cast<int32_t> (d);
}

template <typename Real>
void readNumber (const nlohmann::json& object, const std::string& key, Real& value)
{
    // Takes whole and fractional numbers alike and tests no range. For a float field the value is
    // rounded to the nearest float.
    const auto& v = member (object, key);
    if (! v.is_number())
        wrongType ("number", v);
    value = static_cast<Real> (v.get<double>());
}

void readText (const nlohmann::json& object, const std::string& key, std::string& value)
{
    const auto& v = member (object, key);
    if (! v.is_string())
        wrongType ("string", v);
    value = v.get<std::string>();
}

void readNormalization (const nlohmann::json& object, const std::string& key, NormalizationType& value)
{
    std::string text;
    readText (object, key, text);
    // The key must exist and hold text, but an unrecognised name is not an error:
    // parseNormalization turns it into None.
    value = parseNormalization (text);
}

// In JSON these limits are note names, not numbers, so a plain frequency such as 32.7 is refused
// as a wrong type. A negative note number marks a name that could not be read.
void readNoteFrequency (const nlohmann::json& object, const std::string& key, float& value)
{
    std::string text;
    readText (object, key, text);
    const int note = midiNoteFromName (text);
    if (note < 0)
        throw std::runtime_error ("\"" + key + "\" is not a note name: " + text);
    value = frequencyOfMidiNote (note);
}

// Writes into s as it goes and throws at the first bad field, leaving s half filled, so callers
// hand in a copy. The tuning fields other than adjustTuning, cq_sampleRate and reserved have no
// key here and keep the values s came with.
void parseFeatureSection (const nlohmann::json& root, ChordFeatureSettings& s)
{
    const auto& f = member (root, "features");
    if (! f.is_object())
        wrongType ("object", f);

    readJsonFlag (f, "adjustTuning", s.adjustTuning);

    // hppssAlgo has always taken signed, unsigned and floating-point numbers alike
    readInteger (f, "hppssAlgo", s.hppssAlgo);
    readInteger (f, "cq_nhop", s.cq_nhop);
    readNoteFrequency (f, "cq_minFreq", s.cq_minFreq);
    readNoteFrequency (f, "cq_maxFreq", s.cq_maxFreq);
    readInteger (f, "cq_bpo", s.cq_bpo);
    readInteger (f, "cq_gamma", s.cq_gamma);
    readJsonFlag (f, "subMeanStdDevFromBG", s.subMeanStdDevFromBG);
    readJsonFlag (f, "subtractBG", s.subtractBG);
    readInteger (f, "numOutsideBinsToIgnore", s.numOutsideBinsToIgnore);
    readNumber (f, "subtractBgMinThreshold", s.subtractBgMinThreshold);
    readNormalization (f, "chromaNormalize", s.chromaNormalize);

    // Must be read and bounded before the weights, as it sets how many of them are required and
    // how far the loop below indexes bandScoreWeights.
    readInteger (f, "numSubBands", s.numSubBands);
    if (s.numSubBands < 1 || s.numSubBands > kMaxSubBands)
        throw std::runtime_error ("\"numSubBands\" must be 1 to " + std::to_string (kMaxSubBands)
                                  + ", but is " + std::to_string (s.numSubBands));

    const auto& weights = member (f, "bandScoreWeights");
    if (! weights.is_array())
        wrongType ("array", weights);
    // More weights than bands are fine, since writeFeatureSettings stores the whole array. With
    // numSubBands 2 and ten weights only the first two are read, and the other slots of s keep
    // their values.
    if (weights.size() < static_cast<size_t> (s.numSubBands))
        throw std::runtime_error ("\"bandScoreWeights\" holds fewer weights than \"numSubBands\"");
    for (int i = 0; i < s.numSubBands; ++i)
    {
        const auto& w = weights[static_cast<size_t> (i)];
        if (! w.is_number())
            wrongType ("number", w);
        s.bandScoreWeights[static_cast<size_t> (i)] = w.get<double>();
    }

    readJsonFlag (f, "useBassBand", s.useBassBand);
    // Stricter than the flags around it: the number 1 is an error here, while useBassBand accepts
    // it as true.
    readBoolean (f, "applyGaussianFilterChroma", s.applyGaussianFilterChroma);
    readJsonFlag (f, "beatsync", s.beatsync);
    readJsonFlag (f, "beatsyncUseAverage", s.beatsyncUseAverage);
    readInteger (f, "beatsyncDoubleBpmIfLessThan", s.beatsyncDoubleBpmIfLessThan);
    readNumber (f, "beatsync_neighborhood", s.beatsync_neighborhood);
    readJsonFlag (f, "verbose", s.verbose);
    readJsonFlag (f, "showPlots", s.showPlots);
    readJsonFlag (f, "writeFeatures", s.writeFeatures);
    readJsonFlag (f, "useBPConstQ", s.useBPConstQ);
    readJsonFlag (f, "useDnnConstQ", s.useDnnConstQ);

    // output folders are chosen by the caller, never by a configuration file
    s.featureOutputDirectory.clear();
}

// Like parseFeatureSection this can throw with s half filled. The key is a parameter, so one
// document can hold several classifier sections under different names.
void parseClassifierSection (const nlohmann::json& root, ChordClassifierSettings& s, const std::string& key)
{
    const auto& c = member (root, key);
    if (! c.is_object())
        wrongType ("object", c);

    readNormalization (c, "normalizeScores", s.normalizeScores);
    readJsonFlag (c, "useHmm", s.useHmm);
    readText (c, "transitionMatrixFilename", s.transitionMatrixFilename);
    readNumber (c, "uniFormTransitionDiagonal", s.uniFormTransitionDiagonal);
    readJsonFlag (c, "verbose", s.verbose);
    readJsonFlag (c, "writeLabFiles", s.writeLabFiles);
    readJsonFlag (c, "writeResultFiles", s.writeResultFiles);
    readText (c, "m_gmm_models_filename", s.m_gmm_models_filename);
    readJsonFlag (c, "analyzeBassRootWithChord", s.analyzeBassRootWithChord);

    // Folders named in the JSON are ignored, and the ones s came with are dropped too, so the
    // caller has to set them after reading.
    s.resultsOutputDirectory.clear();
    s.labFileDirectory.clear();
}

void setError (std::string* error, const std::string& text)
{
    if (error != nullptr)
        *error = text;
}

/** Parses into a copy and keeps it only when every field read: a failed read leaves the record as
    it was and reports why. */
template <typename Settings, typename Parse>
bool parseWhole (Settings& settings, std::string* error, Parse parse)
{
    try
    {
        // The copy starts from the current values, which is why a flag missing from the JSON keeps
        // its setting. Nothing can throw between the end of parse and the move except the move
        // itself.
        auto s = settings;
        parse (s);
        settings = std::move (s);
        return true;
    }
    catch (const std::exception& e)
    {
        setError (error, e.what());
        return false;
    }
}
} // namespace

// ---- normalisation names -------------------------------------------------------------------------

std::string normalizationName (NormalizationType type)
{
    // An image can carry a number that matches no enumerator; such a value passes all cases and
    // gets an empty name.
    switch (type)
    {
        case NormalizationType::None:   return "None";
        case NormalizationType::L1:     return "L1";
        case NormalizationType::L2:     return "L2";
        case NormalizationType::MinMax: return "MinMax";
        case NormalizationType::Max:    return "Max";
    }
    return {};
}

// Ignores case, so "MINMAX" and "minmax" are the same. Text other than the three names compared
// below gives None, and the caller is not told that the name was unknown.
NormalizationType parseNormalization (const std::string& text)
{
    std::string lower (text);
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
    // plain char beyond ASCII can have.
    std::transform (lower.begin(), lower.end(), lower.begin(), [] (unsigned char c) { return static_cast<char> (std::tolower (c)); });
    if (lower == "l1")
        return NormalizationType::L1;
    if (lower == "l2")
        return NormalizationType::L2;
    if (lower == "minmax")
        return NormalizationType::MinMax;
    return NormalizationType::None;
}

// ---- feature settings ----------------------------------------------------------------------------

ChordFeatureSettings::ChordFeatureSettings()
    : cq_minFreq (frequencyOfMidiNote (midiNoteFromName ("C1"))),
      cq_maxFreq (frequencyOfMidiNote (midiNoteFromName ("C9")))
{
}

FeatureSettingsImage featureSettingsImage (const ChordFeatureSettings& s)
{
    // Starts out zeroed, so the gaps between fields, such as bytes 1 to 3 and 12 to 15, have fixed
    // contents and equal settings give equal images. The offsets are a stored format: moving one
    // breaks images already written, and applyFeatureSettingsImage must use the same numbers.
    FeatureSettingsImage image {};
    putBool (image, 0, s.adjustTuning);
    put (image, 4, s.tuningSampleRate);
    put (image, 8, s.tuningFftSize);
    put (image, 16, s.tuningMinFrequency);
    put (image, 24, s.tuningMaxFrequency);
    put (image, 32, s.hppssAlgo);
    put (image, 36, s.cq_sampleRate);
    put (image, 40, s.cq_nhop);
    put (image, 44, s.cq_minFreq);
    put (image, 48, s.cq_maxFreq);
    put (image, 52, s.cq_bpo);
    put (image, 56, s.cq_gamma);
    put (image, 60, s.reserved);
    putBool (image, 64, s.subMeanStdDevFromBG);
    putBool (image, 65, s.subtractBG);
    put (image, 68, s.numOutsideBinsToIgnore);
    put (image, 72, s.subtractBgMinThreshold);
    put (image, 76, static_cast<int32_t> (s.chromaNormalize));
    put (image, 80, s.numSubBands);
    // The weights begin at 88, and the flags at 168 leave room for exactly ten: the last one, i =
    // 9, fills bytes 160 to 167. A longer array would run into the flags.
    for (size_t i = 0; i < s.bandScoreWeights.size(); ++i)
        put (image, 88 + 8 * i, s.bandScoreWeights[i]);
    putBool (image, 168, s.useBassBand);
    putBool (image, 169, s.applyGaussianFilterChroma);
    putBool (image, 170, s.beatsync);
    putBool (image, 171, s.beatsyncUseAverage);
    put (image, 172, s.beatsyncDoubleBpmIfLessThan);
    put (image, 176, s.beatsync_neighborhood);
    putBool (image, 180, s.verbose);
    putBool (image, 181, s.showPlots);
    putBool (image, 182, s.writeFeatures);
    putBool (image, 183, s.useBPConstQ);
    putBool (image, 184, s.useDnnConstQ);
    return image;
}

namespace
{
// One row of a range table. Both bounds are inclusive and share the value's type, so a list is
// compared either wholly as int32_t or wholly as double.
template <typename T>
struct FieldRange
{
    const char* field;
    T value, low, high;
};

// The first field outside its range, described; empty when every one lies inside (NaN never does).
template <typename T>
std::string firstOutside (std::initializer_list<FieldRange<T>> fields)
{
    for (const auto& f : fields)
    {
        if (f.value >= f.low && f.value <= f.high)
            continue;
        std::ostringstream text;
        text << f.field << " " << f.value << " is outside " << f.low << " to " << f.high;
        return text.str();
    }
    return {};
}
} // namespace

// Returns an empty text when the settings are usable, otherwise a description of the first
// problem. Each later group runs only while no problem was found, so the order of the groups
// decides which one is reported.
std::string checkFeatureSettings (const ChordFeatureSettings& s)
{
    // Each field and the range the extraction (or its sizes) can use. numSubBands is a bundle's
    // block count too; the bundle reader checks it against the blocks.
    auto problem = firstOutside<int32_t> ({
        { "tuningSampleRate", s.tuningSampleRate, 1, 192000 },
        { "tuningFftSize", s.tuningFftSize, 16, 65536 },
        { "hppssAlgo", s.hppssAlgo, 0, 16 },
        { "cq_sampleRate", s.cq_sampleRate, 1, 192000 },
        { "cq_nhop", s.cq_nhop, 1, 65536 }, // 0 would mean the extractor's own hop: other chord times
        { "cq_gamma", s.cq_gamma, 0, 1000000 },
        { "numOutsideBinsToIgnore", s.numOutsideBinsToIgnore, 0, 120 },
        { "chromaNormalize", (int32_t) s.chromaNormalize, 0, 4 },
        { "beatsyncDoubleBpmIfLessThan", s.beatsyncDoubleBpmIfLessThan, 0, 1000 },
    });
    // Kept out of the table above because the allowed values have a hole: 0 passes, 1 to 11 are
    // refused, and 12 to 120 pass.
    if (problem.empty() && s.cq_bpo != 0) // 0: the extractor's default
        problem = firstOutside<int32_t> ({ { "cq_bpo", s.cq_bpo, 12, 120 } });
    // The float fields widen to double without loss, so one table serves both types. Infinity and
    // NaN are refused along with ordinary values outside the bounds.
    if (problem.empty())
        problem = firstOutside<double> ({
            { "tuningMinFrequency", s.tuningMinFrequency, 0.0, 96000.0 },
            { "tuningMaxFrequency", s.tuningMaxFrequency, 0.0, 96000.0 },
            { "cq_minFreq", s.cq_minFreq, 0.0, 96000.0 },
            { "cq_maxFreq", s.cq_maxFreq, 0.0, 96000.0 },
            { "subtractBgMinThreshold", s.subtractBgMinThreshold, 0.0, 1.0 },
            { "beatsync_neighborhood", s.beatsync_neighborhood, 0.0, 10.0 },
        });
    // Compares the two limits only when neither is 0, so a lower limit of 100 with an upper limit
    // of 0 passes. Equal limits are refused, as they leave no range between them.
    if (problem.empty() && s.cq_minFreq != 0.0f && s.cq_maxFreq != 0.0f && ! (s.cq_maxFreq > s.cq_minFreq))
        problem = "cq_maxFreq " + std::to_string (s.cq_maxFreq) + " is not above cq_minFreq " + std::to_string (s.cq_minFreq);
    // Checks every slot, also those beyond numSubBands, so a leftover value in an unused slot can
    // fail the whole record. The message gives the value but not its index.
    for (size_t i = 0; problem.empty() && i < s.bandScoreWeights.size(); ++i)
        problem = firstOutside<double> ({ { "bandScoreWeights", s.bandScoreWeights[i], 0.0, 1000.0 } });
    return problem;
}

// Overlays the stored bytes on the current settings. An image may be shorter than the full size,
// and fields past its end keep their present values. When it returns false, s is untouched.
bool applyFeatureSettingsImage (const uint8_t* bytes, int size, ChordFeatureSettings& s)
{
    // A null pointer is accepted only with size 0, which leaves the settings as they are. The
    // upper limit keeps the copy below inside the image.
    if (size < 0 || size > kFeatureSettingsImageSize || (size > 0 && bytes == nullptr))
        return false;

    // Packing the current settings first is what supplies the missing tail. With size 60 the
    // fields up to cq_gamma, at bytes 56 to 59, are replaced and everything from reserved on
    // stays. A size that ends inside a field would mix old and new bytes of it.
    auto image = featureSettingsImage (s);
    if (size > 0)
        std::memcpy (image.data(), bytes, static_cast<size_t> (size));

    // From here on every field is taken as stored, with no range test; checkFeatureSettings is the
    // place for that.
    s.adjustTuning = getBool (image, 0);
    s.tuningSampleRate = get<int32_t> (image, 4);
    s.tuningFftSize = get<int32_t> (image, 8);
    s.tuningMinFrequency = get<double> (image, 16);
    s.tuningMaxFrequency = get<double> (image, 24);
    s.hppssAlgo = get<int32_t> (image, 32);
    s.cq_sampleRate = get<int32_t> (image, 36);
    s.cq_nhop = get<int32_t> (image, 40);
    s.cq_minFreq = get<float> (image, 44);
    s.cq_maxFreq = get<float> (image, 48);
    s.cq_bpo = get<int32_t> (image, 52);
    s.cq_gamma = get<int32_t> (image, 56);
    s.reserved = get<int32_t> (image, 60);
    s.subMeanStdDevFromBG = getBool (image, 64);
    s.subtractBG = getBool (image, 65);
    s.numOutsideBinsToIgnore = get<int32_t> (image, 68);
    s.subtractBgMinThreshold = get<float> (image, 72);
    // The cast accepts any number, even one without an enumerator. checkFeatureSettings later
    // allows only 0 to 4.
    s.chromaNormalize = static_cast<NormalizationType> (get<int32_t> (image, 76));
    s.numSubBands = get<int32_t> (image, 80);
    for (size_t i = 0; i < s.bandScoreWeights.size(); ++i)
        s.bandScoreWeights[i] = get<double> (image, 88 + 8 * i);
    s.useBassBand = getBool (image, 168);
    s.applyGaussianFilterChroma = getBool (image, 169);
    s.beatsync = getBool (image, 170);
    s.beatsyncUseAverage = getBool (image, 171);
    s.beatsyncDoubleBpmIfLessThan = get<int32_t> (image, 172);
    s.beatsync_neighborhood = get<float> (image, 176);
    s.verbose = getBool (image, 180);
    s.showPlots = getBool (image, 181);
    s.writeFeatures = getBool (image, 182);
    s.useBPConstQ = getBool (image, 183);
    s.useDnnConstQ = getBool (image, 184);
    return true;
}

// ---- JSON sections ---------------------------------------------------------------------------------

void writeClassifierSettings (nlohmann::json& root, const ChordClassifierSettings& s, const std::string& key)
{
    nlohmann::json c;
    c["normalizeScores"] = normalizationName (s.normalizeScores);
    c["useHmm"] = s.useHmm;
    c["transitionMatrixFilename"] = s.transitionMatrixFilename;
    c["uniFormTransitionDiagonal"] = s.uniFormTransitionDiagonal;
    c["verbose"] = s.verbose;
    c["writeLabFiles"] = s.writeLabFiles;
    c["writeResultFiles"] = s.writeResultFiles;
    // The folder keys are present but always empty, so no output path of the running program ends
    // up in the JSON.
    c["resultsOutputDirectory"] = "";
    c["labFileDirectory"] = "";
    c["m_gmm_models_filename"] = s.m_gmm_models_filename;
    c["analyzeBassRootWithChord"] = s.analyzeBassRootWithChord;
    // Replaces a section already stored under this key and leaves the other keys of root alone.
    root[key] = std::move (c);
}

bool readClassifierSettings (const nlohmann::json& root, ChordClassifierSettings& settings, const std::string& key,
                             std::string* error)
{
    // Missing sections, wrong types and range errors all surface as exceptions from the parser and
    // become false with a message here.
    return parseWhole (settings, error, [&] (ChordClassifierSettings& s) { parseClassifierSection (root, s, key); });
}

void writeFeatureSettings (nlohmann::json& root, const ChordFeatureSettings& s)
{
    nlohmann::json f;
    f["adjustTuning"] = s.adjustTuning;
    f["hppssAlgo"] = s.hppssAlgo;
    f["cq_nhop"] = s.cq_nhop;
    // Written as note names relative to 440 Hz, the same reference frequencyOfMidiNote uses.
    // Reading computes the frequency from the note number, so a limit lying between two notes does
    // not come back unchanged.
    f["cq_minFreq"] = noteNameOfFrequency (s.cq_minFreq, 440.0f);
    f["cq_maxFreq"] = noteNameOfFrequency (s.cq_maxFreq, 440.0f);
    f["cq_bpo"] = s.cq_bpo;
    f["cq_gamma"] = s.cq_gamma;
    f["subMeanStdDevFromBG"] = s.subMeanStdDevFromBG;
    f["subtractBG"] = s.subtractBG;
    f["numOutsideBinsToIgnore"] = s.numOutsideBinsToIgnore;
    f["subtractBgMinThreshold"] = s.subtractBgMinThreshold;
    f["chromaNormalize"] = normalizationName (s.chromaNormalize);
    f["numSubBands"] = s.numSubBands;
    // Stores all slots, not just the first numSubBands, which satisfies the reader's demand for at
    // least that many.
    f["bandScoreWeights"] = s.bandScoreWeights;
    f["useBassBand"] = s.useBassBand;
    f["applyGaussianFilterChroma"] = s.applyGaussianFilterChroma;
    f["beatsync"] = s.beatsync;
    f["beatsyncUseAverage"] = s.beatsyncUseAverage;
    f["beatsyncDoubleBpmIfLessThan"] = s.beatsyncDoubleBpmIfLessThan;
    f["beatsync_neighborhood"] = s.beatsync_neighborhood;
    f["verbose"] = s.verbose;
    f["showPlots"] = s.showPlots;
    f["writeFeatures"] = s.writeFeatures;
    f["useBPConstQ"] = s.useBPConstQ;
    f["useDnnConstQ"] = s.useDnnConstQ;
    f["featureOutputDirectory"] = "";
    root["features"] = std::move (f);
}

bool readFeatureSettings (const nlohmann::json& root, ChordFeatureSettings& settings, std::string* error)
{
    return parseWhole (settings, error, [&] (ChordFeatureSettings& s) { parseFeatureSection (root, s); });
}

void printFeatureSettings (std::ostream& out, const ChordFeatureSettings& settings)
{
    nlohmann::json root;
    // Uses the same writer as the files, so the output is the "features" section as it would be
    // saved. Fields without a JSON key, such as tuningFftSize, do not appear.
    writeFeatureSettings (root, settings);
    out << root.dump (4) << std::endl;
}

// ---- evaluation files ------------------------------------------------------------------------------

bool readEvaluationSettingsFile (const std::string& path, ChordEvaluationSettings& settings)
{
    std::ifstream in;
    std::string reason;
    // A file that cannot be opened gives false silently and the reason is dropped; only problems
    // with its contents are printed.
    if (! UserFiles::openForReading (path, in, std::ios::in, reason))
        return false;

    try
    {
        // The whole text is loaded first so that its nesting depth can be checked before the
        // parser builds a tree from it.
        const std::string text ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
        if (const auto nesting = JsonReader::checkNesting (text); nesting.failed())
        {
            std::cout << "ERROR READING CONFIG" << std::endl << nesting.getErrorMessage() << std::endl;
            return false;
        }
        const auto root = nlohmann::json::parse (text);
        // All fields, including both nested sections, go into this copy. An error in the last
        // section therefore still leaves the caller's settings as they were.
        auto s = settings;
        readText (root, "trainAudioList", s.trainAudioList);
        readText (root, "evalAudioList", s.evalAudioList);
        readJsonFlag (root, "startFromScratch", s.startFromScratch);
        readText (root, "baseResultsDir", s.baseResultsDir);
        readText (root, "featuresName", s.featuresName);
        readText (root, "classifierName", s.classifierName);
        readText (root, "dataSetName", s.dataSetName);
        readText (root, "fixedFeaturesDir", s.fixedFeaturesDir);
        readBoolean (root, "tidyChords", s.tidyChords);
        readText (root, "baseAudioPath", s.baseAudioPath);
        // This section is required, and so are both keys read from it. If it is not an object, the
        // lookup inside readText throws and the whole read fails.
        const auto& training = member (root, "gmmTraining");
        readText (training, "pretrain_chords", s.pretrain_chords);
        readInteger (training, "num_gmm_components", s.num_gmm_components);
        // Calls the section parsers directly instead of the functions that return bool, so their
        // exceptions reach the one handler below and no second copy is made.
        parseClassifierSection (root, s.classifier, "classifier");
        parseFeatureSection (root, s.features);
        settings = std::move (s);
        return true;
    }
    catch (const std::exception& e)
    {
        std::cout << "ERROR READING CONFIG" << std::endl << e.what() << std::endl;
        return false;
    }
}

bool writeEvaluationSettingsFile (const std::string& path, const ChordEvaluationSettings& s)
{
    nlohmann::json root;
    root["trainAudioList"] = s.trainAudioList;
    root["evalAudioList"] = s.evalAudioList;
    root["startFromScratch"] = s.startFromScratch;
    root["baseResultsDir"] = s.baseResultsDir;
    root["featuresName"] = s.featuresName;
    root["classifierName"] = s.classifierName;
    root["dataSetName"] = s.dataSetName;
    root["tidyChords"] = s.tidyChords;
    writeClassifierSettings (root, s.classifier, "classifier");
    writeFeatureSettings (root, s.features);

    // The tree is complete before writing begins, so a failure while collecting the fields cannot
    // affect a file already at this path.
    return writeFileAtomically (path, std::ios::out, [&] (std::ostream& out)
    {
        out << root.dump (4) << std::endl;
        return true;
    });
}
