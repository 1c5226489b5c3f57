// Platform user ids: printing, order, the platform's validity rule, and their bit-stream form
// with and without type tags, lists included.
#include "architecture/high_level/net_session/QeOnlineUserId.h"

#include "base/core/streams/QeBitStream.h"

#include <gtest/gtest.h>

using namespace qevo;

namespace {

// Builds an id from its fields: universe from bit 56, type in bits 52 to 55, instance in bits 32
// to 51 and account in the low 32. individual(7) is 0x0110000100000007. Each field is widened to
// 64 bits before its shift, as shifting a 32-bit value that far is undefined.
constexpr uint64_t individual(uint32_t account, uint32_t instance = 1)
{
    return (uint64_t(1) << 56) | (uint64_t(1) << 52) | (uint64_t(instance) << 32) | account;
}

} // namespace

TEST(QeOnlineUserId, PrintsAsAnUnsignedDecimalAndComparesByValue)
{
    char text[24];
    // A default id has the value 0, which is also what "none" means.
    QeOnlineUserId none, alsoNone;
    ASSERT_EQ(none.toString(text, sizeof(text)), QE_OK);
    EXPECT_STREQ(text, "0");
    EXPECT_TRUE(none.equals(alsoNone));
    EXPECT_EQ(none.compare(alsoNone), 0u);
    const QeOnlineUserId top(0xFFFFFFFFFFFFFFFFull), user(individual(7));
    ASSERT_EQ(top.toString(text, sizeof(text)), QE_OK);
    EXPECT_STREQ(text, "18446744073709551615");
    // The largest value has 20 digits, so this buffer lacks just the byte for the terminator. The
    // text comes back empty and not cut, because a shortened number would pass for another id.
    char tight[20];
    EXPECT_NE(top.toString(tight, sizeof(tight)), QE_OK) << "20 digits need 21 bytes";
    EXPECT_STREQ(tight, "");
    // Read as a signed number the top value would be -1 and sort below the user, so this fails if
    // the comparison loses its unsignedness.
    EXPECT_TRUE(top.isGreater(user)) << "unsigned, high word first";
    EXPECT_FALSE(user.isGreater(top));
    EXPECT_EQ(user.compare(top), 1u);
    EXPECT_FALSE(user.equals(none));
}

TEST(QeOnlineUserId, ValidityFollowsThePlatformsRule)
{
    struct Case {
        uint64_t value;
        bool valid;
        bool lobby;
    };
    // Type 8 with bit 18 of the instance set, which is bit 50 of the whole value. That bit marks a
    // chat id as a lobby.
    const uint64_t lobby = (uint64_t(1) << 56) | (uint64_t(8) << 52) | (uint64_t(1u << 18) << 32) | 42;
    // Most rows change one field of a valid id, so a failing row points at the rule that broke.
    // The last clears the lobby bit: the id stays valid but is no longer a lobby.
    const Case cases[] = {
        {0, false, false},
        {individual(7), true, false},
        {individual(0), false, false},        // an individual needs an account number
        {individual(7, 3), false, false},     // and an instance of at most 2
        {(uint64_t(6) << 56) | (uint64_t(1) << 52) | (uint64_t(1) << 32) | 7, false, false}, // universe 6
        {(uint64_t(1) << 56) | (uint64_t(11) << 52) | 7, false, false},                     // type 11
        {(uint64_t(1) << 56) | (uint64_t(7) << 52) | 7, true, false},                       // clan, instance 0
        {(uint64_t(1) << 56) | (uint64_t(7) << 52) | (uint64_t(1) << 32) | 7, false, false},
        {lobby, true, true},
        {lobby & ~(uint64_t(1u << 18) << 32), true, false},
    };
    for (const Case& c : cases) {
        const QeOnlineUserId id(c.value);
        EXPECT_EQ(id.isValid(), c.valid) << std::hex << c.value;
        EXPECT_EQ(id.isLobby(), c.lobby) << std::hex << c.value;
    }
}

TEST(QeOnlineUserId, RoundTripsThroughPlainAndTaggedStreams)
{
    for (const bool tagged : {false, true}) {
        uint8_t buffer[64] = {};
        QeBitStream out;
        // The last argument chooses whether type tags are written before the values.
        out.attach(buffer, sizeof(buffer), tagged);
        QeOnlineUserIdList list;
        ASSERT_EQ(list.add(QeOnlineUserId(individual(1))), QE_OK);
        // All 64 bits set, so a bit dropped or a value narrowed on the way shows up in the
        // comparison.
        ASSERT_EQ(list.add(QeOnlineUserId(0xFFFFFFFFFFFFFFFFull)), QE_OK);
        ASSERT_TRUE(QeOnlineUserId(individual(99)).serialise(out));
        ASSERT_TRUE(list.serialise(out));
        QeBitStream in;
        // The reader gets the number of bits written and no word about tags. Its end is the last
        // written bit and not the end of the buffer, which is what makes the extra read below
        // fail.
        in.attachBits(buffer, out.getWritePosition());
        QeOnlineUserId back;
        // Reads must follow the order of the writes, the single id first and then the list.
        ASSERT_TRUE(back.deserialise(in)) << tagged;
        EXPECT_EQ(back.getValue(), individual(99));
        QeOnlineUserIdList listBack;
        ASSERT_TRUE(listBack.deserialise(in)) << tagged;
        EXPECT_TRUE(listBack.equals(list));
        QeOnlineUserId past(individual(5));
        EXPECT_FALSE(past.deserialise(in)) << "nothing left to read";
        EXPECT_EQ(past.getValue(), individual(5)) << "a failed read leaves the id";
    }
}

TEST(QeOnlineUserId, ATaggedReadRefusesAnotherTag)
{
    uint8_t buffer[16] = {};
    QeBitStream out;
    out.attach(buffer, sizeof(buffer), true);
    // The value behind this tag has the full 64 bits an id needs, so the tag alone can cause the
    // refusal.
    ASSERT_TRUE(out.writeTag(QE_BITTAG_INT64));
    const uint64_t raw = individual(3);
    ASSERT_TRUE(out.writeBits(&raw, 64));
    QeBitStream in;
    in.attachBits(buffer, out.getWritePosition());
    QeOnlineUserId id(individual(8));
    EXPECT_FALSE(id.deserialise(in));
    // The id keeps its old value, so a caller may go on using it after a failed read.
    EXPECT_EQ(id.getValue(), individual(8));
}

TEST(QeOnlineUserIdList, HoldsFourAndRefusesMore)
{
    QeOnlineUserIdList list;
    for (uint32_t i = 0; i < 4; ++i)
        ASSERT_EQ(list.add(QeOnlineUserId(individual(i + 1))), QE_OK);
    // A refused add leaves the count at 4 and the ids already held in place.
    EXPECT_NE(list.add(QeOnlineUserId(individual(9))), QE_OK);
    EXPECT_EQ(list.count(), 4u);
    QeOnlineUserId out;
    EXPECT_TRUE(list.copyTo(3, out));
    EXPECT_EQ(out.getValue(), individual(4));
    // Index 4 equals the count, so it is the first one out of range.
    EXPECT_FALSE(list.copyTo(4, out));
    QeOnlineUserIdList other;
    EXPECT_FALSE(other.equals(list));
}
