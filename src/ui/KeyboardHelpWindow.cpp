/*
 * Draws a keyboard from a fixed table of keys, marks the keys that carry a command, and swaps that
 * picture for a shortcut list in the same place. Drawing and hit testing share one layout
 * function, so a point finds the key drawn there as long as both are given the same size. Labels
 * are collected from the command manager afresh for each redraw and each tooltip. The list's
 * visibility is the only record of which view is showing.
 */
#include "ui/KeyboardHelpWindow.h"

#include <map>

#include "ui/settings/ThemeColours.h"

namespace
{
const juce::Colour kTitleOrange (255, 143, 19);
const char* const kShowListText = "show all shortcuts";
const char* const kShowMapText = "show keyboard map";

// One key of the picture. An empty caption makes a filler that takes up width but is neither drawn
// nor found by a point.
struct Key
{
    const char* caption;
    int code;     // juce key code; 0 for keys no command uses
    float width;  // in key units
};

using Row = std::vector<Key>;

const std::vector<Row>& keyboardRows()
{
    using K = juce::KeyPress;
    // Static because KeyBox keeps pointers to these keys after layoutKeys() has returned. The
    // widths also line the arrows up: Up and Down both start 14 units from the left, so changing a
    // width before them in either row pulls them apart.
    static const std::vector<Row> rows {
        { { "Esc", K::escapeKey, 1 }, { "F1", K::F1Key, 1 }, { "F2", K::F2Key, 1 }, { "F3", K::F3Key, 1 }, { "F4", K::F4Key, 1 },
          { "F5", K::F5Key, 1 }, { "F6", K::F6Key, 1 }, { "F7", K::F7Key, 1 }, { "F8", K::F8Key, 1 }, { "F9", K::F9Key, 1 },
          { "F10", K::F10Key, 1 }, { "F11", K::F11Key, 1 }, { "F12", K::F12Key, 1 }, { "Del", K::deleteKey, 1.5f },
          { "Home", K::homeKey, 1.25f }, { "End", K::endKey, 1.25f } },
        { { "`", '`', 1 }, { "1", '1', 1 }, { "2", '2', 1 }, { "3", '3', 1 }, { "4", '4', 1 }, { "5", '5', 1 }, { "6", '6', 1 },
          { "7", '7', 1 }, { "8", '8', 1 }, { "9", '9', 1 }, { "0", '0', 1 }, { "-", '-', 1 }, { "=", '=', 1 },
          { "Backspace", K::backspaceKey, 2 }, { "PgUp", K::pageUpKey, 2 } },
        { { "Tab", K::tabKey, 1.5f }, { "Q", 'Q', 1 }, { "W", 'W', 1 }, { "E", 'E', 1 }, { "R", 'R', 1 }, { "T", 'T', 1 },
          { "Y", 'Y', 1 }, { "U", 'U', 1 }, { "I", 'I', 1 }, { "O", 'O', 1 }, { "P", 'P', 1 }, { "[", '[', 1 }, { "]", ']', 1 },
          { "\\", '\\', 1.5f }, { "PgDn", K::pageDownKey, 2 } },
        { { "Caps", 0, 1.75f }, { "A", 'A', 1 }, { "S", 'S', 1 }, { "D", 'D', 1 }, { "F", 'F', 1 }, { "G", 'G', 1 }, { "H", 'H', 1 },
          { "J", 'J', 1 }, { "K", 'K', 1 }, { "L", 'L', 1 }, { ";", ';', 1 }, { "'", '\'', 1 }, { "Enter", K::returnKey, 2.25f },
          { "", 0, 2 } },
        { { "Shift", 0, 2.25f }, { "Z", 'Z', 1 }, { "X", 'X', 1 }, { "C", 'C', 1 }, { "V", 'V', 1 }, { "B", 'B', 1 }, { "N", 'N', 1 },
          { "M", 'M', 1 }, { ",", ',', 1 }, { ".", '.', 1 }, { "/", '/', 1 }, { "Shift", 0, 1.75f }, { "Up", K::upKey, 1 },
          { "", 0, 2 } },
        { { "Ctrl", 0, 1.5f }, { "Alt", 0, 1.5f }, { "Space", K::spaceKey, 7 }, { "Alt", 0, 1.5f }, { "Ctrl", 0, 1.5f },
          { "Left", K::leftKey, 1 }, { "Down", K::downKey, 1 }, { "Right", K::rightKey, 1 }, { "", 0, 2 } },
    };
    return rows;
}

void scaleLinkFont (juce::HyperlinkButton& link)
{
    // The link is 30 pixels high in this window, which gives a font of 22; below a height of 18
    // the font stays at 10. The false stops the button from choosing a font size to match its own
    // height.
    link.setFont (juce::Font ((float) juce::jmax (10, link.getHeight() - 8)), false, juce::Justification::centred);
}

struct KeyBox
{
    juce::Rectangle<float> box;
    const Key* key;
};

/** Where each key of the map lies when it is drawn at width x height. */
std::vector<KeyBox> layoutKeys (int width, int height)
{
    const auto& rows = keyboardRows();
    float maxUnits = 0;
    for (const auto& row : rows)
    {
        float units = 0;
        for (const auto& k : row)
            units += k.width;
        maxUnits = juce::jmax (maxUnits, units);
    }

    // The widest row sets the scale for all of them. That is the last one, 18 units with its
    // filler, while the others add up to 17. A picture 790 pixels wide therefore has units of
    // about 43.9 pixels and gaps of about 2.6.
    const float unit = (float) width / maxUnits;
    const float rowH = (float) height / (float) rows.size();
    const float gap = juce::jmax (2.0f, unit * 0.06f);
    std::vector<KeyBox> boxes;
    for (size_t r = 0; r < rows.size(); ++r)
    {
        float x = 0;
        for (const auto& k : rows[r])
        {
            // Half the gap comes off each side, so neighbouring keys end up a whole gap apart.
            const auto box = juce::Rectangle<float> (x, (float) r * rowH, k.width * unit, rowH).reduced (gap * 0.5f);
            // Advances for fillers too, so that keys after one would keep their place.
            x += k.width * unit;
            if (juce::String (k.caption).isNotEmpty())
                boxes.push_back ({ box, &k });
        }
    }
    return boxes;
}
}

