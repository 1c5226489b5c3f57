// Event attributes read from blocks that may be malformed: a block never leads a read past the
// bytes the caller holds, and an attribute is only read or written as the type it is declared.
#include "ui/controls/EventAttributes.h"

#include "architecture/high_level/ui/QeUIAttributes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Top bit of an entry's type word, set on the final entry of a block.
constexpr uint32_t kLast = 0x80000000u;

// The type code sits from bit 23 upwards, just below the last-entry bit. A code under 256 fits in
// the eight bits between, so it cannot set the last bit by accident.
uint32_t typeWord(qevo::QeUIAttributeType type, bool last)
{
    return (uint32_t(type) << 23) | (last ? kLast : 0u);
}

// Grows the vector first, then copies the word in with memcpy, which needs no alignment and keeps
// the host's byte order.
void put(std::vector<uint8_t>& bytes, uint32_t word)
{
    const size_t at = bytes.size();
    bytes.resize(at + 4);
    std::memcpy(bytes.data() + at, &word, 4);
}

// A block with "data" = 7 (integer) and "quadrant" (flag, 1 byte or more), its size word exact.
std::vector<uint8_t> wellFormed()
{
    std::vector<uint8_t> bytes;
    // Holds the place of the size word, which is known only once the entries are in. Offsets then
    // run: id 11 at 4, its type at 8, the value 7 at 12, id 12 at 16, its type at 20 and the flag
    // from 24.
    put(bytes, 0);
    put(bytes, 11);
    put(bytes, typeWord(qevo::QeUIAttributeType::ui32, false));
    put(bytes, 7);
    put(bytes, 12);
    put(bytes, typeWord(qevo::QeUIAttributeType::boolean, true));
    // The added bytes are filled with 1, which is the value the flag test later reads back.
    bytes.resize(bytes.size() + qevo::qeUIAttributeBytes(qevo::QeUIAttributeType::boolean), 1);
    const uint32_t size = uint32_t(bytes.size());
    std::memcpy(bytes.data(), &size, 4);
    return bytes;
}

// Each case goes through both the read and the write, which have to give the same answer for the
// same block.
TEST(EventAttributes, MalformedBlocksAnswer22)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t available; // 0: the whole vector
        uint32_t id;
        qevo::QEerrno expect;
    };
    std::vector<uint8_t> tooLong = wellFormed();
    // Claims 64 bytes more than the vector holds, so trusting the size word alone would lead past
    // the end.
    const uint32_t claimed = uint32_t(tooLong.size()) + 64;
    std::memcpy(tooLong.data(), &claimed, 4);
    std::vector<uint8_t> cutEntry = wellFormed();
    // That makes 14: the size word, the id and type words, and two bytes of a value that ends at
    // 16.
    const uint32_t cut = 4 + 8 + 2; // the first value only half inside
    std::memcpy(cutEntry.data(), &cut, 4);
    std::vector<uint8_t> zeroSize = wellFormed();
    std::memset(zeroSize.data(), 0, 4);
    std::vector<uint8_t> badType = wellFormed();
    // Offset 8 is the first entry's type word. 200 shifted by 23 stays below bit 31, so the entry
    // still reads as one that is not the last.
    const uint32_t past = typeWord(qevo::QeUIAttributeType(200), false);
    std::memcpy(badType.data() + 8, &past, 4);
    const Case cases[] = {
        {"well formed", wellFormed(), 0, 11, qevo::QE_OK},
        {"absent id", wellFormed(), 0, 99, qevo::QE_EINVAL},
        {"declared as a flag", wellFormed(), 0, 12, qevo::QE_EINVAL},
        {"size word past the bytes held", tooLong, 0, 11, qevo::QE_EINVAL},
        {"fewer bytes than a size word", wellFormed(), 3, 11, qevo::QE_EINVAL},
        {"size word of zero", zeroSize, 0, 11, qevo::QE_EINVAL},
        {"entry cut by the size word", cutEntry, 0, 11, qevo::QE_EINVAL},
        {"unknown type code", badType, 0, 11, qevo::QE_EINVAL},
        {"empty", {}, 0, 11, qevo::QE_EINVAL},
    };
    for (const Case& c : cases) {
        // A copy, because the write below changes the block while the table is const.
        std::vector<uint8_t> bytes = c.bytes;
        const uint32_t available = c.available != 0 ? c.available : uint32_t(bytes.size());
        // An empty vector's data pointer may or may not be null, so null is passed outright to
        // test that case.
        const uint8_t* block = bytes.empty() ? nullptr : bytes.data();
        int32_t value = -5;
        EXPECT_EQ(ui::readEventInt(block, available, c.id, &value), c.expect) << c.what;
        // A refused read must leave the caller's variable alone, hence the -5 set before the call.
        EXPECT_EQ(value, c.expect == qevo::QE_OK ? 7 : -5) << c.what;
        EXPECT_EQ(ui::writeEventInt(bytes.empty() ? nullptr : bytes.data(), available, c.id, 9), c.expect) << c.what;
    }
}

TEST(EventAttributes, WritesAreReadBackAndFlagsReadAsTheirTwin)
{
    std::vector<uint8_t> bytes = wellFormed();
    const uint32_t available = uint32_t(bytes.size());
    // The attribute is declared ui32, so this checks that a negative number keeps its bits through
    // the write and the read.
    ASSERT_EQ(ui::writeEventInt(bytes.data(), available, 11, -3), qevo::QE_OK);
    int32_t value = 0;
    ASSERT_EQ(ui::readEventInt(bytes.data(), available, 11, &value), qevo::QE_OK);
    EXPECT_EQ(value, -3);
    EXPECT_EQ(ui::writeEventInt(bytes.data(), available, 12, 4), qevo::QE_EINVAL) << "a flag is not an integer";
    // Still 1 after the refused write of 4, so the refusal changed nothing.
    ASSERT_EQ(ui::readEventFlag(bytes.data(), available, 12, &value), qevo::QE_OK);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(ui::readEventFlag(bytes.data(), available, 11, &value), qevo::QE_EINVAL);
}

} // namespace
