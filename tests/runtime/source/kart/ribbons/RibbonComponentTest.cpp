// The ribbon component's commands, the kart's racing-line ribbons on its effect mask, and the
// console's kart ribbons ("kartribatt", "kartribdet"). Render commands are recorded.
#include "kart/ribbons/RibbonComponent.h"

#include "base/core/QeErrno.h"
#include "base/core/values/QeValueType.h"
#include "engine/source/engine/systems/world/rendering/QeRenderComponentTestSupport.h"
#include "engine/source/renderer/scene/interfaces/QeRenderTestSupport.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "kart/component/Kart.h"
#include "kart/component/KartEffectModels.h"
#include "kart/module/KartModule.h"
#include "kart/ribbons/KartRibbonCommands.h"
#include "kart/ribbons/RibbonEffect.h"
#include "tasks/console/QeDebugConsole.h"
#include "runtime/source/kart/component/KartEffectsTestSupport.h"
#include "runtime/source/kart/driving/KartTestWorld.h"
#include "runtime/source/kart/driving/KartTuningSet.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace game;

namespace {

// Checks ribbons at three levels by reading back the render commands they record. The first tests
// drive a RibbonComponent directly. The later ones go through a kart: its services hand out a
// spawner that builds real components, the kart's effects spawn one per racing-line set, and the
// mask or the console starts, stops and removes them. The component factory's pool is a global, so
// each fixture sets it before a component is made and clears it at the end. Commands accumulate
// for a whole test, so several checks compare against a count taken earlier.
constexpr float kDt = 1.0f / 60.0f;

enum RibbonCommand : uint32_t { eCreate = 0, eDestroy = 1 };

// Counts over everything recorded so far and never resets, so a caller that wants only new
// commands subtracts an earlier count.
uint32_t countOf(const qetest::QeRecordingProxyManager& manager, uint32_t command)
{
    const std::vector<uint32_t> c = manager.commands();
    return uint32_t(std::count(c.begin(), c.end(), command));
}

// Spawns ribbon objects whose root is a ribbon component initialised with the description's
// template name, as the game's world-object control does.
class RibbonSpawner : public KartModelSpawner {
public:
    explicit RibbonSpawner(qevo::QeIAllocPool& pool) : pool(pool) {}
    // The object is a record whose root is the new component. There is no model to return, so the
    // caller gets null for it, and the spawner keeps ownership of all it builds.
    qevo::QEerrno spawnModelObject(const KartModelDescription& desc, qevo::QeWorldObjectRecord** object,
                                   qevo::QeModelComponent** model) override
    {
        *model = nullptr;
        templates.push_back(desc.templateName);
        auto props = std::make_unique<qetest::QeComponentProps>(pool);
        // Without a ribbon name the property stays unset, and the component still initialises but
        // has no effect.
        if (desc.ribbonName != nullptr)
            props->set("effectName", qevo::qeValueTypeDString(), desc.ribbonName);
        auto component = std::make_unique<RibbonComponent>();
        qetest::qeNameComponent(*component);
        qetest::QeTableResolver resolver;
        EXPECT_EQ(component->initialise(props->context, resolver), qevo::QE_OK);
        // Only the first byte differs: the first object gets 1, the second 2, and so on, which
        // keeps ids distinct for up to 255 objects.
        const uint8_t id[16] = {uint8_t(records.size() + 1)};
        // The record takes the raw pointer before the component is moved into its list; moving a
        // unique_ptr leaves the object at the same address, so the root stays valid.
        records.push_back(std::make_unique<qevo::QeWorldObjectRecord>(id, nullptr, component.get()));
        components.push_back(std::move(component));
        propsKept.push_back(std::move(props));
        *object = records.back().get();
        return qevo::QE_OK;
    }
    // Finds the object by address, and an unknown one changes nothing. The emptied slot stays in
    // place because records and components are matched by index. A second despawn of the same
    // object would be counted again, so the total also shows up repeats.
    void despawnModelObject(qevo::QeWorldObjectRecord* object) override
    {
        for (size_t i = 0; i < records.size(); ++i) {
            if (records[i].get() == object) {
                // Cleared before the component goes, so the record never points at a destroyed
                // root.
                records[i]->root = nullptr;
                components[i].reset(); // the component's end destroys its effect
                ++despawned;
            }
        }
    }

