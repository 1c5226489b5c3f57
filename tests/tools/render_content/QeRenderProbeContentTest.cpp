// Visibility sets and global-illumination data from their line sources: the fields the engine's
// loaders read, and malformed sources refused with their line.
#include "QeRenderContent.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Copies the bytes because a field in a byte vector need not be aligned for a direct read. The
// value comes out in the host's byte order, and the offset is not checked.
uint32_t word(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t v;
    memcpy(&v, b.data() + at, 4);
    return v;
}

float real(const std::vector<uint8_t>& b, size_t at)
{
    float v;
    memcpy(&v, b.data() + at, 4);
    return v;
}

// The reader refuses every name, so these sources have to build without opening a file. An id
// holds the name's length from bit 40 up and 7 at the bottom: grass.tx, eight characters, gives a
// low word of 7 and a high word of 8 << 8 = 2048, both distinct from the zero expected for "none".
bool build(const std::string& kind, const std::string& source, std::vector<qetool::RenderAsset>* out, std::string* error)
{
    auto none = [](const std::string&, std::vector<uint8_t>*) { return false; };
    auto ids = [](const std::string& name) { return uint64_t(name.size()) << 40 | 7u; };
    return qetool::buildRenderAssets(kind, source, none, out, error, ids);
}

} // namespace

TEST(QeRenderProbeContent, VisibilitySetsHoldNamesBoxGridAndEveryCell)
{
    // The barn takes visibility bit 0 and the fence bits 1 to 9, ten in all. The hide line names a
    // cell by its three indices and then the object, here 0 for the barn.
    const std::string source = "box -10 0 -20 10 8 20\ngrid 2 1 2\nobject barn 0 1\nobject fence 1 9\nhide 1 0 1 0\n";
    std::vector<qetool::RenderAsset> assets;
    std::string error;
    ASSERT_TRUE(build("pvs", source, &assets, &error)) << error;
    ASSERT_EQ(assets.size(), 1u);
    const std::vector<uint8_t>& h = assets[0].header;
    EXPECT_EQ(assets[0].kind, "pv");
    EXPECT_TRUE(assets[0].data.empty());
    EXPECT_EQ(memcmp(h.data(), "PVPC", 4), 0);
    EXPECT_EQ(word(h, 12), 2u);
    size_t at = 16;
    const struct { const char* name; uint32_t first, count; } names[] = {{"barn", 0, 1}, {"fence", 1, 9}};
    for (const auto& n : names) {
        const uint32_t block = word(h, at), length = word(h, at + 4);
        EXPECT_EQ(length, strlen(n.name));
        EXPECT_GT(block, length) << "room for a terminator";
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&h[at + 8]), length), n.name);
        // Steps by the block size and not by the name's length, since the block is larger than the
        // name; stepping by the length would misplace every later read.
        at += 8 + block;
        EXPECT_EQ(word(h, at), n.first);
        EXPECT_EQ(word(h, at + 4), n.count);
        at += 8;
    }
    EXPECT_EQ(real(h, at), 10.0f) << "the maximum first";
    EXPECT_EQ(real(h, at + 12), -10.0f);
    EXPECT_EQ(word(h, at + 24), 2u);
    EXPECT_EQ(word(h, at + 48), 4u) << "every cell of the grid";
    const size_t cells = at + 52;
    ASSERT_EQ(h.size(), cells + 4 * (24 + 4));
    for (uint32_t c = 0; c < 4; ++c) {
        // A cell is 24 bytes of fixed fields and then its two bytes of bits, held in four.
        const size_t cell = cells + c * 28;
        SCOPED_TRACE(c);
        EXPECT_EQ(word(h, cell), c) << "keys ix + nx (iz + nz iy)";
        EXPECT_EQ(word(h, cell + 16), 2u) << "ten bits in two bytes";
        EXPECT_EQ(word(h, cell + 20), 4u);
        // Cell (1, 0, 1) has the key 1 + 2 * (1 + 2 * 0) = 3. Clearing bit 0 there turns 0xFF into
        // 0xFE, while the fence's last two bits leave 0x03 in the second byte of every cell.
        EXPECT_EQ(h[cell + 24], c == 3 ? 0xFE : 0xFF) << "the barn is hidden from cell (1, 0, 1)";
        EXPECT_EQ(h[cell + 25], 0x03);
    }
    // The box is 20 wide in x over two cells, so the second cell's centre is -10 + 1.5 * 10 = 5.
    EXPECT_EQ(real(h, cells + 3 * 28 + 4), 5.0f) << "the last cell's centre x";
}

