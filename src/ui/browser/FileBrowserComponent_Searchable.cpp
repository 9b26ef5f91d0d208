/*
 * Runs a folder browser around a searchable file list, with a path box, a file name field, an up
 * button and an optional preview. Folder changes go through setRoot, which points the list at the
 * folder, brings the path box and up button in line and then tells the listeners. A selection in
 * the list arrives in selectionChanged, which rebuilds chosenFiles before the preview and the
 * listeners hear of it. The directory list is shared and can be swapped whole, so a caller may
 * keep several and exchange them. While the shown list is being scanned, a blanking window and a
 * progress gauge cover the browser.
 */
#include "ui/browser/FileBrowserComponent_Searchable.h"

#include "model/SongPaths.h"
#include "ui/ProgressGaugeGuiAttachment.h"
#include "ui/settings/AppLookAndFeel.h"

FileBrowserComponent_Searchable::FileBrowserComponent_Searchable (int flagsToUse, const std::string& initialPath,
                                                                  const std::regex& filter, juce::FilePreviewComponent* preview,
                                                                  std::shared_ptr<DirectoryList_Searchable> list)
    : ProgressMonitorSite (DirectoryCacheJob::kJobName, "Scanning directories", *this, ProgressMonitorSite::applicationJobPool()),
      flags (flagsToUse),
      previewComponent (preview)
{
    gaugeAbortButton = true;
    gaugeIndeterminate = true;
    juce::Logger::writeToLog ("FileBrowserComponent_searchable initialDir=" + juce::String (initialPath));

    juce::String keptName;
    const juce::File initial (juce::File::isAbsolutePath (initialPath) ? juce::File (initialPath) : juce::File());
    // A given list wins: its own folder is used, and initialPath and filter go unused. Otherwise
    // an empty, relative or missing path falls back to the working directory, and a path to a file
    // opens its parent folder with that file chosen.
    if (list != nullptr)
        rootFolder = list->getDirectory();
    else if (initialPath.empty() || ! initial.exists())
        rootFolder = juce::File::getCurrentWorkingDirectory();
    else if (initial.isDirectory())
        rootFolder = initial;
    else
    {
        chosenFiles.add (initial);
        rootFolder = initial.getParentDirectory();
        keptName = initial.getFileName();
    }

    if (list == nullptr)
        list = std::make_shared<DirectoryList_Searchable> (rootFolder, filter);
    listBox = std::make_unique<FileListBox_Searchable> (list);
    listBox->setOutlineThickness (1);
    listBox->setMultipleSelectionEnabled ((flags & canSelectMultipleItems) != 0);
    addAndMakeVisible (*listBox);
    listBox->addListener (this);

    pathBox.setEditableText (true);
    getRoots (rootNames, rootPaths);
    for (int i = 0; i < rootNames.size(); ++i)
    {
        // Item ids are the index in rootPaths plus one, and the separator entry uses up an index
        // too. updateSelectedPath relies on this to get from the chosen id back to the path.
        if (rootNames[i].isEmpty())
            pathBox.addSeparator();
        else
            pathBox.addItem (rootNames[i], i + 1);
    }
    pathBox.addSeparator();
    pathBox.onChange = [this] { updateSelectedPath(); };
    addAndMakeVisible (pathBox);

    fileNameBox.setMultiLine (false);
    fileNameBox.setSelectAllWhenFocused (true);
    fileNameBox.setText (keptName, false);
    fileNameBox.onTextChange = [this] { sendListenerChangeMessage(); };
    fileNameBox.onReturnKey = [this] { changeFilename(); };
    // Outside save mode, leaving the field puts the names of the list's selection back over
    // whatever was typed. With nothing selected the text stays.
    fileNameBox.onFocusLost = [this]
    {
        if (! isSaveMode())
            selectionChanged();
    };
    // With multiple selection the field shows several names joined by commas, which changeFilename
    // could not take apart again, so it is read-only then.
    fileNameBox.setReadOnly ((flags & (filenameBoxIsReadOnly | canSelectMultipleItems)) != 0);
    fileNameLabel.attachToComponent (&fileNameBox, true);
    addAndMakeVisible (fileNameBox);
    addAndMakeVisible (fileNameLabel);
    if ((flags & hideFilenameBox) != 0)
    {
        fileNameBox.setVisible (false);
        fileNameLabel.setVisible (false);
    }

    goUpButton.reset (getLookAndFeel().createFileBrowserGoUpButton());
    goUpButton->onClick = [this] { goUp(); };
    goUpButton->setTooltip ("Go up to parent directory");
    addAndMakeVisible (*goUpButton);
    if (previewComponent != nullptr)
        addAndMakeVisible (previewComponent);

    applyColours();
    // setRoot only adds the path to the box and calls the listeners when the folder differs from
    // rootFolder. Emptying rootFolder first makes the starting folder count as a change, and the
    // copy keeps its value meanwhile.
    const auto start = rootFolder;
    rootFolder = juce::File();
    setRoot (start);
    // The list's first change messages went out before the list box listened (so nobody got
    // them): tell it again, so that the list box shows the folder with its first entry selected.
    listBox->getDirectoryList().sendChangeMessage();
    if (keptName.isNotEmpty())
        listBox->setSelectedFile (start.getChildFile (keptName));
}

