// Ribbons on the CPU: the point ring, instances against templates of a game-value database, the
// renderer's template handling and test mode, and the draw records an instance writes.
#include "kart/ribbons/RibbonEffect.h"
#include "kart/ribbons/RibbonInstance.h"
#include "kart/ribbons/RibbonMesh.h"
#include "kart/ribbons/RibbonPointRing.h"
#include "kart/ribbons/RibbonRenderer.h"
#include "kart/ribbons/RibbonTemplate.h"
#include "renderer/scene/frame/QeFrameBuffer.h"
#include "renderer/scene/interfaces/QeRnDisplayList.h"
#include "runtime/source/kart/ribbons/RibbonTestValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using ribbontest::placedAt;

namespace {

// Point n lies at x = n and also carries n as its number. Neighbours are therefore 1 apart, so
// lengths can be checked by counting segments, and a point can be recognised wherever the ring has
// put it.
game::RibbonPoint numbered(float n)
{
    return game::RibbonPoint{n, 0.0f, 0.0f, n, 0.0f, 1.0f, 0.0f, 0.0f};
}

// The points a ring uploads, span by span, by their numbers.
std::vector<float> uploadedNumbers(const game::RibbonPointRing& ring)
{
    // A span's start counts slots while its size counts bytes, hence the division. An unused
    // second span has 0 bytes and adds nothing, so the same loop serves rings that wrap and rings
    // that don't.
    std::vector<float> out;
    for (uint32_t s = 0; s < 2; ++s) {
        const game::RibbonSpan& span = ring.getSpan(s);
        for (uint32_t i = 0; i < span.bytes / sizeof(game::RibbonPoint); ++i)
            out.push_back(ring.getSlots()[span.start + i].number);
    }
    return out;
}

// One decoded entry of a draw record. Words that a code doesn't have stay 0, so entries can be
// compared field by field with a table.
struct Entry {
    uint16_t code;
    uint32_t word0, word1; // first two payload words where the code has them
    uint32_t dataBytes;
};

// Walks a record written by ribbonWriteDrawRecord.
std::vector<Entry> walk(const uint8_t* base, uint32_t used)
{
    std::vector<Entry> out;
    uint32_t at = 0;
    while (at < used) {
        Entry e = {};
        std::memcpy(&e.code, base + at, 2);
        uint32_t fixed = 0;
        // Each entry starts with 4 bytes, of which the first two are the code, followed by a fixed
        // part whose size depends on the code. A code not listed counts as having no fixed part.
        switch (e.code) {
        case game::RIBBON_RECORD_SELECT_PASS: fixed = sizeof(void*) + 4; break;
        case game::RIBBON_RECORD_VS_CONSTANTS: fixed = 8; break;
        case game::RIBBON_RECORD_TOPOLOGY: fixed = 4; break;
        case game::RIBBON_RECORD_VERTEX_BUFFER: fixed = 12 + sizeof(void*); break;
        case game::RIBBON_RECORD_DRAW: fixed = 8; break;
        default: fixed = 0; break;
        }
        if (fixed >= 4)
            std::memcpy(&e.word0, base + at + 4, 4);
        if (fixed >= 8 && e.code != game::RIBBON_RECORD_SELECT_PASS)
            std::memcpy(&e.word1, base + at + 8, 4);
        uint32_t end = at + 4 + fixed;
        // The constants start at the next multiple of 16 after the fixed part, and word1 counts
        // registers of 16 bytes. An entry at 16 has its fixed part end at 28, so its data starts
        // at 32 and with one register ends at 48.
        if (e.code == game::RIBBON_RECORD_VS_CONSTANTS) {
            e.dataBytes = e.word1 * 16;
            end = ((end + 15) & ~15u) + e.dataBytes;
        }
        out.push_back(e);
        // The end entry is kept in the result, but nothing after it is read, even if the buffer
        // has more bytes in use.
        if (e.code == game::RIBBON_RECORD_END)
            break;
        at = (end + 3) & ~3u;
    }
    return out;
}

} // namespace

