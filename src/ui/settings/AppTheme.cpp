/*
 * Keeps the colour theme in a value tree and carries it to the look-and-feel. A theme arrives as
 * XML, from a bundled resource or from a .theme file in the themes folder; it is parsed within
 * limits and copied into the tree, and applyToLookAndFeel then hands the colours over and notifies
 * the desktop windows. Direct edits to the tree reach that same method through the listener
 * callbacks, if the theme was built to listen. Loading and saving report failure by their return
 * value and leave the reason in lastError. The bundled themes are written out when the themes
 * folder is found missing.
 */
#include "ui/settings/AppTheme.h"

#include "ThemeData.h"
#include "app/AtomicFileWrite.h"
#include "app/Identifiers.h"
#include "app/ThemeFile.h"
#include "app/XmlReader.h"
#include "ui/MainWindow.h"
#include "ui/settings/AppLookAndFeel.h"

namespace
{
namespace TC = ThemeColours;

// These types become the tag names when saveToFile turns the tree into XML, so changing them
// changes the file format.
const juce::Identifier kColorThemeType { "ColorTheme" };
const juce::Identifier kColorType { "COLOR" };
constexpr const char* kFallbackThemeResource = "FallbackTheme.xml";

constexpr juce::int64 kMaxThemeFileBytes = ThemeFile::kMaxBytes;
constexpr XmlReader::Limits kThemeXmlLimits = ThemeFile::kXmlLimits;

// Holds an empty File until setThemesFolder is called, which means the location from the settings
// is used. Being a local static, it is created on first use and doesn't depend on the order in
// which globals are initialised.
juce::File& themesFolderOverride()
{
    static juce::File folder;
    return folder;
}

/** The font description theme files store: "Roboto; 13.0", with the style only when it is not the plain one. */
juce::String describeFont (const juce::Font& font)
{
    auto text = font.getTypefaceName() + "; " + juce::String (font.getHeight(), 1);
    const auto style = font.getTypefaceStyle();
    // A bold font gives "Roboto; 13.0 Bold", while the regular one ends after the height.
    if (style.isNotEmpty() && style != "Regular")
        text << ' ' << style;
    return text;
}

std::unique_ptr<juce::XmlElement> parseThemeText (const juce::String& text, juce::String& error)
{
    auto read = XmlReader::parse (text, kThemeXmlLimits);
    if (! read.wasOk())
        error = "The colour theme is not valid XML: " + read.error;
    return std::move (read.xml);
}

/** Writes data to file through a temporary file, so a failed write leaves the old file intact. */
bool writeAtomically (const juce::File& file, const void* data, size_t size)
{
    const auto written = AtomicFileWrite::writeBytes (file, data, size);
    if (written.failed())
        juce::Logger::writeToLog (written.getErrorMessage());
    return written.wasOk();
}

// Accepts a bare name only. Separators and the two dot names would let getChildFile step out of
// the themes folder, so callers check this before joining a name to it.
bool isPlainFileName (const juce::String& name)
{
    return name.isNotEmpty() && ! name.containsAnyOf ("/\\") && name != "." && name != ".."
           && ! name.containsChar (0);
}
}

//==============================================================================
//==============================================================================
class AppTheme::SettingsThemeStore final : public ThemeStore
{
public:
    // The store keeps only a reference. The theme owns the store through themeStore, so the
    // reference is valid for as long as the store exists.
    explicit SettingsThemeStore (AppTheme& themeToUse) : theme (themeToUse) {}

    bool installDefaultThemes (const juce::File& folder) override { return AppTheme::installDefaultThemes (folder); }
    void refreshThemeFileList() override { theme.refreshThemeFileList(); }
    bool applyBuiltInTheme() override { return theme.applyBuiltInTheme(); }

    bool loadThemeFile (const juce::String& name) override
    {
        const bool loaded = theme.loadThemeFile (name);
        // AppTheme itself only records the reason in lastError, which the next load may replace,
        // so it is logged right away.
        if (! loaded)
            juce::Logger::writeToLog ("ERROR: could not load the colour theme: " + theme.lastError);
        return loaded;
    }

private:
    AppTheme& theme;
};

ThemeStore& AppTheme::getThemeStore() noexcept
{
    return *themeStore;
}

//==============================================================================
AppTheme::AppTheme (bool listen)
    : tree (kColorThemeType),
      themeStore (std::make_unique<SettingsThemeStore> (*this))
{
    // Gives a new theme usable contents before anything is loaded: a default font, and below it
    // the colours the look-and-feel has now.
    tree.setProperty (IDs::UiFontName, describeFont (juce::Font ("Roboto", 13.0f, juce::Font::plain)), nullptr);
    tree.setProperty (IDs::MarkerColorSchemeName, 1, nullptr);

    juce::Colour colours[TC::kNumColours];
    readLookAndFeelColours (colours);
    setColours (colours);

    // Registered last, so construction itself triggers no repaint.
    if (listen)
    {
        tree.addListener (this);
        listening = true;
    }
}

