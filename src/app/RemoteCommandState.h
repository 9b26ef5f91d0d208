#pragma once

#include <optional>

/** The on/off state a remote controller asks of a command.

    A controller (OSC, MIDI) that switches a command on or off does not flip it: it names the
    state it wants. That state travels beside the invocation, not inside the framework's
    invocation record: the sender opens a `RemoteCommandState::Scope` for the command and invokes
    it synchronously inside it, and every command target reads the wanted state through
    `RemoteCommandState::wantedState` (or `requested`). Outside a scope for that command the
    invocation is an ordinary one and the targets toggle. Message thread only; scopes nest.
*/
namespace RemoteCommandState
{
class Scope
{
public:
    Scope (int commandID, bool wanted) noexcept;
    ~Scope();

    Scope (const Scope&) = delete;
    Scope& operator= (const Scope&) = delete;

private:
    friend std::optional<bool> requested (int commandID) noexcept;
    int commandID;
    bool wanted;
    Scope* outer;
};

/** The state a controller asks of the command being invoked, when a scope for it is open. */
std::optional<bool> requested (int commandID) noexcept;

/** The state a command takes: the controller's wanted state, else the flip of `current`. */
inline bool wantedState (int commandID, bool current) noexcept
{
    return requested (commandID).value_or (! current);
}
} // namespace RemoteCommandState
