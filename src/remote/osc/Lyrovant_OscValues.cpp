/*
 * Serves the OSC requests that read or set sound, transport and song values. handleValue() finds
 * the handler for a name in a static table, and the handler fetches the models it needs afresh for
 * each message, so no model pointer is kept between messages. Answers leave through reply(), and
 * numbers to be written are brought into range or refused before they reach a model. A write whose
 * argument cannot be read or whose model is absent is dropped without an answer, while several
 * reads fall back to a default value.
 */
#include "remote/osc/Lyrovant_OscReceiver.h"

#include "app/CoreServices.h"
#include "app/Identifiers.h"
#include "model/BeatsDataModel.h"
#include "model/ChordsDataModel.h"
#include "model/DspDataModel.h"
#include "model/SectionsDataModel.h"
#include "model/SongDocument.h"
#include "model/SongInfoDataModel.h"
#include "model/practice/MetronomeDataModel.h"
#include "model/practice/PianoBarDataModel.h"
#include "model/practice/TransportModel.h"
#include "remote/osc/OscModelAccess.h"

#include <map>

// The value addresses: each reads its value back when asked (no argument, or ".../GetValue") and
// sets it otherwise, within the ranges of the program's own controls.

using namespace osc_access;

namespace
{
// Neither id has a name in the OscCommands table; playValue() invokes both directly by number.
constexpr int startPlayingCommand = 0x301909;
constexpr int pausePlayingCommand = 0x300034;
} // namespace

// The result only says whether the name is a value address: it is true even when the handler then
// ignores the request. isGet is handed on unchanged, and the handlers for play, songInfo and
// allSections do not look at it.
bool Lyrovant_OscReceiver::handleValue (const juce::String& name, bool isGet, const juce::OSCMessage& m)
{
    // Built on the first call and shared by all receivers. Names match whole and with case.
    // keyboardValue and metronomeValue serve several names and tell them apart by the name
    // argument, while panValue treats its two names alike.
    static const std::map<juce::String, ValueHandler> handlers {
        { "play", &Lyrovant_OscReceiver::playValue },
        { "barBeat", &Lyrovant_OscReceiver::barBeatValue },
        { "volume", &Lyrovant_OscReceiver::volumeValue },
        { "songVolume", &Lyrovant_OscReceiver::songVolumeValue },
        { "songMuted", &Lyrovant_OscReceiver::songMutedValue },
        { "pan", &Lyrovant_OscReceiver::panValue },
        { "songPan", &Lyrovant_OscReceiver::panValue },
        { "keybdVolume", &Lyrovant_OscReceiver::keyboardValue },
        { "keybdPan", &Lyrovant_OscReceiver::keyboardValue },
        { "keybdMuted", &Lyrovant_OscReceiver::keyboardValue },
        { "metroVolume", &Lyrovant_OscReceiver::metronomeValue },
        { "metroPan", &Lyrovant_OscReceiver::metronomeValue },
        { "pitch", &Lyrovant_OscReceiver::pitchValue },
        { "speed", &Lyrovant_OscReceiver::speedValue },
        { "playhead", &Lyrovant_OscReceiver::playheadValue },
        { "bpm", &Lyrovant_OscReceiver::bpmValue },
        { "songName", &Lyrovant_OscReceiver::songNameValue },
        { "key", &Lyrovant_OscReceiver::keyValue },
        { "timeSig", &Lyrovant_OscReceiver::timeSigValue },
        { "songInfo", &Lyrovant_OscReceiver::songInfoValue },
        { "allSections", &Lyrovant_OscReceiver::allSectionsValue },
        { "section", &Lyrovant_OscReceiver::sectionValue },
    };
    const auto found = handlers.find (name);
    if (found == handlers.end())
        return false;
    (this->*found->second) (name, isGet, m);
    return true;
}