    qevo::QeIAllocPool& pool;
    std::vector<std::string> templates;
    // Declared before the components, so it is destroyed after them and their properties outlive
    // them.
    std::vector<std::unique_ptr<qetest::QeComponentProps>> propsKept;
    std::vector<std::unique_ptr<RibbonComponent>> components;
    std::vector<std::unique_ptr<qevo::QeWorldObjectRecord>> records;
    uint32_t despawned = 0;
};

class RibbonServices : public karttest::TestServices {
public:
    explicit RibbonServices(qevo::QeIAllocPool& pool) : spawner(pool) {}
    KartModelSpawner* getModelSpawner() override { return &spawner; }
    RibbonSpawner spawner;
};

// The constructor body runs once the pool exists and the destructor body before the pool is gone,
// so the global factory never holds a dead pool.
class RibbonComponentTest : public ::testing::Test {
protected:
    RibbonComponentTest() { g_ribbonComponentFactory.pool = &pool; }
    ~RibbonComponentTest() override { g_ribbonComponentFactory.pool = nullptr; }

    qetest::QeTestPool pool;
    qetest::QeRecordingProxyManager manager;
};

} // namespace

TEST_F(RibbonComponentTest, TheEffectNamedByItsObjectFollowsTheObjectAndEndsWithIt)
{
    {
        qetest::QeComponentProps props(pool);
        props.set("effectName", qevo::qeValueTypeDString(), "boost_trail");
        RibbonComponent ribbon;
        qetest::qeNameComponent(ribbon);
        qetest::QeTableResolver resolver;
        ASSERT_EQ(ribbon.initialise(props.context, resolver), qevo::QE_OK);
        ASSERT_NE(ribbon.getEffect(), nullptr);
        ASSERT_EQ(manager.records.size(), 1u);
        EXPECT_EQ(manager.records[0].command, uint32_t(eCreate));
        EXPECT_STREQ(ribbonCreateName(manager.records[0].payload.data()), "boost_trail");

        auto* listener = static_cast<qevo::QeITransformListener*>(ribbon.queryInterface(&qevo::QeITransformListener::typeInfo));
        ASSERT_NE(listener, nullptr);
        qevo::QeMatrix4 world;
        qevo::qeMatrixIdentity(&world);
        // Row 3 holds the translation, so in the recorded payload it starts at float 3 * 4 = 12: x
        // 4 at 12, y 5 at 13 and z 6 at 14.
        world.row[3] = qevo::QeVector4{4, 5, 6, 1};
        listener->onTransformChanged(reinterpret_cast<const float*>(&world));
        ribbon.start();
        ribbon.stop();
        const std::vector<uint32_t> expect = {eCreate, RIBBON_COMMAND_WORLD_MATRIX, RIBBON_COMMAND_START,
                                              RIBBON_COMMAND_STOP};
        EXPECT_EQ(manager.commands(), expect);
        EXPECT_FLOAT_EQ(manager.records[1].floatAt(12), 4.0f) << "the matrix's translation row";
        EXPECT_FLOAT_EQ(manager.records[1].floatAt(14), 6.0f);
    }
    EXPECT_EQ(manager.records.back().command, uint32_t(eDestroy)) << "its end destroys the effect";
    // Read after the inner block, when the component and its properties have both been destroyed,
    // so a leftover allocation of either would show.
    EXPECT_EQ(pool.getLiveCount(), 0);
}

