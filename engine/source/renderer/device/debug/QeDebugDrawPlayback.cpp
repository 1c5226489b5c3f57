// Debug-draw playback: every context's completed stream becomes vertices in this frame's dynamic
// buffer and a list of batches, which submit draws. Each primitive's vertices start at the next
// free vertex; a primitive in an enabled group always makes a batch, even when its vertices lie
// past the capacity, so the frame's demand is known and the capacity rises at the frame's end.
#include "renderer/device/debug/QeDebugDraw.h"

#include "base/core/containers/QeArray.h"
#include "base/core/memory/QeAllocPool.h"
#include "renderer/device/gfx/QeGfxDX11.h"

#include <cmath>
#include <cstring>

namespace qevo {

namespace {

// Turns recorded debug-draw streams into vertices and batches, and later draws those batches.
// render maps the current vertex buffer and hands it to playInto, which runs one Player over each
// context; the Player decodes a code, its draw state and its arguments, then writes through Out.
// batches, nextVertex and vertexCapacity tie the steps together: playback fills the first two and
// submit tests batches against the third. The order per frame is render, then submit, then
// endFrame, because endFrame switches to the other buffer and may raise the capacity.
constexpr uint32_t LINE_LIST = 2;
constexpr uint32_t TRIANGLE_LIST = 4;
// Above this a record's vertex count is taken as damage, not demand: it would wrap the counts.
constexpr uint64_t MAX_PRIMITIVE_VERTICES = 1u << 26;

// Reads the playback half; a read past its end fails and stops that context's playback.
struct Reader {
    const uint8_t* at;
    uint32_t remaining;

    bool read(void* out, uint32_t n)
    {
        // The check comes before any copy, so a failed read leaves the position and the remaining
        // count as they were.
        if (n > remaining)
            return false;
        if (out != nullptr)
            memcpy(out, at, n);
        at += n;
        remaining -= n;
        return true;
    }
    // The 64-bit length is compared before it is narrowed; a length of 0x100000004 would otherwise
    // pass as 4.
    bool skip(uint64_t n) { return n <= remaining && read(nullptr, uint32_t(n)); }
    bool readU32(uint32_t* out) { return read(out, 4); }
};

// Writes vertices where playback keeps them; with no target it only counts.
struct Out {
    QeDebugDrawVertex* at;

    void put(float x, float y, float z, uint32_t colour, float u = 0.0f, float v = 0.0f)
    {
        // Shapes can run their loops without testing for a target, as a null one makes this a
        // no-op.
        if (at == nullptr)
            return;
        at->x = x;
        at->y = y;
        at->z = z;
        at->colour = colour;
        at->u = u;
        at->v = v;
        ++at;
    }
    void put(const QeVector4& p, uint32_t colour) { put(p.x, p.y, p.z, colour); }
    // Splits the quad along p0-p2 into triangles p0 p1 p2 and p2 p3 p0, so corners must be given
    // in order round the edge. Six vertices come out, which is where the factor of 6 in the
    // callers' counts comes from.
    void quad(const QeVector4& p0, const QeVector4& p1, const QeVector4& p2, const QeVector4& p3, uint32_t colour)
    {
        put(p0, colour);
        put(p1, colour);
        put(p2, colour);
        put(p2, colour);
        put(p3, colour);
        put(p0, colour);
    }
};

// Multiplies two packed colours byte by byte and rounds down. 0xFF leaves the other byte
// unchanged, and 0x80 with 0x80 gives 16384 / 255 = 64, or 0x40.
uint32_t modulateColour(uint32_t a, uint32_t b)
{
    uint32_t out = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8)
        out |= (((a >> shift) & 0xFF) * ((b >> shift) & 0xFF) / 255) << shift;
    return out;
}

// Corner k of a box takes the minimum's x when bit 0 is set, y by bit 1, z by bit 2.
void boxCorners(const QeVector4& minimum, const QeVector4& maximum, QeVector4 out[8])
{
    // Corner 0 is therefore the maximum itself and corner 7 the minimum; corner 5 has bits 0 and 2
    // set and takes minimum x, maximum y, minimum z. The face tables depend on this numbering.
    for (uint32_t k = 0; k < 8; ++k)
        out[k] = QeVector4{(k & 1) ? minimum.x : maximum.x, (k & 2) ? minimum.y : maximum.y, (k & 4) ? minimum.z : maximum.z, 0};
}

void cornerQuads(const QeVector4 p[8], uint32_t colour, Out& out)
{
    // Faces in the order -x, +x, +y, -y, +z, -z under boxCorners' numbering. Corners that come
    // straight from the stream must follow the same numbering, or the quads will cross the box.
    static const uint8_t faces[6][4] = {{1, 5, 7, 3}, {0, 2, 6, 4}, {1, 0, 4, 5}, {3, 7, 6, 2}, {1, 3, 2, 0}, {5, 4, 6, 7}};
    for (const auto& f : faces)
        out.quad(p[f[0]], p[f[1]], p[f[2]], p[f[3]], colour);
}

} // namespace

