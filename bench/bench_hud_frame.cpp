// The HUD's share of a frame, four local players and twelve karts in Total Racing: one HUD module
// update, and the UI's walk (update, measure, render step into the plug-in's items) with the
// four-player HUD layout loaded and its four HUDs open, against the same walk with nothing of the
// HUD (only the stages). The reference load is the front end's results screen (its layout loaded,
// its screen open, its twelve rows filled with a finished race's position, kart name and time, as
// the game publishes them) over that empty frame. Goal: the HUD (its update and its part of the
// walk) costs at most as much as the results screen's part of the walk.
#include "architecture/high_level/ui/QeUIFactory.h"
#include "architecture/high_level/ui/QeUIRenderPlugin.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "architecture/high_level/ui/layout/QeUILayoutAsset.h"
#include "architecture/high_level/ui/layout/QeUIPackageDocument.h"
#include "architecture/high_level/ui/text/QeUIFont.h"
#include "base/core/QeConfig.h"
#include "base/core/memory/QeMemoryHeap.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/PlayerRaceData.h"
#include "osd/OsdModule.h"
#include "osd/OsdRaceView.h"
#include "osd/controls/OsdControlTable.h"
#include "osd/elements/OsdElementsBoard.h"
#include "ui/controls/ControlFactory.h"
#include "ui/ScreenBlocks.h"
#include "ui/controls/ScreenFade.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace game;
using namespace qevo;

namespace {

constexpr float kStep = 1.0f / 60.0f;
constexpr uint32_t kLocals = 4;
constexpr uint32_t kKarts = 12;
constexpr int32_t kModeTotalRacing = 6;

// Four local players in the split screen's quarters and eight computer drivers, all racing.
class BenchRace final : public OsdRaceView {
public:
    BenchRace()
    {
        for (uint32_t slot = 0; slot < kKarts; ++slot) {
            drivers.push_back(std::make_unique<Player>(slot < kLocals ? Player::eTypeProfile : Player::eTypeAI));
            Player& player = *drivers.back();
            if (slot < kLocals)
                player.setLocalIndex(int32_t(slot));
            player.slotIndex = slot;
            player.raceData = &raceData[slot];
            raceData[slot].racePosition = int32_t(slot);
            player.setKart(reinterpret_cast<Kart*>(&kartTokens[slot])); // compared, never followed
        }
    }
    Player* participant(uint32_t slot) const override { return slot < kKarts ? drivers[slot].get() : nullptr; }
    bool kartState(const Player&, OsdKartState* out) const override
    {
        *out = OsdKartState{};
        out->powerupState = 2;
        out->heldId = 9;
        out->heldCount = 2;
        return true;
    }
    bool playerView(int32_t q, OsdViewData* out) const override
    {
        if (q < 0 || q >= int32_t(kLocals))
            return false;
        *out = OsdViewData{};
        const float quarter[4] = {0.5f * float(q % 2), 0.5f * float(q / 2), 0.5f, 0.5f};
        std::memcpy(out->viewport, quarter, sizeof(quarter));
        out->camera[3][0] = float(q) * 100.0f;
        out->fovY = 1.0f;
        return true;
    }
    // Each local player's rivals stand ahead of its camera, so their tags are on screen.
    bool kartTransform(const Player& player, OsdTransform* out) const override
    {
        *out = OsdTransform{};
        const uint32_t slot = player.slotIndex;
        out->m[3][0] = float(slot % kLocals) * 100.0f + (slot < kLocals ? 0.0f : 1.5f * float(slot / kLocals));
        out->m[3][1] = -1.0f;
        out->m[3][2] = slot < kLocals ? -3.0f : -8.0f - 4.0f * float(slot / kLocals);
        return true;
    }
    int32_t raceFlowState() const override { return 2; }
    uint32_t localPlayerCount() const override { return kLocals; }
    Player* localPlayer(uint32_t q) const override { return q < kLocals ? drivers[q].get() : nullptr; }
    int32_t raceMode() const override { return kModeTotalRacing; }
    int32_t startLightStep() const override { return 4; }
    bool isSafetyCarOut() const override { return false; }
    uint32_t currentLapMs(int32_t) const override { return 41000; }
    int32_t currentLap(int32_t) const override { return 2; }
    int32_t lapCount() const override { return 3; }
    int32_t racePosition(int32_t q) const override { return q * 3; }
    int32_t scoreLimit() const override { return 1000; }
    float trackLength() const override { return 800.0f; }
    bool parTimesMs(uint32_t*) const override { return false; }

