#pragma once

#include "ui/browser/FileListBox_Searchable.h"
#include "ui/tracks/ProgressMonitorSite.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <regex>
#include <string>

/** The file browser of the song browser panel and its dialogs: a path box with the root folders,
    a go-up button, the list of the current folder (or of a search over its whole tree), an
    optional preview strip and an optional file-name box. While the list's "dir cache" scan runs,
    the browser lies under a translucent cover with a "Scanning directories" gauge whose "X"
    aborts the scan. Flags are those of juce::FileBrowserComponent, plus hideFilenameBox.
    Message thread only. */
class FileBrowserComponent_Searchable : public juce::Component,
                                        public juce::FileBrowserListener,
                                        public ProgressMonitorSite
{
public:
    enum Flags
    {
        openMode = 1,
        saveMode = 2,
        canSelectFiles = 4,
        canSelectDirectories = 8,
        canSelectMultipleItems = 16,
        filenameBoxIsReadOnly = 64,
        doNotClearFileNameOnRootChange = 256,
        hideFilenameBox = 512
    };

    /** Dims the browser and takes its clicks while a scan runs. */
    class BlankingWindow : public juce::Component
    {
    public:
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black.withAlpha (0.4f)); }
    };

    /** Lists initialPath with filter, or shows `list` when one is given (the folder is then read
        once, by that list). */
    FileBrowserComponent_Searchable (int flags, const std::string& initialPath, const std::regex& filter,
                                     juce::FilePreviewComponent* preview,
                                     std::shared_ptr<DirectoryList_Searchable> list = nullptr);
    ~FileBrowserComponent_Searchable() override;

    void setRoot (const juce::File& folder);
    virtual void refresh();
    void rebuildCache();
    void setCacheRoot (const juce::File& folder);
    void setDirectoryList (std::shared_ptr<DirectoryList_Searchable> list, int row, juce::Point<int> viewPosition);
    void restoreListState (const FileListBox_Searchable::ListState& state);
    void setRowHeight (int height) { listBox->setRowHeight (height); }
    juce::File getSelectedFile (int index) const;
    int getNumSelectedFiles() const;
    juce::File getPreviewFile() const;
    const juce::File& getRoot() const noexcept { return rootFolder; }
    void goUp();
    bool isSaveMode() const noexcept { return (flags & saveMode) != 0; }

    FileListBox_Searchable& getDisplayComponent() const noexcept { return *listBox; }
    juce::FilePreviewComponent* getPreviewComponent() const noexcept { return previewComponent; }
    juce::ComboBox& getPathBox() noexcept { return pathBox; }
    juce::Button& getGoUpButton() noexcept { return *goUpButton; }
    juce::TextEditor& getFileNameBox() noexcept { return fileNameBox; }
    BlankingWindow& getBlankingWindow() noexcept { return blankingWindow; }

    void addListener (juce::FileBrowserListener* l) { listeners.add (l); }
    void removeListener (juce::FileBrowserListener* l) { listeners.remove (l); }

    virtual juce::String getActionVerb() const;
    virtual void getRoots (juce::StringArray& names, juce::StringArray& paths);

    void lookAndFeelChanged() override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    void selectionChanged() override;
    void fileClicked (const juce::File& file, const juce::MouseEvent& e) override;
    void fileDoubleClicked (const juce::File& file) override;
    void browserRootChanged (const juce::File&) override {}

    void taskStarted (std::shared_ptr<ProgressMonitorTask> task) override;
    void taskFinished (std::shared_ptr<ProgressMonitorTask> task) override;
    void showProgressGauge (std::shared_ptr<ProgressMonitorTask> task) override;
    void hideProgressGauge (std::shared_ptr<ProgressMonitorTask> task) override;

private:
    /** A "dir cache" job (the site's filter). */
    bool isScanTask (const std::shared_ptr<ProgressMonitorTask>& task) const;
    void updateSelectedPath();
    void changeFilename();
    void sendListenerChangeMessage();
    void applyColours();

    BlankingWindow blankingWindow;
    juce::ListenerList<juce::FileBrowserListener> listeners;
    juce::File rootFolder;
    juce::Array<juce::File> chosenFiles;
    int flags;
    std::unique_ptr<FileListBox_Searchable> listBox;
    juce::FilePreviewComponent* previewComponent;
    juce::ComboBox pathBox { "path" };
    std::unique_ptr<juce::Button> goUpButton;
    juce::TextEditor fileNameBox;
    juce::Label fileNameLabel { "f", "file:" };
    juce::StringArray rootNames, rootPaths;
    std::shared_ptr<ProgressMonitorTask> shownTask;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileBrowserComponent_Searchable)
};
