// Strip and tube meshes of ribbons.
#include "kart/ribbons/RibbonMesh.h"

#include "kart/ribbons/RibbonTemplate.h"

#include <cmath>
#include <cstring>

namespace game {

// Generates the static vertices of a ribbon as one triangle strip, either flat or tubular. The
// sizing step fixes the pair and triangle counts, the buffer is zeroed to that size, and one of
// two builders fills it from the template's width and alpha curves. Both builders run from the
// highest point coordinate down to 0, an order the drawing of short trails relies on. Counts must
// be positive, and a tube needs at least two points, or the unsigned subtractions wrap.
RibbonMeshSize ribbonMeshSize(const RibbonShapeValues& shape, bool tube)
{
    RibbonMeshSize size;
    const uint32_t n = uint32_t(shape.cpCount);
    size.detail = uint32_t(tube ? shape.cyDetail : shape.exDetail);
    size.pairs = n * size.detail;
    size.writtenPairs = tube ? (n - 1) * size.detail : size.pairs;
    size.maxTriangles = 2 * size.writtenPairs - 2;
    return size;
}

static float clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// Floats 5 to 7 are fixed at 1 and float 8 is the alpha. The returned pointer is the next vertex,
// so the builders chain calls without an index.
static float* writeVertex(float* at, float a, float b, float c, float d, float e, float alpha)
{
    at[0] = a;
    at[1] = b;
    at[2] = c;
    at[3] = d;
    at[4] = e;
    at[5] = at[6] = at[7] = 1.0f;
    at[8] = alpha;
    return at + kRibbonVertexFloats;
}

static void buildStrip(const RibbonTemplate& ribbon, const RibbonShapeValues& shape, float* at)
{
    const uint32_t n = uint32_t(shape.cpCount);
    const uint32_t e = uint32_t(shape.exDetail);
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t j = 0; j < e; ++j) {
            const float fraction = float(j) / float(e);
            const float t = (float(i) + fraction) / float(n);
            // The coordinate falls as the curve position t rises: with 4 points, i = 0 starts at
            // coordinate 3 and i = 3 at coordinate 0.
            const float pointCoordinate = float(n - 1 - i) + fraction;
            const float halfWidth = ribbon.width.evaluate(t) * shape.widthScale;
            const float alpha = clamp01(ribbon.alpha.evaluate(t));
            const float u = shape.uScale * t;
            // The pair's two edges lie half a width either side of the offset: a half width of 2
            // and an offset of 0.5 give 2.5 and -1.5.
            at = writeVertex(at, 1.0f, pointCoordinate, halfWidth + shape.widthOffset, u, 0.0f, alpha);
            at = writeVertex(at, 1.0f, pointCoordinate, shape.widthOffset - halfWidth, u, shape.vScale, alpha);
        }
    }
}

static void buildTube(const RibbonTemplate& ribbon, const RibbonShapeValues& shape, float* at)
{
    const uint32_t n = uint32_t(shape.cpCount);
    const uint32_t d = uint32_t(shape.cyDetail);
    const float turns = std::floor(shape.cyRot);
    const float perSide = turns / float(d);
    auto widthAt = [&](uint32_t k) { return ribbon.width.evaluate(float(k) / float(n)) * shape.widthScale; };
    auto alphaAt = [&](uint32_t k) { return clamp01(ribbon.alpha.evaluate(float(k) / float(n))); };
    for (uint32_t i = 0; i + 1 < n; ++i) {
        // The last interval keeps its near end's width and alpha at both ends.
        const uint32_t far = i + 2 == n ? i : i + 1;
        for (uint32_t s = 0; s < d; ++s) {
            const float angle = float(s) * 6.2831853f / float(d);
            // Carries u on from one ring to the next. With 2 turns and 4 sides, perSide is 0.5;
            // ring 0 ends at u = 2 and ring 1 begins at 2.5, one more side step.
            const float twist = float(i) * (perSide + turns);
            at = writeVertex(at, angle, float(n - 1 - i), widthAt(i) + shape.widthOffset, twist + float(s) * perSide,
                             float(i) / float(n), alphaAt(i));
            at = writeVertex(at, angle, float(n - 2 - i), widthAt(far) + shape.widthOffset,
                             twist + float(s + 1) * perSide, float(i + 1) / float(n), alphaAt(far));
        }
    }
}

void ribbonBuildMesh(const RibbonTemplate& ribbon, const RibbonShapeValues& shape, bool tube, float* vertices)
{
    const RibbonMeshSize size = ribbonMeshSize(shape, tube);
    // A tube fills only n - 1 rings, so with 10 points and 6 sides the last 6 of 60 pairs keep
    // these zeros.
    std::memset(vertices, 0, size_t(size.pairs) * 2 * kRibbonVertexStride);
    if (tube)
        buildTube(ribbon, shape, vertices);
    else
        buildStrip(ribbon, shape, vertices);
}

} // namespace game
