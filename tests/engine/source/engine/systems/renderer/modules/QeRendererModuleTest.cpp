// The renderer module over the null device: its links, the debug view options and "dv", the
// console commands, and the pipeline's load and unload as 'REND' assets come and go.
#include "engine/systems/renderer/modules/QeRendererModule.h"

#include "QeRendAssetWriter.h"
#include "QeRendererModuleRig.h"
#include "engine/systems/debug/QePropertiesModule.h"
#include "engine/systems/debug/dnet/DnetCore.h"
#include "engine/systems/debug/dnet/DnetMessageHandler.h"
#include "architecture/low_level/assets/QeDSTAsset.h"
#include "base/core/QeTrace.h"
#include "base/core/streams/QeStream.h"
#include "engine/systems/world/objects/QeWorldObjectModule.h"
#include "engine/systems/input/QeInputSystemModule.h"
#include "renderer/device/debug/QeDebugDraw.h"
#include "engine/systems/renderer/modules/QeRenderPipelineAssetFactory.h"
#include "engine/systems/renderer/modules/QeRendererFenceModule.h"
#include "engine/systems/renderer/modules/QeRendererFlushModule.h"
#include "renderer/scene/frame/QeRenderer.h"
#include "renderer/scene/particles/QeRnParticleManager.h"
#include "renderer/scene/pipeline/QeRnPassTable.h"
#include "renderer/scene/pipeline/QeRnDebugDisplay.h"
#include "renderer/scene/pipeline/QeRnDebugParameters.h"
#include "renderer/scene/pipeline/QeRnSceneManager.h"
#include "renderer/scene/pipeline/QeRnSceneObjects.h"
#include "tasks/console/QeDebugConsole.h"
#include "tasks/modules/QeFrameTiming.h"
#include "support/QeTestHeap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qevo;

namespace {

// The trace hook is a plain function and cannot carry a fixture pointer, so the running test's
// line list is reached through this global. It is null outside a test.
std::vector<std::string>* g_lines = nullptr;

void captureConsole(const char* channel, const char* message)
{
    // Keeps the text up to the first newline, so tests compare lines without their ending. A
    // message without a newline is kept whole, because find then returns npos.
    if (g_lines != nullptr && std::string(channel) == "CONSOLE")
        g_lines->push_back(std::string(message).substr(0, std::string(message).find('\n')));
}

// The required neighbours, not initialised: the renderer module only links them.
struct Neighbours {
    QeInputSystemModule input;
    QeRendererFlushModule flush;
    QeRendererFenceModule fence;
    QePropertiesModule properties;
    QeWorldObjectModule worldObjects;
    qetest::QeTestPool pool;
    qetest::QeFakeModuleSystem system{&pool};

