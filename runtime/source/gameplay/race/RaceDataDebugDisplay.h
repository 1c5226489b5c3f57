// The race-data debug display the race code draws for RaceDataModule: one view a frame, as
// shadowed debug text (printed when headless). Rows are the players in slot order that have a
// kart; at most 12.
#pragma once
#include <cstdint>

namespace game {

class KartModule;
class PlayerSystem;

enum class RaceDataView : uint8_t {
    None,
    Progress,  // the players' progress table with track and race deltas
    Widths,    // the kart's volumes and its distances to their planes
    Volume,    // the track-space volume around a player's kart
    Rendering, // the rendering volume of a player's kart
};

constexpr int32_t kRaceDataPlayerSlots = 12;

struct RaceDataSources {
    PlayerSystem* players; // null: no rows
    KartModule* karts;     // for the karts' indexes; may be null
    int32_t layer;         // the track-space layer setting; 2 reads the third volume pair
};

// Colours (ARGB) of the tables.
constexpr uint32_t kRaceDataHeader = 0xFF00FFFFu;
constexpr uint32_t kRaceDataValue = 0xFF0000FFu;
constexpr uint32_t kRaceDataPositive = 0xFF0000FFu;
constexpr uint32_t kRaceDataNotPositive = 0xFF00FF00u;
constexpr uint32_t kRaceDataHeading = 0xFF00FF00u;
constexpr uint32_t kRaceDataVolumeName = 0xFF00FFFFu;
constexpr uint32_t kRaceDataObject = 0xFFFF0000u;
constexpr uint32_t kRaceDataFlag = 0xFF00FFFFu;
constexpr uint32_t kRaceDataPlaceholder = 0xFFFFFFFFu;

// Draws the view (of `player` for the two player views; a slot outside 0 to 11 or without a
// player and kart draws nothing).
void drawRaceDataDebugView(RaceDataView view, int32_t player, const RaceDataSources& sources);

} // namespace game
