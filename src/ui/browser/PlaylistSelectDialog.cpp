/*
 * Lists the playlist files found below a folder in a modal window and hands the chosen path to a
 * callback. The constructor scans and sorts the files once; from then on the list box asks
 * refreshComponentForRow for its row components, which are reused, and each row shows the playlist
 * the data model gives for its file. Clicks pass through the rows to the list box and record a
 * file, which DialogEnd reads when the modal state ends. show returns at once, so work that needs
 * the choice belongs in the callback.
 */
#include "ui/browser/PlaylistSelectDialog.h"

#include "app/DataModelStore.h"
#include "model/practice/PlaylistsDataModel.h"
#include "ui/DialogPanelWithOkClose.h"
#include "ui/browser/PlaylistHeader.h"
#include "ui/settings/ThemeColours.h"

namespace
{
/** One row: the playlist's header without cover colours, on the row's selection colour. */
class PlaylistRow : public juce::Component
{
public:
    PlaylistRow() : header (false)
    {
        header.coverMargin = 4;
        header.setColours (findColour (ThemeColours::surface2));
        // Set after setColours so that this value stands: the selection colour is painted by the
        // row behind the header and has to show through.
        header.colours.background = juce::Colours::transparentBlack;
        header.setInterceptsMouseClicks (false, false);
        addAndMakeVisible (header);
        // Neither the header nor the row takes the mouse, so clicks reach the list box, which
        // turns them into listBoxItemClicked and listBoxItemDoubleClicked.
        setInterceptsMouseClicks (false, false);
    }

    // Called again for each refresh of a reused row, so the header gets the playlist only when it
    // differs from the one it holds. The name is drawn only for a null playlist, as "<bad
    // playlist>" with the file name behind it.
    void update (std::shared_ptr<Playlist> playlist, const juce::File& f, bool isSelected)
    {
        file = f;
        selected = isSelected;
        name = playlist != nullptr ? playlist->getName() : juce::String ("<bad playlist>");
        if (header.getPlaylist() != playlist)
            header.setPlaylist (playlist);
        repaint();
    }

    void paint (juce::Graphics& g) override
    {
        const auto highlight = findColour (ThemeColours::controlPrimary);
        if (selected)
            g.fillAll (highlight.withAlpha (0.5f));
        // A component paints before its children, so these colours are in place when the header
        // paints, and looking them up here lets them follow a change of theme.
        header.colours.primaryText = findColour (ThemeColours::onSurface);
        header.colours.extraText = header.colours.primaryText.withAlpha (0.6f);
        if (! selected)
        {
            g.setColour (findColour (ThemeColours::surface1));
            g.fillRect (0, getHeight() - 1, getWidth(), 1);
        }
        if (header.getPlaylist() == nullptr)
        {
            g.setColour (findColour (ThemeColours::onSurface));
            g.drawText (name + "  (" + file.getFileName() + ")", getLocalBounds().reduced (6, 0), juce::Justification::centredLeft, true);
        }
    }

    void resized() override { header.setBounds (getLocalBounds()); }

    PlaylistHeader header;
    juce::File file;
    juce::String name;
    bool selected = false;
};

struct DialogEnd : juce::ModalComponentManager::Callback
{
    DialogEnd (PlaylistSelectDialog::Callback c, juce::Component::SafePointer<PlaylistSelectDialog> d) : callback (std::move (c)), dialog (d) {}
    // The path is handed over whatever the result is, so a callback has to test for 1 before it
    // uses the path. It is empty when the dialog is already gone.
    void modalStateFinished (int result) override
    {
        if (callback)
            callback (result, dialog != nullptr ? dialog->getSelectedFile().getFullPathName() : juce::String());
    }
    PlaylistSelectDialog::Callback callback;
    juce::Component::SafePointer<PlaylistSelectDialog> dialog;
};
} // namespace

PlaylistSelectDialog::PlaylistSelectDialog (const juce::File& folder)
{
    // May be null; the rows then have no playlist to show and fall back to the file name.
    model = DataModelStore::TryGet<PlaylistsDataModel>();
    // Sub-folders and linked folders are searched too, with noCycles so that a link back to a
    // parent folder cannot make the scan endless.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*.lvpl", juce::File::findFiles,
                                                            juce::File::FollowSymlinks::noCycles))
        files.push_back (entry.getFile());
    // Ordered by the path below the folder, with numbers compared as numbers: "Set 2" comes before
    // "Set 10".
    std::sort (files.begin(), files.end(), [&folder] (const juce::File& a, const juce::File& b)
               { return a.getRelativePathFrom (folder).compareNatural (b.getRelativePathFrom (folder)) < 0; });

    list.setModel (this);
    list.setRowHeight (60);
    addAndMakeVisible (list);
    if (! files.empty())
        list.selectRow (0);
}

PlaylistSelectDialog::~PlaylistSelectDialog()
{
    // The list holds a plain pointer to this object as its model, so it is cleared before the
    // members are destroyed.
    list.setModel (nullptr);
}

// The list box hands over a component to reuse, or null. Ownership comes with it: it must be
// returned or deleted, and deleting null does nothing.
juce::Component* PlaylistSelectDialog::refreshComponentForRow (int row, bool selected, juce::Component* existing)
{
    auto* rowComponent = dynamic_cast<PlaylistRow*> (existing);
    if (rowComponent == nullptr)
    {
        delete existing;
        rowComponent = new PlaylistRow();
    }
    // The list box can ask for rows past the end to fill its visible area. Such a row is emptied
    // and hidden but returned, so it can be reused later.
    if (row < 0 || row >= (int) files.size())
    {
        rowComponent->update (nullptr, {}, false);
        rowComponent->setVisible (false);
        return rowComponent;
    }
    rowComponent->setVisible (true);
    const auto& f = files[(size_t) row];
    rowComponent->update (model != nullptr ? model->getPlaylist (f) : nullptr, f, selected);
    return rowComponent;
}

void PlaylistSelectDialog::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    if (row >= 0 && row < (int) files.size())
        selectedFile = files[(size_t) row];
}

void PlaylistSelectDialog::listBoxItemDoubleClicked (int row, const juce::MouseEvent& e)
{
    // The file is recorded before OK is triggered, so that DialogEnd finds it. Without the panel
    // as direct parent the double-click only selects.
    listBoxItemClicked (row, e);
    if (auto* panel = dynamic_cast<DialogPanelWithOkClose*> (getParentComponent()))
        panel->getOkButton().triggerClick();
}

void PlaylistSelectDialog::show (const juce::String& title, const juce::File& folder, Callback callback)
{
    auto* dialog = new PlaylistSelectDialog (folder);
    dialog->setSize (400, 500);
    auto* panel = new DialogPanelWithOkClose (dialog, 10, juce::Colour (0xff000000), true, true);

    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (panel);
    options.dialogTitle = title;
    options.componentToCentreAround = juce::TopLevelWindow::getActiveTopLevelWindow();
    options.dialogBackgroundColour = panel->findColour (juce::ResizableWindow::backgroundColourId);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = false;
    auto* window = options.create();
    window->enterModalState (true, new DialogEnd (std::move (callback), dialog), true);
}
