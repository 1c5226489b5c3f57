// Node defaults and the propagation rules: hidden and disabled at initialise, highlight, the
// focus path, auto navigation over a disabled node, force update, auto highlight, the node
// factories with their pools, and the element a node's visibility drives.
#include "QeUICoreRig.h"

#include "architecture/high_level/ui/QeUIBlockPool.h"
#include "architecture/high_level/ui/QeUISignals.h"
#include "architecture/high_level/ui/elements/QeUIElement.h"
#include "architecture/high_level/ui/elements/QeUIElementFactory.h"
#include "architecture/high_level/ui/elements/QeUIElementKinds.h"
#include "base/core/QeObjectTypeInfo.h"

using namespace qevo;
using uicore::ProbeNode;

namespace {

// Adds nothing to the rig; it exists so that these tests run under a suite name of their own.
class ui_core_Nodes : public uicore::UICore {};

} // namespace

// Compares the whole flag word rather than single bits, so a change to one default bit of a listed
// class fails its row. Against the screen's 0xa93b, the button's 0xaf3b adds the bits 0x0600 and
// the list's 0xab3b adds only 0x0200.
TEST_F(ui_core_Nodes, DefaultFlags)
{
    struct Case {
        uint32_t tag;
        uint32_t flags;
        uint32_t layoutCode;
        bool focusable;
    };
    const Case cases[] = {
        {QeUIScreen::kTag, 0xa93b, 2, true}, {QeUIButton::kTag, 0xaf3b, 1, true},
        {QeUIList::kTag, 0xab3b, 2, true}, // lists highlight on focus, not their children   {QeUICameraNode::kTag, 0xa93b, 0, false},
        {QeUIEntry::kTag, 0xaf3b, 0, false}, {QeUIStage::kTag, 0xa93b, 2, true},
    };
    for (const Case& c : cases) {
        QeUINodeBase* node = make(c.tag, "node");
        EXPECT_EQ(node->getFlags(), c.flags) << node->className();
        EXPECT_EQ(node->getLayoutCode(), c.layoutCode) << node->className();
        EXPECT_EQ(node->isFocusable(), c.focusable) << node->className();
    }
}

TEST_F(ui_core_Nodes, HiddenOrDisabledAtInitialiseTellsTheChildren)
{
    QeUINodeBase* parent = probe("parent");
    QeUINodeBase* child = probe("child", parent);
    // Both bits are cleared before initialise, because that is where the parent passes its state
    // on to its children as parentHide and parentDisable.
    parent->setFlag(QeUINodeBase::visible, false);
    parent->setFlag(QeUINodeBase::enabled, false);
    parent->initialise();
    // Signals wait in a queue until a drain, so the counts below mean something only after this
    // call.
    events().drain();
    EXPECT_EQ(count("parent", qeUISignal::hidden), 1);
    EXPECT_EQ(count("parent", qeUISignal::disabled), 1);
    EXPECT_EQ(count("child", qeUISignal::hidden), 1) << "parentHide reached the child";
    EXPECT_EQ(count("child", qeUISignal::disabled), 1);
    // These two getters take the ancestors into account, while getFlags gives the node's own bits.
    // That is how the child can be hidden and disabled here with both of its bits still set.
    EXPECT_FALSE(child->isShown());
    EXPECT_FALSE(child->isEffectivelyEnabled());
    EXPECT_EQ(child->getFlags() & (QeUINodeBase::visible | QeUINodeBase::enabled),
              QeUINodeBase::visible | QeUINodeBase::enabled)
        << "the child's own bits stay set";
    // The whole list is compared, so this also fixes the order, hide before disable, and that
    // nothing else reached the child.
    EXPECT_EQ(static_cast<ProbeNode*>(child)->received,
              (std::vector<uint32_t>{qeUISignal::parentHide.hash, qeUISignal::parentDisable.hash}));
}

TEST_F(ui_core_Nodes, HighlightFiresOnChangeAndAlwaysOnUnhighlight)
{
    QeUINodeBase* node = probe("node");
    node->setHighlighted(true);
    // The second call changes nothing, so one signal is expected from two calls.
    node->setHighlighted(true);
    events().drain();
    EXPECT_EQ(count("node", qeUISignal::highlighted), 1);
    // This node was never highlighted, yet turning the highlight off must still fire. Adding an
    // early return for an unchanged state to setHighlighted would break this case.
    QeUINodeBase* plain = probe("plain");
    plain->setHighlighted(false);
    events().drain();
    EXPECT_EQ(count("plain", qeUISignal::unhighlighted), 1) << "turning off always proceeds";
}

