// lyrovant-fuzz-readers: a mutation fuzzer of the readers of user files. Each reader gets small
// valid files of its kind, mutated at random (bit flips, bytes and tokens of the format put in,
// ranges dropped or repeated so that nesting and lengths grow, two files spliced) and read for a
// bounded time. Built with -DLYROVANT_SANITIZE=ON, a memory error or undefined behaviour in a
// reader stops the run with the sanitizer's report; any build stops on a crash or on an input
// one reader takes more than --hang-seconds over (a freeze). The input that did it is written to
// the output folder, to become a row of the reader's unit test.
//
//   lyrovant-fuzz-readers [--seconds N] [--only NAME] [--seed S] [--out DIR] [--hang-seconds N]
//   lyrovant-fuzz-readers --only NAME --replay FILE
//   lyrovant-fuzz-readers --list
//
// --seconds is each reader's time (default 10). Exit code 0 when every reader ran its time.
// --list prints the readers' names, one a line (scripts/fuzz.sh runs each in a process of its own).
// --replay reads one file (a finding) with the named reader, once.

#include "FuzzOscDatagrams.h"

#include "analysis/Analyzers.h"
#include "analysis/chords/ChordModelFiles.h"
#include "analysis/chords/TemplateChordModels.h"
#include "analysis/files/ChordLabFiles.h"
#include "app/Identifiers.h"
#include "app/JsonReader.h"
#include "app/SettingsFile.h"
#include "app/ThemeFile.h"
#include "app/XmlReader.h"
#include "model/CoverPicture.h"
#include "model/LrcFormat.h"
#include "model/LyricDataModel.h"
#include "model/MarkerLabelSetFile.h"
#include "model/MarkerLayout.h"
#include "model/SongDocumentFormat.h"
#include "model/TrackInfoTags.h"
#include "model/practice/Playlist.h"
#include "model/practice/PlaylistsDataModel.h"
#include "remote/drums/DrumMapping.h"

#include <juce_events/juce_events.h>

#include <taglib/id3v2tag.h>
#include <taglib/synchronizedlyricsframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#if defined(__has_feature)
    #if __has_feature(address_sanitizer)
        #define LYROVANT_FUZZ_ASAN 1
    #endif
#endif
#if defined(__SANITIZE_ADDRESS__)
    #define LYROVANT_FUZZ_ASAN 1
#endif

#if LYROVANT_FUZZ_ASAN
extern "C" void __sanitizer_set_death_callback (void (*callback)());
#endif

