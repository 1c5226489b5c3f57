// The trophy's life on the track: who may catch a dropped trophy during its flight, a dying
// trophy that is still collected, its blinking before the end, and a collection that scores.
// The touches go through the trophy messages as an offline game decides them.
#include "gameplay/race/TrophyComponent.h"

#include "gameplay/network/NetTrophyMessages.h"
#include "gameplay/race/RaceModeValues.h"
#include "runtime/source/databases/DatabaseTestValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace game;

namespace {

// Steps TrophyComponent by hand against Track, which stands in for both the trophy's host and the
// network world. A touch leaves the trophy through requestTouch, becomes a trophy message, and
// comes back to Track through findTrophy, the kart facts and startPickup, which begins the flight
// to the collector. The durations in this text are what the tests' run times are computed from, so
// a changed value needs new times there.
const char* const kTrophyValues = "catch_the_trophy.race_mode_values.transition_times.collected float 0.5\n"
                                  "catch_the_trophy.race_mode_values.transition_times.dropped float 1\n"
                                  "catch_the_trophy.race_mode_values.transition_times.spawning float 1\n"
                                  "catch_the_trophy.race_mode_values.drop_height float 0\n"
                                  "catch_the_trophy.race_mode_values.transition_times.dying float 0.5\n"
                                  "catch_the_trophy.race_mode_values.dropped_trophy_life float 8\n"
                                  "catch_the_trophy.race_mode_values.normal_trophy_life float 10\n"
                                  "catch_the_trophy.race_mode_values.transition_times.collection_dying float 0.4\n"
                                  "catch_the_trophy.race_mode_values.offset.scale float 0.5\n"
                                  "catch_the_trophy.race_mode_values.despawn_flash.flash_time float 3\n"
                                  "catch_the_trophy.race_mode_values.despawn_flash.flash_frequency float 4\n"
                                  "catch_the_trophy.race_mode_values.despawn_flash.flash_frequency_multiplier float 1.5\n"
                                  "kart_global.race.12th_pos_min_distance_to_score float 30\n";

// Karts standing where a test puts them; touches are decided as an offline game does.
struct Track : TrophyHost, network::NetTrophyWorld {
    Track()
    {
        messages.world = this;
        // Far from the origin, where the trophies are, so a kart touches nothing until a test
        // places it.
        for (auto& p : positions)
            p[0] = p[1] = p[2] = 1000.0f;
    }
    bool kartPosition(uint32_t kart, float out[3]) const override
    {
        if (kart >= 12)
            return false;
        for (int i = 0; i < 3; ++i)
            out[i] = positions[kart][i];
        return true;
    }
    // Compares squared distances, with the edge included. Karts are written in index order and the
    // search stops at capacity, so the lowest indices win when there are too many.
    uint32_t kartsNear(const float at[3], float radius, uint32_t* out, uint32_t capacity) const override
    {
        uint32_t n = 0;
        for (uint32_t k = 0; k < 12 && n < capacity; ++k) {
            const float dx = positions[k][0] - at[0], dy = positions[k][1] - at[1], dz = positions[k][2] - at[2];
            if (dx * dx + dy * dy + dz * dz <= radius * radius)
                out[n++] = k;
        }
        return n;
    }
    // The id 5 is simply the one findTrophy answers to; the two must stay the same or the request
    // finds no trophy.
    void requestTouch(uint32_t kart, TrophyComponent&) override { messages.sendTouchRequest(kart, 5); }
    void onCollected(uint32_t kart, TrophyComponent& t) override { collected.push_back({kart, t.points}); }
    void onRemoved(TrophyComponent&) override { ++removed; }
    // Follows the trophy pointer, so a test that uses a second component has to point it there
    // first.
    TrophyState* findTrophy(uint32_t id) override { return id == 5 ? &trophy->core : nullptr; }
    // The kart's index serves as its race position, with both flags off and a gap of 0, so nothing
    // in the facts of karts 0 to 10 holds them back.
    bool getKartFacts(uint32_t kart, TrophyKartFacts* out) override
    {
        *out = {false, false, kart, 0.0f};
        return kart < 12;
    }
    bool systemCheck() const override { return true; }
    void startPickup(uint32_t, TrophyState&) override { trophy->beginFlightToCollector(); }
    void place(uint32_t kart, float x, float y, float z)
    {
        positions[kart][0] = x;
        positions[kart][1] = y;
        positions[kart][2] = z;
    }

