// The shadow mask and the shadow-map pre-filter over the null device: the mask generator made
// from its post-process description, what its pass binds and draws for the cascades the scene
// camera's state was given, and the pre-filter chains that maps of one format and size share,
// with the passes each chain draws.
#include "renderer/scene/shadows/QeRnShadowPlugin.h"

#include "engine/source/renderer/scene/resources/QeRnTestAssets.h"
#include "renderer/scene/pipeline/QeRnParameterSystem.h"
#include "renderer/scene/pipeline/QeRnPassTable.h"
#include "renderer/scene/pipeline/QeRnSceneManager.h"
#include "renderer/scene/pipeline/QeRnSceneObjects.h"
#include "renderer/scene/pipeline/QeRnShadowSetup.h"
#include "renderer/scene/post/QeRnPostProcessSystem.h"
#include "renderer/scene/shadows/QeRnShadowMask.h"
#include "support/QeTestHeap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace qevo;
using namespace qetest;

namespace {

// The format the set-up is expected to give a map of technique 1; technique 0 leaves a plain depth
// map, which gets no colour target at all.
constexpr uint32_t kRG32F = 0x40002005;
constexpr uint32_t kDepth24 = 0x1003003;

// Width comes first here, while the configuration record stores the height first, so filterRecord
// swaps the two as it writes them.
struct FilterMapSpec {
    uint16_t width, height;
    uint8_t technique, preFilter;
};

// `cascades` cascade entries of extent 100 after no spot entry; byte 5 asks for the mask.
std::vector<uint8_t> filterRecord(const std::vector<FilterMapSpec>& cascades, bool mask)
{
    // Bytes left at zero matter: the spot count at byte 6 stays 0, which makes the first cascade
    // the map of index 0 that the tests ask for.
    std::vector<uint8_t> r(QE_RN_SHADOW_CONFIG_RECORD_BYTES, 0);
    r[5] = mask ? 1 : 0;
    r[7] = uint8_t(cascades.size());
    for (size_t i = 0; i < cascades.size(); ++i) {
        // Cascade entries start at byte 72 and are 28 bytes apart, so the third one begins at 72 +
        // 28 * 2 = 128. The area before them is for the spot entries.
        uint8_t* e = &r[72 + 28 * i];
        const FilterMapSpec& c = cascades[i];
        // Sizes are 16-bit with the low byte first: a height of 1024 (0x0400) becomes the bytes 0,
        // 4. The last four bytes are the extent, again low byte first, so 100 is written as 100,
        // 0, 0, 0.
        const uint8_t entry[12] = {uint8_t(c.height), uint8_t(c.height >> 8), uint8_t(c.width), uint8_t(c.width >> 8),
                                   1, c.technique, c.preFilter, 0, 100, 0, 0, 0};
        // Only 12 of the 28 bytes of an entry are set; the others keep the zeros of the fresh
        // record.
        memcpy(e, entry, sizeof(entry));
    }
    return r;
}

// A shader pass asset, both variants alike, with one pass sampler.
AssetBytes filterShaderPass(const std::string& name, const std::vector<uint8_t>& vs, const std::vector<uint8_t>& ps,
                            const std::string& sampler)
{
    // `rest` is put together first because the header in `variant` has to state its length, which
    // is known only once both shaders and all states have been appended.
    AssetBytes variant, rest;
    rest.text(name, 32).u32(uint32_t(vs.size())).u32(uint32_t(vs.size())).raw(vs);
    rest.u32(uint32_t(ps.size())).u32(uint32_t(ps.size())).raw(ps);
    rest.u32(1).u32(3).u32(1).u32(0).u32(0).f32(0.0f).f32(0.0f); // rasteriser: solid, no culling
    rest.u32(0).u32(0);                                            // no depth-stencil, no blend
    // The sampler is bound by this name, so it has to match what the shader samples:
    // "s_depthBuffer" for the mask, "s_input" for the blur passes.
    rest.u32(1).text(sampler, 32).u32(1).u32(3).u32(3).u32(3).f32(0.0f).u32(1).f32(0.0f).u32(1);
    variant.code("SHPC").u32(uint32_t(rest.bytes.size())).raw(rest.bytes);
    // The second variant is appended to a copy, so the bytes being read belong to another buffer
    // than the one that grows.
    AssetBytes both = variant;
    return both.raw(variant.bytes);
}

// A description of one pass of `shader` drawing into the target "out".
AssetBytes filterDescription(const std::string& name, const std::string& shader)
{
    AssetBytes a;
    a.code("PPPC").u32(0).text(name, 32).u32(0).u32(1);
    // No test here creates a target called "out". The draws are expected in the render target sets
    // of the shadow set-up instead, as the 256 x 256 viewports of the sharing test show.
    a.text("pass", 16).text(shader, 32).u32(26).u32(0).u32(0).u32(0).text("out", 32).u32(0xFFFFFFFFu);
    return a;
}

// Holds everything a shadow plug-in needs around it: scene manager, parameter system, pass table
// and post-process system, joined through the plug-in host. A test configures the plug-in, loads
// descriptions, declares targets and then binds; declaring comes after configuring because the
// targets are derived from the set-up.
class RnShadowFilterTest : public RnResourceTest {
protected:
    RnShadowFilterTest() : objects("objects", 4u << 20), constants("constants", 1u << 20), parameters(objects)
    {
        post = std::make_unique<QeRnPostProcessSystem>(pool, *device, manager);
        scenes = new QeRnSceneManager(objects, constants, *device, passes, 409600, 2048);
        host.setSceneManager(scenes);
        host.setParameterSystem(&parameters);
        host.setPassTable(&passes);
        // The host is reached through a global pointer. It must be set before the plug-in is made,
        // since the plug-in's constructor is handed only the device and has no other way to the
        // scene manager and parameter system.
        qeRnSetPluginHost(&host);
        mainBit = qeRnIdBitOrZero(scenes->getSceneTypes().findOrAdd("MAIN_SCENE"));
        list = scenes->createSceneList("msaa");
        mainCamera = scenes->createCamera("camera0");
        mainCamera->setPerspective(60.0f, 0.1f, 500.0f, 1.0f);
        mainCamera->updateProjection();
        plugin = std::make_unique<QeRnShadowPlugin>(nullptr, device, nullptr);
        // The probe accepts every format, so the set-up never has to turn to another one and the
        // formats expected below do not depend on what the null device reports.
        plugin->setFormatProbe([](void*, uint32_t, bool) { return true; }, nullptr);
    }
    // Teardown runs from user to used: the plug-in goes while the host and the scene manager still
    // exist, the global pointer is cleared before the host member dies, and the scene manager
    // gives back its device objects before it is deleted. The post-process system outlives the
    // release of the loaded assets, having been built on their manager.
    ~RnShadowFilterTest() override
    {
        plugin.reset();
        qeRnSetPluginHost(nullptr);
        scenes->releaseGpuObjects();
        delete scenes;
        manager.releaseAll();
        post.reset();
    }