FileBrowserComponent_Searchable::~FileBrowserComponent_Searchable()
{
    listBox->removeListener (this);
}

// Fills two parallel arrays: entry i of names belongs to entry i of paths. An empty pair stands
// for a separator, so anything added here must go into both.
void FileBrowserComponent_Searchable::getRoots (juce::StringArray& names, juce::StringArray& paths)
{
    names.add ("/");
    paths.add ("/");
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
    names.add (home);
    paths.add (home);
    names.add ({});
    paths.add ({});
    const std::pair<const char*, juce::File::SpecialLocationType> userFolders[] = {
        { "Documents", juce::File::userDocumentsDirectory },
        { "Music", juce::File::userMusicDirectory },
        { "Pictures", juce::File::userPicturesDirectory },
        { "Desktop", juce::File::userDesktopDirectory },
    };
    // The framework reads these from the XDG user folders (~/.config/user-dirs.dirs).
    for (const auto& [name, kind] : userFolders)
    {
        names.add (name);
        paths.add (juce::File::getSpecialLocation (kind).getFullPathName());
    }
}

// Sets the folder shown. The list is pointed at the folder even when it is unchanged, but a new
// path box entry and browserRootChanged come only with a real change.
void FileBrowserComponent_Searchable::setRoot (const juce::File& folder)
{
    const bool changed = folder != rootFolder;
    const auto path = folder.getFullPathName().isEmpty() ? juce::String ("/") : folder.getFullPathName();
    if (changed)
    {
        bool known = false;
        for (const auto& p : rootPaths)
            known = known || (p.isNotEmpty() && p.equalsIgnoreCase (path));
        for (int i = 0; i < pathBox.getNumItems() && ! known; ++i)
            known = pathBox.getItemText (i).equalsIgnoreCase (path);
        // The new id must lie beyond those of the fixed roots. getNumItems leaves out separators:
        // the seven root entries give six items with ids up to 7, so the first added path gets 6 +
        // 2 = 8. Its index 7 is then outside rootPaths, and updateSelectedPath goes by the text
        // instead. Adding only 1 would repeat the id of "Desktop".
        if (! known)
            pathBox.addItem (path, pathBox.getNumItems() + 2);
    }
    rootFolder = folder;
    listBox->getDirectoryList().setDirectory (folder);
    // Sent without notification, as onChange would lead through updateSelectedPath back into
    // setRoot.
    pathBox.setText (path, juce::dontSendNotification);
    // Read after setDirectory, so that the comparison sees the new folder. The button is off while
    // the list stands at its root directory.
    goUpButton->setEnabled (listBox->getDirectoryList().getRootDirectory() != listBox->getDirectoryList().getDirectory());
    if (changed)
        listeners.call ([&] (juce::FileBrowserListener& l) { l.browserRootChanged (folder); });
}

void FileBrowserComponent_Searchable::refresh()
{
    listBox->getDirectoryList().refresh();
}

void FileBrowserComponent_Searchable::rebuildCache()
{
    // A scan that is already running is left to finish rather than having its cache invalidated.
    if (! listBox->getDirectoryList().isCaching())
        listBox->getDirectoryList().invalidateCache();
}

void FileBrowserComponent_Searchable::setCacheRoot (const juce::File& folder)
{
    listBox->getDirectoryList().setRootDirectory (folder);
}

// Shows another list, which must not be null. A row of 0 or more is selected as well and the
// scroll position restored; a negative row leaves both alone.
void FileBrowserComponent_Searchable::setDirectoryList (std::shared_ptr<DirectoryList_Searchable> list, int row,
                                                        juce::Point<int> viewPosition)
{
    // Taken before the move, which leaves list empty.
    const auto folder = list->getDirectory();
    listBox->setDirectoryList (std::move (list));
    rootFolder = juce::File();
    setRoot (folder);
    if (row >= 0)
    {
        // Selects without scrolling to the row, since the next line sets the scroll position
        // itself.
        listBox->selectRow (row, true, false);
        listBox->getViewport()->setViewPosition (viewPosition);
    }
}

