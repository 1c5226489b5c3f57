/*
 * Feeds small XML documents to a templates asset and checks what ends up in the shared
 * definitions: which templates can be found, what their entries hold, and which error code comes
 * back for bad input. Several tests go on to build a component tree from a template through an
 * instance and inspect the result. The fixture owns the pool, the definitions and the test
 * factories, while the global log and failure list carry events and forced errors between the test
 * components and the tests. Leaks are caught by comparing the pool's live count before and after a
 * failing call.
 */
#include "engine/systems/world/builder/QeGameObjectTemplatesAsset.h"

#include "QeWorldTestSupport.h"
#include "engine/systems/world/builder/QeGameObjectInstance.h"
#include "engine/systems/world/builder/QeGameObjectTemplate.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace qevo;
using namespace qetest;

namespace {

// The pool is declared first because the constructor hands it to the definitions, and reverse
// destruction order then keeps it alive until the other members are gone.
class TemplatesTest : public ::testing::Test {
protected:
    TemplatesTest() : definitions(pool, nullptr), leafFactory("TestLeaf"), nodeFactory("TestNode")
    {
        // Both lists are globals that outlive a single test. The build test compares the whole log
        // for equality, so entries left by an earlier test would break it.
        g_worldLog.clear();
        g_worldFailures.clear();
        definitions.factories.add(leafFactory, pool);
        definitions.factories.add(nodeFactory, pool);
        definitions.factories.registerWorldObjectFactory(pool, nullptr);
    }
    // Clearing here as well covers a test that sets a forced failure and then leaves early through
    // an ASSERT.
    ~TemplatesTest() override { g_worldFailures.clear(); }

    QEerrno read(QeGameObjectTemplatesAsset& asset, const std::string& text) { return readTemplatesText(pool, asset, text); }

    QeTestPool pool;
    QeGameObjectDefinitions definitions;
    QeComponentFactoryOf<QeTestLeaf> leafFactory;
    QeComponentFactoryOf<QeTestNode> nodeFactory;
};

// The count attribute is written independently of the content, so a caller can make the two
// disagree, as the "too few templates" case does with no templates and a count of 1.
std::string doc(const std::string& templates, int count = 1)
{
    return "<templates count=\"" + std::to_string(count) + "\">" + templates + "</templates>";
}

// Pre-order gives root 0, first 1, grand 2, second 3, which uses exactly the declared size of 4.
// The defaults name grand before root, so they have to be matched by name and not by position. The
// last row of the matrix puts 5, 6, 7 at elements 12 to 14.
const char* kKart = "<template name=\"kart\"><components size=\"4\">"
                    "<component name=\"root\" type=\"WorldObject\">"
                    "<component name=\"first\" type=\"TestNode\"><component name=\"grand\" type=\"TestLeaf\"/></component>"
                    "<component name=\"second\" type=\"TestLeaf\"/>"
                    "</component></components>"
                    "<defaults><values name=\"grand\"><value name=\"speed\" type=\"float\" value=\"7\"/></values>"
                    "<values name=\"root\"><value name=\"transform\" type=\"matrix4\" value=\"1,0,0,0,0,1,0,0,0,0,1,0,5,6,7,1\"/></values>"
                    "</defaults></template>";

} // namespace

TEST_F(TemplatesTest, ATemplateIsReadInPreOrderWithItsDefaults)
{
    QeGameObjectTemplatesAsset asset(definitions, pool);
    ASSERT_EQ(read(asset, doc(kKart)), QE_OK);
    QeGameObjectTemplate* t = definitions.findTemplate("kart");
    ASSERT_NE(t, nullptr);
    // Must hold before the loop below indexes four entries.
    ASSERT_EQ(t->entryCount, 4u);
    struct Expect {
        const char* name;
        int16_t parent;
        uint16_t children;
    };
    // A parent is an index into the same array, with -1 for the root, and the child count covers
    // direct children only: root has 2 although three entries follow it. "second" points back to 0
    // even though "grand" sits just before it.
    const Expect expect[] = {{"root", -1, 2}, {"first", 0, 1}, {"grand", 1, 0}, {"second", 0, 0}};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_STREQ(t->entries[i].name.text(), expect[i].name);
        EXPECT_EQ(t->entries[i].parentIndex, expect[i].parent) << i;
        EXPECT_EQ(t->entries[i].childCount, expect[i].children) << i;
    }
    EXPECT_EQ(t->entries[0].factory, &g_worldObjectComponentFactory);
    EXPECT_NE(t->defaults, nullptr);
    ASSERT_EQ(asset.names.size(), 1u);
    EXPECT_STREQ(asset.names[0].c_str(), "kart");
}