// One context's stream, played on the render task under the QeDebugDraw lock.
class QeDebugDraw::Player {
public:
    Player(QeDebugDraw& owner, Reader stream) : dd(owner), in(stream) {}

    void run()
    {
        uint8_t code = 0;
        // Playback ends at the end code, at the end of the data or at the first step that fails.
        // Batches made before a failure are kept.
        while (in.read(&code, 1) && code != QE_DEBUG_DRAW_END_OF_FRAME) {
            if (!step(code))
                return;
        }
    }

private:
    // Starts a primitive of `count` vertices; where they go, or an Out that only counts. False when
    // its group is off (no batch) or the batch cannot be kept.
    bool begin(const QeDebugDrawState& state, uint32_t type, uint64_t count, Out* out, QeGfxTexture2D* texture = nullptr,
               QeGfxSamplerState* sampler = nullptr)
    {
        // Cleared first, so a caller that goes on after a false result, or with vertices past the
        // capacity, writes nothing.
        out->at = nullptr;
        if (dd.currentGroupEnabled == 0 || count > MAX_PRIMITIVE_VERTICES)
            return false;
        // The batch takes nextVertex as its first vertex before the count is added below, so the
        // two statements must stay in this order.
        const QeDebugDrawBatch batch = {state, texture, sampler, type, dd.nextVertex, uint32_t(count)};
        if (dd.batches->pushBack(batch) != QE_OK)
            return false;
        // The sum is made in 64 bits so that it cannot wrap and pass the test. With a capacity of
        // 1000 and nextVertex at 990, a box of 36 gets no target, yet nextVertex still moves to
        // 1026.
        if (dd.vertices != nullptr && uint64_t(dd.nextVertex) + count <= dd.vertexCapacity)
            out->at = dd.vertices + dd.nextVertex;
        dd.nextVertex += uint32_t(count);
        return true;
    }

    // Reads a length and then that many characters, keeping at most 31 and a terminator. A name of
    // 40 keeps 31 and skips 9, so the next code is still read from the right place.
    bool readName(char out[32])
    {
        uint32_t length = 0;
        if (!in.readU32(&length) || length > in.remaining)
            return false;
        const uint32_t kept = length < 31 ? length : 31;
        in.read(out, kept);
        out[kept] = '\0';
        return in.skip(length - kept);
    }

    // Handles lines, triangles and quads, which share one layout: a count, then 16 bytes a point.
    // Quads turn four points into six vertices, so 10 points give 2 quads and 12 vertices, and the
    // last 2 points are read but draw nothing.
    bool points(const QeDebugDrawState& state, uint32_t code)
    {
        uint32_t n = 0;
        // Checking the whole array here is what lets the loop below ignore the result of its
        // reads.
        if (!in.readU32(&n) || uint64_t(n) * 16 > in.remaining)
            return false;
        const bool quads = code == QE_DEBUG_DRAW_QUADS;
        const uint32_t type = code == QE_DEBUG_DRAW_LINES ? LINE_LIST : TRIANGLE_LIST;
        Out out;
        // A primitive that is not drawn must still consume its points, or playback would take them
        // for codes.
        if (!begin(state, type, quads ? uint64_t(n / 4) * 6 : n, &out))
            return in.skip(uint64_t(n) * 16);
        QeVector4 p[4];
        for (uint32_t i = 0; i < n; ++i) {
            // p holds the latest four points; a quad is written when its fourth one, at i % 4 ==
            // 3, has arrived.
            in.read(&p[i % 4], 16);
            if (!quads)
                out.put(p[i % 4], state.colour);
            else if (i % 4 == 3)
                out.quad(p[0], p[1], p[2], p[3], state.colour);
        }
        return true;
    }

