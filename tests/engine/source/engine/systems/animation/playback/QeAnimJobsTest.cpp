// Animation jobs: how players are batched into job records, the 196-record block, what a job does
// to its players, and jobs running on a worker set of two threads.
#include "engine/systems/animation/playback/QeAnimJobs.h"

#include "AnimTestPlayers.h"
#include "engine/source/engine/systems/animation/keyframes/QeKeyframeTestFixture.h"
#include "engine/systems/animation/keyframes/QeKeyframeBinding.h"
#include "engine/systems/animation/keyframes/QeKeyframeChannelSet.h"
#include "engine/systems/animation/playback/QeAnimClock.h"
#include "engine/systems/animation/playback/QeAnimPlayer.h"
#include "engine/systems/animation/playback/QeAnimPlayerList.h"
#include "support/QeTestHeap.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace qevo;

namespace {

// Players that only weigh: `values` output slots each (nothing allocated), a clock each.
struct WeighedPlayers {
    // Clocks, outputs and players are each allocated on their own because the players keep raw
    // pointers to them, which must survive the vectors growing. Setting slotCount without init()
    // gives a player its weight but no value memory, so such a player must not be evaluated with
    // real channels.
    WeighedPlayers(QeIAllocPool& pool, const std::vector<uint32_t>& values)
    {
        for (uint32_t v : values) {
            clocks.push_back(std::make_unique<QeAnimClock>());
            outputs.push_back(std::make_unique<QeKeyframeOutputBlock>());
            outputs.back()->slotCount = v;
            players.push_back(std::make_unique<QeAnimPlayer>(pool));
            players.back()->clock = clocks.back().get();
            players.back()->output = outputs.back().get();
            pointers.push_back(players.back().get());
        }
    }
    // Members are destroyed in reverse order, so the players go before the outputs and clocks they
    // point to.
    std::vector<std::unique_ptr<QeAnimClock>> clocks;
    std::vector<std::unique_ptr<QeKeyframeOutputBlock>> outputs;
    std::vector<std::unique_ptr<QeAnimPlayer>> players;
    std::vector<QeAnimPlayer*> pointers;
};

std::vector<uint32_t> repeat(uint32_t n, uint32_t v)
{
    return std::vector<uint32_t>(n, v);
}

// Appends (player index, row) to a shared log at every apply.
struct LogTarget : QeAnimTarget {
    // The log entry packs both numbers: target 2 applied for row 0 logs 20.
    LogTarget(std::vector<int>& l, int i) : log(l), id(i) {}
    void apply(const QeKeyframeOutputBlock&, uint32_t row) override { log.push_back(id * 10 + int(row)); }
    std::vector<int>& log;
    int id;
};

} // namespace

TEST(QeAnimJobs, PlayersAreBatchedByCountAndValues)
{
    struct Case {
        const char* what;
        std::vector<uint32_t> values;
        std::vector<uint32_t> jobSizes;
    };
    // A job closes at 30 players or once its values reach 96, and the player that reaches the
    // limit still belongs to it. For {60, 60, 60} the first job holds 60, then 120, and closes
    // with two players, leaving the third alone. Players without values never reach 96, so the
    // count alone splits 61 of them into 30, 30 and 1.
    const Case cases[] = {
        {"31 players of one value", repeat(31, 1), {30, 1}},
        {"three players of 60 values", {60, 60, 60}, {2, 1}},
        {"the sum reaches 96 exactly", {95, 1, 1}, {2, 1}},
        {"one player above the budget", {200, 1}, {1, 1}},
        {"players without values", repeat(61, 0), {30, 30, 1}},
        {"one player", {5}, {1}},
    };
    qetest::QeTestHeap pool("anim jobs");
    for (const Case& c : cases) {
        QeAnimJobPool jobs(pool);
        ASSERT_EQ(jobs.init(nullptr), QE_OK);
        WeighedPlayers players(pool, c.values);
        // The return value counts the players that found no job record, so 0 means that every one
        // was batched.
        EXPECT_EQ(jobs.start(players.pointers.data(), uint32_t(players.pointers.size()), 0.5f), 0u) << c.what;
        std::vector<uint32_t> sizes;
        for (uint32_t j = 0; j < jobs.jobCount(); ++j) {
            sizes.push_back(jobs.job(j)->playerCount);
            EXPECT_EQ(jobs.job(j)->dt, 0.5f);
            EXPECT_STREQ(jobs.job(j)->getName(), "QeAnimV2JobInfo");
        }
        EXPECT_EQ(sizes, c.jobSizes) << c.what;
        // The records are inspected before this call because complete() resets the job count to 0.
        // With no worker set, the clocks must still have moved by the time it returns.
        jobs.complete();
        EXPECT_EQ(jobs.jobCount(), 0u);
        for (auto& clock : players.clocks)
            EXPECT_EQ(clock->time, 0.5f) << c.what;
    }
    EXPECT_EQ(pool.liveCount(), 0u);
}

