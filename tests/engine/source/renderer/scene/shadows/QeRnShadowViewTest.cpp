// Shadow views: interest points, scoring by cone, which light owns a spot map from frame to
// frame, the empty record, fades in fixed steps, and the gather through the light plugin under
// its light limit.
#include "renderer/scene/shadows/QeRnShadowView.h"

#include "renderer/scene/interfaces/QeRnDisplayList.h"
#include "renderer/scene/pipeline/QeRnSceneObjects.h"
#include "renderer/scene/plugins/QeRnLightPlugin.h"
#include "support/QeTestHeap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace qevo;

namespace {

const double kStep = 0.05; // a quarter of the fade-in time

// Zeroing the struct first leaves each field not set below at 0. The cone goes into coneA; the
// tests pass 0.5 for a narrow light and 1.2 for a wide one.
QeRnLightData spotLight(QeVector4 position, QeVector4 direction, float range, float cone)
{
    QeRnLightData light = {};
    light.kind = 2;
    light.flags = 5; // lighting, casts shadows
    light.position = position;
    light.direction = direction;
    light.up = QeVector4{0.0f, 0.0f, -1.0f, 0.0f};
    light.range = range;
    light.coneA = cone;
    return light;
}

class RnShadowViewTest : public ::testing::Test {
protected:
    RnShadowViewTest()
    {
        camera.setPerspective(60.0f, 0.5f, 500.0f, 1.0f);
        camera.updateProjection();
        // Straight down on the fixed points at 5.5 and 10 in front of the camera.
        above = spotLight(QeVector4{0, 10, -8, 1}, QeVector4{0, -1, 0, 0}, 20.0f, 0.5f);
        // Wider, so more of the points count; its mean weight is lower.
        wide = spotLight(QeVector4{0, 40, -30, 1}, QeVector4{0, -1, 0, 0}, 60.0f, 1.2f);
        // Up into the sky: no point in its cone.
        sky = spotLight(QeVector4{0, 2, -10, 1}, QeVector4{0, 1, 0, 0}, 50.0f, 0.5f);
    }

    // The null plugin is enough here because the tests hand their lights straight to select. The
    // points must be built before they are transformed, and scoreLight and select then work on the
    // result. The view keeps using the fixture's camera, so it must not outlive the fixture.
    std::unique_ptr<QeRnShadowView> makeView(uint32_t spotMaps)
    {
        auto view = std::make_unique<QeRnShadowView>(qeRnShadowViewTuning(spotMaps), nullptr, &camera);
        view->buildInterestPoints(1.0f);
        view->transformInterestPoints();
        return view;
    }
    // The third value packs the light's kind and flags as spotLight sets them: 2 | 5 << 8 is
    // 0x502, kind in the low byte and flags in the next. The entry only points at the light, so
    // the light has to outlive it.
    static QeRnLightListEntry entryOf(const QeRnLightData& light) { return QeRnLightListEntry{&light, nullptr, 2u | 5u << 8, 1.0f}; }
    // One call stands for one rendered frame of 0.05 s. A light counts as visible only if its
    // entry is in this frame's list, so leaving it out is how a test takes a light out of view.
    static void frame(QeRnShadowView& view, std::vector<const QeRnLightListEntry*> visible)
    {
        view.select(visible.data(), uint32_t(visible.size()), kStep);
    }
    // The comparison is by address, so it works for the fixture's own light objects and not for
    // copies of them. The empty record points at the view's placeholder light and therefore never
    // matches; null means the light has no map.
    static const QeRnShadowSelection* slotOf(const QeRnShadowView& view, const QeRnLightData& light)
    {
        for (uint32_t i = 0; i < view.getCurrentCount(); ++i)
            if (view.getCurrent()[i]->light == &light)
                return view.getCurrent()[i];
        return nullptr;
    }

