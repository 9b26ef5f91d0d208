// The main component's play, navigation, loop, zoom and speed commands.
#include "ui/MainComponent.h"

#include "app/CoreServices.h"
#include "app/DataModelStore.h"
#include "app/Identifiers.h"
#include "app/RemoteCommandState.h"
#include "audio/AudioEngine.h"
#include "model/BeatsDataModel.h"
#include "model/DspDataModel.h"
#include "model/NotesDataModel.h"
#include "model/SectionInfo.h"
#include "model/SectionsDataModel.h"
#include "model/SongDocument.h"
#include "model/ViewAreaDataModel.h"
#include "model/practice/MetronomeDataModel.h"
#include "model/practice/TransportModel.h"
#include "playback/SongAudioPlayer.h"
#include "ui/CommandIDs.h"
#include "ui/ProgramAccess.h"
#include "ui/WaveOverlay.h"
#include "ui/WaveformView.h"
#include "ui/WaveformWorkArea.h"
#include "ui/tracks/SectionMarkerTrack.h"
#include "ui/transport/CountInComponent.h"

namespace
{
/** Seconds by which "previous" targets look back while playing, so that a press just after a
    boundary reaches the one before it. */
constexpr double kPlayingLookBackSeconds = 0.4;

// Maps a speed preset command to its playback factor. A result of 0 means the id is not a preset,
// which performTransportCommand relies on, so no preset may map to 0.
float speedForPreset (juce::CommandID id)
{
    using namespace CommandIDs;
    switch (id)
    {
        case speed100: return 1.0f;
        case speed90:  return 0.9f;
        case speed80:  return 0.8f;
        case speed75:  return 0.75f;
        case speed70:  return 0.7f;
        case speed60:  return 0.6f;
        case speed50:  return 0.5f;
        case speed40:  return 0.4f;
        case speed30:  return 0.3f;
        case speed25:  return 0.25f;
        case speed20:  return 0.2f;
        case speed10:  return 0.1f;
        default:       return 0.0f;
    }
}
} // namespace