TEST(QeAnimJobs, PlayersBeyondTheBlockStepOnTheCallingThread)
{
    qetest::QeTestHeap pool("anim jobs", 32u << 20);
    QeAnimJobPool jobs(pool);
    ASSERT_EQ(jobs.init(nullptr), QE_OK);
    // One value per player lets the limit of 30 close each job first. kMaxJobs full jobs therefore
    // use up the block, and exactly 45 players are left for start() to step itself.
    WeighedPlayers players(pool, repeat(QeAnimJobPool::kMaxJobs * 30 + 45, 1));
    // Taken after init() and after the players are built, so any later rise would come from
    // starting or completing a frame.
    const uint32_t live = pool.liveCount();
    for (int frame = 1; frame <= 3; ++frame) {
        EXPECT_EQ(jobs.start(players.pointers.data(), uint32_t(players.pointers.size()), 0.25f), 45u);
        EXPECT_EQ(jobs.jobCount(), QeAnimJobPool::kMaxJobs);
        EXPECT_EQ(pool.liveCount(), live); // the records come from the block, not the heap
        jobs.complete();
        // Each clock moves once a frame, whether a job or start() stepped its player. Multiples of
        // 0.25 are exact in a float, which allows the comparison without a tolerance.
        for (auto& clock : players.clocks)
            ASSERT_EQ(clock->time, 0.25f * frame);
    }
}

class QeAnimJobsWithClips : public KeyframeTest {};

TEST_F(QeAnimJobsWithClips, AJobStepsItsPlayersAndTheirTargetsInOrder)
{
    qetest::QeTestHeap pool("anim jobs");
    WeighedPlayers players(pool, {1, 1});
    std::vector<int> log;
    LogTarget a(log, 1), b(log, 2), c(log, 3);
    // A player with a binding set evaluates and applies; one without only advances its clock.
    QeKeyframeChannelSet emptyClip;
    QeKeyframeBindingSet bindings;
    QeAnimPlayer& first = *players.players[0];
    first.channelSet = &emptyClip;
    first.bindings = &bindings;
    ASSERT_EQ(first.addTarget(&a), QE_OK);
    ASSERT_EQ(first.addTarget(&b), QE_OK);
    // This player has a target but no binding set, so 30 must not turn up in the log.
    ASSERT_EQ(players.players[1]->addTarget(&c), QE_OK);
    EXPECT_EQ(first.removeTarget(&c), QE_ENOENT);

    // The record is filled by hand and executed on this thread, with no pool or worker involved.
    QeAnimV2JobInfo job;
    job.players[0] = players.pointers[0];
    job.players[1] = players.pointers[1];
    job.playerCount = 2;
    job.dt = 0.125f;
    job.execute();
    EXPECT_EQ(log, (std::vector<int>{10, 20}));
    // A wait of 0 succeeds only if execute() has already signalled the job as done.
    EXPECT_EQ(job.done.wait(0), QE_OK);
    EXPECT_EQ(players.clocks[0]->time, 0.125f);
    EXPECT_EQ(players.clocks[1]->time, 0.125f);

    EXPECT_EQ(first.removeTarget(&a), QE_OK);
    log.clear();
    // A step of zero time still evaluates and applies, so the log shows which targets remain
    // without moving the clock.
    first.step(0.0f);
    EXPECT_EQ(log, (std::vector<int>{20}));
}

