// Debug drawing without a device: groups, per-thread contexts, recording and what playback makes of
// the streams (batches, and vertices played into a plain array).
#include "renderer/device/debug/QeDebugDraw.h"

#include "base/core/QeErrno.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

using namespace qevo;

namespace {

// Runs the shared debug drawer with no device. Draw calls append records to one half of the
// context's buffer, endFrame completes that half and switches to the other, and playInto turns the
// completed half into batches. The drawer is one instance for the whole process, so each test must
// initialise it and shut it down.
struct DebugDrawFixture : testing::Test {
    qetest::QeTestPool pool;
    QeDebugDraw& dd = QeDebugDraw::instance();
    QeDebugDrawContext* context = nullptr;

    void SetUp() override { ASSERT_EQ(dd.initialise(&pool, nullptr, 0x10000), QE_OK); }
    void TearDown() override
    {
        // Some tests never set the context, so this call must cope with null. A context made by
        // another thread is destroyed here as well, after that thread has been joined.
        dd.destroyThreadContext(context);
        dd.shutdown();
        EXPECT_EQ(pool.getLiveCount(), 0);
    }
    // A recording context for this thread, switched on, in the middle of a frame.
    QeDebugDrawContext& recorder(uint32_t bytes = 0x10000)
    {
        // A new context is switched off, so enabling comes before the frame start. The size covers
        // both halves: 0x10000 bytes leave 0x8000 for one frame.
        context = dd.createThreadContext(bytes, QeFixedString32("render_task"));
        EXPECT_NE(context, nullptr);
        dd.setEnabled(true);
        context->markFrameStart();
        return *context;
    }
    // Ends the frame and plays it back; the vertices when asked for.
    void play(std::vector<QeDebugDrawVertex>* out = nullptr)
    {
        context->endFrame();
        // The array has exactly the drawer's capacity, so a vertex written beyond it falls outside
        // the vector. With null, playback makes the batches but writes no vertices.
        if (out != nullptr)
            out->assign(dd.getVertexCapacity(), QeDebugDrawVertex{});
        dd.playInto(out != nullptr ? out->data() : nullptr);
    }
    uint32_t vertexTotal() const
    {
        uint32_t total = 0;
        for (uint32_t i = 0; i < dd.batchCount(); ++i)
            total += dd.batchAt(i)->count;
        return total;
    }
    // Raw records straight into the playback half, ended by an end code.
    void playRaw(const std::vector<uint8_t>& records)
    {
        const uint32_t half = context->getBufferSize() / 2;
        // Playback reads the half that is not being recorded, hence the flipped index. endFrame
        // must not be called after this, as it would switch the halves and play the other one.
        uint8_t* playback = context->getBuffer() + (context->getCurrentIndex() ^ 1u) * half;
        // Strictly less, because the end code needs one more byte. A failed assertion here leaves
        // this helper but not the test that called it.
        ASSERT_LT(records.size(), half);
        memcpy(playback, records.data(), records.size());
        playback[records.size()] = QE_DEBUG_DRAW_END_OF_FRAME;
        dd.playInto(nullptr);
    }
};

// Adds the value's bytes exactly as they lie in memory, which is the form in which playback reads
// states and counts from the stream.
void append(std::vector<uint8_t>* out, const void* data, size_t size)
{
    out->insert(out->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
}

// A sphere record is a one-byte code, the whole state, then segments and rings as 32-bit values.
// Going around drawSphere lets a test use values that a normal call might not produce.
std::vector<uint8_t> sphereRecord(const QeDebugDrawState& state, uint32_t segments, uint32_t rings)
{
    std::vector<uint8_t> out = {QE_DEBUG_DRAW_SPHERE};
    append(&out, &state, sizeof(state));
    append(&out, &segments, 4);
    append(&out, &rings, 4);
    return out;
}

// Compares bytes and not numbers, so a -0.0 in the matrix would count as different.
bool isIdentity(const QeMatrix4& m)
{
    QeMatrix4 identity;
    qeMatrixIdentity(&identity);
    return memcmp(&m, &identity, sizeof(m)) == 0;
}

} // namespace

// Names are compared with case, after being cut to 31 characters, so a longer query matches on its
// first 31. Disabling a group twice stores it twice, which puts the long name at index 2; enabling
// must remove both copies, leaving a count of 1.
TEST_F(DebugDrawFixture, GroupsAreCutComparedAndEnabledWhole)
{
    // The fixture has already initialised the drawer; a second call is refused and the first
    // set-up stays usable.
    EXPECT_EQ(dd.initialise(&pool, nullptr, 1), QE_EALREADY);
    EXPECT_TRUE(dd.isGroupEnabled("ai"));
    ASSERT_EQ(dd.disableGroupByName("ai"), QE_OK);
    ASSERT_EQ(dd.disableGroupByName("ai"), QE_OK);
    ASSERT_EQ(dd.disableGroupByName("0123456789012345678901234567890123456789"), QE_OK);
    EXPECT_FALSE(dd.isGroupEnabled("ai"));
    EXPECT_TRUE(dd.isGroupEnabled("AI"));
    EXPECT_STREQ(dd.disabledGroupAt(2), "0123456789012345678901234567890");
    EXPECT_FALSE(dd.isGroupEnabled("0123456789012345678901234567890xyz"));
    dd.enableGroup("ai");
    EXPECT_TRUE(dd.isGroupEnabled("ai"));
    EXPECT_EQ(dd.disabledGroupCount(), 1u);
}

TEST_F(DebugDrawFixture, ContextsBelongToTheirThread)
{
    QeDebugDrawContext* mine = dd.createThreadContext(0x10000, QeFixedString32("render_task"));
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(dd.getThreadContext(), mine);
    EXPECT_EQ(mine->getBufferSize(), 0x10000u);
    EXPECT_STREQ(mine->getName(), "render_task");
    EXPECT_EQ(mine->getCurrentIndex(), 1u); // stream 0 holds the empty completed frame
    mine->markFrameStart();
    mine->endFrame();
    EXPECT_EQ(mine->getCurrentIndex(), 0u);

    QeDebugDrawContext* other = nullptr;
    // The drawer finds a context by the calling thread, so this thread starts with none even
    // though the main thread has one. The main thread is waiting in join, which keeps the count of
    // 2 stable.
    std::thread t([&] {
        EXPECT_EQ(dd.getThreadContext(), nullptr);
        other = dd.createThreadContext(4096, QeFixedString32("update_task"));
        EXPECT_EQ(dd.getThreadContext(), other);
        EXPECT_EQ(dd.contextCount(), 2u);
        // Destroying a context must also clear the thread's own pointer to it, or the next lookup
        // would return freed memory.
        dd.destroyThreadContext(other);
        EXPECT_EQ(dd.getThreadContext(), nullptr);
    });
    t.join();
    EXPECT_EQ(dd.getThreadContext(), mine);
    EXPECT_EQ(dd.destroyThreadContext(mine), QE_OK);
    EXPECT_EQ(dd.getThreadContext(), nullptr);
    EXPECT_EQ(dd.contextCount(), 0u);
}

TEST_F(DebugDrawFixture, RefusedBufferGivesNoContext)
{
    // With 0 the very next allocation is refused, and -1 lifts the limit again. The live count in
    // TearDown shows that the failed creation kept nothing.
    pool.failAfter(0);
    EXPECT_EQ(dd.createThreadContext(64, QeFixedString32("x")), nullptr);
    pool.failAfter(-1);
}

// There are eight matrices, indices 0 to 7. Writing index 8 must leave all of them as they were,
// and reading index 9 must give the identity and not memory past the array.
TEST_F(DebugDrawFixture, CameraMatricesOutOfRangeAreIgnored)
{
    QeMatrix4 m;
    qeMatrixIdentity(&m);
    m.row[3].x = 5.0f;
    dd.setCameraMatrix(8, m);
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_NE(dd.getCameraMatrix(i).row[3].x, 5.0f) << i;
    EXPECT_TRUE(isIdentity(dd.getCameraMatrix(9)));
    dd.setCameraMatrix(5, m);
    EXPECT_EQ(dd.getCameraMatrix(5).row[3].x, 5.0f);
}

// Recording.

TEST_F(DebugDrawFixture, NewContextRecordsNothingUntilEnabled)
{
    context = dd.createThreadContext(0x1000, QeFixedString32("update_task"));
    ASSERT_NE(context, nullptr);
    EXPECT_FALSE(context->isEnabled());
    context->drawBox();
    play();
    EXPECT_EQ(dd.batchCount(), 0u);
}

// Two boxes take 194 bytes and a third would need 291 of the 256. The whole frame is given up, not
// just the box that failed: an end code at the front hides the two boxes, and the marker written
// behind it is never reached.
TEST_F(DebugDrawFixture, OverflowEmptiesTheFrameAndTheNextFrameRecords)
{
    // Each half holds 256 bytes; a box record takes 97.
    QeDebugDrawContext& c = recorder(512);
    c.drawBox();
    c.drawBox();
    c.drawBox(); // does not fit
    c.drawMarker(); // fits again, behind the end code
    play();
    EXPECT_EQ(dd.batchCount(), 0u);

    c.markFrameStart();
    c.drawBox();
    play();
    ASSERT_EQ(dd.batchCount(), 1u);
    EXPECT_EQ(dd.batchAt(0)->count, 36u);
}

// On the thread that owns the context a switch acts at once. Enabling discards a frame already
// completed, even if recording was on before; disabling keeps the completed frame and discards the
// one being recorded.
TEST_F(DebugDrawFixture, EnablingLeavesAnEmptyFrameAndDisablingDropsOnlyTheOneInProgress)
{
    QeDebugDrawContext& c = recorder();
    c.drawBox();
    c.endFrame();
    dd.setEnabled(true);
    dd.playInto(nullptr);
    EXPECT_EQ(dd.batchCount(), 0u) << "enabling leaves an empty completed frame";

    c.markFrameStart();
    c.drawBox();
    c.endFrame();
    c.markFrameStart();
    c.drawSphere();
    dd.setEnabled(false);
    dd.playInto(nullptr);
    ASSERT_EQ(dd.batchCount(), 1u) << "the completed box frame stays";
    EXPECT_EQ(dd.batchAt(0)->count, 36u);
    // The halves still switch while recording is off, so playback now finds an empty frame and not
    // the old box or the dropped sphere.
    c.endFrame();
    dd.playInto(nullptr);
    EXPECT_EQ(dd.batchCount(), 0u) << "a frame ended while off is empty, not the discarded one";
}

// A context another thread owns: recording is switched by request, taken at the owner's frame edges.
TEST_F(DebugDrawFixture, AnotherThreadsContextSwitchesAtItsOwnersFrameEdges)
{
    // The thread that created the context has ended, but it still counts as the owner. To the main
    // thread the context is foreign, so setEnabled leaves a request and does not touch the stream.
    std::thread([&] { context = dd.createThreadContext(0x1000, QeFixedString32("update_task")); }).join();
    ASSERT_NE(context, nullptr);
    QeDebugDrawContext& c = *context; // the owner's calls are made here, between the switches

    dd.setEnabled(true);
    EXPECT_FALSE(c.isEnabled()) << "the owner has not reached a frame edge";
    c.markFrameStart();
    EXPECT_TRUE(c.isEnabled());
    c.drawBox();
    play();
    ASSERT_EQ(dd.batchCount(), 1u);

    c.markFrameStart();
    c.drawSphere();
    dd.setEnabled(false);
    c.drawBox(); // still on until the frame's end takes the request
    play();
    EXPECT_FALSE(c.isEnabled());
    EXPECT_EQ(dd.batchCount(), 0u) << "the frame in progress when recording went off is dropped";

    // Neither request is taken between these two calls, so the frame start sees just the later
    // one.
    dd.setEnabled(true);
    dd.setEnabled(false);
    c.markFrameStart();
    EXPECT_FALSE(c.isEnabled()) << "the last request wins";
}

// The console switches recording on the main thread while the update thread records frames.
TEST_F(DebugDrawFixture, SwitchingWhileTheOwnerRecordsKeepsItsStreamWhole)
{
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> frames{0};
    std::atomic<QeDebugDrawContext*> owned{nullptr};
    // Records one box per frame without a pause, so the switches from the main thread land at any
    // point of a frame. The pointer is published before the first frame is counted, so it is set
    // once waitFrames succeeds.
    std::thread owner([&] {
        QeDebugDrawContext* mine = dd.createThreadContext(0x4000, QeFixedString32("update_task"));
        owned.store(mine);
        while (!stop.load()) {
            mine->markFrameStart();
            mine->drawBox();
            mine->endFrame();
            frames.fetch_add(1);
        }
    });
    // Waits until the owner has completed count more frames. The limit on spins turns a stuck
    // owner into a failed check and not an endless loop.
    auto waitFrames = [&](uint32_t count) {
        const uint32_t target = frames.load() + count;
        for (uint32_t spins = 0; frames.load() < target && spins < 20000000u; ++spins)
            std::this_thread::yield();
        return frames.load() >= target;
    };
    ASSERT_TRUE(waitFrames(1));
    // Even steps enable and odd steps disable, so the loop ends at 199 with recording off and the
    // call after it is what switches it back on.
    for (uint32_t i = 0; i < 200; ++i)
        dd.setEnabled((i & 1u) == 0);
    dd.setEnabled(true);
    // The first of the two frames may have begun before the request was made. The second begins
    // after the first has ended, so it is recorded in full with recording on.
    EXPECT_TRUE(waitFrames(2));
    stop.store(true);
    owner.join();
    context = owned.load();
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(context->isEnabled());
    dd.playInto(nullptr);
    ASSERT_EQ(dd.batchCount(), 1u) << "the last completed frame is whole";
    EXPECT_EQ(dd.batchAt(0)->count, 36u);
}

TEST_F(DebugDrawFixture, TextFacesTheViewerOrKeepsItsScreenTransform)
{
    QeDebugDrawContext& c = recorder();
    QeMatrix4 m;
    qeMatrixIdentity(&m);
    // A scale and an offset make the matrix differ from the identity, so a transform that was
    // rebuilt and not kept would be noticed.
    m.row[0] = {2, 0, 0, 0};
    m.row[3] = {0.25f, 0.5f, 0, 1};
    c.setTransform(m);
    c.setMode(2);
    c.drawText("a");
    c.setMode(3);
    c.drawText("b");
    c.setMode(0);
    c.resetTransform();
    c.setScale(QeVector4{3, 3, 3, 0});
    c.setPosition(QeVector4{0, 0, -5, 0});
    c.drawText("c");
    c.resetTransform();
    c.enableFlagA();
    c.drawText("d");
    play();
    ASSERT_EQ(dd.batchCount(), 4u);
    for (uint32_t i = 0; i < 2; ++i) {
        const QeDebugDrawState& s = dd.batchAt(i)->state;
        EXPECT_EQ(memcmp(&s.transform, &m, sizeof(m)), 0) << i;
        EXPECT_EQ(s.depthTestOff, 1) << i;
        EXPECT_EQ(s.shaderKind, 0u) << i;
    }
    const QeMatrix4& facing = dd.batchAt(2)->state.transform;
    // In mode 0 the text is turned to the viewer and just the position survives: the scale of 3 is
    // gone from the axes, and the w of 0 given to setPosition becomes 1.
    const float expected[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, -5, 1}};
    for (uint32_t r = 0; r < 4; ++r) {
        const float* row = &facing.row[r].x;
        for (uint32_t k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(row[k], expected[r][k]) << r << "," << k;
    }
    EXPECT_EQ(dd.batchAt(2)->state.depthTestOff, 0);
    const QeDebugDrawState& origin = dd.batchAt(3)->state;
    // Text at the origin has no direction in which to face the viewer, and its three axis rows
    // come out as zeros and not as NaN.
    for (uint32_t r = 0; r < 3; ++r)
        EXPECT_TRUE(origin.transform.row[r].x == 0 && origin.transform.row[r].y == 0 && origin.transform.row[r].z == 0) << r;
    EXPECT_EQ(origin.wireframe, 0) << "text is never wireframe";
}

// A record carries its own copy of the state, so later changes cannot reach back into it, and
// putting the saved state back restores the defaults for the next record.
TEST_F(DebugDrawFixture, StateIsCopiedWholeIntoEveryRecord)
{
    QeDebugDrawContext& c = recorder();
    const QeDebugDrawState saved = c.state;
    c.setColour(0xff00ff00u);
    c.setFlagBInverted(false);
    c.setFlagC(false);
    c.enableFlagA();
    c.drawPyramid();
    c.state = saved;
    c.drawPyramid();
    play();
    ASSERT_EQ(dd.batchCount(), 2u);
    const QeDebugDrawState& changed = dd.batchAt(0)->state;
    EXPECT_EQ(changed.colour, 0xff00ff00u);
    EXPECT_EQ(changed.depthTestOff, 1);
    EXPECT_EQ(changed.alphaToCoverage, 0);
    EXPECT_EQ(changed.wireframe, 1);
    // This compares raw bytes, so the spare bytes must hold a fixed value; the check below holds
    // them to zero.
    EXPECT_EQ(memcmp(&dd.batchAt(1)->state, &saved, sizeof(saved)), 0);
    const uint8_t zero[12] = {};
    EXPECT_EQ(memcmp(saved.spare, zero, sizeof(zero)), 0);
}

// Playback.

TEST_F(DebugDrawFixture, PrimitivesMakeTheirVertexCounts)
{
    // The counts follow from the tessellation. A 12 x 12 sphere has one triangle per segment in
    // each end ring and two in the ten rings between: 12 * 2 * 3 + 12 * 10 * 6 = 792. A cone of n
    // segments takes 3 * (n + 1) vertices, so 39 for 12 and 18 for 5.
    struct Case {
        const char* what;
        void (*draw)(QeDebugDrawContext&);
        std::vector<uint32_t> counts; // per batch
    };
    static const QeVector4 pts[8] = {};
    static const uint32_t colours[6] = {};
    const Case cases[] = {
        {"sphere 12 x 12", [](QeDebugDrawContext& c) { c.drawSphere(); }, {792, 792}},
        {"marker", [](QeDebugDrawContext& c) { c.drawMarker(); }, {24, 24}},
        {"box", [](QeDebugDrawContext& c) { c.drawBox(); }, {36}},
        {"corners", [](QeDebugDrawContext& c) { c.drawCorners(pts); }, {36}},
        {"capsule", [](QeDebugDrawContext& c) { c.drawRoundShape(2.0f); }, {72, 792, 792}},
        {"cone of 12", [](QeDebugDrawContext& c) { c.drawDisc(); }, {39, 39}},
        {"cone of 5", [](QeDebugDrawContext& c) { c.setSegments(5); c.drawDisc(); }, {18, 18}},
        {"pyramid", [](QeDebugDrawContext& c) { c.drawPyramid(); }, {18}},
        {"lines", [](QeDebugDrawContext& c) { c.drawLines(pts, 6); }, {6}},
        {"quads", [](QeDebugDrawContext& c) { c.drawQuads(pts, 8); }, {12}},
        {"coloured triangles", [](QeDebugDrawContext& c) { c.drawColouredTriangles(pts, colours, 6); }, {6}},
        {"two two-letter lines", [](QeDebugDrawContext& c) { c.drawText("ab\ncd"); }, {24}},
        {"spaces and tabs", [](QeDebugDrawContext& c) { c.drawText(" \t \t"); }, {0}},
    };
    QeDebugDrawContext& c = recorder();
    for (const Case& k : cases) {
        c.markFrameStart();
        k.draw(c);
        play();
        ASSERT_EQ(dd.batchCount(), k.counts.size()) << k.what;
        // Batches lie back to back in the vertex array, so each must start where the one before it
        // ended.
        uint32_t next = 0;
        for (uint32_t i = 0; i < k.counts.size(); ++i) {
            EXPECT_EQ(dd.batchAt(i)->count, k.counts[i]) << k.what << " batch " << i;
            EXPECT_EQ(dd.batchAt(i)->first, next) << k.what;
            next += dd.batchAt(i)->count;
        }
        // The label's first letter picks the expected type: 2 for lines, 4 for triangles. A new
        // label for a triangle shape must therefore not start with 'l'.
        EXPECT_EQ(dd.batchAt(0)->primitiveType, k.what[0] == 'l' ? 2u : 4u) << k.what;
    }
}

// Each glyph takes 6 vertices, so v[6] starts 'b' and v[12] starts 'c' on the second line. The
// texture position comes from a 16 x 16 grid of character codes: 'a' is 97, column 1 and row 6, so
// u is 0.0625 and v is 0.375. The line feed makes no vertices, which puts the triangles at v[24].
TEST_F(DebugDrawFixture, TextLinesStepDownAndColoursMultiply)
{
    QeDebugDrawContext& c = recorder();
    c.setMode(2);
    c.setColour(0x80ff40ffu);
    c.drawText("ab\ncd");
    const QeVector4 tri[3] = {};
    const uint32_t colours[3] = {0xffffffffu, 0x80808080u, 0};
    c.drawColouredTriangles(tri, colours, 3);
    std::vector<QeDebugDrawVertex> v;
    play(&v);
    ASSERT_EQ(dd.batchCount(), 2u);
    ASSERT_EQ(dd.batchAt(0)->count, 24u);
    const float lineHeight = v[0].y - v[2].y; // glyph height: top minus bottom of the first quad
    EXPECT_GT(lineHeight, 0.0f);
    EXPECT_FLOAT_EQ(v[12].x, 0.0f) << "a line feed returns to x = 0";
    EXPECT_FLOAT_EQ(v[12].y, v[0].y - lineHeight);
    EXPECT_GT(v[6].x, v[0].x) << "the pen advances";
    EXPECT_FLOAT_EQ(v[0].u, float('a' % 16) / 16.0f);
    EXPECT_FLOAT_EQ(v[0].v, float('a' / 16) / 16.0f);
    EXPECT_EQ(v[0].colour, 0x80ff40ffu);
    EXPECT_EQ(v[24].colour, 0x80ff40ffu);
    // For the top channel 0x80 * 0x80 / 255 is 64.25, cut to 0x40; a full 0xff leaves the other
    // factor at 0x80.
    EXPECT_EQ(v[25].colour, 0x40802080u) << "channel by channel, product / 255 truncated";
    EXPECT_EQ(v[26].colour, 0u);
}

// The second batch would run from 60000 to 70000 past a capacity of 65536. It is left out whole,
// so even the 5536 slots that were free stay zero, but its count is kept. endFrame uses that total
// to raise the capacity for later frames.
TEST_F(DebugDrawFixture, DemandPastTheCapacityIsKeptButNotWritten)
{
    QeDebugDrawContext& c = recorder(4 << 20);
    std::vector<QeVector4> points(60000, QeVector4{1, 2, 3, 0});
    c.drawTriangles(points.data(), 60000);
    c.drawTriangles(points.data(), 10000);
    c.drawText("x");
    std::vector<QeDebugDrawVertex> v;
    play(&v); // ASan would catch a write past the capacity's array
    ASSERT_EQ(dd.batchCount(), 3u);
    EXPECT_EQ(dd.batchAt(1)->first + dd.batchAt(1)->count, 70000u);
    EXPECT_EQ(dd.batchAt(2)->count, 0u) << "text counts only what it wrote";
    EXPECT_EQ(v[59999].x, 1.0f);
    EXPECT_EQ(v[60000].x, 0.0f);
    dd.endFrame();
    EXPECT_EQ(dd.getVertexCapacity(), 70000u);
}

// Records of a disabled group are read past without making batches or using vertices. Popping "on"
// makes "off" the innermost group again, which hides the sphere. What remains is the pyramid's 18
// vertices and the marker's two batches of 24.
TEST_F(DebugDrawFixture, DisabledGroupsConsumeTheirRecords)
{
    QeDebugDrawContext& c = recorder();
    ASSERT_EQ(dd.disableGroupByName("off"), QE_OK);
    c.pushGroup(QeFixedString32("off"));
    c.drawBox();
    c.drawText("hidden");
    c.pushGroup(QeFixedString32("on"));
    c.drawPyramid(); // the innermost group decides
    c.popGroup();
    c.drawSphere();
    c.popGroup();
    // This is recorded into the stream and takes effect when playback reaches it. It changes the
    // drawer's own list, so the group is still disabled after the frame.
    c.disableGroup(QeFixedString32("late"));
    c.pushGroup(QeFixedString32("late"));
    c.drawBox();
    c.popGroup();
    c.drawMarker();
    play();
    ASSERT_EQ(dd.batchCount(), 3u);
    EXPECT_EQ(dd.batchAt(0)->count, 18u);
    EXPECT_EQ(dd.batchAt(1)->first, 18u);
    EXPECT_EQ(dd.batchAt(1)->count + dd.batchAt(2)->count, 48u);
    EXPECT_FALSE(dd.isGroupEnabled("late"));
}

TEST_F(DebugDrawFixture, MeshCacheKeepsFourMostRecentlyUsed)
{
    recorder();
    QeDebugDrawState state = context->state;
    std::vector<uint8_t> records;
    // The second {3, 2} is found in the cache and moves to the front, leaving (4, 3) as the
    // oldest. The (7, 6) mesh then pushes that one out.
    const uint32_t tessellations[6][2] = {{3, 2}, {4, 3}, {5, 4}, {6, 5}, {3, 2}, {7, 6}};
    for (const auto& t : tessellations) {
        const std::vector<uint8_t> one = sphereRecord(state, t[0], t[1]);
        records.insert(records.end(), one.begin(), one.end());
    }
    playRaw(records);
    ASSERT_EQ(dd.cachedMeshCount(), 4u);
    const uint32_t expected[4][2] = {{7, 6}, {3, 2}, {6, 5}, {5, 4}}; // (4, 3) was the least recent
    for (uint32_t i = 0; i < 4; ++i) {
        uint32_t segments = 0, rings = 0;
        ASSERT_TRUE(dd.cachedMeshAt(i, &segments, &rings));
        EXPECT_EQ(segments, expected[i][0]) << i;
        EXPECT_EQ(rings, expected[i][1]) << i;
    }
}

TEST_F(DebugDrawFixture, PopOnAnEmptyStackSetsTwo)
{
    recorder();
    // playRaw returns no result, so the scope must exist before it runs in order to catch the
    // error that playback sets.
    QeErrnoScope scope;
    playRaw({QE_DEBUG_DRAW_POP_GROUP});
    EXPECT_EQ(scope.code, QE_ENOENT);
}

TEST_F(DebugDrawFixture, DamagedStreamsStopWithoutReadingPastTheHalf)
{
    // Each half is 512 bytes, so the counts claimed below reach far beyond it although the records
    // themselves fit.
    recorder(0x400);
    QeDebugDrawState state = context->state;
    struct Case {
        const char* what;
        std::vector<uint8_t> records;
        uint32_t batches;
    };
    // Multiplying these two values overflows 32 bits, so the limit has to hold for the factors and
    // not just for their product.
    std::vector<uint8_t> huge = sphereRecord(state, 0xFFFFFFFFu, 0xFFFFFFFFu);
    std::vector<uint8_t> zeroRings = sphereRecord(state, 12, 0);
    std::vector<uint8_t> lines = {QE_DEBUG_DRAW_LINES};
    append(&lines, &state, sizeof(state));
    const uint32_t tooMany = 1000;
    append(&lines, &tooMany, 4);
    // The four bytes after the code are the name's length, low byte first: 65535, with a single
    // letter behind it.
    std::vector<uint8_t> name = {QE_DEBUG_DRAW_PUSH_GROUP, 0xFF, 0xFF, 0, 0, 'a'};
    const Case cases[] = {
        {"unknown code", {42, QE_DEBUG_DRAW_BOX}, 0},
        {"points past the half", lines, 0},
        {"group name past the half", name, 0},
        {"tessellation too large", huge, 0},
        {"sphere without rings", zeroRings, 2},
    };
    for (const Case& c : cases) {
        playRaw(c.records);
        EXPECT_EQ(dd.batchCount(), c.batches) << c.what;
    }
}

// The console toggles groups on its thread while the render thread plays back groups.
TEST_F(DebugDrawFixture, GroupTogglingRacesPlaybackCleanly)
{
    QeDebugDrawContext& c = recorder();
    for (int i = 0; i < 8; ++i) {
        c.pushGroup(QeFixedString32("kart"));
        c.drawBox();
        c.popGroup();
    }
    // The frame is completed once and then played back again and again, so nothing records while
    // the two threads run.
    c.endFrame();
    std::atomic<bool> consoleDone{false};
    std::thread console([&] {
        char name[16];
        for (int i = 0; i < 2000; ++i) {
            snprintf(name, sizeof(name), "g%d", i % 50);
            dd.disableGroupByName(name);
            dd.disableGroupByName("kart");
            dd.enableGroup("kart");
            // Enables the fifty names again after each round of fifty, so the disabled list keeps
            // growing and shrinking under playback. 2000 is a multiple of 50, so the last round is
            // cleared too.
            if (i % 50 == 49)
                for (int k = 0; k < 50; ++k) {
                    snprintf(name, sizeof(name), "g%d", k);
                    dd.enableGroup(name);
                }
        }
        consoleDone = true;
    });
    uint32_t frames = 0;
    // Plays at least ten frames even if the console thread finishes first. Batch counts are not
    // checked here, as "kart" may be off at any moment; the fixed result of eight is checked after
    // the join.
    while (!consoleDone.load() || frames < 10) {
        dd.playInto(nullptr);
        ++frames;
    }
    console.join();
    dd.playInto(nullptr);
    EXPECT_EQ(dd.batchCount(), 8u);
    EXPECT_EQ(dd.disabledGroupCount(), 0u);
}
