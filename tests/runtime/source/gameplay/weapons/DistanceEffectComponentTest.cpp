// The distance effect feeds its tuning record into whichever of its three model nodes the model's
// node sets hold: the two curve nodes only as a pair, the parameter node on its own.
#include "gameplay/weapons/DistanceEffectComponent.h"

#include "base/core/values/QeValueList.h"
#include "base/core/values/QeValueType.h"
#include "engine/source/renderer/scene/interfaces/QeRenderTestSupport.h"
#include "engine/systems/world/builder/QeGameObjectAssetResolver.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/builder/QeGameObjectTemplate.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/rendering/QeModelComponent.h"
#include "game_values/GameValueCollection.h"
#include "gameplay/weapons/WeaponPool.h"
#include "gameplay/weapons/WeaponPowerupComponent.h"
#include "kart/ribbons/DistanceTrailPlugin.h"
#include "renderer/scene/interfaces/QeRenderNewModel.h"
#include "renderer/scene/models/QeRnMeshGroup.h"
#include "renderer/scene/models/QeRnModel.h"
#include "runtime/source/databases/DatabaseTestValues.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace distfx {

using namespace game;
using namespace qevo;

// Node n's parameter p starts at register 100n + 4p. With fewer than 25 parameters to a node these
// never collide, so a register number is enough to tell which parameter was written.
constexpr uint32_t kNodeRegisters = 100;
constexpr uint32_t kParameterRegisters = 4;

// The record "near" comes first and holds other values, so a lookup that ignored the name and took
// the first record would show in the writes.
const char* const kTuning = "collection weapon_distance_vfx distance_effect\n"
                            "  record near\n"
                            "    dist_graph graph 9,9,9,9,9,9,9,9\n"
                            "    distfactors floatlist 0,1\n"
                            "    scalefactors floatlist 0,0\n"
                            "  end\n"
                            "  record rocket\n"
                            "    dist_graph graph 10,11,12,13,14,15,16,17\n"
                            "    distfactors floatlist 2,10\n"
                            "    scalefactors floatlist 1,0.5\n"
                            "  end\n"
                            "end\n";

// A one-LOD model whose node n holds the named parameters, node n's registers from 100 x n, each
// parameter four registers after the one before.
struct FakeModel {
    // Builds by hand the resource tables that a loaded model would have. Each node gets one cell
    // with a mesh group of its own, and the single LOD spans all the cells.
    FakeModel(qetest::QeTestPool& pool, const std::vector<std::vector<std::string>>& nodes) : model(&pool)
    {
        const uint32_t count = uint32_t(nodes.size());
        model.nodeCount = count;
        // Reserves 32 zeroed bytes for each node's name. The extra byte here, and in the cell and
        // parameter blocks below, keeps the size above zero for a model without nodes or a node
        // without parameters.
        model.nodeNames = static_cast<char*>(pool.allocate(32 * count + 1, 4));
        memset(model.nodeNames, 0, 32 * count + 1);
        model.lodCount = 1;
        model.lods = static_cast<QeRnModelLod*>(pool.allocate(sizeof(QeRnModelLod), 4));
        model.lods[0] = QeRnModelLod{0, 0, 0, count};
        model.cells = static_cast<QeRnModelCell*>(pool.allocate(sizeof(QeRnModelCell) * count + 1, 8));
        for (uint32_t n = 0; n < count; ++n) {
            // The cells keep pointers to these groups. A deque does not move its elements when it
            // grows at the end, where a vector would leave the earlier cells pointing at freed
            // memory.
            groups.emplace_back(&pool);
            QeRnMeshGroupResource& group = groups.back();
            const uint32_t parameters = uint32_t(nodes[n].size());
            group.parameters =
                static_cast<QeRnMeshGroupParameter*>(pool.allocate(sizeof(QeRnMeshGroupParameter) * parameters + 1, 4));
            for (uint32_t p = 0; p < parameters; ++p) {
                group.parameters[p] = QeRnMeshGroupParameter{};
                strcpy(group.parameters[p].name, nodes[n][p].c_str());
                group.parameters[p].registerOffset = uint16_t(kParameterRegisters * p);
                // Files the parameter under its absolute register, node base plus offset within
                // the group, so that writes() can turn a recorded address back into a name.
                names[kNodeRegisters * n + kParameterRegisters * p] = nodes[n][p];
            }
            group.parameterCount = parameters;
            model.cells[n] = QeRnModelCell{};
            model.cells[n].group = &group;
            model.cells[n].node = n;
            model.cells[n].registerOffset = kNodeRegisters * n;
        }
    }
    std::deque<QeRnMeshGroupResource> groups;
    QeRnModelResource model;
    std::map<uint32_t, std::string> names; // register -> parameter
};

