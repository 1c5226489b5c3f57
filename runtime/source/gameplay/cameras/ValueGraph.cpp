// Chase camera tuning graphs and blend curves.
#include "gameplay/cameras/ValueGraph.h"

#include "base/core/maths/QeCatmullRomCurve.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueCollection.h"
#include "game_values/GameValueRef.h"

namespace game {

float chaseValueFloat(const GameValue* value)
{
    return value != nullptr ? value->asFloat() : 0.0f;
}

bool chaseValueBool(const GameValue* value)
{
    return value != nullptr && value->asBool();
}

const char* chaseValueText(const GameValue* value)
{
    if (value == nullptr || value->getPayload() == nullptr)
        return nullptr;
    return value->asText();
}

bool chaseValuePresent(const GameValue* value)
{
    return value != nullptr && value->getPayload() != nullptr;
}

float ValueGraph::evaluate(float t) const
{
    GameValuePayload* payload = value != nullptr ? value->getPayload() : nullptr;
    // The kind is checked before the cast below, so a value of another kind evaluates to 0 just as
    // a missing one does.
    if (payload == nullptr || payload->getType() != GAME_VALUE_GRAPH)
        return 0.0f;
    const qevo::QeArray<float>& samples = static_cast<GameValueRef*>(payload)->getVector();
    return qevo::qeCatmullRomEvaluate(samples.begin(), samples.size(), t);
}

// Asks for data of whatever kind: a plain float value is present here and still evaluates to 0.
bool ValueGraph::present() const
{
    return chaseValuePresent(value);
}

void BlendCurve::read(const char* name, BlendCurve* out)
{
    *out = BlendCurve();
    // The reset above has already emptied both references, so nothing of an earlier record stays
    // in a reused curve, and its duration reads as 0 through chaseValueFloat.
    if (name == nullptr || name[0] == '\0')
        return;
    GameValueCollection collection("camera.blends", "blend");
    const GameValueCollection record = collection.findRecord(name, nullptr);
    out->blendGraph.value = record.getValue("blendGraph");
    out->timeDuration = record.getValue("timeDuration");
}

} // namespace game
