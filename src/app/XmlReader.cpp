/*
 * Turns XML text into a tree of juce::XmlElement with a strict parser that makes one pass and
 * enforces limits. The parse functions first check the size and encoding, then give plain UTF-8 to
 * a Parser, which moves a single cursor through it. Open elements sit on an explicit stack, so
 * deep nesting does not use up the call stack, and each gets its children attached when its end
 * tag is read. The first failure is recorded with its line number, passes up as false returns, and
 * leaves a result with an error and no tree.
 */
#include "app/XmlReader.h"

#include "app/UserFiles.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace XmlReader
{
namespace
{
bool isSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The characters the framework's reader takes in a name (letters and digits of any script,
// '_', '-', ':' and '.'); bytes of multi-byte UTF-8 sequences count as letters.
bool isNameChar (char c)
{
    // Made unsigned first, because where char is signed the bytes from 0x80 up would compare as
    // negative.
    const auto u = (unsigned char) c;
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-'
           || u == ':' || u == '.' || u >= 0x80;
}

// Folds only A to Z, whatever the locale. The second argument has to be in lower case already, as
// it is compared unchanged.
bool equalsIgnoringAsciiCase (std::string_view text, std::string_view lowerCase)
{
    if (text.size() != lowerCase.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if ((c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c) != lowerCase[i])
            return false;
    }
    return true;
}

// Good for one run, as neither the cursor nor the error is reset. The stack and the name map hold
// views into the text, so the text must outlive the parser.
class Parser
{
public:
    Parser (const char* text, size_t size, const Limits& l) : begin (text), p (text), end (text + size), limits (l) {}

    Result run()
    {
        Result result;
        if (! parseDocument (result.xml))
        {
            result.xml.reset();
            result.error = error;
            result.exceedsLimits = exceedsLimits;
        }
        return result;
    }

private:
    // An element whose end tag has not been read yet. Its children are owned here until then, so a
    // failed parse frees them with the stack.
    struct Open
    {
        std::unique_ptr<juce::XmlElement> element;
        // The name as it stands in the text, to be compared with the end tag.
        std::string_view name;
        std::vector<std::unique_ptr<juce::XmlElement>> children;
    };

    const char* const begin;
    const char* p;
    const char* const end;
    const Limits limits;
    juce::String error;
    bool exceedsLimits = false;
    std::vector<Open> open;
    // Tag and attribute names share this map, so a name is converted once however often it occurs,
    // and kMaxNames counts both kinds together.
    std::unordered_map<std::string_view, juce::Identifier> names;
    // Text nodes count as well as elements, since each is a node in the tree.
    juce::int64 elements = 0;
    bool sawDoctype = false;

    bool failOverLimit (const juce::String& reason)
    {
        // Must come before fail(), which fills error: an empty error is how both tell that this is
        // the first failure, so a later one cannot change the kind already reported.
        if (error.isEmpty())
            exceedsLimits = true;
        return fail (reason);
    }

    bool fail (const juce::String& reason)
    {
        if (error.isEmpty())
        {
            int line = 1;
            for (const char* c = begin; c < p && c < end; ++c)
                line += *c == '\n' ? 1 : 0;
            error = "line " + juce::String (line) + ": " + reason;
        }
        return false;
    }

    bool startsWith (const char* prefix) const
    {
        // The length is compared first so that memcmp does not read past the end.
        const auto n = std::strlen (prefix);
        return (size_t) (end - p) >= n && std::memcmp (p, prefix, n) == 0;
    }

    void skipSpace()
    {
        while (p < end && isSpace (*p))
            ++p;
    }

    // Moves past the terminator; false when the text ends first.
    bool skipPast (const char* terminator)
    {
        const auto n = std::strlen (terminator);
        for (; (size_t) (end - p) >= n; ++p)
        {
            if (std::memcmp (p, terminator, n) == 0)
            {
                p += n;
                return true;
            }
        }
        // The cursor goes to the end, so an unclosed construct is reported on the last line of the
        // text.
        p = end;
        return false;
    }

    bool skipComment()
    {
        // Passes the whole "<!--" so that its dashes cannot also serve as the closing ones:
        // "<!-->" is still open. The caller has already matched the opening.
        p += 4;
        return skipPast ("-->") || fail ("a comment is not closed");
    }

    bool skipProcessingInstruction()
    {
        p += 2;
        return skipPast ("?>") || fail ("a processing instruction is not closed");
    }

    // "<!DOCTYPE", an optional internal subset in brackets (holding declarations, quoted
    // literals, comments and processing instructions, in which any '<', '>' or ']' is text),
    // then '>'.
    bool skipDoctype()
    {
        // The length of "<!DOCTYPE".
        p += 9;
        bool inSubset = false;
        while (p < end)
        {
            const char c = *p;
            if (c == '"' || c == '\'')
            {
                // A quoted text is jumped over as a whole, so a '>' or ']' inside it ends nothing.
                const auto* close = static_cast<const char*> (std::memchr (p + 1, c, (size_t) (end - p - 1)));
                if (close == nullptr)
                    return fail ("a quoted text in the DOCTYPE is not closed");
                p = close + 1;
            }
            else if (inSubset && startsWith ("<!--"))
            {
                // Skipped as a unit because an apostrophe in a comment, as in "don't", would
                // otherwise be taken for an opening quote.
                if (! skipComment())
                    return false;
            }
            else if (inSubset && startsWith ("<?"))
            {
                if (! skipProcessingInstruction())
                    return false;
            }
            else if (c == '[' && ! inSubset)
                inSubset = true, ++p;
            else if (c == ']' && inSubset)
                inSubset = false, ++p;
            else if (c == '>' && ! inSubset)
            {
                // The declarations were passed over, not stored, so a reference to an entity
                // declared there fails later as unknown.
                ++p;
                return true;
            }
            else
                ++p;
        }
        return fail ("the DOCTYPE is not closed");
    }

    bool readName (std::string_view& name)
    {
        const auto* start = p;
        while (p < end && isNameChar (*p))
            ++p;
        // Nothing is consumed when there is no name, so the error points at the place where one
        // was expected.
        if (p == start)
            return fail ("a name is missing");
        name = std::string_view (start, (size_t) (p - start));
        return true;
    }

    bool identifierFor (std::string_view name, juce::Identifier& id)
    {
        // Looked up before the limit is tested, so names already known are still accepted when the
        // map is full.
        if (auto found = names.find (name); found != names.end())
        {
            id = found->second;
            return true;
        }
        if ((int) names.size() >= kMaxNames)
            return failOverLimit ("more than " + juce::String (kMaxNames) + " different names");
        id = juce::Identifier (juce::String::fromUTF8 (name.data(), (int) name.size()));
        names.emplace (name, id);
        return true;
    }

    // At '&': appends what the reference stands for.
    bool readReference (std::string& out)
    {
        // Looks at no more than 16 bytes including the '&', so a stray '&' does not start a search
        // through the rest of a long text. The longest valid number in plain form, &#x10FFFF;,
        // takes 10.
        const auto* semicolon = static_cast<const char*> (std::memchr (p, ';', (size_t) juce::jmin<std::ptrdiff_t> (end - p, 16)));
        if (semicolon == nullptr)
            return fail ("an '&' that starts no entity (write it as &amp;)");
        const std::string_view body (p + 1, (size_t) (semicolon - p - 1));

        if (! body.empty() && body[0] == '#')
        {
            const bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
            const auto digits = body.substr (hex ? 2 : 1);
            juce::uint64 code = 0;
            for (const char d : digits)
            {
                const int value = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) d)
                                      : (d >= '0' && d <= '9' ? d - '0' : -1);
                // The range is tested before each multiplication, so code cannot overflow however
                // many digits follow. For &#x41; it goes from 4 to 4 * 16 + 1 = 65, the letter A.
                if (value < 0 || code > 0x10ffff)
                    return fail ("a malformed character reference");
                code = code * (hex ? 16u : 10u) + (juce::uint64) value;
            }
            // Keeps to what appendUtf8 requires, and refuses zero, which would end the text early
            // in a C string.
            if (digits.empty() || code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
                return fail ("a character reference to no character");
            UserFiles::appendUtf8 (out, (juce::uint32) code);
        }
        else
        {
            // Case as the framework's reader takes them.
            static const struct { const char* name; char text; } kEntities[] = {
                { "amp", '&' }, { "lt", '<' }, { "gt", '>' }, { "quot", '"' }, { "apos", '\'' }
            };
            bool known = false;
            for (const auto& entity : kEntities)
            {
                if (equalsIgnoringAsciiCase (body, entity.name))
                {
                    out += entity.text;
                    known = true;
                    break;
                }
            }
            if (! known)
                return fail ("an unknown entity");
        }
        // Moved only on success, so that a failure is reported on the line of the '&'.
        p = semicolon + 1;
        return true;
    }

    bool countElement()
    {
        // Counts before comparing, so exactly maxElements nodes are allowed and the next one
        // fails.
        return ++elements <= limits.maxElements || failOverLimit ("more than " + juce::String (limits.maxElements) + " elements");
    }

    bool addText (const std::string& text, bool keepWhiteSpace)
    {
        if (text.empty() || open.empty())
            return true;
        // Drops the indentation between tags. CDATA passes keepWhiteSpace, so spaces written there
        // stay.
        if (! keepWhiteSpace && std::all_of (text.begin(), text.end(), isSpace))
            return true;
        if (! countElement())
            return false;
        open.back().children.emplace_back (juce::XmlElement::createTextElement (juce::String::fromUTF8 (text.data(), (int) text.size())));
        return true;
    }

    // At '<' followed by a name: reads the tag and opens (or adds, when empty) the element.
    bool readStartTag (bool& rootClosed)
    {
        ++p;
        std::string_view name;
        juce::Identifier tag;
        if (! readName (name) || ! identifierFor (name, tag))
            return false;
        // The stack holds the ancestors of the new element, so kMaxDepth levels are allowed. An
        // empty element is checked too, although it is never pushed.
        if ((int) open.size() >= kMaxDepth)
            return failOverLimit ("elements nested more than " + juce::String (kMaxDepth) + " levels deep");
        if (! countElement())
            return false;

        auto element = std::make_unique<juce::XmlElement> (tag);
        std::vector<const juce::Identifier*> seen;
        std::string value;
        for (;;)
        {
            // Remembered to tell whether any white space came before the next attribute.
            const auto* beforeSpace = p;
            skipSpace();
            if (p >= end)
                return fail ("the tag <" + tag.toString() + "> is not closed");
            if (*p == '/' || *p == '>')
            {
                const bool empty = *p == '/';
                // The length is tested first because '/' may be the last character of the text.
                if (empty && (end - p < 2 || p[1] != '>'))
                    return fail ("a '/' inside the tag <" + tag.toString() + ">");
                p += empty ? 2 : 1;
                // An empty element has no end tag to wait for, so it goes straight to its parent
                // without being put on the stack.
                if (empty)
                    return closeElement (std::move (element), rootClosed);
                open.push_back ({ std::move (element), name, {} });
                return true;
            }
            // Refuses a="1"b="2". The first attribute needs no such test: the tag name ended at a
            // character no name can hold, so readName fails there if no space follows.
            if (p == beforeSpace && ! seen.empty())
                return fail ("no space between attributes of <" + tag.toString() + ">");

            std::string_view attributeName;
            juce::Identifier attribute;
            if (! readName (attributeName) || ! identifierFor (attributeName, attribute))
                return false;
            skipSpace();
            if (p >= end || *p != '=')
                return fail ("the attribute \"" + attribute.toString() + "\" has no value");
            ++p;
            skipSpace();
            if (p >= end || (*p != '"' && *p != '\''))
                return fail ("the value of \"" + attribute.toString() + "\" is not in quotes");
            const char quote = *p++;
            value.clear();
            for (;;)
            {
                if (p >= end)
                    return fail ("the value of \"" + attribute.toString() + "\" is not closed");
                // Only the quote that opened the value closes it; the other kind is ordinary text.
                // A quote written as &quot; does not end it either, because the decoded character
                // goes into value and is not read again.
                if (*p == quote)
                    break;
                if (*p == '&')
                {
                    if (! readReference (value))
                        return false;
                }
                else
                    value += *p++;
            }
            ++p;

            // Tested before adding, so exactly kMaxAttributesPerElement are allowed. This also
            // bounds the search for duplicates, which compares with every earlier attribute of the
            // tag.
            if ((int) seen.size() >= kMaxAttributesPerElement)
                return failOverLimit ("more than " + juce::String (kMaxAttributesPerElement) + " attributes on <" + tag.toString() + ">");
            for (const auto* other : seen)
                if (*other == attribute)
                    return fail ("the attribute \"" + attribute.toString() + "\" twice on <" + tag.toString() + ">");
            // A pointer into the map, which never moves its values.
            seen.push_back (&names.find (attributeName)->second);
            element->setAttribute (attribute, juce::String::fromUTF8 (value.data(), (int) value.size()));
        }
    }

    // Hands a finished element to its parent (or makes it the root).
    bool closeElement (std::unique_ptr<juce::XmlElement> element, bool& rootClosed)
    {
        // With nothing left open, the finished element is the root, and rootClosed ends the loop
        // in parseDocument.
        if (open.empty())
        {
            root = std::move (element);
            rootClosed = true;
        }
        else
            open.back().children.push_back (std::move (element));
        return true;
    }

    // At "</": closes the innermost open element, whose children are attached in order by
    // prepending them from the last (appending one at a time walks the list each time).
    bool readEndTag (bool& rootClosed)
    {
        p += 2;
        std::string_view name;
        if (! readName (name))
            return false;
        skipSpace();
        if (p >= end || *p != '>')
            return fail ("the end tag </" + juce::String::fromUTF8 (name.data(), (int) name.size()) + "> is not closed");
        ++p;
        // Compared byte by byte, so <A> is not closed by </a>.
        if (open.empty() || open.back().name != name)
            return fail ("the end tag </" + juce::String::fromUTF8 (name.data(), (int) name.size()) + "> closes no open element");

        // Taken off the stack before closeElement runs, which expects the parent on top, or an
        // empty stack for the root.
        auto finished = std::move (open.back());
        open.pop_back();
        for (auto child = finished.children.rbegin(); child != finished.children.rend(); ++child)
            finished.element->prependChildElement (child->release());
        return closeElement (std::move (finished.element), rootClosed);
    }

    bool parseProlog()
    {
        for (;;)
        {
            // The specific openings are tested before the general "<!", which would otherwise
            // catch comments and the DOCTYPE too. On success the cursor is left at the '<' of the
            // root tag, where parseDocument continues.
            skipSpace();
            if (p >= end)
                return fail ("there is no element");
            if (startsWith ("<?"))
            {
                if (! skipProcessingInstruction())
                    return false;
            }
            else if (startsWith ("<!--"))
            {
                if (! skipComment())
                    return false;
            }
            else if (startsWith ("<!DOCTYPE"))
            {
                if (sawDoctype)
                    return fail ("a second DOCTYPE");
                sawDoctype = true;
                if (! skipDoctype())
                    return false;
            }
            else if (*p == '<' && end - p > 1 && isNameChar (p[1]))
                return true;
            else if (startsWith ("<!"))
                return fail ("a declaration other than DOCTYPE before the first element");
            else
                return fail ("text before the first element");
        }
    }

    bool parseDocument (std::unique_ptr<juce::XmlElement>& result)
    {
        if (! parseProlog())
            return false;

        bool rootClosed = false;
        std::string text;
        // Ends as soon as the root is closed; what follows the root in the text is not looked at.
        while (! rootClosed)
        {
            // open cannot be empty here: the prolog ended at a start tag, and from then until the
            // root closes at least one element is open.
            if (p >= end)
                return fail ("the element <" + juce::String::fromUTF8 (open.back().name.data(), (int) open.back().name.size())
                             + "> is not closed");
            if (*p != '<')
            {
                if (*p == '&')
                {
                    if (! readReference (text))
                        return false;
                }
                else if (*p == '\r')
                {
                    // Line ends as the framework's reader gives them: "\r\n" and "\r" become "\n".
                    text += '\n';
                    p += (end - p > 1 && p[1] == '\n') ? 2 : 1;
                }
                else
                    text += *p++;
                continue;
            }

            // Comments and processing instructions do not end the collected text, so "a<!-- x
            // -->b" becomes the single text node "ab".
            if (startsWith ("<!--"))
            {
                if (! skipComment())
                    return false;
                continue;
            }
            if (startsWith ("<?"))
            {
                if (! skipProcessingInstruction())
                    return false;
                continue;
            }

            // Stored before the tag or CDATA section is handled, so the text comes ahead of it
            // among the children, and before an end tag removes the element it belongs to.
            if (! addText (text, false))
                return false;
            text.clear();

            if (startsWith ("<![CDATA["))
            {
                // The length of "<![CDATA[".
                p += 9;
                const auto* start = p;
                if (! skipPast ("]]>"))
                    return fail ("a CDATA section is not closed");
                // The cursor is now past "]]>", so the content ends three bytes back: for
                // "<![CDATA[ab]]>", start is 9 and p is 14, giving 2 bytes. They are taken as
                // written, with no references decoded and no line ends changed.
                if (! addText (std::string (start, (size_t) (p - 3 - start)), true))
                    return false;
            }
            else if (startsWith ("</"))
            {
                if (! readEndTag (rootClosed))
                    return false;
            }
            else if (end - p > 1 && isNameChar (p[1]))
            {
                if (! readStartTag (rootClosed))
                    return false;
            }
            else
                return fail ("a '<' that starts no element (write it as &lt;)");
        }
        result = std::move (root);
        return true;
    }

    std::unique_ptr<juce::XmlElement> root;
};

juce::String describeBytes (juce::int64 bytes)
{
    // Rounds down to whole units: 1572864 bytes is shown as "1 MB".
    return bytes >= 1024 * 1024 ? juce::String (bytes / (1024 * 1024)) + " MB" : juce::String (bytes / 1024) + " KB";
}
} // namespace

