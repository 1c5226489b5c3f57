// The UI's records on the renderer: a view request becomes UI passes for the view's UI scenes, the
// sort jobs list each record in the scene's visible list with its commands in the scene's
// draw-call buffer, and those commands run on a context as the material's state, the scissor, the
// constants at the material's registers and the mesh's draw. Unusable records translate to nothing.
#include "architecture/high_level/ui/QeUIRenderFont.h"
#include "architecture/high_level/ui/QeUIRenderPlugin.h"
#include "architecture/high_level/ui/elements/QeUIElement.h"
#include "architecture/high_level/ui/elements/QeUIGeometryCache.h"
#include "engine/source/renderer/scene/frame/QeRecordingContext.h"
#include "engine/systems/services/QeUIRendererMaterials.h"
#include "engine/systems/services/QeUIRendererPlugin.h"
#include "engine/systems/services/QeUIRendererRecords.h"
#include "renderer/scene/frame/QeRnCommandInterpreter.h"
#include "renderer/scene/frame/QeRnFrame.h"
#include "renderer/scene/frame/QeRnVisibleList.h"
#include "renderer/scene/pipeline/QeRnPassTable.h"
#include "renderer/scene/pipeline/QeRnSceneObjects.h"
#include "support/QeUIRenderFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <string>
#include <vector>

namespace qevo {
namespace {

// Rows are stored row[0] to row[3] with the translation in row[3]. `submit` and `textOf` copy this
// matrix and replace only that last row to place an item.
const QeMatrix4 kIdentity{{QeVector4{1, 0, 0, 0}, QeVector4{0, 1, 0, 0}, QeVector4{0, 0, 1, 0}, QeVector4{0, 0, 0, 1}}};

// Frame memory from the heap; jobs kept to run when asked.
class Host final : public QeUIRenderViewHost {
public:
    // Each block is its own heap array, so growing `memory` moves the owning pointers but not the
    // blocks, and views, slots and records stay valid until the Host goes. The bytes are not
    // zeroed. Nothing guards the vector, so it is not for calls from several threads.
    void* allocateFrameMemory(uint32_t bytes) override
    {
        memory.emplace_back(new uint8_t[bytes]);
        return memory.back().get();
    }
    // Jobs are copied and kept in the order they were queued, which lets a test run them in turn
    // with `runJobs` or share them out among threads.
    void queueJob(const QeUISortJob& job) override { jobs.push_back(job); }
    bool setCamera(const char*, const QeMatrix4&, const QeMatrix4&) override { return false; }
    // Runs the jobs on the calling thread and leaves them in `jobs`, so a second call would run
    // the same ones again.
    void runJobs()
    {
        for (const QeUISortJob& job : jobs)
            QeUIRenderPlugin::sortItemsJob(job);
    }
    // Owns what `allocateFrameMemory` handed out. A view made with this host points into it, so
    // the Host has to outlive the view and its slots.
    std::vector<std::unique_ptr<uint8_t[]>> memory;
    std::vector<QeUISortJob> jobs;
};

using Element = qetest::UITestElement;

// One scene of a renderer view: its descriptor's draw-call buffer and its visible list.
struct Scene {
    // The list points into `items` and at its own counter, so a Scene has to stay where it was
    // made and `items` must not grow afterwards. The default capacity of 16 suits tests with a few
    // items.
    explicit Scene(uint32_t capacity = 16) : items(capacity)
    {
        list.capacity = capacity;
        list.items = items.data();
        list.counterAddress = &list.counter;
        list.pool = nullptr;
        list.counter.store(0);
    }
    std::vector<QeRnVisibleItem> items;
    QeRnVisibleList list;
    // Has to hold the commands of the largest test: 700 items share 262144 bytes, which is about
    // 374 bytes for each.
    static constexpr uint32_t kDrawCallBytes = 262144;
    std::unique_ptr<uint8_t[]> drawCallBytes{new uint8_t[kDrawCallBytes]()}; // 16-byte aligned
    uint8_t* drawCalls = drawCallBytes.get();
};

// Holds a bound plug-in and one drawable item whose parts are chained by address: geometry to
// info, info to block and mesh, block to material. Tests submit, call `beginFrame` to publish,
// build a request with `makeRequest`, make a view from it and run its jobs. Since the chain is by
// address, a test can alter the material or mesh afterwards and see translation change.
class UIRendererRecords : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tables need the renderer's default names before the plug-in binds, and binding has
        // to come before the pass mask and default stage are read further down.
        qeRnAddDefaultPassNames(passes);
        qeRnAddDefaultSceneIds(sceneIds);
        plugin = std::make_unique<QeUIRenderPlugin>();
        QeUIRendererNames names(&passes, &sceneIds);
        ASSERT_EQ(plugin->bindPasses(names), QE_OK);
        ASSERT_EQ(plugin->bindScenes(names), QE_OK);