TEST_F(RibbonComponentTest, WithoutAnEffectNameTheComponentHasNoRibbonYetInitialises)
{
    qetest::QeComponentProps props(pool);
    RibbonComponent ribbon;
    qetest::qeNameComponent(ribbon);
    qetest::QeTableResolver resolver;
    // Catches the code raised inside initialise, which reports the missing name although the call
    // itself returns QE_OK.
    qevo::QeErrnoScope scope;
    EXPECT_EQ(ribbon.initialise(props.context, resolver), qevo::QE_OK);
    EXPECT_EQ(scope.code, RibbonComponent::kNoEffectName);
    EXPECT_EQ(ribbon.getEffect(), nullptr);
    // With no effect to pass them on to, both calls must do nothing and record nothing.
    ribbon.start();
    ribbon.stop();
    EXPECT_TRUE(manager.records.empty());
}

namespace {

class KartRibbonsTest : public karttest::KartTuningSet {
protected:
    void SetUp() override
    {
        KartTuningSet::SetUp();
        load();
        g_ribbonComponentFactory.pool = &pool;
        race = std::make_unique<karttest::KartRace>();
        services = std::make_unique<RibbonServices>(pool);
        services->module = &race->module;
        kart = race->join();
        // This is the kart's link to the spawner, so it has to be set before startEffects
        // initialises the effects.
        kart->owner = services.get();
    }
    // The order matters: ribbons are released while the spawner that owns them still exists, the
    // race goes before the services its kart points to, and the factory's pool is cleared last.
    // The kart pointer is not valid once the race is reset.
    void TearDown() override
    {
        kart->vfx.releaseRibbons();
        race.reset();
        services.reset();
        g_ribbonComponentFactory.pool = nullptr;
        KartTuningSet::TearDown();
    }
    void startEffects()
    {
        ASSERT_EQ(kart->vfx.initialise(*kart, &rig.table, &helper), qevo::QE_OK);
        kart->vfx.update(kDt, 0);
    }

    qetest::QeTestPool pool;
    karttest::TestBus bus;
    kartfx::EffectRig rig;
    // The position in this list is the index that appears in the recorded calls: "at_rear_left" is
    // third, hence "attach 2".
    kartfx::RecordingAttachmentHelper helper{{"at_exhaust", "at_body", "at_rear_left", "at_rear_right"}};
    std::unique_ptr<karttest::KartRace> race;
    std::unique_ptr<RibbonServices> services;
    Kart* kart = nullptr;
};

} // namespace

TEST_F(KartRibbonsTest, RacingLineSetsSpawnTheirRibbonsAndTheMaskStartsAndStopsThem)
{
    startEffects();
    // Sets 0 to 5 name "boost_trail" at the rear corners; DRS has no ribbon.
    ASSERT_EQ(services->spawner.templates.size(), 6u);
    EXPECT_EQ(services->spawner.templates[0], "RibbonEffect");
    EXPECT_EQ(kart->vfx.getAttachedCount(), 6u);
    EXPECT_NE(kart->vfx.getRibbon(0), nullptr);
    EXPECT_EQ(kart->vfx.getRibbon(6), nullptr);
    EXPECT_EQ(std::count(helper.calls.begin(), helper.calls.end(), "attach 2"), 3) << "at_rear_left: sets 0, 2, 4";
    // Taken after the first update, so only starts caused by the mask bits below are compared.
    const uint32_t starts = countOf(rig.manager, RIBBON_COMMAND_START);
    kart->vfx.setEffectBit(KartVfx::eRibbonFirst + 0, true);
    kart->vfx.setEffectBit(KartVfx::eRibbonFirst + 1, true);
    // Setting a bit sends nothing by itself here; the test expects the starts and stops after an
    // update.
    kart->vfx.update(kDt, 0);
    EXPECT_EQ(countOf(rig.manager, RIBBON_COMMAND_START), starts + 2);
    kart->vfx.setEffectBit(KartVfx::eRibbonFirst + 0, false);
    kart->vfx.update(kDt, 0);
    // An absolute count: set 0 is the only one stopped, set 1 keeps running, and sets that were
    // never started must not have sent a stop.
    EXPECT_EQ(countOf(rig.manager, RIBBON_COMMAND_STOP), 1u);

    kart->vfx.releaseRibbons();
    EXPECT_EQ(services->spawner.despawned, 6u);
    EXPECT_EQ(kart->vfx.getAttachedCount(), 0u);
    EXPECT_EQ(kart->vfx.getRibbon(0), nullptr);
    EXPECT_EQ(countOf(rig.manager, eDestroy), 6u);
}

