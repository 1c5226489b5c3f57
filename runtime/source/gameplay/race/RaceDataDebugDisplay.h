// The race-data debug display the race code draws for RaceDataModule: one view a frame.
#pragma once
#include <cstdint>

namespace game {

enum class RaceDataView : uint8_t {
    None,
    Progress,  // the players' progress table with track and race deltas
    Widths,    // the road widths
    Volume,    // the track-space volumes around a player
    Rendering, // the rendering data of a player
};

constexpr int32_t kRaceDataPlayerSlots = 12;

// Draws the view (of `player` for the two player views; a slot outside 0 to 11 or without a
// player draws nothing). Nothing is drawn yet: the views come with the race code's debug drawing.
void drawRaceDataDebugView(RaceDataView view, int32_t player);

} // namespace game
