// The model component's render side: the loaded model's nodes as its parts, group texts, the loaded global-illumination data and the
// object's entry in it, the pending list and its flush, render masks, and per-node shader
// parameters across LODs.
#include "engine/systems/world/rendering/QeModelComponent.h"

#include "QeRenderComponentTestSupport.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/hashing/QeMd5.h"
#include "engine/source/renderer/scene/resources/QeRnTestAssets.h"
#include "engine/source/renderer/scene/interfaces/QeRenderTestSupport.h"
#include "engine/systems/world/components/QeIPoseContainer.h"
#include "renderer/scene/interfaces/QeRenderNewModel.h"
#include "renderer/scene/models/QeRnMeshGroup.h"
#include "renderer/scene/models/QeRnModel.h"
#include "renderer/scene/pipeline/QeRnPassTable.h"
#include "renderer/scene/plugins/QeRnNewModelPlugin.h"
#include "renderer/scene/resources/QeRnMaterialResources.h"
#include "renderer/scene/resources/QeRnGIResource.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

using namespace qevo;
using qetest::QeTestPool;
using qetest::QeComponentProps;
using qetest::QeRecordingProxyManager;

namespace {

// Resources found by id, as the renderer's resource manager would give them.
class ResourceManager : public QeRecordingProxyManager {
public:
    // An unknown id gives null, which a component takes as "not loaded". Tests that leave the map
    // empty therefore get a component without a loaded model.
    QeRnResource* findResource(uint64_t id) override
    {
        auto it = resources.find(id);
        return it != resources.end() ? it->second : nullptr;
    }
    // Answers to one name only, compared by content and guarded against null. What it returns may
    // be of any resource type, so the caller has to check the type itself.
    QeRnResource* findSharedResource(const char* name) override
    {
        return name != nullptr && strcmp(name, "GI_Data") == 0 ? gi : nullptr;
    }
    // The map does not own its resources; a test keeps them alive for as long as the component may
    // use them.
    std::map<uint64_t, QeRnResource*> resources;
    QeRnResource* gi = nullptr; // the loaded "GI_Data"
};

// A component made through its own factory, as the pending list needs. Tests that point
// renderModel at a local object must set it back to null before they end: that object is declared
// after the fixture, so it is gone by the time the destructor destroys the component.
struct ModelFixture {
    QeTestPool pool;
    ResourceManager manager;
    QeModelComponentFactory factory;
    QeModelComponent* model = nullptr;

    // The pending list is opened before the first component is created, and the destructor goes
    // the other way: the component is destroyed first, since it may still be listed, and then the
    // list is closed.
    ModelFixture()
    {
        factory.pool = &pool;
        EXPECT_EQ(factory.openPending(pool), QE_OK);
        model = static_cast<QeModelComponent*>(factory.create());
    }
    ~ModelFixture()
    {
        factory.destroy(model);
        factory.closePending();
    }
    // The masks posted with command 4, in order, each read from the first four payload bytes.
    // Other commands are passed over, so a test need not clear the records first.
    std::vector<uint32_t> maskPosts() const
    {
        std::vector<uint32_t> out;
        for (const auto& r : manager.records)
            if (r.command == 4) {
                uint32_t mask;
                memcpy(&mask, r.payload.data(), 4);
                out.push_back(mask);
            }
        return out;
    }
};

// A model resource of `lods` LODs whose node 0 has the parameter "g_tint" at register 2 + lod in
// every LOD but the second.
struct FakeModel {
    QeTestPool& pool;
    QeRnMeshGroupResource group;
    QeRnModelResource model;
    // Both offsets add up to the register: the parameter's own 2 plus the cell's, which equals the
    // LOD. LOD 0 gives 2, LOD 2 gives 4. All cells share the one group, so only the cell's offset
    // tells the LODs apart.
    explicit FakeModel(QeTestPool& pool, uint32_t lods) : pool(pool), group(&pool), model(&pool)
    {
        group.parameters = static_cast<QeRnMeshGroupParameter*>(pool.allocate(sizeof(QeRnMeshGroupParameter), 4));
        *group.parameters = QeRnMeshGroupParameter{};
        strcpy(group.parameters->name, "g_tint");
        group.parameters->registerOffset = 2;
        group.parameterCount = 1;
        model.lodCount = lods;
        model.lods = static_cast<QeRnModelLod*>(pool.allocate(sizeof(QeRnModelLod) * lods, 4));
        model.cells = static_cast<QeRnModelCell*>(pool.allocate(sizeof(QeRnModelCell) * lods, 8));
        for (uint32_t i = 0; i < lods; ++i) {
            // The last field is 0 for LOD 1, so that LOD has no cell for the node and a lookup
            // finds nothing there, although cell 1 itself is filled in.
            model.lods[i] = QeRnModelLod{0, 0, i, i == 1 ? 0u : 1u};
            model.cells[i] = QeRnModelCell{};
            model.cells[i].group = &group;
            model.cells[i].node = 0;
            model.cells[i].registerOffset = i;
        }
    }
};

} // namespace

