/*
 * Listens for OSC datagrams on one UDP port and turns them into application commands, value
 * changes and answers to queries. A reader thread waits on the socket, decodes each datagram and
 * posts the result to the message thread. There bundles are unpacked and each message is offered
 * to the value, stem, playlist and command handlers in turn until one takes it. Answers leave
 * through reply(), as do the notifications sent when the playlist or the stems change. The reader
 * thread only borrows the socket and the receiver, so it has to stop before either goes away.
 */
#include "remote/osc/Lyrovant_OscReceiver.h"

#include "app/AppSettings.h"
#include "app/Identifiers.h"
#include "model/SectionsDataModel.h"
#include "model/SongDocument.h"
#include "model/practice/Playlist.h"
#include "model/practice/PlaylistsDataModel.h"
#include "remote/osc/OscCommandTable.h"
#include "remote/osc/OscDatagram.h"
#include "remote/osc/OscModelAccess.h"

#include <cerrno>
#include <filesystem>
#include <iostream>
#include <cmath>
#include <cstdlib>
#include <limits>

using namespace osc_access;

namespace
{
/** A string that is wholly a finite number (white space around it allowed). */
std::optional<float> parseNumber (const juce::String& text)
{
    // Text that is empty or only white space is no number, rather than 0.
    const auto s = text.trim().toStdString();
    if (s.empty())
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod (s.c_str(), &end);
    // The whole text must be consumed: "12x" stops at the x and is refused. strtod also accepts
    // "inf" and "nan", which the finite check turns away, and 1e39 fits a double but not a float,
    // so the last test keeps the cast in range.
    if (end == s.c_str() || *end != 0 || errno == ERANGE || ! std::isfinite (v)
        || std::abs (v) > (double) std::numeric_limits<float>::max())
        return std::nullopt;
    return (float) v;
}
} // namespace

//==============================================================================
class Lyrovant_OscReceiver::SocketReader : public juce::Thread
{
public:
    SocketReader (Lyrovant_OscReceiver& r, juce::DatagramSocket& s) : juce::Thread ("OSC receiver"), owner (r), socket (s)
    {
    }
    // The loop wakes at least every 100 ms to look at the exit flag, so the 4 second limit leaves
    // ample room for a datagram being decoded.
    ~SocketReader() override { stopThread (4000); }

    void run() override
    {
        // Larger than any UDP payload, so a datagram is never cut short by the buffer.
        std::vector<char> buffer (65536);
        while (! threadShouldExit())
        {
            // The short timeout is what lets the thread notice a stop request while no data
            // arrives. A negative result is a socket error and ends the thread; 0 is merely a
            // timeout.
            const int ready = socket.waitUntilReady (true, 100);
            if (ready < 0)
                break;
            if (ready == 0)
                continue;
            // With false the read returns what one datagram holds instead of blocking until the
            // buffer is full.
            const int n = socket.read (buffer.data(), (int) buffer.size(), false);
            if (n <= 0 || threadShouldExit())
                continue;
            auto element = OscDatagram::decode (buffer.data(), (size_t) n, maxBundleDepth);
            if (! element.has_value())
            {
                // This call is made on the reader thread, unlike the message handling below, which
                // is why the handler keeps its counters in atomics.
                owner.formatErrorHandler (buffer.data(), n);
                continue;
            }
            // The callback may still be queued when the receiver is destroyed. It therefore
            // carries a weak reference to the alive flag and touches the raw pointer only after
            // checking it.
            std::weak_ptr<bool> alive = owner.alive;
            auto* receiver = &owner;
            juce::MessageManager::callAsync ([alive, receiver, e = std::move (*element)]
            {
                // The check and the handling run in one callback on the message thread. They
                // exclude the destructor only if the receiver is destroyed on that thread as well.
                const auto stillThere = alive.lock();
                if (stillThere == nullptr || ! *stillThere)
                    return;
                if (e.isMessage())
                    receiver->handleMessage (e.getMessage());
                else
                    receiver->handleBundle (e.getBundle());
            });
        }
    }

private:
    Lyrovant_OscReceiver& owner;
    juce::DatagramSocket& socket;
};

