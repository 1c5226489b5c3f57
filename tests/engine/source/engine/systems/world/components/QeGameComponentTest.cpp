/*
 * Checks how component trees are built, run, searched and released, and how components read their
 * properties. Factories create components from a counting pool and take them back through a
 * factory list. Hierarchies pass operations on to their children, while a build context offers
 * each component its properties through a chain of scopes. The test leaves write to a global log
 * and take their failures from a global list, so the fixture resets both before a test. Most
 * expectations compare that log, the pool's live count or the error code caught by a QeErrnoScope.
 */
#include "engine/systems/world/components/QeGameComponent.h"

#include "architecture/low_level/assets/QeDSTAsset.h"
#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "base/core/streams/QeLengthValueStream.h"
#include "base/core/streams/QeStream.h"
#include "base/core/text/QeString.h"
#include "base/core/values/QeValueList.h"
#include "base/core/values/QeValueType.h"
#include "engine/source/engine/systems/world/builder/QeWorldTestSupport.h"
#include "engine/systems/world/builder/QeGameObjectAssetResolver.h"
#include "engine/systems/world/builder/QeGameObjectTemplate.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qevo;
using namespace qetest;

namespace {

// Supplies factories and small tree builders to the tests. A factory has no pool until it is added
// to a list, so the constructor must add the three factories before leaf() or node() can create
// anything with them. The orphan factory is left out so that a release can meet a type that
// `factories` doesn't know; a test that needs an orphan adds this factory to a list of its own.
class GameComponentTest : public ::testing::Test {
protected:
    GameComponentTest()
        : leafFactory("TestLeaf"), subLeafFactory("TestSubLeaf"), orphanFactory("TestOrphan"), nodeFactory("TestNode")
    {
        // The log and the failure list are globals, so entries from an earlier test would
        // otherwise show up in this one.
        g_worldLog.clear();
        g_worldFailures.clear();
        factories.add(leafFactory, pool);
        factories.add(subLeafFactory, pool);
        factories.add(nodeFactory, pool);
    }
    // Drops the plans here as well, so that they can't make leaves fail in tests that use the same
    // globals without this fixture.
    ~GameComponentTest() override { g_worldFailures.clear(); }

    // The factory passed in must make a QeTestLeaf or a type derived from it, because the cast is
    // not checked. The pool must also be able to give memory, since the new component is named at
    // once.
    QeTestLeaf* leaf(const char* n, QeComponentFactory& f)
    {
        QeGameComponent* c = f.create();
        c->name.set(n);
        return static_cast<QeTestLeaf*>(c);
    }
    QeTestLeaf* leaf(const char* n) { return leaf(n, leafFactory); }
    // A node holding the given components, in order.
    QeTestNode* node(const char* n, std::initializer_list<QeGameComponent*> kids)
    {
        // The children are arguments, so they already exist when their node is created. Nested
        // calls therefore build a tree from the leaves up.
        QeTestNode* h = static_cast<QeTestNode*>(nodeFactory.create());
        h->name.set(n);
        EXPECT_EQ(h->allocateChildren(pool, uint32_t(kids.size())), QE_OK);
        uint32_t i = 0;
        for (QeGameComponent* k : kids) {
            // Both directions are linked by hand: the child's parent pointer and the node's slot.
            // Slot order is the order in which the tests expect operations to reach the children.
            k->parent = h;
            h->children[i++] = k;
        }
        return h;
    }

    // Declared first and so destroyed last, after the list and the factories that were given this
    // pool.
    QeTestPool pool;
    QeComponentFactoryList factories;
    QeComponentFactoryOf<QeTestLeaf> leafFactory;
    QeComponentFactoryOf<QeTestSubLeaf> subLeafFactory;
    QeComponentFactoryOf<QeTestOrphan> orphanFactory; // never registered
    QeComponentFactoryOf<QeTestNode> nodeFactory;
};

// Copies all 16 bytes as they stand, with no cut at a terminator. This makes names that a plain
// text couldn't express, such as one with a byte after its terminator. The array has 17 elements
// because a 16-character literal brings its own terminating zero.
QeValueName rawName(const char (&bytes)[17])
{
    QeValueName n;
    memcpy(n.words, bytes, 16);
    return n;
}

} // namespace

