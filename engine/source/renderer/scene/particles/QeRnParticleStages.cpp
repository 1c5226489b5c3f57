// The particle manager's simulation stages: the emitter lists of an update, the job area on the
// chain "particles", the gates that let each stage start once it is queued, the Kill stage and
// the blocks it frees, the Sim stage and the New pre-pass that counts new particles into blocks
// before the New jobs initialise them. Without the chain every job runs at once on the render
// thread, in the order it would have run.
#include "renderer/scene/particles/QeRnParticleManager.h"

#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "renderer/scene/particles/QeRnParticleEffectInstance.h"
#include "tasks/jobs/QeJob.h"
#include "tasks/jobs/QeJobBatch.h"
#include "tasks/jobs/QeJobChain.h"
#include "tasks/jobs/QeRnJobBuffers.h"
#include "tasks/jobs/QeWorkerMap.h"

#include <cmath>
#include <cstring>

namespace qevo {

namespace {

// Column index into kStageWarnings. allocateStage picks the row by stage and the column by the
// allocation that failed, so the order here must match the order of the strings in each row.
enum StageWarning : uint32_t {
    WARN_DESCRIPTORS,
    WARN_HEADERS,
    WARN_ENTRIES,
    WARN_OUTPUTS,
    WARN_COUNT,
};

// Rows are indexed by stage number: Kill, Sim, New. The Sim and New rows end in null because those
// stages pass 0 output bytes to allocateStage, which then skips the output allocation and its
// warning.
const char* const kStageWarnings[3][WARN_COUNT] = {
    {"Couldn't allocate particle Kill jobs!\n", "Couldn't allocate particle Kill job workspaces!\n",
     "Couldn't allocate particle Kill job emitter entry buffer!\n", "Couldn't allocate particle Kill job output buffer!\n"},
    {"Couldn't allocate particle Sim jobs!\n", "Couldn't allocate particle Sim job workspaces!\n",
     "Couldn't allocate particle Sim job emitter entry buffer!\n", nullptr},
    {"Couldn't allocate particle New job!\n", "Couldn't allocate particle New job workspace!\n",
     "Couldn't allocate particle New job emitter entry buffer!\n", nullptr},
};

// Indexed [kind][stage], simple kind first. The columns must keep the order of the stage
// constants, since the build methods look their routine up here with those constants.
const QeJobEntry kRoutines[2][3] = {
    {qeRnSimpleKillJob, qeRnSimpleSimJob, qeRnSimpleNewJob},
    {qeRnAdvancedKillJob, qeRnAdvancedSimJob, qeRnAdvancedNewJob},
};

// Or'ed into the low bits of a job array's address when it is queued. This works because
// appendJobs allocates the array descriptor on a 16-byte boundary, leaving the low four bits zero:
// 0x20040 becomes 0x20046.
constexpr uintptr_t kJobArrayCode = 6;
// Particle size by kind. spawnIntoBlocks multiplies it by the particles in a block to clear a
// newly taken block.
constexpr uint32_t kParticleBytes[2] = {QE_RN_SIMPLE_PARTICLE_BYTES, QE_RN_ADVANCED_PARTICLE_BYTES};
// Workspace of an inline run; the simulation routines use none.
alignas(16) thread_local uint8_t t_inlineWorkspace[16];

// The result is untyped because both kinds share the same entry records. The routine picked from
// kRoutines for that kind has to read it as the matching description type.
const void* currentDesc(const QeRnParticleEmitter& e)
{
    return e.isSimple() ? static_cast<const void*>(e.currentSimple()) : static_cast<const void*>(e.currentAdvanced());
}

float emissionRate(const QeRnParticleEmitter& e)
{
    return e.isSimple() ? e.currentSimple()->emissionRate : e.currentAdvanced()->emissionRate;
}

// Slots are fixed: 0 header, 1 entries, 2 output. Slots left unused stay zeroed, as slot 2 does
// for Sim and New jobs, which pass null outputs.
QEerrno bind(QeJob& job, const void* header, uint32_t headerBytes, const void* entries, uint32_t entryBytes,
             const void* outputs, uint32_t outputBytes)
{
    QeJobBinding b[QE_JOB_BINDING_COUNT] = {};
    b[0] = QeJobBinding::make(QE_RN_BINDING_INPUT, headerBytes, header);
    b[1] = QeJobBinding::make(QE_RN_BINDING_INPUT, entryBytes, entries);
    if (outputs != nullptr)
        b[2] = QeJobBinding::make(QE_RN_BINDING_OUTPUT, outputBytes, outputs);
    return job.setBuffers(b);
}

// Copies the block list by value instead of pointing at the emitter's set. The render thread does
// not wait for the Sim jobs, and spawnIntoBlocks may add particles to the same set while they run;
// the copy keeps the counts and offsets as they were when the job was built.
void copyBlockList(QeRnSimEntry& entry, const QeRnParticleEmitter& e, const QeRnParticleBlockPool& pool)
{
    entry.emitter = &e;
    entry.desc = currentDesc(e);
    entry.blockCount = e.blocks.blockCount;
    entry.lastCount = e.blocks.lastCount;
    for (uint32_t b = 0; b < e.blocks.blockCount; ++b)
        entry.blockOffsets[b] = pool.offsetOf(e.blocks.blocks[b]);
}

} // namespace

// Views into the job area's memory for one stage and kind; nothing here owns or frees it. There is
// one descriptor and one header per job, while entries and outputs are single arrays that the jobs
// share out in runs.
struct QeRnParticleManager::StageMemory {
    QeJob* jobs;
    uint8_t* headers;
    uint8_t* entries;
    uint8_t* outputs;
};

// Each kind has its own seed, so the number of simple New jobs has no effect on the seeds the
// advanced jobs get. buildNewJobs takes one seed per job, in job order.
void QeRnParticleManager::setStageSeeds(uint32_t simple, uint32_t advanced)
{
    stageSeeds[QE_RN_PFX_SIMPLE] = simple;
    stageSeeds[QE_RN_PFX_ADVANCED] = advanced;
}

// The stage methods return nothing, so errno is how a shortage shows in code. The line is passed
// as an argument to "%s", so a percent sign in it would print as it stands.
void QeRnParticleManager::warn(const char* line)
{
    qeSetErrno(QE_ENOMEM);
    qeTraceChannel("WARN", "%s", line);
}

void QeRnParticleManager::createJobArea(QeWorkerMap* workerMap)
{
    // A null chain is a working mode, not an error: appendJobs then runs the jobs itself, and the
    // gate methods return at once.
    chain = workerMap != nullptr ? workerMap->findJobChain("particles") : nullptr;
    if (chain != nullptr && chain->claim() != QE_OK) {
        qeTrace("QeRnParticleManager: the job chain \"particles\" is claimed elsewhere; particles run on the render thread\n");
        // Forgetting the chain after a failed claim also keeps destroyJobArea from releasing a
        // chain this manager does not hold.
        chain = nullptr;
    }
    jobArea = qeNewFromPool<QeJobBatch>(allocator, allocator, chain, settings.updateCommandCount,
                                        settings.updateJobCount, settings.updateWorkspaceSize);
    // An area without its job buffers is of no use, so it is released and deleted here. The null
    // pointer left behind makes beginUpdateJobs return false.
    if (jobArea != nullptr && QeRnJobBuffers::allocate(*jobArea) != QE_OK) {
        jobArea->release();
        qeDeleteFromPoolAndNull(allocator, jobArea);
    }
    if (jobArea == nullptr)
        qeTrace("QeRnParticleManager: no job area; particles are not simulated\n");
}

// Undoes createJobArea in reverse: the area was built on the chain, so it goes first and the claim
// on the chain is given up last.
void QeRnParticleManager::destroyJobArea()
{
    if (jobArea != nullptr)
        jobArea->release();
    qeDeleteFromPoolAndNull(allocator, jobArea);
    if (chain != nullptr)
        chain->release();
    chain = nullptr;
}

// Clearing stats.created also restarts the creation allowance, because spawnIntoBlocks measures it
// against settings.maxParticlesCreated. The jobBytes counters are left alone; each stage resets
// its own when it starts.
void QeRnParticleManager::clearFrameStatistics()
{
    stats.effects = stats.simpleEmitters = stats.advancedEmitters = 0;
    stats.effectsUpdated = stats.simpleUpdated = stats.advancedUpdated = 0;
    stats.simpleOverridden = stats.advancedOverridden = 0;
    stats.created = stats.killed = 0;
}

// An emitter that no longer fits its list is skipped.
void QeRnParticleManager::gatherLiveEmitters()
{
    for (QeArray<QeRnParticleEmitter*>& list : stageEmitters)
        list.clear();
    // The test ignores the active flag, so an emitter that has stopped emitting still has its
    // remaining particles aged and killed. Paused emitters are left out and their particles stand
    // still.
    for (QeRnParticleEffectInstance* instance : effects)
        for (uint32_t kind = 0; kind < 2; ++kind)
            for (QeRnParticleEmitter& e : kind == 0 ? instance->simpleEmitters : instance->advancedEmitters)
                if ((e.layoutMask() & layoutBit) != 0 && e.liveCount != 0 && e.paused == 0)
                    stageEmitters[kind].pushBack(&e);
}

// Refills the same lists that gatherLiveEmitters filled, so the Kill read-back and the building of
// the Sim jobs must be finished first. Here an active emitter counts even with no live particles,
// or it could not create its first one.
void QeRnParticleManager::gatherEmittingEmitters()
{
    for (QeArray<QeRnParticleEmitter*>& list : stageEmitters)
        list.clear();
    for (QeRnParticleEffectInstance* instance : effects)
        for (uint32_t kind = 0; kind < 2; ++kind)
            for (QeRnParticleEmitter& e : kind == 0 ? instance->simpleEmitters : instance->advancedEmitters)
                if ((e.layoutMask() & layoutBit) != 0 && e.active != 0 && e.paused == 0)
                    stageEmitters[kind].pushBack(&e);
}

bool QeRnParticleManager::beginUpdateJobs()
{
    if (jobArea == nullptr)
        return false;
    // Inline jobs have finished by the time appendJobs returns, so no job from the last update can
    // still be using the memory reset here.
    if (chain == nullptr) {
        // No command list: the jobs run as they are appended, so only the memory is reset.
        jobArea->jobsUsed = 0;
        jobArea->freeRetired();
        if (jobArea->scratchPool != nullptr)
            jobArea->scratchPool->reset();
        return true;
    }
    QeJobCommandList& list = jobArea->begin();
    // The first gate is in the list before the chain is kicked, so the command thread has
    // something to stop at while the render thread is still building the first stage.
    gate = list.addLightweightSync();
    updateOpen = true;
    if (chain->kick() != QE_OK) {
        qeTrace("QeRnParticleManager: the job chain \"particles\" did not start\n");
        // With updateOpen false, addGate and completeUpdateJobs do nothing, so neither waits for a
        // chain that is not running.
        updateOpen = false;
        gate = nullptr;
        return false;
    }
    return true;
}

// Gates open in order: the command thread stops at the newest, so a stage starts as soon as it
// is queued and never before the stage ahead of it.
void QeRnParticleManager::addGate(bool waitForJobs)
{
    if (chain == nullptr || !updateOpen)
        return;
    QeJobCommandList& list = jobArea->list;
    // The sync makes the done signal follow the stage's jobs. Both commands sit ahead of the new
    // gate, so the command thread reaches them as soon as the old gate opens.
    if (waitForJobs) {
        list.addSync();
        const QeJobCommand done = chain->getSignalDoneCommand();
        list.addCommand(done.word0, done.word1);
    }
    // The new gate must be queued before the old one is opened; otherwise the command thread could
    // run past the last queued command. Storing zeros over the old gate's command opens it, and
    // the wake comes after so that the thread finds it open.
    QeJobCommand* previous = gate;
    gate = list.addLightweightSync();
    qeJobCommandStore(previous, 0, 0);
    chain->wake();
    if (waitForJobs)
        chain->waitDone();
}

// Closes the update: once this returns, the queued jobs are done and the block sets they point at
// may change again. The return command goes in before the last gate opens, so the command thread
// meets a proper end of list.
void QeRnParticleManager::completeUpdateJobs()
{
    if (chain == nullptr || !updateOpen)
        return;
    QeJobCommandList& list = jobArea->list;
    list.addSync();
    list.addReturn();
    qeJobCommandStore(gate, 0, 0);
    chain->wake();
    gate = nullptr;
    updateOpen = false;
    chain->waitDone();
}

// One job array per stage and kind keeps the command list to a fixed handful of entries.
void QeRnParticleManager::appendJobs(QeJob* jobs, uint32_t count)
{
    if (count == 0)
        return;
    // Runs the jobs in array order on the calling thread, so outputs are complete on return and
    // freeKilledBlocks can read them without a wait.
    if (chain == nullptr) {
        for (uint32_t i = 0; i < count; ++i)
            jobs[i].entry(&jobs[i], t_inlineWorkspace);
        return;
    }
    QeJobArrayDesc* desc = static_cast<QeJobArrayDesc*>(jobArea->scratchPool->allocate(sizeof(QeJobArrayDesc), 16));
    QeJobCommandList& list = jobArea->list;
    // Asks for room for this command plus four more, because addGate and completeUpdateJobs append
    // theirs without checking. With a capacity of 32, the array is accepted while the list holds
    // at most 27 commands. On failure the stage's jobs for this kind are dropped.
    if (desc == nullptr || list.count + 1 + 4 > list.capacity) {
        warn("Couldn't queue particle jobs!\n");
        return;
    }
    desc->count = count;
    desc->jobs = jobs;
    list.addCommand(reinterpret_cast<uintptr_t>(desc) | kJobArrayCode, 0);
}

// Returns false at the first allocation that fails, after a warning. Blocks already taken are not
// handed back one by one; they stay in the scratch pool until it is reset, so callers just return.
bool QeRnParticleManager::allocateStage(uint32_t stage, uint32_t jobCount, uint32_t headerBytes, uint32_t entryBytes,
                                        uint32_t outputBytes, StageMemory* out)
{
    const char* const* lines = kStageWarnings[stage];
    out->jobs = QeRnJobBuffers::allocateJobs(*jobArea, jobCount);
    if (out->jobs == nullptr) {
        warn(lines[WARN_DESCRIPTORS]);
        return false;
    }
    // Descriptor memory is reused between updates, so it is cleared before bindings and entry
    // points are set.
    memset(static_cast<void*>(out->jobs), 0, sizeof(QeJob) * jobCount);
    QeIAllocPool* scratch = jobArea->scratchPool;
    out->headers = static_cast<uint8_t*>(scratch->allocate(headerBytes * jobCount, 16));
    if (out->headers == nullptr) {
        warn(lines[WARN_HEADERS]);
        return false;
    }
    out->entries = static_cast<uint8_t*>(scratch->allocate(entryBytes, 16));
    if (out->entries == nullptr) {
        warn(lines[WARN_ENTRIES]);
        return false;
    }
    out->outputs = nullptr;
    if (outputBytes != 0 && (out->outputs = static_cast<uint8_t*>(scratch->allocate(outputBytes, 16))) == nullptr) {
        warn(lines[WARN_OUTPUTS]);
        return false;
    }
    // Adds rather than assigns because both kinds pass through here; the run methods zero the
    // counter first. The job descriptors are not part of the figure.
    stats.jobBytes[stage] += headerBytes * jobCount + entryBytes + outputBytes;
    return true;
}

void QeRnParticleManager::runKillStage()
{
    stats.jobBytes[QE_RN_PFX_STAGE_KILL] = 0;
    // Null outputs and zero counts are what buildKillJobs leaves when it returns early, and
    // freeKilledBlocks then does nothing for that kind.
    QeRnKillOutput* outputs[2] = {};
    uint32_t counts[2] = {};
    for (uint32_t kind = 0; kind < 2; ++kind)
        buildKillJobs(kind, &outputs[kind], &counts[kind]);
    // Kill is the stage that waits: the render thread needs the removal counts, and it must not
    // release blocks while the jobs still work on them.
    addGate(true);
    for (uint32_t kind = 0; kind < 2; ++kind)
        freeKilledBlocks(kind, outputs[kind], counts[kind]);
}

// Batches a stage's emitters by their live particles; `emitterCount` is the emitters the batches hold.
uint32_t QeRnParticleManager::batchStageEmitters(const QeArray<QeRnParticleEmitter*>& list,
                                                 const QeRnParticleStageSetting& setting, QeRnParticleBatch* batches,
                                                 uint32_t* emitterCount)
{
    const uint32_t count = list.size();
    uint32_t particles[QE_RN_PFX_MAX_BATCHES];
    for (uint32_t i = 0; i < count; ++i)
        particles[i] = list[i]->liveCount;
    const uint32_t jobCount = qeRnBatchParticleEmitters(particles, count, setting.maxEmitters, setting.minParticles, batches);
    *emitterCount = 0;
    // Emitters that ended up in no batch are not counted, so the entry buffer is sized for what
    // the jobs will really read.
    for (uint32_t j = 0; j < jobCount; ++j)
        *emitterCount += batches[j].emitterCount;
    return jobCount;
}

void QeRnParticleManager::buildKillJobs(uint32_t kind, QeRnKillOutput** outputs, uint32_t* outputCount)
{
    QeArray<QeRnParticleEmitter*>& list = stageEmitters[kind];
    const uint32_t count = list.size();
    if (count == 0)
        return;
    QeRnParticleBatch batches[QE_RN_PFX_MAX_BATCHES];
    uint32_t emitters = 0;
    const uint32_t jobCount = batchStageEmitters(list, settings.stages[kind][QE_RN_PFX_STAGE_KILL], batches, &emitters);
    StageMemory m;
    if (jobCount == 0 ||
        !allocateStage(QE_RN_PFX_STAGE_KILL, jobCount, sizeof(QeRnKillHeader), emitters * uint32_t(sizeof(QeRnKillEntry)),
                       count * uint32_t(sizeof(QeRnKillOutput)), &m))
        return;
    QeRnKillHeader* headers = reinterpret_cast<QeRnKillHeader*>(m.headers);
    QeRnKillEntry* entries = reinterpret_cast<QeRnKillEntry*>(m.entries);
    // Outputs are read back by list position; emitters left out of every batch count 0.
    QeRnKillOutput* byEmitter = reinterpret_cast<QeRnKillOutput*>(m.outputs);
    // The zeros also cover a failed appendJobs: jobs that were dropped then read as having removed
    // nothing, and no block is freed.
    memset(static_cast<void*>(byEmitter), 0, count * sizeof(QeRnKillOutput));
    // Entries are packed by `next`, outputs are placed by list position. If batch 0 holds emitters
    // 0 to 2 and batch 1 holds 4 and 5, the second job reads entries 3 and 4 but writes outputs 4
    // and 5.
    uint32_t next = 0;
    for (uint32_t j = 0; j < jobCount; ++j) {
        const QeRnParticleBatch& b = batches[j];
        headers[j].emitterCount = b.emitterCount;
        for (uint32_t i = 0; i < b.emitterCount; ++i)
            entries[next + i].blocks = &list[b.first + i]->blocks;
        // Each job writes its own run of the output, which is the emitters' run of byEmitter.
        QeRnKillOutput* jobOut = byEmitter + b.first;
        bind(m.jobs[j], &headers[j], sizeof(QeRnKillHeader), &entries[next], b.emitterCount * sizeof(QeRnKillEntry),
             jobOut, b.emitterCount * sizeof(QeRnKillOutput));
        m.jobs[j].setEntry(kRoutines[kind][QE_RN_PFX_STAGE_KILL]);
        next += b.emitterCount;
    }
    appendJobs(m.jobs, jobCount);
    *outputs = byEmitter;
    *outputCount = count;
}

// The emptied blocks go from the end: r removed particles first empty the last block's f.
void QeRnParticleManager::freeKilledBlocks(uint32_t kind, const QeRnKillOutput* outputs, uint32_t count)
{
    for (uint32_t i = 0; i < count && outputs != nullptr; ++i) {
        const uint32_t removed = outputs[i].removed;
        if (removed == 0)
            continue;
        // Output i belongs to emitter i of the list the jobs were built from, so the list must not
        // be gathered again between buildKillJobs and this read.
        QeRnParticleEmitter& e = *stageEmitters[kind][i];
        QeRnParticleBlockSet& set = e.blocks;
        uint32_t r = removed, f = set.lastCount;
        // With 16 particles a block, take three blocks, the last holding 5, and 22 removed. The
        // first pass frees a block and leaves r = 17, f = 16; the second leaves r = 1, f = 16. One
        // block remains with lastCount 15, matching 37 - 22. When r equals f the block is empty
        // and goes too.
        while (r >= f && set.blockCount != 0) {
            set.releaseLastBlock();
            r -= f;
            f = set.blockCount != 0 ? QE_RN_PARTICLES_PER_BLOCK : 0;
        }
        set.lastCount = f - r;
        // The counters are unsigned, so each subtraction is capped at the current value; taking 5
        // from 3 gives 0 instead of wrapping to a huge count.
        e.liveCount -= removed <= e.liveCount ? removed : e.liveCount;
        liveParticles[kind] -= removed <= liveParticles[kind] ? removed : liveParticles[kind];
        liveTotal -= removed <= liveTotal ? removed : liveTotal;
        stats.killed += removed;
    }
}

void QeRnParticleManager::runSimStage(float timeStep)
{
    stats.jobBytes[QE_RN_PFX_STAGE_SIM] = 0;
    for (uint32_t kind = 0; kind < 2; ++kind)
        buildSimJobs(kind, timeStep);
    // No wait here: the render thread goes on to the New pre-pass while the Sim jobs run on their
    // copied block lists.
    addGate(false);
}

void QeRnParticleManager::buildSimJobs(uint32_t kind, float timeStep)
{
    QeArray<QeRnParticleEmitter*>& list = stageEmitters[kind];
    const uint32_t count = list.size();
    if (count == 0)
        return;
    QeRnParticleBatch batches[QE_RN_PFX_MAX_BATCHES];
    uint32_t emitters = 0;
    const uint32_t jobCount = batchStageEmitters(list, settings.stages[kind][QE_RN_PFX_STAGE_SIM], batches, &emitters);
    StageMemory m;
    if (jobCount == 0 ||
        !allocateStage(QE_RN_PFX_STAGE_SIM, jobCount, sizeof(QeRnSimHeader), emitters * uint32_t(sizeof(QeRnSimEntry)), 0, &m))
        return;
    QeRnSimHeader* headers = reinterpret_cast<QeRnSimHeader*>(m.headers);
    QeRnSimEntry* entries = reinterpret_cast<QeRnSimEntry*>(m.entries);
    uint32_t next = 0;
    for (uint32_t j = 0; j < jobCount; ++j) {
        const QeRnParticleBatch& b = batches[j];
        // The entries carry block offsets, so the header supplies the pool's base address to add
        // them to.
        headers[j] = QeRnSimHeader{b.emitterCount, timeStep, blockPool.getMemory()};
        for (uint32_t i = 0; i < b.emitterCount; ++i)
            copyBlockList(entries[next + i], *list[b.first + i], blockPool);
        bind(m.jobs[j], &headers[j], sizeof(QeRnSimHeader), &entries[next], b.emitterCount * sizeof(QeRnSimEntry),
             nullptr, 0);
        m.jobs[j].setEntry(kRoutines[kind][QE_RN_PFX_STAGE_SIM]);
        next += b.emitterCount;
    }
    appendJobs(m.jobs, jobCount);
}

void QeRnParticleManager::runNewStage(float timeStep)
{
    stats.jobBytes[QE_RN_PFX_STAGE_NEW] = 0;
    // Must start zeroed: spawnIntoBlocks returns early at a limit and leaves the later emitters'
    // counts untouched.
    uint32_t spawned[2][QE_RN_PFX_MAX_BATCHES] = {};
    // The simple kind is counted first, so when the limits shared by both kinds run short, it is
    // served before the advanced kind.
    for (uint32_t kind = 0; kind < 2; ++kind)
        spawnIntoBlocks(kind, timeStep, spawned[kind]);
    for (uint32_t kind = 0; kind < 2; ++kind)
        buildNewJobs(kind, timeStep, spawned[kind]);
    addGate(false);
}

// On the render thread: the particles are counted into blocks here, so the jobs only write
// the slots they were given.
void QeRnParticleManager::spawnIntoBlocks(uint32_t kind, float timeStep, uint32_t* spawned)
{
    QeArray<QeRnParticleEmitter*>& list = stageEmitters[kind];
    for (uint32_t i = 0; i < list.size(); ++i) {
        QeRnParticleEmitter& e = *list[i];
        // The fraction is carried to the next update so that low rates still emit. At 100 a
        // second, a step of 0.025 and 0.75 carried over, wanted is 3.25: three particles now, 0.25
        // kept.
        const float wanted = emissionRate(e) * timeStep + e.accumulator;
        const float whole = std::floor(wanted);
        e.accumulator = wanted - whole;
        const int64_t n = whole > 0.0f ? int64_t(whole) : 0;
        // Signed 64-bit arithmetic lets the result go negative when there is room left. With 998
        // live, 5 wanted and a limit of 1000, overLive is 3, so two are made. The larger of the
        // two overshoots decides, and the three refused are not carried over.
        const int64_t overLive = int64_t(liveTotal) + n - int64_t(settings.maxParticles);
        const int64_t overCreated = int64_t(stats.created) + n - int64_t(settings.maxParticlesCreated);
        const int64_t excess = overLive > overCreated ? (overLive > 0 ? overLive : 0) : (overCreated > 0 ? overCreated : 0);
        const uint32_t count = uint32_t(n > excess ? n - excess : 0);
        uint32_t made = 0;
        for (; made < count; ++made) {
            QeRnParticleBlockSet& set = e.blocks;
            // Has to be worked out before addParticle changes the counts. A new block is needed
            // when there is none or the last is full, and it is cleared whole because pool memory
            // may hold old particles.
            const bool fresh = set.blockCount == 0 || set.lastCount == QE_RN_PARTICLES_PER_BLOCK;
            if (!set.addParticle()) {
                qeSetErrno(QE_ENOMEM);
                break;
            }
            if (fresh)
                memset(set.blocks[set.blockCount - 1], 0, QE_RN_PARTICLES_PER_BLOCK * kParticleBytes[kind]);
        }
        // Records what was really made, which is less than `count` if the pool ran out. The job
        // entries and all the totals below rest on this number.
        spawned[i] = made;
        e.liveCount += made;
        liveTotal += made;
        liveParticles[kind] += made;
        stats.created += made;
        if (excess > 0) {
            qeSetErrno(QE_ENOMEM);
            return; // the rest of this kind spawns nothing this update
        }
    }
}

void QeRnParticleManager::buildNewJobs(uint32_t kind, float timeStep, const uint32_t* spawned)
{
    QeArray<QeRnParticleEmitter*>& list = stageEmitters[kind];
    const uint32_t count = list.size();
    if (count == 0)
        return;
    const QeRnParticleStageSetting& setting = settings.stages[kind][QE_RN_PFX_STAGE_NEW];
    QeRnParticleBatch batches[QE_RN_PFX_MAX_BATCHES];
    // Batches by the particles just created, not by the live count, since that is the work a New
    // job has.
    const uint32_t jobCount = qeRnBatchParticleEmitters(spawned, count, setting.maxEmitters, setting.minParticles, batches);
    uint32_t emitters = 0;
    for (uint32_t j = 0; j < jobCount; ++j)
        emitters += batches[j].emitterCount;
    StageMemory m;
    if (jobCount == 0 ||
        !allocateStage(QE_RN_PFX_STAGE_NEW, jobCount, sizeof(QeRnNewHeader), emitters * uint32_t(sizeof(QeRnNewEntry)), 0, &m))
        return;
    QeRnNewHeader* headers = reinterpret_cast<QeRnNewHeader*>(m.headers);
    QeRnNewEntry* entries = reinterpret_cast<QeRnNewEntry*>(m.entries);
    uint32_t next = 0;
    for (uint32_t j = 0; j < jobCount; ++j) {
        const QeRnParticleBatch& b = batches[j];
        headers[j] = QeRnNewHeader{timeStep, b.emitterCount, qeRnParticleStageSeed(&stageSeeds[kind])};
        for (uint32_t i = 0; i < b.emitterCount; ++i) {
            const QeRnParticleEmitter& e = *list[b.first + i];
            const uint32_t n = spawned[b.first + i];
            // The last field is the live count before this spawn. With 37 live of which 5 are new,
            // the entry holds 5 and 32. The job gets the block set by pointer, so the set must
            // stay unchanged until completeUpdateJobs returns.
            entries[next + i] = QeRnNewEntry{&e, currentDesc(e), &e.blocks, n, e.liveCount - n};
        }
        bind(m.jobs[j], &headers[j], sizeof(QeRnNewHeader), &entries[next], b.emitterCount * sizeof(QeRnNewEntry),
             nullptr, 0);
        m.jobs[j].setEntry(kRoutines[kind][QE_RN_PFX_STAGE_NEW]);
        next += b.emitterCount;
    }
    appendJobs(m.jobs, jobCount);
}

} // namespace qevo
