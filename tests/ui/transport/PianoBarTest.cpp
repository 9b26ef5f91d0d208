#include "../../audio/synth/PianoBarDeviceRig.h"
#include "../StandaloneApplication.h"
#include "../tracks/LaneTestSupport.h"

#include "audio/synth/LvSynth.h"
#include "support/PumpUntil.h"
#include "support/TestCoreServices.h"
#include "ui/settings/AppLookAndFeel.h"
#include "ui/settings/ThemeColours.h"
#include "ui/transport/PianoBarHorizontal.h"

#include <gtest/gtest.h>

using namespace lane_test;

namespace
{
/** The keyboard exposes the framework's note names. */
struct NamedKeys : LVMidiKeyboardComponent
{
    using LVMidiKeyboardComponent::LVMidiKeyboardComponent;
    using LVMidiKeyboardComponent::getWhiteNoteText;
};

juce::Point<float> keyCentre (LVMidiKeyboardComponent& keyboard, int note)
{
    const auto key = keyboard.getRectangleForKey (note);
    return { key.getCentreX(), key.getY() + key.getHeight() * 0.8f }; // low on the key: a white key's own area
}
} // namespace

TEST (PianoBar, EightyEightKeysCentredWithTheOptionsButtonAtTheirRight)
{
    PianoBarDataModel model { juce::ValueTree (IDs::PianoBar) };
    PianoBarHorizontal bar (model);
    auto& keyboard = bar.getKeyboard();
    EXPECT_EQ (keyboard.getRangeStart(), 21);
    EXPECT_EQ (keyboard.getRangeEnd(), 108);
    NamedKeys named (model.getKeyboardState(), juce::MidiKeyboardComponent::horizontalKeyboard);
    named.setOctaveForMiddleC (keyboard.getOctaveForMiddleC());
    EXPECT_EQ (named.getWhiteNoteText (60), "C4");
    EXPECT_FALSE (keyboard.getWantsKeyboardFocus());
    EXPECT_FALSE (keyboard.getMouseClickGrabsKeyboardFocus());

    struct Case { int width, height; juce::Rectangle<int> keys, button; };
    for (const auto& c : { Case { 400, 64, { -218, 2, 832, 60 }, { 616, 0, 20, 16 } },
                           Case { 1000, 64, { 82, 2, 832, 60 }, { 916, 0, 20, 16 } },
                           Case { 836, 3, { 0, 2, 832, 0 }, { 834, 0, 20, 16 } } })
    {
        bar.setSize (c.width, c.height);
        EXPECT_EQ (keyboard.getBounds(), c.keys) << c.width;
        EXPECT_EQ (bar.getOptionsButton().getBounds(), c.button) << c.width;
    }
}

