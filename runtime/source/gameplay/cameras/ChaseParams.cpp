// Chase parameter sets and delta movements read from the game values.
#include "gameplay/cameras/ChaseParams.h"

#include "base/core/text/QeStringUtil.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueCollection.h"

namespace game {

namespace {

// Resolves named tuning records into references to game values, then computes from those
// references on demand. Reading a chase set takes its own keys first and then follows two text
// fields to blend records, whose graph and duration fill the remaining fields. Reading a delta
// movement builds two keys per channel, and offset later combines them with the time passed. This
// constant turns degrees into radians, about 0.01745 per degree.
constexpr float kDegrees = 3.1415927f * 0.0055555557f;

// The set's own keys, by field; the blend fields are read from the blend records.
const char* const kParamKeys[ChaseParams::eFieldCount] = {
    "target_offset_x", "target_offset_y", "target_offset_z", "look_at_offset_x", "look_at_offset_y",
    "look_at_offset_z", "fov", "yaw_offset", "pitch_offset", "roll_offset", "boom_length", "enableRoll",
    "useBlendOut", nullptr, nullptr, nullptr, nullptr, "shake", "positionDamping", "rotationDamping",
    "allowBottleRocketOverride"};

// Indexed by Channel, so the order must match the enum; each name is also the stem of the
// channel's two record keys.
const char* const kChannelNames[DeltaMovement::eChannelCount] = {
    "target_offset_x", "target_offset_y", "target_offset_z", "look_at_offset_x", "look_at_offset_y",
    "look_at_offset_z", "fov", "yaw_offset", "pitch_offset", "roll_offset", "boom_length"};

// Only these three channels are converted to radians; the fov offset stays in the unit of its
// record.
bool isAngle(DeltaMovement::Channel channel)
{
    return channel == DeltaMovement::eYawOffset || channel == DeltaMovement::ePitchOffset ||
           channel == DeltaMovement::eRollOffset;
}

} // namespace

bool ChaseParams::read(const char* prefix, const char* name, ChaseParams* out)
{
    *out = ChaseParams();
    GameValueCollection collection(prefix, "chaseparams2");
    bool found = false;
    const GameValueCollection record = collection.findRecord(name, &found);
    // The four null keys are the blend graph and duration fields, skipped here and filled from the
    // curves below.
    for (uint32_t field = 0; field < eFieldCount; ++field)
        if (kParamKeys[field] != nullptr)
            out->fields[field] = record.getValue(kParamKeys[field]);
    BlendCurve in, outCurve;
    // The set's field holds only the name of a blend record, so its text is looked up first and
    // the curve is then read by that name.
    BlendCurve::read(chaseValueText(record.getValue("blendType")), &in);
    BlendCurve::read(chaseValueText(record.getValue("blendOut")), &outCurve);
    out->fields[eBlendInGraph] = in.blendGraph.value;
    out->fields[eBlendInDuration] = in.timeDuration;
    out->fields[eBlendOutGraph] = outCurve.blendGraph.value;
    out->fields[eBlendOutDuration] = outCurve.timeDuration;
    return found;
}

bool ChaseParams::equals(const ChaseParams& other) const
{
    for (uint32_t field = 0; field < eFieldCount; ++field) {
        // References are compared, not the numbers behind them: two records that both hold a fov
        // of 60 in separate values still differ.
        if (field == eBlendOutDuration || fields[field] == other.fields[field])
            continue;
        // Each lookup of a missing name gets its own empty handle: two reads of one record
        // differ there, so fields missing from both count as the same.
        if (chaseValuePresent(fields[field]) || chaseValuePresent(other.fields[field]))
            return false;
    }
    return true;
}

bool DeltaMovement::read(const char* prefix, const char* name, DeltaMovement* out)
{
    *out = DeltaMovement();
    GameValueCollection collection(prefix, "deltamovement");
    bool found = false;
    const GameValueCollection record = collection.findRecord(name, &found);
    char key[GameValueCollection::kTextBytes];
    for (uint32_t channel = 0; channel < eChannelCount; ++channel) {
        const char* const base = kChannelNames[channel];
        // For the fov channel this gives "fov_yAxisHalfLength", and the second key is "fov_graph";
        // the buffer is reused for both.
        qevo::qeStringFormat(key, sizeof(key), "%s_yAxisHalfLength", base);
        out->halfLength[channel] = record.getValue(key);
        qevo::qeStringFormat(key, sizeof(key), "%s_graph", base);
        out->graph[channel].value = record.getValue(key);
    }
    out->duration = record.getValue("duration");
    return found;
}

float DeltaMovement::offset(Channel channel, float t) const
{
    const float seconds = getDuration();
    // The position is not clamped here: with a duration of 2 s, t = 1 gives 0.5 and t = 3 gives
    // 1.5, which is passed to the graph as it is.
    const float position = seconds != 0.0f ? t / seconds : 0.0f;
    float half = chaseValueFloat(halfLength[channel]);
    if (isAngle(channel))
        half *= kDegrees;
    // Maps a graph value of 0 to 1 onto -half to +half. A yaw half length of 10 degrees with a
    // graph value of 0.75 gives 0.25 * 2 * 10 = 5 degrees, returned as about 0.087 radians.
    return (graph[channel].evaluate(position) - 0.5f) * 2.0f * half;
}

} // namespace game
