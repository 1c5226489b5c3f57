// The particle-effect table and handles: generations, reuse of a slot's object, the take-over of
// the oldest slot, kept and locked slots, freeing, clearing, attach points and the commands posted.
#include "kart/component/ParticleEffectTable.h"

#include "KartEffectsTestSupport.h"
#include "base/core/maths/QeVector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace game;
using kartfx::EffectRig;
using kartfx::RecordingAttachmentHelper;

namespace {

// The rig's table is built with this many slots, so valid indices run from 0 to 47, and 48 is the
// first one refused.
constexpr uint32_t kSlots = 48;

// A handle packs the slot index into its low 16 bits and the slot's generation into the high 16.
// For example 0x00030000 is slot 0 at generation 3.
uint32_t slotOf(uint32_t handle) { return handle & 0xFFFFu; }

// The setup call is given no table, so the table is assigned by hand afterwards. The returned
// handle has no instance until it is acquired.
ParticleEffectHandle makeHandle(ParticleEffectTable& table, const char* name, uint32_t package = 0)
{
    ParticleEffectHandle h;
    h.setup(name, nullptr, nullptr, package);
    h.table = &table;
    return h;
}

} // namespace

TEST(ParticleEffectTable, ConstructCopiesPackagesAndStartsEmpty)
{
    EffectRig rig;
    EXPECT_EQ(rig.table.getCapacity(), kSlots);
    EXPECT_EQ(rig.table.getUsed(), 0u);
    EXPECT_EQ(rig.table.getHead(), -1);
    EXPECT_EQ(rig.table.getTail(), -1);
    EXPECT_EQ(rig.table.getPackageCount(), 13u);
    EXPECT_EQ(rig.table.getPackage(0), kartfx::kDefaultPackage);
    EXPECT_EQ(rig.table.getPackage(12), kartfx::kVanityPackage);
    // A smaller count keeps the capacity.
    ASSERT_EQ(rig.table.construct(8, nullptr, 0, &rig.spawner), 0);
    EXPECT_EQ(rig.table.getCapacity(), kSlots);
    // The package list is handled differently from the capacity: constructing again with a null
    // list and a count of 0 leaves no packages behind.
    EXPECT_EQ(rig.table.getPackageCount(), 0u);
}

// A handle resolves while its generation equals the slot's. The first allocation moves slot 0 from
// generation 0 to 1, the free moves it to 2 and the next allocation to 3, so the handle made at 1
// matches at neither later stage.
TEST(ParticleEffectTable, StaleHandlesResolveToNothing)
{
    EffectRig rig;
    const uint32_t first = rig.table.create("sparks", 0, false);
    ASSERT_NE(first, ParticleEffectTable::kNoHandle);
    EXPECT_EQ(first >> 16, 1u) << "the first allocation's generation";
    rig.table.free(first);
    EXPECT_EQ(rig.table.get(first), nullptr) << "freed";
    const uint32_t second = rig.table.create("flame", 0, false);
    EXPECT_EQ(slotOf(second), slotOf(first)) << "the lowest free slot";
    EXPECT_EQ(second >> 16, 3u) << "moved on by the free and the allocation";
    EXPECT_EQ(rig.table.get(first), nullptr) << "reallocated";
    EXPECT_NE(rig.table.get(second), nullptr);
    // A successful get locks the slot, as the line above did, so it is paired with an unlock. A
    // slot left locked would be passed over when a full table looks for one to take.
    rig.table.unlock(second);
    EXPECT_EQ(rig.table.get(ParticleEffectTable::kNoHandle), nullptr);
    // Read as a handle, the number 48 means generation 0 and index 48, one past the last slot.
    EXPECT_EQ(rig.table.get(kSlots), nullptr) << "an index beyond the capacity";
    EXPECT_TRUE(rig.table.validate());
}

