// The hierarchical model component: its levels, the rejected pieces, piece look-up by name, the
// transform of a piece relative to the object and placing every piece once when the object moves.
#include "engine/systems/world/rendering/QeHierarchicalModelComponent.h"

#include "QeRenderComponentTestSupport.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/maths/QeVector.h"
#include "base/core/streams/QeStream.h"
#include "engine/source/renderer/scene/interfaces/QeRenderTestSupport.h"
#include "engine/systems/world/builder/QeGameObjectInstance.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/links/QeExistComponent.h"
#include "engine/systems/world/links/QeTagTable.h"
#include "engine/systems/world/rendering/QeHierarchicalModelAsset.h"
#include "renderer/scene/interfaces/QeRenderMeshGroup.h"
#include "renderer/scene/plugins/QeRnModelPlugin.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <memory>

using namespace qevo;
using qetest::QeTestPool;
using qetest::QeComponentProps;
using qetest::QeHierPackage;
using qetest::QeRecordingProxyManager;

namespace {

// Holds what one component needs to initialise: a pool, a recording proxy manager, its properties
// and a resolver from ids to assets. The component is declared last and so is destroyed first,
// before the assets and the pool it uses.
struct HierFixture {
    QeTestPool pool;
    QeRecordingProxyManager manager;
    QeComponentProps props{pool};
    qetest::QeTableResolver resolver;
    std::vector<std::unique_ptr<QeHierarchicalModelAsset>> assets;
    QeHierarchicalModelComponent component;

    HierFixture()
    {
        // The factory is a global, so it serves one fixture at a time. The destructor clears the
        // pointer, which would otherwise outlive the pool.
        g_hierarchicalModelComponentFactory.pool = &pool;
        qetest::qeNameComponent(component);
    }
    ~HierFixture() { g_hierarchicalModelComponentFactory.pool = nullptr; }

    // The resolver keeps a plain pointer, and the unique pointer keeps the asset at the same
    // address as the vector grows. A package that cannot be read is reported and never reaches the
    // resolver.
    void addAsset(uint64_t id, const QeHierPackage& package)
    {
        assets.push_back(std::make_unique<QeHierarchicalModelAsset>(pool));
        const std::vector<uint8_t> bytes = package.bytes();
        ASSERT_EQ(assets.back()->read(bytes.data(), uint32_t(bytes.size())), QE_OK);
        resolver.assets[id] = assets.back().get();
    }
    QEerrno initialise() { return component.initialise(props.context, resolver); }

    // Records posted to mesh-group proxies, in order: {proxy, command}.
    std::vector<const QeRecordingProxyManager::Record*> meshGroupPosts(uint32_t command) const
    {
        std::vector<const QeRecordingProxyManager::Record*> out;
        // The result points into manager.records, so it must be used before the records are
        // cleared or more are posted.
        for (const auto& r : manager.records)
            if (r.proxy->kind == &QeRenderMeshGroup::typeInfo && r.command == command)
                out.push_back(&r);
        return out;
    }
};

// body(0) -> axle(2) -> wheel(1): the child listed before its parent.
QeHierPackage carPackage()
{
    // The last three numbers are a piece's offset from its parent: body (0, 1, 0), axle (1, 0, 0),
    // wheel (0, 0, 2). Each uses its own axis, so a wrong or missing link in the chain shows at
    // once in the sum (1, 1, 2).
    QeHierPackage p;
    p.pieces = {{"body", 11, 2, 1, 0, 1, 0}, {"x3_wheel", 12, 0, 0, 0, 0, 2}, {"axle", 13, 1, 1, 1, 0, 0}};
    return p;
}

// The translation is in the last row, so its x, y and z are floats 12, 13 and 14 when the matrix
// is read as a flat array.
QeMatrix4 translation(float x, float y, float z)
{
    QeMatrix4 m;
    qeMatrixIdentity(&m);
    m.row[3] = QeVector4{x, y, z, 1};
    return m;
}

} // namespace

// An id of 0 names no asset. With no level found, initialise fails before any hierarchy model is
// made.
TEST(QeHierarchicalModelComponent, WithoutAnyLevelInitialiseFailsWith22)
{
    HierFixture f;
    f.props.setU64("guid", 0);
    EXPECT_EQ(f.initialise(), QE_EINVAL);
    EXPECT_EQ(f.component.hierarchyModel, nullptr);
}

