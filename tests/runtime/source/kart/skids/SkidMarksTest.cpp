// Skid trails (append, end fades, allocation, ageing, the render side's copy), blob slots and
// records, skid-mark styles and the draw records of trails and blobs.
#include "kart/module/KartSystems.h"
#include "kart/skids/SkidBlobs.h"
#include "kart/skids/SkidMarkRenderer.h"
#include "kart/skids/SkidTrails.h"
#include "renderer/scene/frame/QeFrameBuffer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using qevo::QeVector4;

namespace {

const QeVector4 kUp = {0.0f, 1.0f, 0.0f, 0.0f};
const QeVector4 kSide = {0.0f, 0.0f, 1.0f, 0.0f};

// A position on the x axis with w at 1, so the distance between two of them is just the difference
// of their arguments.
QeVector4 along(float x)
{
    return QeVector4{x, 0.0f, 0.0f, 1.0f};
}

// Walks the command records from base and lists their codes, so a test can compare a whole
// sequence at once. A record is a 2-byte code, a payload starting at byte 4 and, for 43 and 44, a
// block of 16-byte vectors. The 16-byte rounding works on offsets from base, so base has to sit on
// such a boundary.
std::vector<uint16_t> codesOf(const uint8_t* base, uint32_t used)
{
    // Fixed payload bytes by code, as the records are written.
    std::vector<uint16_t> codes;
    uint32_t at = 0;
    while (at < used) {
        uint16_t code;
        // Copied out with memcpy, as the bytes are not a uint16_t object and a cast pointer would
        // break the aliasing rules.
        std::memcpy(&code, base + at, 2);
        codes.push_back(code);
        uint32_t fixed = 0, data = 0;
        switch (code) {
        case 41: fixed = sizeof(void*) + 4; break;
        case 43: case 44: {
            fixed = 8;
            uint32_t count;
            // The vector count is the second word of the payload, after the register: 4 bytes of
            // header plus 4 of register puts it at byte 8.
            std::memcpy(&count, base + at + 8, 4);
            data = count * 16;
            break;
        }
        case 9: fixed = 12 + sizeof(void*); break;
        case 10: fixed = sizeof(void*); break;
        case 11: fixed = 4; break;
        case 5: fixed = 8; break;
        case 6: fixed = 12; break;
        // A code without a known size can't be stepped over, so the walk ends here. The code has
        // already been added, which is why the expected sequences below can finish with 40.
        default: return codes;
        }
        uint32_t end = at + 4 + fixed;
        // Vector data starts at the next multiple of 16. A record at 0 with two vectors has its
        // fixed part end at 12, its data at 16 and its end at 48. Without data there is no such
        // padding.
        if (data != 0)
            end = ((end + 15) & ~15u) + data;
        at = (end + 3) & ~3u;
    }
    return codes;
}

// Builds a material with a single pass. It keeps the pointer to the caller's state, given as 8
// bytes, so that array must be at least that long and outlive the material.
game::RibbonMaterialInfo onePass(uint8_t* state)
{
    game::RibbonMaterialInfo material = {};
    material.passCount = 1;
    material.passes[0] = game::RibbonMaterialPass{1, 3, state, 8};
    return material;
}

} // namespace

TEST(SkidTrail, NewestPointFollowsTheWheelUntilHalfAUnitOut)
{
    game::SkidTrailSet set;
    const int32_t t = set.allocate(nullptr, 0);
    ASSERT_EQ(t, 0);
    struct Step {
        float x;
        uint32_t count;
    };
    // 0 and 0.2 start the trail; 0.4 and 0.6 move its end (0.2, then 0.4 from point 0); 0.8 is
    // appended because the end had reached 0.6 from the point before.
    const Step steps[] = {{0.0f, 1}, {0.2f, 2}, {0.4f, 2}, {0.6f, 2}, {0.8f, 3}};
    for (const Step& s : steps) {
        set.addPoint(t, along(s.x), kUp, kSide, 1.0f);
        EXPECT_EQ(set.get(0).count, s.count) << s.x;
    }
    EXPECT_FLOAT_EQ(set.get(0).points[2].edge0.x, 0.8f);
    // allocate returns -1 when it has no trail to give, so a caller may pass that result straight
    // on. The count below shows that trail 0 was not touched.
    set.addPoint(-1, along(1.0f), kUp, kSide, 1.0f); // ignored
    set.addPoint(100, along(1.0f), kUp, kSide, 1.0f);
    EXPECT_EQ(set.get(0).count, 3u);
}