Lyrovant_OscReceiver::Lyrovant_OscReceiver (OscCommandInvoker* invoker) : commandInvoker (invoker)
{
    OscCommands::table(); // built once, now
}

Lyrovant_OscReceiver::~Lyrovant_OscReceiver()
{
    // Unregisters from the playlists model first, so no notification reaches a half-destroyed
    // object. Clearing the flag then disarms the callbacks already queued, and the reader is
    // stopped before the socket it reads from is deleted.
    setPlaylistsModel (nullptr);
    *alive = false;
    reader.reset();
    socket.reset();
}

void Lyrovant_OscReceiver::setConnectionManager (OscConnectionManager* manager)
{
    connectionManager = manager;
    // The logging switch is read here and kept in a member; without a settings instance it keeps
    // its previous value.
    if (auto* settings = AppSettings::getInstance())
        logOscMessages = (bool) settings->getAppSettingsTree().getProperty (IDs::LogOscMessages, false);
}

bool Lyrovant_OscReceiver::connectToPort (int port, const juce::String& address)
{
    // An empty address means loopback, which only programs on the same computer can reach.
    const auto bindAddress = address.trim().isEmpty() ? juce::String ("127.0.0.1") : address.trim();
    if (listeningPort != -1 && listeningPort == port && listeningAddress == bindAddress)
        return true;
    // Checked before the running connection is touched: an invalid port leaves the receiver
    // listening where it was, while a failed bind further down leaves it disconnected.
    if (port <= 0 || port > 65535)
    {
        RemoteWarnings::show ("Invalid port number", "Error: you have entered an invalid UDP port number.");
        return false;
    }

    auto newSocket = std::make_unique<juce::DatagramSocket> (false);
    // The framework makes its sockets share ports; a port another program (or another instance)
    // listens on must be reported as taken instead of being shared silently.
    newSocket->setEnablePortReuse (false);
    // The old socket is let go first, so that the same port can be bound at another address.
    reader.reset();
    socket.reset();
    if (newSocket->bindToPort (port, bindAddress))
    {
        socket = std::move (newSocket);
        // The reader keeps a reference to the socket object, so it is created only once the member
        // owns the bound socket, and the socket must not be replaced while the reader exists.
        reader = std::make_unique<SocketReader> (*this, *socket);
        reader->startThread();
        listeningPort = port;
        listeningAddress = bindAddress;
        juce::Logger::writeToLog ("OSC: listening on " + bindAddress + ":" + juce::String (port));
        return true;
    }
    // The former connection is already closed at this point, so port and address are reset to the
    // disconnected state; -1 is the value that marks it.
    listeningPort = -1;
    listeningAddress = {};
    RemoteWarnings::show ("OSC Connection error",
                          "Error: could not connect to port " + juce::String (port) + "\n\n"
                              + "This is usually caused by another application on your computer that is already using the "
                                "port (possibly another instance of Lyrovant is running).\n\n"
                              + "You can change the port used by Lyrovant in the Edit | External Connections | "
                                "'Receive OSC' tab.");
    return false;
}

bool Lyrovant_OscReceiver::disconnect()
{
    // Stopped explicitly, not just by reset(), because only stopThread() tells whether the thread
    // ended in time. On a timeout the members keep their values and the caller gets false; with no
    // reader at all the call succeeds.
    if (reader != nullptr && ! reader->stopThread (4000))
    {
        RemoteWarnings::show ("Unknown error", "An unknown error occurred while trying to disconnect from UDP port.");
        return false;
    }
    reader.reset();
    socket.reset();
    listeningPort = -1;
    listeningAddress = {};
    return true;
}

void Lyrovant_OscReceiver::logStatus() const
{
    if (logOscMessages)
        juce::Logger::writeToLog ("Status: "
                                  + (listeningPort == -1 ? juce::String ("Disconnected")
                                                         : "Connected to UDP port " + juce::String (listeningPort)));
}

