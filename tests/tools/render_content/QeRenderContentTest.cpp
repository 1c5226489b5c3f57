// qe_assetc's sources: textures, meshes, passes, material types, materials, placeholders and the
// renderer set-up as
// the renderer reads them (header fields, data sizes, texels, reflection groups, asset ids), the project's own sources through the tool, and a table
// of malformed sources, each refused with the line it failed on.
#include "QeRenderContent.h"

#include "QeBlockCompress.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>

namespace {

// Sources are given as text, built in memory, and the resulting bytes read back at fixed offsets
// with word, real and text. Files replaces the disk, container produces small shader containers
// for material types, and fakeId makes asset ids predictable. Of the two build overloads, one
// reports a failure itself and returns the assets, the other returns success and error for the
// test to judge. One test goes through the qe_assetc program instead, checking the files it writes
// and its exit status. Each group of source kinds also has a table of refused inputs.
uint32_t word(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

float real(const std::vector<uint8_t>& b, size_t at)
{
    // The bits are assembled in little-endian order first and then copied into the float, which
    // keeps the result independent of alignment and host byte order.
    const uint32_t w = word(b, at);
    float f;
    memcpy(&f, &w, 4);
    return f;
}

// Files a source may name, from memory.
struct Files {
    // Keys must match the name in the source exactly; no path handling takes place here.
    std::map<std::string, std::vector<uint8_t>> files;
    // The returned function holds a pointer to this object, so the object must outlive each call
    // made through it.
    qetool::RenderFileReader reader()
    {
        return [this](const std::string& name, std::vector<uint8_t>* out) {
            auto it = files.find(name);
            // An unknown name leaves the output untouched and returns false, which lets a test
            // provoke the "cannot read" errors by leaving a file out.
            if (it == files.end())
                return false;
            *out = it->second;
            return true;
        };
    }
};

// Builds a source that is meant to succeed. A failure is recorded as an expectation, because gtest
// assertions cannot leave a function that returns a value; the list is returned even then, so
// callers assert its size before indexing where that matters.
std::vector<qetool::RenderAsset> build(const char* kind, const std::string& text, Files* files = nullptr)
{
    std::vector<qetool::RenderAsset> assets;
    std::string error;
    // Stands in when no files are passed, and lives until the build call below has returned.
    Files none;
    EXPECT_TRUE(qetool::buildRenderAssets(kind, text, (files != nullptr ? files : &none)->reader(), &assets, &error))
        << error;
    return assets;
}


// Reads up to the first NUL, so the field must be terminated within the buffer.
std::string text(const std::vector<uint8_t>& b, size_t at) { return std::string(reinterpret_cast<const char*>(&b[at])); }

// A shader container naming constants (class, rows, columns, elements) and samplers.
struct Container {
    std::vector<uint8_t> bytes;
    void u32(uint32_t v)
    {
        // Lowest byte first, which matches the way word reads.
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
    }
    void str(const std::string& s)
    {
        // The length excludes the terminator that is still written behind the text: "main" gives a
        // 4 and then five bytes.
        u32(uint32_t(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.push_back(0);
    }
};

struct Constant {
    const char* name;
    // Written to the container unchanged, in this order, behind the two numbers that depend on the
    // constant's position.
    uint32_t cls, rows, columns, elements;
};

// Writes the fields strictly in sequence, since nothing but the lengths and counts tells where the
// next one starts. A field added or moved here shifts everything behind it. One block named
// "$Globals" holds the constants, and the samplers come after it.
std::vector<uint8_t> container(uint32_t stage, const std::vector<Constant>& constants, const std::vector<const char*>& samplers)
{
    Container c;
    c.u32(0x48534551u);
    c.u32(1);
    c.u32(stage);
    c.str("main");
    c.str("void main() {}");
    c.u32(1);
    c.str("$Globals");
    // Sixteen for each constant: three constants give 48, and the loop below hands them 0, 16 and
    // 32.
    c.u32(16 * uint32_t(constants.size()));
    c.u32(0);
    c.u32(uint32_t(constants.size()));
    for (size_t i = 0; i < constants.size(); ++i) {
        c.str(constants[i].name);
        for (uint32_t v : {uint32_t(16 * i), 16u, constants[i].cls, constants[i].rows, constants[i].columns, constants[i].elements})
            c.u32(v);
    }
    c.u32(uint32_t(samplers.size()));
    for (const char* s : samplers) {
        c.str(s);
        c.u32(3);
        c.u32(0);
        c.u32(0);
    }
    c.u32(0);
    c.u32(0);
    return c.bytes;
}

// The id depends on the length alone. "render/a.ty" has 11 characters, so its low word is 11 and
// its high word 0x10; names of equal length share an id.
uint64_t fakeId(const std::string& name) { return 0x1000000000ull + name.size(); }

// Hands success and error back to the caller and supplies fakeId, which sources that refer to
// other assets need for predictable results.
bool build(const char* kind, const std::string& source, Files& files, std::vector<qetool::RenderAsset>* out,
           std::string* error)
{
    return qetool::buildRenderAssets(kind, source, files.reader(), out, error, &fakeId);
}

} // namespace

TEST(QeRenderContent, TexturesCarryTheirHeaderAndEveryLevel)
{
    struct Case {
        const char* source;
        uint32_t format, width, height, mips;
        // The total over the mip chain. For 64 x 64 in BC1 that is 343 blocks of 8 bytes, as the
        // levels of 4, 2 and 1 texels each still take a whole block. The 3 x 5 picture halves to 1
        // x 2, rounding down, which gives 15 + 2 texels of 4 bytes.
        size_t bytes;
    } cases[] = {
        {"format bc1\nmips full\nchecker 64 64 8 ff0000ff ffffffff\n", 0x1009, 64, 64, 7, 8 * (256 + 64 + 16 + 4 + 1 + 1 + 1)},
        {"format bc3\ngradient 16 8 horizontal 00000000 ffffffff\n", 0x100B, 16, 8, 1, 16 * 8},
        {"format bgra\nmips 2\ngradient 3 5 vertical 00000000 ffffffff\n", 0x1001, 3, 5, 2, 4 * (15 + 2)},
        {"mips full # bgra by default\nchecker 1 1 1 00000000 00000000\n", 0x1001, 1, 1, 1, 4},
        {"mips full\nnoise 16 8 4 7 000000ff ffffffff\n", 0x1001, 16, 8, 5, 4 * (128 + 32 + 8 + 2 + 1)},
    };
    for (const Case& c : cases) {
        const auto assets = build("tex", c.source);
        ASSERT_EQ(assets.size(), 1u) << c.source;
        const auto& h = assets[0].header;
        // The later checks read up to byte 27, so the size has to be settled first.
        ASSERT_EQ(h.size(), 28u);
        EXPECT_EQ(memcmp(h.data(), "TXPC", 4), 0);
        EXPECT_EQ(word(h, 4), 2u) << "a 2D texture";
        EXPECT_EQ(word(h, 8), c.format) << c.source;
        EXPECT_EQ(word(h, 12), c.width);
        EXPECT_EQ(word(h, 16), c.height);
        EXPECT_EQ(word(h, 20), 1u);
        EXPECT_EQ(word(h, 24), c.mips) << c.source;
        EXPECT_EQ(assets[0].data.size(), c.bytes) << c.source;
    }
}

// Noise tiles: the texel past an edge would continue the first column or row, so the lattice value
// at the wrap equals the one at the start; the same seed gives the same bytes, another seed others.
TEST(QeRenderContent, NoiseTilesAndRepeatsBySeed)
{
    const auto a = build("tex", "noise 32 32 8 5 000000ff ffffffff\n");
    const auto b = build("tex", "noise 32 32 8 5 000000ff ffffffff\n");
    const auto c = build("tex", "noise 32 32 8 6 000000ff ffffffff\n");
    // The comparisons below index both lists, and an empty one must stop the test here.
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(a[0].data, b[0].data);
    EXPECT_NE(a[0].data, c[0].data);
    // Lattice-aligned texels carry the lattice value plus grain: neighbours across the wrap differ
    // no more than neighbours inside.
    auto grey = [&](uint32_t x, uint32_t y) { return int(a[0].data[(y * 32 + x) * 4]); };
    // The widest step between inner neighbours serves as the yardstick, so the test needs no fixed
    // limit for the grain.
    int widestInside = 0, acrossWrap = 0;
    for (uint32_t y = 0; y < 32; ++y) {
        // Stops one short of the edge, so that x + 1 stays inside the row.
        for (uint32_t x = 0; x + 1 < 32; ++x)
            widestInside = std::max(widestInside, std::abs(grey(x + 1, y) - grey(x, y)));
        // Column 31 is the left neighbour of column 0 when the picture repeats.
        acrossWrap = std::max(acrossWrap, std::abs(grey(0, y) - grey(31, y)));
    }
    EXPECT_LE(acrossWrap, widestInside);
}

TEST(QeRenderContent, PicturesBecomeTheirTexels)
{
    // Uncompressed: BGRA bytes, row by row; a vertical gradient's rows run from the first colour.
    auto bgra = build("tex", "gradient 2 3 vertical 000000ff 80ff40ff\n")[0].data;
    // The middle row lies halfway between the colours: 0x80 gives 64, 0xff gives 127.5 and is
    // rounded up to 128, 0x40 gives 32. In BGRA order that is 32, 128, 64.
    const uint8_t expected[] = {0, 0, 0, 255, 0, 0, 0, 255, 32, 128, 64, 255, 32, 128, 64, 255, 64, 255, 128, 255, 64, 255, 128, 255};
    ASSERT_EQ(bgra.size(), sizeof(expected));
    EXPECT_EQ(memcmp(bgra.data(), expected, sizeof(expected)), 0);

    // BC1: a checker of 4-texel cells is one colour a block, so every block decodes exact.
    auto bc1 = build("tex", "format bc1\nchecker 8 8 4 ff0000ff ffffffff\n")[0].data;
    // 8 x 8 texels are four blocks of 8 bytes.
    ASSERT_EQ(bc1.size(), 32u);
    // Blocks run row by row, so the diagonal pair has the first colour. Solid blocks of pure red
    // or white fit the 5:6:5 grid and lose nothing.
    const uint32_t colours[4] = {0xFF0000FF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF0000FF};
    for (int b = 0; b < 4; ++b) {
        uint8_t texels[64];
        qetool::decodeBc1Block(&bc1[8 * b], texels);
        // Compares the block's first texel. The shift takes red from the top byte at k = 0 and
        // alpha from the lowest at k = 3.
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(texels[k], uint8_t(colours[b] >> (24 - 8 * k))) << "block " << b;
    }

    // The project's own picture: four quadrants, the last half clear.
    Files files;
    // Loaded from the source tree and offered under the bare name that the source line uses.
    files.files["panel.png"] = qetest::readBytes(qetest::sourcePath("data/render/panel.png"));
    auto panel = build("tex", "image panel.png\n", &files)[0];
    EXPECT_EQ(word(panel.header, 12), 8u);
    ASSERT_EQ(panel.data.size(), 8u * 8 * 4);
    // Row 7, column 7: texel 63, which starts at byte 252.
    const uint8_t* last = &panel.data[(7 * 8 + 7) * 4];
    EXPECT_EQ(std::vector<uint8_t>(last, last + 4), (std::vector<uint8_t>{255, 255, 255, 128}));
    const uint8_t* first = &panel.data[0];
    EXPECT_EQ(std::vector<uint8_t>(first, first + 4), (std::vector<uint8_t>{0, 0, 255, 255})) << "red as BGRA";
}

TEST(QeRenderContent, MeshesAreIndexAndVertexBuffers)
{
    struct Case {
        const char* source;
        // A box has 24 vertices, not 8, as each of its six faces has four of its own. A dome with
        // 8 and 3 divisions has (8 + 1) * (3 + 1) = 36 vertices and 8 * 3 cells of six indices.
        uint32_t vertices, indices;
    } cases[] = {
        {"plane 2 2\n", 4, 6},
        {"box 1 2 3\n", 24, 36},
        {"dome 5 8 3\n", 9 * 4, 6 * 8 * 3},
        {"vertex 0 0 0 0 0 -1 0 0\nvertex 1 0 0 0 0 -1 1 0\nvertex 0 -1 0 0 0 -1 0 1\ntriangle 0 1 2\n", 3, 3},
    };
    for (const Case& c : cases) {
        const auto assets = build("mesh", c.source);
        // One mesh source gives two assets, and their order is fixed: the index buffer first, the
        // vertex buffer second.
        ASSERT_EQ(assets.size(), 2u) << c.source;
        const auto& ib = assets[0];
        const auto& vb = assets[1];
        EXPECT_EQ(ib.kind, "ib");
        ASSERT_EQ(ib.header.size(), 16u);
        EXPECT_EQ(memcmp(ib.header.data(), "IBPC", 4), 0);
        // The header states bytes, not a count, at two bytes an index.
        EXPECT_EQ(word(ib.header, 8), 2 * c.indices) << c.source;
        EXPECT_EQ(word(ib.header, 12), 1u) << "16-bit indices";
        EXPECT_EQ(ib.data.size(), 2u * c.indices);
        EXPECT_EQ(vb.kind, "vb");
        ASSERT_EQ(vb.header.size(), 36u);
        EXPECT_EQ(memcmp(vb.header.data(), "VBPC", 4), 0);
        // A vertex is eight floats: position, normal and texture coordinates, 32 bytes together.
        EXPECT_EQ(word(vb.header, 8), 32 * c.vertices) << c.source;
        EXPECT_EQ(word(vb.header, 12), 1u) << "one stream, no second buffer";
        // The record for the stream follows the table entry at byte 16; its offset, 20, is counted
        // from the start of the header.
        EXPECT_EQ(word(vb.header, 16), 20u) << "the table points at the record";
        EXPECT_EQ(word(vb.header, 20 + 8), 0u);
        EXPECT_EQ(word(vb.header, 20 + 12), 32u) << "stride";
        EXPECT_EQ(vb.data.size(), 32u * c.vertices);
    }
    // The plane faces -z and its first triangle runs top-left, top-right, bottom-left: clockwise.
    const auto plane = build("mesh", "plane 2 4\n");
    // The plane is centred, so width 2 and height 4 give corners at 1 and 2 either side of zero.
    // Offsets 32 and 64 lead to the second and third vertex; within a vertex the normal starts at
    // byte 12 and the coordinates at 24.
    const auto& v = plane[1].data;
    EXPECT_EQ(real(v, 0), -1.0f);
    EXPECT_EQ(real(v, 4), 2.0f);
    EXPECT_EQ(real(v, 20), -1.0f) << "normal z";
    EXPECT_EQ(real(v, 32 + 0), 1.0f);
    EXPECT_EQ(real(v, 32 + 24), 1.0f) << "u of the top-right corner";
    EXPECT_EQ(real(v, 64 + 4), -2.0f);
    EXPECT_EQ(real(v, 64 + 28), 1.0f) << "v of the bottom-left corner";
}

TEST(QeRenderContent, PassesHoldTwoVariantsOfTheirShadersStatesAndSamplers)
{
    Files files;
    // A pass takes shader files as plain bytes, so filler is enough; the two lengths differ to
    // keep the vertex and pixel sizes apart.
    files.files["a.vs.qsh"] = std::vector<uint8_t>(12, 0xAA);
    files.files["a.ps.qsh"] = std::vector<uint8_t>(8, 0xBB);
    const auto pass = build("pass",
                            "name lit\nvertex a.vs.qsh\npixel a.ps.qsh\nrasteriser 3 2 0 1 0.5 -1\n"
                            "blend 0 0 1 5 6 1 2 1 1 0xF 0.25\nsampler s_linear 21 1 2 3 0.5 4 1.5 8\n",
                            &files);
    ASSERT_EQ(pass.size(), 1u);
    const auto& h = pass[0].header;
    // Counts the bytes behind the eight-byte head of one variant, so a variant takes 8 + rest.
    const uint32_t rest = word(h, 4);
    ASSERT_EQ(h.size(), 2 * (8 + size_t(rest))) << "two equal variants";
    EXPECT_EQ(memcmp(h.data(), h.data() + 8 + rest, 8 + rest), 0);
    EXPECT_EQ(memcmp(h.data(), "SHPC", 4), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&h[8])), "lit");
    // The name field takes 32 bytes from byte 8 on, which puts the vertex code's size at 40.
    EXPECT_EQ(word(h, 40), 12u);
    EXPECT_EQ(word(h, 44), 12u) << "the pixel record right behind the vertex code";
    // The vertex code starts at 48 and is 12 bytes long, so the pixel record begins at 60.
    const size_t pixel = 48 + 12;
    EXPECT_EQ(word(h, pixel), 8u);
    EXPECT_EQ(word(h, pixel + 4), 8u);
    // Skips the pixel record's two words and its eight bytes of code. From here on a running
    // position is needed, because optional blocks change in length.
    size_t at = pixel + 8 + 8;
    EXPECT_EQ(word(h, at), 1u) << "rasteriser present";
    EXPECT_EQ(word(h, at + 4), 3u);
    // The six rasteriser values follow the presence word; the fifth and sixth are real numbers.
    EXPECT_EQ(real(h, at + 4 + 16), 0.5f);
    EXPECT_EQ(real(h, at + 4 + 20), -1.0f);
    at += 4 + 24;
    // A missing block is a single zero word, so the position moves on by 4 and not by the block's
    // length.
    EXPECT_EQ(word(h, at), 0u) << "no depth-stencil block";
    at += 4;
    EXPECT_EQ(word(h, at), 1u) << "blend present";
    // Tenth of the eleven blend values, at 9 * 4 = 36 bytes.
    EXPECT_EQ(word(h, at + 4 + 36), 15u) << "the write mask, given in hexadecimal";
    EXPECT_EQ(real(h, at + 4 + 40), 0.25f);
    at += 4 + 44;
    // The sampler count; the record behind it is a 32-byte name and eight values of four bytes.
    ASSERT_EQ(word(h, at), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&h[at + 4])), "s_linear");
    EXPECT_EQ(word(h, at + 4 + 32), 21u);
    EXPECT_EQ(real(h, at + 4 + 32 + 16), 0.5f);
    EXPECT_EQ(word(h, at + 4 + 32 + 28), 8u);
    // The sampler ends exactly at the end of the first variant, which shows that no block has been
    // overlooked.
    EXPECT_EQ(at + 4 + 64, 8 + size_t(rest));

    const auto dummy = build("dummy", "# nothing\n");
    ASSERT_EQ(dummy.size(), 1u);
    // A source with nothing but a comment is valid for this kind and yields the bare tag.
    EXPECT_EQ(dummy[0].header, (std::vector<uint8_t>{'D', 'Y', 'P', 'C'}));
}