    // The stream holds all positions first and then all colours, 16 and 4 bytes a vertex. Three
    // vertices take 48 bytes of positions and 12 of colours, 60 in all.
    bool colouredTriangles(const QeDebugDrawState& state)
    {
        uint32_t n = 0;
        if (!in.readU32(&n) || uint64_t(n) * 20 > in.remaining)
            return false;
        Out out;
        if (!begin(state, TRIANGLE_LIST, n, &out))
            return in.skip(uint64_t(n) * 20);
        // Taken before the loop, because reading positions moves in.at. The size check above
        // covers both arrays, so the colours can be read ahead of the stream position.
        const uint8_t* colours = in.at + uint64_t(n) * 16;
        for (uint32_t i = 0; i < n; ++i) {
            QeVector4 p;
            uint32_t colour;
            if (!in.read(&p, 16))
                return false;
            memcpy(&colour, colours + i * 4, 4);
            out.put(p, modulateColour(colour, state.colour));
        }
        // The loop copied the colours without consuming them, so they are stepped over here.
        return in.skip(uint64_t(n) * 4);
    }

    // Draws a cube of side 1 about the origin, 6 faces of 6 vertices; its size and place come from
    // the transform in the state.
    void box(const QeDebugDrawState& state)
    {
        Out out;
        if (!begin(state, TRIANGLE_LIST, 36, &out))
            return;
        boxCorners(QeVector4{-0.5f, -0.5f, -0.5f, 0}, QeVector4{0.5f, 0.5f, 0.5f, 0}, corners);
        // Faces +y, -y, +z, -z, -x, +x, each as its four corners by index.
        static const uint8_t faces[6][4] = {{4, 0, 1, 5}, {2, 6, 7, 3}, {0, 2, 3, 1}, {6, 4, 5, 7}, {1, 3, 7, 5}, {4, 6, 2, 0}};
        for (const auto& f : faces)
            out.quad(corners[f[0]], corners[f[1]], corners[f[2]], corners[f[3]], state.colour);
    }

    // Takes eight corners, or a minimum and maximum expanded to eight. The state is a copy because
    // its transform may be replaced. Arguments are read before begin, so a disabled group still
    // leaves the stream at the next code.
    bool cornerBox(QeDebugDrawState state, uint32_t code)
    {
        if (code == QE_DEBUG_DRAW_CORNERS) {
            if (!in.read(corners, sizeof(corners)))
                return false;
        } else {
            QeVector4 bounds[2];
            if (!in.read(bounds, sizeof(bounds)))
                return false;
            boxCorners(bounds[0], bounds[1], corners);
        }
        // These corners are already in the space the camera matrix expects; a placed box alone
        // keeps the recorded transform.
        if (code != QE_DEBUG_DRAW_PLACED_AABB)
            qeMatrixIdentity(&state.transform);
        Out out;
        if (begin(state, TRIANGLE_LIST, 36, &out))
            cornerQuads(corners, state.colour, out);
        return true;
    }

    // Draws the cached half sphere as one batch, four mesh points to a quad. An empty mesh gives a
    // batch of no vertices, which submit passes over.
    void hemisphere(const QeDebugDrawState& state, const Mesh& mesh)
    {
        Out out;
        if (!begin(state, TRIANGLE_LIST, uint64_t(mesh.pointCount / 4) * 6, &out))
            return;
        for (uint32_t i = 0; i + 3 < mesh.pointCount; i += 4)
            out.quad(mesh.points[i], mesh.points[i + 1], mesh.points[i + 2], mesh.points[i + 3], state.colour);
    }

    // Gives the state a half turn about its own x axis by negating the y and z axes. Negating two
    // axes rather than one keeps the winding of the triangles, so the upper half sphere can serve
    // as the lower one.
    static QeDebugDrawState turned(const QeDebugDrawState& state)
    {
        QeDebugDrawState copy = state;
        copy.transform.row[1] = qeVec4Scale4(copy.transform.row[1], -1.0f);
        copy.transform.row[2] = qeVec4Scale4(copy.transform.row[2], -1.0f);
        return copy;
    }

    // Shifts the translation row along an axis. The axis is not normalised, so the distance is in
    // the shape's own units and grows with its scale.
    static QeDebugDrawState moved(const QeDebugDrawState& state, const QeVector4& axis, float distance)
    {
        QeDebugDrawState copy = state;
        QeVector4& t = copy.transform.row[3];
        t.x += axis.x * distance;
        t.y += axis.y * distance;
        t.z += axis.z * distance;
        return copy;
    }

    // Draws two halves from one mesh, in two batches that differ in their transform.
    void sphere(const QeDebugDrawState& state, uint32_t segments, uint32_t rings)
    {
        // Tested before findMesh so that a disabled group neither builds a mesh nor pushes another
        // out of the cache.
        if (dd.currentGroupEnabled == 0)
            return;
        const Mesh* mesh = dd.findMesh(segments, rings);
        if (mesh == nullptr)
            return;
        hemisphere(state, *mesh);
        hemisphere(turned(state), *mesh);
    }

