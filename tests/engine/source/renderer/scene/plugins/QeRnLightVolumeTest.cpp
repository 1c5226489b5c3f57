// Lights with a volume model: the draw records of its parts, the constants that command 3
// writes and the cull sphere that follows the posted world matrix.
#include "engine/source/renderer/scene/models/QeRnMeshGroupTestSupport.h"
#include "renderer/scene/interfaces/QeRnDisplayList.h"
#include "renderer/scene/plugins/QeRnDrawRecord.h"
#include "renderer/scene/plugins/QeRnLightPlugin.h"

#include <cstring>
#include <vector>

namespace qetest {

// Builds a two-mesh model on a small material type, gives it to lights through a hand-laid
// creation record and checks what the lights take from it. SetUp loads type 5, material 6 and mesh
// group 20 in that order, as each names the id before it, then publishes the plug-in host. The
// tests drive a light through send and read back its cull record, constants and data. A test's
// plug-in is a local, so it is gone before TearDown deletes the host.
class RnLightVolumeTest : public RnMeshGroupTest {
protected:
    void SetUp() override
    {
        RnMeshGroupTest::SetUp();
        TyPass p = pass();
        p.vs = shaderBytes("model.vs.qsh");
        p.samplers = {};
        ASSERT_EQ(loadType({p}, {{"vertex_c", {{"g_instanceModel", "float4x4", 1}, {"g_shared"}}}, {"pixel_c", {{"g_a"}}}}, 5),
                  QE_OK);
        ASSERT_EQ(load(mtAsset(5, {}), {}, 6), QE_OK);
        ASSERT_EQ(load(mhAsset(10, 11, {1, 0, 0, 2}, {{6, 0, 1, 0}, {6, 0, 1, 0}}), {}, 20), QE_OK);
        host = new QeRnPluginHost(pool, nullptr, nullptr);
        qeRnSetPluginHost(host);
    }
    void TearDown() override
    {
        qeRnSetPluginHost(nullptr);
        delete host;
    }
    void send(QeRnObject* light, uint32_t command, const std::vector<uint8_t>& payload)
    {
        // The size counts the 16-byte record head as well as the payload: 80 payload bytes give
        // 96.
        const QeRnCommandRecord record = {command, uint32_t(16 + payload.size()), nullptr};
        light->handleCommand(record, payload.data());
    }
    // Starts null so that TearDown, which gtest runs even after a fatal failure in SetUp, can
    // delete it unset.
    QeRnPluginHost* host = nullptr;
};

TEST_F(RnLightVolumeTest, PartsConstantsAndSphereFollowTheModel)
{
    QeRnMeshGroupResource* model = group(20);
    ASSERT_NE(model, nullptr);
    // Reads the count by taking a reference: the result less one is the count before it, and the
    // release below restores that.
    const uint32_t refs = model->addRef() - 1;
    model->release();
    QeRnLightPlugin plugin(&pool, nullptr, 0, 0);
    // createObject gets this address untyped, so the order and widths of the fields are the
    // contract between the two.
    struct {
        uint32_t user, kind;
        uint64_t modelId;
        QeRnResource* model;
        uint64_t reserved;
    } desc = {0x305, 1, 20, model, 0};
    auto* light = static_cast<QeRnLight*>(plugin.createObject(&desc));
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(model->addRef() - 1, refs + 1) << "the light holds a reference";
    model->release();

    const QeRnLightCullRecord& cull = light->getCullRecord();
    ASSERT_EQ(cull.partCount, 2u);
    EXPECT_EQ(cull.descriptionWord0, 0x305u);
    for (uint32_t part = 0; part < 2; ++part) {
        const QeRnDrawRecord& r = cull.drawRecords[part];
        EXPECT_EQ(r.ownerKind, uint32_t(QE_RN_DRAW_LIGHT));
        EXPECT_EQ(r.forwardLightSlot, -2);
        EXPECT_EQ(r.meshIndex, part);
        // Both parts point at the light's one block, so a single command 3 moves them together.
        EXPECT_EQ(r.instanceBlock, light->getConstants());
        EXPECT_EQ(r.instanceBytes, light->getConstantBytes());
        EXPECT_EQ(r.lodBlendRegister, -1);
        EXPECT_EQ(r.sortWord >> 30, 0u) << "volumes carry no blend bits";
    }

    std::vector<uint8_t> point(80, 0);
    point[72] = 1;
    send(light, 7, point);
    // The model brings this flag, not byte 72: the second test sends zeros to the same kind of
    // light and still expects it.
    EXPECT_EQ(light->getData().flags & 0x8, 0x8) << "has a model";

    // The world matrix at the model's "g_instanceModel" register moves the model's sphere.
    const int32_t instance = model->findParameter("g_instanceModel");
    ASSERT_GE(instance, 0);
    const uint32_t reg = model->getParameterRegister(uint32_t(instance));
    std::vector<uint8_t> vectors(16 + 64, 0);
    const uint32_t count = 4;
    // The last row is the translation (0, 0, 5) and the axes have length 1, so the sphere (1, 0,
    // 0) of radius 2 becomes (1, 0, 5) of radius 2.
    const float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1};
    memcpy(vectors.data(), &reg, 4);
    memcpy(vectors.data() + 4, &count, 4);
    memcpy(vectors.data() + 16, world, 64);
    send(light, 3, vectors);
    EXPECT_EQ((std::vector<float>(cull.sphere, cull.sphere + 4)), (std::vector<float>{1, 0, 5, 2}));
    ASSERT_GE(light->getConstantBytes(), 16 * (reg + 4));
    EXPECT_EQ(0, memcmp(light->getConstants() + 16 * reg, world, 64));

