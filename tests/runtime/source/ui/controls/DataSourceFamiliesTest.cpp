// The four marshal families over published values, and marshal registration by name.
#include "ui/controls/DataSourceFamilies.h"
#include "ui/controls/MarshalFactory.h"

#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/QeUIMarshals.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "runtime/source/ui/controls/FrontEndRig.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace qevo;

namespace {

// A family member with a settable item count that records its selection hook.
template <class Family>
class CountedSource final : public Family {
public:
    uint32_t getItemCount(QeUIDataBinding&) override { return items; }
    // Keeps each index the hook receives, so tests can check how often it ran and in what order.
    void onSelectionChanged(QeUIDataBinding&, int32_t index) override { hooks.push_back(index); }
    const char* typeName() const override { return "CountedSource"; }
    uint32_t items = 0;
    std::vector<int32_t> hooks;
};

class ToggleSource final : public ui::OptionToggleSource {
public:
    uint32_t getItemCount(QeUIDataBinding&) override { return options; }
    void onSelectionChanged(QeUIDataBinding&, int32_t index) override { hooks.push_back(index); }
    const char* typeName() const override { return "ToggleSource"; }
    uint32_t options = 2;
    std::vector<int32_t> hooks;
};

// Adds a name only, so the list tests run the family's own counting and moving.
class PagedSource final : public ui::PagedListSource {
public:
    const char* typeName() const override { return "PagedSource"; }
};

class ThreeItems final : public QeBoundList {
public:
    uint32_t count() const override { return 3; }
};

class Settings final : public QeUIPropertySet {
public:
    explicit Settings(double wrapping) : wrapping(wrapping) {}
    bool getText(const char*, char*, uint32_t) const override { return false; }
    // False means the key is absent and leaves *out as it was; only "wrapping" is answered.
    bool getNumber(const char* key, double* out) const override
    {
        if (std::strcmp(key, "wrapping") != 0)
            return false;
        *out = wrapping;
        return true;
    }
    double wrapping;
};

class Families : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(registry.init(pool), QE_OK); }
    void TearDown() override { registry.shutdown(); }
    // A name can be bound before anything is published under it; the "nothing published" checks
    // depend on that.
    QeUIDataBinding& bind(const char* name) { return *registry.getBinding(name, nullptr); }

    qetest::QeTestPool pool;
    QeUIBoundDataRegistry registry;
    int32_t unused = 0;
};

TEST_F(Families, SingleSelectionListsWrapOrStopAtTheEnds)
{
    QeUIDataBinding& binding = bind("list");
    struct Case {
        bool wrapping;
        bool forward;
        uint32_t from;
        bool changed;
        int32_t to;
        size_t hooks;
    };
    // With five items, index 4 is the last. A wrapping step forward from 4 lands on 0 and one back
    // from 0 lands on 4; without wrapping both are refused, and the hook does not run.
    const Case cases[] = {
        {true, true, 4, true, 0, 1},   {false, true, 4, false, 4, 0}, {true, false, 0, true, 4, 1},
        {false, false, 0, false, 0, 0}, {false, true, 2, true, 3, 1},
    };
    for (const Case& c : cases) {
        CountedSource<ui::SingleSelectionListSource> list;
        list.items = 5;
        list.setWrapping(c.wrapping);
        // Placing the selection does not run the hook, or the refused steps would not count 0
        // hooks.
        list.reset(binding, c.from);
        const bool changed = c.forward ? list.increment(binding) : list.decrement(binding);
        EXPECT_EQ(changed, c.changed) << c.wrapping << c.forward << c.from;
        EXPECT_EQ(list.getSelectedIndex(), c.to);
        EXPECT_EQ(list.hooks.size(), c.hooks);
    }
}

TEST_F(Families, ListsScrollWithinTheirItems)
{
    QeUIDataBinding& binding = bind("rows");
    CountedSource<ui::SingleSelectionListSource> list;
    list.items = 3;
    uint32_t position = 9, maximum = 9;
    // Three items fit in 5 visible rows, so there is nowhere to scroll.
    EXPECT_FALSE(list.scrollForward(binding, 5));
    list.getRange(binding, 5, &position, &maximum);
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(maximum, 0u);

    // Seven items in 5 rows leave a highest offset of 7 - 5 = 2, so two steps succeed and the
    // third is refused.
    list.items = 7;
    EXPECT_TRUE(list.scrollForward(binding, 5));
    EXPECT_TRUE(list.scrollForward(binding, 5));
    EXPECT_FALSE(list.scrollForward(binding, 5)) << "the last page";
    list.getRange(binding, 5, &position, &maximum);
    EXPECT_EQ(position, 2u);
    EXPECT_EQ(maximum, 2u);
    // The index counts from the first visible row: with offset 2, index 4 is item 6, the last, and
    // index 5 would be item 7.
    EXPECT_TRUE(list.setIndex(binding, 4));
    EXPECT_EQ(list.getCurrentRow(), 6);
    EXPECT_FALSE(list.setIndex(binding, 5)) << "past the last item";
    EXPECT_TRUE(list.scrollBack(binding, 5));

    // An empty list answers nothing and has no selection.
    list.items = 0;
    // Asking for item 3 of an empty list gives -1, not a clamped 0.
    list.reset(binding, 3);
    EXPECT_EQ(list.getSelectedIndex(), -1);
    EXPECT_FALSE(list.increment(binding));
    uint32_t row = 0;
    EXPECT_FALSE(list.getIndex(binding, &row));

    // The paged family reads its count from the published selection.
    PagedSource paged;
    QeUIDataBinding& pages = bind("pages");
    EXPECT_FALSE(paged.scrollForward(pages, 5)) << "nothing published";
    ThreeItems items;
    QeSelection selection(items);
    selection.wrap = false;
    ASSERT_EQ(registry.add("pages", &selection, sizeof(selection)), QE_OK);
    EXPECT_EQ(paged.getItemCount(pages), 3u);
    EXPECT_FALSE(paged.scrollForward(pages, 5));
    EXPECT_TRUE(paged.setIndex(pages, 2));
    // The paged family keeps two positions in the selection: setIndex() moves currentRow, while
    // increment() steps the index on its own and gives 1, not 3.
    EXPECT_EQ(selection.currentRow, 2u);
    EXPECT_TRUE(paged.increment(pages));
    EXPECT_EQ(selection.getIndex(), 1u);
    EXPECT_FALSE(paged.setScrollOffset(pages, 2, 0));
    // Three items in 2 rows allow offsets 0 and 1, so 5 becomes 1. The call before it asks for the
    // current offset 0 and reports no change.
    EXPECT_TRUE(paged.setScrollOffset(pages, 2, 5));
    EXPECT_EQ(paged.getFirstVisible(), 1u) << "clamped to the last page";
    // The registry holds the address of a local, so the entry goes before the selection leaves
    // scope.
    registry.remove("pages");
}

