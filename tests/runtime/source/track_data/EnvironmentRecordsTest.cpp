// Shared environment records: acquisition by (file, name) in any case, reference counts, the
// per-layout sets of atmospherics and sky, and releases that do not belong.
#include "runtime/source/track_data/TrackDocumentFixture.h"

#include "game_values/GameValue.h"
#include "game_values/GameValueLayerHold.h"

#include <thread>

using namespace qevo;
using namespace game;

namespace {

// Test data that the expected numbers below come from. The record day gives 10 and 20 for the two
// fog keys. Its nested records 4p and 2p each change a single key, so a merged set has to mix
// their value with the one from day. The record dusk has no nested collection, and lighting sits
// under weather instead of track_space, which gives the tests a lookup that must fail.
const char kValues[] = "collection track_space pRenderingAtmospherics\n"
                       "  record day\n"
                       "    \"Fog Start Low\" float 10\n"
                       "    \"Fog End Low\" float 20\n"
                       "    collection oRA\n"
                       "      record 4p\n"
                       "        \"Fog End Low\" float 40\n"
                       "      end\n"
                       "      record 2p\n"
                       "        \"Fog Start Low\" float 2\n"
                       "      end\n"
                       "    end\n"
                       "  end\n"
                       "  record dusk\n"
                       "    \"Fog Start Low\" float 5\n"
                       "  end\n"
                       "end\n"
                       "collection weather pRenderingLighting\n"
                       "  record day\n"
                       "    lightScale float 3\n"
                       "  end\n"
                       "end\n";

} // namespace

TEST_F(TrackDocumentFixture, RecordsAreSharedByFileAndNameAndFreedWithTheLastRelease)
{
    loadValues(kValues);
    // With a null file the lookup falls back to track_space, as the check on the record's file
    // shows.
    EnvironmentRecord* a = environment.acquireAtmospherics(nullptr, nullptr, "day", nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->file, "track_space");
    EnvironmentRecord* b = environment.acquireAtmospherics("TRACK_SPACE", "pOther", "DAY", &pool);
    EXPECT_EQ(a, b) << "any case; the type takes no part";
    // Both calls returned the same record, so each one added a reference and each needs its own
    // release.
    EXPECT_EQ(a->refCount, 2);
    EXPECT_EQ(environment.acquireAtmospherics(nullptr, nullptr, "night", nullptr), nullptr) << "no such record";
    EXPECT_EQ(environment.acquireAtmospherics("nowhere", nullptr, "day", nullptr), nullptr) << "no such collection";
    // Set 0, key 6 must be lightScale, since 3 is the single value in that record. The number is
    // written out, so moving the key within the lighting keys breaks this line.
    EXPECT_EQ(environment.acquireLighting("weather", nullptr, "day", nullptr)->getValue(0, 6)->asFloat(), 3.0f);
    // Null tells the caller that its reference was given back, even though the record lives on for
    // the second holder.
    EXPECT_EQ(environment.releaseAtmospherics(a), nullptr);
    // The count is of records, not references: it was 1 with two holders and stays 1 until the
    // second release. It also shows that the two failed lookups left no entry behind.
    EXPECT_EQ(environment.getCount(kEnvironmentAtmospherics), 1u);
    EXPECT_EQ(environment.releaseAtmospherics(b), nullptr);
    EXPECT_EQ(environment.getCount(kEnvironmentAtmospherics), 0u);

    // A record made on the stack and never acquired. Getting the same pointer back, instead of
    // null, is how a caller can tell that nothing was released.
    EnvironmentRecord stranger{};
    stranger.kind = kEnvironmentSky;
    EXPECT_EQ(environment.releaseSky(&stranger), &stranger) << "a record not listed comes back unchanged";
    EXPECT_EQ(environment.releaseSky(nullptr), nullptr);
}

