#pragma once

#include <filesystem>
#include <functional>
#include <ios>
#include <ostream>

/** Writes target through a temporary file beside it ("<name>.part") that is renamed over target
    only when body returns true and the stream took every byte; otherwise the temporary file is
    removed and target is left as it was. The parent folder must exist. Returns whether target
    now holds what body wrote. Any thread. */
bool writeFileAtomically (const std::filesystem::path& target, std::ios::openmode mode,
                          const std::function<bool (std::ostream&)>& body);
