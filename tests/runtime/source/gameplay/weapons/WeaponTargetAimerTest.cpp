// The aim markers: made hidden, shown and parked, laid along the ground ahead of the kart up to a
// surface that takes no markers, facing the camera.
#include "gameplay/weapons/WeaponTargetAimer.h"

#include "base/core/hashing/QeMd5.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "gameplay/weapons/WeaponKartAimers.h"
#include "kart/component/KartEffectModels.h"
#include "runtime/source/gameplay/weapons/WeaponModelObjects.h"
#include "runtime/source/gameplay/weapons/projectiles/ProjectileTestScene.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <cmath>
#include <vector>

using namespace game;
using qevo::QeMatrix4;
using qevo::QeVector4;

namespace {

struct FakeMarker {
    bool visible = false;
    bool despawned = false;
    QeMatrix4 transform;
};

// Flat ground at y = 0 that takes markers up to z = noMarkersFrom; nothing beyond x = gapFrom.
struct FakeMarkerWorld : AimMarkerWorld {
    AimMarker spawnMarker() override
    {
        if (spawned++ == failSpawn)
            return nullptr;
        made.push_back(new FakeMarker());
        return made.back();
    }
    void despawnMarker(AimMarker marker) override { static_cast<FakeMarker*>(marker)->despawned = true; }
    void setMarkerVisible(AimMarker marker, bool visible) override { static_cast<FakeMarker*>(marker)->visible = visible; }
    void placeMarker(AimMarker marker, const QeMatrix4& transform) override
    {
        static_cast<FakeMarker*>(marker)->transform = transform;
    }
    bool castGround(const QeVector4& start, const QeVector4& end, QeVector4* point, QeVector4* normal,
                    bool* takesMarkers) const override
    {
        if (start.y < 0.0f || end.y > 0.0f || start.z >= gapFrom)
            return false;
        const float t = start.y / (start.y - end.y);
        *point = QeVector4{start.x + (end.x - start.x) * t, 0.0f, start.z + (end.z - start.z) * t, 1.0f};
        *normal = QeVector4{0.0f, 1.0f, 0.0f, 0.0f};
        *takesMarkers = point->z < noMarkersFrom;
        return true;
    }
    ~FakeMarkerWorld() override
    {
        for (FakeMarker* m : made)
            delete m;
    }
    std::vector<FakeMarker*> made;
    int spawned = 0;
    int failSpawn = -1;
    float noMarkersFrom = 1e9f;
    float gapFrom = 1e9f;
};

AimAssistTuning aimTuning(uint32_t count)
{
    AimAssistTuning tuning;
    tuning.nodeCount = count;
    tuning.nodeSpacing = 3.0f;
    tuning.groundDistance = 0.2f;
    tuning.nodeScale = 0.5f;
    tuning.contactSize = 4.0f;
    tuning.firstNodeOffset = 4.0f;
    return tuning;
}

QeMatrix4 kartAtOrigin()
{
    QeMatrix4 kart;
    kart.row[0] = QeVector4{1, 0, 0, 0};
    kart.row[1] = QeVector4{0, 1, 0, 0};
    kart.row[2] = QeVector4{0, 0, 1, 0};
    kart.row[3] = QeVector4{0, 0.5f, 0, 1};
    return kart;
}

} // namespace

// Zero markers: show sets the flag and shows nothing; destroying an aimer without markers only
// clears its fields.
TEST(WeaponTargetAimer, NoMarkersAndDestroyWithoutMarkers)
{
    FakeMarkerWorld world;
    WeaponTargetAimer aimer;
    aimer.init(&world);
    const QeMatrix4 kart = kartAtOrigin();
    aimer.attachWithTuning(&kart, aimTuning(0));
    aimer.show();
    aimer.update();
    EXPECT_EQ(aimer.shown, 1);
    EXPECT_TRUE(world.made.empty());
    const QeVector4 camera = {0, 5, -5, 1};
    aimer.setCamera(&camera);
    aimer.destroyMarkers();
    EXPECT_EQ(aimer.kart, nullptr);
    EXPECT_EQ(aimer.hasCamera, 0);
    EXPECT_EQ(aimer.markerCount, 0u);
}

