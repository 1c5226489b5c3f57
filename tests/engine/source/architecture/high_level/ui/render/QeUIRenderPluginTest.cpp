// The render plug-in: binding its passes and scenes, items with their instance constants, glyph
// items and batches, and the render jobs that key and record the published lists per view.
#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIRenderFont.h"
#include "architecture/high_level/ui/QeUIRenderJobs.h"
#include "architecture/high_level/ui/QeUIRenderPlugin.h"
#include "architecture/high_level/ui/elements/QeUIElement.h"
#include "architecture/high_level/ui/elements/QeUIGeometryCache.h"
#include "architecture/high_level/ui/layout/QeUIOverride.h"
#include "architecture/high_level/ui/text/QeUIFont.h"
#include "architecture/high_level/ui/text/QeUITextLayout.h"
#include "support/QeTestPool.h"
#include "support/QeUIRenderFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace qevo;

namespace uirender {

namespace {

// Drives the UI render plug-in from submission to recorded draws, with a small host and view in
// place of a renderer. Items and glyphs go into the half being filled, beginFrame publishes that
// half and starts the other, and submitViewJobs cuts the published lists into jobs that write
// keyed records into the slots of each pass. Passes and scenes must be bound before items are
// submitted, and fonts need their layout, metrics and effects before text draws. Two long tests
// compare a plug-in that reuses earlier frames with one built anew, so reuse must never change a
// result.
const QeMatrix4& kIdentity = qetest::kUITestIdentity;
using NameTable = qetest::UITestNames;
using Element = qetest::UITestElement;

// Runs every job at once when asked; cameras are only counted.
class Host final : public QeUIRenderViewHost {
public:
    // Each request gets an array of its own, held until the host is destroyed, so earlier pointers
    // stay valid when `memory` grows: the vector moves the owners, not the arrays.
    void* allocateFrameMemory(uint32_t bytes) override
    {
        memory.emplace_back(new uint8_t[bytes]);
        return memory.back().get();
    }
    void queueJob(const QeUISortJob& job) override { jobs.push_back(job); }
    bool setCamera(const char* name, const QeMatrix4&, const QeMatrix4& projection) override
    {
        // The view matrix is ignored. Names and projections are appended together, so index 2 of
        // one belongs to index 2 of the other.
        cameras.push_back(name);
        projections.push_back(projection);
        return true;
    }
    void runJobs()
    {
        // The list is not emptied afterwards, so a second call would run the same jobs again and
        // add their records twice. Tests that need a clean count make a new host.
        for (const QeUISortJob& job : jobs)
            QeUIRenderPlugin::sortItemsJob(job);
    }
    std::vector<std::unique_ptr<uint8_t[]>> memory;
    std::vector<QeUISortJob> jobs;
    std::vector<std::string> cameras;
    std::vector<QeMatrix4> projections;
};

// The output of a pass. Jobs claim slots through the atomic `fill`, and its final value is the
// number of records. A view keeps the address of the slots and of the counter, so the vector must
// not be resized once the pass has been added.
struct Pass {
    explicit Pass(uint32_t capacity = 64) : slots(capacity) {}
    std::vector<QeUIDrawSlot> slots;
    std::atomic<uint32_t> fill{0};
};

// A view of up to four passes, each drawing one UI pass into its scene, 1280x720.
struct View {
    // `commands` takes the address and size of `memory`, which works because members are
    // initialised in the order of their declaration and `memory` is declared first. The view then
    // points at `passes` and `commands` of this same object, so a copied View would still refer to
    // the original.
    View() : commands(memory.data(), uint32_t(memory.size()))
    {
        // A plane with a zero normal gives each point the distance 1e9, so nothing is culled
        // unless a test sets a plane of its own.
        for (QeVector4& plane : view.planes)
            plane = QeVector4{0, 0, 0, 1e9f};
        view.eye = QeVector4{0, 0, 0, 1};
        view.passes = passes;
        view.commands = &commands;
    }
    void addPass(const QeUIRenderPlugin& plugin, uint8_t kind, uint8_t sortKind, Pass& output)
    {
        // Takes the next free entry of `passes` and does not check for room, so a test may add at
        // most kMaxPasses. One output may be given to several passes; their records then share one
        // counter.
        qetest::uiTestAddPass(plugin, kind, sortKind, output.slots.data(), uint32_t(output.slots.size()), &output.fill,
                              passes[view.passCount++], view);
    }
    // Must stay above `commands`, whose constructor reads its address. The records are written
    // into this 1 MiB, so they can be read for as long as the view lives.
    std::vector<uint8_t> memory = std::vector<uint8_t>(1 << 20);
    QeUICommandMemory commands;
    QeUIScenePass passes[QeUISceneView::kMaxPasses];
    QeUISceneView view;
};

class UIRenderPlugin : public ::testing::Test {
protected:
    void SetUp() override
    {
        plugin = std::make_unique<QeUIRenderPlugin>();
        // The order matters: the geometry helper takes the plug-in with its passes already bound.
        // It fills in `material`, `info` and `geometry`, which point at one another and are
        // changed in place by later tests. The 0.5 becomes the radius of the item's sphere.
        ASSERT_EQ(plugin->bindPasses(names), QE_OK);
        ASSERT_EQ(plugin->bindScenes(names), QE_OK);
        qetest::uiTestBindGeometry(*plugin, 0x12345, &bindings, 0.5f, material, info, geometry);
    }

    // One item of `kind` at `z`, with its render byte's layer.
    void submit(uint8_t kind, float z = -5.0f, uint8_t layer = 0, const QeUIColourRecord* colour = nullptr)
    {
        QeMatrix4 world = kIdentity;
        world.row[3] = QeVector4{0, 0, z, 1};
        static const QeUIColourRecord plain;
        // The render byte packs the kind into its low three bits, bit 3 set, and 15 minus the
        // layer into the top four. Layer 0 of kind 2D gives 0xF9, layer 1 gives 0xE9: the layer is
        // stored inverted, so a higher layer has a smaller nibble.
        const QeUIItemSettings settings{&world, nullptr, colour != nullptr ? colour : &plain, QeVector4{0, 0, 0, 0}, 0,
                                        uint8_t(kind | 8 | (15 - layer) << 4), kQeUINoTarget, kQeUINoTarget, 0};
        plugin->submitItem(element, &geometry, settings);
    }

