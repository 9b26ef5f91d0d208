/*
 * Holds JsonReader to three results: well-formed text gives the same value as juce::JSON, text
 * nested beyond kMaxDepth is refused with the depth message, and malformed text is refused as
 * "Invalid JSON". parse returns a value with an error, while checkNesting returns only success or
 * failure, so the loops over bad input put each text through both.
 */
#include "app/JsonReader.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Wraps inner in depth copies of open and close: nested (2, "[", "1", "]") gives "[[1]]". It loops
// instead of recursing, so a million levels cost no stack, and the reserve is the exact final
// length.
std::string nested (int depth, const std::string& open, const std::string& inner, const std::string& close)
{
    std::string text;
    text.reserve ((size_t) depth * (open.size() + close.size()) + inner.size());
    for (int i = 0; i < depth; ++i)
        text += open;
    text += inner;
    for (int i = 0; i < depth; ++i)
        text += close;
    return text;
}
}

TEST (JsonReaderTest, ReadsWhatTheFrameworkReaderReads)
{
    const juce::String text = R"({ "mode": "normal", "autoLoadFile": "/a/b \"c\".song", "n": 42, "big": 9007199254740993,
                                  "x": -1.5e3, "ok": true, "none": null, "list": [1, [2, {"k": "v"}], "\u00e9"] })";
    const auto read = JsonReader::parse (text);
    ASSERT_TRUE (read.wasOk()) << read.error;
    const auto& v = read.value;
    ASSERT_TRUE (v.isObject());
    EXPECT_EQ (v["mode"].toString(), "normal");
    EXPECT_EQ (v["autoLoadFile"].toString(), "/a/b \"c\".song");
    EXPECT_EQ ((juce::int64) v["n"], 42);
    // This is 2^53 + 1, which a double cannot hold, so the check passes only if whole numbers are
    // kept as 64-bit integers.
    EXPECT_EQ ((juce::int64) v["big"], 9007199254740993LL);
    EXPECT_DOUBLE_EQ ((double) v["x"], -1500.0);
    EXPECT_TRUE ((bool) v["ok"]);
    // A null reads as a void value, which is also what a refused text leaves, so callers must ask
    // wasOk() and not look at the value.
    EXPECT_TRUE (v["none"].isVoid());
    ASSERT_TRUE (v["list"].isArray());
    EXPECT_EQ (v["list"][1][1]["k"].toString(), "v");
    EXPECT_EQ (v["list"][2].toString(), juce::String (juce::CharPointer_UTF8 ("\xc3\xa9")));
    // The same value as the framework's reader gives for text it can read safely.
    EXPECT_EQ (juce::JSON::toString (v, true), juce::JSON::toString (juce::JSON::parse (text), true));
}

TEST (JsonReaderTest, RefusesNestingDeeperThanTheLimitWithoutRecursing)
{
    // Exactly at the limit: read.
    const auto atLimit = JsonReader::parse (nested (JsonReader::kMaxDepth, "[", "1", "]"));
    ASSERT_TRUE (atLimit.wasOk()) << atLimit.error;
    // Objects count towards the same limit as arrays, and the number inside adds no level of its
    // own.
    EXPECT_TRUE (JsonReader::checkNesting (nested (JsonReader::kMaxDepth, "{\"a\":", "1", "}")).wasOk());

    // One more, or a million (which the framework's recursive reader does not survive): refused.
    struct Case
    {
        const char* name;
        std::string text;
    };
    // The mixed case opens an array and an object per copy, so 500000 copies make a million
    // levels, provided both kinds are counted together.
    const Case cases[] = {
        { "one over, arrays", nested (JsonReader::kMaxDepth + 1, "[", "1", "]") },
        { "one over, objects", nested (JsonReader::kMaxDepth + 1, "{\"a\":", "1", "}") },
        { "a million arrays, never closed", std::string (1000000, '[') },
        { "a million objects", nested (1000000, "{\"k\":", "null", "}") },
        { "mixed", nested (500000, "[{\"a\":", "0", "}]") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto read = JsonReader::parse (juce::String (c.text));
        EXPECT_FALSE (read.wasOk());
        EXPECT_TRUE (read.value.isVoid());
        // The text that is never closed is malformed as well, yet must give the depth message, so
        // the limit has to take effect before the missing brackets are noticed.
        EXPECT_EQ (read.error, JsonReader::tooDeepMessage (JsonReader::kMaxDepth));
        const auto checked = JsonReader::checkNesting (c.text);
        EXPECT_TRUE (checked.failed());
        EXPECT_EQ (checked.getErrorMessage(), JsonReader::tooDeepMessage (JsonReader::kMaxDepth));
    }
    EXPECT_TRUE (JsonReader::tooDeepMessage (64).contains ("64"));
}

TEST (JsonReaderTest, MalformedTextIsRefusedWithWhereAndWhy)
{
    // Only strict JSON passes: comments, single quotes, bare names and trailing commas are
    // refused, as is anything after the first value. Empty text is a failure too, not a void value
    // reported as success.
    for (const char* text : { "", "{", "{version:", "[1,]", "{\"a\" 1}", "'single'", "[1] trailing", "{\"a\":1,}",
                              "/* comment */ {}" })
    {
        SCOPED_TRACE (text);
        const auto read = JsonReader::parse (juce::String::fromUTF8 (text));
        EXPECT_FALSE (read.wasOk());
        EXPECT_TRUE (read.value.isVoid());
        EXPECT_TRUE (read.error.startsWith ("Invalid JSON")) << read.error;
        EXPECT_TRUE (JsonReader::checkNesting (text).failed());
    }

    // The JSON grammar allows an empty name, but it is refused here because object keys become
    // juce::Identifier names, which may not be empty.
    const auto emptyName = JsonReader::parse (R"({"": 1})");
    EXPECT_FALSE (emptyName.wasOk());
    EXPECT_TRUE (emptyName.error.contains ("empty name")) << emptyName.error;
}