    QeRnSceneCamera camera;
    QeRnLightData above, wide, sky;
};

TEST_F(RnShadowViewTest, InterestPointsSpreadOverTheView)
{
    auto view = makeView(1);
    ASSERT_EQ(view->getInterestPointCount(), 5u + 10u + 15u);
    const QeRnShadowInterestPoint* points = view->getViewPoints();
    EXPECT_EQ(points[0].position.z, -5.5f);
    EXPECT_EQ(points[0].weight, 5.5f);
    EXPECT_EQ(points[4].weight, 0.2f);
    // The camera's field of view is 60 degrees, so half of it is 30: 30 * tan(30°) is about 17.3,
    // doubled here to about 34.6. The bound is looser than the view's true half height at that
    // distance.
    const float halfHeight30 = 30.0f * std::tan(30.0f * 3.14159265f / 180.0f) * 2.0f;
    for (uint32_t i = 5; i < 15; ++i) {
        EXPECT_EQ(points[i].weight, 1.0f);
        EXPECT_LE(std::fabs(points[i].position.y), halfHeight30);
        // The points of this group may lie up to 5.5 either side of z = -30, so between -35.5 and
        // -24.5.
        EXPECT_LE(std::fabs(points[i].position.z + 30.0f), 5.5f);
    }
    EXPECT_LE(points[5].position.x, 0.0f) << "the first sign pattern is (-, -, -)";
    // The generator is seeded the same way every time.
    auto again = makeView(1);
    // Exact equality is meant: equal seeds and equal steps must give the same floats, and a
    // tolerance would hide a generator that carries state from one view to the next.
    for (uint32_t i = 0; i < 30; ++i) {
        EXPECT_EQ(again->getViewPoints()[i].position.x, points[i].position.x) << i;
        EXPECT_EQ(again->getViewPoints()[i].position.z, points[i].position.z) << i;
    }
}

TEST_F(RnShadowViewTest, LightWithoutInterestPointsInItsConeNeverGetsAMap)
{
    auto view = makeView(1);
    EXPECT_EQ(view->scoreLight(sky), 0.0f);
    EXPECT_GT(view->scoreLight(above), 0.0f);
    const QeRnLightListEntry e = entryOf(sky);
    // Ten frames are 0.5 s, more than twice the fade-in time, so a map given late would be caught
    // too. The count stays at 1 because a slot without a light is filled with the empty record
    // instead of being dropped.
    for (int i = 0; i < 10; ++i) {
        frame(*view, {&e});
        EXPECT_EQ(slotOf(*view, sky), nullptr);
        ASSERT_EQ(view->getCurrentCount(), 1u);
        EXPECT_EQ(view->getCurrent()[0], view->getEmptyRecord());
    }
}

TEST_F(RnShadowViewTest, UnusedSlotHoldsTheEmptyRecordWhichNeverJoinsTheFreeList)
{
    auto view = makeView(2);
    const QeRnLightListEntry e = entryOf(above);
    for (int i = 0; i < 6; ++i)
        frame(*view, {&e});
    ASSERT_EQ(view->getCurrentCount(), 2u);
    const QeRnShadowSelection* empty = view->getEmptyRecord();
    EXPECT_EQ(view->getCurrent()[1], empty);
    EXPECT_EQ(empty->light, &view->getPlaceholderLight());
    EXPECT_EQ(view->getPlaceholderLight().kind, 2);
    EXPECT_EQ(view->getCurrent()[0]->light, &above);
    EXPECT_EQ(view->getCurrent()[0]->slot, 0);
    // One record in use, the rest free: the empty record is not among them.
    EXPECT_EQ(view->getFreeCount(), QeRnShadowView::MAX_RECORDS - 1);
    // With no light visible the record in use goes back to the free list, which then holds all
    // MAX_RECORDS. Had the empty record been released along with it, the count would be too high.
    for (int i = 0; i < 3; ++i)
        frame(*view, {});
    EXPECT_EQ(view->getFreeCount(), QeRnShadowView::MAX_RECORDS);
    EXPECT_EQ(view->getCurrent()[0], empty);
    EXPECT_EQ(view->getCurrent()[1], empty);
    // The empty record sat in a slot on every one of these frames, yet its fade and hold must not
    // have moved, since it is shared by all unused slots.
    EXPECT_EQ(empty->fade, 0.0);
    EXPECT_EQ(empty->hold, 0.0);
}

TEST_F(RnShadowViewTest, BestLightKeepsItsMapAndAnInvisibleOneLosesItAtOnce)
{
    auto view = makeView(1);
    ASSERT_GT(view->scoreLight(above), view->scoreLight(wide));
    const QeRnLightListEntry a = entryOf(above), b = entryOf(wide);
    for (int i = 0; i < 20; ++i) {
        // The lower-scoring light comes first in the list on purpose: a selection that went by
        // list order would pick it and fail here.
        frame(*view, {&b, &a});
        ASSERT_EQ(view->getCurrentCount(), 1u);
        EXPECT_EQ(view->getCurrent()[0]->light, &above) << "frame " << i;
    }
    EXPECT_EQ(view->getCurrent()[0]->fade, 1.0);
    // The best light leaves the view: the next frame the other one has the map.
    frame(*view, {&b});
    EXPECT_EQ(slotOf(*view, above), nullptr);
    EXPECT_EQ(view->getCurrent()[0]->light, &wide);
    // The old holder's record was freed in the same frame in which the new one was taken, so still
    // just one is in use.
    EXPECT_EQ(view->getFreeCount(), QeRnShadowView::MAX_RECORDS - 1);
}

TEST_F(RnShadowViewTest, NewlySelectedLightReachesFullShadowAfterTheFadeInTime)
{
    auto view = makeView(1);
    const QeRnLightListEntry e = entryOf(above);
    // Each frame adds 0.05 / 0.2 = 0.25 to the fade, and the fifth frame shows that it stops at
    // 1.0.
    const double expected[] = {0.25, 0.5, 0.75, 1.0, 1.0};
    for (double fade : expected) {
        frame(*view, {&e});
        const QeRnShadowSelection* record = slotOf(*view, above);
        ASSERT_NE(record, nullptr);
        EXPECT_DOUBLE_EQ(record->fade, fade);
    }
    // Then its hold runs down.
    EXPECT_NEAR(slotOf(*view, above)->hold, 0.10, 1e-9);
}

TEST_F(RnShadowViewTest, BetterLightFadesTheHolderOutThenTakesOver)
{
    auto view = makeView(1);
    const QeRnLightListEntry a = entryOf(above), b = entryOf(wide);
    // Twelve frames, 0.6 s, bring the holder to full shadow and run its hold down to 0. The hold
    // has to be used up first, or the count of fade-out frames below would include the wait.
    for (int i = 0; i < 12; ++i)
        frame(*view, {&b});
    ASSERT_EQ(view->getCurrent()[0]->light, &wide);
    ASSERT_EQ(view->getCurrent()[0]->hold, 0.0);
    // A better light: the holder fades out over 0.2 s, then the newcomer fades in.
    int frames = 0;
    // The holder goes from 1.0 to 0.75, 0.5 and 0.25, and the fourth frame brings it to 0. That
    // same frame already gives the map to the newcomer with its first step, 0.25. The limit of 20
    // ends the loop if the light is never replaced.
    while (view->getCurrent()[0]->light == &wide && frames < 20) {
        frame(*view, {&b, &a});
        ++frames;
    }
    EXPECT_EQ(frames, 4);
    EXPECT_EQ(view->getCurrent()[0]->light, &above);
    EXPECT_DOUBLE_EQ(view->getCurrent()[0]->fade, 0.25);
}

TEST_F(RnShadowViewTest, CursorWalksTheCurrentListAndWraps)
{
    auto view = makeView(2);
    const QeRnLightListEntry e = entryOf(above);
    frame(*view, {&e});
    // The cursor is put at the start before reading. With two slots, the third read comes back to
    // the first record.
    view->rewind();
    EXPECT_EQ(view->nextRecord()->light, &above);
    EXPECT_EQ(view->nextRecord(), view->getEmptyRecord());
    EXPECT_EQ(view->nextRecord()->light, &above);
}

// The gather runs through the light plugin, whose light limit bounds what a view collects.
class RnShadowViewGatherTest : public RnShadowViewTest {
protected:
    // The plugin's objects need a host while they live, so it is installed before the test body
    // and taken away after it, while the fixture's heap and host still exist.
    void SetUp() override { qeRnSetPluginHost(&host); }
    void TearDown() override { qeRnSetPluginHost(nullptr); }

