// Drives one control parameter of an animation network from a game-side target: raw (the target
// is written as it is), through a fixed graph (smoothing 1 per second, default 0, input and output
// [0, 1]) or through a graph named by a game-value record ("<record>.minInput" ... re-read at
// every update). The graph smooths the value toward the target and maps it linearly, clamped,
// from the input range to the output range. Update thread.
#pragma once
#include "base/core/maths/QeVector.h"
#include "utils/ResponseGraph.h"

#include <cstdint>

namespace qevo {
class QeMorphemeComponent;
}

namespace game {

struct AnimGraphValues {
    float smoothing = 1.0f; // per second
    float defaultValue = 0.0f;
    float minInput = 0.0f;
    float maxInput = 1.0f;
    float minOutput = 0.0f;
    float maxOutput = 1.0f;
};

// Linear from [minInput, maxInput] (clamped) to [minOutput, maxOutput]; minOutput for an empty
// input range.
float animGraphMap(const AnimGraphValues& graph, float value);

class AnimParameterDriver {
public:
    static constexpr uint16_t kNoParameter = 0xFFFF;

    // Raw when `graph` is false, else the fixed graph. The network may be null.
    void bind(qevo::QeMorphemeComponent* network, uint16_t index, bool graph);
    // The graph of the game-value record `record` (its six values, read at every update).
    void bindNamed(qevo::QeMorphemeComponent* network, uint16_t index, const char* record);
    // Drops the graph: the value becomes the target and is written unchanged from now on.
    void clearGraphFlag() { graphFlag = false; }

    // direct: the target is written unchanged (the value too). Otherwise a graph moves the value
    // toward the target by (target - value) x smoothing x dt and writes it mapped; without a graph
    // the value becomes the target.
    void update(float target, float dt, bool direct);
    // What the network was last given: the value, mapped when the graph flag is set.
    float getOutput() const;
    float getValue() const { return value; }
    uint16_t getIndex() const { return index; }
    bool hasGraph() const { return graphFlag; }

private:
    const AnimGraphValues& currentGraph();

    qevo::QeMorphemeComponent* network = nullptr; // not owned
    uint16_t index = kNoParameter;
    bool graphFlag = false;
    bool named = false;
    float value = 0.0f;
    AnimGraphValues graph;
    ResponseGraph record{false}; // named graphs only: the record's values
};

// The same for a vector parameter; always the fixed graph, per component.
class AnimVectorParameterDriver {
public:
    void bind(qevo::QeMorphemeComponent* network, uint16_t index);
    void update(const qevo::QeVector4& target, float dt);
    const qevo::QeVector4& getValue() const { return value; }
    uint16_t getIndex() const { return index; }

private:
    qevo::QeMorphemeComponent* network = nullptr;
    uint16_t index = AnimParameterDriver::kNoParameter;
    qevo::QeVector4 value = {0, 0, 0, 0};
};

} // namespace game