TEST_F(TemplatesTest, BuildingMakesTheTreeFindsSecondChildrenAfterSubtreesAndInitialises)
{
    QeGameObjectTemplatesAsset asset(definitions, pool);
    ASSERT_EQ(read(asset, doc(kKart)), QE_OK);
    QeGameObjectInstance instance(pool);
    instance.setTemplateName("kart");
    QeGameComponent* root = nullptr;
    ASSERT_EQ(definitions.buildObject(instance, &root), QE_OK);
    EXPECT_EQ(instance.objectTemplate, definitions.findTemplate("kart"));

    QeWorldObjectComponent* object = qeSafeCast<QeWorldObjectComponent>(root);
    ASSERT_NE(object, nullptr);
    // Element 12 is the 5 from the root's transform default, so defaults have been applied by the
    // time the build returns.
    EXPECT_EQ(object->worldMatrix[12], 5.0f);
    ASSERT_EQ(object->count, 2u);
    QeTestNode* first = qeSafeCast<QeTestNode>(object->children[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->name.text(), "first");
    EXPECT_EQ(first->parent, object);
    ASSERT_EQ(first->count, 1u);
    // The cast is unchecked. It relies on the entry "grand" having type TestLeaf and on the count
    // asserted just above.
    QeTestLeaf* grand = static_cast<QeTestLeaf*>(first->children[0]);
    EXPECT_STREQ(grand->name.text(), "grand");
    EXPECT_EQ(grand->speed, 7.0f);
    // "second" is child 1 of the root but entry 3 of the template, so finding it means stepping
    // over the whole subtree of "first" (entries 1 and 2).
    EXPECT_STREQ(object->children[1]->name.text(), "second");
    // The order matters as well as the content: the leaf inside the first subtree is initialised
    // before the root's second child.
    EXPECT_EQ(g_worldLog, (std::vector<std::string>{"grand.init", "second.init"}));
    // The finished tree belongs to the caller, who gives it back through the factories.
    EXPECT_EQ(definitions.factories.releaseComponent(*root), QE_OK);
}

TEST_F(TemplatesTest, ABuildThatFailsReleasesTheTree)
{
    QeGameObjectTemplatesAsset asset(definitions, pool);
    ASSERT_EQ(read(asset, doc(kKart)), QE_OK);
    // Taken after the template is loaded, so its storage is part of the baseline and only what a
    // failed build leaves behind would show.
    int live = pool.getLiveCount();
    QeGameObjectInstance instance(pool);
    instance.setTemplateName("kart");
    QeGameComponent* root = nullptr;

    // "second" is initialised after "grand", so this failure strikes when the tree is complete and
    // partly initialised.
    g_worldFailures = {{"second", "init", QE_EIO}};
    QeErrnoScope scope;
    EXPECT_EQ(definitions.buildObject(instance, &root), QE_EIO);
    EXPECT_EQ(scope.code, QE_EIO);
    EXPECT_EQ(root, nullptr);
    EXPECT_EQ(pool.getLiveCount(), live);

    // With the forced init error removed, the next failure can only come from the pool.
    g_worldFailures.clear();
    pool.failAfter(3); // root, its children array, "first"; then its array fails
    EXPECT_EQ(definitions.buildObject(instance, &root), QE_ENOMEM);
    pool.failAfter(-1);
    EXPECT_EQ(pool.getLiveCount(), live);

    QeGameObjectInstance unknown(pool);
    unknown.setTemplateName("bike");
    // A name without a template is reported when the object is built.
    EXPECT_EQ(definitions.buildObject(unknown, &root), QE_EDOOFUS);
}

TEST_F(TemplatesTest, AnEntryWithChildrenMustBeAHierarchy)
{
    QeGameObjectTemplatesAsset asset(definitions, pool);
    // Reading accepts a child under a TestLeaf. The mismatch only surfaces in buildObject, which
    // answers QE_EPERM and must leave nothing allocated.
    ASSERT_EQ(read(asset, doc("<template name=\"t\"><components size=\"2\"><component name=\"a\" type=\"TestLeaf\">"
                              "<component name=\"b\" type=\"TestLeaf\"/></component></components></template>")),
              QE_OK);
    int live = pool.getLiveCount();
    QeGameObjectInstance instance(pool);
    instance.setTemplateName("t");
    QeGameComponent* root = nullptr;
    EXPECT_EQ(definitions.buildObject(instance, &root), QE_EPERM);
    EXPECT_EQ(pool.getLiveCount(), live);
}

TEST_F(TemplatesTest, SizeLimitsTheComponentsAndDefaultsAreOptional)
{
    const std::string three = "<component name=\"r\" type=\"TestNode\"><component name=\"a\" type=\"TestLeaf\"/>"
                              "<component name=\"b\" type=\"TestLeaf\"/></component>";
    QeGameObjectTemplatesAsset asset(definitions, pool);
    // Three components against a size of 2: the third does not fit, and the template must not be
    // registered half filled. The same asset then reads a document whose size of 3 fits exactly.
    EXPECT_EQ(read(asset, doc("<template name=\"small\"><components size=\"2\">" + three + "</components></template>")),
              QE_ENOMEM);
    EXPECT_EQ(definitions.findTemplate("small"), nullptr);
    EXPECT_EQ(read(asset, doc("<template name=\"fits\"><components size=\"3\">" + three + "</components></template>")),
              QE_OK);
    QeGameObjectTemplate* t = definitions.findTemplate("fits");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->defaults, nullptr);
}

