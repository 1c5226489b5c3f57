// The projectiles' contact hooks: which contacts they consume and which outcomes they queue,
// decided on records as the island build hands them over and in a stepped world, where the
// outcomes wait until the step is done.
#include "gameplay/weapons/WeaponContactHooks.h"

#include "engine/source/physics/world/collision/QePhysicsBodyWorld.h"
#include "physics/world/collision/QePhysicsContact.h"
#include "physics/world/solver/QePhysicsConstraint.h"
#include "physics/world/world/QePhysicsDynamicsWorld.h"
#include "physics/world/world/QePhysicsMaterial.h"
#include "runtime/source/gameplay/weapons/WeaponTestRig.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"
#include "support/QeTestXmlDocument.h"
#include "track_data/TrackSurfaceProperties.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace qevo;
using namespace game;
using weapontest::WeaponObject;

namespace {

using Energy = weapontest::Counting<EnergyProjectilePowerupComponent>;
using Homing = weapontest::Counting<HomingProjectilePowerupComponent>;
using Ricochet = weapontest::Counting<RicochetProjectilePowerupComponent>;
using Plain = weapontest::TestWeapon;

// Builds a default material that differs from others by its four-letter code, which is what the
// contact hooks go by. Contact records keep pointers to materials, so the returned value must be
// held in a local that outlives the record.
QePhysicsMaterial materialOf(const char* code)
{
    QePhysicsMaterial m;
    m.setDefaults();
    m.callbackSlot = 0;
    m.code = qePhysicsReadMaterialCode(code);
    return m;
}

// A geometry per weapon object, its object as user data, as weapons make them.
struct HookScene {
    // Pending outcomes live outside the scene and refer to its weapons, so they are dropped first.
    // The geometries go next, while the world and the weapons they point to still exist; the
    // members are destroyed after this body.
    ~HookScene()
    {
        clearWeaponContactOutcomes();
        for (QePhysicsGeom* g : geoms)
            world->destroyObject(g);
    }
    template <class Weapon>
    WeaponObject<Weapon>& add(uint32_t kind, uint32_t peer = 0)
    {
        auto object = std::make_unique<WeaponObject<Weapon>>(kind);
        // The owner is set before the weapon starts, so it is active under the right peer from the
        // beginning.
        object->weapon.ownerPeer = peer;
        object->weapon.start();
        QePhysicsBoxDesc desc;
        // The user data is the hook's way from a geometry back to the weapon's object.
        desc.geom.userData = &object->root;
        geoms.push_back(world->createBox(desc));
        WeaponObject<Weapon>& ref = *object;
        // Converting to shared_ptr<void> keeps the deleter of the real type, so weapons of
        // different classes can share one vector. The object stays at its heap address, which
        // keeps the reference taken above valid.
        owned.push_back(std::shared_ptr<WeaponObject<Weapon>>(std::move(object)));
        geometryOf[&ref.weapon] = geoms.back();
        return ref;
    }
    // A box without user data, standing for something that is not a weapon.
    QePhysicsGeom* plainBox()
    {
        geoms.push_back(world->createBox(QePhysicsBoxDesc()));
        return geoms.back();
    }
    // A record for (first, second) with their material codes, as the island build passes it.
    QePhysicsContact contact(QePhysicsGeom* a, QePhysicsMaterial& ma, QePhysicsGeom* b, QePhysicsMaterial& mb)
    {
        QePhysicsContact c{};
        // The record is cleared before its fields are filled in, since clearing afterwards would
        // wipe them. It starts out not ignored, which lets the tests see whether a hook consumed
        // it.
        c.clear(true);
        c.flags = QE_PHYSICS_CONTACT_IS_CONTACT;
        c.geomA = a->geometry;
        c.geomB = b->geometry;
        c.materialA = &ma;
        c.materialB = &mb;
        return c;
    }

    // Declared first and so destroyed last, after the weapons and the lists that refer to its
    // geometries.
    qetest::BodyWorld world;
    std::vector<QePhysicsGeom*> geoms;
    std::vector<std::shared_ptr<void>> owned;
    std::map<const WeaponPowerupComponent*, QePhysicsGeom*> geometryOf;
};

} // namespace