        state.setRange(stateBytes, sizeof stateBytes);
        // Handles such as 0x5000, 0x7000 and 0x8000 are only compared as printed addresses and
        // never read through, so each needs just a distinct value.
        void* shader = reinterpret_cast<void*>(uintptr_t(0x5000));
        // The state block is one shader record closed by an end record. `state.used` then gives
        // its exact length for `stateBytes`, so it has to be read after both writes.
        ASSERT_TRUE(state.writeRecord(QE_RN_CMD_PIXEL_SHADER, &shader, sizeof shader, nullptr, 0));
        ASSERT_TRUE(state.writeRecord(QE_RN_CMD_END, nullptr, 0, nullptr, 0));
        material.stateBlock = stateBytes;
        material.stateBytes = state.used;
        material.stageId = plugin->getDefaultStage();
        // A range is a byte offset into the constants, a count of 16-byte registers, then the
        // vertex and the pixel register, with -1 for a shader that does not take it. Here bytes 0
        // to 63 go to vertex registers 3 to 6.
        material.ranges[0] = QeUIRendererConstantRange{0, 4, 3, -1};   // the model, vertex registers 3-6
        material.ranges[1] = QeUIRendererConstantRange{64, 1, -1, 2};  // the tint, pixel register 2
        material.ranges[2] = QeUIRendererConstantRange{96, 1, -1, 9};  // past an 80-byte block: not written
        material.rangeCount = 3;
        mesh.vertices = reinterpret_cast<QeGfxVertexBuffer*>(uintptr_t(0x7000));
        mesh.stride = 32;
        mesh.indices = reinterpret_cast<QeGfxIndexBuffer*>(uintptr_t(0x8000));
        mesh.primitiveCount = 2;
        block = QeUIMaterialBlock{7, plugin->getPassMask(), &material};
        // -1 marks a parameter the material does not have. The loop has to run before the two real
        // offsets are set, or it would wipe them.
        for (int16_t& offset : info.offsets)
            offset = -1;
        info.offsets[kQeUIParamInstanceModel] = 0;
        info.offsets[kQeUIParamFontTintColor] = 64;
        // 80 bytes are the 64 of the model plus the 16 of the tint. The range at 96 would end at
        // 112, past the block, so no expected command list contains pixel register 9.
        info.constantSize = 80;
        info.materialCount = 1;
        info.materials = &block;
        info.mesh = &mesh;
        geometry = QeUIGeometry{1, kIdentity, qeUIEmptyBox(), 1, &info};
    }

    // Submits the fixture's one geometry at `x`, five units down the negative z axis. `world` ends
    // with the call, while `colour` is a fixture member that a test sets beforehand.
    void submit(float x, uint8_t layer)
    {
        QeMatrix4 world = kIdentity;
        world.row[3] = QeVector4{x, 0, -5, 1};
        // The layer sits inverted in the high four bits: layer 1 gives 14 << 4 = 0xE0 and layer 2
        // gives 13 << 4 = 0xD0. It has to stay within 0 to 15 to fit.
        const QeUIItemSettings settings{&world, nullptr, &colour, QeVector4{0, 0, 0, 0}, 0,
                                        uint8_t(kQeUIKind2D | 8 | (15 - layer) << 4), kQeUINoTarget, kQeUINoTarget, 0};
        plugin->submitItem(element, &geometry, settings);
    }

    // A view of two scenes: the UI's 2D scene and the renderer's main scene.
    void makeRequest(Scene& ui, Scene& main)
    {
        // A plane with no normal and a distance of 1e9 gives the same positive result for every
        // point, so the frustum rejects nothing.
        for (QeVector4& plane : visibility.frustum.planes)
            plane = QeVector4{0, 0, 0, 1e9f};
        visibility.eye = QeVector4{0, 0, 0, 1};
        const QeUISceneMask uiMask = plugin->sceneMaskOfKind(kQeUIKind2D, kQeUINoTarget);
        descs[0].drawCalls.setRange(ui.drawCalls, Scene::kDrawCallBytes);
        descs[0].passBits = plugin->passBitsOfKind(kQeUIKind2D);
        descs[0].sortKind = QE_RN_SORT_UI_BACK_TO_FRONT_2D;
        descs[1].drawCalls.setRange(main.drawCalls, Scene::kDrawCallBytes);
        descs[1].passBits = passes.passBit("main");
        for (uint32_t w = 0; w < 4; ++w) {
            descs[0].sceneIdMask[w] = uiMask.word[w];
            descs[1].sceneIdMask[w] = 0;
        }
        // Scene ids count from 1, so id 1 is bit 0. It is set after the loop, which clears the
        // main scene's whole mask.
        descs[1].sceneIdMask[0] = 1; // scene id 1
        lists[0] = &ui.list;
        lists[1] = &main.list;
        for (QeRnScene& scene : scenes) {
            scene.pixelWidth = 1280;
            scene.pixelHeight = 720;
        }
        scenePointers[0] = &scenes[0];
        scenePointers[1] = &scenes[1];
        // The request holds pointers to fixture arrays and, through them, to both Scenes, so those
        // have to live until the jobs have run. It starts at descriptor 0 and covers two.
        request = QeRnSceneJobRequest{&visibility, lists, descs, 0, 2, nullptr, scenePointers, 0};
    }

