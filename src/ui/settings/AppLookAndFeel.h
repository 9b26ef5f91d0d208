#pragma once

#include "model/MarkerPalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** The program's look-and-feel, installed as the default at start-up.

    Holds the embedded text faces (Roboto medium and condensed) and hands out fonts by role, turns
    the 26 theme colours (ThemeColours) into every framework widget colour and into the program's
    own colour ids (AppColourIds), keeps the marker colour palette, and draws document windows.

    Message thread only; colours and palettes are not locked.
*/
class AppLookAndFeel : public juce::LookAndFeel_V4,
                       public MarkerPalette
{
public:
    /** The program's own component colour ids, refreshed on every theme change. Marker lanes get the
        first id of their group of five and read upwards from there. */
    enum AppColourIds : int
    {
        overviewWaveform = 0x2310001,
        overviewHighlight = 0x2310002,
        overviewBackground = 0x2310003,
        loopOverlayFill = 0x2310004,
        loopRegion = 0x2310005,
        loopRegionOutline = 0x2310006,
        loopRegionAlert = 0x2310007,
        loopPointMarker = 0x2310008,
        loopRegionDark = 0x2310009,
        loopRegionText = 0x231000a,
        readingLineA = 0x231000b,
        readingLineB = 0x231000c,
        sectionLaneGroup = 0x231000e,
        chordLaneGroup = 0x2310013,
        timeSigLaneGroup = 0x2310018,
        notesLaneGroup = 0x231001d,
        timeDisplayText = 0x2310022,
        onSurfaceCopy = 0x2310023,
        surface2Copy = 0x2310024,
        errorColour = 0x2310026,
        errorTextColour = 0x2310027
    };

    AppLookAndFeel();
    ~AppLookAndFeel() override;

    //==============================================================================
    // Fonts (heights in pixels)

    /** The medium face, height 16, style "Regular". */
    static juce::Font getDefaultFont();
    juce::Font getCondensedFont (int height) const;
    juce::Font getMediumFont (int height) const;
    /** The condensed face at (int) (height * 1.3). */
    juce::Font getLargeCondensedFont (int height) const;
    /** The default sans-serif face at height * 0.9, clamped to 12..100. */
    static juce::Font getMarkerFont (int height);

    /** The embedded chord-symbol face at the given height: draws the codes formatChordSymbol
        writes (flat 168, sharp 169, repeat 163, no chord 181, Nashville degrees 185 and 217-222,
        raised extensions). Loaded once, on first use; message thread. */
    static juce::Font getChordSymbolFont (float height);
    /** The chord-symbol typeface itself (null only if the embedded data could not be read). */
    static juce::Typeface::Ptr getChordSymbolTypeface();

    /** The embedded handwritten-style face at (int) (height * 1.3333334), clamped to 12..100. */
    juce::Font getScriptFont (int height) const;

    /** Width of the text's glyph bounding box on one line, rounded up. */
    static int getTextWidth (const juce::Font& font, const juce::String& text);
    static int getMarkerTextWidth (const juce::String& text, int height);

    //==============================================================================
    // Colours

    /** Sets the 26 theme colours from an array indexed by id - 0x2340000, or the built-in defaults
        when themeColours is null, then derives the program's and the framework's colours from them. */
    void setThemeColours (const juce::Colour* themeColours);

    //==============================================================================
    // Marker palette

    /** Stores the cover-art colours as the source palette; the display palette is not touched. */
    void setMarkerPalette (const std::vector<juce::Colour>& source) override;

    /** out = the source palette with weak colours strengthened; fills the display palette with 16
        random colours first when it is empty. count is not used. */
    void generateMarkerColours (bool strongOverlay, std::vector<juce::Colour>& out, int count);

    /** The next display palette colour, cycling. Only after generateMarkerColours() filled it;
        returns the theme's "Audio Waveform" colour while it is empty. */
    juce::Colour getNextMarkerColour() override;

    /** n colours around base, pairwise at least a shrinking distance apart (std::rand, unseeded here). */
    static std::vector<juce::Colour> makeRandomColours (int count, juce::Colour base, float spread);

    const std::vector<juce::Colour>& getDisplayPalette() const { return displayPalette; }

    //==============================================================================
    // Icons and shapes built once

    const juce::Image& getSongDocumentIcon() const { return songDocumentIcon; }
    const juce::Image& getAudioFileIcon() const { return audioFileIcon; }
    const juce::Image& getVideoFileIcon() const { return videoFileIcon; }
    const juce::Path& getMarkerHeadPath() const { return markerHeadPath; }

    /** Bounds of the last drawn tempo slider thumb (read by the tempo slider's hit test). */
    juce::Rectangle<float> getTempoThumbBounds() const { return tempoThumbBounds; }
    void setTempoThumbBounds (juce::Rectangle<float> r) { tempoThumbBounds = r; }
    /** The vertical position of the last drawn tempo slider's track line, below which its scale
        lies (the slider snaps presses on the scale to steps of 0.1). */
    float getTempoScaleY() const { return tempoScaleY; }

    //==============================================================================
    // Static drawing helpers used by views

    /** A new "dwn" button showing a down chevron (owned by the caller): the drop-down buttons of
        the label chooser and the scheme editor. */
    static juce::DrawableButton* createDropDownButton();
    /** A new "clear" button showing a cross in the text-off colour (owned by the caller). */
    static juce::DrawableButton* createClearButton();
    /** The searchable browser's layout: path box and go-up button on top, the list, the preview
        strip (100 px) under it, then the file-name box when it shows. */
    static void layoutSearchableFileBrowser (juce::Component& browser, juce::Component& list, juce::Component* preview,
                                             juce::Component& pathBox, juce::Component& fileNameBox, juce::Component* goUpButton);

    /** Default font, centred-left, not editable; attaches to attachTo (left when onLeft, else above). */
    static void configureLabel (juce::Label& label, juce::Component* attachTo, bool onLeft);
    static void centreGroupTitle (juce::GroupComponent& group);
    /** Fills r with the "Surface 2" panel gradient; lengthFactor scales its vertical extent. */
    static void fillPanelGradient (juce::Graphics& g, juce::Rectangle<int> r, float lengthFactor);
    /** Fills the whole context with the control bar's vertical gradient. */
    static void drawControlBarBackground (juce::Graphics& g, int height);
    /** Appends a closed w x h tag outline with a pointed bottom. */
    static void makeMarkerHeadPath (juce::Path& path, int w, int h);

    /** A theme or program colour of the default look-and-feel (the built-in default when no
        AppLookAndFeel is installed). */
    static juce::Colour getThemeColour (int colourId);

    //==============================================================================
    // Overrides
    juce::Button* createDocumentWindowButton (int buttonType) override;
    void positionDocumentWindowButtons (juce::DocumentWindow&, int titleBarX, int titleBarY, int titleBarW, int titleBarH,
                                        juce::Button* minimiseButton, juce::Button* maximiseButton,
                                        juce::Button* closeButton, bool positionTitleBarButtonsOnLeft) override;
    void drawDocumentWindowTitleBar (juce::DocumentWindow&, juce::Graphics&, int w, int h, int titleSpaceX, int titleSpaceW,
                                     const juce::Image* icon, bool drawTitleTextOnLeft) override;
    void drawResizableWindowBorder (juce::Graphics&, int w, int h, const juce::BorderSize<int>& border,
                                    juce::ResizableWindow&) override;
    int getDefaultScrollbarWidth() override { return 8; }
    /** The thumb only, a rounded rectangle in the thumb colour, half transparent unless the mouse
        is over the bar. */
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int w, int h, bool vertical,
                        int thumbStart, int thumbSize, bool mouseOver, bool down) override;

    //==============================================================================
    // Widget drawing (AppLookAndFeelWidgets.cpp). Component names select styles: "Outlined",
    // "xOutlined", "Text", "xText", "x" and "OnDlg" for buttons; "-noUp-" in a text button's
    // name keeps its text as written instead of upper case.

    /** base overlaid with accent by the widget's state: 0.04 pressed, 0.16 hovered, 0.08 otherwise;
        disabled: grey ff808080 at 0.3. */
    static juce::Colour getStateOverlayColour (juce::Colour base, juce::Colour accent, bool enabled, bool over, bool down);
    /** A 1-pixel outline of r: "Group Title" while the component has the focus, else its combo outline colour. */
    static void drawEditorOutline (juce::Graphics&, juce::Rectangle<int> r, float corner, juce::Component&);

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    void fillTextEditorBackground (juce::Graphics&, int w, int h, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int, int, juce::TextEditor&) override {}
    void drawComboBox (juce::Graphics&, int w, int h, bool down, int buttonX, int buttonY, int buttonW, int buttonH,
                       juce::ComboBox&) override;
    int getTabButtonBestWidth (juce::TabBarButton&, int tabDepth) override;
    void drawTabButton (juce::TabBarButton&, juce::Graphics&, bool mouseOver, bool down) override;
    void drawPropertyComponentBackground (juce::Graphics&, int w, int h, juce::PropertyComponent&) override;
    void drawPropertyComponentLabel (juce::Graphics&, int w, int h, juce::PropertyComponent&) override;
    juce::Rectangle<int> getPropertyComponentContentPosition (juce::PropertyComponent&) override;

    /** A property row's name as drawn: its font (sized by the row's preferred height, so a taller
        row does not grow the text) wrapped by words into the name column of a row rowWidth wide.
        Rows that lay themselves out ask for its line count to make room for every line. */
    static juce::TextLayout layoutPropertyName (const juce::String& name, int rowWidth, int preferredHeight);
    void drawGroupComponentOutline (juce::Graphics&, int w, int h, const juce::String& text, const juce::Justification&,
                                    juce::GroupComponent&) override;

    //==============================================================================
    // Alert windows (AppLookAndFeelAlerts.cpp): the message as a text block, widened for long
    // lines, a type-coloured frame and our own icon pictures.

    /** How much wider an alert gets for its longest message line: 4 px a character beyond 55,
        at most 320. */
    static int alertExtraWidth (const juce::String& message);
    /** The frame colour of an alert of this icon type. */
    static juce::Colour alertTypeColour (juce::MessageBoxIconType, juce::Colour noIconColour);

    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message,
                                          const juce::String& button1, const juce::String& button2,
                                          const juce::String& button3, juce::MessageBoxIconType iconType,
                                          int numButtons, juce::Component* associatedComponent) override;
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea, juce::TextLayout&) override;
    int getAlertWindowButtonHeight() override { return 30; }
    juce::Font getAlertWindowTitleFont() override { return juce::Font (22.0f, juce::Font::bold); }
    juce::Font getAlertWindowMessageFont() override { return juce::Font (18.0f); }
    juce::Font getAlertWindowFont() override { return juce::Font (18.0f); }

    // Control bar drawing (AppLookAndFeelControls.cpp): the tempo slider with its scale, the
    // arrowless ComboBoxNoButton, the toolbars and their buttons and labels.

    void drawLinearSlider (juce::Graphics&, int x, int y, int w, int h, float pos, float minPos, float maxPos,
                           juce::Slider::SliderStyle, juce::Slider&) override;
    /** The tempo slider: track, value track, a tick every 0.1 with numbers, a marker-head thumb.
        Records the thumb bounds and the scale position. */
    void drawTempoSlider (juce::Graphics&, int x, int y, int w, int h, float pos, float minPos, float maxPos,
                          juce::Slider::SliderStyle, juce::Slider&);
    juce::Label* createSliderTextBox (juce::Slider&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    /** The knob: a dark well, a 270-degree track and value arc, a shaded cap with a pointer and the
        value with two decimals. The given angles are not used. */
    void drawRotarySlider (juce::Graphics&, int x, int y, int w, int h, float position, float startAngle,
                           float endAngle, juce::Slider&) override;
    void paintToolbarBackground (juce::Graphics&, int, int, juce::Toolbar&) override {}
    void paintToolbarButtonBackground (juce::Graphics&, int w, int h, bool over, bool down, juce::ToolbarItemComponent&) override;
    void paintToolbarButtonLabel (juce::Graphics&, int x, int y, int w, int h, const juce::String& text,
                                  juce::ToolbarItemComponent&) override;

    //==============================================================================
    // Menus, labels, tooltips, call-outs, progress bars, resizer bars, tabs and the file browsers
    // (AppLookAndFeelPanels.cpp).

    void drawPopupMenuBackground (juce::Graphics&, int w, int h) override;
    void drawMenuBarBackground (juce::Graphics&, int w, int h, bool mouseOverBar, juce::MenuBarComponent&) override;
    int getMenuBarItemWidth (juce::MenuBarComponent&, int itemIndex, const juce::String& itemText) override;
    void drawMenuBarItem (juce::Graphics&, int w, int h, int itemIndex, const juce::String& itemText, bool mouseOverItem,
                          bool menuOpen, bool mouseOverBar, juce::MenuBarComponent&) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;

    /** As the framework's label, but without a background fill; a label whose parent is named
        "key" keeps full alpha when disabled; the tempo box ("xxTempo") gets a rounded outline. */
    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;

    /** Bold 17, centred-left, at most 400 wide; balanced lines unless the text breaks its own. */
    static juce::TextLayout layoutTooltipText (const juce::String& text, juce::Colour colour);
    juce::Rectangle<int> getTooltipBounds (const juce::String& text, juce::Point<int> position,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int w, int h) override;

    void drawBubble (juce::Graphics&, juce::BubbleComponent&, const juce::Point<float>& tip,
                     const juce::Rectangle<float>& body) override;
    void drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics&, const juce::Path&, juce::Image& cachedShadow) override;
    void drawProgressBar (juce::Graphics&, juce::ProgressBar&, int w, int h, double progress, const juce::String& text) override;
    bool isProgressBarOpaque (juce::ProgressBar&) override { return false; }
    void drawStretchableLayoutResizerBar (juce::Graphics&, int w, int h, bool vertical, bool mouseOver, bool dragging) override;

    /** A tab's text laid out over length x depth: trimmed, centred, half the depth high when the
        tab is deeper than 24 (underlined while it holds the focus), else the default font. */
    static juce::TextLayout createTabTextLayout (const juce::TabBarButton&, float length, float depth, juce::Colour colour);

    void layoutFileBrowserComponent (juce::FileBrowserComponent&, juce::DirectoryContentsDisplayComponent*,
                                     juce::FilePreviewComponent*, juce::ComboBox* pathBox, juce::TextEditor* filenameBox,
                                     juce::Button* goUpButton) override;
    void drawFileBrowserRow (juce::Graphics&, int w, int h, const juce::File&, const juce::String& filename,
                             juce::Image* icon, const juce::String& sizeText, const juce::String& timeText,
                             bool isDirectory, bool selected, int itemIndex, juce::DirectoryContentsDisplayComponent&) override;
    /** The row of the program's own file lists: the file's kind icon first, size and date in the
        row's text colour. */
    void drawFileListRow (juce::Graphics&, int w, int h, const juce::File&, const juce::String& filename,
                          juce::Image* icon, const juce::String& sizeText, const juce::String& timeText,
                          bool isDirectory, bool selected, int itemIndex, juce::DirectoryContentsDisplayComponent&);
    /** The song document, video or audio icon by the file's extension (any letter case); an empty
        image for anything else. Folders never get the video icon. */
    juce::Image getFileKindIcon (const juce::File& file, bool isDirectory) const;

private:
    void drawBrowserRow (juce::Graphics&, int w, int h, const juce::String& filename, const juce::Image* icon,
                         const juce::String& sizeText, const juce::String& timeText, bool isDirectory, bool selected,
                         juce::DirectoryContentsDisplayComponent&, float detailFontFactor, bool detailInTextColour);
    void fillRandomPalette (bool overlay, int n);
    void setDerivedColours();
    void drawFileIcons();

    juce::Typeface::Ptr defaultTypeface, condensedTypeface, mediumTypeface, scriptTypeface;
    juce::Path markerHeadPath;
    juce::Rectangle<float> tempoThumbBounds;
    float tempoScaleY = 0.0f;
    int paletteIndex = 0;
    std::vector<juce::Colour> displayPalette, sourcePalette;
    juce::Image songDocumentIcon, audioFileIcon, videoFileIcon;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AppLookAndFeel)
};

/** The process-wide height factor of the marker lanes (1 by default). Message thread. */
void setMarkerTracksScaleFactorGlobal (float factor);
float getMarkerTracksScaleFactorGlobal();
