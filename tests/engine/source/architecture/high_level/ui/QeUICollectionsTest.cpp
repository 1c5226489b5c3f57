// Lists, grids, sliders and the scroll bar's layout over a marshal that keeps an index.
#include "QeUICoreRig.h"
#include "architecture/high_level/ui/QeUIAttributes.h"
#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "architecture/high_level/ui/QeUISignals.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "architecture/high_level/ui/elements/QeUIElementFactory.h"
#include "architecture/high_level/ui/elements/QeUIElementKinds.h"
#include "architecture/high_level/ui/player_input/QeUIInput.h"
#include "architecture/high_level/ui/player_input/QeUIInputContext.h"

#include <map>

using namespace qevo;

namespace uicore {

namespace {

// A selection of `count` items that does not wrap, shown a page at a time.
struct Selection {
    // Counted over the whole list and not from the first item shown; move() refuses to take it
    // outside 0 to count - 1.
    uint32_t index = 0;
    uint32_t count = 0;
    uint32_t first = 0; // the first item shown
    // Counts scrollForward and scrollBack calls, refused ones included, so a test can tell a
    // request for a page from a step of the scroller.
    uint32_t pageRequests = 0;
};

// Turns the calls that lists and grids make on a binding into changes of the Selection record
// behind it. Each call finds its record through the binding; the marshal itself keeps nothing but
// the current row.
class SelectionMarshal final : public QeUIDataSource {
public:
    const char* typeName() const override { return "Selection"; }
    bool increment(QeUIDataBinding& b) override { return move(b, 1); }
    bool decrement(QeUIDataBinding& b) override { return move(b, -1); }
    bool moveForward(QeUIDataBinding& b, uint32_t n) override { return move(b, int32_t(n)); }
    bool moveBack(QeUIDataBinding& b, uint32_t n) override { return move(b, -int32_t(n)); }
    bool getIndex(QeUIDataBinding& b, uint32_t* index) override
    {
        *index = at(b).index;
        return true;
    }
    bool select(QeUIDataBinding& b, uint32_t index) override
    {
        at(b).index = index;
        return true;
    }
    // Makes a row current for the getText that follows and answers whether that row holds an item.
    // Rows count from the top of the page: with first 1 and count 3, row 1 is item 2 and row 2 is
    // past the end.
    bool setIndex(QeUIDataBinding& b, uint32_t index) override
    {
        row = index;
        return at(b).first + row < at(b).count;
    }
    // "item N" for the item of the current row; nothing past the items.
    void getText(QeUIString& out, QeUIDataBinding& b, uint32_t) override
    {
        if (at(b).first + row < at(b).count)
            out.format("item %u", at(b).first + row);
    }
    // Moves the page by one item, not by a whole page, while there are items below it. With 5 rows
    // of 20 items, first 0 becomes 1, and first 15 is refused because 15 + 5 reaches the count.
    bool scrollForward(QeUIDataBinding& b, uint32_t rows) override
    {
        ++at(b).pageRequests;
        if (at(b).first + rows >= at(b).count)
            return false;
        ++at(b).first;
        return true;
    }
    bool scrollBack(QeUIDataBinding& b, uint32_t) override
    {
        ++at(b).pageRequests;
        // The first item is unsigned, so a step below 0 would wrap to a huge number.
        if (at(b).first == 0)
            return false;
        --at(b).first;
        return true;
    }

private:
    // Shared by all bindings that use this marshal, so a reader has to call setIndex for its own
    // row right before getText.
    uint32_t row = 0;
    static Selection& at(QeUIDataBinding& b) { return *static_cast<Selection*>(b.value(sizeof(Selection))); }
    static bool move(QeUIDataBinding& b, int32_t by)
    {
        Selection& s = at(b);
        // Worked out in 64 bits, so that index 0 moved by -1 gives -1 and is refused; in uint32_t
        // it would wrap to a large index.
        const int64_t next = int64_t(s.index) + by;
        if (next < 0 || next >= int64_t(s.count))
            return false;
        s.index = uint32_t(next);
        return true;
    }
};

// Input for player 0 with at most one action down at a time: the action whose id equals `held`
// reads as down with value 1, the others as up with value 0.
class Pad final : public QeUIInputContext {
public:
    bool hasPlayerMap(int32_t player) const override { return player == 0; }
    bool sampleAction(int32_t, uint32_t actionId, QeUIActionSample* out) const override
    {
        const bool down = actionId == held;
        *out = QeUIActionSample{down && !wasHeld, false, down, down ? 1.0f : 0.0f};
        return true;
    }
    uint32_t held = 0;
    // Sampling does not update this. While it is false, a held action reads as newly pressed at
    // each sample, which is what press() relies on.
    bool wasHeld = false;
};

class ui_collections : public UICore {
protected:
    void SetUp() override
    {
        UICore::SetUp();
        ASSERT_EQ(qeUIBoundDataRegistry().add("selection", &selection, sizeof selection), QE_OK);
        binding = qeUIBoundDataRegistry().getBinding("selection", nullptr);
        ASSERT_NE(binding, nullptr);
        binding->setMarshal(&marshal, nullptr);
        input = std::make_unique<QeUIInput>(pool, &pad);
        input->initialise();
        ASSERT_EQ(input->addSource(0), QE_OK);
    }
    void TearDown() override
    {
        // The binding and the registry point at members of this fixture, so both are detached
        // before those members are destroyed.
        binding->setMarshal(nullptr, nullptr);
        qeUIBoundDataRegistry().remove("selection");
        // The input was given the pool, so it goes before the base tear-down expects the live
        // count to be 0.
        input.reset();
        UICore::TearDown();
    }
    // One press of `action` handed to `node`.
    bool press(QeUINodeBase* node, const char* action)
    {
        pad.held = qeUIHashName(action);
        pad.wasHeld = false;
        // The pad is sampled in update, so the action has to be set before it, and the node has to
        // read the input before the next update.
        input->update(1.0 / 60.0);
        const bool taken = node->handleInput(QeUIInputFrame{false, 0, 0, input.get()});
        pad.held = 0;
        // A second update with nothing held ends the press, so that the next call starts from a
        // released action.
        input->update(1.0 / 60.0);
        return taken;
    }