TEST(QeAnimPlayerList, NoPlayingPlayerStartsNoJob)
{
    qetest::QeTestHeap pool("anim jobs");
    QeAnimJobPool jobs(pool);
    ASSERT_EQ(jobs.init(nullptr), QE_OK);
    QeAnimPlayerList list(pool, nullptr, jobs);
    // With nothing to step, update() must leave the list idle, and the complete() that follows
    // must be harmless, since a frame loop calls both regardless.
    list.update(0.1f);
    EXPECT_FALSE(list.isPending());
    EXPECT_EQ(jobs.jobCount(), 0u);
    list.complete();
    EXPECT_FALSE(list.isPending());

    WeighedPlayers players(pool, {1, 2});
    EXPECT_EQ(list.add(players.pointers[0]), QE_OK);
    EXPECT_EQ(list.add(players.pointers[1]), QE_OK);
    // Removal takes the player out of later updates but leaves it intact: its clock stays at 0
    // below while the other advances. A second removal reports that it is no longer listed.
    EXPECT_EQ(list.remove(players.pointers[0]), QE_OK);
    EXPECT_EQ(list.remove(players.pointers[0]), QE_ENOENT);
    list.update(0.1f);
    EXPECT_TRUE(list.isPending());
    EXPECT_EQ(jobs.jobCount(), 1u);
    list.complete();
    EXPECT_FALSE(list.isPending());
    EXPECT_EQ(players.clocks[0]->time, 0.0f);
    EXPECT_EQ(players.clocks[1]->time, 0.1f);
}

TEST_F(QeAnimJobsWithClips, PlayersEvaluateOnTheAnimationWorkers)
{
    // Declared outside the inner block so that the list, job pool and players are gone before the
    // worker threads are stopped.
    kftest::AnimationWorkers workers;
    ASSERT_NE(workers.set(), nullptr);
    {
        // At 30 players a job at most, 300 players need at least ten jobs, which gives both
        // threads work.
        kftest::HeightPlayers players(heap, 300);
        QeAnimJobPool jobs(heap);
        ASSERT_EQ(jobs.init(workers.set()), QE_OK);
        QeAnimPlayerList list(heap, nullptr, jobs);
        for (auto& p : players.players)
            ASSERT_EQ(list.add(p.get()), QE_OK);
        // Twenty steps of 0.05 s add 1 s. The last player starts at 2.99 s and ends at 3.99 s,
        // height 39.9, so none comes near the clip's end at 10 s.
        for (int frame = 1; frame <= 20; ++frame) {
            list.update(0.05f);
            // The targets are written by the workers, so they may be read only after this call.
            list.complete();
            players.expectApplied(frame, 0.05f);
        }
    }
}

// A despawn runs in a flow step while the frame's jobs are out (the sequencer despawning its camera
// in the race's first state): once remove() returns, no job may still step the removed player, so
// its component can release and destroy its targets.
TEST_F(QeAnimJobsWithClips, RemovingAPlayerMidFrameWaitsForTheJobsThatStepIt)
{
    kftest::AnimationWorkers workers;
    ASSERT_NE(workers.set(), nullptr);
    {
        kftest::HeightPlayers players(heap, 90);
        QeAnimJobPool jobs(heap);
        ASSERT_EQ(jobs.init(workers.set()), QE_OK);
        QeAnimPlayerList list(heap, nullptr, jobs);
        for (auto& p : players.players)
            ASSERT_EQ(list.add(p.get()), QE_OK);
        for (uint32_t frame = 0; frame < 30; ++frame) {
            list.update(0.05f);
            // Frames 0 to 29 remove players 0, 3, 6 and so on up to 87, a different one each time,
            // which leaves 60 of the 90.
            const uint32_t leaving = frame * 3;
            // No complete() comes first: the removal itself has to finish the frame that is still
            // out, which is why the list is no longer pending afterwards.
            ASSERT_EQ(list.remove(players.players[leaving].get()), QE_OK);
            EXPECT_FALSE(list.isPending()) << frame;
            // What the component does next: its targets go, and their memory is reused.
            EXPECT_EQ(players.players[leaving]->removeTarget(&players.kept[leaving]), QE_OK);
            // Heights in this clip are never negative, so -2 cannot come from an apply. A job that
            // stepped the player late would overwrite it, and the loop at the end would notice.
            players.kept[leaving].seen = -2.0f;
            list.complete();
        }
        EXPECT_EQ(list.size(), 60u);
        for (uint32_t i = 0; i < 90; i += 3)
            EXPECT_EQ(players.kept[i].seen, -2.0f) << i;
    }
}