// Keeping leaves the slot allocated, so the handle stays current and the next acquire restarts the
// same instance. Without keep the slot is freed and its generation moves on, but the world object
// stays in the slot for the next user.
TEST(ParticleEffectTable, ReleaseWithKeepRestartsTheSameInstanceWithoutKeepReusesTheObject)
{
    EffectRig rig;
    ParticleEffectHandle h = makeHandle(rig.table, "boost");
    ASSERT_EQ(h.acquire(true), 1);
    const uint32_t kept = h.handle;
    EXPECT_EQ(rig.spawner.spawned, 1u);
    // In the command numbers, 0 is the spawn, 3 the build and 5 the start. The later lists lack 0
    // and 3 because the object already exists.
    EXPECT_EQ(rig.manager.commands(), (std::vector<uint32_t>{0, 3, 5})) << "spawned, built, then started";

    rig.manager.records.clear();
    EXPECT_EQ(h.release(true), 1);
    ASSERT_EQ(h.acquire(true), 1);
    EXPECT_EQ(h.handle, kept);
    EXPECT_EQ(rig.manager.commands(), (std::vector<uint32_t>{8, 5})) << "stopped and started again";
    EXPECT_EQ(rig.table.getUsed(), 1u);

    rig.manager.records.clear();
    EXPECT_EQ(h.release(false), 1);
    EXPECT_EQ(rig.table.getUsed(), 0u);
    ASSERT_EQ(h.acquire(false), 1);
    EXPECT_NE(h.handle, kept);
    EXPECT_EQ(slotOf(h.handle), slotOf(kept)) << "normally the same slot";
    EXPECT_EQ(rig.spawner.spawned, 1u) << "the slot's object is reused";
    EXPECT_EQ(rig.manager.commands(), (std::vector<uint32_t>{8, 9, 2, 5})) << "stop, clear, set effect, start";
    EXPECT_EQ(h.release(false), 1);
    EXPECT_EQ(h.release(false), 0) << "a stale handle resolves to nothing";
}

// Creation takes the lowest free slot, so filling an empty table makes slot 0 the oldest and slot
// 47 the newest. One more create must then take over a slot that is neither kept nor locked,
// searching from the oldest, or give up.
TEST(ParticleEffectTable, AFullTableTakesOverItsOldestFreeToTakeSlot)
{
    struct Case {
        const char* what;
        bool keep;
        int32_t lockedSlot; // -1: none
        uint32_t expectSlot; // kNoHandle: none
    };
    const Case cases[] = {
        {"none kept or locked: the oldest", false, -1, 0},
        {"the oldest locked: the next oldest", false, 0, 1},
        {"every slot kept: none", true, -1, ParticleEffectTable::kNoHandle},
    };
    for (const Case& c : cases) {
        EffectRig rig;
        uint32_t handles[kSlots];
        for (uint32_t i = 0; i < kSlots; ++i)
            handles[i] = rig.table.create("smoke", 0, c.keep);
        ASSERT_EQ(rig.table.getUsed(), kSlots) << c.what;
        // Resolving the handle locks its slot, and no unlock follows, so the take-over has to skip
        // slot 0 and settle on slot 1.
        if (c.lockedSlot >= 0)
            rig.table.get(handles[c.lockedSlot]);
        const uint32_t taken = rig.table.create("fire", 0, false);
        if (c.expectSlot == ParticleEffectTable::kNoHandle) {
            EXPECT_EQ(taken, ParticleEffectTable::kNoHandle) << c.what;
            // The same refusal is checked through a handle: its acquire returns 0 when the table
            // has no slot to give.
            ParticleEffectHandle h = makeHandle(rig.table, "fire");
            EXPECT_EQ(h.acquire(false), 0) << c.what;
        } else {
            EXPECT_EQ(slotOf(taken), c.expectSlot) << c.what;
            EXPECT_EQ(rig.table.get(handles[c.expectSlot]), nullptr) << c.what << ": its old handle is stale";
            EXPECT_EQ(rig.table.getTail(), int32_t(c.expectSlot)) << c.what << ": appended as the newest";
            // The spawn count stays at the 48 of the filling, because the taken slot's object is
            // set up for the new effect.
            EXPECT_EQ(rig.spawner.spawned, kSlots) << c.what << ": no new object";
        }
        EXPECT_EQ(rig.table.getUsed(), kSlots) << c.what;
        EXPECT_TRUE(rig.table.validate()) << c.what;
    }
}

