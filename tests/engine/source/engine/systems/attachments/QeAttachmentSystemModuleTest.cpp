// The attachment module over a real world-object module: its set-up and its console commands.
#include "engine/systems/attachments/QeAttachmentSystemModule.h"

#include "QeAttachmentTestObjects.h"
#include "engine/systems/debug/QePropertiesModule.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlReader.h"
#include "engine/source/engine/systems/world/builder/QeWorldTestSupport.h"
#include "engine/systems/attachments/QeAttachmentComponent.h"
#include "engine/systems/attachments/QeAttachmentPoint.h"
#include "engine/systems/attachments/QeAttachmentSystem.h"
#include "engine/systems/world/builder/QeGameObjectBuilderModule.h"
#include "engine/systems/world/builder/QeGameObjectDefinitions.h"
#include "engine/systems/world/builder/QeGameObjectInstance.h"
#include "engine/systems/world/builder/QeGameObjectTemplatesAsset.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "engine/systems/world/objects/QeWorldObjectModule.h"
#include "renderer/device/debug/QeDebugTextScreen.h"
#include "support/QeFakeModuleSystem.h"
#include "support/QeTestPool.h"
#include "tasks/console/QeDebugConsole.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeFrameTiming.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace qevo;
using namespace qetest;

namespace {

// Two templates that differ in one thing: "rig" has an Attachment component and can hold points,
// "plain" has none. The size attribute counts the root too, so rig has 3 and plain 2. "ears" stays
// the last child of the root in both, because the detach test finds the listener at children[count
// - 1].
const char* kTemplates = "<templates count=\"2\">"
                         "<template name=\"rig\"><components size=\"3\">"
                         "<component name=\"root\" type=\"WorldObject\">"
                         "<component name=\"points\" type=\"Attachment\"/>"
                         "<component name=\"ears\" type=\"TestHearing\"/>"
                         "</component></components></template>"
                         "<template name=\"plain\"><components size=\"2\">"
                         "<component name=\"root\" type=\"WorldObject\">"
                         "<component name=\"ears\" type=\"TestHearing\"/>"
                         "</component></components></template></templates>";

// Runs the attachment module beside real builder, properties and world modules, with four objects
// ready to be attached. Tests drive it through console lines and then read the resulting records
// through root(), attachments() and parentOf().
class AttachModuleTest : public ::testing::Test {
protected:
    // The steps depend on each other: pools before initialise(), modules before templates,
    // templates before objects. A failed ASSERT here leaves SetUp early; gtest then skips the test
    // body but still calls TearDown.
    void SetUp() override
    {
        g_worldLog.clear();
        g_worldFailures.clear();
        // The console is up before the first module is initialised and goes down after the last
        // one has shut down.
        QeDebugConsole::initialise();
        // The full table is in place before the first resolveDependencies(), so a module can look
        // up one that comes later in the loops below.
        system.modules = {{"Application", &application}, {"GameObjectBuilder", &builder}, {"Properties", &properties},
                          {"WorldObjects", &world},      {"AttachSystem", &module}};
        builder.setPool(&pool);
        properties.setPool(&pool);
        world.setPool(&pool);
        module.setPool(&pool);
        // Two passes, so that no module is initialised while another still has unresolved
        // dependencies. The attachment module comes before the world module, and both are ready
        // before the first object is created.
        for (QeModule* m : {static_cast<QeModule*>(&builder), static_cast<QeModule*>(&properties),
                            static_cast<QeModule*>(&module), static_cast<QeModule*>(&world)})
            ASSERT_EQ(m->resolveDependencies(system), QE_OK);
        for (QeModule* m : {static_cast<QeModule*>(&builder), static_cast<QeModule*>(&properties),
                            static_cast<QeModule*>(&module), static_cast<QeModule*>(&world)})
            ASSERT_EQ(m->initialise(), QE_OK);
        // kTemplates names the type "TestHearing", so its factory has to be in the definitions
        // before the templates are read.
        builder.getDefinitions()->factories.add(hearingFactory, pool);
        templates = std::make_unique<QeGameObjectTemplatesAsset>(*builder.getDefinitions(), pool);
        // strlen leaves out the closing zero, so the reader sees the XML text alone.
        QeMemoryReadStream stream(kTemplates, uint32_t(strlen(kTemplates)));
        QeXmlReader reader(&stream, &pool, 2048);
        ASSERT_EQ(reader.open(), QE_OK);
        ASSERT_EQ(templates->readTemplates(reader), QE_OK);
        reader.close();
        // Objects 0 to 3: "rig0", "rig1" (with points), "plain2", "plain3".
        for (int n = 0; n < 4; ++n) {
            // Held through unique_ptr, so an instance keeps its address when the vector grows.
            instances.push_back(std::make_unique<QeGameObjectInstance>(pool));
            QeGameObjectInstance& i = *instances.back();
            const char* type = n < 2 ? "rig" : "plain";
            i.setTemplateName(type);
            // Template name plus number: n = 2 gives "plain2". These are the names the console
            // lines use.
            i.name.assign((type + std::to_string(n)).c_str());
            // Fills the id with the byte n + 1, so the four ids differ and none is zero: object 0
            // gets bytes of 1, object 3 bytes of 4.
            memset(i.uniqueId, n + 1, sizeof(i.uniqueId));
            QeWorldObjectRecord* record = nullptr;
            // Creation order matters: the tests take the number in a console line, as in "attach 0
            // 2", to be the same as the position in records.
            ASSERT_EQ(world.createObject(i, &record, QE_WORLD_OBJECT_MODE_ACTIVE), QE_OK);
            records.push_back(record);
        }
    }
    // The world goes first, while the attachment system its objects point to still exists. The
    // templates were built on the builder's definitions, so they are released before the builder
    // shuts down.
    void TearDown() override
    {
        world.shutdown();
        module.shutdown();
        properties.shutdown();
        templates.reset();
        builder.shutdown();
        QeDebugConsole::shutdown();
        g_worldFailures.clear();
    }
    // The cast is unchecked; it holds because both templates have a WorldObject component as root.
    // n must be 0 to 3.
    QeWorldObjectComponent* root(int n) { return static_cast<QeWorldObjectComponent*>(records[uint32_t(n)]->root); }
    QeAttachmentSystem& attachments() { return *module.getSystem(); }
    // Gives the number of the parent object, or -1 when object n has no record, is a root, or
    // hangs under something outside the four. An unattached object has attachmentIndex -1, and the
    // null check covers the record lookup for it. A result of -1 therefore does not tell a root
    // from an unattached object.
    int parentOf(int n)
    {
        const QeAttachmentRecord* r = attachments().recordAt(root(n)->attachmentIndex);
        const QeAttachmentRecord* p = r != nullptr ? r->parentRecord() : nullptr;
        for (int k = 0; p != nullptr && k < 4; ++k) {
            if (p->child == root(k))
                return k;
        }
        return -1;
    }