TEST(SkidTrail, EdgesTextureAndEndFades)
{
    game::SkidTrail trail = {};
    // The points are 0.6 apart, more than the half unit at which the end stops moving, so each
    // call appends one and the count reaches 4.
    for (float x : {0.0f, 0.6f, 1.2f, 1.8f})
        game::skidAppendTrailPoint(trail, along(x), kUp, kSide, -1.0f);
    ASSERT_EQ(trail.count, 4u);
    // 0.03 above the road, the strip 0.3 wide on the side the sign picks.
    EXPECT_FLOAT_EQ(trail.points[1].edge0.y, 0.03f);
    // The sideways vector is +z and the sign is -1, which puts the second edge at -0.3.
    EXPECT_FLOAT_EQ(trail.points[1].edge1.z, -0.3f);
    const float texture[] = {0.0f, 2.0f, 4.0f, 6.0f}; // a repeat per 0.3
    const float opacity[] = {0.0f, 1.0f, 1.0f, 0.0f}; // faded within 0.3 of either end
    for (uint32_t i = 0; i < 4; ++i) {
        // The fourth components carry extra data: edge0.w is the texture coordinate along the
        // strip, 0.6 / 0.3 = 2 more per point, and edge1.w is the opacity.
        EXPECT_NEAR(trail.points[i].edge0.w, texture[i], 1e-4f) << i;
        EXPECT_NEAR(trail.points[i].edge1.w, opacity[i], 1e-5f) << i;
    }
    // The bounds are centred midway between 0 and 1.8, and need a radius of at least 0.9 to reach
    // both ends.
    EXPECT_NEAR(trail.bounds.x, 0.9f, 1e-5f);
    EXPECT_GE(trail.bounds.w, 0.9f);
    // A strip of 0.15 never gets to full opacity.
    game::SkidTrail shortTrail = {};
    game::skidAppendTrailPoint(shortTrail, along(0.0f), kUp, kSide, 1.0f);
    game::skidAppendTrailPoint(shortTrail, along(0.15f), kUp, kSide, 1.0f);
    for (uint32_t i = 0; i < shortTrail.count; ++i)
        EXPECT_LT(shortTrail.points[i].edge1.w, 1.0f);
}

TEST(SkidTrail, FullTrailDropsItsOldestPoint)
{
    game::SkidTrail trail = {};
    for (int i = 0; i < 30; ++i)
        game::skidAppendTrailPoint(trail, along(float(i)), kUp, kSide, 1.0f);
    ASSERT_EQ(trail.count, 30u);
    game::skidAppendTrailPoint(trail, along(30.0f), kUp, kSide, 1.0f);
    EXPECT_EQ(trail.count, 30u);
    // The points stay in order from oldest to newest: the one at x = 0 is gone, the others have
    // moved down by one and the new one takes the last place.
    EXPECT_FLOAT_EQ(trail.points[0].edge0.x, 1.0f);
    EXPECT_FLOAT_EQ(trail.points[28].edge0.x, 29.0f);
    EXPECT_FLOAT_EQ(trail.points[29].edge0.x, 30.0f);
}

TEST(SkidTrailSet, WithAllTrailsActiveANewOneReplacesTheOldest)
{
    game::SkidTrailSet set;
    int owner = 0;
    for (uint32_t i = 0; i < game::SkidTrailSet::kTrails; ++i)
        ASSERT_EQ(set.allocate(&owner, 0), int32_t(i));
    EXPECT_EQ(set.allocate(&owner, 0), -1); // none has aged yet
    // A trail of age 0 is not replaced, so all are aged first. Trails 7 and 9 are then made the
    // oldest by hand, with equal ages to test the tie.
    set.age(1.0f);
    set.get(7).age = 50.0f;
    set.get(9).age = 50.0f;
    EXPECT_EQ(set.allocate(&owner, 2), 7); // the oldest, lowest index on a tie
    // Reuse resets the age. That is why the next allocation picks 9, still at 50, and not 7 again.
    EXPECT_EQ(set.get(7).age, 0.0f);
    EXPECT_EQ(set.get(7).style, 2);
    EXPECT_EQ(set.allocate(&owner, 0), 9);
    set.clear();
    EXPECT_EQ(set.allocate(&owner, 0), 0);
}

