// The network asset's envelope: well-formed blocks are read field by field, and every malformed
// block (lengths, counts, names and the bundle past the end) is refused with 22, also when it
// reaches the network factory, which then leaves nothing registered and no runtime memory held.
#include "engine/systems/morpheme/QeMorphemeNetworkBlock.h"

#include "MorphemeTestWorld.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace qevo;
using namespace morphtest;

namespace {

// The defaults give a block whose offsets can be worked out by hand: the source text takes 4 + 10
// bytes, the counts start at 14, the ids at 22, the names at 38, the network name at 47, and its
// terminator ends at 51. The bundle then starts at 128 and ends at 160.
struct Envelope {
    std::string info = "<sources/>";
    std::vector<uint64_t> ids = {0x1122334455667788ull, 0x99};
    std::vector<std::string> names = {"idle", "run"};
    std::string network = "net";
    std::vector<uint8_t> bundle = std::vector<uint8_t>(32, 0xAB);
};

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// Writes what the envelope holds without checking it, so a test can clear the vectors first. The
// id count is the one name count stored; ids and names must have equal lengths for a well-formed
// block.
std::vector<uint8_t> write(const Envelope& e)
{
    std::vector<uint8_t> out;
    put32(out, uint32_t(e.info.size()));
    out.insert(out.end(), e.info.begin(), e.info.end());
    put32(out, uint32_t(e.ids.size()));
    put32(out, uint32_t(e.bundle.size()));
    for (uint64_t id : e.ids) {
        // Ids go out as two little-endian words, low word first, so 0x1122334455667788 starts with
        // the byte 0x88.
        put32(out, uint32_t(id));
        put32(out, uint32_t(id >> 32));
    }
    for (const std::string& n : e.names)
        out.insert(out.end(), n.c_str(), n.c_str() + n.size() + 1);
    out.insert(out.end(), e.network.c_str(), e.network.c_str() + e.network.size() + 1);
    // Rounds up to the next multiple of 128 and fills with zeros: 51 + 127 = 178, and clearing the
    // low seven bits gives 128. An offset already on a multiple gets no padding.
    out.resize((out.size() + 127) & ~size_t(127));
    out.insert(out.end(), e.bundle.begin(), e.bundle.end());
    return out;
}

// Overwrites four bytes in place and never grows the vector, so at + 4 must not pass its end.
void set32(std::vector<uint8_t>& bytes, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = uint8_t(v >> (8 * i));
}

} // namespace

TEST(QeMorphemeNetworkBlock, ReadsEveryField)
{
    Envelope e;
    const std::vector<uint8_t> bytes = write(e);
    QeMorphemeNetworkBlock block{};
    ASSERT_EQ(qeMorphemeReadNetworkBlock(bytes.data(), uint32_t(bytes.size()), &block), QE_OK);
    EXPECT_EQ(block.nameCount, 2u);
    EXPECT_EQ(qeMorphemeBlockAssetId(block, 0), 0x1122334455667788ull);
    EXPECT_EQ(qeMorphemeBlockAssetId(block, 1), 0x99ull);
    EXPECT_STREQ(block.names, "idle");
    EXPECT_STREQ(qeMorphemeBlockNextName(block.names), "run");
    EXPECT_STREQ(block.networkName, "net");
    // The view points into the caller's bytes instead of holding a copy, so the buffer must
    // outlive it.
    EXPECT_EQ(block.bundle - bytes.data(), 128);
    EXPECT_EQ(block.bundleSize, 32u);
}

TEST(QeMorphemeNetworkBlock, RefusesMalformedBlocks)
{
    const std::vector<uint8_t> good = write(Envelope{});
    // Offset of the name count, 4 + 10 = 14 here; the bundle size follows at 18 and the ids at 22.
    const size_t countsAt = 4 + Envelope{}.info.size();
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"three bytes", {1, 0, 0}});
    {
        std::vector<uint8_t> b = good;
        set32(b, 0, 0xFFFFFFF0u);
        cases.push_back({"source length past the end", b});
    }
    {
        std::vector<uint8_t> b = good;
        // 160 - 6 = 154 keeps the source text inside the block, ending at 158, but leaves 2 bytes
        // where the two counts need 8.
        set32(b, 0, uint32_t(b.size() - 6));
        cases.push_back({"no room for the counts", b});
    }
    {
        std::vector<uint8_t> b = good;
        set32(b, countsAt, 0x10000);
        cases.push_back({"too many names", b});
    }
    {
        std::vector<uint8_t> b = good;
        // 0x2000 ids of 8 bytes need 65536 bytes, far more than the 160 present.
        set32(b, countsAt, 0x2000);
        cases.push_back({"ids past the end", b});
    }
    {
        std::vector<uint8_t> b = good;
        set32(b, countsAt + 4, 33);
        cases.push_back({"bundle one byte past the end", b});
    }
    {
        std::vector<uint8_t> b = good;
        // Added to the bundle's offset of 128 in 32 bits, this size gives exactly 0, so a check of
        // offset plus size against the length would pass if the sum wrapped.
        set32(b, countsAt + 4, 0xFFFFFF80u);
        cases.push_back({"bundle size that would wrap", b});
    }
    {
        Envelope e;
        e.bundle.clear();
        std::vector<uint8_t> b = write(e);
        // Cuts at 14 + 8 + 16 + 3 = 41. The scan for the first name's terminator has to stop at
        // the block's end instead of reading on.
        b.resize(countsAt + 8 + 16 + 3); // "idl" and no terminator
        cases.push_back({"name without terminator", b});
    }
    {
        Envelope e;
        e.bundle.clear();
        std::vector<uint8_t> b = write(e);
        // The 9 covers "idle" and "run" with their terminators, so the cut at 49 falls inside the
        // network name.
        b.resize(countsAt + 8 + 16 + 9 + 2); // "ne" of the network name
        cases.push_back({"network name without terminator", b});
    }
    {
        std::vector<uint8_t> b = good;
        b.resize(127);
        cases.push_back({"cut before the bundle", b});
    }
    for (const Case& c : cases) {
        QeMorphemeNetworkBlock block{};
        // A marker value: a refused block must leave the caller's view as it was, not half filled.
        block.nameCount = 1234;
        EXPECT_EQ(qeMorphemeReadNetworkBlock(c.bytes.data(), uint32_t(c.bytes.size()), &block), QE_EINVAL) << c.what;
        EXPECT_EQ(block.nameCount, 1234u) << c.what << ": the view was touched";
    }
}