// A level is found here, unlike in the test above, but level 0, named by "guid", is absent. The
// two failures are told apart by their error codes.
TEST(QeHierarchicalModelComponent, ALevelWithoutLevelZeroRejectsItsFirstPieceWith14)
{
    HierFixture f;
    f.addAsset(200, carPackage());
    f.props.setU64("guid", 0).setU64("lod2", 200);
    EXPECT_EQ(f.initialise(), QE_EFAULT);
}

// The id resolves, but to an asset of the wrong type. It is passed over, and the result is the
// same as with no level at all.
TEST(QeHierarchicalModelComponent, AnAssetOfAnotherKindIsNoLevel)
{
    HierFixture f;
    QeDSTDataBufferAsset other(QeDataBlock{nullptr, 0});
    f.resolver.assets[300] = &other;
    f.props.setU64("guid", 300);
    EXPECT_EQ(f.initialise(), QE_EINVAL);
}

// "guid" fills level 0 and "lod3" the last one. The gap between them is closed up: the model gets
// two levels, and the range set as range3 arrives at index 1.
TEST(QeHierarchicalModelComponent, TheHierarchyModelGetsEachFoundLevelWithItsRange)
{
    HierFixture f;
    f.addAsset(100, carPackage());
    f.addAsset(101, carPackage());
    f.props.setU64("guid", 100).setU64("lod3", 101).setFloat("range0", 0.0f).setFloat("range3", 50.0f);
    ASSERT_EQ(f.initialise(), QE_OK);
    const QeRecordingProxyManager::Record* create = nullptr;
    for (const auto& r : f.manager.records)
        if (r.proxy->kind == &QeRenderModel::typeInfo && r.command == QE_RN_COMMAND_CREATE)
            create = &r;
    ASSERT_NE(create, nullptr);
    // Copied out of the payload because its bytes need not be aligned for the struct.
    QeRnModelCreate head;
    memcpy(&head, create->payload.data(), sizeof(head));
    ASSERT_EQ(head.levelCount, 2u);
    EXPECT_EQ(head.levels[0].entryCount, 3u);
    EXPECT_EQ(head.levels[0].range, FLT_MAX); // a range of 0 never hands over
    EXPECT_EQ(head.levels[1].range, 50.0f);
    // Three mesh groups per level, each placed at its initial matrix once.
    EXPECT_EQ(f.meshGroupPosts(QE_RN_COMMAND_CREATE).size(), 6u);
    // Command 3 places a mesh group. Two levels of three pieces make six groups, and six posts
    // mean that none was placed twice.
    EXPECT_EQ(f.meshGroupPosts(3).size(), 6u);
}

// The prefix is an x, any digits and an underscore. It is dropped from the name asked for as well
// as from the stored "x3_wheel", so "x12_wheel" matches too. "x12wheel" has no underscore and is
// compared whole, so it is not found.
TEST(QeHierarchicalModelComponent, FindPieceDropsTheDigitPrefixAndKeepsCase)
{
    HierFixture f;
    f.addAsset(100, carPackage());
    f.props.setU64("guid", 100);
    ASSERT_EQ(f.initialise(), QE_OK);
    struct Case {
        const char* name;
        int32_t expect;
    };
    const Case cases[] = {{"wheel", 1}, {"x12_wheel", 1}, {"x_wheel", 1}, {"x12wheel", -1}, {"Wheel", -1}, {"axle", 2}};
    for (const Case& c : cases)
        EXPECT_EQ(f.component.findPiece(c.name), c.expect) << c.name;
}

