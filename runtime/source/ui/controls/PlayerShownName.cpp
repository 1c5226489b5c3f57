/*
 * Picks a player's name in two steps, the buffer emptied first, so that it still holds a
 * terminated string when neither the player nor the system supplies one.
 */
#include "ui/controls/PlayerShownName.h"

#include "base/core/text/QeStringUtil.h"
#include "game_event_structure/Player.h"
#include "gameplay/players/PlayerSystems.h"

namespace ui {

void playerShownName(const game::PlayerSystem* players, const game::Player& player, char* out, uint32_t size)
{
    if (out == nullptr || size == 0)
        return;
    out[0] = 0;
    const char* own = player.getDisplayName();
    if (own != nullptr && own[0] != 0)
        qevo::qeStringCopy(out, own, size);
    else if (players != nullptr)
        players->getDisplayName(player, out, size);
}

} // namespace ui
