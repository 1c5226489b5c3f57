// A kart's play modifiers; the kind tables map a kind to its float or byte slot.
#include "game_event_structure/KartHandlingModifiers.h"

#include "game_values/GameValue.h"

namespace game {

// Keeps a kart's modifiers in two small arrays, one of floats and one of bytes, behind a single
// range of kinds. The slot tables turn a kind into its array position, and the getters and setters
// go through them, so a kind of the wrong sort or out of range reads as 0 and is not written. Only
// kind 0 depends on game values, for its limit in apply and its starting value in reset.
static const char* const kDefaultSpeedName = "play_modifiers.default_data.kart_speed_multiplier";
static const char* const kMaxSpeedName = "play_modifiers.max_data.kart_speed_multiplier";

// Slot of each kind in `floats` or `bytes`; -1 when the kind is of the other sort.
static const int8_t kFloatSlot[KartHandlingModifiers::kStatCount] = {0,  -1, 1,  -1, -1, 2, -1, -1, 3, -1, -1,
                                                                     -1, 4,  5,  -1, -1, -1, -1, -1, -1, -1};
// Each kind has a slot in exactly one of the two tables; a new kind needs an entry in both, and
// kStatCount and the array sizes must match.
static const int8_t kByteSlot[KartHandlingModifiers::kStatCount] = {-1, 0, -1, 1, 2, -1, 3,  4,  -1, 5, 6,
                                                                    7,  -1, -1, 8, 9, 10, 11, 12, 13, 14};

static int floatSlot(int kind)
{
    return kind >= 0 && kind < KartHandlingModifiers::kStatCount ? kFloatSlot[kind] : -1;
}

static int byteSlot(int kind)
{
    return kind >= 0 && kind < KartHandlingModifiers::kStatCount ? kByteSlot[kind] : -1;
}

float KartHandlingModifiers::getFloatStat(int kind) const
{
    const int slot = floatSlot(kind);
    if (slot < 0)
        return 0.0f;
    // Kind 0 is stored in per cent but read as a factor: after setting 25 this returns 1.25.
    return kind == 0 ? 1.0f + floats[0] * 0.01f : floats[slot];
}

uint8_t KartHandlingModifiers::getByteStat(int kind) const
{
    const int slot = byteSlot(kind);
    return slot < 0 ? 0 : bytes[slot];
}

void KartHandlingModifiers::setFloatStat(int kind, float value)
{
    const int slot = floatSlot(kind);
    if (slot >= 0)
        floats[slot] = value;
}

void KartHandlingModifiers::setByteStat(int kind, uint8_t value)
{
    const int slot = byteSlot(kind);
    if (slot >= 0)
        bytes[slot] = value;
}

void KartHandlingModifiers::apply(int kind, float value)
{
    switch (kind) {
    case 0: {
        const GameValue* maximum = getGameValue(kMaxSpeedName);
        // The limit is tested before adding: with a maximum of 10, a bonus of 8 and a step of 5
        // give 13, and the next step is ignored. Without the game value the bonus does not change.
        if (maximum != nullptr && maximum->asFloat() > floats[0])
            floats[0] += value;
        break;
    }
    case 2:
    case 8:
    case 12:
    case 13:
        floats[floatSlot(kind)] *= value;
        break;
    case 5:
        floats[floatSlot(kind)] += value;
        break;
    default:
        break;
    }
}

void KartHandlingModifiers::reset(int kind)
{
    switch (kind) {
    case 0: {
        const GameValue* fallback = getGameValue(kDefaultSpeedName);
        floats[0] = fallback != nullptr ? fallback->asFloat() : 0.0f;
        break;
    }
    case 2:
    case 8:
    case 12:
    case 13:
        floats[floatSlot(kind)] = 1.0f;
        break;
    case 5:
        floats[floatSlot(kind)] = 0.0f;
        break;
    default:
        // Kinds out of range arrive here too and are dropped by setByteStat.
        setByteStat(kind, 0);
        break;
    }
}

} // namespace game