// A leading "g" with a number gives the number plus one, so 0 is left for a text without one.
// "g2_wheels" gives 3 and "wheels" with the separator dropped; "g0x10-trees" reads the number as
// hexadecimal, 16, and gives 17; "g5" gives 6 and an empty name.
TEST(QeModelComponent, TheGroupTextGivesTheGroupIndexAndName)
{
    struct Case {
        const char* text;
        int32_t index;
        const char* name;
    };
    const Case cases[] = {{"g2_wheels", 3, "wheels"}, {"body", 0, "body"}, {"g0x10-trees", 17, "trees"}, {"g5", 6, ""}};
    for (const Case& c : cases) {
        ModelFixture f;
        QeComponentProps props(f.pool);
        // Nothing is loaded under id 77, and initialise must still succeed and post the creation.
        props.setU64("uri", 77).set("group", qeValueTypeDString(), c.text);
        qetest::qeNameComponent(*f.model);
        qetest::QeTableResolver resolver;
        ASSERT_EQ(f.model->initialise(props.context, resolver), QE_OK) << c.text;
        ASSERT_FALSE(f.manager.records.empty());
        QeRnNewModelCreate create;
        memcpy(&create, f.manager.records.front().payload.data(), sizeof(create));
        EXPECT_EQ(create.groupLevel, c.index) << c.text;
        EXPECT_STREQ(create.groupName, c.name) << c.text;
        // 7 is the three lowest bits: a new component is queued with all of its flags set, yet
        // takes a single place in the pending list.
        EXPECT_EQ(f.model->getPendingFlags(), 7u) << c.text;
        EXPECT_EQ(f.factory.getPendingCount(), 1u) << c.text;
    }
}

// A model made while global-illumination data is loaded takes it (its cells read the probes
// around it) and its own entry: the instance's name first, else its template's; without data,
// neither. Data of another kind under the name counts as none.
TEST(QeModelComponent, AModelTakesTheLoadedGlobalIlluminationAndItsEntry)
{
    QeTestPool pool;
    // The template's entry comes first on purpose of the lookup order: for crate_07 both names
    // match, and a search that took the first entry matching either would return entry 0 instead
    // of entry 1.
    const QeRnGIEntry entries[2] = {{"Crate", nullptr}, {"crate_07", nullptr}};
    QeRnGIResource gi(&pool);
    gi.entries = entries;
    gi.entryCount = 2;
    // A model resource offered under the global-illumination name. The component must check the
    // type and take neither the data nor an entry.
    QeRnModelResource other(&pool);
    struct Case {
        QeRnResource* loaded;
        const char* instance; // null: none
        const char* templateName;
        bool giTaken;
        const QeRnGIEntry* entry;
    };
    // crate_08 has no entry of its own and falls back to "Crate". For the barrel neither name
    // matches, so the data is taken but the entry stays null: the two results are independent.
    const Case cases[] = {
        {&gi, "crate_07", "Crate", true, &entries[1]}, {&gi, "crate_08", "Crate", true, &entries[0]},
        {&gi, nullptr, "Crate", true, &entries[0]},    {&gi, "barrel", "Barrel", true, nullptr},
        {nullptr, "crate_07", "Crate", false, nullptr}, {&other, "crate_07", "Crate", false, nullptr},
    };
    for (const Case& c : cases) {
        ModelFixture f;
        f.manager.gi = c.loaded;
        QeComponentProps props(f.pool);
        props.setU64("uri", 77);
        strcpy(props.tpl.name, c.templateName);
        props.context.instanceName = c.instance;
        qetest::qeNameComponent(*f.model);
        qetest::QeTableResolver resolver;
        // A std::string must not be built from a null pointer, hence the "-" for a case without an
        // instance name.
        const std::string label = std::string(c.instance != nullptr ? c.instance : "-") + "/" + c.templateName;
        ASSERT_EQ(f.model->initialise(props.context, resolver), QE_OK) << label;
        ASSERT_FALSE(f.manager.records.empty());
        QeRnNewModelCreate create;
        memcpy(&create, f.manager.records.front().payload.data(), sizeof(create));
        EXPECT_EQ(create.gi, c.giTaken ? &gi : nullptr) << label;
        EXPECT_EQ(create.giEntry, c.entry) << label;
    }
}

