// Forward-lit detection at a material's set-up: a type whose shader has "g_lightPosition0" makes
// its materials forward-lit, with the units of the shadow buffer and the first projective light;
// a type without it leaves every unit unresolved.
#include "engine/source/renderer/scene/materials/QeRnMaterialTestSupport.h"
#include "renderer/scene/materials/QeRnMaterial.h"

namespace qetest {

TEST_F(RnMaterialTest, ForwardLitMaterialsAreFoundFromTheirShaders)
{
    TyPass lit = pass();
    lit.ps = shaderBytes("forward_lit.ps.qsh");
    ASSERT_FALSE(lit.ps.empty());
    lit.samplers = {};
    ASSERT_EQ(loadType({pass("shadow"), lit}, {{"pixel_c", {{"g_lightPosition0"}}}}, 1), qevo::QE_OK);
    ASSERT_EQ(load(mtAsset(1, {}), {}, 2), qevo::QE_OK);
    ASSERT_EQ(loadType({pass()}, {{"pixel_c", {{"g_a"}}}}, 3), qevo::QE_OK);
    ASSERT_EQ(load(mtAsset(3, {}), {}, 4), qevo::QE_OK);

    const qevo::QeRnForwardLitMaterial& found = material(2)->forwardLit;
    EXPECT_TRUE(found.forwardLit);
    EXPECT_EQ(found.shadowSampler, 1) << "the second pass's shader";
    EXPECT_EQ(found.shadowTexture, 1);
    EXPECT_EQ(found.projectiveSampler0, 3);
    EXPECT_EQ(found.projectiveTexture0, 3);
    EXPECT_EQ(found.projectiveSampler, -1) << "no unnumbered projective light";

    const qevo::QeRnForwardLitMaterial& plain = material(4)->forwardLit;
    EXPECT_FALSE(plain.forwardLit);
    EXPECT_EQ(plain.shadowSampler, -1);
    EXPECT_EQ(plain.projectiveTexture0, -1);
}

} // namespace qetest
