// A player's kart statistics from the profile's choices: per-cent bonuses read as factors and
// small byte statistics. Kind 0 is the top-speed bonus in per cent.
#pragma once
#include <cstdint>

namespace game {

class KartHandlingModifiers {
public:
    static constexpr int kStatCount = 32;

    // Kind 0 gives 1 + p / 100 for its bonus p (per cent); other kinds give their value. 0 for a
    // kind outside 0 to kStatCount - 1.
    float getFloatStat(int kind) const;
    uint8_t getByteStat(int kind) const; // 0 outside the range
    void setFloatStat(int kind, float value); // ignored outside the range
    void setByteStat(int kind, uint8_t value);

private:
    float floatStats[kStatCount] = {};
    uint8_t byteStats[kStatCount] = {};
};

} // namespace game