    Selection selection;
    SelectionMarshal marshal;
    QeUIDataBinding* binding = nullptr;
    Pad pad;
    std::unique_ptr<QeUIInput> input;
};

// Eight items in three columns fill the rows 0-2, 3-5 and 6-7. Down from 4 adds a row's width and
// gives 7; down from 6 would need item 9 and stays. Right from 7 would need item 8 and lands on 5,
// the item above that gap.
TEST_F(ui_collections, AGridOfThreeColumnsGoesRightFromItsLastItemToTheNextRowsStart)
{
    struct Row {
        uint32_t columns, count, from;
        const char* action;
        uint32_t to;
    } rows[] = {
        {3, 8, 7, "Menu Right", 5}, // the last item, middle column: the row above's next
        {3, 8, 4, "Menu Down", 7},  {3, 8, 6, "Menu Down", 6}, {3, 8, 1, "Menu Left", 0},
        {0, 4, 1, "Menu Down", 2},  // no columns: one column
        {0, 4, 1, "Menu Right", 1}, // ... whose only column is the last: no page to move to
    };
    for (const Row& row : rows) {
        auto* grid = static_cast<QeUIGrid*>(make(QeUIGrid::kTag, "grid"));
        for (uint32_t i = 0; i < row.count; ++i)
            make(QeUIGridNode::kTag, ("cell" + std::to_string(i)).c_str(), grid);
        grid->setColumns(row.columns);
        ASSERT_EQ(grid->setBoundData(binding, 0), QE_OK);
        grid->initialise();
        // The record is filled before focus is given and the key pressed, so that the move starts
        // from the row's `from`.
        selection = Selection{row.from, row.count, 0, 0};
        grid->setFocused(true);
        // The press counts as taken even where the index does not change, as for down from 6.
        EXPECT_TRUE(press(grid, row.action));
        EXPECT_EQ(selection.index, row.to) << row.columns << " " << row.from << " " << row.action;
        EXPECT_EQ(grid->getCursor(), int32_t(row.to));
        // The grid is destroyed here so that the next row can use the same names. It has to leave
        // `roots` first, or TearDown would release it a second time.
        roots.pop_back();
        grid->release();
        system.getControlFactories()->find(QeUIGrid::kTag)->destroyNode(grid);
    }
}

// Cumulative mode shows the nodes from 0 up to the position, so position 2 shows three of them.
// Otherwise one node is shown: node 2 for position 2. With a zero node, position 0 shows none and
// the others shift by one, so position 4 shows node 3.
TEST_F(ui_collections, ASliderShowsItsPositionsNodes)
{
    struct Row {
        bool cumulative, zeroNode;
        uint32_t position;
        std::vector<bool> shown;
    } rows[] = {{true, false, 2, {true, true, true, false}},
                {false, false, 2, {false, false, true, false}},
                {false, true, 0, {false, false, false, false}},
                {false, true, 4, {false, false, false, true}}};
    // Word 0 is the position, set by the test; word 1 receives the number of positions when the
    // slider is initialised.
    uint32_t record[2] = {0, 0};
    ASSERT_EQ(qeUIBoundDataRegistry().add("slider", record, sizeof record), QE_OK);
    QeUIDataBinding* sliderBinding = qeUIBoundDataRegistry().getBinding("slider", nullptr);
    for (const Row& row : rows) {
        auto* slider = static_cast<QeUISlider*>(make(QeUISlider::kTag, "slider"));
        std::vector<QeUINodeBase*> nodes;
        for (uint32_t i = 0; i < 4; ++i)
            nodes.push_back(probe(("n" + std::to_string(i)).c_str(), slider));
        slider->setMode(row.cumulative, row.zeroNode);
        ASSERT_EQ(slider->setBoundData(sliderBinding, 0), QE_OK);
        slider->initialise();
        // The same four nodes give positions 0 to 3, or 0 to 4 when showing nothing is a position
        // of its own.
        EXPECT_EQ(record[1], row.zeroNode ? 5u : 4u);
        record[0] = row.position;
        // The new position reaches the nodes' visible flags through this update, not when the
        // record is written.
        slider->update(1.0f / 60);
        EXPECT_EQ(slider->getPosition(), row.position);
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ((nodes[i]->getFlags() & QeUINodeBase::visible) != 0, row.shown[i]) << i;
        roots.pop_back();
        slider->release();
        system.getControlFactories()->find(QeUISlider::kTag)->destroyNode(slider);
    }
    // The record is a local array, so its name has to leave the registry before the test returns.
    qeUIBoundDataRegistry().remove("slider");
}

// The rows share their list's binding: each row's label reads it with its own row current, and a
// row past the items is emptied.
TEST_F(ui_collections, EachRowsLabelShowsTheItemOfItsOwnRow)
{
    auto* list = static_cast<QeUIList*>(make(QeUIList::kTag, "list"));
    std::vector<QeUIDynamicLabel*> labels;
    for (uint32_t i = 0; i < 4; ++i) {
        QeUINodeBase* row = make(QeUIListRow::kTag, ("row" + std::to_string(i)).c_str(), list);
        labels.push_back(static_cast<QeUIDynamicLabel*>(
            make(QeUIDynamicLabel::kTag, ("label" + std::to_string(i)).c_str(), row)));
        ASSERT_EQ(labels.back()->setBoundData(binding, 0), QE_OK);
    }
    ASSERT_EQ(list->setBoundData(binding, 0), QE_OK);
    list->initialise();
    selection = Selection{0, 3, 0, 0};
    list->update(1.0f / 60);
    EXPECT_STREQ(labels[0]->getText().c_str(), "item 0");
    EXPECT_STREQ(labels[1]->getText().c_str(), "item 1");
    EXPECT_STREQ(labels[2]->getText().c_str(), "item 2");
    EXPECT_EQ(labels[3]->getText().length(), 0u) << "no fourth item";
    selection.first = 1; // the page moved on
    list->update(1.0f / 60);
    EXPECT_STREQ(labels[0]->getText().c_str(), "item 1");
    EXPECT_STREQ(labels[1]->getText().c_str(), "item 2");
    // Row 2 now stands for item 1 + 2 = 3, which is not below the count of 3, so the "item 2" it
    // showed before has to be cleared.
    EXPECT_EQ(labels[2]->getText().length(), 0u);
}

// Five rows show items 0 to 4 of 20. A move between shown rows is the scroller's work and leaves
// the page alone; a move past the last shown row asks the marshal for the next page.
TEST_F(ui_collections, AListWithAScrollerStepsTheScrollerBeforeItPages)
{
    auto* list = static_cast<QeUIList*>(make(QeUIList::kTag, "list"));
    QeUIElementFactoryRegistry& elements = *system.getElementFactories();
    QeUIElementFactory* scrollers = elements.find(QeUIScrollerElement::kTag);
    ASSERT_NE(scrollers, nullptr);
    // Elements from the scroller factory stand for the list and its rows too; what matters of them
    // here is the tree they form and their transforms.
    QeUIElementBase* listElement = scrollers->create();
    auto* scroller = static_cast<QeUIScrollerElement*>(scrollers->create());
    ASSERT_EQ(listElement->attachChild(scroller), QE_OK);
    ASSERT_EQ(list->bindElementId(900), QE_OK);
    // The element pointer is put into the binding by hand, as no scene supplies one here.
    list->getElementBinding()->element = listElement;
    for (uint32_t i = 0; i < 5; ++i) {
        QeUINodeBase* row = make(QeUIListRow::kTag, ("row" + std::to_string(i)).c_str(), list);
        QeUIElementBase* rowElement = scrollers->create();
        ASSERT_EQ(listElement->attachChild(rowElement), QE_OK);
        // Row i lies at y = -2i, so one row down is a step of -2, the value expected in
        // scroller->step.y below.
        QeMatrix4 m{{QeVector4{1, 0, 0, 0}, QeVector4{0, 1, 0, 0}, QeVector4{0, 0, 1, 0}, QeVector4{0, -2.0f * float(i), 0, 1}}};
        rowElement->setTransform(m);
        ASSERT_EQ(row->bindElementId(901 + i), QE_OK);
        row->getElementBinding()->element = rowElement;
    }
    ASSERT_EQ(list->setBoundData(binding, 0), QE_OK);
    list->initialise();
    ASSERT_EQ(list->getRowCount(), 5u);
    selection = Selection{3, 20, 0, 0};
    list->setFocused(true);
    EXPECT_TRUE(press(list, "Menu Down")); // enters at row 3 and steps down
    EXPECT_EQ(selection.pageRequests, 0u) << "the scroller steps instead of a new page";
    EXPECT_EQ(scroller->lastDirection, 1);
    EXPECT_FLOAT_EQ(scroller->step.y, -2.0f);
    EXPECT_EQ(selection.index, 4u);
    EXPECT_EQ(list->getCursor(), 4u);
    // The signal was queued outside a drain, so the hook has not recorded it until the queue is
    // emptied.
    events().drain();
    EXPECT_EQ(count("list", qeUISignal::valueChanged), 1);
    // At the last row the marshal pages.
    EXPECT_TRUE(press(list, "Menu Down"));
    // Row 4 is the last of five, so this press reaches scrollForward: 0 + 5 is below 20 and first
    // goes from 0 to 1.
    EXPECT_EQ(selection.pageRequests, 1u);
    EXPECT_EQ(selection.first, 1u);
    // The nodes live on until tear-down, so their bindings let go of the elements before
    // destroyTree frees them.
    list->getElementBinding()->element = nullptr;
    for (uint32_t i = 0; i < 5; ++i)
        list->getChild(i)->getElementBinding()->element = nullptr;
    elements.destroyTree(listElement);
}

TEST_F(ui_collections, DisableNodeNamesItsCellByThePinsDataIndex)
{
    auto* grid = static_cast<QeUIGrid*>(make(QeUIGrid::kTag, "grid"));
    std::vector<QeUINodeBase*> cells;
    for (uint32_t i = 0; i < 4; ++i)
        cells.push_back(make(QeUIGridNode::kTag, ("cell" + std::to_string(i)).c_str(), grid));
    grid->initialise();
    QeUIPin bare{};
    bare.set(qeUIHashName("disable_node"), grid->getId());
    grid->onLinkEvent(bare, grid, grid, 0);
    for (QeUINodeBase* cell : cells)
        EXPECT_TRUE(cell->isEffectivelyEnabled()) << "no payload: nothing";

    // A block with a single signed entry. Cells count from 0, so a data_index of 2 names the third
    // one.
    const uint32_t ids[1] = {qeUIHashName("data_index")};
    const QeUIAttributeType types[1] = {QeUIAttributeType::si32};
    uint8_t* attributes = nullptr;
    ASSERT_EQ(qeUIBuildAttributes(pool, ids, types, 1, &attributes), QE_OK);
    const int32_t index = 2;
    ASSERT_EQ(qeUISetAttribute(attributes, ids[0], types[0], &index), QE_OK);
    // The block stays the test's own, because this pin goes straight to onLinkEvent and not
    // through addPin; it is freed below.
    QeUIPin named = bare;
    named.attributes = attributes;
    grid->onLinkEvent(named, grid, grid, 0);
    EXPECT_FALSE(cells[2]->isEffectivelyEnabled());
    EXPECT_TRUE(cells[1]->isEffectivelyEnabled());
    pool.deallocate(attributes);

    // The focused cell's state is reported.
    selection = Selection{2, 4, 0, 0};
    ASSERT_EQ(grid->setBoundData(binding, 0), QE_OK);
    // Index 2 in the record is the cell disabled above, so the question that follows is answered
    // with child_disabled.
    grid->enter();
    QeUIPin ask{};
    ask.set(qeUIHashName("isFocusedChildEnabled"), grid->getId());
    grid->onLinkEvent(ask, grid, grid, 0);
    events().drain();
    EXPECT_EQ(count("grid", QeStringId("child_disabled")), 1);
}

TEST(ui_scroll_bar, EqualSizesAndNoTravelDivideByNothing)
{
    // In numbers: barSize is 18 + 6 = 24, barScale 4 / 40 = 0.1, step (200 - 24 - 10) / 9 = 18.44
    // and barMove 3 * 18.44 / 150 = 0.369. The bgScale of 0.5 matches 200 lying halfway between
    // 100 and 300.
    const QeUIScrollBarLayout normal = qeUIScrollBarLayout(100, 300, 200, 20, 60, 150, 3, 9);
    EXPECT_FLOAT_EQ(normal.barSize, 20.0f * 0.9f + 60.0f * 0.1f);
    EXPECT_FLOAT_EQ(normal.barScale, (normal.barSize - 20.0f) / 40.0f);
    EXPECT_FLOAT_EQ(normal.bgScale, 0.5f);
    EXPECT_FLOAT_EQ(normal.step, (200.0f - normal.barSize - 10.0f) / 9.0f);
    EXPECT_FLOAT_EQ(normal.barMove, 3.0f * normal.step / 150.0f);

    // Equal sizes, 200 with 200 and 40 with 40, and a travel of 0 would each put a zero under a
    // division. The results have to be 0, not infinity or NaN.
    const QeUIScrollBarLayout flat = qeUIScrollBarLayout(200, 200, 200, 40, 40, 0, 3, 9);
    EXPECT_EQ(flat.barScale, 0.0f);
    EXPECT_EQ(flat.bgScale, 0.0f);
    EXPECT_EQ(flat.barMove, 0.0f);
    // With a last argument below zero there is nothing to step through: the step is 0 and the bar
    // takes its largest size, 60.
    const QeUIScrollBarLayout empty = qeUIScrollBarLayout(100, 300, 200, 20, 60, 150, 0, -4);
    EXPECT_EQ(empty.step, 0.0f);
    EXPECT_FLOAT_EQ(empty.barSize, 60.0f);
}

} // namespace

} // namespace uicore