AppTheme::~AppTheme()
{
    // A theme built with listen set to false never registered, so it has nothing to remove.
    if (listening)
        tree.removeListener (this);
}

//==============================================================================
juce::ValueTree AppTheme::findColourChild (const juce::String& name) const
{
    // Compares names exactly, and the first match wins if a name occurs twice. Without a match the
    // result is an invalid tree, which callers test with isValid.
    for (const auto& child : tree)
        if (child.hasType (kColorType) && child[IDs::name].toString() == name)
            return child;
    return {};
}

juce::StringArray AppTheme::getColourNames() const
{
    juce::StringArray names;
    for (const auto& child : tree)
        if (child.hasType (kColorType))
            names.add (child[IDs::name].toString());
    return names;
}

// Returns a live Value: assigning to it writes the colour into the tree. Asking for an unknown
// name adds a child for it, so this call can change the tree even if nothing is assigned.
juce::Value AppTheme::getColourValue (const juce::String& name)
{
    auto child = findColourChild (name);
    if (! child.isValid())
    {
        child = juce::ValueTree (kColorType);
        child.setProperty (IDs::name, name, nullptr);
        tree.appendChild (child, nullptr);
    }
    return child.getPropertyAsValue (IDs::color, nullptr);
}

// Unlike getColourValue, this adds nothing for an unknown name, and it leaves out untouched when
// it returns false.
bool AppTheme::getColour (const juce::String& name, juce::Colour& out) const
{
    const auto child = findColourChild (name);
    if (! child.isValid())
        return false;
    out = TC::parseColour (child[IDs::color].toString());
    return true;
}

void AppTheme::setColour (const juce::String& name, juce::Colour colour)
{
    // The assignment goes through the live Value into the tree, so on a listening theme it also
    // triggers an apply.
    getColourValue (name) = TC::toText (colour);
}

// Writes one colour per theme entry, adding children that are missing. The array is indexed by
// slot, not by entry order, so it must have room for every slot; a null pointer makes all entries
// transparent. On a listening theme each changed colour triggers its own apply, which the
// constructor avoids by calling this before it registers.
void AppTheme::setColours (const juce::Colour* colours)
{
    for (const auto& e : TC::getEntries())
    {
        const auto colour = colours != nullptr ? colours[TC::slotOf (e.id)] : juce::Colours::transparentBlack;
        auto child = findColourChild (e.name);
        if (! child.isValid())
        {
            child = juce::ValueTree (kColorType);
            child.setProperty (IDs::name, juce::String (e.name), nullptr);
            tree.appendChild (child, nullptr);
        }
        child.setProperty (IDs::color, TC::toText (colour), nullptr);
    }
}

juce::Font AppTheme::getUiFont() const
{
    return ThemeFile::uiFont (tree[IDs::UiFontName].toString());
}

juce::Value AppTheme::getUiFontNameValue()
{
    return tree.getPropertyAsValue (IDs::UiFontName, nullptr);
}

//==============================================================================
bool AppTheme::loadFromXmlText (const char* text, int length)
{
    // Also catches applyBuiltInTheme finding no resource, as it then passes a null pointer and a
    // length of 0.
    if (text == nullptr || length <= 0)
    {
        lastError = "The colour theme is empty.";
        return false;
    }
    // The length is a count of bytes, so the text needs no terminating zero.
    auto xml = parseThemeText (juce::String::fromUTF8 (text, length), lastError);
    return xml != nullptr && applyXml (*xml);
}

bool AppTheme::applyBuiltInTheme()
{
    int size = 0;
    const char* data = nullptr;
    // Resources are looked up by their original file name, since the generated resource names are
    // altered to be valid identifiers.
    for (int i = 0; i < ThemeData::namedResourceListSize; ++i)
        if (juce::String (ThemeData::originalFilenames[i]) == kFallbackThemeResource)
            data = ThemeData::getNamedResource (ThemeData::namedResourceList[i], size);
    return loadFromXmlText (data, size);
}