//==============================================================================
bool MainComponent::performTransportCommand (const InvocationInfo& info)
{
    using namespace CommandIDs;
    // Returns true once the id is recognised, even when the current state makes it do nothing, and
    // false for ids not handled here. The play state is read once on entry, and most cases decide
    // from that snapshot.
    const auto id = info.commandID;
    const auto state = transport->getPlayState();

    // Presets are settled before the switch, so a new one needs an entry in speedForPreset and
    // none below.
    if (const auto speed = speedForPreset (id); speed > 0.0f)
    {
        dsp->setSpeed (speed);
        return true;
    }

    switch (id)
    {
        case playResume:
            // Without a device, play says why (startPlaying) instead of doing nothing.
            if (state == TransportModel::Stopped || state == TransportModel::DeviceUnavailable)
                startPlaying();
            else if (state != TransportModel::NoAudio)
                transport->setPlayState (TransportModel::Stopped);
            return true;
        case CommandIDs::startPlaying:
            MainComponent::startPlaying();
            return true;
        // Unlike playResume this never starts playback: in any state but Playing it does nothing
        // and still counts as handled.
        case pausePlaying:
            if (state == TransportModel::Playing)
                transport->setPlayState (TransportModel::Stopped);
            return true;
        // Stores the current playhead as the place to play from. When stopped it falls through and
        // starts from there, the jump below then landing on the time just stored. In any other
        // state it stores the time and leaves playback alone.
        case setLastPlayFrom:
            transport->getLastPlayheadStartTimeValue() = transport->getPlayheadTime();
            if (state != TransportModel::Stopped)
                return true;
            [[fallthrough]];
        case playFromLast:
            // The jump happens even during playback, which then carries on from the stored time.
            // The play state is read again afterwards rather than taken from the snapshot, and
            // playback is started if it is not already under way.
            transport->setPlayheadTime (transport->getLastPlayheadStartTime(), nullptr, false);
            if (transport->getPlayState() == TransportModel::Stopped
                || transport->getPlayState() == TransportModel::DeviceUnavailable)
                startPlaying();
            return true;
        case gotoStart: case gotoEnd: case gotoNextBar: case gotoPreviousBar: case gotoNextSection:
        case gotoPreviousSection: case gotoPreviousNoteOrSubSection: case gotoNextNoteOrSubSection:
        case gotoPreviousNote: case gotoNextNote: case gotoPreviousSubSection: case gotoNextSubSection:
        case gotoPreviousBeat: case gotoNextBeat:
            navigate (id);
            return true;
        case keysNavigateNotes:
            // The flag picks between notes and sub-sections for the combined commands in navigate
            // and performLoopCommand. It is written to the settings as well, so the two stay
            // equal.
            keysControlNotesFlag = ! keysControlNotesFlag;
            settingsTree().setProperty (IDs::OXD_KeysControlNotes, keysControlNotesFlag, nullptr);
            return true;
        // Flips the flag that startPlaying reads to choose between rewinding to the last start and
        // playing from the current playhead.
        case spacebarAction:
            transport->setSpacebarPlaysFromLast (! transport->getSpacebarPlaysFromLast());
            return true;
        case scrollLeft:
            viewArea->scrollLeft();
            return true;
        case scrollRight:
            viewArea->scrollRight();
            return true;
        case zoomToFitSection: case zoomToFitNotes: case zoomToFitLoop:
            zoomToFit (id, transport->getPlayheadTime());
            return true;
        case speedPlus1Bpm:  changeSpeedByBpm (1.0f);  return true;
        case speedPlus5Bpm:  changeSpeedByBpm (5.0f);  return true;
        case speedMinus1Bpm: changeSpeedByBpm (-1.0f); return true;
        case speedMinus5Bpm: changeSpeedByBpm (-5.0f); return true;
        case zoomIn: case zoomOut: case zoomReset:
            if (auto* area = getWorkArea())
            {
                if (id == zoomIn)
                    area->zoomIn();
                else if (id == zoomOut)
                    area->zoomOut();
                else
                    area->zoomReset();
            }
            return true;
        case nudgePlayheadBackward: case nudgePlayheadForward:
            if (numBarLines() > 0)
            {
                // Steps by one screen pixel, so the nudge gets finer as the view zooms in. Going
                // back during playback takes two pixels, because the playhead keeps moving forward
                // meanwhile. At 0.01 s per pixel that is -0.02 s while playing and -0.01 s
                // otherwise.
                const double step = pixelDuration() * (id == nudgePlayheadForward ? 1.0 : state == TransportModel::Playing ? -2.0 : -1.0);
                transport->setPlayheadTime (juce::jmax (0.0, transport->getPlayheadTime() + step), nullptr, true);
            }
            return true;
        default:
            return false;
    }
}

// Seconds covered by one horizontal pixel at the current zoom, measured as the time difference
// between x = 1 and x = 0. Without a work area it is 0, which turns the nudges built on it into
// zero-length steps.
float MainComponent::pixelDuration() const
{
    auto* area = getWorkArea();
    if (area == nullptr)
        return 0.0f;
    auto& overlay = area->getOverlay();
    return (float) (overlay.xToTime (1) - overlay.xToTime (0));
}

// Moves one loop edge by a pixel: expand moves it away from the other edge, otherwise towards it.
// With a loop of 10 to 12 s and a 0.01 s pixel, expanding the start gives 9.99 and reducing the
// end gives 11.99. The start stops at 0.
void MainComponent::nudgeLoopEdge (bool startEdge, bool expand)
{
    const float step = pixelDuration();
    auto loop = transport->getLoopRegion();
    if (startEdge)
        loop.setStart (juce::jmax (0.0f, loop.getStart() + (expand ? -step : step)));
    else
        loop.setEnd (loop.getEnd() + (expand ? step : -step));
    // A step that would make the edges meet or cross is dropped, leaving the old loop. An accepted
    // one goes through applyLoop and so also switches looping on.
    if (loop.getStart() < loop.getEnd())
        applyLoop (loop);
}

