// A smoothing filter over a game value: the output follows its input at a rate given, like its
// default and ranges, by game values under one prefix ("<prefix>.smoothing" ...). The values are
// re-read on every update, so a tuning edit shows at once; a missing value reads 0.
#pragma once
#include <cstdint>

namespace game {

struct GameValue;

class ResponseGraph {
public:
    // The thirteen names under the prefix; the last seven configure a debug graph nobody draws.
    enum Value : uint32_t {
        eMinInput, eMaxInput, eMinOutput, eMaxOutput, eSmoothing, eDefault,
        eRenderGraph, eRenderGraphInput, eRenderGraphOutput, eGraphPosX, eGraphPosY, eGraphSizeX, eGraphSizeY,
        eValueCount
    };
    static const char* const kValueNames[eValueCount];

    explicit ResponseGraph(bool smoothingEnabled = true) : smoothingEnabled(smoothingEnabled) {}

    // Looks up the thirteen "<prefix>.<name>" values, reads the parameters and resets. A prefix
    // that makes a name longer than 127 characters leaves that value unbound (reads 0).
    void bind(const char* prefix);
    void reset() { value = defaultValue; }
    // Re-reads the parameters, then moves the value toward `input` by (input - value) x
    // smoothing x timeStep (s), or takes the input when smoothing is off.
    float update(float input, float timeStep);

    float getValue() const { return value; }
    float getSmoothing() const { return smoothing; }
    float getDefault() const { return defaultValue; }
    float getMinInput() const { return minInput; }
    float getMaxInput() const { return maxInput; }
    float getMinOutput() const { return minOutput; }
    float getMaxOutput() const { return maxOutput; }

private:
    void refresh();

    GameValue* values[eValueCount] = {}; // handles live as long as the database
    float value = 0.0f;
    float smoothing = 0.0f;
    float defaultValue = 0.0f;
    float minInput = 0.0f;
    float maxInput = 0.0f;
    float minOutput = 0.0f;
    float maxOutput = 0.0f;
    bool smoothingEnabled;
};

} // namespace game
