// Emitter descriptions in the form the particle simulation reads: the shared, read-only part of
// a playing effect, built once per effect prototype from a particle pack's records. Curves and
// properties evaluate at a particle's age (0 to 1) with its random value; a description's curve
// range points into its prototype's (or its override's) curve array, which never moves while
// the description lives. Render thread builds and edits them; particle jobs only read them.
#pragma once
#include "base/core/maths/QeKeyframeCurve.h"
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace qevo {

class QeRnMaterialResource;
struct QeRnAssetBytes;
struct QeRnMaterialPass;

constexpr uint32_t QE_RN_PARTICLE_BINDING_PASSES = 10;
constexpr uint32_t QE_RN_SIMPLE_EMITTER_RECORD_BYTES = 144;
constexpr uint32_t QE_RN_ADVANCED_EMITTER_RECORD_BYTES = 392;
constexpr uint32_t QE_RN_PARTICLE_CURVE_RECORD_BYTES = 64;

// Only these two bits of an emitter's flags mean anything to the particle system.
enum QeRnEmitterFlag : uint32_t {
    QE_RN_EMITTER_LOCAL_SPACE = 0x1, // particles live in the emitter's space
    QE_RN_EMITTER_SCREEN_PASS = 0x2, // drawn in "pfxScreen" instead of "main"
};

enum QeRnParticlePropertyKind : uint32_t {
    QE_RN_PROPERTY_CONSTANT = 0,
    QE_RN_PROPERTY_CURVE = 1,
};

// A scalar over a particle's life: keys, then a blend towards a target and a random spread.
struct QeRnParticleCurve {
    KeyframeCurve keys;
    float blendAmount;      // 1 - blend keep
    float blendTarget;      // target base x (1 - blend keep)
    float absoluteVariance;
    float relativeVariance;
    // The keys as set, so that an edit can change them and set them again.
    float keyTimes[KeyframeCurve::kMaxKeys];
    float keyValues[KeyframeCurve::kMaxKeys];
    float cycles;

    // t: the particle's age in [0, 1]; random in [0, 1).
    float evaluate(float t, float random) const;
    // Sets the keys again with each value changed by `edit`.
    void editKeys(float (*edit)(float key, uint32_t operation, float value), uint32_t operation, float value);
    // From a 64-byte curve record; false when its key count is above five.
    bool readRecord(const QeRnAssetBytes& bytes, uint64_t at);
};

// A constant, or a curve of the emitter's curve range; any other kind evaluates to 0.
struct QeRnParticleProperty {
    uint32_t kind;
    uint32_t value; // the constant's bits, or the curve's index in the range

    float constant() const;
    void setConstant(float v);
    float evaluate(const QeRnParticleCurve* curves, uint32_t curveCount, float t, float random) const;
};

// Hue, saturation and lightness curves of up to five keys, blended and spread per channel as
// QeRnParticleCurve does, turned into red, green and blue.
struct QeRnParticleColourCurve {
    KeyframeCurve channels[3];
    float blendAmount[3];
    float blendTarget[3];
    float absoluteVariance[3];
    float relativeVariance[3];

    void evaluate(float t, float random, float rgb[3]) const;
    bool readRecord(const QeRnAssetBytes& bytes, uint64_t at); // the first 136 bytes of an advanced record
};

// A ten-pass binding table: the material type's pass mask, pass count and per pass its bit and
// the material's technique command block, which the draw copies whole.
struct QeRnParticleBinding {
    uint32_t passMask;
    uint32_t passCount;
    uint32_t passBits[QE_RN_PARTICLE_BINDING_PASSES];
    struct Block {
        const uint8_t* buffer;
        uint32_t length;
    } blocks[QE_RN_PARTICLE_BINDING_PASSES];
};

// What both description kinds start with.
struct QeRnEmitterMaterial {
    QeRnMaterialResource* material;   // null when the record's index is out of range
    const QeRnMaterialPass* passView; // the material type's pass list; null without material
    QeRnParticleBinding binding;

    // Fills the binding from the material; false when its type has more passes than the
    // binding holds (the binding then stays empty).
    bool bind();
};

struct QeRnSimpleEmitterDesc {
    QeRnEmitterMaterial look;
    QeVector4 offset;   // emitter space
    QeVector4 rotation; // Euler angles of the spawn frame, radians
    uint32_t axisPreference;  // 0 facing, 1 up wins when the two are nearly parallel
    uint32_t orientationMode; // 0 to 5
    QeVector4 fixedUp;
    QeVector4 fixedFacing;
    float size;
    float stretch; // up extent per unit of speed
    float speed;
    float speedVariance; // fraction of speed
    float spreadAngle;
    float inheritVelocity;
    float startDelay; // s
    float duration;   // s
    float lifetime;   // s
    float lifetimeVariance; // s
    float emissionRate;     // particles per second
    float maxDrawDistanceSquared;
    uint32_t flags;      // QeRnEmitterFlag
    uint32_t layoutMask; // screen layouts the emitter runs in
    float gravity;       // along +Y
    QeVector4 attractorPosition;
    float attractorStrength;

    // The record's material index, read before the rest.
    static uint32_t readMaterialIndex(const QeRnAssetBytes& bytes, uint64_t at);
    void readRecord(const QeRnAssetBytes& bytes, uint64_t at);
    void setFlags(uint32_t bits, bool on) { flags = on ? (flags | bits) : (flags & ~bits); }
};

struct QeRnAdvancedEmitterDesc {
    QeRnEmitterMaterial look;
    QeVector4 offset;
    QeVector4 rotation;
    QeRnParticleColourCurve colour;
    QeRnParticleProperty alpha;
    uint32_t axisPreference;
    uint32_t orientationMode;
    QeVector4 fixedUp;
    QeVector4 fixedFacing;
    QeRnParticleProperty sizeX; // along the billboard's up axis
    QeRnParticleProperty sizeY; // along its right axis
    float pivotX, pivotY;       // in units of size X and size Y
    float stretch;
    uint32_t spawnShape; // 1 to 5
    uint32_t shapeMode;
    float shapeExtents[3]; // E1, E2, E3
    float speed;
    float speedVariance;
    float angle1Max, angle2Max, angle1Min, angle2Min;
    float inheritVelocity;
    float spin;
    float spinVariance; // fraction
    float initialRotation;
    float rotationVariance; // absolute
    float startDelay;
    float duration;
    float lifetime;
    float lifetimeVariance; // fraction of the lifetime
    float emissionRate;
    QeRnParticleProperty gravity;
    QeRnParticleProperty force; // along +X
    QeRnParticleProperty drag;
    QeRnParticleProperty spinDrag;
    QeVector4 attractorPosition;
    float attractorStrength;
    float fadeStartSquared;
    float fadeEndSquared; // also the maximum draw distance
    uint32_t flags;
    uint32_t layoutMask;
    QeRnParticleCurve* firstCurve; // the range this emitter's properties index
    QeRnParticleCurve* curvesEnd;
    uint32_t curveCount;

    static uint32_t readMaterialIndex(const QeRnAssetBytes& bytes, uint64_t at);
    static uint32_t readCurveCount(const QeRnAssetBytes& bytes, uint64_t at);
    static uint32_t readFirstCurve(const QeRnAssetBytes& bytes, uint64_t at);
    // Everything but the material and the curve range; false for a colour curve of more than five keys.
    bool readRecord(const QeRnAssetBytes& bytes, uint64_t at);
    void setCurves(QeRnParticleCurve* first, uint32_t count);
    void setFlags(uint32_t bits, bool on) { flags = on ? (flags | bits) : (flags & ~bits); }
};

} // namespace qevo
