// The ground of a project track, written as a ground_builder triangle-list source from the built
// main track: per volume, road across the middle, a rumble strip on each edge, grass beyond and a
// wall at the grass's outer edge; some volumes carry a speed pad or a racing-line patch in the
// middle of the road instead. Surface materials are the project's ("ROAD", "RMBL", "GRAS",
// "WALL", "PADS", "RLNE").
#pragma once
#include <cstdint>
#include <string>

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

// Whether main-track volume `i` carries a speed pad or a racing-line patch.
bool trackGroundHasPad(uint32_t volume);
bool trackGroundHasRacingLine(uint32_t volume);

// The source text of the main track's ground; the number of triangles in *triangles when given.
// Empty when the space has no main track.
std::string writeTrackGround(const game::TrackSpace& space, uint32_t* triangles = nullptr);

} // namespace qetool