/** The keyboard picture; its tooltip names the command of the key under the mouse. */
class KeyboardHelpWindow::KeyMapImage : public juce::ImageComponent
{
public:
    explicit KeyMapImage (KeyboardHelpWindow& o) : owner (o) {}
    juce::String getTooltip() override
    {
        // The mouse position is relative to the picture; adding the picture's position gives the
        // window content's coordinates, which getKeyTooltipAt() expects.
        return owner.getKeyTooltipAt (getMouseXYRelative() + getPosition());
    }

private:
    KeyboardHelpWindow& owner;
};

KeyboardHelpWindow::KeyboardHelpWindow (juce::ApplicationCommandManager* manager)
    : commandManager (manager), image (std::make_unique<KeyMapImage> (*this)), link (kShowListText, juce::URL()),
      shortcuts (manager)
{
    title.setText ("Keyboard Map", juce::dontSendNotification);
    title.setFont (juce::Font (55.0f, juce::Font::bold));
    title.setColour (juce::Label::textColourId, kTitleOrange);
    title.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (title);
    addAndMakeVisible (*image);
    addAndMakeVisible (link);
    // Added without being made visible, so the keyboard map is what shows first.
    addChildComponent (shortcuts);
    link.onClick = [this] { showShortcutList (! isShowingShortcutList()); };
    // Last, because it calls resized(), which lays out the children and draws the first picture.
    setSize (830, 470);
}

KeyboardHelpWindow::~KeyboardHelpWindow() = default;

FloatingToolWindow* KeyboardHelpWindow::show (FloatingToolWindow::OwnerSlot& slot, juce::ApplicationCommandManager* manager)
{
    // An open window is reused as it is: no new content is made, and manager is not looked at.
    if (auto* existing = slot.get())
    {
        existing->toFront (true);
        return existing;
    }
    // The window puts itself into the slot.
    new FloatingToolWindow (windowOptions (slot, manager));
    return slot.get();
}

FloatingToolWindow::Options KeyboardHelpWindow::windowOptions (FloatingToolWindow::OwnerSlot& slot,
                                                               juce::ApplicationCommandManager* manager)
{
    // Each call creates a content component that has no owner until a window is built from these
    // options, so they should be used for exactly one window.
    return { .title = "Keyboard Help",
             .positionKey = "KeyHelpPos",
             .content = new KeyboardHelpWindow (manager),
             .ownerSlot = &slot,
             .width = 830,
             .height = 470,
             .minWidth = 830,
             .minHeight = 470,
             .maxWidth = 830,
             .maxHeight = 470 };
}

std::map<int, juce::String> KeyboardHelpWindow::collectKeyLabels (juce::ApplicationCommandManager& manager)
{
    std::map<int, juce::String> labels;
    auto* mappings = manager.getKeyMappings();
    if (mappings == nullptr)
        return labels;

    juce::Array<juce::CommandID> ids;
    for (const auto& category : manager.getCommandCategories())
        ids.addArray (manager.getCommandsInCategory (category));

    for (const auto id : ids)
    {
        const auto* info = manager.getCommandForID (id);
        if (info == nullptr)
            continue;
        for (const auto& key : mappings->getKeyPressesAssignedToCommand (id))
        {
            const auto mods = key.getModifiers();
            // The map shows plain key presses only: a command on Ctrl+S does not mark the S key,
            // and Shift rules a mapping out as well.
            if (mods.isCommandDown() || mods.isAltDown() || mods.isShiftDown())
                continue;
            auto code = key.getKeyCode();
            // Letters are filed in upper case to match the key table: 'q' (113) becomes 113 - 97 +
            // 65 = 81, 'Q'.
            if (code >= 'a' && code <= 'z')
                code = code - 'a' + 'A';
            // When several commands share a key, the first with a non-empty short name keeps it.
            // The lookup creates the entry, so a key whose command has an empty name is still
            // marked, just without text.
            auto& text = labels[code];
            if (text.isEmpty())
                text = info->shortName;
        }
    }
    return labels;
}