TEST(QeRenderContent, MalformedSourcesAreRefusedWithTheirLine)
{
    struct Case {
        const char* kind;
        const char* source;
        // Some rows rest on a count: a 4 x 4 picture has three levels (4, 2, 1), so asking for
        // four is refused. A dome of 255 by 255 has 256 * 256 = 65536 vertices, which is as many
        // as 16-bit indices can reach, and the plane after it goes beyond that.
        const char* message; // part of the error
    } cases[] = {
        {"tga", "", "unknown source kind"},
        {"tex", "format bc1\n", "needs a checker"},
        {"tex", "format bc2\nchecker 4 4 1 00000000 00000000\n", "line 1"},
        {"tex", "checker 0 4 1 00000000 00000000\n", "line 1"},
        {"tex", "checker 8193 4 1 00000000 00000000\n", "line 1"},
        {"tex", "checker 8192 8192 1 00000000 00000000\ngradient 4 4 vertical 00000000 00000000\n", "more than"},
        {"tex", "checker 4 4 0 00000000 00000000\n", "line 1"},
        {"tex", "checker 4 4 1 0000000 00000000\n", "colour"},
        {"tex", "checker 4 4 1 0000000g 00000000\n", "colour"},
        {"tex", "checker 4 4 1 00000000\n", "takes 5 values"},
        {"tex", "noise 16 16 4 1 00000000\n", "takes 6 values"},
        {"tex", "noise 16 16 0 1 00000000 ffffffff\n", "line 1"},
        {"tex", "noise 16 12 8 1 00000000 ffffffff\n", "must divide"},
        {"tex", "noise 16 16 4 -1 00000000 ffffffff\n", "line 1"},
        {"tex", "noise 16 16 4 4294967296 00000000 ffffffff\n", "line 1"},
        {"tex", "noise 8192 8192 1 1 00000000 ffffffff\ngradient 4 4 vertical 00000000 00000000\n", "more than"},
        {"tex", "noise 4 4 2 1 00000000 ffffffff\nchecker 4 4 1 00000000 00000000\n", "line 2: a texture has one picture"},
        {"tex", "gradient 4 4 diagonal 00000000 00000000\n", "horizontal or vertical"},
        {"tex", "checker 4 4 1 00000000 00000000\nchecker 4 4 1 00000000 00000000\n", "line 2: a texture has one picture"},
        {"tex", "mips 4\nchecker 4 4 1 00000000 00000000\n", "4 mips asked of a chain of 3"},
        {"tex", "mips -1\nchecker 4 4 1 00000000 00000000\n", "line 1"},
        {"tex", "mips 0x\nchecker 4 4 1 00000000 00000000\n", "line 1"},
        {"tex", "image missing.png\n", "cannot read"},
        {"tex", "image broken.png\n", "broken.png"},
        {"tex", "size 4\n", "unknown directive"},
        {"mesh", "", "needs triangles"},
        {"mesh", "vertex 0 0 0 0 0 1 0 0\ntriangle 0 0 1\n", "past the vertices"},
        {"mesh", "vertex 0 0 0 0 0 1 0\n", "takes 8 values"},
        {"mesh", "vertex 0 0 nan 0 0 1 0 0\n", "not a number"},
        {"mesh", "plane 2 1e9\n", "not a number"},
        {"mesh", "triangle 0 1 65536\n", "line 1"},
        {"mesh", "dome 1 255 255\nplane 1 1\n", "65536"},
        {"mesh", "dome 1 2 1\n", "line 1"},
        {"mesh", "cone 1 2\n", "unknown directive"},
        {"pass", "name p\n", "needs a vertex shader"},
        {"pass", "vertex missing.qsh\n", "cannot read shader"},
        {"pass", "name this_name_is_longer_than_thirty_one\n", "31 characters"},
        {"pass", "vertex a.vs.qsh\nrasteriser 3 3 0 0 0\n", "line 2"},
        {"pass", "vertex a.vs.qsh\nblend 0 0 1 5 6 1 2 1 1 15 x\n", "not a number"},
        {"pass", "vertex a.vs.qsh\nsampler s 1 3 3 3 0 1 0\n", "takes 9 values"},
        {"pass", "vertex a.vs.qsh\nsampler s 1 3 3 3 0 99999999999 0 1\n", "line 2"},
        {"dummy", "DY\n", "holds nothing"},
    };
    Files files;
    // A readable vertex shader lets the pass rows get past that line to the fault that they are
    // about.
    files.files["a.vs.qsh"] = {1, 2, 3};
    // The PNG signature with almost nothing behind it: the file can be read, but decoding it
    // fails.
    files.files["broken.png"] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0};
    for (const Case& c : cases) {
        // Starts with one element, so that the empty list checked below proves that a refusal
        // clears what the caller passed in.
        std::vector<qetool::RenderAsset> assets(1);
        std::string error;
        EXPECT_FALSE(qetool::buildRenderAssets(c.kind, c.source, files.reader(), &assets, &error)) << c.source;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.source << " -> " << error;
        EXPECT_TRUE(assets.empty()) << c.source;
    }
}

