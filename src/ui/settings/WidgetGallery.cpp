/*
 * Builds a fixed sheet of specimen widgets with made-up values, to show how the look-and-feel
 * draws each kind. Real controls are used where they can show the wanted state by themselves. The
 * small sample classes instead call the look-and-feel's drawing functions directly, with flags for
 * states such as an open menu or a hovered bar. The constructor makes the widgets, then sets the
 * size, which runs resized() and places them; the bubble and the call-out box come last because
 * they position themselves within the sized sheet. Samples are matched to their places by creation
 * order.
 */
#include "ui/settings/WidgetGallery.h"

#include "ui/settings/AppLookAndFeel.h"
#include "ui/settings/ThemeColours.h"

namespace
{
/** A menu bar with four menus, the second one open, drawn by the look-and-feel. */
class MenuBarSample : public juce::Component
{
public:
    MenuBarSample() { setName ("menuBarSample"); }
    // The bar is never shown, but the look-and-feel receives it and may ask its size, so it is
    // kept as large as the sample.
    void resized() override { bar.setSize (getWidth(), getHeight()); }
    void paint (juce::Graphics& g) override
    {
        auto& lf = getLookAndFeel();
        lf.drawMenuBarBackground (g, getWidth(), getHeight(), false, bar);
        int x = 0, index = 0;
        for (const char* text : { "File", "Edit", "View", "Help" })
        {
            const int w = lf.getMenuBarItemWidth (bar, index, text);
            // Restores the clip and origin after each item; without it the shifts would add up
            // from one item to the next.
            juce::Graphics::ScopedSaveState state (g);
            // The clip is set before the origin moves, so it is given in the sample's coordinates,
            // starting at x.
            g.reduceClipRegion (x, 0, w, getHeight());
            g.setOrigin (x, 0);
            // The flags mean: mouse not over this item, menu open for index 1 ("Edit"), mouse over
            // the bar.
            lf.drawMenuBarItem (g, w, getHeight(), index, text, false, index == 1, true, bar);
            x += w;
            ++index;
        }
    }

private:
    juce::MenuBarComponent bar; // what the drawing calls are told about; not shown
};

/** An open popup menu: items with shortcuts, a highlighted one, a separator, a sub-menu, a ticked
    and a disabled item. */
class PopupMenuSample : public juce::Component
{
public:
    PopupMenuSample() { setName ("popupMenuSample"); }
    void paint (juce::Graphics& g) override
    {
        auto& lf = getLookAndFeel();
        lf.drawPopupMenuBackground (g, getWidth(), getHeight());
        struct Item
        {
            const char* text;
            const char* shortcut;
            // These flags are filled by position in the table below, so their order must match its
            // columns.
            bool separator, active, highlighted, ticked, subMenu;
        };
        const Item items[] = {
            { "Open...", "Ctrl+O", false, true, false, false, false },
            { "Save", "Ctrl+S", false, true, true, false, false },
            { "", "", true, true, false, false, false },
            { "Recent Files", "", false, true, false, false, true },
            { "Loop", "L", false, true, false, true, false },
            { "Export Stems...", "", false, false, false, false, false },
        };
        // Starts below a 2-pixel margin. Five items of 24 and one separator of 8 end at 2 + 128 =
        // 130, within the 170 pixels that resized() gives the sample.
        int y = 2;
        for (const auto& item : items)
        {
            const int h = item.separator ? 8 : 24;
            // The two nulls stand for no icon and no text colour of the item's own.
            lf.drawPopupMenuItem (g, { 2, y, getWidth() - 4, h }, item.separator, item.active, item.highlighted, item.ticked,
                                  item.subMenu, item.text, item.shortcut, nullptr, nullptr);
            y += h;
        }
    }
};

/** A tooltip as the tooltip window draws it, sized by the look-and-feel. */
class TooltipSample : public juce::Component
{
public:
    TooltipSample()
    {
        setName ("tooltipSample");
        // The text member is initialised before this body runs, so it can be measured here. Only
        // the size of the result is used; the large area merely leaves room for it. With no parent
        // yet, the default look-and-feel does the measuring.
        const auto size = getLookAndFeel().getTooltipBounds (text, {}, { 0, 0, 2000, 2000 });
        // resized() keeps this size, since the tooltip's entry there has none.
        setSize (size.getWidth(), size.getHeight());
    }
    void paint (juce::Graphics& g) override { getLookAndFeel().drawTooltip (g, text, getWidth(), getHeight()); }

private:
    const juce::String text { "Loop the selected bars (L)" };
};

/** Resizer bars, vertical and horizontal, idle and hovered. */
class ResizerSample : public juce::Component
{
public:
    ResizerSample() { setName ("resizerSample"); }
    void paint (juce::Graphics& g) override
    {
        auto& lf = getLookAndFeel();
        const int h = getHeight();
        // Two vertical bars, 8 pixels wide, at x 0 and 20; the second is drawn as hovered.
        for (int i = 0; i < 2; ++i)
        {
            juce::Graphics::ScopedSaveState state (g);
            g.setOrigin (i * 20, 0);
            // The origin has already moved, so the clip starts at 0, unlike in the menu bar
            // sample.
            g.reduceClipRegion (0, 0, 8, h);
            lf.drawStretchableLayoutResizerBar (g, 8, h, true, i == 1, false);
        }
        // Two horizontal bars at y 10 and 40, the second hovered, starting at x 50 to stay clear
        // of the vertical pair.
        for (int i = 0; i < 2; ++i)
        {
            juce::Graphics::ScopedSaveState state (g);
            g.setOrigin (50, 10 + i * 30);
            g.reduceClipRegion (0, 0, getWidth() - 50, 8);
            lf.drawStretchableLayoutResizerBar (g, getWidth() - 50, 8, false, i == 1, false);
        }
    }
};

/** Rows of the framework's file browser and of the program's own file lists. */
class FileRowsSample : public juce::Component
{
public:
    FileRowsSample() { setName ("fileRowsSample"); }
    void paint (juce::Graphics& g) override
    {
        // Null when another look-and-feel is in use; the program's own rows are then drawn by the
        // framework's row function as well.
        auto* lf = dynamic_cast<AppLookAndFeel*> (&getLookAndFeel());
        // Serves only to form full paths. The files need not exist, and getChildFile creates
        // nothing.
        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
        struct Row
        {
            const char* name;
            bool directory, selected, ownList;
        };
        // Covers folders and files, plain and selected, in both row styles; the last flag picks
        // the program's own style.
        const Row rows[] = {
            { "Songs", true, false, false },         { "Take 1.wav", false, true, false },
            { "notes.txt", false, false, false },    { "Blue Moon.lvsong", true, false, true },
            { "Take 2.flac", false, false, true },   { "Rehearsal.mp4", false, true, true },
        };
        const int rowH = 24;
        int y = 0;
        for (const auto& row : rows)
        {
            juce::Graphics::ScopedSaveState state (g);
            g.setOrigin (0, y);
            g.reduceClipRegion (0, 0, getWidth(), rowH);
            const auto file = folder.getChildFile (row.name);
            // Fixed texts keep the sheet the same on every run. Folders show no size.
            const juce::String size (row.directory ? "" : "4.2 MB"), date ("16 Dec 2026 10:30");
            if (row.ownList && lf != nullptr)
                lf->drawFileListRow (g, getWidth(), rowH, file, row.name, nullptr, size, date, row.directory, row.selected, 0, list);
            else
                getLookAndFeel().drawFileBrowserRow (g, getWidth(), rowH, file, row.name, nullptr, size, date, row.directory,
                                                     row.selected, 0, list);
            // Six rows of 24 fill exactly the 144 pixels that resized() gives this sample.
            y += rowH;
        }
    }

private:
    // Declaration order matters: contents refers to the thread and list refers to contents, so
    // each must be built after, and destroyed before, the one it uses.
    juce::TimeSliceThread thread { "gallery file list" }; // never started: the list reads no folder
    juce::DirectoryContentsList contents { nullptr, thread };
    juce::FileListComponent list { contents }; // what the drawing calls are told about; not shown
};

/** A line in the handwritten script face. */
class ScriptSample : public juce::Component
{
public:
    ScriptSample() { setName ("scriptSample"); }
    void paint (juce::Graphics& g) override
    {
        auto* lf = dynamic_cast<AppLookAndFeel*> (&getLookAndFeel());
        // Without an AppLookAndFeel there is no script face to ask for, so an ordinary font stands
        // in.
        g.setFont (lf != nullptr ? lf->getScriptFont (20) : juce::Font (26.0f));
        g.setColour (AppLookAndFeel::getThemeColour (ThemeColours::onSurface));
        g.drawText ("Verse 1: softly, with feeling", getLocalBounds(), juce::Justification::centredLeft, true);
    }
};

/** A progress bar's busy stripes (a bar on the sheet shows them only once its timer ran). */
class BusyBarSample : public juce::Component
{
public:
    BusyBarSample() { setName ("busyBarSample"); }
    void resized() override { bar.setSize (getWidth(), getHeight()); }
    // A progress outside 0 to 1 means "busy", so -1.0 asks for the stripes instead of a filled
    // length.
    void paint (juce::Graphics& g) override { getLookAndFeel().drawProgressBar (g, bar, getWidth(), getHeight(), -1.0, {}); }

private:
    // The progress bar keeps a reference to this variable, so it must be declared before the bar
    // and outlive it.
    double value = -1.0;
    juce::ProgressBar bar { value }; // what the drawing call is told about; not shown
};

/** A bubble pointing at a spot of the sheet. */
class BubbleSample : public juce::BubbleComponent
{
public:
    BubbleSample() { setName ("bubbleSample"); }
    // The bubble works out its own bounds from this size, which is why resized() does not place
    // it.
    void getContentSize (int& w, int& h) override
    {
        w = 150;
        h = 28;
    }
    void paintContent (juce::Graphics& g, int w, int h) override
    {
        g.setColour (AppLookAndFeel::getThemeColour (ThemeColours::onTooltip));
        g.setFont (15.0f);
        g.drawText ("Bubble message", 0, 0, w, h, juce::Justification::centred, true);
    }
};
} // namespace

