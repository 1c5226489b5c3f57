// The effect holder: spawned effects hang at the owner's named points and are detached and
// despawned when taken out; bare render effects are shown, hidden and destroyed on the render
// side; removing one record leaves the others, and the teardown takes them all.
#include "kart/component/ParticleEffectHolder.h"

#include "KartEffectsTestSupport.h"
#include "base/core/hashing/QeMd5.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace game;
using kartfx::CountingSpawner;
using kartfx::RecordingAttachmentHelper;

namespace {

// Members are destroyed in reverse order of declaration, so the holder goes first, while the pool,
// helper and spawner it was given still exist. In the helper's list "exhaust" is point 0 and
// "roof" point 1.
struct HolderRig {
    qetest::QeTestPool pool;
    qetest::QeRecordingProxyManager manager;
    CountingSpawner spawner;
    RecordingAttachmentHelper helper{{"exhaust", "roof"}};
    ParticleEffectHolder holder{pool, &helper, spawner};
};

// The render commands the effect's proxy received, in order.
std::vector<uint32_t> commandsOf(const qetest::QeRecordingProxyManager& manager, const qevo::QeRnProxyObject* proxy)
{
    std::vector<uint32_t> out;
    // The manager keeps the commands of several effects in one list, so they are told apart by
    // proxy address. The proxy is compared, not read, which lets a test pass one whose effect is
    // already gone.
    for (const auto& record : manager.records)
        if (record.proxy == proxy)
            out.push_back(record.command);
    return out;
}

} // namespace

TEST(ParticleEffectHolder, ASpawnedEffectHangsAtItsPointAndIsDetachedAndDespawnedWhenRemoved)
{
    HolderRig rig;
    AttachedEffectRequest request;
    // The name has 37 characters; the spawn descriptor is expected to carry the first 31, which
    // end in "thir".
    request.effectName = "an_effect_name_longer_than_thirty_one";
    request.attachPoint = "roof";
    request.autoStart = true;
    AttachedEffect* roof = rig.holder.spawnAttached(request);
    ASSERT_NE(roof, nullptr);
    EXPECT_EQ(rig.helper.calls, std::vector<std::string>{"attach 1"});
    ASSERT_EQ(rig.spawner.descs.size(), 1u);
    EXPECT_EQ(rig.spawner.descs[0].packId, qevo::hashStringMd5(ParticleEffectHolder::kDefaultPack));
    EXPECT_EQ(std::string(rig.spawner.descs[0].effectName), "an_effect_name_longer_than_thir");
    EXPECT_EQ(commandsOf(rig.manager, roof->effect.effect->getProxy()).back(), 5u) << "auto start shows it";

    AttachedEffectRequest loose;
    loose.effectName = "smoke";
    loose.attachPoint = "wing"; // the owner has no such point
    AttachedEffect* unattached = rig.holder.spawnAttached(loose);
    ASSERT_NE(unattached, nullptr);
    // A missing point does not stop the spawn. The effect exists and counts as a record, but it
    // carries no attachment that a removal would have to undo.
    EXPECT_FALSE(unattached->attached);
    ASSERT_EQ(rig.holder.getCount(), 2u);

    rig.helper.calls.clear();
    rig.holder.remove(roof);
    EXPECT_EQ(rig.helper.calls, std::vector<std::string>{"detach"});
    EXPECT_EQ(rig.spawner.despawned, 1u);
    EXPECT_EQ(rig.holder.getCount(), 1u);
    EXPECT_EQ(rig.holder.getEffect(0), unattached) << "the other record stays";
    // The record behind this pointer was released above, so from here on the test uses the pointer
    // only as a value for the holder to look up.
    rig.holder.remove(roof);
    rig.holder.remove(nullptr);
    EXPECT_EQ(rig.spawner.despawned, 1u) << "a record no longer held is not released twice";

    rig.helper.calls.clear();
    rig.holder.remove(unattached);
    EXPECT_TRUE(rig.helper.calls.empty()) << "a record not at a point is not detached";
    EXPECT_EQ(rig.spawner.despawned, 2u);
    EXPECT_EQ(rig.holder.getCount(), 0u);

    rig.spawner.fail = true;
    EXPECT_EQ(rig.holder.spawnAttached(request), nullptr);
    EXPECT_EQ(rig.holder.getCount(), 0u);
}

TEST(ParticleEffectHolder, ABareRenderEffectIsShownOnlyWhenAskedAndDestroyedOnTheRenderSide)
{
    HolderRig rig;
    // Taken once the rig stands and before the first request, so the comparison after the teardown
    // covers just what the two effects added.
    const int live = rig.pool.getLiveCount();
    RenderEffectRequest started;
    started.effectName = "sparks";
    started.start = true;
    RenderEffectRequest waiting;
    waiting.effectName = "dust";
    AttachedEffect* shown = rig.holder.createRenderEffect(started);
    AttachedEffect* hidden = rig.holder.createRenderEffect(waiting);
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(shown->effect.object, nullptr);
    EXPECT_EQ(rig.spawner.spawned, 0u) << "no world object";
    // The proxies must be fetched now, because the teardown gives the records back. Afterwards the
    // two pointers serve as keys into the recorded commands.
    const qevo::QeRnProxyObject* shownEffect = shown->effect.effect->getProxy();
    const qevo::QeRnProxyObject* hiddenEffect = hidden->effect.effect->getProxy();
    EXPECT_EQ(commandsOf(rig.manager, shownEffect), (std::vector<uint32_t>{0, 5}));
    EXPECT_EQ(commandsOf(rig.manager, hiddenEffect), (std::vector<uint32_t>{0}));

    rig.holder.tearDown();
    EXPECT_EQ(commandsOf(rig.manager, shownEffect), (std::vector<uint32_t>{0, 5, 8, 1})) << "hidden, then destroyed";
    // The hide command (8) goes out even for an effect that was not shown, so this list grows from
    // {0} to {0, 8, 1}.
    EXPECT_EQ(commandsOf(rig.manager, hiddenEffect), (std::vector<uint32_t>{0, 8, 1}));
    EXPECT_EQ(rig.holder.getCount(), 0u);
    EXPECT_EQ(rig.pool.getLiveCount(), live) << "records, effects and the list's storage went back";
}