    // A count past the record or a register past the block writes nothing beyond either.
    const uint32_t far = light->getConstantBytes() / 16, many = 1000;
    memcpy(vectors.data(), &far, 4);
    memcpy(vectors.data() + 4, &many, 4);
    send(light, 3, vectors);
    plugin.destroyObject(light);
    EXPECT_EQ(model->addRef() - 1, refs) << "the reference goes with the light";
    model->release();
}

// A projective light projects the first texture of its model's first material.
TEST_F(RnLightVolumeTest, AProjectiveLightTakesItsModelsFirstTexture)
{
    // The texture has to exist before the material that names id 50, and that material before mesh
    // group 21.
    addTexture(50);
    ASSERT_EQ(load(mtAsset(5, {{2, "s_diffuse", {}, 50}}), {}, 7), QE_OK);
    ASSERT_EQ(load(mhAsset(10, 11, {1, 0, 0, 2}, {{7, 0, 1, 0}}), {}, 21), QE_OK);
    const QeRnMaterialResource* textured = material(7);
    ASSERT_NE(textured, nullptr);
    ASSERT_GE(textured->textureCount, 1u);
    QeRnLightPlugin plugin(&pool, nullptr, 0, 0);
    struct Desc {
        uint32_t user, kind;
        uint64_t modelId;
        QeRnResource* model;
        uint64_t reserved;
    };
    const std::vector<uint8_t> setup(96, 0);
    const struct {
        uint32_t kind, command;
        uint64_t model;
        bool projects;
        uint8_t modelFlag;
    } cases[] = {
        {3, 8, 21, true, 0},     // the model flag stays as it was
        {3, 8, 20, false, 0},    // the model's material has no texture
        {1, 7, 21, false, 0x8},  // only projective lights take it
    };
    for (const auto& c : cases) {
        Desc desc = {0, c.kind, c.model, group(c.model), 0};
        auto* light = static_cast<QeRnLight*>(plugin.createObject(&desc));
        ASSERT_NE(light, nullptr);
        send(light, c.command, setup);
        const QeRnLightData& data = light->getData();
        EXPECT_EQ((data.flags & 0x10) != 0, c.projects) << c.kind << " " << c.model;
        EXPECT_EQ(data.flags & 0x8, c.modelFlag) << c.kind << " " << c.model;
        // The light shows the very object the material holds, or null where nothing is projected.
        EXPECT_EQ(data.projective.view, c.projects ? textured->textures[0].object : nullptr);
        if (c.projects) {
            EXPECT_EQ(data.projective.kind, textured->textures[0].kind);
        }
        plugin.destroyObject(light);
    }
}

} // namespace qetest