// Markers start hidden; hideFrom(0) hides them all and parks them at 5.0e37, where they stay
// until laid out again.
TEST(WeaponTargetAimer, HideFromParksEveryMarker)
{
    FakeMarkerWorld world;
    WeaponTargetAimer aimer;
    aimer.init(&world);
    const QeMatrix4 kart = kartAtOrigin();
    aimer.attachWithTuning(&kart, aimTuning(4));
    ASSERT_EQ(world.made.size(), 4u);
    aimer.show();
    aimer.update();
    EXPECT_TRUE(world.made[3]->visible);
    EXPECT_NEAR(world.made[0]->transform.row[3].z, 4.0f, 1e-4f);
    aimer.hideFrom(0);
    for (FakeMarker* m : world.made) {
        EXPECT_FALSE(m->visible);
        EXPECT_EQ(m->transform.row[3].x, 5.0e37f);
        EXPECT_EQ(m->transform.row[3].y, 5.0e37f);
        EXPECT_EQ(m->transform.row[3].z, 5.0e37f);
    }
    aimer.destroyMarkers();
    for (FakeMarker* m : world.made)
        EXPECT_TRUE(m->despawned);
}

// Laid out along the ground every nodeSpacing from firstNodeOffset; a ray that misses keeps the
// point (the chain goes on at the same height); a surface that takes no markers ends the chain
// and the rest stay hidden.
TEST(WeaponTargetAimer, LayoutFollowsTheGroundAndStopsAtANonMarkerSurface)
{
    struct Case {
        float noMarkersFrom, gapFrom;
        uint32_t placed;
        float lastY; // height of the last placed marker
    };
    const Case cases[] = {
        {1e9f, 1e9f, 5, 0.2f},   // all on the ground
        {1e9f, 12.0f, 5, 0.2f},  // misses from z = 12: the height stays
        {11.0f, 1e9f, 3, 0.2f},  // the marker at 13 m finds a surface without markers
    };
    for (const Case& c : cases) {
        FakeMarkerWorld world;
        world.noMarkersFrom = c.noMarkersFrom;
        world.gapFrom = c.gapFrom;
        WeaponTargetAimer aimer;
        aimer.init(&world);
        const QeMatrix4 kart = kartAtOrigin();
        aimer.attachWithTuning(&kart, aimTuning(5));
        aimer.show();
        aimer.update();
        EXPECT_EQ(aimer.placedCount, c.placed) << c.noMarkersFrom << " " << c.gapFrom;
        for (uint32_t i = 0; i < 5; ++i) {
            const QeVector4& at = world.made[i]->transform.row[3];
            if (i < c.placed) {
                EXPECT_NEAR(at.z, 4.0f + 3.0f * float(i), 1e-3f);
                EXPECT_NEAR(at.y, c.lastY, 1e-3f);
                EXPECT_TRUE(world.made[i]->visible);
            } else {
                EXPECT_FALSE(world.made[i]->visible);
                EXPECT_EQ(at.z, 5.0e37f);
            }
        }
    }
}