TEST_F(KartRibbonsTest, ConsoleRibbonsAttachToAKartAndDetachTogether)
{
    startEffects();
    KartRibbonCommands& commands = race->module.getRibbonCommands();
    const uint32_t kept = kart->vfx.getAttachedCount();
    const uint32_t starts = countOf(rig.manager, RIBBON_COMMAND_START);
    const int32_t index = int32_t(race->module.indexOfKart(kart));
    struct Case {
        const char* what;
        int32_t kart;
        qevo::QEerrno expect;
    };
    // Attaching twice to one kart is allowed and gives two separate ribbons, while a bad index is
    // refused and must leave nothing behind. So four calls add exactly two to each count below.
    const Case cases[] = {
        {"the kart", index, qevo::QE_OK},
        {"the kart again", index, qevo::QE_OK},
        {"no kart there", 11, qevo::QE_EINVAL},
        {"a negative index", -1, qevo::QE_EINVAL},
    };
    for (const Case& c : cases)
        EXPECT_EQ(commands.attach(c.kart, "light_tube", "at_body"), c.expect) << c.what;
    EXPECT_EQ(commands.getCount(), 2u);
    EXPECT_EQ(kart->vfx.getAttachedCount(), kept + 2);
    EXPECT_EQ(countOf(rig.manager, RIBBON_COMMAND_START), starts + 2) << "each starts at once";
    EXPECT_EQ(commands.detach(11), 0u) << "a kart without console ribbons changes nothing";
    EXPECT_EQ(commands.getCount(), 2u);
    // Returns how many ribbons it removed: both go in one call, and a repeat finds none.
    EXPECT_EQ(commands.detach(index), 2u);
    EXPECT_EQ(commands.getCount(), 0u);
    EXPECT_EQ(kart->vfx.getAttachedCount(), kept) << "the racing-line ribbons stay";
    EXPECT_EQ(commands.detach(index), 0u);
}

// The handlers return QE_OK even when the argument count is wrong, so the ribbon count is what
// tells a refused command from one that ran.
TEST_F(KartRibbonsTest, TheConsoleCommandsCheckTheirArgumentCount)
{
    startEffects();
    KartRibbonCommands& commands = race->module.getRibbonCommands();
    qevo::QeConsoleArgList args = {};
    args.count = 2; // one short
    args.args[0].i = int32_t(race->module.indexOfKart(kart));
    args.args[1].text = "light_tube";
    EXPECT_EQ(KartRibbonCommands::attachCommand(args, &commands), qevo::QE_OK);
    EXPECT_EQ(commands.getCount(), 0u);
    args.count = 3;
    args.args[2].text = "at_body";
    EXPECT_EQ(KartRibbonCommands::attachCommand(args, &commands), qevo::QE_OK);
    EXPECT_EQ(commands.getCount(), 1u);
    // The arguments themselves are still filled in from the attach, with the kart's index first;
    // only the count decides whether detach acts on them.
    args.count = 0;
    EXPECT_EQ(KartRibbonCommands::detachCommand(args, &commands), qevo::QE_OK);
    EXPECT_EQ(commands.getCount(), 1u);
    args.count = 1;
    EXPECT_EQ(KartRibbonCommands::detachCommand(args, &commands), qevo::QE_OK);
    EXPECT_EQ(commands.getCount(), 0u);
}