TEST_F(ui_core_Nodes, FocusIsAPathFromTheRoot)
{
    QeUINodeBase* root = make(QeUIScreen::kTag, "root");
    QeUINodeBase* a = probe("a", root);
    QeUINodeBase* a1 = probe("a1", a);
    QeUINodeBase* b = probe("b", root);
    QeUINodeBase* b1 = probe("b1", b);
    // Activating the leaf focuses its ancestors too, so the path is root, a, a1.
    a1->setActive(true);
    EXPECT_TRUE(a1->isFocused() && a->isFocused() && root->isFocused());
    events().drain();
    // Drops what the first activation fired, so the counts below belong only to the move from a1
    // to b1.
    fired.clear();
    // The path changes from root, a, a1 to root, b, b1. The old branch loses the focus, the new
    // one gains it, and the shared root gets no second focused signal.
    b1->setActive(true);
    events().drain();
    EXPECT_FALSE(a->isFocused());
    EXPECT_FALSE(a1->isFocused());
    EXPECT_TRUE(b->isFocused() && b1->isFocused() && root->isFocused());
    EXPECT_EQ(count("a", qeUISignal::unfocused), 1);
    EXPECT_EQ(count("a1", qeUISignal::unfocused), 1);
    EXPECT_EQ(count("b", qeUISignal::focused), 1);
    EXPECT_EQ(count("b1", qeUISignal::focused), 1);
    EXPECT_EQ(count("root", qeUISignal::focused), 0) << "already on the path";
    EXPECT_EQ(count("b1", qeUISignal::highlighted), 1) << "controls highlight on focus";
    EXPECT_EQ(count("a1", qeUISignal::unhighlighted), 2) << "its own unfocus, then its parent's unhighlight";

    QeUINodeBase* hidden = probe("hidden", root);
    hidden->setVisible(false);
    hidden->setActive(true);
    EXPECT_FALSE(hidden->isFocused()) << "a hidden node takes no focus";
}

// The test adds no navigation links by hand. The steps show that moves follow the order in which
// the children were attached, A, B, C, and do not wrap around at either end.
TEST_F(ui_core_Nodes, AutoNavigationSkipsANodeDisabledLater)
{
    QeUINodeBase* menu = make(QeUIScreen::kTag, "menu");
    QeUINodeBase* a = probe("A", menu);
    QeUINodeBase* b = probe("B", menu);
    QeUINodeBase* c = probe("C", menu);
    menu->initialise();
    struct Step {
        QeUINodeBase* from;
        const QeStringId* signal;
        QeUINodeBase* focused; // null: the focus stays on `from`
    };
    const Step steps[] = {{a, &qeUISignal::navDown, b}, {c, &qeUISignal::navDown, nullptr},
                          {a, &qeUISignal::navUp, nullptr}, {c, &qeUISignal::navUp, b}};
    for (const Step& s : steps) {
        // Each step sets its own starting focus, so a row does not depend on where the one before
        // it ended. The drain that follows settles the focus signals before the navigation signal
        // goes out.
        s.from->setActive(true);
        events().drain();
        s.from->emitSignal(s.signal->hash);
        events().drain();
        QeUINodeBase* expect = s.focused != nullptr ? s.focused : s.from;
        EXPECT_TRUE(expect->isFocused()) << s.signal->text;
    }
    // B is disabled after the menu was initialised and its navigation already worked, so A's
    // nav_down still goes to B. B takes no focus and emits the signal once itself, which moves the
    // focus on to C.
    b->setEnabled(false);
    a->setActive(true);
    events().drain();
    fired.clear();
    a->emitSignal(qeUISignal::navDown.hash);
    events().drain();
    EXPECT_TRUE(c->isFocused()) << "B passed nav_down on";
    EXPECT_FALSE(b->isFocused());
    EXPECT_EQ(count("B", qeUISignal::navDown), 1);
}

TEST_F(ui_core_Nodes, ForceUpdateKeepsHiddenAncestorsUpdating)
{
    ProbeNode* top = probe("top");
    ProbeNode* middle = probe("middle", top);
    ProbeNode* leaf = probe("leaf", middle);
    ProbeNode* quiet = probe("quiet");
    ProbeNode* quietChild = probe("quietChild", quiet);
    // The flag is set on the leaf alone and before initialise, which carries it up to middle and
    // top. The second tree is the control case: hidden in the same way but without the flag.
    leaf->setFlag(QeUINodeBase::forceUpdate, true);
    top->setFlag(QeUINodeBase::visible, false);
    quiet->setFlag(QeUINodeBase::visible, false);
    top->initialise();
    quiet->initialise();
    for (QeUINodeBase* n : {static_cast<QeUINodeBase*>(top), static_cast<QeUINodeBase*>(middle),
                            static_cast<QeUINodeBase*>(leaf)})
        EXPECT_NE(n->getFlags() & QeUINodeBase::forceUpdate, 0u);
    // Only the roots are updated by hand; a child's counter moves only if its ancestors pass the
    // update down.
    top->update(0.016f);
    quiet->update(0.016f);
    EXPECT_EQ(leaf->updates, 1) << "a hidden ancestor still updates its children";
    EXPECT_EQ(quietChild->updates, 0) << "a hidden subtree without it is skipped";
}