    NameTable names;
    std::unique_ptr<QeUIRenderPlugin> plugin;
    Element element;
    // Only its address matters here, as the bindings pointer of the materials.
    int bindings = 0;
    QeUIMaterialBlock material{};
    QeUIDrawInfo info;
    QeUIGeometry geometry{};
};

TEST_F(UIRenderPlugin, ANameWithoutRoomIsRefusedAndTheIdsBoundBeforeStay)
{
    const uint32_t mask = plugin->getPassMask();
    EXPECT_EQ(mask, 0x3Fu); // the six UI passes, ids 1-6
    NameTable full;
    // Three names find room and the fourth fails, so the call stops halfway. The mask and the bits
    // of kind OSD, whose pass had no room this time, must still be those of the earlier successful
    // bind.
    full.room = 3; // "ui_3dRefl", the third pass, still fits; "ui_osd" does not
    full.stages = {{"default", 1}, {"UI_highlight", 2}, {"UI_glow", 3}, {"UI_special", 4}, {"distort", 5}};
    EXPECT_EQ(plugin->bindPasses(full), QE_ENOSPC);
    EXPECT_EQ(plugin->getPassMask(), mask);
    EXPECT_NE(plugin->passBitsOfKind(kQeUIKindOsd), 0u);

    NameTable scenes;
    scenes.sceneRoom = 13; // the fourteenth, "ui_off_screen_rt_1_pShared", finds no room
    // A copy, because getSceneMask hands back the plug-in's own mask and the failing call below
    // could change it.
    const QeUISceneMask before = plugin->getSceneMask();
    EXPECT_EQ(plugin->bindScenes(scenes), QE_ENOSPC);
    EXPECT_EQ(memcmp(&before, &plugin->getSceneMask(), sizeof before), 0);
}

TEST_F(UIRenderPlugin, EachKindDrawsInItsPassesAndScenes)
{
    NameTable ids;
    ids.firstScene = 40; // scenes 40..53: the second mask word
    ASSERT_EQ(plugin->bindScenes(ids), QE_OK);
    // Ids count from one, so id n is bit (n - 1) % 32 of word (n - 1) / 32. Scene 40 is bit 39,
    // which is bit 7 of word 1, and scene 42 is bit 9. A reflected 3D item takes the 3D pass and
    // the reflection pass, hence 2 + 4 = 6 for its passes and two neighbouring bits, 3 << 7, for
    // its scenes.
    struct Row {
        uint8_t kind;
        uint32_t passBits;    // ui_2d 1, ui_3d 2, ui_3dRefl 4, ui_osd 8, off 2d 16, off 3d 32
        uint32_t sceneWord1;  // ui_3d 40, ui_3dRefl 41, ui_2d 42, ui_osd 43
    } rows[] = {{kQeUIKind3D, 2, 1u << 7},       {kQeUIKind2D, 1, 1u << 9},          {kQeUIKind3DReflected, 6, 3u << 7},
                {kQeUIKindOsd, 8, 1u << 10},     {kQeUIKindOffScreen2D, 16, 0},     {kQeUIKindOffScreen3D, 32, 0}};
    for (const Row& row : rows) {
        EXPECT_EQ(plugin->passBitsOfKind(row.kind), row.passBits) << int(row.kind);
        EXPECT_EQ(plugin->sceneMaskOfKind(row.kind, kQeUINoTarget).word[1], row.sceneWord1) << int(row.kind);
    }
    // Off-screen kinds draw into their output target's scene: target 3 is scene 40 + 4 + 3.
    EXPECT_EQ(plugin->sceneMaskOfKind(kQeUIKindOffScreen2D, 3).word[1], 1u << 14);
    // The target number comes from the name and a second argument that counts from zero: 2 x 1 + 1
    // = 3. Numbers 1 and 2, asked for by name in a later test, are "..._1_p1" and "..._0_p2".
    EXPECT_EQ(qeUIFindOffscreenTarget("ui_off_screen_rt_1", 1), 3);
    EXPECT_EQ(qeUIFindOffscreenTarget("ui_off_screen_rt_2", 1), kQeUINoTarget);
}

TEST_F(UIRenderPlugin, TheItemListHolds1024AndTheConstantsCarryTheItem)
{
    info.constantSize = 160;
    // An offset of -1 means that the layout has no such parameter. The offsets set below are in
    // bytes, and the constants are read as vectors of 16 bytes, so offset 64 is constants[4] and
    // offset 96 is constants[6].
    for (int16_t& offset : info.offsets)
        offset = -1;
    info.offsets[kQeUIParamInstanceModel] = 0;
    info.offsets[kQeUIParamFontTintColor] = 64;
    info.offsets[kQeUIParamLoadFillControl] = 80;
    info.offsets[kQeUIParamStaticControl] = 96;
    geometry.transform.row[3] = QeVector4{1, 2, 0, 1};
    QeUIColourRecord colour;
    colour.colour = QeVector4{0.5f, 0.25f, 1.0f, 0.75f};
    colour.fill = 0.3f;
    // One more than the list holds. The last one must be dropped without taking a record or any
    // constants, which the record count and the byte count below both show.
    for (uint32_t i = 0; i < 1025; ++i)
        submit(kQeUIKind2D, -5.0f, 0, &colour);
    ASSERT_EQ(plugin->getItemCount(), 1024u);
    EXPECT_EQ(plugin->getRecordCount(), 1024u) << "one material each; the dropped item takes none";
    const QeUIDrawItem& item = plugin->getItem(1023);
    ASSERT_NE(item.constants, nullptr);
    // G W: the geometry's offset moved by the element's.
    EXPECT_FLOAT_EQ(item.constants[3].x, 1.0f);
    // The matrix written is geometry times world: the offset (1, 2, 0) of the geometry plus the
    // (0, 0, -5) of the element gives (1, 2, -5) in row 3.
    EXPECT_FLOAT_EQ(item.constants[3].y, 2.0f);
    EXPECT_FLOAT_EQ(item.constants[3].z, -5.0f);
    EXPECT_FLOAT_EQ(item.sphere.z, -5.0f);
    EXPECT_FLOAT_EQ(item.sphere.w, 0.5f);
    // Tint squared but its alpha; fill in four lanes; no static control.
    EXPECT_FLOAT_EQ(item.constants[4].x, 0.25f);
    // The colour is squared channel by channel, 0.25 x 0.25 = 0.0625, while the alpha of 0.75
    // passes through unchanged.
    EXPECT_FLOAT_EQ(item.constants[4].y, 0.0625f);
    EXPECT_FLOAT_EQ(item.constants[4].w, 0.75f);
    EXPECT_FLOAT_EQ(item.constants[5].w, 0.3f);
    EXPECT_FLOAT_EQ(item.constants[6].x, 0.0f);
    EXPECT_EQ(plugin->getConstantBytesUsed(), 1024u * 160u);

    // With a base colour modifier the tint keeps only the alpha.
    info.offsets[kQeUIParamBaseColourModifier] = 112;
    plugin->beginFrame();
    EXPECT_EQ(plugin->getPublishedRecordCount(), 1024u);
    submit(kQeUIKind2D, -5.0f, 0, &colour);
    const QeVector4 tint = plugin->getItem(0).constants[4];
    EXPECT_FLOAT_EQ(tint.x, 1.0f);
    EXPECT_FLOAT_EQ(tint.w, 0.75f);
}

// A layout that leaves lanes out gets zeros there, even where the block held another layout's
// lanes (two frames back, the same half) or where the same draw info had another layout a
// moment ago.
TEST_F(UIRenderPlugin, LanesALayoutLeavesOutAreZeroWhateverTheBlockHeld)
{
    // Numbers the sixteen elements from 1 to 16, so that none is zero and the last one can be
    // recognised: row 3's w must come out as 16 whichever layout was used.
    QeMatrix4 world;
    for (uint32_t r = 0; r < 4; ++r)
        world.row[r] = QeVector4{float(4 * r + 1), float(4 * r + 2), float(4 * r + 3), float(4 * r + 4)};
    QeUIColourRecord colour;
    colour.colour = QeVector4{0.5f, 0.5f, 0.5f, 0.5f};
    colour.fill = 0.3f;
    const QeUIItemSettings settings{&world, nullptr, &colour, QeVector4{0, 0, 0, 0}, 0, uint8_t(kQeUIKind2D | 8),
                                    kQeUINoTarget, kQeUINoTarget, 1};
    // Four parameters fill the block: the matrix in bytes 0 to 63, the tint at 64, the fill at 80
    // and the static control at 96. Leaving out the middle two opens a gap of 32 bytes that
    // nothing else would write.
    info.constantSize = 112;
    auto layout = [&](bool everyLane) {
        for (int16_t& offset : info.offsets)
            offset = -1;
        info.offsets[kQeUIParamInstanceModel] = 0;
        info.offsets[kQeUIParamStaticControl] = 96;
        if (everyLane) {
            info.offsets[kQeUIParamFontTintColor] = 64;
            info.offsets[kQeUIParamLoadFillControl] = 80;
        }
    };
    auto zerosAt64To96 = [](const QeUIDrawItem& item) {
        // Eight floats from constants[4] are the bytes 64 to 95, just the tint and the fill.
        const float* lanes = &item.constants[4].x;
        for (uint32_t i = 0; i < 8; ++i)
            if (lanes[i] != 0.0f)
                return false;
        return true;
    };
    // The rows build on one another. The first two leave non-zero lanes in the half, which the
    // third row must not find again when its layout omits them; the fourth checks that a layout
    // regained in place is noticed.
    struct Row {
        const char* what;
        bool firstEveryLane; // the layout of the frame's first item
        bool secondEveryLane; // the same info's layout for its second item
        bool firstZeros, secondZeros;
    } rows[] = {
        {"every lane, both", true, true, false, false},
        {"the same info loses two lanes in place", true, false, false, true},
        {"lanes left out where the half held them", false, false, true, true},
        {"the info gains them back in place", false, true, true, false},
    };
    for (const Row& row : rows) {
        // The halves alternate, so two starts lead back to the half of the row before, with its
        // old constants still in memory. A single start would fill the other half and miss the
        // stale lanes.
        plugin->beginFrame();
        plugin->beginFrame(); // the same half as the row before
        layout(row.firstEveryLane);
        plugin->submitItem(element, &geometry, settings);
        layout(row.secondEveryLane);
        plugin->submitItem(element, &geometry, settings);
        ASSERT_EQ(plugin->getItemCount(), 2u) << row.what;
        EXPECT_EQ(zerosAt64To96(plugin->getItem(0)), row.firstZeros) << row.what;
        EXPECT_EQ(zerosAt64To96(plugin->getItem(1)), row.secondZeros) << row.what;
        EXPECT_FLOAT_EQ(plugin->getItem(1).constants[3].w, 16.0f) << row.what;
        EXPECT_FLOAT_EQ(plugin->getItem(1).constants[6].x, 1.0f) << row.what << ": the static lanes";
    }
}

TEST_F(UIRenderPlugin, ClipRectanglesAreEightAndTheWholeScreenTakesNone)
{
    // The first pair is the vertical range and the second the horizontal one. A rectangle over the
    // whole screen is accepted but uses none of the eight slots, so items under it count as not
    // clipped.
    EXPECT_TRUE(plugin->pushClipRect(0, 1, 0, 1));
    submit(kQeUIKind2D);
    EXPECT_EQ(plugin->getItem(0).clipSlot, QeUIRenderPlugin::kNoClip);
    EXPECT_EQ(plugin->getClipRectsUsed(), 0u);
    for (uint32_t i = 0; i < 8; ++i) {
        // Popping takes the rectangle off the stack but does not give its slot back: items already
        // submitted may still refer to it. Eight pushes therefore use up the frame's slots even
        // though none is left active.
        EXPECT_TRUE(plugin->pushClipRect(0.1f, 0.9f, 0.1f, 0.9f));
        plugin->popClipRect();
    }
    // A refused push leaves nothing on the stack to pop, and the item after it is drawn unclipped
    // instead of being dropped.
    EXPECT_FALSE(plugin->pushClipRect(0.2f, 0.8f, 0.2f, 0.8f)); // the ninth
    submit(kQeUIKind2D);
    EXPECT_EQ(plugin->getItem(1).clipSlot, QeUIRenderPlugin::kNoClip);
}

TEST_F(UIRenderPlugin, ItemsAreCutIntoJobsOf83)
{
    // 83 items just fill one job, 84 need a second job for one item, and an empty list must queue
    // none at all. The number of records stays equal to the number of items wherever the cut
    // falls.
    for (uint32_t count : {83u, 84u, 0u}) {
        plugin->beginFrame();
        for (uint32_t i = 0; i < count; ++i)
            submit(kQeUIKind2D);
        // Jobs read the published list, never the one being filled, so a frame has to begin before
        // the submitted items can be seen.
        plugin->beginFrame(); // published
        Host host;
        View view;
        Pass output(200);
        view.addPass(*plugin, kQeUIKind2D, kQeUISortLayered, output);
        plugin->submitViewJobs(view.view, host);
        EXPECT_EQ(host.jobs.size(), count == 0 ? 0u : count == 83 ? 1u : 2u) << count;
        host.runJobs();
        EXPECT_EQ(output.fill.load(), count);
    }
}

TEST_F(UIRenderPlugin, ClipRectanglesBecomePixelsOfThePassTarget)
{
    // The range 0.25 to 0.75 is vertical, rows 180 to 540 of 720, and 0 to 0.5 is horizontal,
    // columns 0 to 640 of 1280.
    const QeUIPixelRect rect = qeUIClipToPixels(QeUIClipRect{0.25f, 0.0f, 0.75f, 0.5f}, 1280, 720);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 180);
    EXPECT_EQ(rect.right, 640);
    EXPECT_EQ(rect.bottom, 540);

