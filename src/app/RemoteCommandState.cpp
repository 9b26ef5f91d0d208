/*
 * Keeps open scopes as a linked stack threaded through the Scope objects themselves: opening
 * pushes, closing pops, and requested searches outward, so the nearest match wins.
 */
#include "app/RemoteCommandState.h"

namespace RemoteCommandState
{
namespace
{
Scope* innermost = nullptr;
}

Scope::Scope (int id, bool wantedState) noexcept : commandID (id), wanted (wantedState), outer (innermost)
{
    innermost = this;
}

Scope::~Scope()
{
    innermost = outer;
}

std::optional<bool> requested (int commandID) noexcept
{
    for (auto* s = innermost; s != nullptr; s = s->outer)
        if (s->commandID == commandID)
            return s->wanted;
    return std::nullopt;
}
} // namespace RemoteCommandState
