/*
 * Edits one shared juce::Value through three routes: typing in the text field, the native chooser
 * and dropped files. Chosen and dropped files are turned into text by textWithFile, which applies
 * folder mode, base folder and list mode; typed text goes into the value as it stands.
 */
#include "ui/settings/FilePathPropertyComponent.h"

#include "ui/settings/ThemeColours.h"

FilePathPropertyComponent::FilePathPropertyComponent (juce::Value& v, const juce::String& name, bool folder,
                                                      const juce::String& filePattern, const juce::String& base,
                                                      bool list)
    : juce::PropertyComponent (name, 25),
      text (v, name, 1024, false, true),
      folderMode (folder), listMode (list), pattern (filePattern),
      baseFolder (base.isNotEmpty() ? juce::File (base) : juce::File())
{
    // Shares the caller's value source instead of copying its content, so a path set here reaches
    // the caller and the text field alike.
    value.referTo (v);
    value.addListener (this);
    // Keeps the text field from taking drops itself; they reach filesDropped, where the modes are
    // applied.
    text.setInterestedInFileDrag (false);
    addAndMakeVisible (text);

    browseButton.setName ("Text"); // the look-and-feel's text-button style
    browseButton.onClick = [this] { browse(); };
    addAndMakeVisible (browseButton);
}

FilePathPropertyComponent::~FilePathPropertyComponent()
{
    value.removeListener (this);
}

void FilePathPropertyComponent::resized()
{
    auto area = getLocalBounds();
    // removeFromRight shrinks area, so the text gets what is left less a gap of 5: a width of 300
    // gives a 20 wide button and a 275 wide text. The jmin calls keep widths from going negative.
    browseButton.setBounds (area.removeFromRight (juce::jmin (area.getWidth(), 20)));
    text.setBounds (area.withTrimmedRight (juce::jmin (area.getWidth(), 5)));
}

void FilePathPropertyComponent::paintOverChildren (juce::Graphics& g)
{
    if (! dragHover)
        return;
    g.setColour (findColour (ThemeColours::controlPrimary).withAlpha (0.5f));
    g.fillRect (getLocalBounds());
}

void FilePathPropertyComponent::browse()
{
    juce::File start;
    const auto current = value.toString();
    if (current.isNotEmpty())
        start = baseFolder != juce::File() ? baseFolder.getChildFile (current) : juce::File::getCurrentWorkingDirectory().getChildFile (current);

    chooser = std::make_unique<juce::FileChooser> (folderMode ? "Select directory" : "Select file", start,
                                                   folderMode ? juce::String() : pattern, true);
    const int chooserFlags = juce::FileBrowserComponent::openMode
                    | (folderMode ? juce::FileBrowserComponent::canSelectDirectories : juce::FileBrowserComponent::canSelectFiles);

    // The row may be deleted while the chooser is open, so the callback must not hold a plain
    // this.
    juce::Component::SafePointer<FilePathPropertyComponent> safeThis (this);
    chooser->launchAsync (chooserFlags, [safeThis] (const juce::FileChooser& fc)
    {
        auto* self = safeThis.getComponent();
        if (self == nullptr)
            return;
        // A cancelled chooser gives an empty File, which does not exist, so the value stays as it
        // was.
        const auto result = fc.getResult();
        if (result.exists() && (! self->folderMode || result.isDirectory()))
            self->setFile (result);
        // The chooser stays alive until its own callback has returned; drop it afterwards.
        juce::MessageManager::callAsync ([safeThis] { if (auto* s = safeThis.getComponent()) s->chooser.reset(); });
    });
}

juce::String FilePathPropertyComponent::textWithFile (const juce::String& current, const juce::File& file) const
{
    auto f = file;
    if (folderMode && ! f.isDirectory())
        f = f.getParentDirectory();

    // With base folder /songs, the file /songs/a/b.wav is stored as a/b.wav.
    const auto path = baseFolder == juce::File() ? f.getFullPathName() : f.getRelativePathFrom (baseFolder);
    // Trailing separators are trimmed first, so "a; " and "b" join to "a; b" without a doubled
    // separator.
    if (listMode && current.isNotEmpty())
        return current.trimCharactersAtEnd ("; ") + "; " + path;
    return path;
}

void FilePathPropertyComponent::setFile (const juce::File& file)
{
    value = textWithFile (value.toString(), file);
}

void FilePathPropertyComponent::fileDragEnter (const juce::StringArray&, int, int)
{
    dragHover = true;
    repaint();
}

void FilePathPropertyComponent::fileDragExit (const juce::StringArray&)
{
    dragHover = false;
    repaint();
}

void FilePathPropertyComponent::filesDropped (const juce::StringArray& files, int, int)
{
    if (listMode)
    {
        // Collects the paths in a local string, so the shared value changes once per drop and not
        // once per file.
        auto t = value.toString();
        for (const auto& f : files)
            t = textWithFile (t, juce::File (f));
        value = t;
    }
    else if (! files.isEmpty())
    {
        // Outside list mode the first file replaces the text and further files are ignored.
        setFile (juce::File (files[0]));
    }
    dragHover = false;
    repaint();
}
