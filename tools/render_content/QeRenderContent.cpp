// Source lines are outside input: every number is checked whole and against its range, and the
// sizes that multiply (texels, vertices, indices) are bounded before anything is allocated.
#include "QeRenderContent.h"

#include "QeBlockCompress.h"
#include "QeParticlePackContent.h"
#include "QePostProcessContent.h"
#include "QeRenderContentText.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace qetool {

namespace {

using content::Bytes;
using content::Line;
using content::Reader;

// A side limit alone would let 8192 x 8192 through, which is four times kMaxTexels, so the noise,
// checker and gradient lines are tested against both.
constexpr uint32_t kMaxSide = 8192;
// 16777216 texels, or 64 MiB as four bytes each: 4096 x 4096 just fits.
constexpr uint32_t kMaxTexels = 16u << 20;
constexpr uint32_t kMaxVertices = 65536; // 16-bit indices
// 3145728 indices make 1048576 triangles. buildMeshGroup takes its limits for the first index and
// the primitive count from the same number.
constexpr uint32_t kMaxIndices = 3u << 20;
// The eight floats of a Vertex. buildMesh writes this as the stride but writes the vertices float
// by float, so the two must change together.
constexpr uint32_t kVertexBytes = 32;

// ---- textures

struct Image {
    // Rows are packed without padding, four bytes a texel in the order red, green, blue, alpha, so
    // rgba holds width * height * 4 bytes. The loops below index it on that assumption.
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

// The next level: each texel the mean of the (up to) 2x2 texels above it.
Image halve(const Image& from)
{
    Image to;
    // An odd side rounds down and a side of one stays one: a level 5 wide becomes 2 wide, its
    // texels reading columns 0-1 and 2-3.
    to.width = from.width > 1 ? from.width / 2 : 1;
    to.height = from.height > 1 ? from.height / 2 : 1;
    to.rgba.resize(size_t(to.width) * to.height * 4);
    for (uint32_t y = 0; y < to.height; ++y)
        for (uint32_t x = 0; x < to.width; ++x)
            for (int c = 0; c < 4; ++c) {
                uint32_t sum = 0;
                for (uint32_t dy = 0; dy < 2; ++dy)
                    for (uint32_t dx = 0; dx < 2; ++dx) {
                        // The clamp acts when a side is already one texel: 2 * 0 + 1 would be
                        // column 1, so column 0 is read twice. There are then still four samples,
                        // and the division by four below holds.
                        const uint32_t sx = std::min(2 * x + dx, from.width - 1);
                        const uint32_t sy = std::min(2 * y + dy, from.height - 1);
                        sum += from.rgba[(size_t(sy) * from.width + sx) * 4 + c];
                    }
                // Adding 2 rounds to the nearest instead of down: samples 0, 0, 1, 1 sum to 2 and
                // give 1. The largest sum, 1020, gives 255, so the result fits a byte.
                to.rgba[(size_t(y) * to.width + x) * 4 + c] = uint8_t((sum + 2) / 4);
            }
    return to;
}

// One level in the texture's format, appended to `out`; blocks past the edge repeat the edge.
void encodeLevel(const Image& level, uint32_t format, std::vector<uint8_t>* out)
{
    // The uncompressed format needs no blocks: the texels are copied one by one with red and blue
    // exchanged.
    if (format == 0x1001) {
        for (size_t i = 0; i < level.rgba.size(); i += 4) {
            const uint8_t bgra[4] = {level.rgba[i + 2], level.rgba[i + 1], level.rgba[i], level.rgba[i + 3]};
            out->insert(out->end(), bgra, bgra + 4);
        }
        return;
    }
    // Rounding up gives the small levels at the end of a chain a whole block too: a 1 x 1 level is
    // one block, and one 6 wide has two across.
    for (uint32_t by = 0; by < (level.height + 3) / 4; ++by)
        for (uint32_t bx = 0; bx < (level.width + 3) / 4; ++bx) {
            uint8_t texels[64];
            for (uint32_t i = 0; i < 16; ++i) {
                // In a level 6 wide the second block covers columns 4 to 7 and reads 4, 5, 5, 5.
                const uint32_t x = std::min(bx * 4 + i % 4, level.width - 1);
                const uint32_t y = std::min(by * 4 + i / 4, level.height - 1);
                memcpy(texels + 4 * i, &level.rgba[(size_t(y) * level.width + x) * 4], 4);
            }
            uint8_t block[16];
            // A BC1 block takes 8 bytes and a BC3 block 16. Whatever is neither 0x1001 nor 0x1009
            // ends in the BC3 branch, so a new format needs a branch of its own here.
            if (format == 0x1009) {
                encodeBc1Block(texels, block);
                out->insert(out->end(), block, block + 8);
            } else {
                encodeBc3Block(texels, block);
                out->insert(out->end(), block, block + 16);
            }
        }
}

// A well-mixed 32-bit hash of a lattice point and a seed (the noise's only source of chance).
uint32_t latticeHash(uint32_t x, uint32_t y, uint32_t seed)
{
    // Unsigned products wrap modulo 2^32, so the same point and seed give the same value on every
    // machine. Changing a constant or a shift changes the noise of every texture built from then
    // on.
    uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    h *= 0x297a2d39u;
    return h ^ (h >> 15);
}

// Value noise that tiles: lattice values every `cell` texels, wrapping at the picture's edges,
// blended smoothly, with a little per-texel grain on top; 0 to 1.
float tilingNoise(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t cell, uint32_t seed)
{
    // The cell must divide both sides, which buildTexture checks before it calls this. That makes
    // columns and rows at least one, so the modulo below has a divisor, and lets the last lattice
    // cell end exactly at the edge where the first begins.
    const uint32_t columns = width / cell, rows = height / cell;
    const uint32_t gx = x / cell, gy = y / cell;
    // The shift keeps 24 bits, which a float holds exactly, and 16777215 is the largest such
    // number, so a value runs from 0 to 1 inclusive. The modulo makes the column past the right
    // edge column 0 again, which is what makes the picture tile.
    auto value = [&](uint32_t i, uint32_t j) { return float(latticeHash(i % columns, j % rows, seed) >> 8) / 16777215.0f; };
    // The curve has no slope at 0 or at 1, so neighbouring cells meet without a visible crease. A
    // quarter of the way across, 0.25 becomes 0.15625.
    auto ease = [](float t) { return t * t * (3.0f - 2.0f * t); };
    // With cells of 4 texels, x = 6 lies in lattice column 1, halfway across: 6 % 4 = 2, 2 / 4 =
    // 0.5, and the easing leaves 0.5 as it is.
    const float fx = ease(float(x % cell) / float(cell)), fy = ease(float(y % cell) / float(cell));
    const float top = value(gx, gy) + (value(gx + 1, gy) - value(gx, gy)) * fx;
    const float bottom = value(gx, gy + 1) + (value(gx + 1, gy + 1) - value(gx, gy + 1)) * fx;
    // The next seed keeps the grain from repeating the lattice values; for the largest seed the
    // sum wraps to 0, which is as good as any other.
    const float grain = float(latticeHash(x, y, seed + 1) >> 8) / 16777215.0f;
    // The weights add up to one, so the result keeps the range of its parts.
    return 0.7f * (top + (bottom - top) * fy) + 0.3f * grain;
}

// The directives may come in any order, and a repeated format or mips line replaces the earlier
// one, but a second picture is refused. The mip count is settled after the loop, because the
// chain's length depends on a picture that may follow the mips line.
bool buildTexture(Reader& r, const std::vector<Line>& lines, const RenderFileReader& read, RenderAsset* out)
{
    uint32_t format = 0x1001;
    bool fullChain = false;
    uint32_t mips = 1;
    Image image;
    const Line* picture = nullptr;
    for (const Line& line : lines) {
        const std::string& what = line.words[0];
        if (what == "format") {
            if (!r.count(line, 2))
                return false;
            const std::string& f = line.words[1];
            if (f == "bgra")
                format = 0x1001;
            else if (f == "bc1")
                format = 0x1009;
            else if (f == "bc3")
                format = 0x100B;
            else
                return r.fail(line, "format is bgra, bc1 or bc3");
        } else if (what == "mips") {
            if (!r.count(line, 2))
                return false;
            // A number clears an earlier "full", so the last mips line counts. 14 is the length of
            // the full chain for the longest side allowed, 8192 = 2^13.
            fullChain = line.words[1] == "full";
            if (!fullChain && !r.integer(line, 1, 1, 14, &mips))
                return false;
        } else if (what == "noise") {
            if (picture != nullptr)
                return r.fail(line, "a texture has one picture");
            picture = &line;
            // The line reads noise, width, height, cell, seed and two colours. The noise value
            // blends from the first colour at 0 to the second at 1.
            uint8_t a[4], b[4];
            uint32_t cell = 0, seed = 0;
            if (!r.count(line, 7) || !r.integer(line, 1, 1, kMaxSide, &image.width) ||
                !r.integer(line, 2, 1, kMaxSide, &image.height) || !r.integer(line, 3, 1, kMaxSide, &cell) ||
                !r.integer(line, 4, 0, 0xFFFFFFFFu, &seed) || !r.colour(line, 5, a) || !r.colour(line, 6, b))
                return false;
            // Tested before the resize below, so an oversized picture fails with a message instead
            // of a large allocation.
            if (uint64_t(image.width) * image.height > kMaxTexels)
                return r.fail(line, "more than " + std::to_string(kMaxTexels) + " texels");
            // tilingNoise depends on this. It also refuses a cell larger than a side, since 64 %
            // 128 is 64 and not 0.
            if (image.width % cell != 0 || image.height % cell != 0)
                return r.fail(line, "the noise's cell must divide the width and the height");
            image.rgba.resize(size_t(image.width) * image.height * 4);
            for (uint32_t y = 0; y < image.height; ++y)
                for (uint32_t x = 0; x < image.width; ++x) {
                    const float t = tilingNoise(x, y, image.width, image.height, cell, seed);
                    uint8_t* texel = &image.rgba[(size_t(y) * image.width + x) * 4];
                    // t lies between 0 and 1, so each channel stays between those of the two
                    // colours and fits a byte after rounding. Alpha is blended like the colours.
                    for (int c = 0; c < 4; ++c)
                        texel[c] = uint8_t(std::lround(float(a[c]) + (float(b[c]) - float(a[c])) * t));
                }
        } else if (what == "checker" || what == "gradient" || what == "image") {
            if (picture != nullptr)
                return r.fail(line, "a texture has one picture");
            picture = &line;
            if (what == "image") {
                if (!r.count(line, 2))
                    return false;
                std::vector<uint8_t> file;
                std::string why;
                // A caller may pass no reader at all; that is reported like a file that cannot be
                // read.
                if (!read || !read(line.words[1], &file))
                    return r.fail(line, "cannot read " + line.words[1]);
                if (!decodePng(file, &image.width, &image.height, &image.rgba, &why))
                    return r.fail(line, line.words[1] + ": " + why);
                // The picture is complete: the decoder has set its size and texels. The rest of
                // this branch reads the words of the drawn pictures, which an image line does not
                // have.
                continue;
            }
            // Both lines read width, height, one word of their own and two colours. The third
            // argument is the checker's cell size or the gradient's direction, so it is checked
            // apart from the others.
            uint8_t a[4], b[4];
            uint32_t cell = 0;
            if (!r.count(line, 6) || !r.integer(line, 1, 1, kMaxSide, &image.width) ||
                !r.integer(line, 2, 1, kMaxSide, &image.height) || !r.colour(line, 4, a) || !r.colour(line, 5, b))
                return false;
            if (uint64_t(image.width) * image.height > kMaxTexels)
                return r.fail(line, "more than " + std::to_string(kMaxTexels) + " texels");
            const bool vertical = line.words[3] == "vertical";
            if (what == "checker" && !r.integer(line, 3, 1, kMaxSide, &cell))
                return false;
            if (what == "gradient" && !vertical && line.words[3] != "horizontal")
                return r.fail(line, "a gradient runs horizontal or vertical");
            image.rgba.resize(size_t(image.width) * image.height * 4);
            for (uint32_t y = 0; y < image.height; ++y)
                for (uint32_t x = 0; x < image.width; ++x) {
                    uint8_t* t = &image.rgba[(size_t(y) * image.width + x) * 4];
                    if (what == "checker") {
                        // The parity of the square's column plus its row picks the colour. With
                        // cells of 4, texel (5, 1) is in square (1, 0), whose sum is odd, so it
                        // takes the second colour.
                        memcpy(t, ((x / cell + y / cell) & 1) == 0 ? a : b, 4);
                        continue;
                    }
                    // Counting steps rather than texels makes the first texel exactly the first
                    // colour and the last exactly the second. An axis one texel long has no steps;
                    // it takes the first colour, which also avoids dividing by zero.
                    const uint32_t span = vertical ? image.height - 1 : image.width - 1;
                    const uint32_t at = vertical ? y : x;
                    // Half the span is added to round to the nearest. From 0 to 255 over 5 texels
                    // the span is 4, and texel 1 gets (255 + 2) / 4 = 64.
                    for (int c = 0; c < 4; ++c)
                        t[c] = span == 0 ? a[c] : uint8_t((a[c] * (span - at) + b[c] * at + span / 2) / span);
                }
        } else {
            return r.fail(line, "unknown directive \"" + what + "\" in a texture");
        }
    }
    if (picture == nullptr) {
        return r.failSource("a texture needs a checker, gradient, noise or image");
    }
    // Counts the levels down to 1 x 1 from the longer side: for 256 x 64, 256 >> 8 is still 1 and
    // 256 >> 9 is 0, so the chain has 9.
    uint32_t chain = 1;
    while ((std::max(image.width, image.height) >> chain) != 0)
        ++chain;
    if (fullChain)
        mips = chain;
    // "full" cannot fail here, having just been set to the chain. A number can, and the message
    // points at the picture's line, since the size is what makes the number too large.
    if (mips > chain)
        return r.fail(*picture, std::to_string(mips) + " mips asked of a chain of " + std::to_string(chain));

    out->kind = "tx";
    // The header gives the size of the top level and the number of levels, but no offsets. The
    // levels lie in the data from largest to smallest without gaps, so where each starts follows
    // from format and size.
    Bytes(out->header).code("TXPC").u32(2).u32(format).u32(image.width).u32(image.height).u32(1).u32(mips);
    Image level = image;
    for (uint32_t m = 0; m < mips; ++m) {
        // Each level is made from the unencoded one before it, so losses from block compression do
        // not add up along the chain.
        if (m > 0)
            level = halve(level);
        encodeLevel(level, format, &out->data);
    }
    return true;
}

// ---- meshes

struct Vertex {
    float v[8]; // position, normal, uv
};

// Indices are kept in 32 bits here and narrowed to 16 when written. buildMesh first makes sure
// that each one names a vertex and that there are at most 65536 of those.
struct Mesh {
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;
};

// Serves as point, direction and half extent alike in addFace.
struct Axis {
    float x, y, z;
};

// One face seen from outside: centre c, half extents along right r and up u, outward normal n.
void addFace(Mesh& mesh, Axis c, Axis r, Axis u, Axis n)
{
    // The face's own indices run from 0 to 3; adding the number of vertices already there lets
    // many faces share one mesh.
    const uint32_t base = uint32_t(mesh.vertices.size());
    // Each row is the sign along r, the sign along u, then the texture coordinates. The second
    // coordinate grows downwards: the top left corner is (0, 0) and the bottom right (1, 1).
    const float corners[4][4] = {{-1, 1, 0, 0}, {1, 1, 1, 0}, {-1, -1, 0, 1}, {1, -1, 1, 1}}; // TL TR BL BR
    for (const auto& k : corners)
        mesh.vertices.push_back({{c.x + k[0] * r.x + k[1] * u.x, c.y + k[0] * r.y + k[1] * u.y,
                                  c.z + k[0] * r.z + k[1] * u.z, n.x, n.y, n.z, k[2], k[3]}});
    // Both triangles run clockwise as seen from outside: top left, top right, bottom left, then
    // top right, bottom right, bottom left. The dome below uses the same order.
    const uint32_t tris[6] = {0, 1, 2, 1, 3, 2};
    for (uint32_t t : tris)
        mesh.indices.push_back(base + t);
}

// The lines add up to one mesh, which leaves as two assets, the index buffer first and the vertex
// buffer second. Triangle lines count vertices from the start of the whole mesh, so after a plane
// the indices 0 to 3 are the plane's corners.
bool buildMesh(Reader& r, const std::vector<Line>& lines, std::vector<RenderAsset>* out)
{
    Mesh mesh;
    for (const Line& line : lines) {
        const std::string& what = line.words[0];
        const uint32_t before = uint32_t(mesh.vertices.size());
        if (what == "plane") {
            float w, h;
            if (!r.count(line, 3) || !r.real(line, 1, &w) || !r.real(line, 2, &h))
                return false;
            // The given sizes are full widths and addFace takes halves: a plane 2 by 2 runs from
            // -1 to 1 on x and y. It faces towards negative z.
            addFace(mesh, {0, 0, 0}, {w / 2, 0, 0}, {0, h / 2, 0}, {0, 0, -1});
        } else if (what == "box") {
            float x, y, z;
            if (!r.count(line, 4) || !r.real(line, 1, &x) || !r.real(line, 2, &y) || !r.real(line, 3, &z))
                return false;
            x /= 2;
            y /= 2;
            z /= 2;
            // Each side gets four vertices of its own, 24 in all, because corners shared between
            // sides would need three different normals. For each face the normal is u cross r; a
            // face that broke this would be wound the other way round.
            addFace(mesh, {0, 0, -z}, {x, 0, 0}, {0, y, 0}, {0, 0, -1});
            addFace(mesh, {0, 0, z}, {-x, 0, 0}, {0, y, 0}, {0, 0, 1});
            addFace(mesh, {x, 0, 0}, {0, 0, z}, {0, y, 0}, {1, 0, 0});
            addFace(mesh, {-x, 0, 0}, {0, 0, -z}, {0, y, 0}, {-1, 0, 0});
            addFace(mesh, {0, y, 0}, {x, 0, 0}, {0, 0, z}, {0, 1, 0});
            addFace(mesh, {0, -y, 0}, {x, 0, 0}, {0, 0, -z}, {0, -1, 0});
        } else if (what == "dome") {
            float radius;
            uint32_t segments, rings;
            if (!r.count(line, 4) || !r.real(line, 1, &radius) || !r.integer(line, 2, 3, 255, &segments) ||
                !r.integer(line, 3, 1, 255, &rings))
                return false;
            // Checked before the vertices are made. In an empty mesh 255 segments and 255 rings
            // give 256 * 256 = 65536 vertices, exactly the limit.
            if (before + (segments + 1) * (rings + 1) > kMaxVertices)
                return r.fail(line, "more than 65536 vertices");
            const double pi = 3.14159265358979323846;
            // Rings from the pole down to the rim; seen from outside, the next segment is to the right.
            for (uint32_t j = 0; j <= rings; ++j)
                for (uint32_t i = 0; i <= segments; ++i) {
                    // The angle phi goes from 0 at the pole to a quarter turn at the rim, theta
                    // once around. The last vertex of a ring lies where the first does but has
                    // texture coordinate 1 instead of 0; without it the last segment would run the
                    // whole texture backwards.
                    const double phi = pi / 2 * j / rings, theta = 2 * pi * i / segments;
                    // The unit direction from the centre is the normal, and scaled by the radius
                    // it is the position.
                    const float nx = float(std::sin(phi) * std::cos(theta)), ny = float(std::cos(phi)),
                                nz = float(std::sin(phi) * std::sin(theta));
                    mesh.vertices.push_back({{radius * nx, radius * ny, radius * nz, nx, ny, nz,
                                              float(i) / float(segments), float(j) / float(rings)}});
                }
            for (uint32_t j = 0; j < rings; ++j)
                for (uint32_t i = 0; i < segments; ++i) {
                    // a and b are neighbours on one ring, c and d the vertices below them on the
                    // next. With 4 segments in an empty mesh, j = 0 and i = 1 give a = 1, b = 2, c
                    // = 6, d = 7. On the ring at the pole a and b lie in the same place, so the
                    // first triangle there has no area.
                    const uint32_t a = before + j * (segments + 1) + i, b = a + 1, c = a + segments + 1, d = c + 1;
                    const uint32_t tris[6] = {a, b, c, b, d, c};
                    mesh.indices.insert(mesh.indices.end(), tris, tris + 6);
                }
        } else if (what == "vertex") {
            Vertex v;
            if (!r.count(line, 9))
                return false;
            // Word 0 is the directive, so value k is word k + 1. The order given in the source is
            // the order written to the vertex buffer.
            for (size_t k = 0; k < 8; ++k)
                if (!r.real(line, k + 1, &v.v[k]))
                    return false;
            mesh.vertices.push_back(v);
        } else if (what == "triangle") {
            uint32_t t[3];
            if (!r.count(line, 4))
                return false;
            // This is just the range of a 16-bit index. Whether the vertex exists is tested after
            // the loop, so a triangle may come before the vertices it names.
            for (size_t k = 0; k < 3; ++k)
                if (!r.integer(line, k + 1, 0, kMaxVertices - 1, &t[k]))
                    return false;
            mesh.indices.insert(mesh.indices.end(), t, t + 3);
        } else {
            return r.fail(line, "unknown directive \"" + what + "\" in a mesh");
        }
        // Testing after each line keeps growth bounded: the largest single addition of indices, a
        // dome of 255 by 255, is 390150.
        if (mesh.vertices.size() > kMaxVertices || mesh.indices.size() > kMaxIndices)
            return r.fail(line, "more than 65536 vertices or " + std::to_string(kMaxIndices) + " indices");
    }
    if (mesh.indices.empty())
        return r.failSource("a mesh needs triangles");
    // With at most 65536 vertices, an index that passes is at most 65535, so the 16-bit write
    // below loses nothing.
    for (uint32_t index : mesh.indices)
        if (index >= mesh.vertices.size())
            return r.failSource("triangle index " + std::to_string(index) + " past the vertices");

    RenderAsset ib{"ib", {}, {}};
    Bytes data{ib.data};
    for (uint32_t index : mesh.indices)
        data.u16(index);
    // The data is complete at this point, which the size in the header relies on.
    Bytes(ib.header).code("IBPC").u32(0).u32(uint32_t(ib.data.size())).u32(1);

    RenderAsset vb{"vb", {}, {}};
    Bytes vertices{vb.data};
    for (const Vertex& v : mesh.vertices)
        for (float f : v.v)
            vertices.f32(f);
    // One stream: the table at 16 points at its record at 20 {vertex count, 0, offset 0, stride}.
    Bytes(vb.header)
        .code("VBPC")
        .u32(0)
        .u32(uint32_t(vb.data.size()))
        .u16(1)
        .u16(0)
        .u32(20)
        .u32(uint32_t(mesh.vertices.size()))
        .u32(0)
        .u32(0)
        .u32(kVertexBytes);
    out->push_back(ib);
    out->push_back(vb);
    return true;
}

// ---- shader passes

struct Sampler {
    // Eight words as the file stores them. Words 4 and 6 carry the bits of floats, the others
    // plain integers.
    std::string name;
    uint32_t words[8];
};

// What a pass description gives: shaders, the three state blocks and the samplers.
struct PassSource {
    // An empty vector means that no such shader was given. The arrays below are indexed in the
    // order of kStateBlocks, and their 15 words are the size of its longest block.
    std::vector<uint8_t> vs, ps;
    bool present[3] = {false, false, false};
    uint32_t words[3][15] = {};
    std::vector<Sampler> samplers;
};

// Which words of a state block are floats: the rasteriser's depth biases, the blend factor.
const struct StateBlock {
    // The directive's word, the number of values it takes, and which of them are floats: 0x30
    // marks words 4 and 5 of the rasteriser block, 0x400 word 10, the last of the blend block. No
    // count may exceed the 15 words in PassSource.
    const char* word;
    uint32_t count;
    uint32_t floats; // bit k: word k is a float
} kStateBlocks[3] = {{"rasteriser", 6, 0x30}, {"depthstencil", 15, 0}, {"blend", 11, 0x400}};

// One line of a pass description: 1 read, 0 not a pass directive, -1 malformed (error set).
int readPassLine(Reader& r, const Line& line, const RenderFileReader& read, PassSource* p)
{
    // Shared by buildPass and buildMaterialType. Each handles its own directives first and turns a
    // 0 from here into its own message about an unknown directive, so this function must not set
    // an error for a word it does not know.
    const std::string& what = line.words[0];
    if (what == "vertex" || what == "pixel") {
        if (!r.count(line, 2))
            return -1;
        std::vector<uint8_t>& code = what == "vertex" ? p->vs : p->ps;
        // An empty file is refused because an empty vector stands for a missing shader further on.
        // The comma expressions set the message through fail and then return -1.
        if (!read || !read(line.words[1], &code) || code.empty())
            return r.fail(line, "cannot read shader " + line.words[1]), -1;
        return 1;
    }
    if (what == "sampler") {
        Sampler s;
        if (!r.count(line, 10))
            return -1;
        // Together with a closing zero, 31 characters fill the 32-byte field of writeSamplers.
        if (line.words[1].size() > 31)
            return r.fail(line, "a sampler name has at most 31 characters"), -1;
        s.name = line.words[1];
        for (uint32_t k = 0; k < 8; ++k) {
            if (k == 4 || k == 6) { // mip bias and minimum level are floats
                float f;
                if (!r.real(line, k + 2, &f))
                    return -1;
                // Copies the bits, not the value: 1.0 is kept as 0x3F800000, so the writer can put
                // out all eight words as integers.
                memcpy(&s.words[k], &f, 4);
            } else if (!r.integer(line, k + 2, 0, 0xFFFFFFFFu, &s.words[k])) {
                return -1;
            }
        }
        p->samplers.push_back(s);
        return 1;
    }
    // Looks the word up among the state blocks; running to 3 means that it is none of them.
    size_t b = 0;
    while (b < 3 && what != kStateBlocks[b].word)
        ++b;
    if (b == 3)
        return 0;
    if (!r.count(line, kStateBlocks[b].count + 1))
        return -1;
    for (uint32_t k = 0; k < kStateBlocks[b].count; ++k) {
        // The shift binds tighter than the mask, so this tests bit k. For the blend block, 0x400
        // >> 10 leaves 1 at word 10.
        if ((kStateBlocks[b].floats >> k & 1) != 0) {
            float f;
            if (!r.real(line, k + 1, &f))
                return -1;
            memcpy(&p->words[b][k], &f, 4);
        } else if (!r.integer(line, k + 1, 0, 0xFFFFFFFFu, &p->words[b][k])) {
            return -1;
        }
    }
    // Marked after the last value has been read. A second line for the same block replaces the
    // first one's values.
    p->present[b] = true;
    return 1;
}

// Pads with zeros to a fixed width. A longer name would be cut without a word, so names from the
// source are checked before they get here. A name as long as the field gets no closing zero, as
// with "vertex_c" in 8 bytes.
void writeName(std::vector<uint8_t>& out, const std::string& name, size_t width)
{
    std::string padded = name;
    padded.resize(width, '\0');
    out.insert(out.end(), padded.begin(), padded.end());
}

// Both shaders (each as size, area, bytes), then the state blocks each after its present word.
void writeShadersAndStates(std::vector<uint8_t>& out, const PassSource& p)
{
    // Bytes appends to the vector it was given, so its writes and the direct inserts can alternate
    // and stay in order.
    Bytes b{out};
    // Size and area are the same number, so no padding follows the code. A missing pixel shader
    // becomes two zeros and no bytes.
    b.u32(uint32_t(p.vs.size())).u32(uint32_t(p.vs.size()));
    out.insert(out.end(), p.vs.begin(), p.vs.end());
    b.u32(uint32_t(p.ps.size())).u32(uint32_t(p.ps.size()));
    out.insert(out.end(), p.ps.begin(), p.ps.end());
    for (size_t k = 0; k < 3; ++k) {
        // An absent block is this one zero word with no values after it, so the length of a pass
        // varies and it has to be read from front to back.
        b.u32(p.present[k] ? 1 : 0);
        if (p.present[k])
            for (uint32_t w = 0; w < kStateBlocks[k].count; ++w)
                b.u32(p.words[k][w]);
    }
}

void writeSamplers(std::vector<uint8_t>& out, const PassSource& p)
{
    // After the count each sampler takes 64 bytes: 32 for the name and eight words.
    Bytes b{out};
    b.u32(uint32_t(p.samplers.size()));
    for (const Sampler& s : p.samplers) {
        writeName(out, s.name, 32);
        for (uint32_t w : s.words)
            b.u32(w);
    }
}

bool buildPass(Reader& r, const std::vector<Line>& lines, const RenderFileReader& read, RenderAsset* out)
{
    // The name may be left out, which writes 32 zero bytes. The vertex shader is required, the
    // pixel shader is not.
    std::string name;
    PassSource pass;
    for (const Line& line : lines) {
        const std::string& what = line.words[0];
        if (what == "name") {
            if (!r.count(line, 2))
                return false;
            if (line.words[1].size() > 31)
                return r.fail(line, "a pass name has at most 31 characters");
            name = line.words[1];
            continue;
        }
        const int read1 = readPassLine(r, line, read, &pass);
        if (read1 < 0)
            return false;
        if (read1 == 0)
            return r.fail(line, "unknown directive \"" + what + "\" in a pass");
    }
    // readPassLine refuses empty files, so an empty vector here means that the source had no
    // vertex line.
    if (pass.vs.empty())
        return r.failSource("a pass needs a vertex shader");
    // Both feature-level variants are the same pass.
    std::vector<uint8_t> rest;
    // Collected apart from the header, because the size of this part goes in front of it.
    writeName(rest, name, 32);
    writeShadersAndStates(rest, pass);
    writeSamplers(rest, pass);
    out->kind = "sh";
    for (int variant = 0; variant < 2; ++variant) {
        Bytes(out->header).code("SHPC").u32(uint32_t(rest.size()));
        out->header.insert(out->header.end(), rest.begin(), rest.end());
    }
    return true;
}

// ---- material types and materials

// A constant or sampler a compiled shader names, as the reflection groups list it.
struct ShaderName {
    // elements is the array length, with 1 for something that is not an array. addUnique goes by
    // the name alone.
    std::string name;
    std::string type; // "float4x4", "float4x3", "float4" or "sampler"
    uint32_t elements;
};

// Reads the names of a shader container (QeGfxShaderFormat.h): its constants of scalar, vector
// and row-major matrix class, and its samplers. Every length is checked against the bytes.
bool readShaderNames(const std::vector<uint8_t>& c, std::vector<ShaderName>* constants,
                     std::vector<ShaderName>* samplers)
{
    // The position never passes the end of the bytes, so c.size() - at cannot wrap below zero.
    // Each step keeps this by testing before it moves on.
    size_t at = 0;
    auto word = [&](uint32_t* v) {
        if (c.size() - at < 4)
            return false;
        *v = uint32_t(c[at]) | uint32_t(c[at + 1]) << 8 | uint32_t(c[at + 2]) << 16 | uint32_t(c[at + 3]) << 24;
        at += 4;
        return true;
    };
    auto text = [&](std::string* out) {
        uint32_t n;
        // A text is its length, its characters and one closing byte. Adding that byte in 64 bits
        // matters for a length of 0xFFFFFFFF, which in 32 bits would wrap to 0 and pass the test.
        if (!word(&n) || c.size() - at < uint64_t(n) + 1)
            return false;
        out->assign(reinterpret_cast<const char*>(c.data() + at), n);
        at += n + 1;
        return true;
    };
    uint32_t magic, version, stage, buffers;
    std::string ignored;
    // Values that are not needed are still read, since texts vary in length and the position of
    // the next field is known only by going through the ones before it.
    if (!word(&magic) || magic != 0x48534551u || !word(&version) || !word(&stage) || !text(&ignored) ||
        !text(&ignored) || !word(&buffers))
        return false;
    // The counts come from the file and need no limit of their own: each round consumes bytes, so
    // a count that is too large fails at the end of the data.
    for (uint32_t k = 0; k < buffers; ++k) {
        uint32_t size, reg, variables;
        if (!text(&ignored) || !word(&size) || !word(&reg) || !word(&variables))
            return false;
        for (uint32_t v = 0; v < variables; ++v) {
            ShaderName n;
            uint32_t f[6];
            if (!text(&n.name))
                return false;
            for (uint32_t& w : f)
                if (!word(&w))
                    return false;
            const uint32_t cls = f[2], rows = f[3], columns = f[4];
            // Skipped rather than refused. All of the variable's words have been read by now, so
            // the next one starts in the right place. Names over 31 characters would not fit the
            // 32-byte field.
            if (cls > 2 || n.name.size() > 31)
                continue;
            n.type = cls == 2 && rows == 4 && columns == 4 ? "float4x4" : cls == 2 && rows == 4 && columns == 3 ? "float4x3" : "float4";
            // A stored count of 0 stands for a variable that is not an array, which is listed as
            // one element.
            n.elements = f[5] != 0 ? f[5] : 1;
            constants->push_back(n);
        }
    }
    uint32_t resources;
    if (!word(&resources))
        return false;
    for (uint32_t k = 0; k < resources; ++k) {
        ShaderName n;
        uint32_t type, reg, dimension;
        if (!text(&n.name) || !word(&type) || !word(&reg) || !word(&dimension))
            return false;
        // Resources of other types, and samplers with names too long for the field, are passed
        // over without failing the read.
        if (type == 3 && n.name.size() <= 31)
            samplers->push_back(ShaderName{n.name, "sampler", 1});
    }
    return true;
}

void addUnique(std::vector<ShaderName>& to, const std::vector<ShaderName>& from)
{
    // Each name is compared with the list as it grows, so repeats within one shader are dropped as
    // well. The order is that of first appearance, and for a name used by several passes the type
    // and element count seen first stay.
    for (const ShaderName& n : from) {
        bool seen = false;
        for (const ShaderName& m : to)
            seen = seen || m.name == n.name;
        if (!seen)
            to.push_back(n);
    }
}

bool buildMaterialType(Reader& r, const std::vector<Line>& lines, const RenderFileReader& read, RenderAsset* out)
{
    // A "pass" line opens a pass, and the flags, shaders, states and samplers after it belong to
    // that pass until the next one opens.
    struct TypePass {
        std::string name, stage;
        uint32_t flags[2] = {0, 0};
        PassSource source;
    };
    // A flat list of six words for each vertex element. Elements belong to the whole type, so
    // their lines may stand before, between or after the passes.
    std::vector<uint32_t> elements;
    std::vector<TypePass> passes;
    for (const Line& line : lines) {
        const std::string& what = line.words[0];
        if (what == "element") {
            if (!r.count(line, 7))
                return false;
            for (size_t k = 1; k < 7; ++k) {
                uint32_t v;
                if (!r.integer(line, k, 0, 0xFFFFFFFFu, &v))
                    return false;
                elements.push_back(v);
            }
            // Tested after the six words are added, so the 64th element is the one refused.
            if (elements.size() / 6 > 63)
                return r.fail(line, "at most 63 vertex elements");
            continue;
        }
        if (what == "pass") {
            if (!r.count(line, 3))
                return false;
            if (line.words[1].size() > 31 || line.words[2].size() > 31)
                return r.fail(line, "pass and stage names have at most 31 characters");
            if (passes.size() == 12)
                return r.fail(line, "at most 12 passes");
            passes.push_back(TypePass{line.words[1], line.words[2], {0, 0}, PassSource()});
            continue;
        }
        if (passes.empty())
            return r.fail(line, "\"" + what + "\" before the first \"pass\"");
        if (what == "flags") {
            if (!r.count(line, 3) || !r.integer(line, 1, 0, 1, &passes.back().flags[0]) ||
                !r.integer(line, 2, 0, 1, &passes.back().flags[1]))
                return false;
            continue;
        }
        const int handled = readPassLine(r, line, read, &passes.back().source);
        if (handled < 0)
            return false;
        if (handled == 0)
            return r.fail(line, "unknown directive \"" + what + "\" in a material type");
    }
    if (passes.empty())
        return r.failSource("a material type needs a pass");
    // Reflection groups in the order the engine reads them, each name once per group.
    std::vector<ShaderName> groups[4]; // vertex_c, pixel_c, vertex_s, pixel_s
    for (const TypePass& p : passes) {
        if (p.source.vs.empty())
            return r.failSource("pass " + p.name + " needs a vertex shader");
        for (int stage = 0; stage < 2; ++stage) {
            // Stage 0 is the vertex shader and stage 1 the pixel shader, which may be missing.
            // Constants go to groups 0 and 1 and samplers to groups 2 and 3, so a pixel shader's
            // samplers land in groups[3], written below as "pixel_s".
            const std::vector<uint8_t>& code = stage == 0 ? p.source.vs : p.source.ps;
            if (code.empty())
                continue;
            std::vector<ShaderName> constants, samplers;
            // Here a shader has to be readable, since its names go into the asset. buildPass
            // stores the bytes without looking into them.
            if (!readShaderNames(code, &constants, &samplers))
                return r.failSource("pass " + p.name + ": a shader is not a shader container");
            addUnique(groups[stage], constants);
            addUnique(groups[2 + stage], samplers);
        }
    }
    std::vector<uint8_t> body;
    Bytes b{body};
    b.u32(uint32_t(elements.size() / 6));
    for (uint32_t v : elements)
        b.u32(v);
    b.u32(uint32_t(passes.size()));
    for (const TypePass& p : passes) {
        // Each pass is built apart, because its length depends on its shaders and states and
        // stands before it.
        std::vector<uint8_t> record;
        writeName(record, p.name, 32);
        writeName(record, p.stage, 32);
        Bytes(record).u32(p.flags[0]).u32(p.flags[1]);
        writeShadersAndStates(record, p.source);
        Bytes(record).u32(0).u32(0); // the two blocks nothing reads, absent
        writeSamplers(record, p.source);
        // The length counts its own four bytes: a record of 100 bytes is stored as 104.
        b.u32(uint32_t(record.size() + 4));
        body.insert(body.end(), record.begin(), record.end());
    }
    static const char* const kinds[4] = {"vertex_c", "pixel_c", "vertex_s", "pixel_s"};
    // Empty groups are left out of the file, so they must be left out of this count too. The test
    // here and the skip in the loop below have to agree.
    uint32_t groupCount = 0;
    for (const std::vector<ShaderName>& g : groups)
        groupCount += g.empty() ? 0 : 1;
    b.u32(groupCount);
    for (int g = 0; g < 4; ++g) {
        if (groups[g].empty())
            continue;
        writeName(body, kinds[g], 8);
        b.u32(uint32_t(groups[g].size()));
        for (const ShaderName& n : groups[g]) {
            writeName(body, n.name, 32);
            writeName(body, n.type, 8);
            b.u32(n.elements);
        }
    }
    // Both feature-level sections are the same type.
    out->kind = "ty";
    // The body is written twice, each copy with its own tag and size.
    for (int variant = 0; variant < 2; ++variant) {
        Bytes(out->header).code("TYPC").u32(uint32_t(body.size()));
        out->header.insert(out->header.end(), body.begin(), body.end());
    }
    return true;
}

bool buildMaterial(Reader& r, const std::vector<Line>& lines, const RenderAssetIds& ids, RenderAsset* out)
{
    if (!ids)
        return r.failSource("a material needs asset ids");
    // That a type was given is kept in a flag of its own, so the check at the end does not depend
    // on the value of the id.
    uint64_t type = 0;
    bool haveType = false;
    std::vector<uint8_t> entries;
    uint32_t count = 0;
    for (const Line& line : lines) {
        const std::string& what = line.words[0];
        if (what == "type") {
            if (!r.count(line, 2))
                return false;
            type = ids(line.words[1]);
            haveType = true;
            continue;
        }
        if (what != "vector" && what != "texture")
            return r.fail(line, "unknown directive \"" + what + "\" in a material");
        // The number of words is tested first, since a bare "vector" has no word 1. With 30
        // characters a closing zero still fits the 31-byte field, and the kind byte before it
        // brings the two to 32.
        if (line.words.size() < 2 || line.words[1].size() > 30)
            return r.fail(line, "a parameter name has 1 to 30 characters");
        Bytes b{entries};
        if (what == "vector") {
            float v[4];
            if (!r.count(line, 6))
                return false;
            for (int k = 0; k < 4; ++k)
                if (!r.real(line, size_t(k + 2), &v[k]))
                    return false;
            // Both kinds of entry take 48 bytes. This one is the kind byte, 31 bytes of name and
            // four floats.
            entries.push_back(1);
            writeName(entries, line.words[1], 31);
            for (float f : v)
                b.f32(f);
        } else {
            // texture <name> <asset> [<filter> <address u> <address v> <anisotropy> <mip bias>]
            if (line.words.size() != 3 && line.words.size() != 8)
                return r.fail(line, "\"texture\" takes a name, an asset and optionally five sampler values");
            uint32_t s[4] = {0, 0, 0, 0};
            float bias = 0.0f;
            // With 3 words the loop does not run, and zeros are written for the sampler values.
            for (size_t k = 0; line.words.size() == 8 && k < 4; ++k)
                if (!r.integer(line, 3 + k, 0, 255, &s[k]))
                    return false;
            if (line.words.size() == 8 && !r.real(line, 7, &bias))
                return false;
            const uint64_t id = ids(line.words[2]);
            // One byte of kind, 31 of name, 8 of id with the low half first, four single bytes and
            // a float: 48 again, the same as a vector.
            entries.push_back(2);
            writeName(entries, line.words[1], 31);
            b.u32(uint32_t(id)).u32(uint32_t(id >> 32));
            for (uint32_t v : s)
                entries.push_back(uint8_t(v));
            b.f32(bias);
        }
        ++count;
    }
    if (!haveType)
        return r.failSource("a material needs a \"type\"");
    out->kind = "mt";
    Bytes(out->header).code("MTPC").u32(count).u32(uint32_t(type)).u32(uint32_t(type >> 32));
    out->header.insert(out->header.end(), entries.begin(), entries.end());
    return true;
}

// indices <asset>   vertices <asset>   sphere <x> <y> <z> <r>
// mesh <material asset> <first index> <primitives> <vertex range>
bool buildMeshGroup(Reader& r, const std::vector<Line>& lines, const RenderAssetIds& ids, RenderAsset* out)
{
    if (!ids)
        return r.failSource("a mesh group needs asset ids");
    // Zero stands for not given, so the check after the loop also refuses a line whose asset
    // resolves to 0. Without a sphere line the bounds are a sphere of radius 1 at the origin.
    uint64_t indexId = 0, vertexId = 0;
    float sphere[4] = {0, 0, 0, 1};
    std::vector<uint8_t> meshes;
    uint32_t count = 0;
    for (const Line& line : lines) {
        const std::string& what = line.words[0];
        if (what == "indices" || what == "vertices") {
            if (!r.count(line, 2))
                return false;
            (what == "indices" ? indexId : vertexId) = ids(line.words[1]);
        } else if (what == "sphere") {
            if (!r.count(line, 5))
                return false;
            for (int k = 0; k < 4; ++k)
                if (!r.real(line, size_t(k + 1), &sphere[k]))
                    return false;
        } else if (what == "mesh") {
            uint32_t v[3];
            // The ranges follow from what buildMesh can make: up to 3145728 indices, hence 1048576
            // triangles. A mesh must draw at least one.
            if (!r.count(line, 5) || !r.integer(line, 2, 0, kMaxIndices, &v[0]) ||
                !r.integer(line, 3, 1, kMaxIndices / 3, &v[1]) || !r.integer(line, 4, 0, 255, &v[2]))
                return false;
            if (count == 1024)
                return r.fail(line, "at most 1024 meshes");
            const uint64_t material = ids(line.words[1]);
            // Six words, 24 bytes a mesh: the material's id with its low half first, the three
            // numbers from the line, and a zero.
            Bytes(meshes).u32(uint32_t(material)).u32(uint32_t(material >> 32)).u32(v[0]).u32(v[1]).u32(v[2]).u32(0);
            ++count;
        } else {
            return r.fail(line, "unknown directive \"" + what + "\" in a mesh group");
        }
    }
    if (indexId == 0 || vertexId == 0)
        return r.failSource("a mesh group needs \"indices\" and \"vertices\"");
    out->kind = "mh";
    Bytes b(out->header);
    b.code("MHPC").u32(0).u32(uint32_t(indexId)).u32(uint32_t(indexId >> 32)).u32(uint32_t(vertexId));
    b.u32(uint32_t(vertexId >> 32)).u32(count).u32(0);
    for (float f : sphere)
        b.f32(f);
    out->header.insert(out->header.end(), meshes.begin(), meshes.end());
    return true;
}

// node <name> <parent index or -1> <x> <y> <z>   (the bind translation)
// skin <node index>   lod <distance>   group <node index> <lod index> <mesh-group asset>
bool buildModel(Reader& r, const std::vector<Line>& lines, const RenderAssetIds& ids, RenderAsset* out)
{
    if (!ids)
        return r.failSource("a model needs asset ids");
    struct Node {
        std::string name;
        int32_t parent;
        float at[3];
    };
    // Skins and groups are checked against the nodes and levels after the loop, so their lines may
    // come before the ones they refer to. Parents are checked at once.
    std::vector<Node> nodes;
    std::vector<uint32_t> skins;
    std::vector<float> distances;
    struct Cell {
        uint32_t node, lod;
        uint64_t id;
    };
    std::vector<Cell> cells;
    for (const Line& line : lines) {
        const std::string& what = line.words[0];
        if (what == "node") {
            if (!r.count(line, 6))
                return false;
            if (line.words[1].empty() || line.words[1].size() > 31)
                return r.fail(line, "a node name has 1 to 31 characters");
            Node n{line.words[1], -1, {0, 0, 0}};
            if (line.words[2] != "-1") {
                uint32_t parent;
                if (!r.integer(line, 2, 0, 1023, &parent))
                    return false;
                // A parent's index is lower than its child's, which rules out cycles, a node being
                // its own parent included, and lets the tree be walked in one pass from the front.
                if (parent >= nodes.size())
                    return r.fail(line, "a parent comes before its children");
                n.parent = int32_t(parent);
            }
            for (int k = 0; k < 3; ++k)
                if (!r.real(line, size_t(k + 3), &n.at[k]))
                    return false;
            if (nodes.size() == 1024)
                return r.fail(line, "at most 1024 nodes");
            nodes.push_back(n);
        } else if (what == "skin") {
            uint32_t node;
            if (!r.count(line, 2) || !r.integer(line, 1, 0, 1023, &node))
                return false;
            skins.push_back(node);
        } else if (what == "lod") {
            float d;
            if (!r.count(line, 2) || !r.real(line, 1, &d))
                return false;
            if (distances.size() == 255)
                return r.fail(line, "at most 255 levels");
            distances.push_back(d);
        } else if (what == "group") {
            uint32_t node, lod;
            if (!r.count(line, 4) || !r.integer(line, 1, 0, 1023, &node) || !r.integer(line, 2, 0, 254, &lod))
                return false;
            cells.push_back(Cell{node, lod, ids(line.words[3])});
        } else {
            return r.fail(line, "unknown directive \"" + what + "\" in a model");
        }
    }
    if (nodes.empty() || distances.empty())
        return r.failSource("a model needs a \"node\" and a \"lod\"");
    const uint32_t n = uint32_t(nodes.size()), l = uint32_t(distances.size());
    for (uint32_t s : skins)
        if (s >= n)
            return r.failSource("a skin bone names a node that does not exist");
    // One id for each node at each level, at most 1024 * 255 of them. Cells that no group line
    // names stay 0.
    std::vector<uint64_t> grid(size_t(n) * l, 0);
    for (const Cell& c : cells) {
        if (c.node >= n || c.lod >= l)
            return r.failSource("a group names a node or level that does not exist");
        // The levels of one node lie next to each other: with 3 levels, node 2 at level 1 is cell
        // 2 * 3 + 1 = 7. A later line for the same cell replaces the earlier one.
        grid[size_t(c.node) * l + c.lod] = c.id;
    }
    std::vector<uint8_t> tables;
    Bytes t(tables);
    uint32_t offsets[7];
    // The fixed part of the header: the tag, three counts and seven offsets make 4 + 12 + 28 = 44
    // bytes. Offsets count from the start of the header, so this must change if a field is added
    // before the tables.
    const uint32_t start = 44;
    offsets[0] = start;
    for (const Node& node : nodes)
        writeName(tables, node.name, 32);
    // Each offset is taken just before its table is written. With 2 nodes the names take 64 bytes,
    // so the parents start at 108 and the matrices at 116.
    offsets[1] = start + uint32_t(tables.size());
    // A root's parent of -1 is written as 0xFFFFFFFF.
    for (const Node& node : nodes)
        t.u32(uint32_t(node.parent));
    offsets[2] = start + uint32_t(tables.size());
    // An identity matrix with the node's translation in elements 12 to 14. The multiples of five,
    // 0, 5, 10 and 15, are the diagonal.
    for (const Node& node : nodes)
        for (int k = 0; k < 16; ++k)
            t.f32(k >= 12 && k < 15 ? node.at[k - 12] : (k % 5 == 0 ? 1.0f : 0.0f));
    offsets[3] = start + uint32_t(tables.size());
    for (uint32_t s : skins)
        t.u32(s);
    offsets[4] = start + uint32_t(tables.size());
    for (uint32_t s : skins)
        for (int k = 0; k < 16; ++k)
            t.f32(k >= 12 && k < 15 ? -nodes[s].at[k - 12] : (k % 5 == 0 ? 1.0f : 0.0f));
    offsets[5] = start + uint32_t(tables.size());
    for (float d : distances)
        t.f32(d);
    offsets[6] = start + uint32_t(tables.size());
    for (uint64_t id : grid)
        t.u32(uint32_t(id)).u32(uint32_t(id >> 32));
    out->kind = "md";
    Bytes b(out->header);
    b.code("MDPC").u32(n).u32(uint32_t(skins.size())).u32(l);
    for (uint32_t o : offsets)
        b.u32(o);
    out->header.insert(out->header.end(), tables.begin(), tables.end());
    return true;
}

// ---- the renderer set-up ("REND")

struct SetupVariant {
    // The spot and cascade entries are raw bytes, copied as they stand in the source; just their
    // length is checked.
    std::string name;
    uint8_t flags[5] = {}; // block A's two flags, block B's two flags and value byte
    uint8_t shadowMask = 0;
    std::vector<std::vector<uint8_t>> spots;    // 8 bytes each
    std::vector<std::vector<uint8_t>> cascades; // 28 bytes each
};

bool hexBytes(Reader& r, const Line& line, size_t bytes, std::vector<uint8_t>* out)
{
    // The caller has counted the words, so word 1 exists.
    const std::string& w = line.words[1];
    // Length and digits are checked before the conversion, because strtoul would also take a sign,
    // leading space or "0x". For two bytes, "0a1f" gives 0x0A and 0x1F.
    if (w.size() != bytes * 2 || w.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return r.fail(line, "\"" + w + "\" is not " + std::to_string(bytes) + " bytes in hexadecimal");
    out->clear();
    for (size_t i = 0; i < bytes; ++i)
        out->push_back(uint8_t(strtoul(w.substr(2 * i, 2).c_str(), nullptr, 16)));
    return true;
}

// Variants as the renderer module reads them: the variant offsets at 4 + 4 * i, the count at
// byte 20, then each variant's 28-byte header, its three blocks and its two arrays.
bool buildSetup(Reader& r, const std::vector<Line>& lines, RenderAsset* out)
{
    std::vector<SetupVariant> variants;
    for (const Line& line : lines) {
        const std::string& key = line.words[0];
        if (key == "variant") {
            if (!r.count(line, 2))
                return false;
            if (line.words[1].size() > 15)
                return r.fail(line, "a variant name has at most 15 characters");
            // The four offsets fill bytes 4 to 19 and the count stands at byte 20, so a fifth
            // offset would overwrite it.
            if (variants.size() == 4)
                return r.fail(line, "at most 4 variants");
            variants.push_back(SetupVariant{});
            variants.back().name = line.words[1];
            continue;
        }
        if (variants.empty())
            return r.fail(line, "\"" + key + "\" before the first variant");
        SetupVariant& v = variants.back();
        if (key == "flags") {
            if (!r.count(line, 6))
                return false;
            for (size_t i = 0; i < 5; ++i) {
                uint32_t value = 0;
                if (!r.integer(line, i + 1, 0, 255, &value))
                    return false;
                v.flags[i] = uint8_t(value);
            }
        } else if (key == "shadowmask") {
            uint32_t value = 0;
            if (!r.count(line, 2) || !r.integer(line, 1, 0, 1, &value))
                return false;
            v.shadowMask = uint8_t(value);
        } else if (key == "spot" || key == "cascade") {
            std::vector<std::vector<uint8_t>>& list = key == "spot" ? v.spots : v.cascades;
            if (!r.count(line, 2))
                return false;
            if (list.size() == 8)
                return r.fail(line, "at most 8 " + key + " entries");
            // The entry is added before its bytes are checked. That does no harm on failure, since
            // the whole set-up is then dropped.
            list.emplace_back();
            if (!hexBytes(r, line, key == "spot" ? 8 : 28, &list.back()))
                return false;
        } else {
            return r.fail(line, "unknown key \"" + key + "\" (variant, flags, shadowmask, spot, cascade)");
        }
    }
    if (variants.empty())
        return r.failSource("a renderer set-up needs at least one variant");
    std::vector<uint8_t>& d = out->data;
    d.assign(24, 0);
    d[20] = uint8_t(variants.size());
    for (size_t i = 0; i < variants.size(); ++i) {
        const SetupVariant& v = variants[i];
        // The variant starts where the data ends now, and the loop below stores that position in
        // the table at the front, lowest byte first. Offsets count from the start of the data.
        const uint32_t at = uint32_t(d.size());
        for (int k = 0; k < 4; ++k)
            d[4 + 4 * i + k] = uint8_t(at >> (8 * k));
        // The field is zeroed first, so the name, at most 15 characters, ends in a zero.
        d.resize(at + 16, 0);
        memcpy(&d[at], v.name.data(), v.name.size());
        // 16 bytes of name and three offsets make the 28-byte header; blocks of 2, 3 and 5 bytes
        // follow, then the arrays. For the first variant, at 24, the positions are 52, 54, 57 and
        // 62. The writes below must keep exactly these sizes.
        const uint32_t a = at + 28, b = a + 2, c = b + 3, arrays = c + 5;
        Bytes(d).u32(a).u32(b).u32(c);
        d.insert(d.end(), v.flags, v.flags + 5);
        // The position of the arrays is stored in 16 bits, which is the reason for the size check
        // at the end of the loop.
        Bytes(d).u16(arrays);
        d.push_back(v.shadowMask);
        d.push_back(uint8_t(v.spots.size()));
        d.push_back(uint8_t(v.cascades.size()));
        // The cascades follow the spots directly and have no offset of their own: they begin 8
        // bytes further on for each spot.
        for (const std::vector<uint8_t>& e : v.spots)
            d.insert(d.end(), e.begin(), e.end());
        for (const std::vector<uint8_t>& e : v.cascades)
            d.insert(d.end(), e.begin(), e.end());
        // Under the present limits a variant takes at most 38 + 64 + 224 = 326 bytes and the whole
        // set-up 1328. The check matters once a limit is raised.
        if (d.size() > 0xFFFF)
            return r.failSource("the renderer set-up is too large");
    }
    out->kind = "rend";
    return true;
}

// ---- visibility sets and global-illumination data

const uint32_t kMaxGrid = 64;          // cells along an axis
// 128 bytes a cell. With the largest grid, 64 cells each way, the bits come to 32 MiB.
const uint32_t kMaxVisibilityBits = 1024;
// A probe takes 36 floats, 144 bytes, so the coefficients come to at most 9 MiB.
const uint32_t kMaxProbes = 65536;     // over every volume

bool objectName(Reader& r, const Line& line, size_t index)
{
    // The callers count the line's words before this, so the index is within the line.
    const std::string& name = line.words[index];
    if (name.size() > 31)
        return r.fail(line, "\"" + name + "\" is longer than 31 characters");
    return true;
}

// box <min x y z> <max x y z>   grid <nx> <ny> <nz>   object <name> <first bit> <bit count>
// hide <ix> <iy> <iz> <bit>   (every cell starts seeing every object's bits)
bool buildPvs(Reader& r, const std::vector<Line>& lines, RenderAsset* out)
{
    // Zeros mark a box or grid not yet given: a grid line needs at least 1 on each axis and a box
    // line a minimum below its maximum, so the check after the loop can tell.
    float box[6] = {0, 0, 0, 0, 0, 0};
    uint32_t grid[3] = {0, 0, 0};
    struct Object { std::string name; uint32_t first, count; };
    std::vector<Object> objects;
    std::vector<std::array<uint32_t, 4>> hidden;
    uint32_t bits = 0;
    for (const Line& line : lines) {
        const std::string& what = line.words[0];
        if (what == "box") {
            if (!r.count(line, 7))
                return false;
            for (int k = 0; k < 6; ++k)
                if (!r.real(line, size_t(k + 1), &box[k]))
                    return false;
            // Written as the negation of "below", so that a value that is not a number would be
            // refused too.
            if (!(box[0] < box[3] && box[1] < box[4] && box[2] < box[5]))
                return r.fail(line, "the minimum must lie below the maximum");
        } else if (what == "grid") {
            if (!r.count(line, 4))
                return false;
            for (int a = 0; a < 3; ++a)
                if (!r.integer(line, size_t(a + 1), 1, kMaxGrid, &grid[a]))
                    return false;
        } else if (what == "object") {
            Object o;
            // The order matters: the limit for the count uses the first bit read just before it.
            // With first bit 1000 at most 24 bits are left.
            if (!r.count(line, 4) || !objectName(r, line, 1) || !r.integer(line, 2, 0, kMaxVisibilityBits - 1, &o.first) ||
                !r.integer(line, 3, 1, kMaxVisibilityBits - o.first, &o.count))
                return false;
            o.name = line.words[1];
            // The highest bit used decides how many bits a cell has. Objects may share bits or
            // leave gaps, and bits in a gap start out set like the others.
            bits = std::max(bits, o.first + o.count);
            objects.push_back(o);
        } else if (what == "hide") {
            std::array<uint32_t, 4> h;
            if (!r.count(line, 5))
                return false;
            // These are the widest ranges possible. The real grid and number of bits may still
            // follow in later lines, so they are tested after the loop.
            for (int k = 0; k < 4; ++k)
                if (!r.integer(line, size_t(k + 1), 0, k < 3 ? kMaxGrid - 1 : kMaxVisibilityBits - 1, &h[k]))
                    return false;
            hidden.push_back(h);
        } else {
            return r.fail(line, "unknown directive \"" + what + "\" in a visibility set");
        }
    }
    if (grid[0] == 0 || !(box[0] < box[3]))
        return r.failSource("a visibility set needs \"box\" and \"grid\"");
    // The bits are rounded up to bytes and the bytes to a multiple of four: 10 bits need 2 bytes
    // and take 4, 40 bits need 5 and take 8.
    const uint32_t dataBytes = (bits + 7) / 8, stride = (dataBytes + 3) & ~3u;
    std::vector<uint8_t> cells(size_t(grid[0]) * grid[1] * grid[2] * stride, 0);
    // Without objects the stride is 0 and there are no cell bytes; dividing by at least 1 avoids a
    // division by zero. Bits past the last one used stay clear.
    for (size_t c = 0; c < cells.size() / std::max(stride, 1u); ++c)
        for (uint32_t bit = 0; bit < bits; ++bit)
            cells[c * stride + bit / 8] |= uint8_t(1u << (bit % 8));
    for (const auto& h : hidden) {
        if (h[0] >= grid[0] || h[1] >= grid[1] || h[2] >= grid[2] || h[3] >= bits)
            return r.failSource("a hidden bit outside the grid or the objects' bits");
        // x runs fastest, then z, then y. In a grid of 4 x 2 x 3, cell (1, 1, 2) has key 1 + 4 *
        // (2 + 3 * 1) = 21. The loop that writes the cells uses the same formula, and the two must
        // stay alike.
        const size_t key = h[0] + size_t(grid[0]) * (h[2] + size_t(grid[2]) * h[1]);
        cells[key * stride + h[3] / 8] &= uint8_t(~(1u << (h[3] % 8)));
    }
    out->kind = "pv";
    Bytes b(out->header);
    b.code("PVPC").u32(0).u32(0).u32(uint32_t(objects.size()));
    for (const Object& o : objects) {
        // Rounds up to a multiple of four with at least one zero after the name: 3 characters take
        // 4 bytes, and 4 take 8.
        const uint32_t block = (uint32_t(o.name.size()) + 4) & ~3u; // room for a terminator
        b.u32(block).u32(uint32_t(o.name.size()));
        out->header.insert(out->header.end(), o.name.begin(), o.name.end());
        out->header.resize(out->header.size() + block - o.name.size(), 0);
        b.u32(o.first).u32(o.count);
    }
    float size[3];
    for (int a = 0; a < 3; ++a) {
        // The maximum corner is written before the minimum, the reverse of their order in the
        // source. The same loop works out the size of a cell, needed for the half sizes and
        // centres below.
        b.f32(box[3 + a]);
        size[a] = (box[3 + a] - box[a]) / float(grid[a]);
    }
    for (int a = 0; a < 3; ++a)
        b.f32(box[a]);
    b.u32(grid[0]).u32(grid[1]).u32(grid[2]).f32(size[0] / 2).f32(size[1] / 2).f32(size[2] / 2);
    b.u32(grid[0] * grid[1] * grid[2]);
    // Going through y, then z, then x makes the keys come out as 0, 1, 2 and so on.
    for (uint32_t iy = 0; iy < grid[1]; ++iy)
        for (uint32_t iz = 0; iz < grid[2]; ++iz)
            for (uint32_t ix = 0; ix < grid[0]; ++ix) {
                const uint32_t key = ix + grid[0] * (iz + grid[2] * iy);
                // The half moves the point from the cell's corner to its centre: from a minimum of
                // 0 with cells 2 wide, cell 1 has its centre at 3.
                b.u32(key).f32(box[0] + (float(ix) + 0.5f) * size[0]).f32(box[1] + (float(iy) + 0.5f) * size[1]);
                // Both lengths are written: the bytes that carry bits and the padded number that
                // follows here.
                b.f32(box[2] + (float(iz) + 0.5f) * size[2]).u32(dataBytes).u32(stride);
                out->header.insert(out->header.end(), cells.begin() + std::ptrdiff_t(size_t(key) * stride),
                                   cells.begin() + std::ptrdiff_t(size_t(key + 1) * stride));
            }
    return true;
}

struct GiVolume {
    float origin[3], spacing[3];
    uint32_t counts[3];
    std::vector<float> coefficients; // nine RGBA vectors a probe
};

bool readGiVolume(Reader& r, const Line& line, uint32_t probesSoFar, GiVolume* v)
{
    if (!r.count(line, 10))
        return false;
    for (int a = 0; a < 3; ++a)
        if (!r.real(line, size_t(1 + a), &v->origin[a]) || !r.real(line, size_t(4 + a), &v->spacing[a]) ||
            !r.integer(line, size_t(7 + a), 1, kMaxGrid, &v->counts[a]))
            return false;
    // The negation also refuses a spacing that is not a number.
    if (!(v->spacing[0] > 0 && v->spacing[1] > 0 && v->spacing[2] > 0))
        return r.fail(line, "spacings must be positive");
    // At most 64 * 64 * 64 = 262144, so neither this product nor the sum below can overflow 32
    // bits.
    const uint32_t probes = v->counts[0] * v->counts[1] * v->counts[2];
    if (probesSoFar + probes > kMaxProbes)
        return r.fail(line, "more than 65536 probes");
    // Allocated after the limit has been checked. Coefficients that no later line sets stay zero.
    v->coefficients.assign(size_t(probes) * 36, 0.0f);
    return true;
}

// ambient <r> <g> <b>: coefficient 0 of every probe; probe <i> <j> <k> <n> <r> <g> <b>
bool readGiProbe(Reader& r, const Line& line, GiVolume* v)
{
    const bool ambient = line.words[0] == "ambient";
    // An ambient line leaves these at zero, which selects coefficient 0 for the loop at the end.
    uint32_t at[4] = {0, 0, 0, 0};
    float rgb[3];
    if (!r.count(line, ambient ? 4 : 8))
        return false;
    // The limits differ by position: the first three stay within the volume's counts, the fourth
    // picks one of nine coefficients.
    for (int k = 0; !ambient && k < 4; ++k)
        if (!r.integer(line, size_t(1 + k), 0, k < 3 ? v->counts[k] - 1 : 8, &at[k]))
            return false;
    for (int c = 0; c < 3; ++c)
        if (!r.real(line, size_t((ambient ? 1 : 5) + c), &rgb[c]))
            return false;
    const uint32_t probes = v->counts[0] * v->counts[1] * v->counts[2];
    // The last axis runs fastest, unlike the cells of buildPvs. With counts 2, 3 and 4, probe (1,
    // 2, 3) is (1 * 3 + 2) * 4 + 3 = 23, the last of 24.
    const uint32_t index = (at[0] * v->counts[1] + at[1]) * v->counts[2] + at[2];
    // One loop serves both directives, over the whole volume or a single probe. A later line
    // overwrites an earlier one, so an ambient line after probe lines replaces their coefficient
    // 0. The fourth float of each vector is left at zero.
    for (uint32_t p = ambient ? 0 : index; p < (ambient ? probes : index + 1); ++p)
        for (int c = 0; c < 3; ++c)
            v->coefficients[size_t(p) * 36 + at[3] * 4 + size_t(c)] = rgb[c];
    return true;
}

// textures <texture parameter> <vector parameter>   (a name pair; before the entries)
// entry <name> then per pair: <x> <y> <z> <w> <texture asset or "none">
// volume <origin x y z> <spacing x y z> <counts x y z>, then its ambient and probe lines
bool buildGIData(Reader& r, const std::vector<Line>& lines, const RenderAssetIds& ids, RenderAsset* out)
{
    // A flat list with the texture parameter at even places and its vector parameter at the odd
    // place after it.
    std::vector<std::string> pairs;
    std::vector<uint8_t> entries;
    uint32_t entryCount = 0, probes = 0;
    std::vector<GiVolume> volumes;
    for (const Line& line : lines) {
        const std::string& what = line.words[0];
        if (what == "textures") {
            if (!r.count(line, 3) || !objectName(r, line, 1) || !objectName(r, line, 2))
                return false;
            // The number of pairs sets the length of an entry, so it must not change once one has
            // been written.
            if (entryCount != 0)
                return r.fail(line, "texture name pairs come before the entries");
            pairs.push_back(line.words[1]);
            pairs.push_back(line.words[2]);
        } else if (what == "entry") {
            const size_t textures = pairs.size() / 2;
            // The directive and the name, then five words a pair: with two pairs an entry line has
            // 12 words.
            if (!r.count(line, 2 + 5 * textures) || !objectName(r, line, 1))
                return false;
            if (entryCount == 4800)
                return r.fail(line, "at most 4800 entries");
            const size_t start = entries.size();
            entries.insert(entries.end(), line.words[1].begin(), line.words[1].end());
            // The name, at most 31 characters, sits at the start of an 80-byte part that is
            // otherwise zero.
            entries.resize(start + 80, 0);
            for (size_t t = 0; t < textures; ++t) {
                float v[4];
                for (int k = 0; k < 4; ++k)
                    if (!r.real(line, 2 + 5 * t + size_t(k), &v[k]))
                        return false;
                const std::string& texture = line.words[2 + 5 * t + 4];
                // Asset ids are required just when a texture is named. "none" is stored as id 0.
                if (texture != "none" && !ids)
                    return r.failSource("GI data naming textures needs asset ids");
                const uint64_t id = texture == "none" ? 0 : ids(texture);
                // 32 bytes a pair: the vector, the id with its low half first, and two zero words.
                // The stride computed further down counts on this size.
                Bytes(entries).f32(v[0]).f32(v[1]).f32(v[2]).f32(v[3]).u32(uint32_t(id)).u32(uint32_t(id >> 32)).u32(0).u32(0);
            }
            ++entryCount;
        } else if (what == "volume") {
            GiVolume v;
            if (!readGiVolume(r, line, probes, &v))
                return false;
            probes += v.counts[0] * v.counts[1] * v.counts[2];
            volumes.push_back(std::move(v));
        } else if (what == "ambient" || what == "probe") {
            // These lines apply to the volume opened last.
            if (volumes.empty())
                return r.fail(line, "\"" + what + "\" before any volume");
            if (!readGiProbe(r, line, &volumes.back()))
                return false;
        } else {
            return r.fail(line, "unknown directive \"" + what + "\" in GI data");
        }
    }
    out->kind = "gi";
    std::vector<uint8_t>& d = out->data;
    for (const std::string& name : pairs) {
        d.insert(d.end(), name.begin(), name.end());
        d.resize(d.size() + 32 - name.size(), 0);
    }
    // Offsets count from the start of the data, after the names at 32 bytes each. With two pairs
    // an entry is 80 + 64 = 144 bytes long.
    const uint32_t entriesAt = uint32_t(d.size()), stride = 80 + 32 * uint32_t(pairs.size() / 2);
    d.insert(d.end(), entries.begin(), entries.end());
    const uint32_t volumesAt = uint32_t(d.size());
    // The coefficients start after the last volume record. A record is 112 bytes: a matrix of 64
    // and three groups of 16.
    uint32_t coefficientsAt = volumesAt + 112 * uint32_t(volumes.size());
    Bytes b(d);
    for (const GiVolume& v : volumes) {
        // An identity matrix whose last row holds the negated origin, which moves the volume's
        // origin to zero.
        for (int row = 0; row < 4; ++row)
            for (int c = 0; c < 4; ++c)
                b.f32(row == 3 && c < 3 ? -v.origin[c] : (row == c ? 1.0f : 0.0f));
        b.u32(0).u32(0).u32(coefficientsAt).u32(0);
        b.f32(v.spacing[0]).f32(v.spacing[1]).f32(v.spacing[2]).u32(0);
        b.f32(float(v.counts[0])).f32(float(v.counts[1])).f32(float(v.counts[2])).u32(0);
        // Moves on by this volume's bytes: a 2 x 2 x 2 volume has 8 probes of 144 bytes, 1152 in
        // all. The coefficients must be written in the same order as the records, or the offsets
        // would point into another volume.
        coefficientsAt += uint32_t(v.coefficients.size() * 4);
    }
    for (const GiVolume& v : volumes)
        for (float f : v.coefficients)
            b.f32(f);
    // Written last, when the sizes and offsets are known. The first word is 2 when there are
    // volumes and 1 when there are none.
    Bytes h(out->header);
    h.u32(volumes.empty() ? 1 : 2).u32(0).u32(0).u32(0).u32(stride).u32(entryCount).u32(uint32_t(pairs.size() / 2));
    h.u32(uint32_t(volumes.size())).u32(entriesAt).u32(volumesAt);
    return true;
}

} // namespace


bool buildRenderAssets(const std::string& kind, const std::string& text, const RenderFileReader& read,
                       std::vector<RenderAsset>* out, std::string* error, const RenderAssetIds& ids)
{
    // Emptied at once and filled just on success, so a failed build leaves no assets from an
    // earlier call or a half-finished one.
    out->clear();
    Reader r(error);
    std::vector<Line> lines;
    // The builders look at word 0 of each line without a test, so they rely on the split giving no
    // line without words.
    Reader::split(text, &lines);
    std::vector<RenderAsset> made;
    bool ok = false;
    if (kind == "tex") {
        // The builders that make a single asset fill a slot created for them; buildMesh gets the
        // list itself, since it adds two.
        made.resize(1);
        ok = buildTexture(r, lines, read, &made[0]);
    } else if (kind == "mesh") {
        ok = buildMesh(r, lines, &made);
    } else if (kind == "pass") {
        made.resize(1);
        ok = buildPass(r, lines, read, &made[0]);
    } else if (kind == "mattype") {
        made.resize(1);
        ok = buildMaterialType(r, lines, read, &made[0]);
    } else if (kind == "material") {
        made.resize(1);
        ok = buildMaterial(r, lines, ids, &made[0]);
    } else if (kind == "meshgroup") {
        made.resize(1);
        ok = buildMeshGroup(r, lines, ids, &made[0]);
    } else if (kind == "model") {
        made.resize(1);
        ok = buildModel(r, lines, ids, &made[0]);
    } else if (kind == "modellod") {
        if (!lines.empty())
            return r.fail(lines[0], "a model LOD source holds nothing");
        // The asset is nothing but its tag, with no data.
        made.push_back(RenderAsset{"ml", {'M', 'L', 'P', 'C'}, {}});
        ok = true;
    } else if (kind == "rend") {
        made.resize(1);
        ok = buildSetup(r, lines, &made[0]);
    } else if (kind == "pvs") {
        made.resize(1);
        ok = buildPvs(r, lines, &made[0]);
    } else if (kind == "gi") {
        made.resize(1);
        ok = buildGIData(r, lines, ids, &made[0]);
    } else if (kind == "pfx") {
        made.resize(1);
        ok = buildParticlePack(r, lines, ids, &made[0]);
    } else if (kind == "pp") {
        made.resize(1);
        ok = buildPostProcess(r, lines, &made[0]);
    } else if (kind == "dummy") {
        if (!lines.empty())
            return r.fail(lines[0], "a placeholder source holds nothing");
        made.push_back(RenderAsset{"dy", {'D', 'Y', 'P', 'C'}, {}});
        ok = true;
    } else {
        *error = "unknown source kind \"" + kind + "\" (tex, mesh, pass, mattype, material, meshgroup, model, modellod, dummy, rend, pvs, gi, pfx, pp)";
    }
    // On failure the partly built assets are dropped here and the message is in error.
    if (ok)
        out->swap(made);
    return ok;
}

} // namespace qetool
