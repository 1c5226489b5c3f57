// The popup queue: admission against the waiting popups, ordering by priority, removal.
#include "ui/PopupManager.h"

#include "architecture/high_level/ui/QeUIString.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Reads the queue from index 0 up, so comparing the result with a list checks the order as well as
// which popups are there.
std::vector<int32_t> ids(const ui::PopupManager& queue)
{
    std::vector<int32_t> out;
    for (uint32_t i = 0; i < queue.size(); ++i)
        out.push_back(queue.at(i)->id);
    return out;
}

// Queues the ids as they stand, without admission (the waiting popups of a case).
void queueAsIs(ui::PopupManager& queue, const std::vector<int32_t>& waiting)
{
    // The helper returns void because the ASSERT macros need that. A null entry stops it at the id
    // that could not be queued.
    for (int32_t id : waiting)
        ASSERT_NE(queue.open(id), nullptr) << id;
    // Proves that opening the ids neither dropped nor reordered one, so the case starts from
    // exactly the listed queue.
    ASSERT_EQ(ids(queue), waiting);
}

TEST(PopupAdmission, WaitingPopupsArePrunedAndMayRefuse)
{
    struct Case {
        std::vector<int32_t> waiting;
        int32_t incoming;
        bool admitted;
        // What still waits after admit(). The incoming id is not in it, even when admitted:
        // admit() prunes and answers, and queueing is left to open().
        std::vector<int32_t> left;
    };
    // The pairs isolate which waiting popup decides. With 5 and 8 waiting, 15 is refused, but with
    // 8 alone it is admitted, so 5 is what blocks it. Against 51, both 50 and 60 go while 21, 69
    // and 71 stay.
    const Case cases[] = {
        {{3, 52}, 71, true, {3, 52}},
        {{3, 52}, 4, true, {3}},
        {{17}, 0, false, {17}},
        {{17}, 12, false, {17}},
        {{0, 12, 53}, 18, true, {}},
        {{12, 52}, 2, false, {12}}, // refused, and 52 still goes
        {{5, 8}, 15, false, {5, 8}},
        {{8}, 15, true, {8}},
        {{2}, 12, true, {}},
        {{54, 53}, 20, true, {}},
        {{21, 50, 60, 71}, 51, true, {21, 71}},
        {{21, 50, 69}, 51, true, {21, 69}},
    };
    for (const Case& c : cases) {
        // A new pool and queue for each case, so no popup carries over. The pool comes first
        // because it must outlive the queue built on it.
        qetest::QeTestPool pool;
        ui::PopupManager queue(pool);
        // Popups of equal priority keep their order; mixed cases are queued in priority order.
        queueAsIs(queue, c.waiting);
        EXPECT_EQ(queue.admit(c.incoming), c.admitted) << "incoming " << c.incoming;
        EXPECT_EQ(ids(queue), c.left) << "incoming " << c.incoming;
    }
}

TEST(PopupAdmission, OpenQueuesByPriorityAndClosesByEntry)
{
    qetest::QeTestPool pool;
    ui::PopupManager queue(pool);
    // 81 is just past the last id named below, 80, and -1 is below the range. Both give null and
    // leave no entry.
    EXPECT_EQ(queue.open(81), nullptr);
    EXPECT_EQ(queue.open(-1), nullptr);
    ui::PopupEntry* message = queue.open(57);   // priority 0
    ui::PopupEntry* saving = queue.open(41);    // 2
    ui::PopupEntry* loading = queue.open(42);   // 1
    ui::PopupEntry* corrupt = queue.open(23);   // 2, after the other 2
    ui::PopupEntry* password = queue.open(5);   // 3
    ASSERT_TRUE(message && saving && loading && corrupt && password);
    // Higher priority comes first, and equal priorities keep their opening order: 5 (3), then 41
    // and 23 (both 2), 42 (1) and 57 (0).
    EXPECT_EQ(ids(queue), (std::vector<int32_t>{5, 41, 23, 42, 57}));
    EXPECT_EQ(queue.front(), password);
    EXPECT_EQ(queue.find(23), corrupt);
    EXPECT_EQ(queue.open(15), nullptr) << "refused: no entry is left behind";
    EXPECT_EQ(queue.size(), 5u);
    queue.close(saving);
    // An entry the queue never handed out. Closing it must change nothing, so only 41 is gone from
    // the list below.
    ui::PopupEntry stranger;
    queue.close(&stranger);
    EXPECT_EQ(ids(queue), (std::vector<int32_t>{5, 23, 42, 57}));
    EXPECT_STREQ(ui::popupName(71), "controller_disconnected");
    EXPECT_STREQ(ui::popupName(80), "ghost_read_failed");
    EXPECT_EQ(ui::popupPriority(49), 3);
    EXPECT_EQ(ui::popupPriority(50), 1);
    queue.clear();
    EXPECT_FALSE(queue.hasEntries());
}

TEST(PopupAdmission, AFloodOfPopupsIsRefusedWhenTheQueueIsFull)
{
    qetest::QeTestPool pool;
    ui::PopupManager queue(pool);
    // The same id may wait many times, each open taking one more place, so a single id is enough
    // to reach the limit.
    for (uint32_t i = 0; i < ui::PopupManager::kMaxEntries; ++i)
        ASSERT_NE(queue.open(57), nullptr) << i;
    EXPECT_EQ(queue.open(57), nullptr);
    EXPECT_EQ(queue.size(), ui::PopupManager::kMaxEntries);
}

TEST(PopupAdmission, TheSixthPendingTextIsDropped)
{
    qetest::QeTestPool pool;
    qevo::qeUIStringSetPool(&pool);
    {
        ui::PopupTexts texts;
        for (const char* text : {"alpha", "beta", "gamma", "delta", "epsilon"})
            EXPECT_TRUE(texts.add(text)) << text;
        EXPECT_FALSE(texts.add("zeta"));
        EXPECT_STREQ(texts.at(0).c_str(), "alpha");
        EXPECT_STREQ(texts.at(4).c_str(), "epsilon");
        texts.clear();
        // After clear() the slots can still be read and are empty, and the next add() starts again
        // at slot 0.
        EXPECT_TRUE(texts.at(4).isEmpty());
        EXPECT_TRUE(texts.add("again"));
        EXPECT_STREQ(texts.at(0).c_str(), "again");
    }
    qevo::qeUIStringSetPool(nullptr);
}

} // namespace