// A marker that failed to spawn is skipped; the others are laid out. A camera straight above a
// marker still gives it a full set of axes.
TEST(WeaponTargetAimer, FailedSpawnSkippedAndOverheadCameraHasAxes)
{
    FakeMarkerWorld world;
    world.failSpawn = 1;
    WeaponTargetAimer aimer;
    aimer.init(&world);
    const QeMatrix4 kart = kartAtOrigin();
    aimer.attachWithTuning(&kart, aimTuning(3));
    ASSERT_EQ(aimer.markers[1], nullptr);
    const QeVector4 overhead = {0.0f, 30.0f, 4.0f, 1.0f}; // straight above the first marker
    aimer.setCamera(&overhead);
    aimer.show();
    aimer.update();
    EXPECT_EQ(aimer.placedCount, 3u);
    const QeMatrix4& first = world.made[0]->transform;
    for (uint32_t r = 0; r < 3; ++r) {
        const float length = std::sqrt(first.row[r].x * first.row[r].x + first.row[r].y * first.row[r].y +
                                       first.row[r].z * first.row[r].z);
        EXPECT_NEAR(length, 0.5f, 1e-3f) << "row " << r;
    }
    EXPECT_NEAR(first.row[2].y, 0.5f, 1e-3f) << "faces the camera above";
    EXPECT_NEAR(world.made[1]->transform.row[3].z, 10.0f, 1e-3f) << "the third marker";
    aimer.hide();
    EXPECT_EQ(aimer.shown, 0);
}

// In aim mode 1 the aimer shows no markers: each is hidden and parked, and laid out again once
// the mode goes back to 0.
TEST(WeaponTargetAimer, AimModeOneHidesEveryMarker)
{
    FakeMarkerWorld world;
    WeaponTargetAimer aimer;
    aimer.init(&world);
    const QeMatrix4 kart = kartAtOrigin();
    uint8_t mode = 0;
    aimer.attachWithTuning(&kart, aimTuning(3));
    aimer.aimMode = &mode;
    aimer.show();
    aimer.update();
    EXPECT_EQ(aimer.placedCount, 3u);
    mode = 1;
    aimer.update();
    EXPECT_EQ(aimer.placedCount, 0u);
    for (const FakeMarker* marker : world.made) {
        EXPECT_FALSE(marker->visible);
        EXPECT_EQ(marker->transform.row[3].x, 5.0e37f);
    }
    mode = 0;
    aimer.show();
    aimer.update();
    EXPECT_EQ(aimer.placedCount, 3u);
    EXPECT_NEAR(world.made[2]->transform.row[3].z, 10.0f, 1e-3f);
}

// Each kart gets its own aimer the first time its aim handling shows it: its markers are made
// then, shown and laid ahead of that kart, hidden again on release. Twelve karts at most; the
// thirteenth gets none. Destroying them all despawns every marker, and the next use attaches
// again.
TEST(WeaponKartAimers, EachKartGetsItsAimerOnFirstUse)
{
    FakeMarkerWorld world;
    const AimAssistTuning values = aimTuning(4);
    WeaponKartAimers aimers(world, values);
    Kart karts[Kart::kMaxKarts + 1];
    for (uint32_t i = 0; i <= Kart::kMaxKarts; ++i) {
        karts[i].kartTransform = kartAtOrigin();
        karts[i].kartTransform.row[3].x = 20.0f * float(i);
    }
    EXPECT_EQ(aimers.findAimer(karts[0]), nullptr);
    aimers.update(karts[0]);
    ASSERT_NE(aimers.findAimer(karts[0]), nullptr);
    EXPECT_EQ(world.made.size(), 4u) << "attached (hidden) at its first frame";
    EXPECT_EQ(aimers.findAimer(karts[0])->placedCount, 0u) << "nothing laid out while hidden";

    aimers.setShown(karts[3], true);
    aimers.update(karts[3]);
    const WeaponTargetAimer* third = aimers.findAimer(karts[3]);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->placedCount, 4u);
    for (uint32_t i = 4; i < 8; ++i) {
        EXPECT_TRUE(world.made[i]->visible);
        EXPECT_NEAR(world.made[i]->transform.row[3].x, 60.0f, 1e-3f) << "ahead of its own kart";
        EXPECT_NEAR(world.made[i]->transform.row[3].z, 4.0f + 3.0f * float(i - 4), 1e-3f);
    }
    aimers.setShown(karts[3], false);
    for (uint32_t i = 4; i < 8; ++i) {
        EXPECT_FALSE(world.made[i]->visible);
        EXPECT_EQ(world.made[i]->transform.row[3].z, 5.0e37f);
    }

    for (uint32_t i = 0; i < Kart::kMaxKarts; ++i)
        EXPECT_NE(aimers.aimerOf(karts[i]), nullptr) << i;
    EXPECT_EQ(aimers.aimerOf(karts[Kart::kMaxKarts]), nullptr) << "every aimer is taken";
    aimers.setShown(karts[Kart::kMaxKarts], true); // nothing to show, nothing fails
    EXPECT_EQ(world.made.size(), 4u * Kart::kMaxKarts);

    aimers.destroyAll();
    for (const FakeMarker* marker : world.made)
        EXPECT_TRUE(marker->despawned);
    EXPECT_EQ(aimers.findAimer(karts[3]), nullptr);
    EXPECT_NE(aimers.aimerOf(karts[Kart::kMaxKarts]), nullptr) << "slots free again";
}