TEST(QeRenderProbeContent, GIDataHoldsEntriesVolumesAndCoefficients)
{
    const std::string source = "textures g_giTex g_giVec\nentry barn 1 2 3 4 grass.tx\nentry rock 0 0 0 1 none\n"
                               "volume -4 0 -4 4 2 4 2 1 3\nambient 0.5 0.25 0.125\nprobe 1 0 2 3 9 8 7\n";
    std::vector<qetool::RenderAsset> assets;
    std::string error;
    ASSERT_TRUE(build("gi", source, &assets, &error)) << error;
    const std::vector<uint8_t>& h = assets[0].header;
    const std::vector<uint8_t>& d = assets[0].data;
    EXPECT_EQ(assets[0].kind, "gi");
    ASSERT_EQ(h.size(), 40u);
    EXPECT_EQ(word(h, 0), 2u) << "volumes make version 2";
    EXPECT_EQ(word(h, 16), 112u);
    EXPECT_EQ(word(h, 20), 2u);
    EXPECT_EQ(word(h, 24), 1u);
    EXPECT_EQ(word(h, 28), 1u);
    // Both offsets count from the start of the data, not of the header. Two texture names of 32
    // bytes each come first, so the entries begin at 64.
    const uint32_t entries = word(h, 32), volume = word(h, 36);
    EXPECT_EQ(entries, 64u);
    EXPECT_STREQ(reinterpret_cast<const char*>(&d[32]), "g_giVec");
    EXPECT_STREQ(reinterpret_cast<const char*>(&d[entries]), "barn");
    // The entry's four values start at 80, four bytes each, so 88 holds the third.
    EXPECT_EQ(real(d, entries + 80 + 8), 3.0f);
    EXPECT_EQ(word(d, entries + 96), 7u);
    EXPECT_EQ(word(d, entries + 100), uint32_t(8) << 8) << "the texture's id";
    EXPECT_EQ(word(d, entries + 112 + 96), 0u) << "none";
    EXPECT_EQ(volume, entries + 2 * 112);
    EXPECT_EQ(real(d, volume + 48), 4.0f) << "world to grid: minus the origin";
    EXPECT_EQ(real(d, volume + 96 + 8), 3.0f);
    const uint32_t coefficients = word(d, volume + 72);
    EXPECT_EQ(coefficients, volume + 112);
    ASSERT_EQ(d.size(), coefficients + 6u * 144);
    EXPECT_EQ(real(d, coefficients + 4 * 144 + 4), 0.25f) << "ambient in every probe";
    // With x running fastest over a 2 x 1 x 3 grid the index is 1 + 2 * 2 = 5. The probe line sets
    // coefficient 3, and at 16 bytes each that one starts at 48; coefficient 0 keeps the ambient
    // colour.
    const size_t probe5 = coefficients + 5 * 144; // (1, 0, 2)
    EXPECT_EQ(real(d, probe5 + 3 * 16), 9.0f);
    EXPECT_EQ(real(d, probe5 + 3 * 16 + 8), 7.0f);
    EXPECT_EQ(real(d, probe5), 0.5f);

    // Builds into the same vector, whose first asset is replaced. The references h and d were
    // bound to the earlier contents and must not be used from here on.
    ASSERT_TRUE(build("gi", "entry tree\n", &assets, &error)) << error;
    EXPECT_EQ(word(assets[0].header, 0), 1u) << "no volumes: version 1";
}

TEST(QeRenderProbeContent, MalformedSourcesAreRefused)
{
    // Some cases sit on a limit. "a 1023 2" would need bits 1023 and 1024; the long object name
    // has 33 characters; a probe's 144 bytes hold nine coefficients, 0 to 8, so 9 is refused; and
    // a 64 x 64 x 64 volume would need 262144 * 144 bytes, about 37.7 million.
    const struct { const char* kind; const char* source; } cases[] = {
        {"pvs", "grid 1 1 1\n"},
        {"pvs", "box 0 0 0 1 1 1\n"},
        {"pvs", "box 1 0 0 0 1 1\ngrid 1 1 1\n"},
        {"pvs", "box 0 0 0 1 1 1\ngrid 65 1 1\n"},
        {"pvs", "box 0 0 0 1 1 1\ngrid 1 1 1\nobject abcdefghijklmnopqrstuvwxyz0123456 0 1\n"},
        {"pvs", "box 0 0 0 1 1 1\ngrid 1 1 1\nobject a 1023 2\n"},
        {"pvs", "box 0 0 0 1 1 1\ngrid 1 1 1\nobject a 0 1\nhide 1 0 0 0\n"},
        {"pvs", "box 0 0 0 1 1 1\ngrid 1 1 1\nobject a 0 1\nhide 0 0 0 1\n"},
        {"pvs", "box 0 0 0 1 1 1\ngrid 1 1 1\nwall 0\n"},
        {"gi", "ambient 1 1 1\n"},
        {"gi", "volume 0 0 0 0 1 1 1 1 1\n"},
        {"gi", "volume 0 0 0 1 1 1 1 1 1\nprobe 1 0 0 0 1 1 1\n"},
        {"gi", "volume 0 0 0 1 1 1 1 1 1\nprobe 0 0 0 9 1 1 1\n"},
        {"gi", "volume 0 0 0 1 1 1 64 64 64\n"},
        {"gi", "textures a b\nentry barn 1 2 3 4\n"},
        {"gi", "entry barn\ntextures a b\n"},
        {"gi", "light 1\n"},
    };
    for (const auto& c : cases) {
        std::vector<qetool::RenderAsset> assets;
        std::string error;
        EXPECT_FALSE(build(c.kind, c.source, &assets, &error)) << c.source;
        EXPECT_FALSE(error.empty()) << c.source;
        EXPECT_TRUE(assets.empty()) << c.source;
    }
}