    // Draws a wall of radius 0.5 and two half spheres, as three batches. The length is that of the
    // wall alone: a length of 2 puts the wall between y -1 and 1, and the caps bring the ends to
    // -1.5 and 1.5.
    void capsule(const QeDebugDrawState& state, float length, uint32_t segments, uint32_t rings)
    {
        // No segments would also mean a division by zero in the mapping of angles.
        if (dd.currentGroupEnabled == 0 || segments == 0)
            return;
        const Mesh* mesh = dd.findMesh(segments, rings);
        if (mesh == nullptr)
            return;
        Out out;
        if (begin(state, TRIANGLE_LIST, uint64_t(segments) * 6, &out)) {
            const float h = length * 0.5f;
            for (uint32_t i = 0; i < segments; ++i) {
                const double a0 = 2.0 * M_PI * i / segments;
                // The modulo brings the last segment back to angle 0 exactly, so the wall closes
                // without a gap: with 8 segments, i = 7 ends at 8 % 8 = 0.
                const double a1 = 2.0 * M_PI * ((i + 1) % segments) / segments;
                const float x0 = float(0.5 * std::cos(a0)), z0 = float(0.5 * std::sin(a0));
                const float x1 = float(0.5 * std::cos(a1)), z1 = float(0.5 * std::sin(a1));
                out.quad(QeVector4{x0, h, z0, 0}, QeVector4{x0, -h, z0, 0}, QeVector4{x1, -h, z1, 0}, QeVector4{x1, h, z1, 0},
                         state.colour);
            }
        }
        // Read from the state before it is turned, since turned negates this row. Both caps move
        // along this one axis, and as it carries the transform's scale they meet the ends of the
        // wall.
        const QeVector4 up = state.transform.row[1];
        hemisphere(moved(state, up, length * 0.5f), *mesh);
        hemisphere(moved(turned(state), up, -length * 0.5f), *mesh);
    }

    // Draws the base disc and the side as two batches of segments + 1 triangles each. The first
    // triangle of the disc has no area, as two of its corners are the centre; 4 segments give 5
    // triangles and 15 vertices a batch.
    void cone(const QeDebugDrawState& state, uint32_t segments)
    {
        // Widened before the addition, so the largest segment count does not wrap to 0. begin then
        // refuses anything above the limit, which also keeps the loops with k <= segments finite.
        const uint64_t count = 3 * (uint64_t(segments) + 1);
        const QeVector4 centre = {0, -0.5f, 0, 0};
        const QeVector4 apex = {0, 0.5f, 0, 0};
        auto rim = [segments](int64_t k) {
            // Zero segments still run the loops once, with k = 0, so the division has to be
            // avoided here.
            const double a = segments != 0 ? 2.0 * M_PI * double(k) / segments : 0.0;
            return QeVector4{float(0.5 * std::sin(a)), -0.5f, float(0.5 * std::cos(a)), 0};
        };
        Out out;
        if (begin(state, TRIANGLE_LIST, count, &out)) {
            for (uint32_t k = 0; k <= segments; ++k) {
                out.put(centre, state.colour);
                out.put(k == 0 ? centre : rim(k - 1), state.colour);
                out.put(rim(k), state.colour);
            }
        }
        if (begin(state, TRIANGLE_LIST, count, &out)) {
            for (uint32_t k = 0; k <= segments; ++k) {
                out.put(apex, state.colour);
                out.put(rim(k), state.colour);
                // The side's first triangle joins rim 0 to the last rim point, which is a full
                // turn on and so in the same place.
                out.put(rim(k == 0 ? segments : k - 1), state.colour);
            }
        }
    }

    void pyramid(const QeDebugDrawState& state)
    {
        // Four sides from the apex at y 0.5, facing +z, +x, -z and -x, then two triangles for the
        // square base at y -0.5.
        static const float p[18][3] = {
            {0, 0.5f, 0},       {0.5f, -0.5f, 0.5f},  {-0.5f, -0.5f, 0.5f},  {0, 0.5f, 0},        {0.5f, -0.5f, -0.5f},
            {0.5f, -0.5f, 0.5f}, {0, 0.5f, 0},        {-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}, {0, 0.5f, 0},
            {-0.5f, -0.5f, 0.5f}, {-0.5f, -0.5f, -0.5f}, {-0.5f, -0.5f, 0.5f}, {0.5f, -0.5f, 0.5f},  {0.5f, -0.5f, -0.5f},
            {0.5f, -0.5f, -0.5f}, {-0.5f, -0.5f, -0.5f}, {-0.5f, -0.5f, 0.5f}};
        Out out;
        if (!begin(state, TRIANGLE_LIST, 18, &out))
            return;
        for (const auto& v : p)
            out.put(v[0], v[1], v[2], state.colour);
    }