// One slot is set aside for the live head, so 5 slots hold at most 4 points. After pushes 0 to 9
// these are 6, 7, 8 and 9, and index 4 gives the head, which repeats the newest point.
TEST(RibbonPointRing, HoldsAtMostSlotsLessOneWithTheLiveHeadLast)
{
    qetest::QeTestPool pool;
    game::RibbonPointRing ring;
    ASSERT_EQ(ring.initialise(pool, 5), qevo::QE_OK);
    for (int i = 0; i < 10; ++i) {
        ring.push(numbered(float(i)));
        EXPECT_LE(ring.getHeld(), 4u);
    }
    EXPECT_EQ(ring.getHeld(), 4u);
    const float expect[] = {6, 7, 8, 9, 9};
    for (uint32_t i = 0; i <= 4; ++i)
        EXPECT_EQ(ring.at(i).number, expect[i]) << i;
    // Unit steps along x: four segments of 1 held.
    EXPECT_FLOAT_EQ(ring.getTotalLength(), 4.0f);
    // The first point ever pushed is remembered separately; its slot was overwritten long before.
    EXPECT_EQ(ring.getFirstPoint().number, 0.0f);
}

TEST(RibbonPointRing, UploadsOldestToNewestInOneOrTwoSpans)
{
    struct Case {
        int pushes;
        uint32_t spans;
        std::vector<float> numbers;
    };
    // Five slots: after 3 pushes the run starts at slot 0; after 7 it wraps round the array end.
    const Case cases[] = {
        {3, 1, {0, 1, 2, 2}},
        {4, 1, {0, 1, 2, 3, 3}},
        {7, 2, {3, 4, 5, 6, 6}},
    };
    // Joining the spans in order has to give the points from oldest to newest with the head at the
    // end. After 7 pushes the ring holds 3 to 6 and the head repeats 6, which now takes two spans
    // because the run passes the end of the array.
    for (const Case& c : cases) {
        qetest::QeTestPool pool;
        game::RibbonPointRing ring;
        ASSERT_EQ(ring.initialise(pool, 5), qevo::QE_OK);
        for (int i = 0; i < c.pushes; ++i)
            ring.push(numbered(float(i)));
        ring.computeSpans();
        EXPECT_EQ(ring.getSpan(1).bytes != 0 ? 2u : 1u, c.spans) << c.pushes;
        EXPECT_EQ(uploadedNumbers(ring), c.numbers) << c.pushes;
    }
}

// With 8 slots, 12 pushes leave points 5 to 11. Going down to 4 slots keeps three of them, 9 to
// 11, and the head. Growing to 10 slots afterwards can't bring back what was dropped.
TEST(RibbonPointRing, ResizeKeepsTheNewestPointsFromSlotZero)
{
    qetest::QeTestPool pool;
    game::RibbonPointRing ring;
    ASSERT_EQ(ring.initialise(pool, 8), qevo::QE_OK);
    for (int i = 0; i < 12; ++i)
        ring.push(numbered(float(i)));
    ASSERT_EQ(ring.resize(4), qevo::QE_OK);
    EXPECT_EQ(ring.getHeld(), 3u);
    // The spans are read without a call to computeSpans, so resize has to leave them up to date
    // itself.
    EXPECT_EQ(uploadedNumbers(ring), (std::vector<float>{9, 10, 11, 11}));
    EXPECT_FLOAT_EQ(ring.getTotalLength(), 3.0f);
    ASSERT_EQ(ring.resize(10), qevo::QE_OK);
    EXPECT_EQ(uploadedNumbers(ring), (std::vector<float>{9, 10, 11, 11}));
    // Makes the next allocation fail. The resize must then report the error and leave the ring
    // with its 10 slots, not half changed.
    pool.failAfter(0);
    EXPECT_EQ(ring.resize(6), qevo::QE_ENOMEM);
    EXPECT_EQ(ring.getSlotCount(), 10u);
}