    // The commands of each listed item, run on a recording context, in key order.
    std::vector<std::vector<std::string>> run(Scene& scene)
    {
        // Works on a copy, so `scene.items` keeps the order in which the jobs listed the items and
        // only the returned commands are in key order.
        std::vector<QeRnVisibleItem> listed(scene.items.begin(), scene.items.begin() + scene.list.getCount());
        // One element more than needed keeps the scratch pointer valid when the list is empty.
        std::vector<QeRnVisibleItem> scratch(listed.size() + 1);
        qeRnSortVisibleItems(listed.data(), uint32_t(listed.size()), scratch.data());
        std::vector<std::vector<std::string>> out;
        for (const QeRnVisibleItem& item : listed) {
            // A new context and a cleared cache for each item mean no state carries over, so each
            // result shows everything that item sets by itself. Redundant binds are dropped only
            // within one item.
            qetest::QeRecordingContext context;
            QeRnDrawStateCache cache;
            cache.clear(nullptr, 0, nullptr, 0);
            EXPECT_EQ(qeRnExecuteCommandBytes(context, scene.drawCalls + item.commandOffset, item.commandBytes, cache), QE_OK);
            out.push_back(context.lines);
        }
        return out;
    }

    // Formats a handle with %p, whose text depends on the platform, so expected lines are built
    // with it and not written out as literals.
    static std::string address(uintptr_t value)
    {
        char text[32];
        snprintf(text, sizeof text, "%p", reinterpret_cast<void*>(value));
        return text;
    }

    QeRnPassTable passes;
    QeRnSceneIdTable sceneIds;
    std::unique_ptr<QeUIRenderPlugin> plugin;
    Element element;
    QeUIColourRecord colour;
    // Backs `state` and is pointed at by `material.stateBlock`, so it has to live as long as the
    // material is used.
    alignas(16) uint8_t stateBytes[64] = {};
    QeFrameBuffer state;
    QeUIRendererMaterial material;
    QeUIRendererMesh mesh;
    QeUIMaterialBlock block{};
    QeUIDrawInfo info;
    QeUIGeometry geometry{};
    QeRnVisibilityRequest visibility{};
    QeRnSceneVisDesc descs[2];
    // Entry 0 belongs to the first descriptor the request covers, not to `descs[0]`.
    // `scenePointers` follows the same rule.
    QeRnVisibleList* lists[2] = {};
    QeRnScene scenes[2];
    QeRnScene* scenePointers[2] = {};
    QeRnSceneJobRequest request{};
};