void Lyrovant_OscReceiver::sendSongLoaded (const SongDocument* song, double number)
{
    // No song is reported with the same argument types as a loaded one: two empty strings and 0.
    if (song == nullptr)
        reply ("/songLoaded", juce::String(), juce::String(), 0.0f);
    else
        reply ("/songLoaded", song->getSongName(), song->getAudioFileName (false), (float) number);
}

//==============================================================================
std::optional<float> Lyrovant_OscReceiver::getFloatArg (const juce::OSCMessage& m, int index)
{
    // Accepts a finite float32, an int32, or a string that parseNumber() takes in full, so "0.5"
    // works like 0.5. A missing argument or another type gives no value.
    if (index < 0 || index >= m.size())
        return std::nullopt;
    const auto& a = m[index];
    if (a.isFloat32())
        return std::isfinite (a.getFloat32()) ? std::optional<float> (a.getFloat32()) : std::nullopt;
    if (a.isInt32())
        return (float) a.getInt32();
    if (a.isString())
        return parseNumber (a.getString());
    return std::nullopt;
}

std::optional<int> Lyrovant_OscReceiver::getIntArg (const juce::OSCMessage& m, int index)
{
    if (index < 0 || index >= m.size())
        return std::nullopt;
    const auto& a = m[index];
    if (a.isInt32())
        return a.getInt32();
    // Floats are rounded to the nearest integer, so 0.6 becomes 1 and 0.4 becomes 0, which callers
    // treat as off. NaN, infinities and values at or beyond the limits give no value, because
    // converting them to int would be undefined.
    if (a.isFloat32())
    {
        const double f = a.getFloat32();
        if (! std::isfinite (f) || f >= 2147483647.0 || f <= -2147483648.0)
            return std::nullopt;
        return juce::roundToInt (f);
    }
    // Strings and other types count as 0, not as a missing value; only an absent argument or an
    // unusable float gives none.
    return 0;
}

std::optional<float> Lyrovant_OscReceiver::firstFloat (const juce::OSCMessage& m)
{
    // An empty message or a non-finite float gives no value, and a first argument of another type
    // than float32 counts as 0.
    if (m.isEmpty())
        return std::nullopt;
    if (m[0].isFloat32())
        return std::isfinite (m[0].getFloat32()) ? std::optional<float> (m[0].getFloat32()) : std::nullopt;
    return 0.0f;
}

std::optional<int> Lyrovant_OscReceiver::firstInt (const juce::OSCMessage& m)
{
    if (m.isEmpty())
        return std::nullopt;
    if (m[0].isInt32())
        return m[0].getInt32();
    if (m[0].isFloat32() && ! std::isfinite (m[0].getFloat32()))
        return std::nullopt;
    return 0;
}

// Cuts to three decimals towards zero, without rounding: 0.78561 gives 0.785 and -0.4567 gives
// -0.456.
float Lyrovant_OscReceiver::trunc3 (double x)
{
    return (float) (std::trunc (x * 1000.0) / 1000.0);
}

// Makes received bytes fit on one log line: printable ASCII stays and the rest becomes \x with two
// hexadecimal digits. The backslash is escaped too, so an escape in the log cannot be confused
// with received text; the bytes 41 0a 5c give A\x0a\x5c. Data longer than maxBytes is cut and its
// full size appended.
juce::String Lyrovant_OscReceiver::escapeForLog (const void* data, size_t size, size_t maxBytes)
{
    juce::String out;
    const auto* bytes = static_cast<const unsigned char*> (data);
    const auto shown = std::min (size, maxBytes);
    for (size_t i = 0; i < shown; ++i)
    {
        const auto c = bytes[i];
        if (c >= 0x20 && c < 0x7f && c != '\\')
            out += (juce::juce_wchar) c;
        else
            out += "\\x" + juce::String::toHexString ((int) c).paddedLeft ('0', 2);
    }
    if (size > shown)
        out += "... (" + juce::String ((juce::int64) size) + " bytes)";
    return out;
}