// A strip has cp_count x ex_detail = 4 x 2 = 8 pairs, and n pairs in a triangle strip give 2n - 2
// triangles, here 14. A tube uses cy_detail instead: 4 x 3 = 12 pairs have room, but 3 x 3 = 9 are
// written, giving 16 triangles.
TEST(RibbonMesh, StripAndTubeSizes)
{
    game::RibbonShapeValues shape = {};
    shape.cpCount = 4;
    shape.exDetail = 2;
    shape.cyDetail = 3;
    const game::RibbonMeshSize strip = game::ribbonMeshSize(shape, false);
    EXPECT_EQ(strip.pairs, 8u);
    EXPECT_EQ(strip.writtenPairs, 8u);
    EXPECT_EQ(strip.maxTriangles, 14u);
    // A tube writes cp_count - 1 intervals; its range never reaches the unwritten pairs.
    const game::RibbonMeshSize tube = game::ribbonMeshSize(shape, true);
    EXPECT_EQ(tube.pairs, 12u);
    EXPECT_EQ(tube.writtenPairs, 9u);
    EXPECT_EQ(tube.maxTriangles, 16u);
}

using RibbonInstanceTest = ribbontest::RibbonValues;

TEST_F(RibbonInstanceTest, TemplatesLoadAndAreFoundInAnyCase)
{
    game::RibbonRenderer renderer(pool, services);
    // The first update loads the templates from the game values. The tests below all call it once
    // before they make an instance, since no name would be found otherwise.
    renderer.update(1.0f / 60.0f);
    ASSERT_TRUE(renderer.areTemplatesLoaded());
    EXPECT_EQ(renderer.getTemplateCount(), 2u);
    const char* names[] = {"Trail", "trail", "TRAIL", "tUBE"};
    for (const char* name : names)
        EXPECT_NE(renderer.createInstance(name), nullptr) << name;
    EXPECT_EQ(renderer.createInstance("rope"), nullptr);
    EXPECT_EQ(renderer.createInstance(""), nullptr);
    EXPECT_EQ(renderer.getInstanceCount(), 4u);
    // Each instance owns one vertex buffer, so the live count of the services follows the instance
    // count. The names that were not found must not have left a buffer behind.
    EXPECT_EQ(services.live, 4);
    // Always takes the instance at index 0; the list closes up after each removal, so the loop
    // ends with an empty list.
    while (renderer.getInstanceCount() > 0)
        renderer.destroyInstance(renderer.getInstance(0));
    EXPECT_EQ(services.live, 0);
}

TEST_F(RibbonInstanceTest, InstanceListGrowsPastItsFirstCapacity)
{
    game::RibbonRenderer renderer(pool, services);
    renderer.update(1.0f / 60.0f);
    for (uint32_t i = 0; i < game::RibbonRenderer::kInitialInstances + 5; ++i)
        ASSERT_NE(renderer.createInstance("Trail"), nullptr) << i;
    EXPECT_EQ(renderer.getInstanceCount(), game::RibbonRenderer::kInitialInstances + 5);
}

TEST_F(RibbonInstanceTest, MissingMaterialGivesNoInstance)
{
    game::RibbonRenderer renderer(pool, services);
    renderer.update(1.0f / 60.0f);
    // The material name is changed after the templates were loaded and without another update. The
    // creation still fails, so the name is read when an instance is made, and the failure leaves
    // no buffer alive.
    game::GameValuePayload* p = game::getGameValue("ribbons.ribbon_base_template_0.mat_name")->getPayload();
    ASSERT_EQ(p->getType(), game::GAME_VALUE_STRING);
    static_cast<game::GameValueString*>(p)->text.assign("iaid://missing.material");
    EXPECT_EQ(renderer.createInstance("Trail"), nullptr);
    EXPECT_EQ(services.live, 0);
}

// Two control points give a ring of two slots, one of them for the live head, so at most one point
// is held. A segment to draw needs two held points, so the triangle count stays 0 however far the
// emitter moves.
TEST_F(RibbonInstanceTest, TwoControlPointsNeverDraw)
{
    setInt("ribbons.ribbon_base_template_0.cp_count", 2);
    game::RibbonRenderer renderer(pool, services);
    renderer.update(1.0f / 60.0f);
    game::RibbonInstance* ribbon = renderer.createInstance("Trail");
    ASSERT_NE(ribbon, nullptr);
    ribbon->start();
    for (int frame = 0; frame < 10; ++frame) {
        ribbon->setWorldMatrix(placedAt(float(frame), 0.0f, 0.0f));
        renderer.update(0.1f);
        EXPECT_LE(ribbon->getRing().getHeld(), 1u);
        EXPECT_EQ(ribbon->getTriangleCount(), 0u) << frame;
    }
}

