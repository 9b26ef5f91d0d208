#include "app/FileManagerReveal.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
/** Starts the program with the given arguments, detached: a middle child starts a new session,
    forks the real one and exits, and we reap the middle child at once. */
bool startDetached (const juce::StringArray& args)
{
    // Everything the children need is prepared before fork: after it only async-signal-safe calls.
    std::vector<std::string> storage;
    for (const auto& a : args)
        storage.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& s : storage)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    // Close-on-exec: a successful exec closes the grandchild's write end, so the read below sees
    // end of file; a failed exec writes one byte first.
    int pipeFds[2];
    if (pipe2 (pipeFds, O_CLOEXEC) != 0)
        return false;

    const auto middle = fork();
    if (middle < 0)
    {
        close (pipeFds[0]);
        close (pipeFds[1]);
        return false;
    }

    if (middle == 0)
    {
        close (pipeFds[0]);
        setsid();
        const auto child = fork();
        if (child == 0)
        {
            execvp (argv[0], argv.data());
            const char failed = 1; // tell the caller the program could not be started
            [[maybe_unused]] auto written = write (pipeFds[1], &failed, 1);
            _exit (127);
        }
        close (pipeFds[1]);
        _exit (child < 0 ? 1 : 0);
    }

    close (pipeFds[1]);
    int status = 0;
    while (waitpid (middle, &status, 0) < 0 && errno == EINTR) {}

    char failed = 0;
    const auto got = read (pipeFds[0], &failed, 1);
    close (pipeFds[0]);

    return WIFEXITED (status) && WEXITSTATUS (status) == 0 && got <= 0;
}
} // namespace

bool revealInFileManager (const juce::File& file, const juce::String& openerProgram)
{
    auto folder = file.isDirectory() ? file : file.getParentDirectory();
    if (! folder.isDirectory())
        return false;

    return startDetached ({ openerProgram, folder.getFullPathName() });
}

bool openWithDesktop (const juce::String& addressOrPath, const juce::String& openerProgram)
{
    const auto target = addressOrPath.trim();
    const bool isWebPage = target.startsWithIgnoreCase ("https://") || target.startsWithIgnoreCase ("http://");
    const bool isLocalFile = juce::File::isAbsolutePath (target) && juce::File (target).existsAsFile();
    if (! isWebPage && ! isLocalFile)
        return false;
    return startDetached ({ openerProgram, target });
}
