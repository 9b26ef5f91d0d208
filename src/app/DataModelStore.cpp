/*
 * Maps names to model pointers it does not free. One process-wide atomic pointer names the current
 * store. Construction makes a store current and remembers its predecessor; destruction restores
 * that one, so stores must be destroyed in reverse order of construction.
 */
#include "app/DataModelStore.h"

namespace
{
std::atomic<DataModelStore*> currentStore { nullptr };
}

DataModelStore::DataModelStore()
    : previousCurrent (currentStore.exchange (this))
{
}

DataModelStore::~DataModelStore()
{
    // Hand "current" back to the store that was current before this one, if this one still is.
    auto* self = this;
    // A failed exchange overwrites self, hence the local copy.
    currentStore.compare_exchange_strong (self, previousCurrent);
}

void DataModelStore::RegisterDataModel (const std::string& name, void* model)
{
    models[name] = model;
}

void DataModelStore::UnregisterDataModel (const std::string& name)
{
    if (models.erase (name) == 0)
        throw "DataModelStore::UnregisterDataModel model not found";
}

void* DataModelStore::findByName (const char* name) const
{
    auto it = models.find (name);
    if (it == models.end())
        throw "DataModelStore::Get: data model name was not found.";
    return it->second;
}

DataModelStore* DataModelStore::getActive()
{
    return currentStore.load();
}