    void loadPass(const std::string& name, const char* vs, const char* ps, const std::string& sampler)
    {
        // Each asset gets an id of its own by counting up, so the first one loaded is 501 and
        // loading several in one test cannot collide.
        EXPECT_EQ(load(filterShaderPass(name, shaderBytes(vs), shaderBytes(ps), sampler), {}, ++nextId), QE_OK) << name;
    }
    void loadMaskDescription()
    {
        // The shader pass is loaded before the description that refers to it by name.
        loadPass("mask_test", "shadow_mask_test.vs.qsh", "shadow_mask_test.ps.qsh", "s_depthBuffer");
        EXPECT_EQ(load(filterDescription("shadow_mask", "mask_test"), {}, ++nextId), QE_OK);
    }
    void loadPreFilterDescriptions()
    {
        loadPass("blur_test", "pp_test.vs.qsh", "pp_test.ps.qsh", "s_input");
        // The three descriptions share one shader pass. The tests look only at which passes draw,
        // where and how often, so the shader need not really copy or blur.
        for (const char* name : {"preFilterLinCopy", "preFilterGaussH", "preFilterGaussV"})
            EXPECT_EQ(load(filterDescription(name, "blur_test"), {}, ++nextId), QE_OK) << name;
    }

    QeRnRenderTarget* target(const std::string& name, uint32_t kind, uint32_t width, uint32_t height, uint32_t format)
    {
        QeRnRenderTarget* t = scenes->createRenderTarget(name.c_str());
        t->setup(kind, width, height, 1, format, 1, 1, "", 0);
        return t;
    }
    void colourSet(const std::string& name, QeRnRenderTarget* colour)
    {
        // Sets are found by name: the set of a target "shadowInterm2_preFil" must be called
        // "shadowInterm2_preFil_rtSet", as the sharing test looks it up.
        scenes->createRenderTargetSet((name + "_rtSet").c_str())->setColourTarget(colour, 0, false);
    }
    // What the pipeline script declares for a map of the set-up.
    void declareMap(const QeRnShadowMapSetup& map)
    {
        const std::string name = map.name.c_str();
        QeRnRenderTarget* depth = target(name + "_depth", QE_RN_TARGET_DEPTH, map.width, map.height, kDepth24);
        QeRnRenderTargetSet* set = scenes->createRenderTargetSet((name + "_rtSet").c_str());
        set->setDepthTarget(depth, false);
        // A depth map is sampled from its depth target, so it needs nothing more. Colour maps go
        // on to get a "_col" target in the same set.
        if (map.isDepthFormat != 0)
            return;
        set->setColourTarget(target(name + "_col", QE_RN_TARGET_2D, map.width, map.height, map.format), 0, false);
        // The pre-filtered copy has a target and a set of its own because its size can differ from
        // the map's: a 1024 x 1024 map here has a 256 x 256 copy.
        if (map.preFilter.isPreFiltered != 0)
            colourSet(name + "_preFil", target(name + "_preFil", QE_RN_TARGET_2D, map.preFilter.width,
                                               map.preFilter.height, map.preFilter.format));
    }
    // With `intermediateSets` false, the second intermediate target is still made but its set is
    // left out, which takes the output away from one pass of the chain. Needs a successful
    // configure() first, as the set-up is read without a null check.
    void declareSetup(bool intermediateSets = true)
    {
        const QeRnShadowSetup& s = *plugin->getSetup();
        for (const QeRnShadowMapSetup& map : s.maps)
            if (map.inUse != 0)
                declareMap(map);
        for (const QeRnShadowIntermediateTarget& t : s.intermediates) {
            // Slots that no chain needs have an empty name. Two maps of one format and size fill
            // the first two slots and leave the third empty.
            if (t.name.c_str()[0] == '\0')
                continue;
            const std::string name = std::string(t.name.c_str()) + "_preFil";
            QeRnRenderTarget* made = target(name, QE_RN_TARGET_2D, t.width, t.height, t.format);
            if (intermediateSets || name != "shadowInterm2_preFil")
                colourSet(name, made);
        }
    }
    QeRnScene* addScene(const char* name, QeRnSceneCamera* camera, uint32_t typeMask, QeRnRenderTargetSet* set = nullptr)
    {
        QeRnScene* scene = scenes->createScene(name);
        QeRnScene::Setup s;
        s.camera = camera;
        // Cameras other than the main one point back at it as the view they serve; that link is
        // what lets their results reach the main camera's state. The main camera itself has none.
        s.poiCamera = camera == mainCamera ? nullptr : mainCamera;
        s.sceneTypeMask = typeMask;
        s.targetSet = set;
        scene->setup(s);
        // Appending at the end keeps the list in call order, which matters because shadow cameras
        // are paired with maps in the order they are met.
        list->insertAfter(scene, list->last());
        return scene;
    }
    // `cascades` shadow scenes, the main scene and the mask scene drawing into a mask `maskWidth`
    // wide; one frame's shadow scenes run.
    QeRnScene* maskFrame(uint32_t cascades, uint32_t maskWidth)
    {
        declareSetup();
        QeRnRenderTarget* mask = target("shadowMask", QE_RN_TARGET_2D, maskWidth, 16, 0x2000);
        // This set carries the bare name "shadowMask", without the "_rtSet" ending used for the
        // maps. The mask scene gets it directly through its set-up, so no lookup by name is needed
        // there.
        QeRnRenderTargetSet* maskSet = scenes->createRenderTargetSet("shadowMask");
        maskSet->setColourTarget(mask, 0, false);
        for (uint32_t i = 0; i < cascades; ++i) {
            const std::string camera = "shadowCamera" + std::to_string(i);
            // The shadow scenes share the name "main" with the real main scene. What sets them
            // apart is the camera and a type mask of 0 in place of the main bit.
            addScene("main", scenes->createCamera(camera.c_str()), 0);
        }
        addScene("main", mainCamera, mainBit);
        QeRnScene* maskScene = addScene("shadowMask", mainCamera, 0, maskSet);
        // Device objects are made once all targets and sets are declared. Then the order is fixed:
        // bind the maps, scan the list for shadow cameras, begin the frame, run the scenes. Only
        // after that does the main camera's state hold the cascades that the mask pass reads.
        scenes->createGpuObjects();
        EXPECT_EQ(plugin->bindPasses(), QE_OK);
        EXPECT_EQ(plugin->scanScenes(*list), QE_OK);
        plugin->beginFrame(1);
        plugin->runScenes(*list);
        // The mask itself is not drawn here. The caller gets the scene, empties the device log and
        // then draws, so that its counts cover the mask pass alone.
        return maskScene;
    }
    uint32_t countLines(const std::vector<std::string>& lines, const std::string& prefix) const
    {
        // Matches the start of a line only, so "draw" counts every kind of draw while "draw 4 6 0
        // 0" counts just the indexed quads with those arguments.
        return uint32_t(std::count_if(lines.begin(), lines.end(),
                                      [&](const std::string& l) { return l.compare(0, prefix.size(), prefix) == 0; }));
    }