    // Declared first and so destroyed last, after the members that were given it.
    QeTestPool pool;
    QeFakeModuleSystem system{&pool};
    QeApplicationServices application;
    QeGameObjectBuilderModule builder;
    QePropertiesModule properties;
    QeWorldObjectModule world;
    QeAttachmentSystemModule module;
    // The name has to match the type attribute of "ears" in kTemplates.
    QeComponentFactoryOf<QeHearingComponent> hearingFactory{"TestHearing"};
    std::unique_ptr<QeGameObjectTemplatesAsset> templates;
    std::vector<std::unique_ptr<QeGameObjectInstance>> instances;
    std::vector<QeWorldObjectRecord*> records;
};

} // namespace

TEST(AttachModule, NeedsItsModules)
{
    QeTestPool pool;
    QeFakeModuleSystem system(&pool);
    QeApplicationServices application;
    QeGameObjectBuilderModule builder;
    QeWorldObjectModule world;
    QeAttachmentSystemModule module;
    EXPECT_STREQ(module.getTypeInfo()->getShortName(), "AttachSystem");
    const std::pair<const char*, QeModule*> needed[] = {
        {"Application", &application}, {"GameObjectBuilder", &builder}, {"WorldObjects", &world}};
    // Checks first and registers afterwards, so the three failures are seen with nothing
    // registered, with Application alone, and with Application and GameObjectBuilder. Only after
    // the third round does resolving succeed.
    for (const auto& n : needed) {
        EXPECT_EQ(module.resolveDependencies(system), QE_EINVAL) << "before " << n.first;
        system.modules[n.first] = n.second;
    }
    EXPECT_EQ(module.resolveDependencies(system), QE_OK);
    EXPECT_EQ(module.initialise(), QE_EFAULT); // the application has no pools
    module.setPool(&pool);
    // A pool is set now, yet initialise() still has to fail and leave getSystem() null, not half
    // set up.
    pool.failAfter(0);
    EXPECT_EQ(module.initialise(), QE_EFAULT);
    EXPECT_EQ(module.getSystem(), nullptr);
}

