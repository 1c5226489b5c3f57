// Wire records: the parser over hand-written bytes, the writer's limits and address parsing.
#include "engine/systems/debug/dnet/DnetRecord.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qevo;

namespace {

// Handed through the parser's void pointer to collect. With answer left at QE_OK the records are
// taken; set to QE_EOVERFLOW it plays a receiver whose queue is full.
struct Seen {
    std::vector<std::string> types;
    std::vector<uint32_t> lengths;
    QEerrno answer = QE_OK;
};

// Notes the record before giving its answer, so a refused record still shows up in types. The
// strings are copies and outlive the parse.
QEerrno collect(void* context, const DnetMessageTag& tag, const uint8_t*, uint32_t length)
{
    Seen* seen = static_cast<Seen*>(context);
    seen->types.push_back(std::string(tag.typeName) + "/" + tag.correlationName);
    seen->lengths.push_back(length);
    return seen->answer;
}

// Builds a record by hand: two bytes of total length, high byte first, then each name behind a
// one-byte length, then 0xAB filler as payload. The total counts the whole record, its own two
// bytes included: record(12, "a.b", "q1") is 9 header bytes and 3 of payload.
std::vector<uint8_t> record(uint32_t total, const std::string& type, const std::string& second)
{
    std::vector<uint8_t> bytes = {uint8_t(total >> 8), uint8_t(total), uint8_t(type.size())};
    bytes.insert(bytes.end(), type.begin(), type.end());
    bytes.push_back(uint8_t(second.size()));
    bytes.insert(bytes.end(), second.begin(), second.end());
    // A total smaller than the header is kept as a lie in the length bytes and the header is not
    // cut; record(2, "", "") is four bytes that claim to be two.
    bytes.resize(total < bytes.size() ? bytes.size() : total, 0xAB);
    return bytes;
}

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(DnetRecord, ParsesWholeRecordsInOrderAndStopsOnMalformedOnes)
{
    const std::string sixteen(16, 'n');
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        DnetParseStop stop;
        uint32_t consumed;
        std::vector<std::string> types;
    };
    // Together 12 + 9 = 21 bytes. The header of b is 5 bytes, so the cut case below ends exactly
    // where b's payload should start.
    const std::vector<uint8_t> a = record(12, "a.b", "q1"), b = record(9, "c", "");
    // NeedMore leaves an unfinished tail unconsumed for a later read. DropLink is for bytes that
    // more reading cannot mend: a total under the 4-byte minimum header or over 16384, a name over
    // 15 characters, or a name running past its record. Good records ahead of the bad one are
    // still delivered and counted, hence 12 in the last case.
    const Case cases[] = {
        {"two in one read", a + b, DnetParseStop::NeedMore, 21, {"a.b/q1", "c/"}},
        {"second cut short", a + std::vector<uint8_t>(b.begin(), b.begin() + 5), DnetParseStop::NeedMore, 12, {"a.b/q1"}},
        {"two bytes only", {0x00, 0x0C}, DnetParseStop::NeedMore, 0, {}},
        {"exactly 16384", record(16384, "big", ""), DnetParseStop::NeedMore, 16384, {"big/"}},
        {"16385", record(16385, "big", ""), DnetParseStop::DropLink, 0, {}},
        {"length 3", {0x00, 0x03, 0x00, 0x00, 0x00}, DnetParseStop::DropLink, 0, {}},
        {"name length 16", record(40, sixteen, ""), DnetParseStop::DropLink, 0, {}},
        {"second name past the end", {0x00, 0x05, 0x00, 0x09, 0x00}, DnetParseStop::DropLink, 0, {}},
        {"bad after good", a + record(2, "", ""), DnetParseStop::DropLink, 12, {"a.b/q1"}},
    };
    for (const Case& c : cases) {
        Seen seen;
        DnetParseResult result = dnetParseRecords(c.bytes.data(), uint32_t(c.bytes.size()), collect, &seen);
        EXPECT_EQ(result.stop, c.stop) << c.what;
        EXPECT_EQ(result.consumed, c.consumed) << c.what;
        EXPECT_EQ(seen.types, c.types) << c.what;
    }
}