    std::vector<std::unique_ptr<Player>> drivers;
    PlayerRaceData raceData[kKarts];
    int kartTokens[kKarts] = {};
};

bool readFile(const std::string& path, std::vector<uint8_t>* out)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    out->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

bool loadFonts(QeUIFontManager& fonts, const std::string& dir)
{
    DIR* listing = opendir(dir.c_str());
    if (listing == nullptr)
        return false;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(listing)) {
        const std::string file = entry->d_name;
        if (file.size() > 5 && file.compare(file.size() - 5, 5, ".uifm") == 0)
            names.push_back(file.substr(0, file.size() - 5));
    }
    closedir(listing);
    for (const std::string& name : names) {
        std::vector<uint8_t> meta, db;
        char loaded[32] = {};
        if (!readFile(dir + "/" + name + ".uifm", &meta) || !readFile(dir + "/" + name + ".uifd", &db) ||
            fonts.loadFontMetadata(meta.data(), uint32_t(meta.size()), loaded) != QE_OK ||
            fonts.loadFontEffects(db.data(), uint32_t(db.size()), loaded) != QE_OK)
            return false;
    }
    return true;
}

void onPackageDone(void* context, uint32_t, QEerrno result)
{
    *static_cast<QEerrno*>(context) = result;
}

// One UI with the HUD's and the results screen's packages and layouts loaded, as the game has
// them at a race's end; which screens are open is the benchmark's choice.
class Frame {
public:
    static Frame& get()
    {
        static Frame frame;
        return frame;
    }
    const char* error = nullptr;

    // The HUD's layout loaded and its four screens open, or neither.
    void setHud(bool on)
    {
        if (on == hudOn)
            return;
        hudOn = on;
        setLayout(hudLayout, hudLayoutBytes, on);
        for (uint32_t q = 0; q < kLocals; ++q) {
            char scene[32], screen[32];
            std::snprintf(scene, sizeof(scene), "hud_scene[%u]", q);
            std::snprintf(screen, sizeof(screen), "hud[%u]", q);
            if (on) {
                system.attachToControl("main_stage", scene, screen);
                char entry[32];
                std::snprintf(entry, sizeof(entry), "hud_enter[%u]", q);
                system.activateEntryPoint(entry);
            } else {
                system.detachFromControl("main_stage", scene, screen);
            }
        }
    }
    void setResults(bool on)
    {
        if (on == resultsOn)
            return;
        resultsOn = on;
        setLayout(resultsLayout, resultsLayoutBytes, on);
        if (on)
            system.attachToControl("main_stage", "main_scene", "results");
        else
            system.detachFromControl("main_stage", "main_scene", "results");
    }
    void updateModule() { module->update(kStep); }
    const QeUIRenderPlugin* plugin() const { return system.getRenderPlugin(); }
    void walk()
    {
        updateNodes();
        render();
    }
    // The walk's two halves: the UI nodes' update, then the measure and the element walk into items.
    void updateNodes() { system.update(kStep); }
    void render()
    {
        system.refreshLayout();
        system.beginRenderFrame();
        system.renderStep();
    }

private:
    Frame() : heap(range.data(), uint32_t(range.size()), QeHeapDesc(QeAllocDesc("bench_hud"), 32)),
              configHeap(configRange.data(), uint32_t(configRange.size()), QeHeapDesc(QeAllocDesc("bench_hud_config"), 16)),
              system(heap)
    {
        error = load();
    }
    const char* load();
    void setLayout(std::unique_ptr<QeUILayoutAsset>& layout, const std::vector<uint8_t>& bytes, bool on)
    {
        if (!on) {
            if (layout != nullptr)
                system.unloadLayout(*layout);
            layout.reset();
            return;
        }
        layout = std::make_unique<QeUILayoutAsset>();
        const QEerrno bound = layout->bind(bytes.data(), uint32_t(bytes.size()));
        const QEerrno loading = bound == QE_OK ? system.onLayoutAssetLoad(*layout) : bound;
        if (loading != QE_OK && loading != QE_EAGAIN) // 35: it finishes in the updates below
            error = "a layout of the built data could not be read";
        for (uint32_t step = 0; step < 600 && system.getPendingLayouts() > 0; ++step)
            system.update(kStep);
        if (layout->root == nullptr)
            error = "a layout did not load";
    }
    // The documents are made once the UI system has its factories.
    const char* loadPackage(std::unique_ptr<QeUIPackageDocument>& package, const std::string& path,
                            std::vector<uint8_t>& bytes);