TEST_F(RibbonInstanceTest, StoppedRibbonShrinksAPointAFrameThenRests)
{
    game::RibbonRenderer renderer(pool, services);
    renderer.update(1.0f / 60.0f);
    game::RibbonInstance* ribbon = renderer.createInstance("Trail");
    ASSERT_NE(ribbon, nullptr);
    ribbon->start();
    for (int frame = 0; frame < 8; ++frame) {
        ribbon->setWorldMatrix(placedAt(float(frame), 0.0f, 0.0f));
        renderer.update(0.1f);
    }
    ASSERT_EQ(ribbon->getRing().getHeld(), 5u); // cp_count 6
    // ex_detail 2: 2 x 5 x 2 - 2 triangles, drawn from the end of 2 x 12 - 2.
    EXPECT_EQ(ribbon->getTriangleCount(), 18u);
    EXPECT_EQ(ribbon->getFirstTriangle(), 22u - 18u);
    ribbon->stop();
    // Every update after the stop drops the oldest point. With ex_detail 2 the triangles go 14, 10
    // and 6 for 4, 3 and 2 held points, then 0 for the last one, which has no segment left.
    for (uint32_t expectHeld = 4; expectHeld >= 1; --expectHeld) {
        renderer.update(0.1f);
        EXPECT_EQ(ribbon->getRing().getHeld(), expectHeld);
        EXPECT_EQ(ribbon->getTriangleCount(), expectHeld < 2 ? 0u : 4 * expectHeld - 2);
    }
    EXPECT_FALSE(ribbon->isActive());
    // A copy, taken once the ribbon is at rest. The move and update that follow must leave the
    // block bit for bit the same, since an inactive ribbon is no longer updated.
    const qevo::QeVector4 uv = ribbon->getUvBlock();
    ribbon->setWorldMatrix(placedAt(50.0f, 0.0f, 0.0f));
    renderer.update(0.1f);
    EXPECT_EQ(ribbon->getRing().getHeld(), 1u);
    EXPECT_EQ(std::memcmp(&uv, &ribbon->getUvBlock(), sizeof(uv)), 0);
}

TEST_F(RibbonInstanceTest, FirstFrameAfterStartAndFramesWithoutTimeHaveNoSpeed)
{
    game::RibbonRenderer renderer(pool, services);
    renderer.update(1.0f / 60.0f);
    game::RibbonInstance* ribbon = renderer.createInstance("Trail");
    ASSERT_NE(ribbon, nullptr);
    // The emitter is placed far from the origin before the start. If the first frame measured its
    // movement from the origin it would report 100 / 0.1 = 1000, so the 0 below shows that the
    // first frame has no earlier position to compare with.
    ribbon->setWorldMatrix(placedAt(100.0f, 0.0f, 0.0f));
    ribbon->start();
    renderer.update(0.1f);
    // u scroll is speed-modulated and the fade follows speed / "alpha_mod": both start at 0.
    EXPECT_EQ(ribbon->getSpeed(), 0.0f);
    EXPECT_EQ(ribbon->getUvBlock().x, 0.0f);
    EXPECT_EQ(ribbon->getUvBlock().w, 0.0f);
    ribbon->setWorldMatrix(placedAt(101.0f, 0.0f, 0.0f));
    renderer.update(0.1f);
    // One unit in 0.1 s is a speed of 10. The scroll then adds 0.5 x 0.1 x 0.1 x 10 = 0.05 to a
    // value that was still 0, because the frame before had no speed.
    EXPECT_FLOAT_EQ(ribbon->getSpeed(), 10.0f);
    EXPECT_FLOAT_EQ(ribbon->getUvBlock().x, 0.5f * 0.1f * 0.1f * 10.0f);
    EXPECT_FLOAT_EQ(ribbon->getUvBlock().w, 1.0f);
    ribbon->setWorldMatrix(placedAt(102.0f, 0.0f, 0.0f));
    // The emitter moves but no time passes. The speed has to be 0 here, not the result of a
    // division by zero.
    renderer.update(0.0f);
    EXPECT_EQ(ribbon->getSpeed(), 0.0f);
}