    // A clipped item sets its scissor and restores the full one; an unclipped one sets the full.
    ASSERT_TRUE(plugin->pushClipRect(0.25f, 0.75f, 0.0f, 0.5f));
    submit(kQeUIKind2D);
    plugin->popClipRect();
    submit(kQeUIKind2D);
    plugin->beginFrame();
    Host host;
    View view;
    Pass output;
    view.addPass(*plugin, kQeUIKind2D, kQeUISortLayered, output);
    plugin->submitViewJobs(view.view, host);
    host.runJobs();
    ASSERT_EQ(output.fill.load(), 2u);
    // The clipped record is the longer one: after its stage it sets the scissor a second time,
    // back to the whole target, so that a draw following it is not cut by its rectangle.
    const std::vector<uint16_t> clipped = {kQeUIRecordScissor,  kQeUIRecordInstanceConstants, kQeUIRecordTopology,
                                           kQeUIRecordBindings, kQeUIRecordStage,             kQeUIRecordScissor,
                                           kQeUIRecordEnd};
    const std::vector<uint16_t> whole = {kQeUIRecordScissor,  kQeUIRecordInstanceConstants, kQeUIRecordTopology,
                                         kQeUIRecordBindings, kQeUIRecordStage,             kQeUIRecordEnd};
    // Either slot may hold either item. The two are told apart by the number of their codes, seven
    // against six, so the loop does not depend on the order in which the job filled the slots.
    for (uint32_t i = 0; i < 2; ++i) {
        const QeUIDrawSlot& slot = output.slots[i];
        uint16_t codes[16];
        const uint32_t n = qeUIRecordCodes(slot.record, slot.recordBytes, codes, 16);
        const std::vector<uint16_t> got(codes, codes + n);
        QeUIPixelRect scissor;
        // Payload 0 belongs to the first code, which is the scissor in both forms. It is copied
        // out because the record is raw bytes.
        memcpy(&scissor, qeUIRecordPayload(slot.record, slot.recordBytes, 0), sizeof scissor);
        if (got.size() == clipped.size()) {
            EXPECT_EQ(got, clipped);
            EXPECT_EQ(scissor.top, 180);
            EXPECT_EQ(scissor.right, 640);
        } else {
            EXPECT_EQ(got, whole);
            EXPECT_EQ(scissor.right, 1280);
            EXPECT_EQ(scissor.bottom, 720);
        }
    }
}

TEST_F(UIRenderPlugin, OnlyReflected3DItemsAreCulled)
{
    View view;
    // Only z > -10 is inside: the far plane of a view looking down -z.
    view.view.planes[0] = QeVector4{0, 0, 1, 10};
    // The four passes share this output, so its counter adds up the records of all of them.
    Pass output;
    for (uint8_t kind : {kQeUIKind3D, kQeUIKind2D, kQeUIKind3DReflected, kQeUIKindOsd})
        view.addPass(*plugin, kind, kQeUISortFrontToBack, output);
    // With the plane above, the distance is z + 10. At z = -20 that is -10, and a sphere of radius
    // 0.5 lies wholly outside; at -5 it is +5, inside. Four kinds are sent outside, and then one
    // reflected item inside.
    for (uint8_t kind : {kQeUIKind3D, kQeUIKind2D, kQeUIKind3DReflected, kQeUIKindOsd})
        submit(kind, -20.0f);
    submit(kQeUIKind3DReflected, -5.0f);
    plugin->beginFrame();
    Host host;
    plugin->submitViewJobs(view.view, host);
    host.runJobs();
    // Kinds 0 and 2 draw in both passes that take ui_3d; kinds 1 and 3 in one each; the far
    // kind 2 item in none.
    uint32_t records = output.fill.load();
    // In the order of submission: the 3D item in two passes, the 2D item in one, the far reflected
    // item in none, the OSD item in one and the near reflected item in two. Six in all.
    EXPECT_EQ(records, 2u + 1u + 0u + 1u + 2u);
    // The reflected item inside keys by its squared distance from the eye: 25 x 256.
    bool found = false;
    // Searched for, since the records of several passes lie mixed in one list. The eye is at the
    // origin, so z = -5 gives the square 25, and the key counts in steps of 1/256.
    for (uint32_t i = 0; i < records; ++i)
        found = found || output.slots[i].sortKey == 25u * 256u;
    EXPECT_TRUE(found);
}

TEST_F(UIRenderPlugin, LayeredKeysOrderLayersThenGroupsThenEffects)
{
    // The rows rise in significance: the effect changes first, then the group, then the layer.
    // Group 5 with effect 0 must come after group 0 with effect 7, which fails if the two fields
    // trade places in the key.
    struct Row {
        uint8_t layer, group;
        uint32_t effect;
    } rows[] = {{0, 0, 0}, {0, 0, 7}, {0, 5, 0}, {0, 127, 0xFFFF}, {3, 0, 0}, {15, 127, 0xFFFF}};
    // Same depth and flag: a later row never sorts before an earlier one.
    uint64_t previous = 0;
    for (const Row& row : rows) {
        const uint8_t renderByte = uint8_t((15 - row.layer) << 4 | 9);
        // The bits set above the effect's sixteen must be cut off, or they would spill into the
        // group, which starts at bit 16. The group takes seven bits, the flag is bit 23, and depth
        // and layer lie above them.
        const uint64_t key = qeUILayeredSortKey(renderByte, 256, true, row.group, row.effect | 0x70000u);
        EXPECT_EQ(key & 0xFFFF, row.effect);
        EXPECT_EQ((key >> 16) & 127, row.group);
        EXPECT_EQ((key >> 23) & 1, 1u);
        EXPECT_GE(key, previous) << int(row.layer) << " " << int(row.group);
        previous = key;
    }
    // Farther items come first within a layer.
    EXPECT_LT(qeUILayeredSortKey(0xF9, 512, false, 0, 0), qeUILayeredSortKey(0xF9, 256, false, 0, 0));
    // The layer stays above the depth: the nearest item of layer 1 after the farthest of layer 0.
    EXPECT_GT(qeUILayeredSortKey(0xE9, 0, false, 0, 0), qeUILayeredSortKey(0xF9, int64_t(1) << 30, false, 0, 0));
}

TEST_F(UIRenderPlugin, ItemsNearerThanTheLayoutPlaneStillDrawOverFartherOnes)
{
    // A screen camera 10 units back: an overlay at z 1 is nearer than a panel at -1 and must key
    // after it (a depth of minus z alone turns negative there and wraps to the front). The
    // layered key keeps half a unit of depth.
    View view;
    // Depth is measured from the eye: with the camera at z = 10 the overlay at 1 is 9 units away,
    // the text at 0 is 10 and the panel at -1 is 11. The farthest gets the smallest key, and the
    // steps of one unit are large enough for the half unit that the key keeps.
    view.view.eye = QeVector4{0, 0, 10, 1};
    Pass output;
    view.addPass(*plugin, kQeUIKindOsd, kQeUISortLayered, output);
    submit(kQeUIKindOsd, 1.0f);
    submit(kQeUIKindOsd, -1.0f);
    submit(kQeUIKindOsd, 0.0f);
    plugin->beginFrame();
    Host host;
    plugin->submitViewJobs(view.view, host);
    host.runJobs();
    ASSERT_EQ(output.fill.load(), 3u);
    // Three items fit into one job, which takes them in the order they were submitted, so slot 0
    // is the overlay, slot 1 the panel and slot 2 the text. The order of drawing lies in the keys
    // and not in the slots.
    const uint64_t overlay = output.slots[0].sortKey, panel = output.slots[1].sortKey, text = output.slots[2].sortKey;
    EXPECT_LT(panel, text);
    EXPECT_LT(text, overlay);
    EXPECT_EQ(overlay, qeUILayeredSortKey(uint8_t(kQeUIKindOsd | 8 | 15 << 4), 9 * 256, true, 0, material.effectIndex));
}

TEST_F(UIRenderPlugin, AnOverrideWithoutATextureDrawsThePlainColourMaterials)
{
    // Has the same passes and bindings as `material` but another effect, and is told apart below
    // by its address. `info` offers it as the source's materials for drawing without a texture.
    QeUIMaterialBlock plainMaterial{0x54321, plugin->getPassMask(), &bindings};
    info.plainMaterials = &plainMaterial;
    QeUIOverride tinted{};
    tinted.setBits = QeUIOverride::tintSet | QeUIOverride::fadeSet;
    QeUIOverride textured = tinted;
    textured.setBits |= QeUIOverride::textureSet;
    QeUIOverride target{};
    target.setBits = QeUIOverride::renderTargetSet;
    QeUIOverride object{};
    object.setBits = QeUIOverride::textureObjectSet;
    // The plain materials are chosen when there is an override and none of its bits names a
    // texture, a render target or a texture object. No override at all keeps the source's own
    // materials, so null and a tint behave differently.
    struct Row {
        const QeUIOverride* drawOverride;
        const QeUIMaterialBlock* materials;
    } rows[] = {{nullptr, &material}, {&tinted, &plainMaterial}, {&textured, &material}, {&target, &material},
                {&object, &material}};
    const QeUIColourRecord colour;
    for (const Row& row : rows) {
        const QeUIItemSettings settings{&kIdentity, row.drawOverride, &colour, QeVector4{0, 0, 0, 0}, 0,
                                        uint8_t(kQeUIKindOsd | 8 | 15 << 4), kQeUINoTarget, kQeUINoTarget, 0};
        plugin->submitItem(element, &geometry, settings);
        EXPECT_EQ(plugin->getItem(plugin->getItemCount() - 1).materials, row.materials)
            << (row.drawOverride != nullptr ? row.drawOverride->setBits : 0u);
    }
    // A source without plain-colour materials keeps its own.
    info.plainMaterials = nullptr;
    // The same tinted override as in the second row; only the missing plain materials make the
    // difference now.
    const QeUIItemSettings settings{&kIdentity, &tinted, &colour, QeVector4{0, 0, 0, 0}, 0,
                                    uint8_t(kQeUIKindOsd | 8 | 15 << 4), kQeUINoTarget, kQeUINoTarget, 0};
    plugin->submitItem(element, &geometry, settings);
    EXPECT_EQ(plugin->getItem(plugin->getItemCount() - 1).materials, &material);
}

// An element without a draw override of its own takes its texture from the layouts' "Default"
// override, unless it reads an off-screen target; the look-up is made as each frame's filling starts.
TEST_F(UIRenderPlugin, AnElementWithoutItsOwnOverrideTakesTheDefaultOneUnlessItReadsATarget)
{
    QeUIMaterialBlock plainMaterial{0x54321, plugin->getPassMask(), &bindings};
    info.plainMaterials = &plainMaterial;
    qetest::QeTestPool pool;
    QeUIOverrideTable table(pool);
    plugin->setOverrideTable(&table);
    QeUIOverride own{};
    own.setBits = QeUIOverride::textureSet;
    QeUIOverride plainDefault{};
    plainDefault.setBits = QeUIOverride::tintSet;
    table.set("Default", plainDefault);
    // The table is asked for its own entry, found by the hash of the name, because the items below
    // must point at that entry and not at the local `plainDefault`.
    const QeUIOverride* fallback = table.find(qeUIHashName("Default"));
    ASSERT_NE(fallback, nullptr);

    // An override of the element's own wins, even over a target it reads. Without one, "Default"
    // serves unless a target is read. "Default" holds only a tint here, so it leads to the plain
    // materials, just as an element's own tint would.
    struct Row {
        const QeUIOverride* drawOverride;
        uint8_t inputTarget;
        bool defaultLookedUp; // a frame began after the table had it
        const QeUIOverride* textureSource;
        const QeUIMaterialBlock* materials;
    } rows[] = {
        {&own, kQeUINoTarget, true, &own, &material},
        {&own, 3, true, &own, &material},
        {nullptr, kQeUINoTarget, true, fallback, &plainMaterial}, // "Default" names no texture
        {nullptr, 3, true, nullptr, &material},                   // the target's render target serves
        {nullptr, kQeUINoTarget, false, nullptr, &material},
    };
    const QeUIColourRecord colour;
    for (const Row& row : rows) {
        // Setting the table alone is not enough: the entry is looked up in beginFrame, so the
        // frame has to start after the table was set or removed.
        plugin->setOverrideTable(row.defaultLookedUp ? &table : nullptr);
        plugin->beginFrame();
        const QeUIItemSettings settings{&kIdentity, row.drawOverride, &colour, QeVector4{0, 0, 0, 0}, 0,
                                        uint8_t(kQeUIKindOsd | 8 | 15 << 4), row.inputTarget, kQeUINoTarget, 0};
        plugin->submitItem(element, &geometry, settings);
        const QeUIDrawItem& item = plugin->getItem(plugin->getItemCount() - 1);
        const std::string label = std::string(row.drawOverride != nullptr ? "own" : "none") + " target " +
                                  std::to_string(row.inputTarget) + (row.defaultLookedUp ? " with" : " without") +
                                  " Default";
        EXPECT_EQ(item.textureSource, row.textureSource) << label;
        EXPECT_EQ(item.materials, row.materials) << label;
    }
    // The table is a local and the plug-in outlives this test body. Taking the table away and
    // starting a frame also makes the plug-in let go of the entry it had looked up.
    plugin->setOverrideTable(nullptr);
    plugin->beginFrame();
}

// What the game's drawing data does for pictures: the materials over the texture asset an
// override names, once that picture is made.
class PictureSource final : public QeUIDrawSource {
public:
    // The items in these tests bring their draw info with their geometry, so none has to be
    // supplied here.
    const QeUIDrawInfo* drawInfoOf(const QeUIGeometry&) override { return nullptr; }
    void prepareText(QeUIRenderPlugin&, const QeUITextBatchNode&) override {}
    const QeUIMaterialBlock* pictureMaterialsOf(const QeUIDrawInfo&, const QeUIOverride& source) override
    {
        // Counts each question, answered or not, so that a test can show that items without a
        // texture asset never ask.
        ++asked;
        return source.texture == madeAsset ? &pictured : nullptr;
    }
    const QeUIMaterialBlock* targetMaterialsOf(const QeUIDrawInfo&, const char* target) override
    {
        targetsAsked.push_back(target);
        // Null means that the picture is not there yet, and the item then keeps the source's own
        // materials. The empty test keeps an unset `madeTarget` from matching an empty name.
        return !madeTarget.empty() && madeTarget == target ? &targeted : nullptr;
    }
    const QeUIMaterialBlock* textureObjectMaterialsOf(const QeUIDrawInfo&, uint64_t handle) override
    {
        objectsAsked.push_back(handle);
        // Handle 0 is never lent, so the default `lentObject` of 0 matches nothing.
        return handle != 0 && handle == lentObject ? &lent : nullptr;
    }
    uint64_t lentObject = 0;
    QeUIMaterialBlock lent{};
    std::vector<uint64_t> objectsAsked;
    uint64_t madeAsset = 0;
    QeUIMaterialBlock pictured{};
    uint32_t asked = 0;
    std::string madeTarget;
    QeUIMaterialBlock targeted{};
    std::vector<std::string> targetsAsked;
};

// The picture a node binds gives the texture when the element's own override names none; its
// texture asset draws with the source's materials for it, once the source has them.
TEST_F(UIRenderPlugin, APictureGivesTheTextureTheDrawOverrideLacks)
{
    QeUIMaterialBlock plainMaterial{0x54321, plugin->getPassMask(), &bindings};
    info.plainMaterials = &plainMaterial;
    PictureSource source;
    source.madeAsset = 0x1234;
    source.pictured = QeUIMaterialBlock{0x777, plugin->getPassMask(), &bindings};
    plugin->setDrawSource(&source);
    QeUIOverride tint{};
    tint.setBits = QeUIOverride::tintSet;
    QeUIOverride portrait{}; // made
    portrait.setBits = QeUIOverride::textureSet;
    portrait.texture = 0x1234;
    QeUIOverride pending = portrait; // not made yet
    pending.texture = 0x9999;
    // A tint beside a texture must not send the item to the plain materials: the texture bit
    // decides.
    QeUIOverride tintedPortrait = portrait;
    tintedPortrait.setBits |= QeUIOverride::tintSet;
    QeUIOverride target = portrait; // a render target comes before the texture asset
    target.setBits |= QeUIOverride::renderTargetSet;
    // Names a texture object and no asset. The portrait offered beside it must then be ignored,
    // although its materials are ready.
    QeUIOverride textured = tint; // the element's own texture holds
    textured.setBits |= QeUIOverride::textureObjectSet;
    // The override is used for the texture if it names one of any sort; otherwise the picture is,
    // if that names one; otherwise the override stays. The item keeps a pointer to whichever was
    // chosen. A picture whose asset is not made is still the texture source but draws with the
    // source's own materials, not with the plain ones.
    struct Row {
        const char* label;
        const QeUIOverride* drawOverride;
        const QeUIOverride* picture;
        const QeUIOverride* textureSource;
        const QeUIMaterialBlock* materials;
    } rows[] = {
        {"portrait alone", &portrait, nullptr, &portrait, &source.pictured},
        {"tinted portrait alone", &tintedPortrait, nullptr, &tintedPortrait, &source.pictured},
        {"tint and portrait", &tint, &portrait, &portrait, &source.pictured},
        {"no override and portrait", nullptr, &portrait, &portrait, &source.pictured},
        {"portrait not made", &tint, &pending, &pending, &material},
        {"tint and a picture naming no texture", &tint, &tint, &tint, &plainMaterial},
        {"render target", &target, nullptr, &target, &material},
        {"own texture object", &textured, &portrait, &textured, &material},
    };
    const QeUIColourRecord colour;
    for (const Row& row : rows) {
        QeUIItemSettings settings{&kIdentity, row.drawOverride, &colour, QeVector4{0, 0, 0, 0}, 0,
                                  uint8_t(kQeUIKindOsd | 8 | 15 << 4), kQeUINoTarget, kQeUINoTarget, 0};
        // Set after the braces, as the picture is not among the values listed there. Left alone,
        // an item has no picture.
        settings.picture = row.picture;
        plugin->submitItem(element, &geometry, settings);
        const QeUIDrawItem& item = plugin->getItem(plugin->getItemCount() - 1);
        EXPECT_EQ(item.textureSource, row.textureSource) << row.label;
        EXPECT_EQ(item.materials, row.materials) << row.label;
    }
    // Items whose texture names no texture asset never ask.
    source.asked = 0;
    // The draw info now offers plain materials and the tint names no texture, so there is nothing
    // to ask the source for. The counter was set back above because the rows before did ask.
    const QeUIItemSettings plain{&kIdentity, &tint, &colour, QeVector4{0, 0, 0, 0}, 0,
                                 uint8_t(kQeUIKindOsd | 8 | 15 << 4), kQeUINoTarget, kQeUINoTarget, 0};
    plugin->submitItem(element, &geometry, plain);
    EXPECT_EQ(source.asked, 0u);
    plugin->setDrawSource(nullptr);
}

// A render target's picture comes first: the one an override names, else the off-screen
// target the element reads when its override names no texture (or it has none); then a texture
// asset, then a texture object the renderer lends.
TEST_F(UIRenderPlugin, ARenderTargetsPictureComesBeforeATextureAsset)
{
    QeUIMaterialBlock plainMaterial{0x54321, plugin->getPassMask(), &bindings};
    info.plainMaterials = &plainMaterial;
    PictureSource source;
    source.madeAsset = 0x1234;
    source.pictured = QeUIMaterialBlock{0x777, plugin->getPassMask(), &bindings};
    source.madeTarget = "ui_off_screen_rt_1_p1";
    source.targeted = QeUIMaterialBlock{0x888, plugin->getPassMask(), &bindings};
    plugin->setDrawSource(&source);
    QeUIOverride portrait{};
    portrait.setBits = QeUIOverride::textureSet;
    portrait.texture = 0x1234;
    // Keeps the made texture asset beside the target, so the rows using it show which of the two
    // is preferred.
    QeUIOverride mirror = portrait; // a target and an asset: the target holds
    mirror.setBits |= QeUIOverride::renderTargetSet;
    // The second argument is the length of the name, 21 characters.
    mirror.setRenderTargetInput("ui_off_screen_rt_1_p1", 21);
    // This target is never made, yet the override still carries the asset 0x1234, which is. The
    // item must keep the source's own materials and not fall back to that asset: the first source
    // named decides, ready or not.
    QeUIOverride pendingTarget = mirror;
    pendingTarget.setRenderTargetInput("ui_off_screen_rt_0_p2", 21);
    QeUIOverride tint{};
    tint.setBits = QeUIOverride::tintSet;
    source.lentObject = 0x51;
    source.lent = QeUIMaterialBlock{0x999, plugin->getPassMask(), &bindings};
    QeUIOverride object{};
    object.setBits = QeUIOverride::textureObjectSet;
    object.textureObject = 0x51;
    QeUIOverride objectNotLent = object;
    objectNotLent.textureObject = 0x52;
    QeUIOverride portraitAndObject = portrait;
    portraitAndObject.setBits |= QeUIOverride::textureObjectSet;
    portraitAndObject.textureObject = 0x51;
    QeUIOverride mirrorAndObject = mirror;
    mirrorAndObject.setBits |= QeUIOverride::textureObjectSet;
    mirrorAndObject.textureObject = 0x51;
    // The order is: a target named by the override, a texture asset, a texture object, and the
    // input target for an override that names none of them. A tint does not stand in the way of
    // the input target. An input number past the table asks nobody and keeps the source's own
    // materials.
    struct Row {
        const char* label;
        const QeUIOverride* drawOverride;
        uint8_t inputTarget;
        const char* asked; // the target asked for; null: none
        const QeUIMaterialBlock* materials;
        uint64_t objectAsked = 0; // the texture object asked for; 0: none
    } rows[] = {
        {"named target", &mirror, kQeUINoTarget, "ui_off_screen_rt_1_p1", &source.targeted},
        {"named target not made", &pendingTarget, kQeUINoTarget, "ui_off_screen_rt_0_p2", &material},
        {"input target", nullptr, 1, "ui_off_screen_rt_1_p1", &source.targeted},
        {"input target under a tint", &tint, 1, "ui_off_screen_rt_1_p1", &source.targeted},
        {"input target not made", nullptr, 2, "ui_off_screen_rt_0_p2", &material},
        {"own asset before the input target", &portrait, 1, nullptr, &source.pictured},
        {"own texture object before the input target", &object, 1, nullptr, &source.lent, 0x51},
        {"texture object lent", &object, kQeUINoTarget, nullptr, &source.lent, 0x51},
        {"texture object not lent", &objectNotLent, kQeUINoTarget, nullptr, &material, 0x52},
        {"asset before a texture object", &portraitAndObject, kQeUINoTarget, nullptr, &source.pictured},
        {"named target before a texture object", &mirrorAndObject, kQeUINoTarget, "ui_off_screen_rt_1_p1",
         &source.targeted},
        {"tint without a target", &tint, kQeUINoTarget, nullptr, &plainMaterial},
        {"input target past the table", nullptr, 12, nullptr, &material},
    };
    const QeUIColourRecord colour;
    for (const Row& row : rows) {
        // Both lists are emptied for each row, so the checks below cover this row alone. They ask
        // for exactly one question to the right source and none to the other, which also shows
        // that a failed answer does not lead to a second try elsewhere.
        source.targetsAsked.clear();
        source.objectsAsked.clear();
        const QeUIItemSettings settings{&kIdentity, row.drawOverride, &colour, QeVector4{0, 0, 0, 0}, 0,
                                        uint8_t(kQeUIKindOsd | 8 | 15 << 4), row.inputTarget, kQeUINoTarget, 0};
        plugin->submitItem(element, &geometry, settings);
        EXPECT_EQ(plugin->getItem(plugin->getItemCount() - 1).materials, row.materials) << row.label;
        if (row.asked != nullptr) {
            ASSERT_EQ(source.targetsAsked.size(), 1u) << row.label;
            EXPECT_EQ(source.targetsAsked[0], row.asked) << row.label;
        } else {
            EXPECT_TRUE(source.targetsAsked.empty()) << row.label;
        }
        if (row.objectAsked != 0) {
            ASSERT_EQ(source.objectsAsked.size(), 1u) << row.label;
            EXPECT_EQ(source.objectsAsked[0], row.objectAsked) << row.label;
        } else {
            EXPECT_TRUE(source.objectsAsked.empty()) << row.label;
        }
    }
    plugin->setDrawSource(nullptr);
}

// Element items standing still are kept from two frames back: whatever changed, an item left in
// place is the one a plug-in without the frames before makes of the same walk.
TEST_F(UIRenderPlugin, ElementItemsLeftInPlaceAreThoseMadeAnew)
{
    qetest::uiTestElementConstants(info);
    QeUIMaterialBlock plainMaterial{0x54321, plugin->getPassMask(), &bindings};
    // A copy with its own address, used by the second geometry alone. The steps that change it in
    // place leave the items of the first geometry as they were, so kept and remade items stand
    // side by side in one frame.
    QeUIDrawInfo otherInfo = info; // a second geometry's
    QeUIGeometry other{2, kIdentity, qeUIEmptyBox(), 1, &otherInfo};
    // Two entries in a row, so that raising the count of the draw info to 2 is enough to double
    // the records of an item whose pointers may otherwise look familiar.
    const QeUIMaterialBlock twoMaterials[2] = {material, plainMaterial};
    PictureSource source;
    source.pictured = QeUIMaterialBlock{0x777, plugin->getPassMask(), &bindings};
    QeUIOverride portrait{};
    portrait.setBits = QeUIOverride::textureSet;
    portrait.texture = 0x1234;
    QeUIOverride tint{};
    tint.setBits = QeUIOverride::tintSet;
    QeUILightBinding binding{};
    qetest::QeTestPool pool;
    QeUIOverrideTable table(pool);

    // The values of one submitItem call, held so that the same walk can be sent to two plug-ins.
    // The settings carry pointers into this struct, so both plug-ins see the same addresses and
    // the pointers in their items can be compared.
    struct Submission {
        const QeUIGeometry* geometry;
        QeMatrix4 world;
        QeUIColourRecord colour;
        QeVector4 size{1, 1, 0, 0};
        const QeUIOverride* drawOverride = nullptr;
        const QeUIOverride* picture = nullptr;
        uint32_t context = 0;
        uint8_t renderByte = uint8_t(kQeUIKind2D | 8 | 15 << 4);
        uint8_t inputTarget = kQeUINoTarget, outputTarget = kQeUINoTarget, staticControl = 0;
        bool clipped = false;
    };
    // Three items, the middle one on the other geometry, at x 0, 1 and 2. A change to one leaves
    // neighbours on both sides that could be kept.
    std::vector<Submission> walk(3);
    walk[0].geometry = &geometry;
    walk[1].geometry = &other;
    walk[2].geometry = &geometry;
    for (size_t i = 0; i < walk.size(); ++i) {
        walk[i].world = kIdentity;
        walk[i].world.row[3] = QeVector4{float(i), 1, -5, 1};
    }
    const QeUILightBinding* light = nullptr;
    NameTable otherNames;
    otherNames.firstScene = 40;
    bool otherScenes = false, withDefault = false;
    // Steps run in order and their changes add up. A change is followed in most cases by a step
    // for the other half, which last saw the old values two frames before and has to notice the
    // change by itself. Many of the changes happen behind an unchanged pointer, where comparing
    // addresses would not be enough.
    struct Step {
        const char* name;
        std::function<void()> before;
        bool refill = false;  // the walk is started again once
        bool emptied = false; // the half is emptied again with nothing put in it, as the frame's walk does
    } steps[] = {
        {"first", [] {}},
        {"other half", [] {}},
        {"unchanged", [] {}},
        {"unchanged, other half", [] {}},
        {"moved", [&] { walk[1].world.row[3].x = 7.0f; }},
        {"other half, moved", [] {}},
        {"recoloured", [&] { walk[0].colour.colour.y = 0.25f; }},
        {"filled", [&] { walk[0].colour.fill = 0.5f; }},
        {"shifted in hue", [&] { walk[2].colour.shift.x = 0.125f; }},
        {"resized", [&] { walk[2].size.x = 3.0f; }},
        {"another context", [&] { walk[1].context = 9; }},
        {"another layer", [&] { walk[1].renderByte = uint8_t(kQeUIKind2D | 8 | 12 << 4); }},
        {"another kind", [&] { walk[0].renderByte = uint8_t(kQeUIKindOsd | 8 | 15 << 4); }},
        {"static", [&] { walk[2].staticControl = 1; }},
        {"read target", [&] { walk[2].inputTarget = 3; }},
        {"clipped", [&] { walk[1].clipped = true; }},
        {"other half, clipped", [] {}},
        {"lit", [&] { light = &binding; }},
        {"other half, lit", [] {}},
        {"tinted", [&] {
             info.plainMaterials = &plainMaterial;
             walk[0].drawOverride = &tint;
         }},
        {"a picture pending", [&] {
             plugin->setDrawSource(&source);
             walk[0].picture = &portrait;
         }},
        {"the picture made", [&] { source.madeAsset = 0x1234; }},
        {"other half, the picture made", [] {}},
        {"a Default override", [&] {
             QeUIOverride plainDefault{};
             plainDefault.setBits = QeUIOverride::tintSet;
             table.set("Default", plainDefault);
             plugin->setOverrideTable(&table);
             withDefault = true;
         }},
        {"drawing data grown in place", [&] { otherInfo.sphere.w = 2.0f; }},
        {"a second material in place", [&] {
             otherInfo.materials = twoMaterials;
             otherInfo.materialCount = 2;
         }},
        {"another layout in place", [&] {
             otherInfo.offsets[kQeUIParamStaticControl] = -1;
             otherInfo.offsets[kQeUIParamFontTintColor] = 96;
         }},
        {"other half, another layout", [] {}},
        {"the geometry turned", [&] { other.transform.row[3] = QeVector4{0, 2, 0, 1}; }},
        {"other half, turned", [] {}},
        {"turned back", [&] { other.transform = kIdentity; }},
        {"constants moved on", [&] { walk.insert(walk.begin(), walk[1]); }},
        {"other half, moved on", [] {}},
        {"other scenes bound", [&] {
             ASSERT_EQ(plugin->bindScenes(otherNames), QE_OK);
             otherScenes = true;
         }},
        {"other half, other scenes", [] {}},
        {"walked again", [] {}, true},
        {"other half, walked again", [] {}, true},
        {"emptied before the walk", [] {}, false, true},
        {"other half, emptied before the walk", [] {}, false, true},
        {"moved, emptied before the walk", [&] { walk[2].world.row[3].y = 4.0f; }, false, true},
        {"other half, moved, emptied", [] {}, false, true},
        {"walked again after emptied", [] {}, true, true},
    };

    auto fillFrom = [&](QeUIRenderPlugin& target) {
        // The binding is set around the whole walk and taken off after it, so items pick it up as
        // they are submitted and it does not leak into the next frame.
        target.setLightBinding(light);
        for (const Submission& s : walk) {
            QeUIItemSettings settings{&s.world, s.drawOverride, &s.colour, s.size, s.context, s.renderByte,
                                      s.inputTarget, s.outputTarget, s.staticControl};
            settings.picture = s.picture;
            // Popped only if the push succeeded; an unmatched pop would disturb the clip stack for
            // the items after it.
            const bool pushed = s.clipped && target.pushClipRect(0.25f, 0.75f, 0.0f, 0.5f);
            target.submitItem(element, s.geometry, settings);
            if (pushed)
                target.popClipRect();
        }
        target.setLightBinding(nullptr);
    };
    uint32_t frame = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.before();
        plugin->beginFrame();
        ++frame;
        // Emptying a half that has nothing in it must not cost the plug-in its memory of the last
        // filling walk.
        if (step.emptied)
            plugin->resetFill();
        // Puts the same walk in, drops it and sends it again, so the half holds the leavings of an
        // abandoned walk instead of those from two frames back.
        if (step.refill) {
            fillFrom(*plugin);
            plugin->resetFill();
        }
        fillFrom(*plugin);

        // The yardstick: a plug-in without a past, given the same names, source and table, can
        // only make its items from this walk.
        auto made = std::make_unique<QeUIRenderPlugin>();
        QeUIRenderPlugin& fresh = *made;
        ASSERT_EQ(fresh.bindPasses(names), QE_OK);
        ASSERT_EQ(fresh.bindScenes(otherScenes ? otherNames : names), QE_OK);
        fresh.setDrawSource(plugin->getDrawSource());
        fresh.setOverrideTable(withDefault ? &table : nullptr);
        // A light binding has separate registers for the two halves, and an item points at those
        // of its half. The new plug-in must have started as many frames as the old one, or
        // `lightConstants` would differ without anything being wrong.
        for (uint32_t f = 0; f < frame; ++f) // the same half, so the same light registers
            fresh.beginFrame();
        fillFrom(fresh);

        // Asserted, because the loop below reads both lists by the same index.
        ASSERT_EQ(plugin->getItemCount(), fresh.getItemCount());
        EXPECT_EQ(plugin->getRecordCount(), fresh.getRecordCount());
        EXPECT_EQ(plugin->getConstantBytesUsed(), fresh.getConstantBytesUsed());
        for (uint32_t i = 0; i < fresh.getItemCount(); ++i) {
            SCOPED_TRACE("item " + std::to_string(i));
            const QeUIDrawItem& kept = plugin->getItem(i);
            const QeUIDrawItem& anew = fresh.getItem(i);
            // Compared as bytes, so even a difference in the last bit or in the sign of a zero
            // shows. A kept item has to be identical, not merely close.
            EXPECT_EQ(memcmp(&kept.sphere, &anew.sphere, sizeof kept.sphere), 0);
            EXPECT_EQ(memcmp(&kept.sceneMask, &anew.sceneMask, sizeof kept.sceneMask), 0);
            EXPECT_EQ(kept.passBits, anew.passBits);
            EXPECT_EQ(kept.stageId, anew.stageId);
            EXPECT_EQ(kept.materialCount, anew.materialCount);
            EXPECT_EQ(kept.drawInfo, anew.drawInfo);
            EXPECT_EQ(kept.materials, anew.materials);
            EXPECT_EQ(kept.lightConstants, anew.lightConstants);
            EXPECT_EQ(kept.renderByte, anew.renderByte);
            EXPECT_EQ(kept.clipSlot, anew.clipSlot);
            EXPECT_EQ(kept.sortGroup, anew.sortGroup);
            EXPECT_EQ(kept.inputTarget, anew.inputTarget);
            EXPECT_EQ(kept.outputTarget, anew.outputTarget);
            EXPECT_EQ(kept.staticControl, anew.staticControl);
            EXPECT_EQ(kept.runCount, anew.runCount);
            EXPECT_EQ(kept.element, anew.element);
            EXPECT_EQ(kept.geometry, anew.geometry);
            EXPECT_EQ(kept.override, anew.override);
            EXPECT_EQ(kept.lightBinding, anew.lightBinding);
            EXPECT_EQ(kept.textureSource, anew.textureSource);
            EXPECT_EQ(memcmp(&kept.world, &anew.world, sizeof kept.world), 0);
            // Stops after `fill`; whatever may follow it in the record, padding included, takes no
            // part.
            EXPECT_EQ(memcmp(&kept.colour, &anew.colour, offsetof(QeUIColourRecord, fill) + sizeof(float)), 0);
            EXPECT_EQ(memcmp(&kept.size, &anew.size, sizeof kept.size), 0);
            EXPECT_EQ(kept.context, anew.context);
            ASSERT_EQ(kept.constantsSize, anew.constantsSize);
            // The two plug-ins have separate constant memory, so the addresses differ by nature.
            // What must agree is whether there are constants, their size and their bytes.
            ASSERT_EQ(kept.constants != nullptr, anew.constants != nullptr);
            if (anew.constants != nullptr) {
                EXPECT_EQ(memcmp(kept.constants, anew.constants, anew.constantsSize), 0);
            }
        }
        fresh.setDrawSource(nullptr);
    }
    // Source and table are locals of this test and are detached before they go out of scope; the
    // plug-in belongs to the fixture and lives longer.
    plugin->setDrawSource(nullptr);
    plugin->setOverrideTable(nullptr);
}

