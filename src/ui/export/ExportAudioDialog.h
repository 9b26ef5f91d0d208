#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The choices of an audio export. */
struct AudioExportOptions
{
    /** Only the current loop instead of the whole song. */
    bool loopOnly = false;
    /** "flac", "ogg", "mp3" or "wav". */
    juce::String format = "flac";
    /** Index into the format's quality list; -1 picks the format's default. */
    int quality = -1;
};

/** Collects the target, format, quality and range of an audio export of the song as heard.
    Writes nothing itself. The file's extension follows the format when the format changes and
    when the path field is left (or Return is pressed), never while the user types. */
class ExportAudioDialog : public juce::Component
{
public:
    using Completion = std::function<void (int result, const juce::String& path, const AudioExportOptions& options)>;

    /** Opens the "Export Audio" window without blocking; "current loop" is offered only while the
        transport loops. The completion runs for Cancel too (result 0). */
    static void ShowDialog (const juce::String& path, const AudioExportOptions& options, Completion completion);

    ~ExportAudioDialog() override;

    /** The options as chosen: the quality is the selected index, 0 when the format has no list. */
    AudioExportOptions getOptions() const;
    /** The reason an export with these choices cannot run (MP3 without its encoder), or empty. */
    juce::String getProblem() const;

    juce::GroupComponent descriptionGroup;
    juce::TextEditor descriptionEditor;
    juce::Label saveToLabel { {}, "Save to:" };
    juce::TextEditor pathEditor;
    juce::TextButton browseButton { "..." };
    juce::Label formatLabel { {}, "Format:" };
    juce::ComboBox formatBox;
    juce::Label qualityLabel { {}, "Quality:" };
    juce::ComboBox qualityBox;
    juce::Label exportLabel { {}, "Export audio:" };
    juce::ToggleButton allToggle { "all" };
    juce::ToggleButton loopToggle { "current loop" };
    int pendingQualityIndex = -1;

    /** The MP3 encoder's availability; tests replace it. */
    static std::function<bool()> mp3EncoderAvailable;

protected:
    friend struct ExportAudioDialogTestAccess;
    ExportAudioDialog (const juce::String& path, const AudioExportOptions& options, bool loopAvailable);

private:
    void applyExtension();
    void formatChanged();

    std::unique_ptr<juce::FileChooser> chooser;
    bool mp3WithoutEncoder = false;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExportAudioDialog)
};