// "parameter: x y z w | ..." for each register write, by parameter name.
std::map<std::string, std::string> writes(const qetest::QeRecordingProxyManager& manager, const FakeModel& fake)
{
    std::map<std::string, std::string> out;
    for (const auto& r : manager.records) {
        // Records with other commands are skipped, so what the manager logs besides register
        // writes does not disturb the comparison.
        if (r.command != 3)
            continue;
        uint32_t byteOffset;
        // The payload is the floats followed by a four-byte byte offset. A register is four
        // floats, or 16 bytes: parameter 2 of node 1 sits at register 108, byte offset 1728, and
        // 1728 / 16 gives 108 again.
        memcpy(&byteOffset, r.payload.data() + r.payload.size() - 4, 4);
        const auto name = fake.names.find(byteOffset / 16);
        std::string text;
        const uint32_t floats = uint32_t(r.payload.size() - 4) / 4;
        for (uint32_t i = 0; i < floats; ++i) {
            char number[32];
            snprintf(number, sizeof(number), "%g", double(r.floatAt(i)));
            // Numbers within a register are parted by a space and registers by a bar, so the text
            // also shows how many registers a write covered.
            text += (i == 0 ? "" : (i % 4 == 0 ? " | " : " ")) + std::string(number);
        }
        // A write to a register no parameter starts at is kept under its number instead of being
        // dropped, so a stray write fails the comparison. Two writes to one register leave the
        // later text.
        out[name != fake.names.end() ? name->second : "register " + std::to_string(byteOffset / 16)] = text;
    }
    return out;
}

// One weapon object: the distance effect built from "GDEEntry", a model (when given) and the
// weapon component that drives the effect.
struct Weapon {
    Weapon(qetest::QeTestPool& pool, FakeModel* fake, const char* entry) : defaults(QeValueList::create(pool))
    {
        tpl.defaults = defaults;
        QeIValueTree* child = nullptr;
        // The child is filed as "c", the same name the effect gets below; that shared name ties
        // the entry to this component. With a null entry the child exists but names no record.
        EXPECT_EQ(defaults->createChild(0, 0, &child), QE_OK);
        EXPECT_EQ(defaults->addChild("c", child), QE_OK);
        if (entry != nullptr) {
            EXPECT_EQ(child->setFromText("GDEEntry", qeValueTypeDString(), entry), QE_OK);
        }
        object.count = 0;
        // The effect and the weapon component are always linked, and the model only when one is
        // given. The count follows, so no empty slot lies between the children.
        children[object.count++] = &effect;
        if (fake != nullptr)
            children[object.count++] = &model;
        children[object.count++] = &launcher;
        object.children = children;
        effect.parent = &object;
        model.parent = &object;
        launcher.parent = &object;
        if (fake != nullptr) {
            render = std::make_unique<QeRenderNewModel>(&fake->model, nullptr, -1, 0, 0);
            model.renderModel = render.get();
        }
        effect.name.set("c");
        context.objectTemplate = &tpl;
        context.instanceName = "weapon";
    }
    ~Weapon()
    {
        // The unique_ptr owns the render model and the components are members of this struct.
        // Clearing these links first means neither the model component nor the object is destroyed
        // while pointing at something it does not own.
        model.renderModel = nullptr;
        object.children = nullptr;
        object.count = 0;
        defaults->destroy();
    }
    QEerrno initialise() { return effect.initialise(context, resolver); }

    QeValueList* defaults;
    QeGameObjectAssetResolver resolver{nullptr};
    QeGameObjectTemplate tpl{};
    QeGameObjectBuildContext context;
    std::unique_ptr<QeRenderNewModel> render;
    QeModelComponent model;
    DistanceEffectComponent effect;
    WeaponPowerupComponent launcher;
    QeWorldObjectComponent object{nullptr};
    QeGameComponent* children[3] = {};
};

