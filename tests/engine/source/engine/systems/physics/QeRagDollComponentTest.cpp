// The ragdoll component over the module's world: which asset its properties name, what a
// missing property or a wrong asset gives, the switches saved and restored with the object's
// state, and release giving back the asset reference and every body and joint.
#include "engine/systems/physics/QeRagDollComponent.h"

#include "QePhysicsModuleTestSupport.h"
#include "architecture/low_level/assets/QeXmlAsset.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/hashing/QeHash.h"
#include "base/core/streams/QeLengthValueStream.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/values/QeValueList.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/world/builder/QeGameObjectAssetResolver.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/builder/QeGameObjectDefinitions.h"
#include "engine/systems/world/builder/QeGameObjectTemplate.h"
#include "engine/systems/physics/qe_physics_asset_factory/QePhysicsRagDollAsset.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/shapes/QePhysicsGeometry.h"
#include "physics/world/world/QePhysicsBody.h"
#include "physics/world/world/QePhysicsPool.h"
#include "physics/world/world/QePhysicsWorld.h"
#include "qe_physics_asset_factory/QeRagDollTestDocument.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace qevo;

namespace {

// Sixteen bytes, which the first build test compares in full with what getObjectId() returns.
const uint8_t kObjectId[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
// Has to stay equal to the hex text in namedAsset(). The number keys the asset in the asset
// system, the text is parsed into the component's property, and the lookup works only while both
// give the same id.
const uint64_t kNamedId = 0x0123456789abcdefull;
const char kDataText[] = "physics/scenes/figure";

// One property as a test writes it: the text is parsed by the given value type when RagDollScope
// fills its child list, so a malformed text shows up as a failed expectation there.
struct Property {
    const char* name;
    const QeValueType* type;
    const char* text;
};

// Template defaults with one component scope "rd" holding the given properties.
struct RagDollScope {
    // Owned by the scope: created from the pool given to the constructor and destroyed in the
    // destructor.
    QeValueList* list;
    // The context keeps the address of this member, so a scope has to stay where it was built for
    // as long as its context is in use.
    QeGameObjectTemplate tpl{};
    QeGameObjectBuildContext context;
    RagDollScope(QeIAllocPool& pool, const std::vector<Property>& properties) : list(QeValueList::create(pool))
    {
        // The child is made first and then hung under "rd". The initialise helper gives the
        // component that same name, which is how the component finds these properties and not
        // those of another scope.
        QeIValueTree* child = nullptr;
        EXPECT_EQ(list->createChild(0, 0, &child), QE_OK);
        EXPECT_EQ(list->addChild("rd", child), QE_OK);
        for (const Property& p : properties)
            EXPECT_EQ(child->setFromText(p.name, p.type, p.text), QE_OK) << p.name;
        tpl.defaults = list;
        context.objectTemplate = &tpl;
        context.objectId = kObjectId;
    }
    ~RagDollScope() { list->destroy(); }
};

Property translation(const char* text) { return {"rootTranslation", qeValueTypeVector4(), text}; }
Property namedAsset() { return {"ragDollAsset", qeValueTypeAssetGuid(), "0x0123456789abcdef"}; }
Property dataText(const char* text) { return {"ragDollData", qeValueTypeDString(), text}; }

// SetUp starts the module, builds and drops one ragdoll, then records how many bodies, joints and
// pool blocks remain. Tests enter a document with addDocument, describe the properties with a
// RagDollScope and run the component through the initialise helper. The release tests compare the
// counts with the recorded ones, so property lists come from otherPool and never disturb the count
// of pool.
class RagDollComponentTest : public physmodtest::PhysicsModuleTest {
protected:
    void SetUp() override
    {
        PhysicsModuleTest::SetUp();
        ASSERT_EQ(module.initialise(), QE_OK);
        world = module.getWorld();
        text = ragdolltest::document();
        {
            // The world takes a few blocks of its own the first time bodies meet the broad phase.
            QePhysicsRagDollAsset warmUp(pool, *world, 0);
            // Declared after warmUp, so it is destroyed before it. Both are gone at the closing
            // brace, before the three counts below are taken.
            QeXmlAsset document(block(), &pool, 65536);
            document.prepare();
            ASSERT_EQ(warmUp.read(document.getReader(), nullptr), QE_OK);
        }
        // These counts are the baseline for the release tests. Taken before the warm-up block has
        // closed, they would include its bodies and joint, and a leak of the same size would pass.
        bodies = world->getBodyPool()->getCount();
        constraints = world->getJointPool()->getCount();
        live = pool.getLiveCount();
    }
    // The tests made these assets with new, so they are deleted here, and before the base fixture
    // goes down because the documents were given a pointer to its pool.
    void TearDown() override
    {
        for (QeDSTAsset* asset : owned)
            delete asset;
        PhysicsModuleTest::TearDown();
    }

    // A view of the member string, not a copy. The text must be final before a document is made
    // over it, and it must not be reassigned while that document is in use.
    QeDataBlock block() { return QeDataBlock{const_cast<char*>(text.data()), uint32_t(text.size())}; }

    // A document asset over the good document, entered in the asset system under `id`.
    QeXmlAsset* addDocument(uint64_t id)
    {
        QeXmlAsset* asset = new QeXmlAsset(block(), &pool, 65536);
        // Listed before it is entered in the asset system, so TearDown deletes it even when
        // addAsset fails.
        owned.push_back(asset);
        EXPECT_EQ(assets.addAsset(id, qeFourCC("RGDX"), asset, nullptr), QE_OK);
        return asset;
    }

    // Runs the component as an object build would, with its name set first so that it matches the
    // "rd" scope. The resolver is a local and lasts only for this call.
    QEerrno initialise(QeRagDollComponent& component, RagDollScope& scope)
    {
        component.name.set("rd");
        QeGameObjectAssetResolver resolver(&assets);
        return component.initialise(scope.context, resolver);
    }

    QePhysicsWorld* world = nullptr;
    std::string text;
    std::vector<QeDSTAsset*> owned;
    // Baselines taken at the end of SetUp. Tests check growth against them and not against zero,
    // since the module's world may hold bodies and joints of its own.
    uint32_t bodies = 0, constraints = 0;
    int live = 0;
};

// The document factory is looked up by its four-character code and must be the very object the
// module hands out.
TEST_F(RagDollComponentTest, TheModuleRegistersTheDocumentFactoryAndTheComponentFactory)
{
    QeAssetFactory* factory = assets.findFactory(qeFourCC("RGDX"));
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory, module.getAssetFactory(QePhysicsSystemModule::FACTORY_RAGDOLL));
    EXPECT_EQ(static_cast<QeXmlAssetFactory*>(factory)->getWorkspaceBytes(), 65536u);
    EXPECT_NE(builder.getDefinitions()->factories.find("RagDoll"), nullptr);
}

TEST_F(RagDollComponentTest, OnlyTheDataTextNamesTheDocumentByItsDjb2Hash)
{
    const uint64_t id = qeHashDjb2(kDataText, strlen(kDataText)); // 0 in the high 32 bits
    QeXmlAsset* document = addDocument(id);
    // No ragDollAsset property is given, so the id can come only from the text. The document was
    // entered under the hash of that text.
    RagDollScope scope(otherPool, {translation("0,0,5,0"), dataText(kDataText)});
    QeRagDollComponent component(pool, *world, 0);
    ASSERT_EQ(initialise(component, scope), QE_OK);
    EXPECT_EQ(component.getAsset(), document);
    // The component holds one reference from initialise on, and the release tests expect exactly
    // that one back.
    EXPECT_EQ(document->getRefCount(), 1u);
    EXPECT_EQ(memcmp(component.getObjectId(), kObjectId, 16), 0);

    QePhysicsRagDollAsset* ragDoll = component.getRagDoll();
    ASSERT_NE(ragDoll, nullptr);
    ASSERT_EQ(ragDoll->getPartCount(), 2u);
    QeMatrix4 m;
    ragDoll->partAt(0)->body->getWorldMatrix(&m);
    EXPECT_FLOAT_EQ(m.row[3].z, 5.0f); // the root translation is the reading's offset
    // The switches as created: bodies out of the active list, user flag set, queryable.
    for (uint32_t i = 0; i < ragDoll->getPartCount(); ++i) {
        EXPECT_FALSE(ragDoll->partAt(i)->body->isActive());
        for (QePhysicsGeom* g = ragDoll->partAt(i)->body->firstGeometry(); g != nullptr; g = g->nextGeometry()) {
            EXPECT_TRUE(g->isCollisionEnabled());
            EXPECT_TRUE(g->geometry->hasFlagA(QE_GEOM_A_USER_FLAG));
        }
    }
}

// The data text stands before the asset id in the property list, so the asset wins by its name and
// not by coming first. Both documents exist, so either choice would have built.
TEST_F(RagDollComponentTest, TheAssetPropertyWinsOverTheDataText)
{
    QeXmlAsset* named = addDocument(kNamedId);
    QeXmlAsset* byText = addDocument(qeHashDjb2(kDataText, strlen(kDataText)));
    RagDollScope scope(otherPool, {translation("0,0,0,0"), dataText(kDataText), namedAsset()});
    QeRagDollComponent component(pool, *world, 0);
    ASSERT_EQ(initialise(component, scope), QE_OK);
    EXPECT_EQ(component.getAsset(), named);
    // A count of zero shows that the losing document holds no reference once initialise is done.
    EXPECT_EQ(byText->getRefCount(), 0u);
}

TEST_F(RagDollComponentTest, TheDataTextCountsItsFirst64Characters)
{
    const std::string longText(80, 'r');
    // The document is entered under the hash of 64 characters while the property holds 80. Hashing
    // all 80 would ask for a different id, and initialise would return QE_ENOENT.
    addDocument(qeHashDjb2(longText.data(), 64));
    RagDollScope scope(otherPool, {translation("0,0,0,0"), dataText(longText.c_str())});
    QeRagDollComponent component(pool, *world, 0);
    EXPECT_EQ(initialise(component, scope), QE_OK);
}

// Each case gets its own scope and component, so nothing carries over from one to the next. All
// four failures must leave both the ragdoll and the asset pointer null, even the first, where the
// named document does exist.
TEST_F(RagDollComponentTest, MissingPropertiesAndWrongAssetsFailWithTheirCodes)
{
    addDocument(kNamedId);
    QeDSTAsset* plain = new QeDSTAsset(); // an asset that is no document
    owned.push_back(plain);
    // The id is entered and can be found, so the last case fails on the asset's type and not on a
    // missing entry.
    ASSERT_EQ(assets.addAsset(42, qeFourCC("DATA"), plain, nullptr), QE_OK);
    struct Case {
        const char* what;
        std::vector<Property> properties;
        QEerrno expect;
    };
    const Case cases[] = {
        {"no root translation", {namedAsset()}, QE_ENOATTR},
        {"neither asset nor text", {translation("0,0,0,0")}, QE_ENOATTR},
        {"no asset of that id", {translation("0,0,0,0"), dataText("nothing/here")}, QE_ENOENT},
        {"an asset that is no document", {translation("0,0,0,0"), {"ragDollAsset", qeValueTypeAssetGuid(), "42"}},
         QE_ENOENT},
    };
    for (const Case& c : cases) {
        RagDollScope scope(otherPool, c.properties);
        QeRagDollComponent component(pool, *world, 0);
        EXPECT_EQ(initialise(component, scope), c.expect) << c.what;
        EXPECT_EQ(component.getRagDoll(), nullptr) << c.what;
        EXPECT_EQ(component.getAsset(), nullptr) << c.what;
    }
}

TEST_F(RagDollComponentTest, WrittenThenReadStateRestoresTheSwitchesOnEveryBody)
{
    addDocument(kNamedId);
    RagDollScope scope(otherPool, {translation("0,0,0,0"), namedAsset()});
    QeRagDollComponent component(pool, *world, 0);
    ASSERT_EQ(initialise(component, scope), QE_OK);
    // Both values are the opposite of what a new component has, bodies inactive and queryable.
    // Restoring the defaults by mistake would therefore not pass.
    ASSERT_EQ(component.setBodiesActive(true), QE_OK);
    ASSERT_EQ(component.setQueryable(false), QE_OK);

    std::vector<uint8_t> bytes(64);
    QeMemoryStream out(bytes.data(), uint32_t(bytes.size()));
    QeLengthValueWriter writer;
    writer.setStream(&out);
    ASSERT_EQ(component.writeState(writer), QE_OK);
    ASSERT_EQ(out.tell(), 3u); // three bools

    // Both switches are turned back before reading, so the values checked below can have come only
    // from the stream.
    ASSERT_EQ(component.setBodiesActive(false), QE_OK);
    ASSERT_EQ(component.setQueryable(true), QE_OK);
    QeMemoryStream in(bytes.data(), 3);
    QeLengthValueReader reader;
    reader.setStream(&in);
    ASSERT_EQ(component.serialiseState(reader), QE_OK);
    EXPECT_TRUE(component.getBodiesActive());
    // This switch was not touched by the test. It checks that the one still at its created value
    // also survives the round trip.
    EXPECT_TRUE(component.getGeometryUserFlag());
    EXPECT_FALSE(component.getQueryable());
    QePhysicsRagDollAsset* ragDoll = component.getRagDoll();
    for (uint32_t i = 0; i < ragDoll->getPartCount(); ++i) {
        EXPECT_TRUE(ragDoll->partAt(i)->body->isActive());
        EXPECT_FALSE(ragDoll->partAt(i)->body->firstGeometry()->isCollisionEnabled());
    }

    // A state cut short: the switches read before the end still apply; the failure is returned.
    QeMemoryStream shortIn(bytes.data(), 1);
    // One byte holds just the first bool, the active switch, written as true. The bodies are set
    // inactive first, so finding one active again proves that the byte was applied although the
    // call failed.
    reader.setStream(&shortIn);
    ASSERT_EQ(component.setBodiesActive(false), QE_OK);
    EXPECT_NE(component.serialiseState(reader), QE_OK);
    EXPECT_TRUE(ragDoll->partAt(0)->body->isActive());
}

// Runs once with a complete scope and once without the root translation, so the same release is
// checked after a successful and after a failed initialise. The component comes from the
// registered factory and goes back through the factory list, not through a destructor in the test.
TEST_F(RagDollComponentTest, ReleaseGivesBackTheAssetAndEveryBodyAndJoint)
{
    QeXmlAsset* document = addDocument(kNamedId);
    QeComponentFactoryList& factories = builder.getDefinitions()->factories;
    QeComponentFactory* factory = factories.find("RagDoll");
    ASSERT_NE(factory, nullptr);
    // The null entry leaves the property out, which makes initialise return QE_ENOATTR.
    const char* const translations[] = {"0,0,0,0", nullptr};
    for (const char* translationText : translations) {
        std::vector<Property> properties = {namedAsset()};
        if (translationText != nullptr)
            properties.push_back(translation(translationText));
        RagDollScope scope(otherPool, properties);
        QeGameComponent* component = factory->create();
        ASSERT_NE(component, nullptr);
        // This check is what allows the static_cast to the ragdoll component in the next
        // statement.
        EXPECT_EQ(component->getTypeInfo(), &QeRagDollComponent::typeInfo);
        const QEerrno err = initialise(*static_cast<QeRagDollComponent*>(component), scope);
        EXPECT_EQ(err, translationText != nullptr ? QE_OK : QE_ENOATTR);
        if (err == QE_OK) {
            EXPECT_EQ(document->getRefCount(), 1u);
            // The test document describes two parts joined once, hence two bodies and one joint
            // over the baseline.
            EXPECT_EQ(world->getBodyPool()->getCount(), bodies + 2);
            EXPECT_EQ(world->getJointPool()->getCount(), constraints + 1);
        }
        EXPECT_EQ(factories.releaseComponent(*component), QE_OK);
        EXPECT_EQ(document->getRefCount(), 0u);
        EXPECT_EQ(world->getBodyPool()->getCount(), bodies);
        EXPECT_EQ(world->getJointPool()->getCount(), constraints);
        // The baseline was taken before the document and the component existed, so equality means
        // that neither still holds a block of this pool. The property scope is still alive here,
        // but its blocks are in otherPool.
        EXPECT_EQ(pool.getLiveCount(), live);
    }
}

TEST_F(RagDollComponentTest, ADocumentThatDoesNotBuildIsGivenBackByRelease)
{
    // The new text has the same 19 characters in length as the old one. It has to be changed
    // before addDocument, which takes the address and size of the string.
    text.replace(text.find("childBodyPartId=\"1\""), 19, "childBodyPartId=\"2\"");
    QeXmlAsset* document = addDocument(kNamedId);
    RagDollScope scope(otherPool, {translation("0,0,0,0"), namedAsset()});
    QeComponentFactoryList& factories = builder.getDefinitions()->factories;
    QeGameComponent* component = factories.find("RagDoll")->create();
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(initialise(*static_cast<QeRagDollComponent*>(component), scope), QE_EFAULT);
    // A failed build leaves the reference with the component. Here release is what returns it,
    // unlike the failures where no asset was kept at all.
    EXPECT_EQ(document->getRefCount(), 1u);
    EXPECT_EQ(factories.releaseComponent(*component), QE_OK);
    EXPECT_EQ(document->getRefCount(), 0u);
    EXPECT_EQ(world->getBodyPool()->getCount(), bodies);
    EXPECT_EQ(world->getJointPool()->getCount(), constraints);
    EXPECT_EQ(pool.getLiveCount(), live);
}

} // namespace