// Common entry for the play commands. It acts from Stopped or DeviceUnavailable and ignores a call
// in any other state, so a repeated play command does not restart a running song.
void MainComponent::startPlaying()
{
    const auto state = transport->getPlayState();
    if (state != TransportModel::Stopped && state != TransportModel::DeviceUnavailable)
        return;

    if (state == TransportModel::Stopped && transport->isDeviceAvailable())
    {
        // At the end of the song nothing is left to play, so the call ends before the playhead or
        // the stored start time is touched.
        if (player != nullptr && player->isAtEnd())
            return;
        // Either the playhead goes back to the stored start or the stored start takes the
        // playhead's time. Both agree afterwards, and this must come before the count-in, which
        // reads the playhead to find its beat.
        if (transport->getSpacebarPlaysFromLast())
            transport->setPlayheadTime (transport->getLastPlayheadStartTime(), nullptr, false);
        else
            transport->getLastPlayheadStartTimeValue() = transport->getPlayheadTime();
        startWithCountIn();
        return;
    }

    // Reached when the device is missing, whichever of the two states reported it. Restoring the
    // device ends the call without starting playback here; if there is no engine or the restore
    // fails, the audio settings are shown with the reason.
    juce::Logger::writeToLog ("Command play: No audio device");
    auto* engine = coreServices().audioEngine.load();
    if (engine != nullptr && engine->restoreAudioDevice())
        return;

    if (auto* app = getProgramAccess())
        app->showAudioSettings ("Audio device was lost - Please reconnect");
}

// Starts playback, through a count-in where one is possible. That takes an enabled count-in, a
// document with no analyses left to run and at least two beat timings; if a condition fails,
// control drops to the last line and playback starts at once.
void MainComponent::startWithCountIn()
{
    if (transport->getPlayState() == TransportModel::NoAudio)
        return;

    auto* metronome = DataModelStore::TryGet<MetronomeDataModel>();
    const auto timings = beats->getBeatTimings();
    if (metronome != nullptr && metronome->isCountInEnabled() && currentDocument != nullptr
        && ! currentDocument->hasAnalysesToRun() && timings != nullptr && timings->size() >= 2)
    {
        // Finds the beat the song will enter on. The bar and beat at the playhead are turned back
        // into a time, and a negative time means the grid has no such beat. In 4/4, a missing bar
        // 7 beat 4 becomes beat 5, which wraps to bar 8 beat 1.
        const double t = transport->getPlayheadTime();
        int bar = 0, beat = 0;
        float bpm = 0.0f;
        beats->getBarBeatAtTime (t, bar, beat, bpm);
        const int beatsPerBar = juce::jmax (1, (int) beats->getTimeSignatureAtTime (t).numerator);
        auto* signatures = beats->getTimeSignatureDataModel();
        double beatTime = BeatTimings::getBeatTime (*timings, signatures, bar, beat);
        if (beatTime < 0.0)
        {
            // No such beat in the grid: the following one, beat 1 of the next bar after the last.
            if (++beat > beatsPerBar)
            {
                beat = 1;
                ++bar;
            }
            beatTime = BeatTimings::getBeatTime (*timings, signatures, bar, beat);
        }

        // The floor of 0.01 keeps the beat length below from dividing by zero. Without a DSP model
        // the song is taken to run at normal speed.
        const double speed = dsp != nullptr ? juce::jmax (0.01, (double) dsp->speed.get()) : 1.0;
        // Outside the grid there is no tempo to count in at: start at once.
        if (bpm > 0.0f && beatTime >= 0.0)
        {
            // Parks the playhead 5 ms before the entry beat, but not before 0, so that the beat
            // itself is still ahead when playback begins.
            transport->setPlayheadTime (juce::jmax (0.0, beatTime - 0.005), nullptr, false);
            const int bars = metronome->getCountInBars();
            const int subdivisions = juce::jlimit (1, MetronomeDataModel::kMaxSubdivisions, metronome->getSubdivisions());
            // Beat length follows the slowed or sped-up tempo: 120 bpm at speed 0.5 gives 60 / 60
            // = 1 s. The clicks cover the count-in bars plus the beats of the entry bar before the
            // entry beat. For one bar of 4/4, entry on beat 3 and 2 subdivisions, that is 2 * (3 +
            // 4 - 1) = 12.
            const double beatLength = 60.0 / (speed * bpm);
            const int clicks = subdivisions * (beat + bars * beatsPerBar - 1);

            // The count-in is centred over the waveform when there is one, with the point
            // converted to this component's coordinates, and over the whole component otherwise.
            juce::Point<int> centre = getLocalBounds().getCentre();
            if (auto* area = getWorkArea())
                centre = getLocalPoint (&area->getWaveformView(), area->getWaveformView().getLocalBounds().getCentre());

            // Assigning the pointer destroys a count-in left from an earlier start. The return
            // below skips the switch to Playing, so the song does not start underneath the clicks.
            countIn = std::make_unique<CountInComponent> (*metronome, *transport);
            countIn->StartCountIn (this, centre, bars, beatsPerBar, bpm, subdivisions,
                                   (float) (beatLength / subdivisions), clicks);
            return;
        }
    }
    transport->setPlayState (TransportModel::Playing);
}

