/*
 * Checks the removal of one callback and user-data pair from an array of listeners. Each row
 * rebuilds the same four pairs on a new heap, removes one pair and compares the returned code, the
 * recorded code and the whole remaining order. The callbacks and owners serve only as distinct
 * addresses; no callback is called.
 */
#include "base/core/containers/QeCallbackPair.h"

#include "support/QeTestHeap.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qevo;

namespace {

void onA(void*) {}
void onB(void*) {}

typedef void (*Callback)(void*);
typedef QeCallbackPair<Callback> Pair;

int ownerX, ownerY;

std::vector<Pair> contents(const QeArray<Pair>& a) { return std::vector<Pair>(a.begin(), a.end()); }

} // namespace

TEST(QeCallbackPair, RemovalMatchesBothWordsAndKeepsOrder)
{
    struct Case {
        const char* what;
        Callback callback;
        void* userData;
        QEerrno expect;
        std::vector<Pair> after;
    };
    // Start: (A,x) (B,x) (A,y) (A,x)
    const Case cases[] = {
        {"first of two equal pairs", onA, &ownerX, QE_OK, {{onB, &ownerX}, {onA, &ownerY}, {onA, &ownerX}}},
        {"middle pair, order kept", onB, &ownerX, QE_OK, {{onA, &ownerX}, {onA, &ownerY}, {onA, &ownerX}}},
        {"same callback, other user data", onA, &ownerY, QE_OK, {{onA, &ownerX}, {onB, &ownerX}, {onA, &ownerX}}},
        {"known callback with unknown user data", onB, &ownerY, QE_ENOENT,
         {{onA, &ownerX}, {onB, &ownerX}, {onA, &ownerY}, {onA, &ownerX}}},
        {"null pair", nullptr, nullptr, QE_ENOENT, {{onA, &ownerX}, {onB, &ownerX}, {onA, &ownerY}, {onA, &ownerX}}},
    };
    for (const Case& c : cases) {
        qetest::QeTestHeap pool("callback pairs", 1 << 14);
        QeArray<Pair> listeners(pool);
        for (const Pair& p : {Pair{onA, &ownerX}, Pair{onB, &ownerX}, Pair{onA, &ownerY}, Pair{onA, &ownerX}})
            ASSERT_EQ(listeners.pushBack(p), QE_OK);
        QeErrnoScope scope;
        EXPECT_EQ(qeRemoveCallbackPair(listeners, c.callback, c.userData), c.expect) << c.what;
        // A miss is recorded as well as returned, so a caller that removes a pair which may be
        // absent leaves QE_ENOENT behind.
        EXPECT_EQ(scope.code, c.expect) << c.what;
        // (A,x) is in the list twice and only the earlier one goes; the later one stays at the
        // end.
        EXPECT_EQ(contents(listeners), c.after) << c.what;
    }
}

TEST(QeCallbackPair, RemovingFromAnEmptyListIs2)
{
    qetest::QeTestHeap pool("callback pairs", 1 << 14);
    QeArray<Pair> listeners(pool);
    EXPECT_EQ(qeRemoveCallbackPair(listeners, &onA, static_cast<void*>(&ownerX)), QE_ENOENT);
    // Neither creating the array nor the failed removal takes a block from the heap.
    EXPECT_EQ(pool.liveCount(), 0u);
}
