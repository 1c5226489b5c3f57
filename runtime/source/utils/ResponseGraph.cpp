/*
 * Steps a stored value toward its input, with the rate and the default taken from named game
 * values. bind resolves the names once and keeps the handles; each update reads through them again
 * before it moves the value.
 */
#include "utils/ResponseGraph.h"

#include "base/core/text/QeStringUtil.h"
#include "game_values/GameValue.h"

namespace game {

// Must stay in the order of the Value enum, since bind stores each handle under its name's index.
const char* const ResponseGraph::kValueNames[eValueCount] = {
    "minInput",    "maxInput",         "minOutput",         "maxOutput", "smoothing", "default",    "renderGraph",
    "renderGraphInput", "renderGraphOutput", "graphPosX", "graphPosY", "graphSizeX", "graphSizeY",
};

static float readOrZero(const GameValue* v)
{
    return v != nullptr ? v->asFloat() : 0.0f;
}

void ResponseGraph::bind(const char* prefix)
{
    for (uint32_t i = 0; i < eValueCount; ++i) {
        char name[128];
        const int n = qevo::qeStringFormat(name, sizeof(name), "%s.%s", prefix != nullptr ? prefix : "", kValueNames[i]);
        values[i] = n > 0 && static_cast<uint32_t>(n) < sizeof(name) ? getGameValue(name) : nullptr;
    }
    // refresh comes first because reset copies the default that it reads.
    refresh();
    reset();
}

void ResponseGraph::refresh()
{
    smoothing = readOrZero(values[eSmoothing]);
    defaultValue = readOrZero(values[eDefault]);
    minInput = readOrZero(values[eMinInput]);
    maxInput = readOrZero(values[eMaxInput]);
    minOutput = readOrZero(values[eMinOutput]);
    maxOutput = readOrZero(values[eMaxOutput]);
}

float ResponseGraph::update(float input, float timeStep)
{
    refresh();
    // With smoothing 2 and a step of 0.1, a fifth of the gap closes: from 0 toward 10 the value
    // goes to 2, then 3.6.
    if (smoothingEnabled)
        value = value + (input - value) * smoothing * timeStep;
    else
        value = input;
    return value;
}

} // namespace game