// Runs the built program in a scratch folder. Output names are the source's base name, a short
// type tag and "hdr" or "dat".
TEST(QeRenderContent, TheToolWritesHeaderAndDataFiles)
{
    const std::string dir = qetest::scratchDir("qe_assetc");
    const std::string tool = qetest::toolPath("qe_assetc");
    std::string out;
    // Error output is merged into the captured text so that a failing run shows its reason.
    ASSERT_EQ(qetest::runCommand(tool + " " + qetest::sourcePath("data/render/checker.tex") + " " + dir + " 2>&1", &out), 0)
        << out;
    const auto header = qetest::readBytes(dir + "/checker.tx.hdr");
    ASSERT_EQ(header.size(), 28u);
    EXPECT_EQ(qetest::readBytes(dir + "/checker.tx.dat").size(), 2744u) << "64 x 64 BC1, seven levels";
    ASSERT_EQ(qetest::runCommand(tool + " " + qetest::sourcePath("data/render/panel.tex") + " " + dir + " 2>&1", &out), 0)
        << out << ": pictures are read beside the source";
    ASSERT_EQ(qetest::runCommand(tool + " " + qetest::sourcePath("data/render/placeholder.dummy") + " " + dir + " 2>&1", &out), 0)
        << out;
    EXPECT_TRUE(std::filesystem::exists(dir + "/placeholder.dy.hdr"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/placeholder.dy.dat")) << "a placeholder has no data";

    // A source naming a file outside its folder, a bad line and a missing source: status 1, nothing written.
    qetest::writeFile(dir + "/src/escape.tex", std::string("image ../checker.tx.hdr\n"));
    qetest::writeFile(dir + "/src/bad.mesh", std::string("plane 2\n"));
    for (const char* source : {"escape.tex", "bad.mesh", "absent.pass"}) {
        // Emptied so that the message found below belongs to this run.
        out.clear();
        // Status 1 stands for a refused source, whereas the call without arguments further down
        // gives 2.
        EXPECT_EQ(qetest::runCommand(tool + " " + dir + "/src/" + source + " " + dir + "/out 2>&1", &out), 1) << source;
        EXPECT_NE(out.find("qe_assetc: "), std::string::npos) << out;
    }
    // Even the output folder must not appear, so a source has to be accepted before anything is
    // created.
    EXPECT_FALSE(std::filesystem::exists(dir + "/out")) << "nothing written for refused sources";
    EXPECT_EQ(qetest::runCommand(tool + " 2>/dev/null", &out), 2) << "usage";
}

TEST(QeRenderMaterialContent, MaterialTypesListPassesAndTheirShadersNames)
{
    Files files;
    // Unlike a pass, a material type reads the shader containers for the names in them. "g_shared"
    // is in both stages on purpose, and the stages otherwise name different constants and
    // samplers.
    files.files["m.vs.qsh"] = container(0, {{"g_world", 2, 4, 4, 0}, {"g_shared", 1, 1, 4, 0}, {"g_obj", 4, 0, 0, 0}}, {"s_height"});
    files.files["m.ps.qsh"] = container(1, {{"g_shared", 1, 1, 4, 0}, {"g_rows", 2, 4, 3, 2}}, {"s_diffuse"});
    std::vector<qetool::RenderAsset> out;
    std::string error;
    ASSERT_TRUE(build("mattype",
                      "element 0 1 0 9 0 1\npass main default\nflags 1 1\nvertex m.vs.qsh\npixel m.ps.qsh\n"
                      "sampler s_diffuse 7 1 1 1 0 1 0 1\npass depth default\nvertex m.vs.qsh\n",
                      files, &out, &error))
        << error;
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, "ty");
    const std::vector<uint8_t>& h = out[0].header;
    const uint32_t rest = word(h, 4);
    // The second section repeats the first, as in a pass, so the offsets below are checked in the
    // first one.
    ASSERT_EQ(h.size(), 2 * (8 + size_t(rest))) << "two equal sections";
    EXPECT_EQ(memcmp(h.data(), "TYPC", 4), 0);
    EXPECT_EQ(word(h, 8), 1u) << "one vertex element";
    EXPECT_EQ(word(h, 12 + 4), 1u) << "its semantic";
    // One element of six words lies behind the count: 12 + 24 = 36.
    size_t at = 12 + 24;
    ASSERT_EQ(word(h, at), 2u) << "two passes";
    at += 4;
    // A pass record opens with its own size. Two names of 32 bytes follow, at 4 and 36, then the
    // flags from 68.
    EXPECT_EQ(text(h, at + 4), "main");
    EXPECT_EQ(text(h, at + 36), "default");
    EXPECT_EQ(word(h, at + 68), 1u);
    // The stored size is that of the whole container file.
    EXPECT_EQ(word(h, at + 76), files.files["m.vs.qsh"].size());
    // The record's size word leads to the next pass, since the shaders make the records differ in
    // length.
    at += word(h, at);
    EXPECT_EQ(text(h, at + 4), "depth");
    at += word(h, at);
    // The name lists start right behind the last pass record.
    ASSERT_EQ(word(h, at), 4u) << "vertex_c, pixel_c, vertex_s and pixel_s";
}

TEST(QeRenderMaterialContent, MaterialsWriteTheirEntriesAndIds)
{
    Files files;
    std::vector<qetool::RenderAsset> out;
    std::string error;
    ASSERT_TRUE(build("material", "type render/a.ty\nvector g_tint 1 0.5 0 1\ntexture s_diffuse t.tx 1 3 3 4 0.25\n"
                                  "texture s_detail tt.tx\n",
                      files, &out, &error))
        << error;
    ASSERT_EQ(out.size(), 1u);
    const std::vector<uint8_t>& h = out[0].header;
    // A 16-byte head and three entries of 48 bytes, which therefore start at 16, 64 and 112.
    ASSERT_EQ(h.size(), 16u + 3 * 48);
    EXPECT_EQ(memcmp(h.data(), "MTPC", 4), 0);
    EXPECT_EQ(word(h, 4), 3u);
    // A 64-bit id is split over two words, low half first; the high half is 0x10 for each name
    // that fakeId is given here.
    EXPECT_EQ(word(h, 8), uint32_t(fakeId("render/a.ty")));
    EXPECT_EQ(word(h, 12), 0x10u);
    // The first byte of an entry tells its kind, 1 for a vector and 2 for a texture. The name
    // starts at the very next byte, so it is not aligned.
    EXPECT_EQ(h[16], 1);
    EXPECT_EQ(text(h, 17), "g_tint");
    EXPECT_EQ(h[64], 2);
    EXPECT_EQ(word(h, 64 + 32), uint32_t(fakeId("t.tx")));
    // The sampler values are single bytes from 40 on, which is why a source value of 256 is
    // refused in the table below.
    EXPECT_EQ(h[64 + 40], 1) << "filter";
    EXPECT_EQ(h[64 + 43], 4) << "anisotropy";
    EXPECT_EQ(h[112 + 40], 0) << "no sampler values: the pass's sampler";
}

TEST(QeRenderMaterialContent, MalformedMaterialSourcesAreRefused)
{
    struct Case {
        const char* kind;
        const char* source;
        const char* message;
    } cases[] = {
        {"mattype", "", "needs a pass"},
        {"mattype", "vertex a.vs.qsh\n", "before the first"},
        {"mattype", "pass main\n", "takes 2 values"},
        {"mattype", "pass main default\n", "needs a vertex shader"},
        {"mattype", "pass main default\nvertex bad.qsh\n", "not a shader container"},
        {"mattype", "pass main default\nflags 2 0\n", "line 2"},
        {"mattype", "element 0 1 0 9 0\n", "takes 6 values"},
        {"mattype", "pass main default\ncolour 1\n", "unknown directive"},
        {"material", "vector g_a 1 1 1 1\n", "needs a \"type\""},
        {"material", "type a.ty\nvector g_a 1 1 1\n", "takes 5 values"},
        {"material", "type a.ty\ntexture s t.tx 1 3 3\n", "optionally five"},
        {"material", "type a.ty\ntexture s t.tx 256 3 3 1 0\n", "line 2"},
        {"material", "type a.ty\nvector this_name_is_longer_than_thirty_one 1 1 1 1\n", "1 to 30"},
        {"material", "type a.ty\nshininess 4\n", "unknown directive"},
    };
    // One pass more than allowed. None has a shader, yet the expected message is the one about the
    // limit, so the count is checked before a missing shader is reported.
    std::string thirteen;
    for (int i = 0; i < 13; ++i)
        thirteen += "pass p default\n";
    Files files;
    // Readable but too short to be a container, which separates "not a shader container" from a
    // file that cannot be read.
    files.files["bad.qsh"] = {1, 2, 3};
    for (const Case& c : cases) {
        // The element already in the list must be gone after a refusal.
        std::vector<qetool::RenderAsset> out(1);
        std::string error;
        EXPECT_FALSE(build(c.kind, c.source, files, &out, &error)) << c.source;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.source << " -> " << error;
        EXPECT_TRUE(out.empty()) << c.source;
    }
    std::vector<qetool::RenderAsset> out;
    std::string error;
    EXPECT_FALSE(build("mattype", thirteen, files, &out, &error));
    EXPECT_NE(error.find("at most 12"), std::string::npos) << error;
}

TEST(QeRenderModelContent, MeshGroupsModelsAndModelLods)
{
    // Stays empty for the three builds below: buffers, materials and mesh groups are stored as
    // ids, and the files behind them are not opened.
    Files files;
    std::vector<qetool::RenderAsset> out;
    std::string error;
    ASSERT_TRUE(build("meshgroup", "indices a.ib\nvertices a.vb\nsphere 1 2 3 4\nmesh red.mt 6 12 1\n", files, &out, &error))
        << error;
    ASSERT_EQ(out.size(), 1u);
    const std::vector<uint8_t>& g = out[0].header;
    EXPECT_EQ(out[0].kind, "mh");
    ASSERT_EQ(g.size(), 48u + 24u) << "48 + 24 x M";
    EXPECT_EQ(memcmp(g.data(), "MHPC", 4), 0);
    // The names given to fakeId have four characters here, so the low word is 4.
    EXPECT_EQ(word(g, 8), uint32_t(fakeId("a.ib")));
    EXPECT_EQ(word(g, 16), uint32_t(fakeId("a.vb")));
    EXPECT_EQ(word(g, 24), 1u);
    float radius;
    // The sphere's four numbers end the 48-byte head; the radius is the last of them.
    memcpy(&radius, g.data() + 44, 4);
    EXPECT_EQ(radius, 4.0f);
    EXPECT_EQ(word(g, 48), uint32_t(fakeId("red.mt")));
    // Mesh records start at 48 with the material's id, and the numbers from the source follow from
    // byte 56 in their order.
    EXPECT_EQ(word(g, 56), 6u);
    EXPECT_EQ(word(g, 60), 12u);
    EXPECT_EQ(word(g, 64), 1u) << "the vertex range";

    ASSERT_TRUE(build("model", "node body -1 0 1 0\nnode wheel 0 1 0 2\nskin 1\nlod 10\nlod 40\ngroup 0 0 b.mh\n"
                               "group 1 0 w.mh\ngroup 0 1 b.mh\n",
                      files, &out, &error))
        << error;
    const std::vector<uint8_t>& m = out[0].header;
    EXPECT_EQ(out[0].kind, "md");
    EXPECT_EQ(memcmp(m.data(), "MDPC", 4), 0);
    // Three counts: two nodes, one skin entry, two levels of detail. The words from byte 16 on are
    // offsets of the tables.
    EXPECT_EQ(word(m, 4), 2u);
    EXPECT_EQ(word(m, 8), 1u);
    EXPECT_EQ(word(m, 12), 2u);
    // Node names are 32 bytes apart, so this is the second.
    EXPECT_EQ(text(m, word(m, 16) + 32), "wheel");
    // A parent of -1 in the source becomes all bits set. The wheel, one word further on, has
    // parent 0; parents have to come before their children.
    EXPECT_EQ(word(m, word(m, 20)), 0xFFFFFFFFu) << "the root's parent";
    EXPECT_EQ(word(m, word(m, 20) + 4), 0u);
    float z;
    // Each bind matrix takes 64 bytes. Adding 64 leads to the wheel's, and byte 56 in it is the z
    // of the translation.
    memcpy(&z, m.data() + word(m, 24) + 64 + 56, 4);
    EXPECT_EQ(z, 2.0f) << "the wheel's bind translation";
    EXPECT_EQ(word(m, word(m, 28)), 1u);
    const uint32_t grid = word(m, 40);
    // The grid ends the header: two by two cells of one 64-bit id each, 32 bytes.
    ASSERT_EQ(m.size(), grid + 2u * 2u * 8u);
    EXPECT_EQ(word(m, grid), uint32_t(fakeId("b.mh")));
    // The cell for "group a b" is a * 2 + b, so "group 0 1" lands in cell 1 at byte 8 and "group 1
    // 0" in cell 2 at byte 16. Cell 3 was not named and stays 0.
    EXPECT_EQ(word(m, grid + 8), uint32_t(fakeId("b.mh")));
    EXPECT_EQ(word(m, grid + 16), uint32_t(fakeId("w.mh")));
    EXPECT_EQ(word(m, grid + 24), 0u) << "no group: none";

    // This kind takes no directives, so the empty source is the valid one; the table below refuses
    // a line in it.
    ASSERT_TRUE(build("modellod", "", files, &out, &error)) << error;
    EXPECT_EQ(out[0].kind, "ml");
    EXPECT_EQ(memcmp(out[0].header.data(), "MLPC", 4), 0);
}

TEST(QeRenderModelContent, MalformedModelSourcesAreRefused)
{
    struct Case {
        const char* kind;
        const char* source;
        const char* message;
    } cases[] = {
        {"meshgroup", "vertices a.vb\n", "needs \"indices\""},
        {"meshgroup", "indices a.ib\nvertices a.vb\nmesh m.mt 0 0 0\n", "line 3"},
        {"meshgroup", "indices a.ib\nvertices a.vb\nmesh m.mt 0 1 256\n", "line 3"},
        {"meshgroup", "indices a.ib\nvertices a.vb\nsphere 1 2 3\n", "takes 4 values"},
        {"meshgroup", "indices a.ib\ncolour 1\n", "unknown directive"},
        {"model", "lod 10\n", "needs a \"node\""},
        {"model", "node a -1 0 0 0\n", "needs a \"node\" and a \"lod\""},
        {"model", "node a 0 0 0 0\nlod 1\n", "before its children"},
        {"model", "node a -1 0 0\n", "takes 5 values"},
        {"model", "node this_node_name_is_longer_than_31 -1 0 0 0\nlod 1\n", "1 to 31"},
        {"model", "node a -1 0 0 0\nlod 1\nskin 1\n", "does not exist"},
        {"model", "node a -1 0 0 0\nlod 1\ngroup 0 1 g.mh\n", "does not exist"},
        {"model", "node a -1 0 0 0\nlod nan\n", "not a number"},
        {"modellod", "node a\n", "holds nothing"},
    };
    // No files are needed, because each row is refused over its text alone.
    Files files;
    for (const Case& c : cases) {
        std::vector<qetool::RenderAsset> out(1);
        std::string error;
        EXPECT_FALSE(build(c.kind, c.source, files, &out, &error)) << c.source;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.source << " -> " << error;
        EXPECT_TRUE(out.empty()) << c.source;
    }
}

TEST(QeRenderSetupContent, VariantsAreLaidOutForTheRendererModule)
{
    Files files;
    std::vector<qetool::RenderAsset> assets;
    std::string error;
    // The second variant sets nothing, which shows that a name alone is a complete variant.
    const char* source = "variant win_sm_5_0\nflags 1 2 3 4 5\nshadowmask 1\nspot 0001020304050607\n"
                         "variant win_sm_3_0\n";
    ASSERT_TRUE(qetool::buildRenderAssets("rend", source, files.reader(), &assets, &error)) << error;
    ASSERT_EQ(assets.size(), 1u);
    EXPECT_EQ(assets[0].kind, "rend");
    // This kind puts its content into the data part, and offsets are counted from the start of
    // that part.
    const std::vector<uint8_t>& d = assets[0].data;
    ASSERT_GE(d.size(), 24u);
    EXPECT_EQ(d[20], 2) << "variant count";
    // The words from byte 4 on are the offsets of the variants, so the second variant is found
    // through byte 8.
    const uint32_t v = word(d, 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&d[v])), "win_sm_5_0");
    // A variant is a 16-byte name, which is why names stop at 15 characters, and then three
    // offsets to its blocks.
    const uint32_t a = word(d, v + 16), b = word(d, v + 20), c = word(d, v + 24);
    EXPECT_EQ(d[a], 1);
    EXPECT_EQ(d[a + 1], 2);
    // The five flags are spread over two blocks: the first two are read from one, and the fifth is
    // the third byte of the other.
    EXPECT_EQ(d[b + 2], 5);
    EXPECT_EQ(d[c + 2], 1) << "shadow mask";
    EXPECT_EQ(d[c + 3], 1) << "spot entries";
    EXPECT_EQ(d[c + 4], 0) << "cascade entries";
    // This offset has only 16 bits, unlike the ones above, and is put together from its two bytes.
    // It leads to the first spot entry, whose eighth byte is 07.
    const uint32_t first = uint32_t(d[c]) | uint32_t(d[c + 1]) << 8;
    EXPECT_EQ(d[first + 7], 7);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&d[word(d, 8)])), "win_sm_3_0");
}

