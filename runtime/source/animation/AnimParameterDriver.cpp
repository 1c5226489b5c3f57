/*
 * Moves a game-side value toward a target and writes it to one float or vector parameter of an
 * animation network, unchanged or mapped through a clamped linear graph. Binding comes first,
 * since it sets the network, the index and the starting value. The smoothed value is kept unmapped
 * between updates; mapping applies only to what is written or reported. Without a network the
 * value still advances.
 */
#include "animation/AnimParameterDriver.h"

#include "engine/systems/morpheme/QeMorphemeComponent.h"

namespace game {

using namespace qevo;

float animGraphMap(const AnimGraphValues& graph, float value)
{
    const float span = graph.maxInput - graph.minInput;
    // The negated test catches a NaN span along with an empty or reversed one.
    if (!(span > 0.0f))
        return graph.minOutput;
    float t = (value - graph.minInput) / span;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    return graph.minOutput + (graph.maxOutput - graph.minOutput) * t;
}

void AnimParameterDriver::bind(QeMorphemeComponent* newNetwork, uint16_t newIndex, bool withGraph)
{
    network = newNetwork;
    index = newIndex;
    graphFlag = withGraph;
    named = false;
    graph = AnimGraphValues{};
    value = graph.defaultValue;
}

void AnimParameterDriver::bindNamed(QeMorphemeComponent* newNetwork, uint16_t newIndex, const char* recordName)
{
    network = newNetwork;
    index = newIndex;
    graphFlag = true;
    named = true;
    record.bind(recordName);
    // `named` has to be set by now, or currentGraph would skip the record and return the old
    // graph's default.
    value = currentGraph().defaultValue;
}

const AnimGraphValues& AnimParameterDriver::currentGraph()
{
    if (named) {
        record.update(0.0f, 0.0f); // re-reads the record's values; a live edit shows at once
        graph.smoothing = record.getSmoothing();
        graph.defaultValue = record.getDefault();
        graph.minInput = record.getMinInput();
        graph.maxInput = record.getMaxInput();
        graph.minOutput = record.getMinOutput();
        graph.maxOutput = record.getMaxOutput();
    }
    return graph;
}

void AnimParameterDriver::update(float target, float dt, bool direct)
{
    float written;
    if (direct) {
        value = target;
        written = target;
    } else if (graphFlag) {
        const AnimGraphValues& g = currentGraph();
        // With smoothing 1, dt 0.1 and a target of 1, a value of 0 goes to 0.1 and then to 0.19.
        value += (target - value) * g.smoothing * dt;
        written = animGraphMap(g, value);
    } else {
        value = target;
        written = target;
    }
    if (network != nullptr)
        network->setFloatParameter(index, written);
}

float AnimParameterDriver::getOutput() const
{
    return graphFlag ? animGraphMap(graph, value) : value;
}

void AnimVectorParameterDriver::bind(QeMorphemeComponent* newNetwork, uint16_t newIndex)
{
    network = newNetwork;
    index = newIndex;
    value = {0, 0, 0, 0};
}

void AnimVectorParameterDriver::update(const QeVector4& target, float dt)
{
    const AnimGraphValues fixed;
    auto step = [&](float& v, float t) {
        // A negative component is kept as it is while 0 is written, so it must climb back past 0
        // before the output moves.
        v += (t - v) * fixed.smoothing * dt;
        return animGraphMap(fixed, v);
    };
    QeVector4 written;
    written.x = step(value.x, target.x);
    written.y = step(value.y, target.y);
    written.z = step(value.z, target.z);
    written.w = step(value.w, target.w);
    if (network != nullptr)
        network->setVectorParameter(index, written);
}

} // namespace game
