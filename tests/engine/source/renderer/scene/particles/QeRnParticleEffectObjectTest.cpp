// Render-side particle effect objects: set-ups, commands, releasing instances with and without
// live particles, and the manager's budgets.
#include "renderer/scene/particles/QeRnParticleEffectObject.h"

#include "base/core/QeErrno.h"
#include "engine/source/renderer/scene/particles/QeRnParticleTestPacks.h"
#include "renderer/scene/interfaces/QeRnDisplayList.h"

#include <gtest/gtest.h>

using namespace qevo;

namespace qetest {

namespace {

// Three effects of different weight: "burst" needs three emitters, "single" one and "nothing"
// none. The budget tests rely on these numbers.
PackSpec effectPack()
{
    PackSpec s;
    s.materials = {100};
    s.simple = {simpleRecord(0), simpleRecord(0)};
    s.advanced = {advancedRecord(0, 0, 0)};
    s.effects = {{"burst", {0, 1}, {0}, {}, 0, 0}, {"single", {0}, {}, {}, 0, 0}, {"nothing", {}, {}, {}, 0, 0}};
    return s;
}

std::vector<uint8_t> setup(uint64_t packId, const char* name)
{
    // The set-up is a flat buffer with the pack id in its first 8 bytes and the name from byte 8.
    // At most 31 characters are copied into zeroed memory, so a shorter name is followed by zeros.
    std::vector<uint8_t> s(QE_RN_PFX_SETUP_BYTES, 0);
    memcpy(s.data(), &packId, 8);
    strncpy(reinterpret_cast<char*>(s.data()) + 8, name, 31);
    return s;
}

QeMatrix4 translation(float x)
{
    QeMatrix4 m = {};
    m.row[0].x = m.row[1].y = m.row[2].z = m.row[3].w = 1.0f;
    m.row[3].x = x;
    return m;
}

void send(QeRnObject& object, uint32_t command, const void* payload = nullptr, uint32_t bytes = 0)
{
    // The size in the record covers the record itself plus the payload, not the payload alone. The
    // command goes straight to the object, without a display list.
    const QeRnCommandRecord record = {command, uint32_t(sizeof(QeRnCommandRecord)) + bytes, nullptr};
    object.handleCommand(record, payload);
}

// Gives every emitter of the instance one live particle.
void addParticles(QeRnParticleManager& pfx, QeRnParticleEffectInstance& e)
{
    for (QeArray<QeRnParticleEmitter>* list : {&e.simpleEmitters, &e.advancedEmitters})
        for (QeRnParticleEmitter& em : *list) {
            // An assertion in a helper leaves the helper only, and the calling test runs on.
            ASSERT_TRUE(em.blocks.addParticle());
            em.liveCount += 1;
            // The same particle is counted in three places: by its emitter, by the manager per
            // emitter type (0 simple, 1 advanced) and in the manager's total. They have to be
            // raised together, because killing or dying takes the emitter's count off the other
            // two.
            pfx.liveParticles[em.isSimple() ? 0 : 1] += 1;
            pfx.liveTotal += 1;
        }
}

// What the kill stage does when every particle of the instance has died.
void dieOut(QeRnParticleManager& pfx, QeRnParticleEffectInstance& e)
{
    for (QeArray<QeRnParticleEmitter>* list : {&e.simpleEmitters, &e.advancedEmitters})
        for (QeRnParticleEmitter& em : *list) {
            // The emitter's count is subtracted from the manager's before it is cleared. The other
            // way round would subtract 0 and leave the totals too high.
            pfx.liveParticles[em.isSimple() ? 0 : 1] -= em.liveCount;
            pfx.liveTotal -= em.liveCount;
            em.liveCount = 0;
            em.blocks.releaseBlocks();
        }
}

} // namespace

class RnParticleObjectTest : public RnParticleTest {
protected:
    // The optional settings let a derived fixture set up the same manager with smaller budgets.
    explicit RnParticleObjectTest(const QeRnParticleSettings* settings = nullptr) : RnParticleTest(settings) {}
    QeRnParticleEffectObject* create(uint64_t packId, const char* name)
    {
        // The buffer is gone when this function returns, so the object has to keep the ids it
        // needs later, as the rebuild command shows. The object comes back even when no instance
        // could be made.
        const std::vector<uint8_t> s = setup(packId, name);
        return static_cast<QeRnParticleEffectObject*>(pfx->getEffectFactory().createObject(s.data()));
    }
    void destroy(QeRnParticleEffectObject* object) { pfx->getEffectFactory().destroyObject(object); }
};

TEST_F(RnParticleObjectTest, AnUpperCaseSetUpFindsTheEntryOfTheLowerCaseHash)
{
    ASSERT_EQ(loadPack(effectPack()), QE_OK);
    QeRnParticleEffectObject* object = create(kPack, "BURST");
    ASSERT_NE(object, nullptr);
    ASSERT_NE(object->getInstance(), nullptr);
    EXPECT_EQ(object->effectId, lowerHash("burst"));
    EXPECT_EQ(object->getInstance()->prototype->effectId, lowerHash("burst"));
    EXPECT_EQ(object->packId, kPack);
    destroy(object);
    // The instance had no live particles, so it goes with its object at once, and its prototype,
    // now without users, follows.
    EXPECT_EQ(pfx->getEffectCount(), 0u);
    EXPECT_EQ(pfx->getResources().getPrototypeCount(), 0u);
}

TEST_F(RnParticleObjectTest, ASetUpNamingNoPackOrNoEffectGivesNoInstanceAnd2)
{
    ASSERT_EQ(loadPack(effectPack()), QE_OK);
    const struct {
        uint64_t pack;
        const char* name;
    } cases[] = {{99, "burst"}, {100, "burst"}, {kPack, "fountain"}, {kPack, ""}};
    // Pack 99 does not exist, and 100 is the id of the material, not of a pack. The remaining
    // cases name the right pack but no effect in it.
    for (const auto& c : cases) {
        QeErrnoScope scope;
        QeRnParticleEffectObject* object = create(c.pack, c.name);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->getInstance(), nullptr) << c.name;
        EXPECT_EQ(scope.code, QE_ENOENT) << c.pack << " " << c.name;
        // A command to an object without an instance must be harmless and must not create one.
        send(*object, QE_RN_PFX_START);
        EXPECT_EQ(pfx->getEffectCount(), 0u);
        destroy(object);
    }
}