TEST(QeRenderSetupContent, MalformedSetupSourcesAreRefused)
{
    struct Case {
        const char* source;
        const char* message;
    } cases[] = {
        {"", "at least one variant"},
        {"flags 0 0 0 0 0\n", "before the first variant"},
        {"variant this_is_sixteen_ch\n", "15 characters"},
        {"variant a\nvariant b\nvariant c\nvariant d\nvariant e\n", "line 5: at most 4 variants"},
        {"variant a\nflags 0 0 0 0\n", "takes 5 values"},
        {"variant a\nflags 0 0 0 0 256\n", "line 2"},
        {"variant a\nshadowmask 2\n", "line 2"},
        {"variant a\nspot 00010203\n", "8 bytes"},
        {"variant a\ncascade 0001020304050607\n", "28 bytes"},
        {"variant a\nspot 000102030405060g\n", "8 bytes"},
        {"variant a\nlight 1\n", "unknown key"},
    };
    Files files;
    std::string nine = "variant a\n";
    for (int i = 0; i < 9; ++i)
        nine += "spot 0001020304050607\n";
    for (const Case& c : cases) {
        std::vector<qetool::RenderAsset> assets;
        std::string error;
        EXPECT_FALSE(qetool::buildRenderAssets("rend", c.source, files.reader(), &assets, &error)) << c.source;
        // The expected text is searched for anywhere in the message, so rows may name a line, a
        // rule or both.
        EXPECT_NE(error.find(c.message), std::string::npos) << c.source << " -> " << error;
    }
    std::vector<qetool::RenderAsset> assets;
    std::string error;
    EXPECT_FALSE(qetool::buildRenderAssets("rend", nine, files.reader(), &assets, &error));
    EXPECT_NE(error.find("line 10: at most 8 spot entries"), std::string::npos) << error;
}