TEST(ParticleEffectTable, FreeOfAValidHandleOutsideTheChainOnlyAdvancesTheGeneration)
{
    EffectRig rig;
    const uint32_t other = rig.table.create("a", 0, false);
    const uint32_t h = rig.table.create("b", 0, false);
    rig.table.free(h);
    const uint32_t index = slotOf(h);
    // Builds a handle that no create returned, from the freed slot's current generation. Effect
    // "b" got slot 1 at generation 1 and its free moved that to 2, so the value is 0x00020001. It
    // passes the validity check although the slot is not in the chain.
    const uint32_t freedButValid = uint32_t(rig.table.getSlot(index)->generation) << 16 | index;
    ASSERT_TRUE(rig.table.isValid(freedButValid));
    const uint32_t used = rig.table.getUsed();
    rig.table.free(freedButValid);
    // Two frees after the allocation make two steps, here from 1 to 3. The expected value is cut
    // to 16 bits so that it would wrap as the stored generation does.
    EXPECT_EQ(rig.table.getSlot(index)->generation, uint16_t((h >> 16) + 2));
    EXPECT_EQ(rig.table.getUsed(), used);
    // Slot 0 is still the head: the second free of slot 1 must not unlink anything or lower the
    // used count, since that slot had already left the chain.
    EXPECT_EQ(rig.table.getHead(), int32_t(slotOf(other)));
    EXPECT_TRUE(rig.table.validate());
    rig.table.free(ParticleEffectTable::kNoHandle); // invalid: nothing
    EXPECT_EQ(rig.table.getUsed(), used);
}

// After the clear the capacity is 0, so no index is in range. That makes old handles invalid and
// also makes a later create fail.
TEST(ParticleEffectTable, ClearAllDespawnsEveryObjectAndInvalidatesEveryHandle)
{
    EffectRig rig;
    const uint32_t a = rig.table.create("a", 0, false);
    const uint32_t b = rig.table.create("b", 0, true);
    // Freeing gives up the slot but not the world object, which is why the clear has two objects
    // to despawn although one slot is in use.
    rig.table.free(a); // its object stays in the slot until the clear
    rig.table.clearAll();
    EXPECT_EQ(rig.spawner.despawned, 2u);
    EXPECT_EQ(rig.table.getCapacity(), 0u);
    EXPECT_EQ(rig.table.getUsed(), 0u);
    EXPECT_FALSE(rig.table.isValid(b));
    EXPECT_EQ(rig.table.create("c", 0, false), ParticleEffectTable::kNoHandle);
    rig.table.clearAll(); // an empty table stays empty
    EXPECT_EQ(rig.table.getHead(), -1);
    EXPECT_EQ(rig.spawner.despawned, 2u);
    EXPECT_EQ(rig.pool.getLiveCount(), 0) << "the slot array went back to its pool";
}

// A failed spawn must leave no trace: the slot's generation is still 0 and nothing is counted as
// used, so a later attempt starts from the same state.
TEST(ParticleEffectTable, SpawnFailureGivesNoHandleAndLeavesTheSlot)
{
    EffectRig rig;
    rig.spawner.fail = true;
    EXPECT_EQ(rig.table.create("a", 0, false), ParticleEffectTable::kNoHandle);
    EXPECT_EQ(rig.table.getUsed(), 0u);
    EXPECT_EQ(rig.table.getSlot(0)->generation, 0u);
    ParticleEffectHandle h = makeHandle(rig.table, "a");
    EXPECT_EQ(h.acquire(false), 0);
    // The handle needs no new setup after the failure; the same one succeeds as soon as the
    // spawner does.
    rig.spawner.fail = false;
    EXPECT_EQ(h.acquire(false), 1) << "the next acquire retries";
    // The spawner works again at this point, so the refusal can only come from the package index.
    EXPECT_EQ(rig.table.create("a", ParticleEffectTable::kMaxPackages, false), ParticleEffectTable::kNoHandle)
        << "a package index past the list";
}

