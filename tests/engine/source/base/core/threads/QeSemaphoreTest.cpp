/*
 * Checks the count limits of a semaphore and its behaviour when creation fails.
 */
#include "base/core/threads/QeSemaphore.h"

#include <gtest/gtest.h>

using namespace qevo;

TEST(QeSemaphore, ReleasePastTheMaximumIsRefused)
{
    QeSemaphore semaphore(1, 2);
    EXPECT_EQ(semaphore.release(1), QE_OK);
    QeErrnoScope scope;
    // The count is already at its maximum of 2. The refusal leaves it there, so two waits succeed
    // and the third times out.
    EXPECT_EQ(semaphore.release(1), QE_EPERM);
    EXPECT_EQ(scope.code, QE_EPERM);
    EXPECT_EQ(semaphore.tryWait(), QE_OK);
    EXPECT_EQ(semaphore.tryWait(), QE_OK);
    EXPECT_EQ(semaphore.tryWait(), QE_ETIMEDOUT);
}

TEST(QeSemaphore, FailedCreationGivesInvalidHandle)
{
    QeSemaphore semaphore(3, 2); // initial above maximum
    EXPECT_EQ(semaphore.getHandle(), nullptr);
    QeErrnoScope scope;
    // Without a handle, calls report an error and do not block.
    EXPECT_EQ(semaphore.release(1), QE_ESRCH);
    EXPECT_EQ(semaphore.tryWait(), QE_ESRCH);
    EXPECT_EQ(scope.code, QE_ESRCH);
}