    std::vector<uint8_t> range = std::vector<uint8_t>(96u << 20);
    std::vector<uint8_t> configRange = std::vector<uint8_t>(1u << 20);
    QeMemoryHeap heap;
    QeMemoryHeap configHeap;
    QeConfig config;
    QeUISystem system;
    BenchRace race;
    std::unique_ptr<OsdModule> module;
    std::unique_ptr<QeUIPackageDocument> stages, hudPackage, resultsPackage;
    QEerrno results[3] = {QE_EAGAIN, QE_EAGAIN, QE_EAGAIN};
    uint32_t loads = 0;
    std::vector<uint8_t> stagesBytes, hudBytes, resultsBytes, hudLayoutBytes, resultsLayoutBytes;
    std::unique_ptr<QeUILayoutAsset> hudLayout, resultsLayout;
    ui::ScreenBlocks screenBlocks;
    bool hudOn = false, resultsOn = false;
};

const char* Frame::loadPackage(std::unique_ptr<QeUIPackageDocument>& package, const std::string& path,
                               std::vector<uint8_t>& bytes)
{
    package = std::make_unique<QeUIPackageDocument>(*system.getOwner(), *system.getControlFactories());
    if (!readFile(path, &bytes) || package->open(bytes.data(), uint32_t(bytes.size())) != QE_OK)
        return "a package of the built data could not be read (build qe_data first)";
    // Queued behind the one loading: its result arrives with the UI's updates.
    uint32_t number = 0;
    system.onUIAssetLoad(*package, &number, &onPackageDone, &results[loads++]);
    return nullptr;
}

const char* Frame::load()
{
    const std::string data = std::string(QE_BINARY_DIR) + "/data/";
    config.init(configHeap);
    config.set("Hud.visible", "true");
    if (system.initialise(heap, 0, nullptr) != QE_OK || !loadFonts(*system.getFontManager(), data + "fonts"))
        return "the UI system or its fonts did not start";
    // Twelve classified karts, as the game leaves them for the results screen before it opens.
    if (screenBlocks.publish() != QE_OK)
        return "the screens' game values were not published";
    char names[kKarts][24];
    ui::ScreenBlocks::ResultRow rows[kKarts];
    for (uint32_t row = 0; row < kKarts; ++row) {
        std::snprintf(names[row], sizeof(names[row]), "Kart %u", unsigned(row + 1));
        rows[row] = {names[row], 183.25f + 1.375f * float(row), true};
    }
    screenBlocks.setResults(rows, kKarts);
    addOsdControlFactories(*system.getOwner(), *system.getControlFactories());
    QeUIOwner& owner = *system.getOwner();
    auto* fader = qeNewFromPool<ui::QeUIControlFactory<ui::UIFullScreenControl>>(&owner.getAllocator(), &owner, 0u);
    if (fader == nullptr || system.getControlFactories()->add(fader) != QE_OK)
        return "the screen fader's control was not registered";
    system.setCamera("camera0", 0.78539816f, 16.0f / 9.0f, 0.1f, 100.0f, QeVector4{0, 0, 10, 1}, QeVector4{0, 0, 0, 1});
    module = std::make_unique<OsdModule>();
    OsdModule::Links links;
    links.config = &config;
    links.pool = &heap;
    module->setLinks(links);
    module->setRaceView(&race);
    module->initialise();
    module->activate();
    if (const char* failed = loadPackage(stages, data + "ui/screens/stages_package.uidf", stagesBytes))
        return failed;
    if (const char* failed = loadPackage(hudPackage, data + "ui/hud/hud_package.uidf", hudBytes))
        return failed;
    if (const char* failed = loadPackage(resultsPackage, data + "ui/screens/results_package.uidf", resultsBytes))
        return failed;
    if (!readFile(data + "ui/hud/four_player_osd_layout.uild", &hudLayoutBytes) ||
        !readFile(data + "ui/screens/results_layout.uild", &resultsLayoutBytes))
        return "a layout of the built data could not be read";
    for (uint32_t step = 0; step < 600 && system.getQueuedPackages() > 0; ++step)
        system.update(kStep);
    for (uint32_t i = 0; i < loads; ++i) {
        if (results[i] != QE_OK)
            return "a package did not load";
    }
    // Two seconds of the race, so the widgets, columns and tags have settled.
    setHud(true);
    for (uint32_t frame = 0; frame < 120; ++frame) {
        module->update(kStep);
        walk();
    }
    setHud(false);
    return nullptr;
}