TEST_F(UIRenderPlugin, ViewsWithoutUIGetNoJobsAndTheCamerasAreSetOncePerFrame)
{
    submit(kQeUIKind2D);
    plugin->beginFrame();
    Host host;
    View other;
    QeUIScenePass& pass = other.passes[other.view.passCount++];
    // A pass bit and a scene that no UI name was bound to. The view must be turned away before any
    // camera is set, so the refresh stays due for the first view that does show UI.
    pass.passBits = 1u << 20;
    pass.sceneMask.add(100);
    other.view.sceneMask.add(100);
    plugin->submitViewJobs(other.view, host);
    EXPECT_TRUE(host.jobs.empty());
    EXPECT_TRUE(host.cameras.empty());
    EXPECT_TRUE(plugin->needsCameraRefresh());

    View ui;
    Pass output;
    ui.addPass(*plugin, kQeUIKind2D, kQeUISortLayered, output);
    plugin->submitViewJobs(ui.view, host);
    // The same view a second time in one frame: it adds jobs but must not set the three cameras
    // again.
    plugin->submitViewJobs(ui.view, host);
    EXPECT_EQ(host.cameras, (std::vector<std::string>{"uiOffScreenRtCam0", "uiOffScreenRtCam1", "uiOrthoCamera"}));
    // The orthographic camera's 1280 x 720 screen: x 640 maps to 1, y -360 to -1.
    EXPECT_FLOAT_EQ(host.projections[2].row[0].x * 640.0f, 1.0f);
    // The scale for x is 2 / 1280 and for y 2 / 720, so half the width and half the height land on
    // the edges at 1 and -1.
    EXPECT_FLOAT_EQ(host.projections[2].row[1].y * -360.0f, -1.0f);
}