TEST(ParticleEffectTable, NamesAreCutTo31CharactersAndTheSetEffectCarriesPackageAndName)
{
    EffectRig rig;
    // Forty characters are cut to 31, which leaves the last byte of a 32-byte name field for the
    // terminating zero. The handle makes the cut itself, in its setup.
    const std::string longName(40, 'x');
    ParticleEffectHandle h = makeHandle(rig.table, longName.c_str(), 12);
    EXPECT_EQ(std::string(h.name), std::string(31, 'x'));
    ASSERT_EQ(h.acquire(false), 1);
    ASSERT_EQ(rig.spawner.descs.size(), 1u);
    EXPECT_EQ(rig.spawner.descs[0].packId, kartfx::kVanityPackage);
    EXPECT_EQ(std::string(rig.spawner.descs[0].effectName), std::string(31, 'x'));
    // The freed slot keeps its object, so the next acquire has to send its package and name in a
    // set-effect command instead of a spawn descriptor.
    h.release(false);
    ParticleEffectHandle other = makeHandle(rig.table, "dust");
    rig.manager.records.clear();
    ASSERT_EQ(other.acquire(false), 1);
    // The release's stop (8) was wiped with the records, so the acquire's own list begins with the
    // clear (9) and the set-effect command (2) comes second.
    ASSERT_EQ(rig.manager.records[1].command, 2u);
    const std::vector<uint8_t>& payload = rig.manager.records[1].payload;
    uint64_t pack = 0;
    // The payload holds the 8-byte package first and the 32-byte name after it. Copying the bytes
    // out avoids reading a 64-bit value through a byte pointer that promises no alignment.
    memcpy(&pack, payload.data(), 8);
    EXPECT_EQ(pack, kartfx::kDefaultPackage);
    char name[32];
    memcpy(name, payload.data() + 8, 32);
    EXPECT_STREQ(name, "dust");
    // The name is sent as a full 32-byte block, so its last byte is checked on its own; the string
    // comparison above stops at the first zero.
    EXPECT_EQ(name[31], 0);
}

TEST(ParticleEffectTable, HandleCommandsPostOnlyWhileTheHandleResolves)
{
    EffectRig rig;
    ParticleEffectHandle h = makeHandle(rig.table, "ecm");
    qevo::QeMatrix4 world;
    qevo::qeMatrixIdentity(&world);
    // With no instance yet, these three calls find no slot and must leave the command list empty
    // instead of failing.
    h.apply(world);
    h.setViewMask(1);
    h.stop();
    EXPECT_TRUE(rig.manager.records.empty()) << "no instance yet";
    ASSERT_EQ(h.acquire(true), 1);
    rig.manager.records.clear();
    h.apply(world);
    h.setViewMask(2);
    h.setEmitterParameter(3.5f, 0, 14, ParticleEffectHandle::eEmitterAssign);
    h.stop();
    // The numbers follow the order of the calls: 10 places the effect, 13 sets the view mask, 12
    // an emitter parameter and 9 belongs to the stop.
    EXPECT_EQ(rig.manager.commands(), (std::vector<uint32_t>{10, 13, 12, 9}));
    // A command locks the slot while it resolves the handle and must unlock it again; a lock left
    // behind would keep the slot from being taken over.
    EXPECT_EQ(rig.table.getSlot(slotOf(h.handle))->flags & ParticleEffectTable::eLocked, 0u) << "unlocked again";
    EXPECT_EQ(rig.table.getUsed(), 1u) << "stop keeps the slot";
    rig.manager.records.clear();
    // Reset frees the slot and forgets the handle, unlike the stop before it, after which the slot
    // still counted as used.
    h.reset();
    EXPECT_EQ(h.handle, ParticleEffectTable::kNoHandle);
    EXPECT_EQ(rig.table.getUsed(), 0u);
    EXPECT_TRUE(rig.manager.records.empty()) << "reset posts nothing";

    // A handle whose slot was played again is stale: its integer command posts nothing and leaves
    // the slot's flags as the new play set them.
    ParticleEffectHandle stale = makeHandle(rig.table, "ecm");
    ASSERT_EQ(stale.acquire(true), 1);
    const uint32_t slot = slotOf(stale.handle);
    // Playing straight into the slot moves its generation on without telling the handle that held
    // it, which leaves that handle stale.
    const uint32_t replayed = rig.table.play(slot, "flame", 0, 0);
    ASSERT_NE(replayed, ParticleEffectTable::kNoHandle);
    ASSERT_NE(replayed, stale.handle);
    ASSERT_NE(rig.table.get(replayed), nullptr); // the new play's caller holds the slot
    const uint32_t flags = rig.table.getSlot(slot)->flags;
    rig.manager.records.clear();
    // Unlocking by slot number alone would clear the lock that the new play's caller holds, and
    // the slot could then be taken over under that caller. The generation must be checked before
    // the flag is touched.
    stale.setViewMask(1u << 3);
    EXPECT_TRUE(rig.manager.records.empty()) << "a stale handle posts nothing";
    EXPECT_EQ(rig.table.getSlot(slot)->flags, flags) << "nor clears the new caller's flag";
    rig.table.unlock(replayed);
}

