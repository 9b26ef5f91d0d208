#pragma once

#include "model/MusicXmlWriter.h"
#include "ui/browser/ExtListbox.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

/** What a note track becomes in the MusicXML file. */
struct MusicXmlExportPartInfo
{
    juce::String instrumentName;
    /** Identifies the source note track; never dereferenced here. */
    const void* trackHandle = nullptr;
    /** 0 treble staff, 1 bass staff, 2 grand staff, 3 drum staff. */
    int staffLayout = 0;
    int transposeOctaves = 0;
    /** The row's position when read back from the list. */
    int order = 99;
    bool drumTrack = false;
};

/** One row of the export dialog's track list. */
struct MusicXmlExportTrackInfo
{
    juce::String displayName;
    MusicXmlExportPartInfo part;
    bool selected = true;
};

/** Lets only digits through, and a leading minus sign while the whole text is being replaced (or
    the field is empty) and the minimum is negative. */
class NumericTextFilter : public juce::TextEditor::InputFilter
{
public:
    NumericTextFilter (int minimum, int maximum);
    juce::String filterNewText (juce::TextEditor&, const juce::String& newInput) override;

    const int minimum, maximum;

private:
    const juce::String digits { "1234567890" }, signedDigits { "-1234567890" };
};

/** The track list's rows: one "musicXmlExportRow" child of the items tree per note track. */
class MusicXmlExportDialogListData : public ExtListboxContentData
{
public:
    explicit MusicXmlExportDialogListData (const std::vector<MusicXmlExportTrackInfo>& tracks);
    ~MusicXmlExportDialogListData() override;

    juce::var getListType() override { return "musicXmlExportTracks"; }
    ExtListboxItem* createItemComponent (int row, ExtListbox& owner) override;
    ExtListboxItem* updateItemComponent (ExtListboxItem& existing, int row, bool selected) override;
    void paintRow (int, juce::Graphics&, juce::Rectangle<int>, ExtListboxItem&) override {}

    /** The rows in their shown order (rows whose track is unknown are left out). */
    std::vector<MusicXmlExportTrackInfo> getTracks() const;
    /** The parts of the checked rows, in order. */
    std::vector<MusicXmlExportPartInfo> getSelectedParts() const;

    std::map<juce::String, const void*> trackHandleByUid;
};

/** The columns of a row or of the headings: handle, use, name, staff layout, transposition. */
struct MusicXmlExportColumns
{
    juce::Rectangle<int> handle, use, name, staffLayout, transpose;
    static MusicXmlExportColumns of (juce::Rectangle<int> area);
};

class DragHandleComponent;
class ForwardingToggleButton;
class ForwardingLabel;
class ForwardingComboBox;
class ForwardingTextEditor;

/** One track row: drag handle, use check box, name, staff layout and octave transposition, each
    written straight into the row's tree. */
class MusicXmlExportRowItem : public ExtListboxItem
{
public:
    MusicXmlExportRowItem (ExtListbox& owner, MusicXmlExportDialogListData& data, int row);
    ~MusicXmlExportRowItem() override;

    /** Binds the row to child `row` of the items tree and fills the controls from it. */
    void refresh (int row);
    void resized() override;

    // The controls as their framework classes (the forwarding classes are private to the dialog).
    juce::ToggleButton& getUseToggle() const;
    juce::ComboBox& getStaffLayoutBox() const;
    juce::TextEditor& getTransposeEditor() const;

    MusicXmlExportDialogListData& listData;
    juce::ValueTree rowTree;
    bool updating = false;
    std::unique_ptr<DragHandleComponent> dragHandle;
    std::unique_ptr<ForwardingToggleButton> useToggle;
    std::unique_ptr<ForwardingLabel> nameLabel;
    std::unique_ptr<ForwardingComboBox> staffLayoutBox;
    std::unique_ptr<ForwardingTextEditor> transposeEditor;

private:
    void updateTransposeState();
    void showStoredTranspose();
};

/** Collects the options of a MusicXML export: file, loop limit, chord names, snap resolution and
    the note tracks' order, staff layout and transposition. Writes nothing itself. */
class MusicXmlExportDialog : public juce::Component
{
public:
    /** result 1 for Export, 0 for Cancel or a closed window; then the file path and every option. */
    using Completion = std::function<void (int result, const juce::String& path,
                                           const std::vector<MusicXmlExportTrackInfo>& tracks, bool limitToLoopRegion,
                                           bool outputChordNames, MusicXmlSnapResolution snap)>;

    /** Opens the dialog window "Export Song as MusicXML" without blocking. */
    static void ShowDialog (const juce::String& path, const std::vector<MusicXmlExportTrackInfo>& tracks,
                            bool loopRegionAvailable, bool limitToLoopRegion, bool outputChordNames,
                            MusicXmlSnapResolution snap, Completion completion);

    MusicXmlExportDialog (const juce::String& path, const std::vector<MusicXmlExportTrackInfo>& tracks,
                          bool loopRegionAvailable, bool limitToLoopRegion, bool outputChordNames,
                          MusicXmlSnapResolution snap);
    ~MusicXmlExportDialog() override;

    /** An absolute path: "/" or "\" first, or a drive letter and colon. */
    static bool isValidFilename (const juce::String& text);
    /** The check of the Export button: false (after a warning box) for a name that is not valid. */
    bool isFilenameValid() const;
    std::vector<MusicXmlExportTrackInfo> getTracks() const;
    std::vector<MusicXmlExportPartInfo> getSelectedParts() const;
    MusicXmlSnapResolution getSnapResolution() const;

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::GroupComponent descriptionGroup;
    juce::Label saveToLabel { {}, "Save to:" };
    juce::TextEditor filenameEditor;
    juce::TextButton browseButton { "..." };
    juce::ToggleButton limitToLoopToggle { "Limit to active Loop Region" };
    juce::ToggleButton chordNamesToggle { "Output chord names" };
    juce::Label snapLabel { {}, "Snap notes to:" };
    juce::ComboBox snapBox;
    juce::TextEditor descriptionEditor;
    juce::Label handleHeading, useHeading { {}, "Use" }, trackHeading { {}, "Track" },
        staffLayoutHeading { {}, "Staff Layout" }, transposeHeading { {}, "Transpose (octaves)" };
    std::unique_ptr<MusicXmlExportDialogListData> listData;
    std::unique_ptr<ExtListboxDraggable> trackList;

private:
    std::unique_ptr<juce::FileChooser> chooser;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MusicXmlExportDialog)
};
