// The environment's set-up and colour-grading hand-over as the load steps run them: the set-up
// has the render side look for the sky, sun and rain materials and its undoing stops them and the
// sky and sun with them; the hand-over makes the assets ready and grades the views with the
// render side's binding only while the renderer has the track's grading material with a texture,
// and the hand-over's unload ends the grading.
#include "gameplay/presentation/LoadingSteps.h"

#include "gameplay/environment/EnvironmentRenderInterface.h"
#include "renderer/scene/materials/QeRnMaterial.h"
#include "renderer/scene/resources/QeRnResourceFactories.h"
#include "runtime/source/gameplay/environment/EnvironmentTestRig.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <map>

using namespace game;

namespace {

// Answers lookups by id from byId alone, which a test fills directly. The shared lookup finds
// nothing, and registrations report success without storing anything. The map holds plain
// pointers, so the resources stay with the test that made them.
class FakeResources final : public qevo::QeRnResourceLookup {
public:
    qevo::QeRnResource* findSharedResource(const char*) override { return nullptr; }
    qevo::QeRnResource* findResource(uint64_t assetId) override
    {
        auto it = byId.find(assetId);
        return it != byId.end() ? it->second : nullptr;
    }
    qevo::QEerrno registerName(uint64_t, qevo::QeRnResource*, const char*) override { return qevo::QE_OK; }
    qevo::QEerrno registerResource(uint64_t, qevo::QeRnResource*) override { return qevo::QE_OK; }
    std::map<uint64_t, qevo::QeRnResource*> byId;
};

// A material whose tables come from `pool`, as the loader makes them, with `textures` textures.
struct TestMaterial {
    // With no textures the constructor returns before touching the table, so the pool is never
    // asked for zero bytes. Otherwise the table comes from the same pool the material was given.
    TestMaterial(qevo::QeIAllocPool& pool, uint32_t textures) : material(&pool)
    {
        material.textureCount = textures;
        if (textures == 0)
            return;
        material.textures = static_cast<qevo::QeRnTextureBinding*>(
            pool.allocate(uint32_t(textures * sizeof(qevo::QeRnTextureBinding)), alignof(qevo::QeRnTextureBinding)));
        // The pool hands out raw memory, so each binding is written whole before anything reads
        // it. The pointer in it stays null, and the first case below still expects grading: what
        // counts is that the material has a texture entry.
        for (uint32_t t = 0; t < textures; ++t)
            material.textures[t] = qevo::QeRnTextureBinding{2, nullptr};
    }
    qevo::QeRnMaterialResource material;
};

// A resource that is no material. Filed under the material's id, it shows that finding something
// by id is not enough to grade with.
class OtherResource final : public qevo::QeRnResource {
public:
    using QeRnResource::QeRnResource;
    void releaseGpuObjects(qevo::QeGfxDX11&) override {}
};

TEST(ColourGradingApply, TheViewsGradeWithTheRenderSidesBindingOnlyWhileTheRendererHasTheMaterialsTexture)
{
    // The values index held[] below, so both must keep the same order.
    enum Resource { eMaterial, eMaterialWithoutTexture, eOtherKind, eNone };
    const struct {
        const char* what;
        uint64_t materialId;
        Resource resource;
        bool grades;
    } cases[] = {
        {"the grading material with its texture", 0x1234, eMaterial, true},
        {"no grading material named (id 0)", 0, eMaterial, false},
        {"a material the renderer lacks", 0x1234, eNone, false},
        {"a material without a texture", 0x1234, eMaterialWithoutTexture, false},
        {"a resource of another kind under the id", 0x1234, eOtherKind, false},
    };
    qetest::QeTestPool pool;
    for (const auto& c : cases) {
        envtest::EnvironmentRig rig;
        TestMaterial withTexture(pool, 1), withoutTexture(pool, 0);
        OtherResource other(&pool);
        FakeResources resources;
        qevo::QeRnResource* const held[] = {&withTexture.material, &withoutTexture.material, &other, nullptr};
        // The resource is filed under 0x1234 whatever id the case asks for. The id 0 case
        // therefore has a usable material in the renderer and must still not grade.
        if (held[c.resource] != nullptr)
            resources.byId[0x1234] = held[c.resource];
        EnvironmentRenderInterface& render = rig.environment.getRenderInterface();
        // What an earlier track left must not survive a hand-over that finds nothing.
        int stale = 0;
        // Both sides start dirty, the environment with a non-null pointer and the render side with
        // another id. A hand-over that simply returned early would leave &stale or 0x9999 behind
        // and fail the checks below.
        rig.environment.colourGradingTexture = &stale;
        render.setColourGradingMaterial(0x9999);

        rig.environment.colourGradingMaterialId = c.materialId;
        applyColourGrading(rig.environment, &resources);

        EXPECT_TRUE(render.pending().assetsReady) << c.what;
        // The binding exists in every case, graded or not, so it cannot tell whether grading is
        // on; the environment's pointer does. Without this check a null binding would let the
        // graded case pass by comparing null with null.
        ASSERT_NE(render.getColourGradingBinding(), nullptr) << c.what;
        EXPECT_EQ(rig.environment.colourGradingTexture, c.grades ? render.getColourGradingBinding() : nullptr) << c.what;
        EXPECT_EQ(render.pending().colourGradingMaterialId, c.grades ? c.materialId : 0u) << c.what;
        EXPECT_EQ(hasColourGradingTexture(&resources, c.materialId), c.grades) << c.what;

        // This also runs after the cases that graded nothing, so clearing has to work when there
        // is nothing to clear.
        clearColourGrading(rig.environment);
        EXPECT_EQ(rig.environment.colourGradingTexture, nullptr) << c.what << ": the set left";
        EXPECT_EQ(render.pending().colourGradingMaterialId, 0u) << c.what << ": the set left";
    }
    EXPECT_FALSE(hasColourGradingTexture(nullptr, 0x1234)) << "without the renderer's resources";
}

// The render interface keeps two states. The load steps change the pending one, and synchronise
// carries it over to the shown one, so each half of the test checks pending first and shown after
// the synchronise.
TEST(EnvironmentSetUp, TheSetUpWantsTheMaterialsAndItsUndoingStopsThemAndTheSkyAndSun)
{
    envtest::EnvironmentRig rig;
    EnvironmentRenderInterface& render = rig.environment.getRenderInterface();
    EXPECT_FALSE(render.pending().materialsLoaded) << "nothing is looked for before the set-up";
    EXPECT_FALSE(render.pending().assetsReady);

    // Cleared first, so that the 1 read after the set-up can only have come from the set-up.
    rig.environment.active = 0;
    setUpEnvironment(rig.environment);
    EXPECT_TRUE(render.pending().materialsLoaded);
    EXPECT_FALSE(render.pending().assetsReady) << "the sky and sun wait for the colour grading";
    EXPECT_EQ(rig.environment.active, 1);

    // Takes the place of the colour-grading hand-over, which leaves this flag set in the test
    // above, so no resource lookup is needed here.
    render.setAssetsReady();
    render.synchronise(nullptr);
    EXPECT_TRUE(render.shown().materialsLoaded) << "the render side sees the set-up at the synchronise";
    EXPECT_TRUE(render.shown().assetsReady);

    tearDownEnvironment(rig.environment);
    EXPECT_FALSE(render.pending().materialsLoaded);
    EXPECT_FALSE(render.pending().assetsReady) << "the next race's hand-over makes them ready again";
    // The undoing withdraws only what the render side was asked for; the environment itself stays
    // active.
    EXPECT_EQ(rig.environment.active, 1);
    render.synchronise(nullptr);
    EXPECT_FALSE(render.shown().materialsLoaded);
    EXPECT_FALSE(render.shown().assetsReady);
}

} // namespace
