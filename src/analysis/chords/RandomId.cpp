#include "analysis/chords/RandomId.h"

juce::String makeRandomId()
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr int kLetters = 52;
    constexpr int kAll = 62;

    juce::Random random;
    random.setSeedRandomly();

    juce::String id;
    id << kAlphabet[random.nextInt (kLetters)];
    for (int i = 0; i < 5; ++i)
    {
        // Reseeding mixes in the clock again, so two ids made in the same tick still differ.
        random.setSeedRandomly();
        id << kAlphabet[random.nextInt (kAll)];
    }
    return id;
}
