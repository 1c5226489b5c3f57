// Ground sources, tiles and the two block encoders and decoder.
#include "GroundBuilder.h"

#include "physics/world/ground/QePhysicsGroundData.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

namespace qetool {

static const uint32_t QUAD_HEADER_BYTES = qevo::QE_QUAD_TREE_HEADER_BYTES + 4 * qevo::QE_QUAD_TREE_MAX_MATERIALS;
static const uint32_t QUAD_FIRST_WINDOW = 1024;       // the first vertex has 10 bits
static const uint32_t QUAD_OFFSET_WINDOW = 255;       // the others are byte offsets from it
static const uint32_t QUAD_MAX_NODES = qevo::QE_QUAD_TREE_MAX_NODES;
static const uint32_t QUAD_MAX_STREAM = qevo::QE_QUAD_TREE_MAX_LEAF_STREAM - 1; // 0x7FFF + leaf bit: empty
static const uint32_t QUAD_MAX_DEPTH = qevo::QE_QUAD_TREE_MAX_DEPTH;
// A target and not a limit: a node at the depth limit becomes a leaf however many triangles it
// still holds.
static const uint32_t QUAD_LEAF_TRIANGLES = 12;
// Past this depth a node becomes a leaf whatever its size, which bounds the descent when triangles
// overlap too much to separate.
static const uint32_t KD_MAX_DEPTH = 40;
// The largest list that becomes a leaf without trying a split. Bigger leaves still occur where a
// split separates nothing or the depth limit is reached.
static const uint32_t KD_LEAF_TRIANGLES = 6;
// Bounds on a source: far beyond any track, yet every coordinate, difference and tile number stays
// exact enough in float and inside int32, and the tile walk stays small.
static const float GROUND_MAX_COORDINATE = 1.0e6f; // metres from the origin
static const double GROUND_MAX_TILES_A_SIDE = 1024.0;

// Stores the reason and returns false in every case, so a caller can report and leave with one
// `return fail(...)`.
static bool fail(std::string* error, const std::string& why)
{
    // A caller that doesn't want the reason may pass null.
    if (error != nullptr)
        *error = why;
    return false;
}

// Packs up to four characters into a word, the first in the lowest byte, so that the word stored
// little-endian spells the name in order: "ABCD" gives 0x44434241. A shorter name leaves its upper
// bytes zero, and codeText reads the same order back.
static uint32_t codeOf(const std::string& name)
{
    uint32_t code = 0;
    // The step through uint8_t keeps a character above 127 from sign-extending over the bytes
    // already packed.
    for (size_t i = 0; i < 4 && i < name.size(); ++i)
        code |= uint32_t(uint8_t(name[i])) << (8 * i);
    return code;
}

// Turns a grid of heights into two triangles a cell. The heights run row by row along x, nx to a
// row, and must number nx * nz, since they are read without a check. Tile size and material names
// are left for the caller to set.
GroundSource heightfieldSource(uint32_t nx, uint32_t nz, float cell, float x0, float z0,
                               const std::vector<float>& heights, const std::vector<uint32_t>& cellMaterials)
{
    GroundSource s;
    for (uint32_t z = 0; z < nz; ++z)
        for (uint32_t x = 0; x < nx; ++x) {
            s.vertices.push_back(x0 + float(x) * cell);
            s.vertices.push_back(heights[z * nx + x]);
            s.vertices.push_back(z0 + float(z) * cell);
        }
    for (uint32_t z = 0; z + 1 < nz; ++z)
        for (uint32_t x = 0; x + 1 < nx; ++x) {
            // The cell's corners: a and b on the row at z, c and d on the next row. Both triangles
            // use the diagonal a-d. In a 3 by 3 grid the first cell has a = 0, b = 1, c = 3, d = 4
            // and gives {0, 3, 4} and {0, 4, 1}.
            uint32_t a = z * nx + x, b = a + 1, c = a + nx, d = c + 1;
            size_t cellIndex = size_t(z) * (nx - 1) + x;
            // A cell beyond the end of the list gets slot 0, so an empty list puts the whole field
            // in the first material.
            uint32_t slot = cellIndex < cellMaterials.size() ? cellMaterials[cellIndex] : 0;
            // Flagged edges have a neighbour across them, so contacts there keep the face normal:
            // the diagonal always, the cell's sides unless they lie on the field's border.
            uint32_t left = x > 0 ? 1u : 0u, far = z + 2 < nz ? 2u : 0u;
            uint32_t right = x + 2 < nx ? 2u : 0u, near = z > 0 ? 4u : 0u;
            // Bit i flags the edge from corner i to the next, so here bit 0 is a-c, bit 1 is c-d
            // and bit 2 the diagonal. The first cell of a 3 by 3 grid gets 6: its left side is the
            // border, the other two edges are shared.
            s.triangles.push_back({{a, c, d}, slot, left | far | 4u});
            // The same bit order on different edges: bit 0 is the diagonal, bit 1 is d-b, bit 2 is
            // b-a. The first cell of a 3 by 3 grid gets 3.
            s.triangles.push_back({{a, d, b}, slot, 1u | right | near});
        }
    return s;
}

// Reads the text one statement a line and then checks the whole source, because vertices,
// triangles and materials may come in any order and indices can be judged only at the end. `out`
// is written just on success. The block builders index vertices and materials by what is accepted
// here.
bool parseGroundSource(const std::string& text, GroundSource* out, std::string* error)
{
    GroundSource s;
    std::istringstream lines(text);
    std::string line;
    std::vector<float> numbers; // the heightfield's pending heights and slots
    uint32_t nx = 0, nz = 0;
    float cell = 0, x0 = 0, z0 = 0;
    bool field = false, cellSlots = false;
    std::vector<float> heights;
    std::vector<uint32_t> slots;
    int lineNumber = 0;
    // For faults found while reading a line. The checks after the loop concern the whole source
    // and call fail without a line number.
    auto bad = [&](const char* why) {
        return fail(error, "line " + std::to_string(lineNumber) + ": " + why);
    };
    while (std::getline(lines, line)) {
        ++lineNumber;
        // A '#' starts a comment that runs to the end of the line. A line left with no word is
        // skipped but still counted.
        size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        std::istringstream in(line);
        std::string word;
        if (!(in >> word))
            continue;
        if (word == "materials") {
            std::string name;
            while (in >> name) {
                if (name.size() != 4)
                    return bad("material names have four characters");
                s.materials.push_back(codeOf(name));
            }
            // Several materials lines add up to one table, so the count is tested on the total so
            // far. Eight is what the three-bit slot of a quad-tree triangle can name.
            if (s.materials.empty() || s.materials.size() > 8)
                return bad("one to eight materials");
        } else if (word == "tile") {
            // The test is written as "not greater than zero" so that a NaN is refused as well.
            if (!(in >> s.tileSize) || !(s.tileSize > 0.0f) || !std::isfinite(s.tileSize))
                return bad("tile size must be positive");
        } else if (word == "heightfield") {
            if (field || !s.triangles.empty())
                return bad("one heightfield, without triangles");
            if (!(in >> nx >> nz >> cell >> x0 >> z0) || nx < 2 || nz < 2 || nx > 4096 || nz > 4096 ||
                !(cell > 0.0f) || !std::isfinite(cell) || !std::isfinite(x0) || !std::isfinite(z0))
                return bad("heightfield <nx> <nz> <cell> <x0> <z0> with 2-4096 points a side");
            field = true;
        } else if (word == "cellmaterials") {
            // The switch from heights to cell slots is explicit, because both are bare numbers and
            // nothing else tells them apart. It needs the full count of heights first.
            if (!field || heights.size() != size_t(nx) * nz)
                return bad("cellmaterials follows all heights");
            cellSlots = true;
        } else if (word == "vertex") {
            float x, y, z;
            if (field || !(in >> x >> y >> z) || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
                return bad("vertex <x> <y> <z>");
            s.vertices.insert(s.vertices.end(), {x, y, z});
        } else if (word == "triangle") {
            GroundTriangle t;
            if (field || !(in >> t.v[0] >> t.v[1] >> t.v[2] >> t.material >> t.edgeFlags) || t.edgeFlags > 7)
                return bad("triangle <a> <b> <c> <slot> <edgeFlags 0-7>");
            // Corner indices and the slot are stored unchecked here, which lets a triangle come
            // before its vertices; the loop at the end checks them.
            s.triangles.push_back(t);
        } else if (field) {
            // Numbers of the heightfield or its cell slots.
            std::istringstream again(line);
            // The line is read again from its start, because the first number was already taken
            // from the other stream as a word.
            float v;
            while (again >> v) {
                if (!std::isfinite(v))
                    return bad("numbers must be finite");
                if (!cellSlots)
                    heights.push_back(v);
                else if (v < 0 || v != std::floor(v))
                    return bad("cell slots are whole numbers");
                else
                    slots.push_back(uint32_t(v));
            }
            // Reading stops at the end of the line or at the first thing that is not a number.
            // Only the first of these sets eof, so "1 2 x" is refused.
            if (!again.eof())
                return bad("not a number");
        } else {
            return bad("unknown statement");
        }
    }
    if (field) {
        if (heights.size() != size_t(nx) * nz)
            return fail(error, "heightfield wants " + std::to_string(size_t(nx) * nz) + " heights");
        if (cellSlots && slots.size() != size_t(nx - 1) * (nz - 1))
            return fail(error, "cellmaterials wants one slot per cell");
        // heightfieldSource returns a whole new source, so the tile size and materials read from
        // the text are saved across the assignment and put back.
        float tile = s.tileSize;
        std::vector<uint32_t> codes = s.materials;
        s = heightfieldSource(nx, nz, cell, x0, z0, heights, slots);
        s.tileSize = tile;
        s.materials = codes;
    }
    if (s.materials.empty())
        return fail(error, "no materials line");
    if (s.triangles.empty())
        return fail(error, "no triangles");
    for (float c : s.vertices) {
        // Written as "not within" so that a NaN fails too. The heightfield's computed positions
        // pass through here as well, as cell sizes and offsets were so far tested only for being
        // finite.
        if (!(std::fabs(c) <= GROUND_MAX_COORDINATE))
            return fail(error, "coordinates must lie within " + std::to_string(int(GROUND_MAX_COORDINATE)) +
                                   " m of the origin");
    }
    if (s.tileSize > 0.0f) {
        float e[6];
        terrainExtent(s, e);
        // Axes 0 and 2 are x and z; tiles are not cut by height.
        for (int axis : {0, 2}) {
            // The width is taken in double and compared before any conversion to an integer. A
            // field 5000 m wide passes with 5 m tiles (1000 a side) and is refused with 4 m tiles
            // (1250).
            if (!((double(e[axis + 3]) - e[axis]) / s.tileSize <= GROUND_MAX_TILES_A_SIDE))
                return fail(error, "the tile size gives more than " + std::to_string(int(GROUND_MAX_TILES_A_SIDE)) +
                                       " tiles a side");
        }
    }
    uint32_t vertexCount = uint32_t(s.vertices.size() / 3);
    for (const GroundTriangle& t : s.triangles) {
        // tileMesh and the cutting code use these indices without a test of their own, so a bad
        // one must stop here.
        if (t.v[0] >= vertexCount || t.v[1] >= vertexCount || t.v[2] >= vertexCount)
            return fail(error, "triangle vertex out of range");
        if (t.material >= s.materials.size())
            return fail(error, "triangle material slot out of range");
    }
    *out = s;
    return true;
}

// Fills e with the lowest x, y, z and then the highest x, y, z over all vertices, including those
// no triangle uses. It starts from the first vertex, so the source must have at least one.
void terrainExtent(const GroundSource& s, float e[6])
{
    for (int k = 0; k < 3; ++k) {
        e[k] = s.vertices[k];
        e[k + 3] = s.vertices[k];
    }
    for (size_t i = 0; i < s.vertices.size(); i += 3)
        for (int k = 0; k < 3; ++k) {
            e[k] = std::min(e[k], s.vertices[i + k]);
            e[k + 3] = std::max(e[k + 3], s.vertices[i + k]);
        }
}

namespace {

// One corner of a triangle being cut, and what the edge on to the next corner lies on.
struct CutCorner {
    double p[3];
    int64_t source; // the source vertex it is, or -1
    int32_t edge;   // 0-2: that edge of the triangle; kCutEdge: a tile border
};
// One past the triangle's own edge numbers 0 to 2, so a single field can hold either kind.
constexpr int32_t kCutEdge = 3;

// A tile while it is being filled. The position map serves only to let neighbouring pieces share
// cut vertices, and is dropped when the finished tile is moved out.
struct CutTile {
    GroundTile tile;
    std::map<std::array<float, 3>, uint32_t> cutAt; // exact positions of the cut vertices
};

// Where the cut at p[axis] = at crosses the edge from a to b. Along a triangle edge the point
// is taken from the edge's two source vertices in a fixed order, so the two triangles sharing
// the edge get the very same point.
CutCorner crossing(const GroundSource& s, const GroundTriangle& t, const CutCorner& a, const CutCorner& b, int axis,
                   double at)
{
    double from[3], to[3];
    int64_t fromSource = -1, toSource = -1;
    // For a part of a triangle edge the ends are the source vertices and not a and b, which may be
    // results of an earlier cut. The point then doesn't depend on which cuts came before, nor on
    // the direction in which this triangle runs along the edge.
    if (a.edge != kCutEdge) {
        uint32_t u = t.v[a.edge], w = t.v[(a.edge + 1) % 3];
        // Lower vertex number first: an edge between 7 and 3 is measured from 3 in both triangles
        // that share it, so rounding falls the same way.
        if (w < u)
            std::swap(u, w);
        for (int k = 0; k < 3; ++k) {
            from[k] = s.vertices[3 * u + k];
            to[k] = s.vertices[3 * w + k];
        }
        fromSource = u;
        toSource = w;
    } else {
        // An edge along a tile border has no source edge behind it, so the polygon's current
        // corners serve as its ends.
        std::copy(a.p, a.p + 3, from);
        std::copy(b.p, b.p + 3, to);
        fromSource = a.source;
        toSource = b.source;
    }
    CutCorner c;
    c.source = -1;
    c.edge = a.edge;
    const double span = to[axis] - from[axis];
    // The division is skipped for an edge with no extent on this axis, and the clamp keeps
    // rounding from placing the point beyond either end.
    const double f = span != 0.0 ? std::clamp((at - from[axis]) / span, 0.0, 1.0) : 0.0;
    // The second clamp holds every coordinate between those of the ends, so rounding can't push
    // the point outside the source's extent.
    for (int k = 0; k < 3; ++k)
        c.p[k] = std::clamp(from[k] + f * (to[k] - from[k]), std::min(from[k], to[k]), std::max(from[k], to[k]));
    // A cut exactly at an end is that source vertex and keeps its number, so no second vertex is
    // made at the same place. Elsewhere the cut coordinate is set to the border itself, so both
    // tiles get exactly the same value.
    if (f == 0.0)
        c.source = fromSource;
    else if (f == 1.0)
        c.source = toSource;
    else
        c.p[axis] = at;
    return c;
}

// Sutherland-Hodgman against one side of p[axis] = at: the side above it when `above`.
std::vector<CutCorner> clipSide(const GroundSource& s, const GroundTriangle& t, const std::vector<CutCorner>& in,
                                int axis, double at, bool above)
{
    // Walks the polygon's edges in order and keeps its winding. The result may be empty, or hold
    // repeated corners that cutInto removes.
    std::vector<CutCorner> out;
    const size_t n = in.size();
    for (size_t i = 0; i < n; ++i) {
        const CutCorner& a = in[i];
        const CutCorner& b = in[(i + 1) % n];
        // A corner exactly on the border counts as inside from either side, so both neighbouring
        // tiles receive it. If the next corner is outside, the crossing repeats the same point.
        const bool aIn = above ? a.p[axis] >= at : a.p[axis] <= at;
        const bool bIn = above ? b.p[axis] >= at : b.p[axis] <= at;
        if (aIn)
            out.push_back(a);
        if (aIn != bIn) {
            CutCorner c = crossing(s, t, a, b, axis, at);
            c.edge = aIn ? kCutEdge : a.edge; // leaving, the border leads on; entering, a's edge does
            out.push_back(c);
        }
    }
    return out;
}

// Area in space and not seen from above, so a vertical wall has a size too. The differences are
// taken in double, as small pieces far from the origin would lose their digits in float.
double triangleArea(const float* a, const float* b, const float* c)
{
    const double u[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
    const double w[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
    const double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    return 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
}

// The triangle's part inside the cell [lo, hi] (per axis, unbounded where a bound is infinite),
// fanned into pieces in the cell's tile.
void cutInto(const GroundSource& s, uint32_t index, const double lo[2], const double hi[2], double negligible,
             CutTile& into)
{
    const GroundTriangle& t = s.triangles[index];
    std::vector<CutCorner> poly;
    // Starts from the whole triangle, each corner tagged with its source vertex and the edge that
    // leaves it. Those tags survive the clipping and later give the pieces their vertex numbers
    // and edge flags.
    for (int i = 0; i < 3; ++i) {
        CutCorner c;
        for (int k = 0; k < 3; ++k)
            c.p[k] = s.vertices[3 * t.v[i] + k];
        c.source = t.v[i];
        c.edge = i;
        poly.push_back(c);
    }
    // Up to four cuts, each on the result of the one before. Axis 0 is x and axis 1 is z, hence
    // the doubling into a coordinate index. Fewer than three corners left means the triangle has
    // no area in this cell.
    for (int axis = 0; axis < 2 && poly.size() >= 3; ++axis) {
        if (std::isfinite(lo[axis]))
            poly = clipSide(s, t, poly, 2 * axis, lo[axis], true);
        if (poly.size() >= 3 && std::isfinite(hi[axis]))
            poly = clipSide(s, t, poly, 2 * axis, hi[axis], false);
    }
    // To floats, dropping corners that repeat the one before (a vertex on a border is met twice).
    struct Corner {
        std::array<float, 3> p;
        int64_t source;
        int32_t edge;
    };
    std::vector<Corner> corners;
    for (const CutCorner& c : poly) {
        Corner f = {{float(c.p[0]), float(c.p[1]), float(c.p[2])}, c.source, c.edge};
        // A corner that is a source vertex takes the source's own floats, so it compares equal to
        // that vertex wherever it is met.
        if (f.source >= 0)
            f.p = {s.vertices[3 * f.source], s.vertices[3 * f.source + 1], s.vertices[3 * f.source + 2]};
        // The comparison is made after rounding to float, since two distinct doubles can become
        // the same stored position. The survivor takes a source number from either of the two, so
        // that a real vertex is preferred to a cut one.
        if (!corners.empty() && corners.back().p == f.p) {
            corners.back().edge = f.edge; // the zero-length edge goes; the next one leads on
            if (corners.back().source < 0)
                corners.back().source = f.source;
            continue;
        }
        corners.push_back(f);
    }
    // The polygon is closed, so the last corner can repeat the first. The front one stays because
    // its edge leads on to the next corner, and it takes over the source number if it has none.
    while (corners.size() > 1 && corners.back().p == corners.front().p) {
        if (corners.front().source < 0)
            corners.front().source = corners.back().source;
        corners.pop_back(); // its edge to the front had no length
    }
    const size_t n = corners.size();
    if (n < 3)
        return;
    // The fan's apex: the corner whose thinnest fan triangle is widest, so a corner in the middle
    // of a straight run (a vertex on a border) never makes a flat piece.
    size_t apex = 0;
    double best = -1.0, total = 0.0;
    for (size_t a = 0; a < n; ++a) {
        double thinnest = DBL_MAX, sum = 0.0;
        for (size_t i = 1; i + 1 < n; ++i) {
            const double area = triangleArea(corners[a].p.data(), corners[(a + i) % n].p.data(),
                                             corners[(a + i + 1) % n].p.data());
            thinnest = std::min(thinnest, area);
            sum += area;
        }
        // Strictly greater, so of equally good corners the first wins and the same input always
        // gives the same fan.
        if (thinnest > best) {
            best = thinnest;
            apex = a;
            total = sum;
        }
    }
    // The polygon is convex, so the fan's areas add up to its own. With 10 by 10 tiles the limit
    // is 1e-7 square units, enough to drop the slivers that rounding leaves along a border.
    if (total <= negligible)
        return;
    GroundTile& tile = into.tile;
    const uint32_t sourceCount = uint32_t(s.vertices.size() / 3);
    // The triangle's lowest source vertex. tileMesh uses it to place new vertices close to this
    // triangle's others in the tile's order.
    const uint32_t near = std::min(t.v[0], std::min(t.v[1], t.v[2]));
    // Vertex numbers in a tile: below the source's count they are source vertices, from there on
    // the tile's cut vertices. With 100 source vertices the third cut vertex is 102. A position
    // already cut in this tile is reused, which keeps pieces of neighbouring triangles joined.
    auto number = [&](const Corner& c) {
        if (c.source >= 0)
            return uint32_t(c.source);
        auto found = into.cutAt.find(c.p);
        if (found != into.cutAt.end())
            return found->second;
        const uint32_t v = sourceCount + uint32_t(tile.cutNear.size());
        tile.cutVertices.insert(tile.cutVertices.end(), c.p.begin(), c.p.end());
        // One entry for every three floats in cutVertices; both must grow together, as the cut
        // vertex's number indexes them both.
        tile.cutNear.push_back(near);
        into.cutAt.emplace(c.p, v);
        return v;
    };
    // A corner's edge flag: its part of a triangle edge keeps that edge's flag; a border is flagged.
    auto flagOf = [&](const Corner& c) { return c.edge == kCutEdge ? 1u : (t.edgeFlags >> c.edge) & 1u; };
    // Triangle i joins the apex to corners i and i + 1 after it. Its first edge lies on the
    // outline only when i is 1, its last only when i is n - 2. For a four-cornered polygon the
    // first piece has its third edge on the diagonal, the second piece its first.
    for (size_t i = 1; i + 1 < n; ++i) {
        const Corner& a = corners[apex];
        const Corner& b = corners[(apex + i) % n];
        const Corner& c = corners[(apex + i + 1) % n];
        // Tested before any vertex is numbered, so a dropped piece leaves no unused cut vertices
        // behind.
        if (triangleArea(a.p.data(), b.p.data(), c.p.data()) <= negligible)
            continue;
        GroundTriangle piece;
        piece.v[0] = number(a);
        piece.v[1] = number(b);
        piece.v[2] = number(c);
        piece.material = t.material;
        // Diagonals of the fan are new edges, flagged.
        piece.edgeFlags = (i == 1 ? flagOf(a) : 1u) | flagOf(b) << 1 | (i + 2 == n ? flagOf(c) : 1u) << 2;
        tile.pieces.push_back(piece);
    }
}

} // namespace

// A tile column or row as an int32, clamped (with room for the "- 1" after it) so a source the
// parser never saw cannot overflow the conversion.
static int32_t tileNumber(double at)
{
    return int32_t(std::clamp(at, -1073741824.0, 1073741824.0));
}

// Sorts triangles into a grid that starts at the low corner of the source's extent and cuts those
// that cross tiles. A size of zero or less leaves that axis undivided. With `most` at zero or
// above, tile numbers are held within 0 to `most`; a negative value sets no limit.
std::vector<GroundTile> cutGroundTilesOn(const GroundSource& s, const double size[2], int32_t most)
{
    float e[6];
    terrainExtent(s, e);
    constexpr double kTouch = 1e-4;      // of a tile: touching a border is not reaching into the next
    constexpr double kNegligible = 1e-9; // of a tile's area: pieces no bigger are dropped
    // An undivided axis counts as 1, so the smallest piece kept is still a finite, positive size.
    double tileArea = 1.0;
    for (int axis = 0; axis < 2; ++axis)
        tileArea *= size[axis] > 0.0 ? size[axis] : 1.0;
    std::map<std::pair<int32_t, int32_t>, CutTile> tiles;
    auto tileAt = [&](int32_t ix, int32_t iz) -> CutTile& {
        CutTile& t = tiles[{iz, ix}];
        t.tile.ix = ix;
        t.tile.iz = iz;
        return t;
    };
    for (uint32_t i = 0; i < s.triangles.size(); ++i) {
        int32_t first[2] = {0, 0}, last[2] = {0, 0};
        for (int axis = 0; axis < 2; ++axis) {
            if (!(size[axis] > 0.0))
                continue;
            double lo = DBL_MAX, hi = -DBL_MAX;
            for (uint32_t v : s.triangles[i].v) {
                const double at = double(s.vertices[3 * v + 2 * axis]) - e[2 * axis];
                lo = std::min(lo, at);
                hi = std::max(hi, at);
            }
            // The tolerance is a fraction of a tile. With 10 m tiles a triangle from 0 to 10.0005
            // stays in tile 0, as ceil(1.00005 - 0.0001) - 1 is 0, and one starting at 9.9995
            // belongs to tile 1.
            first[axis] = tileNumber(std::floor(lo / size[axis] + kTouch));
            // A wall lying exactly on a border would get a last tile below its first: at 10 with
            // 10 m tiles, first is 1 and the formula gives 0. The max puts it in the upper tile.
            last[axis] = std::max(first[axis], tileNumber(std::ceil(hi / size[axis] - kTouch)) - 1);
            if (most >= 0) {
                // Catches what lies on the grid's far side: on an extent of 20 with 10 m tiles, a
                // wall at 20 computes as tile 2 and with `most` 1 goes into tile 1.
                first[axis] = std::clamp(first[axis], 0, most);
                last[axis] = std::clamp(last[axis], 0, most);
            }
        }
        if (first[0] == last[0] && first[1] == last[1]) {
            // A triangle in one tile is listed by its source index, uncut, and so keeps its own
            // vertices and edge flags.
            tileAt(first[0], first[1]).tile.triangles.push_back(i);
            continue;
        }
        // The outermost cells the triangle reaches are open outward, so what it holds within
        // the touching tolerance past them stays on.
        for (int32_t iz = first[1]; iz <= last[1]; ++iz)
            for (int32_t ix = first[0]; ix <= last[0]; ++ix) {
                const int32_t cell[2] = {ix, iz};
                double lo[2], hi[2];
                for (int axis = 0; axis < 2; ++axis) {
                    lo[axis] = cell[axis] == first[axis] ? -HUGE_VAL : e[2 * axis] + cell[axis] * size[axis];
                    hi[axis] = cell[axis] == last[axis] ? HUGE_VAL : e[2 * axis] + (cell[axis] + 1) * size[axis];
                }
                cutInto(s, i, lo, hi, kNegligible * tileArea, tileAt(ix, iz));
            }
    }
    // The map is keyed by row and then column, so tiles come out in that order on every run.
    // Looking a tile up creates it, even if the pieces cut for it were all negligible, so empty
    // ones are left out here.
    std::vector<GroundTile> out;
    for (auto& entry : tiles)
        if (!entry.second.tile.triangles.empty() || !entry.second.tile.pieces.empty())
            out.push_back(std::move(entry.second.tile));
    return out;
}

// Square tiles with no limit on their numbers. A tile size of zero or less puts the whole source
// into the single tile 0,0.
std::vector<GroundTile> cutGroundTiles(const GroundSource& s)
{
    const double size[2] = {s.tileSize, s.tileSize};
    return cutGroundTilesOn(s, size, -1);
}

// The tile's own vertices and its triangles over them. Vertices go in source order, each cut
// vertex after the source vertex it is near, so a piece's vertices stay as close together in
// the block as its triangle's are.
struct TileMesh {
    std::vector<std::array<float, 3>> vertices;
    std::vector<GroundTriangle> triangles;
};

static TileMesh tileMesh(const GroundSource& s, const GroundTile& tile)
{
    TileMesh m;
    const uint32_t sourceCount = uint32_t(s.vertices.size() / 3);
    // (source vertex, 0 for itself or 1 + the cut vertex) -> local number
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> local;
    // Sorting by this pair places a cut vertex directly behind the source vertex it is near. With
    // 100 source vertices, cut vertex 102 near vertex 5 has the key (5, 3): after (5, 0) and
    // before (6, 0).
    auto key = [&](uint32_t v) {
        return v < sourceCount ? std::make_pair(v, 0u)
                               : std::make_pair(tile.cutNear[v - sourceCount], 1u + (v - sourceCount));
    };
    // The first pass only collects the keys in use. Numbers can be given once the set is complete,
    // because a vertex found later may sort before an earlier one.
    for (uint32_t t : tile.triangles)
        for (uint32_t v : s.triangles[t].v)
            local[key(v)] = 0;
    for (const GroundTriangle& t : tile.pieces)
        for (uint32_t v : t.v)
            local[key(v)] = 0;
    // The map's order becomes the local numbering. The quad tree depends on it: there a triangle's
    // other two vertices must lie within 255 of its lowest.
    for (auto& entry : local) {
        entry.second = uint32_t(m.vertices.size());
        const float* p = entry.first.second == 0 ? &s.vertices[3 * entry.first.first]
                                                 : &tile.cutVertices[3 * (entry.first.second - 1)];
        m.vertices.push_back({p[0], p[1], p[2]});
    }
    // Takes the triangle by value, so the source's own triangle keeps its global numbers while the
    // copy is renumbered.
    auto add = [&](GroundTriangle g) {
        for (uint32_t& v : g.v)
            v = local[key(v)];
        m.triangles.push_back(g);
    };
    // Whole triangles first, then pieces; this is the triangle order in both kinds of block.
    for (uint32_t t : tile.triangles)
        add(s.triangles[t]);
    for (const GroundTriangle& t : tile.pieces)
        add(t);
    return m;
}

// Writes four bytes, lowest first, whatever the byte order of the machine. The buffer grows with
// zeros if it is too short, so it can also be used to append.
void groundStore32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    if (b.size() < at + 4)
        b.resize(at + 4);
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

void groundStoreFloat(std::vector<uint8_t>& b, size_t at, float f)
{
    uint32_t bits;
    // Copies the bit pattern, which unlike a pointer cast is defined behaviour, and leaves the
    // byte order to groundStore32.
    std::memcpy(&bits, &f, 4);
    groundStore32(b, at, bits);
}

static void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    groundStore32(b, at, v);
}
static void putFloat(std::vector<uint8_t>& b, size_t at, float f)
{
    groundStoreFloat(b, at, f);
}
static uint32_t get32(const uint8_t* p)
{
    return qevo::qePhysicsLoad32(p);
}
static float getFloat(const uint8_t* p)
{
    return qevo::qePhysicsLoadFloat(p);
}

// Maps lo to hi onto 2^bits steps, rounded to the nearest. The top end would need one code more
// than there is and takes the last: with 16 bits over 0 to 65536, a value of 65536 becomes 65535.
static uint32_t quantise(float v, float lo, float hi, uint32_t bits)
{
    // A source that is flat on this axis has no range to divide by; every value is then lo, which
    // code 0 gives back.
    if (!(hi > lo))
        return 0;
    double q = std::floor((double(v) - lo) / (double(hi) - lo) * double(1u << bits) + 0.5);
    double top = double((1u << bits) - 1);
    return uint32_t(q < 0 ? 0 : q > top ? top : q);
}

// A quantised coordinate back as the readers rebuild it.
static float dequantise(uint32_t q, float lo, float hi, uint32_t bits)
{
    // The step is computed in double and narrowed before the multiplication, in the same order as
    // decodeGroundBlock, so both arrive at the same float.
    const float step = float((double(hi) - lo) / double(1u << bits));
    return float(q) * step + lo;
}

// Rotated so the smallest index comes first; edge flags follow their edges.
static GroundTriangle rotateSmallestFirst(const GroundTriangle& t)
{
    // Turns the triangle without mirroring it, so it faces the same way. {9, 4, 7} with edge 0
    // flagged becomes {4, 7, 9} with flags 4, since the edge from 9 to 4 is now the third.
    int k = 0;
    if (t.v[1] < t.v[k])
        k = 1;
    if (t.v[2] < t.v[k])
        k = 2;
    GroundTriangle r = t;
    r.edgeFlags = 0;
    for (int i = 0; i < 3; ++i) {
        r.v[i] = t.v[(i + k) % 3];
        if ((t.edgeFlags >> ((i + k) % 3)) & 1)
            r.edgeFlags |= 1u << i;
    }
    return r;
}

struct Rect {
    float x0, z0, x1, z1;
};

// Quad-tree nodes, breadth first: every inner node's four children are consecutive.
struct QuadBuild {
    const GroundSource* s;
    const TileMesh* mesh;
    std::vector<std::array<double, 6>> triXZ; // X/Z of each tile triangle's corners, as the engine reads them
    std::vector<uint16_t> nodes;
    std::vector<uint8_t> stream;
    std::string error;
};

// Whether a triangle belongs under a node: its X/Z shape and the node's rectangle share more
// than a line (no axis of either separates them, touching counts as separating). A flat
// triangle (a wall) needs only to touch. Testing the shape and not its box keeps long
// diagonal triangles out of the cells they only pass near; not listing a triangle that only
// touches a split line from the far side keeps a tile's pieces, which end on the tile borders
// (split lines of the tree), on their own side. Both are safe: the engine's walks take every
// child a query touches, the children on both sides of a line it lies on.
static bool touches(const std::array<double, 6>& t, const Rect& r)
{
    const double ux = t[2] - t[0], uz = t[3] - t[1], wx = t[4] - t[0], wz = t[5] - t[1];
    // Twice the signed area seen from above; zero means the triangle is a line or a point there.
    // It decides below whether mere contact counts.
    const double cross = ux * wz - uz * wx;
    const bool flat = cross == 0.0;
    // Projects both shapes on one direction and compares the intervals. The direction needs no
    // unit length, as both are scaled alike. For a triangle with area, x from 10 to 20 is apart
    // from a rectangle ending at 10; a wall at 10 is not.
    auto apart = [&](double dx, double dz) {
        double lo = DBL_MAX, hi = -DBL_MAX, rlo = DBL_MAX, rhi = -DBL_MAX;
        for (int i = 0; i < 3; ++i) {
            const double d = t[2 * i] * dx + t[2 * i + 1] * dz;
            lo = std::min(lo, d);
            hi = std::max(hi, d);
        }
        const double cx[2] = {r.x0, r.x1}, cz[2] = {r.z0, r.z1};
        for (double x : cx)
            for (double z : cz) {
                const double d = x * dx + z * dz;
                rlo = std::min(rlo, d);
                rhi = std::max(rhi, d);
            }
        return flat ? hi < rlo || rhi < lo : hi <= rlo || rhi <= lo;
    };
    if (apart(1.0, 0.0) || apart(0.0, 1.0))
        return false;
    // The rectangle's two directions are done; what remains is the normal of each triangle edge.
    // An edge of no length seen from above has no normal and is skipped, since a zero direction
    // would project everything to one point.
    for (int i = 0; i < 3; ++i) {
        const double dx = t[(2 * i + 2) % 6] - t[2 * i], dz = t[(2 * i + 3) % 6] - t[2 * i + 1];
        if ((dx != 0.0 || dz != 0.0) && apart(-dz, dx))
            return false;
    }
    return true;
}

// Writes one leaf's triangle numbers, which must be ascending, and points the node at them. The
// form is the first number in two bytes, high byte first, then the steps from one number to the
// next, then 255. {3, 10, 300} becomes 0, 3, 0, 7, 254, 36, 255.
static bool writeLeafList(QuadBuild& b, const std::vector<uint32_t>& list, uint16_t* node)
{
    // An empty leaf takes no room in the stream, only the reserved node value.
    if (list.empty()) {
        *node = 0xFFFF;
        return true;
    }
    size_t at = b.stream.size();
    // The start must fit in the node's lower 15 bits without giving the value reserved for empty,
    // and the first triangle number must fit in two bytes.
    if (at >= QUAD_MAX_STREAM || list[0] > 0xFFFF)
        return fail(&b.error, "leaf lists pass 32 KB");
    b.stream.push_back(uint8_t(list[0] >> 8));
    b.stream.push_back(uint8_t(list[0]));
    uint32_t running = list[0];
    for (uint32_t index : list) {
        uint32_t delta = index - running;
        // 254 means "add 254 and read on" and 255 ends the list, so a final step is at most 253. A
        // step of exactly 254 is written as 254, 0.
        while (delta >= 254) {
            b.stream.push_back(254);
            delta -= 254;
        }
        b.stream.push_back(uint8_t(delta));
        running = index;
    }
    b.stream.push_back(255);
    *node = uint16_t(0x8000 | at);
    return true;
}

// Builds a tile's mesh, splits it breadth first into a quad tree and packs everything into one
// block. Positions and the root rectangle use the extent of the whole source and not the tile's,
// so a vertex shared by two tiles is rounded to the same place in both.
bool buildQuadTreeBlock(const GroundSource& s, const GroundTile& tile, std::vector<uint8_t>* out, std::string* error)
{
    if (s.materials.size() > qevo::QE_QUAD_TREE_MAX_MATERIALS)
        return fail(error, "more than " + std::to_string(qevo::QE_QUAD_TREE_MAX_MATERIALS) + " materials");
    TileMesh mesh = tileMesh(s, tile);
    uint32_t vertexCount = uint32_t(mesh.vertices.size());
    std::vector<GroundTriangle> tris;
    for (const GroundTriangle& t : mesh.triangles) {
        GroundTriangle r = rotateSmallestFirst(t);
        // The smallest index is first, so the unsigned differences can't wrap. {1000, 1255, 1001}
        // fits exactly, as 1255 - 1000 is 255; an index of 1256 would not fit in its byte.
        if (r.v[0] >= QUAD_FIRST_WINDOW || r.v[1] - r.v[0] > QUAD_OFFSET_WINDOW ||
            r.v[2] - r.v[0] > QUAD_OFFSET_WINDOW)
            return fail(error, "tile " + std::to_string(tile.ix) + "," + std::to_string(tile.iz) +
                                   ": a triangle leaves the 1024 + 255 vertex window (make the tiles smaller)");
        // The slot has three bits in the packed triangle.
        if (r.material >= 8)
            return fail(error, "material slot above 7");
        tris.push_back(r);
    }
    float e[6];
    terrainExtent(s, e);
    QuadBuild b;
    b.s = &s;
    b.mesh = &mesh;
    for (const GroundTriangle& t : tris) {
        std::array<double, 6> corners;
        for (int i = 0; i < 3; ++i) {
            // Where the engine will have the vertex after quantising.
            const std::array<float, 3>& p = mesh.vertices[t.v[i]];
            corners[2 * i] = dequantise(quantise(p[0], e[0], e[3], 24), e[0], e[3], 24);
            corners[2 * i + 1] = dequantise(quantise(p[2], e[2], e[5], 24), e[2], e[5], 24);
        }
        b.triXZ.push_back(corners);
    }
    // A node waiting to be split or written as a leaf: its index, its rectangle and the triangles
    // that reach into it.
    struct Job {
        uint32_t node;
        Rect rect;
        uint32_t depth;
        std::vector<uint32_t> list;
    };
    std::vector<Job> queue;
    Job root = {0, {e[0], e[2], e[3], e[5]}, 0, {}};
    // Filled in ascending order, and children filter it in order, so each leaf's list stays
    // ascending as writeLeafList requires.
    for (uint32_t i = 0; i < tris.size(); ++i)
        root.list.push_back(i);
    b.nodes.push_back(0);
    queue.push_back(root);
    // Taking jobs from the front while children join at the back gives breadth-first order. Nodes
    // are numbered in the same order, so job q handles node q.
    for (size_t q = 0; q < queue.size(); ++q) {
        Job job = queue[q]; // copied: the queue grows below
        if (job.list.size() <= QUAD_LEAF_TRIANGLES || job.depth >= QUAD_MAX_DEPTH) {
            if (!writeLeafList(b, job.list, &b.nodes[job.node]))
                return fail(error, b.error);
            continue;
        }
        // An inner node stores only its first child's number; the other three follow it. The
        // number must stay below 0x8000, because the top bit marks a leaf.
        uint32_t first = uint32_t(b.nodes.size());
        if (first + 4 > QUAD_MAX_NODES)
            return fail(error, "more than 32768 nodes");
        b.nodes[job.node] = uint16_t(first);
        b.nodes.resize(first + 4);
        float mx = (job.rect.x0 + job.rect.x1) * 0.5f, mz = (job.rect.z0 + job.rect.z1) * 0.5f;
        // The children's order is part of the format: low x with high z, high x with high z, low x
        // with low z, high x with low z.
        Rect quads[4] = {{job.rect.x0, mz, mx, job.rect.z1},
                         {mx, mz, job.rect.x1, job.rect.z1},
                         {job.rect.x0, job.rect.z0, mx, mz},
                         {mx, job.rect.z0, job.rect.x1, mz}};
        for (uint32_t c = 0; c < 4; ++c) {
            Job child = {first + c, quads[c], job.depth + 1, {}};
            for (uint32_t t : job.list)
                if (touches(b.triXZ[t], quads[c]))
                    child.list.push_back(t);
            queue.push_back(child);
        }
    }
    // writeLeafList tests where a list starts; this catches a last list that starts within the
    // limit and runs past it.
    if (b.stream.size() > QUAD_MAX_STREAM + 1)
        return fail(error, "leaf lists pass 32 KB");
    // The arrays follow the header without gaps: vertices of 8 bytes, triangles of 4, nodes of 2,
    // then the leaf stream. The material table has its full size in the header, so this start
    // doesn't move with the number of materials.
    uint32_t vertexAt = QUAD_HEADER_BYTES;
    uint32_t triangleAt = vertexAt + 8 * vertexCount;
    uint32_t nodeAt = triangleAt + 4 * uint32_t(tris.size());
    uint32_t streamAt = nodeAt + 2 * uint32_t(b.nodes.size());
    std::vector<uint8_t>& block = *out;
    // Sized and zeroed in one step. Word 0 is never written after this, and its zero is what tells
    // a quad-tree block from a kd-tree block.
    block.assign(streamAt + b.stream.size(), 0);
    for (int k = 0; k < 6; ++k)
        putFloat(block, 4 + 4 * k, e[k]);
    put32(block, 28, uint32_t(tris.size()));
    put32(block, 32, vertexCount);
    put32(block, 36, uint32_t(s.materials.size()));
    put32(block, 40, vertexAt);
    put32(block, 44, nodeAt);
    put32(block, 48, triangleAt);
    // The stream is empty only when no leaf lists a triangle; no node then refers to it and the
    // offset is 0.
    put32(block, 52, b.stream.empty() ? 0 : streamAt);
    for (size_t i = 0; i < s.materials.size(); ++i)
        put32(block, 56 + 4 * i, s.materials[i]);
    for (uint32_t i = 0; i < vertexCount; ++i) {
        const float* p = mesh.vertices[i].data();
        uint32_t x = quantise(p[0], e[0], e[3], 24), y = quantise(p[1], e[1], e[4], 16),
                 z = quantise(p[2], e[2], e[5], 24);
        uint8_t* v = &block[vertexAt + 8 * i];
        // 24 bits for x and z and 16 for height fill 8 bytes. These fields go high byte first,
        // unlike the header's words.
        v[0] = uint8_t(x >> 16), v[1] = uint8_t(x >> 8), v[2] = uint8_t(x);
        v[3] = uint8_t(y >> 8), v[4] = uint8_t(y);
        v[5] = uint8_t(z >> 16), v[6] = uint8_t(z >> 8), v[7] = uint8_t(z);
    }
    for (size_t i = 0; i < tris.size(); ++i) {
        const GroundTriangle& t = tris[i];
        uint8_t* r = &block[triangleAt + 4 * i];
        // Two high bits of the first vertex, three of slot and three of edge flags. Vertex 600 in
        // slot 3 with flags 5 gives 2 + 12 + 160 = 174, and the next byte holds the remaining 88.
        r[0] = uint8_t((t.v[0] >> 8) | t.material << 2 | t.edgeFlags << 5);
        r[1] = uint8_t(t.v[0]);
        r[2] = uint8_t(t.v[1] - t.v[0]);
        r[3] = uint8_t(t.v[2] - t.v[0]);
    }
    for (size_t i = 0; i < b.nodes.size(); ++i) {
        block[nodeAt + 2 * i] = uint8_t(b.nodes[i] >> 8);
        block[nodeAt + 2 * i + 1] = uint8_t(b.nodes[i]);
    }
    std::copy(b.stream.begin(), b.stream.end(), block.begin() + streamAt);
    return true;
}

// Builds a tile's mesh and splits it at median centres into a binary tree, with vertices kept as
// full floats. It has no vertex window, unlike the quad tree, and accepts any slot the source
// names.
bool buildKdTreeBlock(const GroundSource& s, const GroundTile& tile, std::vector<uint8_t>* out, std::string* error)
{
    TileMesh mesh = tileMesh(s, tile);
    uint32_t triangleCount = uint32_t(mesh.triangles.size());
    // Each triangle's value is its material's code, so every slot must name one.
    for (const GroundTriangle& t : mesh.triangles) {
        if (t.material >= s.materials.size())
            return fail(error, "tile " + std::to_string(tile.ix) + "," + std::to_string(tile.iz) + ": material slot " +
                                   std::to_string(t.material) + " is not in the source's " +
                                   std::to_string(s.materials.size()) + " materials");
    }
    // Nodes are bounded and triangles sorted by these boxes alone, so a triangle can be listed on
    // a side that only its box reaches.
    std::vector<std::array<float, 6>> box(triangleCount); // min xyz, max xyz
    for (uint32_t i = 0; i < triangleCount; ++i) {
        box[i] = {1e30f, 1e30f, 1e30f, -1e30f, -1e30f, -1e30f};
        for (uint32_t v : mesh.triangles[i].v)
            for (int k = 0; k < 3; ++k) {
                float c = mesh.vertices[v][k];
                box[i][k] = std::min(box[i][k], c);
                box[i][k + 3] = std::max(box[i][k + 3], c);
            }
    }
    struct Node {
        std::array<float, 6> box;
        uint32_t flags;
        float split;
        uint32_t child; // inner: first child; leaf: first leaf entry
        uint32_t count;
    };
    std::vector<Node> nodes;
    std::vector<uint32_t> leafEntries;
    // A node still to be filled in. Its slot in `nodes` is reserved before the job is pushed, so
    // the index is fixed however the array grows.
    struct Job {
        uint32_t node;
        uint32_t depth;
        std::vector<uint32_t> list;
    };
    std::vector<Job> stack;
    Job root = {0, 0, {}};
    for (uint32_t i = 0; i < triangleCount; ++i)
        root.list.push_back(i);
    nodes.push_back({});
    stack.push_back(root);
    while (!stack.empty()) {
        Job job = stack.back();
        stack.pop_back();
        Node& n = nodes[job.node];
        // Starts inside out, so the first triangle sets all six bounds. A root without triangles
        // keeps it.
        n.box = {1e30f, 1e30f, 1e30f, -1e30f, -1e30f, -1e30f};
        for (uint32_t t : job.list)
            for (int k = 0; k < 3; ++k) {
                n.box[k] = std::min(n.box[k], box[t][k]);
                n.box[k + 3] = std::max(n.box[k + 3], box[t][k + 3]);
            }
        std::vector<uint32_t> lower, upper;
        uint32_t axis = 0;
        float split = 0;
        if (job.list.size() > KD_LEAF_TRIANGLES && job.depth < KD_MAX_DEPTH) {
            // The longest side of the node's box is split; on a tie the earlier axis stays.
            for (uint32_t k = 1; k < 3; ++k)
                if (n.box[k + 3] - n.box[k] > n.box[axis + 3] - n.box[axis])
                    axis = k;
            std::vector<float> centres;
            for (uint32_t t : job.list)
                centres.push_back((box[t][axis] + box[t][axis + 3]) * 0.5f);
            // Only the middle element has to be in place, so a full sort isn't needed. Of eight
            // narrow triangles with centres 0 to 7 the split is 4, and the one at 4 goes to both
            // sides: five lower, four upper.
            std::nth_element(centres.begin(), centres.begin() + centres.size() / 2, centres.end());
            split = centres[centres.size() / 2];
            // A triangle touching the plane goes to both sides, as both walks expect.
            for (uint32_t t : job.list) {
                if (box[t][axis] <= split)
                    lower.push_back(t);
                if (box[t][axis + 3] >= split)
                    upper.push_back(t);
            }
        }
        // Covers both reasons for a leaf. If no split was tried both lists are empty; if one was
        // tried and a side holds every triangle, splitting again would repeat the same work
        // without end but for the depth limit.
        if (lower.empty() || upper.empty() || lower.size() == job.list.size() || upper.size() == job.list.size()) {
            // Flag 4 marks a leaf; an inner node has its axis, 0 to 2, in the same field.
            n.flags = 4;
            n.child = uint32_t(leafEntries.size());
            n.count = uint32_t(job.list.size());
            leafEntries.insert(leafEntries.end(), job.list.begin(), job.list.end());
            continue;
        }
        uint32_t first = uint32_t(nodes.size());
        n.flags = axis;
        n.split = split;
        n.child = first;
        nodes.resize(first + 2); // n is not used past this point
        // The second child is pushed first, so the first one is taken next and the tree is filled
        // in depth first. The pair itself stays adjacent, which lets one offset lead to both.
        stack.push_back({first + 1, job.depth + 1, upper});
        stack.push_back({first, job.depth + 1, lower});
    }
    uint32_t vertexCount = uint32_t(mesh.vertices.size());
    // A header of 32 bytes, then the arrays without gaps. Four vertices, two triangles, one node
    // and two leaf entries put triangles at 96, the node at 128, leaf entries at 176, values at
    // 184 and the end at 192.
    uint32_t vertexAt = 32, triangleAt = vertexAt + 16 * vertexCount, nodeAt = triangleAt + 16 * triangleCount;
    uint32_t leafAt = nodeAt + 48 * uint32_t(nodes.size());
    uint32_t valueAt = leafAt + 4 * uint32_t(leafEntries.size());
    std::vector<uint8_t>& block = *out;
    block.assign(valueAt + 4 * triangleCount, 0);
    put32(block, 0, uint32_t(nodes.size()));
    put32(block, 4, triangleCount);
    put32(block, 8, uint32_t(leafEntries.size()));
    put32(block, 12, vertexCount);
    put32(block, 16, GROUND_KD_VERSION);
    // Vertices are 16 bytes apart; the fourth word stays zero from the assign.
    for (uint32_t i = 0; i < vertexCount; ++i)
        for (int k = 0; k < 3; ++k)
            putFloat(block, vertexAt + 16 * i + 4 * k, mesh.vertices[i][k]);
    for (uint32_t i = 0; i < triangleCount; ++i) {
        const GroundTriangle& t = mesh.triangles[i];
        for (int k = 0; k < 3; ++k)
            put32(block, triangleAt + 16 * i + 4 * k, t.v[k]);
        // Slot in the low byte, edge flags from bit 8: slot 2 with flags 5 is 0x0502.
        put32(block, triangleAt + 16 * i + 12, t.material | t.edgeFlags << 8);
        put32(block, valueAt + 4 * i, s.materials[t.material]);
    }
    for (uint32_t i = 0; i < nodes.size(); ++i) {
        const Node& n = nodes[i];
        uint32_t at = nodeAt + 48 * i;
        for (int k = 0; k < 6; ++k)
            putFloat(block, at + 4 * k, n.box[k]);
        if (n.flags & 4) {
            // Offsets count from the node itself and not from the block's start. With the only
            // node at 128 and its entries at 176, this stores 48.
            put32(block, at + 24, leafAt + 4 * n.child - at);
            put32(block, at + 28, n.count);
        } else {
            // Children are added after their parent, so the distance is positive: node 2 with its
            // first child at 5 stores 3 * 48 = 144.
            put32(block, at + 24, 48 * (n.child - i));
            putFloat(block, at + 28, n.split);
        }
        put32(block, at + 32, n.flags);
    }
    for (size_t i = 0; i < leafEntries.size(); ++i)
        put32(block, leafAt + 4 * uint32_t(i), leafEntries[i]);
    return true;
}

// Reads either kind of block back into plain vertices and triangles; the tree itself is not
// walked. The result is built aside and `out` is written just on success.
bool decodeGroundBlock(const uint8_t* data, size_t size, DecodedGround* out, std::string* error)
{
    DecodedGround g;
    if (size >= 56 && get32(data) == 0) {
        // Quad tree: word 0 is 0, where a kd tree keeps its node count (never 0).
        uint32_t triangles = get32(data + 28), vertices = get32(data + 32), materials = get32(data + 36);
        uint32_t vertexAt = get32(data + 40), triangleAt = get32(data + 48);
        // The sums are taken in 64 bits, so a huge count in the header can't wrap round to a small
        // end.
        if (materials > 8 || uint64_t(vertexAt) + 8ull * vertices > size ||
            uint64_t(triangleAt) + 4ull * triangles > size)
            return fail(error, "quad-tree block: arrays past the end");
        for (int k = 0; k < 6; ++k)
            g.extent[k] = getFloat(data + 4 + 4 * k);
        const int bits[3] = {24, 16, 24};
        // Height has fewer bits than x and z, so each axis has its own step. It is computed as in
        // dequantise, so a vertex decodes to the position the builder used when sorting triangles.
        for (int k = 0; k < 3; ++k)
            g.step[k] = float((double(g.extent[k + 3]) - g.extent[k]) / double(1u << bits[k]));
        for (uint32_t i = 0; i < materials; ++i)
            g.materials.push_back(get32(data + 56 + 4 * i));
        for (uint32_t i = 0; i < vertices; ++i) {
            const uint8_t* v = data + vertexAt + 8 * i;
            uint32_t q[3] = {uint32_t(v[0]) << 16 | uint32_t(v[1]) << 8 | v[2], uint32_t(v[3]) << 8 | v[4],
                             uint32_t(v[5]) << 16 | uint32_t(v[6]) << 8 | v[7]};
            for (int k = 0; k < 3; ++k)
                g.vertices.push_back(float(q[k]) * g.step[k] + g.extent[k]);
        }
        for (uint32_t i = 0; i < triangles; ++i) {
            const uint8_t* r = data + triangleAt + 4 * i;
            // The inverse of the packing in buildQuadTreeBlock: 174 followed by 88 gives vertex 2
            // * 256 + 88 = 600, slot 3 and flags 5. The other corners are offsets from the first.
            uint32_t first = uint32_t(r[0] & 3) << 8 | r[1];
            GroundTriangle t = {{first, first + r[2], first + r[3]}, uint32_t(r[0] >> 2) & 7, uint32_t(r[0] >> 5)};
            if (t.v[1] >= vertices || t.v[2] >= vertices || first >= vertices)
                return fail(error, "quad-tree block: triangle vertex out of range");
            g.triangles.push_back(t);
        }
        *out = g;
        return true;
    }
    if (size < 32)
        return fail(error, "block too short");
    uint64_t nodes = get32(data), triangles = get32(data + 4), leaf = get32(data + 8), vertices = get32(data + 12);
    uint32_t version = get32(data + 16);
    // Nodes and leaf entries are skipped here, but their sizes are needed to find the values
    // behind them.
    uint64_t triangleAt = 32 + 16 * vertices, valueAt = triangleAt + 16 * triangles + 48 * nodes + 4 * leaf;
    // A block of a lower version needs no room for values; its triangles keep their slots but the
    // material table stays empty.
    if (valueAt + (version >= GROUND_KD_VERSION ? 4 * triangles : 0) > size)
        return fail(error, "kd-tree block: arrays past the end");
    g.kd = true;
    for (uint64_t i = 0; i < vertices; ++i)
        for (int k = 0; k < 3; ++k)
            g.vertices.push_back(getFloat(data + 32 + 16 * i + 4 * k));
    for (uint64_t i = 0; i < triangles; ++i) {
        const uint8_t* r = data + triangleAt + 16 * i;
        uint32_t word = get32(r + 12);
        GroundTriangle t = {{get32(r), get32(r + 4), get32(r + 8)}, word & 0xFF, (word >> 8) & 7};
        if (t.v[0] >= vertices || t.v[1] >= vertices || t.v[2] >= vertices)
            return fail(error, "kd-tree block: triangle vertex out of range");
        if (version >= GROUND_KD_VERSION) {
            // The table is rebuilt from the triangles, as a kd block has no list of materials. A
            // tile that uses just slot 2 gets three entries, the first two 0.
            if (g.materials.size() <= t.material)
                g.materials.resize(t.material + 1, 0);
            g.materials[t.material] = get32(data + valueAt + 4 * i);
        }
        g.triangles.push_back(t);
    }
    if (!g.vertices.empty()) {
        // A kd block stores no overall extent in its header, so it is measured from the vertices;
        // this is the tile's own extent, where a quad-tree block carries the whole source's.
        for (int k = 0; k < 3; ++k)
            g.extent[k] = g.extent[k + 3] = g.vertices[k];
        for (size_t i = 0; i < g.vertices.size(); i += 3)
            for (int k = 0; k < 3; ++k) {
                g.extent[k] = std::min(g.extent[k], g.vertices[i + k]);
                g.extent[k + 3] = std::max(g.extent[k + 3], g.vertices[i + k]);
            }
    }
    *out = g;
    return true;
}

// Undoes codeOf for printing, lowest byte first. A byte outside printable ASCII becomes '?', so
// any word gives a single readable name.
static std::string codeText(uint32_t code)
{
    if (code == 0)
        return "-"; // a slot no triangle of a kd tile uses
    std::string s;
    for (int i = 0; i < 4; ++i) {
        char c = char(code >> (8 * i));
        s += (c >= 32 && c < 127) ? c : '?';
    }
    return s;
}

// Prints the kind and extent, the materials and then every vertex and triangle. Those three
// statements have the word order parseGroundSource reads; the first line does not belong to that
// format.
std::string groundText(const DecodedGround& g)
{
    std::string text;
    char line[200];
    snprintf(line, sizeof(line), "%s extent %.6g %.6g %.6g %.6g %.6g %.6g\n", g.kd ? "kdtree" : "quadtree",
             g.extent[0], g.extent[1], g.extent[2], g.extent[3], g.extent[4], g.extent[5]);
    text += line;
    text += "materials";
    for (uint32_t code : g.materials) {
        text += ' ';
        text += codeText(code);
    }
    text += "\n";
    for (size_t i = 0; i < g.vertices.size(); i += 3) {
        snprintf(line, sizeof(line), "vertex %.7g %.7g %.7g\n", g.vertices[i], g.vertices[i + 1], g.vertices[i + 2]);
        text += line;
    }
    for (const GroundTriangle& t : g.triangles) {
        snprintf(line, sizeof(line), "triangle %u %u %u %u %u\n", t.v[0], t.v[1], t.v[2], t.material, t.edgeFlags);
        text += line;
    }
    return text;
}

} // namespace qetool
