/*
 * Checks that one slot holds a separate pointer for each thread, null until that thread sets it,
 * and that two slots used in the same thread do not overwrite each other.
 */
#include "base/core/threads/QeTlsSlot.h"

#include <gtest/gtest.h>

#include <thread>

using namespace qevo;

TEST(QeTlsSlot, ValuesArePerThread)
{
    QeTlsSlot slot;
    int mine = 0, theirs = 0;
    EXPECT_EQ(slot.get(), nullptr);
    EXPECT_EQ(slot.set(&mine), QE_OK);
    std::thread([&] {
        EXPECT_EQ(slot.get(), nullptr);
        EXPECT_EQ(slot.set(&theirs), QE_OK);
        EXPECT_EQ(slot.get(), &theirs);
    }).join();
    EXPECT_EQ(slot.get(), &mine);
}

TEST(QeTlsSlot, ManySlotsAreIndependent)
{
    QeTlsSlot a, b;
    int x = 0, y = 0;
    a.set(&x);
    b.set(&y);
    EXPECT_EQ(a.get(), &x);
    EXPECT_EQ(b.get(), &y);
    EXPECT_EQ(a.set(nullptr), QE_OK);
    EXPECT_EQ(a.get(), nullptr);
}
