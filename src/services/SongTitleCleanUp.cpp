#include "services/SongTitleCleanUp.h"

#include <algorithm>
#include <string_view>

namespace
{
bool isLineBreak (char c) noexcept { return c == '\n' || c == '\r'; }

/** Removes, on every line, the stretch from the first `open` to the last `close` after it.
    This is what a greedy "\[.*\]" does with ECMAScript's "." (which stops at line breaks),
    written as a scan because a backtracking regex overflows the stack on long titles. */
std::string removeBracketed (const std::string& text, char open, char close)
{
    std::string result;
    result.reserve (text.size());

    std::size_t lineStart = 0;

    while (lineStart <= text.size())
    {
        auto lineEnd = lineStart;

        while (lineEnd < text.size() && ! isLineBreak (text[lineEnd]))
            ++lineEnd;

        const auto line = std::string_view (text).substr (lineStart, lineEnd - lineStart);
        const auto first = line.find (open);
        const auto last = line.rfind (close);

        if (first != std::string_view::npos && last != std::string_view::npos && last > first)
        {
            result.append (line.substr (0, first));
            result.append (line.substr (last + 1));
        }
        else
        {
            result.append (line);
        }

        if (lineEnd == text.size())
            break;

        result.push_back (text[lineEnd]);
        lineStart = lineEnd + 1;
    }

    return result;
}

void replaceAll (std::string& text, const std::string& from, const std::string& to)
{
    std::size_t pos = 0;

    while ((pos = text.find (from, pos)) != std::string::npos)
    {
        text.replace (pos, from.size(), to);
        pos += to.size();
    }
}
}

std::string cleanUpSongTitle (const std::string& title, bool toLowerCase)
{
    std::string s = title;

    std::replace (s.begin(), s.end(), '_', ' ');
    std::replace (s.begin(), s.end(), '-', ' ');

    s = removeBracketed (s, '[', ']');
    s = removeBracketed (s, '(', ')');

    std::replace (s.begin(), s.end(), ',', ' ');
    replaceAll (s, "  ", " ");

    if (toLowerCase)
        for (auto& c : s)
            if (c >= 'A' && c <= 'Z')
                c = (char) (c - 'A' + 'a');

    const char* const blanks = " \t\n";
    const auto first = s.find_first_not_of (blanks);

    if (first == std::string::npos)
        return {};

    const auto last = s.find_last_not_of (blanks);
    return s.substr (first, last - first + 1);
}
