/*
 * Follows a world object's matrix from creation through initialise, activation, saved state and
 * live edit to release, and checks the object's place in the attachment system. The fixture
 * registers the world object factory with its own pool and attachment system, and its helpers
 * build small trees by hand from leaves and listeners. Listeners record the x translation of each
 * matrix they are told of, so a test sees who heard what and when. The global failure list makes a
 * named leaf fail at a named step, and the global log records what leaves did. Objects are plain
 * pointers, which the tests hand back through releaseComponent.
 */
#include "engine/systems/world/objects/QeWorldObjectComponent.h"

#include "base/core/streams/QeLengthValueStream.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/values/QeValueList.h"
#include "base/core/values/QeValueType.h"
#include "engine/source/engine/systems/world/builder/QeWorldTestSupport.h"
#include "engine/systems/attachments/QeAttachmentSystem.h"
#include "engine/systems/world/builder/QeGameObjectAssetResolver.h"
#include "engine/systems/world/builder/QeGameObjectTemplate.h"
#include "engine/systems/world/components/QeITransformListener.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace qevo;
using namespace qetest;

namespace {

class QeTestListener : public QeGameComponent, public QeITransformListener {
public:
    static const QeObjectTypeInfo typeInfo;
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    void* queryInterface(const QeObjectTypeInfo* type) override
    {
        // The cast must name the interface before it becomes void*, because the listener part of
        // the object has another address than the component part.
        return type == &QeITransformListener::typeInfo ? static_cast<QeITransformListener*>(this) : nullptr;
    }
    void onTransformChanged(const float* m) override { heard.push_back(m[12]); }
    std::vector<float> heard; // translation x of every matrix heard
};
const QeObjectTypeInfo QeTestListener::typeInfo("TestListener", "QeTestListener", &QeGameComponent::typeInfo);

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Translation sits in elements 12 to 14, so writing element 12 of an identity matrix moves it
// along x alone. Each test matrix can then be told apart by one number.
void translation(float* m, float x)
{
    memcpy(m, kIdentity, sizeof(kIdentity));
    m[12] = x;
}

class WorldObjectTest : public ::testing::Test {
protected:
    WorldObjectTest() : attachments(pool), leafFactory("TestLeaf"), listenerFactory("TestListener")
    {
        // Log and failures are globals shared by all tests, so whatever an earlier test left there
        // must go before this one starts.
        g_worldLog.clear();
        g_worldFailures.clear();
        factories.add(leafFactory, pool);
        factories.add(listenerFactory, pool);
        // The world object factory is a global too. Registering it here ties it to this fixture's
        // pool and attachment system, which are new for each test.
        EXPECT_EQ(factories.registerWorldObjectFactory(pool, &attachments), QE_OK);
    }
    // A failure left in the global list would otherwise strike leaves of the same name in later
    // tests.
    ~WorldObjectTest() override { g_worldFailures.clear(); }

    // A world object over the given children.
    QeWorldObjectComponent* object(const char* n, std::initializer_list<QeGameComponent*> kids)
    {
        QeComponentFactory* f = factories.find("WorldObject");
        EXPECT_EQ(f, &g_worldObjectComponentFactory);
        QeWorldObjectComponent* o = static_cast<QeWorldObjectComponent*>(f->create());
        o->name.set(n);
        // Makes exactly as many slots as there are children, before the loop fills them; an empty
        // list is fine.
        EXPECT_EQ(o->allocateChildren(pool, uint32_t(kids.size())), QE_OK);
        uint32_t i = 0;
        for (QeGameComponent* k : kids) {
            // Both directions are set by hand: the child's parent pointer and the parent's slot.
            k->parent = o;
            o->children[i++] = k;
        }
        return o;
    }
    QeTestListener* listener(const char* n)
    {
        QeTestListener* l = static_cast<QeTestListener*>(listenerFactory.create());
        l->name.set(n);
        return l;
    }
    QeTestLeaf* leaf(const char* n)
    {
        QeTestLeaf* l = static_cast<QeTestLeaf*>(leafFactory.create());
        l->name.set(n);
        return l;
    }

    // Declared before the attachment system, which is constructed with it, and so destroyed after
    // it.
    QeTestPool pool;
    QeAttachmentSystem attachments;
    QeComponentFactoryList factories;
    QeComponentFactoryOf<QeTestLeaf> leafFactory;
    QeComponentFactoryOf<QeTestListener> listenerFactory;
};

} // namespace

