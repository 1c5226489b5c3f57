// Convex hull blocks from the project's own point sets: the hull of the points (incremental,
// in double precision), its mass values for a solid of unit mass (true volume, inertia about
// the centre of mass, inner radius = distance from that centre to the nearest face plane) and
// the stored block that assets carry. The points are moved so that the centre of mass is the
// hull's origin, since a body takes each geometry's origin as that geometry's centre of mass.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qetool {

struct HullMesh {
    std::vector<double> vertices;    // x, y, z, centred on the centre of mass
    std::vector<uint32_t> triangles; // three indices each, counter-clockwise seen from outside
    double volume = 0.0;
    double unitInertia[3][3] = {};
    double innerRadius = 0.0;
    double centre[3] = {};           // where the centre of mass was in the source's frame
};

// Each added point is tested against every face, so the work grows with points times hull faces;
// these bound it (a collision hull has far fewer vertices).
static constexpr uint32_t HULL_MAX_POINTS = 65536;
static constexpr uint32_t HULL_MAX_VERTICES = 1024;
static constexpr double HULL_MAX_COORDINATE = 100000.0; // m; stored as float, with room for products

// One point a line: "x y z"; '#' starts a comment, blank lines are skipped. At most
// HULL_MAX_POINTS points, each coordinate within HULL_MAX_COORDINATE of the origin.
bool parseHullPoints(const std::string& text, std::vector<double>* points, std::string* error);
// False when there are fewer than four points, all lie in one plane, or the hull would have more
// than HULL_MAX_VERTICES vertices.
bool buildConvexHull(const std::vector<double>& points, HullMesh* out, std::string* error);
// The stored block: header, vertex records, one level entry each, face records, neighbour lists
// and face-reference lists, every offset from the block's start, little-endian, bound word 0.
std::vector<uint8_t> writeHullBlock(const HullMesh& mesh);

} // namespace qetool
