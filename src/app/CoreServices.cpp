/*
 * Keeps one process-wide pointer to the installed services, which a Scope swaps in and later puts
 * back. While it is null, coreServices() hands out one shared empty object. Questions about the
 * document and shutdown go to the main view at each call, so nothing is cached here.
 */
#include "app/CoreServices.h"

#include "app/MainView.h"
#include "app/SongDocumentDialogs.h"

namespace
{
std::atomic<CoreServices*> installedServices { nullptr };

CoreServices& emptyServices()
{
    static CoreServices services;
    return services;
}
} // namespace

CoreServices::CoreServices() = default;
CoreServices::~CoreServices() = default;

juce::File CoreServices::getBeatModelFile() const
{
    std::lock_guard<std::mutex> l (modelFileLock);
    return beatModelFile;
}

void CoreServices::setBeatModelFile (const juce::File& file)
{
    std::lock_guard<std::mutex> l (modelFileLock);
    beatModelFile = file;
}

SongDocumentDialogs& CoreServices::getDialogs() const
{
    return dialogs != nullptr ? *dialogs : SongDocumentDialogs::getRefusing();
}

SongDocument* CoreServices::currentDocument() const
{
    if (mainView == nullptr || mainView->isShuttingDown())
        return nullptr;
    return mainView->currentDocument();
}

bool CoreServices::isShuttingDown() const
{
    return mainView != nullptr && mainView->isShuttingDown();
}

CoreServices::Scope::Scope (CoreServices& services)
    : previous (installedServices.exchange (&services)),
      installed (services)
{
}

CoreServices::Scope::~Scope()
{
    // Restores the previous services only if this scope's own are still installed; if others have
    // replaced them, the exchange fails and changes nothing.
    CoreServices* self = &installed;
    installedServices.compare_exchange_strong (self, previous);
}

CoreServices& coreServices()
{
    if (auto* services = installedServices.load())
        return *services;
    return emptyServices();
}
