// The "clouds.wetweather" tuning values clouds read; any may be null (missing).
#pragma once

namespace game {

struct GameValue;

struct CloudWeatherValues {
    const GameValue* dryScale = nullptr;
    const GameValue* wetScale = nullptr;
    const GameValue* wetDryCurve = nullptr; // wet amount -> wetness
    const GameValue* wetColour = nullptr;
    const GameValue* dryColour = nullptr;
};

} // namespace game