bool AppTheme::loadThemeFile (const juce::String& name)
{
    // Comes first, because the name is about to be joined to the folder path.
    if (! isPlainFileName (name))
    {
        lastError = "\"" + name + "\" is not the name of a theme file.";
        return false;
    }

    // The extension is replaced or added, so "Dark" and "Dark.theme" both lead to Dark.theme.
    const auto file = getOrCreateThemesFolder().getChildFile (name).withFileExtension (".theme");
    if (! file.existsAsFile())
    {
        lastError = "The theme file " + file.getFullPathName() + " does not exist.";
        return false;
    }
    // Checked before reading, so an oversized file is turned down without being loaded into
    // memory.
    if (file.getSize() > kMaxThemeFileBytes)
    {
        lastError = "The theme file " + file.getFullPathName() + " is too large to be a colour theme.";
        return false;
    }

    // A FIFO or a device named as the theme is refused without waiting for it.
    auto read = XmlReader::readFile (file, kThemeXmlLimits);
    if (! read.wasOk())
    {
        lastError = "The colour theme cannot be read: " + read.error;
        return false;
    }
    const auto xml = std::move (read.xml);
    if (! applyXml (*xml))
    {
        // applyXml knows nothing of the file, so its reason gets the file name put in front.
        lastError = file.getFileName() + ": " + lastError;
        return false;
    }
    return true;
}

// Loads by position in the list that refreshThemeFileList built, and returns the file name with
// its extension, or an empty string on failure. A refresh can shift positions, so an index is good
// only for the current list.
juce::String AppTheme::loadThemeAt (int index)
{
    if (! juce::isPositiveAndBelow (index, themeFiles.size()))
    {
        // The index counts from 0 but the message from 1: index 7 is reported as theme number 8.
        lastError = "There is no theme number " + juce::String (index + 1) + ".";
        return {};
    }
    const auto name = themeFiles.getReference (index).getFileName();
    return loadThemeFile (name) ? name : juce::String();
}

// Both ways of loading end here. The look-and-feel is touched only after the whole copy succeeded,
// and lastError is cleared only then, so a failure keeps its reason.
bool AppTheme::applyXml (const juce::XmlElement& xml)
{
    // The inner block ends the setter's life, so applying has its former value again before the
    // single apply below.
    bool copied = false;
    {
        // One apply at the end instead of one per changed colour.
        const juce::ScopedValueSetter<bool> applyingNow (applying, true);
        copied = ThemeFile::copyInto (tree, xml, lastError);
    }
    if (! copied)
        return false;
    lastError.clear();
    applyToLookAndFeel();
    return true;
}

bool AppTheme::saveToFile (const juce::File& file) const
{
    const auto xml = tree.createXml();
    if (xml == nullptr)
        return false;
    const auto text = xml->toString();
    const auto utf8 = text.toUTF8();
    // sizeInBytes counts the terminating zero, which must not end up in the file. The utf8 pointer
    // refers to text's own storage, so text has to live until the write is done.
    if (! writeAtomically (file, utf8.getAddress(), utf8.sizeInBytes() - 1))
    {
        lastError = "Couldn't write to the file " + file.getFullPathName() + ".";
        return false;
    }
    return true;
}

//==============================================================================
void AppTheme::setThemesFolder (const juce::File& folder)
{
    // Passing an empty File returns to the default location.
    themesFolderOverride() = folder;
}

juce::File AppTheme::getThemesFolder()
{
    return getOrCreateThemesFolder();
}

juce::File AppTheme::getOrCreateThemesFolder()
{
    auto folder = themesFolderOverride();
    if (folder == juce::File())
    {
        // Without a settings object the folder is placed next to the settings file, at the path
        // worked out from the default options.
        if (auto* settings = AppSettings::getInstance())
            folder = settings->getThemesDir();
        else
            folder = AppSettings::getSettingsFile (AppSettings::makeFileOptions()).getSiblingFile ("themes");
    }

    // Only a missing folder is filled, so themes the user deleted from an existing folder don't
    // come back. The path is returned even if creating it failed, so callers still have to check
    // what they find there.
    if (! folder.isDirectory())
        extractDefaultThemes (folder);
    return folder;
}

void AppTheme::refreshThemeFileList()
{
    const auto folder = getOrCreateThemesFolder();
    const auto found = folder.isDirectory() ? folder.findChildFiles (juce::File::findFiles, false, "*.theme")
                                            : juce::Array<juce::File>();
    if (found != themeFiles)
        themeFiles = found;
}

juce::StringArray AppTheme::getThemeNames() const
{
    juce::StringArray names;
    for (const auto& f : themeFiles)
        names.add (f.getFileNameWithoutExtension());
    return names;
}

bool AppTheme::installDefaultThemes (const juce::File& folder)
{
    return extractDefaultThemes (folder);
}

// Writes each bundled theme into the folder, replacing files of the same name and leaving others
// alone. One failed file doesn't stop the rest, but it makes the result false.
bool AppTheme::extractDefaultThemes (const juce::File& folder)
{
    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
    {
        juce::Logger::writeToLog ("ERROR: could not create the themes folder " + folder.getFullPathName());
        return false;
    }

    bool allWritten = true;
    for (int i = 0; i < ThemeData::namedResourceListSize; ++i)
    {
        const juce::String fileName (ThemeData::originalFilenames[i]);
        // The fallback theme ends in .xml, so it is passed over here and stays a resource for
        // applyBuiltInTheme.
        if (! fileName.endsWith (".theme"))
            continue;
        int size = 0;
        const auto* data = ThemeData::getNamedResource (ThemeData::namedResourceList[i], size);
        if (! writeAtomically (folder.getChildFile (fileName), data, (size_t) size))
        {
            juce::Logger::writeToLog ("ERROR: could not write the theme file " + folder.getChildFile (fileName).getFullPathName());
            allWritten = false;
        }
    }
    return allWritten;
}