TEST(SkidTrailSet, LastTwentySecondsFadeLinearlyThenTheTrailGoes)
{
    game::SkidTrailSet set;
    ASSERT_EQ(set.allocate(nullptr, 0), 0);
    struct Step {
        float to;
        float fade;
        uint8_t active;
    };
    // The fade is (600 - age) / 20 over the last stretch: 590 gives 0.5 and 599 gives 0.05. At 600
    // the trail becomes inactive and its tint is no longer checked.
    const Step steps[] = {{500.0f, 1.0f, 1}, {580.0f, 1.0f, 1}, {590.0f, 0.5f, 1}, {599.0f, 0.05f, 1}, {600.0f, 0.0f, 0}};
    float age = 0.0f;
    for (const Step& s : steps) {
        // age takes the time elapsed, not a total, so the difference from the previous step is
        // passed. Whole numbers of this size are exact in a float, so the sum lands on 600
        // precisely.
        set.age(s.to - age);
        age = s.to;
        EXPECT_EQ(set.get(0).active, s.active) << s.to;
        if (s.active != 0) {
            EXPECT_NEAR(set.get(0).tint.x, s.fade, 1e-4f) << s.to;
        }
    }
}

TEST(SkidBlob, DistanceBeyondTheRadiusFadesThenCulls)
{
    struct Case {
        float beyond;
        float factor;
    };
    // Full strength lasts up to 100 and then falls to nothing over 25 units: at 110 it is (125 -
    // 110) / 25 = 0.6, at 124 it is 0.04.
    const Case cases[] = {{0.0f, 1.0f}, {100.0f, 1.0f}, {110.0f, 0.6f}, {124.0f, 0.04f}, {125.0f, 0.0f}, {400.0f, 0.0f}};
    for (const Case& c : cases)
        EXPECT_NEAR(game::skidBlobDistanceFactor(c.beyond), c.factor, 1e-5f) << c.beyond;
    EXPECT_FLOAT_EQ(game::skidTrailDistanceFade(150.0f, 10.0f), 0.8f);
    EXPECT_FLOAT_EQ(game::skidTrailDistanceFade(50.0f, 10.0f), 0.0f);
}

TEST(SkidBlob, SlotsAreTakenGivenBackAndOutOfRangeSlotsIgnored)
{
    game::KartSkidMarksSubSystem skids;
    for (uint32_t i = 0; i < game::SkidBlobSlots::kSlots; ++i)
        ASSERT_EQ(skids.allocateBlob(), uint16_t(i));
    EXPECT_EQ(skids.allocateBlob(), game::kSkidNoBlob);
    const uint16_t ignored[] = {game::kSkidNoBlob, 100, 5000};
    for (uint16_t slot : ignored) {
        skids.freeBlob(slot);
        skids.postBlob(slot, game::SkidBlobArgs{});
    }
    // Still full, so none of the ignored calls released a slot by mistake. With 42 then the only
    // one free, the next allocation has to return it.
    EXPECT_EQ(skids.allocateBlob(), game::kSkidNoBlob);
    skids.freeBlob(42);
    EXPECT_EQ(skids.allocateBlob(), 42);
    // The render side drops records of slots it does not have.
    game::SkidMarkRenderer render;
    game::SkidBlobRecord record = {};
    record.slot = 100;
    record.visible = 1;
    render.receiveBlob(record);
    record.slot = 3;
    render.receiveBlob(record);
    EXPECT_EQ(render.getBlob(3).free, 0);
    render.freeBlob(3);
    EXPECT_EQ(render.getBlob(3).free, 1);
}