TEST_F(Families, QuadrantsKeepTheirOwnSelections)
{
    QeUIDataBinding& binding = bind("players");
    CountedSource<ui::QuadrantListSource> list;
    list.items = 6;
    list.setContext(binding, 2);
    EXPECT_TRUE(list.increment(binding));
    // Quadrant 2 goes from 1 to 5, the last of six items; one more step would be 6 and is refused
    // whole rather than clamped.
    EXPECT_TRUE(list.moveForward(binding, 4));
    EXPECT_FALSE(list.moveForward(binding, 1)) << "would leave the list";
    EXPECT_EQ(list.getSelectedIndex(), 5);
    list.setContext(binding, 0);
    EXPECT_EQ(list.getSelectedIndex(), 0);
    EXPECT_FALSE(list.decrement(binding));
    EXPECT_FALSE(list.moveBack(binding, 1));
    list.setContext(binding, 7); // no such player: the context stays
    EXPECT_EQ(list.getQuadrant(), 0u);
    // Quadrant 2 still stands at 5, so five steps back reach exactly 0.
    list.setContext(binding, 2);
    EXPECT_TRUE(list.moveBack(binding, 5));
    EXPECT_EQ(list.getSelectedIndex(), 0);
    // Three moves succeeded, all in quadrant 2. Refused moves and changes of context leave no
    // entry.
    EXPECT_EQ(list.hooks, (std::vector<int32_t>{1, 5, 0}));
    list.items = 0;
    EXPECT_FALSE(list.select(binding, 1));
}

TEST_F(Families, TogglesStepThePublishedValue)
{
    QeUIDataBinding& binding = bind("option");
    ToggleSource toggle;
    EXPECT_FALSE(toggle.increment(binding)) << "nothing published";
    int32_t value = 1;
    ASSERT_EQ(registry.add("option", &value, sizeof(value)), QE_OK);
    EXPECT_FALSE(toggle.increment(binding)) << "the last option, no wrapping";
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(toggle.decrement(binding));
    EXPECT_EQ(value, 0);
    // With wrapping on, the two options 0 and 1 form a ring: back from 0 gives 1, and on from 1
    // gives 0.
    ASSERT_EQ(toggle.configure(Settings(1.0)), QE_OK);
    EXPECT_TRUE(toggle.decrement(binding));
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(toggle.increment(binding));
    EXPECT_EQ(value, 0);
    EXPECT_EQ(toggle.hooks, (std::vector<int32_t>{0, 1, 0}));
    registry.remove("option");
}

// The UI module without the front end's controls: the test registers its own marshal.
class MarshalRegistration : public uitest::FrontEndRig {
protected:
    MarshalRegistration() : FrontEndRig(false) {}
};

// Marshal names through the UI module: 31 characters count.
TEST_F(MarshalRegistration, LongNamesAreFoundByTheirFirst31Characters)
{
    QeUIMarshalRegistry& marshals = *module.getUISystem()->getMarshals();

    const char* longName = "UIMarshalLeaderboardFriendViewToggle"; // 36 characters
    EXPECT_EQ(ui::registerMarshalClass<PagedSource>(module, longName), QE_OK);
    // 33 characters, differing only from the 32nd on, so it counts as the same name.
    EXPECT_EQ(ui::registerMarshalClass<PagedSource>(module, "UIMarshalLeaderboardFriendViewTXX"), QE_EALREADY)
        << "the same first 31 characters";
    EXPECT_EQ(ui::registerMarshalClass<PagedSource>(module, ""), QE_EINVAL);
    QeUIMarshalFactory* factory = marshals.find(longName);
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(marshals.find("UIMarshalLeaderboardFriendViewT"), factory);
    QeUIDataSource* provider = factory->createInstance();
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(factory->getInstanceCount(), 1u);
    factory->destroyInstance(provider);
    EXPECT_EQ(marshals.remove(factory), QE_OK);
    // remove() only takes the factory out of the registry; its memory came from the module's pool
    // and is returned here, after the registry has let go of the pointer.
    qeDeleteFromPool(module.getPool(), factory);
}

} // namespace
