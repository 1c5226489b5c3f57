/*
 * Checks a keyed store whose entries each own a typed value box, from key comparison up to
 * behaviour when memory or room runs out. The first set of a key creates a box of the setter's
 * type; later sets write into that box and keep its type, so what a getter returns depends on who
 * set the key first. The tests compare the pool's live count to show that boxes are freed on
 * failure and when the board goes away.
 */
#include "base/core/values/Blackboard.h"

#include "base/core/text/QeString.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueType.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace qevo;
using qetest::QeTestPool;

TEST(Blackboard, KeysKeepFifteenCharacters)
{
    // The two keys differ only in their sixteenth character, which is cut off, so a value set
    // through one is found through the other and the board holds one entry.
    BlackboardKey a("abcdefghijklmnoX");
    BlackboardKey b("abcdefghijklmnoY");
    EXPECT_TRUE(a == b);
    EXPECT_STREQ(a.text(), "abcdefghijklmno");
    QeTestPool pool;
    Blackboard board(pool);
    ASSERT_EQ(board.setInt(a, 5), QE_OK);
    uint32_t out = 0;
    EXPECT_TRUE(board.getInt(b, &out));
    EXPECT_EQ(out, 5u);
    EXPECT_EQ(board.size(), 1u);
}

TEST(Blackboard, KeysOrderAsTwoLittleEndianNumbers)
{
    typedef QeHashKeyTraits<BlackboardKey> Traits;
    // Read as little-endian numbers, "ba" is 0x6162 and "ab" is 0x6261, so "ba" comes first
    // although it is later in the alphabet.
    EXPECT_LT(Traits::compare(BlackboardKey("ba"), BlackboardKey("ab")), 0);
    EXPECT_LT(Traits::compare(BlackboardKey("a"), BlackboardKey("b")), 0);
    EXPECT_EQ(Traits::compare(BlackboardKey("same"), BlackboardKey("same")), 0);
    // The first eight bytes settle the order here, even though the second key is longer.
    EXPECT_GT(Traits::compare(BlackboardKey("zzzzzzzz"), BlackboardKey("aaaaaaaab")), 0); // bytes 0-7 first
    EXPECT_LT(Traits::compare(BlackboardKey("aaaaaaaab"), BlackboardKey("aaaaaaaaz")), 0); // then bytes 8-15
    EXPECT_EQ(Traits::hash(BlackboardKey("key")), qeHashWords(BlackboardKey("key").words, 4));

    // One bucket: iteration shows the order within a bucket.
    QeTestPool pool;
    Blackboard board(pool, 2, 100);
    for (const char* k : {"ab", "ba", "b", "a", "aab"})
        ASSERT_EQ(board.setByte(BlackboardKey(k), 1), QE_OK);
    std::vector<std::string> order;
    for (Blackboard::ValueMap::Node* n = board.getValues().first(); n != board.end(); n = Blackboard::ValueMap::next(n))
        order.push_back(n->value.key.text());
    // As numbers these are 0x61, 0x62, 0x6162, 0x6261 and 0x626161. Shorter keys come first
    // because their upper bytes are zero.
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "ba", "ab", "aab"}));
}

