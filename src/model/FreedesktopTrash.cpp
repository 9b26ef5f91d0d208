/*
 * Moves a file into the desktop trash by reserving a free name with an exclusively created record,
 * then moving the file under that same name. The record has to come first, because its creation is
 * what settles which program owns the name. If the move fails, a copy followed by deletion of the
 * original is tried. The folder is looked up again on each call, so a test override takes effect
 * at once.
 */
#include "model/FreedesktopTrash.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace FreedesktopTrash
{
namespace
{
juce::File& overrideFolder()
{
    // An empty File stands for "no override".
    static juce::File folder;
    return folder;
}

/** Percent-encodes a path as a URI path: every byte but unreserved characters and '/'. */
juce::String encodePath (const juce::String& path)
{
    juce::String out;
    const auto utf8 = path.toUTF8();
    // Works byte by byte on the UTF-8 text, so "é" becomes "%C3%A9". A line break in a file name
    // is encoded as well and cannot split the record's Path line.
    for (auto* p = utf8.getAddress(); *p != 0; ++p)
    {
        // Without the unsigned cast, bytes above 127 could be negative and give eight hex digits
        // instead of two.
        const auto c = (unsigned char) *p;
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                          || c == '-' || c == '_' || c == '.' || c == '~' || c == '/';
        if (keep)
            out << (char) c;
        else
            out << "%" << juce::String::toHexString ((int) c).paddedLeft ('0', 2).toUpperCase();
    }
    return out;
}
}

juce::File getTrashFolder()
{
    if (overrideFolder() != juce::File())
        return overrideFolder();

    const auto dataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    // A relative or unset XDG_DATA_HOME is ignored in favour of the default below.
    if (juce::File::isAbsolutePath (dataHome))
        return juce::File (dataHome).getChildFile ("Trash");
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share/Trash");
}

void setTrashFolderForTesting (const juce::File& folder)
{
    overrideFolder() = folder;
}

juce::String makeTrashInfo (const juce::File& original, juce::Time deletedAt)
{
    return "[Trash Info]\nPath=" + encodePath (original.getFullPathName())
           + "\nDeletionDate=" + deletedAt.formatted ("%Y-%m-%dT%H:%M:%S") + "\n";
}

bool moveToTrash (const juce::File& file)
{
    if (! file.exists())
        return false;

    const auto trash = getTrashFolder();
    const auto files = trash.getChildFile ("files");
    const auto info = trash.getChildFile ("info");
    if (! files.createDirectory() || ! info.createDirectory())
        return false;

    // Reserve a name by creating its record first: another program trashing a file of the same
    // name at the same moment then picks another one.
    const auto baseName = file.getFileNameWithoutExtension();
    const auto extension = file.getFileExtension();
    for (int attempt = 1; attempt < 10000; ++attempt)
    {
        // A second "song.wav" becomes "song.2.wav", keeping its extension. Record and file share
        // the name, which is how a trash pairs them.
        const auto name = attempt == 1 ? file.getFileName() : baseName + "." + juce::String (attempt) + extension;
        const auto record = info.getChildFile (name + ".trashinfo");
        const auto target = files.getChildFile (name);
        // Skips a name whose file is present even if its record is missing.
        if (target.exists())
            continue;

        // Created exclusively, never through a link: the record is the reservation itself.
        const int fd = ::open (record.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
        {
            // Only a taken name is worth another attempt; other errors, such as a folder without
            // write permission, end the call.
            if (errno == EEXIST)
                continue;
            return false;
        }
        const auto text = makeTrashInfo (file, juce::Time::getCurrentTime());
        const auto size = text.getNumBytesAsUTF8();
        // A short write counts as failure, so a file is not moved under a truncated record.
        const bool recorded = ::write (fd, text.toRawUTF8(), size) == (ssize_t) size;
        ::close (fd);
        if (! recorded)
        {
            record.deleteFile();
            return false;
        }

        if (file.moveFileTo (target))
            return true;

        // Another file system: copy, then remove the original only when the copy is complete.
        const bool copied = file.isDirectory() ? file.copyDirectoryTo (target) : file.copyFileTo (target);
        if (copied && file.deleteRecursively())
            return true;

        if (copied)
            target.deleteRecursively();
        // Gives the reserved name back, so no record remains for a file that was not trashed.
        record.deleteFile();
        return false;
    }
    return false;
}
}
