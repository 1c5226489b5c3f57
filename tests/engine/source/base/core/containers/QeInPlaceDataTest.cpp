/*
 * Checks how references held inside data blocks become pointers or values: a word relative to a
 * base block, a word naming a table and an entry, and a four-byte tag at the start of a block.
 * Where the error path matters, a QeErrnoScope catches what was recorded, since a call may return
 * an error without recording it.
 */
#include "base/core/containers/QeInPlaceData.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qevo;

TEST(QeInPlaceData, SelfPointerNeedsTheTopBit)
{
    uint8_t block[64] = {};
    // The top bit marks the word as a reference and 0x10 is the offset, so the target is 16 bytes
    // in.
    QeResolvedPointer p = qeResolveSelfPointer(0x80000010u, block);
    EXPECT_EQ(p.base, block);
    EXPECT_EQ(p.target, block + 16);
    EXPECT_EQ(qeResolveSelfPointer(0x00000010u, block).target, nullptr);
    // Only the low 23 bits are an offset.
    EXPECT_EQ(qeResolveSelfPointer(0xFF800004u, block).target, block + 4);
}

TEST(QeInPlaceData, TableReferencesCheckTheTableIndexFirst)
{
    uint8_t table1[16 + 4 * 4];
    for (int i = 0; i < 4; ++i) {
        uint32_t v = 100 + i;
        memcpy(table1 + 16 + i * 4, &v, 4);
    }
    const uint8_t* blocks[] = {nullptr, table1};
    const uint32_t sizes[] = {0, 4};
    const uint32_t counts[] = {0, 4};
    QeRefTables none{0, nullptr, nullptr, nullptr};
    QeRefTables tables{2, blocks, sizes, counts};
    uint32_t out = 7;
    QeErrnoScope scope;
    EXPECT_EQ(qeResolveTableRef(none, 0, &out), QE_EFAULT);
    EXPECT_EQ(scope.code, QE_EFAULT);
    EXPECT_EQ(qeResolveTableRef(tables, 0x00000002u, &out), QE_OK);
    EXPECT_EQ(out, 7u); // index 0: nothing copied
    // The top byte selects table 1 and the low bits entry 2. Entries start 16 bytes into the
    // block, so the value read is 102.
    EXPECT_EQ(qeResolveTableRef(tables, 0x01000002u, &out), QE_OK);
    EXPECT_EQ(out, 102u);
    // Table 2 equals the table count, and entry 4 below equals table 1's count: both are one past
    // the end.
    EXPECT_EQ(qeResolveTableRef(tables, 0x02000000u, &out), QE_EFAULT);
    EXPECT_EQ(qeResolveTableRef(tables, 0x01000004u, &out), QE_EFAULT);
}

TEST(QeInPlaceData, IdiBlocksBindOnceAndIliBlocksAreOnlyChecked)
{
    uint8_t block[8];
    memcpy(block, "!idi", 4);
    void* out = nullptr;
    EXPECT_EQ(qeBindIdiBlock(0xA5A5A5A5u, block, &out), QE_OK);
    EXPECT_EQ(out, block);
    uint32_t first;
    memcpy(&first, block, 4);
    EXPECT_EQ(first, 0xA5A5A5A5u);
    EXPECT_EQ(qeBindIdiBlock(0xA5A5A5A5u, block, &out), QE_OK); // bound already
    QeErrnoScope scope;
    // The tag is gone by now, so a block bound to one id is refused for another.
    EXPECT_EQ(qeBindIdiBlock(0x11111111u, block, &out), QE_EFAULT);
    memcpy(block, "!idx", 4);
    EXPECT_EQ(qeBindIdiBlock(1, block, &out), QE_EFAULT);
    EXPECT_EQ(scope.code, QE_OK); // returned without recording
    const void* ili = nullptr;
    memcpy(block, "!ili", 4);
    EXPECT_EQ(qeBindIliBlock(block, &ili), QE_OK);
    EXPECT_EQ(ili, block);
    EXPECT_EQ(memcmp(block, "!ili", 4), 0);
    memcpy(block, "!iLi", 4);
    EXPECT_EQ(qeBindIliBlock(block, &ili), QE_EFAULT);
}
