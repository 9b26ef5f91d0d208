#pragma once

#include "model/practice/PlaylistsDataModel.h"
#include "model/practice/StemsDataModel.h"
#include "remote/osc/OscConnections.h"

#include <juce_osc/juce_osc.h>

#include <atomic>
#include <optional>
#include <regex>
#include <vector>

class SongDocument;

/** What the receiver asks of the program to run a command: the window side implements it with
    the application's command manager. */
class OscCommandInvoker
{
public:
    virtual ~OscCommandInvoker() = default;
    /** Invokes the command later on the message thread, with the on/off state a controller
        wants beside it (none: an ordinary invocation). An unregistered or disabled command does
        nothing. */
    virtual void invoke (int commandID, std::optional<bool> wanted) = 0;
    /** While a modal dialog is open, controllers are not heard. */
    virtual bool isModalDialogOpen() const = 0;
};

/** Listens on one UDP port for OSC messages from a remote controller and turns each into a value
    request (answered through the OSC outputs), a stem or playlist request, or an application
    command. Numbers that are not finite, strings that are not numbers and values beyond range
    never reach a model: such a request is ignored. Message thread, except the format-error
    handler (the network thread), which only writes bounded, escaped log lines. */
class Lyrovant_OscReceiver : public StemsDataModel::Listener, public PlaylistsDataModel::Listener
{
public:
    explicit Lyrovant_OscReceiver (OscCommandInvoker* invoker = nullptr);
    ~Lyrovant_OscReceiver() override;

    void setCommandInvoker (OscCommandInvoker* invoker) { commandInvoker = invoker; }
    /** Keeps the manager for the replies and reads the "LogOscMessages" setting. */
    void setConnectionManager (OscConnectionManager* manager);
    /** Answers the playlist requests from the model and tells controllers about its changes. */
    void setPlaylistsModel (PlaylistsDataModel* model);
    /** Replies go here instead of the connection manager (tests, benchmarks). */
    void setReplySink (std::function<void (const juce::OSCMessage&)> sink) { replySink = std::move (sink); }

    /** Listens on the port at the address (the loopback address unless the user entered
        another). False, with a warning, for an invalid port or one that cannot be bound. */
    bool connectToPort (int port, const juce::String& address = "127.0.0.1");
    bool disconnect();
    int getListeningPort() const noexcept { return listeningPort; }
    juce::String getListeningAddress() const { return listeningAddress; }

    void setIgnoredAddress (const juce::String& name) { ignoredAddress = name; }
    void setStemMuteSoloLocked (bool locked) { stemMuteSoloLocked = locked; }
    void setLogOscMessages (bool on) { logOscMessages = on; }
    void logStatus() const;
    void sendSongLoaded (const SongDocument* song, double number);

    /** One message or bundle as if it had arrived (message thread). */
    void handleMessage (const juce::OSCMessage& message);
    void handleBundle (const juce::OSCBundle& bundle);

    /** A playhead request beyond this many seconds is no time of a song: it is ignored. */
    static constexpr double maxPlayheadSeconds = 24.0 * 3600.0;

    /** How deep bundles inside bundles are followed; elements below are dropped. */
    static constexpr int maxBundleDepth = 16;

    // Argument readers: none for a missing argument, a blob, a string that is not wholly a
    // number, or a value that is not finite (getInt also for a float beyond the int32 range).
    static std::optional<float> getFloatArg (const juce::OSCMessage& m, int index);
    static std::optional<int> getIntArg (const juce::OSCMessage& m, int index);
    /** The first argument when it is a finite float32 (0 for other types; none when missing or
        not finite). */
    static std::optional<float> firstFloat (const juce::OSCMessage& m);
    /** The first argument when it is an int32 (0 for other types; none when missing or a float
        that is not finite). */
    static std::optional<int> firstInt (const juce::OSCMessage& m);
    static float trunc3 (double x);

    /** A log-safe rendering of bytes: printable ASCII as is, others as \xNN, at most maxBytes
        shown and the rest counted. */
    static juce::String escapeForLog (const void* data, size_t size, size_t maxBytes = 64);
    /** The format-error line for a datagram of that size. */
    static juce::String formatErrorLine (int size) { return "- (" + juce::String (size) + "bytes with invalid format)"; }

    /** The format-error handler: at most `maxFormatErrorLinesPerSecond` lines a second; the
        count of the rest is logged with the next line. Any thread. */
    void formatErrorHandler (const char* data, int dataSize);
    static constexpr int maxFormatErrorLinesPerSecond = 5;

    // Stem notifications.
    void stemsEnabledChanged (bool available, bool enabled) override;
    void trackNameChanged (int track, juce::String name, juce::String displayName) override;
    void stemVolumeChanged (int track, float volume) override;
    void stemPanChanged (int track, float pan) override;

