#include "support/TempFolder.h"

#include "app/AppPaths.h"

namespace testing_support
{
TempFolder::TempFolder()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getNonexistentChildFile ("lyrovant-test", {}, false))
{
    folder.createDirectory();
}

TempFolder::~TempFolder()
{
    folder.deleteRecursively();
}

ScopedAppPaths::ScopedAppPaths()  { AppPaths::setRootForTesting (temp.get()); }
ScopedAppPaths::~ScopedAppPaths() { AppPaths::setRootForTesting ({}); }
}