    // Registers the modules under the names the renderer module looks up. The optional
    // "CoreRenderer" is left out, so tests that want it add it themselves.
    explicit Neighbours(qetest::RendererModuleRig& rig)
    {
        rig.attach(system);
        system.modules["InputSystem"] = &input;
        system.modules["RendererFlush"] = &flush;
        system.modules["RendererFence"] = &fence;
        system.modules["Properties"] = &properties;
        system.modules["WorldObjects"] = &worldObjects;
        // The fence needs its own link to the flush, and that is possible only once
        // "RendererFlush" is in the map.
        EXPECT_EQ(fence.resolveDependencies(system), QE_OK);
    }
};

// Runs one renderer module against the plain rig. SetUp does not start it: each test calls start
// itself, so it can hand things to the module beforehand.
class RendererModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The console has to exist before start, because the tests reach the module through
        // commands run on it.
        QeDebugConsole::initialise();
        g_lines = &lines;
        previousHook = qeSetTraceHook(&captureConsole);
    }
    void TearDown() override
    {
        // Comes before the console and the neighbours go, as the module uses both. One test has
        // already shut the module down by then, so a second shutdown must do no harm.
        module.shutdown();
        // The old hook returns before the list pointer is cleared, so no trace reaches the capture
        // function on behalf of a finished test.
        qeSetTraceHook(previousHook);
        g_lines = nullptr;
        QeDebugConsole::shutdown();
        QeDebugDraw::instance().disable();
    }
    // A failed ASSERT in here ends this helper but not the test that called it, so the test goes
    // on and reports further failures.
    void start()
    {
        ASSERT_EQ(module.resolveDependencies(neighbours.system), QE_OK);
        ASSERT_EQ(module.initialise(), QE_OK);
        ASSERT_NE(module.getRenderer(), nullptr);
    }
    // One render frame with the update thread's fence already set.
    void frame()
    {
        // The fence of these neighbours is never stepped and its event resets itself when waited
        // on, so it must be set by hand before every update.
        neighbours.fence.getFenceEvent().set();
        QeFrameTiming timing = {false, false, 0.016, 0.016, 0.0, 0.0};
        EXPECT_EQ(module.update(timing), QE_OK);
    }
    // Counts exact matches over the whole test so far. A test that expects the same line twice has
    // to check for the running total.
    size_t count(const std::string& line) const
    {
        size_t n = 0;
        for (const std::string& l : lines)
            n += l == line ? 1 : 0;
        return n;
    }
    void arrive(const std::vector<uint8_t>& asset, uint64_t id)
    {
        // The block points into the caller's vector without copying it, so the vector has to
        // outlive the asset. The const_cast is there because the block type takes a mutable
        // pointer.
        QeDataBlock block = {const_cast<uint8_t*>(asset.data()), uint32_t(asset.size())};
        // Only the latest asset is remembered. A test must finish with one set-up before the next
        // arrives, or it loses the pointer it needs to destroy the first.
        setupAsset = module.getPipelineFactory()->onAssetBufferCreate(block, QeDataBlock{nullptr, 0}, id, {0, 1});
        ASSERT_NE(setupAsset, nullptr);
    }
    void leave(uint64_t id)
    {
        // Announces the departure only. The module lets go of its reference in the next frame, and
        // the test then destroys the buffer in a separate call.
        module.getPipelineFactory()->onAssetDestroy(setupAsset, id);
    }
    QeRnRenderTarget* backBuffer() const
    {
        // Looked up by name on each call, so a test sees the target as it is now, also after a
        // resize.
        return module.getRenderer()->getSceneManager()->findRenderTarget("backbuffer");
    }

    // Declared before the module and so destroyed after it, because the module keeps links into
    // these objects.
    Neighbours neighbours{qetest::RendererModuleRig::plain()};
    QeRendererModule module;
    std::vector<std::string> lines;
    QeTraceHook previousHook = nullptr;
    QeDSTAsset* setupAsset = nullptr;
};

} // namespace

TEST(QeRendererModuleLinks, AMissingRequiredLinkFailsResolveWith22)
{
    const char* const required[] = {"Application", "InputSystem", "RendererFence", "Properties", "WorldObjects"};
    for (const char* missing : required) {
        Neighbours n(qetest::RendererModuleRig::plain());
        // Takes one name out of an otherwise complete set, so a failure can only come from that
        // link. The neighbours are built anew each time to bring the previous name back.
        n.system.modules.erase(missing);
        QeRendererModule module;
        EXPECT_EQ(module.resolveDependencies(n.system), QE_EINVAL) << missing;
    }
    Neighbours n(qetest::RendererModuleRig::plain());
    // A required link of the wrong class fails the resolve, while an optional one is treated as
    // missing and leaves a null pointer.
    n.system.modules["CoreRenderer"] = &n.flush; // optional, and of the wrong class: not kept
    QeRendererModule module;
    EXPECT_EQ(module.resolveDependencies(n.system), QE_OK) << "the optional links may be missing";
    EXPECT_EQ(module.getCoreRenderer(), nullptr);
}

TEST(QeRendererModule, SceneListIsCopiedCutAndMarkedPending)
{
    struct Case {
        std::string name;
        std::string kept;
    };
    // At most 31 characters are kept: the name of 31 survives whole and the one of 40 loses its
    // last nine. An empty name is a valid choice and is marked pending too.
    const Case cases[] = {
        {"fullscreen", "fullscreen"},
        {"", ""},
        {std::string(31, 'a'), std::string(31, 'a')},
        {std::string(40, 'b'), std::string(31, 'b')},
    };
    for (const Case& c : cases) {
        QeRendererModule renderer;
        EXPECT_FALSE(renderer.isLayoutChanged());
        std::string source = c.name;
        EXPECT_EQ(renderer.selectSceneList(source.c_str()), QE_OK);
        // Overwrites the caller's text at the same length. Had the module kept the pointer, it
        // would now read a row of x.
        source.assign(source.size(), 'x'); // the module keeps its own copy
        EXPECT_EQ(renderer.getLayoutName(), c.kept);
        EXPECT_TRUE(renderer.isLayoutChanged());
        renderer.clearLayoutChanged();
        EXPECT_FALSE(renderer.isLayoutChanged());
    }
}