    // Lays out characters from the origin, with y upwards, as quads textured from the font map. It
    // does not use begin, because spaces, tabs and line breaks make no vertices and the count is
    // unknown until the end. The batch is kept and nextVertex moved once the whole string has been
    // read.
    bool text(QeDebugDrawState state)
    {
        uint32_t n = 0;
        if (!in.readU32(&n) || n > in.remaining)
            return false;
        if (dd.currentGroupEnabled == 0)
            return in.skip(n);
        QeDebugDrawBatch batch = {state, dd.fontTexture, dd.fontSampler, TRIANGLE_LIST, dd.nextVertex, 0};
        float penX = 0.0f, penY = 0.0f;
        // Up to 16 characters of 6 vertices are built here and then copied in one piece, so the
        // capacity is tested per chunk and not per character.
        QeDebugDrawVertex chunk[16 * 6];
        for (uint32_t done = 0; done < n;) {
            char characters[16];
            const uint32_t size = n - done < 16 ? n - done : 16;
            in.read(characters, size);
            done += size;
            Out out = {chunk};
            for (uint32_t i = 0; i < size; ++i) {
                const int8_t c = int8_t(characters[i]);
                if (c == 10) {
                    // A line break returns the pen to the left edge and lowers it by one line.
                    penX = 0.0f;
                    penY -= dd.lineHeight;
                    continue;
                }
                if (c == 32 || c == 9) {
                    penX += c == 9 ? 4.0f * dd.advance : dd.advance;
                    continue;
                }
                // Codes 128-255 are negative here and land outside the map, on its clamped edge.
                const float uL = float(c % 16) / 16.0f, vT = float(c / 16) / 16.0f;
                // The map is 16 by 16 cells, so a cell is 1/16 wide and high. Code 65 is in column
                // 1, row 4, and gets u from 0.0625 to 0.125 and v from 0.25 to 0.3125.
                const float uR = uL + 1.0f / 16.0f, vB = vT + 1.0f / 16.0f;
                const float xL = penX, xR = penX + dd.glyphWidth, yB = penY, yT = penY + dd.glyphHeight;
                out.put(xL, yT, 0, state.colour, uL, vT);
                out.put(xR, yT, 0, state.colour, uR, vT);
                out.put(xL, yB, 0, state.colour, uL, vB);
                out.put(xL, yB, 0, state.colour, uL, vB);
                out.put(xR, yT, 0, state.colour, uR, vT);
                out.put(xR, yB, 0, state.colour, uR, vB);
                penX += dd.advance;
            }
            const uint32_t made = uint32_t(out.at - chunk);
            // Counts from the vertices kept so far, so chunks that follow a dropped one close up
            // behind the last one kept. A dropped chunk adds nothing to the batch's count, and so
            // nothing to the frame's demand.
            const uint32_t first = batch.first + batch.count;
            if (uint64_t(first) + made > dd.vertexCapacity)
                continue; // this chunk is dropped; a smaller later one may still fit
            if (dd.vertices != nullptr)
                memcpy(dd.vertices + first, chunk, made * sizeof(QeDebugDrawVertex));
            batch.count += made;
        }
        // If the batch is not kept, nextVertex stays where it was and the next primitive writes
        // over these vertices.
        if (dd.batches->pushBack(batch) == QE_OK)
            dd.nextVertex = batch.first + batch.count;
        return true;
    }

    // Codes below the first shape have no draw state, while shapes have one ahead of their
    // arguments. A code past the last shape stops playback, since its length is unknown and the
    // next code could not be found.
    bool step(uint8_t code)
    {
        if (code < QE_DEBUG_DRAW_LINES)
            return groupCommand(code);
        if (code > QE_DEBUG_DRAW_TEXT)
            return false;
        QeDebugDrawState state;
        if (!in.read(&state, sizeof(state)))
            return false;
        return shape(state, code);
    }