TEST_F(RnParticleObjectTest, CommandsDriveTheCurrentInstance)
{
    ASSERT_EQ(loadPack(effectPack()), QE_OK);
    QeRnParticleEffectObject* object = create(kPack, "burst");
    ASSERT_NE(object, nullptr);
    // This pointer holds until the rebuild command below replaces the instance. From there on the
    // test asks the object again.
    QeRnParticleEffectInstance* e = object->getInstance();
    ASSERT_NE(e, nullptr);
    send(*object, QE_RN_PFX_START);
    EXPECT_EQ(e->started, 1);
    // Starting through a command primes the emitters, as start(true) does.
    EXPECT_FLOAT_EQ(e->simpleEmitters[0].accumulator, QE_RN_PRIMED_ACCUMULATOR);
    send(*object, QE_RN_PFX_PAUSE);
    EXPECT_EQ(e->paused, 1);
    EXPECT_EQ(e->advancedEmitters[0].paused, 1);
    send(*object, QE_RN_PFX_RESUME);
    EXPECT_EQ(e->paused, 0);
    const QeMatrix4 m = translation(5.0f);
    send(*object, QE_RN_PFX_TRANSFORM, &m, sizeof(m));
    EXPECT_FLOAT_EQ(e->advancedEmitters[0].world.row[3].x, 5.0f);
    // The value comes first, as the little-endian bytes of the float 4.0, followed by the emitter
    // index 1. The override must therefore land on the second simple emitter.
    const uint8_t parameter[16] = {0, 0, 0x80, 0x40, /* 4.0f */ 1, 0, 0, 0, 18, 0, 0, 0, 2, 0, 0, 0};
    send(*object, QE_RN_PFX_PARAMETER, parameter, sizeof(parameter));
    ASSERT_EQ(e->simpleEmitters[1].overrides.size(), 1u);
    EXPECT_FLOAT_EQ(e->simpleEmitters[1].overrides[0].value, 4.0f);
    // Bits 0 and 2 name players, not views. The manager translates each player into its own view
    // bit, and the result is handed on to the emitters as well.
    const uint32_t views = 0x5;
    send(*object, QE_RN_PFX_VIEWS, &views, 4);
    const uint32_t expected = pfx->getPlayerViewBit(0) | pfx->getPlayerViewBit(2);
    // Guards the two checks below, which would also pass on an untouched mask if the player bits
    // were zero.
    EXPECT_NE(expected, 0u);
    EXPECT_EQ(e->viewMask, expected);
    EXPECT_EQ(e->simpleEmitters[0].viewMask, expected);
    addParticles(*pfx, *e);
    send(*object, QE_RN_PFX_KILL);
    EXPECT_FALSE(e->hasLiveParticles());
    EXPECT_EQ(pfx->liveTotal, 0u);
    // One particle for each of the two simple emitters and the advanced one. The kill takes effect
    // within the command: the totals and blocks are checked without an update in between.
    EXPECT_EQ(pfx->getStatistics().killed, 3u);
    EXPECT_EQ(pfx->getBlockPool().getBlocksInUse(), 0u);
    send(*object, QE_RN_PFX_STOP);
    EXPECT_EQ(e->started, 0);
    send(*object, QE_RN_PFX_REBUILD);
    ASSERT_NE(object->getInstance(), nullptr) << "made again from the stored ids";
    EXPECT_EQ(pfx->getEffectCount(), 1u) << "the old one had no particles and went at once";
    // A new set-up replaces the stored ids and the instance together. The old instance has no
    // particles, so the effect count stays at 1.
    const std::vector<uint8_t> other = setup(kPack, "Single");
    send(*object, QE_RN_PFX_SETUP, other.data(), uint32_t(other.size()));
    ASSERT_NE(object->getInstance(), nullptr);
    EXPECT_EQ(object->effectId, lowerHash("single"));
    EXPECT_EQ(object->getInstance()->emitterCount(), 1u);
    EXPECT_EQ(pfx->getEffectCount(), 1u);
    send(*object, QE_RN_PFX_RELEASE);
    EXPECT_EQ(object->getInstance(), nullptr);
    EXPECT_EQ(pfx->getEffectCount(), 0u) << "no live particle: destroyed at once";
    EXPECT_EQ(pfx->getFinishingCount(), 0u);
    EXPECT_EQ(object->getFinishingCount(), 0u);
    destroy(object);
}