// Brings back a saved list with its view; state.directoryList must not be null. The scroll
// position is applied last, so that it holds whatever setRoot does to the list.
void FileBrowserComponent_Searchable::restoreListState (const FileListBox_Searchable::ListState& state)
{
    listBox->restoreState (state);
    const auto position = state.viewPosition;
    rootFolder = juce::File();
    setRoot (state.directoryList->getDirectory());
    listBox->getViewport()->setViewPosition (position);
}

juce::File FileBrowserComponent_Searchable::getSelectedFile (int index) const
{
    return juce::isPositiveAndBelow (index, chosenFiles.size()) ? chosenFiles[index] : juce::File();
}

int FileBrowserComponent_Searchable::getNumSelectedFiles() const
{
    if (chosenFiles.isEmpty())
        return isSaveMode() && (flags & canSelectDirectories) != 0 ? 1 : 0;
    return chosenFiles.size();
}

juce::File FileBrowserComponent_Searchable::getPreviewFile() const
{
    // With several rows selected, the preview follows the one picked last, not the first in the
    // list: after clicking row 2 and adding row 5, row 5 is previewed.
    const int row = listBox->getLastRowSelected();
    if (row >= 0 && listBox->isRowSelected (row))
        return listBox->getDirectoryList().getFile (row);
    return getSelectedFile (0);
}

void FileBrowserComponent_Searchable::goUp()
{
    setRoot (rootFolder.getParentDirectory());
}

juce::String FileBrowserComponent_Searchable::getActionVerb() const
{
    if (isSaveMode())
        return (flags & canSelectDirectories) != 0 ? "Choose" : "Save";
    return "Open";
}

// Copies the framework's file browser colours onto the child boxes, which use colour ids of their
// own. It has to run again whenever the look and feel changes.
void FileBrowserComponent_Searchable::applyColours()
{
    pathBox.setColour (juce::ComboBox::backgroundColourId, findColour (juce::FileBrowserComponent::currentPathBoxBackgroundColourId));
    pathBox.setColour (juce::ComboBox::textColourId, findColour (juce::FileBrowserComponent::currentPathBoxTextColourId));
    pathBox.setColour (juce::ComboBox::arrowColourId, findColour (juce::FileBrowserComponent::currentPathBoxArrowColourId));
    fileNameBox.setColour (juce::TextEditor::backgroundColourId, findColour (juce::FileBrowserComponent::filenameBoxBackgroundColourId));
    fileNameBox.setColour (juce::TextEditor::textColourId, findColour (juce::FileBrowserComponent::filenameBoxTextColourId));
}

void FileBrowserComponent_Searchable::lookAndFeelChanged()
{
    applyColours();
}

bool FileBrowserComponent_Searchable::keyPressed (const juce::KeyPress& key)
{
    if (key.getModifiers().isCommandDown() && (key.getKeyCode() == 'H' || key.getKeyCode() == 'h'))
    {
        refresh();
        return true;
    }
    return false;
}

void FileBrowserComponent_Searchable::resized()
{
    AppLookAndFeel::layoutSearchableFileBrowser (*this, *listBox, previewComponent, pathBox, fileNameBox, goUpButton.get());
    if (auto* gauge = getGauge())
    {
        blankingWindow.setBounds (getLocalBounds());
        // Leaves 20 pixels on each side in a narrow browser: a width of 300 gives a gauge of 260,
        // 400 or more gives 360, and below 40 it shrinks to 0 rather than going negative.
        const int w = getWidth() < 400 ? juce::jmax (0, getWidth() - 40) : 360;
        const int h = juce::jlimit (0, 30, getHeight());
        gauge->setBounds (getLocalBounds().withSizeKeepingCentre (w, h));
    }
    listBox->getViewport()->setSingleStepSizes (0, 15);
}

void FileBrowserComponent_Searchable::updateSelectedPath()
{
    const auto text = pathBox.getText().trim().unquoted();
    if (text.isEmpty())
        return;
    // Text typed by hand matches no item and gives -1, so it is handled as a path below. A chosen
    // fixed entry such as "Music" has to be looked up, because its text is a name and not a path.
    const int index = pathBox.getSelectedItemIndex() >= 0 ? pathBox.getSelectedId() - 1 : -1;
    if (juce::isPositiveAndBelow (index, rootPaths.size()) && rootPaths[index].isNotEmpty())
    {
        setRoot (juce::File (rootPaths[index]));
        return;
    }
    if (! juce::File::isAbsolutePath (text))
        return;
    // Climbs to the nearest existing folder: if "/a/b/c" is missing but "/a" exists, "/a" is
    // opened. The top folder is its own parent, which ends the loop.
    for (juce::File f (text);; f = f.getParentDirectory())
    {
        if (f.isDirectory())
        {
            setRoot (f);
            return;
        }
        if (f.getParentDirectory() == f)
            return;
    }
}

