#include "support/TempFolder.h"

#include <unistd.h>

#include "app/AppPaths.h"

namespace testing_support
{
TempFolder::TempFolder()
{
    // Test programs run in parallel: a name merely free at this moment could be taken by another
    // process before it is created, so the name carries this process and a random part.
    const auto tempRoot = juce::File::getSpecialLocation (juce::File::tempDirectory);
    do
    {
        folder = tempRoot.getChildFile ("lyrovant-test-" + juce::String ((int) ::getpid())
                                        + "-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    } while (folder.exists());
    folder.createDirectory();
}

TempFolder::~TempFolder()
{
    folder.deleteRecursively();
}

ScopedAppPaths::ScopedAppPaths()  { AppPaths::setRootForTesting (temp.get()); }
ScopedAppPaths::~ScopedAppPaths() { AppPaths::setRootForTesting ({}); }

ScopedEmptyDataFolder::ScopedEmptyDataFolder()  { AppPaths::setInstalledDataFolderForTesting (temp.get()); }
ScopedEmptyDataFolder::~ScopedEmptyDataFolder() { AppPaths::setInstalledDataFolderForTesting ({}); }
}