void Lyrovant_OscReceiver::formatErrorHandler (const char*, int dataSize)
{
    // Limits the log lines per one-second window, so a flood of invalid datagrams cannot fill the
    // log.
    const auto now = juce::Time::getMillisecondCounter();
    auto start = formatErrorWindowStart.load();
    // The millisecond counter has 32 bits and wraps after about 49.7 days. A value below the
    // window start means it wrapped, and that opens a new window too.
    if ((juce::int64) now - start >= 1000 || (juce::int64) now < start)
    {
        // The exchange succeeds only if nobody else has moved the window start meanwhile, so the
        // line count is reset once per window.
        if (formatErrorWindowStart.compare_exchange_strong (start, (juce::int64) now))
            formatErrorLinesInWindow = 0;
    }
    // fetch_add returns the count before the addition: the values 0 to limit - 1 are logged and
    // later ones in the window are only counted.
    if (formatErrorLinesInWindow.fetch_add (1) >= maxFormatErrorLinesPerSecond)
    {
        ++formatErrorsSuppressed;
        return;
    }
    // Reading and zeroing in one step loses no count. The number appears with the next line that
    // is logged, so a flood's total shows up only once another invalid datagram arrives.
    const int suppressed = formatErrorsSuppressed.exchange (0);
    auto line = formatErrorLine (dataSize);
    if (suppressed > 0)
        line << " (" << suppressed << " more invalid datagram(s) not logged)";
    juce::Logger::writeToLog (line);
}

//==============================================================================
void Lyrovant_OscReceiver::logMessage (const juce::OSCMessage& m, int depth) const
{
    if (! logOscMessages)
        return;
    // The address comes from the network, so it is escaped and limited to 128 bytes like any other
    // received data.
    const auto address = m.getAddressPattern().toString().toStdString();
    juce::Logger::writeToLog (juce::String::repeatedString (" ", 2 * depth) + "- osc message, address = '"
                              + escapeForLog (address.data(), address.size(), 128) + "', " + juce::String (m.size())
                              + " argument(s)");
    for (const auto& a : m)
        logArgument (a, depth + 1);
}

void Lyrovant_OscReceiver::logArgument (const juce::OSCArgument& a, int depth) const
{
    auto line = juce::String::repeatedString (" ", 2 * depth + 2) + "- ";
    const auto pad = [] (const char* t) { return juce::String (t).paddedRight (' ', 12); };
    if (a.isFloat32())
        line << pad ("float32") << juce::String (a.getFloat32());
    else if (a.isInt32())
        line << pad ("int32") << juce::String (a.getInt32());
    else if (a.isString())
    {
        // Escaping works on the UTF-8 bytes, so a non-ASCII character shows as several escapes,
        // for example é as \xc3\xa9.
        const auto s = a.getString().toStdString();
        line << pad ("string") << escapeForLog (s.data(), s.size());
    }
    else if (a.isBlob())
        line << pad ("blob") << escapeForLog (a.getBlob().getData(), a.getBlob().getSize());
    else
        line << "(unknown)";
    juce::Logger::writeToLog (line);
}

void Lyrovant_OscReceiver::logBundle (const juce::OSCBundle& b, int depth) const
{
    if (! logOscMessages || depth > maxBundleDepth)
        return;
    // The time tag serves the log only; handleBundleAt() handles the contents at once, whatever
    // time it names.
    juce::Logger::writeToLog (juce::String::repeatedString (" ", 2 * depth) + "- osc bundle, time tag = "
                              + b.getTimeTag().toTime().toString (true, true, true, true));
    for (const auto& e : b)
    {
        if (e.isMessage())
            logMessage (e.getMessage(), depth + 1);
        else if (e.isBundle())
            logBundle (e.getBundle(), depth + 1);
    }
}

void Lyrovant_OscReceiver::handleMessage (const juce::OSCMessage& message)
{
    logMessage (message, 0);
    dispatchMessage (message);
}

void Lyrovant_OscReceiver::handleBundle (const juce::OSCBundle& bundle)
{
    logBundle (bundle, 0);
    handleBundleAt (bundle, 0);
}