TEST_F(RnParticleObjectTest, AReleasedInstanceWithParticlesDrawsOnAndOnlyCommand11MovesIt)
{
    ASSERT_EQ(loadPack(effectPack()), QE_OK);
    QeRnParticleEffectObject* object = create(kPack, "burst");
    ASSERT_NE(object, nullptr);
    // Taken before the release, because the object forgets the instance then. The pointer stays
    // good until the manager retires the instance in the last update of this test.
    QeRnParticleEffectInstance* e = object->getInstance();
    send(*object, QE_RN_PFX_START);
    addParticles(*pfx, *e);
    send(*object, QE_RN_PFX_RELEASE);
    EXPECT_EQ(object->getInstance(), nullptr);
    EXPECT_EQ(pfx->getEffectCount(), 1u) << "kept while particles live";
    EXPECT_EQ(pfx->getFinishingCount(), 1u);
    EXPECT_EQ(object->getFinishingCount(), 1u);

    // Without a current instance every command but 2, 3 and 11 does nothing.
    const QeMatrix4 far = translation(9.0f);
    const uint8_t parameter[16] = {0, 0, 0x80, 0x40, 0, 0, 0, 0, 18, 0, 0, 0, 2, 0, 0, 0};
    const uint32_t views = 0xF;
    // This counts on the command values from release to views being consecutive. A command added
    // inside that range is sent here too, with the views word as its payload unless it gets a case
    // of its own.
    for (uint32_t command = QE_RN_PFX_RELEASE; command <= QE_RN_PFX_VIEWS; ++command) {
        if (command == QE_RN_PFX_TRANSFORM_ALL)
            continue;
        const void* payload = command == QE_RN_PFX_TRANSFORM ? static_cast<const void*>(&far)
                              : command == QE_RN_PFX_PARAMETER ? static_cast<const void*>(parameter)
                                                                : static_cast<const void*>(&views);
        send(*object, command, payload, command == QE_RN_PFX_TRANSFORM ? 64 : 16);
    }
    // Each check answers for commands of the loop: stop and kill here, then the transform, the
    // parameter and the views. The last one shows that no command made a new instance.
    EXPECT_EQ(e->started, 1) << "neither stopped nor killed";
    EXPECT_TRUE(e->hasLiveParticles());
    EXPECT_FLOAT_EQ(e->world.row[3].x, 0.0f);
    EXPECT_TRUE(e->simpleEmitters[0].overrides.isEmpty());
    EXPECT_EQ(e->viewMask, 0u);
    EXPECT_EQ(object->getInstance(), nullptr);

    const QeMatrix4 moved = translation(3.0f);
    // The object reaches its released instances through their finishing entries, and the matrix is
    // passed down to the emitters too.
    send(*object, QE_RN_PFX_TRANSFORM_ALL, &moved, sizeof(moved));
    EXPECT_FLOAT_EQ(e->world.row[3].x, 3.0f);
    EXPECT_FLOAT_EQ(e->simpleEmitters[1].world.row[3].x, 3.0f);

    pfx->update(0.125f);
    EXPECT_EQ(pfx->getFinishingCount(), 1u);
    // Emptying the emitters doesn't retire the instance. The manager notices during its next
    // update, after which e must not be used.
    dieOut(*pfx, *e);
    pfx->update(0.125f);
    EXPECT_EQ(pfx->getFinishingCount(), 0u) << "the last particle died";
    EXPECT_EQ(pfx->getEffectCount(), 0u);
    EXPECT_EQ(object->getFinishingCount(), 0u) << "told through its removed callback";
    destroy(object);
}

