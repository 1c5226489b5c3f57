// A player's kart statistics.
#include "game_event_structure/KartHandlingModifiers.h"

namespace game {

static bool inRange(int kind)
{
    return kind >= 0 && kind < KartHandlingModifiers::kStatCount;
}

float KartHandlingModifiers::getFloatStat(int kind) const
{
    if (!inRange(kind))
        return 0.0f;
    return kind == 0 ? 1.0f + floatStats[0] / 100.0f : floatStats[kind];
}

uint8_t KartHandlingModifiers::getByteStat(int kind) const
{
    return inRange(kind) ? byteStats[kind] : 0;
}

void KartHandlingModifiers::setFloatStat(int kind, float value)
{
    if (inRange(kind))
        floatStats[kind] = value;
}

void KartHandlingModifiers::setByteStat(int kind, uint8_t value)
{
    if (inRange(kind))
        byteStats[kind] = value;
}

} // namespace game