// A piece's transform is its own matrix carried through its parents up to piece 0. A piece under
// another root has no place relative to the object.
TEST(QeHierarchicalModelComponent, PieceTransformsFollowTheTreeFromPieceZero)
{
    HierFixture f;
    QeHierPackage p = carPackage();
    p.pieces.push_back({"loose", 0, 0, 0, 9, 9, 9}); // a second root
    f.addAsset(100, p);
    f.props.setU64("guid", 100);
    ASSERT_EQ(f.initialise(), QE_OK);
    QeMatrix4 m;
    EXPECT_TRUE(f.component.getPieceTransform(0, &m));
    EXPECT_EQ(m.row[3].y, 1.0f);
    EXPECT_TRUE(f.component.getPieceTransform(1, &m)); // wheel: (0,0,2) + (1,0,0) + (0,1,0)
    EXPECT_EQ(m.row[3].x, 1.0f);
    EXPECT_EQ(m.row[3].y, 1.0f);
    EXPECT_EQ(m.row[3].z, 2.0f);
    // The loose piece is its own root. The call returns false but still writes the identity: x
    // goes back from 1 to 0, and its own offset of 9 does not show through.
    EXPECT_FALSE(f.component.getPieceTransform(3, &m));
    EXPECT_EQ(m.row[3].x, 0.0f);
    EXPECT_EQ(m.row[0].x, 1.0f);
    // There are four pieces, so index 4 is the first one out of range.
    EXPECT_FALSE(f.component.getPieceTransform(4, &m));
}

TEST(QeHierarchicalModelComponent, MovingTheObjectPlacesEveryPieceOnceThenBoundsTheModel)
{
    HierFixture f;
    f.addAsset(100, carPackage());
    f.props.setU64("guid", 100);
    ASSERT_EQ(f.initialise(), QE_OK);
    // Initialising already placed the pieces once; clearing leaves just the posts caused by the
    // move.
    f.manager.records.clear();
    auto* listener =
        static_cast<QeITransformListener*>(f.component.queryInterface(&QeITransformListener::typeInfo));
    ASSERT_NE(listener, nullptr);
    const QeMatrix4 base = translation(100, 0, 0);
    // The listener takes the matrix as a pointer to its first float, with the others following row
    // by row.
    listener->onTransformChanged(&base.row[0].x);

    // Three placements and one post to the hierarchy model, which has to come last because its
    // bounds depend on where the pieces ended up.
    ASSERT_EQ(f.manager.records.size(), 4u);
    EXPECT_EQ(f.manager.records.back().command, 4u);
    EXPECT_EQ(f.manager.records.back().proxy->kind, &QeRenderModel::typeInfo);
    // Parents first: body, axle, then the wheel, which sits at its full chain.
    const auto posts = f.meshGroupPosts(3);
    ASSERT_EQ(posts.size(), 3u);
    // The matrix starts 16 bytes into the payload. The wheel is third in parents-first order, and
    // its x is 100 from the object plus 1 from the axle.
    const float* wheel = reinterpret_cast<const float*>(posts[2]->payload.data() + 16);
    EXPECT_EQ(wheel[12], 101.0f);
    EXPECT_EQ(wheel[13], 1.0f);
    EXPECT_EQ(wheel[14], 2.0f);
}

