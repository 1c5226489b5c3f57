// Kart material instance parameters (which mesh takes what from which material, posted into the
// model's registers), the racing-line battery's parameter bindings and its one spawn and attach,
// and the effect-model descriptions the kart module spawns.
#include "kart/component/KartEffectModels.h"

#include "KartEffectsTestSupport.h"
#include "base/core/hashing/QeMd5.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "kart/module/KartModule.h"
#include "renderer/scene/interfaces/QeRenderNewModel.h"
#include "renderer/scene/materials/QeRnMaterial.h"
#include "renderer/scene/models/QeRnMeshGroup.h"
#include "renderer/scene/models/QeRnModel.h"
#include "runtime/source/kart/driving/KartTestWorld.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace game;
using namespace qevo;

namespace {

// Every parameter a kart mesh or the battery may take, each two registers apart.
const char* const kMeshParameters[] = {
    "s_diffuseInstance", "s_specularInstance", "s_diffuseWetInstance", "s_specularWetInstance",
    "m_specAOInstance", "m_envRimInstance", "m_rimDownColourInstance", "m_rimUpColourInstance",
    "m_envScalesInstance", "g_batteryParameters", "g_chargedSectionColour", "g_chargingSectionColour",
    "g_lockAxis", "g_alphaOverride",
};
// Derived from the name list, so a new name also gets a register in the fake model. The 14 names
// take 28 registers, well inside a node's 100; past 50 names the nodes would overlap and writes()
// would decode them wrongly.
constexpr uint32_t kParameterCount = sizeof(kMeshParameters) / sizeof(kMeshParameters[0]);
constexpr uint32_t kNodeRegisters = 100;

// A one-LOD model whose nodes are named as given, each node's cell at register 100 x node.
struct FakeModel {
    // All nodes share one mesh group and so one parameter table. Their cells' register offsets
    // alone keep them apart: parameter p of node n lands at 100 x n + 2 x p.
    FakeModel(qetest::QeTestPool& pool, const std::vector<std::string>& names) : group(&pool), model(&pool)
    {
        group.parameters =
            static_cast<QeRnMeshGroupParameter*>(pool.allocate(sizeof(QeRnMeshGroupParameter) * kParameterCount, 4));
        for (uint32_t p = 0; p < kParameterCount; ++p) {
            group.parameters[p] = QeRnMeshGroupParameter{};
            strcpy(group.parameters[p].name, kMeshParameters[p]);
            group.parameters[p].registerOffset = uint16_t(2 * p);
        }
        group.parameterCount = kParameterCount;
        const uint32_t nodes = uint32_t(names.size());
        model.nodeCount = nodes;
        // Names lie in fixed 32-byte slots. The block is zeroed first and at most 31 characters
        // are copied, so each name stays terminated and a longer one is cut.
        model.nodeNames = static_cast<char*>(pool.allocate(32 * nodes, 4));
        memset(model.nodeNames, 0, 32 * nodes);
        model.lodCount = 1;
        model.lods = static_cast<QeRnModelLod*>(pool.allocate(sizeof(QeRnModelLod), 4));
        // The single LOD spans all the nodes, so each of them is reached when the model's meshes
        // are walked.
        model.lods[0] = QeRnModelLod{0, 0, 0, nodes};
        model.cells = static_cast<QeRnModelCell*>(pool.allocate(sizeof(QeRnModelCell) * nodes, 8));
        for (uint32_t n = 0; n < nodes; ++n) {
            strncpy(model.nodeNames + 32 * n, names[n].c_str(), 31);
            model.cells[n] = QeRnModelCell{};
            model.cells[n].group = &group;
            model.cells[n].node = n;
            model.cells[n].registerOffset = kNodeRegisters * n;
        }
    }
    QeRnMeshGroupResource group;
    QeRnModelResource model;
};

// A material whose textures and vectors carry markers: texture i's kind is base + i, vector i's
// x is base + i.
struct FakeMaterial {
    // The arrays have room for eight entries each, so pass no more than eight texture names and
    // eight vector names.
    FakeMaterial(qetest::QeTestPool& pool, uint32_t base, std::vector<const char*> textureNames,
                 std::vector<const char*> vectorNames)
        : material(&pool)
    {
        material.textureCount = uint32_t(textureNames.size());
        material.textures = static_cast<QeRnTextureBinding*>(pool.allocate(sizeof(QeRnTextureBinding) * 8, 8));
        material.textureNames = static_cast<QeRnMaterialName*>(pool.allocate(sizeof(QeRnMaterialName) * 8, 4));
        for (uint32_t t = 0; t < material.textureCount; ++t) {
            material.textures[t] = QeRnTextureBinding{base + t, nullptr};
            material.textureNames[t] = QeRnMaterialName{};
            strcpy(material.textureNames[t].name, textureNames[t]);
        }
        material.vectorCount = uint32_t(vectorNames.size());
        material.vectors = static_cast<float*>(pool.allocate(sizeof(float) * 4 * 8, 16));
        material.vectorNames = static_cast<QeRnMaterialName*>(pool.allocate(sizeof(QeRnMaterialName) * 8, 4));
        for (uint32_t v = 0; v < material.vectorCount; ++v) {
            // Vectors are four floats apart and the marker goes into x, the one component writes()
            // reads back. The bases are small whole numbers, so they survive the trip through
            // float exactly.
            material.vectors[4 * v] = float(base + v);
            material.vectorNames[v] = QeRnMaterialName{};
            strcpy(material.vectorNames[v].name, vectorNames[v]);
        }
    }
    QeRnMaterialResource material;
};

class MaterialManager : public qetest::QeRecordingProxyManager {
public:
    // An unregistered id gives null. The map holds plain pointers, so the materials must stay
    // alive for as long as lookups can happen.
    QeRnResource* findResource(uint64_t id) override
    {
        auto found = materials.find(id);
        return found != materials.end() ? found->second : nullptr;
    }
    std::map<uint64_t, QeRnResource*> materials;
};

constexpr uint64_t kBody = 0xB0D7;
constexpr uint64_t kWheel = 0x3EE1;
constexpr uint32_t kBodyBase = 1000;
// The bases lie 1000 apart, so a marker names both its source and its entry: 2001 is the wheel
// material's second texture or vector, 1001 the body's.
constexpr uint32_t kWheelBase = 2000;

// "node parameter <- marker" for every register write.
std::set<std::string> writes(const MaterialManager& manager)
{
    // A set drops order and repeats. A wrong or extra write still shows up as an unexpected
    // string, but the same write made twice does not.
    std::set<std::string> out;
    for (const auto& r : manager.records) {
        if (r.command != 3)
            continue;
        uint32_t byteOffset, marker;
        // The target offset is the last four bytes of the payload, behind the value, whatever the
        // value's size. It counts bytes, and a register is 16 bytes wide.
        memcpy(&byteOffset, r.payload.data() + r.payload.size() - 4, 4);
        const uint32_t reg = byteOffset / 16;
        // A vector write is 16 bytes of value plus the 4-byte offset, 20 in all, so a longer
        // payload must be a texture binding, whose first four bytes are the marker.
        const bool texture = r.payload.size() > 20;
        if (texture) {
            memcpy(&marker, r.payload.data(), 4);
        } else {
            float x;
            memcpy(&x, r.payload.data(), 4);
            marker = uint32_t(x);
        }
        // Undoes the fake model's layout. Byte offset 1728 is register 108: 108 / 100 is node 1
        // and 8 / 2 is parameter 4, m_specAOInstance.
        out.insert(std::to_string(reg / kNodeRegisters) + " " + kMeshParameters[(reg % kNodeRegisters) / 2] + " <- " +
                   std::to_string(marker));
    }
    return out;
}

class RecordingModelSpawner : public KartModelSpawner {
public:
    // Records the request and hands back a real object record, plus whatever model the test put in
    // nextModel. That may be null, and the spawn still reports success.
    QEerrno spawnModelObject(const KartModelDescription& desc, QeWorldObjectRecord** object,
                             QeModelComponent** model) override
    {
        descs.push_back(desc);
        templates.push_back(desc.templateName);
        // The count after the push is the first id byte, so the first object gets 1, the second 2,
        // and their ids differ.
        const uint8_t id[16] = {uint8_t(descs.size())};
        // Held by pointer so that growth of the vector does not move a record whose address a
        // caller already has.
        records.push_back(std::make_unique<QeWorldObjectRecord>(id, nullptr, nullptr));
        *object = records.back().get();
        *model = nextModel;
        return QE_OK;
    }
    // Counts the call and nothing more; the record stays allocated until the spawner itself goes.
    void despawnModelObject(QeWorldObjectRecord*) override { ++despawned; }

