#pragma once

class AppSettings;

/** A page of the settings window whose choices are written only when the window's OK is
    pressed. Pages whose changes act at once (key commands, audio) are plain components. */
class SettingsPage
{
public:
    virtual ~SettingsPage() = default;

    /** Writes the page's current choices into the settings. Called once per page on OK,
        whether or not the page is on show. Message thread. */
    virtual void applyToSettings (AppSettings& settings) = 0;
};