// Handles Return in the name field. Text with a separator is resolved against the current folder:
// "sub/x.wav" enters "sub" and leaves x.wav as the only chosen file, without opening it. Text
// without one is not resolved; the first chosen file is opened instead.
void FileBrowserComponent_Searchable::changeFilename()
{
    const auto text = fileNameBox.getText();
    if (text.containsChar (juce::File::getSeparatorChar()))
    {
        const auto f = rootFolder.getChildFile (text);
        if (f.isDirectory())
        {
            setRoot (f);
            chosenFiles.clear();
            if ((flags & doNotClearFileNameOnRootChange) == 0)
                fileNameBox.setText ({}, false);
        }
        else
        {
            setRoot (f.getParentDirectory());
            chosenFiles.clear();
            chosenFiles.add (f);
            fileNameBox.setText (f.getFileName(), false);
        }
        return;
    }
    fileDoubleClicked (getSelectedFile (0));
}

void FileBrowserComponent_Searchable::sendListenerChangeMessage()
{
    if (previewComponent != nullptr)
        previewComponent->selectedFileChanged (getPreviewFile());
    listeners.call ([] (juce::FileBrowserListener& l) { l.selectionChanged(); });
}

void FileBrowserComponent_Searchable::selectionChanged()
{
    juce::StringArray names;
    chosenFiles.clear();
    for (int i = 0; i < listBox->getNumSelectedFiles(); ++i)
    {
        const auto f = listBox->getSelectedFile (i);
        chosenFiles.add (f);
        names.add (f.getRelativePathFrom (rootFolder));
    }
    // Set without notification, as onTextChange would call sendListenerChangeMessage a second
    // time. An empty selection keeps the old text but still clears chosenFiles.
    if (! names.isEmpty())
        fileNameBox.setText (names.joinIntoString (", "), false);
    sendListenerChangeMessage();
}

void FileBrowserComponent_Searchable::fileClicked (const juce::File& file, const juce::MouseEvent& e)
{
    listeners.call ([&] (juce::FileBrowserListener& l) { l.fileClicked (file, e); });
}

void FileBrowserComponent_Searchable::fileDoubleClicked (const juce::File& file)
{
    if (! file.isDirectory())
    {
        listeners.call ([&] (juce::FileBrowserListener& l) { l.fileDoubleClicked (file); });
        return;
    }
    // A folder that holds a song file acts as that song: listeners get the song file and the
    // browser stays where it is. Only other folders are entered.
    if (const auto song = SongPaths::songFileInFolder (file); song != juce::File())
    {
        listeners.call ([&] (juce::FileBrowserListener& l) { l.fileDoubleClicked (song); });
        return;
    }
    setRoot (file);
    if ((flags & canSelectDirectories) != 0 && (flags & doNotClearFileNameOnRootChange) == 0)
        fileNameBox.setText ({}, false);
}

// Matches by task name alone, so it can also accept the scan of a list that is not shown; the
// callers add their own checks.
bool FileBrowserComponent_Searchable::isScanTask (const std::shared_ptr<ProgressMonitorTask>& task) const
{
    return task != nullptr && juce::String (task->name).contains (getFilterText());
}

void FileBrowserComponent_Searchable::taskStarted (std::shared_ptr<ProgressMonitorTask> task)
{
    // Only the scan of the list shown here covers this browser (its flag is up before the job is added).
    if (isEnabled() && isScanTask (task) && ! task->isFinished() && listBox->getDirectoryList().isCaching() && shownTask == nullptr)
        showProgressGauge (task);
}

void FileBrowserComponent_Searchable::taskFinished (std::shared_ptr<ProgressMonitorTask> task)
{
    // Only the task the gauge was put up for may take it down, so another scan ending earlier
    // leaves the gauge in place.
    if (isScanTask (task) && task == shownTask)
        hideProgressGauge (task);
}

void FileBrowserComponent_Searchable::showProgressGauge (std::shared_ptr<ProgressMonitorTask> task)
{
    shownTask = task;
    // Added before the gauge is put up, because a child added later lies in front. resized runs at
    // the end because it places the gauge only while there is one.
    addAndMakeVisible (blankingWindow);
    blankingWindow.setBounds (getLocalBounds());
    ProgressMonitorSite::showProgressGauge (task);
    resized();
}

void FileBrowserComponent_Searchable::hideProgressGauge (std::shared_ptr<ProgressMonitorTask> task)
{
    // Lets taskStarted accept the next scan, as it refuses while shownTask is set.
    shownTask.reset();
    ProgressMonitorSite::hideProgressGauge (task);
    removeChildComponent (&blankingWindow);
    blankingWindow.setVisible (false);
}