TEST(QeHierarchicalModelComponent, APosedPieceSitsAtItsMatrixUnderItsMovedAncestors)
{
    HierFixture f;
    QeHierPackage p = carPackage();
    p.pieces.push_back({"loose", 0, 0, 0, 9, 9, 9});
    f.addAsset(100, p);
    f.props.setU64("guid", 100);
    ASSERT_EQ(f.initialise(), QE_OK);
    // A quarter turn about y at (2, 0.5, -1), relative to the object; the wheel's ancestors (body
    // at y 1, axle at x 1) stay where they are.
    QeMatrix4 pose = translation(2.0f, 0.5f, -1.0f);
    // These two rows make the turn: x points along -z and z along x, while y keeps its direction.
    pose.row[0] = QeVector4{0, 0, -1, 0};
    pose.row[2] = QeVector4{1, 0, 0, 0};
    // The pose is relative to the object, but the wheel hangs under body and axle, which together
    // add (1, 1, 0). For the chain to end at (2, 0.5, -1), the wheel's own offset has to become
    // (1, -0.5, -1).
    ASSERT_TRUE(f.component.posePiece(1, pose));
    QeMatrix4 got;
    ASSERT_TRUE(f.component.getPieceTransform(1, &got));
    // Compared with a tolerance, since taking the ancestors out and putting them back may round.
    for (int r = 0; r < 4; ++r) {
        EXPECT_NEAR(got.row[r].x, pose.row[r].x, 1e-6f) << r;
        EXPECT_NEAR(got.row[r].y, pose.row[r].y, 1e-6f) << r;
        EXPECT_NEAR(got.row[r].z, pose.row[r].z, 1e-6f) << r;
    }
    ASSERT_TRUE(f.component.getPieceTransform(2, &got));
    EXPECT_EQ(got.row[3].x, 1.0f) << "the axle keeps its matrix";
    EXPECT_EQ(got.row[3].y, 1.0f);

    // Placed from the object's matrix, the wheel is drawn at the pose moved with the object.
    f.manager.records.clear();
    const QeMatrix4 base = translation(100, 0, 0);
    f.component.placePieces(base);
    const auto posts = f.meshGroupPosts(3);
    ASSERT_EQ(posts.size(), 3u);
    const float* wheel = reinterpret_cast<const float*>(posts[2]->payload.data() + 16);
    // The pose's x of 2 plus the object's 100. Float 2 is the z of the first row, so its -1 shows
    // that the turn survived as well as the offset.
    EXPECT_NEAR(wheel[12], 102.0f, 1e-5f);
    EXPECT_NEAR(wheel[13], 0.5f, 1e-5f);
    EXPECT_NEAR(wheel[14], -1.0f, 1e-5f);
    EXPECT_NEAR(wheel[2], -1.0f, 1e-6f);

    // A piece outside piece 0's tree, or no piece at all, is not posed.
    const QeMatrix4 before = f.component.pieceMatrices[3];
    EXPECT_FALSE(f.component.posePiece(3, pose));
    EXPECT_EQ(std::memcmp(&before, &f.component.pieceMatrices[3], sizeof before), 0);
    EXPECT_FALSE(f.component.posePiece(-1, pose));
    EXPECT_FALSE(f.component.posePiece(4, pose));
}

TEST(QeHierarchicalModelComponent, ActivationShowsAndHidesEveryPiece)
{
    HierFixture f;
    f.addAsset(100, carPackage());
    f.props.setU64("guid", 100);
    ASSERT_EQ(f.initialise(), QE_OK);
    f.manager.records.clear();
    f.component.onActivate();
    f.component.onDeactivate();
    // Command 2 carries the visible flag in its first byte. Three pieces shown and then hidden
    // make six posts, the first with 1 and the last with 0.
    const auto flags = f.meshGroupPosts(2);
    ASSERT_EQ(flags.size(), 6u);
    EXPECT_EQ(flags[0]->payload[0], 1);
    EXPECT_EQ(flags[5]->payload[0], 0);
}

namespace {

// Two objects, each a hierarchy of an Exist component and a hierarchical model; the child names
// the parent's object in "parentModel".
struct LinkedPair {
    // The parent's model borrows this fixture's pool, resolver and manager, so the posts of both
    // models land in one record list. It is declared first because parentProps is built on its
    // pool.
    HierFixture child;
    QeTestPool tablePool;
    QeEventLinkTable links{tablePool};
    QeTagTable tags{tablePool};
    // The hierarchy only points at its two children. The Exist component is owned here, and the
    // models are members of the pair and its fixture.
    struct Object {
        QeGameComponentHierarchy root;
        std::unique_ptr<QeExistComponent> exist;
        QeGameObjectInstance context;
        explicit Object(QeTestPool& pool) : context(pool) {}
    };
    Object childObject{tablePool};
    Object parentObject{tablePool};
    QeHierarchicalModelComponent parentModel;
    qetest::QeComponentProps parentProps{child.pool};