TEST(QeRendererModuleOptions, AreAddedInTheirOrderWithKindsAndDefaults)
{
    QeRnDebugParameters p;
    ASSERT_EQ(QeRendererModule::addDebugViewOptions(p), QE_OK);
    const char* const order[] = {"toggleVram", "toggleSCBram", "toggleObjects", "togglePVSInfo", "togglepvs",
                                 "pvsInvert", "blankOnNoPvs", "toggleParallelSubmission", "toggleShadow",
                                 "toggleKeyLight", "toggleLocalLights", "toggleHDR", "togglePostprocessing",
                                 "toggleFog", "toggleLightProbe", "toggleLightProbeDisplay", "display",
                                 "lodGroupRange", "togglePFX", "pfxWireframe", "cullingThreshold", "toggleTrack",
                                 "toggleSkinnedObjects", "toggleForceMaxLOD"};
    // Stops the test on a different count, because the loop below uses the option index on the
    // order array and would run past its end.
    ASSERT_EQ(p.getOptionCount(), sizeof(order) / sizeof(order[0]));
    for (uint32_t i = 0; i < p.getOptionCount(); ++i) {
        const QeRnDebugOption* o = p.getOption(i);
        EXPECT_STREQ(o->name, order[i]);
        const std::string name = o->name;
        // Of the 24 options one is an enumeration and two are floats. The other 21 are switches,
        // and they must start as off.
        const uint32_t kind = name == "display" ? QE_RN_DEBUG_KIND_ENUM
                              : name == "lodGroupRange" || name == "cullingThreshold" ? QE_RN_DEBUG_KIND_FLOAT
                                                                                       : QE_RN_DEBUG_KIND_BOOL;
        EXPECT_EQ(o->kind, kind) << name;
        if (kind == QE_RN_DEBUG_KIND_BOOL) {
            EXPECT_FALSE(o->getBool()) << name;
        }
    }
    EXPECT_EQ(p.getScriptGlobalCount(), 8u);
    EXPECT_STREQ(p.findOption("toggleShadow")->scriptGlobal, "g_debug_toggleShadow");
    EXPECT_STREQ(p.findOption("toggleShadow")->help, "Toggle on/off shadow.");
    EXPECT_EQ(p.findOption("display")->valueCount, 17u);
    // Index 16 is the last of the 17 values, so this also catches a list that has the right length
    // but was cut or split differently.
    EXPECT_STREQ(p.findOption("display")->values[16].name, "normalMapMipLevel");
    EXPECT_EQ(p.findOption("display")->current, 0u);
    EXPECT_FLOAT_EQ(p.findOption("lodGroupRange")->getFloat(), 100.0f);
    EXPECT_FLOAT_EQ(p.findOption("cullingThreshold")->getFloat(), 6.0f);
}

TEST(QeRendererModuleOptions, AnEnumerationWithoutABarIsNotAdded)
{
    QeRnDebugParameters p;
    // A list needs at least one bar, that is two values. Refused options leave no trace, which the
    // count of 0 confirms.
    EXPECT_EQ(p.addEnum("lonely", nullptr, "one", "one", "help"), QE_EPERM);
    EXPECT_EQ(p.addEnum("empty", nullptr, "", "", "help"), QE_EPERM);
    EXPECT_EQ(p.getOptionCount(), 0u);
    EXPECT_EQ(p.addEnum("pair", "g_pair", "two", "one|two", "help"), QE_OK);
    // The current value is an index into the list: "two" in "one|two" gives 1. A default that is
    // not in the list falls back to index 0 and is still accepted.
    EXPECT_EQ(p.findOption("pair")->current, 1u) << "the default by name";
    EXPECT_EQ(p.addEnum("unknownDefault", nullptr, "three", "one|two", nullptr), QE_OK);
    EXPECT_EQ(p.findOption("unknownDefault")->current, 0u);
    // The clash is found by name alone. It does not matter that the existing option is an
    // enumeration and the new one a switch.
    EXPECT_EQ(p.addBool("PAIR", nullptr, true, nullptr), QE_EEXIST) << "names match without regard to case";
}