// The change is noted in the component and queued at once, without a render model to post to. The
// second call finds it already listed and adds nothing, and only the mask flag is set.
TEST(QeModelComponent, HidingTwiceQueuesOnceAndTheMaskStaysHidden)
{
    ModelFixture f;
    f.model->setVisible(false);
    f.model->setVisible(false);
    EXPECT_EQ(f.factory.getPendingCount(), 1u);
    EXPECT_EQ(f.model->getRenderMask(), 0u);
    EXPECT_EQ(f.model->getPendingFlags(), uint32_t(QE_MODEL_PENDING_MASK));
}

// Activation changes only mark the mask as pending; the flush posts the value that holds by then.
// On followed by off therefore gives a single 0, and the next activation, flushed on its own, adds
// the mask of all players.
TEST(QeModelComponent, TwoActivationChangesInOneFramePostTheMaskOnce)
{
    ModelFixture f;
    f.model->renderModel = new QeRenderNewModel(nullptr, nullptr, -1, 0, 0);
    f.model->onActivate();
    f.model->onDeactivate();
    f.factory.flush();
    EXPECT_EQ(f.maskPosts(), std::vector<uint32_t>{0u});
    EXPECT_EQ(f.factory.getPendingCount(), 0u);
    f.model->onActivate();
    f.factory.flush();
    EXPECT_EQ(f.maskPosts(), (std::vector<uint32_t>{0u, qeRnGetAllPlayersMask()}));
    // Deleted through its real type, then cleared so the fixture's destructor does not meet a
    // dangling pointer.
    delete static_cast<QeRenderNewModel*>(f.model->renderModel);
    f.model->renderModel = nullptr;
}

// Two moves before one flush take one place in the list and lead to one post, command 2.
TEST(QeModelComponent, AMovedModelPostsItsPoseAtTheFlush)
{
    ModelFixture f;
    QeRenderNewModel render(nullptr, nullptr, -1, 0, 0);
    f.model->renderModel = &render;
    auto* listener = static_cast<QeITransformListener*>(f.model->queryInterface(&QeITransformListener::typeInfo));
    ASSERT_NE(listener, nullptr);
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    listener->onTransformChanged(m);
    listener->onTransformChanged(m);
    EXPECT_EQ(f.factory.getPendingCount(), 1u);
    // Removes anything posted while the render model was set up, so only the flush's own command
    // is compared.
    f.manager.records.clear();
    f.factory.flush();
    EXPECT_EQ(f.manager.commands(), std::vector<uint32_t>{2u});
    f.model->renderModel = nullptr;
}

// Pose changes and moves set different flags, but both are answered by the same command 2. With
// both flags set the flush must still post it once, and it must leave no flag behind, or the next
// frame would post again.
TEST(QeModelComponent, PoseAndTransformChangesInOneFramePostOnePose)
{
    struct Case {
        const char* what;
        uint32_t poseChanges;
        uint32_t moves;
        uint32_t pending;
    };
    const Case cases[] = {
        {"the pose twice", 2, 0, QE_MODEL_PENDING_MODEL},
        {"a move", 0, 1, QE_MODEL_PENDING_TRANSFORM},
        {"both", 1, 1, QE_MODEL_PENDING_MODEL | QE_MODEL_PENDING_TRANSFORM},
    };
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModelFixture f;
        QeRenderNewModel render(nullptr, nullptr, -1, 0, 0);
        f.model->renderModel = &render;
        auto* poses = static_cast<QeIPoseContainer*>(f.model->queryInterface(&QeIPoseContainer::typeInfo));
        auto* moves = static_cast<QeITransformListener*>(f.model->queryInterface(&QeITransformListener::typeInfo));
        ASSERT_NE(poses, nullptr);
        ASSERT_NE(moves, nullptr);
        EXPECT_EQ(poses->getPose(), nullptr); // a model without a skeleton holds no pose
        for (uint32_t i = 0; i < c.poseChanges; ++i)
            poses->onPoseChanged();
        for (uint32_t i = 0; i < c.moves; ++i)
            moves->onTransformChanged(m);
        EXPECT_EQ(f.model->getPendingFlags(), c.pending);
        EXPECT_EQ(f.factory.getPendingCount(), 1u);
        f.manager.records.clear();
        f.factory.flush();
        EXPECT_EQ(f.manager.commands(), std::vector<uint32_t>{2u});
        EXPECT_EQ(f.model->getPendingFlags(), 0u);
        f.model->renderModel = nullptr;
    }
}