// The race's markers: "RenderModel" objects of the ricochet bubble model from the game's model
// spawner, placed through their world object; the ground is the projectiles' static geometry,
// where only driveable ground takes a marker. Without a spawner nothing is made.
TEST(WeaponKartAimers, RaceMarkersComeFromTheModelSpawnerAndLieOnDriveableGround)
{
    RaceAimMarkerWorld markers;
    EXPECT_EQ(markers.spawnMarker(), nullptr) << "no spawner";
    weapontest::ModelObjects spawner;
    projectiletest::TestScene scene;
    scene.planes.push_back(projectiletest::Plane{projectiletest::point(0, 0, 0), projectiletest::direction(0, 1, 0),
                                                 true, true});
    scene.planes.push_back(projectiletest::Plane{projectiletest::point(0, 0, 20), projectiletest::direction(0, 0, -1),
                                                 false, true});
    markers.bind(&spawner, &scene);
    AimMarker marker = markers.spawnMarker();
    ASSERT_NE(marker, nullptr);
    ASSERT_EQ(spawner.templates.size(), 1u);
    EXPECT_EQ(spawner.templates[0], "RenderModel");
    EXPECT_EQ(spawner.uris[0], qevo::hashStringMd5(RaceAimMarkerWorld::kMarkerModel));
    QeMatrix4 at = kartAtOrigin();
    at.row[3] = QeVector4{1.0f, 2.0f, 3.0f, 1.0f};
    markers.placeMarker(marker, at);
    EXPECT_EQ(spawner.made[0]->root.worldMatrix[12], 1.0f);
    EXPECT_EQ(spawner.made[0]->root.worldMatrix[14], 3.0f);
    markers.setMarkerVisible(marker, true); // no model component: nothing to show, nothing fails

    QeVector4 point, normal;
    bool takes = false;
    ASSERT_TRUE(markers.castGround(QeVector4{0, 2, 5, 1}, QeVector4{0, -2, 5, 1}, &point, &normal, &takes));
    EXPECT_NEAR(point.y, 0.0f, 1e-4f);
    EXPECT_TRUE(takes);
    ASSERT_TRUE(markers.castGround(QeVector4{0, 1, 18, 1}, QeVector4{0, 1, 22, 1}, &point, &normal, &takes));
    EXPECT_FALSE(takes) << "the wall is not driveable";
    EXPECT_FALSE(markers.castGround(QeVector4{0, 5, 5, 1}, QeVector4{0, 3, 5, 1}, &point, &normal, &takes));

    EXPECT_EQ(markers.countSpawned(), 1u);
    markers.despawnMarker(marker);
    EXPECT_EQ(markers.countSpawned(), 0u);
    ASSERT_EQ(spawner.despawned.size(), 1u);
    EXPECT_EQ(spawner.despawned[0], spawner.made[0]->record.get());
}