TEST_F(WorldObjectTest, AFactoryMadeObjectStartsAtTheIdentityWithTheFactorysLink)
{
    QeWorldObjectComponent* o = object("o", {});
    EXPECT_EQ(memcmp(o->worldMatrix, kIdentity, sizeof(kIdentity)), 0);
    EXPECT_EQ(o->attachmentIndex, -1);
    EXPECT_EQ(o->attachmentSystem, &attachments);
    EXPECT_EQ(o->parent, nullptr);
    EXPECT_TRUE(o->getTypeInfo()->isA(&QeGameComponentHierarchy::typeInfo));
    // A world object tells listeners but is not one itself, so a hierarchy that asks it for the
    // listener interface gets null.
    EXPECT_EQ(o->queryInterface(&QeITransformListener::typeInfo), nullptr);
    EXPECT_EQ(factories.releaseComponent(*o), QE_OK);
    EXPECT_EQ(pool.getLiveCount(), 0);

    // The pool keeps failing from here on, so this check comes last: without memory the factory
    // returns null.
    pool.failAfter(0);
    EXPECT_EQ(g_worldObjectComponentFactory.create(), nullptr);
}

TEST_F(WorldObjectTest, InitialiseTakesTheMatrixFromTransformWhenItIsThere)
{
    struct Case {
        const char* what;
        const QeValueType* type;
        const char* text; // null: no "transform"
        float expectX;
    };
    // The matrix row has 5, 6, 7 in elements 12 to 14, so x becomes 5. A missing value and one of
    // another type are both no error: the object keeps its identity matrix and x stays 0.
    const Case cases[] = {
        {"absent", nullptr, nullptr, 0},
        {"matrix", qeValueTypeMatrix4(), "1,0,0,0,0,1,0,0,0,0,1,0,5,6,7,1", 5},
        {"wrong type", qeValueTypeVector3(), "5,6,7", 0},
    };
    for (const Case& c : cases) {
        QeValueList* defaults = QeValueList::create(pool);
        QeIValueTree* scope = nullptr;
        ASSERT_EQ(defaults->createChild(0, 0, &scope), QE_OK);
        // The scope is called "root" like the object built below; that name is how the component
        // finds its own defaults.
        ASSERT_EQ(defaults->addChild("root", scope), QE_OK);
        if (c.text != nullptr) {
            ASSERT_EQ(scope->setFromText("transform", c.type, c.text), QE_OK);
        }
        QeGameObjectTemplate tpl{};
        tpl.defaults = defaults;
        QeGameObjectBuildContext context;
        context.objectTemplate = &tpl;
        QeGameObjectAssetResolver resolver(nullptr);

        QeTestListener* l = listener("l");
        QeWorldObjectComponent* o = object("root", {l});
        EXPECT_EQ(o->initialise(context, resolver), QE_OK) << c.what;
        EXPECT_EQ(o->worldMatrix[12], c.expectX) << c.what;
        EXPECT_EQ(o->worldMatrix[0], 1.0f) << c.what;
        EXPECT_TRUE(l->heard.empty()) << c.what; // listeners hear nothing before activation
        EXPECT_EQ(factories.releaseComponent(*o), QE_OK);
        defaults->destroy();
    }
}

TEST_F(WorldObjectTest, AFailingChildInitialiseIsReturned)
{
    QeGameObjectBuildContext context;
    QeGameObjectAssetResolver resolver(nullptr);
    QeWorldObjectComponent* o = object("root", {leaf("a")});
    // Makes the leaf named "a" return QE_EIO from its initialise; the parent must pass on that
    // same code.
    g_worldFailures = {{"a", "init", QE_EIO}};
    EXPECT_EQ(o->initialise(context, resolver), QE_EIO);
    EXPECT_EQ(factories.releaseComponent(*o), QE_OK);
}

TEST_F(WorldObjectTest, SetWorldMatrixTellsEveryListenerButTheOneToSkip)
{
    QeTestListener* a = listener("a");
    QeTestListener* b = listener("b");
    // The leaf between the two listeners has no listener interface, so the walk has to step over
    // it and still reach b.
    QeWorldObjectComponent* o = object("o", {a, leaf("plain"), b});
    float m[16];
    translation(m, 3);
    // Skipping a affects only who is told; the new matrix is stored all the same. The second call
    // skips nobody, so a hears just 4 while b hears 3 and then 4.
    o->setWorldMatrix(m, a);
    EXPECT_EQ(o->worldMatrix[12], 3.0f);
    EXPECT_TRUE(a->heard.empty());
    EXPECT_EQ(b->heard, std::vector<float>{3});
    translation(m, 4);
    o->setWorldMatrix(m, nullptr);
    EXPECT_EQ(a->heard, std::vector<float>{4});
    EXPECT_EQ(b->heard, (std::vector<float>{3, 4}));
    EXPECT_EQ(factories.releaseComponent(*o), QE_OK);
}