TEST_F(TrackDocumentFixture, LayoutSetsOverrideOnlyTheKeysTheyHave)
{
    loadValues(kValues);
    // Key positions are looked up by name, so this test keeps working if the order of the keys
    // changes.
    const int32_t fogStart = environmentKeyIndex(kEnvironmentAtmospherics, "Fog Start Low");
    const int32_t fogEnd = environmentKeyIndex(kEnvironmentAtmospherics, "Fog End Low");
    EnvironmentRecord* day = environment.acquireAtmospherics(nullptr, nullptr, "day", nullptr);
    ASSERT_NE(day, nullptr);
    // Set 0 is the record's own values, set 1 has 4p laid over them and set 2 has 2p. For set 2
    // that means 2 from the override and 20 inherited; for set 1 it means 10 inherited and 40 from
    // the override.
    EXPECT_EQ(day->getValue(0, fogStart)->asFloat(), 10.0f);
    EXPECT_EQ(day->getValue(2, fogStart)->asFloat(), 2.0f) << "2p changes only Fog Start Low";
    EXPECT_EQ(day->getValue(2, fogEnd)->asFloat(), 20.0f);
    EXPECT_EQ(day->getValue(1, fogStart)->asFloat(), 10.0f);
    EXPECT_EQ(day->getValue(1, fogEnd)->asFloat(), 40.0f);
    // A key without a value in the data yields null, not a zero, so callers have to check before
    // reading it.
    EXPECT_EQ(day->getValue(0, environmentKeyIndex(kEnvironmentAtmospherics, "High Altitude")), nullptr);
    // Sets run from 0 to 2, and an index past the end yields null as well.
    EXPECT_EQ(day->getValue(3, fogStart), nullptr);
    EnvironmentRecord* dusk = environment.acquireAtmospherics(nullptr, nullptr, "dusk", nullptr);
    // The pointers are compared, not the floats: without overrides the three sets share one value
    // object.
    for (uint32_t set = 0; set < 3; ++set)
        EXPECT_EQ(dusk->getValue(set, fogStart), dusk->getValue(0, fogStart)) << "no oRA: three identical sets";
    environment.releaseAtmospherics(day);
    environment.releaseAtmospherics(dusk);
}

TEST_F(TrackDocumentFixture, SetLoadTakesFiveKinds)
{
    loadValues(kValues);
    TrackSpaceEnvironmentSet settings;
    // The null file stands for track_space for each kind loaded, so the lighting record day under
    // weather is not found. A kind without a record leaves its slot null and does not stop the
    // others from loading.
    settings.load(environment, nullptr, "day", nullptr);
    EXPECT_NE(settings.records[kEnvironmentAtmospherics], nullptr);
    EXPECT_EQ(settings.records[kEnvironmentLighting], nullptr) << "track_space has no lighting record day";
    // Release has to cope with the null slots left by load, and it clears the slots so that no
    // pointer to a freed record stays behind.
    settings.release(environment);
    EXPECT_EQ(settings.records[kEnvironmentAtmospherics], nullptr);
    EXPECT_EQ(environment.getCount(kEnvironmentAtmospherics), 0u);
}

// A loader on one thread and the environment system on another share the lists; the store's
// layers stay as they are while the loader holds them.
TEST_F(TrackDocumentFixture, ListsServeTwoThreads)
{
    loadValues(kValues);
    auto work = [this] {
        // Made inside the lambda, so each thread has a hold of its own for the whole loop.
        GameValueLayerHold hold;
        for (int i = 0; i < 200; ++i) {
            // Both threads alternate dusk and day in the same order, so they often want the same
            // record. As each reference is dropped at once, records are created and freed over and
            // over, which is where a race in the lists would show.
            EnvironmentRecord* r = environment.acquireAtmospherics(nullptr, nullptr, i % 2 ? "day" : "dusk", nullptr);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(environment.releaseAtmospherics(r), nullptr);
        }
    };
    std::thread loader(work);
    work();
    // The join must come before the count is read, or the loader could still hold a record. A
    // thread still joinable when destroyed would also end the program.
    loader.join();
    EXPECT_EQ(environment.getCount(kEnvironmentAtmospherics), 0u);
}