// Two items are submitted in the opposite order to their layers, one of them clipped, and followed
// through the view, the jobs and the command run. The sort key has to put layer 1 first whatever
// the order of submission.
TEST_F(UIRendererRecords, TheViewsUISceneListsEachItemAsRendererCommands)
{
    colour.colour = QeVector4{0.5f, 1, 1, 1};
    submit(3.0f, 2); // drawn after the layer-1 item
    // The rectangle is top, bottom, left, right as fractions of the view. It applies to items
    // submitted until the pop, so only the second item is clipped.
    ASSERT_TRUE(plugin->pushClipRect(0.25f, 0.75f, 0.0f, 0.5f));
    submit(2.0f, 1);
    plugin->popClipRect();
    // Publishes what has been submitted so far. A view made before this call would find no items.
    plugin->beginFrame();

    Scene ui, main;
    makeRequest(ui, main);
    Host host;
    // The view is made from published items and the request's UI scenes. It lives in the host's
    // memory, so it is not deleted here.
    const QeUISceneView* view = qeUIMakeSceneView(*plugin, request, host);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->passCount, 1u) << "only the UI scene";
    EXPECT_EQ(view->passes[0].sortKind, kQeUISortLayered);
    EXPECT_EQ(view->passes[0].width, 1280u);
    // This only queues jobs on the host. Nothing reaches the scene's list or buffer until
    // `runJobs`.
    plugin->submitViewJobs(*view, host);
    host.runJobs();

    EXPECT_EQ(main.list.getCount(), 0u);
    ASSERT_EQ(ui.list.getCount(), 2u);
    const auto items = run(ui);
    // At 1280 by 720 the clip becomes left 0 * 1280 = 0, top 0.25 * 720 = 180, right 0.5 * 1280 =
    // 640 and bottom 0.75 * 720 = 540. The submitted colour's first component of 0.5 arrives at
    // pixel register 2 as 0.25.
    const std::string shader = "ps " + address(0x5000);
    const std::string buffers = "vertexBuffer 0 " + address(0x7000) + " 32 0";
    const std::string indices = "indexBuffer " + address(0x8000);
    // Layer 1 first: the clipped item, its scissor restored after its draw.
    const std::vector<std::string> clipped = {shader, "scissor 0 180 640 540", "constants vs 3 4 1", "constants ps 2 1 0.25",
                                              buffers, "primitive 4", indices, "drawIndexed 0 2 0", "scissor 0 0 1280 720"};
    // An unclipped item sets the full rectangle itself and leaves it in place, so it has no second
    // scissor after its draw.
    const std::vector<std::string> whole = {shader,  "scissor 0 0 1280 720", "constants vs 3 4 1", "constants ps 2 1 0.25",
                                            buffers, "primitive 4",          indices,              "drawIndexed 0 2 0"};
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], clipped);
    EXPECT_EQ(items[1], whole);
    // Each item's commands start on a 16-byte boundary of the scene's buffer.
    for (uint32_t i = 0; i < 2; ++i)
        EXPECT_EQ(ui.items[i].commandOffset % 16, 0u);
}

// Sort jobs of one view run at once and meet only in the scene's buffer and list: every item is
// listed once, with commands of its own.
TEST_F(UIRendererRecords, JobsRunningAtOnceListEveryItemOnce)
{
    constexpr uint32_t kItems = 700; // nine jobs
    for (uint32_t i = 0; i < kItems; ++i)
        submit(float(i), uint8_t(i % 16));
    plugin->beginFrame();
    // The default capacity of 16 would not hold the 700 items, so this scene gets 1024 entries.
    Scene ui(1024), main;
    makeRequest(ui, main);
    Host host;
    const QeUISceneView* view = qeUIMakeSceneView(*plugin, request, host);
    ASSERT_NE(view, nullptr);
    plugin->submitViewJobs(*view, host);
    // The count follows from how many items the plug-in puts in a job, so a change to that size
    // changes this number too.
    ASSERT_EQ(host.jobs.size(), 9u);
    std::vector<std::thread> workers;
    // Worker w takes jobs w, w + 3 and w + 6, so three threads cover all nine jobs with none run
    // twice. `host.jobs` is only read while they run.
    for (uint32_t w = 0; w < 3; ++w)
        workers.emplace_back([&host, w] {
            for (size_t j = w; j < host.jobs.size(); j += 3)
                QeUIRenderPlugin::sortItemsJob(host.jobs[j]);
        });
    // The list, its counter and the draw-call bytes may be read only after every worker has
    // finished.
    for (std::thread& worker : workers)
        worker.join();
    ASSERT_EQ(ui.list.getCount(), kItems);
    // 700 distinct offsets show that no two items were given the same start in the shared buffer.
    // Running the commands then shows that each item still ends in its own draw.
    std::set<uint32_t> offsets;
    for (uint32_t i = 0; i < kItems; ++i)
        offsets.insert(ui.items[i].commandOffset);
    EXPECT_EQ(offsets.size(), size_t(kItems));
    const auto items = run(ui);
    for (const std::vector<std::string>& commands : items)
        EXPECT_EQ(commands.back(), "drawIndexed 0 2 0");
}

// Null is the answer in two separate cases: a UI scene with nothing published, and published items
// with no UI scene in the request.
TEST_F(UIRendererRecords, AViewWithoutUISceneOrItemsGetsNoUIView)
{
    Scene ui, main;
    makeRequest(ui, main);
    Host host;
    EXPECT_EQ(qeUIMakeSceneView(*plugin, request, host), nullptr) << "nothing published";
    submit(0.0f, 0);
    plugin->beginFrame();
    // `descStart` selects from `descs`, while the list and scene arrays start at the request's
    // first descriptor. With descriptor 1 alone, the main scene's entries therefore move to index
    // 0.
    request.descCount = 1;
    request.descStart = 1; // the main scene alone
    lists[0] = &main.list;
    scenePointers[0] = &scenes[1];
    EXPECT_EQ(qeUIMakeSceneView(*plugin, request, host), nullptr);
}

