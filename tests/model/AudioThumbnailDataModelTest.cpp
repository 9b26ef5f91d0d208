/*
 * Checks that setting one of the model's displays calls the matching listener callback with the
 * new pointer, and that the model keeps a display alive until it is replaced. A recorder logs a
 * slot name and a raw pointer per call, so the tests can compare order and identity. Each test
 * removes its recorder before the recorder goes out of scope.
 */
#include "app/Identifiers.h"
#include "model/AudioThumbnailDataModel.h"

#include <gtest/gtest.h>

namespace
{
struct Recorder : AudioThumbnailDataModel::Listener
{
    // Raw pointers serve identity checks only; they add no owner, so a logged call cannot keep a
    // display alive.
    std::vector<std::pair<std::string, WaveformDisplay*>> calls;
    void largeThumbnailChanged (std::shared_ptr<WaveformDisplay> d) override { calls.push_back ({ "large", d.get() }); }
    void smallThumbnailChanged (std::shared_ptr<WaveformDisplay> d) override { calls.push_back ({ "small", d.get() }); }
    void stemsThumbnailChanged (std::shared_ptr<WaveformDisplay> d) override { calls.push_back ({ "stems", d.get() }); }
};
}

TEST (AudioThumbnailDataModelTest, EveryChangeReachesListenersWithTheNewDisplay)
{
    AudioThumbnailDataModel model (juce::ValueTree (IDs::AudioThumbnails));
    Recorder rec;
    model.addListener (&rec);
    auto a = std::make_shared<WaveformDisplay> (1024, 44100, 44100, 2, false);

    model.setLargeThumbnail (a);
    model.setLargeThumbnail (a);
    ASSERT_EQ (rec.calls.size(), 1u) << "the same display again sends nothing";
    EXPECT_EQ (rec.calls[0], std::make_pair (std::string ("large"), a.get()));
    EXPECT_EQ (model.getLargeThumbnail(), a);

    model.setSmallThumbnail (nullptr);
    model.setStemsThumbnail (a);
    model.setLargeThumbnail (nullptr);
    ASSERT_EQ (rec.calls.size(), 4u);
    EXPECT_EQ (rec.calls[1], std::make_pair (std::string ("small"), (WaveformDisplay*) nullptr)) << "an absent value set to null still reports";
    EXPECT_EQ (rec.calls[2].first, "stems");
    EXPECT_EQ (rec.calls[3], std::make_pair (std::string ("large"), (WaveformDisplay*) nullptr));
    model.removeListener (&rec);
}

TEST (AudioThumbnailDataModelTest, LateListenerReadsTheCurrentDisplayAndTheModelHoldsAReference)
{
    AudioThumbnailDataModel model (juce::ValueTree (IDs::AudioThumbnails));
    std::weak_ptr<WaveformDisplay> weak;
    {
        // The inner scope ends the test's own ownership, leaving the model as the holder.
        auto d = std::make_shared<WaveformDisplay> (1024, 100, 44100, 1, true);
        weak = d;
        model.setStemsThumbnail (d);
    }
    Recorder rec;
    model.addListener (&rec);
    EXPECT_TRUE (rec.calls.empty());
    EXPECT_FALSE (weak.expired());
    // The pointer from lock() dies with this statement, so it cannot delay the expiry checked
    // below.
    EXPECT_EQ (model.getStemsThumbnail(), weak.lock());
    model.setStemsThumbnail (nullptr);
    EXPECT_TRUE (weak.expired());
    model.removeListener (&rec);
}
