// The rain values and their sums.
#include "gameplay/environment/RainValues.h"

#include "game_values/GameValue.h"
#include "game_values/GameValuePayload.h"
#include "game_values/GameValueRef.h"

namespace game {

// Picks the accessor by payload type: an int value is read with asInt and converted, every other
// type goes through asFloat. A missing value, or one without a payload, gives 0.
static float number(const char* name)
{
    const GameValue* v = getGameValue(name);
    GameValuePayload* p = v != nullptr ? v->getPayload() : nullptr;
    if (p == nullptr)
        return 0.0f;
    return p->getType() == GAME_VALUE_INT ? float(v->asInt()) : v->asFloat();
}

// Component `i` of a vector value written as a float list; 0 when absent.
static float component(const char* name, uint32_t i)
{
    const GameValue* v = getGameValue(name);
    GameValuePayload* p = v != nullptr ? v->getPayload() : nullptr;
    if (p == nullptr)
        return 0.0f;
    if (p->getType() == GAME_VALUE_FLOAT_LIST || p->getType() == GAME_VALUE_GRAPH)
        return static_cast<GameValueRef*>(p)->getVectorAt(i);
    // A value that is no list counts as component 0 alone, so a plain number for the grid sets
    // cellX and cellZ but leaves cellY at 0.
    return i == 0 ? number(name) : 0.0f;
}

void readRainValues(RainValues* out)
{
    const GameValue* count = getGameValue("rain_fx.drop_count");
    out->dropCount = count != nullptr ? count->asInt() : 0;
    // The count is later handled as unsigned, where -1 would turn into 4294967295 drops.
    if (out->dropCount < 0)
        out->dropCount = 0;
    out->cellX = component("rain_fx.grid_x", 0);
    out->cellY = component("rain_fx.grid_x", 1);
    out->cellZ = out->cellX;
    out->dropWidth = component("rain_fx.drop_size", 0);
    out->dropHeight = component("rain_fx.drop_size", 1);
    out->rainSpeed = number("rain_fx.rain_speed");
    out->angleSpeed = number("rain_fx.angle_speed");
    out->angleLimit = number("rain_fx.angle_limit");
    out->revLimit = number("rain_fx.rev_limit");
    out->initAngle = number("rain_fx.init_ang");
    out->cameraSwing = number("rain_fx.camera_swing");
    out->rainFalloff = number("rain_fx.rain_falloff");
    out->rainAngleSwitch = number("rain_fx.rain_angle_switch");
    out->rainCutoff = number("rain_fx.rain_cutoff");
}

uint32_t rainDropsToDraw(uint32_t dropCount, float rainAmount, bool forcedRain)
{
    static constexpr float kNoRain = 1.1920929e-7f; // 2^-23
    if (forcedRain)
        return dropCount;
    // Written as a negated comparison so that a NaN amount also draws nothing.
    if (!(rainAmount > kNoRain))
        return 0;
    const float amount = rainAmount < 1.0f ? rainAmount : 1.0f;
    // The cap at 1 keeps the result within the mesh: 1000 drops at 0.25 give 250, at 3.0 still
    // 1000.
    return uint32_t(float(dropCount) * amount);
}

int32_t rainViewportOfView(uint32_t viewPlayerBits, const uint32_t playerMasks[4])
{
    int32_t found = -1;
    for (int32_t i = 0; i < 4; ++i) {
        // A zero mask stands for no player and can't claim a slot. With masks 1, 2, 4, 8, view
        // bits 4 give slot 2, while bits 6 match slots 1 and 2 and end in -1.
        if (playerMasks[i] == 0 || (viewPlayerBits & playerMasks[i]) == 0)
            continue;
        if (found >= 0)
            return -1; // a view shared by several players has no one kart to rain around
        found = i;
    }
    return found;
}

float rainLeanAngle(const RainValues& values, float leanInput)
{
    const float perSpeed = values.angleSpeed != 0.0f ? -1.0f / values.angleSpeed : 0.0f;
    // With angleSpeed 50, angleLimit 30 and initAngle 5, an input of 25 gives -0.02 * 25 * 30 - 5
    // = -20; an input of 50 gives -35, which is clamped to -30. A zero angleSpeed leaves just
    // -initAngle, still clamped.
    const float angle = perSpeed * leanInput * values.angleLimit - values.initAngle;
    if (angle < -values.angleLimit)
        return -values.angleLimit;
    return angle > values.revLimit ? values.revLimit : angle;
}

float rainSwingShare(const RainValues& values, float angle)
{
    // With a switch of 20, an angle of -5 gives k = 0.25 and a share of 0.75. Positive angles
    // clamp k to 0 and keep the full swing, as does a switch of 0.
    float k = values.rainAngleSwitch != 0.0f ? -angle / values.rainAngleSwitch : 0.0f;
    k = k > 0.0f ? (k < 1.0f ? k : 1.0f) : 0.0f;
    return 1.0f - k;
}

} // namespace game