// Starts from one record that translates, then spoils one thing at a time. Each refusal has to
// return false and leave the output's used size as it was.
TEST_F(UIRendererRecords, UnusableRecordsTranslateToNothing)
{
    submit(0.0f, 0);
    plugin->beginFrame();
    Scene ui, main;
    makeRequest(ui, main);
    Host host;
    QeUISceneView* view = qeUIMakeSceneView(*plugin, request, host);
    ASSERT_NE(view, nullptr);
    // Keep the slots: no sink.
    view->passes[0].sink = nullptr;
    plugin->submitViewJobs(*view, host);
    host.runJobs();
    // With no sink the jobs leave their records in the pass's slots, and `fill` counts them. One
    // submitted item gives one slot.
    ASSERT_EQ(view->passes[0].fill->load(), 1u);
    const QeUIDrawSlot& slot = view->passes[0].slots[0];
    // Copied out so that each case can change bytes without touching the slot.
    std::vector<uint8_t> record(slot.record, slot.record + slot.recordBytes);

    alignas(16) uint8_t bytes[kQeUIRendererRecordBytes];
    QeFrameBuffer out;
    out.setRange(bytes, sizeof bytes);
    ASSERT_TRUE(qeUIWriteRendererCommands(record.data(), uint32_t(record.size()), out));
    const uint32_t written = out.used;

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    ASSERT_EQ(record.size(), size_t(kQeUIRecordBytes)) << "an unclipped record";
    cases.push_back({"cut before its end", std::vector<uint8_t>(record.begin(), record.end() - 8)});
    cases.push_back({"cut inside a command", std::vector<uint8_t>(record.begin(), record.begin() + 12)});
    cases.push_back({"empty", {}});
    // The restore flag and the record's size have to agree. Here the flag is set on a record of
    // the unclipped size, and the last case has the clipped size without the flag.
    std::vector<uint8_t> restoresWithoutRect = record;
    restoresWithoutRect[offsetof(QeUIDrawRecord, flags)] = kQeUIRecordRestores;
    cases.push_back({"a restoring scissor without its rectangle", restoresWithoutRect});
    std::vector<uint8_t> unknownFlag = record;
    unknownFlag[offsetof(QeUIDrawRecord, flags)] = 0x80;
    cases.push_back({"a flag it does not know", unknownFlag});
    std::vector<uint8_t> unknown = record;
    unknown[offsetof(QeUIDrawRecord, form)] = 99;
    cases.push_back({"an unknown record form", unknown});
    std::vector<uint8_t> trailing = record;
    trailing.resize(record.size() + 8, 0);
    cases.push_back({"bytes after the end", trailing});
    std::vector<uint8_t> restoreMissing = record;
    restoreMissing.resize(kQeUIClippedRecordBytes, 0);
    cases.push_back({"a rectangle after a record that does not restore", restoreMissing});
    for (const Case& c : cases) {
        // Every case starts from the same fill level, so the check after it shows whether that
        // case alone wrote anything.
        out.used = written;
        EXPECT_FALSE(qeUIWriteRendererCommands(c.bytes.data(), uint32_t(c.bytes.size()), out)) << c.what;
        EXPECT_EQ(out.used, written) << c.what;
    }
    // Usable records with what the renderer cannot draw.
    material.stageId = plugin->getDistortStage();
    // The record is unchanged and still refused, because translation reads the stage from the
    // material it points to. Stage and primitive count are put back after their checks so that
    // each refusal has one cause.
    EXPECT_FALSE(qeUIWriteRendererCommands(record.data(), uint32_t(record.size()), out)) << "another stage";
    material.stageId = plugin->getDefaultStage();
    mesh.primitiveCount = 0;
    EXPECT_FALSE(qeUIWriteRendererCommands(record.data(), uint32_t(record.size()), out)) << "an empty mesh";
    mesh.primitiveCount = 2;
    EXPECT_FALSE(qeUIWriteRendererCommands(nullptr, 0, out));
    // No room: nothing written.
    QeFrameBuffer small;
    alignas(16) uint8_t few[48];
    small.setRange(few, sizeof few);
    // 48 bytes cannot hold the whole translation. The used size has to stay 0, not stop after the
    // commands that would have fitted.
    EXPECT_FALSE(qeUIWriteRendererCommands(record.data(), uint32_t(record.size()), small));
    EXPECT_EQ(small.used, 0u);
    EXPECT_EQ(out.used, written);
}

