// The start line on the project's oval, end to end: a kart waits on the grid with its throttle
// bookkeeping running in the motion block, the race starts ("RACE_FLOW_START" on the bus), the
// kart module judges the kart, the kart action applies, the boost request waits for the driver's
// boost event (51) and the boost drives the kart until it ends.
#include "kart/component/Kart.h"

#include "kart/animation/KartEvents.h"
#include "kart/module/KartMessages.h"
#include "kart/values/KartGlobalValues.h"
#include "runtime/source/kart/driving/KartTestWorld.h"
#include "runtime/source/kart/driving/KartTrackGroundScene.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

using namespace game;
using qevo::QeVector4;

namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr int kGridFrames = 120;      // the green light at 2 s
constexpr int kRaceFrames = 180;      // then 3 s of racing with the throttle down
constexpr int kBoostEventFrames = 6;  // the boost clip raises 51 0.1 s after its request
constexpr uint32_t kStartLineBoost = 0x40000020;

struct StartRun {
    std::vector<uint32_t> actions;
    std::vector<std::pair<uint32_t, uint8_t>> applied; // "BOOSTAPPLIED": code, flag
    uint32_t pendingAtGo = 0;                          // the boost request waiting for event 51
    float wheelSpinAtGo = 0.0f;
    float maxSpeedFactorAfterGo = 0.0f;                // the modifier stack's, first frame after go
    int boostEndFrame = -1;                            // race frame of the flag-0 message
    float speedAfterOneSecond = 0.0f;
};

class KartStartLineOval : public karttest::TrackGroundScene {
protected:
    void SetUp() override
    {
        TrackGroundScene::SetUp();
        build("oval.xml");
    }
    // A new kart at the line whose throttle goes down at `pressAt` s (grid time; the light turns
    // green at 2 s) and stays down. Runs leave nothing behind, so a test may drive twice.
    StartRun drive(float pressAt)
    {
        karttest::TestBus bus;
        const size_t actionsBefore = race->services.kartActions.size();
        const size_t firstSent = race->services.sent.size();
        const game::TrackVolumeList* main = track->space.findSpline(game::kTrackMain, 0);
        const QeVector4 road = roadAt(0);
        human.setLocalIndex(0);
        Kart* kart = kartAt(QeVector4{road.x, road.y + 0.35f, road.z, 1.0f}, &human);
        qevo::QeMatrix4 start = main->getVolume(0)->getStartTransform();
        start.row[3] = QeVector4{road.x, road.y + 0.35f, road.z, 1.0f};
        kart->resetForRace(start, true);
        kart->locallyDriven = true;
        kartGlobalValues().unbind();
        kart->handling.bind(nullptr, 2, "Standard");
        race->services.applyKartActions = true;
        race->module.prepareRace();
        KartEvents events;
        events.kart = kart;

        StartRun run;
        KartLocomotion& m = kart->locomotion;
        int boostEventAt = -1;
        for (int frame = 0; frame < kGridFrames + kRaceFrames; ++frame) {
            const int raceFrame = frame - kGridFrames;
            if (raceFrame == 0) {
                GameMessageHeader header{};
                bus.send(&header, "RACE_FLOW_START", sizeof(header));
                run.pendingAtGo = kart->pendingBoost;
                run.wheelSpinAtGo = kart->wheelSpinTime;
                if (kart->pendingBoost != 0)
                    boostEventAt = frame + kBoostEventFrames;
            }
            if (frame == boostEventAt)
                events.onAnimationEvent(KART_EVENT_BOOST);
            m.throttle = float(frame) * kFrame >= pressAt ? 1.0f : 0.0f;
            m.brake = 0.0f;
            m.steer = 0.0f;
            const size_t sentBefore = race->services.sent.size();
            kart->updateModifiers(kFrame);
            if (raceFrame == 0)
                run.maxSpeedFactorAfterGo = m.frameFactors[KartLocomotion::FACTOR_MAX_SPEED];
            kart->physics.updateGround(kFrame);
            m.update(kFrame);
            world->stepFrame(kFrame);
            karttest::placeKartAtBody(*kart);
            for (float& factor : m.frameFactors)
                factor = 1.0f;
            for (size_t i = sentBefore; i < race->services.sent.size(); ++i) {
                if (race->services.sent[i] == "BOOSTAPPLIED" && applied(i).started == 0)
                    run.boostEndFrame = raceFrame;
            }
            if (raceFrame == 60)
                run.speedAfterOneSecond = m.localVelocity.z;
        }
        run.actions.assign(race->services.kartActions.begin() + long(actionsBefore), race->services.kartActions.end());
        for (size_t i = firstSent; i < race->services.sent.size(); ++i) {
            if (race->services.sent[i] != "BOOSTAPPLIED")
                continue;
            const BoostAppliedMessage message = applied(i);
            EXPECT_EQ(message.kart, kart);
            run.applied.push_back({message.boost, message.started});
        }
        race->module.releaseRace();
        kart->physics.destroy();
        race->leave(kart);
        owned.clear();
        skins.clear();
        return run;
    }
    BoostAppliedMessage applied(size_t index) const
    {
        BoostAppliedMessage message;
        std::memcpy(&message, race->services.payloads[index].data(), sizeof(message));
        return message;
    }
};

} // namespace

TEST_F(KartStartLineOval, ThrottleInsideTheWindowBoostsFromTheLine)
{
    const StartRun run = drive(1.9f); // 0.1 s before go, inside the 0.25 s window
    EXPECT_EQ(run.actions, (std::vector<uint32_t>{1}));
    EXPECT_EQ(run.pendingAtGo, kStartLineBoost) << "the boost request waits for the boost event";
    ASSERT_EQ(run.applied.size(), 2u);
    EXPECT_EQ(run.applied[0], std::make_pair(kStartLineBoost, uint8_t(1)));
    EXPECT_EQ(run.applied[1], std::make_pair(kStartLineBoost, uint8_t(0)));
    // The start-line record lasts 1.6 s from the event, 0.1 s after go.
    EXPECT_GT(run.boostEndFrame, 60);
    EXPECT_LT(run.boostEndFrame, 130);
    EXPECT_EQ(run.wheelSpinAtGo, 0.0f);
}

TEST_F(KartStartLineOval, ThrottleTooEarlySpinsTheWheels)
{
    const StartRun early = drive(0.5f);
    const StartRun boosted = drive(1.9f);
    EXPECT_EQ(early.actions, (std::vector<uint32_t>{2}));
    EXPECT_GT(early.wheelSpinAtGo, 0.0f);
    EXPECT_LT(early.maxSpeedFactorAfterGo, 1.0f) << "the wheel-spin slowdown";
    EXPECT_TRUE(early.applied.empty());
    EXPECT_GT(boosted.speedAfterOneSecond, early.speedAfterOneSecond);
}

TEST_F(KartStartLineOval, NoPressIsANormalStart)
{
    const StartRun run = drive(2.5f); // after go and after the 0.3 s window that opens at go
    EXPECT_EQ(run.actions, (std::vector<uint32_t>{0}));
    EXPECT_EQ(run.pendingAtGo, 0u);
    EXPECT_EQ(run.wheelSpinAtGo, 0.0f);
    EXPECT_TRUE(run.applied.empty());
    EXPECT_GT(run.speedAfterOneSecond, 0.0f) << "the kart drives off once the throttle goes down";
}
