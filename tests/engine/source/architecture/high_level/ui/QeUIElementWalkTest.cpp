// The element walk: opacity, overrides and outlines of the base walk; the layout kinds' clipping,
// stretching, packing and bounds; the camera, centre, point and boundless elements; and the camera
// director with the camera nodes.
#include "QeUIDocRig.h"
#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIAttributes.h"
#include "architecture/high_level/ui/QeUICameraDirector.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUIRenderPlugin.h"
#include "architecture/high_level/ui/QeUISignals.h"
#include "architecture/high_level/ui/elements/QeUIElementKinds.h"
#include "architecture/high_level/ui/elements/QeUIGeometryCache.h"
#include "architecture/high_level/ui/elements/QeUIWalk.h"
#include "architecture/high_level/ui/layout/QeUIOverride.h"

#include <cmath>
#include <string>

using namespace qevo;

namespace uicore {

namespace {

// The translation goes in the last row, as row vectors need, so the tests read an element's place
// from `world.row[3]`.
QeMatrix4 placedAt(float x, float y, float z)
{
    QeMatrix4 m = kQeUIIdentity;
    m.row[3] = QeVector4{x, y, z, 1};
    return m;
}

// Stands for a control that puts a draw override on its element.
class OverrideNode final : public QeUINodeBase {
public:
    explicit OverrideNode(QeUIOwner* o) : QeUINodeBase(o) {}
    const char* className() const override { return "OverrideNode"; }
    uint32_t typeTag() const override { return qeFourCC("TOVR"); }
    uint32_t getOverrideKey() const override { return key; }
    bool getBoundObject(uint32_t* out) const override
    {
        // The count goes up even when there is no picture to give, so a test can tell "asked and
        // had none" from "not asked". It is mutable because the question is a const call.
        ++pictureAsks;
        *out = picture;
        return picture != 0;
    }
    // Zero means that the node puts no override of its own on the element; the picture tests set
    // it back to zero for that.
    uint32_t key = 0;
    uint32_t picture = 0; // the bound object: a picture's name id
    mutable uint32_t pictureAsks = 0;
};

// Stands for a control that moves a shared override record each time it is asked, as the HUD's
// row controls do for the element walked next.
class MovingNode final : public QeUINodeBase {
public:
    MovingNode(QeUIOwner* o, QeUIOverrideTable& table) : QeUINodeBase(o), table(table) {}
    const char* className() const override { return "MovingNode"; }
    uint32_t typeTag() const override { return qeFourCC("TMOV"); }
    uint32_t getOverrideKey() const override
    {
        QeUIOverride record;
        record.setBits = QeUIOverride::transformSet;
        record.transform = kQeUIIdentity;
        // The counter goes up before use, so the n-th question writes a move of n along x. Every
        // question overwrites the same named record, and the x an element is drawn at tells which
        // question it followed.
        record.transform.row[3].x = float(++asks);
        return table.set("shared_move", record);
    }
    // Held by reference, so the table must outlive the node.
    QeUIOverrideTable& table;
    mutable uint32_t asks = 0;
};

struct Outline {
    QeVector4 colour;
    uint32_t points;
    float x; // the world transform's translation
};

class RecordingLines final : public QeUIDebugLineSink {
public:
    void drawLines(const QeMatrix4& transform, const QeVector4& colour, const QeVector4*, uint32_t count) override
    {
        // Just the number of points is kept, not the pointer to them, so the record does not
        // depend on how long the walk keeps its point buffer.
        outlines.push_back(Outline{colour, count, transform.row[3].x});
    }
    std::vector<Outline> outlines;
};

// Stands for the front end's scene camera: records what the director asks of it.
class RecordingCamera final : public QeIUISceneCamera {
public:
    void setFieldOfView(float radians) override { fov = radians; }
    void setPosition(const QeVector4& p) override { position = p; }
    void lookAt(const QeVector4&, const QeVector4&) override { ++looks; }
    void setListener(QeIUISceneCameraListener* l) override { listener = l; }
    void setTransitionTime(float seconds) override { time = seconds; }
    void setEaseKind(int32_t kind) override { ease = kind; }
    void setSwayAmount(float) override {}
    void setOffsetScale(float) override {}
    void setShotId(int32_t id) override { shot = id; }
    void setInputOffset(const QeVector4&) override {}
    void setZoomInput(float) override {}
    float fov = 0.0f;
    QeVector4 position{0, 0, 0, 0};
    int looks = 0;
    QeIUISceneCameraListener* listener = nullptr;
    float time = 0.0f;
    // Starts at a value that differs from the ease the activation test expects, so a call that was
    // never made cannot pass for a correct one.
    int32_t ease = -1;
    int32_t shot = 0;
};

} // namespace

class UIElementWalk : public UIDocs {
protected:
    void SetUp() override
    {
        UIDocs::SetUp();
        // These pointers come from the system the base set-up has prepared, so they are filled
        // after it. With `debugLines` set, walks record outlines unless a test clears it.
        walk.plugin = system.getRenderPlugin();
        walk.overrides = system.getOverrides();
        walk.system = &system;
        walk.debugLines = &lines;
    }
    void TearDown() override
    {
        // The nodes go first, while the elements they are bound to still exist. The trees follow,
        // and the base comes last because `destroy` needs the system's factories.
        for (OverrideNode* node : overrideNodes) {
            node->release();
            delete node;
        }
        for (QeUIElementBase* root : trees)
            destroy(root);
        UIDocs::TearDown();
    }
    QeUIElementBase* make(uint32_t tag, QeUIElementBase* parent = nullptr, uint32_t elementId = 0)
    {
        QeUIElementBase* e = system.getElementFactories()->find(tag)->create();
        EXPECT_NE(e, nullptr);
        if (parent != nullptr)
            EXPECT_EQ(parent->attachChild(e), QE_OK);
        else
            trees.push_back(e);
        // Only a non-zero id gives the element a binding here. Helpers that set an opacity or
        // attach a node depend on that binding, so elements used with them need an id.
        if (elementId != 0) {
            EXPECT_EQ(e->bindElementId(elementId), QE_OK);
            EXPECT_NE(e->getBinding(), nullptr);
        }
        return e;
    }
    // A generic element with a square geometry `size` wide at `at`.
    QeUIElementBase* box(QeUIElementBase* parent, float x, float y = 0.0f, float size = 1.0f, uint32_t elementId = 0)
    {
        QeUIElementBase* e = make(QeUIGenericElement::kTag, parent, elementId);
        e->setTransform(placedAt(x, y, 0));
        addBox(e, size);
        return e;
    }
    void addBox(QeUIElementBase* e, float size)
    {
        const QeUIBox square{{0, 0, 0, 1}, {size, size, 0, 1}};
        // The running key makes each geometry a separate cache entry, so two boxes of different
        // sizes do not share one.
        EXPECT_EQ(e->addGeometry(system.getGeometryCache()->acquire(uint64_t(++nextAsset), kQeUIIdentity, square)), QE_OK);
    }
    // Measures the tree as a layout refresh does, then walks it.
    void refreshAndWalk(QeUIElementBase* root)
    {
        QeUIBox scratch = qeUIEmptyBox();
        root->computeHierarchyBounds(kQeUIIdentity, scratch, true);
        // The order matters: boxes are computed first, then the elements are told they are
        // measured, then the walk uses both. `run` alone walks with whatever the last measure
        // left.
        measured(*root);
        run(root);
    }
    void run(QeUIElementBase* root)
    {
        // Starting a frame empties the item list and the outlines are cleared with it, so what a
        // test reads afterwards belongs to this walk alone. Item pointers should be fetched again
        // after each run.
        plugin().beginFrame();
        lines.outlines.clear();
        root->update(kQeUIIdentity, kQeUIIdentity, 0, 0, walk);
    }
    static void measured(QeUIElementBase& e)
    {
        // An element is told before its children, down the whole tree.
        e.onMeasured();
        for (uint32_t i = 0; i < e.getChildCount(); ++i)
            measured(*e.getChild(i));
    }
    QeUIRenderPlugin& plugin() { return *system.getRenderPlugin(); }
    const QeUIDrawItem* itemOf(const QeUIElementBase* e, uint32_t nth = 0)
    {
        for (uint32_t i = 0; i < plugin().getItemCount(); ++i) {
            // The countdown runs only for items of this element, because the left side of the test
            // must hold first. So `nth` counts within the element's own items, and null means it
            // has fewer than `nth` + 1.
            if (plugin().getItem(i).element == e && nth-- == 0)
                return &plugin().getItem(i);
        }
        return nullptr;
    }
    static void setOpacity(QeUIElementBase* e, uint32_t opacity)
    {
        QeUIElementBinding* b = e->getBinding();
        // The opacity takes 16 bits inside a shared state word. The mask clears just that field,
        // and a value above 65535 would spill into the bits above it.
        b->state = (b->state & ~(0xFFFFu << QeUIElementBinding::kOpacityShift)) | (opacity << QeUIElementBinding::kOpacityShift);
    }
    // Drives the element through a node delivering an override of `record`.
    void override(QeUIElementBase* e, const char* name, const QeUIOverride& record)
    {
        auto* node = new OverrideNode(&owner);
        // Stored before the check that can leave this helper, so the tear-down releases the node
        // even when binding it fails.
        overrideNodes.push_back(node);
        ASSERT_EQ(node->bindElementId(e->getElementId()), QE_OK);
        node->key = system.getOverrides()->set(name, record);
    }