juce::Image KeyboardHelpWindow::createKeyboardMap (int width, int height, const std::map<int, juce::String>& labels,
                                                   juce::Colour keyColour, juce::Colour markedColour, juce::Colour textColour,
                                                   juce::Colour markedTextColour)
{
    // Sizes below 1 are raised to 1 here and in the layout, which keeps the image valid and the
    // scale above zero.
    juce::Image img (juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, height), true);
    juce::Graphics g (img);
    const float rowH = (float) juce::jmax (1, height) / (float) keyboardRows().size();
    for (const auto& [box, key] : layoutKeys (juce::jmax (1, width), juce::jmax (1, height)))
    {
        // Code 0 is never looked up, so Shift, Ctrl, Alt and Caps stay unmarked whatever labels
        // contains.
        const auto found = key->code != 0 ? labels.find (key->code) : labels.end();
        const bool marked = found != labels.end();
        g.setColour (marked ? markedColour : keyColour);
        g.fillRoundedRectangle (box, 4.0f);

        g.setColour (marked ? markedTextColour : textColour);
        g.setFont (juce::Font (juce::jmin (14.0f, rowH * 0.3f), juce::Font::bold));
        g.drawText (key->caption, box.reduced (4, 2), juce::Justification::topLeft, true);
        if (marked)
        {
            // Three lines and a narrower font before an ellipsis; the tooltip has the whole name.
            g.setFont (juce::Font (juce::jmin (11.0f, rowH * 0.24f)));
            // The top 30 percent of the row height is left to the caption: with rows of 55 pixels,
            // 16 pixels are trimmed off before the name is centred in the rest.
            g.drawFittedText (found->second, box.reduced (2, 2).toNearestInt().withTrimmedTop ((int) (rowH * 0.3f)),
                              juce::Justification::centred, 3, 0.7f);
        }
    }
    return img;
}

int KeyboardHelpWindow::keyCodeAt (int width, int height, juce::Point<float> point)
{
    // Boxes exclude the gaps, so a point between two keys gives 0, as does one on a filler or on a
    // key without a code.
    for (const auto& [box, key] : layoutKeys (juce::jmax (1, width), juce::jmax (1, height)))
        if (box.contains (point))
            return key->code;
    return 0;
}

juce::String KeyboardHelpWindow::getKeyTooltipAt (juce::Point<int> point) const
{
    if (commandManager == nullptr || ! image->isVisible())
        return {};
    // The picture is drawn at exactly the size of these bounds, so the same width and height must
    // go into the hit test.
    const auto r = image->getBounds();
    const int code = keyCodeAt (r.getWidth(), r.getHeight(), (point - r.getPosition()).toFloat());
    if (code == 0)
        return {};
    const auto labels = collectKeyLabels (*commandManager);
    const auto found = labels.find (code);
    return found != labels.end() ? found->second : juce::String();
}

void KeyboardHelpWindow::showShortcutList (bool shouldShowList)
{
    // Refreshed before it appears, so the list is brought up to date each time it is shown.
    if (shouldShowList)
        shortcuts.refresh();
    shortcuts.setVisible (shouldShowList);
    image->setVisible (! shouldShowList);
    link.setButtonText (shouldShowList ? kShowMapText : kShowListText);
    title.setText (shouldShowList ? "Shortcuts" : "Keyboard Map", juce::dontSendNotification);
}

void KeyboardHelpWindow::paint (juce::Graphics& g)
{
    g.fillAll (findColour (ThemeColours::surface2));
}

void KeyboardHelpWindow::resized()
{
    auto r = getLocalBounds().withTrimmedBottom (10);
    auto top = r.removeFromTop (80);
    // The 55-pixel title needs more than its 40-pixel line for the descenders.
    title.setBounds (top.withTrimmedTop (12).withHeight (62));
    link.setBounds (r.removeFromBottom (30));
    scaleLinkFont (link);
    r.removeFromBottom (20);
    // At 830 x 470 this leaves 790 x 330: the height loses 10, 80, 30 and 20, the width 20 on
    // either side.
    image->setBounds (r.reduced (20, 0));
    shortcuts.setBounds (r.reduced (20, 0));
    updateImage();
}

void KeyboardHelpWindow::lookAndFeelChanged()
{
    // The colours are fixed in the finished image, so a new look needs a new picture.
    updateImage();
}

void KeyboardHelpWindow::updateImage()
{
    const auto r = image->getBounds();
    // Without an area there is nothing to show, and createKeyboardMap() would still produce an
    // image of at least one pixel.
    if (r.isEmpty())
        return;

    std::map<int, juce::String> labels;
    // Without a manager the labels stay empty and the keyboard is drawn with no key marked.
    if (commandManager != nullptr)
        labels = collectKeyLabels (*commandManager);
    image->setImage (createKeyboardMap (r.getWidth(), r.getHeight(), labels,
                                       findColour (ThemeColours::controlSurface),
                                       findColour (ThemeColours::controlPrimary),
                                       findColour (ThemeColours::onSurface),
                                       findColour (ThemeColours::onPrimary)),
                    juce::RectanglePlacement::centred);
}
