/*
 * Three independent helpers: random identifiers drawn from a generator kept per thread, a fraction
 * close to a given ratio, and a text comparison that ignores case. None of them shares state
 * between threads.
 */
#include "app/RandomId.h"

#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>

namespace
{
// One generator per thread, seeded once. Reseeding from the clock before every draw would give
// the same id to two calls within one clock tick.
std::mt19937_64& idGenerator()
{
    // The lambda runs once per thread, at its first draw. Clock and thread id are mixed with the
    // random device, and 64-bit values are split in halves because seed_seq works on 32-bit words.
    thread_local std::mt19937_64 generator = [] {
        std::random_device device;
        const auto now = static_cast<std::uint64_t> (std::chrono::high_resolution_clock::now().time_since_epoch().count());
        const auto thread = static_cast<std::uint64_t> (std::hash<std::thread::id> {}(std::this_thread::get_id()));
        std::seed_seq seed { static_cast<std::uint32_t> (device()), static_cast<std::uint32_t> (device()),
                             static_cast<std::uint32_t> (now), static_cast<std::uint32_t> (now >> 32),
                             static_cast<std::uint32_t> (thread), static_cast<std::uint32_t> (thread >> 32) };
        return std::mt19937_64 (seed);
    }();
    return generator;
}
} // namespace

juce::String makeRandomId()
{
    // The 52 letters must come first, since the first character is drawn from indices 0 to 51 and
    // the others from 0 to 61.
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr int kLetters = 52;
    constexpr int kAll = 62;

    auto& generator = idGenerator();
    std::uniform_int_distribution<int> letter (0, kLetters - 1);
    std::uniform_int_distribution<int> any (0, kAll - 1);

    juce::String id;
    id << kAlphabet[letter (generator)];
    for (int i = 0; i < 5; ++i)
        id << kAlphabet[any (generator)];
    return id;
}

// For 48000 / 44100 the terms are 0, 1, 11, 3, 4, and the numerator grows 1, 12, 37, 160. x must
// not be zero, as it is inverted first.
std::vector<double> rationalApproximation (double x, double tolerance)
{
    constexpr int kMaxTerms = 100;
    std::array<double, kMaxTerms> terms {};
    int i = 0;
    double r = x;
    for (;;)
    {
        r = 1.0 / r;
        terms[static_cast<size_t> (i)] = std::floor (r);
        r -= terms[static_cast<size_t> (i)];
        if (r < tolerance)
            break;
        // Rounding can turn a whole 4 into 3.999..., which floors to 3 with a remainder near 1;
        // the term is then raised to 4.
        if (1.0 - r < tolerance)
        {
            terms[static_cast<size_t> (i)] += 1.0;
            break;
        }
        if (++i >= kMaxTerms)
        {
            // When no remainder gets small enough within 100 terms, the collected terms are
            // ignored and the result is 1 over floor (1 / x).
            i = 0;
            break;
        }
    }

    // The first term (the whole part of 1 / x) enters only through the division by x.
    double numerator = 1.0;
    if (i == 1)
        numerator = terms[1];
    else if (i >= 2)
    {
        double h = terms[1];
        double previous = 1.0;
        for (int j = 2; j <= i; ++j)
        {
            const double next = h * terms[static_cast<size_t> (j)] + previous;
            previous = h;
            h = next;
        }
        numerator = h;
    }
    return { numerator, std::floor (numerator / x) };
}

int compareIgnoringCase (const char* a, const char* b)
{
    // The cast matters because toupper is undefined for negative char values other than EOF.
    const auto fold = [] (char c) {
        return std::tolower (std::toupper (static_cast<unsigned char> (c)));
    };
    // A missing text compares as the empty text.
    if (a == nullptr)
        a = "";
    if (b == nullptr)
        b = "";
    for (;; ++a, ++b)
    {
        const int ca = fold (*a);
        const int cb = fold (*b);
        // Equal characters that are zero mean both texts ended together, giving 0. For "ab" and
        // "abc" the end meets 'c', so the result is negative.
        if (ca != cb || ca == 0)
            return ca - cb;
    }
}
