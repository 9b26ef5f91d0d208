#pragma once

#include "app/CoreServices.h"

namespace testing_support
{
/** A fresh CoreServices, installed for the object's lifetime: a test fills only the members it
    needs (pool, dialogs, audio objects, hooks) and the previous services return afterwards. */
class TestCoreServices : public CoreServices
{
public:
    TestCoreServices() : scope (*this) {}

private:
    CoreServices::Scope scope;
};
}
