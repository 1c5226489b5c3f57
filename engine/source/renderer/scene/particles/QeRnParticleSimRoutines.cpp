// The Kill, Sim and New routines of both emitter kinds, the spawn shapes and the batching rule.
// Each routine reads its job's bindings and writes only the particles of its own emitters.
#include "renderer/scene/particles/QeRnParticleJobs.h"

#include "base/core/maths/QeTransform.h"
#include "renderer/scene/particles/QeRnParticleDesc.h"
#include "renderer/scene/particles/QeRnParticleEffectInstance.h"
#include "tasks/jobs/QeJob.h"

#include <cmath>
#include <cstring>

namespace qevo {

namespace {

// Compacts, ages, moves and spawns block-stored particles for both kinds of emitter. The job entry
// points at the end take a header and an entry array from the job's bindings and loop over the
// emitters; the work on one emitter sits in functions that need no job. Kill moves particles from
// the end into dead ones' slots and counts removals, Sim advances age, velocity and position, and
// New fills slots from the entry's first slot on. Spawning and simulating build the same frame
// from a description, and New passes its seed from emitter to emitter.
constexpr uint32_t kRandomsPerParticle = 32;
// A simple particle's age is a 16-bit share of its life, with 65535 for the whole; advanced
// particles use a float where 1 is the whole.
constexpr float kAgeScale = 65535.0f;

enum SpawnShape : uint32_t {
    SHAPE_RECTANGLE = 1,
    SHAPE_CIRCLE = 2,
    SHAPE_BOX = 3,
    SHAPE_SPHERE = 4,
    SHAPE_CYLINDER = 5,
};

// Flat shapes treat surface and volume alike. Any other value falls back to corners for the
// rectangle and box, the centre for the circle and sphere, and the middle of an end face for the
// cylinder.
enum ShapeMode : uint32_t {
    MODE_OUTLINE = 1,
    MODE_SURFACE = 2,
    MODE_VOLUME = 3,
};

// The cast is unchecked: T must be the type the job's creator bound at that index.
template <class T>
T* bindingAddress(const QeJob* job, uint32_t index)
{
    return reinterpret_cast<T*>(job->bindings[index].address);
}

// Blocks are filled in order, so with N particles per block, index N + 3 is slot 3 of block 1. The
// pointer may only be stepped within its own block.
template <class Particle>
Particle* particleAt(const QeRnParticleBlockSet& blocks, uint32_t index)
{
    return reinterpret_cast<Particle*>(blocks.blocks[index / QE_RN_PARTICLES_PER_BLOCK]) + index % QE_RN_PARTICLES_PER_BLOCK;
}

bool isDead(const QeRnSimpleParticle& p) { return p.age >= QE_RN_SIMPLE_AGE_DEAD; }
bool isDead(const QeRnAdvancedParticle& p) { return p.age >= 1.0f; }

// Swap-in compaction: a particle moved into a dead one's slot is not tested again this pass.
template <class Particle>
uint32_t killParticles(QeRnParticleBlockSet& blocks)
{
    const uint32_t count = blocks.getParticleCount();
    uint32_t end = count;
    for (uint32_t i = 0; i < end; ++i) {
        Particle* p = particleAt<Particle>(blocks, i);
        if (!isDead(*p))
            continue;
        // Lowered before the copy, so end names the last particle still counted. When that is the
        // dead one itself there is nothing to move, and copying it onto itself would be an
        // overlapping memcpy.
        --end;
        if (i != end)
            memcpy(static_cast<void*>(p), particleAt<Particle>(blocks, end), sizeof(Particle));
    }
    uint32_t removed = count - end;
    // Catches a dead particle that was swapped into the last kept slot. For live, dead, dead: slot
    // 2 is copied to slot 1, the loop ends with 1 removed, and this test makes it 2. A dead one
    // swapped in further forward waits for a later pass.
    if (end > 0 && isDead(*particleAt<Particle>(blocks, end - 1)))
        removed += 1;
    return removed;
}

// Output i belongs to entry i. Only the number removed is reported; the routine does not lower the
// block set's particle count.
template <uint32_t (*Kill)(QeRnParticleBlockSet&)>
void killJob(const QeJob* job)
{
    const QeRnKillHeader* header = bindingAddress<const QeRnKillHeader>(job, 0);
    const QeRnKillEntry* entries = bindingAddress<const QeRnKillEntry>(job, 1);
    QeRnKillOutput* out = bindingAddress<QeRnKillOutput>(job, 2);
    for (uint32_t i = 0; i < header->emitterCount; ++i)
        out[i].removed = Kill(*entries[i].blocks);
}

// The description's rotation and offset, then the emitter's world matrix unless the particles
// live in emitter space.
void spawnFrame(QeMatrix4* out, const QeVector4& rotation, const QeVector4& offset, uint32_t flags,
                const QeMatrix4& world)
{
    QeTransform t;
    qeTransformFromEuler(&t, rotation);
    t.position = offset;
    t.scale = QeVector4{1.0f, 1.0f, 1.0f, 0.0f};
    t.toMatrix(out);
    // Sim places its attractor through this same frame, so attractor and particles are in one
    // space whichever way the flag is set.
    if ((flags & QE_RN_EMITTER_LOCAL_SPACE) == 0)
        qeMatrixMultiply(out, *out, world);
}

QeVector4 attractorPoint(const QeVector4& position, const QeMatrix4& frame)
{
    return qeMatrixTransformPoint(frame, position);
}

// Unit vector from p towards the attractor, zero when they coincide.
void towards(const float p[3], const QeVector4& attractor, float n[3])
{
    const float d[3] = {attractor.x - p[0], attractor.y - p[1], attractor.z - p[2]};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Without the test, a particle exactly on the attractor would get NaN, which would then stay
    // in its velocity and position.
    const float inverse = length > 0.0f ? 1.0f / length : 0.0f;
    for (int c = 0; c < 3; ++c)
        n[c] = d[c] * inverse;
}

float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Variance is a share of the base. Base 10, variance 0.2 and r 0.25 give a spread of 2 and a
// result of 9; the absolute value keeps the range running upwards for negative bases too.
float varied(float base, float variance, float r)
{
    const float spread = std::fabs(variance * base);
    return base - spread + r * 2.0f * spread;
}

// The random numbers of one particle, drawn from the emitter's spawn generator.
struct Randoms {
    float values[kRandomsPerParticle];
    uint32_t next = 0;

