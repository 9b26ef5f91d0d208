/*
 * Reads JSON through nlohmann's event parser, with one handler that builds a framework value and
 * another that only checks. Both share the depth counting and the error slot of a common base. The
 * parser calls the handler for each token, and a false return stops it at once. Containers under
 * construction sit on an explicit stack, and each is attached to its parent when it closes. A
 * handler serves one run, as its depth, error and stack are not reset.
 */
#include "app/JsonReader.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <vector>

namespace JsonReader
{
namespace
{
    using json = nlohmann::json;

    /** What every handler shares: the depth of open arrays and objects, the limit and the first
        error. Returning false from an event stops the parser at once. */
    struct DepthCounting : nlohmann::json_sax<json>
    {
        explicit DepthCounting (int limit) : maxDepth (limit) {}

        bool open()
        {
            // The depth is raised before the comparison, so the limit itself is allowed: with a
            // limit of 2, [[1]] passes and the third bracket of [[[1]]] is refused.
            if (++depth > maxDepth)
                return refuse (tooDeepMessage (maxDepth));
            return true;
        }
        bool close()
        {
            --depth;
            return true;
        }
        bool refuse (const juce::String& why)
        {
            // The first error wins, so a later failure cannot hide the original cause. The false
            // result lets an event handler return this call directly.
            if (error.isEmpty())
                error = why;
            return false;
        }

        bool parse_error (std::size_t position, const std::string&, const nlohmann::detail::exception& e) override
        {
            return refuse ("Invalid JSON at byte " + juce::String ((juce::int64) position) + ": "
                           + juce::String (e.what()));
        }

        int maxDepth;
        int depth = 0;
        juce::String error;
    };

    /** Only counts: for checkNesting. */
    struct NestingCheck final : DepthCounting
    {
        using DepthCounting::DepthCounting;
        bool null() override { return true; }
        bool boolean (bool) override { return true; }
        bool number_integer (number_integer_t) override { return true; }
        bool number_unsigned (number_unsigned_t) override { return true; }
        bool number_float (number_float_t, const string_t&) override { return true; }
        bool string (string_t&) override { return true; }
        bool binary (binary_t&) override { return true; }
        bool start_object (std::size_t) override { return open(); }
        bool key (string_t&) override { return true; }
        bool end_object() override { return close(); }
        bool start_array (std::size_t) override { return open(); }
        bool end_array() override { return close(); }
    };

    /** Builds the framework value with a stack of open containers (no recursion). */
    struct VarBuilder final : DepthCounting
    {
        using DepthCounting::DepthCounting;

        struct Open
        {
            juce::var container;
            juce::Identifier pendingKey; // of an object: the name of the value that comes next
        };

        // Places a finished value: as the document's result when no container is open, otherwise
        // in the innermost one. For {"a":[1]}, 1 joins the array, the closed array is set as "a"
        // on the object, and the closed object becomes the result. A repeated key replaces the
        // earlier value.
        bool put (juce::var v)
        {
            if (stack.empty())
            {
                result = std::move (v);
                return true;
            }
            auto& top = stack.back();
            if (auto* array = top.container.getArray())
                array->add (std::move (v));
            else if (auto* object = top.container.getDynamicObject())
                object->setProperty (top.pendingKey, std::move (v));
            return true;
        }

        bool null() override { return put (juce::var()); }
        bool boolean (bool b) override { return put (b); }
        bool number_integer (number_integer_t n) override { return put ((juce::int64) n); }
        bool number_unsigned (number_unsigned_t n) override
        {
            // Values up to 9223372036854775807 stay exact as int64; from 9223372036854775808 on
            // they become doubles and may lose their last digits.
            if (n <= (number_unsigned_t) std::numeric_limits<juce::int64>::max())
                return put ((juce::int64) n);
            return put ((double) n);
        }
        bool number_float (number_float_t x, const string_t&) override { return put ((double) x); }
        bool string (string_t& s) override { return put (juce::String::fromUTF8 (s.data(), (int) s.size())); }
        bool binary (binary_t&) override { return refuse ("Invalid JSON: binary values are not read"); }

        bool start_object (std::size_t) override
        {
            // The depth is checked before anything is allocated or pushed, so a refused container
            // never reaches the stack.
            if (! open())
                return false;
            stack.push_back ({ juce::var (new juce::DynamicObject()), {} });
            return true;
        }
        bool key (string_t& k) override
        {
            if (k.empty())
                return refuse ("Invalid JSON: an object member has an empty name");
            // The key is kept in the object's own stack entry, so nested objects read as its value
            // cannot overwrite it.
            stack.back().pendingKey = juce::Identifier (juce::String::fromUTF8 (k.data(), (int) k.size()));
            return true;
        }
        bool end_object() override { return finish(); }
        bool start_array (std::size_t) override
        {
            if (! open())
                return false;
            stack.push_back ({ juce::var (juce::Array<juce::var>()), {} });
            return true;
        }
        bool end_array() override { return finish(); }

        bool finish()
        {
            close();
            // The container must leave the stack before put runs, because put attaches to whatever
            // is on top; otherwise it would be added to itself instead of its parent.
            auto done = std::move (stack.back().container);
            stack.pop_back();
            return put (std::move (done));
        }

        std::vector<Open> stack;
        juce::var result;
    };

    template <typename Handler>
    bool run (const std::string& text, Handler& handler)
    {
        try
        {
            // The final true makes parsing strict: text left over after the first complete value
            // is an error.
            return json::sax_parse (text, &handler, json::input_format_t::json, true) && handler.error.isEmpty();
        }
        catch (const std::exception& e)
        {
            // Exceptions thrown during parsing become an ordinary error, so callers only have to
            // look at the result.
            return handler.refuse ("Invalid JSON: " + juce::String (e.what()));
        }
    }
}

juce::String tooDeepMessage (int maxDepth)
{
    return "The JSON text nests deeper than " + juce::String (maxDepth) + " levels, more than any file of ours does";
}

Result parse (const juce::String& text, int maxDepth)
{
    VarBuilder builder (maxDepth);
    // The fallback text matters because Result::wasOk only tests for an empty error; a failure
    // without a message would otherwise pass as success. A partly built value is dropped.
    if (! run (text.toStdString(), builder))
        return { {}, builder.error.isNotEmpty() ? builder.error : juce::String ("Invalid JSON") };
    return { std::move (builder.result), {} };
}

juce::Result checkNesting (const std::string& text, int maxDepth)
{
    NestingCheck check (maxDepth);
    if (! run (text, check))
        return juce::Result::fail (check.error.isNotEmpty() ? check.error : juce::String ("Invalid JSON"));
    return juce::Result::ok();
}
}
