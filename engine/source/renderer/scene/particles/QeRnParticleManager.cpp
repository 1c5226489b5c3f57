// The particle manager's bookkeeping: settings, budgets, instance lists and the per-frame advance.
#include "renderer/scene/particles/QeRnParticleManager.h"

#include "base/core/QeConfig.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "renderer/scene/interfaces/QeRenderParticleEffect.h"
#include "renderer/scene/particles/QeRnParticleEffectInstance.h"
#include "renderer/scene/pipeline/QeRnPassTable.h"

#include <cstdio>
#include <cstring>

namespace qevo {

namespace {

// Settings are read and checked once, and the pools and lists are sized from them so that running
// effects stay within fixed budgets. An instance enters the effects list when created and stays
// there while it finishes, the finishing list holding a second pointer to it until its last
// particle dies. Each update waits for the previous jobs, advances the instances, retires the dead
// ones and then queues the Kill, Sim and New stages. Both lists remove by moving their last item
// into the gap, so stored indices must be rewritten with each removal.
const uint32_t kFinishingCapacity = 32;
const uint32_t kMinJobCount = 10;      // a tenth of fewer descriptors would grow by none
const uint32_t kMinCommandCount = 16;  // one update's gates, syncs and job arrays
// These words become part of the config keys and are indexed by kind, so both their order and
// their spelling matter.
const char* const kKindNames[2] = {"simple", "advanced"};
// Indexed by the stage constants; a reordered stage would read another stage's keys.
const char* const kStageNames[QE_RN_PFX_STAGE_COUNT] = {"Kill", "Sim", "New", "Vis", "Fill"};
const char* const kPlayerViews[4] = {"PLAYER_1", "PLAYER_2", "PLAYER_3", "PLAYER_4"};

// The value holds the default on entry and keeps it when there is no config.
void readSetting(const QeConfig* config, const char* key, uint32_t* value)
{
    if (config != nullptr)
        config->getSize(key, value, *value);
}

// Builds each key from its kind and stage: kind 1 with the Sim stage reads
// Renderer.PFX.Job.advancedSimMaxEmitters. All fields must hold their defaults beforehand.
void readStageSettings(const QeConfig* config, QeRnParticleSettings* s)
{
    char key[96];
    for (uint32_t kind = 0; kind < 2; ++kind) {
        for (uint32_t stage = 0; stage < QE_RN_PFX_STAGE_COUNT; ++stage) {
            QeRnParticleStageSetting& st = s->stages[kind][stage];
            // Fill has no emitter limit to configure, as submitFillJobs cuts its jobs at the
            // number of slots one binding holds.
            if (stage != QE_RN_PFX_STAGE_FILL) {
                snprintf(key, sizeof(key), "Renderer.PFX.Job.%s%sMaxEmitters", kKindNames[kind], kStageNames[stage]);
                readSetting(config, key, &st.maxEmitters);
            }
            snprintf(key, sizeof(key), "Renderer.PFX.Job.%s%sMinParticles", kKindNames[kind], kStageNames[stage]);
            readSetting(config, key, &st.minParticles);
        }
        snprintf(key, sizeof(key), "Renderer.PFX.%sMaxVisibleEmitters", kKindNames[kind]);
        readSetting(config, key, &s->maxVisibleEmitters[kind]);
    }
}

} // namespace

// The output must already hold defaults, since a missing config changes few of them. An undersized
// block is raised, not refused: 16 advanced particles of 48 bytes need 768, so a configured 512
// becomes 768.
void qeRnReadParticleSettings(const QeConfig* config, QeRnParticleSettings* out)
{
    QeRnParticleSettings& s = *out;
    readSetting(config, "Renderer.PFX.maxEffects", &s.maxEffects);
    readSetting(config, "Renderer.PFX.maxEmitters", &s.maxEmitters);
    readSetting(config, "Renderer.PFX.updateJobCount", &s.updateJobCount);
    readSetting(config, "Renderer.PFX.updateCommandCount", &s.updateCommandCount);
    readSetting(config, "Renderer.PFX.updateWorkspaceSize", &s.updateWorkspaceSize);
    readSetting(config, "Renderer.PFX.maxParticles", &s.maxParticles);
    readSetting(config, "Renderer.PFX.maxParticlesCreated", &s.maxParticlesCreated);
    readSetting(config, "Renderer.PFX.sharedBufferSize", &s.sharedBufferSize);
    // The default follows the emitter budget, so maxEmitters has to be read first: 128 emitters
    // give 8192 bytes. A configured size then replaces it.
    s.scbBufferSize = s.maxEmitters * 64;
    readSetting(config, "Renderer.PFX.scbBufferSize", &s.scbBufferSize);
    readSetting(config, "Renderer.PFX.particleBlockSize", &s.particleBlockSize);
    readSetting(config, "Renderer.PFX.particleBlockCount", &s.particleBlockCount);
    // A block must hold 16 of the larger particles.
    if (s.particleBlockSize < QE_RN_PARTICLES_PER_BLOCK * QE_RN_ADVANCED_PARTICLE_BYTES)
        s.particleBlockSize = QE_RN_PARTICLES_PER_BLOCK * QE_RN_ADVANCED_PARTICLE_BYTES;
    readStageSettings(config, out);
}

// Refuses settings that would overrun fixed arrays or job bindings, stopping at the first bad one
// and tracing its key.
QEerrno qeRnCheckParticleSettings(const QeRnParticleSettings& s)
{
    struct Limit {
        const char* key;
        uint32_t value;
        uint32_t most;
    };
    char keys[4][64];
    // The table takes the addresses of the key buffers before their text is written, which works
    // because it is read only after the loop below. Holding maxEmitters to the batch limit means
    // that even one emitter per batch fits the batch array.
    const Limit limits[] = {
        {"Renderer.PFX.maxEmitters", s.maxEmitters, QE_RN_PFX_MAX_BATCHES},
        {keys[0], s.stages[QE_RN_PFX_SIMPLE][QE_RN_PFX_STAGE_SIM].maxEmitters, QE_RN_PFX_MAX_SIM_EMITTERS},
        {keys[1], s.stages[QE_RN_PFX_ADVANCED][QE_RN_PFX_STAGE_SIM].maxEmitters, QE_RN_PFX_MAX_SIM_EMITTERS},
        {keys[2], s.stages[QE_RN_PFX_SIMPLE][QE_RN_PFX_STAGE_VIS].maxEmitters, QE_RN_PFX_MAX_VIS_EMITTERS},
        {keys[3], s.stages[QE_RN_PFX_ADVANCED][QE_RN_PFX_STAGE_VIS].maxEmitters, QE_RN_PFX_MAX_VIS_EMITTERS},
    };
    // Must match the order of the table rows: i of 0 and 1 are simple and advanced Sim, 2 and 3
    // are simple and advanced Vis.
    for (uint32_t i = 0; i < 4; ++i)
        snprintf(keys[i], sizeof(keys[i]), "Renderer.PFX.Job.%s%sMaxEmitters", kKindNames[i & 1],
                 kStageNames[i < 2 ? QE_RN_PFX_STAGE_SIM : QE_RN_PFX_STAGE_VIS]);
    for (const Limit& limit : limits)
        if (limit.value > limit.most) {
            qeTrace("%s is %u; at most %u fit\n", limit.key, limit.value, limit.most);
            return qeSetErrno(QE_EINVAL);
        }
    if (s.updateJobCount < kMinJobCount) {
        qeTrace("Renderer.PFX.updateJobCount is %u; at least %u are needed\n", s.updateJobCount, kMinJobCount);
        return qeSetErrno(QE_EINVAL);
    }
    if (s.updateCommandCount < kMinCommandCount) {
        qeTrace("Renderer.PFX.updateCommandCount is %u; at least %u are needed\n", s.updateCommandCount,
                kMinCommandCount);
        return qeSetErrno(QE_EINVAL);
    }
    return QE_OK;
}

QeRnParticleManager::QeRnParticleManager(const QeRnParticleManagerDesc& desc)
    : QeRnPlugin(desc.pool), resourceLookup(desc.resources), passTable(desc.passTable), packFactory(*allocator),
      resources(this, desc.resources, *allocator), effectFactory(*this), effects(*allocator), finishing(*allocator),
      stageEmitters{QeArray<QeRnParticleEmitter*>(*allocator), QeArray<QeRnParticleEmitter*>(*allocator)},
      candidates{{QeArray<QeRnParticleEmitter*>(*allocator), QeArray<QeRnParticleEmitter*>(*allocator)},
                 {QeArray<QeRnParticleEmitter*>(*allocator), QeArray<QeRnParticleEmitter*>(*allocator)}},
      device(desc.device), config(desc.config)
{
    // Settings handed in are used as they are and the config is not read for them, but both
    // sources pass the same check.
    if (desc.settings != nullptr)
        settings = *desc.settings;
    else
        qeRnReadParticleSettings(desc.config, &settings);
    // From here each step that can fail runs only if the earlier ones succeeded. The first error
    // ends up in createError, as a constructor cannot return it, and the creator has to look
    // there.
    QEerrno err = qeRnCheckParticleSettings(settings);
    if (err == QE_OK)
        err = blockPool.create(*allocator, settings.particleBlockSize, settings.particleBlockCount);
    // The capacity is also the maximum, so the list does not grow past the effect budget.
    if (err == QE_OK)
        err = effects.setCapacity(settings.maxEffects, settings.maxEffects);
    // Unlike the others this list may grow, so adding to it can fail; addFinishing handles that.
    if (err == QE_OK)
        err = finishing.setCapacity(kFinishingCapacity, QE_NO_MAXIMUM);
    // Each list gets room for the full emitter budget because all emitters in use may be of one
    // kind or share one pass.
    for (uint32_t kind = 0; kind < 2 && err == QE_OK; ++kind) {
        err = stageEmitters[kind].setCapacity(settings.maxEmitters, settings.maxEmitters);
        for (uint32_t list = 0; list < 2 && err == QE_OK; ++list)
            err = candidates[kind][list].setCapacity(settings.maxEmitters, settings.maxEmitters);
    }
    if (err == QE_OK)
        err = createFrameBuffers();
    readPassBits();
    if (desc.sceneIds != nullptr)
        registerSceneIds(*desc.sceneIds);
    if (err == QE_OK) {
        // A worker map passed in comes first. The host's is borrowed only when the manager is to
        // be registered.
        QeWorkerMap* workerMap = desc.workerMap;
        if (workerMap == nullptr && desc.registerWithRenderer && qeRnGetPluginHost() != nullptr)
            workerMap = qeRnGetPluginHost()->getWorkerMap();
        createJobArea(workerMap);
    }
    // Registration comes last, so the renderer does not get to know a manager whose buffers or
    // lists failed.
    if (err == QE_OK && desc.registerWithRenderer)
        err = registerWithHost(&QeRenderParticleEffect::typeInfo, &effectFactory);
    if (err == QE_OK && desc.registerWithRenderer)
        err = qeRnGetPluginHost()->registerSceneJobSource(this);
    createError = err;
}

QeRnParticleManager::~QeRnParticleManager()
{
    // Queued jobs still read emitters and blocks, so they must finish before anything is freed.
    completeUpdateJobs();
    if (registered && qeRnGetPluginHost() != nullptr)
        qeRnGetPluginHost()->unregisterSceneJobSource(this);
    unregisterFromHost();
    reset();
    destroyJobArea();
    allocator->deallocate(shared.memory);
    allocator->deallocate(scb.memory);
    effectFactory.destroyAll();
    for (QeRnFinishingEntry& entry : finishing) {
        entry.removed = nullptr;
        entry.moved = nullptr;
    }
    // Finishing instances are still in effects, so this loop destroys them too. Taking the back
    // each time means no other instance has to move.
    while (!effects.isEmpty())
        destroyEffect(effects.back());
    finishing.clear();
    // Cleared after the instances, which hold references to their prototypes until they are
    // deleted.
    resources.clear();
}

// Without a pass table the masks keep their present values. The screen pass is added to the table
// if it is not there yet, while main is just looked up.
void QeRnParticleManager::readPassBits()
{
    if (passTable != nullptr) {
        mainPassMask = qeRnIdBitOrTop(passTable->findPass("main"));
        screenPassMask = qeRnIdBitOrTop(passTable->findOrAddPass("pfxScreen"));
    }
}

// The pipeline's load names the default scenes first and then asks each plug-in for its own, so
// the player views never take the ids the defaults must hold.
void QeRnParticleManager::registerSceneIds(QeRnSceneIdTable& sceneIds)
{
    for (uint32_t p = 0; p < 4; ++p)
        playerViewBits[p] = qeRnIdBitOrZero(sceneIds.findOrAdd(kPlayerViews[p]));
}

// Chooses the layout bit that gatherCandidates tests against each emitter, and the passes that
// addSceneJobs treats as main.
QEerrno QeRnParticleManager::setSceneSetup(const char* name)
{
    const char* setup = name != nullptr ? name : "";
    const uint32_t mainBit = passTable != nullptr ? qeRnIdBitOrTop(passTable->findPass("main")) : 0x80000000u;
    QEerrno err = QE_OK;
    if (strcmp(setup, "split4") == 0) {
        layoutBit = 4;
    } else if (strcmp(setup, "splith") == 0 || strcmp(setup, "splitv") == 0) {
        layoutBit = 2;
    } else if (strcmp(setup, "msaa") == 0) {
        layoutBit = 1;
    } else if (strcmp(setup, "fe") == 0) {
        // The mask joins two passes, so a view with either one draws the main lists. The early
        // return keeps the common assignment at the end from replacing it.
        layoutBit = 1;
        mainPassMask = passTable != nullptr ? qeRnIdBitOrTop(passTable->findPass("FEmain")) |
                                                  qeRnIdBitOrTop(passTable->findPass("ui_3d"))
                                            : 0x80000000u;
        return QE_OK;
    } else {
        // An unknown name, or null, which is read as an empty one, falls back to the single-view
        // layout and the main pass. The manager stays usable although an error is returned.
        layoutBit = 1;
        err = qeSetErrno(QE_EDOOFUS);
    }
    mainPassMask = mainBit;
    return err;
}

// Returns null with errno set when a budget, the memory or the build fails. No counter has changed
// by then, so there is nothing to undo.
QeRnParticleEffectInstance* QeRnParticleManager::createEffectInstance(QeRnParticleEffectPrototype* prototype)
{
    const uint32_t wanted = prototype->emitterCount();
    // The emitter total stays below the budget: with maxEmitters 128 and 120 in use, a prototype
    // of 7 emitters is accepted and one of 8 refused.
    if (effects.size() >= settings.maxEffects || emittersInUse + wanted >= settings.maxEmitters) {
        // A prototype made for this request alone would otherwise stay in the cache unowned.
        if (prototype->refCount == 0 && prototype->releaseCallback != nullptr)
            prototype->releaseCallback(prototype->releaseContext, prototype);
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    void* memory = allocator->allocate(sizeof(QeRnParticleEffectInstance), 16);
    if (memory == nullptr) {
        // The same release as above: no instance holds the prototype yet, so nobody else would let
        // go of it.
        if (prototype->refCount == 0 && prototype->releaseCallback != nullptr)
            prototype->releaseCallback(prototype->releaseContext, prototype);
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    QeRnParticleEffectInstance* instance = new (memory) QeRnParticleEffectInstance(this, *allocator, &blockPool);
    if (instance->build(prototype) != QE_OK) {
        qeDeleteFromPool(allocator, instance); // drops the reference it took
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    instance->linkEmitterOutputs();
    emittersInUse += wanted;
    // The index is the slot the push below will fill. destroyEffect relies on it to find the
    // instance without a search.
    instance->listIndex = effects.size();
    effects.pushBack(instance); // room for maxEffects was checked above
    return instance;
}

// The instance must still be alive, because its own index is read first. On success it is deleted
// and the order of effects may have changed.
QEerrno QeRnParticleManager::destroyEffect(QeRnParticleEffectInstance* instance)
{
    const uint32_t index = instance->listIndex;
    if (index >= effects.size())
        return qeSetErrno(QE_ERANGE);
    // The slot must really hold this instance; otherwise a stale index would remove someone else's
    // effect.
    if (effects[index] != instance)
        return qeSetErrno(QE_ECANCELED);
    // The last instance fills the gap: destroying A in A, B, C leaves C, B with C at index 0. When
    // the instance is itself the last, it is copied onto itself and popped.
    effects[index] = effects.back();
    effects[index]->listIndex = index;
    effects.popBack();
    instance->clearEmitterHeaders();
    // Read before the deletion, as the count belongs to the instance.
    const uint32_t count = instance->emitterCount();
    qeDeleteFromPool(allocator, instance);
    // Capped so that the unsigned counter stops at zero instead of wrapping.
    emittersInUse -= count <= emittersInUse ? count : emittersInUse;
    return QE_OK;
}

// Takes over an instance that is to play out its remaining particles. Null means it has been
// destroyed already, either because nothing was alive or because the list could not grow, so the
// caller must drop its pointer.
QeRnFinishingEntry* QeRnParticleManager::addFinishing(QeRnParticleEffectInstance* instance)
{
    if (!instance->hasLiveParticles()) {
        destroyEffect(instance);
        return nullptr;
    }
    // The entry records its own slot and starts without callbacks; the caller sets those through
    // the returned pointer.
    const QeRnFinishingEntry entry = {finishing.size(), instance, nullptr, nullptr, nullptr, nullptr};
    if (finishing.pushBack(entry) != QE_OK) {
        uint32_t counts[2] = {};
        // With no entry to track it the effect cannot play out, so its particles die now and are
        // taken off the live totals before it is destroyed.
        instance->killParticles(counts);
        countKilled(counts);
        destroyEffect(instance);
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    // Points into the array, so a later growth or removal can make it stale. The index, kept
    // current through the moved callback, is the lasting handle.
    return &finishing.back();
}

void QeRnParticleManager::countKilled(const uint32_t counts[2])
{
    for (uint32_t kind = 0; kind < 2; ++kind) {
        // Capped per kind and again for the total: killing 7 when 5 are counted leaves 0. The
        // statistic below still takes the full 7.
        liveParticles[kind] -= counts[kind] <= liveParticles[kind] ? counts[kind] : liveParticles[kind];
        liveTotal -= counts[kind] <= liveTotal ? counts[kind] : liveTotal;
        stats.killed += counts[kind];
    }
}

void QeRnParticleManager::advanceInstances(float timeStep)
{
    for (QeRnParticleEffectInstance* instance : effects) {
        // Counted before the check below, so effects that are paused or not started appear in the
        // totals but not among the updated ones.
        stats.effects += 1;
        stats.simpleEmitters += instance->simpleEmitters.size();
        stats.advancedEmitters += instance->advancedEmitters.size();
        if (instance->started == 0 || instance->paused != 0)
            continue;
        QeRnParticleUpdateCounts counts;
        instance->advance(timeStep, counts);
        stats.effectsUpdated += 1;
        stats.simpleUpdated += counts.simpleUpdated;
        stats.advancedUpdated += counts.advancedUpdated;
        stats.simpleOverridden += counts.simpleOverridden;
        stats.advancedOverridden += counts.advancedOverridden;
    }
}

void QeRnParticleManager::retireFinished()
{
    stats.finishingEntries = stats.finishingSimpleEmitters = stats.finishingAdvancedEmitters = 0;
    uint32_t slot = 0;
    // The slot moves on only past an entry that is kept. After a removal it holds the former last
    // entry, which has to be looked at as well.
    while (slot < finishing.size()) {
        QeRnFinishingEntry& entry = finishing[slot];
        if (entry.instance->hasLiveParticles()) {
            stats.finishingEntries += 1;
            stats.finishingSimpleEmitters += entry.instance->simpleEmitters.size();
            stats.finishingAdvancedEmitters += entry.instance->advancedEmitters.size();
            ++slot;
            continue;
        }
        // Called before the destruction, while the owner's handle still refers to a live instance.
        if (entry.removed != nullptr)
            entry.removed(entry.removedContext, slot);
        destroyEffect(entry.instance);
        const uint32_t last = finishing.size() - 1;
        // This overwrites what the entry reference points to, so the old entry must be finished
        // with by now.
        finishing[slot] = finishing[last];
        finishing.popBack();
        // False when the removed entry was the last, as nothing moved then. With three entries and
        // slot 0 retired, entry 2 lands in slot 0 and its owner is told of the change from 2 to 0.
        if (slot < finishing.size()) {
            QeRnFinishingEntry& moved = finishing[slot];
            moved.index = slot;
            if (moved.moved != nullptr)
                moved.moved(moved.movedContext, slot, last);
        }
    }
}

void QeRnParticleManager::update(float timeStep)
{
    // A zero step leaves everything as it was, the last update's jobs and statistics included.
    if (timeStep == 0.0f)
        return;
    // A frame that rendered no scene left the last update's jobs to finish here.
    completeUpdateJobs();
    clearFrameStatistics();
    advanceInstances(timeStep);
    // Must come before the gathering, or the stage lists would hold emitters of instances
    // destroyed here.
    retireFinished();
    gatherLiveEmitters();
    // Without a job area ready, all three stages are skipped for this update, though the instances
    // have already advanced.
    if (beginUpdateJobs()) {
        // Dead particles go first, so Sim does not spend time on them. Sim is set up before New
        // adds its particles, which therefore start moving in the next update.
        runKillStage();
        runSimStage(timeStep);
        gatherEmittingEmitters();
        runNewStage(timeStep);
    }
    // Measured after the stages, so it includes blocks taken for this update's new particles. Ten
    // blocks of 768 bytes count as 7680.
    stats.blockBytesInUse = blockPool.getBlocksInUse() * blockPool.getBlockSize();
    stats.blockPoolBytes = blockPool.getBlockCount() * blockPool.getBlockSize();
}

} // namespace qevo