// The list refers to components directly, so destroying one has to take it out. The remaining
// component has never been initialised, and the flush must cope with that as well.
TEST(QeModelComponent, ADestroyedComponentLeavesThePendingList)
{
    ModelFixture f;
    QeModelComponent* other = static_cast<QeModelComponent*>(f.factory.create());
    other->setVisible(true);
    f.model->setVisible(true);
    EXPECT_EQ(f.factory.getPendingCount(), 2u);
    EXPECT_EQ(f.factory.destroy(other), QE_OK);
    EXPECT_EQ(f.factory.getPendingCount(), 1u);
    f.factory.flush(); // would touch the destroyed component if it were still listed
}

// The reference holds ten offsets, so with twelve LODs the last two, which would be 12 and 13, are
// dropped instead of written past the array. With three LODs entries 3 to 9 stay -1, as does entry
// 1, where the node has no cell.
TEST(QeModelComponent, FindNodeFillsAtMostTenLodsAndLeavesTheRestAbsent)
{
    struct Case {
        uint32_t lods;
        const char* name;
        std::vector<int16_t> offsets;
        uint8_t found;
    };
    const Case cases[] = {
        {12, "g_tint", {2, -1, 4, 5, 6, 7, 8, 9, 10, 11}, 1},
        {3, "g_tint", {2, -1, 4, -1, -1, -1, -1, -1, -1, -1}, 1},
        {3, "g_unknown", {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1}, 0},
    };
    for (const Case& c : cases) {
        ModelFixture f;
        FakeModel fake(f.pool, c.lods);
        QeRenderNewModel render(&fake.model, nullptr, -1, 0, 0);
        f.model->renderModel = &render;
        QeModelNodeRef ref;
        f.model->findNode(ref, 0, c.name);
        EXPECT_EQ(std::vector<int16_t>(ref.offsets, ref.offsets + 10), c.offsets) << c.lods << c.name;
        EXPECT_EQ(ref.found, c.found) << c.name;
        // The reference records its render model even when the name is unknown; found tells
        // whether the lookup succeeded.
        EXPECT_EQ(ref.model, &render);
        f.model->renderModel = nullptr;
    }
}