// A glyph run's record draws each of its glyphs in turn with the run's material and scissor and
// the glyph's own constants and mesh: the commands of the glyphs drawn one record each, but for
// the state and scissor set once. A glyph whose mesh is not made yet is left out; a record naming
// one glyph or more than a run holds is refused.
TEST_F(UIRendererRecords, AGlyphRunDrawsEachOfItsGlyphsInTurn)
{
    // The name has to match the `fontName` that `textOf` puts in each node, since that is how the
    // text finds this font.
    QeUIRenderFontObject* font = plugin->createRenderFont("run_font");
    ASSERT_NE(font, nullptr);
    int32_t layout[QeUIRendererMaterials::kGlyphLayoutWords];
    QeUIRendererMaterials::glyphLayoutWords(layout);
    ASSERT_EQ(font->handleCommand(kQeUIFontCommandLayout, layout, sizeof layout), QE_OK);
    const void* metrics = &font;
    ASSERT_EQ(font->handleCommand(kQeUIFontCommandMetrics, &metrics, sizeof metrics), QE_OK);
    QeUIRendererMesh otherMesh = mesh;
    otherMesh.vertices = reinterpret_cast<QeGfxVertexBuffer*>(uintptr_t(0x7100));
    // Copying `info` keeps the same material block and offsets, so both glyphs can share a run.
    // Only the vertex buffer differs, 0x7000 for A and 0x7100 for B, which is how the draws are
    // told apart.
    QeUIDrawInfo otherInfo = info;
    otherInfo.mesh = &otherMesh;
    QeUIRenderFontEffect effect{};
    strcpy(effect.name, "A");
    effect.drawInfo = &info;
    ASSERT_EQ(font->handleCommand(kQeUIFontCommandEffect, &effect, sizeof effect), QE_OK);
    strcpy(effect.name, "B");
    effect.drawInfo = &otherInfo;
    ASSERT_EQ(font->handleCommand(kQeUIFontCommandEffect, &effect, sizeof effect), QE_OK);
    // These carry just the name, which ties them to the draw infos given to the font above.
    QeUIFontEffect a{}, b{};
    strcpy(a.name, "A");
    strcpy(b.name, "B");
    // Builds one text node with a glyph for each effect, spaced one unit apart along x. The node
    // brings its own world matrix, so the shared settings leave theirs null.
    const auto textOf = [](std::vector<const QeUIFontEffect*> effects) {
        QeUITextBatchNode node;
        strcpy(node.fontName, "run_font");
        node.world = kIdentity;
        node.world.row[3] = QeVector4{0, 0, -5, 1};
        node.glyphScale = QeVector4{1, 1, 1, 0};
        node.instanceCount = uint32_t(effects.size());
        for (uint32_t i = 0; i < node.instanceCount; ++i)
            node.instances[i] = QeUIGlyphInstance{effects[i], nullptr, QeVector4{float(i), 0, 0, 1}};
        return node;
    };
    const QeUIItemSettings settings{nullptr, nullptr, nullptr, QeVector4{0, 0, 0, 0}, 0, uint8_t(kQeUIKind2D | 8),
                                    kQeUINoTarget, kQeUINoTarget, 0};
    // The commands of the items of one frame, in key order.
    const auto frame = [&](std::vector<QeUITextBatchNode> nodes, uint8_t group, std::vector<uint8_t>* record) {
        plugin->beginFrame();
        for (QeUITextBatchNode& node : nodes)
            plugin->submitTextBlock(element, node, settings, group);
        plugin->beginFrame();
        Scene ui, main;
        makeRequest(ui, main);
        Host host;
        QeUISceneView* view = qeUIMakeSceneView(*plugin, request, host);
        EXPECT_NE(view, nullptr);
        // A fatal gtest assertion cannot be used in a lambda that returns a value, so a missing
        // view is reported above and ends in an empty result here.
        if (view == nullptr)
            return std::vector<std::vector<std::string>>{};
        // The sink is set aside so the records stay in the slots long enough to be copied. Handing
        // the same slots to `take` afterwards writes the commands into `ui`, which `run` then
        // reads.
        QeUIPassSink* sink = view->passes[0].sink;
        view->passes[0].sink = nullptr;
        plugin->submitViewJobs(*view, host);
        host.runJobs();
        const uint32_t count = view->passes[0].fill->load();
        // `record` is filled only when the frame produced exactly one; otherwise it keeps its
        // earlier contents, so callers check the item count or the record's size.
        if (record != nullptr && count == 1)
            record->assign(view->passes[0].slots[0].record,
                           view->passes[0].slots[0].record + view->passes[0].slots[0].recordBytes);
        sink->take(view->passes[0], view->passes[0].slots, count);
        return run(ui);
    };
    // Each glyph alone: at group 0 a glyph runs alone, so its record is an ordinary one.
    const auto alone = frame({textOf({&a}), textOf({&b})}, 0, nullptr);
    ASSERT_EQ(alone.size(), 2u);
    const auto draws = [](const std::vector<std::string>& lines, uintptr_t vertices) {
        const std::string buffers = "vertexBuffer 0 " + address(vertices) + " 32 0";
        return std::find(lines.begin(), lines.end(), buffers) != lines.end();
    };
    // The order of two separately submitted texts is not assumed. The vertex buffer decides which
    // result belongs to which glyph.
    const bool firstIsA = draws(alone[0], 0x7000);
    const std::vector<std::string>& drawA = firstIsA ? alone[0] : alone[1];
    const std::vector<std::string>& drawB = firstIsA ? alone[1] : alone[0];
    ASSERT_TRUE(draws(drawA, 0x7000));
    ASSERT_TRUE(draws(drawB, 0x7100));
    // The draws of a run, its state and scissor first; the context's state cache leaves out a
    // buffer bound again.
    const auto draws3 = [&](const std::vector<std::string>& lines) {
        // The first two lines are the shader and the scissor. Pixel constants, primitive type and
        // index buffer are dropped, since the cache leaves out those that repeat and they do not
        // tell the glyphs apart.
        std::vector<std::string> kept(lines.begin(), lines.begin() + 2);
        for (size_t i = 2; i < lines.size(); ++i) {
            if (lines[i].rfind("constants vs", 0) == 0 || lines[i].rfind("vertexBuffer", 0) == 0 ||
                lines[i].rfind("drawIndexed", 0) == 0)
                kept.push_back(lines[i]);
        }
        return kept;
    };
    const std::string model = "constants vs 3 4 1", drawn = "drawIndexed 0 2 0";
    const std::string buffersA = "vertexBuffer 0 " + address(0x7000) + " 32 0";
    const std::string buffersB = "vertexBuffer 0 " + address(0x7100) + " 32 0";
    const std::vector<std::string> head(drawA.begin(), drawA.begin() + 2);
    ASSERT_EQ(draws3(drawA), (std::vector<std::string>{head[0], head[1], model, buffersA, drawn}));
    ASSERT_EQ(draws3(drawB), (std::vector<std::string>{head[0], head[1], model, buffersB, drawn}));
    // Listed last instance first: A B A.
    std::vector<uint8_t> record;
    const auto together = frame({textOf({&a, &b, &a})}, 1, &record);
    ASSERT_EQ(together.size(), 1u);
    EXPECT_EQ(draws3(together[0]), (std::vector<std::string>{head[0], head[1], model, buffersA, drawn, model, buffersB,
                                                             drawn, model, buffersA, drawn}));
    // A run's record is no larger than that of a single mesh: the form and the glyph count tell
    // them apart.
    ASSERT_EQ(record.size(), size_t(kQeUIRecordBytes));
    EXPECT_EQ(record[offsetof(QeUIDrawRecord, form)], kQeUIRecordGlyphsForm);
    EXPECT_EQ(record[offsetof(QeUIDrawRecord, glyphCount)], 3u);

    otherMesh.vertices = nullptr;
    // With B left out, the run is A then A. The second A finds its vertex buffer already bound, so
    // only its constants and its draw appear.
    const auto unmade = frame({textOf({&a, &b, &a})}, 1, nullptr);
    ASSERT_EQ(unmade.size(), 1u);
    EXPECT_EQ(draws3(unmade[0]), (std::vector<std::string>{head[0], head[1], model, buffersA, drawn, model, drawn}))
        << "the glyph without a mesh is left out";
    otherMesh.vertices = reinterpret_cast<QeGfxVertexBuffer*>(uintptr_t(0x7100));

    // The longest run, lit, fits one translation.
    QeUILightBinding light{};
    // Real registers make the light constants part of the translation, which gives the largest
    // output a run can need here. Both go back to -1 and the binding to null before `light` goes
    // out of scope.
    material.lightVertexRegister = 20;
    material.lightPixelRegister = 40;
    plugin->setLightBinding(&light);
    const auto lit = frame({textOf(std::vector<const QeUIFontEffect*>(QeUIRenderPlugin::kMaxRunGlyphs, &a))}, 1, nullptr);
    plugin->setLightBinding(nullptr);
    material.lightVertexRegister = -1;
    material.lightPixelRegister = -1;
    ASSERT_EQ(lit.size(), 1u);
    EXPECT_EQ(std::count(lit[0].begin(), lit[0].end(), drawn), ptrdiff_t(QeUIRenderPlugin::kMaxRunGlyphs));

    // Refused records write nothing.
    frame({textOf({&a, &b, &a})}, 1, &record);
    ASSERT_EQ(record.size(), size_t(kQeUIRecordBytes));
    alignas(16) uint8_t bytes[kQeUIRendererRecordBytes];
    QeFrameBuffer out;
    out.setRange(bytes, sizeof bytes);
    // The untouched record has to translate first, so the refusals below come from the changed
    // bytes. Resetting `used` gives each of them the whole buffer.
    ASSERT_TRUE(qeUIWriteRendererCommands(record.data(), uint32_t(record.size()), out));
    out.used = 0;
    // A run holds from 2 to `kMaxRunGlyphs` glyphs. These are the values just outside both ends,
    // plus 0 and the largest a byte can hold.
    const uint8_t counts[] = {0, 1, uint8_t(QeUIRenderPlugin::kMaxRunGlyphs + 1), 255};
    for (uint8_t count : counts) {
        std::vector<uint8_t> bad = record;
        bad[offsetof(QeUIDrawRecord, glyphCount)] = count;
        EXPECT_FALSE(qeUIWriteRendererCommands(bad.data(), uint32_t(bad.size()), out)) << int(count) << " glyphs";
        EXPECT_EQ(out.used, 0u);
    }
    std::vector<uint8_t> counted = record;
    // The form now says a single mesh while the glyph count is still 3, and that contradiction is
    // refused.
    counted[offsetof(QeUIDrawRecord, form)] = kQeUIRecordForm;
    EXPECT_FALSE(qeUIWriteRendererCommands(counted.data(), uint32_t(counted.size()), out)) << "a count on one mesh";
    // One unmade glyph is skipped, but with both vertex buffers null nothing is left to draw, so
    // the whole record is refused.
    otherMesh.vertices = nullptr;
    mesh.vertices = nullptr;
    EXPECT_FALSE(qeUIWriteRendererCommands(record.data(), uint32_t(record.size()), out)) << "no glyph made";
    EXPECT_EQ(out.used, 0u);
    mesh.vertices = reinterpret_cast<QeGfxVertexBuffer*>(uintptr_t(0x7000));
    // The published frame still holds text made with this font, so it is dropped before the font
    // is destroyed.
    plugin->forgetPublished();
    plugin->destroyRenderFont(font);
}

