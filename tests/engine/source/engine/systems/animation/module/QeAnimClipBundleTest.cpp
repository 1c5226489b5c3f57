// The clips the build made from data/animation/start_gantry.kfa, loaded through the bundle loader
// with the animation module's factories, then played: at every key time of the source each of
// the five channel kinds gives that key's value.
#include "engine/systems/animation/module/QeAnimModule.h"

#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "base/core/hashing/QeMd5.h"
#include "engine/source/architecture/low_level/assets/QeLooseBundleRig.h"
#include "engine/source/engine/systems/animation/keyframes/QeKeyframeTestFixture.h"
#include "engine/systems/animation/keyframes/QeKeyframeBinding.h"
#include "engine/systems/animation/keyframes/QeKeyframeChannelGroup.h"
#include "engine/systems/animation/keyframes/QeKeyframeEventTrackSet.h"
#include "engine/systems/animation/module/QeAnimAssets.h"
#include "engine/systems/animation/playback/QeAnimClock.h"
#include "engine/systems/animation/playback/QeAnimPlayer.h"

#include <gtest/gtest.h>

#include <string>

using namespace qevo;

namespace {

uint64_t gantryId(const char* asset)
{
    return qeMd5Hash64((std::string("iaid://ixo_package/animation/start_gantry/") + asset).c_str());
}

// Evaluates a clip's row 0 through a player whose clock stands at a chosen time.
struct Sampler {
    explicit Sampler(QeIAllocPool& pool, const QeKeyframeChannelSet& clip) : player(pool)
    {
        EXPECT_GE(qeFillNameTable(targets, 0, clip), 0);
        EXPECT_EQ(bindings.bind(clip, targets), QE_OK);
        EXPECT_EQ(output.init(targets.slotCount(0)), QE_OK);
        float lo, hi;
        clip.getTimeRange(&lo, &hi);
        clock.length = clock.duration = hi - lo;
        clock.start = lo;
        player.clock = &clock;
        player.channelSet = &clip;
        player.bindings = &bindings;
        player.output = &output;
    }
    // The four floats of the slot (name, kind) at animation time t.
    const float* at(float t, const char* name, uint32_t kind)
    {
        clock.setTime(t - clock.start);
        player.step(0.0f);
        int32_t slot = targets.findSlot(0, name, kind);
        EXPECT_GE(slot, 0) << name;
        if (slot < 0)
            return nullptr;
        EXPECT_EQ(output.weights[slot], 1.0f) << name;
        return output.values + 4 * slot;
    }
    QeKeyframeTargetList targets;
    QeKeyframeBindingSet bindings;
    QeKeyframeOutputBlock output;
    QeAnimClock clock;
    QeAnimPlayer player;
};

} // namespace

class QeAnimClipBundle : public KeyframeTest {};

TEST_F(QeAnimClipBundle, BuiltClipsLoadAndPlayTheirKeys)
{
    qetest::LooseBundleRig rig("syst");
    QeDSTAssetSystem& assets = rig.assets;
    QeAnimModule module;
    module.setPool(&heap);
    module.setAssetSystem(&assets);
    ASSERT_EQ(module.initialise(), QE_OK);
    rig.start();
    QeBundleRequestRef load = rig.loader->requestLoad("anim_clips");
    ASSERT_EQ(rig.wait(load), QE_OK);

    auto* start = static_cast<QeAnimClipAsset*>(assets.findAsset(gantryId("start.ancl")));
    ASSERT_NE(start, nullptr);
    ASSERT_TRUE(start->getTypeInfo()->isA(&QeAnimClipAsset::typeInfo));
    EXPECT_STREQ(start->channels.name.name(), "start");
    ASSERT_EQ(start->channels.groupCount(), 5u);
    for (const char* part : {"lights.anpa", "lift.anpa", "swing.anpa", "glow.anpa", "colour.anpa", "calls.anst"})
        EXPECT_EQ(assets.findAsset(gantryId(part))->getRefCount(), part == std::string("lights.anpa") ||
                                                                           part == std::string("calls.anst")
                                                                       ? 2u
                                                                       : 1u)
            << part;
    auto* grid = static_cast<QeAnimSetAsset*>(assets.findAsset(gantryId("grid.aset")));
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->rows.size(), 2u);
    EXPECT_EQ(grid->rows[0], &start->channels);

    const QeKeyframeEventTrack* calls = start->channels.eventTrackSet(0)->track(0);
    ASSERT_EQ(calls->keyCount, 4u);
    EXPECT_EQ(calls->times[3], 4.0f);
    EXPECT_STREQ(calls->texts[3], "go");
    {
        Sampler s(heap, start->channels);
        // Linear scalar: lamp[x] has keys 0 @ 0, 1 @ 1 and 0 @ 4 (component 0 of "lamp").
        const float lampKeys[3][2] = {{0.0f, 0.0f}, {1.0f, 1.0f}, {4.0f, 0.0f}};
        for (const auto& k : lampKeys)
            EXPECT_FLOAT_EQ(s.at(k[0], "lamp", 4)[0], k[1]) << k[0];
        EXPECT_FLOAT_EQ(s.at(3.0f, "lamp", 4)[2], 1.0f); // lamp[z] at its key 1 @ 3
        // Linear vector: the gantry at 6, 6 and 12 high.
        const float liftKeys[3][2] = {{0.0f, 6.0f}, {4.0f, 6.0f}, {6.0f, 12.0f}};
        for (const auto& k : liftKeys)
            EXPECT_FLOAT_EQ(s.at(k[0], "gantry", 3)[1], k[1]) << k[0];
        // Spherical: the board turned a quarter about x at 6.
        const float* q = s.at(6.0f, "board", 1);
        EXPECT_NEAR(q[0], 0.7071068f, 1e-4f);
        EXPECT_NEAR(q[3], 0.7071068f, 1e-4f);
        EXPECT_NEAR(s.at(4.0f, "board", 1)[3], 1.0f, 1e-5f);
        // Bezier scalar: the glow's keys 0 @ 3, 1 @ 4, 0 @ 5.
        const float glowKeys[3][2] = {{3.0f, 0.0f}, {4.0f, 1.0f}, {5.0f, 0.0f}};
        for (const auto& k : glowKeys)
            EXPECT_NEAR(s.at(k[0], "go_glow", 4)[0], k[1], 1e-5f) << k[0];
        // Bezier vector: red at 0, green at 4 and 6, alpha 1 throughout.
        const float colourKeys[3][5] = {{0.0f, 1, 0, 0, 1}, {4.0f, 0, 1, 0, 1}, {6.0f, 0, 1, 0, 1}};
        for (const auto& k : colourKeys) {
            const float* c = s.at(k[0], "board_colour", 4);
            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR(c[i], k[1 + i], 1e-5f) << k[0] << " component " << i;
        }
    }

    QeBundleRequestRef unload = rig.loader->requestUnload("anim_clips");
    EXPECT_EQ(rig.wait(unload), QE_OK);
    EXPECT_EQ(assets.findAsset(gantryId("start.ancl")), nullptr);
    rig.finish();
    EXPECT_EQ(module.shutdown(), QE_OK);
    qeKeyframeSemanticRelease(qeKeyframeSemanticAcquire("last")); // the last name frees the table
}
