// The name the time-trial screens show a player under. A signed-in profile's player keeps no
// display name of its own (its user's comes from the player system), so reading the player's
// field alone would show an empty name.
#pragma once
#include <cstdint>

namespace game {
class Player;
class PlayerSystem;
}

namespace ui {

// The player's own display name when it has one, else the player system's name for it (a
// profile's: its local user's); "" without either. `out` holds at most size - 1 bytes.
void playerShownName(const game::PlayerSystem* players, const game::Player& player, char* out, uint32_t size);

} // namespace ui