    // Declared ahead of `parameters` and `host`, which are constructed from it; members are built
    // in declaration order and destroyed in reverse.
    QeTestHeap objects;
    QeTestHeap constants;
    QeRnPassTable passes;
    QeRnParameterSystem parameters;
    QeRnPluginHost host{objects, &manager, nullptr};
    std::unique_ptr<QeRnPostProcessSystem> post;
    // Owned by the fixture and deleted in the destructor, since it has to go between the plug-in
    // and the post-process system.
    QeRnSceneManager* scenes;
    QeRnSceneList* list;
    QeRnSceneCamera* mainCamera;
    uint32_t mainBit = 0;
    std::unique_ptr<QeRnShadowPlugin> plugin;
    uint64_t nextId = 500;
};

} // namespace

// Binding is tried three times: without the description, with it but without the mask target, and
// with both. A failure of the mask alone must not take the map bindings with it.
TEST_F(RnShadowFilterTest, MaskGeneratorNeedsItsDescriptionAndTarget)
{
    const std::vector<uint8_t> record = filterRecord({{1024, 1024, 0, 0}}, true);
    ASSERT_EQ(plugin->configure(record.data(), uint32_t(record.size())), QE_OK);
    declareSetup();
    EXPECT_EQ(plugin->bindPasses(), QE_EDOOFUS) << "no description \"shadow_mask\" yet";
    EXPECT_EQ(plugin->getMaskGenerator(), nullptr);
    EXPECT_NE(plugin->getBinding(0), nullptr) << "the maps stay bound without a mask";
    loadMaskDescription();
    EXPECT_EQ(plugin->bindPasses(), QE_EDOOFUS) << "\"s_shadowMask\" is sampled but no mask target exists";
    // The target is enough for binding; the render target set is needed only when a mask scene
    // draws.
    target("shadowMask", QE_RN_TARGET_2D, 64, 16, 0x2000);
    ASSERT_EQ(plugin->bindPasses(), QE_OK);
    const QeRnShadowMaskGenerator* mask = plugin->getMaskGenerator();
    ASSERT_NE(mask, nullptr);
    EXPECT_TRUE(mask->isReady());
    EXPECT_NE(mask->getMaskSampler(), nullptr);
    EXPECT_NE(mask->getDepthSampler(), nullptr) << "the description's sampler of \"s_depthBuffer\"";
    EXPECT_EQ(mask->getCascadeCount(), 1u);
    // These are indices into the shader's parameters, with -1 for one the shader does not have, so
    // 0 is a valid result and the check is for 0 or more.
    EXPECT_GE(mask->getCascade(0).clip2Depth, 0);
    EXPECT_GE(mask->getCascade(0).mapSampler, 0);
    EXPECT_GE(mask->getCascade(0).mapTexture, 0);
}

