// The kart module, a game system: so far its pools and its reaction to a change of the game
// values, which refreshes the kart's value groups.
#pragma once
#include "gameplay/base/GameSubsystem.h"

namespace game {

class KartModule : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "KartModule", parent GameSubsystem
    static const GameSubsystemPools pools;        // "KARTS", "SYSTEM_MODULES"
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override; // takes its pools: 14 (recorded) when one is missing

    // Refreshes the racing-line, track-progress, fuel, pickup and power-up warning groups, in
    // that order, then marks the values loaded. Call after the game values were (re)loaded.
    void onGameValuesChanged() override;
    bool areValuesLoaded() const { return valuesLoaded; }

private:
    qevo::QeIAllocPool* taken[2] = {};
    bool valuesLoaded = false;
};

} // namespace game