TEST(DnetRecord, AFullQueueDefersAllButTheFirstRecordOfAPass)
{
    std::vector<uint8_t> bytes = record(8, "x", "") + record(8, "y", "");
    Seen seen;
    seen.answer = QE_EOVERFLOW;
    DnetParseResult result = dnetParseRecords(bytes.data(), uint32_t(bytes.size()), collect, &seen);
    // The first is dropped (consumed), the second stays for the next pass.
    EXPECT_EQ(result.stop, DnetParseStop::Deferred);
    // Each record is 5 header bytes and 3 of payload. The count of 2 below shows that the second
    // was offered and refused too, yet it is not consumed.
    EXPECT_EQ(result.consumed, 8u);
    EXPECT_EQ(seen.types.size(), 2u);
}

TEST(DnetRecord, WriterKeepsRecordsWithinTheLimit)
{
    // Larger than a record may be, so the refusal further down comes from the record limit and not
    // from a lack of room in the output.
    static uint8_t out[kDnetMaxRecordBytes + 64];
    static uint8_t payload[kDnetMaxRecordBytes] = {};
    uint32_t written = 0;
    const DnetMessageTag tag = DnetMessageTag::make("hub.lve", "");
    ASSERT_EQ(dnetWriteRecord(tag, nullptr, 0, out, sizeof(out), &written), QE_OK);
    // Two length bytes, one for the type's length, seven for "hub.lve" and one for the empty
    // second name make 11.
    EXPECT_EQ(written, 11u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 11);
    const DnetMessageTag longest = DnetMessageTag::make("fifteen-chars-x", "fifteen-chars-y");
    // The largest header is 2 + 1 + 15 + 1 + 15 = 34 bytes; with the largest payload it fills a
    // record exactly, and one byte more is refused.
    EXPECT_EQ(longest.headerBytes(), uint32_t(kDnetMaxHeaderBytes));
    EXPECT_EQ(dnetWriteRecord(longest, payload, kDnetMaxPayloadBytes, out, sizeof(out), &written), QE_OK);
    EXPECT_EQ(written, uint32_t(kDnetMaxRecordBytes));
    EXPECT_EQ(dnetWriteRecord(longest, payload, kDnetMaxPayloadBytes + 1, out, sizeof(out), &written), QE_EMSGSIZE);
    // Names longer than 15 characters are cut, so a tag always fits its field.
    EXPECT_STREQ(DnetMessageTag::make("sixteen-chars-xx", "").typeName, "sixteen-chars-x");
}

TEST(DnetRecord, AddressesAreStrictDottedQuads)
{
    struct Case {
        const char* text;
        QEerrno expect;
        uint32_t address;
    };
    const Case cases[] = {
        {"127.0.0.1", QE_OK, 0x7F000001u}, {"10.0.0.255", QE_OK, 0x0A0000FFu}, {"300.1.1.1", QE_EINVAL, 0},
        {"1.2.3", QE_EINVAL, 0},           {"1.2.3.4.5", QE_EINVAL, 0},       {"localhost", QE_EINVAL, 0},
        {"1..2.3", QE_EINVAL, 0},          {"1.2.3.4 ", QE_EINVAL, 0},        {"", QE_EINVAL, 0},
        {"0001.2.3.4", QE_EINVAL, 0},
    };
    for (const Case& c : cases) {
        uint32_t address = 0;
        EXPECT_EQ(qeParseIpv4Address(c.text, &address), c.expect) << c.text;
        if (c.expect == QE_OK) {
            EXPECT_EQ(address, c.address) << c.text;
        }
    }
    // Loopback is the whole 127.x.x.x block, not just 127.0.0.1.
    EXPECT_TRUE(qeIsLoopbackAddress(0x7F123456u));
    EXPECT_FALSE(qeIsLoopbackAddress(0x0A000001u));
}