    // A spot light of the plugin above the fixed interest points, casting shadows.
    QeRnObject* addSpot(QeRnLightPlugin& plugin)
    {
        const uint32_t desc[6] = {0, 2, 0, 0, 0, 0};
        QeRnObject* light = plugin.createObject(desc);
        // The payload carries the same light as the fixture's `above`: vectors at bytes 0, 16 and
        // 32, cone at 64, range at 76 and the two switches at 80 and 81. Bytes not written stay 0.
        std::vector<uint8_t> b(96, 0);
        const QeVector4 position = {0, 10, -8, 1}, direction = {0, -1, 0, 0}, up = {0, 0, -1, 0};
        const float cone = 0.5f, range = 20.0f;
        memcpy(&b[0], &position, 16);
        memcpy(&b[16], &direction, 16);
        memcpy(&b[32], &up, 16);
        memcpy(&b[64], &cone, 4);
        memcpy(&b[76], &range, 4);
        b[80] = 1; // lighting
        b[81] = 1; // casts shadows
        // The size given is 16 more than the payload: 16 + 96 = 112.
        const QeRnCommandRecord record = {6, uint32_t(16 + b.size()), nullptr};
        light->handleCommand(record, b.data());
        return light;
    }
    uint32_t selectedAfterRun(uint32_t lightLimit)
    {
        QeRnLightPlugin plugin(nullptr, nullptr, lightLimit, 0);
        QeRnObject* light = addSpot(plugin);
        plugin.beginFrame(1, 1);
        // The view is declared after the plugin it gathers from, so it is destroyed first. Its
        // result is read before the light object is destroyed, because a selected record points
        // into the plugin's light.
        QeRnShadowView view(qeRnShadowViewTuning(1), &plugin, &camera);
        view.buildInterestPoints(1.0f);
        view.setViewKey(0);
        view.run(kStep);
        EXPECT_FALSE(view.isGatherRequested());
        const uint32_t selected = view.getCurrent()[0] != view.getEmptyRecord() ? 1u : 0u;
        plugin.destroyObject(light);
        return selected;
    }

    // The heap must stay declared before the host, which is built from it; members are constructed
    // in this order and destroyed in reverse.
    qetest::QeTestHeap heap{"shadow views", 4u << 20};
    QeRnPluginHost host{heap, nullptr, nullptr};
};

TEST_F(RnShadowViewGatherTest, LightLimitDecidesWhetherSpotShadowsAreSelected)
{
    EXPECT_EQ(selectedAfterRun(0), 0u) << "the default limits gather no light";
    EXPECT_EQ(selectedAfterRun(16), 1u) << "with the light-limit setting on";
}

} // namespace