TEST_F(UIRenderPlugin, AFullPassListDropsOnlyThatPasssRecord)
{
    // Reflected items, because they are recorded in both passes: each of the five needs a slot in
    // `small` and one in `large`.
    for (uint32_t i = 0; i < 5; ++i)
        submit(kQeUIKind3DReflected, -5.0f);
    plugin->beginFrame();
    View view;
    Pass small(3), large(10);
    view.addPass(*plugin, kQeUIKind3D, kQeUISortBackToFront, small);
    view.addPass(*plugin, kQeUIKind3DReflected, kQeUISortBackToFront, large);
    Host host;
    plugin->submitViewJobs(view.view, host);
    host.runJobs();
    // The counter stops at the capacity of 3 and does not count the two refused records, so it can
    // be used as the length of the list. The other pass still gets its five.
    EXPECT_EQ(small.fill.load(), 3u);
    EXPECT_EQ(large.fill.load(), 5u);
}

// Glyphs ------------------------------------------------------------------------------------

class UIGlyphs : public UIRenderPlugin {
protected:
    void SetUp() override
    {
        // The base set-up makes the plug-in and the material that the font and its effect need. A
        // failed assertion in there returns from that function alone.
        UIRenderPlugin::SetUp();
        font = plugin->createRenderFont("test_font");
        ASSERT_NE(font, nullptr);
        // Word 0 is the size of a glyph's constants and the others are byte offsets into them: the
        // model at 0, the unscaled matrix at 64, the tint at 128, the outline colour at 144, the
        // inside colour at 160 and the edge fade at 256. The last is -1, for a parameter the
        // layout does not have.
        const int32_t layout[16] = {272, 0, 64, 128, 144, 160, 176, 192, 208, 224, 240, 244, 248, 252, 256, -1};
        ASSERT_EQ(font->handleCommand(kQeUIFontCommandLayout, layout, sizeof layout), QE_OK);
        // The payload of this command is itself a pointer, so the address of the pointer is passed
        // together with the size of a pointer.
        const void* metrics = &font;
        ASSERT_EQ(font->handleCommand(kQeUIFontCommandMetrics, &metrics, sizeof metrics), QE_OK);
        glyphInfo.sphere = QeVector4{0, 0, 0, 0.5f};
        glyphInfo.materialCount = 1;
        glyphInfo.materials = &material;
        QeUIRenderFontEffect effect{};
        // The name is the link: a glyph's QeUIFontEffect is matched by name with an effect given
        // to the render font, and draws with its draw info. Both are called "A" here.
        strcpy(effect.name, "A");
        effect.drawInfo = &glyphInfo;
        ASSERT_EQ(font->handleCommand(kQeUIFontCommandEffect, &effect, sizeof effect), QE_OK);
        strcpy(fontEffect.name, "A");
    }

    // A node of `count` glyphs at x = 0, 1, 2 and so on, with an identity world and unit scale.
    // The glyphs share one effect, so only their places differ. `red` changes a constant, and with
    // it the batch that the node may join.
    QeUITextBatchNode node(uint32_t count, float red = 1.0f)
    {
        QeUITextBatchNode n;
        strcpy(n.fontName, "test_font");
        n.world = kIdentity;
        n.glyphScale = QeVector4{1, 1, 1, 0};
        n.constants.colours[0] = QeVector4{red, 1, 1, 1};
        n.instanceCount = count;
        for (uint32_t i = 0; i < count; ++i)
            n.instances[i] = QeUIGlyphInstance{&fontEffect, nullptr, QeVector4{float(i), 0, 0, 1}};
        return n;
    }

    void submitNode(QeUITextBatchNode& n, uint8_t group = 0)
    {
        // World and colour are null, since the node carries its own matrix and constants. 0x19 is
        // kind 2D with bit 3 set and 1 in the top nibble, which is layer 14.
        const QeUIItemSettings settings{nullptr, nullptr, nullptr, QeVector4{0, 0, 0, 0}, 0, 0x19, kQeUINoTarget,
                                        kQeUINoTarget, 0};
        // Takes the node itself and not a copy, because the call writes the bounding sphere back
        // into it.
        plugin->submitTextBlock(element, n, settings, group);
    }

    QeUIRenderFontObject* font = nullptr;
    QeUIDrawInfo glyphInfo;
    QeUIFontEffect fontEffect{};
};

TEST_F(UIGlyphs, TheGlyphListHolds2048)
{
    QeUITextBatchNode n = node(20);
    for (uint32_t i = 0; i < 105; ++i) // 2100 glyphs
        submitNode(n);
    // 102 nodes make 2040 glyphs, so the next one finds room for 8 of its 20. The total of 2048
    // shows that a node is cut at the limit and not dropped whole.
    EXPECT_EQ(plugin->getGlyphCount(), 2048u);
}

