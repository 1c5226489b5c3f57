// A computer driver's seat: one per kart slot, whether or not a computer drives that kart. Until
// the drivers' own steps come, an active driver's frame is the line driver; an inactive one, or
// one without a kart, hands its kart the cleared control record. Update thread only.
#pragma once
#include <cstdint>

namespace game {

class Kart;

// The controls a driver hands its kart in place of a pad.
struct AIKartControls {
    float throttle; // 0 to 1
    float brake;    // 0 to 1
    float steer;    // -1 to 1, positive right
    bool use;
    bool drop;
    bool fireForward;
    bool fireBackward;
    bool spare; // cleared with the record

    // Floats 0, use, drop and fireBackward false, fireForward true.
    void clear();
};

class AIDriver {
public:
    static constexpr uint32_t kDriverCount = 12;

    explicit AIDriver(uint32_t kartIndex);

    // Start and stop following from the kart's present place.
    void activate();
    void deactivate();
    // The frame's controls: the line driver's for an active driver with a kart, else cleared.
    void update(const Kart* kart, float frameTime);

    uint32_t index;
    bool active = false;
    float abilities[2] = {0.0f, 0.0f}; // percent, 0 to 100
    AIKartControls controls;
    bool timedSection = false;
};

} // namespace game
