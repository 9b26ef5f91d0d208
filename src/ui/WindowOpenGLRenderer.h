#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace juce
{
class OpenGLContext;
}

/** Renders a window through OpenGL while the "UseOpenGL" setting is on: an OpenGL context is
    attached to the window when the setting reads true and detached when it goes off. When the
    context cannot be attached the setting is switched off again, with a line in the log. The
    window and the settings tree must outlive it. Message thread only. */
class WindowOpenGLRenderer : private juce::ValueTree::Listener
{
public:
    /** Attaches the context to an OpenGL-capable component; throws or returns false when it
        cannot. Tests replace it. */
    using Attach = std::function<bool (juce::OpenGLContext& context, juce::Component& target)>;

    /** Follows "UseOpenGL" in appSettings (the settings' "AppSettings" tree) for window;
        attaches at once when it is on. */
    WindowOpenGLRenderer (juce::Component& window, juce::ValueTree appSettings, Attach attach = {});
    ~WindowOpenGLRenderer() override;

    /** The context while it is attached to the window, else null. Owned here. */
    juce::OpenGLContext* getAttachedContext() const noexcept;

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void attachIfWanted();
    void detach();

    juce::Component& window;
    juce::ValueTree settings;
    Attach attachContext;
    std::unique_ptr<juce::OpenGLContext> context;

    JUCE_DECLARE_NON_COPYABLE (WindowOpenGLRenderer)
};