    LinkedPair()
    {
        child.addAsset(100, carPackage());
        qetest::qeNameComponent(parentModel);
        child.props.setU64("guid", 100);
        parentProps.setU64("guid", 100);
    }
    ~LinkedPair()
    {
        // The hierarchy does not own these components, so its count is set to 0 before
        // freeChildren and only the array is left to give back. An object that was never assembled
        // has no array and is skipped.
        for (Object* o : {&childObject, &parentObject}) {
            if (o->root.children == nullptr)
                continue;
            o->root.count = 0;
            o->root.freeChildren(tablePool);
        }
    }
    // Must run before either component is initialised, since they find each other through the
    // shared root. existFirst decides their order among the children, and idByte, 0 to 3, picks
    // the id row that the context points to.
    void assemble(Object& o, QeHierarchicalModelComponent& model, uint8_t idByte, bool existFirst)
    {
        o.exist = std::make_unique<QeExistComponent>(links, tags, tablePool);
        o.exist->name.set("exist");
        ASSERT_EQ(o.root.allocateChildren(tablePool, 2), QE_OK);
        o.root.children[existFirst ? 0 : 1] = o.exist.get();
        o.root.children[existFirst ? 1 : 0] = &model;
        o.exist->parent = model.parent = &o.root;
        memset(id[idByte], idByte, 16);
        o.context.objectId = id[idByte];
    }
    QEerrno initialiseExist(Object& o)
    {
        QeGameObjectAssetResolver none(nullptr);
        return o.exist->initialise(o.context, none);
    }
    // Counterpart of meshGroupPosts for hierarchy models, covering child and parent alike.
    std::vector<const QeRecordingProxyManager::Record*> modelPosts(uint32_t command) const
    {
        std::vector<const QeRecordingProxyManager::Record*> out;
        for (const auto& r : child.manager.records)
            if (r.proxy->kind == &QeRenderModel::typeInfo && r.command == command)
                out.push_back(&r);
        return out;
    }
    uint8_t id[4][16] = {};
};

// Attach and detach posts begin with a proxy pointer, the child being added or taken away. It is
// copied out, as the payload need not be aligned.
QeRnProxyObject* handleIn(const QeRecordingProxyManager::Record& record)
{
    QeRnProxyObject* proxy = nullptr;
    memcpy(&proxy, record.payload.data(), sizeof(proxy));
    return proxy;
}

const char kParentText[] = "02020202020202020202020202020202";

} // namespace

TEST(QeHierarchicalModelComponent, AChildModelHangsUnderItsParentsModelWhileBothObjectsArePresent)
{
    // Both orders of the children must end in the same links; they differ only in when the child's
    // link is registered.
    for (bool existFirst : {true, false}) {
        SCOPED_TRACE(existFirst ? "Exist first" : "Exist last");
        LinkedPair p;
        p.assemble(p.childObject, p.child.component, 1, existFirst);
        p.child.props.set("parentModel", qeValueTypeWorldObjectId(), kParentText);
        // The Exist component may be initialised after the model: the link then waits for activation.
        if (existFirst) {
            ASSERT_EQ(p.initialiseExist(p.childObject), QE_OK);
        }
        ASSERT_EQ(p.child.initialise(), QE_OK);
        if (!existFirst) {
            ASSERT_EQ(p.initialiseExist(p.childObject), QE_OK);
        }
        ASSERT_NE(p.child.component.getParentModel(), nullptr);
        // The parent is known from the property in both orders, but the link needs an initialised
        // Exist component. With Exist last, registration is put off until onActivate.
        EXPECT_EQ(p.child.component.isParentLinkRegistered(), existFirst);

        // The child's hierarchy model is made detached.
        const auto creates = p.modelPosts(QE_RN_COMMAND_CREATE);
        ASSERT_EQ(creates.size(), 1u);
        QeRnModelCreate head;
        memcpy(&head, creates[0]->payload.data(), sizeof(head));
        EXPECT_EQ(head.detached, 1u);
        // Kept as a plain proxy pointer, because the records are cleared before it is compared.
        QeRnProxyObject* childProxy = creates[0]->proxy;

        ASSERT_EQ(p.childObject.exist->onActivate(), QE_OK);
        ASSERT_EQ(p.child.component.onActivate(), QE_OK);
        EXPECT_TRUE(p.child.component.isParentLinkRegistered());
        EXPECT_TRUE(p.modelPosts(5).empty()); // the parent's object is not there yet

        // The parent's object, whose id is the one the child names.
        p.assemble(p.parentObject, p.parentModel, 2, true);
        // The context points at this row, so copying the id the child parsed makes the two agree
        // without relying on how the text is laid out in bytes.
        memcpy(p.id[2], p.child.component.getParentModel(), 16);
        ASSERT_EQ(p.initialiseExist(p.parentObject), QE_OK);
        ASSERT_EQ(p.parentModel.initialise(p.parentProps.context, p.child.resolver), QE_OK);
        EXPECT_EQ(p.parentModel.getParentModel(), nullptr);
        // The child's model was created earlier in the same list, so the last create belongs to
        // the parent.
        QeRnProxyObject* parentProxy = p.modelPosts(QE_RN_COMMAND_CREATE).back()->proxy;

        // From here the attach (5) and detach (6) counts build up without another clear: one of
        // each, then a second attach, then a second detach on release.
        p.child.manager.records.clear();
        // Activating the parent's Exist component is enough to join the two; the parent's model is
        // not activated here. The post goes to the parent's proxy and carries the child's.
        ASSERT_EQ(p.parentObject.exist->onActivate(), QE_OK);
        auto attaches = p.modelPosts(5);
        ASSERT_EQ(attaches.size(), 1u);
        EXPECT_EQ(attaches[0]->proxy, parentProxy);
        EXPECT_EQ(handleIn(*attaches[0]), childProxy);
        EXPECT_TRUE(p.child.component.isLinkedToParent());

        // The parent's object goes: the child leaves its tree; it comes back: attached again.
        ASSERT_EQ(p.parentObject.exist->onDeactivate(), QE_OK);
        auto detaches = p.modelPosts(6);
        ASSERT_EQ(detaches.size(), 1u);
        EXPECT_EQ(detaches[0]->proxy, parentProxy);
        EXPECT_EQ(handleIn(*detaches[0]), childProxy);
        ASSERT_EQ(p.parentObject.exist->onActivate(), QE_OK);
        EXPECT_EQ(p.modelPosts(5).size(), 2u);

        // Releasing the child drops the link first, so the parent's model hears the detach.
        QeComponentFactoryList noFactories;
        // Released while the parent's object is still present, so a live link has to be undone and
        // not just a waiting one.
        p.child.component.release(noFactories);
        EXPECT_EQ(p.modelPosts(6).size(), 2u);
        EXPECT_FALSE(p.child.component.isParentLinkRegistered());
        EXPECT_TRUE(p.links.pendingLinks.isEmpty());
        EXPECT_TRUE(p.links.liveLinks.isEmpty());
        ASSERT_EQ(p.parentObject.exist->onDeactivate(), QE_OK);
        ASSERT_EQ(p.childObject.exist->onDeactivate(), QE_OK);
        // Still two: with the link gone, deactivating either object no longer reaches the released
        // child.
        EXPECT_EQ(p.modelPosts(6).size(), 2u);
    }
}