TEST(QeMorphemeNetworkBlock, AnEmptyBundleAtTheVeryEndIsAccepted)
{
    Envelope e;
    e.bundle.clear();
    e.names.clear();
    e.ids.clear();
    // Without ids and names the network name ends at 26 and padding brings the block to 128 bytes,
    // so the bundle's start equals the block's end. That is in range as long as the bundle size is
    // 0.
    std::vector<uint8_t> bytes = write(e);
    QeMorphemeNetworkBlock block{};
    ASSERT_EQ(qeMorphemeReadNetworkBlock(bytes.data(), uint32_t(bytes.size()), &block), QE_OK);
    EXPECT_EQ(block.bundleSize, 0u);
    EXPECT_EQ(block.nameCount, 0u);
}

class MorphemeNetworkLoad : public MorphemeWorld {};

// What the factory refuses leaves the registry and the runtime's memory as they were.
TEST_F(MorphemeNetworkLoad, MalformedNetworkAssetsAreRefusedWith22)
{
    const std::vector<uint8_t> good = networkBytes("kart_driver");
    ASSERT_GT(good.size(), 256u);
    QeMorphemeNetworkBlock view{};
    ASSERT_EQ(qeMorphemeReadNetworkBlock(good.data(), uint32_t(good.size()), &view), QE_OK);
    const size_t bundleAt = size_t(view.bundle - good.data());
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    {
        std::vector<uint8_t> b = good;
        // Drops the last byte before the bundle, so the bundle's start lies past the end of the
        // data.
        b.resize(bundleAt - 1);
        cases.push_back({"envelope cut short", b});
    }
    {
        std::vector<uint8_t> b = good;
        b[bundleAt] ^= 0xFF; // the bundle's magic
        cases.push_back({"bundle magic", b});
    }
    {
        std::vector<uint8_t> b = good;
        b.resize(b.size() - 8);
        // The bundle size is the word just before the ids. Lowering it by the same 8 bytes keeps
        // the envelope consistent, so the refusal has to come from the bundle's own contents. The
        // view points into the good block, hence the offset is measured there and applied to the
        // copy.
        set32(b, size_t(reinterpret_cast<const uint8_t*>(view.assetIds) - good.data()) - 4, view.bundleSize - 8);
        cases.push_back({"bundle cut inside its objects", b});
    }
    {
        std::vector<uint8_t> b = good;
        // The first entry's type word (after the 12-byte header): a type with no locate functions.
        set32(b, bundleAt + 12, 9);
        cases.push_back({"unknown object type", b});
    }
    {
        std::vector<uint8_t> b = good;
        // The rig's bone count: far more bones than its bytes hold.
        const uint32_t rigAt = uint32_t(b[bundleAt + 28]) | uint32_t(b[bundleAt + 29]) << 8 |
                               uint32_t(b[bundleAt + 30]) << 16 | uint32_t(b[bundleAt + 31]) << 24;
        // The word at byte 28 of the bundle is an offset from the bundle's start, so it is added
        // to bundleAt to reach the rig's first word.
        set32(b, bundleAt + rigAt, 0x7FFFFFFF);
        cases.push_back({"rig the runtime will not locate", b});
    }
    // Both baselines are taken before the first load and compared after each case, so a leftover
    // is reported with the case that first caused it.
    const uint32_t registered = an::anRegistryCount();
    const int64_t bytesBefore = qeMorphemeKitBytes();
    for (const Case& c : cases) {
        // Starts as success, so the expected 22 can come only from the load itself.
        QEerrno err = QE_OK;
        EXPECT_EQ(load(QE_ASSET_TYPE_MRNW, 0x77, c.bytes, &err), nullptr) << c.what;
        EXPECT_EQ(err, QE_EINVAL) << c.what;
        EXPECT_EQ(an::anRegistryCount(), registered) << c.what;
        EXPECT_EQ(qeMorphemeKitBytes(), bytesBefore) << c.what;
        EXPECT_EQ(module->getNetworkAssetCount(), 0u) << c.what;
    }
}