WidgetGallery::WidgetGallery()
{
    setName ("WidgetGallery");
    // An opaque component promises to cover its whole area, so paint() must go on filling all of
    // it.
    setOpaque (true);

    // The range goes in before the value, here and below, because a slider constrains a new value
    // to its current range.
    knob.setRange (0.0, 10.0, 0.1);
    knob.setValue (6.5, juce::dontSendNotification);
    linear.setRange (0.0, 100.0, 1.0);
    linear.setValue (40.0, juce::dontSendNotification);
    bar.setRange (0.0, 1.0);
    bar.setValue (0.3, juce::dontSendNotification);
    vertical.setRange (-60.0, 6.0, 0.1);
    vertical.setValue (-12.0, juce::dontSendNotification);
    fader.setValue (0.7, juce::dontSendNotification);
    // The element type is spelled out because pointers to different classes would not let the
    // compiler deduce one.
    for (auto* c : std::initializer_list<juce::Component*> { &tempo, &knob, &linear, &bar, &vertical, &fader })
        addAndMakeVisible (c);

    // The text-button styles the look-and-feel picks by component name.
    for (const char* style : { "Text", "xText", "Outlined", "xOutlined", "OnDlg" })
    {
        auto* b = buttons.add (new juce::TextButton (juce::String (style) + " button"));
        // The constructor used its argument as both text and name. This changes the name alone, so
        // the button still reads "Text button" while the look-and-feel sees "Text".
        b->setName (style);
        addAndMakeVisible (b);
    }
    auto* toggled = buttons.add (new juce::TextButton ("Toggled"));
    // Reuses an existing style name, so the toggled state can be compared with the plain button of
    // that style.
    toggled->setName ("Text");
    toggled->setClickingTogglesState (true);
    toggled->setToggleState (true, juce::dontSendNotification);
    addAndMakeVisible (toggled);
    auto* disabled = buttons.add (new juce::TextButton ("Disabled"));
    disabled->setName ("Outlined");
    disabled->setEnabled (false);
    addAndMakeVisible (disabled);

    toggleOn.setToggleState (true, juce::dontSendNotification);
    // The cast gives both elements the same pointer type, which a braced list in a range-for
    // needs.
    for (auto* box : { &combo, static_cast<juce::ComboBox*> (&comboNoButton) })
    {
        // Ids count from 1, because a combo box uses 0 for "nothing selected". Id 3 is therefore
        // "Beat".
        box->addItemList ({ "None", "Bar", "Beat", "1/8" }, 1);
        box->setSelectedId (3, juce::dontSendNotification);
    }
    editor.setText ("Typed text", false);
    for (auto* c : std::initializer_list<juce::Component*> { &toggleOn, &toggleOff, &combo, &comboNoButton, &editor, &label, &group })
        addAndMakeVisible (c);

    // The final false leaves the pages to tabPages rather than the tab component, so the
    // destructor has to clear the tabs.
    for (const char* name : { "Tools", "Mixer/Stems", "Analyzers" })
        tabs.addTab (name, juce::Colours::transparentBlack, tabPages.add (new juce::Component()), false);
    addAndMakeVisible (tabs);
    addAndMakeVisible (progress);
    scrollBar.setRangeLimits (0.0, 100.0);
    // The arguments are start and size: the thumb covers 30 to 55 of 0 to 100. The limits are set
    // first because the range is held within them.
    scrollBar.setCurrentRange (30.0, 25.0);
    addAndMakeVisible (scrollBar);
    verticalScrollBar.setRangeLimits (0.0, 100.0);
    verticalScrollBar.setCurrentRange (50.0, 30.0);
    addAndMakeVisible (verticalScrollBar);
    textProgress.setTextToDisplay ("1:23 left");
    addAndMakeVisible (textProgress);

    // The tempo slider's text box, as the look-and-feel makes it.
    tempoBox.setComponentID ("xxTempo");
    tempoBox.setJustificationType (juce::Justification::centred);
    // The colour is copied into the label here, so a later theme change does not reach it.
    tempoBox.setColour (juce::Label::outlineColourId, getLookAndFeel().findColour (juce::Slider::thumbColourId));
    addAndMakeVisible (tempoBox);
    clearButton.reset (AppLookAndFeel::createClearButton());
    addAndMakeVisible (*clearButton);

    // The order must match the places table in resized(), which pairs samples with positions by
    // index. A new sample needs its entry at the same index.
    for (auto* sample : std::initializer_list<juce::Component*> { new MenuBarSample(), new PopupMenuSample(), new TooltipSample(),
                                                                  new ResizerSample(), new FileRowsSample(), new ScriptSample(),
                                                                  new BusyBarSample() })
        addAndMakeVisible (samples.add (sample));
    // Calls resized() at once, so everything it places has to exist by now. The bubble and the
    // call-out box below need the sheet's final size.
    setSize (1280, 800);

    auto* bubble = new BubbleSample();
    // Added last, at index 7, past the seven entries of the places table, so resized() leaves it
    // alone. It stays hidden until it has been positioned.
    addChildComponent (samples.add (bubble));
    bubble->setAllowedPlacement (juce::BubbleComponent::below);
    // Points at a 20 by 10 spot of the sheet, 5 pixels away, with an arrow 10 long.
    bubble->setPosition (juce::Rectangle<int> (1090, 505, 20, 10), 5, 10);
    bubble->setVisible (true);

    // A call-out box pointing at a spot of the sheet, with a short text inside.
    auto content = std::make_unique<juce::Label> ("callOutText", "Call-out box");
    content->setJustificationType (juce::Justification::centred);
    content->setColour (juce::Label::textColourId, AppLookAndFeel::getThemeColour (ThemeColours::onTooltip));
    // The call-out box takes its size from its content, so this must be set before the box is
    // made.
    content->setSize (160, 50);
    // The box only refers to its content and does not own it; this member keeps the label alive
    // for as long as the box exists.
    callOutContent = std::move (content);
    // Passing the gallery as parent makes the box a child of the sheet instead of a desktop
    // window, and the target area is in the sheet's coordinates.
    callOut = std::make_unique<juce::CallOutBox> (*callOutContent, juce::Rectangle<int> (1020, 640, 20, 20), this);
}