void Lyrovant_OscReceiver::handleBundleAt (const juce::OSCBundle& bundle, int depth)
{
    // The outermost bundle has depth 0, so at most maxBundleDepth nested levels are handled, and
    // this also bounds the recursion.
    if (depth >= maxBundleDepth)
        return;
    for (const auto& e : bundle)
    {
        if (e.isMessage())
            handleMessage (e.getMessage());
        else if (e.isBundle())
            handleBundleAt (e.getBundle(), depth + 1);
    }
}

// A sink, when set, takes the message instead of the connection manager; with neither the message
// is dropped.
void Lyrovant_OscReceiver::reply (const juce::OSCMessage& message)
{
    if (replySink)
        replySink (message);
    else if (connectionManager != nullptr)
        connectionManager->send (message);
}

//==============================================================================
void Lyrovant_OscReceiver::dispatchMessage (const juce::OSCMessage& m)
{
    // While a modal dialog is open every message is dropped, queries included, so the sender gets
    // no answer.
    if (commandInvoker != nullptr && commandInvoker->isModalDialogOpen())
        return;
    if (! m.isEmpty() && m[0].isBlob())
        return;
    const auto address = m.getAddressPattern().toString();
    if (! address.startsWithChar ('/'))
        return;
    auto name = address.substring (1);
    if (name == ignoredAddress)
        return;

    // A message without arguments is a query unless a last path piece "GetValue" or "SetValue"
    // says otherwise.
    bool isGet = m.isEmpty();
    const auto lastSlash = name.lastIndexOfChar ('/');
    const auto lastPiece = name.substring (lastSlash + 1);
    if (lastPiece == "GetValue" || lastPiece == "SetValue")
    {
        isGet = lastPiece == "GetValue";
        // Nine characters are the slash and the eight letters of the piece:
        // "stemTrack1Volume/GetValue" becomes "stemTrack1Volume", so the handlers see one name for
        // both forms.
        name = name.dropLastCharacters (9);
    }

    // The order matters: names starting with "playlists" also start with "playlist", so the longer
    // prefix is tested first. A handler returning false passes the name on, and what nobody takes
    // is looked up as a command.
    if (handleValue (name, isGet, m))
        return;
    if (name.startsWith ("stem") && handleStemMessage (name, isGet, m))
        return;
    if (name.startsWith ("playlists") && handlePlaylistsGetAll (name))
        return;
    if (name.startsWith ("playlist") && handlePlaylistMessage (name, m))
        return;
    handleCommand (address, name, m);
}

void Lyrovant_OscReceiver::handleCommand (const juce::String& address, const juce::String& name, const juce::OSCMessage& m)
{
    const int id = OscCommands::find (name);
    if (id == 0 || commandInvoker == nullptr)
        return;
    const auto value = m.isEmpty() ? std::optional<int> (0) : getIntArg (m, 0);
    if (! value.has_value())
        return; // a number that is not one: ignored
    // A command with a value gets on or off from its argument. Without an argument it runs only if
    // the full address contains "toggle" in any case, and then receives false.
    if (OscCommands::isValueCommand (id))
    {
        if (address.toLowerCase().contains ("toggle") || m.size() >= 1)
            commandInvoker->invoke (id, *value != 0);
    }
    else if (m.isEmpty() || *value != 0)
    {
        // A plain command runs without an argument or with a non-zero one. A button sending 1 when
        // pressed and 0 when released therefore triggers it once.
        commandInvoker->invoke (id, std::nullopt);
    }
}

void Lyrovant_OscReceiver::sendSection (int index)
{
    SectionInfo info;
    auto* sections = model<SectionsDataModel>();
    // A missing model or an index without a section sends nothing.
    if (sections == nullptr || index < 0 || ! sections->getSection (index, info))
        return;
    reply ("/section", index, info.markerText, info.startTime, info.endTime, info.markerColor);
}