// The model takes a parent only when its object has an Exist component and the property names one.
// Otherwise it is created as a model of its own, not detached, and registers no link.
TEST(QeHierarchicalModelComponent, AParentModelCountsOnlyOnAnObjectThatCanBeLinked)
{
    struct Case {
        const char* what;
        bool withExist;
        const char* parentText; // null: not set
        bool expectParent;
    };
    const Case cases[] = {
        {"no Exist component", false, kParentText, false},
        {"no parentModel", true, nullptr, false},
        {"an all-zero parentModel", true, "00000000000000000000000000000000", false},
        {"a named parent", true, kParentText, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LinkedPair p;
        // Without this step the model sits in no hierarchy at all, so it has no sibling to link
        // through.
        if (c.withExist) {
            p.assemble(p.childObject, p.child.component, 1, true);
            ASSERT_EQ(p.initialiseExist(p.childObject), QE_OK);
        }
        if (c.parentText != nullptr)
            p.child.props.set("parentModel", qeValueTypeWorldObjectId(), c.parentText);
        ASSERT_EQ(p.child.initialise(), QE_OK);
        EXPECT_EQ(p.child.component.getParentModel() != nullptr, c.expectParent);
        EXPECT_EQ(p.child.component.isParentLinkRegistered(), c.expectParent);
        // The named parent never appears in this test, so its link stays among the pending ones
        // until release removes it.
        EXPECT_EQ(p.links.pendingLinks.size(), c.expectParent ? 1u : 0u);
        QeRnModelCreate head;
        memcpy(&head, p.modelPosts(QE_RN_COMMAND_CREATE)[0]->payload.data(), sizeof(head));
        EXPECT_EQ(head.detached, c.expectParent ? 1u : 0u);
        QeComponentFactoryList noFactories;
        p.child.component.release(noFactories);
        EXPECT_TRUE(p.links.pendingLinks.isEmpty());
    }
}