TEST_F(TemplatesTest, MalformedDocumentsAreRefusedWithTheirCodes)
{
    const std::string leaf = "<component name=\"a\" type=\"TestLeaf\"/>";
    struct Case {
        const char* what;
        std::string text;
        QEerrno expect;
    };
    // The codes separate kinds of fault. A component lacking its name or type gives QE_ENOENT,
    // while a type that matches no factory gives QE_EINVAL. A template lacking its name gives
    // QE_EDOOFUS, as do sizes that are zero, absent or too big. The "long type" has 17 characters,
    // and even cut to 15 it differs from "TestLeaf". In "bad value" the components are valid, so
    // the failure comes after they have been read.
    const Case cases[] = {
        {"root", "<things count=\"1\"/>", QE_EIO},
        {"count", "<templates count=\"x\"/>", QE_EIO},
        {"too few templates", doc("", 1), QE_EDOOFUS},
        {"not a template", doc("<tmpl name=\"t\"/>"), QE_EDOOFUS},
        {"no name", doc("<template><components size=\"1\">" + leaf + "</components></template>"), QE_EDOOFUS},
        {"no components", doc("<template name=\"t\"/>"), QE_EDOOFUS},
        {"not components", doc("<template name=\"t\"><parts size=\"1\"/></template>"), QE_EDOOFUS},
        {"size 0", doc("<template name=\"t\"><components size=\"0\">" + leaf + "</components></template>"), QE_EDOOFUS},
        {"size absent", doc("<template name=\"t\"><components>" + leaf + "</components></template>"), QE_EDOOFUS},
        {"size too big", doc("<template name=\"t\"><components size=\"40000\">" + leaf + "</components></template>"), QE_EDOOFUS},
        {"no component", doc("<template name=\"t\"><components size=\"1\"></components></template>"), QE_EDOOFUS},
        {"other element", doc("<template name=\"t\"><components size=\"1\"><part/></components></template>"), QE_EIO},
        {"text", doc("<template name=\"t\"><components size=\"1\">x</components></template>"), QE_EIO},
        {"no type", doc("<template name=\"t\"><components size=\"1\"><component name=\"a\"/></components></template>"), QE_ENOENT},
        {"no comp name", doc("<template name=\"t\"><components size=\"1\"><component type=\"TestLeaf\"/></components></template>"), QE_ENOENT},
        {"unknown type", doc("<template name=\"t\"><components size=\"1\"><component name=\"a\" type=\"Bogus\"/></components></template>"), QE_EINVAL},
        {"long type", doc("<template name=\"t\"><components size=\"1\"><component name=\"a\" type=\"TestLeafTestLeafX\"/></components></template>"), QE_EINVAL},
        {"not defaults", doc("<template name=\"t\"><components size=\"1\">" + leaf + "</components><other/></template>"), QE_EDOOFUS},
        {"bad value", doc("<template name=\"t\"><components size=\"1\">" + leaf + "</components><defaults><values name=\"a\"><value name=\"x\" type=\"nope\" value=\"1\"/></values></defaults></template>"), QE_EIO},
        {"unclosed", "<templates count=\"1\"><template name=\"t\"><components size=\"1\">", QE_EDOOFUS},
    };
    for (const Case& c : cases) {
        QeGameObjectTemplatesAsset asset(definitions, pool);
        // Counted once the asset exists and compared while it is still alive, so a failed read has
        // to free its own allocations and cannot leave them to the asset's destructor.
        int live = pool.getLiveCount();
        QeErrnoScope scope;
        QEerrno err = read(asset, c.text);
        EXPECT_EQ(err, c.expect) << c.what;
        // The definitions are shared by all the cases, so a template left by one would also fail
        // those after it.
        EXPECT_EQ(definitions.getTemplateCount(), 0u) << c.what;
        EXPECT_EQ(pool.getLiveCount(), live) << c.what;
    }
}

