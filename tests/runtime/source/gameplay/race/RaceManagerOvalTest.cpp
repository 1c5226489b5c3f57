// A whole offline race on the project's oval: four scripted karts (moved volume by volume, no
// physics) behind the line, the grid start with a seeded wait on a fixed step, three laps, one
// kart that stalls, and the finish with its final order; the activation list is traced in order
// and in reverse at the end.
#include "gameplay/race/RaceManagerSystem.h"

#include "base/core/QeTrace.h"
#include "kart/component/Kart.h"
#include "kart/module/KartModule.h"
#include "kart/values/KartTuningValues.h"
#include "runtime/source/gameplay/race/RaceManagerFixture.h"
#include "runtime/source/kart/driving/KartTestWorld.h"
#include "runtime/source/track_data/TrackSpaceTestTracks.h"
#include "track_data/TrackSpace.h"
#include "track_data/TrackVolume.h"
#include "track_data/TrackVolumeList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace game;
using namespace qevo;

namespace {

std::vector<std::string> g_trace;

void captureRace(const char* channel, const char* message)
{
    if (std::string(channel) == "RACE")
        g_trace.push_back(message);
}

QeMatrix4 inVolume(const TrackVolume* v)
{
    QeMatrix4 m;
    qeMatrixLerp(&m, v->getStartTransform(), v->getEndTransform(), 0.5f);
    m.row[3] = qeVec4Add(m.row[3], m.row[1]);
    m.row[3].w = 1.0f;
    return m;
}

class OvalRace : public racetest::RaceManagerFixture {
protected:
    void SetUp() override
    {
        RaceManagerFixture::SetUp();
        content.loadProject();
        kartTuningValues().refreshTrackProgress();
        track = buildDataTrack("oval.xml");
        race = std::make_unique<karttest::KartRace>();
        race->services.trackSpace = &track->space;
        manager.setTrackLengthOverride(-1.0f);
        RaceManagerSystem::Links links = s.links();
        links.karts = &race->module;
        manager.setLinks(links);
        s.grid.registerGameValues();
        s.grid.seedRandom(7);
        previous = qeSetTraceHook(&captureRace);
        g_trace.clear();
    }
    void TearDown() override
    {
        qeSetTraceHook(previous);
        RaceManagerFixture::TearDown();
    }
    int32_t knots() const { return track->space.getVolumeCount(kTrackMain, 0); }
    void place(uint32_t k)
    {
        const int32_t n = knots();
        Kart& kart = *race->module.getKart(k);
        kart.kartTransform = inVolume(track->space.getVolume(kTrackMain, 0, ((at[k] % n) + n) % n));
        kart.trackProgress.update(kDt);
        kart.positionTracker.updateDistance();
    }
    void send(const char* name)
    {
        GameMessageHeader header{};
        bus.bus.send(&header, name, sizeof(header));
    }

    static constexpr float kDt = 1.0f / 30.0f;
    std::unique_ptr<BuiltTrack> track;
    std::unique_ptr<karttest::KartRace> race;
    int32_t at[4] = {};
    QeTraceHook previous = nullptr;
};

} // namespace