// Each LOD with an offset gets its own post, in LOD order. The unset offset of LOD 1 is skipped,
// and so is LOD 3, because the model has only three LODs, leaving two records.
TEST(QeModelComponent, SetNodeMatricesSkipsAbsentOffsets)
{
    ModelFixture f;
    FakeModel fake(f.pool, 3);
    QeRenderNewModel render(&fake.model, nullptr, -1, 0, 0);
    f.model->renderModel = &render;
    QeModelNodeRef ref;
    ref.offsets[0] = 5;
    ref.offsets[2] = 7;
    ref.offsets[3] = 9; // past the model's LODs
    const QeVector4 v[2] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    f.manager.records.clear();
    f.model->setNodeMatrices(ref, v, 2);
    ASSERT_EQ(f.manager.records.size(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        const auto& r = f.manager.records[i];
        EXPECT_EQ(r.command, 3u);
        // Two vectors of 16 bytes are followed by a four-byte offset. Registers are 16 bytes wide,
        // so register 5 becomes byte 80 and register 7 byte 112.
        ASSERT_EQ(r.payload.size(), 36u);
        uint32_t byteOffset;
        memcpy(&byteOffset, r.payload.data() + 32, 4);
        EXPECT_EQ(byteOffset, i == 0 ? 80u : 112u);
    }
    f.model->renderModel = nullptr;
}

// These calls post at once, with no flush in between. setMeshVisible and queueCommand share
// command 5, and the LOD window travels as two bytes. The material switch reports success even
// though this render model has no model resource behind it.
TEST(QeModelComponent, RenderOperationsPostTheirCommands)
{
    ModelFixture f;
    QeRenderNewModel render(nullptr, nullptr, -1, 0, 0);
    f.model->renderModel = &render;
    f.manager.records.clear();
    f.model->setMeshVisible(4, false);
    f.model->queueCommand(2, 9);
    f.model->setLodWindow(1, 3);
    EXPECT_EQ(f.model->setMaterialSwitch("ghost", "ghost"), QE_OK);
    EXPECT_EQ(f.manager.commands(), (std::vector<uint32_t>{5, 5, 11, 9}));
    EXPECT_EQ(f.manager.records[2].payload, (std::vector<uint8_t>{1, 3}));
    f.model->renderModel = nullptr;
}

namespace {

// The renderer's resource factories over the null device, which load built model assets.
class LoadedModel : public qetest::RnResourceTest {
protected:
    // passes is declared before resources, so it is already constructed when its address is handed
    // to the factories. Swapping the two members would change that.
    LoadedModel() : resources(manager, QeRnMaterialEnvironment{&pool, &pool, &passes, nullptr, nullptr, nullptr, nullptr})
    {
        EXPECT_EQ(resources.getCreateError(), QE_OK);
    }
    // Runs before the members are destroyed, so the loaded resources are released while the
    // factories that made them still exist.
    ~LoadedModel() override { manager.releaseAll(); }

    // The model asset qe_assetc built from data/render/<name>.model, loaded under its id.
    QeRnModelResource* loadBuilt(const char* name, uint64_t* id)
    {
        *id = qeMd5Hash64((std::string("iaid://ixo_package/render/") + name + ".md").c_str());
        // The id is hashed from the asset's name ending in .md, while the bytes come from the
        // .md.hdr file. A missing or empty file, a failed load or a resource that is not a model
        // gives null; *id is set in every case.
        qetest::AssetBytes header;
        header.bytes = qetest::readBytes(qetest::binaryDir() + "/data/render/" + name + ".md.hdr");
        if (header.bytes.empty() || load(header, {}, *id) != QE_OK)
            return nullptr;
        QeRnResource* found = manager.findResource(*id);
        return found != nullptr && found->getTypeInfo()->isA(&QeRnModelResource::typeInfo)
                   ? static_cast<QeRnModelResource*>(found)
                   : nullptr;
    }

    QeRnPassTable passes;
    QeRnMaterialResources resources;
};

} // namespace

// The project's kart-like model (nodes body and four wheels) loaded as the renderer loads it: the
// component made on it finds each node by name as the part of the node's index, so part lookups
// serve the node operations; a name the model lacks stays absent, and a component without a
// loaded model keeps the parts game code gave it.
TEST_F(LoadedModel, TheLoadedModelsNodesAreTheComponentsParts)
{
    uint64_t id = 0;
    QeRnModelResource* kart = loadBuilt("kart", &id);
    ASSERT_NE(kart, nullptr);
    ASSERT_EQ(kart->nodeCount, 5u);
    {
        ModelFixture f;
        // The kart was loaded through the test class's own manager. The component asks the
        // fixture's manager, so the resource has to be entered there under the same id.
        f.manager.resources[id] = kart;
        f.model->addPart("stale"); // dropped: the model's nodes are the parts
        QeComponentProps props(f.pool);
        props.setU64("uri", id);
        qetest::qeNameComponent(*f.model);
        qetest::QeTableResolver resolver;
        ASSERT_EQ(f.model->initialise(props.context, resolver), QE_OK);
        EXPECT_EQ(f.model->partCount, 5u);
        const char* const nodes[] = {"body", "wheel_fl", "wheel_fr", "wheel_rl", "wheel_rr"};
        for (int32_t i = 0; i < 5; ++i)
            EXPECT_EQ(f.model->findPart(nodes[i]), i) << nodes[i];
        EXPECT_EQ(f.model->findPart("stale"), -1);
        // "wheel" is the beginning of four node names, so this shows that only a whole name
        // matches.
        EXPECT_EQ(f.model->findPart("wheel"), -1);
        f.manager.records.clear();
        // wheel_rl is the fourth node, so findPart gives 3, and that same number must arrive in
        // the first four payload bytes of command 5.
        f.model->setMeshVisible(uint32_t(f.model->findPart("wheel_rl")), false);
        ASSERT_EQ(f.manager.commands(), std::vector<uint32_t>{5u});
        uint32_t node = 0;
        memcpy(&node, f.manager.records[0].payload.data(), 4);
        EXPECT_EQ(node, 3u) << "the part's index is the node's";
    }
    {
        ModelFixture f; // the uri names nothing loaded
        f.model->addPart("pickup_float");
        QeComponentProps props(f.pool);
        // One past the kart's id, which this fixture's empty map does not know either. Initialise
        // succeeds, and with no nodes to replace it the part added before keeps index 0.
        props.setU64("uri", id + 1);
        qetest::qeNameComponent(*f.model);
        qetest::QeTableResolver resolver;
        ASSERT_EQ(f.model->initialise(props.context, resolver), QE_OK);
        EXPECT_EQ(f.model->findPart("pickup_float"), 0);
    }
}
