// The kart module's particle-effect table: its slot count and the particle packages it loads
// (package 0 the default set, 1 to 12 the karts' own); it holds no effects.
#pragma once
#include <cstdint>

namespace game {

struct ParticleEffectTable {
    static constexpr uint32_t kMaxPackages = 13;

    // `slots` effect slots over `packageCount` packages (at most 13); the names are static.
    void build(uint32_t slots, const char* const* packages, uint32_t packageCount)
    {
        slotCount = slots;
        count = packageCount < kMaxPackages ? packageCount : kMaxPackages;
        for (uint32_t i = 0; i < count; ++i)
            packageNames[i] = packages[i];
    }
    void clearAll()
    {
        slotCount = 0;
        count = 0;
    }

    uint32_t slotCount = 0;
    uint32_t count = 0;
    const char* packageNames[kMaxPackages] = {};
};

} // namespace game