// These are the "rocket" values as the registers should hold them. Each of the eight graph values
// fills all four components of one register, the first four values in one parameter and the last
// four in the other.
const std::string kPoints1 = "10 10 10 10 | 11 11 11 11 | 12 12 12 12 | 13 13 13 13";
const std::string kPoints2 = "14 14 14 14 | 15 15 15 15 | 16 16 16 16 | 17 17 17 17";
// The scale factors 1 and 0.5 come first, then the first distance factor, 2. The last number is 8,
// which is 10 - 2 and not the second factor itself.
const std::string kParameters = "1 0.5 2 8";

} // namespace distfx

using namespace distfx;

TEST(DistanceEffect, WritesTheCurvePairAndTheParametersToTheNodesItsModelHolds)
{
    dbtest::ContentValues values;
    values.load({kTuning});
    using Nodes = std::vector<std::vector<std::string>>;
    using Writes = std::map<std::string, std::string>;
    struct Case {
        const char* what;
        Nodes nodes;
        Writes expect;
    };
    // The second case lists the nodes in another order behind an unrelated one, which puts the
    // parameters at register 100 and the curves at 300 and 200, so lookup by position would fail.
    // In the case with one curve node, that node must stay unwritten although it was found.
    const Case cases[] = {
        {"all three on one node set",
         {{"m_curvePoints1", "m_curvePoints2", "m_curveParameters"}},
         {{"m_curvePoints1", kPoints1}, {"m_curvePoints2", kPoints2}, {"m_curveParameters", kParameters}}},
        {"each on its own node set",
         {{"g_tint"}, {"m_curveParameters"}, {"m_curvePoints2"}, {"m_curvePoints1"}},
         {{"m_curvePoints1", kPoints1}, {"m_curvePoints2", kPoints2}, {"m_curveParameters", kParameters}}},
        {"no parameter node",
         {{"m_curvePoints1", "m_curvePoints2"}},
         {{"m_curvePoints1", kPoints1}, {"m_curvePoints2", kPoints2}}},
        {"no curve node", {{"m_curveParameters"}}, {{"m_curveParameters", kParameters}}},
        {"one curve node of the two",
         {{"m_curvePoints2"}, {"m_curveParameters"}},
         {{"m_curveParameters", kParameters}}},
        {"none of them", {{"g_tint"}}, {}},
        {"no node set", {}, {}},
    };
    for (const Case& c : cases) {
        qetest::QeTestPool pool;
        qetest::QeRecordingProxyManager manager;
        FakeModel fake(pool, c.nodes);
        Weapon weapon(pool, &fake, "rocket");
        ASSERT_EQ(weapon.initialise(), QE_OK) << c.what;
        // Drops whatever building and initialising recorded, so that only the writes of this one
        // update are compared.
        manager.records.clear();
        weapon.effect.update();
        EXPECT_EQ(writes(manager, fake), c.expect) << c.what;
    }
}

TEST(DistanceEffect, AnObjectWithoutAModelOrARecordInitialisesAndWritesNothingOrZeros)
{
    dbtest::ContentValues values;
    values.load({kTuning});
    qetest::QeTestPool pool;
    qetest::QeRecordingProxyManager manager;
    {
        Weapon bare(pool, nullptr, "rocket");
        EXPECT_EQ(bare.initialise(), QE_OK);
        manager.records.clear();
        bare.effect.update();
        // Checks the whole record list rather than the register writes alone: without a model this
        // update must send no command of any kind.
        EXPECT_TRUE(manager.records.empty());
    }
    // A name no record has: the nodes are still fed, with the values a miss reads as.
    FakeModel fake(pool, {{"m_curveParameters"}});
    // A null entry leaves GDEEntry unset while the model does hold a parameter node, so the zeros
    // expected below are really written and are not just an absence of writes.
    Weapon unnamed(pool, &fake, nullptr);
    EXPECT_EQ(unnamed.initialise(), QE_OK);
    manager.records.clear();
    unnamed.effect.update();
    EXPECT_EQ(writes(manager, fake), (std::map<std::string, std::string>{{"m_curveParameters", "0 0 0 0"}}));
}

TEST(DistanceEffect, TheProjectsTuningHoldsTheRecordsWithAllThreeValues)
{
    dbtest::ContentValues values;
    // Loads the project's own values instead of kTuning. Only the presence of the fields is
    // checked, so the tuning can be changed freely without breaking this test.
    values.loadProject();
    // "bottle_rocket" is the one the bottle rocket's template names.
    for (const char* name : {"default", "bottle_rocket"}) {
        bool found = false;
        const GameValueCollection record =
            GameValueCollection("weapon_distance_vfx", "distance_effect").findRecord(name, &found);
        // findRecord returns a collection even on a miss, so the flag is what tells a real record
        // from an empty one. It is checked before the fields, whose failures would otherwise hide
        // the cause.
        ASSERT_TRUE(found) << name;
        for (const char* field : {"dist_graph", "distfactors", "scalefactors"})
            EXPECT_NE(record.findValue(field), nullptr) << name << " " << field;
    }
}