TEST_F(RibbonInstanceTest, SideVectorFollowsTheOrientationMode)
{
    game::RibbonRenderer renderer(pool, services);
    renderer.update(1.0f / 60.0f);
    game::RibbonInstance* ribbon = renderer.createInstance("Tube"); // cam_axis "Y"
    ASSERT_NE(ribbon, nullptr);
    EXPECT_EQ(ribbon->getOrientationMode(), uint32_t(game::RIBBON_ORIENT_Y));
    struct Case {
        const char* axis;
        uint32_t mode;
    };
    const Case cases[] = {{"X", game::RIBBON_ORIENT_X}, {"", game::RIBBON_ORIENT_TRAVEL}, {"Z", game::RIBBON_ORIENT_Z},
                          {"q", game::RIBBON_ORIENT_Z}, {"Dir", game::RIBBON_ORIENT_TRAVEL}};
    // The mode is carried from one case to the next because an unknown letter keeps the mode it is
    // given: "q" gives Z only because it follows "Z". The order of the cases matters for that
    // reason.
    uint32_t mode = game::RIBBON_ORIENT_TRAVEL;
    for (const Case& c : cases) {
        mode = game::ribbonOrientationMode(c.axis, mode);
        EXPECT_EQ(mode, c.mode) << c.axis;
    }
    // Up rotated 90 degrees about the emitter's x axis is the emitter's z axis.
    ribbon->start();
    // Turns the side vector by 90 degrees about x, which takes (0, 1, 0) to (0, 0, 1). Both values
    // are edited while the instance is alive, so the test also covers the live update of mode and
    // shape.
    setFloat("ribbons.ribbon_base_template_1.orientation", 90.0f);
    game::GameValuePayload* axis = game::getGameValue("ribbons.ribbon_base_template_1.cam_axis")->getPayload();
    static_cast<game::GameValueString*>(axis)->text.assign("X");
    renderer.update(0.1f); // changed: the instance re-reads its mode and shape
    renderer.update(0.1f);
    EXPECT_NEAR(ribbon->getSide().y, 0.0f, 1e-5f);
    EXPECT_NEAR(ribbon->getSide().z, 1.0f, 1e-5f);
}

// Two ribbons share one template, and the edit must reach both within one update, before the
// template's change mark is cleared. If the mark went after the first ribbon, the second would
// keep its old ring of 6 slots.
TEST_F(RibbonInstanceTest, LiveControlPointEditResamplesAndResizesKeepingTheNewest)
{
    game::RibbonRenderer renderer(pool, services);
    renderer.update(1.0f / 60.0f);
    game::RibbonInstance* a = renderer.createInstance("Trail");
    game::RibbonInstance* b = renderer.createInstance("Trail");
    ASSERT_TRUE(a != nullptr && b != nullptr);
    a->start();
    b->start();
    for (int frame = 0; frame < 8; ++frame) {
        a->setWorldMatrix(placedAt(float(frame), 0.0f, 0.0f));
        b->setWorldMatrix(placedAt(0.0f, float(frame), 0.0f));
        renderer.update(0.1f);
    }
    game::RibbonTemplate* trail = renderer.findTemplate("Trail");
    ASSERT_EQ(trail->width.getCount(), 6u);
    setInt("ribbons.ribbon_base_template_0.cp_count", 4);
    a->setWorldMatrix(placedAt(8.0f, 0.0f, 0.0f));
    b->setWorldMatrix(placedAt(0.0f, 8.0f, 0.0f));
    renderer.update(0.1f);
    // The curves hold one sample for each control point, so they must shrink together with the
    // rings.
    EXPECT_EQ(trail->width.getCount(), 4u);
    EXPECT_EQ(trail->alpha.getCount(), 4u);
    // After eight frames each ring held points 3 to 7. The update adds point 8 and the new size of
    // 4 slots keeps the newest three, so index 0 is point 6 and index 2 is point 8.
    for (game::RibbonInstance* r : {a, b}) {
        EXPECT_EQ(r->getRing().getSlotCount(), 4u);
        EXPECT_EQ(r->getRing().getHeld(), 3u);
        EXPECT_EQ(r->getRing().at(0).number, 6.0f);
        EXPECT_EQ(r->getRing().at(2).number, 8.0f);
        EXPECT_EQ(r->getMaxTriangles(), 2u * 4u * 2u - 2u);
    }
    EXPECT_FALSE(trail->isChanged());
}