TEST(SkidStyle, FoundByExactNameElseMinusOne)
{
    game::SkidMarkRenderer render;
    // Styles are numbered in the order they are added. A null material is enough here, since only
    // the names are looked up.
    EXPECT_EQ(render.addStyle("skid_plain", nullptr, -1, -1), 0);
    EXPECT_EQ(render.addStyle("skid_sparks", nullptr, -1, -1), 1);
    const struct {
        const char* name;
        int32_t index;
    } cases[] = {{"skid_sparks", 1}, {"skid_plain", 0}, {"Skid_Plain", -1}, {"skid_rainbow", -1}, {"", -1}, {nullptr, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(render.findStyle(c.name), c.index) << (c.name != nullptr ? c.name : "null");
}

TEST(SkidDraw, TrailAndBlobRecordsFollowTheGoldenSequences)
{
    uint8_t state[8] = {};
    game::SkidMarkRenderer render;
    const game::RibbonMaterialInfo material = onePass(state);
    ASSERT_EQ(render.addStyle("skid_plain", &material, 0, 1), 0);
    // The four indices 0 to 3 account for the four 43 records expected in the blob sequence; the
    // last 0 is the register of the tint, written by record 44.
    game::SkidBlobMaterial blobMaterial = {true, material, 0, 1, 2, 3, 0};
    render.setBlobMaterial(0, blobMaterial);
    // Only the addresses of these ints matter, as distinct mesh handles; the ints themselves are
    // never set.
    int tokens[3];
    render.setMeshes(&tokens[0], &tokens[1], &tokens[2]);

    game::SkidTrailSet written;
    const int32_t t = written.allocate(nullptr, 0);
    for (float x : {0.0f, 1.0f, 2.0f})
        written.addPoint(t, along(x), kUp, kSide, 1.0f);
    const int32_t lone = written.allocate(nullptr, 0); // one point: not drawn
    written.addPoint(lone, along(5.0f), kUp, kSide, 1.0f);
    // Drawing works on the renderer's own copy, so the trails must be complete before this call
    // and the render list built after it.
    render.synchronise(written);

    game::SkidBlobRecord blob = {};
    blob.slot = 0;
    blob.visible = 1;
    blob.centre = QeVector4{0.0f, 0.0f, 112.0f, 1.0f};
    blob.binormal = QeVector4{0.0f, 0.0f, 1.0f, 2.0f}; // radius 2: 110 beyond it from the origin
    blob.tint = QeVector4{1.0f, 1.0f, 1.0f, 0.5f};
    render.receiveBlob(blob);

    alignas(16) uint8_t bytes[4096];
    qevo::QeFrameBuffer commands;
    commands.setRange(bytes, sizeof(bytes));
    const game::SkidView view = {QeVector4{0.0f, 0.0f, 0.0f, 1.0f}, 1, 3};
    render.buildRenderList();
    EXPECT_EQ(render.getRenderCount(), 1u); // the lone point is not drawn
    ASSERT_TRUE(game::skidWriteTrailRecord(render.getDrawn().get(uint32_t(t)), render.getStyle(0), view, &tokens[0],
                                           commands));
    const uint32_t trailBytes = commands.used;
    // The trail record leaves its length in used, while the blobs are measured through counter.
    // Storing the length there makes the blob records follow the trail's bytes instead of
    // overwriting them.
    commands.counter.store(trailBytes);
    EXPECT_EQ(codesOf(bytes, trailBytes), (std::vector<uint16_t>{41, 43, 44, 9, 11, 5, 40}));
    EXPECT_EQ(render.writeBlobs(view, commands), 1u);
    EXPECT_EQ(codesOf(bytes + trailBytes, commands.counter.load() - trailBytes),
              (std::vector<uint16_t>{41, 43, 43, 43, 43, 44, 9, 10, 11, 6, 40}));
    game::SkidBlobRecord far = blob;
    // The centre is 127 from the camera and the radius is 2, so the factor is exactly 0. The slot
    // is the same, so this record takes the place of the visible one.
    far.centre.z = 127.0f; // 125 beyond: culled
    render.receiveBlob(far);
    EXPECT_EQ(render.writeBlobs(view, commands), 0u);
    // A trail 100 units beyond its sphere from the camera fades out entirely.
    const game::SkidView farView = {QeVector4{0.0f, 0.0f, 1000.0f, 1.0f}, 1, 3};
    EXPECT_FALSE(game::skidWriteTrailRecord(render.getDrawn().get(uint32_t(t)), render.getStyle(0), farView, &tokens[0],
                                            commands));
}

TEST(SkidDraw, BlobTintAlphaFadesWithDistance)
{
    uint8_t state[8] = {};
    const game::RibbonMaterialInfo material = onePass(state);
    // An index of -1 leaves that constant out, so record 44 follows the pass selection directly
    // and its offset can be worked out below.
    game::SkidBlobMaterial blobMaterial = {true, material, -1, -1, -1, -1, 0}; // the tint alone
    game::SkidBlobRecord blob = {};
    blob.visible = 1;
    blob.centre = QeVector4{0.0f, 0.0f, 112.0f, 1.0f};
    blob.binormal = QeVector4{0.0f, 0.0f, 1.0f, 2.0f};
    blob.tint = QeVector4{1.0f, 1.0f, 1.0f, 0.5f};
    alignas(16) uint8_t bytes[1024];
    qevo::QeFrameBuffer scratch;
    scratch.setRange(bytes, sizeof(bytes));
    const game::SkidView view = {QeVector4{0.0f, 0.0f, 0.0f, 1.0f}, 1, 3};
    ASSERT_TRUE(game::skidWriteBlobRecord(blob, blobMaterial, view, nullptr, nullptr, scratch));
    // select pass (4 + pointer + 4, to 4), then 44 {register, count} with its data at 16.
    const uint32_t select = (4 + uint32_t(sizeof(void*)) + 4 + 3) & ~3u;
    uint16_t code;
    std::memcpy(&code, bytes + select, 2);
    ASSERT_EQ(code, 44);
    float tint[4];
    std::memcpy(tint, bytes + ((select + 12 + 15) & ~15u), sizeof(tint));
    // The blob's own alpha of 0.5 is multiplied by the factor for 110 units beyond the radius,
    // giving 0.3.
    EXPECT_NEAR(tint[3], 0.5f * 0.6f, 1e-5f);
}

// The render side reads its copy while the update thread writes the next frame's points; the
// copy is taken only at the synchronise step, when the update thread waits.
TEST(SkidSynchronise, RenderCopyIsTakenOnlyWhileTheUpdateThreadWaits)
{
    game::KartSkidMarksSubSystem skids;
    const int32_t t = skids.allocateTrail(nullptr, 0);
    std::mutex lock;
    std::condition_variable changed;
    // Guarded by lock. In frame f the update thread sets 2f + 1 once its points are written, and
    // the drawing thread answers with 2f + 2 once it has its copy. Both loops must run the same
    // number of frames, or one of them would wait forever.
    int phase = 0; // even: update thread's turn to write; odd: synchronise
    const int frames = 200;
    std::thread update([&] {
        for (int frame = 0; frame < frames; ++frame) {
            skids.addPoint(t, along(float(frame)), kUp, kSide, 1.0f);
            skids.update(0.01f);
            std::unique_lock<std::mutex> hold(lock);
            phase = 2 * frame + 1;
            changed.notify_all();
            // Waiting releases the lock, which lets the other thread in to synchronise. The
            // predicate guards against spurious wake-ups and against a notification sent before
            // the wait began.
            changed.wait(hold, [&] { return phase == 2 * frame + 2; });
        }
    });
    uint32_t lastCount = 0;
    for (int frame = 0; frame < frames; ++frame) {
        {
            // The inner scope drops the lock before drawing starts, so the reads below really do
            // overlap with the writing of the next frame.
            std::unique_lock<std::mutex> hold(lock);
            changed.wait(hold, [&] { return phase == 2 * frame + 1; });
            skids.synchronise(); // the update thread is waiting
            phase = 2 * frame + 2;
            changed.notify_all();
        }
        // Drawing: reads only the copy while the update thread writes the next points.
        const game::SkidTrail& drawn = skids.getRenderer().getDrawn().get(uint32_t(t));
        const uint32_t count = drawn.active != 0 ? drawn.count : 0;
        // One point is added per frame, so the copy must never shrink. Once the trail is full at
        // 30, a count of 29 is tolerated as well.
        EXPECT_GE(count, lastCount > 29 ? 29u : lastCount);
        lastCount = count;
    }
    update.join();
    EXPECT_EQ(lastCount, 30u);
}
