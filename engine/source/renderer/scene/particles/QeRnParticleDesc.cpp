// Emitter descriptions: reading pack records, binding materials, evaluating curves.
#include "renderer/scene/particles/QeRnParticleDesc.h"

#include "renderer/scene/materials/QeRnMaterial.h"
#include "renderer/scene/materials/QeRnMaterialType.h"
#include "renderer/scene/resources/QeRnAssetBytes.h"

#include <cmath>
#include <cstring>

namespace qevo {

namespace {

// Keeps a particle that reached the end of its life on the last key instead of wrapping to the first.
const float kLastAge = 0.999999f;
const uint32_t kMaxKeys = KeyframeCurve::kMaxKeys;

// Reads three packed floats, so consecutive vectors in a record lie 12 bytes apart; w is set to 0.
QeVector4 readVector(const QeRnAssetBytes& b, uint64_t at)
{
    return QeVector4{b.real(at), b.real(at + 4), b.real(at + 8), 0.0f};
}

// The kind is stored unchecked, because evaluate() turns an unknown kind or a curve index out of
// range into 0.
QeRnParticleProperty readProperty(const QeRnAssetBytes& b, uint64_t at)
{
    return QeRnParticleProperty{b.word(at), b.word(at + 4)};
}

float blendAndSpread(float v, float blendAmount, float blendTarget, float relative, float absolute, float t,
                     float random)
{
    // The blend grows with age: at t 0 the key value stands alone, at t 1 the full blendAmount
    // applies.
    v = v + (blendTarget - v) * (blendAmount * t);
    // The spread is centred on the blended value, and random 0.5 adds nothing. With v 2, relative
    // 0.5 and absolute 1 the half width is 2, so random 0 gives 0 and random 0.75 gives 3.
    return v + (relative * v + absolute) * (2.0f * random - 1.0f);
}

// One channel of the usual HSL to RGB conversion, with hue in turns. It climbs from p to q over
// the first sixth, holds q to one half and falls back to p by two thirds: p 0.2, q 0.8 and t 1/12
// give 0.5. The wrap adds or takes one turn once, so t must lie within -1 to 2.
float hueChannel(float p, float q, float t)
{
    if (t < 0.0f)
        t += 1.0f;
    else if (t > 1.0f)
        t -= 1.0f;
    if (t < 1.0f / 6.0f)
        return p + (q - p) * 6.0f * t;
    if (t < 0.5f)
        return q;
    if (t < 2.0f / 3.0f)
        return p + (q - p) * (2.0f / 3.0f - t) * 6.0f;
    return p;
}

} // namespace

float QeRnParticleCurve::evaluate(float t, float random) const
{
    float v = 0.0f;
    // Only the key lookup uses the capped age; the blend below takes t itself and so reaches its
    // full amount at 1.
    keys.evaluate(qeMinFloat(t, kLastAge), &v);
    return blendAndSpread(v, blendAmount, blendTarget, relativeVariance, absoluteVariance, t, random);
}

// Fills the curve from its record. The key count is tested before anything is written, so a
// refused record leaves the curve as it was. All key slots are read whatever the count, which only
// tells setKeys() how many to use.
bool QeRnParticleCurve::readRecord(const QeRnAssetBytes& b, uint64_t at)
{
    const uint32_t count = b.word(at + 60);
    if (count > kMaxKeys)
        return false;
    float values[kMaxKeys], times[kMaxKeys];
    for (uint32_t k = 0; k < kMaxKeys; ++k) {
        values[k] = b.real(at + 16 + 4 * k);
        times[k] = b.real(at + 36 + 4 * k);
    }
    memcpy(keyTimes, times, sizeof(keyTimes));
    memcpy(keyValues, values, sizeof(keyValues));
    cycles = b.real(at + 56);
    keys = KeyframeCurve();
    keys.setKeys(keyTimes, keyValues, count, cycles);
    const float keep = b.real(at + 8);
    relativeVariance = b.real(at);
    absoluteVariance = b.real(at + 4);
    // The record stores the share to keep, the curve the share to blend away. Keep 0.25 with base
    // 4 gives amount 0.75 and target 3, so a key value of 1 becomes 1 + (3 - 1) * 0.75 = 2.5 at
    // age 1. Keep 1 switches the blend off.
    blendAmount = 1.0f - keep;
    blendTarget = b.real(at + 12) * (1.0f - keep);
    return true;
}

// Changes key values but neither times, blend nor variances. The stored keyValues are overwritten,
// so calling it twice compounds; the emitter overrides avoid that by copying the prototype's
// curves afresh before each round of edits.
void QeRnParticleCurve::editKeys(float (*edit)(float, uint32_t, float), uint32_t operation, float value)
{
    const uint32_t count = keys.keyCount();
    for (uint32_t k = 0; k < count; ++k)
        keyValues[k] = edit(keyValues[k], operation, value);
    keys.setKeys(keyTimes, keyValues, count, cycles);
}

float QeRnParticleProperty::constant() const
{
    float v;
    // The bits are copied, not converted: a numeric cast would turn the pattern of 1.0
    // (0x3F800000) into about 1.07e9.
    memcpy(&v, &value, 4);
    return v;
}

void QeRnParticleProperty::setConstant(float v) { memcpy(&value, &v, 4); }

float QeRnParticleProperty::evaluate(const QeRnParticleCurve* curves, uint32_t curveCount, float t,
                                     float random) const
{
    if (kind == QE_RN_PROPERTY_CONSTANT)
        return constant();
    // The index counts from the start of the emitter's own curve range, not from the whole array
    // of the prototype.
    if (kind == QE_RN_PROPERTY_CURVE && value < curveCount)
        return curves[value].evaluate(t, random);
    return 0.0f;
}

// Evaluates hue, saturation and lightness in turn, then converts. All three spreads use the same
// random value, so a particle's channels deviate together. The result is not clamped to 0 to 1.
void QeRnParticleColourCurve::evaluate(float t, float random, float rgb[3]) const
{
    float hsl[3];
    for (uint32_t c = 0; c < 3; ++c) {
        float v = 0.0f;
        channels[c].evaluate(qeMinFloat(t, kLastAge), &v);
        hsl[c] = blendAndSpread(v, blendAmount[c], blendTarget[c], relativeVariance[c], absoluteVariance[c], t,
                                random);
    }
    const float h = hsl[0], s = hsl[1], l = hsl[2];
    // Hue 0, saturation 1 and lightness 0.5 give q 1 and p 0, and the channel offsets of a third
    // of a turn then make pure red.
    const float q = l < 0.5f ? l * (1.0f + s) : l + s - l * s;
    const float p = 2.0f * l - q;
    rgb[0] = hueChannel(p, q, h + 1.0f / 3.0f);
    rgb[1] = hueChannel(p, q, h);
    rgb[2] = hueChannel(p, q, h - 1.0f / 3.0f);
}

// The three channels share key times, cycles and key count; only values, blends and variances
// differ. A count above the limit is refused before any field is written.
bool QeRnParticleColourCurve::readRecord(const QeRnAssetBytes& b, uint64_t at)
{
    const uint32_t count = b.word(at + 132);
    if (count > kMaxKeys)
        return false;
    const float cycles = b.real(at + 128);
    float times[kMaxKeys];
    for (uint32_t k = 0; k < kMaxKeys; ++k)
        times[k] = b.real(at + 108 + 4 * k);
    for (uint32_t c = 0; c < 3; ++c) {
        float values[kMaxKeys];
        for (uint32_t k = 0; k < kMaxKeys; ++k)
            values[k] = b.real(at + 48 + 12 * k + 4 * c);
        channels[c] = KeyframeCurve();
        channels[c].setKeys(times, values, count, cycles);
        const float keep = b.real(at + 24 + 4 * c);
        relativeVariance[c] = b.real(at + 4 * c);
        absoluteVariance[c] = b.real(at + 12 + 4 * c);
        blendAmount[c] = 1.0f - keep;
        blendTarget[c] = (1.0f - keep) * b.real(at + 36 + 4 * c);
    }
    return true;
}

// The binding keeps pointers into the material's command blocks, not copies, so it is good only as
// long as those buffers stay in place; after they change, bind again.
bool QeRnEmitterMaterial::bind()
{
    // Clearing first means that each early return leaves an empty binding with no passes. Having
    // no material or no type counts as success.
    memset(&binding, 0, sizeof(binding));
    passView = nullptr;
    if (material == nullptr || material->type == nullptr)
        return true;
    const QeRnMaterialTypeResource& type = *material->type;
    if (type.passCount > QE_RN_PARTICLE_BINDING_PASSES)
        return false;
    passView = type.passes;
    binding.passMask = type.passMask;
    binding.passCount = type.passCount;
    for (uint32_t i = 0; i < type.passCount; ++i) {
        binding.passBits[i] = type.passes[i].passBit;
        // A pass beyond the material's techniques keeps its bit but has a null block of length 0
        // from the clear above.
        if (i < material->techniqueCount && material->blocks != nullptr)
            binding.blocks[i] = {material->blocks[i].data(), material->blocks[i].length()};
    }
    return true;
}

uint32_t QeRnSimpleEmitterDesc::readMaterialIndex(const QeRnAssetBytes& b, uint64_t at) { return b.word(at); }

// Copies fields by fixed byte offset and checks nothing. The material index at offset 0 is left to
// readMaterialIndex(), and look is not touched, so the caller sets the material and binds it
// separately.
void QeRnSimpleEmitterDesc::readRecord(const QeRnAssetBytes& b, uint64_t at)
{
    axisPreference = b.word(at + 8);
    orientationMode = b.word(at + 12);
    layoutMask = b.word(at + 16);
    flags = b.word(at + 20);
    size = b.real(at + 24);
    inheritVelocity = b.real(at + 28);
    stretch = b.real(at + 32);
    speed = b.real(at + 36);
    speedVariance = b.real(at + 40);
    spreadAngle = b.real(at + 44);
    duration = b.real(at + 48);
    startDelay = b.real(at + 52);
    lifetime = b.real(at + 56);
    lifetimeVariance = b.real(at + 60);
    offset = readVector(b, at + 64);
    rotation = readVector(b, at + 76);
    fixedUp = readVector(b, at + 88);
    fixedFacing = readVector(b, at + 100);
    attractorPosition = readVector(b, at + 112);
    attractorStrength = b.real(at + 124);
    emissionRate = b.real(at + 128);
    gravity = b.real(at + 132);
    maxDrawDistanceSquared = b.real(at + 140);
}

uint32_t QeRnAdvancedEmitterDesc::readMaterialIndex(const QeRnAssetBytes& b, uint64_t at) { return b.word(at + 192); }
uint32_t QeRnAdvancedEmitterDesc::readCurveCount(const QeRnAssetBytes& b, uint64_t at) { return b.word(at + 208); }
uint32_t QeRnAdvancedEmitterDesc::readFirstCurve(const QeRnAssetBytes& b, uint64_t at) { return b.word(at + 212); }

bool QeRnAdvancedEmitterDesc::readRecord(const QeRnAssetBytes& b, uint64_t at)
{
    // The colour curve fills the first 136 bytes and is the one part that can be refused, so it
    // goes first and a failure leaves the other fields unwritten.
    if (!colour.readRecord(b, at))
        return false;
    // Seven properties of 8 bytes follow one another from 136 up to the material index at 192.
    alpha = readProperty(b, at + 136);
    sizeX = readProperty(b, at + 144);
    sizeY = readProperty(b, at + 152);
    gravity = readProperty(b, at + 160);
    force = readProperty(b, at + 168);
    drag = readProperty(b, at + 176);
    spinDrag = readProperty(b, at + 184);
    axisPreference = b.word(at + 200);
    orientationMode = b.word(at + 204);
    spawnShape = b.word(at + 216);
    shapeMode = b.word(at + 220);
    layoutMask = b.word(at + 224);
    flags = b.word(at + 228);
    pivotX = b.real(at + 232);
    pivotY = b.real(at + 236);
    inheritVelocity = b.real(at + 240);
    stretch = b.real(at + 244);
    speed = b.real(at + 248);
    speedVariance = b.real(at + 252);
    angle1Max = b.real(at + 256);
    angle2Max = b.real(at + 260);
    angle1Min = b.real(at + 264);
    angle2Min = b.real(at + 268);
    spin = b.real(at + 272);
    spinVariance = b.real(at + 276);
    initialRotation = b.real(at + 280);
    rotationVariance = b.real(at + 284);
    duration = b.real(at + 288);
    startDelay = b.real(at + 292);
    lifetime = b.real(at + 296);
    lifetimeVariance = b.real(at + 300);
    offset = readVector(b, at + 304);
    rotation = readVector(b, at + 316);
    fixedUp = readVector(b, at + 328);
    fixedFacing = readVector(b, at + 340);
    attractorPosition = readVector(b, at + 352);
    attractorStrength = b.real(at + 364);
    emissionRate = b.real(at + 368);
    for (uint32_t e = 0; e < 3; ++e)
        shapeExtents[e] = b.real(at + 372 + 4 * e);
    fadeStartSquared = b.real(at + 384);
    fadeEndSquared = b.real(at + 388);
    return true;
}

// The range is borrowed, so the array must outlive the description. An empty range stores null for
// both ends whatever first is; otherwise curvesEnd is one past the last curve, first + 3 for
// three.
void QeRnAdvancedEmitterDesc::setCurves(QeRnParticleCurve* first, uint32_t count)
{
    firstCurve = count != 0 ? first : nullptr;
    curvesEnd = count != 0 ? first + count : nullptr;
    curveCount = count;
}

} // namespace qevo