TEST_F(RendererModuleTest, DvSetsOptionsByName)
{
    start();
    QeRnDebugParameters& p = *module.getDebugParameters();
    struct Case {
        const char* line;
        const char* option;
        // Raw 32-bit contents of the option: 0 or 1 for a switch, the index for an enumeration and
        // the bit pattern for a float.
        uint32_t before; // set first
        uint32_t after;
    };
    const float two = 2.5f;
    uint32_t twoBits;
    // Copies the bits instead of converting the value, so 2.5f becomes 0x40200000 and can be
    // compared with the stored word.
    memcpy(&twoBits, &two, 4);
    const uint32_t hundred = 0x42C80000; // 100.0f
    // Without a value a switch flips, and with one it becomes true for "1" or "true" in any letter
    // case and false for other text such as "maybe". Floats and enumerations keep their value when
    // the text is missing, empty or unknown. The name may be followed by ":" or "@".
    const Case cases[] = {
        {"dv toggleShadow", "toggleShadow", 0, 1},
        {"dv toggleShadow", "toggleShadow", 1, 0},
        {"dv toggleShadow:false", "toggleShadow", 1, 0},
        {"dv toggleShadow:0", "toggleShadow", 1, 0},
        {"dv toggleShadow:FALSE", "toggleShadow", 0, 0},
        {"dv toggleShadow:True", "toggleShadow", 0, 1},
        {"dv toggleShadow@1", "toggleShadow", 0, 1},
        {"dv toggleShadow:maybe", "toggleShadow", 1, 0},
        {"dv TOGGLESHADOW", "toggleShadow", 0, 1},
        {"dv lodGroupRange:", "lodGroupRange", hundred, hundred},
        {"dv lodGroupRange", "lodGroupRange", hundred, hundred},
        {"dv lodGroupRange:2.5", "lodGroupRange", hundred, twoBits},
        {"dv display:DiffuseLight", "display", 0, 2},
        {"dv display:nosuch", "display", 3, 3},
        {"dv display:", "display", 3, 3},
    };
    for (const Case& c : cases) {
        // Writes the starting value directly, so no case depends on what the one before it left
        // behind.
        p.findOption(c.option)->current = c.before;
        EXPECT_EQ(QeDebugConsole::execute(c.line), QE_OK) << c.line;
        EXPECT_EQ(p.findOption(c.option)->current, c.after) << c.line;
    }
    // An unknown name changes nothing at all.
    std::vector<uint32_t> before;
    // The full set is saved, because a faulty lookup could change some other option. The bare "dv"
    // goes through the same check.
    for (uint32_t i = 0; i < p.getOptionCount(); ++i)
        before.push_back(p.getOption(i)->current);
    EXPECT_EQ(QeDebugConsole::execute("dv noSuchOption:1"), QE_OK);
    EXPECT_EQ(QeDebugConsole::execute("dv"), QE_OK);
    for (uint32_t i = 0; i < p.getOptionCount(); ++i)
        EXPECT_EQ(p.getOption(i)->current, before[i]) << p.getOption(i)->name;
}

TEST_F(RendererModuleTest, DrTwiceTogglesBackAndTurningOffClearsShadowing)
{
    start();
    // Switches shadowing on and the active flag with it, but prints nothing, as the exact list of
    // lines further down shows.
    EXPECT_EQ(QeDebugConsole::execute("sd"), QE_OK);
    EXPECT_TRUE(module.isDebugShadowing());
    EXPECT_TRUE(module.isDebugDrawActive()) << "\"sd\" sets the active flag";
    EXPECT_TRUE(module.getRenderer()->getFrameOptions().debugShadowing);
    // The active flag is already true here, yet the first "dr" reports ON. The command therefore
    // does not simply invert that flag.
    EXPECT_EQ(QeDebugConsole::execute("dr"), QE_OK);
    EXPECT_TRUE(module.isDebugDrawActive());
    // Turning the drawing off also clears shadowing, both in the module and in the renderer's
    // frame options, so "sd" has to be given again afterwards.
    EXPECT_EQ(QeDebugConsole::execute("dr"), QE_OK);
    EXPECT_FALSE(module.isDebugDrawActive());
    EXPECT_FALSE(module.isDebugShadowing());
    EXPECT_FALSE(module.getRenderer()->getFrameOptions().debugShadowing);
    const std::vector<std::string> expected = {"Debug draw turned ON", "Debug draw turned OFF"};
    EXPECT_EQ(lines, expected);

    lines.clear();
    module.setDebugDraw(true);
    module.setDebugDraw(false);
    EXPECT_TRUE(lines.empty()) << "the setter prints nothing";
}