//==============================================================================
void MainComponent::navigate (juce::CommandID id)
{
    using namespace CommandIDs;
    // Next targets for bars, sections and notes search from t, while previous targets search from
    // s, which lies 0.4 s earlier during playback. With bars at 8 and 10 s and the song playing at
    // 10.2, the search starts at 9.8 and reaches 8; from 10.2 it would keep returning to 10.
    const double t = transport->getPlayheadTime();
    const double s = transport->getPlayState() == TransportModel::Playing ? t - kPlayingLookBackSeconds : t;
    const bool haveBeats = numBarLines() > 0;
    auto* sections = DataModelStore::TryGet<SectionsDataModel>();
    const bool haveSections = sections != nullptr && sections->getSectionTimings().isValid();
    auto* notes = DataModelStore::TryGet<NotesDataModel>();
    // Negative means no target. It stays so when the needed beats, sections or notes are missing,
    // and the playhead is then left where it is.
    double target = -1.0;

    switch (id)
    {
        case gotoStart:
        {
            // While looping, the first press goes to the loop start and a press made there goes to
            // 0. With a loop from 4 s and the playhead at 9, two presses give 4 and then 0. The
            // tolerance absorbs the difference between the float loop edge and the double
            // playhead.
            const auto loopStart = (double) transport->getLoopRegion().getStart();
            target = transport->isLooping() && std::abs (t - loopStart) > 1.0e-6 ? loopStart : 0.0;
            break;
        }
        case gotoEnd:               target = songLength(); break;
        case gotoNextBar:           if (haveBeats) target = beats->getNextBarStart (t); break;
        case gotoPreviousBar:       if (haveBeats) target = beats->getPreviousBarStart (s); break;
        case gotoNextSection:       if (haveSections) target = sections->getNextSectionStart (t); break;
        case gotoPreviousSection:   if (haveSections) target = sections->getPrevSectionStart (s); break;
        case gotoNextSubSection:    if (haveSections) target = sections->getNextSubSectionStart (t); break;
        case gotoPreviousSubSection: if (haveSections) target = sections->getPrevSubSectionStart (s); break;
        case gotoNextNote:          if (notes != nullptr) target = notes->getNextMarkerStart (t); break;
        case gotoPreviousNote:      if (notes != nullptr) target = notes->getPrevMarkerStart (s, true); break;
        case gotoNextBeat:          if (haveBeats) target = beats->getNextBeatTime (s); break;
        case gotoPreviousBeat:      if (haveBeats) target = beats->getPreviousBeatTime (s); break;
        // The combined commands send on the specific command chosen by the flag and return, so the
        // jump is made by that later command and not by this call.
        case gotoPreviousNoteOrSubSection:
            invokeAsync (keysControlNotesFlag ? gotoPreviousNote : gotoPreviousSubSection);
            return;
        case gotoNextNoteOrSubSection:
            invokeAsync (keysControlNotesFlag ? gotoNextNote : gotoNextSubSection);
            return;
        default:
            return;
    }

    if (target >= 0.0)
        transport->setPlayheadTime (target, nullptr, true);
}