TEST(WeaponContactHooks, TwoEnergyProjectilesOfOneMachineDieAfterOneReport)
{
    HookScene s;
    QePhysicsMaterial ener = materialOf("ENER");
    auto& a = s.add<Energy>(kWeaponEnergyProjectile);
    auto& b = s.add<Energy>(kWeaponEnergyProjectile);
    // Both materials carry the energy hook, and the pair touches at two points.
    for (int point = 0; point < 2; ++point) {
        // A new record per point and two hook calls per record give four calls for one collision.
        // The first queues the outcome; the other three find both weapons dying and add nothing.
        QePhysicsContact c = s.contact(s.geometryOf[&a.weapon], ener, s.geometryOf[&b.weapon], ener);
        energyProjectileContactHook(&c);
        energyProjectileContactHook(&c);
        EXPECT_TRUE(c.isIgnored()) << "later points find both dying: consumed, nothing more";
    }
    EXPECT_TRUE(a.weapon.isActive() && b.weapon.isActive()) << "nothing happens inside the step";
    EXPECT_EQ(pendingWeaponContactOutcomes(), 1u);
    EXPECT_EQ(applyWeaponContactOutcomes(), 1u);
    EXPECT_FALSE(a.weapon.isActive() || b.weapon.isActive());
    // The sum is checked because the rule is one report per collision; which of the two makes it
    // is left open.
    EXPECT_EQ(a.weapon.log.reported.size() + b.weapon.log.reported.size(), 1u);
    EXPECT_EQ(a.weapon.log.kills + b.weapon.log.kills, 2u);
}

TEST(WeaponContactHooks, ProjectileRulesByTheOthersCode)
{
    // The order of these values matters: they index both selfCodes and the hooks array below.
    enum Hook { EnergyHook, HomingHook, RicochetHook };
    enum Reporter { None, Self, Other };
    struct Case {
        const char* name;
        Hook hook;
        bool selfFirst;
        const char* otherCode;
        uint32_t selfPeer, otherPeer;
        bool consumed;
        Reporter reporter;
        bool selfDies, otherDies;
    };
    // The peer rows show how one machine's side settles a collision. Energy peer 2 against peer 1
    // is consumed and kills both, while peer 1 against peer 2 is left untouched. A ricochet
    // follows the same order, except that its contact is consumed in either case.
    const Case cases[] = {
        // The energy projectile first meets a trap: found by its own code, the trap reports.
        {"energy first, trap", EnergyHook, true, "TRAP", 0, 0, true, Other, true, true},
        {"energy second, trap", EnergyHook, false, "TRAP", 0, 0, true, Other, true, true},
        {"energy, safety car", EnergyHook, true, "SAFE", 0, 0, true, None, true, false},
        {"energy, homing", EnergyHook, true, "HOME", 0, 0, true, None, false, false},
        {"energy, higher other peer", EnergyHook, true, "ENER", 1, 2, false, None, false, false},
        {"energy, lower other peer", EnergyHook, true, "ENER", 2, 1, true, Self, true, true},
        {"homing, homing", HomingHook, true, "HOME", 0, 0, true, Self, true, true},
        {"homing, energy", HomingHook, true, "ENER", 0, 0, true, Self, true, true},
        {"homing, trap", HomingHook, true, "TRAP", 0, 0, true, Other, true, true},
        {"homing, safety car", HomingHook, true, "SAFE", 0, 0, true, None, true, false},
        {"homing, ricochet", HomingHook, true, "RICO", 0, 0, true, None, false, false},
        {"ricochet, safety car", RicochetHook, true, "SAFE", 0, 0, true, None, true, false},
        {"ricochet, trap", RicochetHook, false, "TRAP", 0, 0, true, Self, true, true},
        {"ricochet, higher ricochet peer", RicochetHook, true, "RICO", 1, 2, true, None, false, false},
        {"ricochet, lower ricochet peer", RicochetHook, true, "RICO", 2, 1, true, Self, true, true},
    };
    for (const Case& c : cases) {
        // A new scene for each row, so that no queued outcome or dead weapon carries over to the
        // next.
        HookScene s;
        const char* const selfCodes[] = {"ENER", "HOME", "RICO"};
        QePhysicsMaterial selfMaterial = materialOf(selfCodes[c.hook]);
        QePhysicsMaterial otherMaterial = materialOf(c.otherCode);
        WeaponPowerupComponent* self = nullptr;
        if (c.hook == EnergyHook)
            self = &s.add<Energy>(kWeaponEnergyProjectile, c.selfPeer).weapon;
        else if (c.hook == HomingHook)
            self = &s.add<Homing>(kWeaponHomingProjectile, c.selfPeer).weapon;
        else
            self = &s.add<Ricochet>(kWeaponRicochetProjectile, c.selfPeer).weapon;
        WeaponPowerupComponent* other = nullptr;
        // Only "RICO" gets a real ricochet. The others are plain weapons of the bubble trap kind
        // even under "ENER" or "HOME", so those results follow from the material code and not from
        // the other weapon's class.
        if (std::string(c.otherCode) == "RICO")
            other = &s.add<Ricochet>(kWeaponRicochetProjectile, c.otherPeer).weapon;
        else
            other = &s.add<Plain>(kWeaponBubbleTrap, c.otherPeer).weapon;
        // Puts the projectile on either side of the record, as the physics gives no fixed order;
        // the hook has to find its own weapon in both.
        QePhysicsContact contact =
            c.selfFirst ? s.contact(s.geometryOf[self], selfMaterial, s.geometryOf[other], otherMaterial)
                        : s.contact(s.geometryOf[other], otherMaterial, s.geometryOf[self], selfMaterial);
        void (*hooks[])(QePhysicsContact*) = {&energyProjectileContactHook, &homingProjectileContactHook,
                                              &ricochetProjectileContactHook};
        hooks[c.hook](&contact);
        EXPECT_EQ(contact.isIgnored(), c.consumed) << c.name;
        // Carries out what the hook queued. The kills and reports checked below do not show up
        // before this call.
        applyWeaponContactOutcomes();
        // Each Counting class has a log of its own and the base pointer cannot reach it, so the
        // type info selects the cast. Anything that is not one of the three projectiles was
        // created as Plain.
        const auto logOf = [](WeaponPowerupComponent* w) -> const weapontest::WeaponLog& {
            if (w->getTypeInfo() == &EnergyProjectilePowerupComponent::typeInfo)
                return static_cast<Energy*>(w)->log;
            if (w->getTypeInfo() == &HomingProjectilePowerupComponent::typeInfo)
                return static_cast<Homing*>(w)->log;
            if (w->getTypeInfo() == &RicochetProjectilePowerupComponent::typeInfo)
                return static_cast<Ricochet*>(w)->log;
            return static_cast<Plain*>(w)->log;
        };
        // Exact counts on both sides catch a report made by the wrong weapon as well as one made
        // twice.
        EXPECT_EQ(logOf(self).reported.size(), c.reporter == Self ? 1u : 0u) << c.name;
        EXPECT_EQ(logOf(other).reported.size(), c.reporter == Other ? 1u : 0u) << c.name;
        EXPECT_EQ(!self->isActive(), c.selfDies) << c.name;
        EXPECT_EQ(!other->isActive(), c.otherDies) << c.name;
    }
}