    QeModelComponent* nextModel = nullptr;
    std::vector<KartModelDescription> descs;
    std::vector<std::string> templates;
    std::vector<std::unique_ptr<QeWorldObjectRecord>> records;
    uint32_t despawned = 0;
};

class ModelServices : public karttest::TestServices {
public:
    // Swapping these services into the module sends its model spawns to the recorder.
    KartModelSpawner* getModelSpawner() override { return &spawner; }
    RecordingModelSpawner spawner;
};

} // namespace

TEST(KartMaterialParameters, AMeshTakesItsTexturesFromItsMaterialAndTheVectorsFromTheBody)
{
    struct Case {
        const char* mesh;
        uint32_t textures;
        KartMaterialSource textureSource;
    };
    // Wheel meshes take four textures and other meshes two, each followed by five vectors, which
    // makes 9 or 7 copies. "kart_wheels_b" shows that the wheel name may stand in the middle of
    // the mesh name.
    const Case cases[] = {
        {"tyre_fl", 4, eKartWheelMaterial},
        {"kart_wheels_b", 4, eKartWheelMaterial},
        {"chassis", 2, eKartBodyMaterial},
        {"", 2, eKartBodyMaterial},
    };
    for (const Case& c : cases) {
        KartMaterialCopy copies[kKartMaterialCopiesMax];
        // The returned count bounds the entries that may be read from the array, so a mismatch
        // ends the test before the loop.
        ASSERT_EQ(kartMaterialCopiesFor(c.mesh, copies), c.textures + 5) << c.mesh;
        for (uint32_t i = 0; i < c.textures + 5; ++i) {
            // Textures come first in the list and the vectors follow. With four textures, entries
            // 0 to 3 are textures and 4 to 8 vectors, and the vectors name the body material even
            // on a wheel mesh.
            const bool texture = i < c.textures;
            EXPECT_EQ(copies[i].texture, texture ? 1 : 0) << c.mesh << i;
            EXPECT_EQ(copies[i].material, texture ? c.textureSource : eKartBodyMaterial) << c.mesh << i;
            EXPECT_EQ(std::string(copies[i].instance), std::string(copies[i].source) + "Instance") << c.mesh << i;
        }
    }
}

