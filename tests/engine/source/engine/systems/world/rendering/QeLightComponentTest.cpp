// The light components: missing values, render lights that cannot be made, the light model of a
// hierarchical asset, set-up blocks from the object's matrix and the projector's first activation.
#include "engine/systems/world/rendering/QeLightComponent.h"

#include "QeRenderComponentTestSupport.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/maths/QeVector.h"
#include "engine/source/engine/systems/world/builder/QeWorldTestSupport.h"
#include "engine/source/renderer/scene/interfaces/QeRenderTestSupport.h"
#include "engine/systems/services/QeSpotLightComponent.h"
#include "engine/systems/world/rendering/QeHierarchicalModelAsset.h"
#include "renderer/scene/interfaces/QeRenderLight.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

using namespace qevo;
using qetest::QeComponentProps;
using qetest::QeRecordingProxyManager;
using qetest::QeTestPool;

namespace {

// Declaration order matters here: props is built from pool, so pool has to come first, and it is
// also destroyed last. Tests declare their light after the fixture, so the light goes away while
// the factories still have this pool.
struct LightFixture {
    QeTestPool pool;
    QeRecordingProxyManager manager;
    QeComponentProps props{pool};
    qetest::QeTableResolver resolver;
    QeComponentFactory* factories[4] = {&g_keyDirLightComponentFactory, &g_pointLightComponentFactory,
                                        &g_projLightComponentFactory, &g_spotLightComponentFactory};

    // The four factories are globals that outlive a test. Each fixture lends them its own pool,
    // and the destructor sets the pointers back to null so none is left pointing at a destroyed
    // pool. Two fixtures alive at once would overwrite each other's pool.
    LightFixture()
    {
        for (QeComponentFactory* f : factories)
            f->pool = &pool;
    }
    ~LightFixture()
    {
        for (QeComponentFactory* f : factories)
            f->pool = nullptr;
    }
    // Gives every value a light may ask for, whatever its kind, except the names in skip. Floats
    // are all 100, which makes scaling visible: a value posted as 1 was divided by 100, one posted
    // as 100 was passed on as it is. The colour text is decimal for 0xFF0000FF.
    void setAll(const std::vector<std::string>& skip = {})
    {
        // Compares by content, since s is a std::string. A misspelt name in skip matches nothing,
        // and the value would then still be set.
        auto wanted = [&](const char* name) {
            for (const std::string& s : skip)
                if (s == name)
                    return false;
            return true;
        };
        const char* const floats[] = {"intensity", "specular_intensity", "attenuation_const", "attenuation_linear",
                                      "attenuation_quadratic", "cone_ratio"};
        const char* const colours[] = {"colour", "ambient"};
        const char* const switches[] = {"enable_lighting", "enable_shadowing", "enable_moving"};
        for (const char* n : floats)
            if (wanted(n))
                props.setFloat(n, 100.0f);
        for (const char* n : colours)
            if (wanted(n))
                props.set(n, qeValueTypeUInt32(), "4278190335");
        for (const char* n : switches)
            if (wanted(n))
                props.set(n, qeValueTypeBool(), "true");
        if (wanted("light_mesh_guid"))
            props.setU64("light_mesh_guid", 0);
    }
    // Names the component before initialising it and hands back the error code unchecked, so the
    // failure tests can compare it.
    QEerrno initialise(QeLightComponent& light)
    {
        qetest::qeNameComponent(light);
        return light.initialise(props.context, resolver);
    }
    // Runs through all records without stopping, so the latest one with this command wins; null if
    // there is none. The pointer leads into manager.records and is no longer valid once they are
    // cleared.
    const QeRecordingProxyManager::Record* last(uint32_t command) const
    {
        const QeRecordingProxyManager::Record* found = nullptr;
        for (const auto& r : manager.records)
            if (r.command == command)
                found = &r;
        return found;
    }
};

// Moves the light the way its object would, through the listener interface. The light must offer
// QeITransformListener. The matrix is passed as the address of its first float, so its rows have
// to lie one after another.
void moveTo(QeLightComponent& light, const QeMatrix4& m)
{
    static_cast<QeITransformListener*>(light.queryInterface(&QeITransformListener::typeInfo))
        ->onTransformChanged(&m.row[0].x);
}

// Identity with the diagonal replaced, so the length of each row is that axis's scale: scaled(1,
// 2, 1) has a Y row of length 2. The tests below read radius, range and cone angle from these
// lengths.
QeMatrix4 scaled(float sx, float sy, float sz)
{
    QeMatrix4 m;
    qeMatrixIdentity(&m);
    m.row[0].x = sx;
    m.row[1].y = sy;
    m.row[2].z = sz;
    return m;
}

} // namespace

