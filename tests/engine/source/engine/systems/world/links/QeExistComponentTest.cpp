// The presence component: links between objects by id, listeners, tags and part watches.
#include "engine/systems/world/links/QeExistComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/values/QeValueMap.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/world/builder/QeGameObjectAssetResolver.h"
#include "engine/systems/world/builder/QeGameObjectDefinitions.h"
#include "engine/systems/world/builder/QeGameObjectInstance.h"
#include "engine/systems/world/builder/QeGameObjectTemplate.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/links/QeILinkable.h"
#include "engine/systems/world/links/QePartLinkInterface.h"
#include "engine/systems/world/links/QeTagTable.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace qevo;

namespace {

// Arbitrary words for the tests that don't look at what a link carries. Removing a link takes the
// same words as adding it.
const QeEventLinkWords kWords = {{1, 2, 3, 4}};

// Builds objects from a one-entry template whose root is the presence component itself. The link
// and tag tables belong to the fixture, so a test reads the effect of each call straight from
// them.
class ExistTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The factory gets its tables before anything is built, so the components it makes share
        // one set of links and tags.
        factory.setTables(&links, &tags);
        ASSERT_EQ(definitions.factories.add(factory, pool), QE_OK);
        QeGameObjectTemplate* objectTemplate = definitions.createTemplate("exist", 1);
        objectTemplate->entries[0].name.set("exist");
        objectTemplate->entries[0].factory = &factory;
        // An index of -1 marks the entry as the root. As it is the only entry, the root that
        // buildObject returns is the Exist component, which the cast in make() relies on.
        objectTemplate->entries[0].parentIndex = -1;
        objectTemplate->entries[0].childCount = 0;
        objectTemplate->entryCount = 1;
        ASSERT_EQ(definitions.insertTemplate(objectTemplate), QE_OK);
    }
    // Objects go first, while the override maps they were built with, the tables and the pool
    // still exist.
    void TearDown() override
    {
        for (QeGameComponent* object : objects)
            definitions.factories.releaseComponent(*object);
        for (QeValueMap* map : overrides)
            map->destroy();
    }
    // An object of one Exist component with the id bytes all `idByte`, and a tag when given.
    QeExistComponent* make(uint8_t idByte, const char* tag = nullptr)
    {
        // Held through a unique_ptr, a description keeps its address when the vector grows, and it
        // lives as long as the fixture.
        descriptions.emplace_back(std::make_unique<QeGameObjectInstance>(pool));
        QeGameObjectInstance& d = *descriptions.back();
        d.setTemplateName("exist");
        d.name.assign("object");
        memset(d.uniqueId, idByte, sizeof(d.uniqueId));
        if (tag != nullptr) {
            // The overrides are nested by component name: the scope is called "exist" like the
            // template entry, and "tag" is a property inside it. With another scope name the text
            // would not belong to this component.
            QeValueMap* map = QeValueMap::create(pool);
            QeIValueTree* scope = nullptr;
            EXPECT_EQ(map->createChild(1, 0, &scope), QE_OK);
            EXPECT_EQ(map->addChild("exist", scope), QE_OK);
            EXPECT_EQ(scope->setFromText("tag", qeValueTypeShortName(), tag), QE_OK);
            overrides.push_back(map);
            d.overrides = map;
        }
        QeGameComponent* root = nullptr;
        // EXPECT and not ASSERT, since a fatal gtest assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(definitions.buildObject(d, &root), QE_OK);
        objects.push_back(root);
        return static_cast<QeExistComponent*>(root);
    }
    // Gives the same 16 bytes that make() puts in uniqueId, so id(2) names the object from
    // make(2). Each byte value has its own static row, so a returned pointer stays valid and ids
    // for different bytes can be used side by side.
    static const uint8_t* id(uint8_t byte)
    {
        static uint8_t ids[256][16];
        memset(ids[byte], byte, 16);
        return ids[byte];
    }

    // Declared first and so destroyed last, after the definitions and tables that were constructed
    // with it.
    qetest::QeTestPool pool;
    QeGameObjectDefinitions definitions{pool, nullptr};
    QeEventLinkTable links{pool};
    QeTagTable tags{pool};
    QeExistComponentFactory factory;
    std::vector<std::unique_ptr<QeGameObjectInstance>> descriptions;
    std::vector<QeGameComponent*> objects;
    std::vector<QeValueMap*> overrides;
};

} // namespace

