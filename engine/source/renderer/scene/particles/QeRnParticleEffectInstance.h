// Effect instances: one playing copy of an effect prototype, with one emitter record per
// emitter (transform, timing, spawn accumulator, parameter overrides, particle blocks). The
// manager creates, advances and destroys them; the render-side effect object drives them.
// An instance holds one reference on its prototype while bound. Render thread only; particle
// jobs read the records and write the particles while a stage runs.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/containers/QeArray.h"
#include "base/core/maths/QeVector.h"
#include "renderer/scene/particles/QeRnParticleBlocks.h"
#include "renderer/scene/particles/QeRnParticleDesc.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QeRnParticleEffectPrototype;
class QeRnParticleManager;

// Parameter kinds that game code may override (the others change nothing).
enum QeRnParticleParameter : uint32_t {
    QE_RN_PFX_ALPHA = 0,
    QE_RN_PFX_ANGLES = 5,
    QE_RN_PFX_ANGLE1 = 6,
    QE_RN_PFX_ANGLE2 = 7,
    QE_RN_PFX_SHAPE_MODE = 8,
    QE_RN_PFX_SPAWN_SHAPE = 9,
    QE_RN_PFX_EXTENT3 = 10,
    QE_RN_PFX_EXTENT1 = 11,
    QE_RN_PFX_DURATION = 12,
    QE_RN_PFX_EXTENT2 = 14,
    QE_RN_PFX_SPEED = 18,
    QE_RN_PFX_SPEED_VARIANCE = 19,
    QE_RN_PFX_LIFETIME = 22,
    QE_RN_PFX_LIFETIME_VARIANCE = 23,
    QE_RN_PFX_SIZE_X = 27,
    QE_RN_PFX_SIZE_Y = 28,
    QE_RN_PFX_SIZE = 33,
    QE_RN_PFX_EMISSION_RATE = 34,
};

enum QeRnParticleOperation : uint32_t {
    QE_RN_PFX_ADD = 0,
    QE_RN_PFX_MULTIPLY = 1,
    QE_RN_PFX_SET = 2,
};

struct QeRnParticleOverride {
    float value;
    uint32_t kind;      // QeRnParticleParameter
    uint32_t operation; // QeRnParticleOperation
};

// An advanced emitter's edited description with its own copy of the curves it indexes.
struct QeRnAdvancedOverride {
    QeRnAdvancedEmitterDesc desc;
    QeRnParticleCurve* curves; // curveCount, from the emitter's allocator
    uint32_t curveCount;
};

// Primed accumulators spawn one particle on the first update even at low rates.
constexpr float QE_RN_PRIMED_ACCUMULATOR = 0.9999f;

class QeRnParticleEmitter {
public:
    QeRnParticleEmitter(QeRnParticleBlockPool* blockPool, QeIAllocPool& allocator, const QeRnSimpleEmitterDesc* desc);
    QeRnParticleEmitter(QeRnParticleBlockPool* blockPool, QeIAllocPool& allocator, const QeRnAdvancedEmitterDesc* desc);
    QeRnParticleEmitter(QeRnParticleEmitter&& other); // takes the overrides; shares the blocks
    QeRnParticleEmitter(const QeRnParticleEmitter&) = delete;
    QeRnParticleEmitter& operator=(const QeRnParticleEmitter&) = delete;
    ~QeRnParticleEmitter(); // frees the override; the block set drops its share

    bool isSimple() const { return simple != nullptr; }
    // The description in force: the override once one exists.
    float startDelay() const;
    float duration() const;
    uint32_t layoutMask() const; // always the prototype's
    const QeRnSimpleEmitterDesc* currentSimple() const { return simpleOverride != nullptr ? simpleOverride : simple; }
    const QeRnAdvancedEmitterDesc* currentAdvanced() const
    {
        return advancedOverride != nullptr ? &advancedOverride->desc : advanced;
    }
    bool hasOverride() const { return simpleOverride != nullptr || advancedOverride != nullptr; }
    // 12 when the override or its entry cannot be had (nothing stored then).
    QEerrno setParameter(uint32_t kind, uint32_t operation, float value);
    void applyOverrides();
    void clearHeader();