TEST_F(OvalRace, ThreeLapsFromTheGridToTheFinalOrder)
{
    addPlayers({Player::eTypeProfile, Player::eTypeAI, Player::eTypeAI, Player::eTypeAI});
    for (uint32_t i = 0; i < 4; ++i) {
        // The scripted karts replace the fixture's bare ones.
        Kart* kart = race->join();
        player(i).setKart(kart);
        kart->setPlayer(&player(i));
    }
    initialiseRace(eModeRace, 3);
    ASSERT_EQ(manager.getModeSubsystem(), &s.grid);
    const uint32_t activated = manager.getActiveCount();
    ASSERT_EQ(g_trace.size(), activated);
    EXPECT_NE(g_trace.front().find("RaceStartGridSequence"), std::string::npos) << g_trace.front();
    EXPECT_NE(g_trace.back().find("PostEventCameraSystem"), std::string::npos) << g_trace.back();

    // The karts on the grid behind the line.
    const int32_t n = knots();
    ASSERT_GT(n, 20);
    for (uint32_t k = 0; k < 4; ++k) {
        at[k] = n - 2 - int32_t(k);
        place(k);
    }
    // Entry, then the start lights on a fixed step.
    s.flow.beginEvent();
    clock += 2.0f;
    s.flow.update(0.0f);
    send("RACE_FLOW_BEGIN");
    ASSERT_EQ(s.flow.getState(), RaceFlowSystem::eRaceStarting);
    for (int f = 0; f < 60 * 30 && s.flow.getState() == RaceFlowSystem::eRaceStarting; ++f) {
        s.grid.update(kDt);
        frame(kDt);
    }
    ASSERT_EQ(s.flow.getState(), RaceFlowSystem::eRaceRunning) << "the grid start ends in the race";

    // Kart k moves one volume every period[k] frames and parks once finished; kart 0 stalls after
    // its second lap.
    const int32_t period[4] = {1, 2, 3, 4};
    const int32_t stallAt = 2 * n + 5;
    for (int f = 0; f < 60 * 30 * 20 && s.flow.getState() == RaceFlowSystem::eRaceRunning; ++f) {
        for (uint32_t k = 0; k < 4; ++k) {
            if (f % period[k] == 0 && data(k).finished == 0 && !(k == 0 && at[k] >= stallAt))
                ++at[k];
            place(k);
        }
        for (uint32_t k = 0; k < 4; ++k)
            race->module.getKart(k)->positionTracker.update(race->module, false);
        frame(kDt);
        for (uint32_t k = 0; k < 4; ++k) {
            if (data(k).finished != 0)
                continue;
            EXPECT_LE(race->module.getKart(k)->trackProgress.lapCount, 3u) << "finished when the counter reaches 4";
        }
    }
    ASSERT_EQ(s.flow.getState(), RaceFlowSystem::eRaceFinished);
    EXPECT_EQ(data(0).finished, 0) << "the stalled kart";
    for (uint32_t k = 1; k < 4; ++k)
        EXPECT_EQ(race->module.getKart(k)->trackProgress.lapCount, 4u) << k;
    const float raceTime = manager.raceTime;
    s.flow.finishRace();

    const RaceRecordList& final = manager.getStandings().getFinalOrder();
    ASSERT_EQ(final.count, 4u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(final.items[i]->player, &player(i + 1)) << "faster karts first";
        EXPECT_EQ(final.items[i]->didNotFinish, 0);
    }
    for (uint32_t i = 0; i + 1 < 3; ++i)
        EXPECT_LT(final.items[i]->finishTime, final.items[i + 1]->finishTime);
    const RaceFinishRecord& stalled = *final.items[3];
    EXPECT_EQ(stalled.player, &player(0));
    EXPECT_EQ(stalled.didNotFinish, 1) << "the human who stalled did not finish";
    const float length = track->space.getMainLength();
    const float done = std::clamp((data(0).raceDistance - length) / (3.0f * length), 0.0f, 1.0f);
    EXPECT_NEAR(stalled.finishTime, raceTime + (1.0f - done) * final.items[2]->finishTime, 1e-2f);
    EXPECT_EQ(bus.count("RACE_EVENT_PLAYER_FINISHED"), 4u);

    g_trace.clear();
    send("RACE_FLOW_UNINITIALISE");
    ASSERT_EQ(g_trace.size(), activated);
    EXPECT_NE(g_trace.front().find("PostEventCameraSystem"), std::string::npos) << "reverse order";
    EXPECT_NE(g_trace.back().find("RaceStartGridSequence"), std::string::npos);
    EXPECT_EQ(s.flow.getState(), RaceFlowSystem::eRaceInactive);
}
