// The particle simulation's job records and routines: the particle layouts in their blocks, the
// Kill, Sim and New records and routines of both emitter kinds, the batching rule every stage
// uses and the generators the spawn draws from. A job owns the emitters of its entries: no
// two jobs of a stage touch the same emitter. Records are written by the render thread before
// the job is queued and only read by the routine (except the Kill output and the New seed).
#pragma once
#include "renderer/scene/particles/QeRnParticleBlocks.h"

#include <cstdint>

namespace qevo {

class QeRnParticleEmitter;
struct QeJob;
struct QeRnAdvancedEmitterDesc;
struct QeRnSimpleEmitterDesc;

struct QeRnSimpleParticle {
    float position[3];
    uint16_t age;    // of 65535 (dead)
    uint8_t random;  // picks the lifetime within its variance
    uint8_t zero;
    float velocity[3];
    uint32_t zero2;
};
static_assert(sizeof(QeRnSimpleParticle) == QE_RN_SIMPLE_PARTICLE_BYTES, "blocks hold 16 of them at this stride");

struct QeRnAdvancedParticle {
    float position[3];
    float age;     // 0 to 1; 1 or more is dead
    float velocity[3];
    float ageStep; // per update, fixed at spawn
    float rotation;
    float spin;
    float random;  // [0, 1): picks within the property variances
    uint32_t unused;
};
static_assert(sizeof(QeRnAdvancedParticle) == QE_RN_ADVANCED_PARTICLE_BYTES, "blocks hold 16 of them at this stride");

constexpr uint16_t QE_RN_SIMPLE_AGE_DEAD = 65535;
constexpr uint32_t QE_RN_PFX_MAX_BATCHES = 128;     // per stage and kind
constexpr uint32_t QE_RN_PFX_MAX_BINDING_BYTES = 0x4000; // of an input binding (kinds 1, 2 and 4)

enum QeRnJobBindingKind : uint32_t {
    QE_RN_BINDING_INPUT = 1,
    QE_RN_BINDING_OUTPUT = 4,
};

struct alignas(16) QeRnKillHeader {
    uint32_t emitterCount;
};
struct alignas(16) QeRnKillEntry {
    QeRnParticleBlockSet* blocks;
};
struct alignas(16) QeRnKillOutput {
    uint32_t removed;
};

struct alignas(16) QeRnSimHeader {
    uint32_t emitterCount;
    float timeStep;     // s
    uint8_t* blockBase; // the block pool's memory; entries name blocks by offset
};
// A copy of the block list taken before the New pre-pass, so Sim jobs never see new particles.
struct alignas(16) QeRnSimEntry {
    const QeRnParticleEmitter* emitter;
    const void* desc; // the description in force (the override when there is one)
    uint32_t blockCount;
    uint32_t lastCount;
    uint32_t blockOffsets[QE_RN_MAX_BLOCKS_PER_EMITTER];
};

struct alignas(16) QeRnNewHeader {
    float timeStep;
    uint32_t emitterCount;
    uint32_t seed; // 15 bits; each entry with a spawn count advances it
};
struct alignas(16) QeRnNewEntry {
    const QeRnParticleEmitter* emitter;
    const void* desc;
    const QeRnParticleBlockSet* blocks;
    uint32_t spawnCount;
    uint32_t firstSlot; // the emitter's first new particle
};

// Emitters one job may hold without its entry binding passing QE_RN_PFX_MAX_BINDING_BYTES.
constexpr uint32_t QE_RN_PFX_MAX_SIM_EMITTERS = QE_RN_PFX_MAX_BINDING_BYTES / sizeof(QeRnSimEntry);

// One job's run of a kind's emitter list.
struct QeRnParticleBatch {
    uint32_t first;
    uint32_t emitterCount;
    uint32_t particleCount;
    uint32_t largest; // live count of the batch's fullest emitter
};

// Cuts `count` emitters (particles[i] each) into batches of at most maxEmitters that close at
// minParticles; batches without particles are dropped. Returns the number written (at most
// QE_RN_PFX_MAX_BATCHES; the emitters after the last one get no batch).
uint32_t qeRnBatchParticleEmitters(const uint32_t* particles, uint32_t count, uint32_t maxEmitters,
                                   uint32_t minParticles, QeRnParticleBatch out[QE_RN_PFX_MAX_BATCHES]);

// The stage generator: state x 214013 + 2531011, bits 16-30 out.
uint32_t qeRnParticleStageSeed(uint32_t* state);
// The spawn generator: (s + 1) shifted and xor-ed; used for the seeds and the random numbers.
uint32_t qeRnParticleSpawnRandom(uint32_t s);
// 23 bits of a spawn random number as a float in [0, 1).
float qeRnParticleUnitRandom(uint32_t value);

// Bindings: 0 header, 1 entries, 2 output (Kill only).
void qeRnSimpleKillJob(const QeJob* job, void* workspace);
void qeRnAdvancedKillJob(const QeJob* job, void* workspace);
void qeRnSimpleSimJob(const QeJob* job, void* workspace);
void qeRnAdvancedSimJob(const QeJob* job, void* workspace);
void qeRnSimpleNewJob(const QeJob* job, void* workspace);
void qeRnAdvancedNewJob(const QeJob* job, void* workspace);

// The routines' per-emitter work, for tests and the benchmark.
uint32_t qeRnKillSimpleParticles(QeRnParticleBlockSet& blocks);
uint32_t qeRnKillAdvancedParticles(QeRnParticleBlockSet& blocks);
void qeRnSimulateSimpleEmitter(const QeRnSimEntry& entry, uint8_t* blockBase, float timeStep);
void qeRnSimulateAdvancedEmitter(const QeRnSimEntry& entry, uint8_t* blockBase, float timeStep);
// Returns the advanced seed for the next entry.
uint32_t qeRnSpawnParticles(const QeRnNewEntry& entry, bool simple, float timeStep, uint32_t seed);

} // namespace qevo
