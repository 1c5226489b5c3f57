// The network component: the property it needs, and the sync state it gathers from its siblings
// only when networking is active as it is made.
#include "engine/systems/world/components/QeNetComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlReader.h"
#include "engine/source/engine/systems/world/builder/QeWorldTestSupport.h"
#include "engine/systems/world/builder/QeGameObjectDefinitions.h"
#include "engine/systems/world/builder/QeGameObjectInstance.h"
#include "engine/systems/world/builder/QeGameObjectTemplatesAsset.h"
#include "engine/systems/world/components/QeNetInterfaces.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <string>

using namespace qevo;
using namespace qetest;

namespace {

// Leaves offering one or both network interfaces.
class SyncLeaf : public QeGameComponent, public QeINetSynchronisable {
public:
    static const QeObjectTypeInfo typeInfo;
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    // The cast comes before the conversion to void* because the interface is a second base and may
    // lie at another address than the component. The caller gets a bare address and can only turn
    // it back into the interface it asked for.
    void* queryInterface(const QeObjectTypeInfo* type) override
    {
        return type == &QeINetSynchronisable::typeInfo ? static_cast<QeINetSynchronisable*>(this) : nullptr;
    }
};
const QeObjectTypeInfo SyncLeaf::typeInfo("SyncLeaf", "SyncLeaf", &QeGameComponent::typeInfo);

class BothLeaf : public QeGameComponent, public QeINetSynchronisable, public QeINetPredictable {
public:
    static const QeObjectTypeInfo typeInfo;
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    // Each interface is a separate base with its own address, so each branch needs its own cast.
    // Returning plain `this` for both would give the caller a wrong pointer.
    void* queryInterface(const QeObjectTypeInfo* type) override
    {
        if (type == &QeINetSynchronisable::typeInfo)
            return static_cast<QeINetSynchronisable*>(this);
        if (type == &QeINetPredictable::typeInfo)
            return static_cast<QeINetPredictable*>(this);
        return nullptr;
    }
};
const QeObjectTypeInfo BothLeaf::typeInfo("BothLeaf", "BothLeaf", &QeGameComponent::typeInfo);

// Makes an element without children, which is enough for the leaves and the net component.
std::string component(const char* name, const char* type)
{
    return std::string("<component name=\"") + name + "\" type=\"" + type + "\"/>";
}

// A world object holding `leaves` and a net component named "net", with the given defaults.
std::string kartTemplate(const std::string& leaves, uint32_t leafCount, const std::string& defaults)
{
    // The size counts every component in the tree, so 2 is added for the root and the net
    // component: three leaves give 5. leafCount must match the elements in `leaves`.
    return "<templates count=\"1\"><template name=\"kart\"><components size=\"" + std::to_string(leafCount + 2) +
           "\"><component name=\"root\" type=\"WorldObject\">" + leaves + component("net", "NetComponent") +
           "</component></components>" + defaults + "</template></templates>";
}

// The values are filed under the component's name, so "net" must equal the name that kartTemplate
// gives the net component.
const char* kSyncOn = "<defaults><values name=\"net\"><value name=\"syncWorldObject\" type=\"bool\" value=\"true\"/>"
                      "</values></defaults>";

class NetComponentTest : public ::testing::Test {
protected:
    // The net factory receives the addresses of `networking` and `states`, not their values. A
    // test can therefore still change either one after the fixture is built, as long as it does so
    // before buildObject.
    NetComponentTest()
        : definitions(pool, nullptr), syncFactory("SyncLeaf"), bothFactory("BothLeaf"), leafFactory("TestLeaf"),
          netFactory(&networking, &states), templates(definitions, pool), instance(pool)
    {
        definitions.factories.add(syncFactory, pool);
        definitions.factories.add(bothFactory, pool);
        definitions.factories.add(leafFactory, pool);
        definitions.factories.add(netFactory, pool);
        // The root element of the template has the type WorldObject, so the tree can't be built
        // without this factory.
        definitions.factories.registerWorldObjectFactory(pool, nullptr);
        // Has to match the template name written by kartTemplate.
        instance.setTemplateName("kart");
    }

    // Returns void because the ASSERT macros leave the function with a plain return. A failure
    // here ends only this helper, not the test that called it.
    void readTemplate(const std::string& text)
    {
        QeMemoryReadStream stream(text.data(), uint32_t(text.size()));
        QeXmlReader reader(&stream, &pool, 2048);
        ASSERT_EQ(reader.open(), QE_OK);
        ASSERT_EQ(templates.readTemplates(reader), QE_OK);
        reader.close();
    }
    // The root must be a hierarchy, since the cast is not checked. The result is null when no
    // direct child is a net component.
    QeNetComponent* netOf(QeGameComponent* root)
    {
        QeGameComponentHierarchy* object = static_cast<QeGameComponentHierarchy*>(root);
        return static_cast<QeNetComponent*>(object->findComponent(&QeNetComponent::typeInfo));
    }

    QeTestPool pool;
    // Kept apart from `pool` so that its live count shows the sync state alone, without the tree
    // and the templates.
    QeTestPool states;
    bool networking = true;
    QeGameObjectDefinitions definitions;
    QeComponentFactoryOf<SyncLeaf> syncFactory;
    QeComponentFactoryOf<BothLeaf> bothFactory;
    QeComponentFactoryOf<QeTestLeaf> leafFactory;
    QeNetComponentFactory netFactory;
    QeGameObjectTemplatesAsset templates;
    QeGameObjectInstance instance;
};

} // namespace

