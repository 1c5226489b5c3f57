// A start-line boost on the project's oval with the kart's effect set playing on the kart
// module's 48-slot table: every render command the effects post, frame by frame, against a
// golden list (QE_WRITE_GOLDEN=1 rewrites it). The race start turns on the local player's boost
// screen effect, whose alpha then follows the kart's speed band every frame; the boost event
// starts the medium racing-line flame and its loop, and the boost's end stops them.
#include "kart/component/KartVfx.h"

#include "KartEffectsTestSupport.h"
#include "databases/RaceKartClass.h"
#include "kart/animation/KartEvents.h"
#include "kart/component/Kart.h"
#include "kart/module/KartMessages.h"
#include "kart/values/KartGlobalValues.h"
#include "runtime/source/kart/driving/KartTestWorld.h"
#include "runtime/source/kart/driving/KartTrackGroundScene.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

using namespace game;
using qevo::QeVector4;

namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr int kGridFrames = 120;
constexpr int kRaceFrames = 150;
constexpr int kBoostEventFrames = 6;
constexpr float kThrottleAt = 1.9f; // inside the start window: a start-line boost

const char* commandName(uint32_t command)
{
    switch (command) {
    case 0: return "create";
    case 1: return "destroy";
    case 2: return "set-effect";
    case 5: return "start";
    case 8: return "stop";
    case 9: return "clear";
    case 10: return "transform";
    case 12: return "emitter-parameter";
    case 13: return "view-mask";
    default: return "other";
    }
}

class KartBoostEffectsOval : public karttest::TrackGroundScene {
protected:
    void SetUp() override
    {
        TrackGroundScene::SetUp();
        setRaceKartClass(0); // the speed bands of the golden list are the first class's
        build("oval.xml");
    }
    // One line per command: race frame, effect number (in order of creation), command, and for
    // the set-up records the package and the effect name; an emitter parameter's emitter,
    // parameter, operation and value.
    void describe(int raceFrame, std::ostringstream& out)
    {
        for (const auto& r : rig.manager.records) {
            auto known = effectNumbers.find(r.proxy);
            if (known == effectNumbers.end())
                known = effectNumbers.emplace(r.proxy, uint32_t(effectNumbers.size())).first;
            out << "frame " << raceFrame << " effect " << known->second << " " << commandName(r.command);
            if ((r.command == 0 || r.command == 2) && r.payload.size() >= 40) {
                uint64_t pack;
                std::memcpy(&pack, r.payload.data(), 8);
                char name[33] = {};
                std::memcpy(name, r.payload.data() + 8, 32);
                out << " " << (pack == kartfx::kDefaultPackage ? "default" : "vanity") << " " << name;
            }
            if (r.command == 12 && r.payload.size() >= 16) {
                uint32_t words[4];
                std::memcpy(words, r.payload.data(), sizeof(words));
                const char* operation = words[3] == 2 ? "assign" : (words[3] == 1 ? "scale" : "add");
                char value[16];
                std::snprintf(value, sizeof(value), "%.3f", double(r.floatAt(0)));
                out << " " << words[1] << "." << words[2] << " " << operation << " " << value;
            }
            if (r.command == 13) {
                uint32_t mask;
                std::memcpy(&mask, r.payload.data(), 4);
                out << " " << mask;
            }
            out << "\n";
        }
        rig.manager.records.clear();
    }

    kartfx::EffectRig rig;
    std::map<const void*, uint32_t> effectNumbers;
};

} // namespace

TEST_F(KartBoostEffectsOval, AStartLineBoostPostsTheGoldenCommands)
{
    karttest::TestBus bus;
    kartfx::RecordingAttachmentHelper helper({"at_exhaust", "at_body", "at_rear_wheels"});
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
    ASSERT_EQ(kart->vfx.initialise(*kart, &rig.table, &helper), qevo::QE_OK);
    KartEvents events;
    events.kart = kart;

    std::ostringstream text;
    KartLocomotion& m = kart->locomotion;
    int boostEventAt = -1;
    for (int frame = 0; frame < kGridFrames + kRaceFrames; ++frame) {
        const int raceFrame = frame - kGridFrames;
        if (raceFrame == 0) {
            GameMessageHeader header{};
            bus.send(&header, "RACE_FLOW_START", sizeof(header));
            if (kart->pendingBoost != 0)
                boostEventAt = frame + kBoostEventFrames;
        }
        if (frame == boostEventAt)
            events.onAnimationEvent(KART_EVENT_BOOST);
        m.throttle = float(frame) * kFrame >= kThrottleAt ? 1.0f : 0.0f;
        m.brake = 0.0f;
        m.steer = 0.0f;
        kart->updateModifiers(kFrame);
        kart->physics.updateGround(kFrame);
        m.update(kFrame);
        world->stepFrame(kFrame);
        karttest::placeKartAtBody(*kart);
        for (float& factor : m.frameFactors)
            factor = 1.0f;
        kart->vfx.update(kFrame, 0);
        describe(raceFrame, text);
    }
    race->module.releaseRace();

    const std::string path = qetest::sourceDir() + "/tests/runtime/source/kart/component/data/boost_oval_effects.txt";
    if (std::getenv("QE_WRITE_GOLDEN") != nullptr)
        std::ofstream(path) << text.str();
    std::ifstream golden(path);
    ASSERT_TRUE(golden.good()) << path;
    std::stringstream expected;
    expected << golden.rdbuf();
    EXPECT_EQ(text.str(), expected.str());
    EXPECT_TRUE(rig.table.validate());
}