// There is no read-back here: a message without arguments does nothing. An argument of 0 pauses
// and any other integer plays, so repeating a message asks for the same state again instead of
// toggling it.
void Lyrovant_OscReceiver::playValue (const juce::String&, bool, const juce::OSCMessage& m)
{
    if (! m.isEmpty() && commandInvoker != nullptr)
        if (const auto v = getIntArg (m, 0))
            commandInvoker->invoke (*v != 0 ? startPlayingCommand : pausePlayingCommand, std::nullopt);
}

// Read only: a message that is not a read is ignored, and without a beats model no answer is sent.
void Lyrovant_OscReceiver::barBeatValue (const juce::String&, bool isGet, const juce::OSCMessage&)
{
    if (isGet)
        if (auto* beats = model<BeatsDataModel>())
        {
            int bar = 0, beat = 0;
            float bpm = 0.0f;
            beats->getBarBeatAtTime (playheadTime(), bar, beat, bpm);
            reply ("/barBeat", bar, beat, bpm);
        }
}

void Lyrovant_OscReceiver::volumeValue (const juce::String&, bool isGet, const juce::OSCMessage& m)
{
    // firstFloat() takes only a float32 at its value and reads other types as 0, so a float 0.5
    // sets 0.5 but an int32 1 sets 0. The inner clamp limits the input, the outer one keeps the
    // rounded result in range.
    if (isGet)
        reply ("/volume", trunc3 (dspFloat (IDs::masterVolume, 1.0f)));
    else if (const auto v = firstFloat (m))
        setDspProperty (IDs::masterVolume, clampTo (trunc3 (clampTo (*v, 0, 1)), 0, 1));
}

void Lyrovant_OscReceiver::songVolumeValue (const juce::String&, bool isGet, const juce::OSCMessage& m)
{
    // The stored value may lie above 1, but a controller sees at most 1: a stored 1.5 is answered
    // as 1. On writing, the inner clamp already limits the value to 1, so 1.5 is stored as 1.
    if (isGet)
        reply ("/songVolume", trunc3 (clampTo (dspFloat (IDs::songVolume, 1.0f), 0, 1)));
    else if (const auto v = firstFloat (m))
        setDspProperty (IDs::songVolume, clampTo (trunc3 (clampTo (*v, 0, 1)), 0, 2));
}

void Lyrovant_OscReceiver::songMutedValue (const juce::String&, bool isGet, const juce::OSCMessage& m)
{
    // The null test guards the read only, where a missing model counts as not muted. For a write,
    // an argument of another type than int32 is read as 0 and therefore unmutes.
    auto* dsp = model<DspDataModel>();
    if (isGet)
        reply ("/songMuted", dsp != nullptr && (bool) dsp->state.getProperty (IDs::songMuted, false) ? 1 : 0);
    else if (const auto v = firstInt (m))
        setDspProperty (IDs::songMuted, *v != 0);
}

void Lyrovant_OscReceiver::panValue (const juce::String&, bool isGet, const juce::OSCMessage& m)
{
    if (isGet)
    {
        // Both addresses share the one isoPan property, so a read of either answers on both and
        // controls bound to /pan and /songPan stay equal.
        const auto pan = trunc3 (dspFloat (IDs::isoPan, 0.0f));
        reply ("/pan", pan);
        reply ("/songPan", pan);
    }
    else if (const auto v = firstFloat (m))
        setDspProperty (IDs::isoPan, clampTo (trunc3 (clampTo (*v, -1, 1)), -1, 1));
}