    // Playlist notifications.
    void activePlaylistChanged (const std::shared_ptr<Playlist>& playlist) override;
    void currentSongChanged (int index, bool startedPlaying) override;
    void playlistContentChanged() override;

    /** The full paths of the regular files directly in the folder whose extension (from the
        name's last ".", included) matches the pattern whole; errors end the listing. */
    static std::vector<juce::String> getFilesInDirectory (const std::string& folder, const std::regex& pattern);

private:
    /** Reads the socket on a thread of its own, decodes each datagram (OscDatagram) and posts
        what is valid to the message thread; the rest goes to the format-error handler. */
    class SocketReader;
    void handleBundleAt (const juce::OSCBundle& bundle, int depth);

    void dispatchMessage (const juce::OSCMessage& message);
    /** The value addresses ("volume", "speed", "songInfo"...), from a table: false for any other name. */
    bool handleValue (const juce::String& name, bool isGet, const juce::OSCMessage& m);
    using ValueHandler = void (Lyrovant_OscReceiver::*) (const juce::String& name, bool isGet, const juce::OSCMessage& m);
    void playValue (const juce::String& name, bool isGet, const juce::OSCMessage& m);
    void barBeatValue (const juce::String& name, bool isGet, const juce::OSCMessage& m);
    void volumeValue (const juce::String& name, bool isGet, const juce::OSCMessage& m);
    void songVolumeValue (const juce::String& name, bool isGet, const juce::OSCMessage& m);
    void songMutedValue (const juce::String& name, bool isGet, const juce::OSCMessage& m);
    void panValue (const juce::String& name, bool isGet, const juce::OSCMessage& m);
    void keyboardValue (const juce::String& name, bool isGet, const juce::OSCMessage& m);
    void metronomeValue (const juce::String& name, bool isGet, const juce::OSCMessage& m);
    void pitchValue (const juce::String& name, bool isGet, const juce::OSCMessage& m);
    void speedValue (const juce::String& name, bool isGet, const juce::OSCMessage& m);
    void playheadValue (const juce::String& name, bool isGet, const juce::OSCMessage& m);
    void bpmValue (const juce::String& name, bool isGet, const juce::OSCMessage& m);
    void songNameValue (const juce::String& name, bool isGet, const juce::OSCMessage& m);
    void keyValue (const juce::String& name, bool isGet, const juce::OSCMessage& m);
    void timeSigValue (const juce::String& name, bool isGet, const juce::OSCMessage& m);
    void songInfoValue (const juce::String& name, bool isGet, const juce::OSCMessage& m);
    void allSectionsValue (const juce::String& name, bool isGet, const juce::OSCMessage& m);
    void sectionValue (const juce::String& name, bool isGet, const juce::OSCMessage& m);
    bool handleStemMessage (const juce::String& name, bool isGet, const juce::OSCMessage& m);
    bool handlePlaylistsGetAll (const juce::String& name);
    bool handlePlaylistMessage (const juce::String& name, const juce::OSCMessage& m);
    void handleCommand (const juce::String& address, const juce::String& name, const juce::OSCMessage& m);
    void sendPlaylistInfo (const std::shared_ptr<Playlist>& playlist);
    void sendPlaylistSong (int index, const std::shared_ptr<Playlist>& playlist, const juce::String& address);
    void sendSection (int index);

    void reply (const juce::OSCMessage& message);
    template <typename... Args>
    void reply (const juce::String& address, Args&&... args)
    {
        juce::OSCMessage m { juce::OSCAddressPattern (address) };
        (m.addArgument (juce::OSCArgument (args)), ...);
        reply (m);
    }

    void logMessage (const juce::OSCMessage& m, int depth) const;
    void logArgument (const juce::OSCArgument& a, int depth) const;
    void logBundle (const juce::OSCBundle& b, int depth) const;

    OscConnectionManager* connectionManager = nullptr;
    OscCommandInvoker* commandInvoker = nullptr;
    PlaylistsDataModel* playlistsModel = nullptr;
    std::function<void (const juce::OSCMessage&)> replySink;
    std::unique_ptr<juce::DatagramSocket> socket;
    std::unique_ptr<SocketReader> reader;
    // Cleared on destruction (message thread): posted datagrams that arrive later are dropped.
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    int listeningPort = -1;
    juce::String listeningAddress;
    bool logOscMessages = false;
    bool stemMuteSoloLocked = false;
    juce::String ignoredAddress;

    std::atomic<juce::int64> formatErrorWindowStart { 0 };
    std::atomic<int> formatErrorLinesInWindow { 0 };
    std::atomic<int> formatErrorsSuppressed { 0 };

    JUCE_DECLARE_NON_COPYABLE (Lyrovant_OscReceiver)
};