    QeMatrix4 world;
    QeVector4 lastTranslation;
    QeVector4 displacement; // translation change over the last update
    float time = 0.0f;      // s since the emitter started
    float accumulator = QE_RN_PRIMED_ACCUMULATOR;
    uint32_t liveCount = 0;
    uint32_t viewMask = 0; // 0: every view
    const QeRnSimpleEmitterDesc* simple = nullptr;     // in the prototype; one of the two is set
    const QeRnAdvancedEmitterDesc* advanced = nullptr;
    QeRnSimpleEmitterDesc* simpleOverride = nullptr;   // from allocator
    QeRnAdvancedOverride* advancedOverride = nullptr;  // from allocator
    QeRnParticleBlockSet blocks;
    QeArray<QeRnParticleOverride> overrides; // one entry per kind
    uint32_t number = 0; // position in the effect's emitter order
    uint8_t active = 0;
    uint8_t visible = 1;
    uint8_t paused = 0;
    uint8_t translationKnown = 0; // lastTranslation holds a position the emitter had

private:
    QEerrno makeOverride();
    void freeOverride();

    QeIAllocPool* allocator;
};

// What one update of an instance adds to the manager's statistics.
struct QeRnParticleUpdateCounts {
    uint32_t simpleUpdated = 0, advancedUpdated = 0;
    uint32_t simpleOverridden = 0, advancedOverridden = 0;
};

class QeRnParticleEffectInstance {
public:
    QeRnParticleEffectInstance(QeRnParticleManager* manager, QeIAllocPool& allocator, QeRnParticleBlockPool* blockPool);
    ~QeRnParticleEffectInstance(); // unbinds
    QeRnParticleEffectInstance(const QeRnParticleEffectInstance&) = delete;
    QeRnParticleEffectInstance& operator=(const QeRnParticleEffectInstance&) = delete;

    // Binds to the prototype (dropping an earlier one) and makes the emitter records; 12 when
    // the lists cannot be had.
    QEerrno build(QeRnParticleEffectPrototype* prototype);
    void linkEmitterOutputs();
    void start(bool prime);
    void stop();
    void pause();
    void resume();
    // Adds the live counts (simple, advanced) to counts and empties every emitter.
    void killParticles(uint32_t counts[2]);
    void setTransform(const QeMatrix4& matrix);
    void setViewMask(uint32_t mask);
    // Numbers past the emitter count are ignored; 12 when the entry cannot be stored.
    QEerrno setParameter(uint32_t emitterNumber, uint32_t kind, uint32_t operation, float value);
    void applyOverrides();
    bool allEmittersFinished() const;
    void clearEmitterHeaders();
    const QeRnSimpleEmitterDesc* getSimpleEmitter(uint32_t emitterNumber) const;
    const QeRnAdvancedEmitterDesc* getAdvancedEmitter(uint32_t emitterNumber) const;
    // One update of a started, unpaused instance by dt seconds.
    void advance(float dt, QeRnParticleUpdateCounts& counts);

    uint32_t emitterCount() const { return simpleEmitters.size() + advancedEmitters.size(); }
    bool hasLiveParticles() const;
    // The record behind an emitter number; null past the count.
    QeRnParticleEmitter* findEmitter(uint32_t emitterNumber);

    QeRnParticleManager* manager;
    QeRnParticleEffectPrototype* prototype = nullptr; // reference held
    QeMatrix4 world;
    float effectTime = 0.0f;
    uint32_t listIndex = 0; // in the manager's effect list
    uint32_t viewMask = 0;
    uint8_t started = 0;
    uint8_t paused = 0;
    QeArray<QeRnParticleEmitter> simpleEmitters;
    QeArray<QeRnParticleEmitter> advancedEmitters;

private:
    void unbind();
    void advanceEmitter(QeRnParticleEmitter& emitter, float dt, bool loops);

    QeIAllocPool& allocator;
    QeRnParticleBlockPool* blockPool;
};

} // namespace qevo