//==============================================================================
void MainComponent::applyLoop (juce::Range<float> loop)
{
    // Sets the outer and inner loop regions to the same range, turns looping on and makes the loop
    // start the stored start time, so that playing from the last start begins at the loop. Callers
    // check the range first, as nothing is checked here.
    transport->setLoopRegion (loop, nullptr);
    transport->setLoopInnerRegion (loop, nullptr);
    transport->setLooping (true, nullptr);
    transport->getLastPlayheadStartTimeValue() = (double) loop.getStart();
}

// Returns the stretch between the two neighbouring grid entries around the time, or an empty range
// with fewer than two entries.
juce::Range<float> MainComponent::barRangeAt (double time) const
{
    const auto timings = beats->getBeatTimings();
    if (timings == nullptr || timings->size() < 2)
        return {};
    const auto& e = timings->entries;
    // The search stops at the last pair, so i + 1 is always a valid index. With entries at 0, 2, 4
    // and 6, time 5 gives 4 to 6, and so does time 9. A time before the first entry gives the
    // first pair.
    size_t i = 0;
    while (i + 2 < e.size() && (double) e[i + 1].time <= time)
        ++i;
    return { e[i].time, juce::jmax (e[i].time, e[i + 1].time) };
}

// Range of the main section at the time, or of the sub-section when main is false. It is empty
// without a sections model or when no main section is found, which callers must be ready for.
juce::Range<float> MainComponent::sectionRangeAt (double time, bool main) const
{
    auto* sections = DataModelStore::TryGet<SectionsDataModel>();
    if (sections == nullptr)
        return {};
    if (main)
    {
        SectionInfo info;
        if (! sections->getSection (sections->getSectionIndexAt (time), info))
            return {};
        return { info.startTime, juce::jmax (info.startTime, info.endTime) };
    }
    return sections->getSubSectionRange (sections->getSubSectionIndexAt (time));
}

// Range from the marker at the time to the next one. The song start and end stand in for missing
// neighbours: with markers at 3 and 7 in a 20 s song, index -1 gives 0 to 3 and index 1 gives 7 to
// 20. Without markers it is empty.
juce::Range<float> MainComponent::noteRangeAt (double time) const
{
    auto* notes = DataModelStore::TryGet<NotesDataModel>();
    if (notes == nullptr || notes->getState().getNumChildren() == 0)
        return {};
    const auto markers = notes->getState();
    const int index = notes->getMarkerIndexAt (time);
    const float start = index < 0 ? 0.0f : (float) markers.getChild (index).getProperty (IDs::startTime, 0.0);
    const float end = index + 1 < markers.getNumChildren() ? (float) markers.getChild (index + 1).getProperty (IDs::startTime, 0.0)
                                                           : (float) songLength();
    return { start, juce::jmax (start, end) };
}

// Shared loop editing for sections, sub-sections and notes. With set, the loop becomes the unit at
// the playhead and the two edge flags are ignored. Otherwise one edge moves to a neighbouring
// boundary, searched from that edge and not from the playhead. With boundaries every 4 s, a loop
// of 8 to 16 expands its start to 4 or reduces its end to 12.
void MainComponent::setLoopByUnits (juce::Range<float> unitAtPlayhead, std::function<double (double)> previousBoundary,
                                    std::function<double (double)> nextBoundary, bool set, bool startEdge, bool expand)
{
    if (set)
    {
        if (unitAtPlayhead.getStart() < unitAtPlayhead.getEnd())
            applyLoop (unitAtPlayhead);
        return;
    }

    auto start = transport->getLoopRegion().getStart();
    auto end = transport->getLoopRegion().getEnd();
    if (startEdge)
        start = (float) (expand ? previousBoundary (start) : nextBoundary (start));
    else
        end = (float) (expand ? nextBoundary (end) : previousBoundary (end));

    // An edge that would reach or cross the other is refused and the loop stays as it was, unlike
    // in setLoopByBars, where the other edge moves along.
    if (start < end)
        applyLoop ({ start, end });
}