TEST (PianoBar, TheOptionsFollowTheModelsTreesBothWays)
{
    PianoBarDataModel model { juce::ValueTree (IDs::PianoBar) };
    MidiKeyboardOptionsComponent options (model);
    int w = 0, h = 0;
    options.getIdealSize (w, h);
    EXPECT_EQ (w, 240);
    EXPECT_EQ (h, 118);

    options.getVolumeSlider().setValue (0.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (model.getVolume(), 0.5f);
    // A value's listeners hear a change from the message loop.
    auto shows = [&] (double v) { return testing_support::pumpUntil ([&] { return options.getVolumeSlider().getValue() == v; }, 2000); };
    model.setVolume (0.25f);
    EXPECT_TRUE (shows (0.25)) << options.getVolumeSlider().getValue();
    model.setVolume (1.75f); // the fader's whole range, 0 to 2
    EXPECT_TRUE (shows (1.75)) << options.getVolumeSlider().getValue();
    options.getVolumeSlider().setValue (2.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (model.getVolume(), 2.0f);

    options.getExternalControllerToggle().setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (model.usesExternalController());
    model.getSettingsTree().setProperty (IDs::PB_UseExtController, true, nullptr);
    EXPECT_TRUE (options.getExternalControllerToggle().getToggleState());
}

// Opening the options shows the song's volume as it is: nothing is written back, neither a value
// beyond the old 0..1 slider (1.5 became 1.0) nor one off its 0.01 steps, nor a missing one.
TEST (PianoBar, OpeningTheOptionsWritesNoVolume)
{
    struct Case { const char* what; juce::var stored; double shown; };
    const Case cases[] = {
        { "above 1", 1.5, 1.5 },
        { "between steps", 0.8803, 0.8803 },
        { "missing", juce::var(), 1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PianoBarDataModel model { juce::ValueTree (IDs::PianoBar) };
        if (c.stored.isVoid())
            model.getState().removeProperty (IDs::PB_Volume, nullptr);
        else
            model.getState().setProperty (IDs::PB_Volume, c.stored, nullptr);
        struct Writes : juce::ValueTree::Listener
        {
            void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& id) override { count += id == IDs::PB_Volume; }
            int count = 0;
        } writes;
        auto tree = model.getState();
        tree.addListener (&writes);
        {
            MidiKeyboardOptionsComponent options (model);
            options.setSize (240, 118);
            EXPECT_NEAR (options.getVolumeSlider().getValue(), c.shown, 1e-9);
            if (c.shown > 1.0)
                savePng (render (options), "piano_bar_options_volume_1_5.png");
        }
        tree.removeListener (&writes);
        EXPECT_EQ (writes.count, 0);
        EXPECT_EQ (model.getState()[IDs::PB_Volume], c.stored);
    }
}

// A key colour shows on a key (down: all but its 6-pixel strip), a transparent entry leaves the
// key as it is without a table.
TEST (PianoBar, KeyColoursAndTransparentEntries)
{
    PianoBarDataModel model { juce::ValueTree (IDs::PianoBar) };
    PianoBarHorizontal bar (model);
    bar.setSize (900, 64);
    const auto plain = render (bar);

    std::array<juce::Colour, 128> table {};
    table[60] = juce::Colours::red;
    table[62] = juce::Colours::red;
    table[61] = juce::Colours::blue;
    bar.noteColoursChanged (table.data());
    const auto coloured = render (bar);
    auto& keyboard = bar.getKeyboard();
    auto pixel = [&] (const juce::Image& image, int note, float yFraction)
    {
        const auto key = keyboard.getRectangleForKey (note).translated ((float) keyboard.getX(), (float) keyboard.getY());
        return image.getPixelAt ((int) key.getCentreX(), (int) (key.getY() + key.getHeight() * yFraction));
    };
    struct Case { int note; float y; juce::Colour expected; };
    for (const auto& c : { Case { 60, 0.6f, juce::Colours::red }, Case { 61, 0.5f, juce::Colours::blue } })
        EXPECT_LT (colourDistance (pixel (coloured, c.note, c.y), c.expected), 10) << c.note;
    for (int note : { 64, 63, 72 })
        EXPECT_EQ (pixel (coloured, note, 0.9f), pixel (plain, note, 0.9f)) << note;

    model.getKeyboardState().noteOn (1, 62, 1.0f);
    const auto down = render (bar);
    const auto key = keyboard.getRectangleForKey (62).translated ((float) keyboard.getX(), (float) keyboard.getY());
    EXPECT_LT (colourDistance (down.getPixelAt ((int) key.getCentreX(), (int) key.getBottom() - 8), juce::Colours::red), 10);
    EXPECT_GT (colourDistance (down.getPixelAt ((int) key.getCentreX(), (int) key.getBottom() - 2), juce::Colours::red), 40)
        << "the strip shows the key is down";
}

// The chord the model sounds (a chord click, chord following, the chord editor) lights its keys as
// heard, in the theme's "Control Primary", a black key too; the release darkens them again.
TEST (PianoBar, TheSoundingChordLightsItsKeysUntilItIsReleased)
{
    PianoBarDataModel model { juce::ValueTree (IDs::PianoBar) };
    model.setChordNoteSink ([] (const juce::MidiMessage&, double) {});
    PianoBarHorizontal bar (model);
    bar.setSize (900, 64);
    const auto plain = render (bar);
    auto& keyboard = bar.getKeyboard();
    auto pixel = [&] (const juce::Image& image, int note)
    {
        const auto key = keyboard.getRectangleForKey (note).translated ((float) keyboard.getX(), (float) keyboard.getY());
        return image.getPixelAt ((int) key.getCentreX(), (int) (key.getY() + key.getHeight() * 0.5f));
    };

    model.playChord ("C:maj", 2, false, 0.0); // sounds as D major: D, F#, A
    const auto lit = render (bar);
    savePng (lit, "piano_bar_chord_keys.png");
    const auto held = model.getHeldNotes();
    ASSERT_FALSE (held.empty());
    const auto primary = AppLookAndFeel::getThemeColour (ThemeColours::controlPrimary);
    bool blackKeyLit = false;
    for (int note : held)
    {
        EXPECT_LT (colourDistance (pixel (lit, note + 2), primary), 10) << note + 2;
        blackKeyLit = blackKeyLit || juce::MidiMessage::isMidiNoteBlack (note + 2);
    }
    EXPECT_TRUE (blackKeyLit) << "F# is among them";
    for (int note : { held.front() + 1, held.back() + 3 })
        EXPECT_EQ (pixel (lit, note), pixel (plain, note)) << note;

    model.playChord ({}, 2, false, 0.0);
    const auto released = render (bar);
    for (int note : held)
        EXPECT_EQ (pixel (released, note + 2), pixel (plain, note + 2)) << note + 2;
}

// A click on the on-screen key sounds it once, at its pitch, on the device.
TEST (PianoBar, AClickedKeySoundsOnceAtItsPitch)
{
    testing_support::TestCoreServices core;
    piano_bar_test::DeviceRig rig;
    ASSERT_TRUE (rig.opened);
    rig.connect();
    ASSERT_TRUE (rig.piano.isAudioRunning());

    PianoBarHorizontal bar (rig.piano);
    // Off the screen, where the pointer never is: other programs' windows opening and closing on
    // the shared test display under the pointer would send the keyboard a mouse exit, which lets
    // the key go. The clicks below are the test's own events.
    bar.setBounds (-3000, -3000, 1000, 64);
    bar.addToDesktop (0); // the keyboard finds its keys only on a showing window
    bar.setVisible (true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

    auto& keyboard = bar.getKeyboard();
    const auto at = keyCentre (keyboard, 69);
    rig.recording = true;
    keyboard.mouseDown (mouseEvent (keyboard, at, kLeft));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_TRUE (rig.piano.getKeyboardState().isNoteOn (1, 69));
    EXPECT_EQ (piano_bar_test::voicesPlaying (rig.piano.getKeyboardSynth()->getSynthesiser(), 69), 1);
    rig.recordFor (500);
    rig.recording = true;
    keyboard.mouseUp (mouseEvent (keyboard, at, kLeft));
    rig.recordFor (200);
    EXPECT_FALSE (rig.piano.getKeyboardState().isNoteOn (1, 69));
    EXPECT_EQ (piano_bar_test::voicesPlaying (rig.piano.getKeyboardSynth()->getSynthesiser(), 69), 1) << "struck once";

    const auto audio = rig.take();
    EXPECT_GT (piano_bar_test::peakOf (audio), 0.05f);
    EXPECT_NEAR (piano_bar_test::centsFrom (piano_bar_test::fundamentalFrequency (audio, (size_t) (rig.rate() * 0.05), rig.rate()), 69),
                 0.0, 20.0);
    bar.removeFromDesktop();
}