//==============================================================================
bool Lyrovant_OscReceiver::handleStemMessage (const juce::String& name, bool isGet, const juce::OSCMessage& m)
{
    auto* stems = model<StemsDataModel>();
    // The name is the nine characters "stemTrack", one digit and a suffix: "stemTrack3Pan" gives
    // index 2 and "Pan". Only tracks 1 to 9 can be named this way; "stemTrack0Pan" gives index -1
    // and falls through to the commands.
    if (name.length() > 10 && name.startsWith ("stemTrack"))
    {
        const auto digit = name[9];
        const int index = (digit >= '0' && digit <= '9') ? (int) (digit - '0') - 1 : -1;
        if (index < 0)
            return false;
        const auto suffix = name.substring (10);
        const bool exists = stems != nullptr && index < stems->getTrackCount();
        const auto address = "/" + name;
        if (suffix == "Volume" || suffix == "Pan")
        {
            const bool volume = suffix == "Volume";
            const auto& id = volume ? IDs::StemVolume : IDs::StemPan;
            if (isGet)
                reply (address, exists ? trunc3 (volume ? stems->getTrackVolume (index) : stems->getTrackPan (index)) : 0.0f);
            else if (const auto v = firstFloat (m); v.has_value() && exists)
            {
                // Truncated first, then limited to 0 to 2 for volume or -1 to 1 for pan: a volume
                // of 2.5678 becomes 2.567 and then 2. The tree and the listeners get this same
                // value, and the null undo manager keeps the change out of the undo history.
                const float value = (float) clampTo (trunc3 (*v), volume ? 0.0 : -1.0, volume ? 2.0 : 1.0);
                stems->getTrackTree (index).setProperty (id, value, nullptr);
                stems->callListeners ([&] (StemsDataModel::Listener& l)
                                      {
                                          if (volume)
                                              l.stemVolumeChanged (index, value);
                                          else
                                              l.stemPanChanged (index, value);
                                      });
            }
        }
        else if (suffix == "Mute")
        {
            // The lock blocks only changes; the state can still be queried.
            if (isGet)
                reply (address, exists && stems->isTrackMuted (index) ? 1 : 0);
            else if (const auto v = getIntArg (m, 0); v.has_value() && ! stemMuteSoloLocked && stems != nullptr)
                stems->setTrackMute (index, *v != 0, nullptr, true);
        }
        else if (suffix == "Solo")
        {
            if (isGet)
                reply (address, stems != nullptr && stems->getSoloTrack() == index ? 1 : 0);
            else if (const auto v = getIntArg (m, 0); v.has_value() && ! stemMuteSoloLocked && stems != nullptr)
                stems->setSoloTrack (*v != 0 ? index : -1);
        }
        else if (suffix == "Name")
        {
            // Answers with the name even when the message carries an argument; the name cannot be
            // set this way.
            reply (address, exists ? stems->getTrackDisplayName (index) : juce::String());
        }
        else if (suffix == "Params")
        {
            juce::String displayName;
            float volume = 0.0f, pan = 0.0f;
            bool muted = false, solo = false;
            if (stems != nullptr)
                stems->getTrackInfo (index, displayName, volume, pan, muted, solo);
            // The index sent is zero-based although the address counts from 1: "stemTrack3Params"
            // answers with 2. Without a stems model the defaults above are sent.
            reply ("/stemTrackParams", index, displayName, trunc3 (volume), trunc3 (pan), muted ? 1 : 0, solo ? 1 : 0);
        }
        // Reached for unknown suffixes as well, so a name with a valid track digit never goes on
        // to the command table.
        return true;
    }
    if (name == "stemMixerNumTracks")
    {
        if (isGet)
            reply ("/stemMixerNumTracks", stems != nullptr ? stems->getTrackCount() : 0);
        return true;
    }
    return false;
}

void Lyrovant_OscReceiver::setPlaylistsModel (PlaylistsDataModel* model)
{
    // The previous model is still called here, so it has to be alive when it is replaced. Passing
    // null only unregisters.
    if (playlistsModel != nullptr)
        playlistsModel->removeListener (this);
    playlistsModel = model;
    if (playlistsModel != nullptr)
        playlistsModel->addListener (this);
}