    QeUIWalkContext walk;
    RecordingLines lines;
    std::vector<QeUIElementBase*> trees;
    std::vector<OverrideNode*> overrideNodes;
    int nextAsset = 0;
};

// --- the base walk ----------------------------------------------------------------------------

TEST_F(UIElementWalk, OpacityAndFadesMultiplyDownTheBranch)
{
    struct Case {
        uint32_t parentOpacity;
        float fade;            // 0: no override
        uint32_t ownOpacity;
        float expectAlpha;     // the element's items and its child's
    };
    const Case cases[] = {
        {65535, 0.0f, 65535, 1.0f},
        {32768, 0.5f, 65535, 0.25f}, // fade 0.5 on an opaque element under a half-opaque parent
        {65535, 0.0f, 0, 0.0f},      // opacity 0 still submits, with alpha 0
        {65535, 0.25f, 65535, 0.25f},
    };
    uint32_t id = 500;
    for (const Case& c : cases) {
        QeUIElementBase* parent = box(nullptr, 0, 0, 1, ++id);
        QeUIElementBase* element = box(parent, 1, 0, 1, ++id);
        // Without an id this child has no opacity of its own, so its alpha is entirely what it
        // inherits.
        QeUIElementBase* child = box(element, 1, 0, 1, 0);
        setOpacity(parent, c.parentOpacity);
        setOpacity(element, c.ownOpacity);
        if (c.fade != 0.0f) {
            QeUIOverride fade;
            fade.setBits = QeUIOverride::fadeSet;
            fade.fade = c.fade;
            // `id` is by now the element's own id, so each case writes a record under a new name
            // and cannot pick up an earlier fade.
            override(element, ("fade" + std::to_string(id)).c_str(), fade);
        }
        run(parent);
        ASSERT_NE(itemOf(element), nullptr);
        ASSERT_NE(itemOf(child), nullptr) << "a child of a transparent element still submits";
        EXPECT_NEAR(itemOf(element)->colour.colour.w, c.expectAlpha, 1e-4f) << c.parentOpacity << " " << c.fade;
        EXPECT_NEAR(itemOf(child)->colour.colour.w, c.expectAlpha, 1e-4f);
        EXPECT_EQ(itemOf(element)->colour.modulate.w, 1.0f) << "only the colour takes the opacity";
        // The walk multiplies the alpha on its way down and has to undo it on the way up. A
        // leftover factor would darken whatever is walked next with this context.
        EXPECT_EQ(walk.globalAlpha, 1.0f) << "restored after the walk";
    }
}

TEST_F(UIElementWalk, TintAlphaStaysAtFullOpacityAndTheTransformOverrideActsFirst)
{
    QeUIElementBase* element = box(nullptr, 2, 0, 1, 600);
    QeUIOverride record;
    record.setBits = QeUIOverride::tintSet | QeUIOverride::transformSet;
    // The top byte is alpha and the next one blue, so 0x80 gives 128 / 255, about 0.502. The
    // tint's alpha lands in both the colour and the modulate, unlike an opacity, which reaches the
    // colour alone.
    record.tint = 0x80FF0000u; // blue, alpha 128
    record.transform = kQeUIIdentity;
    record.transform.row[0].x = 3.0f;
    override(element, "tinted", record);
    run(element);
    const QeUIDrawItem* item = itemOf(element);
    ASSERT_NE(item, nullptr);
    EXPECT_FLOAT_EQ(item->colour.colour.w, 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(item->colour.colour.z, 1.0f);
    EXPECT_FLOAT_EQ(item->colour.modulate.w, 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(item->world.row[0].x, 3.0f) << "the override scales in the element's own space";
    // The move of 2 is not scaled. If the override came after the element's transform, x would be
    // 2 * 3 = 6.
    EXPECT_FLOAT_EQ(item->world.row[3].x, 2.0f);
}

// The node's bound object names a picture: the override of that name draws the element when the
// node puts none of its own on it, and gives the texture a tint-only override of the node lacks.
TEST_F(UIElementWalk, TheBoundPictureDrawsTheElementThroughItsOverride)
{
    QeUIOverride portrait;
    portrait.setBits = QeUIOverride::textureSet | QeUIOverride::tintSet;
    portrait.texture = 0xABCDu;
    portrait.tint = 0xFF0000FFu; // red
    system.getOverrides()->set("DriverPortraits.test", portrait);
    // Items are matched to this record by address below, so the record must stay where it is while
    // the later rows add theirs to the table.
    const QeUIOverride* pictureRecord = system.getOverrides()->find(qeUIHashName("DriverPortraits.test"));
    ASSERT_NE(pictureRecord, nullptr);
    QeUIOverride tint;
    tint.setBits = QeUIOverride::tintSet;
    tint.tint = 0x80FF0000u; // blue, alpha 128
    QeUIOverride target;
    target.setBits = QeUIOverride::renderTargetSet;

    struct Row {
        const char* label;
        const QeUIOverride* own; // the node's own override; null for none
        const char* picture;     // the bound picture's name; null for none
        bool pictured;           // the item takes its texture from the picture
        float blue;              // the item's colour
    } rows[] = {
        {"picture alone", nullptr, "DriverPortraits.test", true, 0.0f},
        {"tint and picture", &tint, "DriverPortraits.test", true, 1.0f},
        {"own render target", &target, "DriverPortraits.test", false, 1.0f},
        {"unknown picture", nullptr, "DriverPortraits.nobody", false, 1.0f},
        {"no picture", &tint, nullptr, false, 1.0f},
    };
    for (const Row& row : rows) {
        QeUIElementBase* element = box(nullptr, 0, 0, 1, 700 + uint32_t(&row - rows));
        if (row.own != nullptr)
            override(element, (std::string("own_") + row.label).c_str(), *row.own);
        else
            override(element, "unused", QeUIOverride{});
        // The helper has registered an empty record and put its key on the node. For a row without
        // an override the key goes back to 0, since even an empty record would count as one of the
        // node's own.
        overrideNodes.back()->key = row.own != nullptr ? overrideNodes.back()->key : 0;
        overrideNodes.back()->picture = row.picture != nullptr ? qeUIHashName(row.picture) : 0;
        run(element);
        const QeUIDrawItem* item = itemOf(element);
        ASSERT_NE(item, nullptr) << row.label;
        EXPECT_EQ(item->textureSource == pictureRecord, row.pictured) << row.label;
        EXPECT_FLOAT_EQ(item->colour.colour.z, row.blue) << row.label;
        if (row.own == nullptr && row.pictured) {
            // With no override from the node the picture's record takes its place completely, not
            // only as the source of the texture.
            EXPECT_EQ(item->override, pictureRecord) << row.label;
        }
    }
    // A node whose own override names a texture is not asked for a picture.
    QeUIOverride textured;
    textured.setBits = QeUIOverride::textureSet;
    QeUIElementBase* element = box(nullptr, 0, 0, 1, 790);
    override(element, "own_texture", textured);
    overrideNodes.back()->picture = qeUIHashName("DriverPortraits.test");
    run(element);
    EXPECT_EQ(overrideNodes.back()->pictureAsks, 0u);
}

TEST_F(UIElementWalk, OutlinesStopAtDepthEightAndWithTheLightEditor)
{
    QeUIElementBase* root = make(QeUIGenericElement::kTag);
    QeUIElementBase* at = root;
    // Nine bare elements hang below the root and a box sits at depth 10. The box is what keeps the
    // chain shown, since a branch with nothing to show below it is hidden and would not be walked.
    for (int depth = 1; depth <= 10; ++depth)
        at = depth == 10 ? box(at, 0) : make(QeUIGenericElement::kTag, at);
    root->initialise();
    ASSERT_FALSE(root->isHidden());
    run(root);
    ASSERT_EQ(lines.outlines.size(), 8u) << "depths 0 to 7";
    for (const Outline& o : lines.outlines) {
        EXPECT_EQ(o.points, 24u);
        EXPECT_EQ(o.colour.z, 1.0f) << "blue without geometry";
    }
    // This box is the root of its own tree, at depth 0, so one walk gives exactly one outline.
    QeUIElementBase* shallow = box(nullptr, 0);
    run(shallow);
    ASSERT_EQ(lines.outlines.size(), 1u);
    EXPECT_EQ(lines.outlines[0].colour.x, 1.0f) << "red with geometry";
    walk.lightEditorOn = true;
    run(root);
    EXPECT_TRUE(lines.outlines.empty());
}

TEST_F(UIElementWalk, TwoGeometriesGiveTwoItemsOfOneTransformAndSize)
{
    QeUIElementBase* element = box(nullptr, 4, 1, 1);
    addBox(element, 2);
    QeUIBox scratch = qeUIEmptyBox();
    element->computeHierarchyBounds(kQeUIIdentity, scratch, true);
    run(element);
    ASSERT_EQ(plugin().getItemCount(), 2u);
    EXPECT_EQ(memcmp(&plugin().getItem(0).world, &plugin().getItem(1).world, sizeof(QeMatrix4)), 0);
    // Both items carry the element's size, the union of its boxes: 1 and 2 wide from the same
    // corner make 2. The first item does not report the 1 of its own geometry.
    EXPECT_EQ(plugin().getItem(0).size.x, 2.0f);
    EXPECT_EQ(plugin().getItem(1).size.x, 2.0f);
    EXPECT_NE(plugin().getItem(0).geometry, plugin().getItem(1).geometry);
}

// A child's world is its transform times its parent's, whether the child only moves (the rows
// of the parent are kept) or also turns or scales.
TEST_F(UIElementWalk, AChildsWorldIsItsTransformTimesItsParents)
{
    // This parent turns x onto y, doubles and moves. A child moved by (1.5, -2, 0.25) lands at x =
    // -2 * -2 + 5 = 9, y = 1.5 * 2 - 3 = 0 and z = 0.25 * 2 + 1 = 1.5.
    const QeMatrix4 turned{{{0, 2, 0, 0}, {-2, 0, 0, 0}, {0, 0, 2, 0}, {5, -3, 1, 1}}};
    QeMatrix4 scaled = placedAt(1.5f, -2.0f, 0.25f);
    scaled.row[0].x = 3.0f;
    QeMatrix4 skewed = placedAt(0.5f, 0.0f, 0.0f);
    // Here the diagonal is still all ones, so a test for "only moves" that looked at the diagonal
    // alone would take the short way and lose the skew.
    skewed.row[1].x = 0.25f;
    struct Case {
        const char* name;
        QeMatrix4 parent, child;
    };
    const Case cases[] = {
        {"moving under a turned parent", turned, placedAt(1.5f, -2.0f, 0.25f)},
        {"moving under an unmoved parent", kQeUIIdentity, placedAt(-4.0f, 7.0f, 0.0f)},
        {"the identity under a turned parent", turned, kQeUIIdentity},
        {"scaled on x", turned, scaled},
        {"skewed", turned, skewed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QeUIElementBase* parent = make(QeUIGenericElement::kTag);
        parent->setTransform(c.parent);
        QeUIElementBase* child = box(parent, 0);
        child->setTransform(c.child);
        run(parent);
        QeMatrix4 expected;
        qeMatrixMultiply(&expected, c.child, c.parent);
        const QeUIDrawItem* item = itemOf(child);
        ASSERT_NE(item, nullptr);
        for (uint32_t r = 0; r < 4; ++r) {
            // Exact equality is intended: the short way for moving children has to give the same
            // numbers as the full product. The inputs are small binary fractions, so nothing is
            // rounded.
            EXPECT_EQ(item->world.row[r].x, expected.row[r].x) << "row " << r;
            EXPECT_EQ(item->world.row[r].y, expected.row[r].y) << "row " << r;
            EXPECT_EQ(item->world.row[r].z, expected.row[r].z) << "row " << r;
            EXPECT_EQ(item->world.row[r].w, expected.row[r].w) << "row " << r;
        }
    }
}

TEST_F(UIElementWalk, HiddenOrInvisibleBranchesSubmitNothing)
{
    QeUIElementBase* root = box(nullptr, 0);
    QeUIElementBase* branch = box(root, 1);
    box(branch, 1);
    branch->setVisible(false);
    run(root);
    // The one item is the root's. Neither the hidden branch's own box nor the visible box below it
    // is submitted.
    EXPECT_EQ(plugin().getItemCount(), 1u);
}

// A place marker (no draw item, child or animation) leaves nothing of its own, but its node is
// asked for its override in the walk's order: the box after it, whose node names the same record
// without writing it, draws where the marker's node moved it. With outlines on, the marker has one.
TEST_F(UIElementWalk, APlaceMarkersNodeStillMovesTheSharedOverrideForTheElementAfterIt)
{
    struct Case {
        bool outlines;
        uint32_t outlined; // the root, the marker and the box, or none
    } cases[] = {{false, 0u}, {true, 3u}};
    for (const Case& c : cases) {
        // A null sink turns outlines off for the walk. The marker then has nothing to draw at all,
        // which is the case where skipping it completely would be tempting.
        walk.debugLines = c.outlines ? &lines : nullptr;
        QeUIElementBase* root = make(QeUIGenericElement::kTag);
        // The marker is attached before the box and so is walked before it. The box depends on
        // that order, because it reads the record the marker's node has just written.
        QeUIElementBase* marker = make(QeUIGenericElement::kTag, root, 810 + uint32_t(c.outlines));
        QeUIElementBase* after = box(root, 0, 0, 1, 820 + uint32_t(c.outlines));
        root->initialise();
        auto* mover = new MovingNode(&owner, *system.getOverrides());
        ASSERT_EQ(mover->bindElementId(marker->getElementId()), QE_OK);
        override(after, "unused", QeUIOverride{});
        // The key of a named record is the hash of its name. The box's node can therefore point at
        // the shared record before the mover has written it for the first time.
        overrideNodes.back()->key = qeUIHashName("shared_move");
        for (uint32_t pass = 1; pass <= 2; ++pass) {
            run(root);
            EXPECT_EQ(mover->asks, pass) << "outlines " << c.outlines;
            ASSERT_EQ(plugin().getItemCount(), 1u) << "outlines " << c.outlines;
            const QeUIDrawItem* item = itemOf(after);
            ASSERT_NE(item, nullptr);
            // The place equals the number of the pass, so the box uses the move written in this
            // very walk. A value left from the walk before would give 1 on the second pass.
            EXPECT_FLOAT_EQ(item->world.row[3].x, float(pass)) << "outlines " << c.outlines << " pass " << pass;
            EXPECT_EQ(lines.outlines.size(), c.outlined) << "outlines " << c.outlines;
        }
        // This node is not in the fixture's list, so the test releases it itself, before the next
        // case builds its own.
        mover->release();
        delete mover;
    }
}

// --- clip stack and masks ---------------------------------------------------------------------

TEST_F(UIElementWalk, MaskRectanglesClampAndEveryPushMeetsItsPop)
{
    struct Case {
        bool custom;
        float clip[4];
        bool whole; // the items are unclipped
        QeUIClipRect expect;
    };
    const Case cases[] = {
        {true, {0.1f, 0.2f, 0.9f, 1.5f}, false, {0.2f, 0.1f, 1.0f, 0.9f}},
        {true, {-1.0f, -1.0f, 2.0f, 2.0f}, true, {}},
        {true, {0.0f, 0.0f, 1.0f, 1.0f}, true, {}}, // what a three-number text leaves
    };
    for (const Case& c : cases) {
        auto* mask = static_cast<QeUIMaskElement*>(make(QeUIMaskElement::kTag));
        mask->useCustomClipMask = c.custom;
        memcpy(mask->clip, c.clip, sizeof(c.clip));
        QeUIElementBase* inside = box(mask, 0);
        run(mask);
        EXPECT_EQ(plugin().getClipDepth(), 0u);
        const QeUIDrawItem* item = itemOf(inside);
        ASSERT_NE(item, nullptr);
        if (c.whole) {
            EXPECT_EQ(item->clipSlot, QeUIRenderPlugin::kNoClip);
            EXPECT_EQ(plugin().getClipRectsUsed(), 0u);
            continue;
        }
        ASSERT_EQ(item->clipSlot, 0u);
        const QeUIClipRect& rect = plugin().getClipRect(0);
        EXPECT_FLOAT_EQ(rect.top, c.expect.top);
        EXPECT_FLOAT_EQ(rect.left, c.expect.left);
        EXPECT_FLOAT_EQ(rect.bottom, c.expect.bottom);
        EXPECT_FLOAT_EQ(rect.right, c.expect.right);
    }
}

TEST_F(UIElementWalk, ANinthRectangleIsIgnoredWithoutLiftingTheEnclosingClip)
{
    QeUIElementBase* root = make(QeUIGenericElement::kTag);
    QeUIElementBase* at = root;
    for (int i = 0; i < 9; ++i) {
        auto* mask = static_cast<QeUIMaskElement*>(make(QeUIMaskElement::kTag, at));
        mask->useCustomClipMask = true;
        // Each mask gets its own left edge, from 0.01 to 0.09. None covers the whole screen, so
        // each asks for a rectangle, and the nine requests meet a limit of eight.
        mask->clip[0] = 0.01f * float(i + 1);
        at = mask;
    }
    QeUIElementBase* deepest = box(at, 0);
    QeUIElementBase* after = box(root, 0);
    run(root);
    EXPECT_EQ(plugin().getClipRectsUsed(), 8u);
    ASSERT_NE(itemOf(deepest), nullptr);
    EXPECT_EQ(itemOf(deepest)->clipSlot, 7u) << "the eighth rectangle still holds";
    // A ninth mask that popped without having pushed would lift the eighth clip too early, and one
    // that pushed without popping would leave this box clipped. Neither may happen.
    EXPECT_EQ(itemOf(after)->clipSlot, QeUIRenderPlugin::kNoClip) << "every push was popped";
    EXPECT_EQ(plugin().getClipDepth(), 0u);
}

TEST_F(UIElementWalk, AMaskWithoutRectangleClipsToItsProjectedBoxOrNothing)
{
    // At a distance of 10 a 90 degree view reaches 10 units to each side. The box from 0 to 5
    // therefore covers 0 to 0.5 of the half width, which is 0.5 to 0.75 on screen, and 0.25 to 0.5
    // in height, since screen y runs down.
    system.setCamera("camera0", 1.5707964f, 1.0f, 0.1f, 100.0f, QeVector4{0, 0, 10, 1}, QeVector4{0, 0, 0, 1});
    struct Case {
        float x;
        bool pushed;
    };
    // At x = 100 the box is ten half widths to the right, fully off screen. Then no rectangle is
    // pushed, and the child is submitted unclipped rather than dropped.
    for (const Case& c : {Case{0.0f, true}, Case{100.0f, false}}) {
        auto* mask = static_cast<QeUIMaskElement*>(make(QeUIMaskElement::kTag));
        mask->setTransform(placedAt(c.x, 0, 0));
        addBox(mask, 5.0f); // 0..5 at 10 units under a 90 degree view: the upper right quarter
        QeUIElementBase* inside = box(mask, 0);
        run(mask);
        EXPECT_EQ(plugin().getClipDepth(), 0u);
        ASSERT_NE(itemOf(inside), nullptr) << "children are walked either way";
        if (!c.pushed) {
            EXPECT_EQ(itemOf(inside)->clipSlot, QeUIRenderPlugin::kNoClip);
            continue;
        }
        ASSERT_EQ(itemOf(inside)->clipSlot, 0u);
        const QeUIClipRect& rect = plugin().getClipRect(0);
        EXPECT_NEAR(rect.left, 0.5f, 1e-4f);
        EXPECT_NEAR(rect.right, 0.75f, 1e-4f);
        EXPECT_NEAR(rect.top, 0.25f, 1e-4f);
        EXPECT_NEAR(rect.bottom, 0.5f, 1e-4f);
    }
    auto* unknown = static_cast<QeUIMaskElement*>(make(QeUIMaskElement::kTag));
    // No camera of this name has been set up, so the mask has nothing to project its box with.
    strcpy(unknown->viewportTarget, "camera7");
    addBox(unknown, 1.0f);
    box(unknown, 0);
    run(unknown);
    EXPECT_EQ(plugin().getClipRectsUsed(), 0u) << "without its camera a mask clips nothing";
}

// --- scaler, stacker, scroller ----------------------------------------------------------------

TEST_F(UIElementWalk, TheScaleeDefaultsToTheSecondOfSeveralChildren)
{
    struct Case {
        uint32_t children;
        int scalee; // -1 none
    };
    // A single child has no others to stretch over, so none is chosen. With two or more the choice
    // is the child at index 1, not the last one.
    for (const Case& c : {Case{1, -1}, Case{2, 1}, Case{3, 1}}) {
        QeUIElementBase* scaler = make(QeUIScalerElement::kTag);
        for (uint32_t i = 0; i < c.children; ++i)
            box(scaler, float(i));
        scaler->initialise();
        for (uint32_t i = 0; i < c.children; ++i)
            EXPECT_EQ((scaler->getChild(i)->getFlags() & QeUIElementBase::scalee) != 0, int(i) == c.scalee)
                << c.children << " children, child " << i;
    }
}

TEST_F(UIElementWalk, TheScalerStretchesOverTheOthersPlusMarginsAndSkipsThinAxes)
{
    auto* scaler = static_cast<QeUIScalerElement*>(make(QeUIScalerElement::kTag));
    scaler->scaleAxis[0] = scaler->scaleAxis[1] = true;
    scaler->margins[0] = scaler->margins[1] = 0.5f;
    QeUIElementBase* a = box(scaler, 0);
    QeUIElementBase* stretched = make(QeUIGenericElement::kTag, scaler);
    const QeUIBox flat{{0, 0, 0, 1}, {2, 0, 0, 1}}; // no height
    // The key 900 stays clear of the running keys, which start at 1 in each test, so this flat box
    // gets an entry of its own.
    ASSERT_EQ(stretched->addGeometry(system.getGeometryCache()->acquire(900, kQeUIIdentity, flat)), QE_OK);
    QeUIElementBase* c = box(scaler, 3);
    scaler->initialise();
    refreshAndWalk(scaler);
    const QeUIDrawItem* item = itemOf(stretched);
    ASSERT_NE(item, nullptr);
    EXPECT_FLOAT_EQ(item->world.row[0].x, 5.0f / 2.0f) << "others span 0..4, margins 1, scalee 2 wide";
    // The scalee has no height, so dividing the wanted height by it would give infinity. The axis
    // keeps a scale of 1 instead.
    EXPECT_FLOAT_EQ(item->world.row[1].y, 1.0f) << "a flat axis is left alone";
    EXPECT_TRUE(std::isfinite(item->world.row[1].y));
    a->setVisible(false);
    c->setVisible(false);
    // Hidden children leave the span, so only the margins of 0.5 + 0.5 remain to be filled by a
    // scalee 2 wide.
    run(scaler);
    EXPECT_FLOAT_EQ(itemOf(stretched)->world.row[0].x, 1.0f / 2.0f) << "margins alone";
}

TEST_F(UIElementWalk, AHiddenStackerChildMovesTheNextBackByItsSizeAndTheGap)
{
    struct Case {
        uint8_t axis;
        bool reversed;
        QeVector4 direction;
    };
    for (const Case& c : {Case{0, false, {1, 0, 0, 0}}, Case{1, false, {0, 1, 0, 0}}}) {
        auto* stacker = static_cast<QeUIStackerElement*>(make(QeUIStackerElement::kTag));
        stacker->axis = c.axis;
        stacker->direction = c.direction;
        stacker->gap = 0.5f;
        QeUIElementBase* kids[3];
        for (int i = 0; i < 3; ++i) {
            kids[i] = box(stacker, 0, 0);
            // The children are placed where the stacker would put them: a size of 1 plus the gap
            // of 0.5 gives 0, 1.5 and 3. With all of them shown, nothing has to shift.
            kids[i]->setTransform(placedAt(c.direction.x * 1.5f * float(i), c.direction.y * 1.5f * float(i), 0));
        }
        stacker->initialise();
        refreshAndWalk(stacker);
        const float along0 = c.axis == 0 ? itemOf(kids[2])->world.row[3].x : itemOf(kids[2])->world.row[3].y;
        EXPECT_FLOAT_EQ(along0, 3.0f) << "authored place";
        kids[1]->setVisible(false);
        run(stacker);
        const float along1 = c.axis == 0 ? itemOf(kids[2])->world.row[3].x : itemOf(kids[2])->world.row[3].y;
        EXPECT_FLOAT_EQ(along1, 1.5f) << "back by size 1 plus gap 0.5";
        // Two shown children and the one gap between them: 1 + 0.5 + 1.
        EXPECT_FLOAT_EQ(c.axis == 0 ? stacker->contentSize.x : stacker->contentSize.y, 2.5f);
        kids[1]->setVisible(true);
        run(stacker);
        const float along2 = c.axis == 0 ? itemOf(kids[2])->world.row[3].x : itemOf(kids[2])->world.row[3].y;
        // The shift is worked out from the authored places on each walk. If it were added to the
        // last result, the child would drift further with every hide and show.
        EXPECT_FLOAT_EQ(along2, 3.0f) << "shown again: back to its place";
    }
}

TEST_F(UIElementWalk, AStackerShiftsItsChildrenInItsOwnSpace)
{
    auto* stacker = static_cast<QeUIStackerElement*>(make(QeUIStackerElement::kTag));
    stacker->gap = 0.5f;
    QeMatrix4 quarterTurn = kQeUIIdentity; // x onto y
    quarterTurn.row[0] = QeVector4{0, 1, 0, 0};
    quarterTurn.row[1] = QeVector4{-1, 0, 0, 0};
    stacker->setTransform(quarterTurn);
    box(stacker, 0);
    QeUIElementBase* middle = box(stacker, 1.5f);
    QeUIElementBase* last = box(stacker, 3.0f);
    stacker->initialise();
    refreshAndWalk(stacker);
    middle->setVisible(false);
    run(stacker);
    const QeUIDrawItem* item = itemOf(last);
    ASSERT_NE(item, nullptr);
    EXPECT_NEAR(item->world.row[3].x, 0.0f, 1e-5f);
    // The shift happens before the stacker's own turn. Taken along the world's x, the same 1.5
    // would have put the box at (-1.5, 3).
    EXPECT_NEAR(item->world.row[3].y, 1.5f, 1e-5f) << "authored y 3, back by 1.5 along the turned x";
}

TEST_F(UIElementWalk, TheItemListHoldsAThousandAndTwentyFourItems)
{
    QeUIElementBase* element = box(nullptr, 0);
    QeUIItemSettings settings{&kQeUIIdentity, nullptr, nullptr, QeVector4{0, 0, 0, 0}, 0, 0xFA, 15, 15, 0};
    QeUIColourRecord colour;
    settings.colour = &colour;
    plugin().beginFrame();
    for (uint32_t i = 0; i < QeUIRenderPlugin::kMaxItems + 1; ++i)
        plugin().submitItem(*element, element->getGeometry(0), settings);
    EXPECT_EQ(plugin().getItemCount(), QeUIRenderPlugin::kMaxItems) << "the 1025th is dropped";
    plugin().beginFrame();
    // Starting a frame publishes the count of the one just filled and sets the running count back
    // to 0, so the two are read separately.
    EXPECT_EQ(plugin().getPublishedCount(), QeUIRenderPlugin::kMaxItems);
    EXPECT_EQ(plugin().getItemCount(), 0u);
}

TEST_F(UIElementWalk, StackerTypeIsJudgedByItsFirstCharacter)
{
    struct Case {
        const char* type;
        uint8_t axis;
        bool reversed;
        float direction[3];
    };
    const Case cases[] = {
        {"left", 0, false, {1, 0, 0}},     {"lengthwise", 0, false, {1, 0, 0}}, {"none", 0, false, {1, 0, 0}},
        {"right", 0, true, {-1, 0, 0}},    {"bottom", 1, false, {0, 1, 0}},     {"top", 1, true, {0, -1, 0}},
        {"in", 2, false, {0, 0, 1}},       {"out", 2, true, {0, 0, -1}},        {"vertical", 0, false, {1, 0, 0}},
        {"Left", 0, false, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> doc = compileUI(std::string("<layout name=\"s\" type=\"Scene\"><element name=\"st\" "
                                                         "type=\"eStacker\"><param name=\"stackerType\" value=\"") +
                                             c.type + "\"/></element></layout>");
        QeUIElementBase* root = nullptr;
        ASSERT_EQ(load(doc, &root), QE_OK);
        auto* stacker = static_cast<QeUIStackerElement*>(root->getChild(0));
        EXPECT_EQ(stacker->axis, c.axis) << c.type;
        EXPECT_EQ(stacker->reversed, c.reversed) << c.type;
        EXPECT_EQ(stacker->direction.x, c.direction[0]) << c.type;
        EXPECT_EQ(stacker->direction.y, c.direction[1]) << c.type;
        EXPECT_EQ(stacker->direction.z, c.direction[2]) << c.type;
        // This root comes from the loader and not from `make`, so the tear-down does not know it
        // and the test destroys it.
        destroy(root);
    }
}

TEST_F(UIElementWalk, TwoScrollsBeforeOneWalkRestartTheEasingOneWalkLater)
{
    auto* scroller = static_cast<QeUIScrollerElement*>(make(QeUIScrollerElement::kTag));
    QeUIElementBase* row = box(scroller, 0);
    scroller->step = QeVector4{0, 1, 0, 0};
    // The item is looked up again on each call, because every run refills the list.
    const auto rowY = [&] { return itemOf(row)->world.row[3].y; };
    scroller->scrollDown();
    scroller->scrollDown();
    // The two requests are only added up here. The first walk sees the sum and puts the restart
    // off, the second starts the easing after drawing, and the third draws the first part of the
    // move, a fifth of the step.
    EXPECT_EQ(scroller->pendingSteps, 2);
    run(scroller);
    EXPECT_FLOAT_EQ(rowY(), 0.0f);
    EXPECT_FALSE(scroller->easing) << "two steps: no restart this walk";
    EXPECT_TRUE(scroller->jumpPending);
    run(scroller);
    EXPECT_FLOAT_EQ(rowY(), 0.0f) << "drawn once more where it was";
    EXPECT_TRUE(scroller->easing);
    run(scroller);
    EXPECT_FLOAT_EQ(rowY(), -0.2f);
    // The limit of 60 keeps a scroller that fails to arrive from hanging the test; the check after
    // the loop then reports it.
    for (int i = 0; i < 60 && scroller->easing; ++i)
        run(scroller);
    EXPECT_FALSE(scroller->easing);
    // Two requests made before a walk still move the content by one step: the end is -1, not -2.
    EXPECT_FLOAT_EQ(scroller->getTransform().row[3].y, -1.0f) << "arrives exactly on the target";
    scroller->scrollUp();
    run(scroller);
    run(scroller);
    // A single request starts the easing in the first walk, so the second already shows a fifth of
    // the way back: -1 + 0.2.
    EXPECT_FLOAT_EQ(rowY(), -0.8f) << "one step up restarts at once, from home - step";
}

// --- bounds of the small kinds ----------------------------------------------------------------

TEST_F(UIElementWalk, BoundlessAddsNothingPointAddsItsOriginScrollerItsWindow)
{
    struct Case {
        uint32_t tag;
        float minX, maxX; // the parent's box in x
    };
    const Case cases[] = {
        {QeUIBoundlessElement::kTag, 0.0f, 1.0f},
        {QeUIPointElement::kTag, 0.0f, 3.0f},
        {QeUIScrollerElement::kTag, 0.0f, 7.735f}, // 7.47 wide around x 4
        {QeUIScalerElement::kTag, 0.0f, 1.0f},     // no scalee: an empty box, not NaNs
    };
    for (const Case& c : cases) {
        QeUIElementBase* parent = box(nullptr, 0);
        parent->setTransform(kQeUIIdentity);
        QeUIElementBase* kind = make(c.tag, parent);
        kind->setTransform(placedAt(c.tag == QeUIScrollerElement::kTag ? 4.0f : 3.0f, 0, 0));
        // Were it counted, this box would push the parent's maximum to at least 3 + 10 + 5 = 18,
        // far from the expected values.
        box(kind, 10, 0, 5); // far outside: must not count
        // Each kind has to give the same answer on the forced and the unforced way. Both elements
        // are marked again before each pass, so that the unforced one has something to measure.
        for (bool force : {true, false}) {
            parent->invalidateTransform();
            kind->invalidateTransform();
            QeUIBox scratch = qeUIEmptyBox();
            parent->computeHierarchyBounds(kQeUIIdentity, scratch, force);
            QeUIBox extents;
            parent->getExtents(&extents);
            EXPECT_NEAR(extents.min.x, c.minX, 1e-4f) << kind->className() << " force " << force;
            EXPECT_NEAR(extents.max.x, c.maxX, 1e-4f) << kind->className() << " force " << force;
        }
    }
}

// --- centre and camera elements ---------------------------------------------------------------

TEST_F(UIElementWalk, ACentreMovesItsChildrenOntoItsOriginOnItsAxesOnly)
{
    auto* centre = static_cast<QeUICentreElement*>(make(QeUICentreElement::kTag));
    centre->centringMask = QeVector4{1, 0, 0, 0};
    QeUIElementBase* a = box(centre, 2, 7);
    QeUIElementBase* b = box(centre, 5, 9);
    refreshAndWalk(centre);
    // Together the children cover 2 to 6 in x, so their middle is 4 and both move back by 4: 2
    // becomes -2 and 5 becomes 1. The distance between them stays the same.
    EXPECT_FLOAT_EQ(a->getTransform().row[3].x, -2.0f);
    EXPECT_FLOAT_EQ(b->getTransform().row[3].x, 1.0f);
    EXPECT_FLOAT_EQ(a->getTransform().row[3].y, 7.0f) << "y is not centred";
    // Centred already: nothing moves and nothing is marked.
    QeUIBox scratch = qeUIEmptyBox();
    // The first walk moved the children and so marked their bounds. This measure clears the marks,
    // and a mark found after the next walk can then only come from that walk.
    centre->computeHierarchyBounds(kQeUIIdentity, scratch, false);
    ASSERT_EQ(a->getFlags() & QeUIElementBase::boundsDirty, 0u);
    run(centre);
    EXPECT_FLOAT_EQ(a->getTransform().row[3].x, -2.0f);
    EXPECT_EQ(a->getFlags() & QeUIElementBase::boundsDirty, 0u);
}

TEST_F(UIElementWalk, ACentreDrivenByAControlIsNotCentred)
{
    auto* centre = static_cast<QeUICentreElement*>(make(QeUICentreElement::kTag, nullptr, 700));
    centre->centringMask = QeVector4{1, 0, 0, 0};
    QeUIElementBase* a = box(centre, 2);
    // The record sets no bits and changes nothing by itself. That the centre is driven at all is
    // enough to stop the centring, which would have moved the child to -0.5.
    override(centre, "driven", QeUIOverride());
    run(centre);
    EXPECT_FLOAT_EQ(a->getTransform().row[3].x, 2.0f);
}

TEST_F(UIElementWalk, AnInactiveCameraHidesItsSubtreeAndOnlyTheFirstCameraIsLit)
{
    QeUIElementBase* holder = box(nullptr, 0);
    auto* first = static_cast<QeUICameraElement*>(make(QeUICameraElement::kTag, holder));
    auto* second = static_cast<QeUICameraElement*>(make(QeUICameraElement::kTag, holder));
    QeUIElementBase* seen = box(first, 1);
    QeUIElementBase* lit = box(holder, 2, 0, 1, 710);
    // Only after this do the cameras have their roles: the first one under the holder holds the
    // light binding, the second holds none, and both wait to be activated.
    holder->initialise();
    EXPECT_NE(first->getLightBinding(), nullptr);
    EXPECT_EQ(second->getLightBinding(), nullptr);
    EXPECT_TRUE(first->isHidden());
    run(holder);
    EXPECT_EQ(itemOf(seen), nullptr);
    // The camera is still inactive and its subtree is skipped, yet its light is used. Lighting
    // does not depend on the camera being active.
    EXPECT_EQ(plugin().getLightBinding(), first->getLightBinding());
    EXPECT_EQ(plugin().getLightRigsApplied(), 1u) << "the first child that is not a camera";
    first->setActive(true);
    EXPECT_EQ(system.getCurrentCameraElement(), first);
    run(holder);
    EXPECT_NE(itemOf(seen), nullptr);
    // The system forgets the camera while the element still considers itself active. Activation
    // must register it again and not return early because the flag is already set.
    system.setCurrentCameraElement(nullptr);
    first->setActive(true);
    EXPECT_EQ(system.getCurrentCameraElement(), first) << "activating again makes it current again";
    first->setActive(false);
    run(holder);
    EXPECT_EQ(itemOf(seen), nullptr);
    (void)lit;
    // Only cameras below: the binding is taken, no rig applied.
    QeUIElementBase* lonely = box(nullptr, 0);
    make(QeUICameraElement::kTag, lonely);
    lonely->initialise();
    run(lonely);
    // The rig goes on the first child that is not a camera, and here there is none.
    EXPECT_EQ(plugin().getLightRigsApplied(), 0u);
}

// --- the camera director ----------------------------------------------------------------------

class UICameraDirector : public UIElementWalk {
protected:
    QeUICameraDirector& director() { return *system.getCameraDirector(); }
    QeUINodeBase* cameraNode(const char* name, uint32_t elementId)
    {
        // The element fixture's `make` hides the rig's, so the version that builds nodes is named
        // in full.
        QeUINodeBase* node = UIDocs::make(QeUICameraNode::kTag, name);
        EXPECT_EQ(node->bindElementId(elementId), QE_OK);
        return node;
    }
    QeUICameraElement* cameraElement(uint32_t elementId)
    {
        QeUIElementBase* holder = make(QeUIGenericElement::kTag);
        auto* camera = static_cast<QeUICameraElement*>(make(QeUICameraElement::kTag, holder, elementId));
        // The place and the field of view are unusual on purpose: the activation test looks for z
        // = 3 and 0.6 in what reaches the controller.
        camera->setTransform(placedAt(1, 2, 3));
        camera->fieldOfView = 0.6f;
        box(camera, 0);
        holder->initialise();
        return camera;
    }
    static void send(QeUINodeBase* node, const char* signal)
    {
        QeUIPin pin{};
        // The pin carries the hash of the signal and the node's own id, and the node stands in as
        // both ends of the link. The attributes stay empty, which is enough for signals that need
        // no parameters.
        pin.set(qeUIHashName(signal), node->getId());
        node->onLinkEvent(pin, node, node, pin.toPin);
    }
    RecordingCamera controller;
};

TEST_F(UICameraDirector, ActivateTwiceAddsOneEntryAndNextFollowsOnce)
{
    QeUICameraElement* camera = cameraElement(800);
    director().setController(&controller);
    EXPECT_EQ(controller.listener, &director());
    QeUINodeBase* node = cameraNode("cam_node", 800);
    send(node, "activate");
    send(node, "activate");
    // Signals wait in the event queue, so nothing can be counted before it is drained.
    events().drain();
    EXPECT_EQ(director().getPendingCount(), 1u);
    EXPECT_EQ(count("cam_node", QeStringId("activated")), 2);
    // Activating answers "activated" each time, here twice. "next" waits for the node's update and
    // then comes once, even though two activations and two updates have taken place.
    EXPECT_EQ(count("cam_node", QeStringId("next")), 0);
    node->update(1.0f / 60.0f);
    node->update(1.0f / 60.0f);
    events().drain();
    EXPECT_EQ(count("cam_node", QeStringId("next")), 1);
    EXPECT_TRUE(camera->isActive());
    EXPECT_FLOAT_EQ(controller.fov, 0.6f);
    EXPECT_FLOAT_EQ(controller.position.z, 3.0f);
    EXPECT_FLOAT_EQ(controller.time, 1.0f);
    EXPECT_EQ(controller.ease, QE_UI_CAMERA_EASE_IN_OUT);
    // The shot carries the node's id. The controller hands that id back when the shot ends, and
    // the director uses it to find the node again.
    EXPECT_EQ(controller.shot, int32_t(node->getId()));
    director().setController(nullptr);
    EXPECT_EQ(controller.listener, nullptr);
}

TEST_F(UICameraDirector, CompletionOfAnyPendingNodeCompletesAll)
{
    QeUICameraElement* a = cameraElement(810);
    QeUICameraElement* b = cameraElement(811);
    director().setController(&controller);
    QeUINodeBase* first = cameraNode("first", 810);
    QeUINodeBase* second = cameraNode("second", 811);
    // This node shares an element with the second one but has not been activated. Being pending
    // therefore belongs to the node and not to its camera element.
    QeUINodeBase* idle = cameraNode("idle", 811);
    send(first, "activate");
    send(second, "activate");
    ASSERT_EQ(director().getPendingCount(), 2u);
    director().onBlendComplete(idle);
    EXPECT_EQ(director().getPendingCount(), 2u) << "not pending: nothing changes";
    // One finished shot empties the whole list: the first node also gets its "complete" and its
    // camera is switched off, although only the second node was named.
    controller.listener->onShotFinished(int32_t(second->getId()));
    events().drain();
    EXPECT_EQ(director().getPendingCount(), 0u);
    EXPECT_EQ(count("first", qeUISignal::complete), 1);
    EXPECT_EQ(count("second", qeUISignal::complete), 1);
    EXPECT_FALSE(a->isActive());
    EXPECT_FALSE(b->isActive());
}

TEST_F(UICameraDirector, ACameraNodeOnANonCameraElementMovesNothing)
{
    box(nullptr, 0, 0, 1, 820);
    director().setController(&controller);
    QeUINodeBase* node = cameraNode("plain", 820);
    // No element carries this id, so the two nodes cover both failures: an element of the wrong
    // kind and none at all.
    QeUINodeBase* nowhere = cameraNode("nowhere", 821);
    send(node, "activate");
    send(nowhere, "activate");
    node->update(1.0f / 60.0f);
    events().drain();
    EXPECT_EQ(count("plain", QeStringId("activated")), 1);
    // The node still passes "next" on, so a flow that hangs on it does not stop when there is no
    // camera to move. Only the director and the controller stay untouched.
    EXPECT_EQ(count("plain", QeStringId("next")), 1);
    EXPECT_EQ(director().getPendingCount(), 0u);
    EXPECT_EQ(controller.looks, 0);
}

TEST_F(UICameraDirector, TheControlNodeNeedsAnElementIdOnItsPin)
{
    cameraElement(830);
    QeUINodeBase* control = UIDocs::make(QeUICameraControlNode::kTag, "control");
    QeUIPin bare{};
    bare.set(qeUIHashName("activateCamera"), control->getId());
    // The pin has no attributes, so the node cannot tell which camera is meant. It does nothing
    // and holds back "next" as well.
    control->onLinkEvent(bare, control, control, bare.toPin);
    events().drain();
    EXPECT_EQ(director().getPendingCount(), 0u);
    EXPECT_EQ(count("control", QeStringId("next")), 0);
    const uint32_t ids[] = {qeUIHashName("elementId")};
    const QeUIAttributeType types[] = {QeUIAttributeType::ui32};
    uint8_t* block = nullptr;
    // Ids and types are parallel arrays, one entry each, and the block is taken from the pool. The
    // value is written into it afterwards, under the same id and type.
    ASSERT_EQ(qeUIBuildAttributes(pool, ids, types, 1, &block), QE_OK);
    const uint32_t target = 830;
    ASSERT_EQ(qeUISetAttribute(block, ids[0], QeUIAttributeType::ui32, &target), QE_OK);
    QeUIPin pin = bare;
    // The pin only points at the block, so the test still owns it and gives it back at the end,
    // after the events have been drained.
    pin.attributes = block;
    control->onLinkEvent(pin, control, control, pin.toPin);
    events().drain();
    EXPECT_EQ(director().getPendingCount(), 1u);
    EXPECT_EQ(count("control", QeStringId("next")), 1);
    pool.deallocate(block);
}

} // namespace uicore