TEST_F(RendererModuleTest, BlankOnNoPvsPrintsOnlyWhenItChanges)
{
    start();
    // Two frames with the option off must print nothing: the starting state is no change.
    frame();
    frame();
    EXPECT_EQ(QeDebugConsole::execute("dv blankOnNoPvs"), QE_OK);
    // The frame prints the message, not the command. The first frame after the switch reports ON
    // and the second stays silent.
    frame();
    frame();
    // The option is already on, so setting it to 1 again must not produce a second ON line.
    EXPECT_EQ(QeDebugConsole::execute("dv blankOnNoPvs:1"), QE_OK);
    frame();
    EXPECT_EQ(QeDebugConsole::execute("dv blankOnNoPvs:0"), QE_OK);
    frame();
    EXPECT_EQ(count("Blank screen on missing PVS ON"), 1u);
    EXPECT_EQ(count("Blank screen on missing PVS OFF"), 1u);
    // One ON and one OFF make up the whole output, which rules out further lines from the commands
    // or from the idle frames.
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_FALSE(module.getRenderer()->getFrameOptions().blankOnNoPvs);
}

TEST_F(RendererModuleTest, EachFrameTakesTheViewOptionsOfTheSetInUse)
{
    start();
    // One reference serves the whole test, so the values must be read after a frame has refreshed
    // them.
    const QeRendererFrameOptions& options = module.getRenderer()->getFrameOptions();
    struct Case {
        const char* command;
        bool (*holds)(const QeRendererFrameOptions&);
    };
    // "togglepvs" works in reverse: switching it on turns usePvs off. The cases build on one
    // another and nothing is reset, so toggleTrack and pvsInvert are still on when the loop ends.
    static const Case cases[] = {
        {"dv togglepvs:1", [](const QeRendererFrameOptions& o) { return !o.usePvs; }},
        {"dv togglepvs:0", [](const QeRendererFrameOptions& o) { return o.usePvs; }},
        {"dv toggleTrack:1", [](const QeRendererFrameOptions& o) { return o.toggleTrack; }},
        {"dv pvsInvert:1", [](const QeRendererFrameOptions& o) { return o.pvsInvert; }},
        {"dv toggleForceMaxLOD:1", [](const QeRendererFrameOptions& o) { return o.toggleForceMaxLOD; }},
        {"dv togglePostprocessing:1", [](const QeRendererFrameOptions& o) { return o.togglePostprocessing; }},
        {"dv lodGroupRange:7", [](const QeRendererFrameOptions& o) { return o.lodGroupRange == 7.0f; }},
        {"dv cullingThreshold:0.5", [](const QeRendererFrameOptions& o) { return o.cullingThreshold == 0.5f; }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QeDebugConsole::execute(c.command), QE_OK) << c.command;
        frame();
        EXPECT_TRUE(c.holds(options)) << c.command;
    }
    // A set handed over later holds one option: the others read as absent from the next frame.
    QeRnDebugParameters* own = module.getDebugParameters();
    // Holds toggleTrack as off and nothing else. An absent switch reads as off, so pvsInvert drops
    // to false and usePvs returns to true, while lodGroupRange keeps the 7 set in the loop.
    QeRnDebugParameters handed;
    ASSERT_EQ(handed.addBool("toggleTrack", nullptr, false, nullptr), QE_OK);
    module.setDebugParameters(&handed);
    frame();
    EXPECT_FALSE(options.toggleTrack);
    EXPECT_FALSE(options.pvsInvert);
    EXPECT_TRUE(options.usePvs);
    EXPECT_EQ(options.lodGroupRange, 7.0f) << "an absent float option leaves the frame's value";
    // An option added to the set counts from the next frame.
    ASSERT_EQ(handed.addBool("togglepvs", nullptr, true, nullptr), QE_OK);
    // The option joined the set after the hand-over and still takes effect, so the module must not
    // look the options up once and keep the result.
    frame();
    EXPECT_FALSE(options.usePvs);
    // The handed set is a local of this test, so the module's own set goes back before the local
    // dies and TearDown shuts the module down.
    module.setDebugParameters(own);
}

