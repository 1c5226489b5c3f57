// Ribbon templates: binding, curve sampling and the per-frame change check.
#include "kart/ribbons/RibbonTemplate.h"

#include "base/core/memory/QeAllocPool.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueCollection.h"
#include "game_values/GameValuePayload.h"

#include <cstring>

namespace game {

// Binds a ribbon record's game values and tells when an edit has altered the ribbon's shape.
// Values are looked up by this table, whose order must match the Key enum, and are read live
// through the typed readers. Beside them the template keeps a cached copy of the shape values and,
// for alpha and width, sampled curves with a snapshot of their keys. After load, each frame calls
// checkChanged, lets the changed flag be used, and then calls recache.
const char* const RibbonTemplate::kKeyNames[KEY_COUNT] = {
    "_metadata_", "cp_count", "ex_detail", "mat_name", "alpha", "width_curve", "orientation",
    "width_scale", "width_offset", "cam_axis", "cy_vol", "cy_detail", "cy_rot", "u_scale",
    "v_scale", "u_scroll", "v_scroll", "u_speed_mod", "v_speed_mod", "u_speed_mod_en",
    "v_speed_mod_en", "alpha_mod", "alpha_mod_en", "len_alpha",
};

// Only the first character counts, and only in upper case: "XZ" gives the X mode, while "x" keeps
// the current mode. Null or empty text means travel.
uint32_t ribbonOrientationMode(const char* camAxis, uint32_t current)
{
    if (camAxis == nullptr || camAxis[0] == 0)
        return RIBBON_ORIENT_TRAVEL;
    switch (camAxis[0]) {
    case 'X': return RIBBON_ORIENT_X;
    case 'Y': return RIBBON_ORIENT_Y;
    case 'Z': return RIBBON_ORIENT_Z;
    case 'D': return RIBBON_ORIENT_TRAVEL;
    default: return current;
    }
}

// The curve payload of a value; only graphs are curves on 0..1.
static GameValueRef* curveOf(GameValue* value)
{
    GameValuePayload* payload = value != nullptr ? value->getPayload() : nullptr;
    if (payload == nullptr || payload->getType() != GAME_VALUE_GRAPH)
        return nullptr;
    return static_cast<GameValueRef*>(payload);
}

void RibbonCurveSampler::bind(qevo::QeIAllocPool& from, GameValue* value)
{
    // Has to come before the pool is replaced, so the old arrays go back to the pool they came
    // from.
    release();
    pool = &from;
    curve = value;
}

// The curve stays bound, so evaluate still works afterwards, and a later resample allocates
// afresh.
void RibbonCurveSampler::release()
{
    if (samples != nullptr)
        pool->deallocate(samples);
    if (keys != nullptr)
        pool->deallocate(keys);
    samples = keys = nullptr;
    count = keyCount = keyCapacity = 0;
}

float RibbonCurveSampler::evaluate(float t) const
{
    GameValueRef* ref = curveOf(curve);
    return ref != nullptr ? ref->evaluate(t) : 0.0f;
}

// Compares the curve's keys with the snapshot and then renews the snapshot, so a second call
// without an edit returns false. Callers must act on the first result.
bool RibbonCurveSampler::keysChanged()
{
    GameValueRef* ref = curveOf(curve);
    const float* points = nullptr;
    uint32_t n = 0;
    if (ref != nullptr) {
        const qevo::QeArray<float>& list = ref->getVector();
        points = list.begin();
        n = list.size();
    }
    bool differs = n != keyCount;
    // Written as a negated equality, so a NaN key reads as a change.
    for (uint32_t i = 0; !differs && i < n; ++i)
        differs = !(points[i] == keys[i]);
    if (!differs)
        return false;
    // The snapshot buffer only grows; fewer keys reuse it.
    if (n > keyCapacity) {
        float* grown = static_cast<float*>(pool->allocate(n * uint32_t(sizeof(float)), 4));
        if (grown == nullptr)
            return true; // resampled again next frame, when the copy can be taken
        if (keys != nullptr)
            pool->deallocate(keys);
        keys = grown;
        keyCapacity = n;
    }
    // A value that is no longer a graph has no keys and a null pointer, which memcpy must not be
    // given.
    if (n != 0)
        std::memcpy(keys, points, n * sizeof(float));
    keyCount = n;
    return true;
}

// An unchanged count reuses the array. A refused allocation leaves the old samples and count in
// place, and a count of 0 frees the array.
qevo::QEerrno RibbonCurveSampler::resample(uint32_t n)
{
    if (n != count) {
        float* fresh = n != 0 ? static_cast<float*>(pool->allocate(n * uint32_t(sizeof(float)), 4)) : nullptr;
        if (n != 0 && fresh == nullptr)
            return qevo::QE_ENOMEM;
        if (samples != nullptr)
            pool->deallocate(samples);
        samples = fresh;
        count = n;
    }
    for (uint32_t i = 0; i < count; ++i)
        samples[i] = evaluate(float(i) / float(count));
    return qevo::QE_OK;
}

static int32_t clampInt(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

qevo::QEerrno RibbonTemplate::load(qevo::QeIAllocPool& pool, const GameValueCollection& record)
{
    for (uint32_t k = 0; k < KEY_COUNT; ++k)
        values[k] = record.getValue(kKeyNames[k]);
    alpha.bind(pool, values[KEY_ALPHA]);
    width.bind(pool, values[KEY_WIDTH_CURVE]);
    // Read before sampling, because the clamped cpCount sets the number of samples.
    cached = readShape();
    // Called for the snapshot alone: without it the first checkChanged would take the curves' keys
    // for an edit.
    alpha.keysChanged();
    width.keysChanged();
    if (alpha.resample(uint32_t(cached.cpCount)) != qevo::QE_OK || width.resample(uint32_t(cached.cpCount)) != qevo::QE_OK)
        return qevo::QE_ENOMEM;
    changed = false;
    return qevo::QE_OK;
}

// The game values are forgotten, not freed. From here the readers give 0, false or empty text.
void RibbonTemplate::release()
{
    alpha.release();
    width.release();
    for (GameValue*& v : values)
        v = nullptr;
}

float RibbonTemplate::readFloat(Key key) const
{
    return values[key] != nullptr ? values[key]->asFloat() : 0.0f;
}

int32_t RibbonTemplate::readInt(Key key) const
{
    return values[key] != nullptr ? values[key]->asInt() : 0;
}

bool RibbonTemplate::readBool(Key key) const
{
    return values[key] != nullptr && values[key]->asBool();
}

// Never null, which lets readShape take the first character without a test.
const char* RibbonTemplate::readText(Key key) const
{
    const char* text = values[key] != nullptr ? values[key]->asText() : nullptr;
    return text != nullptr ? text : "";
}

// A missing value reads as 0 before clamping, so a record without cp_count gets 2 points and one
// without detail values gets 1. Of the camera axis only the first character is kept, the one that
// ribbonOrientationMode looks at.
RibbonShapeValues RibbonTemplate::readShape() const
{
    RibbonShapeValues shape;
    shape.cpCount = clampInt(readInt(KEY_CP_COUNT), 2, kMaxPoints);
    shape.exDetail = clampInt(readInt(KEY_EX_DETAIL), 1, kMaxDetail);
    shape.cyDetail = clampInt(readInt(KEY_CY_DETAIL), 1, kMaxDetail);
    shape.orientation = readFloat(KEY_ORIENTATION);
    shape.widthScale = readFloat(KEY_WIDTH_SCALE);
    shape.widthOffset = readFloat(KEY_WIDTH_OFFSET);
    shape.cyRot = readFloat(KEY_CY_ROT);
    shape.uScale = readFloat(KEY_U_SCALE);
    shape.vScale = readFloat(KEY_V_SCALE);
    shape.uScroll = readFloat(KEY_U_SCROLL);
    shape.vScroll = readFloat(KEY_V_SCROLL);
    shape.camAxis = readText(KEY_CAM_AXIS)[0];
    return shape;
}

static bool sameShape(const RibbonShapeValues& a, const RibbonShapeValues& b)
{
    // Compared field by field, so padding never counts and a NaN reads as a change.
    return a.cpCount == b.cpCount && a.exDetail == b.exDetail && a.cyDetail == b.cyDetail &&
           a.orientation == b.orientation && a.widthScale == b.widthScale && a.widthOffset == b.widthOffset &&
           a.cyRot == b.cyRot && a.uScale == b.uScale && a.vScale == b.vScale && a.uScroll == b.uScroll &&
           a.vScroll == b.vScroll && a.camAxis == b.camAxis;
}

// Starts the flag afresh from the shape comparison, then raises it for curve edits. The cached
// shape is left alone, so until recache runs a repeated call still finds the same shape
// difference.
void RibbonTemplate::checkChanged()
{
    const RibbonShapeValues now = readShape();
    changed = !sameShape(now, cached);
    const uint32_t n = uint32_t(now.cpCount);
    const bool countChanged = now.cpCount != cached.cpCount;
    // keysChanged has to stand first. With the operands swapped, a changed count would skip it,
    // the snapshot would stay old, and the same key edit would be reported again next frame.
    if (alpha.keysChanged() || countChanged) {
        alpha.resample(n);
        changed = true;
    }
    if (width.keysChanged() || countChanged) {
        width.resample(n);
        changed = true;
    }
}

// Must follow everything that reads the changed flag. The curves need nothing here, since
// checkChanged has already renewed their snapshots.
void RibbonTemplate::recache()
{
    cached = readShape();
    changed = false;
}

// These accessors read the live values, not the cached shape, so an edit shows at the next call.
// Edits to the material name, the tube switch or the speed and alpha modifiers do not raise the
// changed flag.
const char* RibbonTemplate::getName() const { return readText(KEY_NAME); }
const char* RibbonTemplate::getMaterialName() const { return readText(KEY_MAT_NAME); }
const char* RibbonTemplate::camAxisText() const { return readText(KEY_CAM_AXIS); }
bool RibbonTemplate::isTube() const { return readBool(KEY_CY_VOL); }
bool RibbonTemplate::uSpeedModEnabled() const { return readBool(KEY_U_SPEED_MOD_EN); }
bool RibbonTemplate::vSpeedModEnabled() const { return readBool(KEY_V_SPEED_MOD_EN); }
float RibbonTemplate::uSpeedMod() const { return readFloat(KEY_U_SPEED_MOD); }
float RibbonTemplate::vSpeedMod() const { return readFloat(KEY_V_SPEED_MOD); }
bool RibbonTemplate::alphaModEnabled() const { return readBool(KEY_ALPHA_MOD_EN); }
float RibbonTemplate::alphaMod() const { return readFloat(KEY_ALPHA_MOD); }
bool RibbonTemplate::lengthAlpha() const { return readBool(KEY_LEN_ALPHA); }

} // namespace game
