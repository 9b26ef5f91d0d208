#include "app/AtomicFileWrite.h"

#include <fstream>

bool writeFileAtomically (const std::filesystem::path& target, std::ios::openmode mode,
                          const std::function<bool (std::ostream&)>& body)
{
    namespace fs = std::filesystem;
    fs::path temp (target);
    temp += ".part";
    bool written = false;
    {
        std::ofstream out (temp, mode | std::ios::out | std::ios::trunc);
        if (out.is_open())
        {
            written = body (out);
            out.close();
            written = written && ! out.fail();
        }
    }
    std::error_code ec;
    if (written)
        fs::rename (temp, target, ec);
    if (! written || ec)
    {
        std::error_code ignored;
        fs::remove (temp, ignored);
        return false;
    }
    return true;
}