TEST_F(RnParticleObjectTest, AMovedFinishingEntryKeepsItsObjectInformed)
{
    ASSERT_EQ(loadPack(effectPack()), QE_OK);
    QeRnParticleEffectObject* first = create(kPack, "single");
    QeRnParticleEffectObject* second = create(kPack, "burst");
    QeRnParticleEffectInstance* a = first->getInstance();
    QeRnParticleEffectInstance* b = second->getInstance();
    addParticles(*pfx, *a);
    addParticles(*pfx, *b);
    // The order of release sets the order of the entries: a is at index 0 and b at index 1.
    send(*first, QE_RN_PFX_RELEASE);
    send(*second, QE_RN_PFX_RELEASE);
    ASSERT_EQ(pfx->getFinishingCount(), 2u);
    dieOut(*pfx, *a);
    pfx->update(0.125f);
    ASSERT_EQ(pfx->getFinishingCount(), 1u);
    // With a retired, b has moved from index 1 to index 0. Its object must learn the new index, or
    // its next command for released instances would look up an entry that is no longer there.
    EXPECT_EQ(pfx->getFinishing(0)->instance, b);
    EXPECT_EQ(first->getFinishingCount(), 0u);
    ASSERT_EQ(second->getFinishingCount(), 1u);
    const QeMatrix4 moved = translation(2.0f);
    send(*second, QE_RN_PFX_TRANSFORM_ALL, &moved, sizeof(moved));
    EXPECT_FLOAT_EQ(b->world.row[3].x, 2.0f) << "found at its new index";

    // Destroying the object kills what it let go of; the next update retires it.
    destroy(second);
    // Reading b is still valid here: a released instance belongs to the manager, not to the object
    // that let it go. After the next update it no longer is.
    EXPECT_FALSE(b->hasLiveParticles());
    EXPECT_EQ(pfx->liveTotal, 0u);
    pfx->update(0.125f);
    EXPECT_EQ(pfx->getFinishingCount(), 0u);
    EXPECT_EQ(pfx->getEffectCount(), 0u);
    destroy(first);
    EXPECT_EQ(pfx->getBlockPool().getBlocksInUse(), 0u);
}

