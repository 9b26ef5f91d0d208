/*
 * Fills the page with a key mapping editor that refers to the command manager's own mapping set,
 * so the manager must outlive the page.
 */
#include "ui/settings/KeystrokSettingsComponent.h"

KeystrokSettingsComponent::KeystrokSettingsComponent (juce::ApplicationCommandManager* commandManager)
{
    if (commandManager != nullptr)
    {
        editor = std::make_unique<juce::KeyMappingEditorComponent> (*commandManager->getKeyMappings(), true);
        addAndMakeVisible (*editor);
    }
}

KeystrokSettingsComponent::~KeystrokSettingsComponent() = default;

void KeystrokSettingsComponent::resized()
{
    if (editor != nullptr)
        editor->setBounds (getLocalBounds().reduced (4));
}