TEST_F(UIGlyphs, NodesShareABatchWhileFontAndConstantsMatch)
{
    QeUITextBatchNode first = node(3), same = node(2), red = node(2, 0.5f);
    // Two different values in the bytes left out of the comparison. The node must still join batch
    // 0, giving it 3 + 2 = 5 glyphs.
    same.constants.dropShadowOffset[2] = 9.0f; // bytes 104-111: not compared
    same.constants.dropShadowOffset[3] = -9.0f;
    submitNode(first);
    EXPECT_EQ(plugin->getGlyphBatchIndex(), 0u); // the frame's first text takes batch 0
    submitNode(same);
    EXPECT_EQ(plugin->getGlyphBatchIndex(), 0u);
    EXPECT_EQ(plugin->getGlyphBatch(0).glyphCount, 5u);
    submitNode(red);
    EXPECT_EQ(plugin->getGlyphBatchIndex(), 1u);

    QeUITextBatchNode nan = node(1);
    // NaN is not equal even to itself, so the same node sent twice cannot share a batch: it takes
    // batch 2 and then batch 3.
    nan.constants.boldness = std::numeric_limits<float>::quiet_NaN();
    submitNode(nan);
    submitNode(nan);
    EXPECT_EQ(plugin->getGlyphBatchIndex(), 3u);

    // -0 equals +0.
    QeUITextBatchNode zero = node(1), negativeZero = node(1);
    // The constants are compared as numbers. A comparison of bytes would see the sign bit of -0
    // and start a batch that is not needed.
    negativeZero.constants.softness = -0.0f;
    submitNode(zero);
    const uint32_t index = plugin->getGlyphBatchIndex();
    submitNode(negativeZero);
    EXPECT_EQ(plugin->getGlyphBatchIndex(), index);

    // A new frame starts again at batch 0.
    plugin->beginFrame();
    submitNode(red);
    EXPECT_EQ(plugin->getGlyphBatchIndex(), 0u);
}

TEST_F(UIGlyphs, SortGroupsRunFromTheLastInstanceAndWrapAt128)
{
    QeUITextBatchNode n = node(20);
    submitNode(n, 120);
    ASSERT_EQ(plugin->getGlyphCount(), 20u);
    // The last instance (x = 19) is handled first with group 120; the first (x = 0) gets 11.
    EXPECT_EQ(plugin->getGlyph(0).sortGroup, 120);
    EXPECT_FLOAT_EQ(plugin->getGlyph(0).sphere.x, 19.0f);
    // Groups count up from 120 in list order and have seven bits: glyph 7 reaches 127, glyph 8
    // wraps to 0, and glyph 19 gets (120 + 19) % 128 = 11.
    EXPECT_EQ(plugin->getGlyph(7).sortGroup, 127);
    EXPECT_EQ(plugin->getGlyph(8).sortGroup, 0);
    EXPECT_EQ(plugin->getGlyph(19).sortGroup, 11);
    EXPECT_FLOAT_EQ(plugin->getGlyph(19).sphere.x, 0.0f);
}

// The shader draws inside colour x tint: the font colour must come out squared once (linear
// light), its alpha times the global alpha once, and the outline colour untouched by the tint.
TEST_F(UIGlyphs, TheFontColourReachesTheGlyphShaderSquaredOnce)
{
    QeUITextRunFormat format;
    // Colours are packed with red in the lowest byte and alpha in the highest. The four channels
    // differ, so a swapped order cannot pass unseen.
    format.fontColour = 0xFF4080C0u;  // red 0xC0, green 0x80, blue 0x40, opaque
    format.outerColour = 0x80204060u; // red 0x60, green 0x40, blue 0x20, alpha 0x80
    QeUITextBatchNode n = node(1);
    n.constants = qeUITextConstants(format, 0.5f);
    submitNode(n);
    ASSERT_EQ(plugin->getGlyphCount(), 1u);
    const QeUIDrawItem& glyph = plugin->getGlyph(0);
    ASSERT_NE(glyph.constants, nullptr);
    // Offsets 128, 144 and 160 of the font's layout, turned into indices of 16 byte vectors.
    const float* tint = &glyph.constants[128 / 16].x;
    const float* outline = &glyph.constants[144 / 16].x;
    const float* inside = &glyph.constants[160 / 16].x;
    // Red 0xC0 is 192: (192 / 255) squared is 0.5669. The alpha is not squared; 1 x 0.5 gives 0.5
    // here, and 0x80 / 255 x 0.5 gives 0.2510 for the outline.
    const float fontLinear[4] = {0.5669204f, 0.2519646f, 0.0629912f, 0.5f}; // (byte / 255)^2, alpha x 0.5
    const float outlineLinear[4] = {0.1417301f, 0.0629912f, 0.0157478f, 0.2509804f};
    // Only the products are checked, as the shader sees them. How a colour is split between the
    // tint and its own constant is left open, as long as the outline comes out free of the font
    // colour.
    for (uint32_t lane = 0; lane < 4; ++lane) {
        EXPECT_NEAR(inside[lane] * tint[lane], fontLinear[lane], 1e-6f) << lane;
        EXPECT_NEAR(outline[lane] * tint[lane], outlineLinear[lane], 1e-6f) << lane;
    }
}

TEST_F(UIGlyphs, TheGlyphModelTurnsAndScalesTheGlyph)
{
    QeUITextBatchNode n = node(1);
    n.instances[0].position = QeVector4{7, 8, 9, 1};
    n.glyphScale = QeVector4{2, 3, 5, 0};
    submitNode(n);
    ASSERT_EQ(plugin->getGlyphCount(), 1u);
    const QeUIDrawItem& glyph = plugin->getGlyph(0);
    ASSERT_NE(glyph.constants, nullptr);
    // The glyph is turned so that its second axis points along -z and its third along y. The scale
    // follows the axis it ends on: 3 goes with y and 5 with z, so the second row holds -5 and the
    // third row 3. The position is not scaled.
    const float model[16] = {2, 0, 0, 0, 0, 0, -5, 0, 0, 3, 0, 0, 7, 8, 9, 1};
    const float unscaled[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 7, 8, 9, 1};
    // Runs on past the first matrix into the second, which is right only because this layout puts
    // the unscaled matrix at byte 64, straight after the model.
    const float* written = &glyph.constants[0].x;
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_FLOAT_EQ(written[i], model[i]) << i;
        EXPECT_FLOAT_EQ(written[16 + i], unscaled[i]) << i;
    }
}

// Whatever the font's layout, a glyph's block holds its model and then its unscaled matrix where
// the layout puts them, the unscaled written over the model where the two overlap, for every glyph
// of the node alike but for the glyph's own place.
TEST_F(UIGlyphs, EachGlyphsMatricesLandWhereTheFontsLayoutPutsThem)
{
    // In "overlapping" the model covers bytes 0 to 63 and the unscaled matrix 32 to 95, so the
    // last two rows of the model are lost. The order of writing decides what remains, and glyphs
    // written by a faster path must keep to it as well.
    struct Layout {
        const char* name;
        int32_t model, unscaled; // byte offsets, -1 for none
    } layouts[] = {{"apart", 0, 64}, {"swapped", 64, 0}, {"overlapping", 0, 32}, {"model only", 0, -1},
                   {"unscaled only", -1, 64}};
    // Indexed by list position. Glyphs are listed from the last instance on, so glyph 0 is the
    // instance at (7, 8, 9) and glyph 1 the one at (1, 2, 3).
    const float model[2][16] = {{2, 0, 0, 0, 0, 0, -5, 0, 0, 3, 0, 0, 7, 8, 9, 1},
                                {2, 0, 0, 0, 0, 0, -5, 0, 0, 3, 0, 0, 1, 2, 3, 1}};
    const float unscaled[2][16] = {{1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 7, 8, 9, 1},
                                   {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 1, 2, 3, 1}};
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        plugin->beginFrame();
        // Only the two matrix offsets vary. The remaining words start at byte 128, so the first
        // 128 bytes belong to the matrices alone.
        const int32_t words[16] = {272, layout.model, layout.unscaled, 128, 144, 160, 176, 192, 208, 224, 240, 244, 248, 252, 256, -1};
        ASSERT_EQ(font->handleCommand(kQeUIFontCommandLayout, words, sizeof words), QE_OK);
        QeUITextBatchNode n = node(2);
        n.instances[0].position = QeVector4{1, 2, 3, 1};
        n.instances[1].position = QeVector4{7, 8, 9, 1};
        n.glyphScale = QeVector4{2, 3, 5, 0};
        submitNode(n);
        ASSERT_EQ(plugin->getGlyphCount(), 2u);
        for (uint32_t g = 0; g < 2; ++g) {
            SCOPED_TRACE(g);
            // Starts as zeros, so bytes that neither matrix covers are expected to be zero too,
            // even though the layout before may have written there.
            float expected[128 / 4] = {};
            if (layout.model >= 0)
                memcpy(expected + layout.model / 4, model[g], sizeof model[g]);
            // Copied after the model, in the same order as the plug-in writes, so that the
            // overlapping case comes out right.
            if (layout.unscaled >= 0)
                memcpy(expected + layout.unscaled / 4, unscaled[g], sizeof unscaled[g]);
            ASSERT_NE(plugin->getGlyph(g).constants, nullptr);
            const float* written = &plugin->getGlyph(g).constants[0].x;
            for (uint32_t i = 0; i < 128 / 4; ++i)
                EXPECT_FLOAT_EQ(written[i], expected[i]) << i;
        }
    }
}

TEST_F(UIGlyphs, TheNodesSphereGrowsGlyphByGlyph)
{
    QeUITextBatchNode n = node(3);
    n.instances[0].position = QeVector4{1, 0, 0, 1};
    n.instances[1].position = QeVector4{2, 0, 0, 1};
    n.instances[2].position = QeVector4{4, 0, 0, 1};
    submitNode(n);
    // The centre is the mean of the three positions, (1 + 2 + 4) / 3.
    EXPECT_FLOAT_EQ(n.sphere.x, 7.0f / 3.0f);
    // The bound is loose. About that centre the farthest glyph is 5/3 away, and with its own
    // radius of 0.5 a sphere of about 2.17 would do. Changing how the sphere is grown changes this
    // number.
    EXPECT_FLOAT_EQ(n.sphere.w, 6.0f);
}

TEST_F(UIGlyphs, TheEdgeFadeGivesTheStringFadeValues)
{
    struct Row {
        float start, width, range;
        QeVector4 expected;
    } rows[] = {{1, 4, 0.5f, QeVector4{1, 3, 0.5f, 0}},
                {1, 4, 255.0f, QeVector4{1, 5, std::numeric_limits<float>::infinity(), 1}}};
    for (const Row& row : rows) {
        // A new frame for each row, so that glyph 0 is the one just submitted.
        plugin->beginFrame();
        QeUITextBatchNode n = node(1);
        n.edgeFade[0] = row.start;
        n.edgeFade[1] = row.width;
        n.edgeFade[2] = row.range;
        submitNode(n);
        // Byte 256 of the layout, the last vector of the 272 byte block.
        const QeVector4 fade = plugin->getGlyph(0).constants[256 / 16];
        EXPECT_FLOAT_EQ(fade.x, row.expected.x);
        EXPECT_FLOAT_EQ(fade.y, row.expected.y);
        // Compared exactly, because EXPECT_FLOAT_EQ takes values a few steps apart as equal and
        // would accept the largest finite float for infinity.
        EXPECT_EQ(fade.z, row.expected.z);
        EXPECT_FLOAT_EQ(fade.w, row.expected.w);
    }
}

TEST_F(UIGlyphs, AFontWithoutItsLayoutOrMetricsDrawsNothing)
{
    QeUIRenderFontObject* bare = plugin->createRenderFont("bare");
    const int32_t layout[16] = {272, 0, 64, 128, 144, 160, 176, 192, 208, 224, 240, 244, 248, 252, 256, -1};
    // The font gets a layout but never its metrics, and that alone must keep its text from
    // drawing. The second submission names a font that was never made, which draws nothing either.
    ASSERT_EQ(bare->handleCommand(kQeUIFontCommandLayout, layout, sizeof layout), QE_OK);
    QeUITextBatchNode n = node(3);
    strcpy(n.fontName, "bare");
    submitNode(n);
    strcpy(n.fontName, "missing");
    submitNode(n);
    EXPECT_EQ(plugin->getGlyphCount(), 0u);
    // Bad commands are refused.
    EXPECT_EQ(bare->handleCommand(72, layout, sizeof layout), QE_EINVAL);
    // The layout is sixteen words, 64 bytes, and a payload of 8 must be refused instead of being
    // read past its end. The effect below is refused for its empty name, as glyphs find effects by
    // name.
    EXPECT_EQ(bare->handleCommand(kQeUIFontCommandLayout, layout, 8), QE_EINVAL);
    QeUIRenderFontEffect unnamed{};
    EXPECT_EQ(bare->handleCommand(kQeUIFontCommandEffect, &unnamed, sizeof unnamed), QE_EINVAL);
    plugin->destroyRenderFont(bare);
    EXPECT_EQ(plugin->findRenderFont("bare"), nullptr);
}