// Notification belongs to the end of activation: listeners hear the current matrix once, and only
// when all children have activated.
TEST_F(WorldObjectTest, ActivationTellsListenersTheMatrixAfterTheChildrenActivate)
{
    QeTestListener* a = listener("a");
    QeWorldObjectComponent* o = object("o", {a, leaf("b")});
    o->worldMatrix[12] = 9; // as restored state would leave it, never set through setWorldMatrix
    g_worldFailures = {{"b", "activate", QE_EIO}};
    EXPECT_EQ(o->onActivate(), QE_EIO);
    // Listener a comes before the failing leaf, yet it heard nothing, so the matrix is not sent
    // while the children are still being activated.
    EXPECT_TRUE(a->heard.empty());
    g_worldFailures.clear();
    // A failed activation can simply be tried again, and a hears the matrix once, not twice.
    EXPECT_EQ(o->onActivate(), QE_OK);
    EXPECT_EQ(a->heard, std::vector<float>{9});
    EXPECT_EQ(o->onDeactivate(), QE_OK);
    EXPECT_EQ(factories.releaseComponent(*o), QE_OK);
}

TEST_F(WorldObjectTest, StateRoundTripRestoresTheMatrixBitForBit)
{
    QeWorldObjectComponent* o = object("o", {leaf("a")});
    for (int i = 0; i < 16; ++i)
        o->worldMatrix[i] = float(i) * 0.1f;
    // Negative zero and a NaN with its own bit pattern would show any detour through arithmetic or
    // text. They are also why the check uses memcmp: -0.0 equals 0.0 as a float, and a NaN does
    // not equal itself.
    o->worldMatrix[3] = -0.0f;
    uint32_t nanBits = 0x7FC01234u;
    memcpy(&o->worldMatrix[7], &nanBits, 4);
    float saved[16];
    memcpy(saved, o->worldMatrix, sizeof(saved));

    std::vector<uint8_t> bytes(256);
    QeMemoryStream out(bytes.data(), uint32_t(bytes.size()));
    QeLengthValueWriter writer;
    writer.setStream(&out);
    EXPECT_EQ(o->writeState(writer), QE_OK);
    // Sixteen floats of 4 bytes make 64, so the matrix is written without a length or header and
    // the leaf has added no bytes.
    EXPECT_EQ(out.tell(), 64u);
    EXPECT_EQ(g_worldLog, (std::vector<std::string>{"a.write"}));

    QeTestListener* l = listener("l");
    // The second object has a listener where the first had a leaf. That still reads back, since
    // the record holds nothing but the matrix.
    QeWorldObjectComponent* back = object("o", {l});
    QeMemoryReadStream in(bytes.data(), 64);
    QeLengthValueReader reader;
    reader.setStream(&in);
    EXPECT_EQ(back->serialiseState(reader), QE_OK);
    EXPECT_EQ(memcmp(back->worldMatrix, saved, sizeof(saved)), 0);
    // Restoring state only fills the matrix. Listeners learn of it at the next activation.
    EXPECT_TRUE(l->heard.empty());

    // A short record fails without reading past it.
    QeMemoryReadStream shortIn(bytes.data(), 63);
    reader.setStream(&shortIn);
    EXPECT_NE(back->serialiseState(reader), QE_OK);

    // A failing child stops before the matrix is written.
    g_worldFailures = {{"a", "write", QE_EIO}};
    QeMemoryStream again(bytes.data(), uint32_t(bytes.size()));
    writer.setStream(&again);
    EXPECT_EQ(o->writeState(writer), QE_EIO);
    // Nothing was written because children go first: the error from a ends the call before the
    // object's own 64 bytes.
    EXPECT_EQ(again.tell(), 0u);
    EXPECT_EQ(factories.releaseComponent(*o), QE_OK);
    EXPECT_EQ(factories.releaseComponent(*back), QE_OK);
}