TEST(KartMaterialParameters, TheModelsRegistersTakeTheMaterialsValues)
{
    qetest::QeTestPool pool;
    MaterialManager manager;
    const std::vector<const char*> textures = {"s_diffuse", "s_specular", "s_diffuseWet", "s_specularWet"};
    const std::vector<const char*> vectors = {"m_specAO", "m_envRim", "m_rimDownColour", "m_rimUpColour",
                                              "m_envScales"};
    FakeMaterial body(pool, kBodyBase, textures, vectors);
    // The wheel material has the same vector names as the body, so a vector taken from the wrong
    // one would be found and show as 2000 or above instead of going unnoticed.
    FakeMaterial wheel(pool, kWheelBase, textures, vectors);
    manager.materials[kBody] = &body.material;
    manager.materials[kWheel] = &wheel.material;
    FakeModel fake(pool, {"tyre_fl", "chassis"});
    QeRenderNewModel render(&fake.model, nullptr, -1, 0, 0);
    QeModelComponent model;
    model.renderModel = &render;
    // Drops whatever was recorded while the render model was built, leaving just the parameter
    // copy.
    manager.records.clear();
    Kart::setMaterialInstanceParameters(&model, kBody, kWheel);
    // Node 0, the tyre, has nine entries: four textures marked from 2000 and five vectors marked
    // from 1000. Node 1, the chassis, has seven, all from the body and without the two wet
    // textures, although the body material does offer them.
    const std::set<std::string> expect = {
        "0 s_diffuseInstance <- 2000", "0 s_specularInstance <- 2001", "0 s_diffuseWetInstance <- 2002",
        "0 s_specularWetInstance <- 2003", "0 m_specAOInstance <- 1000", "0 m_envRimInstance <- 1001",
        "0 m_rimDownColourInstance <- 1002", "0 m_rimUpColourInstance <- 1003", "0 m_envScalesInstance <- 1004",
        "1 s_diffuseInstance <- 1000", "1 s_specularInstance <- 1001", "1 m_specAOInstance <- 1000",
        "1 m_envRimInstance <- 1001", "1 m_rimDownColourInstance <- 1002", "1 m_rimUpColourInstance <- 1003",
        "1 m_envScalesInstance <- 1004",
    };
    EXPECT_EQ(writes(manager), expect);
    // The render model is a local of this test, so it is unhooked before the component is
    // destroyed.
    model.renderModel = nullptr;

    manager.records.clear();
    Kart::setMaterialInstanceParameters(nullptr, kBody, kWheel); // no model: nothing
    // A component whose render model is not there yet must be accepted quietly too. The records
    // were cleared just before, so an empty list covers both calls.
    QeModelComponent unloaded;
    Kart::setMaterialInstanceParameters(&unloaded, kBody, kWheel);
    EXPECT_TRUE(manager.records.empty());
}

