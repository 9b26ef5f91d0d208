#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

/** The "Key Commands" settings tab: the framework's key mapping editor on the application's
    key-press mappings. Changes apply at once and are not undone by Cancel; the settings file
    stores them when the settings are saved. Message thread only. */
class KeystrokSettingsComponent : public juce::Component
{
public:
    /** commandManager may be null: the page is then empty. */
    explicit KeystrokSettingsComponent (juce::ApplicationCommandManager* commandManager);
    ~KeystrokSettingsComponent() override;

    juce::KeyMappingEditorComponent* getEditor() const noexcept { return editor.get(); }

    void resized() override;

private:
    std::unique_ptr<juce::KeyMappingEditorComponent> editor;
};
