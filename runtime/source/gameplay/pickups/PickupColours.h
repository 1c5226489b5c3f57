// The colour cycling of one pickup type's colour slot: a steady phase, then a change from one of
// its colours to the next over the change time, round the list of its colours. The pickups read
// the slot's button, cylinder and star colours. Update thread only.
#pragma once
#include <cstdint>

namespace game {

// One slot's "PickupColours" record: colours as bytes R, G, B, A.
struct PickupColourRecord {
    static constexpr uint32_t kColours = 10;
    uint8_t colours[kColours][4] = {};
    int32_t count = 0;           // "colour_count"
    float changeTime = 0.0f;     // "colour_change_time", s
    float steadyTime = 0.0f;     // "colour_steady_time", s
    bool buttonChanger = false, cylinderChanger = false, objectChanger = false;
    uint8_t button[4] = {}, cylinder[4] = {}, object[4] = {};
};

class PickupColourSlot {
public:
    // Steady, timer 0, index 0; from, to and the cycling colour are colour 1.
    void start(const PickupColourRecord& record);
    // One frame: the cycle (only with more than one colour), then the three colours.
    void update(const PickupColourRecord& record, float dt);

    float from[4] = {}, to[4] = {};
    int32_t index = 0; // the to colour is colour index + 1 (1-based)
    float cycling[4] = {};
    float button[4] = {}, cylinder[4] = {}, object[4] = {};
    float timer = 0.0f;
    bool changing = false;
    uint32_t changes = 0; // completed changes

private:
    void advanceCycle(const PickupColourRecord& record, float dt);
};

} // namespace game
