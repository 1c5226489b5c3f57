// A sample asset's playable bytes: a WAVE file's data chunk, other data whole, and malformed
// RIFF files refused.
#include "engine/systems/sound/QeSoundWaveData.h"

#include <gtest/gtest.h>

#include <string>

using namespace qevo;

namespace {

// Low byte first, as RIFF stores sizes: 0xFFFFFFF8 becomes F8 FF FF FF.
std::string le32(uint32_t v)
{
    return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
}

// Adds no pad byte after an odd body, so a case can supply it or leave it out.
std::string chunk(const char* id, const std::string& body)
{
    return std::string(id, 4) + le32(uint32_t(body.size())) + body;
}

// The stored size counts the "WAVE" tag as well as the chunks, hence the 4.
std::string riff(const std::string& chunks)
{
    return "RIFF" + le32(uint32_t(chunks.size() + 4)) + "WAVE" + chunks;
}

} // namespace

TEST(QeSoundWaveData, FindsTheDataChunkOrTakesTheWhole)
{
    struct Case {
        const char* what;
        std::string bytes;
        QEerrno expect;
        uint32_t offset; // of the playable bytes
        uint32_t size;
    };
    const std::string fmt = chunk("fmt ", std::string(16, '\1'));
    // Offsets add up the headers: 12 for RIFF, 24 for the format chunk (8 + 16) and 8 for the data
    // header give 44. With the odd chunk it is 12 + (8 + 3 + 1 pad) + 8 = 32. The size near 4 GiB
    // is chosen to wrap: 20 + 0xFFFFFFF8 is 12 in 32 bits, which would look like a position inside
    // the file.
    const Case cases[] = {
        {"a WAVE file", riff(fmt + chunk("data", "abcdef")), QE_OK, 12 + 24 + 8, 6},
        {"an odd chunk padded before data", riff(chunk("LIST", "abc") + std::string(1, '\0') + chunk("data", "xy")),
         QE_OK, 12 + 12 + 8, 2},
        {"an Ogg stream", "OggS and the rest", QE_OK, 0, 17},
        {"three bytes", "RIF", QE_OK, 0, 3},
        {"a RIFF header cut short", "RIFF" + le32(4), QE_EILSEQ, 0, 0},
        {"RIFF but not WAVE", "RIFF" + le32(4) + "AVI ", QE_EILSEQ, 0, 0},
        {"a chunk past the end", riff(fmt + "data" + le32(100) + "abc"), QE_EILSEQ, 0, 0},
        {"a size near 4 GiB", riff("data" + le32(0xFFFFFFF8u) + "abc"), QE_EILSEQ, 0, 0},
        {"no data chunk", riff(fmt), QE_EILSEQ, 0, 0},
        {"a pad byte missing at the end", riff(chunk("LIST", "abc")), QE_EILSEQ, 0, 0},
        {"a chunk header cut short", riff(fmt + "dat"), QE_EILSEQ, 0, 0},
    };
    for (const Case& c : cases) {
        const void* data = nullptr;
        // A marker value: a refused file must leave the size untouched.
        uint32_t size = 0xDEAD;
        EXPECT_EQ(qeSoundFindPlayableBytes(c.bytes.data(), uint32_t(c.bytes.size()), &data, &size), c.expect) << c.what;
        if (c.expect != QE_OK) {
            EXPECT_EQ(data, nullptr) << c.what;
            EXPECT_EQ(size, 0xDEADu) << c.what;
            continue;
        }
        // The result must point into the caller's buffer, not at a copy, or this difference would
        // mean nothing.
        EXPECT_EQ(static_cast<const char*>(data) - c.bytes.data(), ptrdiff_t(c.offset)) << c.what;
        EXPECT_EQ(size, c.size) << c.what;
    }
}
