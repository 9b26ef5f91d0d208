#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The small "?" button in front of a property row; a click (or, with showOnHover, the mouse
    entering) opens a call-out box with the row's help text. Message thread only. */
class InfoButton : public juce::Button
{
public:
    InfoButton();
    ~InfoButton() override;

    /** Stores the help text and estimates its line count; an empty text is ignored. */
    void setInfoText (const juce::String& text);

    /** Shows rich text instead of the plain help text. */
    void setRichText (const juce::AttributedString& text);

    /** Opens the info window in a call-out box pointing at the button. */
    void showInfo();

    const juce::String& getInfoText() const noexcept { return helpText; }
    int getInfoWidth() const noexcept { return infoWidth; }
    int getInfoLineCount() const noexcept { return infoLineCount; }

    void setOwnerRow (juce::PropertyComponent* row) noexcept { ownerRow = row; }
    juce::PropertyComponent* getOwnerRow() const noexcept { return ownerRow; }

    /** The content of the call-out box: the help text at 17 points. */
    class InfoWindow : public juce::Component
    {
    public:
        explicit InfoWindow (const juce::String& text);
        explicit InfoWindow (const juce::AttributedString& rich);

        /** The plain text's size: its 400-pixel-wide layout grown by 10 x 8 on each side. */
        static juce::Rectangle<int> measurePlainText (const juce::String& text);

        void paint (juce::Graphics&) override;

    private:
        juce::String text;
        juce::AttributedString richText;
        bool rich = false;
    };

    bool showOnHover = false;
    int keepOnDisplay = 0; ///< 1: keep the call-out inside the display's user area

private:
    void clicked() override;
    void mouseEnter (const juce::MouseEvent&) override;
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    juce::String helpText;
    juce::AttributedString richText;
    bool useRich = false;
    juce::PropertyComponent* ownerRow = nullptr;
    int infoWidth = 300;
    int infoLineCount = 1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InfoButton)
};