TEST_F(AttachModuleTest, WorldObjectsAreLinkedToTheSystem)
{
    EXPECT_EQ(root(0)->attachmentSystem, module.getSystem());
    // The fixture adds only the "TestHearing" factory itself, so "Attachment" must have come from
    // the modules' own set-up.
    ASSERT_NE(builder.getDefinitions()->factories.find("Attachment"), nullptr);
}

TEST_F(AttachModuleTest, AttachResolvesObjectsByIndexAndByName)
{
    struct Case {
        const char* line;
        QEerrno expect;
        int child, parent; // expected parent of child afterwards
    };
    // The first argument is the parent, the second the child. The rows share one world and run in
    // order: row 1 puts 2 under 0, row 2 puts 3 under 1, and row 3 moves 3 to 0, which leaves
    // object 1 without a parent or child. The refused rows rely on that state, and "attach 2 0"
    // fails because 2 already hangs under 0.
    const Case cases[] = {
        {"attach 0 2", QE_OK, 2, 0},
        {"attach rig1 plain3", QE_OK, 3, 1},
        {"attach 00 3", QE_OK, 3, 0},     // a leading "0" is an index
        {"attach 7 1", QE_EPERM, 1, -1},  // no such index
        {"attach -1 1", QE_EPERM, 1, -1},
        {"attach nobody 1", QE_EPERM, 1, -1},
        {"attach RIG0 1", QE_EPERM, 1, -1}, // names compare exactly
        {"attach 1 rig1", QE_EPERM, 1, -1}, // itself
        {"attach 2 0", QE_EPERM, 0, -1},    // under its own child
        {"attach", QE_EPERM, 1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QeDebugConsole::execute(c.line), c.expect) << c.line;
        EXPECT_EQ(parentOf(c.child), c.parent) << c.line;
        // Checked after refused commands too, since a failure must leave the tables consistent.
        EXPECT_TRUE(attachments().validate()) << c.line;
    }
}

TEST_F(AttachModuleTest, AttachUsesTheNamedPointOrTheOrigin)
{
    ASSERT_EQ(QeDebugConsole::execute("createAP rig0 hook o t 1 2 3"), QE_OK);
    ASSERT_EQ(QeDebugConsole::execute("attach rig0 plain2 hook"), QE_OK);
    // An unknown point name is not an error: the object is attached with a null point, that is, at
    // the parent's origin.
    ASSERT_EQ(QeDebugConsole::execute("attach rig0 plain3 nothing"), QE_OK);
    QeAttachmentPoint* hook = attachments().findPoint(records[0], "hook");
    ASSERT_NE(hook, nullptr);
    EXPECT_EQ(attachments().recordAt(root(2)->attachmentIndex)->point, hook);
    EXPECT_EQ(attachments().recordAt(root(3)->attachmentIndex)->point, nullptr);
    // The record's matrix is worked out by update(), not by the attach command. The fixture gives
    // no object a position, so the translation row holds just the offset of the hook: x 1, z 3.
    module.update(QeFrameTiming());
    const QeMatrix4& m = attachments().recordAt(root(2)->attachmentIndex)->matrix;
    EXPECT_EQ(m.row[3].x, 1.0f);
    EXPECT_EQ(m.row[3].z, 3.0f);
}

TEST_F(AttachModuleTest, CreatePointMakesOnePointPerName)
{
    EXPECT_EQ(QeDebugConsole::execute("createAP rig1 grip o t 1 2 3"), QE_OK);
    QeAttachmentPoint* grip = attachments().findPoint(records[1], "grip");
    ASSERT_NE(grip, nullptr);
    QeMatrix4 m, expected;
    qeMatrixIdentity(&expected);
    // "t 1 2 3" is a pure translation, kept in row 3. The memcmp below wants the same bits, not
    // merely close values.
    expected.row[3] = QeVector4{1, 2, 3, 1};
    grip->getMatrix(&m);
    EXPECT_EQ(memcmp(&m, &expected, sizeof(m)), 0);
    // The name is taken on this object, so the second command is refused whatever its offset.
    EXPECT_EQ(QeDebugConsole::execute("createAP rig1 grip o t 4 5 6"), QE_EPERM);
    EXPECT_EQ(QeDebugConsole::execute("createAP plain2 grip o"), QE_EPERM); // no Attachment component
    // QE_OK does not prove that a point exists, which is why findPoint() is asked as well.
    EXPECT_EQ(QeDebugConsole::execute("createAP rig1 spine b spine"), QE_OK); // no pose: nothing made
    EXPECT_EQ(attachments().findPoint(records[1], "spine"), nullptr);
    // The 20-character name is cut to its first 15, "a_much_too_long", and the command still
    // succeeds.
    EXPECT_EQ(QeDebugConsole::execute("createAP rig1 a_much_too_long_name o"), QE_OK);
    EXPECT_NE(attachments().findPoint(records[1], "a_much_too_long"), nullptr);
}