// Bar version of the loop editing, with the same meaning of set, startEdge and expand as
// setLoopByUnits but its own handling of crossing edges.
void MainComponent::setLoopByBars (bool set, bool startEdge, bool expand)
{
    const double t = transport->getPlayheadTime();
    if (numBarLines() < 2)
    {
        // Without two bar lines there is no bar to loop, so the region collapses to the playhead.
        // This bypasses applyLoop, so the stored start time is kept.
        const auto at = (float) t;
        transport->setLoopRegion ({ at, at }, nullptr);
        transport->setLoopInnerRegion ({ at, at }, nullptr);
        transport->setLooping (true, nullptr);
        return;
    }

    if (set)
    {
        // A bar of 0.1 s or less is not taken as a loop, and the current one remains.
        const auto bar = barRangeAt (t);
        if (bar.getLength() > 0.1f)
            applyLoop (bar);
        return;
    }

    auto start = transport->getLoopRegion().getStart();
    auto end = transport->getLoopRegion().getEnd();
    if (startEdge)
    {
        // Reducing a one-bar loop shifts it instead of emptying it. With bar lines every 2 s and a
        // loop of 4 to 6, the start moves to 6, meets the end, and the end goes on to 8.
        start = (float) (expand ? beats->getPreviousBarStart (start) : beats->getNextBarStart (start));
        if (start >= end) // a start that crosses the end takes it along
            end = (float) beats->getNextBarStart (start);
    }
    else
    {
        // The mirror case: reducing the end of a 4 to 6 loop brings it to 4, so the start steps
        // back to 2 and the loop becomes 2 to 4.
        end = (float) (expand ? beats->getNextBarStart (end) : beats->getPreviousBarStart (end));
        if (end <= start)
            start = (float) beats->getPreviousBarStart (end);
    }

    // Catches the ends of the grid, where no further bar may be found to keep the edges apart.
    if (std::abs (end - start) > 0.1f && start < end)
        applyLoop ({ start, end });
}

void MainComponent::setLoopBySections (bool set, bool startEdge, bool expand)
{
    auto* sections = DataModelStore::TryGet<SectionsDataModel>();
    if (sections == nullptr)
        return;
    // The lambdas hold the plain model pointer, which is enough because setLoopByUnits calls them
    // before it returns and does not keep them.
    setLoopByUnits (sectionRangeAt (transport->getPlayheadTime(), true),
                    [sections] (double x) { return (double) sections->getPrevSectionStart (x); },
                    [sections] (double x) { return (double) sections->getNextSectionStart (x); }, set, startEdge, expand);
}

void MainComponent::setLoopBySubSections (bool set, bool startEdge, bool expand)
{
    auto* sections = DataModelStore::TryGet<SectionsDataModel>();
    if (sections == nullptr)
        return;
    setLoopByUnits (sectionRangeAt (transport->getPlayheadTime(), false),
                    [sections] (double x) { return (double) sections->getPrevSubSectionStart (x); },
                    [sections] (double x) { return (double) sections->getNextSubSectionStart (x); }, set, startEdge, expand);
}

// Loops by note markers through setLoopByUnits. With no markers the region collapses to the
// playhead, as in setLoopByBars without bar lines.
void MainComponent::setLoopByNotes (bool set, bool startEdge, bool expand)
{
    auto* notes = DataModelStore::TryGet<NotesDataModel>();
    const double t = transport->getPlayheadTime();
    if (notes == nullptr || notes->getState().getNumChildren() == 0)
    {
        const auto at = (float) t;
        transport->setLoopRegion ({ at, at }, nullptr);
        transport->setLoopInnerRegion ({ at, at }, nullptr);
        transport->setLooping (true, nullptr);
        return;
    }
    const auto length = songLength();
    // A marker search that does not get past x counts as finding nothing, and the song start or
    // end is used instead. The loop can thus grow beyond the first and last markers.
    setLoopByUnits (noteRangeAt (t),
                    [notes] (double x)
                    {
                        const double prev = notes->getPrevMarkerStart (x, true);
                        return prev < x ? prev : 0.0;
                    },
                    [notes, length] (double x)
                    {
                        const double next = notes->getNextMarkerStart (x);
                        return next > x ? next : length;
                    },
                    set, startEdge, expand);
}