void Lyrovant_OscReceiver::keyboardValue (const juce::String& name, bool isGet, const juce::OSCMessage& m)
{
    auto* piano = model<PianoBarDataModel>();
    // Without a piano model the tree is invalid. Reads still work, because getProperty() then
    // gives the default, but each write below must check isValid() first.
    auto state = piano != nullptr ? piano->getState() : juce::ValueTree();
    if (name == "keybdMuted")
    {
        if (isGet)
            reply ("/keybdMuted", (bool) state.getProperty (IDs::PB_Mute, false) ? 1 : 0);
        else if (const auto v = firstInt (m); v.has_value() && state.isValid())
            state.setProperty (IDs::PB_Mute, *v != 0, nullptr);
        // Leaves here because the code below treats every name other than keybdVolume as the pan.
        return;
    }
    const bool volume = name == "keybdVolume";
    const auto& id = volume ? IDs::PB_Volume : IDs::PB_Pan;
    // Volume runs from 0 to 1 and pan from -1 to 1, so a request of -0.5 gives 0 for the volume
    // and -0.5 for the pan. The read is clamped to the same range as the write.
    const double lo = volume ? 0.0 : -1.0;
    if (isGet)
        reply ("/" + name, trunc3 (clampTo ((double) state.getProperty (id, volume ? 1.0 : 0.0), lo, 1)));
    else if (const auto v = firstFloat (m); v.has_value() && state.isValid())
        state.setProperty (id, trunc3 (clampTo (*v, lo, 1)), nullptr);
}

void Lyrovant_OscReceiver::metronomeValue (const juce::String& name, bool isGet, const juce::OSCMessage& m)
{
    auto* metronome = model<MetronomeDataModel>();
    const bool volume = name == "metroVolume";
    if (isGet)
    {
        // Without a metronome model no answer is sent, unlike the keyboard values, which answer
        // with their defaults.
        if (metronome != nullptr)
            reply ("/" + name, trunc3 (volume ? (double) metronome->getVolume() : metronome->getPan()));
    }
    else if (const auto v = firstFloat (m); v.has_value() && metronome != nullptr)
    {
        if (volume)
            metronome->setVolume (trunc3 (clampTo (*v, 0, 1)));
        else
            metronome->setPan (trunc3 (clampTo (*v, -1, 1)));
    }
}

void Lyrovant_OscReceiver::pitchValue (const juce::String&, bool isGet, const juce::OSCMessage& m)
{
    auto* dsp = model<DspDataModel>();
    if (isGet)
    {
        if (dsp != nullptr)
            reply ("/pitch", dsp->tuningSemitones.get());
    }
    else if (dsp != nullptr && ! m.isEmpty() && m[0].isInt32())
    {
        // Only an int32 is accepted, so a float or a numeric string changes nothing. The range is
        // 11 semitones each way: 14 becomes 11. The octave setting is kept, and the second
        // setTuning() call brings the cents to 0.
        const int semitones = juce::jlimit (-11, 11, m[0].getInt32());
        dsp->setTuning (dsp->tuningOctaves.get(), semitones, dsp->tuningCents.get());
        dsp->setTuning (dsp->tuningOctaves.get(), semitones, 0);
    }
}

void Lyrovant_OscReceiver::speedValue (const juce::String&, bool isGet, const juce::OSCMessage& m)
{
    // getFloatArg() also accepts integers and numeric strings. The outer clamp sets the lower
    // limit of the speed: a request of 0 passes the inner clamp and ends as 0.1, and 3 ends as 2.
    if (isGet)
        reply ("/speed", trunc3 (dspFloat (IDs::speed, 1.0f)));
    else if (const auto v = getFloatArg (m, 0))
        setDspProperty (IDs::speed, clampTo (trunc3 (clampTo (*v, 0, 2)), 0.1, 2));
}

void Lyrovant_OscReceiver::playheadValue (const juce::String&, bool isGet, const juce::OSCMessage& m)
{
    auto* transport = model<TransportModel>();
    // Too large a time is ignored, not clamped: 90000 seconds is above the limit of 86400 and
    // leaves the playhead where it is. A negative time, by contrast, goes to 0.
    if (isGet)
        reply ("/playhead", (float) playheadTime());
    else if (const auto v = getFloatArg (m, 0); v.has_value() && transport != nullptr && *v <= maxPlayheadSeconds)
        transport->setPlayheadTime (std::max (0.0, (double) *v), nullptr, false);
}