// The kart's model is made after the kart in its object, so the copy waits for the activation:
// by then the "materialUri" and "WheelMaterialURI" the kart was set up with reach every mesh.
TEST(KartMaterialParameters, AnActivatedKartCopiesItsBodyAndWheelMaterialsIntoItsModel)
{
    qetest::QeTestPool pool;
    MaterialManager manager;
    const std::vector<const char*> textures = {"s_diffuse", "s_specular", "s_diffuseWet", "s_specularWet"};
    const std::vector<const char*> vectors = {"m_specAO", "m_envRim", "m_rimDownColour", "m_rimUpColour",
                                              "m_envScales"};
    FakeMaterial body(pool, kBodyBase, textures, vectors);
    FakeMaterial wheel(pool, kWheelBase, textures, vectors);
    manager.materials[kBody] = &body.material;
    manager.materials[kWheel] = &wheel.material;
    FakeModel fake(pool, {"wheels_f", "chassis"});
    QeRenderNewModel render(&fake.model, nullptr, -1, 0, 0);
    QeModelComponent model;
    qetest::QeTestPool objects;
    QeWorldObjectComponent root(nullptr);
    ASSERT_EQ(root.allocateChildren(objects, 2), QE_OK);
    {
        // The kart lives in an inner scope, so it is gone before the component it copies into and
        // before the root's child array is freed.
        karttest::KartRace race;
        race.karts.push_back(std::make_unique<Kart>(&race.services));
        Kart* kart = race.karts.back().get();
        // The kart stands before the model, the order that leaves it without a render model during
        // its own initialise.
        QeGameComponent* children[] = {kart, &model};
        for (uint32_t i = 0; i < 2; ++i) {
            root.children[i] = children[i];
            children[i]->parent = &root;
        }
        karttest::KartTemplate values(race.pool);
        char bodyId[32], wheelId[32];
        // Template values are set as text, so the ids are written out in hexadecimal and parsed
        // back into the asset ids under which the manager holds the two materials.
        snprintf(bodyId, sizeof(bodyId), "0x%llx", static_cast<unsigned long long>(kBody));
        snprintf(wheelId, sizeof(wheelId), "0x%llx", static_cast<unsigned long long>(kWheel));
        values.set("materialUri", qeValueTypeAssetGuid(), bodyId);
        values.set("WheelMaterialURI", qeValueTypeAssetGuid(), wheelId);
        ASSERT_EQ(values.initialise(*kart), QE_OK);
        model.renderModel = &render; // the model's own initialise, after the kart's
        // Cleared after initialise, so what follows can come from the activation alone.
        manager.records.clear();
        ASSERT_EQ(kart->onActivate(), QE_OK);
        // The same mapping as when the parameters are set directly, now with the ids taken from
        // the kart's own values: "wheels_f" draws its textures from the wheel material and
        // "chassis" from the body.
        const std::set<std::string> expect = {
            "0 s_diffuseInstance <- 2000", "0 s_specularInstance <- 2001", "0 s_diffuseWetInstance <- 2002",
            "0 s_specularWetInstance <- 2003", "0 m_specAOInstance <- 1000", "0 m_envRimInstance <- 1001",
            "0 m_rimDownColourInstance <- 1002", "0 m_rimUpColourInstance <- 1003", "0 m_envScalesInstance <- 1004",
            "1 s_diffuseInstance <- 1000", "1 s_specularInstance <- 1001", "1 m_specAOInstance <- 1000",
            "1 m_envRimInstance <- 1001", "1 m_rimDownColourInstance <- 1002", "1 m_rimUpColourInstance <- 1003",
            "1 m_envScalesInstance <- 1004",
        };
        EXPECT_EQ(writes(manager), expect);
        model.renderModel = nullptr;
    }
    root.freeChildren(objects);
}