WidgetGallery::~WidgetGallery()
{
    // The box refers to callOutContent, so it goes first, whatever order the members are declared
    // in.
    callOut.reset();
    // Detaches the pages while tabPages still holds them.
    tabs.clearTabs();
}

void WidgetGallery::paint (juce::Graphics& g)
{
    g.fillAll (AppLookAndFeel::getThemeColour (ThemeColours::surface0));
}

void WidgetGallery::resized()
{
    // Three columns of cells; each widget sits in a cell of its own.
    tempo.setBounds (20, 20, 400, 60);
    knob.setBounds (20, 100, 120, 140);
    vertical.setBounds (160, 100, 60, 200);
    fader.setBounds (240, 100, 40, 200);
    linear.setBounds (20, 320, 400, 30);
    bar.setBounds (20, 370, 400, 24);

    // Buttons stack 40 pixels apart. Seven of them bring y from 20 to 300, so the toggles land at
    // 300 and 334 and move down if a button is added.
    int y = 20;
    for (auto* b : buttons)
    {
        b->setBounds (460, y, 160, 28);
        y += 40;
    }
    toggleOn.setBounds (460, y, 160, 24);
    toggleOff.setBounds (460, y + 34, 160, 24);

    combo.setBounds (680, 20, 200, 26);
    comboNoButton.setBounds (680, 60, 200, 26);
    editor.setBounds (680, 100, 200, 26);
    label.setBounds (680, 140, 200, 26);
    group.setBounds (680, 180, 260, 150);
    progress.setBounds (680, 350, 260, 24);
    scrollBar.setBounds (680, 390, 260, 12);
    tabs.setBounds (960, 20, 300, 200);

    textProgress.setBounds (960, 280, 260, 24);
    verticalScrollBar.setBounds (1250, 240, 12, 160);
    tempoBox.setBounds (960, 320, 90, 30);
    if (clearButton != nullptr)
        clearButton->setBounds (1070, 322, 26, 26);

    // The drawn samples, in the order they were made.
    const juce::Rectangle<int> places[] = {
        { 20, 430, 420, 24 },   // menu bar
        { 20, 470, 220, 170 },  // popup menu
        { 260, 470, 0, 0 },     // tooltip (keeps its own size)
        { 960, 370, 260, 80 },  // resizer bars
        { 460, 430, 480, 144 }, // file rows
        { 20, 690, 420, 40 },   // script text
        { 960, 240, 260, 24 },  // busy progress bar
    };
    // Stops at the shorter of the two lists, so samples without a place, such as the bubble, are
    // skipped.
    for (int i = 0; i < juce::jmin (samples.size(), (int) std::size (places)); ++i)
    {
        auto r = places[i];
        // The tooltip's entry is 0 by 0: it keeps the position 260, 470 and takes the size its
        // constructor measured. Later layouts read that same size back, so it does not drift.
        if (r.isEmpty())
            r.setSize (samples[i]->getWidth(), samples[i]->getHeight());
        samples[i]->setBounds (r);
    }
}