    // Draws the full set for each particle however many are used, so a particle's numbers depend
    // only on the seed and its place in the batch, not on the shape or mode.
    void refill(uint32_t* state)
    {
        for (float& v : values) {
            *state = qeRnParticleSpawnRandom(*state);
            v = qeRnParticleUnitRandom(*state);
        }
        next = 0;
    }
    // Wraps after 32 draws and would then repeat. The longest use here, an advanced particle on a
    // box outline, takes 13: 6 for the point and 7 for the rest.
    float take() { return values[next++ % kRandomsPerParticle]; }
};

QeVector4 pointOnRectangle(const float e[3], uint32_t mode, Randoms& r)
{
    // Extents are half sizes, with Z at index 0 and X at index 1. The rectangle lies in the
    // frame's XZ plane.
    const float hx = e[1], hz = e[0];
    if (mode == MODE_OUTLINE) {
        // The pair of edges along X or along Z, in proportion to its length.
        const float u = 2.0f * r.take() - 1.0f, side = r.take() < 0.5f ? -1.0f : 1.0f;
        // With hx 3 and hz 1, three points in four land on the edges along X, which keeps the
        // density even around the outline.
        if (r.take() * (hx + hz) < hx)
            return QeVector4{u * hx, 0.0f, side * hz, 1.0f};
        return QeVector4{side * hx, 0.0f, u * hz, 1.0f};
    }
    if (mode == MODE_SURFACE || mode == MODE_VOLUME)
        return QeVector4{(2.0f * r.take() - 1.0f) * hx, 0.0f, (2.0f * r.take() - 1.0f) * hz, 1.0f};
    // Draws stay below 1, so the product stays below 4. Bit 0 picks the side in X and bit 1 the
    // side in Z.
    const uint32_t corner = uint32_t(r.take() * 4.0f) & 3u;
    return QeVector4{(corner & 1u) != 0 ? hx : -hx, 0.0f, (corner & 2u) != 0 ? hz : -hz, 1.0f};
}

QeVector4 pointOnCircle(const float e[3], uint32_t mode, Randoms& r)
{
    const float angle = r.take() * 6.2831853f;
    // Stays 0 for an unlisted mode, giving the centre. In the filled modes half of the points fall
    // within about 0.29 of the radius, since 1 - sqrt(0.5) is 0.29.
    float radius = 0.0f;
    if (mode == MODE_OUTLINE)
        radius = e[1];
    else if (mode == MODE_SURFACE || mode == MODE_VOLUME)
        radius = e[1] * (1.0f - std::sqrt(r.take())); // gathers points towards the centre
    return QeVector4{radius * std::cos(angle), 0.0f, radius * std::sin(angle), 1.0f};
}

QeVector4 pointOnBox(const float e[3], uint32_t mode, Randoms& r)
{
    // Half sizes put in X, Y, Z order; the description stores Z first.
    const float h[3] = {e[1], e[2], e[0]};
    const float u[3] = {2.0f * r.take() - 1.0f, 2.0f * r.take() - 1.0f, 2.0f * r.take() - 1.0f};
    float p[3] = {u[0] * h[0], u[1] * h[1], u[2] * h[2]};
    if (mode == MODE_OUTLINE) {
        // An edge runs along one axis; the other two sit at a corner's values.
        const uint32_t along = uint32_t(r.take() * 3.0f) % 3u;
        // The free axis is picked with equal chance whatever the edge lengths; its coordinate
        // keeps the even draw made above.
        for (uint32_t a = 0; a < 3; ++a)
            if (a != along)
                p[a] = r.take() < 0.5f ? -h[a] : h[a];
    } else if (mode == MODE_SURFACE) {
        // The face pair normal to axis a has area in proportion to the other two half sizes.
        const float areas[3] = {h[1] * h[2], h[0] * h[2], h[0] * h[1]};
        // Half sizes 1, 2, 3 give areas 6, 3, 2. A pick of 7 out of 11 is past 6 but below 9, so
        // the point goes on a face normal to Y.
        const float pick = r.take() * (areas[0] + areas[1] + areas[2]);
        const uint32_t normal = pick < areas[0] ? 0u : (pick < areas[0] + areas[1] ? 1u : 2u);
        p[normal] = r.take() < 0.5f ? -h[normal] : h[normal];
    } else if (mode != MODE_VOLUME) {
        // One bit per axis: corner 5 is binary 101, so +X, -Y, +Z.
        const uint32_t corner = uint32_t(r.take() * 8.0f) & 7u;
        for (uint32_t a = 0; a < 3; ++a)
            p[a] = (corner >> a & 1u) != 0 ? h[a] : -h[a];
    }
    return QeVector4{p[0], p[1], p[2], 1.0f};
}

QeVector4 pointOnSphere(const float e[3], uint32_t mode, Randoms& r)
{
    if (mode == MODE_OUTLINE || mode == MODE_SURFACE) {
        // An even draw of the height gives an even spread over the sphere's surface; an even draw
        // of the polar angle would crowd the poles.
        const float y = 2.0f * r.take() - 1.0f, angle = r.take() * 6.2831853f;
        const float ring = std::sqrt(qeMaxFloat(0.0f, 1.0f - y * y));
        return QeVector4{e[1] * ring * std::cos(angle), e[1] * y, e[1] * ring * std::sin(angle), 1.0f};
    }
    if (mode == MODE_VOLUME) {
        const float theta = r.take() * 6.2831853f, phi = std::acos(2.0f * r.take() - 1.0f);
        // The cube root makes the filling even: a draw of 0.125 gives half the radius, and that
        // inner ball holds an eighth of the volume.
        const float radius = e[1] * std::cbrt(r.take());
        return QeVector4{radius * std::sin(phi) * std::cos(theta), radius * std::cos(phi),
                         radius * std::sin(phi) * std::sin(theta), 1.0f};
    }
    return QeVector4{0.0f, 0.0f, 0.0f, 1.0f};
}

QeVector4 pointOnCylinder(const float e[3], uint32_t mode, Randoms& r)
{
    const float y = (2.0f * r.take() - 1.0f) * e[2];
    const float angle = r.take() * 6.2831853f;
    if (mode == MODE_OUTLINE)
        return QeVector4{0.0f, y, 0.0f, 1.0f};
    if (mode == MODE_SURFACE || mode == MODE_VOLUME) {
        // The surface is the side wall without end caps. For the volume the square root evens out
        // the disc: a draw of 0.25 gives half the radius, which encloses a quarter of the area.
        const float radius = mode == MODE_SURFACE ? e[1] : e[1] * std::sqrt(r.take());
        return QeVector4{radius * std::cos(angle), y, radius * std::sin(angle), 1.0f};
    }
    return QeVector4{0.0f, r.take() < 0.5f ? -e[2] : e[2], 0.0f, 1.0f};
}

// Points are in the emitter's frame, before spawnFrame's matrix is applied. A shape value outside
// 1 to 5 gives the frame's origin and takes no draws.
QeVector4 spawnPoint(const QeRnAdvancedEmitterDesc& d, Randoms& r)
{
    switch (d.spawnShape) {
    case SHAPE_RECTANGLE: return pointOnRectangle(d.shapeExtents, d.shapeMode, r);
    case SHAPE_CIRCLE: return pointOnCircle(d.shapeExtents, d.shapeMode, r);
    case SHAPE_BOX: return pointOnBox(d.shapeExtents, d.shapeMode, r);
    case SHAPE_SPHERE: return pointOnSphere(d.shapeExtents, d.shapeMode, r);
    case SHAPE_CYLINDER: return pointOnCylinder(d.shapeExtents, d.shapeMode, r);
    default: return QeVector4{0.0f, 0.0f, 0.0f, 1.0f};
    }
}

// What a spawned particle inherits of its emitter's motion over the spawning update.
QeVector4 inheritedVelocity(const QeRnParticleEmitter& e, float inherit, float timeStep)
{
    // Displacement over time is the emitter's velocity: 2 units in 0.5 seconds with inherit 0.5
    // gives 2 units per second. A step of 0 would divide by zero, so nothing is inherited then.
    return timeStep > 0.0f ? qeVec4Scale(e.displacement, inherit / timeStep) : QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
}

void store3(float out[3], const QeVector4& v)
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

// All particles start at the frame's origin and differ in speed, direction and random byte. The
// block set must already reach to firstSlot + spawnCount.
void spawnSimple(const QeRnNewEntry& entry, float timeStep, uint32_t seed)
{
    const QeRnSimpleEmitterDesc& d = *static_cast<const QeRnSimpleEmitterDesc*>(entry.desc);
    QeMatrix4 frame;
    spawnFrame(&frame, d.rotation, d.offset, d.flags, entry.emitter->world);
    const QeVector4 origin = frame.row[3];
    const QeVector4 inherited = inheritedVelocity(*entry.emitter, d.inheritVelocity, timeStep);
    // Two generators start from the same seed: one feeds the draws, the other only the particle's
    // random byte.
    uint32_t state = seed, byteState = seed;
    Randoms r;
    for (uint32_t n = 0; n < entry.spawnCount; ++n) {
        r.refill(&state);
        const float speed = varied(d.speed, d.speedVariance, r.take());
        const float aboutX = (2.0f * r.take() - 1.0f) * d.spreadAngle;
        const float aboutZ = (2.0f * r.take() - 1.0f) * d.spreadAngle;
        // With both angles 0 this is the frame's +Y axis; the length is 1 for any pair of angles,
        // so speed alone sets the size.
        const QeVector4 direction{-std::cos(aboutX) * std::sin(aboutZ), std::cos(aboutX) * std::cos(aboutZ),
                                  std::sin(aboutX), 0.0f};
        const QeVector4 velocity = qeVec4Add(qeVec4Scale(qeMatrixTransformVector(frame, direction), speed), inherited);
        QeRnSimpleParticle* p = particleAt<QeRnSimpleParticle>(*entry.blocks, entry.firstSlot + n);
        // The slot may still hold bytes of a killed particle; zeroing also starts the age at 0.
        memset(static_cast<void*>(p), 0, sizeof(*p));
        store3(p->position, origin);
        store3(p->velocity, velocity);
        byteState = byteState * 214013u + 2531011u;
        p->random = uint8_t(byteState >> 16);
    }
}

void spawnAdvanced(const QeRnNewEntry& entry, float timeStep, uint32_t seed)
{
    const QeRnAdvancedEmitterDesc& d = *static_cast<const QeRnAdvancedEmitterDesc*>(entry.desc);
    QeMatrix4 frame;
    spawnFrame(&frame, d.rotation, d.offset, d.flags, entry.emitter->world);
    const QeVector4 inherited = inheritedVelocity(*entry.emitter, d.inheritVelocity, timeStep);
    uint32_t state = seed;
    Randoms r;
    for (uint32_t n = 0; n < entry.spawnCount; ++n) {
        r.refill(&state);
        const QeVector4 position = qeMatrixTransformPoint(frame, spawnPoint(d, r));
        // Tilt is measured from the frame's +Y axis and turn runs around it: tilt 0 points along
        // +Y, a quarter turn of tilt with turn 0 along +X.
        const float tilt = d.angle1Min + r.take() * (d.angle1Max - d.angle1Min);
        const float turn = d.angle2Min + r.take() * (d.angle2Max - d.angle2Min);
        const QeVector4 direction{std::sin(tilt) * std::cos(turn), std::cos(tilt), std::sin(tilt) * std::sin(turn), 0.0f};
        const float speed = varied(d.speed, d.speedVariance, r.take());
        const QeVector4 velocity = qeVec4Add(qeVec4Scale(qeMatrixTransformVector(frame, direction), speed), inherited);
        // The variance is a share of the lifetime here: 4 with 0.25 gives 3 to 5. The simple Sim
        // adds its variance unscaled, so the same numbers there give 3.75 to 4.25.
        const float lifetime = d.lifetime + (2.0f * r.take() - 1.0f) * d.lifetimeVariance * d.lifetime;
        QeRnAdvancedParticle* p = particleAt<QeRnAdvancedParticle>(*entry.blocks, entry.firstSlot + n);
        // The slot is not cleared first, so a particle field left unset here would keep the bytes
        // of the slot's earlier user.
        store3(p->position, position);
        store3(p->velocity, velocity);
        p->rotation = d.initialRotation + (2.0f * r.take() - 1.0f) * d.rotationVariance;
        p->spin = varied(d.spin, d.spinVariance, r.take());
        // A lifetime of 0 or less ends the particle at its first Sim.
        p->ageStep = lifetime > 0.0f ? timeStep / lifetime : 1.0f;
        p->age = 0.0f;
        p->random = r.take();
    }
}

template <bool Simple>
void newJob(const QeJob* job)
{
    // Not const, because the seed is written back after each spawning emitter. Entry order
    // therefore affects the result, while emitters with nothing to spawn leave the seed alone.
    QeRnNewHeader* header = bindingAddress<QeRnNewHeader>(job, 0);
    const QeRnNewEntry* entries = bindingAddress<const QeRnNewEntry>(job, 1);
    for (uint32_t i = 0; i < header->emitterCount; ++i)
        if (entries[i].spawnCount != 0)
            header->seed = qeRnSpawnParticles(entries[i], Simple, header->timeStep, header->seed);
}

template <void (*Simulate)(const QeRnSimEntry&, uint8_t*, float)>
void simJob(const QeJob* job)
{
    const QeRnSimHeader* header = bindingAddress<const QeRnSimHeader>(job, 0);
    const QeRnSimEntry* entries = bindingAddress<const QeRnSimEntry>(job, 1);
    for (uint32_t i = 0; i < header->emitterCount; ++i)
        Simulate(entries[i], header->blockBase, header->timeStep);
}

} // namespace

// Groups consecutive emitters until a batch has minParticles or maxEmitters, where 0 means no
// emitter limit. Counts 10, 0, 5, 30 with a minimum of 12 give two batches: emitters 0 to 2 with
// 15 particles, largest 10, then emitter 3 with 30. A group with no particles at all makes no
// batch.
uint32_t qeRnBatchParticleEmitters(const uint32_t* particles, uint32_t count, uint32_t maxEmitters,
                                   uint32_t minParticles, QeRnParticleBatch out[QE_RN_PFX_MAX_BATCHES])
{
    const uint32_t most = maxEmitters != 0 ? maxEmitters : ~0u;
    uint32_t made = 0;
    QeRnParticleBatch batch = {0, 0, 0, 0};
    for (uint32_t i = 0; i < count && made < QE_RN_PFX_MAX_BATCHES; ++i) {
        if (batch.emitterCount == 0)
            batch = QeRnParticleBatch{i, 0, 0, 0};
        batch.emitterCount += 1;
        batch.particleCount += particles[i];
        if (particles[i] > batch.largest)
            batch.largest = particles[i];
        if (batch.particleCount >= minParticles || batch.emitterCount >= most) {
            if (batch.particleCount != 0)
                out[made++] = batch;
            batch.emitterCount = 0;
        }
    }
    // The last group is kept even when it is below the minimum, provided it has particles and out
    // has room.
    if (batch.emitterCount != 0 && batch.particleCount != 0 && made < QE_RN_PFX_MAX_BATCHES)
        out[made++] = batch;
    return made;
}

// Advances the caller's state and returns 15 of its upper bits, 0 to 32767. A state of 0 becomes
// 2531011 and returns 38.
uint32_t qeRnParticleStageSeed(uint32_t* state)
{
    *state = *state * 214013u + 2531011u;
    return (*state >> 16) & 0x7FFFu;
}

uint32_t qeRnParticleSpawnRandom(uint32_t s)
{
    // The shifts and XORs map 0 to 0, so without the added 1 a seed of 0 would never leave 0. With
    // it, 0 gives 2145.
    uint32_t x = s + 1u;
    x ^= x << 5;
    x ^= x >> 13;
    x ^= x << 6;
    return x;
}

// Uses the low 23 bits, which a float holds exactly, so the result runs from 0 to just below 1.
// The corner and axis picks count on it never reaching 1.
float qeRnParticleUnitRandom(uint32_t value) { return float(value & 0x7FFFFFu) * (1.0f / 8388608.0f); }

uint32_t qeRnKillSimpleParticles(QeRnParticleBlockSet& blocks) { return killParticles<QeRnSimpleParticle>(blocks); }
uint32_t qeRnKillAdvancedParticles(QeRnParticleBlockSet& blocks) { return killParticles<QeRnAdvancedParticle>(blocks); }

void qeRnSimulateSimpleEmitter(const QeRnSimEntry& entry, uint8_t* blockBase, float t)
{
    const QeRnSimpleEmitterDesc& d = *static_cast<const QeRnSimpleEmitterDesc*>(entry.desc);
    QeMatrix4 frame;
    spawnFrame(&frame, d.rotation, d.offset, d.flags, entry.emitter->world);
    const QeVector4 attractor = attractorPoint(d.attractorPosition, frame);
    const float gravityStep = d.gravity * t;
    const float pull = d.attractorStrength * t;
    for (uint32_t b = 0; b < entry.blockCount; ++b) {
        QeRnSimpleParticle* p = reinterpret_cast<QeRnSimpleParticle*>(blockBase + entry.blockOffsets[b]);
        // Every block but the last is taken as full.
        const uint32_t n = b + 1 == entry.blockCount ? entry.lastCount : QE_RN_PARTICLES_PER_BLOCK;
        for (uint32_t i = 0; i < n; ++i, ++p) {
            // The lifetime is worked out afresh each pass from the stored byte, so it stays the
            // same for a particle: byte 0 gives lifetime minus variance, 255 lifetime plus
            // variance.
            const float lifetime = d.lifetime + (2.0f * float(p->random) / 255.0f - 1.0f) * d.lifetimeVariance;
            // A lifetime of 0 divides to infinity: the step is capped at the whole life.
            const float step = qeMinFloat(t / lifetime, 1.0f);
            // A negative lifetime gives a negative step, which counts as the whole life instead of
            // making the particle younger. With t 0.1 and lifetime 2, the step is 0.05 and a new
            // particle's age becomes 3276.
            const float age = float(p->age) + (step >= 0.0f ? step : 1.0f) * kAgeScale;
            // Capped before the conversion, because a float beyond the 16-bit range has no defined
            // result there.
            p->age = uint16_t(age < kAgeScale ? age : kAgeScale);
            float n3[3];
            towards(p->position, attractor, n3);
            p->velocity[0] += n3[0] * pull;
            // Gravity is added along +Y of the particles' space, so a downward pull needs a
            // negative value. Velocity is updated first and the position then moves with the new
            // one.
            p->velocity[1] += gravityStep + n3[1] * pull;
            p->velocity[2] += n3[2] * pull;
            for (int c = 0; c < 3; ++c)
                p->position[c] += p->velocity[c] * t;
        }
    }
}

void qeRnSimulateAdvancedEmitter(const QeRnSimEntry& entry, uint8_t* blockBase, float t)
{
    const QeRnAdvancedEmitterDesc& d = *static_cast<const QeRnAdvancedEmitterDesc*>(entry.desc);
    QeMatrix4 frame;
    spawnFrame(&frame, d.rotation, d.offset, d.flags, entry.emitter->world);
    const QeVector4 attractor = attractorPoint(d.attractorPosition, frame);
    const QeRnParticleCurve* curves = d.firstCurve;
    const uint32_t curveCount = d.curveCount;
    for (uint32_t b = 0; b < entry.blockCount; ++b) {
        QeRnAdvancedParticle* p = reinterpret_cast<QeRnAdvancedParticle*>(blockBase + entry.blockOffsets[b]);
        const uint32_t n = b + 1 == entry.blockCount ? entry.lastCount : QE_RN_PARTICLES_PER_BLOCK;
        for (uint32_t i = 0; i < n; ++i, ++p) {
            // The step was fixed at spawn as time step over lifetime, so 0.02 over 2 ends the
            // particle after about 100 passes. Curves are read at the new age.
            p->age += p->ageStep;
            const float age = p->age, random = p->random;
            float n3[3];
            towards(p->position, attractor, n3);
            // The force curve acts along X and the gravity curve along Y; the attractor adds to
            // all three axes.
            const float a[3] = {d.force.evaluate(curves, curveCount, age, random) + n3[0] * d.attractorStrength,
                                d.gravity.evaluate(curves, curveCount, age, random) + n3[1] * d.attractorStrength,
                                n3[2] * d.attractorStrength};
            // Drag 0.5 with t 0.1 keeps 0.95 of the velocity. The clamp stops a large drag or step
            // at a standstill; without it the velocity would turn round.
            const float keep = 1.0f - clamp01(d.drag.evaluate(curves, curveCount, age, random) * t);
            for (int c = 0; c < 3; ++c) {
                p->velocity[c] = (p->velocity[c] + a[c] * t) * keep;
                p->position[c] += p->velocity[c] * t;
            }
            p->spin *= 1.0f - clamp01(d.spinDrag.evaluate(curves, curveCount, age, random) * t);
            p->rotation += p->spin * t;
        }
    }
}

// Returns the seed to pass in for the next emitter. The spawn functions work on copies, so that
// seed does not depend on how many particles were made. The flag must match the kind of
// entry.desc, which is cast unchecked.
uint32_t qeRnSpawnParticles(const QeRnNewEntry& entry, bool simple, float timeStep, uint32_t seed)
{
    const uint32_t emitterSeed = qeRnParticleSpawnRandom(seed);
    if (simple)
        spawnSimple(entry, timeStep, emitterSeed);
    else
        spawnAdvanced(entry, timeStep, emitterSeed);
    return emitterSeed;
}

// Each entry point fixes the particle kind at compile time, so all emitters of one job must be of
// that kind. The second argument is not used.
void qeRnSimpleKillJob(const QeJob* job, void*) { killJob<qeRnKillSimpleParticles>(job); }
void qeRnAdvancedKillJob(const QeJob* job, void*) { killJob<qeRnKillAdvancedParticles>(job); }
void qeRnSimpleSimJob(const QeJob* job, void*) { simJob<qeRnSimulateSimpleEmitter>(job); }
void qeRnAdvancedSimJob(const QeJob* job, void*) { simJob<qeRnSimulateAdvancedEmitter>(job); }
void qeRnSimpleNewJob(const QeJob* job, void*) { newJob<true>(job); }
void qeRnAdvancedNewJob(const QeJob* job, void*) { newJob<false>(job); }

} // namespace qevo