    // Frame start and the group stack: they change what the shapes after them draw into.
    bool groupCommand(uint8_t code)
    {
        char name[32];
        switch (code) {
        case QE_DEBUG_DRAW_PUSH_GROUP: {
            if (!readName(name))
                return false;
            GroupName entry;
            memcpy(entry.text, name, sizeof(entry.text));
            dd.groupStack->pushBack(entry); // a stack that cannot grow loses the name; playback goes on
            // The new group's own name decides; the groups around it are not consulted.
            dd.currentGroupEnabled = dd.isGroupEnabled(name) ? 1 : 0;
            return true;
        }
        case QE_DEBUG_DRAW_POP_GROUP: {
            QeArray<GroupName>& stack = *dd.groupStack;
            if (stack.isEmpty())
                qeSetErrno(QE_ENOENT);
            else
                stack.eraseAt(stack.size() - 1);
            // Goes back to the group now on top of the stack, or to enabled when none is left.
            // This also runs after a pop on an empty stack.
            dd.currentGroupEnabled = stack.isEmpty() || dd.isGroupEnabled(stack[stack.size() - 1].text) ? 1 : 0;
            return true;
        }
        case QE_DEBUG_DRAW_ENABLE_GROUP:
            if (!readName(name))
                return false;
            dd.enableGroup(name);
            return true;
        case QE_DEBUG_DRAW_DISABLE_GROUP:
            if (!readName(name))
                return false;
            dd.disableGroupByName(name);
            return true;
        default: // frame start
            return true;
        }
    }

    // One shape after its draw state; false when its arguments are cut short.
    bool shape(const QeDebugDrawState& state, uint8_t code)
    {
        uint32_t words[2] = {0, 0};
        float length = 0.0f;
        switch (code) {
        case QE_DEBUG_DRAW_LINES:
        case QE_DEBUG_DRAW_TRIANGLES:
        case QE_DEBUG_DRAW_QUADS:
        case QE_DEBUG_DRAW_TRIANGLES_ALIAS:
            return points(state, code);
        case QE_DEBUG_DRAW_COLOURED_TRIANGLES:
            return colouredTriangles(state);
        case QE_DEBUG_DRAW_BOX:
            box(state);
            return true;
        case QE_DEBUG_DRAW_CORNERS:
        case QE_DEBUG_DRAW_AABB:
        case QE_DEBUG_DRAW_PLACED_AABB:
            return cornerBox(state, code);
        case QE_DEBUG_DRAW_SPHERE:
            if (!in.read(words, 8))
                return false;
            sphere(state, words[0], words[1]);
            return true;
        case QE_DEBUG_DRAW_CAPSULE:
            if (!in.read(&length, 4) || !in.read(words, 8))
                return false;
            capsule(state, length, words[0], words[1]);
            return true;
        case QE_DEBUG_DRAW_CONE:
            if (!in.readU32(&words[0]))
                return false;
            cone(state, words[0]);
            return true;
        case QE_DEBUG_DRAW_MARKER:
            // With 4 segments and 2 rings a half sphere is one band from pole to equator, so a
            // marker is an octahedron of radius 0.5.
            sphere(state, 4, 2);
            return true;
        case QE_DEBUG_DRAW_PYRAMID:
            pyramid(state);
            return true;
        default:
            return text(state);
        }
    }

    // The group stack, current group flag and vertex count live in the owner, so they carry over
    // from one context's Player to the next.
    QeDebugDraw& dd;
    Reader in;
    // Working space for the box shapes, which fill it before they read it.
    QeVector4 corners[8];
};

// Plays the half of the buffer that is not being recorded into. With a size of 65536 and current
// at 0, that is bytes 32768 to 65535. The reader gets the whole half, so the end code is what
// marks where the stream stops.
void QeDebugDraw::playContext(QeDebugDrawContext& context)
{
    const uint32_t half = context.bufferSize / 2;
    const uint32_t playback = context.current ^ 1u;
    Player(*this, Reader{context.buffer + playback * half, half}).run();
}

// Makes sure the current buffer holds vertexCapacity vertices, maps it and plays the contexts into
// it. Without a device, buffer or mapping, playback still runs with no target, so batches and
// demand are worked out all the same.
QEerrno QeDebugDraw::render()
{
    if (pool == nullptr)
        return QE_OK;
    QeGfxVertexBuffer*& buffer = vertexBuffers[bufferIndex];
    if (device != nullptr) {
        const uint64_t needed = uint64_t(vertexCapacity) * sizeof(QeDebugDrawVertex);
        const uint32_t bytes = buffer != nullptr ? buffer->getDesc().byteSize : 0;
        if (bytes < needed) {
            // Growth at least doubles the buffer, so a slowly rising demand does not recreate it
            // each frame: from 1 MB, a need of 1.2 MB gives 2 MB and a need of 3 MB gives 3 MB.
            uint64_t grown = needed > 2ull * bytes ? needed : 2ull * bytes;
            device->destroy(buffer);
            buffer = device->createVertexBuffer({0, grown > UINT32_MAX ? UINT32_MAX : uint32_t(grown), QE_GFX_FLAG_DYNAMIC},
                                                nullptr);
        }
        mapped = buffer != nullptr ? device->map(QeGfxMapRequestVertexBuffer{buffer, 0}) : nullptr;
    }
    playInto(mapped != nullptr ? static_cast<QeDebugDrawVertex*>(mapped->getData()) : nullptr);
    if (mapped != nullptr)
        device->unmap(mapped);
    // With no device the member is tested above without being set, so it has to be null when the
    // next call begins.
    mapped = nullptr;
    return QE_OK;
}