juce::StringArray AppTheme::getBuiltInThemeNames()
{
    juce::StringArray names;
    for (int i = 0; i < ThemeData::namedResourceListSize; ++i)
        if (const juce::String fileName (ThemeData::originalFilenames[i]); fileName.endsWith (".theme"))
            names.add (fileName.upToLastOccurrenceOf (".theme", false, false));
    return names;
}

void AppTheme::ensureThemeFile (const juce::String& xmlText, const juce::String& name)
{
    if (! isPlainFileName (name))
        return;
    const auto target = getOrCreateThemesFolder().getChildFile (name).withFileExtension (".theme");
    // An existing target is left as it is, so a theme the user has edited isn't overwritten.
    if (target.exists())
        return;

    // Only the file is written: the temporary theme is never applied to the look-and-feel.
    AppTheme temporary (false);
    juce::String error;
    // Going through a tree instead of writing xmlText directly gives the file the same form as any
    // theme written by saveToFile.
    if (auto xml = parseThemeText (xmlText, error))
        ThemeFile::copyInto (temporary.tree, *xml, error);
    temporary.saveToFile (target);
}

//==============================================================================
void AppTheme::readLookAndFeelColours (juce::Colour out[TC::kNumColours])
{
    for (int i = 0; i < TC::kNumColours; ++i)
        out[i] = juce::Colours::transparentBlack;
    // The slots were cleared first because a slot that no entry refers to would otherwise keep the
    // default opaque colour of the array.
    for (const auto& e : TC::getEntries())
        out[TC::slotOf (e.id)] = AppLookAndFeel::getThemeColour (e.id);
}

// Relies on the ids running without gaps from kFirstId, so that slot i belongs to id kFirstId + i.
// A slot whose colour is missing from the tree is left as it was, so the caller must fill the
// array beforehand.
void AppTheme::readTreeColours (const AppTheme& theme, juce::Colour out[TC::kNumColours])
{
    for (int i = 0; i < TC::kNumColours; ++i)
    {
        const auto child = theme.findColourChild (TC::getNameForId (TC::kFirstId + i));
        if (child.isValid())
            out[i] = TC::parseColour (child[IDs::color].toString());
    }
}

void AppTheme::applyToLookAndFeel()
{
    juce::Colour colours[TC::kNumColours];
    for (int i = 0; i < TC::kNumColours; ++i)
        colours[i] = juce::Colours::transparentBlack;
    readTreeColours (*this, colours);

    // If another look-and-feel is the default, the colours are not handed over, but the windows
    // and onApplied are still notified.
    if (auto* lookAndFeel = dynamic_cast<AppLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        lookAndFeel->setThemeColours (colours);

    // Every open window (the main window first) takes the look-and-feel change, so tool windows
    // whose content derives colours from the theme follow it too.
    auto& desktop = juce::Desktop::getInstance();
    // The windows are collected before any is notified, because a handler may open or close
    // windows and so change the desktop's list. A safe pointer turns null when its window is
    // deleted, and such a window is skipped below.
    juce::Array<juce::Component::SafePointer<juce::Component>> windows;
    for (int i = 0; i < desktop.getNumComponents(); ++i)
    {
        auto* c = desktop.getComponent (i);
        if (dynamic_cast<MainWindow*> (c) != nullptr)
            windows.insert (0, c);
        else
            windows.add (c);
    }
    for (auto& w : windows)
        if (auto* c = w.getComponent())
            c->sendLookAndFeelChange();

    // Runs last, so the callback finds the look-and-feel and the windows already updated.
    if (onApplied)
        onApplied();
}

//==============================================================================
void AppTheme::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    // During a load applyXml does one apply itself once the copy is complete. Outside a load, a
    // single edited property is applied at once.
    if (! applying)
        applyToLookAndFeel();
}

void AppTheme::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) { applyToLookAndFeel(); }
void AppTheme::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) { applyToLookAndFeel(); }
void AppTheme::valueTreeChildOrderChanged (juce::ValueTree&, int, int) { applyToLookAndFeel(); }
void AppTheme::valueTreeParentChanged (juce::ValueTree&) { applyToLookAndFeel(); }
void AppTheme::valueTreeRedirected (juce::ValueTree&) { applyToLookAndFeel(); }