    float positions[12][3];
    TrophyComponent* trophy = nullptr;
    network::NetTrophyMessages messages;
    std::vector<std::pair<uint32_t, int32_t>> collected;
    uint32_t removed = 0;
};

struct TrophyObject : ::testing::Test {
    void SetUp() override
    {
        // The values must be loaded before they are bound, and both come before the first trophy
        // call.
        content.load({kTrophyValues});
        bindCatchTheTrophyValues();
        trophy.system = &track;
        track.trophy = &trophy;
    }
    void TearDown() override { bindCatchTheTrophyValues(); }
    void run(float seconds, float dt = 0.05f)
    {
        // The small margin absorbs rounding in the summed t: 1.0 s at 0.05 is meant to be 20
        // steps, and a sum just below 1.0 would otherwise add another. A time that is no multiple
        // of dt is rounded up to a whole step.
        for (float t = 0.0f; t < seconds - 1e-4f; t += dt)
            trophy.update(dt);
    }
    // Spawned at the origin and grown in: on the track.
    void spawnOnTrack()
    {
        trophy.onSpawn();
        ASSERT_EQ(trophy.getState(), TrophyComponent::kSpawning);
        run(1.0f);
        ASSERT_EQ(trophy.getState(), TrophyComponent::kOnTrack);
    }

    dbtest::ContentValues content;
    Track track;
    TrophyComponent trophy;
};

const float kFrom[3] = {0.0f, 0.0f, 0.0f};
const float kTo[3] = {2.0f, 0.0f, 0.0f};

} // namespace

TEST_F(TrophyObject, TheDroppingKartNeverCatchesItsTrophyInFlightWhileAnotherCanInTheLastEightyPercent)
{
    // The dropper stands on the whole flight path.
    track.place(0, 1.0f, 0.0f, 0.0f);
    trophy.dropFrom(0, kFrom, kTo, nullptr);
    EXPECT_EQ(trophy.getState(), TrophyComponent::kDropping);
    EXPECT_EQ(trophy.dropped, TrophyComponent::kDroppedLife);
    // The flight lasts 1 s. This stops at 0.95 s, and the next step of 0.06 passes the end at 1.01
    // s.
    run(0.95f);
    EXPECT_EQ(trophy.getState(), TrophyComponent::kDropping) << "its own kart never catches it in flight";
    trophy.update(0.06f);
    ASSERT_EQ(trophy.getState(), TrophyComponent::kOnTrack) << "landed";
    EXPECT_EQ(trophy.getCarrier(), TrophyComponent::kNoKart);
    EXPECT_FLOAT_EQ(trophy.getLife(), 8.0f) << "a dropped trophy lives the dropped life";
    // Landing and being caught take separate updates: the step that lands leaves the trophy
    // without a carrier even with kart 0 in reach.
    trophy.update(0.05f);
    EXPECT_EQ(trophy.getState(), TrophyComponent::kCollected) << "landed, it is anyone's, the dropper's too";
    EXPECT_EQ(trophy.getCarrier(), 0u);

    // Another kart beside the dropper: not in the first fifth of the flight, then at once.
    TrophyComponent second;
    second.system = &track;
    // Messages find their trophy through this pointer, so it must move to the second one before
    // the drop.
    track.trophy = &second;
    track.place(3, 1.0f, 0.0f, 0.0f);
    // Kart 0 still stands on the path and is again the dropper, which leaves kart 3 as the only
    // one able to catch it. A fifth of the 1 s flight is 0.2 s, so 0.15 s is too early and 0.25 s
    // is late enough.
    second.dropFrom(0, kFrom, kTo, nullptr);
    second.update(0.1f);
    second.update(0.05f);
    EXPECT_EQ(second.getState(), TrophyComponent::kDropping) << "t = 0.15: nobody yet";
    second.update(0.1f);
    EXPECT_EQ(second.getState(), TrophyComponent::kCollected) << "t = 0.25: the other kart catches it";
    EXPECT_EQ(second.getCarrier(), 3u);
}

