#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** A property row that edits a path: an editable text, a "..." button that opens a native file
    chooser, and file drops. In folder mode a file gives its parent folder; in list mode paths are
    appended to the text, separated by "; ". With a base folder, paths are stored relative to it.
    Message thread only. */
class FilePathPropertyComponent : public juce::PropertyComponent,
                                  public juce::FileDragAndDropTarget,
                                  private juce::Value::Listener
{
public:
    FilePathPropertyComponent (juce::Value& value, const juce::String& name, bool folderMode,
                               const juce::String& pattern = "*", const juce::String& baseFolder = {},
                               bool listMode = false);
    ~FilePathPropertyComponent() override;

    /** Opens the chooser (the "..." button's click); its result goes through setFile(). */
    void browse();

    /** Puts a file into the row (its folder in folder mode). */
    void setFile (const juce::File& file);

    juce::String getText() const { return value.toString(); }
    bool isDragHovering() const noexcept { return dragHover; }
    juce::TextButton& getBrowseButton() noexcept { return browseButton; }

    void refresh() override {}
    void resized() override;
    void paintOverChildren (juce::Graphics&) override;

    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& files, int, int) override;

private:
    void valueChanged (juce::Value&) override { repaint(); }
    /** The text setFile() would give for file, from the current text. */
    juce::String textWithFile (const juce::String& current, const juce::File& file) const;

    juce::Value value;
    juce::TextPropertyComponent text;
    juce::TextButton browseButton { "..." };
    bool folderMode, listMode;
    juce::String pattern;
    juce::File baseFolder;
    std::unique_ptr<juce::FileChooser> chooser;
    bool dragHover = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilePathPropertyComponent)
};
