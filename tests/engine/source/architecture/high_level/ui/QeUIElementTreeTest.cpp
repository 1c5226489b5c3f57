// The element tree: hidden branches, bounds and picking, on trees built by the element factories.
#include "QeUIDocRig.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/elements/QeUICamera.h"
#include "architecture/high_level/ui/elements/QeUIElementKinds.h"
#include "architecture/high_level/ui/elements/QeUIGeometryCache.h"

#include <cmath>
#include <cstring>

using namespace qevo;

namespace uicore {

namespace {

// Matrices here act on row vectors, so the translation sits in the last row and a product reads
// from left to right, child first.
const QeMatrix4 kIdentity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

QeMatrix4 translation(float x, float y, float z)
{
    QeMatrix4 m = kIdentity;
    m.row[3] = QeVector4{x, y, z, 1};
    return m;
}

} // namespace

class UIElementTree : public UIDocs {
protected:
    // Hides the rig's `make`, which takes a name. An attached element is destroyed with its tree,
    // while an element made without a parent is the test's to pass to `destroyTree`.
    QeUIElementBase* make(uint32_t tag, QeUIElementBase* parent = nullptr)
    {
        QeUIElementBase* e = system.getElementFactories()->find(tag)->create();
        EXPECT_NE(e, nullptr);
        if (parent != nullptr) {
            EXPECT_EQ(parent->attachChild(e), QE_OK);
        }
        return e;
    }
    // An element with content: a shared geometry of a square `size` wide in z = 0.
    QeUIElementBase* withBox(QeUIElementBase* parent, const QeMatrix4& transform, float size = 1.0f)
    {
        QeUIElementBase* e = make(QeUIGenericElement::kTag, parent);
        e->setTransform(transform);
        const QeUIBox box{{0, 0, 0, 1}, {size, size, 0, 1}};
        // A new key for each box keeps the cache from answering with the geometry of an earlier
        // box, which may have another size.
        QeUIGeometry* geometry = system.getGeometryCache()->acquire(uint64_t(++nextAsset), kIdentity, box);
        EXPECT_EQ(e->addGeometry(geometry), QE_OK);
        return e;
    }
    int nextAsset = 0;
};

TEST_F(UIElementTree, HiddenBranchesFollowTheirChildren)
{
    QeUIElementBase* root = make(QeUIGenericElement::kTag);
    QeUIElementBase* branch = make(QeUIGenericElement::kTag, root);
    QeUIElementBase* a = make(QeUITextElement::kTag, branch);
    QeUIElementBase* b = make(QeUITextElement::kTag, branch);
    QeUIElementBase* sibling = make(QeUITextElement::kTag, root);
    // Hiding works upwards: the branch counts its hidden children and becomes hidden itself once
    // the count reaches its two children. The root then counts one hidden child, the branch, and
    // stays shown because of the sibling.
    a->setVisible(false);
    EXPECT_TRUE(a->isHidden());
    EXPECT_FALSE(branch->isHidden()) << "one of two children is still shown";
    b->setVisible(false);
    EXPECT_TRUE(branch->isHidden()) << "all children hidden, no geometry of its own";
    EXPECT_EQ(root->getHiddenChildren(), 1u);
    EXPECT_FALSE(root->isHidden()) << "the sibling is shown";
    a->setVisible(true);
    EXPECT_FALSE(branch->isHidden()) << "showing one child shows the branch again";
    EXPECT_EQ(root->getHiddenChildren(), 0u);
    branch->setVisible(false);
    EXPECT_TRUE(branch->isHidden()) << "hiding always hides the branch, whatever its content";
    branch->setVisible(true);
    EXPECT_FALSE(branch->isHidden());
    // A childless element without geometry that is not text stays hidden when shown again.
    QeUIElementBase* empty = make(QeUIGenericElement::kTag, root);
    // Visible is what was asked for and hidden is what results, so the two can disagree. This
    // element ends up visible, by the flag, and still hidden, since it has nothing to show.
    empty->setVisible(false);
    empty->setVisible(true);
    EXPECT_TRUE(empty->isHidden());
    EXPECT_TRUE(empty->isVisible());
    (void)sibling;
    system.getElementFactories()->destroyTree(root);
}

TEST_F(UIElementTree, HiddenChildrenCountCannotWrap)
{
    QeUIElementBase* root = make(QeUIGenericElement::kTag);
    uint32_t attached = 0;
    // 300 is more than the limit, so the loop is expected to end at a refused attach. The limit on
    // children is what bounds the hidden count, as no more children can be hidden than are
    // attached.
    for (uint32_t i = 0; i < 300; ++i) {
        QeUIElementBase* child = system.getElementFactories()->find(QeUITextElement::kTag)->create();
        if (root->attachChild(child) != QE_OK) {
            // A refused child has no parent, so destroying the tree would not reach it and it must
            // be destroyed here.
            system.getElementFactories()->destroyElement(child);
            break;
        }
        ++attached;
    }
    EXPECT_EQ(attached, QeUIElementBase::kMaxHiddenChildren);
    // Hiding the full number of children drives the counter to its highest value. Had it wrapped,
    // the root would report too few hidden children and stay shown.
    for (uint32_t i = 0; i < attached; ++i)
        root->getChild(i)->setVisible(false);
    EXPECT_EQ(root->getHiddenChildren(), attached);
    EXPECT_TRUE(root->isHidden());
    system.getElementFactories()->destroyTree(root);
}

TEST_F(UIElementTree, RotatedBoundsAreCarriedCornersNotReordered)
{
    QeUIElementBase* root = make(QeUIGenericElement::kTag);
    // A quarter turn about z: x goes to y, y goes to -x.
    QeMatrix4 turn = kIdentity;
    turn.row[0] = QeVector4{0, 1, 0, 0};
    turn.row[1] = QeVector4{-1, 0, 0, 0};
    QeUIElementBase* box = withBox(root, turn, 2.0f);
    // The measure merges what it finds into this box, so it has to start out empty.
    QeUIBox scratch = qeUIEmptyBox();
    root->computeHierarchyBounds(kIdentity, scratch, true);
    QeUIBox bounds;
    box->computeBounds(&bounds);
    EXPECT_FLOAT_EQ(bounds.min.x, 0.0f);
    // The corner (2, 2) is carried to (-2, 2) while (0, 0) stays in place. The element's own box
    // keeps the two carried corners as they are, so code that reads it must not assume min <= max
    // on each axis.
    EXPECT_FLOAT_EQ(bounds.max.x, -2.0f) << "the carried maximum corner lies left of the minimum";
    EXPECT_FLOAT_EQ(bounds.max.y, 2.0f);
    QeUIBox extents;
    root->getExtents(&extents);
    // The parent merges the carried corners into an ordered box, x from -2 to 0 and y from 0 to 2,
    // which gives the size of 2 checked below.
    EXPECT_FLOAT_EQ(extents.min.x, -2.0f) << "the parent's extents are axis-aligned";
    EXPECT_FLOAT_EQ(extents.max.y, 2.0f);
    QeVector4 size;
    root->getSize(&size);
    EXPECT_FLOAT_EQ(size.x, 2.0f);
    system.getElementFactories()->destroyTree(root);
}

// A forced measure keeps an unchanged tree's measure and measures again what a change reaches:
// a moved, invalidated, shown or hidden element, a new child, a stacker's first measure.
TEST_F(UIElementTree, AForcedMeasureRedoesOnlyWhatChangedAndGivesWhatAWholeOneWould)
{
    // Along x the leaf covers 1 to 2, the other box 0 to 1 and the stacker's box 0 to 1, so the
    // root's maximum starts at 2 and the leaf alone decides it.
    QeUIElementBase* root = make(QeUIGenericElement::kTag);
    QeUIElementBase* branch = make(QeUIGenericElement::kTag, root);
    QeUIElementBase* leaf = withBox(branch, translation(1, 0, 0));
    QeUIElementBase* other = withBox(root, kIdentity);
    QeUIElementBase* stacker = make(QeUIStackerElement::kTag, root);
    withBox(stacker, translation(0, 2, 0));
    const auto measure = [&] {
        QeUIBox scratch = qeUIEmptyBox();
        root->computeHierarchyBounds(kIdentity, scratch, true);
    };
    const auto rootMaxX = [&] {
        QeUIBox extents;
        root->getExtents(&extents);
        return extents.max.x;
    };
    measure();
    EXPECT_TRUE(root->hasCurrentMeasure());
    // Telling the stacker it has been measured changes how it measures its children, so the
    // measure held so far no longer counts and the root needs one more pass before it is current.
    stacker->onMeasured();
    EXPECT_FALSE(root->hasCurrentMeasure()) << "measured once, the stacker measures its children unforced";
    measure();
    ASSERT_TRUE(root->hasCurrentMeasure());
    EXPECT_FLOAT_EQ(rootMaxX(), 2.0f);
    struct Change {
        const char* what;
        void (*apply)(QeUIElementBase* leaf, QeUIElementBase* other);
        float maxX; // the root's after the next measure
    };
    // The rows run in order on one tree and build on each other. The move to 3 gives 3 + 1 = 4,
    // and the next three rows keep 4 because the other box ends at 1. Only the last row brings the
    // leaf back to 0 to 1.
    const Change changes[] = {
        {"moved", [](QeUIElementBase* l, QeUIElementBase*) { l->setTransform(translation(3, 0, 0)); }, 4.0f},
        {"invalidated", [](QeUIElementBase* l, QeUIElementBase*) { l->invalidateTransform(); }, 4.0f},
        {"hidden", [](QeUIElementBase*, QeUIElementBase* o) { o->setVisible(false); }, 4.0f},
        {"shown", [](QeUIElementBase*, QeUIElementBase* o) { o->setVisible(true); }, 4.0f},
        {"moved back", [](QeUIElementBase* l, QeUIElementBase*) { l->setTransform(kIdentity); }, 1.0f},
    };
    for (const Change& c : changes) {
        c.apply(leaf, other);
        // A change has to reach the root at once. If the root still called its measure current,
        // the forced measure would skip the changed branch and keep the old extents.
        EXPECT_FALSE(root->hasCurrentMeasure()) << c.what;
        measure();
        EXPECT_TRUE(root->hasCurrentMeasure()) << c.what;
        EXPECT_TRUE(branch->hasCurrentMeasure()) << c.what;
        EXPECT_FLOAT_EQ(rootMaxX(), c.maxX) << c.what;
    }
    QeUIElementBase* added = withBox(branch, translation(5, 0, 0));
    EXPECT_FALSE(root->hasCurrentMeasure()) << "a new child";
    measure();
    // The new box covers 5 to 6. The branch was current before the attach, so this also shows that
    // a new child undoes the measure of its ancestors.
    EXPECT_FLOAT_EQ(rootMaxX(), 6.0f);
    (void)added;
    system.getElementFactories()->destroyTree(root);
}

TEST_F(UIElementTree, PickingSkipsInvisibleChildrenAndDescendsThroughEmptyOnes)
{
    QeUIElementBase* root = make(QeUIGenericElement::kTag);
    QeUIElementBase* holder = make(QeUIGenericElement::kTag, root); // no geometry of its own
    QeUIElementBase* near = withBox(holder, translation(0, 0, -1));
    QeUIElementBase* far = withBox(holder, translation(0, 0, -5));
    QeUIBox scratch = qeUIEmptyBox();
    // Picking reads world positions, so the tree is measured before the first pick.
    root->computeHierarchyBounds(kIdentity, scratch, true);
    // An orthographic camera looking down -z over the unit square: screen (0.5, 0.5) is (0.5, 0.5).
    QeMatrix4 viewProjection = kIdentity;
    // This maps x to 2x - 1, so the middle of the screen, 0 after projection, is x = 0.5. Depth
    // becomes -0.1z, which puts the near box at 0.1 and the far one at 0.5, so the smaller depth
    // is the nearer.
    viewProjection.row[0].x = 2.0f;
    viewProjection.row[1].y = 2.0f;
    viewProjection.row[2].z = -0.1f;
    viewProjection.row[3] = QeVector4{-1.0f, -1.0f, 0.0f, 1.0f};
    QeUICamera camera;
    ASSERT_TRUE(camera.setViewProjection(viewProjection));
    QeUIElementBase* hit = nullptr;
    ASSERT_TRUE(root->pickAt(0.5f, 0.5f, camera, &hit));
    EXPECT_EQ(hit, near) << "through the empty holder, the nearest box";
    near->setVisible(false);
    ASSERT_TRUE(root->pickAt(0.5f, 0.5f, camera, &hit));
    EXPECT_EQ(hit, far) << "an invisible child is not picked";
    // Screen y 1.5 lies outside the 0 to 1 range of the view, so the ray misses the unit boxes
    // whichever way y runs.
    EXPECT_FALSE(root->pickAt(0.5f, 1.5f, camera, &hit)) << "off every box";
    system.getElementFactories()->destroyTree(root);
}

TEST_F(UIElementTree, WorldTransformsConcatenateParentsLast)
{
    QeUIElementBase* root = make(QeUIGenericElement::kTag);
    root->setTransform(translation(1, 0, 0));
    QeUIElementBase* child = make(QeUIGenericElement::kTag, root);
    QeMatrix4 scale = kIdentity;
    scale.row[0].x = 2.0f;
    child->setTransform(scale);
    QeUIElementBase* leaf = make(QeUIGenericElement::kTag, child);
    leaf->setTransform(translation(0, 3, 0));
    QeMatrix4 world, animated;
    // The leaf's origin goes to (0, 3), the scale on x leaves it there and the root moves it to
    // (1, 3). With the root's move taken before the scale, x would come out as 2.
    qeTransformConcatParents(*leaf, &world);
    qeAnimatedTransformConcatParents(*leaf, &animated);
    EXPECT_FLOAT_EQ(world.row[3].x, 1.0f) << "leaf, then the scale, then the root's move";
    EXPECT_FLOAT_EQ(world.row[3].y, 3.0f);
    // A byte comparison is stricter than a float one: even 0 and -0 would differ, so both
    // functions have to do the same arithmetic here.
    EXPECT_EQ(memcmp(&world, &animated, sizeof(world)), 0) << "no players: both answer the same";
    system.getElementFactories()->destroyTree(root);
}

} // namespace uicore
