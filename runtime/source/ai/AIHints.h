// The "ai_hint" properties of the kart's track volume as a driver reads them: twenty values, each
// with a flag saying whether the volume or its group set it. The volume's own override its
// group's. Update thread only.
#pragma once
#include <cstdint>

namespace game {

class TrackSpaceProperty;
class TrackVolume;

struct AIHintSet {
    enum Hint : uint32_t {
        kMinimumVariance, kMaxSpeed, kMinSpeed, kShortcutUsage, kMinDeltaAhead, kMinDamage, kMinCC, kStartLightBoost,
        kDontUseBoost, kUseBoost, kDontUsePickup, kDontOvertake, kDontCollect, kDdsOverride,
        kTrackExtentRepellerOverride, kMaxRacingLineBoost, kTakeUniqueLine, kMoversAreAttractors,
        kShortcutNeedActivation, kSectorMissingShortcut, kHintCount
    };

    void clear();
    // Cleared, then the group's hints and the volume's own in list order; a null volume clears.
    void gather(const TrackVolume* volume);
    // One property: only "ai_hint" ones with a known hint are taken.
    void apply(const TrackSpaceProperty& property);

    bool has(Hint hint) const { return set[hint]; }
    // Set and true (value not 0): the bool hints' reading.
    bool isOn(Hint hint) const { return set[hint] && value[hint] != 0.0f; }
    float get(Hint hint) const { return value[hint]; }

    float value[kHintCount] = {};
    bool set[kHintCount] = {};
};

} // namespace game
