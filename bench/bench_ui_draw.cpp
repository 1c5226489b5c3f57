// One frame of a synthetic screen of 1,000 elements and 2,000 glyphs: the render plug-in's
// filling side (each element's item with its instance constants, each glyph's item in shared
// glyph batches) and the render jobs that key and record every item into a 2D pass's list,
// side by side with Dear ImGui building the same number of rectangles and glyphs into its draw
// lists. The goal is to stay within 1.5x of ImGui. The elements and texts stand still unless
// moved, as most of a screen's do from frame to frame.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "architecture/high_level/ui/QeUIRenderFont.h"
#include "architecture/high_level/ui/QeUIRenderJobs.h"
#include "architecture/high_level/ui/QeUIRenderPlugin.h"
#include "architecture/high_level/ui/elements/QeUIElement.h"
#include "architecture/high_level/ui/elements/QeUIGeometryCache.h"
#include "architecture/high_level/ui/text/QeUIFont.h"
#include "support/QeUIRenderFixture.h"

using namespace qevo;

namespace {

constexpr uint32_t kElements = 1000;
constexpr uint32_t kGlyphs = 2000;
constexpr uint32_t kGlyphsPerNode = QeUITextBatchNode::kMaxInstances;

const QeMatrix4& kIdentity = qetest::kUITestIdentity;

// Runs each job as it is queued, on the calling thread; frame memory from one reused block.
class InlineHost final : public QeUIRenderViewHost {
public:
    void* allocateFrameMemory(uint32_t bytes) override
    {
        if (used + bytes > sizeof(memory))
            return nullptr;
        void* at = memory + used;
        used += (bytes + 15u) & ~15u;
        return at;
    }
    void queueJob(const QeUISortJob& job) override { QeUIRenderPlugin::sortItemsJob(job); }
    bool setCamera(const char*, const QeMatrix4&, const QeMatrix4&) override { return true; }
    alignas(16) uint8_t memory[64 * 1024];
    uint32_t used = 0;
};

struct Screen {
    Screen()
    {
        plugin = std::make_unique<QeUIRenderPlugin>();
        plugin->bindPasses(names);
        plugin->bindScenes(names);
        qetest::uiTestBindGeometry(*plugin, 7, nullptr, 1.0f, material, info, geometry);
        qetest::uiTestElementConstants(info);
        for (uint32_t i = 0; i < kElements; ++i) {
            worlds[i] = kIdentity;
            worlds[i].row[3] = QeVector4{float(i % 40) * 0.3f - 6.0f, float(i / 40) * 0.3f - 3.5f, 0, 1};
        }

        QeUIRenderFontObject* font = plugin->createRenderFont("bench_font");
        const int32_t layout[16] = {272, 0, 64, 128, 144, 160, 176, 192, 208, 224, 240, 244, 248, 252, 256, -1};
        font->handleCommand(kQeUIFontCommandLayout, layout, sizeof layout);
        const void* metrics = this;
        font->handleCommand(kQeUIFontCommandMetrics, &metrics, sizeof metrics);
        QeUIRenderFontEffect effect{};
        effect.drawInfo = &info;
        for (uint32_t c = 0; c < 26; ++c) {
            effect.name[0] = char('a' + c);
            font->handleCommand(kQeUIFontCommandEffect, &effect, sizeof effect);
            fontEffects[c] = QeUIFontEffect{};
            fontEffects[c].name[0] = char('a' + c);
        }
        nodes.resize(kGlyphs / kGlyphsPerNode);
        for (uint32_t n = 0; n < nodes.size(); ++n) {
            QeUITextBatchNode& node = nodes[n];
            strcpy(node.fontName, "bench_font");
            node.world = kIdentity;
            node.world.row[3] = QeVector4{-6.0f, 3.5f - float(n) * 0.07f, 0, 1};
            node.glyphScale = QeVector4{0.3f, 0.3f, 0.1f, 0};
            node.constants.colours[0] = QeVector4{1, 1, 1, 1};
            node.constants.colours[0].x = n % 3 == 0 ? 0.5f : 1.0f; // a batch change now and then
            node.instanceCount = kGlyphsPerNode;
            for (uint32_t g = 0; g < kGlyphsPerNode; ++g)
                node.instances[g] = QeUIGlyphInstance{&fontEffects[(n + g) % 26], nullptr, QeVector4{float(g) * 0.2f, 0, 0, 1}};
        }

        view.view.planes[0] = QeVector4{0, 0, 1, 1000};
        for (uint32_t i = 1; i < 6; ++i)
            view.view.planes[i] = QeVector4{0, 0, 0, 1e9f};
        view.view.eye = QeVector4{0, 0, 10, 1};
        qetest::uiTestAddPass(*plugin, kQeUIKind2D, kQeUISortLayered, slots.data(), uint32_t(slots.size()), &fill,
                              view.passes[0], view.view);
        view.view.passes = view.passes;
        view.view.passCount = 1;
    }

    // Every text moved a little, so no glyph is left in place.
    void moveTexts()
    {
        ++moves;
        for (QeUITextBatchNode& node : nodes)
            node.world.row[3].x = -6.0f + float(moves % 1024) * 1e-3f;
    }

    // Every element moved a little, so no item is left in place.
    void moveElements()
    {
        ++moves;
        for (uint32_t i = 0; i < kElements; ++i)
            worlds[i].row[3].z = float(moves % 1024) * 1e-3f;
    }

