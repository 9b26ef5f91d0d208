/*
 * Turns the command-line arguments into view options in one pass from left to right. Each branch
 * consumes an option with its values, and a repeated option overrides the earlier one. The first
 * argument that fits no branch ends the parse with a message in error and no options.
 */
#include "ViewsOptions.h"

std::optional<ViewsOptions> parseViewsOptions (const juce::StringArray& args, const juce::StringArray& pageNames,
                                               juce::String& error)
{
    ViewsOptions options;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        // Text that is not a number reads as 0, so "--seconds abc" fails the test for a positive
        // length and ends in the bad-argument branch.
        auto number = [&] (int offset) { return args[i + offset].getDoubleValue(); };
        if (arg == "--page" && hasValue)
        {
            options.page = args[++i];
            if (! pageNames.contains (options.page))
            {
                error = "no page \"" + options.page + "\"; the pages are: " + pageNames.joinIntoString (", ");
                return std::nullopt;
            }
        }
        else if (arg == "--seconds" && hasValue && number (1) > 0.0)
        {
            options.seconds = number (1);
            i += 1;
        }
        else if (arg == "--range" && i + 2 < args.size() && number (2) > number (1))
        {
            options.rangeStart = number (1);
            options.rangeEnd = number (2);
            i += 2;
        }
        else if (arg == "--size" && hasValue && args[i + 1].containsChar ('x'))
        {
            options.width = args[i + 1].upToFirstOccurrenceOf ("x", false, false).getIntValue();
            options.height = args[i + 1].fromFirstOccurrenceOf ("x", false, false).getIntValue();
            if (options.width <= 0 || options.height <= 0)
            {
                error = "bad --size: " + args[i + 1];
                return std::nullopt;
            }
            i += 1;
        }
        else
        {
            error = "bad argument: " + arg
                  + " (usage: lyrovant-views [--page NAME] [--seconds N] [--range START END] [--size WxH])";
            return std::nullopt;
        }
    }
    // Resolved after the loop so that --seconds counts wherever it stands: "--seconds 10" without
    // --range shows 0 to 10.
    if (options.rangeEnd < 0.0)
        options.rangeEnd = options.seconds;
    return options;
}
