// The layouts' particle emitter as a screen drives it: what reaches the effect for each run of
// signals, where it plays, and that nothing of it stays in the world once its layout goes.
#include "ui/controls/FxEmitter.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIOwner.h"
#include "architecture/high_level/ui/elements/QeUIElementKinds.h"
#include "base/core/maths/QeVector.h"
#include "runtime/source/kart/component/KartEffectsTestSupport.h"
#include "runtime/source/ui/controls/FrontEndRig.h"
#include "support/QeTestPool.h"
#include "utils/DefaultParticlePackage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace qevo;

namespace {

using Commands = std::vector<std::string>;

class StageOwner final : public QeUIOwner {
public:
    explicit StageOwner(QeIAllocPool& pool) : pool(pool) {}
    QeIAllocPool& getAllocator() override { return pool; }
    QeIAllocPool& getStringPool() override { return pool; }
    QeUISystem* getSystem() override { return nullptr; }

private:
    QeIAllocPool& pool;
};

class FxEmitterStage : public uitest::FrontEndRig {
protected:
    void SetUp() override
    {
        FrontEndRig::SetUp();
        // The element at (2, -1) under a stage moved by (0.5, 0.25): the world place is (2.5, -0.75).
        QeMatrix4 m;
        qeMatrixIdentity(&m);
        m.row[3] = QeVector4{0.5f, 0.25f, 0.0f, 1.0f};
        stage.setTransform(m);
        m.row[3] = QeVector4{2.0f, -1.0f, 0.0f, 1.0f};
        spot.setTransform(m);
        ASSERT_EQ(stage.attachChild(&spot), QE_OK);
        ASSERT_EQ(spot.bindElementId(kSpot), QE_OK);
        spot.setVisible(true);
    }
    void TearDown() override
    {
        spot.destroy();
        stage.release();
        FrontEndRig::TearDown();
    }
    ui::FxEmitter* emitter(bool autoStart, bool placed = true)
    {
        auto* made = make<ui::FxEmitter>();
        if (made == nullptr)
            return nullptr;
        ui::FxEmitterServices services;
        services.spawner = &spawner;
        made->configure(services);
        made->setEmitterType("podium_confetti");
        made->setAutoStart(autoStart);
        if (placed) {
            EXPECT_EQ(made->bindElementId(kSpot), QE_OK);
        }
        return made;
    }
    // The effect's show (5), hide (8) and placement (10) commands since the last call.
    Commands take()
    {
        Commands out;
        for (const auto& record : renderer.records) {
            if (record.command == 5)
                out.push_back("show");
            else if (record.command == 8)
                out.push_back("hide");
            else if (record.command == 10)
                out.push_back("place " + std::to_string(record.floatAt(12)) + " " + std::to_string(record.floatAt(13)));
        }
        renderer.records.clear();
        return out;
    }

    static constexpr uint32_t kSpot = qeUIHashName("fx_spot");
    qetest::QeRecordingProxyManager renderer;
    kartfx::CountingSpawner spawner;
    qetest::QeTestPool elementPool;
    StageOwner elementOwner{elementPool};
    QeUIGenericElement stage{&elementOwner};
    QeUIGenericElement spot{&elementOwner};
};

const std::string kPlaced = "place 2.500000 -0.750000";

struct EmitterCase {
    const char* name;
    bool autoStart;
    bool placed;
    std::vector<const char*> steps; // signals, "update", or "hide" (the element is hidden)
    Commands commands;
    uint32_t spawned;
    uint32_t despawned;
    bool isSpawned;
    bool isPlaying;
};

} // namespace

TEST_F(FxEmitterStage, SignalsDriveTheEffect)
{
    const EmitterCase cases[] = {
        {"activate with auto_start: placed, then shown", true, true, {"activate"}, {kPlaced, "show"}, 1, 0, true, true},
        {"activate without auto_start: placed, not shown", false, true, {"activate"}, {kPlaced}, 1, 0, true, true},
        {"no element: nothing spawns", true, false, {"activate", "update"}, {}, 0, 0, false, false},
        {"stop hides, play shows again", true, true, {"activate", "stop", "play"}, {kPlaced, "show", "hide", "show"}, 1, 0,
         true, true},
        {"a second activate restarts with auto_start", true, true, {"activate", "activate"}, {kPlaced, "show", "show"}, 1,
         0, true, true},
        {"a second activate without auto_start does nothing", false, true, {"activate", "activate"}, {kPlaced}, 1, 0,
         true, true},
        {"update follows the element", true, true, {"activate", "update"}, {kPlaced, "show", kPlaced}, 1, 0, true, true},
        {"a hidden element stops it once", true, true, {"activate", "hide", "update", "update"},
         {kPlaced, "show", "hide", kPlaced, kPlaced}, 1, 0, true, false},
        {"deactivate takes the object out of the world", true, true, {"activate", "deactivate", "update"},
         {kPlaced, "show"}, 1, 1, false, true},
        {"activate after deactivate spawns anew", true, true, {"activate", "deactivate", "activate"},
         {kPlaced, "show", kPlaced, "show"}, 2, 1, true, true},
        {"stop and play before activate reach nothing", true, true, {"stop", "play", "update"}, {}, 0, 0, false, true},
    };
    for (const EmitterCase& c : cases) {
        SCOPED_TRACE(c.name);
        spot.setVisible(true);
        const uint32_t spawnedBefore = spawner.spawned;
        const uint32_t despawnedBefore = spawner.despawned;
        ui::FxEmitter* fx = emitter(c.autoStart, c.placed);
        ASSERT_NE(fx, nullptr);
        take();
        for (const char* step : c.steps) {
            if (std::strcmp(step, "update") == 0)
                fx->update(0.016f);
            else if (std::strcmp(step, "hide") == 0)
                spot.setVisible(false);
            else
                send(*fx, step);
        }
        EXPECT_EQ(take(), c.commands);
        EXPECT_EQ(spawner.spawned - spawnedBefore, c.spawned);
        EXPECT_EQ(spawner.despawned - despawnedBefore, c.despawned);
        EXPECT_EQ(fx->isSpawned(), c.isSpawned);
        EXPECT_EQ(fx->isPlaying(), c.isPlaying);
        destroy(fx);
        EXPECT_EQ(spawner.despawned, spawner.spawned) << "released with its layout, it leaves nothing in the world";
    }
}

TEST_F(FxEmitterStage, TheEffectIsTheNamedOneOfTheDefaultPack)
{
    ui::FxEmitter* fx = emitter(false);
    ASSERT_NE(fx, nullptr);
    send(*fx, "activate");
    ASSERT_EQ(spawner.descs.size(), 1u);
    EXPECT_EQ(spawner.descs[0].packId, game::defaultParticlePackageId());
    EXPECT_STREQ(spawner.descs[0].effectName, "podium_confetti");
    destroy(fx);
    EXPECT_EQ(spawner.despawned, 1u);
}

TEST_F(FxEmitterStage, AFailedSpawnLeavesItUnspawned)
{
    spawner.fail = true;
    ui::FxEmitter* fx = emitter(true);
    ASSERT_NE(fx, nullptr);
    send(*fx, "activate");
    EXPECT_FALSE(fx->isSpawned());
    EXPECT_EQ(take(), Commands{});
    spawner.fail = false;
    send(*fx, "activate");
    EXPECT_TRUE(fx->isSpawned()) << "a later activate tries again";
    destroy(fx);
    EXPECT_EQ(spawner.despawned, 1u);
}