TEST_F(RibbonInstanceTest, CurveEditResamplesOnTheNextFrame)
{
    game::RibbonRenderer renderer(pool, services);
    renderer.update(1.0f / 60.0f);
    game::RibbonTemplate* trail = renderer.findTemplate("trail");
    ASSERT_NE(trail, nullptr);
    const float before = trail->width.sample(3);
    editCurve("ribbons.ribbon_base_template_0.width_curve", "0.5,0.5,2,2");
    // The edit changes the curve's source text only; the samples in use stay as they were until
    // the next update.
    EXPECT_EQ(trail->width.sample(3), before);
    renderer.update(1.0f / 60.0f);
    EXPECT_NE(trail->width.sample(3), before);
    EXPECT_FLOAT_EQ(trail->width.sample(0), trail->width.evaluate(0.0f));
    // A cached value's edit marks the template for one frame.
    setFloat("ribbons.ribbon_base_template_0.u_scroll", 3.0f);
    // Here the template is driven by hand instead of by the renderer's update. checkChanged
    // compares the cached values with the current ones, so the mark stays off only once recache
    // has taken over the new value.
    trail->checkChanged();
    EXPECT_TRUE(trail->isChanged());
    trail->recache();
    trail->checkChanged();
    EXPECT_FALSE(trail->isChanged());
}

TEST_F(RibbonInstanceTest, TubeDrawsOnlyTheWrittenPairs)
{
    game::RibbonRenderer renderer(pool, services);
    renderer.update(1.0f / 60.0f);
    game::RibbonInstance* tube = renderer.createInstance("Tube"); // cp_count 4, cy_detail 3
    ASSERT_NE(tube, nullptr);
    // The buffer has room for all 4 x 3 = 12 pairs of two vertices, although a tube writes and
    // draws only 9 of them.
    EXPECT_EQ(services.lastBytes, 4u * 3u * 2u * game::kRibbonVertexStride);
    tube->start();
    for (int frame = 0; frame < 6; ++frame) {
        tube->setWorldMatrix(placedAt(0.0f, 0.0f, float(frame)));
        renderer.update(0.1f);
        // The drawn range always ends at the last triangle and grows backwards from there, because
        // the newest points lie at the end of the mesh.
        EXPECT_EQ(tube->getFirstTriangle() + tube->getTriangleCount(), tube->getMaxTriangles());
        // A strip of n triangles uses n + 2 vertices. The largest range, 16 triangles, needs 18
        // vertices, which are exactly the 9 written pairs.
        EXPECT_LE(tube->getMaxTriangles() + 2, 2u * 3u * 3u); // within the 9 written pairs
    }
    EXPECT_EQ(tube->getTriangleCount(), 16u);
    // "len_alpha": a full ring fades nothing.
    EXPECT_FLOAT_EQ(tube->getUvBlock().w, 1.0f);
    // One held point out of the three that a ring of 4 can hold gives a third.
    EXPECT_FLOAT_EQ(game::ribbonLengthFade(1, 4), 1.0f / 3.0f);
    // The last interval keeps its near end's radius: the far vertex of pair (2, 0).
    const float* v = tube->getVertices() + (2 * 3) * 2 * game::kRibbonVertexFloats;
    EXPECT_EQ(v[2], v[game::kRibbonVertexFloats + 2]);
}