// A mask 4 pixels wide is treated as switched off: a clear to "fully lit" replaces the draw. The
// cascade is configured and run as usual, so the width is the only reason for the missing draw.
TEST_F(RnShadowFilterTest, FourPixelWideMaskIsClearedToRedWithoutSamplingACascade)
{
    const std::vector<uint8_t> record = filterRecord({{1024, 1024, 0, 0}}, true);
    ASSERT_EQ(plugin->configure(record.data(), uint32_t(record.size())), QE_OK);
    loadMaskDescription();
    QeRnScene* maskScene = maskFrame(1, 4);
    ASSERT_NE(plugin->getMaskGenerator(), nullptr);
    // Throws away what set-up and the shadow scenes logged; the next take() returns only the
    // commands of the mask pass.
    take();
    plugin->generateShadowMask(*maskScene);
    const std::vector<std::string> lines = take();
    EXPECT_EQ(countLines(lines, "clearColour"), 1u);
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.find("clearColour") == 0 && l.find(" 1 0 0 0") != std::string::npos; }),
              lines.end())
        << "red 1, green, blue and alpha 0";
    EXPECT_EQ(countLines(lines, "setTexture"), 0u);
    EXPECT_EQ(countLines(lines, "draw"), 0u);
}

// The test shader lacks the matrix of the middle cascade. That index stays -1 and must be skipped
// when constants are written, while the cascade's other parameters and its texture are bound like
// those of its neighbours.
TEST_F(RnShadowFilterTest, MaskShaderWithoutACascadesMatrixDrawsWithTheOthers)
{
    const std::vector<uint8_t> record = filterRecord({{1024, 1024, 0, 0}, {1024, 1024, 0, 0}, {1024, 1024, 0, 0}}, true);
    ASSERT_EQ(plugin->configure(record.data(), uint32_t(record.size())), QE_OK);
    loadMaskDescription();
    QeRnScene* maskScene = maskFrame(3, 64);
    const QeRnShadowMaskGenerator* mask = plugin->getMaskGenerator();
    ASSERT_NE(mask, nullptr);
    EXPECT_GE(mask->getCascade(0).clip2Depth, 0);
    EXPECT_EQ(mask->getCascade(1).clip2Depth, -1) << "the shader has no \"g_clip2Depth1\"";
    EXPECT_GE(mask->getCascade(1).pointOfInterest, 0);
    EXPECT_GE(mask->getCascade(2).clip2Depth, 0);
    take();
    plugin->generateShadowMask(*maskScene);
    const std::vector<std::string> lines = take();
    for (uint32_t c = 0; c < 3; ++c) {
        // The " #" at the end closes the slot number, so that slot 1 does not also count lines of
        // slot 10 and above.
        const std::string slot = "setTexture ps " + std::to_string(mask->getCascade(c).mapTexture) + " #";
        EXPECT_EQ(countLines(lines, slot), 1u) << "cascade " << c;
    }
    EXPECT_EQ(countLines(lines, "draw 4 6 0 0"), 1u) << "the quad as two triangles";
    EXPECT_EQ(countLines(lines, "clearColour"), 0u);
}