bool ready(benchmark::State& state)
{
    if (Frame::get().error != nullptr) {
        state.SkipWithError(Frame::get().error);
        return false;
    }
    return true;
}

void BM_HudModuleUpdate(benchmark::State& state)
{
    if (!ready(state))
        return;
    Frame& frame = Frame::get();
    frame.setResults(false);
    frame.setHud(true);
    for (auto _ : state)
        frame.updateModule();
}
BENCHMARK(BM_HudModuleUpdate)->Unit(benchmark::kMicrosecond);

// The walk with the four HUDs; the module runs beside it, untimed.
void BM_WalkHud(benchmark::State& state)
{
    if (!ready(state))
        return;
    Frame& frame = Frame::get();
    frame.setResults(false);
    frame.setHud(true);
    for (auto _ : state) {
        state.PauseTiming();
        frame.updateModule();
        state.ResumeTiming();
        frame.walk();
    }
}
BENCHMARK(BM_WalkHud)->Unit(benchmark::kMicrosecond);

void BM_WalkEmpty(benchmark::State& state)
{
    if (!ready(state))
        return;
    Frame& frame = Frame::get();
    frame.setResults(false);
    frame.setHud(false);
    for (auto _ : state)
        frame.walk();
}
BENCHMARK(BM_WalkEmpty)->Unit(benchmark::kMicrosecond);

// The reference: the results screen over the empty frame.
void BM_WalkResultsScreen(benchmark::State& state)
{
    if (!ready(state))
        return;
    Frame& frame = Frame::get();
    frame.setHud(false);
    frame.setResults(true);
    for (auto _ : state)
        frame.walk();
    frame.setResults(false);
}
BENCHMARK(BM_WalkResultsScreen)->Unit(benchmark::kMicrosecond);

// Each half of the walk timed alone (by the clock around it, so the rest of the frame costs no
// timer pauses): the element walk is what a walk re-emitting only what changed would shorten; the
// nodes' update it leaves as it is.
enum class Screen { hud, results };
enum class Half { nodes, render };

void walkHalf(benchmark::State& state, Screen screen, Half half)
{
    if (!ready(state))
        return;
    Frame& frame = Frame::get();
    frame.setHud(screen == Screen::hud);
    frame.setResults(screen == Screen::results);
    for (auto _ : state) {
        if (screen == Screen::hud)
            frame.updateModule();
        const auto nodesStart = std::chrono::steady_clock::now();
        frame.updateNodes();
        const auto renderStart = std::chrono::steady_clock::now();
        frame.render();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(half == Half::nodes ? renderStart - nodesStart
                                                                                 : end - renderStart)
                                   .count());
    }
    // What the last frame's walk found whole in its half, of what it put there.
    if (const QeUIRenderPlugin* plugin = frame.plugin()) {
        state.counters["items"] = plugin->getItemCount();
        state.counters["items_kept"] = plugin->getItemsKept();
        state.counters["texts"] = plugin->getTextBlockCount();
        state.counters["texts_kept"] = plugin->getGlyphNodesKept();
    }
    frame.setResults(false);
}
BENCHMARK_CAPTURE(walkHalf, HudNodes, Screen::hud, Half::nodes)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(walkHalf, HudRender, Screen::hud, Half::render)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(walkHalf, ResultsNodes, Screen::results, Half::nodes)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(walkHalf, ResultsRender, Screen::results, Half::render)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