Result parse (const void* data, size_t size, const Limits& limits)
{
    Result result;
    // Tested before anything reads or converts the data. The limit applies to the bytes as given,
    // so UTF-16 input is measured before its conversion.
    if ((juce::int64) size > limits.maxBytes)
    {
        result.error = "larger than " + describeBytes (limits.maxBytes);
        result.exceedsLimits = true;
        return result;
    }

    // An empty file may come as no pointer at all; the C library's functions want one.
    const auto* bytes = size > 0 ? static_cast<const unsigned char*> (data) : reinterpret_cast<const unsigned char*> ("");
    if (size >= 2 && ((bytes[0] == 0xff && bytes[1] == 0xfe) || (bytes[0] == 0xfe && bytes[1] == 0xff)))
    {
        // UTF-16 with its byte-order mark: read as the UTF-8 it converts to.
        const auto text = UserFiles::textFromBytes (data, size);
        const auto* utf8 = text.toRawUTF8();
        // The parser points into text, which lives until run() has returned; the result owns its
        // strings. strlen finds the whole text because the conversion drops zero characters.
        return Parser (utf8, std::strlen (utf8), limits).run();
    }
    if (size >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf)
        bytes += 3, size -= 3;

    // A zero byte is valid UTF-8, so it needs a test of its own, made first. Empty input passes
    // both tests and fails in the parser because there is no element.
    if (std::memchr (bytes, 0, size) != nullptr)
        result.error = "not text (it holds a zero byte)";
    else if (! UserFiles::isValidUtf8 (bytes, size))
        result.error = "not UTF-8 text";
    else
        return Parser (reinterpret_cast<const char*> (bytes), size, limits).run();
    return result;
}

Result parse (const juce::String& text, const Limits& limits)
{
    const auto* utf8 = text.toRawUTF8();
    // Goes through the same size and encoding checks as bytes from a file.
    return parse (utf8, std::strlen (utf8), limits);
}

Result readFile (const juce::File& file, const Limits& limits)
{
    juce::MemoryBlock bytes;
    // The read gives only a message, so the file's size is asked again to tell a file over the
    // limit from one that could not be read.
    if (const auto read = UserFiles::readRegularFile (file, bytes, limits.maxBytes); read.failed())
        return { nullptr, read.getErrorMessage(), file.getSize() > limits.maxBytes };

    auto result = parse (bytes.getData(), bytes.getSize(), limits);
    // The parser knows no file name, so the path is put in front here; messages from a failed read
    // are passed on above as they are.
    if (! result.wasOk())
        result.error = file.getFullPathName() + ": " + result.error;
    return result;
}
}
