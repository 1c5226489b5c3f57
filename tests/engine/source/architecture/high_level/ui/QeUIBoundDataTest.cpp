// Bound data: the selection stays in range, the registry finds, re-points and removes.
#include "architecture/high_level/ui/QeUIBoundData.h"

#include <gtest/gtest.h>

#include <string>

using namespace qevo;

namespace {

// Checks how a selection limits its index to its list's size, and how the registry maps names to
// selections. CountList stands for a list by its item count alone. Each test declares the list
// before the selections built on it, so the list outlives them.
struct CountList : QeBoundList {
    uint32_t n = 0;
    uint32_t count() const override { return n; }
};

} // namespace

TEST(QeSelection, KeepsTheIndexBelowTheListSize)
{
    struct Case {
        uint32_t size, index, expect;
    };
    // Past the end means the last item: size 3 with index 7 gives 2. An empty list has no last
    // item and stays at 0.
    const Case cases[] = {{0, 0, 0}, {0, 5, 0}, {3, 1, 1}, {3, 7, 2}, {9, 8, 8}};
    for (const Case& c : cases) {
        CountList list;
        list.n = c.size;
        QeSelection selection(list);
        selection.setIndex(c.index);
        EXPECT_EQ(selection.getIndex(), c.expect) << c.size << " " << c.index;
    }
}

TEST(QeUIBoundDataRegistry, FindsRepointsAndRemoves)
{
    CountList list;
    QeSelection a(list), b(list);
    QeUIBoundDataRegistry registry;
    EXPECT_EQ(registry.addBuffer("tracks", &a), QE_OK);
    EXPECT_EQ(registry.addBuffer("modes", &a), QE_OK);
    EXPECT_EQ(registry.find("tracks"), &a);
    EXPECT_EQ(registry.addBuffer("tracks", &b), QE_OK);
    EXPECT_EQ(registry.find("tracks"), &b);
    EXPECT_EQ(registry.size(), 2u);
    // Removal goes by selection and not by name: "modes" still named a, while "tracks" had moved
    // to b and stays.
    registry.removeSelection(&a);
    EXPECT_EQ(registry.find("modes"), nullptr);
    EXPECT_EQ(registry.find("tracks"), &b);
}

TEST(QeUIBoundDataRegistry, RefusesBadNamesAndAFullTable)
{
    CountList list;
    QeSelection s(list);
    QeUIBoundDataRegistry registry;
    EXPECT_EQ(registry.addBuffer(nullptr, &s), QE_EINVAL);
    EXPECT_EQ(registry.addBuffer("x", nullptr), QE_EINVAL);
    EXPECT_EQ(registry.addBuffer(std::string(49, 'n').c_str(), &s), QE_EINVAL);
    // The longest name that fits also takes the first slot, so the loop below starts at 1.
    EXPECT_EQ(registry.addBuffer(std::string(48, 'n').c_str(), &s), QE_OK);
    for (uint32_t i = 1; i < QeUIBoundDataRegistry::kCapacity; ++i)
        ASSERT_EQ(registry.addBuffer(std::to_string(i).c_str(), &s), QE_OK);
    EXPECT_EQ(registry.addBuffer("one more", &s), QE_ENOMEM);
}
