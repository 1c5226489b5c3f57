// The colour grading's texture leaving the renderer: the views' copies of its binding (the
// drawer's and the parameter slot the final pass reads) bind nothing from the moment it goes, so
// no frame after it draws with a freed texture, whether it goes at once or waits while held.
#include "gameplay/environment/EnvironmentDrawer.h"

#include "engine/source/renderer/scene/frame/QeRendererFixture.h"
#include "gameplay/environment/EnvironmentRenderInterface.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxDescriptions.h"
#include "renderer/scene/materials/QeRnMaterial.h"
#include "renderer/scene/pipeline/QeRnParameterSystem.h"
#include "renderer/scene/resources/QeRnResourceFactories.h"
#include "engine/source/renderer/scene/resources/QeRnTestAssets.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>

using namespace qevo;

namespace {

constexpr uint64_t kGradingMaterialId = 0x6D61746C, kGradingTextureId = 0x74657874;

class GradingReleaseTest : public qetest::RendererFixture {
protected:
    void SetUp() override
    {
        manager = std::make_unique<QeRnResourceFactories>(pool, pool, staging.heap, *device, nullptr);
        ASSERT_EQ(manager->getCreateError(), QE_OK);
        resources = manager.get();
        make();
        parameters = renderer->getParameterSystem();
        ASSERT_NE(parameters, nullptr);
        ASSERT_NE(parameters->getScopeList(nullptr, 0), nullptr);
        colourTexture = parameters->addNamedTexture("colourtex", nullptr);
        ASSERT_NE(colourTexture, QeRnParameterSystem::NO_PARAMETER);
        renderer->enable();
        colourRange = parameters->findParameter(parameters->getDefaultScope()->scopeIndex, "colourtex");
        ASSERT_NE(colourRange, QeRnParameterSystem::NO_PARAMETER);
        ASSERT_EQ(render.setPool(pool), QE_OK);
    }
    void TearDown() override
    {
        drawer.reset();
        renderer.reset();
        manager->releaseAll();
        manager.reset();
    }

    // The grading texture and the material whose first texture it is, as the track's group
    // brings them; the material holds the texture.
    void addGrading()
    {
        const uint32_t texels[4 * 4] = {};
        const QeGfxInitialData initial = {sizeof(texels), texels};
        QeGfxTexture2D* gfx = device->createTexture2D({0, 4, 4, 1, 0x1001, 0, 0}, &initial); // 4x4 BGRA
        ASSERT_NE(gfx, nullptr);
        texture = new (pool.allocate(sizeof(QeRnTexture2DResource), alignof(QeRnTexture2DResource)))
            QeRnTexture2DResource(&pool, gfx);
        ASSERT_EQ(manager->registerResource(kGradingTextureId, texture), QE_OK);
        material = new (pool.allocate(sizeof(QeRnMaterialResource), alignof(QeRnMaterialResource)))
            QeRnMaterialResource(&pool);
        material->textureCount = 1;
        material->textures = static_cast<QeRnTextureBinding*>(
            pool.allocate(sizeof(QeRnTextureBinding), alignof(QeRnTextureBinding)));
        material->textures[0] = texture->getBinding();
        material->textureResources = static_cast<QeRnTextureResource**>(
            pool.allocate(sizeof(QeRnTextureResource*), alignof(QeRnTextureResource*)));
        material->textureResources[0] = texture;
        texture->addRef();
        ASSERT_EQ(manager->registerResource(kGradingMaterialId, material), QE_OK);
    }

    // The render side as a frame starts: the drawer follows the shown material and the final
    // pass's slot copies its binding, as the environment's scope write does.
    void startFrame()
    {
        drawer->beginFrame(1, 0);
        parameters->setTextureBinding(colourRange, drawer->getColourGradingBinding());
    }
    const QeRnTextureBinding& slot() const { return *parameters->getNamedTextureRow(0)[colourTexture]; }

    qetest::StagingHeap staging{4u << 20};
    std::unique_ptr<QeRnResourceFactories> manager;
    QeRnParameterSystem* parameters = nullptr;
    uint32_t colourTexture = 0; // among the named textures
    uint32_t colourRange = 0;   // its parameter range in the default scope
    game::EnvironmentRenderInterface render;
    std::unique_ptr<game::EnvironmentDrawer> drawer;
    QeRnTexture2DResource* texture = nullptr;
    QeRnMaterialResource* material = nullptr;
};

} // namespace

TEST_F(GradingReleaseTest, NoCopyOfTheGradingBindingOutlivesItsTexture)
{
    const struct {
        const char* what;
        bool textureFirst; // queued while the material holds it, released with the frame's releases
    } cases[] = {
        {"the material and then its texture, each at once", false},
        {"the texture queued while held, then the material", true},
    };
    for (const auto& c : cases) {
        addGrading();
        render.setColourGradingMaterial(kGradingMaterialId);
        render.synchronise(nullptr);
        drawer = std::make_unique<game::EnvironmentDrawer>(render, pool);
        drawer->synchronise(device);
        ASSERT_TRUE(drawer->isJoined()) << c.what;
        startFrame();
        QeGfxObject* const bound = texture->getGfxObject();
        ASSERT_EQ(drawer->getColourGradingBinding()->object, bound) << c.what;
        ASSERT_EQ(slot().object, bound) << c.what;

        const uint64_t order[2] = {c.textureFirst ? kGradingTextureId : kGradingMaterialId,
                                   c.textureFirst ? kGradingMaterialId : kGradingTextureId};
        for (uint64_t id : order)
            ASSERT_EQ(manager->releaseByAssetId(id), QE_OK) << c.what;
        manager->processPendingReleases();
        ASSERT_EQ(manager->findResource(kGradingTextureId), nullptr) << c.what << ": the texture is gone";
        EXPECT_EQ(drawer->getColourGradingBinding()->object, nullptr) << c.what << ": the drawer's copy";
        EXPECT_EQ(drawer->getColourGradingBinding()->kind, 0u) << c.what;
        EXPECT_EQ(slot().object, nullptr) << c.what << ": the final pass's slot";
        EXPECT_EQ(slot().kind, 0u) << c.what;

        // The scope write that was already on its way copies the drawer's binding: still nothing.
        parameters->setTextureBinding(colourRange, drawer->getColourGradingBinding());
        EXPECT_EQ(slot().object, nullptr) << c.what;
        startFrame();
        EXPECT_EQ(slot().object, nullptr) << c.what << ": the next frame finds no material";
        drawer.reset();
    }
}
