// Effect instances and their emitter records: building, playing, parameter overrides.
#include "renderer/scene/particles/QeRnParticleEffectInstance.h"

#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "renderer/scene/particles/QeRnParticleResources.h"

#include <cstring>
#include <new>
#include <utility>

namespace qevo {

namespace {

// One emitter keeps few overrides; game code sets a handful of kinds at most.
const uint32_t kMaxOverrides = 32;

QeMatrix4 identity()
{
    QeMatrix4 m = {};
    m.row[0].x = m.row[1].y = m.row[2].z = m.row[3].w = 1.0f;
    return m;
}

// An unknown operation leaves the field unchanged, and applyInteger() does the same.
float applyFloat(float field, uint32_t operation, float value)
{
    switch (operation) {
    case QE_RN_PFX_ADD: return field + value;
    case QE_RN_PFX_MULTIPLY: return field * value;
    case QE_RN_PFX_SET: return value;
    default: return field;
    }
}

// Integer fields take the value's bits as the operand.
void applyInteger(uint32_t& field, uint32_t operation, float value)
{
    uint32_t bits;
    // To set a shape to 3, the caller passes a float whose bits are the integer 3; passing 3.0
    // would store 0x40400000.
    memcpy(&bits, &value, 4);
    switch (operation) {
    case QE_RN_PFX_ADD: field += bits; break;
    case QE_RN_PFX_MULTIPLY: field *= bits; break;
    case QE_RN_PFX_SET: field = bits; break;
    default: break;
    }
}

// Edits a constant directly, or else each key of the curve it names. The curve is the override's
// private copy, so other emitters of the same prototype keep their keys. Multiplying by 2 turns
// keys 1 and 3 into 2 and 6. An index outside the copied range is skipped.
void applyProperty(QeRnParticleProperty& p, QeRnAdvancedOverride& o, uint32_t operation, float value)
{
    if (p.kind == QE_RN_PROPERTY_CONSTANT)
        p.setConstant(applyFloat(p.constant(), operation, value));
    else if (p.kind == QE_RN_PROPERTY_CURVE && p.value < o.curveCount)
        o.curves[p.value].editKeys(&applyFloat, operation, value);
}

// Simple emitters know seven of the kinds; others return without touching the description, though
// their entry stays in the list.
void applySimple(QeRnSimpleEmitterDesc& d, const QeRnParticleOverride& e)
{
    float* field = nullptr;
    switch (e.kind) {
    case QE_RN_PFX_ANGLES: field = &d.spreadAngle; break;
    case QE_RN_PFX_SPEED: field = &d.speed; break;
    case QE_RN_PFX_SPEED_VARIANCE: field = &d.speedVariance; break;
    case QE_RN_PFX_LIFETIME: field = &d.lifetime; break;
    case QE_RN_PFX_LIFETIME_VARIANCE: field = &d.lifetimeVariance; break;
    case QE_RN_PFX_SIZE: field = &d.size; break;
    case QE_RN_PFX_EMISSION_RATE: field = &d.emissionRate; break;
    default: return;
    }
    *field = applyFloat(*field, e.operation, e.value);
}

// The float field a kind edits on an advanced description; null for the other kinds.
float* advancedField(QeRnAdvancedEmitterDesc& d, uint32_t kind)
{
    // ANGLE1 and ANGLE2 reach only the upper angle limits; the lower limits have no kind here.
    switch (kind) {
    case QE_RN_PFX_ANGLE1: return &d.angle1Max;
    case QE_RN_PFX_ANGLE2: return &d.angle2Max;
    case QE_RN_PFX_EXTENT3: return &d.shapeExtents[2];
    case QE_RN_PFX_EXTENT1: return &d.shapeExtents[0];
    case QE_RN_PFX_EXTENT2: return &d.shapeExtents[1];
    case QE_RN_PFX_DURATION: return &d.duration;
    case QE_RN_PFX_SPEED: return &d.speed;
    case QE_RN_PFX_SPEED_VARIANCE: return &d.speedVariance;
    case QE_RN_PFX_LIFETIME: return &d.lifetime;
    case QE_RN_PFX_LIFETIME_VARIANCE: return &d.lifetimeVariance;
    case QE_RN_PFX_EMISSION_RATE: return &d.emissionRate;
    default: return nullptr;
    }
}

void applyAdvanced(QeRnAdvancedOverride& o, const QeRnParticleOverride& e)
{
    QeRnAdvancedEmitterDesc& d = o.desc;
    // Plain float fields are dealt with first; the switch below covers properties, integers and
    // the kinds that change two fields at once.
    if (float* field = advancedField(d, e.kind)) {
        *field = applyFloat(*field, e.operation, e.value);
        return;
    }
    switch (e.kind) {
    case QE_RN_PFX_ALPHA: applyProperty(d.alpha, o, e.operation, e.value); break;
    case QE_RN_PFX_ANGLES:
        d.angle1Max = applyFloat(d.angle1Max, e.operation, e.value);
        d.angle2Max = applyFloat(d.angle2Max, e.operation, e.value);
        break;
    case QE_RN_PFX_SHAPE_MODE: applyInteger(d.shapeMode, e.operation, e.value); break;
    case QE_RN_PFX_SPAWN_SHAPE: applyInteger(d.spawnShape, e.operation, e.value); break;
    case QE_RN_PFX_SIZE_X: applyProperty(d.sizeX, o, e.operation, e.value); break;
    case QE_RN_PFX_SIZE_Y: applyProperty(d.sizeY, o, e.operation, e.value); break;
    case QE_RN_PFX_SIZE:
        applyProperty(d.sizeY, o, e.operation, e.value);
        applyProperty(d.sizeX, o, e.operation, e.value);
        break;
    default: break;
    }
}

} // namespace

// Exactly one of the two description pointers is given, and the other methods tell the emitter's
// kind by whether simple is null. The description is not copied, so it must stay in place while
// the emitter lives.
QeRnParticleEmitter::QeRnParticleEmitter(QeRnParticleBlockPool* blockPool, QeIAllocPool& allocator,
                                         const QeRnSimpleEmitterDesc* desc)
    : world(identity()), lastTranslation{}, displacement{}, simple(desc), blocks(blockPool, &allocator),
      overrides(allocator), allocator(&allocator)
{
}

QeRnParticleEmitter::QeRnParticleEmitter(QeRnParticleBlockPool* blockPool, QeIAllocPool& allocator,
                                         const QeRnAdvancedEmitterDesc* desc)
    : world(identity()), lastTranslation{}, displacement{}, advanced(desc), blocks(blockPool, &allocator),
      overrides(allocator), allocator(&allocator)
{
}

QeRnParticleEmitter::QeRnParticleEmitter(QeRnParticleEmitter&& o)
    : world(o.world), lastTranslation(o.lastTranslation), displacement(o.displacement), time(o.time),
      accumulator(o.accumulator), liveCount(o.liveCount), viewMask(o.viewMask), simple(o.simple),
      advanced(o.advanced), simpleOverride(o.simpleOverride), advancedOverride(o.advancedOverride),
      blocks(std::move(o.blocks)), overrides(std::move(o.overrides)), number(o.number), active(o.active),
      visible(o.visible), paused(o.paused), translationKnown(o.translationKnown), allocator(o.allocator)
{
    // Ownership of the override has moved. Without this, the destructor of the source would free
    // memory that the new emitter still uses, for example after the temporaries passed to
    // pushBack() in build().
    o.simpleOverride = nullptr;
    o.advancedOverride = nullptr;
}

QeRnParticleEmitter::~QeRnParticleEmitter() { freeOverride(); }

float QeRnParticleEmitter::startDelay() const
{
    return simple != nullptr ? currentSimple()->startDelay : currentAdvanced()->startDelay;
}

float QeRnParticleEmitter::duration() const
{
    return simple != nullptr ? currentSimple()->duration : currentAdvanced()->duration;
}

// Read from the prototype even when an override exists, since no override kind changes the mask.
uint32_t QeRnParticleEmitter::layoutMask() const { return simple != nullptr ? simple->layoutMask : advanced->layoutMask; }

void QeRnParticleEmitter::freeOverride()
{
    if (simpleOverride != nullptr)
        allocator->deallocate(simpleOverride);
    if (advancedOverride != nullptr) {
        // The curves are reached through the override, so they must go before it.
        allocator->deallocate(advancedOverride->curves);
        allocator->deallocate(advancedOverride);
    }
    simpleOverride = nullptr;
    advancedOverride = nullptr;
}

// Makes the private copy that overrides write to, so the shared prototype stays unchanged. The
// member pointer is set only when everything is allocated; on failure the emitter goes on without
// an override.
QEerrno QeRnParticleEmitter::makeOverride()
{
    if (simple != nullptr) {
        void* memory = allocator->allocate(sizeof(QeRnSimpleEmitterDesc), alignof(QeRnSimpleEmitterDesc));
        if (memory == nullptr)
            return qeSetErrno(QE_ENOMEM);
        simpleOverride = new (memory) QeRnSimpleEmitterDesc(*simple);
        return QE_OK;
    }
    void* memory = allocator->allocate(sizeof(QeRnAdvancedOverride), alignof(QeRnAdvancedOverride));
    if (memory == nullptr)
        return qeSetErrno(QE_ENOMEM);
    QeRnAdvancedOverride* o = new (memory) QeRnAdvancedOverride{*advanced, nullptr, 0};
    if (advanced->curveCount != 0) {
        o->curves = static_cast<QeRnParticleCurve*>(
            allocator->allocate(advanced->curveCount * uint32_t(sizeof(QeRnParticleCurve)), alignof(QeRnParticleCurve)));
        if (o->curves == nullptr) {
            allocator->deallocate(o);
            return qeSetErrno(QE_ENOMEM);
        }
        o->curveCount = advanced->curveCount;
        memcpy(static_cast<void*>(o->curves), advanced->firstCurve, sizeof(QeRnParticleCurve) * o->curveCount);
    }
    // The copied description still points at the prototype's curves; this turns it to the private
    // ones.
    o->desc.setCurves(o->curves, o->curveCount);
    advancedOverride = o;
    return QE_OK;
}

// Records the change only; the description changes at the next applyOverrides(), which advance()
// runs. The first call makes the override copy, and if that fails nothing is recorded.
QEerrno QeRnParticleEmitter::setParameter(uint32_t kind, uint32_t operation, float value)
{
    if (!hasOverride()) {
        const QEerrno err = makeOverride();
        if (err != QE_OK)
            return err;
    }
    // There is one entry for each kind, and the latest call wins: speed times 2 followed by speed
    // times 3 gives 3 times the prototype's speed, not 6. A replaced entry keeps its place, and
    // entries are applied in list order, which matters for kinds that overlap, such as ANGLES and
    // ANGLE1.
    for (QeRnParticleOverride& entry : overrides)
        if (entry.kind == kind) {
            entry.value = value;
            entry.operation = operation;
            return QE_OK;
        }
    // Raises the list's limit once, before the first entry is added; the capacity it already has
    // is kept.
    if (overrides.getMaximum() != kMaxOverrides)
        overrides.setCapacity(overrides.getCapacity(), kMaxOverrides);
    return overrides.pushBack(QeRnParticleOverride{value, kind, operation});
}

// Each update starts again from the prototype, so multiply entries never compound.
void QeRnParticleEmitter::applyOverrides()
{
    if (simpleOverride != nullptr) {
        *simpleOverride = *simple;
        for (const QeRnParticleOverride& entry : overrides)
            applySimple(*simpleOverride, entry);
        return;
    }
    if (advancedOverride == nullptr)
        return;
    QeRnAdvancedOverride& o = *advancedOverride;
    // The prototype's curve count can differ from the one copied earlier, so the private array is
    // made again to fit. If that allocation fails, the count becomes 0, curve properties evaluate
    // to 0, and the next update tries again because the counts still differ.
    if (o.curveCount != advanced->curveCount) {
        allocator->deallocate(o.curves);
        o.curves = advanced->curveCount != 0 ? static_cast<QeRnParticleCurve*>(allocator->allocate(
                                                   advanced->curveCount * uint32_t(sizeof(QeRnParticleCurve)),
                                                   alignof(QeRnParticleCurve)))
                                             : nullptr;
        o.curveCount = o.curves != nullptr ? advanced->curveCount : 0;
    }
    o.desc = *advanced;
    if (o.curveCount != 0)
        memcpy(static_cast<void*>(o.curves), advanced->firstCurve, sizeof(QeRnParticleCurve) * o.curveCount);
    // The assignment above brought back the prototype's curve pointers, so they must be redirected
    // again, or the simulation would read the unedited curves.
    o.desc.setCurves(o.curves, o.curveCount);
    for (const QeRnParticleOverride& entry : overrides)
        applyAdvanced(o, entry);
}

// Resets the per-run state but leaves the description, overrides, blocks and the active and paused
// flags. The world matrix becomes all zero, not the identity of a new emitter, so a transform has
// to be set again before use.
void QeRnParticleEmitter::clearHeader()
{
    world = QeMatrix4{};
    lastTranslation = QeVector4{};
    displacement = QeVector4{};
    // With this cleared, the next update measures no movement from the zeroed translation.
    translationKnown = 0;
    time = 0.0f;
    accumulator = 0.0f;
    liveCount = 0;
    viewMask = 0;
}

QeRnParticleEffectInstance::QeRnParticleEffectInstance(QeRnParticleManager* manager, QeIAllocPool& allocator,
                                                       QeRnParticleBlockPool* blockPool)
    : manager(manager), world(identity()), simpleEmitters(allocator), advancedEmitters(allocator),
      allocator(allocator), blockPool(blockPool)
{
}

QeRnParticleEffectInstance::~QeRnParticleEffectInstance() { unbind(); }

void QeRnParticleEffectInstance::unbind()
{
    // The emitters point into the prototype's description arrays, so they go before the reference
    // that keeps those arrays alive is released.
    simpleEmitters.clear();
    advancedEmitters.clear();
    if (prototype != nullptr) {
        QeRnParticleEffectPrototype* old = prototype;
        prototype = nullptr;
        old->release();
    }
}

// Takes a reference on the prototype, which must not be null, and makes one emitter for each of
// its descriptions, in the same order. New emitters start with an identity world and no number, so
// the transform, view mask and linkEmitterOutputs() have to follow. On an error the prototype
// stays bound with the emitters made so far, until unbind() or another build.
QEerrno QeRnParticleEffectInstance::build(QeRnParticleEffectPrototype* bindTo)
{
    unbind();
    prototype = bindTo;
    prototype->addReference();
    const uint32_t simpleCount = prototype->simple.size(), advancedCount = prototype->advanced.size();
    // Each list is sized exactly once, before the loops fill it.
    QEerrno err = simpleEmitters.setCapacity(simpleCount, simpleCount);
    if (err == QE_OK)
        err = advancedEmitters.setCapacity(advancedCount, advancedCount);
    for (uint32_t i = 0; err == QE_OK && i < simpleCount; ++i)
        err = simpleEmitters.pushBack(QeRnParticleEmitter(blockPool, allocator, &prototype->simple[i]));
    for (uint32_t i = 0; err == QE_OK && i < advancedCount; ++i)
        err = advancedEmitters.pushBack(QeRnParticleEmitter(blockPool, allocator, &prototype->advanced[i]));
    return err != QE_OK ? qeSetErrno(err) : QE_OK;
}

void QeRnParticleEffectInstance::linkEmitterOutputs()
{
    if (prototype == nullptr)
        return;
    // Numbers follow the prototype's order list, not the position within the simple or advanced
    // list.
    for (uint32_t n = 0; n < prototype->order.size(); ++n)
        if (QeRnParticleEmitter* e = findEmitter(n))
            e->number = n;
}

QeRnParticleEmitter* QeRnParticleEffectInstance::findEmitter(uint32_t emitterNumber)
{
    if (prototype == nullptr || emitterNumber >= prototype->order.size())
        return nullptr;
    // The order list counts simple emitters first and advanced ones after them: with 2 simple
    // emitters, position 3 is advanced emitter 1.
    const uint32_t position = prototype->order[emitterNumber];
    if (position < simpleEmitters.size())
        return &simpleEmitters[position];
    return advancedEmitters.at(position - simpleEmitters.size());
}

// Rewinds the clocks without removing particles, so those of an earlier run live on. With prime
// false the accumulators keep their fractions, which is how advance() restarts a loop.
void QeRnParticleEffectInstance::start(bool prime)
{
    started = 1;
    effectTime = 0.0f;
    for (QeArray<QeRnParticleEmitter>* list : {&simpleEmitters, &advancedEmitters})
        for (QeRnParticleEmitter& e : *list) {
            e.time = 0.0f;
            if (prime)
                e.accumulator = QE_RN_PRIMED_ACCUMULATOR;
            // An emitter with a delay stays inactive here; advanceEmitter() turns it on when the
            // effect time reaches the delay.
            e.active = e.startDelay() <= 0.0f ? 1 : 0;
            e.paused = 0;
        }
}

// Clears the flags only. Live particles, their blocks and the emitter times remain;
// killParticles() is the one that empties them.
void QeRnParticleEffectInstance::stop()
{
    started = paused = 0;
    for (QeArray<QeRnParticleEmitter>* list : {&simpleEmitters, &advancedEmitters})
        for (QeRnParticleEmitter& e : *list)
            e.active = e.paused = 0;
}

// The active flags and times are left alone, so resume() carries on from the same point.
void QeRnParticleEffectInstance::pause()
{
    paused = 1;
    for (QeArray<QeRnParticleEmitter>* list : {&simpleEmitters, &advancedEmitters})
        for (QeRnParticleEmitter& e : *list)
            e.paused = 1;
}

void QeRnParticleEffectInstance::resume()
{
    paused = 0;
    for (QeArray<QeRnParticleEmitter>* list : {&simpleEmitters, &advancedEmitters})
        for (QeRnParticleEmitter& e : *list)
            e.paused = 0;
}

// Adds to counts, index 0 for simple and 1 for advanced particles, so the caller must initialise
// both.
void QeRnParticleEffectInstance::killParticles(uint32_t counts[2])
{
    for (uint32_t kind = 0; kind < 2; ++kind)
        for (QeRnParticleEmitter& e : kind == 0 ? simpleEmitters : advancedEmitters) {
            counts[kind] += e.liveCount;
            e.active = e.paused = 0;
            // Putting the time at the end makes allEmittersFinished() count this emitter as done.
            e.time = e.duration();
            e.liveCount = 0;
            // The live count goes to 0 along with the blocks, because it would otherwise claim
            // particles that have no storage.
            e.blocks.releaseBlocks();
        }
    started = paused = 0;
}

// Each emitter holds its own copy of the matrix. Emitters built later do not receive it, so call
// this again after build().
void QeRnParticleEffectInstance::setTransform(const QeMatrix4& matrix)
{
    world = matrix;
    for (QeArray<QeRnParticleEmitter>* list : {&simpleEmitters, &advancedEmitters})
        for (QeRnParticleEmitter& e : *list)
            e.world = matrix;
}

void QeRnParticleEffectInstance::setViewMask(uint32_t mask)
{
    viewMask = mask;
    for (QeArray<QeRnParticleEmitter>* list : {&simpleEmitters, &advancedEmitters})
        for (QeRnParticleEmitter& e : *list)
            e.viewMask = mask;
}

QEerrno QeRnParticleEffectInstance::setParameter(uint32_t emitterNumber, uint32_t kind, uint32_t operation, float value)
{
    QeRnParticleEmitter* e = findEmitter(emitterNumber);
    // A number that names no emitter is ignored and reported as success.
    return e != nullptr ? e->setParameter(kind, operation, value) : QE_OK;
}

void QeRnParticleEffectInstance::applyOverrides()
{
    for (QeArray<QeRnParticleEmitter>* list : {&simpleEmitters, &advancedEmitters})
        for (QeRnParticleEmitter& e : *list)
            e.applyOverrides();
}

// An effect without emitters counts as finished. Only times are compared, so particles may still
// be alive; hasLiveParticles() answers that.
bool QeRnParticleEffectInstance::allEmittersFinished() const
{
    for (const QeArray<QeRnParticleEmitter>* list : {&simpleEmitters, &advancedEmitters})
        for (const QeRnParticleEmitter& e : *list)
            if (e.time < e.duration())
                return false;
    return true;
}

void QeRnParticleEffectInstance::clearEmitterHeaders()
{
    for (QeArray<QeRnParticleEmitter>* list : {&simpleEmitters, &advancedEmitters})
        for (QeRnParticleEmitter& e : *list)
            e.clearHeader();
}

const QeRnSimpleEmitterDesc* QeRnParticleEffectInstance::getSimpleEmitter(uint32_t emitterNumber) const
{
    if (prototype == nullptr || emitterNumber >= prototype->order.size())
        return nullptr;
    return prototype->simple.at(prototype->order[emitterNumber]);
}

const QeRnAdvancedEmitterDesc* QeRnParticleEffectInstance::getAdvancedEmitter(uint32_t emitterNumber) const
{
    if (prototype == nullptr || emitterNumber >= prototype->order.size())
        return nullptr;
    // Positions below the simple count belong to simple emitters, so they give null here; the rest
    // are shifted down by that count. This returns the prototype's description, without the
    // emitter's overrides.
    const uint32_t position = prototype->order[emitterNumber];
    return position < prototype->simple.size() ? nullptr : prototype->advanced.at(position - prototype->simple.size());
}

bool QeRnParticleEffectInstance::hasLiveParticles() const
{
    for (const QeArray<QeRnParticleEmitter>* list : {&simpleEmitters, &advancedEmitters})
        for (const QeRnParticleEmitter& e : *list)
            if (e.liveCount != 0)
                return true;
    return false;
}

// A looping effect keeps its spawn accumulators across restarts so the rate stays even.
void QeRnParticleEffectInstance::advanceEmitter(QeRnParticleEmitter& e, float dt, bool loops)
{
    if (e.active == 0) {
        const float delay = e.startDelay();
        // Delay 0.5 and duration 2 open the window from 0.5 up to but not including 2.5. The upper
        // bound keeps an emitter whose window has passed from being turned on again.
        if (delay <= effectTime && effectTime < delay + e.duration()) {
            // Time also runs while the emitter is waiting, so it is put back to 0 at activation;
            // the step below then adds the first dt.
            e.time = 0.0f;
            if (!loops)
                e.accumulator = QE_RN_PRIMED_ACCUMULATOR;
            e.active = 1;
            e.paused = 0;
        }
    }
    // Leaves before the time is advanced. It is already at or past the duration, which is what
    // allEmittersFinished() looks for.
    if (e.active != 0 && e.duration() <= e.time) {
        e.active = 0;
        return;
    }
    e.time += dt;
    // Before its first update the emitter has no earlier position: measured from the origin, the
    // move would hand the first particles the whole distance from it as their inherited speed.
    e.displacement = e.translationKnown != 0 ? qeVec4Subtract(e.world.row[3], e.lastTranslation) : QeVector4{};
    // Stored after the displacement is taken from it; the other way round, the movement would come
    // out as zero each time.
    e.lastTranslation = e.world.row[3];
    e.translationKnown = 1;
}

// One update of the whole effect: clock, overrides, end or restart, then each emitter. Without a
// prototype it does nothing. The counts are added to, so one structure can gather several
// instances.
void QeRnParticleEffectInstance::advance(float dt, QeRnParticleUpdateCounts& counts)
{
    if (prototype == nullptr)
        return;
    effectTime += dt;
    // Runs before the end test because an override can change an emitter's duration.
    applyOverrides();
    if (allEmittersFinished()) {
        if (prototype->loops())
            start(false);
        else
            stop();
    }
    const bool loops = prototype->loops();
    for (QeRnParticleEmitter& e : simpleEmitters) {
        advanceEmitter(e, dt, loops);
        counts.simpleUpdated += 1;
        counts.simpleOverridden += e.hasOverride() ? 1 : 0;
    }
    for (QeRnParticleEmitter& e : advancedEmitters) {
        advanceEmitter(e, dt, loops);
        counts.advancedUpdated += 1;
        counts.advancedOverridden += e.hasOverride() ? 1 : 0;
    }
}

} // namespace qevo