// Fonts are found by name through any order of making and destroying: the last one found is
// tried first, and a destroyed one is never answered.
TEST_F(UIGlyphs, RenderFontsAreFoundByNameWhateverWasMadeAndDestroyedBefore)
{
    QeUIRenderFontObject* a = plugin->createRenderFont("a");
    QeUIRenderFontObject* b = plugin->createRenderFont("b");
    QeUIRenderFontObject* c = plugin->createRenderFont("c");
    ASSERT_TRUE(a != nullptr && b != nullptr && c != nullptr);
    // Makes b the font found last, which is the one tried first next time. Destroying it now has
    // to clear that memory too, or the next search for "b" would answer with a dead font.
    EXPECT_EQ(plugin->findRenderFont("b"), b);
    plugin->destroyRenderFont(b); // the one found last
    EXPECT_EQ(plugin->findRenderFont("b"), nullptr);
    EXPECT_EQ(plugin->findRenderFont("c"), c);
    EXPECT_EQ(plugin->findRenderFont("a"), a);
    // The new font reuses the place in the table that b left. It must be found under its own name,
    // and its neighbours must be unaffected.
    QeUIRenderFontObject* d = plugin->createRenderFont("d"); // takes b's entry
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(plugin->findRenderFont("d"), d);
    EXPECT_EQ(plugin->findRenderFont("test_font"), font);
    // Destroys fonts on both sides of d in order of making, so that the search has to pass over
    // empty places to reach the fonts still there.
    plugin->destroyRenderFont(c);
    plugin->destroyRenderFont(a);
    EXPECT_EQ(plugin->findRenderFont("c"), nullptr);
    EXPECT_EQ(plugin->findRenderFont("a"), nullptr);
    EXPECT_EQ(plugin->findRenderFont("d"), d);
    EXPECT_EQ(plugin->findRenderFont(nullptr), nullptr);
    plugin->destroyRenderFont(d);
}

// A text block keeps its node's glyphs of the count, its head and its tail, whatever the
// block held before.
TEST_F(UIGlyphs, ATextBlockHoldsItsNodesGlyphsHeadAndTail)
{
    // The longer node goes first, so the shorter one is then stored over three glyphs and other
    // values that do not belong to it.
    QeUITextBatchNode longer = node(5);
    QeUITextBatchNode shorter = node(2, 0.5f);
    shorter.alpha = 0.25f;
    shorter.edgeFade[1] = 3.0f;
    shorter.page = 7;
    for (QeUITextBatchNode* n : {&longer, &shorter}) {
        // Takes the fill back to its start, so that both nodes land in text block 0.
        plugin->resetFill();
        submitNode(*n);
        const QeUITextBatchNode& kept = plugin->getTextBlock(0).node;
        EXPECT_EQ(kept.instanceCount, n->instanceCount);
        // Checked up to the node's own count; what the block holds beyond it is of no meaning.
        for (uint32_t i = 0; i < n->instanceCount; ++i) {
            EXPECT_EQ(kept.instances[i].effect, n->instances[i].effect);
            EXPECT_EQ(kept.instances[i].position.x, n->instances[i].position.x);
        }
        EXPECT_EQ(kept.constants.colours[0].x, n->constants.colours[0].x);
        EXPECT_STREQ(kept.fontName, n->fontName);
        EXPECT_EQ(kept.alpha, n->alpha);
        EXPECT_EQ(kept.edgeFade[1], n->edgeFade[1]);
        EXPECT_EQ(kept.page, n->page);
        // The block is compared with the node after the call, so the sphere computed during the
        // submission must have reached both.
        EXPECT_EQ(kept.sphere.x, n->sphere.x);
    }
}

// A node's glyphs that draw alike one after another are one record: a run breaks where the sort
// group would wrap past 127, at group 0 (which element items share: the glyph there may sort
// under them), where the material changes and, for glyphs keeping their own spheres, where the
// depth changes; a reflected glyph keeping its own sphere is culled by it, so it runs alone.
TEST_F(UIGlyphs, GlyphsDrawnAlikeOneAfterAnotherAreOneRun)
{
    int bindings2 = 0;
    // Has the same effect and passes as `material` and differs only in its bindings, so a run that
    // compared effects alone would wrongly join the two.
    const QeUIMaterialBlock otherMaterial{material.effectIndex, material.passMask, &bindings2};
    QeUIDrawInfo otherInfo = glyphInfo;
    otherInfo.materials = &otherMaterial;
    QeUIRenderFontEffect effectB{};
    strcpy(effectB.name, "B");
    effectB.drawInfo = &otherInfo;
    ASSERT_EQ(font->handleCommand(kQeUIFontCommandEffect, &effectB, sizeof effectB), QE_OK);
    QeUIFontEffect otherEffect{};
    strcpy(otherEffect.name, "B");
    // An owner's sphere. Glyphs given one take their bounds from it and not from their own places,
    // so a glyph moved nearer no longer differs in depth from the others.
    QeVector4 owner{3, 4, -6, 2};
    // Glyphs are listed last instance first: instance i of 5 is list glyph 4 - i.
    struct Row {
        const char* label;
        uint8_t group;
        uint8_t renderByte;
        bool owned;
        int changed;   // the instance given another material (0) or moved nearer (1); -1 none
        uint32_t which;
        std::vector<uint8_t> runs;
    } rows[] = {
        {"five alike", 1, 0x19, false, -1, 0, {5}},
        {"from group 0", 0, 0x19, false, -1, 0, {1, 4}},
        {"across the wrap", 126, 0x19, false, -1, 0, {2, 1, 2}},
        {"another material", 1, 0x19, false, 0, 2, {2, 1, 2}},
        {"one nearer", 1, 0x19, false, 1, 0, {4, 1}},
        {"one nearer, owned", 1, 0x19, true, 1, 0, {5}},
        {"reflected", 1, 0x1A, false, -1, 0, {1, 1, 1, 1, 1}},
        {"reflected, owned", 1, 0x1A, true, -1, 0, {5}},
    };
    // Three rows traced: from group 126 the five glyphs get 126, 127, 0, 1 and 2, which gives runs
    // of 2, 1 and 2. Instance 2 with another material is list glyph 2 and cuts the five in the
    // same way. Instance 0 moved nearer is the last glyph, so 4 and 1 remain.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        plugin->beginFrame();
        QeUITextBatchNode n = node(5);
        if (row.changed == 0)
            n.instances[row.which].effect = &otherEffect;
        if (row.changed == 1)
            n.instances[row.which].position.z = 1.0f;
        const QeUIItemSettings settings{nullptr, nullptr, nullptr, QeVector4{0, 0, 0, 0}, 0, row.renderByte,
                                        kQeUINoTarget, kQeUINoTarget, 0};
        plugin->submitTextBlock(element, n, settings, row.group, row.owned ? &owner : nullptr);
        // Glyphs with an owner get their spheres here, and the spheres of the runs are compared
        // with them below.
        plugin->refreshGlyphBounds();
        ASSERT_EQ(plugin->getGlyphRunCount(), row.runs.size());
        uint32_t first = 0;
        for (uint32_t r = 0; r < row.runs.size(); ++r) {
            const QeUIDrawItem& run = plugin->getGlyphRun(r);
            EXPECT_EQ(run.runCount, row.runs[r]) << "run " << r;
            // A run is a draw item of its own that refers to its glyphs by the address of the
            // first and a count, so they must lie next to one another in the glyph list.
            EXPECT_EQ(run.runGlyphs, &plugin->getGlyph(first)) << "run " << r;
            EXPECT_EQ(run.sortGroup, plugin->getGlyph(first).sortGroup);
            EXPECT_EQ(run.materials, plugin->getGlyph(first).materials);
            EXPECT_EQ(memcmp(&run.sphere, &plugin->getGlyph(first).sphere, sizeof run.sphere), 0);
            first += row.runs[r];
        }
        // One record per run and not per glyph, as each of these draw infos has a single material.
        EXPECT_EQ(plugin->getRecordCount(), row.runs.size());

        // Each run is one record; a run of several names its glyphs.
        plugin->beginFrame();
        View view;
        Pass output;
        // The low three bits of the render byte are the kind, so the view gets the pass that draws
        // this row's glyphs.
        view.addPass(*plugin, uint8_t(row.renderByte & 7), kQeUISortLayered, output);
        Host host;
        plugin->submitViewJobs(view.view, host);
        host.runJobs();
        ASSERT_EQ(output.fill.load(), row.runs.size());
        for (uint32_t r = 0; r < row.runs.size(); ++r) {
            QeUIDrawRecord record;
            ASSERT_TRUE(qeUIReadDrawRecord(output.slots[r].record, output.slots[r].recordBytes, &record, nullptr));
            // A run of one is recorded in the ordinary form, without a glyph count. Only the form
            // for several carries the count and puts the address of its first glyph where the mesh
            // would be.
            const uint8_t glyphs = record.form == kQeUIRecordGlyphsForm ? record.glyphCount : 1;
            EXPECT_EQ(record.form, glyphs > 1 ? kQeUIRecordGlyphsForm : kQeUIRecordForm);
            // Records need not lie in the order of the runs, so a matching run is looked for. For
            // several glyphs the address must fit as well; for single ones the count is all that
            // is compared.
            bool found = false;
            for (uint32_t k = 0; k < row.runs.size(); ++k)
                found = found || (row.runs[k] == glyphs && (glyphs == 1 || record.mesh == &plugin->getPublishedGlyphRun(k).runGlyphs[0]));
            EXPECT_TRUE(found) << "record " << r;
        }
    }
}

TEST_F(UIGlyphs, GlyphsAreRecordedAfterTheirOwnerMoved)
{
    QeUITextBatchNode n = node(2);
    QeVector4 owner{3, 4, -6, 2};
    const QeUIItemSettings settings{nullptr, nullptr, nullptr, QeVector4{0, 0, 0, 0}, 0, 0x19, kQeUINoTarget,
                                    kQeUINoTarget, 0};
    plugin->submitTextBlock(element, n, settings, 0, &owner);
    plugin->refreshGlyphBounds();
    // The glyph itself lies at z = 0; the -6 comes from the owner's sphere, taken over by the
    // refresh.
    EXPECT_FLOAT_EQ(plugin->getGlyph(1).sphere.z, -6.0f);
    plugin->beginFrame();
    View view;
    Pass output;
    view.addPass(*plugin, kQeUIKind2D, kQeUISortLayered, output);
    Host host;
    plugin->submitViewJobs(view.view, host);
    host.runJobs();
    // Two records for two glyphs: the first has group 0 and always runs alone, so the second
    // cannot join it.
    EXPECT_EQ(output.fill.load(), 2u);
    EXPECT_EQ(host.jobs.size(), 1u);

    // A layout going away takes the published glyphs with it: they point at its elements.
    plugin->forgetPublished();
    // The glyphs are forgotten at once, without waiting for the next frame, so jobs made in
    // between cannot reach elements that have gone.
    EXPECT_EQ(plugin->getPublishedGlyphCount(), 0u);
    Host after;
    plugin->submitViewJobs(view.view, after);
    EXPECT_TRUE(after.jobs.empty());
}