// Rebuilds the batches from nothing. A non-null target must have room for vertexCapacity vertices,
// as that is the limit playback checks against. The owner's lock is taken before a context's lock;
// other code that needs both must use the same order.
void QeDebugDraw::playInto(QeDebugDrawVertex* target)
{
    if (pool == nullptr)
        return;
    vertices = target;
    batches->clear();
    nextVertex = 0;
    lock.lock();
    for (uint32_t i = 0; i < contexts->size(); ++i) {
        QeDebugDrawContext& context = *(*contexts)[i];
        context.lock.lock();
        playContext(context);
        context.lock.unlock();
    }
    lock.unlock();
    // The target may be mapped memory that render is about to unmap, so the pointer is not kept.
    vertices = nullptr;
}

// Switches to the other vertex buffer and raises the capacity to the demand seen. With a capacity
// of 1000 and a demand of 1500, the next frame has 1500 and render enlarges its buffer to suit.
// Raising it earlier would let submit draw batches whose vertices were never written.
void QeDebugDraw::endFrame()
{
    bufferIndex ^= 1u;
    if (nextVertex > vertexCapacity)
        vertexCapacity = nextVertex;
}

// Draws the batches of the current buffer. With a matrix, it draws those recorded for cameraIndex,
// using that matrix; without one, it draws them for all cameras, each batch with its own camera's
// matrix.
QEerrno QeDebugDraw::submit(QeGfxContext* context, uint32_t cameraIndex, const QeMatrix4* matrix, uint32_t variant)
{
    QeGfxVertexBuffer* buffer = vertexBuffers[bufferIndex];
    if (context == nullptr || batches == nullptr || buffer == nullptr)
        return QE_OK;
    variant = variant != 0 ? 1 : 0;
    context->setVertexBuffer({0, buffer, sizeof(QeDebugDrawVertex), 0});
    int32_t registers[2];
    for (uint32_t kind = 0; kind < 2; ++kind)
        registers[kind] = vertexShaders[kind] != nullptr ? vertexShaders[kind]->getConstantRegister("modelviewproj") : -1;
    // Matches neither kind, so the first batch drawn binds its shaders.
    uint32_t lastKind = ~0u;
    for (uint32_t i = 0; i < batches->size(); ++i) {
        const QeDebugDrawBatch& batch = (*batches)[i];
        // Vertices past the capacity were counted but not written, so such a batch has nothing to
        // draw this frame.
        if (uint64_t(batch.first) + batch.count > vertexCapacity || batch.count == 0)
            continue;
        if (matrix != nullptr && batch.state.cameraIndex != cameraIndex)
            continue;
        const uint32_t kind = batch.state.shaderKind != 0 ? 1 : 0;
        context->setPrimitiveType(batch.primitiveType);
        if (kind != lastKind) {
            context->setVertexShader(boundShaders[kind]);
            context->setPixelShader(pixelShaders[kind][variant]);
            // The texture and sampler are bound on a change to kind 0, so a run of such batches
            // draws with those of its first batch.
            if (kind == 0) {
                context->setPSTexture(0, batch.texture);
                context->setPSSampler(0, batch.sampler);
            }
            lastKind = kind;
        }
        QeMatrix4 m;
        const QeMatrix4 camera = matrix != nullptr ? *matrix : getCameraMatrix(batch.state.cameraIndex);
        // The shape's transform comes first and the camera second, the order for row vectors,
        // whose translation is in row 3.
        qeMatrixMultiply(&m, batch.state.transform, camera);
        if (registers[kind] >= 0)
            context->setVSConstants(uint32_t(registers[kind]), &m.row[0].x, 4);
        context->setRasteriserState(rasteriserStates[batch.state.wireframe != 0 || wireframe ? 1 : 0]);
        context->setBlendState(blendStates[batch.state.alphaToCoverage != 0 ? 1 : 0], 0xFFFFFFFFu);
        context->setDepthStencilState(depthStates[batch.state.depthTestOff != 0 ? 1 : 0], 0);
        // The draw call takes primitives, not vertices: 36 triangle vertices are 12 primitives,
        // and 10 line vertices are 5.
        context->draw(batch.first, batch.count / (batch.primitiveType == LINE_LIST ? 2 : 3));
    }
    return QE_OK;
}