TEST(KartEffectModels, TheBatteryBindsItsFirstFiveMeshesAndIsSpawnedAndHungOnce)
{
    karttest::KartRace race;
    ModelServices services;
    // Links both ways: the kart reaches the module through these services, and the module reaches
    // the recording spawner through them.
    services.module = &race.module;
    race.module.setServices(&services);
    qetest::QeTestPool pool;
    qetest::QeRecordingProxyManager manager;
    // Seven meshes, two more than the battery binds, so the limit is really met and not just
    // approached.
    FakeModel fake(pool, {"b0", "b1", "b2", "b3", "b4", "b5", "b6"});
    QeRenderNewModel render(&fake.model, nullptr, -1, 0, 0);
    QeModelComponent model;
    model.renderModel = &render;
    services.spawner.nextModel = &model;
    Kart kart(&services);
    kartfx::EffectRig rig;
    // Attach points are numbered by their place in this list, so battery_point is 2, the number in
    // the expected "attach 2", and rear_wheel_right is 1.
    kartfx::RecordingAttachmentHelper helper({"rear_wheel_left", "rear_wheel_right", "battery_point"});
    // The effects take the attachment helper here, so this must come before attach(), which hangs
    // the battery through it.
    ASSERT_EQ(kart.vfx.initialise(kart, &rig.table, &helper), QE_OK);

    RaceLineBatteryVisuals visuals;
    visuals.attach(kart);
    // The second call must see that the battery is already there; the lists checked next would
    // otherwise hold two spawns or two attachments.
    visuals.attach(kart);
    EXPECT_EQ(services.spawner.templates, (std::vector<std::string>{"RaceLineBattery"})) << "spawned once";
    EXPECT_EQ(helper.calls, (std::vector<std::string>{"attach 2"})) << "hung at battery_point once";
    EXPECT_EQ(visuals.attached, 1);
    for (uint32_t mesh = 0; mesh < RaceLineBatteryVisuals::kMaxMeshes; ++mesh)
        for (uint32_t p = 0; p < RaceLineBatteryVisuals::kParameters; ++p) {
            EXPECT_TRUE(visuals.bindings[mesh][p].isValid()) << mesh << " " << p;
            // The battery's own names start at index 9 of kMeshParameters, and registers go in
            // twos. For mesh 2 and p 1 that is 200 + 2 x 10 = 220.
            EXPECT_EQ(visuals.bindings[mesh][p].offsets[0], int16_t(kNodeRegisters * mesh + 2 * (9 + p)));
        }
    EXPECT_STREQ(visuals.charge[0].name, "K_RL_Short");
    EXPECT_EQ(visuals.charge[1].attachPoint, 1) << "rear_wheel_right";
    EXPECT_STREQ(visuals.charge[5].name, "K_RL_Long");
    // One release matches the one spawn, so the object is despawned once even though attach() ran
    // twice.
    visuals.release();
    EXPECT_EQ(services.spawner.despawned, 1u);
    model.renderModel = nullptr;
    // The local services are destroyed before the race, which was declared first, so the module is
    // given back its own services rather than a pointer to dead ones.
    race.module.setServices(&race.services);
}

TEST(KartEffectModels, TheModuleDescribesItsEffectModels)
{
    karttest::KartRace race;
    ModelServices services;
    race.module.setServices(&services);
    QeWorldObjectRecord* object = nullptr;
    QeModelComponent* model = nullptr;
    ASSERT_EQ(race.module.spawnBubbleModel(1, &object), QE_OK);
    ASSERT_EQ(race.module.spawnSlipstreamModel(&object, &model), QE_OK);
    // Index 3 is refused before the spawner is asked, which is why two descriptions are recorded
    // and not three. The output is also cleared: it still held the slipstream object from the call
    // before.
    EXPECT_EQ(race.module.spawnBubbleModel(3, &object), QE_EINVAL);
    EXPECT_EQ(object, nullptr);
    ASSERT_EQ(services.spawner.descs.size(), 2u);
    EXPECT_STREQ(services.spawner.descs[0].templateName, "AnimatedRModel");
    // The description carries the hash of the path, not its text, so the expected value is hashed
    // in the same way. Any change in the spelling of the path gives a different id.
    EXPECT_EQ(services.spawner.descs[0].modelUri,
              hashStringMd5("iaid://ixo_package/models/powerups/max/powerup_bubble_ricochet_lrg.mdl"));
    EXPECT_EQ(services.spawner.descs[0].animationUri,
              hashStringMd5("iaid://ixo_package/models/powerups/max/powerup_bubble_ricochet_lrg_a.idf"));
    EXPECT_EQ(services.spawner.descs[0].loopCount, 1u);
    EXPECT_STREQ(services.spawner.descs[1].templateName, "RenderModel");
    EXPECT_EQ(services.spawner.descs[1].modelUri, hashStringMd5("iaid://ixo_package/models/vfx/vfx_slipstream.mdl"));
    race.module.setServices(&race.services);
    // A module that was never given services has nowhere to spawn, and the call must return an
    // error instead of following a null pointer.
    KartModule bare;
    EXPECT_EQ(bare.spawnRaceLineBattery(&object, &model), QE_EFAULT) << "no spawner";
}