namespace
{
struct Reader
{
    const char* name;
    const char* extension;
    std::vector<std::string> seeds;
    std::function<void (const juce::File& file)> read;
};

// The input being read, kept where a crash handler can write it out without allocating.
std::string currentInput;
std::string crashPath;
std::atomic<long long> finishedInputs { 0 };

void writeCurrentInput()
{
    const int fd = ::open (crashPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return;
    size_t done = 0;
    while (done < currentInput.size())
    {
        const auto n = ::write (fd, currentInput.data() + done, currentInput.size() - done);
        if (n <= 0)
            break;
        done += (size_t) n;
    }
    ::close (fd);
    const char message[] = "\nlyrovant-fuzz-readers: the input is in the file named next\n";
    [[maybe_unused]] auto ignored = ::write (2, message, sizeof (message) - 1);
    ignored = ::write (2, crashPath.c_str(), crashPath.size());
    ignored = ::write (2, "\n", 1);
}

#if ! LYROVANT_FUZZ_ASAN
void onFatalSignal (int signalNumber)
{
    writeCurrentInput();
    std::signal (signalNumber, SIG_DFL);
    std::raise (signalNumber);
}
#endif

void installCrashHandlers()
{
#if LYROVANT_FUZZ_ASAN
    __sanitizer_set_death_callback (writeCurrentInput);
#else
    // Deep recursion exhausts the stack: the handler runs on a stack of its own.
    static std::vector<char> alternateStack (1 << 16);
    stack_t stack {};
    stack.ss_sp = alternateStack.data();
    stack.ss_size = alternateStack.size();
    ::sigaltstack (&stack, nullptr);
    for (const int s : { SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL })
    {
        struct sigaction action {};
        action.sa_handler = onFatalSignal;
        action.sa_flags = (int) (SA_ONSTACK | SA_RESETHAND);
        ::sigaction (s, &action, nullptr);
    }
#endif
}

// Pieces of the formats, put in whole so that mutations reach past the first syntax check.
const std::vector<std::string>& tokens()
{
    static const std::vector<std::string> t = {
        "<a>", "</a>", "<a/>", "<!--", "-->", "<![CDATA[", "]]>", "<?", "?>", "<!DOCTYPE a [", "]>", "&amp;", "&#x",
        "&#", ";", "\"", "'", "=", "/>", "<", ">", "\xc3\xa9", "\xf0\x9f\x8e", "\xff", std::string (1, '\0'),
        "1e308", "-1", "nan", "inf", "-0", "2147483647", "-2147483648", "4294967296", "1e-320", "[00:00.00]",
        "[99:99.99]", "[offset:-99999999]", "[ar:", "\n", "\r\n", "\t", " ", "N", "C:maj", "G#:min7/b3",
        "[", "]", "{", "}", "{\"a\":", ",", ":", "\\u0000", "\\ud800", "true", "null", "; 1e30", "; nan",
        // cover pictures: a GIF image descriptor of 60000 x 60000, a JPEG frame header, PNG chunk names
        std::string (",\0\0\0\0\x60\xea\x60\xea\0", 10), std::string ("\xff\xc0\0\x11\x08\xea\x60\xea\x60", 9),
        "!\xf9", "IHDR", "fcTL", "IEND",
    };
    return t;
}

std::string mutate (const std::string& input, const std::vector<std::string>& seeds, std::mt19937_64& random)
{
    constexpr size_t kMaxSize = 256 * 1024;
    auto data = input;
    const auto pick = [&random] (size_t n) { return n == 0 ? (size_t) 0 : (size_t) (random() % n); };
    const int steps = 1 + (int) pick (8);
    for (int step = 0; step < steps; ++step)
    {
        switch (pick (7))
        {
            case 0: // flip a bit
                if (! data.empty())
                    data[pick (data.size())] ^= (char) (1 << pick (8));
                break;
            case 1: // replace a byte
                if (! data.empty())
                    data[pick (data.size())] = (char) pick (256);
                break;
            case 2: // put a token in
            {
                const auto& token = tokens()[pick (tokens().size())];
                data.insert (pick (data.size() + 1), token);
                break;
            }
            case 3: // drop a range
                if (! data.empty())
                {
                    const auto at = pick (data.size());
                    data.erase (at, 1 + pick (juce::jmin<size_t> (64, data.size() - at)));
                }
                break;
            case 4: // repeat a range (nesting, long lines, many entries)
                if (! data.empty())
                {
                    const auto at = pick (data.size());
                    const auto length = 1 + pick (juce::jmin<size_t> (32, data.size() - at));
                    const auto piece = data.substr (at, length);
                    const auto times = 1 + pick (pick (2) == 0 ? 8 : 4000);
                    std::string repeated;
                    for (size_t i = 0; i < times && repeated.size() + data.size() < kMaxSize; ++i)
                        repeated += piece;
                    data.insert (at, repeated);
                }
                break;
            case 5: // splice with another file of the kind
            {
                const auto& other = seeds[pick (seeds.size())];
                const auto cut = pick (data.size() + 1);
                const auto from = pick (other.size() + 1);
                data = data.substr (0, cut) + other.substr (from);
                break;
            }
            default: // cut short
                if (! data.empty())
                    data.resize (pick (data.size()));
                break;
        }
    }
    if (data.size() > kMaxSize)
        data.resize (kMaxSize);
    return data;
}

/** Small pictures of the three kinds a cover is decoded from. */
std::vector<std::string> coverPictureSeeds()
{
    juce::Image image (juce::Image::ARGB, 6, 4, true);
    image.setPixelAt (1, 1, juce::Colours::red);
    std::vector<std::string> seeds;
    for (juce::ImageFileFormat* format : std::initializer_list<juce::ImageFileFormat*> { new juce::PNGImageFormat(), new juce::JPEGImageFormat() })
    {
        std::unique_ptr<juce::ImageFileFormat> owned (format);
        juce::MemoryOutputStream out;
        owned->writeImageToStream (image, out);
        seeds.emplace_back (static_cast<const char*> (out.getData()), out.getDataSize());
    }
    // A 2 x 2 GIF with a graphics control extension and one 2 x 2 frame.
    seeds.emplace_back ("GIF89a\x02\0\x02\0\x80\0\0\0\0\0\xff\xff\xff!\xf9\x04\x01\0\0\0\0,\0\0\0\0\x02\0\x02\0\0"
                        "\x02\x02\x44\x01\0;",
                        43);
    return seeds;
}

/** MP3 files of an ID3v2 tag with synchronised lyrics (line and word timed), plain lyrics, a
    label and two composers, then three silent MPEG frames. */
std::vector<std::string> audioTagSeeds()
{
    using Synced = TagLib::ID3v2::SynchronizedLyricsFrame;
    std::vector<std::string> seeds;
    for (const bool wordTimed : { false, true })
    {
        TagLib::ID3v2::Tag tag;
        tag.setTitle ("Title");
        tag.setArtist ("Artist");
        auto* synced = new Synced (TagLib::String::UTF8);
        synced->setType (Synced::Lyrics);
        synced->setTimestampFormat (Synced::AbsoluteMilliseconds);
        Synced::SynchedTextList lines;
        lines.append (Synced::SynchedText (0, wordTimed ? "First " : "First line"));
        lines.append (Synced::SynchedText (500, wordTimed ? "line" : "[Chorus]"));
        lines.append (Synced::SynchedText (61500, wordTimed ? "\nSecond" : ""));
        synced->setSynchedText (lines);
        tag.addFrame (synced);
        auto* plain = new TagLib::ID3v2::UnsynchronizedLyricsFrame (TagLib::String::UTF8);
        plain->setText ("Plain\nlyrics");
        tag.addFrame (plain);
        auto* label = new TagLib::ID3v2::TextIdentificationFrame ("TPUB", TagLib::String::UTF8);
        label->setText ("Label");
        tag.addFrame (label);
        auto* composers = new TagLib::ID3v2::TextIdentificationFrame ("TCOM", TagLib::String::UTF8);
        composers->setText (TagLib::StringList ("A").append ("B"));
        tag.addFrame (composers);
        const auto rendered = tag.render();
        std::string seed (rendered.data(), rendered.size());
        for (int frame = 0; frame < 3; ++frame)
        {
            // MPEG-1 layer III, 128 kbit/s, 44.1 kHz: 417 bytes a frame.
            std::string silent (417, '\0');
            silent[0] = '\xff', silent[1] = '\xfb', silent[2] = '\x90', silent[3] = '\x64';
            seed += silent;
        }
        seeds.push_back (std::move (seed));
    }
    return seeds;
}

// Stops the run when a check past a reader fails: the input is kept as a finding.
[[noreturn]] void fault (const char* reader, const juce::String& what)
{
    std::fprintf (stderr, "lyrovant-fuzz-readers: %s: %s\n", reader, what.toRawUTF8());
    writeCurrentInput();
    std::abort();
}

// The lyric lane's layout of the lines read: each line's times in lane pixels at a zoom, as
// MarkerTrack and GenericMarker lay it out, cut to the visible area as every lane cuts what it
// draws. Whatever the text says, what reaches the renderer stays within the lane (plus the
// margin), where its fixed-point edge tables hold it.
void checkLyricLaneLayout (const juce::ValueTree& lines, float songSeconds)
{
    constexpr int kLaneWidth = 1000;
    const juce::Range<double> views[] = { { 0.0, songSeconds }, { 0.0, 1.0 }, { songSeconds * 0.5, songSeconds * 0.5 + 0.01 },
                                          { songSeconds - 1.0, songSeconds } };
    for (const auto& line : lines)
    {
        const auto start = (float) line[IDs::startTime];
        if (! (start >= 0.0f && start < songSeconds))
            fault ("lrc", "a line starts at " + juce::String (start) + " s, outside the song of " + juce::String (songSeconds) + " s");
    }
    for (const auto& view : views)
    {
        const auto toPixels = [&view] (double t) { return MarkerLayout::secondsToPixels (t, view.getLength(), kLaneWidth); };
        const auto visibleLeft = (float) toPixels (view.getStart());
        for (const auto& line : lines)
        {
            const float endX = (float) toPixels ((float) line[IDs::endTime]);
            const float x = juce::jmin ((float) toPixels ((float) line[IDs::startTime]), endX);
            const float right = x + juce::jmax (endX - x + 1.0f, 0.0f);
            if (! MarkerLayout::isVisible (x, right, visibleLeft, kLaneWidth))
                continue;
            const auto span = MarkerLayout::visibleSpan (x, right, visibleLeft, kLaneWidth);
            // The float of a far view's left edge is exact to a few pixels.
            constexpr float kSlack = MarkerLayout::kVisibleMargin + 8.0f;
            const float from = span.getStart() - visibleLeft, to = span.getEnd() - visibleLeft;
            if (! (std::isfinite (from) && std::isfinite (to) && from >= -kSlack && to <= (float) kLaneWidth + kSlack))
                fault ("lrc", "the lane would draw a line from " + juce::String (from) + " to " + juce::String (to) + " px");
        }
    }
}

// A playlist read, written back and read again gives the same entries: what the program saves
// after a change is what it reads at the next start.
void checkPlaylistRoundTrip (const juce::File& file)
{
    static PlaylistsDataModel model; // the owner whose songs folder is the base of the entries
    static const auto songs = []
    {
        const auto folder = juce::File::createTempFile ("fuzz-songs");
        folder.getChildFile ("a.lvsong").createDirectory();
        folder.getChildFile ("b.song").replaceWithText ("x");
        return folder;
    }();
    model.setSongsFolder (songs);

    Playlist first (&model);
    if (! first.load (file))
        return;
    const auto again = file.getSiblingFile ("again.lvpl");
    again.replaceWithText (first.toText(), false, false, "\r\n");
    Playlist second (&model);
    if (! second.load (again))
        fault ("playlist", "the written playlist does not read back");
    if (second.size() != first.size() || second.getName() != first.getName()
        || second.getDescription() != first.getDescription() || second.isOwnFolder() != first.isOwnFolder())
        fault ("playlist", "the written playlist reads back other than it was");
    for (int i = 0; i < first.size(); ++i)
        if (first.getStoredPath (i) != second.getStoredPath (i))
            fault ("playlist", "entry " + juce::String (i) + " reads back as " + second.getStoredPath (i));
}

std::vector<Reader> readers()
{
    const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const auto bundle = buildTemplateChordModelBundle();

    return {
        { "song", ".song",
          { header + "<SongData version=\"5.2.00\" songFormatVersion=\"1.0\" songName=\"A &amp; B\" audioFilename=\"a.wav\">\n"
                     "  <Sections><Marker time=\"0.0\" text=\"Intro\"/><Marker time=\"12.5\" text=\"Verse\"/></Sections>\n"
                     "  <Chords><Marker time=\"1.0\" text=\"C:maj\"/><Marker time=\"2.0\" text=\"A:min7\"/></Chords>\n"
                     "  <Lyrics><Marker time=\"3.0\" text=\"la &lt;la&gt;\"/></Lyrics>\n</SongData>\n",
            header + "<SongData><!-- a comment --><VideoData extractedAudioFilename=\"x.flac\"/><![CDATA[text]]></SongData>" },
          [] (const juce::File& file)
          {
              juce::ValueTree song;
              SongDocumentFormat::parseSongFile (file, song);
          } },
        { "settings", ".xml",
          { header + "<PROPERTIES>\n  <VALUE name=\"SettingsVersion\" val=\"7\"/>\n  <VALUE name=\"AppSettings\">\n"
                     "    <AppSettings SongDir=\"/tmp\" MarkerTracksScaleFactor=\"1.0\"/>\n  </VALUE>\n"
                     "  <VALUE name=\"RecentFiles\" val=\"/a.mp3&#10;/b.wav\"/>\n"
                     "  <VALUE name=\"KeyMappings\" val=\"&lt;KEYMAPPINGS/&gt;\"/>\n</PROPERTIES>\n" },
          [] (const juce::File& file)
          {
              juce::PropertiesFile::Options options;
              options.doNotSave = true;
              SettingsFile settings (file, options);
              for (const auto& key : settings.getAllProperties().getAllKeys())
                  if (auto xml = settings.getXmlValue (key))
                      juce::ValueTree::fromXml (*xml);
          } },
        { "theme", ".theme",
          { header + "<ColorTheme UiFontName=\"&lt;Monospaced&gt;; 19.1 \" MarkerColorSchemeName=\"1\">\n"
                     "  <COLOR name=\"Surface 0\" color=\"FF12100D\"/>\n  <COLOR name=\"Playhead\" color=\"ff0000ff\"/>\n</ColorTheme>\n",
            header + "<ColorTheme UiFontName=\"Roboto; nan Bold\"><COLOR name=\"Text\" color=\"#ffeeddcc\"/></ColorTheme>\n" },
          [] (const juce::File& file)
          {
              // Past the reader: the theme taken into a theme in use, as the program takes it,
              // its font and colours read back.
              const auto read = XmlReader::readFile (file, ThemeFile::kXmlLimits);
              if (! read.wasOk())
                  return;
              juce::ValueTree theme ("ColorTheme");
              for (const char* name : { "Surface 0", "Playhead", "Text" })
                  theme.appendChild (juce::ValueTree ("COLOR", { { "name", name }, { "color", "ff000000" } }), nullptr);
              juce::String error;
              if (! ThemeFile::copyInto (theme, *read.xml, error))
                  return;
              const auto font = ThemeFile::uiFont (theme["UiFontName"].toString());
              if (! (font.getHeight() >= ThemeFile::kMinFontHeight && font.getHeight() <= ThemeFile::kMaxFontHeight))
                  std::abort(); // a height no view can draw reached the program
              for (const auto& colour : theme)
                  ThemeFile::parseColour (colour["color"].toString());
          } },
        { "label-colour scheme", ".mset",
          { header + "<MarkerLabelSets>\n  <ChordLabelSet>\n    <Label name=\"C\" color=\"ffff0000\"/>\n"
                     "    <Label name=\"Am\" color=\"ff00ff00\"/>\n  </ChordLabelSet>\n  <SectionLabelSet/>\n</MarkerLabelSets>\n" },
          [] (const juce::File& file)
          {
              const auto read = MarkerLabelSetFile::read (file);
              if (read.root != nullptr)
              {
                  MarkerLabelSetFile::checkAllSchemes (*read.root);
                  juce::ValueTree::fromXml (*read.root);
              }
          } },
        { "lab", ".lab",
          { "0.000 1.500 C:maj\n1.500 3.000 A:min7\n3.000 4.250 N\n4.250 6.000 G:7/b7\n",
            "0 10 Intro\n10 30.5 Verse\n30.5 45 Chorus\n" },
          [] (const juce::File& file)
          {
              juce::ValueTree markers ("Markers");
              Analyzers::readLabFile (file, true, markers);
              Analyzers::readLabFile (file, false, markers);
              std::vector<LabEntry> entries;
              ReadLabFile (file.getFullPathName().toStdString(), true, entries);
          } },
        { "beats", ".beats",
          { "0.50 1\n1.00 2\n1.50 3\n2.00 4\n2.50 1\n3.00 2\n", "0.5\n1.0\n1.5\n" },
          [] (const juce::File& file) { Analyzers::readBeatsFile (file); } },
        { "lrc", ".lrc",
          { "[ti:Song]\n[ar:Artist]\n[offset:+250]\n[00:01.00]First line\n[00:05.50][01:10.00]Chorus\n[00:09.99]\n" },
          [] (const juce::File& file)
          {
              LyricDataModel lyrics;
              lyrics.importLrcFile (file, 240.0f);
          } },
        { "lrc lane layout", ".lrc",
          { "[ti:Song]\n[00:01.00]First line\n[00:05.50][01:10.00]Chorus\n[03:59.99]last\n",
            "[offset:-250]\n[00:00.00]...\n[00:10.00]ten\n[04:00.00]at the end\n[99:00.00]far\n" },
          [] (const juce::File& file)
          {
              LyricDataModel lyrics;
              constexpr float kSongSeconds = 240.0f;
              lyrics.importLrcFile (file, kSongSeconds);
              checkLyricLaneLayout (lyrics.getState(), kSongSeconds);
          } },
        { "playlist", ".lvpl",
          { "# Lyrovant Playlist v1.00\r\n# Name=Gig\r\n# Description=Friday = late\r\n# Duration=3 mins 5 secs\r\n"
            "Artist/Song.lvsong/Song.song\r\na.song\r\n  spaced.song\r\n../up/x.SONG\r\nsub\\win.song\r\n/abs/path/y.song\r\n"
            "not a song.mp3\r\n",
            "# Lyrovant Playlist v7.5\n#  NAME  =  x  \n# IsBundled=1 \n~/home.song\n./here.song\nb.song\n\n# other=1\n" },
          [] (const juce::File& file) { checkPlaylistRoundTrip (file); } },
        { "json", ".json",
          { "{\"mode\":\"normal\",\"autoLoadFile\":\"/a/b.song\"}\r\n",
            "{\"version\":2,\"profile\":\"p1\",\"stems\":3,\"list\":[1,2.5e3,[true,null,{\"k\":\"\\u00e9\"}]]}" },
          [] (const juce::File& file) { JsonReader::parse (file.loadFileAsString()); } },
        { "drum mapping preset", ".json",
          { "{\r\n  \"schemaVersion\": 1,\r\n  \"preset\": {\r\n    \"id\": \"user.0123456789abcdef0123456789abcdef\",\r\n"
            "    \"name\": \"Studio Kit\",\r\n    \"revision\": 3,\r\n    \"sourcePresetId\": \"builtin.bfd3\",\r\n"
            "    \"description\": \"Caf\u00e9\",\r\n    \"notes\": {\r\n      \"kick\": 24,\r\n      \"snare\": 26,\r\n"
            "      \"closed_hi_hat\": 30,\r\n      \"open_hi_hat\": 34,\r\n      \"low_tom\": 31,\r\n      \"mid_tom\": 35,\r\n"
            "      \"high_tom\": 38,\r\n      \"crash\": 72,\r\n      \"ride\": 60\r\n    }\r\n  }\r\n}",
            "{\"schemaVersion\": 1, \"presets\": [{\"id\": \"user.a\", \"name\": \"A\", \"revision\": 1, \"notes\": {\"kick\": 36, "
            "\"snare\": 38, \"closed_hi_hat\": 42, \"open_hi_hat\": 46, \"low_tom\": 43, \"mid_tom\": 47, \"high_tom\": 50, "
            "\"crash\": 49, \"ride\": 51}}], \"activeByProduct\": {}}" },
          [] (const juce::File& file)
          {
              // What a preset file or an import holds; a mapping that reads must be a valid one.
              juce::var parsed;
              if (DrumMidi::parsePresetText (file.loadFileAsString(), parsed).failed())
                  return;
              juce::Array<juce::var> presets { parsed["preset"] };
              if (auto* list = parsed["presets"].getArray())
                  presets.addArray (*list);
              for (const auto& preset : presets)
              {
                  DrumMidi::Mapping mapping;
                  if (DrumMidi::MappingFromVar (preset, mapping).wasOk()
                      && DrumMidi::ValidateMapping (mapping, nullptr).failed())
                  {
                      std::fprintf (stderr, "lyrovant-fuzz-readers: drum mapping preset: an invalid mapping was read\n");
                      std::abort();
                  }
                  DrumMidi::MappingToFileText (mapping);
              }
          } },
        { "chord-model bundle", ".bin",
          { std::string (bundle.begin(), bundle.end()) },
          [] (const juce::File& file)
          {
              std::vector<GmmModelSet> sets;
              ChordFeatureSettings settings;
              std::string error;
              ReadChordModelsFromBinaryFile (file.getFullPathName().toStdString(), sets, settings, &error);
          } },
        { "cover picture", ".img", coverPictureSeeds(),
          [] (const juce::File& file)
          {
              // As a song's or a playlist row's cover is decoded, from the bytes a tag holds.
              juce::MemoryBlock block;
              file.loadFileAsData (block);
              const auto* data = static_cast<const uint8_t*> (block.getData());
              const auto image = CoverPicture::decode (std::vector<uint8_t> (data, data + block.getSize()));
              if (image.getWidth() > CoverPicture::kMaxSide || image.getHeight() > CoverPicture::kMaxSide)
              {
                  std::fprintf (stderr, "lyrovant-fuzz-readers: cover picture: a picture beyond the limit was decoded\n");
                  std::abort();
              }
          } },
        { "audio tags", ".mp3", audioTagSeeds(),
          [] (const juce::File& file)
          {
              // As the song information and the playlists read a song file's tags, lyrics wanted.
              TrackTags tags;
              readTrackInfoTags (file.getFullPathName().toStdString(), tags, true, true);
              if (const auto lrc = LrcFormat::parse (tags.syncedLyrics); ! lrc.errors.isEmpty())
                  fault ("audio tags", "the synchronised lyrics are no LRC: " + lrc.errors[0]);
          } },
        { "osc", ".osc", fuzz_osc::seeds(),
          [] (const juce::File& file)
          {
              if (const auto fault = fuzz_osc::read (file); ! fault.empty())
              {
                  std::fprintf (stderr, "lyrovant-fuzz-readers: osc: %s\n", fault.c_str());
                  writeCurrentInput();
                  std::abort();
              }
          } },
    };
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    if (argc == 2 && juce::String (argv[1]) == "--list")
    {
        for (const auto& reader : readers())
            std::printf ("%s\n", reader.name);
        return 0;
    }
    double seconds = 10.0, hangSeconds = 20.0;
    juce::String only;
    juce::File replay;
    auto seed = (unsigned long long) std::random_device() ();
    auto outFolder = juce::File::getCurrentWorkingDirectory();
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String option (argv[i]), value (argv[i + 1]);
        if (option == "--seconds")
            seconds = value.getDoubleValue();
        else if (option == "--hang-seconds")
            hangSeconds = value.getDoubleValue();
        else if (option == "--only")
            only = value;
        else if (option == "--seed")
            seed = (unsigned long long) value.getLargeIntValue();
        else if (option == "--replay")
            replay = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (option == "--out")
            outFolder = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else
        {
            std::cerr << "usage: lyrovant-fuzz-readers [--seconds N] [--only NAME] [--seed S] [--out DIR] [--hang-seconds N]"
                         " | --only NAME --replay FILE | --list\n";
            return 2;
        }
    }
    if (replay != juce::File())
    {
        for (const auto& reader : readers())
        {
            if (only == reader.name)
            {
                reader.read (replay);
                std::fprintf (stderr, "lyrovant-fuzz-readers: %s read %s\n", reader.name, replay.getFullPathName().toRawUTF8());
                return 0;
            }
        }
        std::fprintf (stderr, "lyrovant-fuzz-readers: --replay needs --only with a reader's name\n");
        return 2;
    }

    const auto all = readers();
    if (only.isNotEmpty() && std::none_of (all.begin(), all.end(), [&] (const Reader& r) { return only == r.name; }))
    {
        std::fprintf (stderr, "lyrovant-fuzz-readers: no reader is named \"%s\" (--list names them)\n", only.toRawUTF8());
        return 2;
    }
    outFolder.createDirectory();
    installCrashHandlers();
    // Quiet the readers' own complaints about broken input: they are the point here.
    std::cout.setstate (std::ios::failbit);
    std::cerr.setstate (std::ios::failbit);
    std::fprintf (stderr, "lyrovant-fuzz-readers: seed %llu\n", seed);

    // A reader that takes too long on one input is a freeze: its input is kept and the run stops.
    std::atomic<bool> running { true };
    std::thread watchdog ([&]
    {
        auto last = finishedInputs.load();
        auto since = std::chrono::steady_clock::now();
        while (running)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
            const auto now = finishedInputs.load();
            if (now != last)
            {
                last = now;
                since = std::chrono::steady_clock::now();
            }
            else if (std::chrono::steady_clock::now() - since > std::chrono::duration<double> (hangSeconds))
            {
                std::fprintf (stderr, "lyrovant-fuzz-readers: one input took more than %g s\n", hangSeconds);
                writeCurrentInput();
                std::_Exit (3);
            }
        }
    });

    const auto folder = juce::File::createTempFile ("fuzz");
    folder.createDirectory();
    std::mt19937_64 random (seed);
    for (const auto& reader : all)
    {
        if (only.isNotEmpty() && only != reader.name)
            continue;
        const auto file = folder.getChildFile (juce::String ("input") + reader.extension);
        crashPath = outFolder.getChildFile (juce::String ("crash-") + juce::String (reader.name).replace (" ", "-") + reader.extension)
                        .getFullPathName()
                        .toStdString();

        long long count = 0;
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count() < seconds)
        {
            const auto& base = reader.seeds[(size_t) (random() % reader.seeds.size())];
            currentInput = count == 0 ? base : mutate (base, reader.seeds, random);
            if (! file.replaceWithData (currentInput.data(), currentInput.size()))
            {
                std::fprintf (stderr, "lyrovant-fuzz-readers: cannot write %s\n", file.getFullPathName().toRawUTF8());
                return 1;
            }
            reader.read (file);
            ++count;
            ++finishedInputs;
        }
        std::fprintf (stderr, "  %s: %lld inputs in %g s, no fault\n", reader.name, count, seconds);
    }
    folder.deleteRecursively();
    running = false;
    watchdog.join();
    return 0;
}
