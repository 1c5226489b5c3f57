// The ground of a project track, written as a ground_builder triangle-list source from the built
// main track: per volume, road across the middle, a rumble strip on each edge, grass beyond and a
// wall at the grass's outer edge; some volumes carry a speed pad or a racing-line patch in the
// middle of the road instead. Each branch (pit lane, shortcut) has road and rumble strips walled
// off the main track's ground, and the main track's walls open where a branch crosses them. Surface materials are the project's ("ROAD", "RMBL", "GRAS",
// "WALL", "PADS", "RLNE").
#pragma once
#include "base/core/maths/QeVector.h"

#include <cstdint>
#include <string>
#include <vector>

namespace game {
class TrackSpace;
}

namespace qetool {

struct TrackGroundLayout {
    static constexpr float kRumbleStart = 0.8f;  // of the half width: road inside, rumble strip outside
    static constexpr float kPatchHalf = 0.25f;   // of the half width: the middle band of a pad or patch
    static constexpr float kGrassWidth = 8.0f;   // beyond the volume's edge
    static constexpr float kWallHeight = 2.0f;
    static constexpr uint32_t kPatchPeriod = 25; // volumes; pads at 12, racing-line patches at 5 and 6
    static constexpr float kTileSize = 32.0f;
};

// The surface material slot of a ground triangle, in the order of the source's "materials" line.
enum TrackSurfaceSlot : uint32_t {
    kTrackSurfaceRoad = 0,
    kTrackSurfaceRumble,
    kTrackSurfaceGrass,
    kTrackSurfaceWall,
    kTrackSurfacePad,
    kTrackSurfaceRacingLine,
    kTrackSurfaceSlotCount
};

// A ground vertex and where it lies in the track's own frame (what texturing needs).
struct TrackGroundVertex {
    qevo::QeVector4 position;
    float along;  // main-track distance of its cross-section
    float across; // from the centre line, right positive
    float up;     // above the road's plane (walls' tops)
};

struct TrackGroundTriangle {
    uint32_t v[3];
    uint32_t slot;  // TrackSurfaceSlot
    uint32_t edges; // bit i: edge v[i] to v[i + 1] is smooth
};

struct TrackGroundMesh {
    std::vector<TrackGroundVertex> vertices;
    std::vector<TrackGroundTriangle> triangles; // wound so their normals face up or, for walls, the road
};

// Whether main-track volume `i` carries a speed pad or a racing-line patch.
bool trackGroundHasPad(uint32_t volume);
bool trackGroundHasRacingLine(uint32_t volume);

// The track's ground as the physics sees it (the main track, then its branches): per volume its
// own vertices. Empty when the space has no main track.
TrackGroundMesh buildTrackGroundMesh(const game::TrackSpace& space);

// The source text of the main track's ground; the number of triangles in *triangles when given.
// Empty when the space has no main track.
std::string writeTrackGround(const game::TrackSpace& space, uint32_t* triangles = nullptr);

} // namespace qetool