// The point name is resolved to an index during setup; the acquire then detaches, attaches if the
// index is not -1, and places the effect if the helper knows that point.
TEST(ParticleEffectTable, AttachPointsFromTheHelper)
{
    EffectRig rig;
    RecordingAttachmentHelper helper({"exhaust", "rear_wheel_left"});
    RecordingAttachmentHelper noList({});
    struct Case {
        const char* what;
        const char* point;
        RecordingAttachmentHelper* helper;
        int32_t expectPoint;
    };
    // "REAR_WHEEL_LEFT" finds "rear_wheel_left", so case does not count in the lookup. A helper
    // with an empty list yields index 0, not -1, so the effect is attached but cannot be placed.
    const Case cases[] = {
        {"known point", "REAR_WHEEL_LEFT", &helper, 1},
        {"unknown point", "roof", &helper, -1},
        {"no point name", nullptr, &helper, -1},
        {"a helper without a point list", "roof", &noList, 0},
    };
    for (const Case& c : cases) {
        c.helper->calls.clear();
        ParticleEffectHandle h;
        h.setup("flame", c.point, c.helper, 0);
        h.table = &rig.table;
        EXPECT_EQ(h.attachPoint, c.expectPoint) << c.what;
        ASSERT_EQ(h.acquire(false), 1) << c.what;
        // The detach comes first even for a fresh effect, because a reused object may still hang
        // where its slot's last user put it.
        std::vector<std::string> expect = {"detach"};
        if (c.expectPoint != -1)
            expect.push_back("attach " + std::to_string(c.expectPoint));
        // Hung at a point that exists, the effect is placed there before it starts.
        if (c.expectPoint != -1 && c.helper->getPoint(c.expectPoint) != nullptr)
            expect.push_back("place");
        EXPECT_EQ(c.helper->calls, expect) << c.what;
        // Freeing the slot lets the next case use it again, so the later cases attach a reused
        // object.
        h.release(false);
    }
}