TEST_F(RnParticleObjectTest, ObjectsStillAliveGoWithTheManager)
{
    ASSERT_EQ(loadPack(effectPack()), QE_OK);
    QeRnParticleEffectObject* kept = create(kPack, "burst");
    QeRnParticleEffectObject* finishing = create(kPack, "single");
    ASSERT_NE(kept->getInstance(), nullptr);
    // The two objects cover both states at shutdown: one with a current instance, the other with a
    // released instance that still has a live particle.
    addParticles(*pfx, *finishing->getInstance());
    send(*finishing, QE_RN_PFX_RELEASE);
    EXPECT_EQ(pfx->getEffectFactory().getLiveCount(), 2u);
    // Called by hand so that the check below runs after the manager has gone. The pack is still
    // loaded then, which explains the one reference left.
    shutDownParticles(); // the fixture's pool must then hold nothing of theirs
    EXPECT_EQ(material(100)->refCount, 1u) << "only the pack's own reference is left";
}

class RnParticleBudgetTest : public RnParticleObjectTest {
protected:
    // Static because the constructor calls it before the base class is built, when no member
    // function may be called on the object yet.
    static const QeRnParticleSettings* small()
    {
        // Static storage keeps the returned pointer valid after the call. Setting the same values
        // again on a later call changes nothing.
        static QeRnParticleSettings s;
        s.maxEffects = 2;
        s.maxEmitters = 4;
        s.particleBlockCount = 8;
        return &s;
    }
    RnParticleBudgetTest() : RnParticleObjectTest(small()) {}
};

TEST_F(RnParticleBudgetTest, AnExhaustedEffectOrEmitterBudgetGivesNoInstanceAnd12)
{
    ASSERT_EQ(loadPack(effectPack()), QE_OK);
    QeRnParticleEffectObject* burst = create(kPack, "burst"); // 3 of 4 emitters
    ASSERT_NE(burst->getInstance(), nullptr);
    {
        QeErrnoScope scope;
        QeRnParticleEffectObject* refused = create(kPack, "single");
        // The emitters in use must stay below the limit, not merely reach it, so a limit of 4 lets
        // three be used.
        EXPECT_EQ(refused->getInstance(), nullptr) << "3 + 1 is not below 4";
        EXPECT_EQ(scope.code, QE_ENOMEM);
        // Creating "single" first made its prototype. With no instance to hold it, it was dropped
        // again, leaving the one of "burst".
        EXPECT_EQ(pfx->getResources().getPrototypeCount(), 1u) << "the refused effect's new prototype went";
        destroy(refused);
    }
    // Without emitters this effect passes the emitter check, 3 + 0 being below 4, and fills the
    // second and last effect slot. The next refusal can then only come from the effect budget.
    QeRnParticleEffectObject* none = create(kPack, "nothing");
    ASSERT_NE(none->getInstance(), nullptr);
    {
        QeErrnoScope scope;
        QeRnParticleEffectObject* refused = create(kPack, "nothing");
        EXPECT_EQ(refused->getInstance(), nullptr) << "two effects are the most";
        EXPECT_EQ(scope.code, QE_ENOMEM);
        // "burst" and "nothing" both still have a living instance, so the refusal takes neither
        // prototype away.
        EXPECT_EQ(pfx->getResources().getPrototypeCount(), 2u) << "a shared prototype stays";
        destroy(refused);
    }
    destroy(none);
    destroy(burst);
    EXPECT_EQ(pfx->getEffectCount(), 0u);
    EXPECT_EQ(pfx->getEmittersInUse(), 0u);
}

} // namespace qetest