// Each case sets everything but one value, so the error can only come from that one. The empty
// record list shows that the values are checked before anything is posted to the renderer, and no
// half-made render light stays behind.
TEST(QeLightComponent, AMissingValueGives87AndNoRenderLight)
{
    struct Case {
        const char* kind;
        const char* missing;
        std::function<QeLightComponent*()> make;
    };
    // The projector is absent because it requires no value; its own test initialises it with none.
    const Case cases[] = {
        {"key", "ambient", [] { return new QeKeyDirLightComponent; }},
        {"key", "enable_shadowing", [] { return new QeKeyDirLightComponent; }},
        {"point", "attenuation_quadratic", [] { return new QePointLightComponent; }},
        {"point", "light_mesh_guid", [] { return new QePointLightComponent; }},
        {"spot", "cone_ratio", [] { return new QeSpotLightComponent; }},
        {"spot", "colour", [] { return new QeSpotLightComponent; }},
    };
    for (const Case& c : cases) {
        LightFixture f;
        f.setAll({c.missing});
        std::unique_ptr<QeLightComponent> light(c.make());
        EXPECT_EQ(f.initialise(*light), QE_ENOATTR) << c.kind << " " << c.missing;
        EXPECT_EQ(light->getRenderLight(), nullptr) << c.kind;
        EXPECT_TRUE(f.manager.records.empty()) << c.kind;
    }
}

TEST(QeLightComponent, ARenderLightThatCannotBeMadeGives5)
{
    const std::function<QeLightComponent*()> makers[] = {[] { return new QeKeyDirLightComponent; },
                                                         [] { return new QePointLightComponent; },
                                                         [] { return new QeProjLightComponent; },
                                                         [] { return new QeSpotLightComponent; }};
    for (const auto& make : makers) {
        LightFixture f;
        f.setAll();
        std::unique_ptr<QeLightComponent> light(make());
        // The light already exists at this point, so only allocations made during initialise are
        // refused. The limit is lifted again before the light and the fixture are torn down.
        f.pool.failAfter(0);
        EXPECT_EQ(f.initialise(*light), QE_EIO) << light->getTypeInfo()->getShortName();
        f.pool.failAfter(-1);
    }
}

// The light is given the id of a hierarchical asset (900), not of a mesh. It has to resolve the
// asset and send the renderer the id of the last of its three pieces, 503, rather than 900 or the
// first piece's 501.
TEST(QeLightComponent, APointLightTakesTheLastPieceOfAHierarchicalMesh)
{
    LightFixture f;
    qetest::QeHierPackage package;
    package.pieces = {{"a", 501, 1, 2}, {"b", 502, 0, 0}, {"c", 503, 0, 0}};
    QeHierarchicalModelAsset asset(f.pool);
    const std::vector<uint8_t> bytes = package.bytes();
    ASSERT_EQ(asset.read(bytes.data(), uint32_t(bytes.size())), QE_OK);
    f.resolver.assets[900] = &asset;
    f.setAll({"light_mesh_guid"});
    f.props.setU64("light_mesh_guid", 900);
    QePointLightComponent light;
    ASSERT_EQ(f.initialise(light), QE_OK);
    // The creation payload is raw bytes: the kind sits at byte 4 and the 64-bit mesh id at byte 8.
    // Copying them out avoids reading through a pointer that may not be aligned.
    const auto* create = f.last(QE_RN_COMMAND_CREATE);
    ASSERT_NE(create, nullptr);
    uint32_t kind;
    uint64_t mesh;
    memcpy(&kind, create->payload.data() + 4, 4);
    memcpy(&mesh, create->payload.data() + 8, 8);
    EXPECT_EQ(kind, uint32_t(QE_RN_LIGHT_POINT));
    EXPECT_EQ(mesh, 503u);
}

TEST(QeLightComponent, APointLightScaledAlongYHasThatRadius)
{
    LightFixture f;
    f.setAll();
    QePointLightComponent light;
    ASSERT_EQ(f.initialise(light), QE_OK);
    // The Y row is (0, 2, 0). Its length gives the radius 2, and the negated row divided by that
    // length gives the direction (0, -1, 0).
    moveTo(light, scaled(1, 2, 1));
    // Command 7 carries a point light's set-up block: 80 bytes, or 20 floats, so float 17 starts
    // at byte 68. The other kinds use other numbers: 4 for the key light, 8 for the projector and
    // 6 for the spot light.
    const auto* block = f.last(7);
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(block->payload.size(), 80u);
    EXPECT_EQ(block->floatAt(17), 2.0f);         // radius
    EXPECT_FLOAT_EQ(block->floatAt(13), 1.0f);   // attenuation 100 posted as 1
    EXPECT_EQ(block->floatAt(5), -1.0f);         // direction: the object's -Y, normalised
    EXPECT_EQ(f.manager.records.back().command, 3u); // then the matrix
}