TEST(ParticleEffectTable, PlayInANamedSlotMovesItsGenerationOnAndKeepsTheChainSound)
{
    EffectRig rig;
    const uint32_t first = rig.table.play(5, "sparks", 0, 0);
    ASSERT_NE(first, ParticleEffectTable::kNoHandle);
    EXPECT_EQ(slotOf(first), 5u);
    ASSERT_NE(rig.table.objectOf(first), nullptr);
    qevo::QeWorldObjectRecord* object = rig.table.objectOf(first);
    // The lock set here is still in place after the second play, where the test checks that only a
    // handle of the current generation clears it.
    ASSERT_NE(rig.table.get(first), nullptr); // locks the slot
    const uint32_t second = rig.table.play(5, "flame", 0, ParticleEffectTable::eKept);
    EXPECT_EQ(second >> 16, (first >> 16) + 1);
    EXPECT_EQ(rig.table.objectOf(second), object) << "the object is set up anew, not spawned again";
    EXPECT_EQ(rig.table.objectOf(first), nullptr) << "stale";
    rig.table.unlock(first);
    EXPECT_NE(rig.table.getSlot(5)->flags & ParticleEffectTable::eLocked, 0u) << "a stale handle clears nothing";
    rig.table.unlock(second);
    // The unlock removes the lock bit alone; the kept flag passed to the second play has to
    // survive it.
    EXPECT_EQ(rig.table.getSlot(5)->flags & ParticleEffectTable::eLocked, 0u);
    EXPECT_NE(rig.table.getSlot(5)->flags & ParticleEffectTable::eKept, 0u);
    EXPECT_EQ(rig.table.getUsed(), 1u) << "played twice, in the chain once";
    EXPECT_TRUE(rig.table.validate());

    EXPECT_NE(rig.table.play(kSlots - 1, "a", 0, 0), ParticleEffectTable::kNoHandle) << "the last slot";
    EXPECT_EQ(rig.table.play(kSlots, "a", 0, 0), ParticleEffectTable::kNoHandle) << "the slot count";
    EXPECT_EQ(rig.table.play(0, "a", ParticleEffectTable::kMaxPackages, 0), ParticleEffectTable::kNoHandle);
    // Slot 47 is still the newest, which shows that the two refused plays did not touch the chain.
    EXPECT_EQ(rig.table.getTail(), int32_t(kSlots - 1));
    EXPECT_TRUE(rig.table.validate());
}

// The caller names the slot and its predecessor in the chain, with -1 for the head. The table
// checks the pair first: unlinking on a wrong predecessor would cut other slots out of the chain.
TEST(ParticleEffectTable, UnlinkTakesASlotOutOfTheChainOnlyWhenItIsThere)
{
    EffectRig rig;
    rig.table.play(3, "a", 0, 0);
    rig.table.unlink(3, -1);
    EXPECT_EQ(rig.table.getHead(), -1) << "the only slot";
    EXPECT_EQ(rig.table.getTail(), -1);
    EXPECT_EQ(rig.table.getUsed(), 0u);

    rig.table.play(1, "a", 0, 0);
    rig.table.play(2, "b", 0, ParticleEffectTable::eKept);
    // The chain now runs 1, 2, 4 in order of play, so 2 is the predecessor of 4 and 1 that of 2.
    rig.table.play(4, "c", 0, 0);
    rig.table.unlink(7, -1); // never played
    rig.table.unlink(4, 1);  // 1 is not its predecessor
    EXPECT_EQ(rig.table.getUsed(), 3u);
    EXPECT_TRUE(rig.table.validate());
    rig.table.unlink(4, 2);
    EXPECT_EQ(rig.table.getTail(), 2);
    // Unlinking also clears the allocated and kept flags, so a slot outside the chain does not
    // look taken.
    EXPECT_EQ(rig.table.getSlot(4)->flags & (ParticleEffectTable::eAllocated | ParticleEffectTable::eKept), 0u);
    rig.table.unlink(2, 1);
    // Removing slot 2 leaves slot 1 alone, and it has to serve as both head and tail.
    EXPECT_EQ(rig.table.getHead(), 1);
    EXPECT_EQ(rig.table.getTail(), 1);
    EXPECT_EQ(rig.table.getSlot(2)->flags & ParticleEffectTable::eKept, 0u);
    EXPECT_EQ(rig.table.getUsed(), 1u);
    EXPECT_TRUE(rig.table.validate());
}