TEST(WeaponContactHooks, ARicochetOnlyConsumesContactsWithOtherObjects)
{
    HookScene s;
    QePhysicsMaterial rico = materialOf("RICO");
    QePhysicsMaterial kart = materialOf("KART");
    auto& ricochet = s.add<Ricochet>(kWeaponRicochetProjectile);
    QePhysicsGeom* kartBox = s.plainBox();
    // Tried in both orders. The ricochet takes the contact away from the solver but queues
    // nothing, so it stays alive after touching the kart box.
    for (bool ricochetFirst : {true, false}) {
        QePhysicsContact c = ricochetFirst ? s.contact(s.geometryOf[&ricochet.weapon], rico, kartBox, kart)
                                           : s.contact(kartBox, kart, s.geometryOf[&ricochet.weapon], rico);
        ricochetProjectileContactHook(&c);
        EXPECT_TRUE(c.isIgnored());
    }
    EXPECT_EQ(pendingWeaponContactOutcomes(), 0u);
    EXPECT_TRUE(ricochet.weapon.isActive());
}

TEST(WeaponContactHooks, TwoRicochetsOfOneKartSpareEachOtherWhileImmune)
{
    HookScene s;
    QePhysicsMaterial rico = materialOf("RICO");
    auto& a = s.add<Ricochet>(kWeaponRicochetProjectile);
    auto& b = s.add<Ricochet>(kWeaponRicochetProjectile);
    // The address just has to be the same for both weapons and is never dereferenced, so no real
    // kart is needed.
    Kart* kart = reinterpret_cast<Kart*>(&s); // only compared
    PowerupUseRequest use;
    use.user = kart;
    a.weapon.setUseRequest(use);
    b.weapon.setUseRequest(use);
    // Both ricochets have the same user and time left on their immunity, so the contact is
    // consumed without an outcome.
    a.weapon.immuneTime = 0.5f;
    b.weapon.immuneTime = 0.5f;
    QePhysicsContact c = s.contact(s.geometryOf[&a.weapon], rico, s.geometryOf[&b.weapon], rico);
    ricochetProjectileContactHook(&c);
    EXPECT_TRUE(c.isIgnored());
    EXPECT_EQ(pendingWeaponContactOutcomes(), 0u);
    // Ends the immunity of one of the two while the other keeps its 0.5 s. The same contact now
    // kills both, so sparing needs both to be immune.
    b.weapon.immuneTime = 0.0f;
    ricochetProjectileContactHook(&c);
    EXPECT_EQ(applyWeaponContactOutcomes(), 1u);
    EXPECT_FALSE(a.weapon.isActive() || b.weapon.isActive());
}

