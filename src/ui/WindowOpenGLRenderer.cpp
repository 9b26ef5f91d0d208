/*
 * Ties one OpenGL context to a boolean in the settings tree. Construction and later changes of
 * that property both end in attachIfWanted, which tries the attach function and, when that fails,
 * writes the property back to false. That write comes in again through the listener, so the
 * setting ends up showing what is really in use.
 */
#include "ui/WindowOpenGLRenderer.h"

#include "app/Identifiers.h"
#include "video/players/OpenGLDisplayCheck.h"

#include <juce_opengl/juce_opengl.h>

namespace
{
bool attachToTarget (juce::OpenGLContext& context, juce::Component& target)
{
    if (! displayOffersOpenGL())
        return false;
    context.attachTo (target);
    return context.isAttached();
}
} // namespace

WindowOpenGLRenderer::WindowOpenGLRenderer (juce::Component& windowToRender, juce::ValueTree appSettings, Attach attach)
    : window (windowToRender),
      settings (std::move (appSettings)),
      attachContext (attach != nullptr ? std::move (attach) : Attach (attachToTarget)),
      context (std::make_unique<juce::OpenGLContext>())
{
    // Listening starts before the first attempt, so a failure at start takes the same path as a
    // later one.
    settings.addListener (this);
    attachIfWanted();
}

WindowOpenGLRenderer::~WindowOpenGLRenderer()
{
    settings.removeListener (this);
    detach();
}

juce::OpenGLContext* WindowOpenGLRenderer::getAttachedContext() const noexcept
{
    return context->isAttached() ? context.get() : nullptr;
}

void WindowOpenGLRenderer::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Changes in child trees reach this listener too; ValueTree compares by shared node, which
    // filters them out.
    if (tree != settings || property != IDs::UseOpenGL)
        return;
    detach();
    attachIfWanted();
}

void WindowOpenGLRenderer::attachIfWanted()
{
    if (! (bool) settings.getProperty (IDs::UseOpenGL, false))
        return;
    bool attached = false;
    try
    {
        attached = attachContext (*context, window);
    }
    catch (...)
    {
        juce::Logger::writeToLog ("Exception caught attempting initialize OpenGL");
        attached = false;
    }
    // A replacement attach function that returns true without attaching the context counts as a
    // failure.
    if (attached && context->isAttached())
    {
        juce::Logger::writeToLog ("Drawing the window through OpenGL");
        return;
    }
    detach();
    juce::Logger::writeToLog ("Attempted to use OpenGL but failed to initialize properly");
    // Comes back here through the listener, finds the setting off and leaves the context detached.
    settings.setProperty (IDs::UseOpenGL, false, nullptr);
}

void WindowOpenGLRenderer::detach()
{
    if (context->isAttached())
        context->detach();
}