// Follows one link through both tables. It waits in pendingLinks while either object is absent and
// sits in liveLinks, with one listener on the target, while both are present.
TEST_F(ExistTest, ALinkGoesLiveWithItsTargetAndBackToPendingWithEitherSide)
{
    QeExistComponent* source = make(1);
    QeExistComponent* target = make(2);
    ASSERT_EQ(source->onActivate(), QE_OK);
    ASSERT_EQ(source->addEventLink(id(2), kWords), QE_OK);
    EXPECT_EQ(links.pendingLinks.size(), 1u) << "the target is not present yet";
    EXPECT_EQ(links.liveLinks.size(), 0u);

    ASSERT_EQ(target->onActivate(), QE_OK);
    EXPECT_EQ(links.pendingLinks.size(), 0u);
    ASSERT_EQ(links.liveLinks.size(), 1u);
    EXPECT_EQ(target->listenerCount(), 1u);

    struct Case {
        const char* side;
        QeExistComponent* leaving;
    };
    // Each pass ends with the side active again and the link live, so the second row starts from
    // the same state as the first.
    const Case cases[] = {{"target", target}, {"source", source}};
    for (const Case& c : cases) {
        ASSERT_EQ(c.leaving->onDeactivate(), QE_OK) << c.side;
        EXPECT_EQ(links.liveLinks.size(), 0u) << c.side;
        ASSERT_EQ(links.pendingLinks.size(), 1u) << c.side;
        // The record put back must keep its direction: still from 1 to 2, whichever of the two
        // left.
        EXPECT_EQ(memcmp(links.pendingLinks[0].source, id(1), 16), 0) << c.side;
        EXPECT_EQ(memcmp(links.pendingLinks[0].target, id(2), 16), 0) << c.side;
        EXPECT_EQ(target->listenerCount(), 0u) << c.side;
        ASSERT_EQ(c.leaving->onActivate(), QE_OK) << c.side;
        EXPECT_EQ(links.liveLinks.size(), 1u) << c.side;
    }
    // Removal while the link is live must clear it for good: it may not fall back to pending, and
    // the target's listener goes with it.
    ASSERT_EQ(source->removeEventLink(id(2), kWords), QE_OK);
    EXPECT_EQ(links.liveLinks.size() + links.pendingLinks.size(), 0u);
    EXPECT_EQ(target->listenerCount(), 0u);
}

TEST_F(ExistTest, ListenersAndIdsAreUnique)
{
    QeExistComponent* a = make(1);
    QeExistComponent* b = make(2);
    // A listener is told apart by its component and both numbers together. So (a, 7, 8) a second
    // time is a duplicate, while (a, 7, 9) matches nothing and leaves the first in place.
    EXPECT_EQ(b->addListener(a, 7, 8), QE_OK);
    EXPECT_EQ(b->addListener(a, 7, 8), QE_EEXIST);
    EXPECT_EQ(b->listenerCount(), 1u);
    EXPECT_EQ(b->removeListener(a, 7, 9), QE_ENOENT);
    EXPECT_EQ(b->removeListener(a, 7, 8), QE_OK);

    // Two objects with the same id can both be built; the clash shows only on activation. The
    // first one present keeps the id and the twin is not entered.
    QeExistComponent* twin = make(1);
    ASSERT_EQ(a->onActivate(), QE_OK);
    EXPECT_EQ(twin->onActivate(), QE_EEXIST);
    EXPECT_EQ(links.presentObjects.size(), 1u);
    EXPECT_EQ(links.findPresent(id(1)), a);
}

TEST_F(ExistTest, TagsComeFromTheTagProperty)
{
    QeExistComponent* plain = make(1);
    QeExistComponent* enemy = make(2, "enemy");
    QeExistComponent* other = make(3, "enemy");
    // No tag property means no tags at all. The loop tries 0 too, because a known tag is expected
    // to have a nonzero id and 0 must not count as a match.
    EXPECT_EQ(plain->tagCount(), 0u);
    for (uint32_t tag = 0; tag < 4; ++tag)
        EXPECT_FALSE(plain->hasTag(tag)) << tag;
    // Tag keys are 16 bytes wide. The five letters are followed by eleven zero bytes from the
    // initialiser, and the lookup needs that padding to match the text "enemy".
    const uint8_t key[16] = {'e', 'n', 'e', 'm', 'y'};
    const uint32_t enemyId = tags.find(key);
    EXPECT_NE(enemyId, 0u);
    EXPECT_TRUE(enemy->hasTag(enemyId));
    EXPECT_TRUE(other->hasTag(enemyId));
    // Both enemies share one table entry, so the same text gives the same id in every object.
    EXPECT_EQ(tags.size(), 1u);
}

