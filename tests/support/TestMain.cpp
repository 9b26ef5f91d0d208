#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <iostream>
#include <string_view>

namespace
{
// JUCE's message manager, set up once per test program.
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { juce.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};

bool everyTestMustRun()
{
    const char* value = std::getenv ("LYROVANT_TESTS_MUST_RUN");
    return value != nullptr && *value != '\0' && std::string_view (value) != "0";
}

// The set-up installs everything the tests need, so in the README's test run (and CI) a test that
// skips has lost a dependency: that run sets LYROVANT_TESTS_MUST_RUN and a skip fails the program.
class SkipCounter : public ::testing::EmptyTestEventListener
{
public:
    void OnTestEnd (const ::testing::TestInfo& info) override
    {
        if (info.result() == nullptr || ! info.result()->Skipped())
            return;
        ++skipped;
        std::cerr << "skipped in a run where every test must run: " << info.test_suite_name() << "."
                  << info.name() << '\n';
    }

    int skipped = 0;
};

}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new JuceEnvironment());

    if (! everyTestMustRun())
        return RUN_ALL_TESTS();

    auto* skips = new SkipCounter();
    ::testing::UnitTest::GetInstance()->listeners().Append (skips); // owned by the listener list
    const int result = RUN_ALL_TESTS();
    return result == 0 && skips->skipped > 0 ? 1 : result;
}