TEST(Blackboard, TypedSettersAndGetters)
{
    QeTestPool pool;
    {
        Blackboard board(pool);
        // 77 is a marker: a getter that finds no entry returns false and leaves the output as it
        // was.
        uint32_t out = 77;
        EXPECT_FALSE(board.getInt(BlackboardKey("absent"), &out));
        EXPECT_EQ(out, 77u);

        ASSERT_EQ(board.setInt(BlackboardKey("laps"), 0x11223344u), QE_OK);
        EXPECT_TRUE(board.getInt(BlackboardKey("laps"), &out));
        EXPECT_EQ(out, 0x11223344u);
        EXPECT_EQ(board.find(BlackboardKey("laps"))->value.value->type(), qeValueTypeUInt32());
        // setByte on a uint32 changes its first byte only
        ASSERT_EQ(board.setByte(BlackboardKey("laps"), 0xAA), QE_OK);
        EXPECT_TRUE(board.getInt(BlackboardKey("laps"), &out));
        // The first byte is the lowest one in little-endian order, so 0x44 becomes 0xAA and the
        // upper three bytes stay.
        EXPECT_EQ(out, 0x112233AAu);

        ASSERT_EQ(board.setByte(BlackboardKey("seat"), 3), QE_OK);
        EXPECT_EQ(board.find(BlackboardKey("seat"))->value.value->type(), qeValueTypeUInt8());
        EXPECT_TRUE(board.getInt(BlackboardKey("seat"), &out));
        EXPECT_EQ(out, 3u); // zero-extended, never read past the byte
        // The entry stays a one-byte value, so only the low byte of 0x1234 is stored.
        ASSERT_EQ(board.setInt(BlackboardKey("seat"), 0x1234), QE_OK);
        EXPECT_TRUE(board.getInt(BlackboardKey("seat"), &out));
        EXPECT_EQ(out, 0x34u);

        ASSERT_EQ(board.setBool(BlackboardKey("ready"), true), QE_OK);
        EXPECT_EQ(board.find(BlackboardKey("ready"))->value.value->type(), qeValueTypeBool());
        EXPECT_TRUE(board.getInt(BlackboardKey("ready"), &out));
        EXPECT_EQ(out, 1u);
        ASSERT_EQ(board.setBool(BlackboardKey("ready"), false), QE_OK);
        EXPECT_TRUE(board.getInt(BlackboardKey("ready"), &out));
        EXPECT_EQ(out, 0u);

        const char id[16] = "eventTrack3";
        ASSERT_EQ(board.setShortName(BlackboardKey("track"), id), QE_OK);
        char name[16];
        EXPECT_TRUE(board.getShortName(BlackboardKey("track"), name));
        EXPECT_EQ(memcmp(name, id, 16), 0);
        // This value has only four bytes. The buffer still holds "eventTrack3" from the read
        // above, so the zero at index 4 shows that the old 't' was overwritten.
        EXPECT_TRUE(board.getShortName(BlackboardKey("laps"), name));
        EXPECT_EQ(name[4], 0);
        EXPECT_FALSE(board.getShortName(BlackboardKey("absent"), name));

        QeString text(pool, "short");
        ASSERT_EQ(board.setText(BlackboardKey("eventPreset"), text), QE_OK);
        QeString longer(pool, "a much longer text than before");
        ASSERT_EQ(board.setText(BlackboardKey("eventPreset"), longer), QE_OK);
        QeString read(pool);
        EXPECT_TRUE(board.getText(BlackboardKey("eventPreset"), &read));
        EXPECT_STREQ(read.c_str(), "a much longer text than before");
        // The destination began empty, so getText had to grow it to take the longer text.
        EXPECT_GE(read.getCapacity(), longer.getCapacity());
        EXPECT_FALSE(board.getText(BlackboardKey("laps"), &read));
        EXPECT_FALSE(board.getInt(BlackboardKey("eventPreset"), &out));

        // text and non-text do not mix
        QeErrnoScope scope;
        EXPECT_EQ(board.setText(BlackboardKey("laps"), text), QE_EFTYPE);
        EXPECT_EQ(board.setInt(BlackboardKey("eventPreset"), 1), QE_EFTYPE);
        EXPECT_EQ(scope.code, QE_EFTYPE);
        // The five keys are laps, seat, ready, track and eventPreset; failed gets and refused sets
        // added none.
        EXPECT_EQ(board.size(), 5u);
    }
    // The board and the strings live in the inner scope so that they are gone before the pool is
    // counted.
    EXPECT_EQ(pool.getLiveCount(), 0);
}

TEST(Blackboard, FailuresAreReportedAndLeaveNoDeadKey)
{
    QeTestPool pool;
    {
        // The last argument caps the board at two entries, so the third key is refused while
        // memory is still available.
        Blackboard board(pool, 8, 2);
        ASSERT_EQ(board.setInt(BlackboardKey("one"), 1), QE_OK);
        ASSERT_EQ(board.setInt(BlackboardKey("two"), 2), QE_OK);
        int live = pool.getLiveCount();
        QeErrnoScope scope;
        EXPECT_EQ(board.setInt(BlackboardKey("three"), 3), QE_ENOSPC);
        EXPECT_EQ(scope.code, QE_ENOSPC);
        EXPECT_EQ(pool.getLiveCount(), live) << "the value that could not be stored is freed";
        EXPECT_EQ(board.find(BlackboardKey("three")), board.end());
        EXPECT_EQ(board.setInt(BlackboardKey("two"), 22), QE_OK); // a present key still takes sets
    }
    {
        Blackboard board(pool);
        ASSERT_EQ(board.setInt(BlackboardKey("warm"), 1), QE_OK); // map storage exists now
        // Zero makes the next allocation fail and -1 turns failing off again. With the map storage
        // already in place, the failure strikes while the new entry is being made.
        pool.failAfter(0);
        EXPECT_EQ(board.setInt(BlackboardKey("cold"), 1), QE_ENOMEM);
        EXPECT_EQ(board.find(BlackboardKey("cold")), board.end()) << "no key without a value";
        QeString text(pool);
        EXPECT_EQ(board.setText(BlackboardKey("cold"), text), QE_ENOMEM);
        pool.failAfter(-1);
        // The same key can be stored once memory is back, which shows that the failed attempts
        // left nothing in its way.
        EXPECT_EQ(board.setInt(BlackboardKey("cold"), 9), QE_OK);
        uint32_t out = 0;
        EXPECT_TRUE(board.getInt(BlackboardKey("cold"), &out));
        EXPECT_EQ(out, 9u);
        EXPECT_EQ(board.insertEntry(BlackboardKey("null"), nullptr), QE_EINVAL);
        QeValueBox* box = qeValueTypeUInt32()->createValue(pool);
        EXPECT_EQ(board.insertEntry(BlackboardKey("cold"), box), QE_EEXIST);
        // A refused insertEntry leaves the box with the caller, who must destroy it.
        QeValueBox::destroy(box);
    }
    EXPECT_EQ(pool.getLiveCount(), 0);
}