// Two equal maps need one chain with one pair of intermediates. The maps are filtered one after
// the other, so the same pair can serve both.
TEST_F(RnShadowFilterTest, MapsOfOneFormatAndSizeShareAChainAndItsIntermediates)
{
    const std::vector<uint8_t> record = filterRecord({{1024, 1024, 1, 1}, {1024, 1024, 1, 1}}, false);
    ASSERT_EQ(plugin->configure(record.data(), uint32_t(record.size())), QE_OK);
    const QeRnShadowSetup& s = *plugin->getSetup();
    ASSERT_EQ(s.maps[0].format, kRG32F);
    EXPECT_EQ(s.maps[0].preFilter.width, 256u);
    EXPECT_STREQ(s.intermediates[1].name.c_str(), "shadowInterm2");
    EXPECT_STREQ(s.intermediates[2].name.c_str(), "") << "one pair for both maps";
    loadPreFilterDescriptions();
    declareSetup();
    scenes->createGpuObjects();
    ASSERT_EQ(plugin->bindPasses(), QE_OK);
    ASSERT_NE(plugin->getBinding(0), nullptr);
    ASSERT_NE(plugin->getBinding(1), nullptr);
    const QeRnShadowPreFilterChain* chain = plugin->getBinding(0)->chain;
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(plugin->getBinding(1)->chain, chain);
    EXPECT_EQ(plugin->getPreFilter().getChainCount(), 1u);
    EXPECT_EQ(chain->intermediateA, scenes->findRenderTarget("shadowInterm1_preFil"));
    EXPECT_EQ(chain->intermediateBSet, scenes->findRenderTargetSet("shadowInterm2_preFil_rtSet"));
    // Receivers sample the blurred copy, not the "_col" target the shadow scene draws into.
    EXPECT_EQ(plugin->getBinding(0)->sampled, scenes->findRenderTarget("shadowCascade0_preFil"));

    take();
    // Copy, blur across and blur down for each of two maps: 3 * 2 = 6. Sharing the chain saves
    // targets, not passes.
    EXPECT_EQ(plugin->preFilterShadowMaps(), 6u) << "three passes a map";
    const std::vector<std::string> lines = take();
    EXPECT_EQ(countLines(lines, "draw 4 6 0 0"), 6u);
    // The 1024 x 1024 map blurs into its 256 x 256 target: every pass draws at a quarter size.
    EXPECT_EQ(countLines(lines, "setViewport 0 0 256 256"), 6u);
}