TEST(ComponentFactoryList, FindWalksFromTheNewestRegistration)
{
    QeTestPool pool;
    QeComponentFactoryList list;
    EXPECT_EQ(list.find("TestLeaf"), nullptr);

    QeComponentFactoryOf<QeTestLeaf> first("TestLeaf");
    QeComponentFactoryOf<QeTestLeaf> second("TestLeaf");
    QeComponentFactoryOf<QeTestNode> other("TestNode");
    EXPECT_EQ(list.add(first, pool), QE_OK);
    EXPECT_EQ(list.add(other, pool), QE_OK);
    // TestNode was added later, so the walk has to pass over it to reach `first`.
    EXPECT_EQ(list.find("TestLeaf"), &first);
    EXPECT_EQ(list.add(second, pool), QE_OK);
    // A second factory of the same name is accepted and hides the older one, because the newest
    // registration is met first.
    EXPECT_EQ(list.find("TestLeaf"), &second);
    EXPECT_EQ(list.find("TestNode"), &other);
    EXPECT_EQ(second.pool, &pool);
    // A name that is only the beginning of a registered one doesn't match.
    EXPECT_EQ(list.find("TestLea"), nullptr);
}

TEST(ComponentFactoryList, AllSixteenNameBytesAreCompared)
{
    QeTestPool pool;
    QeComponentFactoryList list;
    QeComponentFactoryOf<QeTestLeaf> longName("ABCDEFGHIJKLMNOPQ"); // registered as its first 15 characters
    QeComponentFactoryOf<QeTestLeaf> shortName("ABC");
    list.add(longName, pool);
    list.add(shortName, pool);

    // Each case is a raw 16-byte field and the factory it should find. "ABC" followed by zeros
    // finds shortName, while the same text with an X after the terminator finds nothing, so the
    // comparison doesn't stop at the end of the text. The lower-case row shows that case counts
    // too.
    struct Case {
        const char bytes[17];
        QeComponentFactory* expect;
    };
    const Case cases[] = {
        {"ABCDEFGHIJKLMNO\0", &longName},
        {"ABCDEFGHIJKLMNOP", nullptr}, // a 16-byte field differs in its last byte
        {"ABC\0\0\0\0\0\0\0\0\0\0\0\0\0", &shortName},
        {"ABC\0X\0\0\0\0\0\0\0\0\0\0\0", nullptr}, // bytes after the terminator count
        {"abc\0\0\0\0\0\0\0\0\0\0\0\0\0", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(list.find(rawName(c.bytes)), c.expect) << c.bytes;
    // Texts are cut to 15 characters the same way on both sides.
    EXPECT_EQ(list.find("ABCDEFGHIJKLMNOPQRS"), &longName);
}

TEST_F(GameComponentTest, ReleaseReturnsTheComponentToTheFactoryOfItsMostDerivedType)
{
    QeTestLeaf* sub = leaf("a", subLeafFactory);
    // The fixture's three registrations don't add to the live count, so the 1 is this leaf alone.
    EXPECT_EQ(pool.getLiveCount(), 1);
    EXPECT_EQ(factories.releaseComponent(*sub), QE_OK);
    EXPECT_EQ(pool.getLiveCount(), 0);
    EXPECT_EQ(g_worldLog, (std::vector<std::string>{"a.destroyed"}));
}

// TestOrphan derives from TestLeaf, and TestLeaf does have a factory in `factories`. The release
// still gives QE_ESRCH, so it doesn't fall back to the factory of a parent type, which could hand
// the memory to the wrong pool.
TEST_F(GameComponentTest, ReleaseWithoutAFactoryGives3AndFreesNothing)
{
    // A separate pool lets the live count speak for the orphan alone.
    QeTestPool own;
    QeComponentFactoryList other;
    other.add(orphanFactory, own); // gives the orphan a pool, but `factories` does not know it
    QeTestLeaf* orphan = leaf("o", orphanFactory);
    QeErrnoScope scope;
    EXPECT_EQ(factories.releaseComponent(*orphan), QE_ESRCH);
    EXPECT_EQ(scope.code, QE_ESRCH);
    EXPECT_EQ(own.getLiveCount(), 1);
    EXPECT_TRUE(g_worldLog.empty());
    EXPECT_EQ(other.releaseComponent(*orphan), QE_OK);
    EXPECT_EQ(own.getLiveCount(), 0);
}

TEST_F(GameComponentTest, CreateGivesNullWhenThePoolIsExhausted)
{
    // With 0 the very next allocation is refused.
    pool.failAfter(0);
    EXPECT_EQ(leafFactory.create(), nullptr);
    // The comma operator arms the pool before create() runs. One allocation is let through, which
    // the node uses, so the allocation of the child array that follows is the one refused.
    QeTestNode* h = static_cast<QeTestNode*>((pool.failAfter(1), nodeFactory.create()));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->parent, nullptr);
    EXPECT_EQ(h->name, QeValueName{});
    QeErrnoScope scope;
    EXPECT_EQ(h->allocateChildren(pool, 2), QE_ENOMEM);
    EXPECT_EQ(scope.code, QE_ENOMEM);
    // The count stays 0 after the failure, so the release below has no child slots to walk.
    EXPECT_EQ(h->count, 0u);
    pool.failAfter(-1);
    EXPECT_EQ(factories.releaseComponent(*h), QE_OK);
    EXPECT_EQ(pool.getLiveCount(), 0);
}

// Each operation runs twice on a tree of four leaves. With a plan for c, the log must read a, b,
// c: the failing child is logged, d is never reached, and c's code comes back from the root.
// Without the plan all four leaves are logged.
TEST_F(GameComponentTest, HierarchyOperationsStopAtTheFirstFailingChild)
{
    struct Case {
        const char* operation;
        QEerrno (*run)(QeGameComponent&, QeLengthValueSerialiser&);
    };
    const Case cases[] = {
        {"activate", [](QeGameComponent& c, QeLengthValueSerialiser&) { return c.onActivate(); }},
        {"deactivate", [](QeGameComponent& c, QeLengthValueSerialiser&) { return c.onDeactivate(); }},
        {"write", [](QeGameComponent& c, QeLengthValueSerialiser& v) { return c.writeState(v); }},
        {"read", [](QeGameComponent& c, QeLengthValueSerialiser& v) { return c.serialiseState(v); }},
    };
    // One writer serves all four cases, even "read", because the test leaves ignore the serialiser
    // they are given.
    QeLengthValueWriter visitor;
    for (const Case& c : cases) {
        QeTestNode* root = node("root", {leaf("a"), leaf("b"), leaf("c"), leaf("d")});
        // Releasing the tree of the previous round logged its destructors, so the log has to be
        // emptied before the calls are compared.
        g_worldLog.clear();
        g_worldFailures = {{"c", c.operation, QE_EIO}};
        QeErrnoScope scope;
        EXPECT_EQ(c.run(*root, visitor), QE_EIO) << c.operation;
        EXPECT_EQ(scope.code, QE_EIO) << c.operation;
        std::string op = c.operation;
        EXPECT_EQ(g_worldLog, (std::vector<std::string>{"a." + op, "b." + op, "c." + op})) << c.operation;

        // The tree is kept and only the plan is removed, which shows that the earlier failure
        // doesn't stop a later run.
        g_worldFailures.clear();
        g_worldLog.clear();
        EXPECT_EQ(c.run(*root, visitor), QE_OK) << c.operation;
        EXPECT_EQ(g_worldLog.size(), 4u) << c.operation;
        EXPECT_EQ(factories.releaseComponent(*root), QE_OK);
    }
    EXPECT_EQ(pool.getLiveCount(), 0);
}

TEST_F(GameComponentTest, OperationsOnAHierarchyWithoutChildrenSucceed)
{
    // An empty list makes node() call allocateChildren with 0, which is expected to succeed as
    // well.
    QeTestNode* root = node("root", {});
    QeLengthValueWriter visitor;
    EXPECT_EQ(root->onActivate(), QE_OK);
    EXPECT_EQ(root->onDeactivate(), QE_OK);
    EXPECT_EQ(root->writeState(visitor), QE_OK);
    EXPECT_EQ(root->serialiseState(visitor), QE_OK);
    // The root is itself a QeGameComponent, yet the result is null: the search covers the children
    // and not the node it is called on.
    EXPECT_EQ(root->findComponent(&QeGameComponent::typeInfo), nullptr);
    EXPECT_EQ(factories.releaseComponent(*root), QE_OK);
    EXPECT_EQ(pool.getLiveCount(), 0);
}

TEST_F(GameComponentTest, ReleaseGoesFromTheLastChildToTheFirstAndFreesTheTree)
{
    QeTestNode* root = node("root", {leaf("a"), node("n", {leaf("x"), leaf("y")}), leaf("c")});
    EXPECT_EQ(factories.releaseComponent(*root), QE_OK);
    // Children go before their parent, and the last goes first. The root starts with c, then
    // enters n, where y and x go before n itself, then takes a and finally the root.
    EXPECT_EQ(g_worldLog, (std::vector<std::string>{"c.destroyed", "y.destroyed", "x.destroyed", "n.destroyed", "a.destroyed",
                                                    "root.destroyed"}));
    EXPECT_EQ(pool.getLiveCount(), 0);
}

// The orphan sits in the last slot, which a release visits first. The error therefore comes before
// a, b or the root is touched, leaving the log empty and the live count unchanged.
TEST_F(GameComponentTest, ReleaseStopsWhenTheLastChildHasNoFactory)
{
    QeTestPool own;
    QeComponentFactoryList other;
    other.add(orphanFactory, own);
    QeTestLeaf* orphan = leaf("o", orphanFactory);
    QeTestNode* root = node("root", {leaf("a"), leaf("b"), orphan});
    // The orphan lives in `own`, so this count covers the root, its child array and the leaves a
    // and b.
    int live = pool.getLiveCount();
    EXPECT_EQ(factories.releaseComponent(*root), QE_ESRCH);
    EXPECT_TRUE(g_worldLog.empty());
    EXPECT_EQ(pool.getLiveCount(), live);
    // Once the orphan is handed to its own factory the rest of the tree goes.
    EXPECT_EQ(other.releaseComponent(*orphan), QE_OK);
    // The slot must be cleared because the orphan is already freed and the next release would
    // follow the pointer. A null slot is passed over.
    root->children[2] = nullptr;
    EXPECT_EQ(factories.releaseComponent(*root), QE_OK);
    EXPECT_EQ(pool.getLiveCount(), 0);
}

TEST_F(GameComponentTest, FindComponentSearchesDirectChildrenByTypeAndDerivation)
{
    QeTestLeaf* grandchild = leaf("g", subLeafFactory);
    QeTestNode* inner = node("n", {grandchild});
    QeTestLeaf* plain = leaf("p");
    QeTestLeaf* sub = leaf("s", subLeafFactory);
    QeTestNode* root = node("root", {inner, plain, sub});

    // The first child whose type is, or derives from, the one asked for wins. `inner` comes first
    // and so answers for QeGameComponent. For QeTestSubLeaf the result is `sub`, although the
    // grandchild inside `inner` comes earlier in the tree, because the search doesn't go down a
    // level. QeTestOrphan gives null: a plain QeTestLeaf doesn't stand in for a type derived from
    // it.
    struct Case {
        const QeObjectTypeInfo* type;
        QeGameComponent* expect;
    };
    const Case cases[] = {
        {&QeGameComponent::typeInfo, inner},
        {&QeGameComponentHierarchy::typeInfo, inner},
        {&QeTestLeaf::typeInfo, plain},
        {&QeTestSubLeaf::typeInfo, sub},
        {&QeTestOrphan::typeInfo, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(root->findComponent(c.type), c.expect) << c.type->getShortName();
    // Asked on its own parent, the grandchild is a direct child and is found.
    EXPECT_EQ(inner->findComponent(&QeTestSubLeaf::typeInfo), grandchild);
    EXPECT_EQ(factories.releaseComponent(*root), QE_OK);
}

TEST_F(GameComponentTest, ExposeToLiveEditBuildsPathsFromTypeRecords)
{
    QeTestNode* root = node("root", {leaf("a"), node("n", {leaf("x", subLeafFactory)})});
    QeTestLiveEditLink link;
    // Index 0 is the link's empty text, which is why every path made from it begins with a slash.
    // The call changes this variable, so afterwards it names the root's path.
    QeLiveEditPath path{{0, 0}};
    EXPECT_EQ(root->exposeToLiveEdit(link, path, 7), QE_OK);
    EXPECT_EQ(link.text(path), "/TestNode");
    // Repeated texts are kept, since each childPath call adds an entry: "/TestNode" stands at
    // index 2 and again at index 5.
    EXPECT_EQ(link.paths, (std::vector<std::string>{"", "/TestLeaf", "/TestNode", "/TestNode/TestSubLeaf",
                                                    "/TestNode/TestNode", "/TestNode"}));
    EXPECT_EQ(factories.releaseComponent(*root), QE_OK);
}

namespace {

// A scope table made of value lists: component scope name -> (property, float) pairs.
struct ScopeTable {
    // Created with the table and destroyed with it. The contexts and templates below borrow this
    // pointer, so the table has to outlive their use of it.
    QeValueList* list;
    explicit ScopeTable(QeIAllocPool& pool) : list(QeValueList::create(pool)) {}
    ~ScopeTable() { list->destroy(); }
    // The first property of a scope creates the scope's own list and files it under the scope
    // name; later ones reuse it. Returning the table itself lets calls be chained.
    ScopeTable& set(const char* scope, const char* property, const QeValueType* type, const char* text)
    {
        QeIValueTree* child = list->getChild(scope);
        if (child == nullptr) {
            EXPECT_EQ(list->createChild(0, 0, &child), QE_OK);
            EXPECT_EQ(list->addChild(scope, child), QE_OK);
        }
        EXPECT_EQ(child->setFromText(property, type, text), QE_OK) << property;
        return *this;
    }
};

} // namespace

// Spawn values win over overrides, and overrides win over the template's defaults. "speed" is in
// all three as 3, 2 and 1, so its result names the table that answered. "mass" is only in the
// overrides and "grip" only in the defaults for this component, so both are found after the scopes
// further in have been passed over.
TEST_F(GameComponentTest, TheInnermostScopeThatHasAPropertyWins)
{
    ScopeTable defaults(pool), overrides(pool), spawn(pool);
    defaults.set("wheel", "speed", qeValueTypeFloat(), "1").set("wheel", "grip", qeValueTypeFloat(), "10");
    overrides.set("wheel", "speed", qeValueTypeFloat(), "2").set("wheel", "mass", qeValueTypeFloat(), "20");
    // This "grip" belongs to the scope "other", so a lookup for the wheel must still give 10 and
    // not 30.
    spawn.set("wheel", "speed", qeValueTypeFloat(), "3").set("other", "grip", qeValueTypeFloat(), "30");
    QeGameObjectTemplate tpl{};
    tpl.defaults = defaults.list;

    struct Case {
        bool withDefaults, withOverrides, withSpawn;
        const char* property;
        QEerrno expect;
        float value;
    };
    const Case cases[] = {
        {true, true, true, "speed", QE_OK, 3},   {true, true, false, "speed", QE_OK, 2},
        {true, false, false, "speed", QE_OK, 1}, {true, false, true, "speed", QE_OK, 3},
        {true, true, true, "grip", QE_OK, 10},   {true, true, true, "mass", QE_OK, 20},
        {false, false, false, "speed", QE_ENOATTR, -5}, {true, true, true, "absent", QE_ENOATTR, -5},
    };
    for (const Case& c : cases) {
        QeGameObjectBuildContext context;
        // The three sources are set before enterScope, which picks the component's scope out of
        // each. Any of them may be null, and entering a scope succeeds even when all three are.
        context.objectTemplate = c.withDefaults ? &tpl : nullptr;
        context.overrides = c.withOverrides ? overrides.list : nullptr;
        context.extraScopes = c.withSpawn ? spawn.list : nullptr;
        QeValueName wheel;
        wheel.set("wheel");
        EXPECT_EQ(context.enterScope(wheel), QE_OK);
        // No table holds -5, so finding it afterwards proves that a missing property leaves the
        // destination alone.
        float out = -5;
        EXPECT_EQ(context.scopeChain.getFloat(c.property, &out), c.expect) << c.property;
        EXPECT_EQ(out, c.value) << c.property;
    }
}

TEST_F(GameComponentTest, GettersCopyTheirTypeAndRefuseOthers)
{
    ScopeTable defaults(pool);
    defaults.set("c", "transform", qeValueTypeMatrix4(), "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16")
        .set("c", "position", qeValueTypeVector3(), "1,2,3")
        .set("c", "kind", qeValueTypeShortName(), "wheel")
        .set("c", "count", qeValueTypeInt32(), "4")
        .set("c", "label", qeValueTypeDString(), "front left")
        .set("c", "specular_intens", qeValueTypeFloat(), "0.5");
    QeGameObjectTemplate tpl{};
    tpl.defaults = defaults.list;
    QeGameObjectBuildContext context;
    context.objectTemplate = &tpl;
    QeValueName c;
    c.set("c");
    context.enterScope(c);
    const QeGameObjectScopeChain& chain = context.scopeChain;

    // The destinations are sized for the types read: 16 floats for a matrix and 16 bytes for a
    // short name. The getters receive no size, so the caller has to provide enough room.
    float m[16] = {};
    EXPECT_EQ(chain.getMatrix("transform", m), QE_OK);
    EXPECT_EQ(m[0], 1.0f);
    EXPECT_EQ(m[15], 16.0f);
    float v[4] = {};
    EXPECT_EQ(chain.getVector("position", v), QE_OK);
    EXPECT_EQ(v[2], 3.0f);
    char name[16] = {};
    EXPECT_EQ(chain.getValue("kind", name), QE_OK);
    EXPECT_STREQ(name, "wheel");
    QeString text(pool);
    EXPECT_EQ(chain.getText("label", text), QE_OK);
    EXPECT_STREQ(text.c_str(), "front left");
    float f = 0;
    EXPECT_EQ(chain.getFloat("specular_intensity", &f), QE_OK); // matched on its first 15 characters
    EXPECT_EQ(f, 0.5f);

    // A value of another type is never copied past its end.
    struct Case {
        const char* what;
        QEerrno (*get)(const QeGameObjectScopeChain&, QeString&);
    };
    // Each row asks a getter for a property stored as another type. Unlike a missing property,
    // this gives QE_EINVAL, and the code is also recorded for the surrounding QeErrnoScope.
    const Case wrong[] = {
        {"matrix from vector", [](const QeGameObjectScopeChain& ch, QeString&) { float o[16]; return ch.getMatrix("position", o); }},
        {"vector from int", [](const QeGameObjectScopeChain& ch, QeString&) { float o[4]; return ch.getVector("count", o); }},
        {"float from int", [](const QeGameObjectScopeChain& ch, QeString&) { float o; return ch.getFloat("count", &o); }},
        {"value from text", [](const QeGameObjectScopeChain& ch, QeString&) { char o[16]; return ch.getValue("label", o); }},
        {"text from float", [](const QeGameObjectScopeChain& ch, QeString& s) { return ch.getText("specular_intens", s); }},
    };
    for (const Case& w : wrong) {
        QeErrnoScope scope;
        EXPECT_EQ(w.get(chain, text), QE_EINVAL) << w.what;
        EXPECT_EQ(scope.code, QE_EINVAL) << w.what;
    }
    // The refused getText above was given this string, and its earlier content is still there.
    EXPECT_STREQ(text.c_str(), "front left");
}

TEST_F(GameComponentTest, MissingPropertiesGive87AndOnlyTheReportedGetterRecordsIt)
{
    // No source is set and no scope entered, so every lookup on this chain misses.
    QeGameObjectBuildContext context;
    QeString text(pool, "kept");
    {
        // The inner block ends this scope before the next one starts, so each sees only the code
        // of its own getter. getText returns QE_ENOATTR without recording it, which lets callers
        // probe for optional properties quietly.
        QeErrnoScope scope;
        EXPECT_EQ(context.scopeChain.getText("label", text), QE_ENOATTR);
        EXPECT_EQ(scope.code, QE_OK);
    }
    QeErrnoScope scope;
    EXPECT_EQ(context.scopeChain.getTextReported("label", text), QE_ENOATTR);
    EXPECT_EQ(scope.code, QE_ENOATTR);
    EXPECT_STREQ(text.c_str(), "kept");
    // The code passed in comes straight back, so a caller can report and return in one statement.
    EXPECT_EQ(QeGameObjectBuildContext::reportMissing(QE_ENOATTR, "mesh", "assetguid"), QE_ENOATTR);
}

TEST_F(GameComponentTest, ForwardAssignsTheValueToTheGivenDestination)
{
    ScopeTable defaults(pool);
    defaults.set("c", "count", qeValueTypeInt32(), "42");
    QeGameObjectTemplate tpl{};
    tpl.defaults = defaults.list;
    QeGameObjectBuildContext context;
    context.objectTemplate = &tpl;
    QeValueName c;
    c.set("c");
    context.enterScope(c);

    int32_t number = 0;
    // The pointer pairs a type with the address of `number`, so forwarding writes into the
    // variable itself.
    QeValuePointer target(qeValueTypeInt32(), static_cast<void*>(&number));
    EXPECT_EQ(context.scopeChain.forward("count", QeScopeValuePair{&target, 9}), QE_OK);
    EXPECT_EQ(number, 42);
    float wrong = 0;
    QeValuePointer floatTarget(qeValueTypeFloat(), static_cast<void*>(&wrong));
    // The stored value is an int32 and the target a float: the assignment is refused rather than
    // converted, with a code different from that of a missing property.
    EXPECT_EQ(context.scopeChain.forward("count", QeScopeValuePair{&floatTarget, 0}), QE_EFAULT);
    EXPECT_EQ(context.scopeChain.forward("absent", QeScopeValuePair{&target, 0}), QE_ENOATTR);
}

TEST_F(GameComponentTest, InitialiseRunsLeavesFirstEachInItsOwnScope)
{
    ScopeTable defaults(pool);
    defaults.set("a", "speed", qeValueTypeFloat(), "1").set("b", "speed", qeValueTypeFloat(), "2");
    QeGameObjectTemplate tpl{};
    tpl.defaults = defaults.list;
    QeGameObjectBuildContext context;
    context.objectTemplate = &tpl;

    QeTestLeaf* a = leaf("a");
    QeTestLeaf* b = leaf("b");
    QeTestLeaf* c = leaf("c");
    QeTestNode* root = node("root", {node("n", {a}), b, c});
    // Gives the root a scope of its own. Without it the lookup of "root" in the defaults would be
    // null, and the check on the chain below would have nothing definite to compare with.
    defaults.set("root", "x", qeValueTypeFloat(), "0");
    QeGameObjectAssetResolver resolver(nullptr);
    EXPECT_EQ(root->initialise(context, resolver), QE_OK);
    // The nodes n and root are missing from the log because QeTestNode doesn't log its initialise.
    EXPECT_EQ(g_worldLog, (std::vector<std::string>{"a.init", "b.init", "c.init"}));
    EXPECT_EQ(a->speed, 1.0f);
    EXPECT_EQ(b->speed, 2.0f);
    // The defaults have no scope named c, so this leaf keeps its initial speed. It doesn't inherit
    // the 2 from b, whose scope was entered just before.
    EXPECT_EQ(c->speed, -1.0f);
    // The chain is left on the root's own scope.
    EXPECT_EQ(context.scopeChain.defaults, defaults.list->getChild("root"));

    g_worldLog.clear();
    // The same tree is initialised again. Now b fails after it is logged, so c is not reached and
    // the root returns b's code.
    g_worldFailures = {{"b", "init", QE_EIO}};
    QeErrnoScope scope;
    EXPECT_EQ(root->initialise(context, resolver), QE_EIO);
    EXPECT_EQ(scope.code, QE_EIO);
    EXPECT_EQ(g_worldLog, (std::vector<std::string>{"a.init", "b.init"}));
    EXPECT_EQ(factories.releaseComponent(*root), QE_OK);
}

TEST(GameObjectAssetResolver, ResolvesLoadedAssetsAndGivesNullAnd2Otherwise)
{
    QeTestPool pool;
    QeDSTAssetSystem assets(pool);
    ASSERT_EQ(assets.initialise(8), QE_OK);
    QeDSTDataBufferAsset asset(QeDataBlock{nullptr, 0});
    ASSERT_EQ(assets.addAsset(0x1234, qeFourCC("GVDB"), &asset, nullptr), QE_OK);

    QeGameObjectAssetResolver resolver(&assets);
    EXPECT_EQ(resolver.resolve(0x1234), &asset);
    QeGameObjectAssetResolver empty(nullptr);
    // An unknown id in a working asset system and a resolver without any system must look the same
    // to the caller: null, with QE_ENOENT recorded.
    for (QeGameObjectAssetResolver* r : {&resolver, &empty}) {
        QeErrnoScope scope;
        EXPECT_EQ(r->resolve(0x1235), nullptr);
        EXPECT_EQ(scope.code, QE_ENOENT);
    }
    QeAssetEntry entry;
    // The asset is a local declared after the system and is therefore destroyed first, so it has
    // to be out of the system before the test ends.
    EXPECT_TRUE(assets.takeAsset(0x1234, &entry));
}
