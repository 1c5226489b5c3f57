// The aim markers: made hidden, shown and parked, laid along the ground ahead of the kart up to a
// surface that takes no markers, facing the camera.
#include "gameplay/weapons/WeaponTargetAimer.h"

#include <gtest/gtest.h>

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