std::vector<juce::String> Lyrovant_OscReceiver::getFilesInDirectory (const std::string& folder, const std::regex& pattern)
{
    std::vector<juce::String> files;
    try
    {
        for (const auto& entry : std::filesystem::directory_iterator (folder))
        {
            if (! entry.is_regular_file())
                continue;
            // The pattern must match the whole extension including its dot, and a name without a
            // dot is skipped. Subfolders are not searched, and the order is whatever the file
            // system delivers.
            const auto name = entry.path().filename().string();
            const auto dot = name.rfind ('.');
            if (dot != std::string::npos && std::regex_match (name.substr (dot), pattern))
                files.push_back (juce::String (juce::CharPointer_UTF8 (entry.path().string().c_str())));
        }
    }
    catch (const std::exception&)
    {
        // A folder that cannot be read, or fails midway, is not fatal: the files found so far are
        // returned.
        std::cerr << "getFilesInDirectory: Error caught in directory iteration" << std::endl;
    }
    return files;
}

bool Lyrovant_OscReceiver::handlePlaylistsGetAll (const juce::String& name)
{
    if (name.length() < 10)
        return false;
    if (name.substring (9) != "GetAll")
        return true;
    std::vector<juce::String> files;
    if (playlistsModel != nullptr && playlistsModel->getPlaylistsFolder().isDirectory())
        files = getFilesInDirectory (playlistsModel->getPlaylistsFolder().getFullPathName().toStdString(),
                                     std::regex ("\\.(?:lvpl)"));
    for (size_t i = 0; i < files.size(); ++i)
        reply ("/playlistFilename", files[i], (int) i);
    // Sent even for a missing folder or no files, with 0, so the client always learns that the
    // list is complete and how many names to expect.
    reply ("/playlistsGetAllEnd", (int) files.size());
    return true;
}

bool Lyrovant_OscReceiver::handlePlaylistMessage (const juce::String& name, const juce::OSCMessage& m)
{
    if (name.length() < 9)
        return false;
    const auto rest = name.substring (8);
    // Holding this pointer keeps the playlist alive for the whole call, even if a play request
    // below makes another one active.
    const auto active = playlistsModel != nullptr ? playlistsModel->getActivePlaylist() : nullptr;
    // A flag argument: 0 when missing; a request whose argument is no number is ignored.
    const auto flag = [&m] (int index) -> std::optional<bool>
    {
        if (index >= (int) m.size())
            return false;
        const auto v = getIntArg (m, index);
        return v.has_value() ? std::optional<bool> (*v != 0) : std::nullopt;
    };
    if (rest == "Info")
        sendPlaylistInfo (active);
    else if (rest == "Songs")
    {
        // Without an active playlist nothing is sent, not even the end message.
        if (active == nullptr)
            return true;
        for (int i = 0; i < active->size(); ++i)
            sendPlaylistSong (i, active, "/playlistSongInfo");
        reply ("/playlistSongsEnd", active->size());
    }
    else if (rest == "SongInfo")
    {
        // Without an argument the current song is meant. The default of -1, like any index outside
        // the playlist, gets no answer.
        const auto index = m.isEmpty() ? std::optional<int> (playlistsModel != nullptr ? playlistsModel->getCurrentSongIndex() : -1)
                                       : getIntArg (m, 0);
        if (active != nullptr && index.has_value() && *index >= 0 && *index < active->size())
            sendPlaylistSong (*index, active, "/playlistSongInfo");
    }
    else if (rest == "PlayPrev" || rest == "PlayNext")
    {
        const auto start = flag (0);
        if (playlistsModel == nullptr || ! start.has_value())
            return true;
        if (rest == "PlayPrev")
            playlistsModel->playPrevious (*start);
        else
            playlistsModel->playNext (*start);
    }
    else if (rest == "PlayIndex")
    {
        // The index is required and zero-based; the optional second argument is the start flag,
        // off when missing.
        if (m.isEmpty() || playlistsModel == nullptr || active == nullptr)
            return true;
        const auto index = getIntArg (m, 0);
        const auto start = flag (1);
        if (index.has_value() && start.has_value() && *index >= 0 && *index < active->size())
            playlistsModel->playSongAt (*index, *start, true);
    }
    else if (rest == "Open" && ! m.isEmpty() && m[0].isString() && playlistsModel != nullptr)
    {
        // Only an existing playlist file named by its full path is opened.
        const auto path = m[0].getString();
        if (! juce::File::isAbsolutePath (path) || path.containsChar (0))
            return true;
        const juce::File file (path);
        if (! file.existsAsFile() || ! file.hasFileExtension (".lvpl"))
            return true;
        // A FIFO or a device of that name is refused (and logged) before anything reads it.
        if (Playlist::checkReadable (file).failed())
            return true;
        playlistsModel->openPlaylist (file);
    }
    // Unknown names with this prefix are swallowed here and never tried as commands.
    return true;
}

