// Wait-object lists: capacity, removal order and the wait on all of them.
#include "base/core/threads/QeSyncObjectList.h"

#include "base/core/threads/QeEvent.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using namespace qevo;

TEST(QeSyncObjectList, AddStopsAtTheMaximum)
{
    std::vector<std::unique_ptr<QeEvent>> events;
    // Two more than the largest list takes, so that events[65] is one that is never accepted.
    for (int i = 0; i < 66; ++i)
        events.push_back(std::make_unique<QeEvent>());
    struct Case { uint32_t maxCount; uint32_t accepted; };
    // The requested maximum is itself limited to 64: a list made for 100 still refuses the 65th
    // object.
    const Case cases[] = {{32, 32}, {64, 64}, {100, 64}};
    for (const Case& c : cases) {
        QeSyncObjectList list(c.maxCount);
        for (uint32_t i = 0; i < c.accepted; ++i)
            EXPECT_EQ(list.add(events[i].get()), QE_OK) << c.maxCount;
        QeErrnoScope scope;
        EXPECT_EQ(list.add(events[65].get()), QE_EDOM) << c.maxCount;
        EXPECT_EQ(scope.code, QE_EDOM);
        // A refused add leaves the list as it was.
        EXPECT_EQ(list.getCount(), c.accepted);
        EXPECT_FALSE(list.contains(events[65].get()));
    }
}

TEST(QeSyncObjectList, RemoveMovesLaterObjectsDown)
{
    QeEvent a, b, c, other;
    QeSyncObjectList list(4);
    list.add(&a);
    list.add(&b);
    list.add(&c);
    // Removing the first entry moves b to index 0 and c to index 1, so an index kept from before a
    // removal may mean another object.
    EXPECT_EQ(list.remove(&a), QE_OK);
    EXPECT_EQ(list.getCount(), 2u);
    EXPECT_EQ(list.get(0), &b);
    EXPECT_EQ(list.get(1), &c);
    // Reading at or past the count gives null.
    EXPECT_EQ(list.get(2), nullptr);
    QeErrnoScope scope;
    EXPECT_EQ(list.remove(&other), QE_ENOATTR);
    // An object already removed is as unknown as one that was never added, and neither call
    // changes the count.
    EXPECT_EQ(list.remove(&a), QE_ENOATTR);
    EXPECT_EQ(scope.code, QE_ENOATTR);
    EXPECT_EQ(list.getCount(), 2u);
}

TEST(QeSyncObjectList, WaitAllReturnsWhenEverySetIsSignalled)
{
    QeSyncObjectList empty;
    // With nothing to wait for, even an infinite wait returns at once.
    EXPECT_EQ(empty.waitAll(QE_WAIT_INFINITE), QE_OK);

    QeEvent first, second;
    QeSyncObjectList list;
    list.add(&first);
    list.add(&second);
    // One event is set beforehand and the other from a second thread, so the wait has to outlast
    // the first signal. The limit is infinite: a lost signal would hang the test here.
    second.set();
    std::thread setter([&] { first.set(); });
    EXPECT_EQ(list.waitAll(QE_WAIT_INFINITE), QE_OK);
    setter.join();
}