// The weapon finds the effect when its object activates and its pool's frame step feeds it while
// the weapon is active; a finished weapon, or one whose object has no effect, writes nothing.
TEST(DistanceEffect, TheWeaponsPoolFeedsItsEffectEveryFrameWhileTheWeaponIsActive)
{
    dbtest::ContentValues values;
    values.load({kTuning});
    qetest::QeTestPool pool;
    qetest::QeRecordingProxyManager manager;
    FakeModel fake(pool, {{"m_curvePoints1", "m_curvePoints2", "m_curveParameters"}});
    Weapon weapon(pool, &fake, "rocket");
    ASSERT_EQ(weapon.initialise(), QE_OK);
    ASSERT_EQ(weapon.launcher.onActivate(), QE_OK);
    EXPECT_EQ(weapon.launcher.getDistanceEffect(), &weapon.effect);
    Weapon plain(pool, nullptr, nullptr);
    // Relinks the object so that the weapon component is its only child. This has to come before
    // onActivate, since that is when the weapon looks for its effect.
    plain.object.count = 0; // a weapon object holding the weapon component only
    plain.children[plain.object.count++] = &plain.launcher;
    ASSERT_EQ(plain.launcher.onActivate(), QE_OK);
    EXPECT_EQ(plain.launcher.getDistanceEffect(), nullptr);

    WeaponPool weapons(pool);
    // The free list hands out the last weapon filed first. Filing the plain one second makes the
    // first takeFree() in the table return it, and the next one return the weapon with the effect.
    ASSERT_EQ(weapons.addFree(weapon.launcher), QE_OK);
    ASSERT_EQ(weapons.addFree(plain.launcher), QE_OK); // taken first: the last free goes first
    const std::map<std::string, std::string> fed = {
        {"m_curvePoints1", kPoints1}, {"m_curvePoints2", kPoints2}, {"m_curveParameters", kParameters}};
    const std::map<std::string, std::string> none;
    struct Frame {
        const char* what;
        // A plain function pointer takes only lambdas without captures, so the weapon and the pool
        // are passed in as arguments.
        void (*before)(Weapon& weapon, WeaponPool& weapons);
        const std::map<std::string, std::string>& expect;
        float age;
    };
    // The rows build on each other, with one 0.25 s step each, so the age reads 0.25 and then 0.5
    // after the launch. The step after the kill resets it to 0 and puts the weapon back on the
    // free list, which is why takeFree() finds it again for the relaunch. The plain weapon stays
    // active throughout and adds no writes.
    const Frame frames[] = {
        {"filed but not launched", [](Weapon&, WeaponPool&) {}, none, 0.0f},
        {"a weapon without an effect launched", [](Weapon&, WeaponPool& w) { w.takeFree()->start(); }, none, 0.0f},
        {"launched", [](Weapon&, WeaponPool& w) { w.takeFree()->start(); }, fed, 0.25f},
        {"the next frame writes again", [](Weapon&, WeaponPool&) {}, fed, 0.5f},
        {"killed", [](Weapon& armed, WeaponPool&) { armed.launcher.kill(); }, none, 0.0f},
        {"relaunched", [](Weapon&, WeaponPool& w) { w.takeFree()->start(); }, fed, 0.25f},
    };
    for (const Frame& frame : frames) {
        frame.before(weapon, weapons);
        manager.records.clear();
        weapons.updateAll(0.25f);
        EXPECT_EQ(writes(manager, fake), frame.expect) << frame.what;
        EXPECT_FLOAT_EQ(weapon.launcher.age, frame.age) << frame.what;
    }
    // Ends both weapons and collects them without another frame step, so the pool is done with
    // them before the component is deactivated.
    weapon.launcher.kill();
    plain.launcher.kill();
    weapons.collectFinished();
    ASSERT_EQ(weapon.launcher.onDeactivate(), QE_OK);
    EXPECT_EQ(weapon.launcher.getDistanceEffect(), nullptr) << "the object's components may go next";
}