// A missing output set is not an error at binding: the chain is made with a null set, and just the
// pass that would draw there is left out, so 3 - 1 = 2 passes run.
TEST_F(RnShadowFilterTest, PassWithoutItsOutputSetIsNotDrawn)
{
    const std::vector<uint8_t> record = filterRecord({{1024, 1024, 1, 1}}, false);
    ASSERT_EQ(plugin->configure(record.data(), uint32_t(record.size())), QE_OK);
    loadPreFilterDescriptions();
    declareSetup(false);
    scenes->createGpuObjects();
    ASSERT_EQ(plugin->bindPasses(), QE_OK);
    const QeRnShadowPreFilterChain* chain = plugin->getBinding(0)->chain;
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->intermediateBSet, nullptr);
    take();
    // The blur across has nowhere to draw; the copy before it and the blur down after it draw.
    EXPECT_EQ(plugin->preFilterShadowMaps(), 2u);
    EXPECT_EQ(countLines(take(), "draw"), 2u);
}

// Two ways to end up without a chain. A map of technique 0 ignores the request for pre-filtering
// already in the set-up; a map of technique 1 keeps it, but binds without a chain when the
// descriptions are not loaded, and bindPasses() still succeeds.
TEST_F(RnShadowFilterTest, DepthMapsAndMissingDescriptionsGiveNoChain)
{
    const std::vector<uint8_t> depth = filterRecord({{1024, 1024, 0, 1}}, false);
    ASSERT_EQ(plugin->configure(depth.data(), uint32_t(depth.size())), QE_OK);
    EXPECT_EQ(plugin->getSetup()->maps[0].preFilter.isPreFiltered, 0) << "a depth map is not pre-filtered";
    const std::vector<uint8_t> blurred = filterRecord({{1024, 1024, 1, 1}}, false);
    ASSERT_EQ(plugin->configure(blurred.data(), uint32_t(blurred.size())), QE_OK);
    // Declared only after the second configure(), so the targets are those of the technique 1 map
    // and not of the depth map set up before it.
    declareSetup();
    scenes->createGpuObjects();
    ASSERT_EQ(plugin->bindPasses(), QE_OK);
    ASSERT_NE(plugin->getBinding(0), nullptr);
    EXPECT_EQ(plugin->getBinding(0)->chain, nullptr) << "no pre-filter descriptions loaded";
    EXPECT_EQ(plugin->preFilterShadowMaps(), 0u);
}