TEST_F(RendererModuleTest, RenderTargetCommandsCheckTheirArguments)
{
    start();
    QeRnDebugDisplay& display = *module.getDebugDisplay();
    // Closes the frame under way, so that the two events that follow are the only ones in the next
    // frame.
    display.endFrame();
    display.onRenderTargetSetupClosed(nullptr, nullptr);
    display.onRenderTargetSetupClosed(nullptr, nullptr);
    display.endFrame(); // two events in the last complete frame
    // With two events in the frame, "listrt 1" reports [0,1] although 1 was given, whereas "listrt
    // 1 1" reports the range [1,1].
    EXPECT_EQ(QeDebugConsole::execute("listrt 1"), QE_OK);
    EXPECT_EQ(count("*** Render target usage [0,1] ***"), 1u) << "one argument lists every event";
    EXPECT_EQ(QeDebugConsole::execute("listrt 1 1"), QE_OK);
    EXPECT_EQ(count("*** Render target usage [1,1] ***"), 1u);
    EXPECT_EQ(QeDebugConsole::execute("listrts"), QE_OK);
    // The total is 2 because the first "listrt 1" already printed the same heading.
    EXPECT_EQ(count("*** Render target usage [0,1] ***"), 2u);

    EXPECT_EQ(display.getViewMode(), 2u);
    EXPECT_EQ(QeDebugConsole::execute("viewrtmode 0"), QE_OK);
    EXPECT_EQ(display.getViewMode(), 0u);
    EXPECT_EQ(QeDebugConsole::execute("viewrtmode"), QE_OK);
    EXPECT_EQ(display.getViewMode(), 0u) << "no argument: nothing";
    EXPECT_EQ(QeDebugConsole::execute("viewrt 1"), QE_OK);
    EXPECT_EQ(QeDebugConsole::execute("clearrts"), QE_OK);
}

TEST_F(RendererModuleTest, ResizesBeforeTheFirstSetupApplyAfterItsLoadTheLastOnly)
{
    start();
    // No back buffer target can be resized yet, so the size has to be kept. The second call
    // replaces the first, and 800 by 450 is what the load applies.
    module.onBackBufferResized(1, 2, 640, 360);
    module.onBackBufferResized(1, 2, 800, 450);
    qetest::RendVariant v;
    // The load picks a variant by name, so the asset must carry the one this device asks for.
    v.name = qeRendererPipelineVariantName(module.getDevice());
    const std::vector<uint8_t> asset = qetest::writeRend({v});
    arrive(asset, 0x1234);
    EXPECT_EQ(module.getSceneId(), 0x1234u);
    // Arrival records the id but loads nothing. The work is left to the next frame, so the
    // renderer is still off at this point.
    EXPECT_FALSE(module.getRenderer()->isEnabled());
    frame();
    EXPECT_TRUE(module.isSceneSetupLoaded());
    EXPECT_TRUE(module.getRenderer()->isEnabled());
    ASSERT_NE(backBuffer(), nullptr);
    EXPECT_EQ(backBuffer()->width, 800u);
    EXPECT_EQ(backBuffer()->height, 450u);
    // No frame runs between this call and the check, which shows that a resize acts directly once
    // a set-up is loaded.
    module.onBackBufferResized(1, 2, 320, 180);
    EXPECT_EQ(backBuffer()->width, 320u) << "loaded: applied at once";

    leave(0x1234);
    frame();
    EXPECT_FALSE(module.isSceneSetupLoaded());
    EXPECT_FALSE(module.getRenderer()->isEnabled());
    EXPECT_EQ(module.getSceneId(), 0u);
    // Checked before the buffer is destroyed, since a reference still held by the module would
    // then point at a freed asset.
    EXPECT_EQ(setupAsset->getRefCount(), 0u) << "the module's reference is dropped";
    module.getPipelineFactory()->onAssetBufferDestroy(setupAsset, 0x1234);
}

