// The physics module's document factories, called as a bundle section calls them: surface
// materials fill the table once, property documents add templates, and documents that do not
// parse give no asset.
#include "engine/systems/physics/qe_physics_asset_factory/QePhysicsAssetFactories.h"

#include "../QePhysicsModuleTestSupport.h"
#include "architecture/low_level/assets/QeDSTAsset.h"
#include "base/core/streams/QeStream.h"
#include "engine/systems/physics/QePhysicsPropertyTemplates.h"
#include "physics/world/world/QePhysicsDynamicsWorld.h"
#include "physics/world/world/QePhysicsMaterial.h"
#include "physics/world/world/QePhysicsWorld.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace qevo;

namespace {

// Fixture with an initialised physics module, whose factories are then found by type code.
// create() and destroy() go through those factories, while the tests look for the effect in the
// module's world and property library and not in the returned asset.
class FactoryTest : public physmodtest::PhysicsModuleTest {
protected:
    void SetUp() override
    {
        PhysicsModuleTest::SetUp();
        ASSERT_EQ(module.initialise(), QE_OK);
    }
    // Creates through the registered factory; the asset, or null.
    QeDSTAsset* create(uint32_t type, std::string& text)
    {
        static const QeAssetPlacement placement = {0, 1};
        // The block's size leaves out the string's terminating zero, so the document ends where
        // the size says. The text is passed by non-const reference because the block takes a
        // writable pointer.
        return assets.findFactory(type)->onAssetBufferCreate(QeDataBlock{text.data(), uint32_t(text.size())},
                                                             QeDataBlock{nullptr, 0}, 1, placement);
    }
    void destroy(uint32_t type, QeDSTAsset* asset)
    {
        // The asset is destroyed before its buffer is given back, the same order as in the
        // component fixture.
        assets.findFactory(type)->onAssetDestroy(asset, 1);
        assets.findFactory(type)->onAssetBufferDestroy(asset, 1);
    }
    // The table belongs to the world's core, so it outlives the asset that filled it. It is handed
    // out as const; lookups by name cast that away because findByName() is not a const method.
    const QePhysicsMaterialTable& table() const { return *module.getWorld()->getCore()->materials; }
};

} // namespace

TEST_F(FactoryTest, TheFirstSurfaceMaterialAssetFillsTheTable)
{
    std::string project = qetest::readFile(qetest::sourcePath("data/physics/materials.xml"));
    ASSERT_FALSE(project.empty());
    std::string other = "<MATERIALS><MATERIAL name=\"ICE!\" friction=\"0.01\"/></MATERIALS>";
    std::string broken = "<MATERIALS><MATERIAL name=\"ICE!\"";
    EXPECT_FALSE(table().isMade());

    // The broken document comes first on purpose: a failed parse must leave the table unmade, or
    // the good document after it would be taken for a second one and ignored.
    EXPECT_EQ(create(qeFourCC("SURF"), broken), nullptr);
    EXPECT_FALSE(table().isMade());

    QeDSTAsset* first = create(qeFourCC("SURF"), project);
    ASSERT_NE(first, nullptr);
    // The asset is a plain data buffer; the materials themselves went into the world's table.
    EXPECT_EQ(first->getTypeInfo(), &QeDSTDataBufferAsset::typeInfo);
    ASSERT_TRUE(table().isMade());
    // The number of materials in the project's data file, so it changes when materials are added
    // there.
    EXPECT_EQ(table().getCount(), 18u);
    const QePhysicsMaterial* kart = const_cast<QePhysicsMaterialTable&>(table()).findByName("KART");
    ASSERT_NE(kart, nullptr);
    EXPECT_EQ(kart->friction, 0.5f);

    // A second materials asset changes nothing.
    QeDSTAsset* second = create(qeFourCC("SURF"), other);
    // Ignoring the content is not a failure: the caller still gets an asset, which it has to
    // destroy like the first.
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(table().getCount(), 18u);
    EXPECT_EQ(const_cast<QePhysicsMaterialTable&>(table()).findByName("ICE!"), nullptr);
    destroy(qeFourCC("SURF"), second);
    destroy(qeFourCC("SURF"), first);
}

TEST_F(FactoryTest, PropertyAssetsAddTheirTemplates)
{
    // "kart" stands before "tyre", so "#kart" can be resolved inside the same document. The mass
    // source "d2.5" carries a density: the "d" sets massIsDensity and the number 2.5 becomes the
    // mass field.
    std::string doc = "<TEMPLATES><TEMPLATERIGIDBODYPROPS id=\"kart\" gravityScale=\"1.5\"/>"
                      "<TEMPLATESHAPEPROPS id=\"tyre\" bodyOverride=\"#kart\" massSource=\"d2.5\"/></TEMPLATES>";
    // "#tyre" names a template that exists by then, but it is a shape template, and a body
    // override has to be a rigid-body one.
    std::string unresolved = "<TEMPLATES><TEMPLATESHAPEPROPS id=\"rim\" bodyOverride=\"#tyre\"/></TEMPLATES>";
    std::string broken = "<TEMPLATES><TEMPLATESHAPEPROPS";
    QeDSTAsset* asset = create(qeFourCC("PPRP"), doc);
    ASSERT_NE(asset, nullptr);
    const QePhysicsPropertyLibrary& library = *module.getPropertyTemplates();
    ASSERT_NE(library.findTemplate("tyre"), nullptr);
    const QeShapePropTemplate* tyre = static_cast<const QeShapePropTemplate*>(library.findTemplate("tyre"));
    // The reference is resolved to the library's own template object, hence a comparison of
    // pointers.
    EXPECT_EQ(tyre->bodyOverride, library.findTemplate("kart"));
    EXPECT_EQ(tyre->mass, 2.5f);
    EXPECT_EQ(tyre->massIsDensity, 1);

    // A reference to a shape template is left null, and the asset is still made.
    QeDSTAsset* second = create(qeFourCC("PPRP"), unresolved);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(library.findTemplate("rim"), nullptr);
    EXPECT_EQ(static_cast<const QeShapePropTemplate*>(library.findTemplate("rim"))->bodyOverride, nullptr);

    EXPECT_EQ(create(qeFourCC("PPRP"), broken), nullptr);
    // Two templates from the first document and one from the second; the broken one added none.
    EXPECT_EQ(library.templateCount(), 3u);
    destroy(qeFourCC("PPRP"), second);
    destroy(qeFourCC("PPRP"), asset);
}