// Frees the points and empties the cache; mesh pointers obtained from findMesh are invalid
// afterwards.
void QeDebugDraw::releaseMeshes()
{
    for (uint32_t i = 0; i < meshCount; ++i)
        pool->deallocate(meshes[i].points);
    meshCount = 0;
}

// Returns the half sphere for these counts, building it on a miss. Entries are ordered by last
// use, so a hit moves to the front and a miss may drop the last. The pointer refers to the front
// slot and holds until the next call. Null means the mesh is too large or memory ran out.
const QeDebugDraw::Mesh* QeDebugDraw::findMesh(uint32_t segments, uint32_t rings)
{
    for (uint32_t i = 0; i < meshCount; ++i) {
        if (meshes[i].segments == segments && meshes[i].rings == rings) {
            // Copied out first, because the move overwrites its slot. For a hit at 2, entries 0
            // and 1 move to 1 and 2.
            const Mesh hit = meshes[i];
            memmove(&meshes[1], &meshes[0], i * sizeof(Mesh));
            meshes[0] = hit;
            return &meshes[0];
        }
    }
    // Zero segments, or fewer than two rings, make an empty mesh that is cached without points.
    // That also keeps the divisions in point away from zero.
    const uint64_t quads = rings > 1 ? uint64_t(segments) * (rings - 1) : 0;
    // Besides limiting the batch, this keeps the allocation size within 32 bits: at most 11184810
    // quads of 64 bytes, about 716 million.
    if (quads * 6 > MAX_PRIMITIVE_VERTICES)
        return nullptr;
    Mesh mesh = {segments, rings, uint32_t(quads * 4), nullptr};
    if (quads != 0) {
        mesh.points = static_cast<QeVector4*>(pool->allocate(uint32_t(quads * 4 * sizeof(QeVector4)), 16));
        if (mesh.points == nullptr)
            return nullptr;
        // k runs from the pole at y 0.5 to the equator at y 0, and j runs round the axis. With 3
        // rings, k = 1 lies at 45 degrees, y about 0.354. The modulo makes the last column meet
        // the first exactly.
        auto point = [segments, rings](uint32_t k, uint32_t j) {
            const double theta = double(k) / double(rings - 1) * (M_PI / 2.0);
            const double phi = double(j % segments) / double(segments) * (2.0 * M_PI);
            return QeVector4{float(0.5 * std::sin(theta) * std::cos(phi)), float(0.5 * std::cos(theta)),
                             float(0.5 * std::sin(theta) * std::sin(phi)), 0.0f};
        };
        QeVector4* p = mesh.points;
        // Writes four points a quad in the edge order Out::quad expects. In the band at the pole
        // the first and fourth points coincide, so one of the quad's triangles has no area.
        for (uint32_t k = 0; k + 1 < rings; ++k) {
            for (uint32_t j = 0; j < segments; ++j) {
                *p++ = point(k, j);
                *p++ = point(k + 1, j);
                *p++ = point(k + 1, j + 1);
                *p++ = point(k, j + 1);
            }
        }
    }
    // For a moment the cache holds one entry more than MESH_CACHE_SIZE, so the array needs that
    // extra slot. The entry pushed into it is the least recently used and is freed below.
    memmove(&meshes[1], &meshes[0], meshCount * sizeof(Mesh));
    meshes[0] = mesh;
    if (++meshCount > MESH_CACHE_SIZE) {
        --meshCount;
        pool->deallocate(meshes[meshCount].points);
    }
    return &meshes[0];
}

uint32_t QeDebugDraw::batchCount() const
{
    return batches != nullptr ? batches->size() : 0;
}

// Gives null for an index out of range. The pointer is good until the batch list changes, which
// the next playback does.
const QeDebugDrawBatch* QeDebugDraw::batchAt(uint32_t index) const
{
    return batches != nullptr && index < batches->size() ? &(*batches)[index] : nullptr;
}

uint32_t QeDebugDraw::getVertexBufferBytes(uint32_t index) const
{
    return index < 2 && vertexBuffers[index] != nullptr ? vertexBuffers[index]->getDesc().byteSize : 0;
}

// Index 0 is the mesh used last. When it returns false the outputs are left untouched.
bool QeDebugDraw::cachedMeshAt(uint32_t index, uint32_t* segments, uint32_t* rings) const
{
    if (index >= meshCount)
        return false;
    *segments = meshes[index].segments;
    *rings = meshes[index].rings;
    return true;
}

} // namespace qevo