// A text left as it was finds its glyphs and constants where the fill before it in the same
// half put them; they must be what a plug-in that never saw it makes. Each step is one frame,
// alternating halves; the cases are what can move, change or overwrite a node's glyphs.
TEST_F(UIGlyphs, GlyphsLeftInPlaceAreThoseMadeAnew)
{
    // Starts with the same values as `glyphInfo` but at another address. A glyph that moves from
    // one to the other looks the same and must still point at the right record.
    QeUIDrawInfo otherInfo = glyphInfo; // the same look from another record
    const QeUIMaterialBlock twoMaterials[2] = {material, material};
    QeUIRenderFontEffect effectB{};
    strcpy(effectB.name, "B");
    effectB.drawInfo = &otherInfo;
    int32_t layout[16] = {272, 0, 64, 128, 144, 160, 176, 192, 208, 224, 240, 244, 248, 252, 256, -1};
    ASSERT_EQ(font->handleCommand(kQeUIFontCommandEffect, &effectB, sizeof effectB), QE_OK);
    QeVector4 owner{3, 4, -6, 2};

    // Different counts and colours, so the two texts never share a batch and the place of `b`
    // depends on the length of `a`. `big` is long enough to cover both when it is put into the
    // same half.
    QeUITextBatchNode a = node(3), b = node(5, 0.5f), big = node(20);
    b.world.row[3] = QeVector4{0, -1, 0, 1};
    struct Submission {
        QeUITextBatchNode* node;
        const QeVector4* owner;
    };
    using Frame = std::vector<Submission>;
    // `b` has an owner's sphere and `a` has not, so both ways of getting bounds are exercised in
    // each ordinary frame.
    const Frame both{{&a, nullptr}, {&b, &owner}};
    // As in the test for element items, the steps run in order, their changes add up, and a step
    // for the other half often follows a change. The longer text shows why: it overwrites one half
    // only, the next frame still finds its texts in place, and the one after that must make them
    // anew.
    struct Step {
        const char* name;
        std::function<void()> before; // what changes before the frame's walk
        Frame frame;
        bool refill;          // the walk is started again once
        bool emptied = false; // the half is emptied again with nothing put in it, as the frame's walk does
    } steps[] = {
        {"first", [] {}, both, false},
        {"other half", [] {}, both, false},
        {"unchanged", [] {}, both, false},
        {"unchanged, other half", [] {}, both, false},
        {"a longer text over both", [] {}, Frame{{&big, nullptr}}, false},
        {"other half, unchanged", [] {}, both, false},
        {"after the longer text", [] {}, both, false},
        {"moved", [&] { a.world.row[3].x = 2.0f; }, both, false},
        {"recoloured", [&] { b.constants.colours[0].y = 0.25f; }, both, false},
        {"owner moved", [&] { owner.z = -9.0f; }, both, false},
        {"character renamed in place", [&] { strcpy(fontEffect.name, "B"); }, both, false},
        {"other half, renamed", [] {}, both, false},
        {"effect replaced in the font", [&] {
             // Giving the font an effect under a name it already has replaces the old one. The
             // glyph still names "B", so nothing in the text tells that its draw info is now
             // another.
             QeUIRenderFontEffect effect{};
             strcpy(effect.name, "B");
             effect.drawInfo = &glyphInfo;
             ASSERT_EQ(font->handleCommand(kQeUIFontCommandEffect, &effect, sizeof effect), QE_OK);
         }, both, false},
        {"other half, replaced effect", [] {}, both, false},
        {"record grown in place", [&] { otherInfo.sphere.w = 0.75f; }, both, false},
        {"other half, grown", [] {}, both, false},
        {"a second material in place", [&] {
             otherInfo.materials = twoMaterials;
             otherInfo.materialCount = 2;
         }, both, false},
        {"other half, two materials", [] {}, both, false},
        {"font layout changed", [&] {
             // Swaps the places of two colours in the block without changing its size. The array
             // is also what the new plug-in is given below, so both use the same layout.
             std::swap(layout[3], layout[4]);
             ASSERT_EQ(font->handleCommand(kQeUIFontCommandLayout, layout, sizeof layout), QE_OK);
         }, both, false},
        {"other half, new layout", [] {}, both, false},
        {"one glyph more before", [&] { a.instanceCount = 4; a.instances[3] = a.instances[0]; }, both, false},
        {"walked again", [] {}, Frame{{&b, &owner}, {&a, nullptr}}, true},
        {"other half, walked again", [] {}, Frame{{&b, &owner}, {&a, nullptr}}, true},
        {"emptied before the walk", [] {}, both, false, true},
        {"other half, emptied before the walk", [] {}, both, false, true},
        {"recoloured, emptied before the walk", [&] { a.constants.colours[0].z = 0.5f; }, both, false, true},
        {"other half, recoloured, emptied", [] {}, both, false, true},
        {"walked again after emptied", [] {}, both, true, true},
    };

    const QeUIItemSettings settings{nullptr, nullptr, nullptr, QeVector4{0, 0, 0, 0}, 0, 0x19, kQeUINoTarget,
                                    kQeUINoTarget, 0};
    auto walk = [&](QeUIRenderPlugin& target, const Frame& frame, std::vector<QeVector4>* spheres) {
        uint8_t group = 0;
        for (const Submission& submission : frame) {
            // A copy for each call, because the submission writes the sphere into the node. The
            // originals stay the same from walk to walk, and no sphere is carried over from one
            // plug-in to the other.
            QeUITextBatchNode copy = *submission.node;
            target.submitTextBlock(element, copy, settings, group, submission.owner);
            // Each node starts at the group after the last one of the node before, so a longer
            // text in front changes the groups of those behind it.
            group = uint8_t(group + copy.instanceCount);
            if (spheres != nullptr)
                spheres->push_back(copy.sphere);
        }
        target.refreshGlyphBounds();
    };
    uint32_t lastRecords = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.before();
        plugin->beginFrame();
        // The records counted while the last frame was filled must come through publishing
        // unchanged. Before the first step nothing was filled, hence the start at 0.
        EXPECT_EQ(plugin->getPublishedRecordCount(), lastRecords);
        if (step.emptied)
            plugin->resetFill();
        if (step.refill) {
            // Overwrites the half with the long text and drops it, so the walk that follows finds
            // neither its old glyphs nor an empty memory.
            walk(*plugin, Frame{{&big, nullptr}}, nullptr);
            plugin->resetFill();
        }
        std::vector<QeVector4> keptSpheres, freshSpheres;
        walk(*plugin, step.frame, &keptSpheres);

        // No light is bound in this test, so the new plug-in need not be brought to the same half
        // first, unlike in the test for element items.
        auto made = std::make_unique<QeUIRenderPlugin>();
        QeUIRenderPlugin& fresh = *made;
        ASSERT_EQ(fresh.bindPasses(names), QE_OK);
        ASSERT_EQ(fresh.bindScenes(names), QE_OK);
        QeUIRenderFontObject* freshFont = fresh.createRenderFont("test_font");
        ASSERT_EQ(freshFont->handleCommand(kQeUIFontCommandLayout, layout, sizeof layout), QE_OK);
        const void* metrics = &freshFont;
        ASSERT_EQ(freshFont->handleCommand(kQeUIFontCommandMetrics, &metrics, sizeof metrics), QE_OK);
        for (const char* name : {"A", "B"}) {
            // The effects are taken from the font under test as it is now, so a replaced effect
            // reaches the new font without a second list to keep in step.
            const QeUIRenderFontEffect* effect = font->findEffect(name);
            ASSERT_NE(effect, nullptr);
            ASSERT_EQ(freshFont->handleCommand(kQeUIFontCommandEffect, effect, sizeof *effect), QE_OK);
        }
        walk(fresh, step.frame, &freshSpheres);

        ASSERT_EQ(plugin->getGlyphCount(), fresh.getGlyphCount());
        ASSERT_EQ(plugin->getConstantBytesUsed(), fresh.getConstantBytesUsed());
        ASSERT_EQ(plugin->getTextBlockCount(), fresh.getTextBlockCount());
        // One record per glyph run's material, counted as the runs are made or found in place;
        // the runs found in place are those made anew.
        uint32_t records = 0, glyphsInRuns = 0;
        ASSERT_EQ(plugin->getGlyphRunCount(), fresh.getGlyphRunCount());
        for (uint32_t i = 0; i < fresh.getGlyphRunCount(); ++i) {
            const QeUIDrawItem& kept = plugin->getGlyphRun(i);
            const QeUIDrawItem& anew = fresh.getGlyphRun(i);
            records += anew.materialCount;
            glyphsInRuns += anew.runCount;
            EXPECT_EQ(kept.runCount, anew.runCount) << "run " << i;
            // The glyph lists of the two plug-ins lie at different addresses, so the distance from
            // the first glyph is compared: a run must begin at the same index.
            EXPECT_EQ(kept.runGlyphs - &plugin->getGlyph(0), anew.runGlyphs - &fresh.getGlyph(0)) << "run " << i;
            EXPECT_EQ(memcmp(&kept.sphere, &anew.sphere, sizeof kept.sphere), 0) << "run " << i;
            EXPECT_EQ(kept.materials, anew.materials) << "run " << i;
            EXPECT_EQ(kept.materialCount, anew.materialCount) << "run " << i;
            EXPECT_EQ(kept.sortGroup, anew.sortGroup) << "run " << i;
        }
        uint32_t drawnGlyphs = 0;
        for (uint32_t i = 0; i < fresh.getGlyphCount(); ++i)
            drawnGlyphs += fresh.getGlyph(i).materialCount != 0 ? 1u : 0u;
        // A glyph without materials takes a place in the list but belongs to no run, so it is left
        // out of this count.
        EXPECT_EQ(glyphsInRuns, drawnGlyphs);
        EXPECT_EQ(fresh.getRecordCount(), records);
        EXPECT_EQ(plugin->getRecordCount(), records);
        lastRecords = plugin->getRecordCount();
        for (size_t n = 0; n < freshSpheres.size(); ++n) {
            EXPECT_EQ(memcmp(&keptSpheres[n], &freshSpheres[n], sizeof(QeVector4)), 0) << "node " << n;
            // The sphere must be right in two places: in the node handed back to the caller,
            // checked on the line before, and in the block the plug-in keeps. A text found in
            // place skips the work that would otherwise fill them.
            EXPECT_EQ(memcmp(&plugin->getTextBlock(uint32_t(n)).node.sphere, &freshSpheres[n], sizeof(QeVector4)), 0);
        }
        // Addresses of constants differ between the plug-ins, so each block is placed relative to
        // the block of its first glyph. The offsets must agree, which shows that the kept blocks
        // are packed just like new ones.
        const QeVector4* keptBase = plugin->getGlyphCount() != 0 ? plugin->getGlyph(0).constants : nullptr;
        const QeVector4* freshBase = fresh.getGlyphCount() != 0 ? fresh.getGlyph(0).constants : nullptr;
        for (uint32_t i = 0; i < fresh.getGlyphCount(); ++i) {
            SCOPED_TRACE(i);
            const QeUIDrawItem& kept = plugin->getGlyph(i);
            const QeUIDrawItem& anew = fresh.getGlyph(i);
            EXPECT_EQ(memcmp(&kept.sphere, &anew.sphere, sizeof kept.sphere), 0);
            EXPECT_EQ(memcmp(&kept.sceneMask, &anew.sceneMask, sizeof kept.sceneMask), 0);
            EXPECT_EQ(kept.passBits, anew.passBits);
            EXPECT_EQ(kept.stageId, anew.stageId);
            EXPECT_EQ(kept.drawInfo, anew.drawInfo);
            EXPECT_EQ(kept.materials, anew.materials);
            EXPECT_EQ(kept.materialCount, anew.materialCount);
            EXPECT_EQ(kept.lightConstants, anew.lightConstants);
            EXPECT_EQ(kept.renderByte, anew.renderByte);
            EXPECT_EQ(kept.clipSlot, anew.clipSlot);
            EXPECT_EQ(kept.sortGroup, anew.sortGroup);
            EXPECT_EQ(kept.ownerBounds, anew.ownerBounds);
            EXPECT_EQ(kept.element, anew.element);
            ASSERT_EQ(kept.constantsSize, anew.constantsSize);
            ASSERT_NE(kept.constants, nullptr);
            EXPECT_EQ(kept.constants - keptBase, anew.constants - freshBase);
            EXPECT_EQ(memcmp(kept.constants, anew.constants, kept.constantsSize), 0);
        }
    }
}

// A frame starts its half empty and the UI system's walk empties it again before it fills it: the
// items and glyphs the half's last filling walk left are still found in place, unless a walk that
// put something in the half came between.
TEST_F(UIGlyphs, AWalkFindsWhatTheHalfsLastFillingWalkLeftThroughFillsThatPutNothing)
{
    // Two nodes, with 3 and 2 glyphs and different constants. The walk sends copies of them after
    // two items, so a full frame has 2 items, 2 nodes and 5 glyphs.
    QeUITextBatchNode a = node(3), b = node(2, 0.5f);
    auto walk = [&] {
        submit(kQeUIKind2D, -5.0f);
        submit(kQeUIKind2D, -6.0f);
        QeUITextBatchNode first = a, second = b;
        submitNode(first);
        submitNode(second, 3);
    };
    // Emptying alone keeps what the last walk left, however often it is done. Putting in a single
    // item or a single text spoils both kinds together: the row that drops one text expects the
    // items to be made anew as well.
    struct Row {
        const char* name;
        std::function<void()> beforeWalk; // after the frame's start
        uint32_t itemsKept, nodesKept;
    } rows[] = {
        {"the frame's start alone", [] {}, 2, 2},
        {"emptied again", [&] { plugin->resetFill(); }, 2, 2},
        {"emptied twice", [&] {
             plugin->resetFill();
             plugin->resetFill();
         }, 2, 2},
        {"a walk begun and dropped", [&] {
             submit(kQeUIKind2D, -9.0f);
             plugin->resetFill();
         }, 0, 0},
        {"a text begun and dropped", [&] {
             QeUITextBatchNode other = node(1);
             submitNode(other);
             plugin->resetFill();
         }, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (uint32_t frame = 0; frame < 4; ++frame) {
            plugin->beginFrame();
            row.beforeWalk();
            walk();
            // The first two frames fill one half each with this row's kind of walk. From the third
            // on, each half has such a walk behind it, so the counts no longer depend on the row
            // before.
            if (frame < 2)
                continue;
            SCOPED_TRACE(frame);
            EXPECT_EQ(plugin->getItemsKept(), row.itemsKept);
            EXPECT_EQ(plugin->getGlyphNodesKept(), row.nodesKept);
            // What is kept still counts as submitted: the totals are the same whether items and
            // glyphs were found in place or made.
            EXPECT_EQ(plugin->getItemCount(), 2u);
            EXPECT_EQ(plugin->getGlyphCount(), 5u);
        }
    }
}

} // namespace

} // namespace uirender