TEST_F(ExistTest, WithoutAnObjectOperationsAnswer14)
{
    // Constructed directly and never initialised, so it has no object behind it. The calls must
    // answer with an error and not reach for one.
    QeExistComponent lone(links, tags, pool);
    EXPECT_EQ(lone.onActivate(), QE_EFAULT);
    EXPECT_EQ(lone.addEventLink(id(2), kWords), QE_EFAULT);
    EXPECT_EQ(lone.connect(nullptr, kWords), QE_EFAULT);
}

namespace {

// A component that watches parts through its object's presence component.
class PartWatcher : public QeGameComponent, public QePartLinkInterface {
public:
    void* queryInterface(const QeObjectTypeInfo* type) override
    {
        // The cast to the interface has to come before the pointer turns into void*. With two
        // bases the interface part lies at another address than the component, and the caller can
        // only cast the void* back to the interface.
        return type == &QePartLinkInterface::typeInfo ? static_cast<QePartLinkInterface*>(this) : nullptr;
    }
    QEerrno onPartLinked(QeGameComponent* part, const uint8_t watchName[16]) override
    {
        // The name is copied, and its length is capped at 16 because a name that fills the whole
        // array has no terminating zero.
        heard.push_back({true, part, std::string(reinterpret_cast<const char*>(watchName), strnlen(reinterpret_cast<const char*>(watchName), 16))});
        return answer;
    }
    QEerrno onPartUnlinked(QeGameComponent* part, const uint8_t watchName[16]) override
    {
        heard.push_back({false, part, std::string(reinterpret_cast<const char*>(watchName), strnlen(reinterpret_cast<const char*>(watchName), 16))});
        return QE_OK;
    }
    struct Heard {
        bool linked;
        QeGameComponent* part;
        std::string name;
    };
    std::vector<Heard> heard;
    // What onPartLinked returns, so a test can make the watcher refuse a part. Unlinking ignores
    // it and reports success.
    QEerrno answer = QE_OK;
};

// Packs a part name into link words, which come back to the watcher as its watchName. The words
// start as zero, so "DriverHead" is ten letters followed by zeros; a name longer than 16 bytes is
// cut.
QeEventLinkWords watchWords(const char* name)
{
    QeEventLinkWords words{};
    memcpy(words.words, name, strnlen(name, 16));
    return words;
}

} // namespace

TEST_F(ExistTest, AWatchingComponentHearsOfItsPartComingAndGoing)
{
    // The watcher's object: a hierarchy holding the presence component and the watcher.
    QeGameComponentHierarchy root;
    ASSERT_EQ(root.allocateChildren(pool, 2), QE_OK);
    QeExistComponent exist(links, tags, pool);
    PartWatcher watcher;
    // The hierarchy is put together by hand from stack objects. The shared parent is the only path
    // from the presence component to the watcher, so the child slots and the parent pointers must
    // both be set.
    root.children[0] = &exist;
    root.children[1] = &watcher;
    exist.parent = watcher.parent = &root;
    QeGameObjectInstance context(pool);
    // Points at a static row of id(), which outlives the context.
    context.objectId = id(1);
    QeGameObjectAssetResolver resolver(nullptr);
    exist.name.set("exist");
    ASSERT_EQ(exist.initialise(context, resolver), QE_OK);
    ASSERT_EQ(exist.onActivate(), QE_OK);
    ASSERT_EQ(exist.addEventLink(id(2), watchWords("DriverHead")), QE_OK);
    EXPECT_TRUE(watcher.heard.empty());

    QeExistComponent* part = make(2);
    watcher.answer = QE_ENOATTR; // the watcher's failure comes back to the part's activation
    // The error is passed on, but the link stands: the watcher has heard of the part, and the
    // part's later deactivation succeeds and is heard too.
    EXPECT_EQ(part->onActivate(), QE_ENOATTR);
    ASSERT_EQ(watcher.heard.size(), 1u);
    EXPECT_TRUE(watcher.heard[0].linked);
    EXPECT_EQ(watcher.heard[0].part, part);
    EXPECT_EQ(watcher.heard[0].name, "DriverHead");

    ASSERT_EQ(part->onDeactivate(), QE_OK);
    ASSERT_EQ(watcher.heard.size(), 2u);
    EXPECT_FALSE(watcher.heard[1].linked);
    EXPECT_EQ(watcher.heard[1].part, part);

    // A target that is no present object (a hand-made connection) names no part: not heard.
    QeExistComponent* absent = make(3);
    // This object was built but never activated. The connection itself is accepted, yet the
    // watcher's count stays at the two events it already had.
    EXPECT_EQ(exist.connect(absent, kWords), QE_OK);
    EXPECT_EQ(watcher.heard.size(), 2u);
    // Has to happen before the component leaves scope, because the fixture's table of present
    // objects finds components by pointer and outlives this test body.
    ASSERT_EQ(exist.onDeactivate(), QE_OK);
    // The children are stack objects that the hierarchy does not own. With the count at 0 it sees
    // no children, and freeChildren is left with just the array taken from the pool.
    root.count = 0;
    root.freeChildren(pool);
}