TEST_F(TemplatesTest, DeepNestingIsRefused)
{
    std::string nested;
    for (int i = 0; i < 40; ++i)
        nested += "<component name=\"n\" type=\"TestNode\">";
    for (int i = 0; i < 40; ++i)
        nested += "</component>";
    QeGameObjectTemplatesAsset asset(definitions, pool);
    // The size of 100 leaves ample room for 40 components, so the refusal comes from the depth and
    // not from the size limit. The exact code is left open.
    QEerrno err = read(asset, doc("<template name=\"t\"><components size=\"100\">" + nested + "</components></template>"));
    EXPECT_NE(err, QE_OK);
    EXPECT_EQ(definitions.getTemplateCount(), 0u);
}

TEST_F(TemplatesTest, TemplatesOfTwoAssetsShareTheMapAndUnloadSeparately)
{
    // Allocated on the heap so that it can be unloaded while b is still loaded.
    QeGameObjectTemplatesAsset* a = new QeGameObjectTemplatesAsset(definitions, pool);
    QeGameObjectTemplatesAsset b(definitions, pool);
    const std::string one = "<template name=\"one\"><components size=\"1\"><component name=\"a\" type=\"TestLeaf\"/></components></template>";
    const std::string two = "<template name=\"two\"><components size=\"1\"><component name=\"a\" type=\"TestLeaf\"/></components></template>";
    ASSERT_EQ(read(*a, doc(one + two, 2)), QE_OK);
    // "one" again is dropped: unloading b must not take a's template.
    ASSERT_EQ(read(b, doc(one + "<template name=\"three\"><components size=\"1\"><component name=\"a\" type=\"TestLeaf\"/></components></template>", 2)),
              QE_OK);
    // "one" and "two" come from a, and b adds only "three". Deleting a therefore takes the count
    // from 3 to 1.
    EXPECT_EQ(definitions.getTemplateCount(), 3u);
    EXPECT_EQ(b.names.size(), 1u);
    delete a;
    EXPECT_EQ(definitions.getTemplateCount(), 1u);
    EXPECT_NE(definitions.findTemplate("three"), nullptr);
    EXPECT_EQ(definitions.findTemplate("one"), nullptr);
}

TEST_F(TemplatesTest, LongTemplateNamesAreCutTo31Characters)
{
    QeGameObjectTemplatesAsset asset(definitions, pool);
    std::string name(40, 'x');
    ASSERT_EQ(read(asset, doc("<template name=\"" + name + "\"><components size=\"1\"><component name=\"a\" type=\"TestLeaf\"/></components></template>")),
              QE_OK);
    EXPECT_NE(definitions.findTemplate(std::string(31, 'x').c_str()), nullptr);
    QeGameObjectInstance instance(pool);
    // The instance is given all 40 characters and must still reach the template stored under 31,
    // so the cut has to apply on this side too.
    instance.setTemplateName(name.c_str());
    QeGameComponent* root = nullptr;
    ASSERT_EQ(definitions.buildObject(instance, &root), QE_OK);
    EXPECT_EQ(definitions.factories.releaseComponent(*root), QE_OK);
}

TEST_F(TemplatesTest, LongComponentTypesMatchTheirFactoriesCutShortName)
{
    // The factory keeps 15 characters of its short name; the template's type is cut the same way.
    QeComponentFactoryOf<QeTestLeaf> longFactory("TestLeafWithALongTypeName");
    definitions.factories.add(longFactory, pool);
    QeGameObjectTemplatesAsset asset(definitions, pool);
    ASSERT_EQ(read(asset, doc("<template name=\"long\"><components size=\"1\"><component name=\"a\" "
                              "type=\"TestLeafWithALongTypeName\"/></components></template>")),
              QE_OK);
    QeGameObjectTemplate* t = definitions.findTemplate("long");
    ASSERT_NE(t, nullptr);
    // Both names shorten to "TestLeafWithALo". Comparing addresses also shows that the fixture's
    // "TestLeaf" factory, whose name is a prefix, was not picked instead.
    EXPECT_EQ(t->entries[0].factory, &longFactory);
}
