// The finish's count of a kart's opponent marks into its local player's statistics.
#include "kart/component/Kart.h"

#include "game_event_structure/Player.h"

namespace game {

void Kart::countOpponentMarks()
{
    Player* owner = getPlayer();
    if (owner == nullptr || owner->getKind() != Player::eTypeProfile)
        return;
    for (int32_t mark : opponentMarks)
        if (mark != -1)
            ++owner->statistics[11];
}

} // namespace game