namespace {

// A component that follows named links of its object through the linkable interface.
class LinkFollower : public QeGameComponent, public QeILinkable {
public:
    void* queryInterface(const QeObjectTypeInfo* type) override
    {
        // Cast to the interface first, as in PartWatcher, so that the void* holds the address of
        // the QeILinkable part.
        return type == &QeILinkable::typeInfo ? static_cast<QeILinkable*>(this) : nullptr;
    }
    QEerrno onLinked(QeGameComponent* peer, const char name[16]) override
    {
        // A "+" for linked and a "-" for unlinked put both kinds of event into one list, so a
        // single comparison checks names and order.
        heard.push_back("+" + std::string(name, strnlen(name, 16)));
        peers.push_back(peer);
        return answer;
    }
    QEerrno onUnlinked(QeGameComponent* peer, const char name[16]) override
    {
        heard.push_back("-" + std::string(name, strnlen(name, 16)));
        peers.push_back(peer);
        return QE_OK;
    }
    std::vector<std::string> heard;
    std::vector<QeGameComponent*> peers;
    QEerrno answer = QE_OK;
};

} // namespace

// Named links follow the same rule as event links: the follower is told when both objects become
// present, and told again when the link ends.
TEST_F(ExistTest, NamedLinksReachTheLinkableComponentsWhileBothObjectsArePresent)
{
    QeGameComponentHierarchy root;
    ASSERT_EQ(root.allocateChildren(pool, 2), QE_OK);
    QeExistComponent exist(links, tags, pool);
    LinkFollower follower;
    root.children[0] = &exist;
    root.children[1] = &follower;
    exist.parent = follower.parent = &root;
    QeGameObjectInstance context(pool);
    context.objectId = id(1);
    QeGameObjectAssetResolver resolver(nullptr);
    exist.name.set("exist");
    ASSERT_EQ(exist.initialise(context, resolver), QE_OK);
    ASSERT_EQ(exist.onActivate(), QE_OK);

    // The array is a full 16 bytes with zeros after the text, the fixed size in which names are
    // handed to the listener methods.
    const char zone[16] = "triggerZone";
    EXPECT_EQ(exist.link(id(2), zone), QE_OK) << "pending until the target exists";
    EXPECT_TRUE(follower.heard.empty());
    QeExistComponent* target = make(2);
    follower.answer = QE_ENOENT; // the follower's refusal comes back to the target's activation
    EXPECT_EQ(target->onActivate(), QE_ENOENT);
    EXPECT_EQ(follower.heard, (std::vector<std::string>{"+triggerZone"}));
    EXPECT_EQ(follower.peers.back(), target);
    // This succeeds although the activation before it returned an error, so a follower's refusal
    // does not undo the target's presence.
    ASSERT_EQ(target->onDeactivate(), QE_OK);
    follower.answer = QE_OK;
    ASSERT_EQ(target->onActivate(), QE_OK);
    EXPECT_EQ(exist.unlink(id(2), zone), QE_OK);
    // In order: the activation that was refused, the deactivation, the second activation, and the
    // unlink while the link was live.
    EXPECT_EQ(follower.heard, (std::vector<std::string>{"+triggerZone", "-triggerZone", "+triggerZone", "-triggerZone"}));
    EXPECT_EQ(links.pendingLinks.size(), 0u);
    EXPECT_EQ(links.liveLinks.size(), 0u);
    ASSERT_EQ(target->onDeactivate(), QE_OK);
    ASSERT_EQ(exist.onDeactivate(), QE_OK);
    root.count = 0;
    root.freeChildren(pool);
}
