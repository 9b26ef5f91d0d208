#pragma once

#include "app/DataModelStore.h"
#include "services/AppDataModels.h"

#include <string>
#include <vector>

namespace testing_support
{
/** Holds the store so that it is made before the models and goes after them, as in the program. */
struct ModelStoreHolder
{
    DataModelStore store;
};

/** The program's full set of data models, registered in a store of their own the way the program
    registers them (AppDataModels::registerIn); the store is the current one while this lives.

    Models are only built and registered: a test links and initialises what it uses, as the
    program's start-up does. A test whose outcome depends on a model being absent says so:

        RegisteredModels models { RegisteredModels::Options().without<ViewAreaDataModel>() };

    The absent model still exists as an object; the store just does not find it.
*/
class RegisteredModels : public ModelStoreHolder, public AppDataModels
{
public:
    struct Options
    {
        /** Leaves the model of type T out of the store. */
        template <typename T>
        Options& without()
        {
            absent.push_back (DataModelStore::nameOf<T>());
            return *this;
        }

        std::vector<std::string> absent;
    };

    explicit RegisteredModels (const Options& options = {})
    {
        registerIn (store);
        for (const auto& name : options.absent)
            store.UnregisterDataModel (name);
    }
};
} // namespace testing_support
