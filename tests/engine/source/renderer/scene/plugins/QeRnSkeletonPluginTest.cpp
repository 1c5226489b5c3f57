// The skeleton plugin's objects: palettes of both styles, clamped writes, the first write going
// to both palettes, swaps, and the pose palette of hierarchical models.
#include "base/core/maths/QeVector.h"
#include "engine/source/renderer/device/gfx/QeGfxTestDevice.h"
#include "renderer/scene/interfaces/QeRenderSkeleton.h"
#include "renderer/scene/interfaces/QeRnDisplayList.h"
#include "renderer/scene/models/QeRnPosePalette.h"
#include "renderer/scene/models/QeRnSkeleton.h"
#include "renderer/scene/plugins/QeRnSkeletonPlugin.h"

#include <cstring>
#include <vector>

using namespace qevo;

namespace qetest {

// Feeds bone vectors to skeleton objects as command records and checks the palettes they land in.
// A test picks the skinning style first, since an object created without one has no bones and
// ignores writes. post() then builds a record and hands it to the object, and swapPalettes() moves
// later writes to the other palette. The last test covers the separate pose palette, which is
// sized from a skeleton.
class RnSkeletonPluginTest : public GfxDeviceTest {
protected:
    // A command-2 record of `count` vectors whose first floats are 1, 2, 3 ...; `claimed` is
    // the count word written.
    void post(QeRnObject* object, uint32_t count, uint32_t claimed)
    {
        // The record is a 16-byte header, 16 bytes that begin with the count word, and 16 bytes a
        // vector.
        std::vector<uint8_t> bytes(16 + 16 + 16 * size_t(count));
        QeRnCommandRecord record = {QE_RN_SKELETON_VECTORS, uint32_t(bytes.size()), nullptr};
        memcpy(bytes.data() + 16, &claimed, 4);
        for (uint32_t i = 0; i < count; ++i) {
            const float v[4] = {float(i + 1), 0, 0, 0};
            memcpy(bytes.data() + 32 + 16 * i, v, 16);
        }
        // The object gets the data after the header, while the size in the record covers the
        // header too.
        object->handleCommand(record, bytes.data() + 16);
    }
};

TEST_F(RnSkeletonPluginTest, ConstantPalettesClampAndAlternate)
{
    QeRnSkeletonPlugin plugin(&pool, *device);
    ASSERT_EQ(plugin.bindPasses(), QE_OK);
    plugin.setSkinningStyle(QE_RN_SKINNING_CONSTANTS);
    // More than the constant style can hold: 60 is cut to 45 bones, and at three vectors a bone
    // that makes 135.
    const uint32_t bones = 60;
    auto* object = static_cast<QeRnSkeletonObject*>(plugin.createObject(&bones));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->getPalette().boneCount, 45u);
    EXPECT_EQ(object->getPalette().block, plugin.getConstantBlock());

    post(object, 200, 200);
    for (uint32_t p = 0; p < 2; ++p) {
        EXPECT_EQ(object->getPalette(p).matrices[0], 1.0f) << "the first write fills both palettes";
        // Vector 134 is the last that fits and holds 134 + 1 = 135; the other 65 of the 200 posted
        // are dropped.
        EXPECT_EQ(object->getPalette(p).matrices[4 * 134], 135.0f) << "135 vectors copied";
    }
    plugin.swapPalettes();
    EXPECT_EQ(object->getCurrentIndex(), 1u);
    post(object, 1, 1000); // a count above what the record holds reads only the record
    // One vector was posted, so float 4, the start of the second vector, still holds the 2 from
    // the first write, which had filled this palette as well.
    EXPECT_EQ(object->getPalette(1).matrices[4], 2.0f) << "the rest of the current palette stays";
    EXPECT_EQ(object->getPalette(1).matrices[0], 1.0f);
    EXPECT_EQ(plugin.getLiveCount(), 1u);
    plugin.destroyObject(object);
    EXPECT_EQ(plugin.getLiveCount(), 0u);
}

TEST_F(RnSkeletonPluginTest, TexturePalettesAndUndecidedStyle)
{
    QeRnSkeletonPlugin plugin(&pool, *device);
    const uint32_t bones = 300;
    auto* none = static_cast<QeRnSkeletonObject*>(plugin.createObject(&bones));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->getPalette().boneCount, 0u);
    post(none, 4, 4); // ignored without a style

    plugin.setSkinningStyle(QE_RN_SKINNING_TEXTURE);
    auto* textured = static_cast<QeRnSkeletonObject*>(plugin.createObject(&bones));
    ASSERT_NE(textured, nullptr);
    EXPECT_EQ(textured->getPalette().boneCount, 256u);
    EXPECT_EQ(textured->getPalette().texture.kind, 1u);
    EXPECT_NE(textured->getPalette().texture.object, nullptr);
    EXPECT_NE(textured->getPalette().texture.sampler, nullptr);
    // Again more than fits: 256 bones take 768 vectors.
    post(textured, 800, 800);
    // Release destroys every live object and forgets the style.
    EXPECT_EQ(plugin.reset(), QE_OK);
    EXPECT_EQ(plugin.getLiveCount(), 0u);
    EXPECT_EQ(plugin.getSkinningStyle(), QE_RN_SKINNING_UNKNOWN);
}

TEST_F(RnSkeletonPluginTest, PosePaletteStoresColumnsAsRows)
{
    QeRnSkeleton skeleton(pool);
    ASSERT_EQ(skeleton.setBoneCount(2), QE_OK);
    {
        // The inner block ends the palette before the skeleton it was sized from is cleared.
        QeRnPosePalette palette(pool);
        palette.resetToIdentity(nullptr);
        EXPECT_EQ(palette.getCount(), 0u);
        palette.resetToIdentity(&skeleton);
        ASSERT_EQ(palette.getCount(), 2u);
        // Each matrix takes 12 floats, so this is the second matrix's second row and column, a 1
        // in an identity.
        EXPECT_EQ(palette.getMatrices()[12 + 5], 1.0f);
        QeMatrix4 m;
        // Element (r, c) is 4r + c, so the stored rows 0, 4, 8, 12 and so on show the
        // transposition, with the fourth column left out.
        for (int r = 0; r < 4; ++r)
            m.row[r] = QeVector4{float(r * 4 + 0), float(r * 4 + 1), float(r * 4 + 2), float(r * 4 + 3)};
        palette.setMatrix(1, m);
        // Two bones allow indices 0 and 1, so index 2 is out of range.
        palette.setMatrix(2, m); // ignored
        const float expected[12] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14};
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(palette.getMatrices()[12 + i], expected[i]) << i;
    }
    skeleton.clear();
}

} // namespace qetest