void Lyrovant_OscReceiver::sendPlaylistInfo (const std::shared_ptr<Playlist>& playlist)
{
    // Always the same five arguments: without a playlist all empty.
    if (playlist == nullptr)
        reply ("/playlistInfo", juce::String(), juce::String(), juce::String(), 0, juce::String());
    else
        reply ("/playlistInfo", playlist->getFile().getFullPathName(), playlist->getName(), playlist->getDescription(),
               playlist->size(), playlist->getDurationText());
}

void Lyrovant_OscReceiver::sendPlaylistSong (int index, const std::shared_ptr<Playlist>& playlist, const juce::String& address)
{
    if (playlist == nullptr || index < 0 || index >= playlist->size())
        return;
    const auto info = playlist->getTrackInfo (index);
    if (info == nullptr)
    {
        // Keeps the index and four strings of a normal answer, with the notice in place of the
        // title.
        reply (address, index, juce::String ("song not found"), juce::String(), juce::String(), juce::String());
        return;
    }
    const auto& tags = info->tags;
    // The album artist stands in when the artist tag is empty.
    reply (address, index, tags.title, tags.artist.isNotEmpty() ? tags.artist : tags.albumArtist, tags.album,
           playlist->getSongFile (index).getFullPathName());
}

void Lyrovant_OscReceiver::activePlaylistChanged (const std::shared_ptr<Playlist>& playlist)
{
    // The bare notice goes first and the details follow, also when the playlist is null, in which
    // case the details are empty.
    reply ("/playlistLoaded");
    sendPlaylistInfo (playlist);
}

void Lyrovant_OscReceiver::currentSongChanged (int index, bool)
{
    // An index outside the playlist, such as -1, sends nothing, because sendPlaylistSong() checks
    // the range.
    if (playlistsModel != nullptr)
        sendPlaylistSong (index, playlistsModel->getActivePlaylist(), "/playlistActiveSongChanged");
}

void Lyrovant_OscReceiver::playlistContentChanged()
{
    // Carries no content; a client that shows the list has to request it again.
    reply ("/playlistSongsModified");
}

//==============================================================================
void Lyrovant_OscReceiver::stemsEnabledChanged (bool, bool enabled)
{
    if (connectionManager != nullptr)
        reply ("/stemMixerEnable", enabled ? 1 : 0);
}

void Lyrovant_OscReceiver::trackNameChanged (int track, juce::String name, juce::String)
{
    // The model counts tracks from 0 and the addresses from 1, so track 2 is announced as
    // "/stemTrack3Name", the same address that answers a query.
    if (connectionManager != nullptr)
        reply ("/stemTrack" + juce::String (track + 1) + "Name", name);
}

void Lyrovant_OscReceiver::stemVolumeChanged (int track, float volume)
{
    // The volume goes out as received, without the cut to three decimals that a query's answer
    // gets.
    if (connectionManager != nullptr)
        reply ("/stemTrack" + juce::String (track + 1) + "Volume", volume);
}

void Lyrovant_OscReceiver::stemPanChanged (int track, float pan)
{
    if (connectionManager != nullptr)
        reply ("/stemTrack" + juce::String (track + 1) + "Pan", pan);
}