TEST_F(NetComponentTest, GathersTheSiblingsThatOfferEachInterfaceInChildOrder)
{
    // The children become a, b, c and net, in that order. So children[0] is the leaf with both
    // interfaces and children[2] the one that can only be synchronised.
    readTemplate(kartTemplate(component("a", "BothLeaf") + component("b", "TestLeaf") + component("c", "SyncLeaf"), 3,
                              kSyncOn));
    QeGameComponent* root = nullptr;
    ASSERT_EQ(definitions.buildObject(instance, &root), QE_OK);
    QeGameComponentHierarchy* object = static_cast<QeGameComponentHierarchy*>(root);
    QeNetComponent* net = netOf(root);
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(net->syncWorldObject, 1);
    EXPECT_EQ(net->networked, 1);
    ASSERT_NE(net->syncState, nullptr);
    EXPECT_EQ(net->syncState->pending, 1);
    // The component offering both is listed in both arrays; the plain leaf in neither.
    ASSERT_EQ(net->syncState->synchronisables.size(), 2u);
    // The child is first cast down to its real type and then to the interface, which gives the
    // address that queryInterface returned. Comparing with the component pointer itself could
    // fail.
    EXPECT_EQ(net->syncState->synchronisables[0], static_cast<QeINetSynchronisable*>(static_cast<BothLeaf*>(object->children[0])));
    EXPECT_EQ(net->syncState->synchronisables[1], static_cast<QeINetSynchronisable*>(static_cast<SyncLeaf*>(object->children[2])));
    ASSERT_EQ(net->syncState->predictables.size(), 1u);
    EXPECT_EQ(net->syncState->predictables[0], static_cast<QeINetPredictable*>(static_cast<BothLeaf*>(object->children[0])));

    EXPECT_EQ(root->onActivate(), QE_OK);
    EXPECT_EQ(net->active, 1);
    EXPECT_EQ(root->onDeactivate(), QE_OK);
    EXPECT_EQ(net->active, 0);
    EXPECT_EQ(definitions.factories.releaseComponent(*root), QE_OK);
    EXPECT_EQ(states.getLiveCount(), 0); // the sync state and its arrays went back
}

TEST_F(NetComponentTest, SiblingsWithoutInterfacesGiveTwoEmptyArrays)
{
    readTemplate(kartTemplate(component("b", "TestLeaf"), 1, kSyncOn));
    QeGameComponent* root = nullptr;
    ASSERT_EQ(definitions.buildObject(instance, &root), QE_OK);
    QeNetComponent* net = netOf(root);
    // With networking on, the state exists even when no sibling has anything to offer, so empty
    // arrays and a null state mean different things.
    ASSERT_NE(net->syncState, nullptr);
    EXPECT_EQ(net->syncState->synchronisables.size(), 0u);
    EXPECT_EQ(net->syncState->predictables.size(), 0u);
    EXPECT_EQ(definitions.factories.releaseComponent(*root), QE_OK);
    EXPECT_EQ(states.getLiveCount(), 0);
}

TEST_F(NetComponentTest, WithNetworkingOffThePropertyIsReadButNoStateIsMade)
{
    // Set before buildObject, because the choice is made as the component is created.
    networking = false;
    readTemplate(kartTemplate(component("c", "SyncLeaf"), 1, kSyncOn));
    QeGameComponent* root = nullptr;
    ASSERT_EQ(definitions.buildObject(instance, &root), QE_OK);
    QeNetComponent* net = netOf(root);
    // The property is still required and read with networking off; only the state is left out.
    EXPECT_EQ(net->syncWorldObject, 1);
    EXPECT_EQ(net->networked, 0);
    EXPECT_EQ(net->syncState, nullptr);
    EXPECT_EQ(states.getLiveCount(), 0);
    EXPECT_EQ(definitions.factories.releaseComponent(*root), QE_OK);
    EXPECT_EQ(states.getLiveCount(), 0);
}

TEST_F(NetComponentTest, WithoutSyncWorldObjectInitialiseFailsWith87)
{
    readTemplate(kartTemplate(component("c", "SyncLeaf"), 1, ""));
    // Taken after the template is read, because the parsed template stays in the pool and must not
    // count as a leak of the failed build.
    const int live = pool.getLiveCount();
    QeGameComponent* root = nullptr;
    QeErrnoScope scope;
    EXPECT_EQ(definitions.buildObject(instance, &root), QE_ENOATTR);
    EXPECT_EQ(scope.code, QE_ENOATTR);
    // A failed build hands out no partial tree, so the caller has nothing to release.
    EXPECT_EQ(root, nullptr);
    EXPECT_EQ(states.getLiveCount(), 0);
    EXPECT_EQ(pool.getLiveCount(), live); // the tree went back
}

TEST_F(NetComponentTest, AStatePoolThatRefusesTurnsNetworkingOffWith12)
{
    readTemplate(kartTemplate(component("c", "SyncLeaf"), 1, kSyncOn));
    // Only the state pool refuses, so the tree itself can still be allocated and the QE_ENOMEM
    // comes from making the sync state.
    states.failAfter(0);
    QeGameComponent* root = nullptr;
    EXPECT_EQ(definitions.buildObject(instance, &root), QE_ENOMEM);
    EXPECT_EQ(states.getLiveCount(), 0);
}