// A read gives the tempo of the beats model, a write sets the metronome's. The write is taken only
// while the metronome has a fixed tempo, with 5 raised to 10 and 400 lowered to 300.
void Lyrovant_OscReceiver::bpmValue (const juce::String&, bool isGet, const juce::OSCMessage& m)
{
    if (isGet)
    {
        if (auto* beats = model<BeatsDataModel>())
            reply ("/bpm", beats->getBpm());
    }
    else if (auto* metronome = model<MetronomeDataModel>(); metronome != nullptr && metronome->isFixedTempo())
    {
        if (const auto v = getFloatArg (m, 0))
            metronome->getBpmValue() = trunc3 (clampTo (*v, 10, 300));
    }
}

void Lyrovant_OscReceiver::songNameValue (const juce::String&, bool isGet, const juce::OSCMessage&)
{
    if (isGet)
    {
        const auto* song = coreServices().currentDocument();
        reply ("/songName", song != nullptr ? song->getSongName() : juce::String());
    }
}

void Lyrovant_OscReceiver::keyValue (const juce::String&, bool isGet, const juce::OSCMessage&)
{
    if (isGet)
    {
        auto* chords = model<ChordsDataModel>();
        reply ("/key", chords != nullptr ? chords->getKey() : juce::String());
    }
}

void Lyrovant_OscReceiver::timeSigValue (const juce::String&, bool isGet, const juce::OSCMessage&)
{
    if (isGet)
    {
        // The signature is the one at the playhead, so the answer can change as the song plays.
        const auto ts = timeSignatureAtPlayhead();
        reply ("/timeSig", (int) ts.numerator, (int) ts.denominator);
    }
}

void Lyrovant_OscReceiver::songInfoValue (const juce::String&, bool, const juce::OSCMessage&)
{
    // Without a song every value is empty (or 0), in the same seven arguments.
    const auto* song = coreServices().currentDocument();
    // The arguments go out by position: name, album, artist, tempo, key, numerator, denominator.
    // Each is guarded by hasSong as well as by its model, so values a model may still hold are not
    // sent without a song. The 0.0f keeps the tempo argument a float.
    auto* info = model<SongInfoDataModel>();
    auto* beats = model<BeatsDataModel>();
    auto* chords = model<ChordsDataModel>();
    const auto ts = timeSignatureAtPlayhead();
    const bool hasSong = song != nullptr;
    reply ("/songInfo", hasSong ? song->getSongName() : juce::String(),
           hasSong && info != nullptr ? info->getAlbum() : juce::String(),
           hasSong && info != nullptr ? info->getArtist() : juce::String(),
           hasSong && beats != nullptr ? beats->getBpm() : 0.0f,
           hasSong && chords != nullptr ? chords->getKey() : juce::String(),
           hasSong ? (int) ts.numerator : 0, hasSong ? (int) ts.denominator : 0);
}

void Lyrovant_OscReceiver::allSectionsValue (const juce::String&, bool, const juce::OSCMessage&)
{
    int count = 0;
    if (auto* sections = model<SectionsDataModel>())
    {
        SectionInfo info;
        // getSection() returning false ends the list; info is needed only for that call, since
        // sendSection() is given just the index. With three sections, indices 0, 1 and 2 are sent
        // and count ends at 3.
        while (sections->getSection (count, info))
            sendSection (count++);
    }
    // Sent even when there are no sections, so a controller can tell that the list is complete and
    // how many entries it should have received.
    reply ("/allSectionsEnd", count);
}

void Lyrovant_OscReceiver::sectionValue (const juce::String&, bool isGet, const juce::OSCMessage&)
{
    if (isGet)
        if (auto* sections = model<SectionsDataModel>())
            sendSection (sections->getSectionIndexAt (playheadTime()));
}