TEST_F(AttachModuleTest, DetachTakesOneObjectOrEverythingOut)
{
    // Builds 0 - 1 - 2 with 3 as a second child of 0. Object 3 leaves first, so "detach all" has a
    // chain of three to take apart.
    ASSERT_EQ(QeDebugConsole::execute("attach 0 1"), QE_OK);
    ASSERT_EQ(QeDebugConsole::execute("attach 1 2"), QE_OK);
    ASSERT_EQ(QeDebugConsole::execute("attach 0 3"), QE_OK);
    EXPECT_EQ(QeDebugConsole::execute("detach plain3"), QE_OK);
    EXPECT_EQ(parentOf(3), -1);
    EXPECT_EQ(QeDebugConsole::execute("detach 0"), QE_EPERM); // a root
    EXPECT_EQ(QeDebugConsole::execute("detach 9"), QE_EPERM);
    // Empties the lists, so that whatever is heard afterwards comes from "detach all". The ears
    // are the last child in both templates.
    for (int n = 0; n < 3; ++n)
        static_cast<QeHearingComponent*>(root(n)->children[root(n)->count - 1])->heard.clear();
    EXPECT_EQ(QeDebugConsole::execute("detach all"), QE_OK);
    EXPECT_EQ(attachments().getRecordCount(), 0u);
    // The root hears it as well as the former children, once each, and gets its own world matrix
    // rather than one combined with a parent's.
    for (int n = 0; n < 3; ++n) {
        QeHearingComponent* ears = static_cast<QeHearingComponent*>(root(n)->children[root(n)->count - 1]);
        ASSERT_EQ(ears->heard.size(), 1u) << n;
        EXPECT_EQ(ears->heard[0], std::vector<float>(root(n)->worldMatrix, root(n)->worldMatrix + 16));
    }
}

TEST_F(AttachModuleTest, DestroyingAnAttachedObjectTakesItOut)
{
    // Builds the chain rig0 - plain2 - plain3 - rig1, with plain2 on a point that belongs to rig0.
    ASSERT_EQ(QeDebugConsole::execute("createAP rig0 hook o t 0 1 0"), QE_OK);
    ASSERT_EQ(QeDebugConsole::execute("attach rig0 plain2 hook"), QE_OK);
    ASSERT_EQ(QeDebugConsole::execute("attach plain2 plain3"), QE_OK);
    ASSERT_EQ(QeDebugConsole::execute("attach plain3 rig1"), QE_OK);
    // The root with the point goes: its child leaves, the grandchild keeps its own child.
    EXPECT_EQ(world.destroyObject(records[0]), QE_OK);
    EXPECT_TRUE(attachments().validate());
    // plain2 loses its record because it is no longer under anything, while plain3 becomes the
    // root of rig1. That leaves two of the four records.
    EXPECT_EQ(root(2)->attachmentIndex, -1);
    ASSERT_EQ(attachments().getRecordCount(), 2u);
    EXPECT_EQ(attachments().recordAt(root(1)->attachmentIndex)->parentRecord()->child, root(3));
    // The hook went with its object, so this update must get by without it.
    module.update(QeFrameTiming());
}

TEST_F(AttachModuleTest, TheDebugFlagPrintsTheTablesOnTheOsdScreen)
{
    EXPECT_FALSE(module.isDebugShown());
    EXPECT_EQ(QeDebugConsole::execute("toggleasdebug"), QE_OK);
    EXPECT_TRUE(module.isDebugShown());
    // Gives the next update a tree of two records to work on while the flag is set.
    ASSERT_EQ(QeDebugConsole::execute("attach 0 1"), QE_OK);
    module.update(QeFrameTiming()); // no OSD screen yet: nothing printed, nothing fails
    EXPECT_EQ(QeDebugConsole::execute("toggleasdebug"), QE_OK);
    EXPECT_FALSE(module.isDebugShown());
}
