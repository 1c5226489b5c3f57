// A kart's play modifiers: six float kinds (0, 2, 5, 8, 12, 13) and fifteen byte kinds, addressed
// by a kind 0 to 20. Kind 0 is the top-speed bonus in per cent; it never grows past the
// "play_modifiers.max_data.kart_speed_multiplier" game value by more than one step.
#pragma once
#include <cstdint>

namespace game {

class KartHandlingModifiers {
public:
    static constexpr int kStatCount = 21; // kinds 0 to 20

    // Kind 0 gives 1 + p / 100 for its bonus p (per cent); kinds 2, 5, 8, 12, 13 their value;
    // any other kind 0.
    float getFloatStat(int kind) const;
    uint8_t getByteStat(int kind) const; // 0 for a kind that holds no byte
    void setFloatStat(int kind, float value); // ignored for a kind that holds no float
    void setByteStat(int kind, uint8_t value); // ignored for a kind that holds no byte
    // Kind 0 adds value while the maximum game value is above the current value (the sum may pass
    // it once); kinds 2, 8, 12, 13 multiply by value; kind 5 adds it; others are ignored.
    void apply(int kind, float value);
    // Kind 0 takes the default game value (0 when absent); kinds 2, 8, 12, 13 become 1; kind 5
    // becomes 0; byte kinds 0.
    void reset(int kind);

private:
    // A new record holds what reset gives each float kind (kind 0 without its default value):
    // a factor left at 0 would take a kart's drive away in a slipstream.
    float floats[6] = {0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f};
    uint8_t bytes[15] = {};
};

} // namespace game
