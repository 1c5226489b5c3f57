// Hull point sets (the hull builder's text) on arbitrary bytes: parsing refuses with a reason or
// gives bounded finite points; a hull built from them stays within the vertex bound, names only
// its own vertices, and its stored block is as large as its counts say.
#include "builder/HullBuilder.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 16384)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<double> points;
    std::string error;
    if (!qetool::parseHullPoints(text, &points, &error)) {
        if (error.empty())
            __builtin_trap();
        return 0;
    }
    for (double c : points) {
        if (!(std::fabs(c) <= qetool::HULL_MAX_COORDINATE))
            __builtin_trap();
    }
    qetool::HullMesh mesh;
    if (!qetool::buildConvexHull(points, &mesh, &error)) {
        if (error.empty())
            __builtin_trap();
        return 0;
    }
    const size_t vertexCount = mesh.vertices.size() / 3;
    if (vertexCount > qetool::HULL_MAX_VERTICES || !std::isfinite(mesh.volume) || !(mesh.volume > 0.0))
        __builtin_trap();
    for (uint32_t v : mesh.triangles) {
        if (v >= vertexCount)
            __builtin_trap();
    }
    const std::vector<uint8_t> block = qetool::writeHullBlock(mesh);
    if (block.size() < 96 + 48 * vertexCount)
        __builtin_trap();
    return 0;
}
