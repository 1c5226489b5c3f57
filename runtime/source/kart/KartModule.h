// The kart module: so far its reaction to a change of the game values, which refreshes the
// kart's value groups.
#pragma once

namespace game {

class KartModule {
public:
    // Refreshes the racing-line, track-progress, fuel, pickup and power-up warning groups, in
    // that order, then marks the values loaded. Call after the game values were (re)loaded.
    void onGameValuesChanged();
    bool areValuesLoaded() const { return valuesLoaded; }

private:
    bool valuesLoaded = false;
};

} // namespace game