// Two things are exposed under the same name and group: the matrix memory, which the tool writes
// directly, and a callback that tells the listeners afterwards.
TEST_F(WorldObjectTest, LiveEditOfTransformReachesEveryListener)
{
    QeTestListener* a = listener("a");
    QeWorldObjectComponent* o = object("o", {a});
    QeTestLiveEditLink link;
    QeLiveEditPath path{{0, 0}};
    EXPECT_EQ(o->exposeToLiveEdit(link, path, 0), QE_OK);
    // The path is built from the type's short name; the object itself is called "o".
    EXPECT_EQ(link.text(path), "/WorldObject");
    ASSERT_EQ(link.properties.size(), 1u);
    EXPECT_EQ(link.properties[0].path, "/WorldObject");
    EXPECT_EQ(link.properties[0].name, "transform");
    EXPECT_EQ(link.properties[0].group, "update-thread");
    // The link gets the address of the live matrix and not of a copy, so a tool's write changes
    // the object at once, before any callback.
    EXPECT_EQ(link.properties[0].address, static_cast<void*>(o->worldMatrix));
    EXPECT_EQ(link.properties[0].size, 64u);
    ASSERT_EQ(link.callbacks.size(), 1u);
    EXPECT_EQ(link.callbacks[0].name, "transform");
    EXPECT_EQ(link.callbacks[0].group, "update-thread");

    // The tool writes the matrix, then the callback runs.
    o->worldMatrix[12] = 11;
    link.callbacks[0].callback(link.callbacks[0].argument);
    EXPECT_EQ(a->heard, std::vector<float>{11});

    QeTestLiveEditLink refusing;
    // When the link refuses the registration, its error comes back to the caller unchanged.
    refusing.result = QE_ENOMEM;
    QeLiveEditPath p2{{0, 0}};
    EXPECT_EQ(o->exposeToLiveEdit(refusing, p2, 0), QE_ENOMEM);
    EXPECT_EQ(factories.releaseComponent(*o), QE_OK);
}

TEST_F(WorldObjectTest, ReleaseTakesTheObjectOutOfTheAttachmentSystemAndFreesItsTree)
{
    QeWorldObjectComponent* top = object("top", {});
    QeWorldObjectComponent* o = object("o", {leaf("a"), listener("b")});
    QeWorldObjectComponent* other = object("other", {});
    // Two attachments under one root make three records: top, o and other. Releasing o must leave
    // top at 0 and bring other up to 1.
    ASSERT_EQ(attachments.attach(top, o, nullptr), QE_OK);
    ASSERT_EQ(attachments.attach(top, other, nullptr), QE_OK);
    EXPECT_EQ(factories.releaseComponent(*o), QE_OK);
    ASSERT_EQ(attachments.getRecordCount(), 2u);
    EXPECT_EQ(attachments.recordAt(0)->child, top);
    EXPECT_EQ(attachments.recordAt(1)->child, other);
    // A root that goes away lets its children go first, so no record keeps a freed object.
    EXPECT_EQ(factories.releaseComponent(*top), QE_OK);
    EXPECT_EQ(attachments.getRecordCount(), 0u);
    // The child outlives its parent here. Its index is back at -1, the same as for an object that
    // was never attached, so it can be released on its own.
    EXPECT_EQ(other->attachmentIndex, -1);
    EXPECT_EQ(factories.releaseComponent(*other), QE_OK);
}

// The chain is a over b over c. From each link the walk ends at a, and an object with no record is
// its own root.
TEST_F(WorldObjectTest, FindRootOwnerFollowsTheAttachmentChainToItsTop)
{
    QeWorldObjectComponent* a = object("a", {});
    QeWorldObjectComponent* b = object("b", {});
    QeWorldObjectComponent* c = object("c", {});
    QeWorldObjectComponent* loose = object("loose", {});
    ASSERT_EQ(attachments.attach(a, b, nullptr), QE_OK);
    ASSERT_EQ(attachments.attach(b, c, nullptr), QE_OK);

    EXPECT_EQ(WorldObject::findRootOwner(c), a);
    EXPECT_EQ(WorldObject::findRootOwner(b), a);
    EXPECT_EQ(WorldObject::findRootOwner(a), a);
    EXPECT_EQ(WorldObject::findRootOwner(loose), loose);
    EXPECT_EQ(WorldObject::findRootOwner(nullptr), nullptr);
    // Made without an attachment system, so there are no records to follow and the object is its
    // own root. A null argument gives null.
    QeWorldObjectComponent unlinked(nullptr);
    EXPECT_EQ(WorldObject::findRootOwner(&unlinked), &unlinked);

    // A damaged array (a record naming itself as parent) does not loop.
    QeAttachmentRecord* record = attachments.recordAt(a->attachmentIndex);
    record->parentIndex = a->attachmentIndex;
    EXPECT_EQ(WorldObject::findRootOwner(c), a);
    // Put back to -1, the mark of a root, before detach has to work on the same records.
    record->parentIndex = -1;

    // Once b goes, c is a root of its own.
    EXPECT_EQ(attachments.detach(b), QE_OK);
    // Taking out the middle of the chain does not hand c over to a; c keeps no parent and becomes
    // its own root.
    EXPECT_EQ(WorldObject::findRootOwner(c), c);
    for (QeWorldObjectComponent* o : {a, b, c, loose})
        EXPECT_EQ(factories.releaseComponent(*o), QE_OK);
}
