// Where the race's scene camera stands: behind and above a kart, looking a little ahead of it,
// or ahead of it looking back. A pure function of the kart's matrix; it smooths nothing and
// knows no walls.
#pragma once

namespace qevo {
struct QeMatrix4;
}

namespace game {

struct RaceViewCameraPlacement {
    static constexpr float kBehind = 6.5f;  // m behind the kart
    static constexpr float kAbove = 2.6f;   // m above it
    static constexpr float kAimAhead = 4.0f; // m ahead of the kart the view aims at
    static constexpr float kAimAbove = 0.8f; // m above its origin
};

// The camera-to-world matrix (rows right, up, back, position) behind `kart` (rows side, up,
// forward, position), or in front of it looking back when `lookBehind`.
void placeViewBehindKart(const qevo::QeMatrix4& kart, bool lookBehind, qevo::QeMatrix4* out);

} // namespace game