// While its weapon is active the effect posts its object's matrix and its nodes' values to a
// trail of its own, made at its first update and ended with the weapon.
TEST(DistanceEffect, TheEffectFeedsATrailOfItsOwnUntilTheWeaponEnds)
{
    dbtest::ContentValues values;
    values.load({kTuning});
    qetest::QeTestPool pool;
    qetest::QeRecordingProxyManager manager;
    // The factory is shared by the whole program, so its pool is saved here and put back at the
    // end to leave later tests unaffected.
    QeIAllocPool* const factoryPool = distanceEffectComponentFactory().pool;
    distanceEffectComponentFactory().pool = &pool; // as the weapon system's list gives it
    // Taken before the weapon exists, so the final comparison covers everything the weapon and its
    // trail take from the pool.
    const int liveBefore = pool.getLiveCount();
    {
        Weapon weapon(pool, nullptr, "rocket");
        // The matrix is stored row by row, so elements 12 to 14 are the translation: x = 3, y = 4,
        // z = 5, read back below from row 3 of the posted frame.
        const float placed[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 4, 5, 1};
        memcpy(weapon.object.worldMatrix, placed, sizeof(placed));
        ASSERT_EQ(weapon.initialise(), QE_OK);
        ASSERT_EQ(weapon.launcher.onActivate(), QE_OK);
        EXPECT_EQ(weapon.effect.getTrail(), nullptr);
        manager.records.clear();
        // Two updates should give one create command and two frames: the first update makes the
        // trail and the second reuses it.
        weapon.effect.update();
        weapon.effect.update();
        DistanceTrailEffect* trail = weapon.effect.getTrail();
        ASSERT_NE(trail, nullptr);
        ASSERT_EQ(manager.commands(), (std::vector<uint32_t>{QE_RN_COMMAND_CREATE, DISTANCE_TRAIL_COMMAND_FRAME,
                                                              DISTANCE_TRAIL_COMMAND_FRAME}));
        EXPECT_EQ(manager.records[0].proxy->kind, &DistanceTrailEffect::typeInfo);
        // The size is checked before the copy, so the bytes below are known to be exactly one
        // frame.
        ASSERT_EQ(manager.records[1].payload.size(), sizeof(DistanceTrailFrame));
        DistanceTrailFrame frame;
        memcpy(&frame, manager.records[1].payload.data(), sizeof(frame));
        EXPECT_FLOAT_EQ(frame.world.row[3].x, 3.0f);
        EXPECT_FLOAT_EQ(frame.world.row[3].y, 4.0f);
        EXPECT_FLOAT_EQ(frame.world.row[3].z, 5.0f);
        // Index 7 is the last of the eight graph values. This weapon has no model, so the frame's
        // values come from the tuning record and do not depend on any node being found.
        EXPECT_FLOAT_EQ(frame.nodes.curvePoints[7].x, 17.0f);
        EXPECT_FLOAT_EQ(frame.nodes.curveParameters.x, 1.0f);
        EXPECT_FLOAT_EQ(frame.nodes.curveParameters.y, 0.5f);
        EXPECT_FLOAT_EQ(frame.nodes.curveParameters.z, 2.0f);
        EXPECT_FLOAT_EQ(frame.nodes.curveParameters.w, 8.0f);
        manager.records.clear();
        // Deactivating the weapon component is enough to end the trail: the effect lets go of it
        // and a single destroy command is sent.
        ASSERT_EQ(weapon.launcher.onDeactivate(), QE_OK);
        EXPECT_EQ(weapon.effect.getTrail(), nullptr);
        EXPECT_EQ(manager.commands(), (std::vector<uint32_t>{QE_RN_COMMAND_DESTROY}));
        // The next activation starts a new trail rather than joining the old one's points.
        ASSERT_EQ(weapon.launcher.onActivate(), QE_OK);
        manager.records.clear();
        // Reactivation needs no second initialise. This trail is left running on purpose, so that
        // the end of the block destroys a weapon whose trail is still alive.
        weapon.effect.update();
        EXPECT_NE(weapon.effect.getTrail(), nullptr);
        EXPECT_EQ(manager.commands().front(), uint32_t(QE_RN_COMMAND_CREATE));
    }
    // Compared while the factory still has the test's pool, after the weapon's destructor has run.
    // A trail that outlived its component would leave the count above liveBefore.
    EXPECT_EQ(pool.getLiveCount(), liveBefore) << "the component's destruction ends its trail";
    distanceEffectComponentFactory().pool = factoryPool;
}
