// The particle manager's side of the frame render: its GPU objects, the per-frame shared and
// SCB buffers with the two visible-emitter lists taken from the shared one, the candidate lists,
// the Vis jobs of each view, and the mapping, Fill jobs and unmapping of the frame's buffer pair.
#include "renderer/scene/particles/QeRnParticleManager.h"

#include "base/core/QeConfig.h"
#include "base/core/QeTrace.h"
#include "base/core/hashing/QeMd5.h"
#include "base/core/memory/QeAllocPool.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "renderer/scene/particles/QeRnParticleEffectInstance.h"
#include "tasks/jobs/QeJob.h"
#include "tasks/jobs/QeJobCommandList.h"

#include <cstdio>
#include <cstring>

namespace qevo {

namespace {

// At frame start both visible-emitter lists are carved out of the shared buffer and the drawable
// emitters are sorted into candidate lists by kind and by main or screen pass. Each view then cuts
// its lists into batches and queues one job array per kind, whose jobs share those visible lists.
// Once they have finished, the index and vertex buffer pair is flipped and mapped, the visible
// slots are split into Fill jobs, and the pair is unmapped when those are done. The order matters
// because Fill jobs read what the Vis jobs wrote and take their space from regions that exist only
// while the pair is mapped.
constexpr uint32_t kMapWriteDiscard = 4;
// This is or-ed into the low three bits of a descriptor's address, so the descriptor must sit on
// an 8-byte boundary for the address to survive.
constexpr uintptr_t kJobArrayCode = 6;
constexpr uint32_t kWireframeFill = 1;
constexpr uint32_t kCullNone = 1;
constexpr uint32_t kBlendOne = 2;
constexpr uint32_t kBlendAdd = 1;
constexpr uint32_t kWriteAllChannels = 0xF;
// Commands the frame render keeps free to close its list.
constexpr uint32_t kFrameCloseCommands = 5;
// A Fill job's slots are one input binding.
constexpr uint32_t kMaxFillEmitters = QE_RN_PFX_MAX_BINDING_BYTES / QE_RN_PFX_VISIBLE_SLOT_BYTES;

// Indexed by emitter kind, 0 for simple and 1 for advanced, like the candidate and visible lists.
const QeJobEntry kVisRoutines[2] = {qeRnSimpleVisJob, qeRnAdvancedVisJob};
const QeJobEntry kFillRoutines[2] = {qeRnSimpleFillJob, qeRnAdvancedFillJob};
const char* const kVisJobWarnings[3] = {"Couldn't allocate particle Vis job!\n",
                                        "Couldn't allocate particle Vis job workspace!\n",
                                        "Couldn't allocate particle Vis job emitter entry buffer!\n"};

// The given value is both the default and the result, so a null config returns it unchanged.
uint32_t readSize(const QeConfig* config, const char* key, uint32_t value)
{
    if (config != nullptr)
        config->getSize(key, &value, value);
    return value;
}

// Job arrays keep each stage and kind to one command of the frame's list.
bool appendJobArray(QeJobCommandList& commands, QeJob* jobs, uint32_t count, QeRnPluginHost& host)
{
    // The sum is taken in 64 bits so that a large count cannot wrap. With a capacity of 16, a list
    // holding 10 commands still takes the array (10 + 1 + 5 = 16), and one holding 11 refuses it.
    if (commands.items == nullptr || uint64_t(commands.count) + 1 + kFrameCloseCommands > commands.capacity)
        return false;
    // The command stores just the descriptor's address, so the descriptor lives in frame memory
    // and not on this stack.
    QeJobArrayDesc* desc = static_cast<QeJobArrayDesc*>(host.allocateFrameMemory(sizeof(QeJobArrayDesc)));
    if (desc == nullptr)
        return false;
    desc->count = count;
    desc->jobs = jobs;
    commands.addCommand(reinterpret_cast<uintptr_t>(desc) | kJobArrayCode, 0);
    return true;
}

// A job entry holds either kind of description in one untyped pointer; the routine chosen by kind
// knows which type it reads.
const void* currentDesc(const QeRnParticleEmitter& e)
{
    return e.isSimple() ? static_cast<const void*>(e.currentSimple()) : static_cast<const void*>(e.currentAdvanced());
}

} // namespace

QEerrno QeRnParticleManager::createFrameBuffers()
{
    // A buffer that cannot be had leaves particles undrawn, not the manager unmade.
    shared.memory = static_cast<uint8_t*>(allocator->allocate(settings.sharedBufferSize, 16));
    // The size follows the allocation, so a buffer that failed reports zero bytes instead of the
    // configured size.
    shared.size = shared.memory != nullptr ? settings.sharedBufferSize : 0;
    scb.memory = static_cast<uint8_t*>(allocator->allocate(settings.scbBufferSize, 16));
    scb.size = scb.memory != nullptr ? settings.scbBufferSize : 0;
    // The failure is left in errno while the return stays QE_OK, which lets the constructor carry
    // on. addSceneJobs later tests for the missing memory and queues nothing.
    if (shared.memory == nullptr || scb.memory == nullptr)
        qeSetErrno(QE_ENOMEM);
    return QE_OK;
}

QEerrno QeRnParticleManager::bindPasses()
{
    readPassBits();
    if (device == nullptr)
        return QE_OK;
    // The sizes scale with the number of split views. With 1000 particles, 4 splits and a cost of
    // 24, the defaults are 1000 x 4 x 24 x 4 = 384000 vertex bytes and 1000 x 4 x 12 = 48000 index
    // bytes. A configured size replaces the product outright.
    const uint32_t splits = readSize(config, "Renderer.screenSplits", 4);
    const uint32_t costPerVertex = readSize(config, "Renderer.PFX.maxCostPerVertex", 24);
    vertexBufferBytes = readSize(config, "Renderer.PFX.vertexBufferSize", settings.maxParticles * splits * costPerVertex * 4);
    indexBufferBytes = readSize(config, "Renderer.PFX.indexBufferSize", settings.maxParticles * splits * 12);
    QEerrno err = QE_OK;
    char name[16];
    // Two pairs are made because mapFrameBuffers alternates between them, writing one while the
    // other still holds the previous frame's geometry.
    for (uint32_t i = 0; i < 2; ++i) {
        snprintf(name, sizeof(name), "vfx_ib%u", i);
        indexBuffers[i] = device->createIndexBuffer({qeMd5Hash64(name), indexBufferBytes, 1, QE_GFX_FLAG_DYNAMIC}, nullptr);
        snprintf(name, sizeof(name), "vfx_vb%u", i);
        vertexBuffers[i] = device->createVertexBuffer({qeMd5Hash64(name), vertexBufferBytes, QE_GFX_FLAG_DYNAMIC}, nullptr);
        // A failure is remembered but does not end the loop, so whatever can be made is made.
        // mapFrameBuffers tests its pair for null each time.
        if (indexBuffers[i] == nullptr || vertexBuffers[i] == nullptr)
            err = QE_ENOMEM;
    }
    QeGfxRasteriserStateDesc rasteriser = {};
    rasteriser.fillMode = kWireframeFill;
    rasteriser.cullMode = kCullNone;
    wireframeRasteriser = device->createRasteriserState(rasteriser);
    // Source and destination are both weighted by one and added, so overlapping wireframe lines
    // brighten each other and need no sorting.
    QeGfxBlendStateDesc blend = {};
    blend.srcBlend = blend.dstBlend = blend.srcBlendAlpha = blend.dstBlendAlpha = kBlendOne;
    blend.blendOp = blend.blendOpAlpha = kBlendAdd;
    blend.writeMask = kWriteAllChannels;
    wireframeBlend = device->createBlendState(blend);
    if (wireframeRasteriser == nullptr || wireframeBlend == nullptr)
        err = QE_ENOMEM;
    return err != QE_OK ? qeSetErrno(err) : QE_OK;
}

// Also run by the destructor. The pointers are nulled after destruction, so a second call finds
// nothing left to destroy.
QEerrno QeRnParticleManager::reset()
{
    if (device == nullptr)
        return QE_OK;
    // A buffer must not be destroyed while it is mapped, so the unmapping comes first.
    unmapFrameBuffers();
    for (uint32_t i = 0; i < 2; ++i) {
        if (indexBuffers[i] != nullptr)
            device->destroy(indexBuffers[i]);
        if (vertexBuffers[i] != nullptr)
            device->destroy(vertexBuffers[i]);
        indexBuffers[i] = nullptr;
        vertexBuffers[i] = nullptr;
    }
    if (wireframeRasteriser != nullptr)
        device->destroy(wireframeRasteriser);
    if (wireframeBlend != nullptr)
        device->destroy(wireframeBlend);
    wireframeRasteriser = nullptr;
    wireframeBlend = nullptr;
    return QE_OK;
}

void QeRnParticleManager::beginFrame(uint32_t, uint32_t)
{
    // Vis jobs read particles: the update's Sim and New jobs finish first.
    completeUpdateJobs();
    // From here on, pointers into last frame's shared and SCB data are stale, the visible slots
    // included.
    shared.reset();
    scb.reset();
    stats.jobBytes[QE_RN_PFX_STAGE_VIS] = 0;
    visibleListsTooSmall = false;
    for (uint32_t kind = 0; kind < 2; ++kind) {
        const uint32_t bytes = settings.maxVisibleEmitters[kind] * QE_RN_PFX_VISIBLE_SLOT_BYTES;
        // Both lists are reserved before any Vis job can take shared memory, so their room does
        // not depend on how much the jobs use.
        visibleEmitters[kind].memory = shared.reserve(bytes);
        visibleEmitters[kind].size = visibleEmitters[kind].memory != nullptr ? bytes : 0;
        visibleEmitters[kind].reset();
        // One missing list is enough to stop both kinds: addSceneJobs tests this single flag
        // before it queues anything.
        if (visibleEmitters[kind].memory == nullptr)
            visibleListsTooSmall = true;
    }
    // The second flag limits the trace to the first frame that fails, as the same settings would
    // fail again every frame.
    if (visibleListsTooSmall && !sharedTooSmallTraced) {
        qeTrace("QeRnParticleManager: the shared buffer (%u bytes) cannot hold both visible-emitter lists; no particle "
                "is drawn\n",
                shared.size);
        sharedTooSmallTraced = true;
    }
    gatherCandidates();
}

// Empty because beginFrame does the per-frame resetting.
void QeRnParticleManager::resetFrame() {}

// The lists hold pointers into the instances' own emitter arrays, so they hold good only until an
// effect is destroyed and are rebuilt each frame.
void QeRnParticleManager::gatherCandidates()
{
    for (auto& kind : candidates)
        for (QeArray<QeRnParticleEmitter*>& list : kind)
            list.clear();
    for (uint32_t kind = 0; kind < 2; ++kind)
        for (QeRnParticleEffectInstance* instance : effects)
            for (QeRnParticleEmitter& e : kind == 0 ? instance->simpleEmitters : instance->advancedEmitters) {
                // The look, flags and layout come from the description currently in force, which
                // has a different type for each kind.
                const QeRnEmitterMaterial& look = e.isSimple() ? e.currentSimple()->look : e.currentAdvanced()->look;
                const uint32_t flags = e.isSimple() ? e.currentSimple()->flags : e.currentAdvanced()->flags;
                const uint32_t layout = e.isSimple() ? e.currentSimple()->layoutMask : e.currentAdvanced()->layoutMask;
                // layoutBit comes from setSceneSetup. Under split4 it is 4, so an emitter with
                // layout mask 3 is skipped (3 & 4 = 0) and one with mask 6 is kept.
                if (e.visible == 0 || (layout & layoutBit) == 0 || look.material == nullptr)
                    continue;
                // Each list has room for maxEmitters, and createEffectInstance keeps the number of
                // emitters in use below that, so the result of the push is not checked.
                candidates[kind][(flags & QE_RN_EMITTER_SCREEN_PASS) != 0 ? 1 : 0].pushBack(&e);
            }
}

void QeRnParticleManager::addSceneJobs(const QeRnSceneJobRequest& request)
{
    if (visibleListsTooSmall || scb.memory == nullptr || request.request == nullptr || request.descCount == 0)
        return;
    const uint32_t passBits = request.request->passBits;
    bool screen = false;
    // The main pass wins when a view has both. With a main mask of 1 and a screen mask of 2, pass
    // bits 3 take the main lists, 2 the screen lists, and 4 adds no jobs.
    if ((passBits & mainPassMask) == 0) {
        if ((passBits & screenPassMask) == 0)
            return;
        screen = true;
    }
    for (uint32_t kind = 0; kind < 2; ++kind)
        addVisJobs(request, kind, screen);
}

// Queues one view's jobs for one kind. Everything is allocated before anything is queued, so a
// failed allocation costs this view this kind's particles and leaves no half-built job in the
// list.
void QeRnParticleManager::addVisJobs(const QeRnSceneJobRequest& request, uint32_t kind, bool screen)
{
    QeArray<QeRnParticleEmitter*>& list = candidates[kind][screen ? 1 : 0];
    const uint32_t count = list.size();
    QeRnPluginHost* host = qeRnGetPluginHost();
    if (count == 0 || host == nullptr || request.commands == nullptr)
        return;
    QeRnParticleBatch batches[QE_RN_PFX_MAX_BATCHES];
    uint32_t emitters = 0;
    // The emitter total comes back beside the job count because all jobs share one entry array,
    // sized below.
    const uint32_t jobCount = batchStageEmitters(list, settings.stages[kind][QE_RN_PFX_STAGE_VIS], batches, &emitters);
    if (jobCount == 0)
        return;
    QeJob* jobs = host->allocateJobDescriptors(jobCount);
    if (jobs == nullptr) {
        warn(kVisJobWarnings[0]);
        return;
    }
    QeRnVisHeader* headers = static_cast<QeRnVisHeader*>(host->allocateFrameMemory(jobCount * sizeof(QeRnVisHeader)));
    if (headers == nullptr) {
        warn(kVisJobWarnings[1]);
        return;
    }
    QeRnVisEntry* entries = static_cast<QeRnVisEntry*>(host->allocateFrameMemory(emitters * sizeof(QeRnVisEntry)));
    if (entries == nullptr) {
        warn(kVisJobWarnings[2]);
        return;
    }
    // Added up over all views and both kinds; beginFrame sets it back to zero.
    stats.jobBytes[QE_RN_PFX_STAGE_VIS] += jobCount * uint32_t(sizeof(QeRnVisHeader)) + emitters * uint32_t(sizeof(QeRnVisEntry));
    // The view's scenes are merged into one word: masks 1 and 4 give 5.
    uint32_t sceneIdWord = 0;
    for (uint32_t s = 0; s < request.descCount; ++s)
        sceneIdWord |= request.descs[request.descStart + s].sceneIdMask[0];
    uint32_t next = 0;
    for (uint32_t j = 0; j < jobCount; ++j) {
        const QeRnParticleBatch& b = batches[j];
        QeRnVisHeader& h = headers[j];
        // Clearing the whole record gives padding and unset fields a known value before the job
        // reads it.
        memset(static_cast<void*>(&h), 0, sizeof(h));
        // The view is copied, but the lists and scene descriptions below are kept by pointer, so
        // the caller's arrays must outlive the jobs.
        h.view = *request.request;
        h.shared = &shared;
        h.scb = &scb;
        h.visibleEmitters = &visibleEmitters[kind];
        h.lists = request.lists;
        // The start is folded into the pointer, so a job counts its scenes from zero.
        h.descs = request.descs + request.descStart;
        h.descCount = request.descCount;
        h.sceneIdWord = sceneIdWord;
        h.emitterCount = b.emitterCount;
        h.scbBlockBytes = wireframe != 0 ? QE_RN_PFX_SCB_WIREFRAME_BLOCK_BYTES : QE_RN_PFX_SCB_BLOCK_BYTES;
        h.kind = kind;
        h.blockBase = blockPool.getMemory();
        for (uint32_t i = 0; i < b.emitterCount; ++i) {
            // b.first indexes the candidate list while next indexes the packed entries, and the
            // two can part because batches without particles are dropped. If emitters 0-1 and 3-4
            // form two batches, the second has first 3 but next 2.
            const QeRnParticleEmitter& e = *list[b.first + i];
            QeRnVisEntry& entry = entries[next + i];
            memset(static_cast<void*>(&entry), 0, sizeof(entry));
            entry.particles.emitter = &e;
            entry.particles.desc = currentDesc(e);
            entry.particles.blockCount = e.blocks.blockCount;
            entry.particles.lastCount = e.blocks.lastCount;
            // Blocks are named by their offset from blockBase, in a copy of the emitter's block
            // list.
            for (uint32_t k = 0; k < e.blocks.blockCount; ++k)
                entry.particles.blockOffsets[k] = blockPool.offsetOf(e.blocks.blocks[k]);
            entry.number = e.number;
            entry.world = e.world;
        }
        QeJobBinding bindings[QE_JOB_BINDING_COUNT] = {};
        bindings[0] = QeJobBinding::make(QE_RN_BINDING_INPUT, sizeof(QeRnVisHeader), &h);
        // The entry binding has a fixed byte limit; the Vis maxEmitters check in
        // qeRnCheckParticleSettings is what keeps a batch within it.
        bindings[1] = QeJobBinding::make(QE_RN_BINDING_INPUT, b.emitterCount * sizeof(QeRnVisEntry), &entries[next]);
        jobs[j].setBuffers(bindings);
        jobs[j].setEntry(kVisRoutines[kind]);
        // Sized from the live count of the batch's fullest emitter, not from the batch's total.
        jobs[j].setWorkspaceSize(qeRnVisWorkspaceBytes(b.largest));
        next += b.emitterCount;
    }
    // When the command list is full the prepared jobs are left unqueued and the view goes without
    // them.
    if (!appendJobArray(*request.commands, jobs, jobCount, *host))
        warn(kVisJobWarnings[0]);
}

bool QeRnParticleManager::mapFrameBuffers()
{
    // Recorded before the early returns, so shared use is reported even for a frame that maps
    // nothing.
    stats.sharedUsed = shared.used();
    stats.sharedSize = shared.size;
    if (device == nullptr || mappedIndices != nullptr)
        return false;
    // Flips 0 to 1 and back, so a frame does not write the pair the previous one used.
    // submitFillJobs reads the same index, so it must run after this.
    pairInUse ^= 1u;
    if (indexBuffers[pairInUse] == nullptr || vertexBuffers[pairInUse] == nullptr)
        return false;
    // Discarding gives up the old contents, so the whole pair is written afresh. The vertex buffer
    // is mapped only once the index buffer has succeeded.
    mappedIndices = device->map(QeGfxMapRequestIndexBuffer{indexBuffers[pairInUse], kMapWriteDiscard});
    mappedVertices = mappedIndices != nullptr
                         ? device->map(QeGfxMapRequestVertexBuffer{vertexBuffers[pairInUse], kMapWriteDiscard})
                         : nullptr;
    // Reached when either map fails; the unmapping copes with just the index buffer being mapped.
    if (mappedVertices == nullptr) {
        unmapFrameBuffers();
        return false;
    }
    // Every Fill job of the frame, of both kinds, takes its output space from these two regions.
    indexRegion.memory = static_cast<uint8_t*>(mappedIndices->getData());
    indexRegion.size = indexBufferBytes;
    indexRegion.reset();
    vertexRegion.memory = static_cast<uint8_t*>(mappedVertices->getData());
    vertexRegion.size = vertexBufferBytes;
    vertexRegion.reset();
    stats.visibleEmitters = stats.visibleParticles = 0;
    stats.jobBytes[QE_RN_PFX_STAGE_FILL] = 0;
    return true;
}

// The Fill jobs must have finished, since this takes away the memory they write to.
void QeRnParticleManager::unmapFrameBuffers()
{
    // Usage has to be read before the regions are cleared below.
    stats.indexUsed = indexRegion.used();
    stats.indexSize = indexRegion.size;
    stats.vertexUsed = vertexRegion.used();
    stats.vertexSize = vertexRegion.size;
    if (mappedIndices != nullptr)
        device->unmap(mappedIndices);
    if (mappedVertices != nullptr)
        device->unmap(mappedVertices);
    // A null mappedIndices is also what allows the next mapFrameBuffers to go ahead.
    mappedIndices = nullptr;
    mappedVertices = nullptr;
    indexRegion.memory = vertexRegion.memory = nullptr;
    indexRegion.size = vertexRegion.size = 0;
}

// The count is derived from the bytes the Vis jobs took, so it is final only after they finish. A
// kind above 1 gives zero.
uint32_t QeRnParticleManager::getVisibleEmitterCount(uint32_t kind) const
{
    return kind < 2 ? visibleEmitters[kind].used() / QE_RN_PFX_VISIBLE_SLOT_BYTES : 0;
}

const QeRnVisOutput* QeRnParticleManager::getVisibleEmitter(uint32_t kind, uint32_t slot) const
{
    if (slot >= getVisibleEmitterCount(kind))
        return nullptr;
    const QeRnVisOutput* output;
    // A slot stores a pointer as raw bytes; copying it out makes no assumption about the slot's
    // type or alignment.
    memcpy(&output, visibleEmitters[kind].memory + slot * QE_RN_PFX_VISIBLE_SLOT_BYTES, sizeof(output));
    return output;
}

// Walks the visible slots twice with one closing rule: first to count the jobs for the
// allocations, then to fill them in. The frame's pair must be mapped by now.
void QeRnParticleManager::submitFillJobs(QeJobCommandList& commands, uint32_t kind)
{
    const uint32_t count = getVisibleEmitterCount(kind);
    QeRnPluginHost* host = qeRnGetPluginHost();
    if (count == 0 || host == nullptr || kind > 1)
        return;
    uint32_t jobCount = 0, inJob = 0, particlesInJob = 0;
    const uint32_t minParticles = settings.stages[kind][QE_RN_PFX_STAGE_FILL].minParticles;
    for (uint32_t i = 0; i < count; ++i) {
        QeRnVisOutput* out = const_cast<QeRnVisOutput*>(getVisibleEmitter(kind, i));
        // The draw gets its buffers here because the pair is chosen after the Vis jobs have been
        // queued.
        out->draw.indexBuffer = indexBuffers[pairInUse];
        out->draw.vertexBuffer = vertexBuffers[pairInUse];
        stats.visibleEmitters += 1;
        stats.visibleParticles += out->visibleCount;
        particlesInJob += out->visibleCount;
        // A job closes when it is full of emitters, has enough particles or meets the last slot.
        // With minParticles 100 and visible counts 60, 50 and 30, the first job closes at 110 and
        // the last slot closes a second one.
        if (++inJob == kMaxFillEmitters || particlesInJob >= minParticles || i + 1 == count) {
            ++jobCount;
            inJob = particlesInJob = 0;
        }
    }
    QeJob* jobs = host->allocateJobDescriptors(jobCount);
    if (jobs == nullptr) {
        warn("Couldn't allocate particle Fill job!\n");
        return;
    }
    QeRnFillHeader* headers = static_cast<QeRnFillHeader*>(host->allocateFrameMemory(jobCount * sizeof(QeRnFillHeader)));
    if (headers == nullptr) {
        warn("Couldn't allocate particle Fill job workspace!\n");
        return;
    }
    stats.jobBytes[QE_RN_PFX_STAGE_FILL] += jobCount * uint32_t(sizeof(QeRnFillHeader));
    uint8_t* slots = visibleEmitters[kind].memory;
    uint32_t job = 0, first = 0;
    inJob = particlesInJob = 0;
    for (uint32_t i = 0; i < count; ++i) {
        particlesInJob += getVisibleEmitter(kind, i)->visibleCount;
        // The exact opposite of the counting test above. Change both together, or job would run
        // past the arrays sized from jobCount.
        if (++inJob != kMaxFillEmitters && particlesInJob < minParticles && i + 1 != count)
            continue;
        QeRnFillHeader& h = headers[job];
        // Null states tell the routine that wireframe is off.
        h = QeRnFillHeader{&indexRegion, &vertexRegion, inJob, wireframe != 0 ? wireframeRasteriser : nullptr,
                           wireframe != 0 ? wireframeBlend : nullptr};
        QeJobBinding bindings[QE_JOB_BINDING_COUNT] = {};
        bindings[0] = QeJobBinding::make(QE_RN_BINDING_INPUT, sizeof(QeRnFillHeader), &h);
        // The job reads its run of slots straight from the visible list. In the example above the
        // second job has first 2 and inJob 1.
        bindings[1] = QeJobBinding::make(QE_RN_BINDING_INPUT, inJob * QE_RN_PFX_VISIBLE_SLOT_BYTES,
                                         slots + first * QE_RN_PFX_VISIBLE_SLOT_BYTES);
        jobs[job].setBuffers(bindings);
        jobs[job].setEntry(kFillRoutines[kind]);
        ++job;
        first = i + 1;
        inJob = particlesInJob = 0;
    }
    if (!appendJobArray(commands, jobs, jobCount, *host))
        warn("Couldn't allocate particle Fill job!\n");
}

} // namespace qevo