TEST_F(RibbonInstanceTest, TestModeStartsCirclesAndStops)
{
    game::RibbonRenderer renderer(pool, services);
    renderer.update(1.0f / 60.0f);
    // The start value works like a button: the renderer's update acts on it and sets it back to
    // false, so holding the frame loop running doesn't start a second test ribbon.
    setBool("ribbons.tst_bt_start", true);
    renderer.update(0.5f);
    game::RibbonInstance* test = renderer.getTestInstance();
    ASSERT_NE(test, nullptr);
    EXPECT_TRUE(test->isEmitting());
    EXPECT_FALSE(game::getGameValue("ribbons.tst_bt_start")->asBool());
    const game::RibbonPoint& head = test->getRing().getLiveHead();
    // Radius 5, height 1, angle 2 rad/s x 0.5 s.
    EXPECT_NEAR(head.x, 5.0f * std::cos(1.0f), 1e-4f);
    EXPECT_NEAR(head.y, 1.0f, 1e-6f);
    // Stopping the test mode removes its ribbon in the same update. It doesn't shrink point by
    // point as a ribbon stopped by itself does.
    setBool("ribbons.tst_bt_stop", true);
    renderer.update(0.5f);
    EXPECT_EQ(renderer.getTestInstance(), nullptr);
    EXPECT_EQ(renderer.getInstanceCount(), 0u);
}

TEST_F(RibbonInstanceTest, DrawRecordMatchesTheGoldenSequence)
{
    game::RibbonRenderer renderer(pool, services);
    renderer.update(1.0f / 60.0f);
    game::RibbonInstance* ribbon = renderer.createInstance("Trail");
    ASSERT_NE(ribbon, nullptr);
    ribbon->start();
    for (int frame = 0; frame < 9; ++frame) { // the ring of 6 wraps
        ribbon->setWorldMatrix(placedAt(float(frame), 0.0f, 0.0f));
        renderer.update(0.1f);
    }
    game::RibbonDrawBlock blocks[4];
    ASSERT_EQ(renderer.gatherDrawBlocks(blocks, 4), 1u);
    // Spans are given in bytes and the record counts registers of 16 bytes, so the size is divided
    // once here. Where the wrap falls depends on the ring, so the expected entries are written in
    // terms of this value.
    const uint32_t firstSpan = blocks[0].spans[0].bytes / 16;
    // The expected sequence has two entries for the points, which is right only if the ring has
    // wrapped. The nine frames above were chosen for that.
    ASSERT_NE(blocks[0].spans[1].bytes, 0u);
    alignas(16) uint8_t bytes[4096];
    qevo::QeFrameBuffer scratch;
    scratch.setRange(bytes, sizeof(bytes));
    ASSERT_TRUE(game::ribbonWriteDrawRecord(blocks[0], 1, 7, scratch));
    const std::vector<Entry> got = walk(bytes, scratch.used);
    struct Golden {
        uint16_t code;
        uint32_t word0, word1;
    };
    const Golden golden[] = {
        {41, 0, 0},                                   // select pass (pointer not compared)
        {43, 5, 1},                                   // side vector into "m_ribbonOrientation"
        {43, 4, 1},                                   // uv block into "m_uvScroll"
        {43, 10, firstSpan},                          // oldest points into "m_ribbonPoints"
        {43, 10 + firstSpan, 12 - firstSpan},         // the wrapped rest: 6 points of 2 registers
        {11, 5, 0},                                   // triangle strip
        {9, game::kRibbonVertexStride << 8, 0},       // vertex buffer
        {5, 22 - 18, 18},                             // first triangle, count
        {40, 0, 0},
    };
    ASSERT_EQ(got.size(), sizeof(golden) / sizeof(golden[0]));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].code, golden[i].code) << i;
        // The select-pass entry begins with a pointer whose value differs from run to run, so only
        // its code is compared.
        if (golden[i].code != 41) {
            EXPECT_EQ(got[i].word0, golden[i].word0) << i;
            EXPECT_EQ(got[i].word1, golden[i].word1) << i;
        }
    }
    // A view whose passes the material lacks gets the end entry alone.
    scratch.setRange(bytes, sizeof(bytes));
    ASSERT_TRUE(game::ribbonWriteDrawRecord(blocks[0], 4, 7, scratch));
    const std::vector<Entry> alone = walk(bytes, scratch.used);
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone[0].code, 40);
    // A job appends to the view's memory and counts what did not fit.
    alignas(16) uint8_t view[64];
    qevo::QeFrameBuffer commands;
    commands.setRange(view, sizeof(view));
    game::RibbonJobRecord job = {1, 1, 7, &commands, nullptr, nullptr, 0, blocks};
    game::ribbonRunJob(job);
    EXPECT_EQ(job.dropped, 1u);
}