TEST_F(ui_core_Nodes, AutoHighlightOnlyWhenAllowed)
{
    struct Case {
        bool ignore;
        bool highlighted;
    };
    const Case cases[] = {{true, false}, {false, true}};
    for (const Case& c : cases) {
        QeUINodeBase* node = probe(c.ignore ? "ignoring" : "honouring");
        node->setFlag(QeUINodeBase::ignoreAutoHighlight, c.ignore);
        QeUIPin record;
        record.set(qeUISignal::autoHighlight.hash, node->getId());
        // The event is handed straight to the node instead of going through the queue, so the
        // result can be read without a drain.
        node->onLinkEvent(record, node, node, qeUISignal::autoHighlight.hash);
        EXPECT_EQ((node->getFlags() & QeUINodeBase::highlighted) != 0, c.highlighted) << c.ignore;
    }
}

TEST_F(ui_core_Nodes, FactoriesServeFromTheirPoolsThenTheAllocator)
{
    QeFactory* factory = system.getControlFactories()->find(QeUIScreen::kTag);
    QeUIBlockPool* screenPool = static_cast<QePooledNodeFactory*>(factory)->getPool();
    std::vector<QeUINodeBase*> screens;
    // The screen pool holds 55 nodes, indices 0 to 54, so one more is created to force the
    // fallback. The factory's count covers both sources.
    for (int i = 0; i < 56; ++i) {
        screens.push_back(factory->create());
        ASSERT_NE(screens.back(), nullptr);
    }
    EXPECT_EQ(factory->count(), 56u);
    EXPECT_TRUE(screenPool->owns(screens[54]));
    EXPECT_FALSE(screenPool->owns(screens[55])) << "the 56th comes from the UI allocator";
    // Pooled and allocated nodes go back through the same destroyNode call, so the factory has to
    // tell them apart itself.
    for (QeUINodeBase* s : screens)
        factory->destroyNode(s);
    EXPECT_EQ(factory->count(), 0u);

    // For these classes even the first node comes from outside the pool, so create must cope with
    // a pool that has nothing to give.
    for (uint32_t tag : {QeUISwitch::kTag, QeUICentre::kTag, QeUICameraControlNode::kTag}) {
        QeFactory* empty = system.getControlFactories()->find(tag);
        QeUINodeBase* node = empty->create();
        ASSERT_NE(node, nullptr);
        EXPECT_FALSE(static_cast<QePooledNodeFactory*>(empty)->getPool()->owns(node));
        empty->destroyNode(node);
    }
    // Checks the registry table against the classes: the factory found under a tag must make a
    // node that reports that same tag.
    for (uint32_t i = 0; i < qeUINodeClassCount; ++i) {
        QeFactory* f = system.getControlFactories()->find(qeUINodeClasses[i].tag);
        ASSERT_NE(f, nullptr);
        QeUINodeBase* node = f->create();
        EXPECT_EQ(node->typeTag(), qeUINodeClasses[i].tag);
        EXPECT_TRUE(node->getTypeInfo()->isA(&QeUINodeBase::typeInfo)) << node->className();
        f->destroyNode(node);
    }
}

TEST_F(ui_core_Nodes, AnElementFollowsItsNodesVisibilityAfterItIsRead)
{
    QeUIElementFactoryRegistry& elements = *system.getElementFactories();
    QeUIElementBase* driven = elements.find(QeUIGenericElement::kTag)->create();
    QeUIElementBase* kept = elements.find(QeUIGenericElement::kTag)->create();
    // Nodes and elements are joined by id: the node that binds 700 below drives this element, and
    // 701 belongs to the keeper.
    ASSERT_EQ(driven->bindElementId(700), QE_OK);
    ASSERT_EQ(kept->bindElementId(701), QE_OK);
    driven->initialise();
    kept->initialise();
    QeUINodeBase* parent = probe("parent");
    QeUINodeBase* node = probe("node", parent);
    QeUINodeBase* keeper = probe("keeper", parent);
    keeper->setFlag(QeUINodeBase::keepElementVisibility, true);
    ASSERT_EQ(node->bindElementId(700), QE_OK);
    ASSERT_EQ(keeper->bindElementId(701), QE_OK);
    ASSERT_TRUE(driven->isVisible());

    node->setVisible(false);
    EXPECT_FALSE(driven->isVisible()) << "hidden after the element took the shown bit at its initialise";
    node->setVisible(true);
    EXPECT_TRUE(driven->isVisible());
    // The node's own visible bit is set again by now, so the element goes dark purely because of
    // the parent. Showing the parent again is therefore enough to bring it back.
    parent->setVisible(false); // parentHide reaches both children
    EXPECT_FALSE(driven->isVisible());
    EXPECT_TRUE(kept->isVisible()) << "invisToElem: the node never drives its element";
    parent->setVisible(true);
    EXPECT_TRUE(driven->isVisible());
    // The test created both elements itself, so it also gives them back to the registry they came
    // from.
    elements.destroyElement(driven);
    elements.destroyElement(kept);
}