TEST(WeaponContactHooks, OutcomesOfASteppedWorldWaitForTheStepsEnd)
{
    qetest::BodyWorld w;
    qetest::QeTestPool pool;
    QePhysicsMaterialList materials(w->getCore()->materials, &pool, 4);
    static const TrackSurfaceContactHook hooks[] = {{"ENER", &energyProjectileContactHook},
                                                    {"HOME", &homingProjectileContactHook},
                                                    {"RICO", &ricochetProjectileContactHook}};
    // The hooks are registered by material code before the materials are read from the file. From
    // then on the step calls them itself, not the test.
    ASSERT_TRUE(registerTrackSurfaceData(&materials, hooks, 3));
    qetest::QeTestXmlDocument doc(qetest::readFile(qetest::sourceDir() + "/data/physics/materials.xml"));
    ASSERT_EQ(materials.read(doc.document), QE_OK);

    WeaponObject<Energy> first(kWeaponEnergyProjectile), second(kWeaponEnergyProjectile);
    QePhysicsBody* bodies[2] = {};
    WeaponObject<Energy>* objects[2] = {&first, &second};
    for (int i = 0; i < 2; ++i) {
        objects[i]->weapon.start();
        QePhysicsSphereDesc sphere;
        sphere.radius = 0.5f;
        sphere.geom.materialCode = qePhysicsReadMaterialCode("ENER");
        sphere.geom.userData = &objects[i]->root;
        // Makes the 1.0 below a mass rather than a density, so it does not depend on the sphere's
        // volume.
        sphere.geom.massIsDensity = 0;
        sphere.geom.massOrDensity = 1.0f;
        QePhysicsBodyDesc desc;
        desc.geometries[0] = w->createSphere(sphere);
        desc.geometryCount = 1;
        desc.gravityFactor = 0.0f;
        // The centres are 0.8 apart and the radii add up to 1.0, so the spheres overlap by 0.2 and
        // touch in the first step. With gravity switched off, nothing else moves them.
        desc.worldMatrix = qetest::translation(i == 0 ? 0.0f : 0.8f, 5.0f, 0.0f);
        desc.useWorldMatrix = 1;
        bodies[i] = w->createRigidBody(desc);
        ASSERT_NE(bodies[i], nullptr);
    }
    w->stepFrame(1.0f / 60.0f);
    // One outcome for the pair, although the material of each sphere carries the hook.
    EXPECT_EQ(pendingWeaponContactOutcomes(), 1u);
    EXPECT_TRUE(first.weapon.isActive() && second.weapon.isActive()) << "killed only once the step is done";
    // The hook marks both weapons during the step, which is how later calls recognise them as
    // dying while they are still active.
    EXPECT_TRUE(first.weapon.isKillQueued() && second.weapon.isKillQueued());
    EXPECT_EQ(applyWeaponContactOutcomes(), 1u);
    EXPECT_FALSE(first.weapon.isActive() || second.weapon.isActive());
    EXPECT_EQ(first.weapon.log.reported.size() + second.weapon.log.reported.size(), 1u);
    // The bodies' geometries point to the local weapon objects, so they are destroyed before those
    // go out of scope, and the surface data is unregistered after them.
    for (QePhysicsBody* b : bodies)
        w->destroyObject(b);
    unregisterTrackSurfaceData();
}