TEST_F(RendererModuleTest, ASetupWithoutTheWantedVariantFailsWith87)
{
    start();
    qetest::RendVariant v;
    // The only variant has a name the device does not ask for, so the lookup fails although the
    // asset itself is well formed.
    v.name = "win_sm_2_0";
    const std::vector<uint8_t> asset = qetest::writeRend({v});
    arrive(asset, 7);
    frame();
    EXPECT_EQ(module.getLastLoadError(), QE_ENOATTR);
    EXPECT_FALSE(module.isSceneSetupLoaded());
    EXPECT_FALSE(module.getRenderer()->isEnabled());
    // The request is cleared although the load failed, so the second frame does not try again and
    // the renderer stays off.
    EXPECT_FALSE(module.isSetupRequested()) << "tried once";
    frame();
    EXPECT_FALSE(module.getRenderer()->isEnabled());
    // A set-up that failed to load still has to leave and be given a frame, as any other does,
    // before its buffer is destroyed.
    leave(7);
    frame();
    module.getPipelineFactory()->onAssetBufferDestroy(setupAsset, 7);
}

// A set-up asset that comes and goes before a frame loads it is dropped; the next one loads.
TEST_F(RendererModuleTest, ASetupThatLeavesBeforeItsLoadDoesNotBlockTheNext)
{
    start();
    qetest::RendVariant v;
    v.name = qeRendererPipelineVariantName(module.getDevice());
    const std::vector<uint8_t> asset = qetest::writeRend({v});
    arrive(asset, 1);
    // Leaves with no frame in between, so a load and a release are outstanding together. The next
    // frame has to settle both without loading anything.
    leave(1);
    frame();
    EXPECT_FALSE(module.isSceneSetupLoaded());
    EXPECT_FALSE(module.isSetupRequested());
    EXPECT_FALSE(module.isReleaseRequested());
    // The reference is given back although the set-up was never loaded, so the buffer can go.
    EXPECT_EQ(setupAsset->getRefCount(), 0u);
    module.getPipelineFactory()->onAssetBufferDestroy(setupAsset, 1);
    // The same bytes arrive under a new id. A request left over from the first asset would keep
    // this one from loading.
    arrive(asset, 2);
    frame();
    EXPECT_TRUE(module.isSceneSetupLoaded());
    EXPECT_TRUE(module.getRenderer()->isEnabled());
    leave(2);
    frame();
    EXPECT_FALSE(module.getRenderer()->isEnabled());
    module.getPipelineFactory()->onAssetBufferDestroy(setupAsset, 2);
}

// "sl" picks the scene list the next frame selects; without an argument it does nothing.
TEST_F(RendererModuleTest, SlSelectsASceneListForTheNextFrame)
{
    start();
    EXPECT_EQ(QeDebugConsole::execute("sl"), QE_OK);
    EXPECT_FALSE(module.isLayoutChanged());
    EXPECT_EQ(QeDebugConsole::execute("sl split4"), QE_OK);
    EXPECT_STREQ(module.getLayoutName(), "split4");
    EXPECT_TRUE(module.isLayoutChanged());
    // The frame clears the pending mark even though no pipeline is loaded, but the name itself
    // stays in the module.
    frame();
    EXPECT_FALSE(module.isLayoutChanged()) << "the frame took it";
}

// The game splits the screen while the race loads, before the pipeline arrives; the load must
// not leave the split layout behind.
TEST_F(RendererModuleTest, ALayoutChosenBeforeThePipelineLoadIsSelectedAfterIt)
{
    struct Case {
        const char* chosen; // null: none
        const char* active;
    };
    // The cases share one module and run in this order. The null case makes no choice of its own
    // and follows "fullscreen", which has no list either, so both end on "msaa".
    const Case cases[] = {
        {"split4", "split4"},
        {"splith", "splith"},
        {"fullscreen", "msaa"}, // no list of that name: the default
        {nullptr, "msaa"},
    };
    start();
    qetest::RendVariant v;
    v.name = qeRendererPipelineVariantName(module.getDevice());
    const std::vector<uint8_t> asset = qetest::writeRend({v});
    uint64_t id = 0x40;
    for (const Case& c : cases) {
        if (c.chosen != nullptr) {
            EXPECT_EQ(module.setLayoutName(c.chosen), QE_OK);
        }
        // This frame uses up the pending mark before any list exists. The load that follows must
        // therefore go by the stored name and not by the mark.
        frame(); // nothing loaded: the choice finds no list
        QeRnSceneManager* manager = module.getRenderer()->getSceneManager();
        ASSERT_NE(manager, nullptr);
        for (const char* list : {"msaa", "splith", "split4"})
            ASSERT_NE(manager->createSceneList(list), nullptr) << list;
        // The id is raised first, so the four passes use 0x41 to 0x44 and no pass repeats an
        // earlier id.
        arrive(asset, ++id);
        frame();
        ASSERT_TRUE(module.getRenderer()->isEnabled());
        // Compares list objects and not names, so the active set-up must be the very list that the
        // manager finds.
        EXPECT_EQ(module.getRenderer()->getActiveSceneSetup(), manager->findSceneList(c.active))
            << (c.chosen != nullptr ? c.chosen : "none");
        // Unloads the pipeline, so the next case again makes its choice with nothing loaded.
        leave(id);
        frame();
        module.getPipelineFactory()->onAssetBufferDestroy(setupAsset, id);
    }
}