// Decides whether a unit loop command switches looping on, moves the loop or switches it off.
// Looping 0 to 8 with the playhead in bar 4 to 6, the first loopBar moves the loop to that bar and
// a second one there turns it off. A state requested through RemoteCommandState overrides this
// choice.
void MainComponent::toggleLoopOver (juce::Range<float> unit, const InvocationInfo& info)
{
    const bool looping = transport->isLooping();
    bool wanted = ! looping;
    if (looping && transport->getLoopRegion() != unit)
        wanted = true;
    wanted = RemoteCommandState::requested (info.commandID).value_or (wanted);

    const bool sectionUnit = info.commandID == CommandIDs::loopSection || info.commandID == CommandIDs::loopSubSection;
    if (wanted && sectionUnit && unit.isEmpty())
        return; // no section there: keep the current loop as it is

    if (wanted)
    {
        // The setters work out the unit again from the playhead; the range passed in serves for
        // the comparison and the empty check.
        switch (info.commandID)
        {
            case CommandIDs::loopBar:          setLoopByBars (true, false, false); break;
            case CommandIDs::loopSection:      setLoopBySections (true, false, false); break;
            case CommandIDs::loopSubSection:   setLoopBySubSections (true, false, false); break;
            case CommandIDs::loopBetweenNotes: setLoopByNotes (true, false, false); break;
            default: break;
        }
    }
    // Needed for switching off, and also for switching on when a setter refused its range: looping
    // then resumes over the region already stored.
    transport->setLooping (wanted, nullptr);
}

bool MainComponent::performLoopCommand (const InvocationInfo& info)
{
    using namespace CommandIDs;
    // Like performTransportCommand, returns true for a recognised id and false for others. Each
    // edge command is one combination of the setter arguments, in the order set, startEdge,
    // expand.
    const auto id = info.commandID;
    const double t = transport->getPlayheadTime();

    switch (id)
    {
        case toggleLoop:
        {
            // Read before anything changes, so the wanted state is derived from looping as it was
            // when the command arrived.
            const bool wanted = wantedState (info, transport->isLooping());
            if (! transport->isLooping() && transport->getLoopRegion().isEmpty())
            {
                // The first use without a region makes one of four bars from the bar at the
                // playhead: with bar lines every 2 s and the playhead at 5, it is 4 to 12. With
                // fewer than two bar lines it stays empty. applyLoop is not used because it would
                // force looping on regardless of the wanted state.
                const auto start = barRangeAt (t).getStart();
                double end = start;
                for (int i = 0; i < 4 && numBarLines() >= 2; ++i)
                    end = beats->getNextBarStart (end);
                const juce::Range<float> loop { start, juce::jmax (start, (float) end) };
                transport->setLoopRegion (loop, nullptr);
                transport->setLoopInnerRegion (loop, nullptr);
                transport->getLastPlayheadStartTimeValue() = (double) loop.getStart();
            }
            transport->setLooping (wanted, nullptr);
            return true;
        }
        case toggleGrid:
            beats->setGridShown (! beats->isGridShown());
            return true;
        case loopBar:          toggleLoopOver (barRangeAt (t), info); return true;
        case loopSection:      toggleLoopOver (sectionRangeAt (t, true), info); return true;
        case loopSubSection:   toggleLoopOver (sectionRangeAt (t, false), info); return true;
        case loopBetweenNotes: toggleLoopOver (noteRangeAt (t), info); return true;
        // Picks the note or sub-section command by the same flag as navigation and sends it on;
        // the four edge commands below do likewise.
        case loopNoteOrSubSection:
            invokeAsync (keysControlNotesFlag ? loopBetweenNotes : loopSubSection);
            return true;
        case expandLoopStartPrevNoteOrSub: invokeAsync (keysControlNotesFlag ? expandLoopStartPrevNote : expandLoopStartPrevSub); return true;
        case expandLoopEndNextNoteOrSub:   invokeAsync (keysControlNotesFlag ? expandLoopEndNextNote : expandLoopEndNextSub); return true;
        case reduceLoopStartNextNoteOrSub: invokeAsync (keysControlNotesFlag ? reduceLoopStartNextNote : reduceLoopStartNextSub); return true;
        case reduceLoopEndPrevNoteOrSub:   invokeAsync (keysControlNotesFlag ? reduceLoopEndPrevNote : reduceLoopEndPrevSub); return true;

        case expandLoopStartPrevSection: setLoopBySections (false, true, true); return true;
        case expandLoopEndNextSection:   setLoopBySections (false, false, true); return true;
        case reduceLoopStartNextSection: setLoopBySections (false, true, false); return true;
        case reduceLoopEndPrevSection:   setLoopBySections (false, false, false); return true;
        case expandLoopStartPrevSub:     setLoopBySubSections (false, true, true); return true;
        case expandLoopEndNextSub:       setLoopBySubSections (false, false, true); return true;
        case reduceLoopStartNextSub:     setLoopBySubSections (false, true, false); return true;
        case reduceLoopEndPrevSub:       setLoopBySubSections (false, false, false); return true;
        case expandLoopStartPrevNote:    setLoopByNotes (false, true, true); return true;
        case expandLoopEndNextNote:      setLoopByNotes (false, false, true); return true;
        case reduceLoopStartNextNote:    setLoopByNotes (false, true, false); return true;
        case reduceLoopEndPrevNote:      setLoopByNotes (false, false, false); return true;
        case expandLoopStartPrevBar:     setLoopByBars (false, true, true); return true;
        case expandLoopEndNextBar:       setLoopByBars (false, false, true); return true;
        case reduceLoopStartNextBar:     setLoopByBars (false, true, false); return true;
        case reduceLoopEndPrevBar:       setLoopByBars (false, false, false); return true;

        case expandLoopStartBit: nudgeLoopEdge (true, true); return true;
        case expandLoopEndBit:   nudgeLoopEdge (false, true); return true;
        case reduceLoopStartBit: nudgeLoopEdge (true, false); return true;
        case reduceLoopEndBit:   nudgeLoopEdge (false, false); return true;

        case moveLoopLeft:     transport->moveLoop (false); return true;
        case moveLoopRight:    transport->moveLoop (true); return true;
        case moveLoopBarLeft:  transport->moveLoopByMode (false, TransportModel::ByBar); return true;
        case moveLoopBarRight: transport->moveLoopByMode (true, TransportModel::ByBar); return true;
        default:
            return false;
    }
}