    // One frame: the walk's submissions, then the next frame's jobs over them.
    uint32_t frame()
    {
        plugin->beginFrame();
        const QeUIColourRecord colour;
        for (uint32_t i = 0; i < kElements; ++i) {
            const QeUIItemSettings settings{&worlds[i], nullptr, &colour, QeVector4{0, 0, 0, 0}, 0, 0x19,
                                            kQeUINoTarget, kQeUINoTarget, 0};
            plugin->submitItem(element, &geometry, settings);
        }
        const QeUIItemSettings text{nullptr, nullptr, nullptr, QeVector4{0, 0, 0, 0}, 0, 0x19, kQeUINoTarget,
                                    kQeUINoTarget, 0};
        for (uint32_t n = 0; n < nodes.size(); ++n)
            plugin->submitTextBlock(element, nodes[n], text, uint8_t((n * kGlyphsPerNode) % 128));
        plugin->refreshGlyphBounds();
        plugin->beginFrame();
        fill.store(0);
        host.used = 0;
        commands = std::make_unique<QeUICommandMemory>(commandBytes.data(), uint32_t(commandBytes.size()));
        view.view.commands = commands.get();
        plugin->submitViewJobs(view.view, host);
        return fill.load();
    }

    // A record per element and per glyph run, every glyph in one: a node's glyphs make one run
    // but where their sort group wraps past 127 and for the glyph at group 0.
    bool everyRecordListed(uint32_t recorded) const
    {
        uint32_t glyphsInRuns = 0;
        for (uint32_t i = 0; i < plugin->getPublishedGlyphRunCount(); ++i)
            glyphsInRuns += plugin->getPublishedGlyphRun(i).runCount;
        return recorded == kElements + plugin->getPublishedGlyphRunCount() && glyphsInRuns == kGlyphs &&
               plugin->getPublishedGlyphRunCount() <= 3 * nodes.size();
    }

    struct ViewStorage {
        QeUIScenePass passes[QeUISceneView::kMaxPasses];
        QeUISceneView view;
    };

    qetest::UITestNames names;
    std::unique_ptr<QeUIRenderPlugin> plugin;
    qetest::UITestElement element;
    QeUIMaterialBlock material{};
    QeUIDrawInfo info;
    QeUIGeometry geometry{};
    QeMatrix4 worlds[kElements];
    QeUIFontEffect fontEffects[26];
    std::vector<QeUITextBatchNode> nodes;
    ViewStorage view;
    std::vector<QeUIDrawSlot> slots = std::vector<QeUIDrawSlot>(4096);
    std::atomic<uint32_t> fill{0};
    std::vector<uint8_t> commandBytes = std::vector<uint8_t>(2 << 20);
    std::unique_ptr<QeUICommandMemory> commands;
    InlineHost host;
    uint32_t moves = 0;
};

void uiPluginFrame(benchmark::State& state)
{
    auto screen = std::make_unique<Screen>();
    uint32_t recorded = 0;
    for (auto _ : state) {
        recorded = screen->frame();
        benchmark::DoNotOptimize(recorded);
    }
    state.counters["records"] = double(recorded);
    if (!screen->everyRecordListed(recorded))
        state.SkipWithError("not every item was recorded");
}
BENCHMARK(uiPluginFrame)->Unit(benchmark::kMicrosecond);

// The same frame with every text laid out anew, as while all of them scroll or count.
void uiPluginFrameMovingTexts(benchmark::State& state)
{
    auto screen = std::make_unique<Screen>();
    uint32_t recorded = 0;
    for (auto _ : state) {
        screen->moveTexts();
        recorded = screen->frame();
        benchmark::DoNotOptimize(recorded);
    }
    state.counters["records"] = double(recorded);
    if (!screen->everyRecordListed(recorded))
        state.SkipWithError("not every item was recorded");
}
BENCHMARK(uiPluginFrameMovingTexts)->Unit(benchmark::kMicrosecond);

// The same frame with every element placed anew, as while a whole screen slides in.
void uiPluginFrameMovingElements(benchmark::State& state)
{
    auto screen = std::make_unique<Screen>();
    uint32_t recorded = 0;
    for (auto _ : state) {
        screen->moveElements();
        recorded = screen->frame();
        benchmark::DoNotOptimize(recorded);
    }
    state.counters["records"] = double(recorded);
    if (!screen->everyRecordListed(recorded))
        state.SkipWithError("not every item was recorded");
}
BENCHMARK(uiPluginFrameMovingElements)->Unit(benchmark::kMicrosecond);

void imguiFrame(benchmark::State& state)
{
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1280, 720);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    char line[kGlyphsPerNode + 1];
    for (uint32_t g = 0; g < kGlyphsPerNode; ++g)
        line[g] = char('a' + g % 26);
    line[kGlyphsPerNode] = 0;
    int vertices = 0;
    for (auto _ : state) {
        ImGui::NewFrame();
        ImDrawList* list = ImGui::GetForegroundDrawList();
        for (uint32_t i = 0; i < kElements; ++i) {
            const float x = float(i % 40) * 30.0f, y = float(i / 40) * 28.0f;
            list->AddRectFilled(ImVec2(x, y), ImVec2(x + 24, y + 20), IM_COL32(120, 130, 160, 200));
        }
        for (uint32_t n = 0; n < kGlyphs / kGlyphsPerNode; ++n)
            list->AddText(ImVec2(10, float(n) * 7.0f), n % 3 == 0 ? IM_COL32(128, 255, 255, 255) : IM_COL32_WHITE, line);
        ImGui::Render();
        vertices = ImGui::GetDrawData()->TotalVtxCount;
        benchmark::DoNotOptimize(vertices);
    }
    state.counters["vertices"] = double(vertices);
    ImGui::DestroyContext();
}
BENCHMARK(imguiFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