TEST_F(TrophyObject, ATrophyAtTheEndOfItsLifeIsStillCollectedWhileItShrinks)
{
    spawnOnTrack();
    // Uses up the normal life of 10 s, counted from the moment the trophy is on the track.
    run(10.0f);
    ASSERT_EQ(trophy.getState(), TrophyComponent::kDying);
    EXPECT_EQ(trophy.visible, 1);
    // Dying lasts 0.5 s, so 0.3 s are left when kart 4 comes near.
    run(0.2f);
    EXPECT_LT(trophy.size, 1.0f) << "shrinking";
    track.place(4, 0.5f, 0.0f, 0.0f);
    trophy.points = 10;
    trophy.update(0.05f);
    ASSERT_EQ(trophy.getState(), TrophyComponent::kCollected);
    EXPECT_EQ(trophy.getCarrier(), 4u);
    EXPECT_EQ(track.removed, 0u) << "collected, not expired";

    // The flight to the kart, then shrinking into it: the points count once and it is released.
    run(0.5f);
    // The collected flight takes 0.5 s, and the points are reported by its end.
    ASSERT_EQ(trophy.getState(), TrophyComponent::kShrinkingIntoKart);
    ASSERT_EQ(track.collected.size(), 1u);
    EXPECT_EQ(track.collected[0], std::make_pair(4u, 10));
    EXPECT_NEAR(trophy.size, 0.5f, 1e-4f) << "carried at the offset scale";
    // Longer than the 0.4 s of collection_dying, so shrinking into the kart is finished and the
    // trophy is out of play.
    run(0.45f);
    EXPECT_EQ(trophy.getState(), TrophyComponent::kNotInPlay);
    EXPECT_EQ(trophy.getCarrier(), TrophyComponent::kNoKart);
    EXPECT_EQ(track.collected.size(), 1u);
}

TEST_F(TrophyObject, AnUncollectedTrophyShrinksAwayAndTellsTheSystem)
{
    spawnOnTrack();
    run(10.0f);
    ASSERT_EQ(trophy.getState(), TrophyComponent::kDying);
    run(0.55f);
    EXPECT_EQ(trophy.getState(), TrophyComponent::kNotInPlay);
    EXPECT_EQ(track.removed, 1u);
    EXPECT_TRUE(track.collected.empty());
}

TEST_F(TrophyObject, ItNeverBlinksBeforeItsLastFlashTimeThenShowsOnlyWhileNModFourIsZeroOrOne)
{
    spawnOnTrack();
    const float dt = 0.01f;
    uint32_t hidden = 0;
    // Ends at frame 994, or 9.94 s, so the trophy is still inside its life of 10 s at every check.
    for (uint32_t frame = 1; frame < 995; ++frame) {
        trophy.update(dt);
        const float timer = trophy.core.timer;
        // Life 10 s less flash time 3 s gives 7 s, the moment blinking may start.
        if (timer < 7.0f - 1e-3f) {
            ASSERT_EQ(trophy.visible, 1) << "before the last 3 s: " << timer;
            continue;
        }
        if (timer <= 7.0f + 1e-3f)
            continue; // the edge of the flash time
        // Multiplier 1.5 times frequency 4 gives 6 phases a second, two shown and then two hidden.
        // At 7.1 s, 42.6 gives n = 42 and 42 % 4 = 2, hidden; at 7.4 s, 44.4 gives n = 44 and 44 %
        // 4 = 0, shown.
        const uint64_t n = uint64_t(timer * 1.5f * 4.0f);
        if (std::fabs(timer * 6.0f - std::round(timer * 6.0f)) < 1e-3f)
            continue; // a phase edge: rounding may fall either way
        EXPECT_EQ(trophy.visible, n % 4 < 2 ? 1 : 0) << timer;
        hidden += trophy.visible == 0 ? 1 : 0;
    }
    // Guards against a loop that passes without checking anything: about half of the roughly 290
    // flash frames should be hidden, so 50 leaves room for the skipped edges.
    EXPECT_GT(hidden, 50u) << "it does blink in the flash time";
}