TEST(RibbonCreateBlock, NameLengthIsCheckedAgainstTheBlock)
{
    struct Case {
        uint32_t length;
        const char* name; // written after the length; null: the block is filled with 'x'
        bool found;
    };
    // The length 0xffffffff also covers overflow: adding the 4 bytes of the length field in 32
    // bits would wrap to 3 and look small enough, so the length must be checked before anything is
    // added to it.
    const Case cases[] = {
        {5, "trail", true},
        {0, "", true},
        {4, "trail", false},                 // the name does not end where the length says
        {6, "trail", false},                 // a zero inside the name
        {60, nullptr, false},                // longer than the block holds
        {0xffffffffu, nullptr, false},
        {game::kRibbonMaxNameLength, nullptr, false}, // fits, but no terminator in the block
    };
    for (const Case& c : cases) {
        uint8_t block[game::kRibbonCreateBytes];
        // Filled with a letter instead of zeros, so that a terminator is found only where a case
        // has written one.
        std::memset(block, 'x', sizeof(block));
        std::memcpy(block, &c.length, 4);
        if (c.name != nullptr)
            std::memcpy(block + 4, c.name, std::strlen(c.name) + 1);
        const char* name = game::ribbonCreateName(block);
        EXPECT_EQ(name != nullptr, c.found) << c.length;
        if (c.found && name != nullptr) {
            EXPECT_STREQ(name, c.name);
        }
    }
    EXPECT_EQ(game::ribbonCreateName(nullptr), nullptr);
}

TEST_F(RibbonInstanceTest, FactoryObjectsDriveTheirInstances)
{
    game::RibbonRenderer renderer(pool, services);
    renderer.update(1.0f / 60.0f);
    game::RibbonEffectFactory factory(renderer);
    uint8_t block[game::kRibbonCreateBytes] = {};
    const uint32_t length = 5;
    std::memcpy(block, &length, 4);
    std::memcpy(block + 4, "TRAIL", 6);
    qevo::QeRnObject* object = factory.createObject(block);
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(renderer.getInstanceCount(), 1u);
    game::RibbonInstance* instance = renderer.getInstance(0);
    qevo::QeRnCommandRecord record = {game::RIBBON_COMMAND_START, 16, nullptr};
    object->handleCommand(record, nullptr);
    EXPECT_TRUE(instance->isEmitting());
    const qevo::QeMatrix4 world = placedAt(3.0f, 4.0f, 5.0f);
    // The matrix is only stored by the command. The live head takes the position at the next
    // update, which is why the check comes after it.
    record = {game::RIBBON_COMMAND_WORLD_MATRIX, 16 + 64, nullptr};
    object->handleCommand(record, &world);
    renderer.update(0.1f);
    EXPECT_EQ(instance->getRing().getLiveHead().x, 3.0f);
    record = {game::RIBBON_COMMAND_STOP, 16, nullptr};
    object->handleCommand(record, nullptr);
    EXPECT_FALSE(instance->isEmitting());
    factory.destroyObject(object);
    EXPECT_EQ(renderer.getInstanceCount(), 0u);
    // An unknown template gives an object without an instance, whose commands do nothing.
    std::memcpy(block + 4, "ROPES", 6);
    object = factory.createObject(block);
    ASSERT_NE(object, nullptr);
    record = {game::RIBBON_COMMAND_START, 16, nullptr};
    object->handleCommand(record, nullptr);
    EXPECT_EQ(renderer.getInstanceCount(), 0u);
    factory.destroyObject(object);
}