//==============================================================================
void MainComponent::zoomToFit (juce::CommandID id, double time)
{
    // Stays empty for an id not listed here or when the unit is missing, and the view is then left
    // alone.
    juce::Range<float> range;
    if (id == CommandIDs::zoomToFitSection)
    {
        // The sub-section lane in use zooms to its sub-section, any other to the main section.
        auto* area = getWorkArea();
        const bool subSections = area != nullptr && area->getSubSectionTrack() != nullptr
                                 && area->getActiveTrack() == area->getSubSectionTrack();
        range = sectionRangeAt (time, ! subSections);
    }
    else if (id == CommandIDs::zoomToFitNotes)
        range = noteRangeAt (time);
    else if (id == CommandIDs::zoomToFitLoop)
        range = transport->getLoopRegion();

    if (range.isEmpty())
        return;

    // Leaves 2.5 percent of the range free on each side: 10 to 14 s is shown as 9.9 to 14.1. A
    // known song length caps the right side, so in a 14 s song the view ends at 14.
    const double margin = 0.025 * range.getLength();
    const double start = range.getStart() - margin;
    double end = range.getEnd() + margin;
    if (const auto length = songLength(); length > 0.0)
        end = juce::jmin (end, length);
    viewArea->setVisibleRange ({ start, juce::jmax (start, end) }, nullptr);
}

// Changes the tempo as heard, not the speed factor: at 120 bpm and speed 0.5 the song sounds at
// 60, and +5 gives 65 / 120, about 0.542. Without a positive tempo there is nothing to convert
// with, so the speed stays.
void MainComponent::changeSpeedByBpm (float deltaBpm)
{
    const double bpm = beats->getBpm();
    if (! (bpm > 0.0))
        return;
    const double speed = dsp->speed.get();
    double newSpeed = (speed * bpm + deltaBpm) / bpm;
    // Rounding in repeated steps can end just beside normal speed, so a result that close is set
    // to exactly 1.
    if (std::abs (newSpeed - 1.0) < 1.0e-5)
        newSpeed = 1.0;
    dsp->setSpeed ((float) newSpeed);
}