TEST(QeLightComponent, TheKeyLightPostsItsBlockAndMatrixOnEveryMove)
{
    LightFixture f;
    f.setAll();
    QeKeyDirLightComponent light;
    ASSERT_EQ(f.initialise(light), QE_OK);
    // Drops what initialise posted, so the list compared below holds only what this one move
    // caused: the block first, then the matrix.
    f.manager.records.clear();
    moveTo(light, scaled(0, 0, 0)); // a zero axis stays a zero direction
    EXPECT_EQ(f.manager.commands(), (std::vector<uint32_t>{4, 3}));
    const auto& block = f.manager.records[0];
    ASSERT_EQ(block.payload.size(), 48u);
    EXPECT_EQ(block.floatAt(1), 0.0f);
    // Unlike the attenuations of a point light, this 100 arrives undivided. Byte 32, checked next,
    // is the first byte after eight floats and holds a switch as a single byte.
    EXPECT_EQ(block.floatAt(6), 100.0f);
    EXPECT_EQ(block.payload[32], 1);
}

TEST(QeLightComponent, AProjectorIsHiddenUntilItsFirstActivationPlacesIt)
{
    LightFixture f;
    QeProjLightComponent light; // no values at all: none is required
    ASSERT_EQ(f.initialise(light), QE_OK);
    f.manager.records.clear();
    // The first activation posts the set-up block (8) and the matrix (3) although the object has
    // not moved. Later changes post only command 2, whose first byte is 1 when the light is
    // switched on.
    light.onActivate();
    EXPECT_EQ(f.manager.commands(), (std::vector<uint32_t>{8, 3}));
    f.manager.records.clear();
    light.onDeactivate();
    light.onActivate();
    EXPECT_EQ(f.manager.commands(), (std::vector<uint32_t>{2, 2}));
    EXPECT_EQ(f.manager.records[1].payload[0], 1);
}

// The outer angle is the arctangent of the X scale over the Y scale, and the range is the Y scale.
// Scaling by (2, 1, 1) gives atan(2), about 1.107, with range 1; (1, 3, 1) gives atan(1/3), about
// 0.322, with range 3.
TEST(QeSpotLightComponent, TheConeAndRangeFollowTheObjectsScale)
{
    struct Case {
        QeMatrix4 m;
        float outer, range;
    };
    const float pi = 3.14159265f;
    const Case cases[] = {{scaled(1, 1, 1), pi / 4, 1.0f}, {scaled(2, 1, 1), std::atan(2.0f), 1.0f},
                          {scaled(1, 3, 1), std::atan(1.0f / 3.0f), 3.0f}};
    for (const Case& c : cases) {
        float outer = 0, range = 0;
        QeSpotLightComponent::coneOf(c.m, &outer, &range);
        EXPECT_NEAR(outer, c.outer, 1e-5f);
        EXPECT_NEAR(range, c.range, 1e-5f);
    }
}

TEST(QeSpotLightComponent, TheSetUpBlockCarriesScaledAttenuationsAndTheCone)
{
    LightFixture f;
    // cone_ratio is left out of the common values because it multiplies the outer angle. With 0.5
    // and no scaling the outer angle is pi/4 and the inner one pi/8, as floats 16 and 17 show.
    f.setAll({"cone_ratio"});
    f.props.setFloat("cone_ratio", 0.5f);
    QeSpotLightComponent light;
    ASSERT_EQ(f.initialise(light), QE_OK);
    moveTo(light, scaled(1, 1, 1));
    const auto* block = f.last(6);
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(block->payload.size(), 96u);
    EXPECT_FLOAT_EQ(block->floatAt(13), 1.0f); // attenuations of 100 reach the renderer as 1
    EXPECT_FLOAT_EQ(block->floatAt(15), 1.0f);
    EXPECT_NEAR(block->floatAt(16), 3.14159265f / 4, 1e-5f);
    EXPECT_NEAR(block->floatAt(17), 3.14159265f / 8, 1e-5f);
    EXPECT_FLOAT_EQ(block->floatAt(19), 1.0f); // range
    // The floats checked above end at byte 79, so byte 81 lies in the part of the block that holds
    // switches as single bytes.
    EXPECT_EQ(block->payload[81], 1);
}

// No fixture is needed: the lights are never initialised, so exposing them must work without
// values or a render light. Each registers one callback under its group name, and the property
// counts differ by kind, so a property added to a light means changing its count here.
TEST(QeLightComponent, LiveEditGroupsListTheirValues)
{
    struct Case {
        std::function<QeLightComponent*()> make;
        const char* group;
        size_t count;
    };
    const Case cases[] = {{[] { return new QeKeyDirLightComponent; }, "light", 4},
                          {[] { return new QePointLightComponent; }, "pointlight", 7},
                          {[] { return new QeProjLightComponent; }, "projlight", 2},
                          {[] { return new QeSpotLightComponent; }, "spotlight", 9}};
    for (const Case& c : cases) {
        std::unique_ptr<QeLightComponent> light(c.make());
        qetest::QeTestLiveEditLink link;
        QeLiveEditPath path{{0, 0}};
        EXPECT_EQ(light->exposeToLiveEdit(link, path, 0), QE_OK);
        ASSERT_EQ(link.callbacks.size(), 1u);
        EXPECT_EQ(link.callbacks[0].name, c.group);
        EXPECT_EQ(link.properties.size(), c.count) << c.group;
        for (const auto& p : link.properties)
            EXPECT_EQ(p.group, "update-thread");
    }
}
