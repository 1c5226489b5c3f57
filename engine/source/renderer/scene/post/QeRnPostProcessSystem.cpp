// The post-process system's named records, its grids and the bound vertex shaders its passes
// share. Records are keyed by their own name field, so a key lives exactly as long as its record.
#include "renderer/scene/post/QeRnPostProcessSystem.h"

#include "base/core/containers/QeArray.h"
#include "base/core/containers/QeHashMap.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxDescriptions.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "renderer/scene/pipeline/QeRnPostProcess.h"
#include "renderer/scene/pipeline/QeRnSceneManager.h"
#include "renderer/scene/pipeline/QeRnSceneObjects.h"
#include "renderer/scene/post/QeRnPostProcessDescription.h"
#include "renderer/scene/post/QeRnPostProcessMaps.h"
#include "renderer/scene/resources/QeRnResourceFactories.h"

namespace qevo {

namespace {

// Grid sizes: the single quad, the fine grid and the coarser one.
const uint32_t kGridCells[3][2] = {{0, 0}, {80, 40}, {40, 20}};

// The two descriptions differ only in their first field. The constructor turns them into the
// samplers "filter_point" and "filter_linear".
const QeGfxSamplerStateDesc kPointSampler = {1, 3, 3, 3, 0.0f, 1, 0.0f, 1};
const QeGfxSamplerStateDesc kLinearSampler = {6, 3, 3, 3, 0.0f, 1, 0.0f, 1};

// Looks a record up by name, giving null for a null or unknown name. The name goes through
// QeFixedString32 first because the keys are stored in that type: whatever shortening it applies
// to a long name is then the same on both sides.
template <class R>
R* findIn(QeHashMap<const char*, R*>& map, const char* name)
{
    if (name == nullptr)
        return nullptr;
    const QeFixedString32 cut(name);
    R** found = map.findValue(cut.c_str());
    return found != nullptr ? *found : nullptr;
}

} // namespace

// Each stage runs only while createError is still QE_OK, so the first failure is the one kept and
// the later stages are skipped. The destructor must therefore cope with a system that stopped at
// any stage.
QeRnPostProcessSystem::QeRnPostProcessSystem(QeIAllocPool& pool, QeGfxDX11& gfx, QeRnResourceFactories& manager)
    : allocator(pool), device(gfx), resources(manager)
{
    maps = qeNewFromPool<Maps>(&allocator, allocator);
    factory = qeNewFromPool<QeRnPostProcessDescriptionFactory>(&allocator, *this);
    if (maps == nullptr || factory == nullptr) {
        createError = QE_ENOMEM;
        return;
    }
    // The loop condition also tests createError, so building stops at the first grid the device
    // refuses.
    for (uint32_t g = 0; g < 3 && createError == QE_OK; ++g)
        if (grids[g].build(device, kGridCells[g][0], kGridCells[g][1]) != QE_OK)
            createError = QE_EDOOFUS;
    if (createError == QE_OK && resources.registerFactory(factory) != QE_OK)
        createError = QE_ENOMEM;
    if (createError == QE_OK) {
        // The listener gets this system as its user pointer and 0 means it was not added. It lets
        // programs drop a description that is about to be released.
        releaseListener = resources.addListener(&QeRnPostProcessSystem::onPendingReleases, this);
        if (releaseListener == 0)
            createError = QE_ENOMEM;
    }
    // The built-in records go through the same add methods as those of callers, so their names are
    // taken from here on and a second "backbuffer" is refused.
    if (createError == QE_OK && (addTarget("backbuffer", QE_RN_PP_TARGET_BACK_BUFFER, nullptr) == nullptr ||
                                 addSampler("filter_point", kPointSampler) == nullptr ||
                                 addSampler("filter_linear", kLinearSampler) == nullptr))
        createError = QE_EDOOFUS;
}

// Tears down in order of dependence. Programs go first, since their steps point at targets and
// region instances; records follow, then the shared layout, the factory and the grids. The maps
// are deleted last because every removal above works through them.
QeRnPostProcessSystem::~QeRnPostProcessSystem()
{
    if (maps != nullptr) {
        // The loop always takes the first entry, so it ends only because releaseProgram removes
        // the program from the map.
        while (maps->programs.size() != 0)
            releaseProgram(maps->programs.first()->value.value);
        // After a construction that stopped early these names may be absent; the calls then record
        // QE_EINVAL and change nothing.
        removeSampler("filter_linear");
        removeSampler("filter_point");
        removeTarget("backbuffer");
        // What callers left behind goes too, so no device object outlives the system.
        while (maps->targets.size() != 0)
            removeTarget(maps->targets.first()->value.value->name.c_str());
        while (maps->sources.size() != 0)
            removeSource(maps->sources.first()->value.value->name.c_str());
        while (maps->samplers.size() != 0)
            removeSampler(maps->samplers.first()->value.value->name.c_str());
    }
    // The resource manager holds a raw pointer to this system through the listener, so it must be
    // removed before the system is gone.
    if (releaseListener != 0)
        resources.removeListener(releaseListener);
    if (sharedLayout != nullptr)
        device.destroy(sharedLayout);
    if (factory != nullptr) {
        // Unregistered before it is deleted, so that the resource manager is not left with a
        // pointer to freed memory.
        resources.unregisterFactory(factory);
        qeDeleteFromPool(&allocator, factory);
    }
    for (QeRnScreenGrid& grid : grids)
        grid.release(device);
    qeDeleteFromPool(&allocator, maps);
}

// The target keeps the object pointer but does not own it: only the set-ups made here are
// destroyed with the record. The object must therefore outlive the target. A name already in use
// is refused, and the existing target is left as it is.
QeRnPostProcessTarget* QeRnPostProcessSystem::addTarget(const char* name, uint32_t kind, QeGfxObject* object)
{
    if (maps == nullptr || findTarget(name) != nullptr) {
        qeSetErrno(QE_EINVAL);
        return nullptr;
    }
    auto* target = qeNewFromPool<QeRnPostProcessTarget>(&allocator);
    if (target == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    *target = QeRnPostProcessTarget{QeFixedString32(name), kind, object, nullptr, nullptr};
    // Both back-buffer set-ups come from the same description but are separate objects; runProgram
    // uses the second.
    if (kind == QE_RN_PP_TARGET_BACK_BUFFER) {
        const QeGfxRenderTargetSetupDescBackBuffer desc = {0, device.getBackBuffer(), nullptr};
        target->setup = device.createRenderTargetSetup(desc);
        target->secondSetup = device.createRenderTargetSetup(desc);
    } else if (object != nullptr && object->getTypeInfo()->isA(&QeGfxRenderTarget2D::typeInfo)) {
        const QeGfxRenderTargetSetupDesc2D desc = {0, {static_cast<QeGfxRenderTarget2D*>(object)}, nullptr, 0};
        target->setup = device.createRenderTargetSetup(desc);
    }
    // The key is the record's own name buffer, so the record has to be filled in before it is
    // inserted. If the insert fails, the set-ups and the record are undone by hand, as nothing
    // else refers to them yet.
    if (maps->targets.insert(target->name.c_str(), target) != QE_OK) {
        if (target->setup != nullptr)
            device.destroy(target->setup);
        if (target->secondSetup != nullptr)
            device.destroy(target->secondSetup);
        qeDeleteFromPool(&allocator, target);
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    return target;
}

// Steps of built programs hold plain pointers to targets, so programs using this one have to be
// released first, as releasePrograms does.
QEerrno QeRnPostProcessSystem::removeTarget(const char* name)
{
    QeRnPostProcessTarget* target = maps != nullptr ? findTarget(name) : nullptr;
    if (target == nullptr)
        return qeSetErrno(QE_EINVAL);
    // The entry leaves the map before the record is deleted, because its key lives inside the
    // record. The caller's name may point there too, as in the destructor, so it is not read after
    // the lookup.
    maps->targets.remove(target->name.c_str());
    if (target->setup != nullptr)
        device.destroy(target->setup);
    if (target->secondSetup != nullptr)
        device.destroy(target->secondSetup);
    qeDeleteFromPool(&allocator, target);
    return QE_OK;
}

QeRnPostProcessTarget* QeRnPostProcessSystem::findTarget(const char* name)
{
    return maps != nullptr ? findIn(maps->targets, name) : nullptr;
}

// Unlike addTarget, a duplicate returns the existing record, with QE_EINVAL recorded. Its size and
// format are not updated, so a caller wanting new values must remove the source first.
QeRnPostProcessSource* QeRnPostProcessSystem::addSource(const char* name, uint32_t width, uint32_t height,
                                                        uint32_t depth, uint32_t format)
{
    if (maps == nullptr)
        return nullptr;
    if (QeRnPostProcessSource* existing = findSource(name)) {
        qeSetErrno(QE_EINVAL);
        return existing;
    }
    auto* source = qeNewFromPool<QeRnPostProcessSource>(&allocator);
    if (source == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    *source = QeRnPostProcessSource{QeFixedString32(name), width, height, depth, format};
    if (maps->sources.insert(source->name.c_str(), source) != QE_OK) {
        qeDeleteFromPool(&allocator, source);
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    return source;
}

QEerrno QeRnPostProcessSystem::removeSource(const char* name)
{
    QeRnPostProcessSource* source = findSource(name);
    if (source == nullptr)
        return qeSetErrno(QE_EINVAL);
    // As with targets, the map entry goes before the record that holds its key.
    maps->sources.remove(source->name.c_str());
    qeDeleteFromPool(&allocator, source);
    return QE_OK;
}

QeRnPostProcessSource* QeRnPostProcessSystem::findSource(const char* name)
{
    return maps != nullptr ? findIn(maps->sources, name) : nullptr;
}

// The device state is made first and the record second; success returns from the middle, and every
// failure after the duplicate check falls through to the clean-up at the end.
QeRnPostProcessSampler* QeRnPostProcessSystem::addSampler(const char* name, const QeGfxSamplerStateDesc& desc)
{
    if (maps == nullptr || findSampler(name) != nullptr) {
        qeSetErrno(QE_EINVAL);
        return nullptr;
    }
    QeGfxSamplerState* state = device.createSamplerState(desc);
    // No record is allocated when the device refuses the state, so a record in the map always has
    // one and removeSampler can destroy it without a test.
    auto* sampler = state != nullptr ? qeNewFromPool<QeRnPostProcessSampler>(&allocator) : nullptr;
    if (sampler != nullptr) {
        *sampler = QeRnPostProcessSampler{QeFixedString32(name), state};
        if (maps->samplers.insert(sampler->name.c_str(), sampler) == QE_OK)
            return sampler;
        qeDeleteFromPool(&allocator, sampler);
    }
    // Reached when the record could not be allocated or inserted, with the state still unowned. A
    // refusal by the device also ends here, and is reported as QE_ENOMEM like the others.
    if (state != nullptr)
        device.destroy(state);
    qeSetErrno(QE_ENOMEM);
    return nullptr;
}

QEerrno QeRnPostProcessSystem::removeSampler(const char* name)
{
    QeRnPostProcessSampler* sampler = findSampler(name);
    if (sampler == nullptr)
        return qeSetErrno(QE_EINVAL);
    maps->samplers.remove(sampler->name.c_str());
    device.destroy(sampler->state);
    qeDeleteFromPool(&allocator, sampler);
    return QE_OK;
}

QeRnPostProcessSampler* QeRnPostProcessSystem::findSampler(const char* name)
{
    return maps != nullptr ? findIn(maps->samplers, name) : nullptr;
}

// Scene render targets whose object is a 2D colour target.
static bool isSceneColourTarget(const QeRnRenderTarget& target)
{
    // The null test comes first because the type is read through the object.
    return target.object != nullptr && target.object->getTypeInfo()->isA(&QeGfxRenderTarget2D::typeInfo);
}

// Each 2D colour target becomes both a target, which passes can draw into or read, and a source of
// depth 1, from which regions take size and format. Names already present are left alone, since
// both add calls refuse duplicates and their results are not used.
void QeRnPostProcessSystem::registerSceneTargets()
{
    if (sceneManager == nullptr)
        return;
    for (uint32_t i = 0; i < sceneManager->namedCount(QeRnSceneManager::RENDER_TARGETS); ++i) {
        const auto* t = static_cast<const QeRnRenderTarget*>(sceneManager->namedAt(QeRnSceneManager::RENDER_TARGETS, i));
        if (!isSceneColourTarget(*t))
            continue;
        const QeGfxRenderTarget2DDesc& desc = static_cast<const QeGfxRenderTarget2D*>(t->object)->getDesc();
        addTarget(t->name.c_str(), QE_RN_PP_TARGET_2D, t->object);
        addSource(t->name.c_str(), desc.width, desc.height, 1, desc.format);
    }
}

// Walks the same list with the same filter as registerSceneTargets to find the names to remove. It
// must run while the scene manager still has its render targets and their objects, or records
// would stay behind with stale pointers.
void QeRnPostProcessSystem::unregisterSceneTargets()
{
    if (sceneManager == nullptr)
        return;
    for (uint32_t i = 0; i < sceneManager->namedCount(QeRnSceneManager::RENDER_TARGETS); ++i) {
        const auto* t = static_cast<const QeRnRenderTarget*>(sceneManager->namedAt(QeRnSceneManager::RENDER_TARGETS, i));
        if (!isSceneColourTarget(*t))
            continue;
        removeTarget(t->name.c_str());
        removeSource(t->name.c_str());
    }
}

void QeRnPostProcessSystem::createPrograms()
{
    if (sceneManager == nullptr)
        return;
    // Targets and sources come first because programs look them up by name while they are built: a
    // region without a source makes the build fail, and an unknown target leaves a null in the
    // step.
    registerSceneTargets();
    for (uint32_t i = 0; i < sceneManager->namedCount(QeRnSceneManager::POST_PROCESSES); ++i)
        buildPrograms(*static_cast<QeRnPostProcess*>(sceneManager->namedAt(QeRnSceneManager::POST_PROCESSES, i)));
}

// Called for each draw of a post-process without a main program, so it has to be cheap and must
// not retry for ever. A description that has not arrived is not counted as a failure and is looked
// for again at the next draw.
void QeRnPostProcessSystem::buildWhenReady(QeRnPostProcess& postProcess)
{
    if (maps == nullptr || maps->failedBuilds.find(&postProcess) >= 0 ||
        resources.findSharedResource(postProcess.description.c_str()) == nullptr)
        return;
    buildPrograms(postProcess);
    // Only a build that ran with its description present and still gave no main program is
    // remembered. The record's address is the key, which is why releasePrograms empties the list
    // before the post-processes can be replaced.
    if (postProcess.mainProgram == nullptr)
        maps->failedBuilds.pushBack(&postProcess);
}

// Static, because the resource manager calls a plain function with the system as user pointer. The
// type is compared exactly, so a type derived from the description resource would not match.
void QeRnPostProcessSystem::onPendingReleases(void* user, const QeRnPendingRelease* entries, uint32_t count)
{
    auto* system = static_cast<QeRnPostProcessSystem*>(user);
    for (uint32_t i = 0; i < count; ++i) {
        const QeRnResource* resource = entries[i].resource;
        if (resource != nullptr && resource->getTypeInfo() == &QeRnPostProcessDescriptionResource::typeInfo)
            system->releaseProgramsOf(static_cast<const QeRnPostProcessDescriptionResource*>(resource));
    }
}

// Programs hold a reference to their description, which would keep it alive; releasing them here
// lets it go. With main on description A and bypass on B, releasing either A or B drops both
// programs.
void QeRnPostProcessSystem::releaseProgramsOf(const QeRnPostProcessDescriptionResource* description)
{
    if (sceneManager == nullptr)
        return;
    for (uint32_t i = 0; i < sceneManager->namedCount(QeRnSceneManager::POST_PROCESSES); ++i) {
        auto* p = static_cast<QeRnPostProcess*>(sceneManager->namedAt(QeRnSceneManager::POST_PROCESSES, i));
        auto* main = static_cast<QeRnPostProcessProgram*>(p->mainProgram);
        auto* bypass = static_cast<QeRnPostProcessProgram*>(p->bypassProgram);
        // Both answers are worked out before anything is released, since the programs may not be
        // read afterwards.
        const bool mainUses = main != nullptr && main->description == description;
        const bool bypassUses = bypass != nullptr && bypass->description == description;
        if (!mainUses && !bypassUses)
            continue;
        // Both go: a post-process is built whole, main and bypass together.
        if (bypass != nullptr && bypass != main)
            releaseProgram(bypass);
        if (main != nullptr)
            releaseProgram(main);
        // Null pointers make the scene callback try the build again at the next draw, once the
        // description can be found.
        p->mainProgram = p->bypassProgram = nullptr;
    }
}

// Undoes createPrograms in reverse: programs first, then the scene targets their steps point to.
// Clearing the failed builds gives every post-process a fresh attempt after the next load.
void QeRnPostProcessSystem::releasePrograms()
{
    if (maps != nullptr)
        maps->failedBuilds.clear();
    if (sceneManager == nullptr)
        return;
    for (uint32_t i = 0; i < sceneManager->namedCount(QeRnSceneManager::POST_PROCESSES); ++i) {
        auto* p = static_cast<QeRnPostProcess*>(sceneManager->namedAt(QeRnSceneManager::POST_PROCESSES, i));
        // A bypass program that fell back to the main one is the same program: released once.
        if (p->bypassProgram != nullptr && p->bypassProgram != p->mainProgram)
            releaseProgram(static_cast<QeRnPostProcessProgram*>(p->bypassProgram));
        if (p->mainProgram != nullptr)
            releaseProgram(static_cast<QeRnPostProcessProgram*>(p->mainProgram));
        p->mainProgram = p->bypassProgram = nullptr;
    }
    unregisterSceneTargets();
}

// Passes with the same vertex shader share one bound object, counted per acquire: two passes bring
// the count to 2, and only the second release destroys it. Each successful call needs one matching
// releaseBoundVertexShader.
QeGfxBoundVertexShader* QeRnPostProcessSystem::acquireBoundVertexShader(QeGfxVertexShader* shader)
{
    if (maps == nullptr || shader == nullptr)
        return nullptr;
    if (QeRnPostProcessBoundShader* cached = maps->boundShaders.findValue(shader)) {
        ++cached->references;
        return cached->bound;
    }
    // The layout is created against the first shader that asks and then reused for the rest, so
    // every post-process vertex shader must take the same single position element. It is kept
    // until the system is destroyed, even when the cache becomes empty.
    if (sharedLayout == nullptr) {
        const QeGfxVertexElement position = {0, QE_GFX_SEMANTIC_POSITION, 0, QE_RN_PP_POSITION_FORMAT, 0, 1};
        sharedLayout = device.createVertexLayout(&position, 1, shader);
        if (sharedLayout == nullptr)
            return nullptr;
    }
    QeGfxBoundVertexShader* bound = device.createBoundVertexShader(shader, sharedLayout);
    if (bound == nullptr)
        return nullptr;
    // Without a cache entry there would be nothing to count or release the object by, so a failed
    // insert destroys it and reports null.
    if (maps->boundShaders.insert(shader, QeRnPostProcessBoundShader{bound, 1}) != QE_OK) {
        device.destroy(bound);
        return nullptr;
    }
    return bound;
}

// The cache is keyed by the vertex shader, not by the bound object, so the entry is found by a
// linear walk. A pointer that is not in the cache is ignored.
void QeRnPostProcessSystem::releaseBoundVertexShader(QeGfxBoundVertexShader* bound)
{
    if (maps == nullptr)
        return;
    auto& cache = maps->boundShaders;
    for (auto* n = cache.first(); n != cache.end(); n = cache.next(n)) {
        if (n->value.value.bound != bound)
            continue;
        if (--n->value.value.references == 0) {
            device.destroy(bound);
            cache.erase(n);
        }
        // Leaving at once also keeps the loop from stepping on from a node that has just been
        // erased.
        return;
    }
}

// Stores the edges as given, without clamping; the scene callback passes values already limited to
// 0 to 1. They apply to every pass run until the next call.
void QeRnPostProcessSystem::setOutputRectangle(float left, float top, float right, float bottom)
{
    outputRectangle[0] = left;
    outputRectangle[1] = top;
    outputRectangle[2] = right;
    outputRectangle[3] = bottom;
}

// Each grid is released just before it is built again. On a failure the loop stops, so the grid
// that failed has lost its old buffers while those after it still have theirs.
QEerrno QeRnPostProcessSystem::rebuildGrids()
{
    for (uint32_t g = 0; g < 3; ++g) {
        grids[g].release(device);
        if (grids[g].build(device, kGridCells[g][0], kGridCells[g][1]) != QE_OK)
            return QE_EDOOFUS;
    }
    return QE_OK;
}

uint32_t QeRnPostProcessSystem::getRegionInstanceCount() const
{
    return maps != nullptr ? maps->instances.size() : 0;
}

// Valid indices run from 0 to getRegionInstanceCount() - 1; others give null. An instance lives
// only while a program uses it, so neither index nor pointer should be kept across a release of
// programs.
QeRnPostProcessRegionInstance* QeRnPostProcessSystem::getRegionInstance(uint32_t index) const
{
    return maps != nullptr && index < maps->instances.size() ? maps->instances[index] : nullptr;
}

uint32_t QeRnPostProcessSystem::getProgramCount() const
{
    return maps != nullptr ? maps->programs.size() : 0;
}

// Goes through findIn like the other lookups, so a long program name is shortened in the same way
// before it is compared.
QeRnPostProcessProgram* QeRnPostProcessSystem::findProgram(const char* name)
{
    return maps != nullptr ? findIn(maps->programs, name) : nullptr;
}

} // namespace qevo