// The glyph material's layout, sent as a font's layout command, files every parameter at the
// offset the material uploads it from: the command lists the outline colour before the inside.
TEST(UIRendererGlyphLayout, TheFontFilesEachParameterWhereTheGlyphMaterialReadsIt)
{
    // The command's payload is this array of 32-bit words, and its size is passed in bytes, not in
    // words.
    int32_t words[QeUIRendererMaterials::kGlyphLayoutWords];
    QeUIRendererMaterials::glyphLayoutWords(words);
    QeUIRenderFontObject font;
    ASSERT_EQ(font.handleCommand(kQeUIFontCommandLayout, words, sizeof words), QE_OK);
    EXPECT_EQ(font.getInstanceSize(), uint32_t(QeUIRendererMaterials::kGlyphConstantBytes));
    // Pairs each font parameter with the material's own offset constant, so a change to the order
    // of the layout words or to the material's constants shows up as the parameter it misplaces.
    const struct {
        QeUIFontParam param;
        int32_t offset;
    } expected[] = {
        {kQeUIFontModel, QeUIRendererMaterials::kGlyphModel},
        {kQeUIFontModelRotation, QeUIRendererMaterials::kGlyphModelRotation},
        {kQeUIFontTint, QeUIRendererMaterials::kGlyphTint},
        {kQeUIFontInside, QeUIRendererMaterials::kGlyphInside},
        {kQeUIFontOutline, QeUIRendererMaterials::kGlyphOutline},
        {kQeUIFontLowLight, QeUIRendererMaterials::kGlyphLowLight},
        {kQeUIFontHighLight, QeUIRendererMaterials::kGlyphHighLight},
        {kQeUIFontDropShadow, QeUIRendererMaterials::kGlyphDropShadow},
        {kQeUIFontDropOffset, QeUIRendererMaterials::kGlyphDropOffset},
        {kQeUIFontBoldness, QeUIRendererMaterials::kGlyphBoldness},
        {kQeUIFontOutlineBoldness, QeUIRendererMaterials::kGlyphOutlineBoldness},
        {kQeUIFontSoftness, QeUIRendererMaterials::kGlyphSoftness},
        {kQeUIFontOutlineSoftness, QeUIRendererMaterials::kGlyphOutlineSoftness},
        {kQeUIFontStringFadeX, QeUIRendererMaterials::kGlyphStringFade},
        {kQeUIFontStaticControl, QeUIRendererMaterials::kGlyphStaticControl},
    };
    std::set<int32_t> offsets;
    for (const auto& e : expected) {
        EXPECT_EQ(font.getOffset(e.param), e.offset) << int(e.param);
        offsets.insert(e.offset);
    }
    // A set drops duplicates, so its size equals the number of table rows only when every offset
    // is different.
    EXPECT_EQ(offsets.size(), sizeof expected / sizeof expected[0]) << "no two parameters share a register";
}

} // namespace
} // namespace qevo
