/*
 * Checks that the array owns the boxes added to it: clearing, destruction and even a failed add
 * give them back to the pool.
 */
#include "base/core/values/QeOwnedValueArray.h"

#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueType.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

using namespace qevo;

TEST(QeOwnedValueArray, ClearingReturnsEveryBox)
{
    qetest::QeTestPool pool;
    {
        QeOwnedValueArray array(pool);
        for (int i = 0; i < 20; ++i) {
            QeValueBox* box = qeValueTypeDString()->createValue(pool);
            ASSERT_NE(box, nullptr);
            box->fromText("some text that needs storage");
            ASSERT_EQ(array.add(box), QE_OK);
        }
        EXPECT_EQ(array.size(), 20u);
        EXPECT_NE(array.at(19), nullptr);
        EXPECT_EQ(array.at(20), nullptr);
        array.clear();
        EXPECT_EQ(array.size(), 0u);
        EXPECT_EQ(pool.getLiveCount(), 1); // the array's own storage
        // This box is still in the array when the scope ends, so the final count of zero depends
        // on the destructor.
        ASSERT_EQ(array.add(qeValueTypeInt32()->createValue(pool)), QE_OK);
    }
    EXPECT_EQ(pool.getLiveCount(), 0);
}

TEST(QeOwnedValueArray, AFailedAddDestroysTheBox)
{
    qetest::QeTestPool pool;
    pool.failAfter(0);
    QeOwnedValueArray array(pool); // no storage could be reserved
    // One allocation succeeds, for the box, and the array's own storage then fails. The caller
    // must not destroy the box after that.
    pool.failAfter(1);
    QeValueBox* box = qeValueTypeInt32()->createValue(pool);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(array.add(box), QE_ENOMEM);
    EXPECT_EQ(pool.getLiveCount(), 0);
}