// Plug-ins name their scenes after the renderer's defaults: a plug-in that took an id first would
// move "main" off the id every main scene is drawn with, and nothing would draw.
TEST_F(RendererModuleTest, ThePipelinesDefaultScenesKeepTheirIdsBesideThePlugInsOwn)
{
    start();
    QeRnParticleManager* particles = module.getRenderer()->getParticleManager();
    ASSERT_NE(particles, nullptr);
    qetest::RendVariant v;
    v.name = qeRendererPipelineVariantName(module.getDevice());
    const std::vector<uint8_t> asset = qetest::writeRend({v});
    arrive(asset, 0x40);
    frame();
    ASSERT_TRUE(module.getRenderer()->isEnabled());
    QeRnSceneIdTable& ids = module.getRenderer()->getSceneManager()->getSceneIds();
    // Ids count from 1 here, with "main" first and "depth" second. Any scene registered ahead of
    // them would shift both numbers.
    EXPECT_EQ(ids.find("main"), 1u);
    EXPECT_EQ(ids.find("depth"), 2u);
    EXPECT_EQ(particles->getPlayerViewBit(0), qeRnIdBitOrZero(ids.find("PLAYER_1")));
    // The comparison above would also hold with zero on both sides, so the bit must be shown to be
    // set.
    EXPECT_NE(particles->getPlayerViewBit(0), 0u);
    leave(0x40);
    frame();
    module.getPipelineFactory()->onAssetBufferDestroy(setupAsset, 0x40);
}

namespace {

// A link that is never started and keeps the names of the handlers that join and leave it.
struct HandlerLog : DnetCore {
    using DnetCore::DnetCore;
    // Notes the name and then lets the base class do the real work, so the link behaves as it
    // would without the log. The name is noted before the result is known, so a refused handler
    // would appear as well.
    QEerrno addHandler(DnetMessageHandler* handler) override
    {
        joined.push_back(handler->getName());
        return DnetCore::addHandler(handler);
    }
    QEerrno removeHandler(DnetMessageHandler* handler) override
    {
        left.push_back(handler->getName());
        return DnetCore::removeHandler(handler);
    }
    std::vector<std::string> joined, left;
};

} // namespace

// The particle editor's server comes with the first frame that has a tool link and the particle
// manager, once, and leaves the link when the module shuts down.
TEST_F(RendererModuleTest, TheParticleEditorsServerJoinsTheToolLinkOnceAndLeavesAtShutdown)
{
    // Declared before the link that allocates from it, so the heap is still there when the link is
    // destroyed.
    qetest::QeTestHeap linkPool("link", 4u << 20);
    HandlerLog link(&linkPool, 4u, 1u, 16384u, 16384u);
    // Set before start, so the link is already known when the first frame looks for it.
    module.setToolLink(&link);
    start();
    ASSERT_NE(module.getRenderer()->getParticleManager(), nullptr);
    frame();
    frame();
    // Two frames have run by now, and the exact list with one name shows that the second did not
    // add the server again.
    EXPECT_EQ(link.joined, std::vector<std::string>{"PfxLiveEditMsgs"});
    // Shut down here and not left to TearDown, because the link is a local and is gone by the time
    // TearDown runs.
    module.shutdown();
    EXPECT_EQ(link.left, std::vector<std::string>{"PfxLiveEditMsgs"});
}
