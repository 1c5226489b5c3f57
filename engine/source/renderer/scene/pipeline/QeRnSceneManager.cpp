// Scene manager: records by name in creation order, their graphics objects and the name tables.
#include "renderer/scene/pipeline/QeRnSceneManager.h"

#include "base/core/containers/QeArray.h"
#include "base/core/containers/QeHashMap.h"
#include "base/core/memory/QePoolNew.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxDescriptions.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "renderer/device/gfx/QeGfxObjectsDX11.h"
#include "renderer/scene/pipeline/QeRnPostProcess.h"
#include "renderer/scene/pipeline/QeRnSceneObjects.h"

#include <new>

namespace qevo {

namespace {

// Per named kind: how a record is made and unmade, and where its name is.
struct KindOps {
    // One set of these per kind lets createNamed, namedNameAt and clear handle records as void
    // pointers, while construction, destruction and name access still run with the real type.
    void* (*make)(QeIAllocPool& pool);
    void (*unmake)(QeIAllocPool& pool, void* record);
    QeFixedString32& (*name)(void* record);
};

// Lambdas without captures convert to plain function pointers, so no state is kept per kind. R
// needs a default constructor and a QeFixedString32 member called name.
template <class R>
KindOps opsFor()
{
    return KindOps{[](QeIAllocPool& pool) -> void* {
                       // Aligned to at least 8 bytes, or more when R asks for it.
                       void* memory = pool.allocate(sizeof(R), alignof(R) < 8 ? 8 : alignof(R));
                       return memory != nullptr ? new (memory) R() : nullptr;
                   },
                   [](QeIAllocPool& pool, void* record) { qeDeleteFromPool(&pool, static_cast<R*>(record)); },
                   [](void* record) -> QeFixedString32& { return static_cast<R*>(record)->name; }};
}

// Puts a name beside a viewport, as opsFor needs one in every record. Callers get the inner
// viewport, so createViewport, findViewport and namedAt each step from the wrapper to that member.
struct NamedViewport {
    QeFixedString32 name;
    QeRnViewport viewport;
};

const KindOps& kindOps(uint32_t kind)
{
    // Indexed by kind, so the rows must stand in the order of the kind constants. A row out of
    // place would build and destroy records as the wrong type.
    static const KindOps ops[QeRnSceneManager::NAMED_KIND_COUNT] = {
        opsFor<QeRnRenderTarget>(),   opsFor<QeRnRenderTargetSet>(), opsFor<QeRnGlobalSamplerContext>(),
        opsFor<QeRnSceneCamera>(),    opsFor<NamedViewport>(),       opsFor<QeRnSceneCallback>(),
        opsFor<QeRnSceneTechnique>(), opsFor<QeRnSceneCondition>(),  opsFor<QeRnSceneList>(),
        opsFor<QeRnPostProcess>(),
    };
    return ops[kind];
}

typedef QeHashMap<const char*, void*> NameMap;

} // namespace

// The storage behind the manager. Each named kind has a map for lookup and an array in creation
// order, both holding the same record pointers; scenes have only an array. The manager owns the
// records and has to unmake them through clear before release drops the containers.
struct QeRnSceneManager::Maps {
    explicit Maps(QeIAllocPool& pool) : scenes(pool)
    {
        for (uint32_t k = 0; k < NAMED_KIND_COUNT; ++k) {
            // Either allocation may fail and leave null, which is why findNamed, createNamed,
            // namedCount and clear test these pointers.
            byName[k] = qeNewFromPool<NameMap>(&pool, pool, 8u, 0xFFFFu, 4.0f, false);
            order[k] = qeNewFromPool<QeArray<void*>>(&pool, pool);
        }
    }
    // Takes down the containers only. The records must be gone by now, as the last pointers to
    // them are lost here.
    void release(QeIAllocPool& pool)
    {
        for (uint32_t k = 0; k < NAMED_KIND_COUNT; ++k) {
            qeDeleteFromPool(&pool, byName[k]);
            qeDeleteFromPool(&pool, order[k]);
        }
    }
    NameMap* byName[NAMED_KIND_COUNT];
    QeArray<void*>* order[NAMED_KIND_COUNT]; // creation order, the order every walk takes
    QeArray<QeRnScene*> scenes;
};

// The maps come from the object pool and may be null when it runs out; finding and creating then
// return null and the counts are 0.
QeRnSceneManager::QeRnSceneManager(QeIAllocPool& objectPool, QeIAllocPool& constants, QeGfxDX11& gfx,
                                   QeRnPassTable& passes, uint32_t drawCallBytes, uint32_t sceneBytes)
    : objects(objectPool), sceneConstants(constants), device(gfx), passTable(passes), drawCallBufferSize(drawCallBytes),
      sceneBufferSize(sceneBytes), maps(qeNewFromPool<Maps>(&objectPool, objectPool)), sortTypes(32), sceneTypes(32)
{
    // The tables start empty, so these names get ids 1 to 4 and the two scene types below ids 1
    // and 2. A name put in between would shift the ids after it.
    sortTypes.findOrAdd("MaterialStandard");
    sortTypes.findOrAdd("BackToFront");
    sortTypes.findOrAdd("BackToFrontFast");
    sortTypes.findOrAdd("FrontToBack");
    sceneTypes.findOrAdd("MAIN_SCENE");
    sceneTypes.findOrAdd("G_BUFFER");
}

QeRnSceneManager::~QeRnSceneManager()
{
    // Records and scene buffers go back while the arrays that list them still exist.
    clear();
    if (maps != nullptr) {
        maps->release(objects);
        qeDeleteFromPool(&objects, maps);
    }
}

void* QeRnSceneManager::findNamed(uint32_t kind, const char* name) const
{
    if (maps == nullptr || maps->byName[kind] == nullptr)
        return nullptr;
    // Stored names went through the same fixed string type, so the key is cut alike; an overlong
    // name would otherwise miss its own record.
    const QeFixedString32 cut(name);
    void** found = maps->byName[kind]->findValue(cut.c_str());
    return found != nullptr ? *found : nullptr;
}

// Makes a record, names it, then enters it in the creation-order array and in the name map. When a
// later step fails the earlier ones are undone, so a record is in both or in neither. A name
// already taken gives null with QE_EINVAL, and as findNamed cuts the name, two long names that
// differ only past the cut count as the same.
void* QeRnSceneManager::createNamed(uint32_t kind, const char* name)
{
    if (maps == nullptr || maps->byName[kind] == nullptr || maps->order[kind] == nullptr)
        return nullptr;
    if (findNamed(kind, name) != nullptr) {
        qeSetErrno(QE_EINVAL);
        return nullptr;
    }
    const KindOps& ops = kindOps(kind);
    void* record = ops.make(objects);
    if (record == nullptr)
        return nullptr;
    QeFixedString32& recordName = ops.name(record);
    recordName.init(name);
    if (maps->order[kind]->pushBack(record) != QE_OK) {
        ops.unmake(objects, record);
        return nullptr;
    }
    // The key comes from the record's own name, which is already cut and lives as long as the
    // record, not from the caller's string.
    if (maps->byName[kind]->insert(recordName.c_str(), record) != QE_OK) {
        // The record was pushed last, so the last element is the one to take back before the
        // record is destroyed.
        maps->order[kind]->eraseAt(maps->order[kind]->size() - 1);
        ops.unmake(objects, record);
        return nullptr;
    }
    return record;
}

QeRnRenderTarget* QeRnSceneManager::createRenderTarget(const char* name)
{
    return static_cast<QeRnRenderTarget*>(createNamed(RENDER_TARGETS, name));
}
QeRnRenderTargetSet* QeRnSceneManager::createRenderTargetSet(const char* name)
{
    return static_cast<QeRnRenderTargetSet*>(createNamed(TARGET_SETS, name));
}
QeRnGlobalSamplerContext* QeRnSceneManager::createSamplerContext(const char* name)
{
    return static_cast<QeRnGlobalSamplerContext*>(createNamed(SAMPLER_CONTEXTS, name));
}
QeRnSceneCamera* QeRnSceneManager::createCamera(const char* name)
{
    return static_cast<QeRnSceneCamera*>(createNamed(CAMERAS, name));
}
QeRnViewport* QeRnSceneManager::createViewport(const char* name)
{
    NamedViewport* v = static_cast<NamedViewport*>(createNamed(VIEWPORTS, name));
    // The null test has to come first: stepping to the member from a null wrapper would not give a
    // null viewport.
    return v != nullptr ? &v->viewport : nullptr;
}
QeRnSceneCallback* QeRnSceneManager::createCallback(const char* name)
{
    return static_cast<QeRnSceneCallback*>(createNamed(CALLBACKS, name));
}
QeRnPostProcess* QeRnSceneManager::createPostProcess(const char* name)
{
    QeRnPostProcess* p = static_cast<QeRnPostProcess*>(createNamed(POST_PROCESSES, name));
    // QeRnPostProcess::setup takes its copy from this allocator and fails for a non-zero count
    // without one, so it is set before the caller gets the record.
    if (p != nullptr)
        p->allocator = &objects;
    return p;
}
QeRnSceneTechnique* QeRnSceneManager::createTechnique(const char* name)
{
    QeRnSceneTechnique* t = static_cast<QeRnSceneTechnique*>(createNamed(TECHNIQUES, name));
    // A technique takes the bit of the pass that shares its name. A pass not yet in the table
    // gives 0, which resolveTechniquePassBits can fill in later.
    if (t != nullptr)
        t->passBit = passTable.passBit(t->name.c_str());
    return t;
}
// Gives pass bits to techniques that were created before their pass was named. While the pass
// table's revision is the one seen last, nothing can have been added and the walk is skipped. A
// pass still absent leaves the bit 0, to be tried again at the next revision.
void QeRnSceneManager::resolveTechniquePassBits()
{
    const uint32_t revision = passTable.getPassRevision();
    if (revision == techniquePassRevision)
        return;
    techniquePassRevision = revision;
    const uint32_t count = namedCount(TECHNIQUES);
    for (uint32_t i = 0; i < count; ++i) {
        auto* technique = static_cast<QeRnSceneTechnique*>(namedAt(TECHNIQUES, i));
        // Bits already set are kept. A technique whose pass now has id 3 gets 1 << 2, which is 4.
        if (technique != nullptr && technique->passBit == 0)
            technique->passBit = passTable.passBit(technique->name.c_str());
    }
}

QeRnSceneCondition* QeRnSceneManager::createCondition(const char* name)
{
    return static_cast<QeRnSceneCondition*>(createNamed(CONDITIONS, name));
}
QeRnSceneList* QeRnSceneManager::createSceneList(const char* name)
{
    return static_cast<QeRnSceneList*>(createNamed(SCENE_LISTS, name));
}

// Takes the command buffer from the constants pool and the record from the object pool, and
// returns null with neither kept when the record or its place in the list cannot be had. Names are
// not compared with those of other scenes, so two scenes may share one.
QeRnScene* QeRnSceneManager::createScene(const char* name)
{
    if (maps == nullptr)
        return nullptr;
    // The scene's command buffer first, then the record.
    uint8_t* buffer = static_cast<uint8_t*>(sceneConstants.allocate(sceneBufferSize, 16));
    // With a buffer size of 0 a null buffer is no failure; the scene then gets an empty command
    // range.
    if (buffer == nullptr && sceneBufferSize != 0)
        return nullptr;
    QeRnScene* scene = qeNewFromPool<QeRnScene>(&objects);
    if (scene == nullptr || maps->scenes.pushBack(scene) != QE_OK) {
        // Reached without a record, or with one the list did not take; either way the list holds
        // no pointer to it.
        qeDeleteFromPool(&objects, scene);
        sceneConstants.deallocate(buffer);
        return nullptr;
    }
    scene->name.init(name);
    scene->sceneCommands.setRange(buffer, buffer != nullptr ? sceneBufferSize : 0);
    return scene;
}

// Raises the buffer size of scenes, never lowers it: at 4096, a request for 1024 changes nothing,
// while 8192 also replaces the smaller buffers of existing scenes. The old contents are not
// copied, so the call must not come while commands in those buffers are still needed.
QEerrno QeRnSceneManager::reserveSceneBuffers(uint32_t bytes)
{
    if (bytes <= sceneBufferSize)
        return QE_OK;
    // Set before the walk, so scenes created later get the new size even when a buffer below
    // cannot be allocated.
    sceneBufferSize = bytes;
    QEerrno result = QE_OK;
    for (uint32_t i = 0; maps != nullptr && i < maps->scenes.size(); ++i) {
        QeRnScene* scene = maps->scenes[i];
        if (scene->sceneCommands.capacity >= bytes)
            continue;
        auto* buffer = static_cast<uint8_t*>(sceneConstants.allocate(bytes, 16));
        if (buffer == nullptr) {
            // This scene keeps its smaller buffer and the walk goes on, so one failure does not
            // hold back the others; the error is returned at the end.
            result = qeSetErrno(QE_ENOMEM);
            continue;
        }
        // The old buffer is given back only with the new one in hand, so the scene has a usable
        // range on either path.
        sceneConstants.deallocate(scene->sceneCommands.base);
        scene->sceneCommands.setRange(buffer, bytes);
    }
    return result;
}

QeRnRenderTarget* QeRnSceneManager::findRenderTarget(const char* name) const
{
    return static_cast<QeRnRenderTarget*>(findNamed(RENDER_TARGETS, name));
}
QeRnRenderTargetSet* QeRnSceneManager::findRenderTargetSet(const char* name) const
{
    return static_cast<QeRnRenderTargetSet*>(findNamed(TARGET_SETS, name));
}
// Returns the context's 1-based position in creation order, or 0 for an unknown name: the second
// context created gives 2. createNamed only appends, so a position holds until clear.
uint32_t QeRnSceneManager::findSamplerContext(const char* name) const
{
    const void* found = findNamed(SAMPLER_CONTEXTS, name);
    if (found == nullptr)
        return 0;
    const int64_t at = maps->order[SAMPLER_CONTEXTS]->find(const_cast<void*>(found));
    return static_cast<uint32_t>(at + 1);
}
QeRnSceneCamera* QeRnSceneManager::findCamera(const char* name) const
{
    return static_cast<QeRnSceneCamera*>(findNamed(CAMERAS, name));
}
QeRnViewport* QeRnSceneManager::findViewport(const char* name) const
{
    NamedViewport* v = static_cast<NamedViewport*>(findNamed(VIEWPORTS, name));
    return v != nullptr ? &v->viewport : nullptr;
}
QeRnSceneCallback* QeRnSceneManager::findCallback(const char* name) const
{
    return static_cast<QeRnSceneCallback*>(findNamed(CALLBACKS, name));
}
QeRnSceneTechnique* QeRnSceneManager::findTechnique(const char* name) const
{
    return static_cast<QeRnSceneTechnique*>(findNamed(TECHNIQUES, name));
}
QeRnSceneCondition* QeRnSceneManager::findCondition(const char* name) const
{
    return static_cast<QeRnSceneCondition*>(findNamed(CONDITIONS, name));
}
QeRnSceneList* QeRnSceneManager::findSceneList(const char* name) const
{
    return static_cast<QeRnSceneList*>(findNamed(SCENE_LISTS, name));
}
QeRnPostProcess* QeRnSceneManager::findPostProcess(const char* name) const
{
    return static_cast<QeRnPostProcess*>(findNamed(POST_PROCESSES, name));
}

uint32_t QeRnSceneManager::namedCount(uint32_t kind) const
{
    return maps != nullptr && maps->order[kind] != nullptr ? maps->order[kind]->size() : 0;
}

// Checks nothing itself: the index must be below namedCount, which is 0 when the tables are
// missing. For viewports it returns the same inner address as findViewport.
void* QeRnSceneManager::namedAt(uint32_t kind, uint32_t index) const
{
    void* record = (*maps->order[kind])[index];
    return kind == VIEWPORTS ? &static_cast<NamedViewport*>(record)->viewport : record;
}

const char* QeRnSceneManager::namedNameAt(uint32_t kind, uint32_t index) const
{
    // Works on the stored record and not on namedAt's result, since the name sits in the wrapper
    // and not in the viewport.
    return kindOps(kind).name((*maps->order[kind])[index]).c_str();
}

uint32_t QeRnSceneManager::getSceneCount() const { return maps != nullptr ? maps->scenes.size() : 0; }
// Needs an index below getSceneCount, which is 0 without maps.
QeRnScene* QeRnSceneManager::getScene(uint32_t index) const { return maps->scenes[index]; }

// Reuses the record called "backbuffer" when there is one, so a call with a new size updates it
// where a second create would fail on the taken name.
QeRnRenderTarget* QeRnSceneManager::setBackBufferTarget(uint32_t width, uint32_t height)
{
    QeRnRenderTarget* target = findRenderTarget("backbuffer");
    if (target == nullptr)
        target = createRenderTarget("backbuffer");
    if (target == nullptr)
        return nullptr;
    target->setup(QE_RN_TARGET_BACK_BUFFER, width, height, 1, 0, 1, 1, "", 0);
    // Borrowed from the device, not owned: createGpuObjects skips this kind and
    // destroyTargetObject leaves it alone.
    target->object = device.getBackBuffer();
    return target;
}

QeRnRenderTarget* QeRnSceneManager::registerBackBufferTarget()
{
    QeGfxBackBuffer* back = device.getBackBuffer();
    // Without a back buffer the target is still entered, sized 0 by 0 with a null object, so its
    // name can be found.
    return setBackBufferTarget(back != nullptr ? back->getWidth() : 0, back != nullptr ? back->getHeight() : 0);
}

namespace {

// The kind picks the device call and the fields that matter to it; a cube passes its width alone,
// as its faces are square.
QeGfxObject* createTargetObject(QeGfxDX11& device, const QeRnRenderTarget& t)
{
    switch (t.kind) {
    case QE_RN_TARGET_2D:
        return device.createRenderTarget2D({0, t.width, t.height, t.mipCount, t.format, 0});
    case QE_RN_TARGET_3D:
        return device.createRenderTarget3D({0, t.width, t.height, t.depth, t.mipCount, t.format});
    case QE_RN_TARGET_DEPTH:
        return device.createRenderTargetDepth({0, t.width, t.height, t.format});
    case QE_RN_TARGET_CUBE:
        return device.createRenderTargetCube({0, t.width, t.mipCount, t.format});
    case QE_RN_TARGET_DEPTH_STENCIL:
        return device.createDepthStencilTarget({0, t.width, t.height, t.format});
    case QE_RN_TARGET_MSAA:
        return device.createMSAARenderTarget({0, t.width, t.height, t.format, t.msaaLevel, 0});
    case QE_RN_TARGET_MSAA_DEPTH_STENCIL:
        return device.createMSAADepthStencilTarget({0, t.width, t.height, t.format, t.msaaLevel, 0});
    default:
        return nullptr; // the back buffer is the device's
    }
}

// The object is held by its base type, so the kind decides the cast back. The kind must therefore
// not change while an object made for the earlier one is still held.
void destroyTargetObject(QeGfxDX11& device, QeRnRenderTarget& t)
{
    switch (t.kind) {
    case QE_RN_TARGET_2D: device.destroy(static_cast<QeGfxRenderTarget2D*>(t.object)); break;
    case QE_RN_TARGET_3D: device.destroy(static_cast<QeGfxRenderTarget3D*>(t.object)); break;
    case QE_RN_TARGET_DEPTH: device.destroy(static_cast<QeGfxRenderTargetDepth*>(t.object)); break;
    case QE_RN_TARGET_CUBE: device.destroy(static_cast<QeGfxRenderTargetCube*>(t.object)); break;
    case QE_RN_TARGET_DEPTH_STENCIL: device.destroy(static_cast<QeGfxDepthStencilTarget*>(t.object)); break;
    case QE_RN_TARGET_MSAA: device.destroy(static_cast<QeGfxMSAARenderTarget*>(t.object)); break;
    case QE_RN_TARGET_MSAA_DEPTH_STENCIL: device.destroy(static_cast<QeGfxMSAADepthStencilTarget*>(t.object)); break;
    // Returns before the pointer is cleared, so a back buffer target keeps the device's object.
    default: return;
    }
    t.object = nullptr;
}

// A target's object when the target is present and of `kind`.
template <class T>
T* objectOfKind(const QeRnRenderTarget* t, uint32_t kind)
{
    // The kind is tested before the cast; a target of another kind counts as absent.
    return t != nullptr && t->kind == kind ? static_cast<T*>(t->object) : nullptr;
}

// The first colour slot decides the form of the setup: empty means depth only, otherwise its kind
// chooses the descriptor. Combinations without a descriptor, such as a cube or 3D colour target,
// give null. The setup takes the targets' objects, so those must have been created before.
QeGfxRenderTargetSetup* createSetup(QeGfxDX11& device, const QeRnRenderTargetSet& set)
{
    const QeRnRenderTarget* c0 = set.colour[0];
    if (c0 == nullptr) {
        // Without colour only a QE_RN_TARGET_DEPTH target will do; a depth-stencil target gives no
        // setup.
        if (set.depth == nullptr || set.depth->kind != QE_RN_TARGET_DEPTH)
            return nullptr;
        QeGfxRenderTargetSetupDesc2DDepth desc = {0, {}, static_cast<QeGfxRenderTargetDepth*>(set.depth->object)};
        return device.createRenderTargetSetup(desc);
    }
    switch (c0->kind) {
    case QE_RN_TARGET_BACK_BUFFER: {
        QeGfxRenderTargetSetupDescBackBuffer desc = {
            0, device.getBackBuffer(), objectOfKind<QeGfxDepthStencilTarget>(set.depth, QE_RN_TARGET_DEPTH_STENCIL)};
        return device.createRenderTargetSetup(desc);
    }
    case QE_RN_TARGET_2D: {
        // Every 2D colour target of the set: a G-buffer writes several at once.
        QeGfxRenderTarget2D* colours[4] = {};
        // Colours keep their slots: with 2D targets in slots 0 and 2, slots 1 and 3 stay null and
        // nothing moves up.
        for (uint32_t i = 0; i < 4; ++i)
            colours[i] = objectOfKind<QeGfxRenderTarget2D>(set.colour[i], QE_RN_TARGET_2D);
        // Depth and depth-stencil targets go into different descriptors. Any other depth kind
        // falls to the second one and is passed as null.
        if (set.depth != nullptr && set.depth->kind == QE_RN_TARGET_DEPTH) {
            QeGfxRenderTargetSetupDesc2DDepth desc = {
                0, {colours[0], colours[1], colours[2], colours[3]}, static_cast<QeGfxRenderTargetDepth*>(set.depth->object)};
            return device.createRenderTargetSetup(desc);
        }
        QeGfxRenderTargetSetupDesc2D desc = {0, {colours[0], colours[1], colours[2], colours[3]},
                                             objectOfKind<QeGfxDepthStencilTarget>(set.depth, QE_RN_TARGET_DEPTH_STENCIL), 0};
        return device.createRenderTargetSetup(desc);
    }
    case QE_RN_TARGET_MSAA: {
        // Only colour slot 0 goes into a multisampled setup.
        QeGfxRenderTargetSetupDescMSAA desc = {
            0, {static_cast<QeGfxMSAARenderTarget*>(c0->object)},
            objectOfKind<QeGfxMSAADepthStencilTarget>(set.depth, QE_RN_TARGET_MSAA_DEPTH_STENCIL)};
        return device.createRenderTargetSetup(desc);
    }
    default:
        return nullptr;
    }
}

} // namespace

// Makes the targets first and the sets after them, as a setup is built from its targets' objects.
// Only null objects are made, so calling again fills in what is still absent and leaves the rest
// alone.
void QeRnSceneManager::createGpuObjects()
{
    for (uint32_t i = 0; i < namedCount(RENDER_TARGETS); ++i) {
        QeRnRenderTarget* t = static_cast<QeRnRenderTarget*>(namedAt(RENDER_TARGETS, i));
        t->createdFlag = 0;
        if (t->kind != QE_RN_TARGET_BACK_BUFFER && t->object == nullptr)
            t->object = createTargetObject(device, *t);
    }
    for (uint32_t i = 0; i < namedCount(TARGET_SETS); ++i) {
        QeRnRenderTargetSet* set = static_cast<QeRnRenderTargetSet*>(namedAt(TARGET_SETS, i));
        if (set->setupObject == nullptr)
            set->setupObject = createSetup(device, *set);
    }
}

// Runs in the reverse order of createGpuObjects: the setups were built from the targets' objects
// and go first. The records keep their sizes and formats, so createGpuObjects can make everything
// again from them.
void QeRnSceneManager::releaseGpuObjects()
{
    for (uint32_t i = 0; i < namedCount(TARGET_SETS); ++i) {
        QeRnRenderTargetSet* set = static_cast<QeRnRenderTargetSet*>(namedAt(TARGET_SETS, i));
        if (set->setupObject != nullptr)
            device.destroy(set->setupObject);
        set->setupObject = nullptr;
    }
    for (uint32_t i = 0; i < namedCount(RENDER_TARGETS); ++i) {
        QeRnRenderTarget* t = static_cast<QeRnRenderTarget*>(namedAt(RENDER_TARGETS, i));
        if (t->object != nullptr)
            destroyTargetObject(device, *t);
    }
}

// Hands each record's width and height to the object it already has, so the new sizes must be in
// the records before the call. Objects are resized in place, and pointers to them, such as those
// the sets' setups were built from, keep their meaning.
void QeRnSceneManager::resizeRenderTargets()
{
    for (uint32_t i = 0; i < namedCount(RENDER_TARGETS); ++i) {
        QeRnRenderTarget* t = static_cast<QeRnRenderTarget*>(namedAt(RENDER_TARGETS, i));
        if (t->object == nullptr)
            continue;
        // The type record, not the record's kind, says what the object is.
        const QeObjectTypeInfo* type = t->object->getTypeInfo();
        // Matches the exact type by the address of its type record. 3D targets and the back buffer
        // have no branch here and are left as they are.
        if (type == &QeGfxRenderTarget2DDX11::typeInfo)
            static_cast<QeGfxRenderTarget2DDX11*>(t->object)->setSize(t->width, t->height);
        else if (type == &QeGfxRenderTargetDepthDX11::typeInfo)
            static_cast<QeGfxRenderTargetDepthDX11*>(t->object)->setSize(t->width, t->height);
        else if (type == &QeGfxDepthStencilTargetDX11::typeInfo)
            static_cast<QeGfxDepthStencilTargetDX11*>(t->object)->setSize(t->width, t->height);
        else if (type == &QeGfxMSAARenderTargetDX11::typeInfo)
            static_cast<QeGfxMSAARenderTargetDX11*>(t->object)->setSize(t->width, t->height);
        else if (type == &QeGfxMSAADepthStencilTargetDX11::typeInfo)
            static_cast<QeGfxMSAADepthStencilTargetDX11*>(t->object)->setSize(t->width, t->height);
        else if (type == &QeGfxRenderTargetCubeDX11::typeInfo)
            static_cast<QeGfxRenderTargetCubeDX11*>(t->object)->setSize(t->width);
    }
    // The device has already resized its targets when the reload runs: their textures are made
    // again now, or the scene and the UI would draw into the old size until the next change.
    device.applyTargetSizes();
}

// Destroys the records and scenes but keeps the emptied containers, so the manager can be filled
// again afterwards.
void QeRnSceneManager::clear()
{
    if (maps == nullptr)
        return;
    // Scene lists, scenes (their command buffers go back too), then the other kinds in reverse.
    const uint32_t order[] = {SCENE_LISTS, CONDITIONS, TECHNIQUES, CALLBACKS, POST_PROCESSES, VIEWPORTS, CAMERAS,
                              SAMPLER_CONTEXTS, TARGET_SETS, RENDER_TARGETS};
    // Holders go before what they point to: target sets refer to render targets, which therefore
    // come last.
    for (uint32_t step = 0; step < sizeof(order) / sizeof(order[0]); ++step) {
        const uint32_t k = order[step];
        // Scenes are no named kind, so their release is tied to this step, right after the scene
        // lists. Moving CONDITIONS within the order moves the scenes with it.
        if (k == CONDITIONS) {
            for (uint32_t i = 0; i < maps->scenes.size(); ++i) {
                QeRnScene* scene = maps->scenes[i];
                // Buffer and record come from different pools, and the buffer's address has to be
                // read before its scene is deleted.
                sceneConstants.deallocate(scene->sceneCommands.base);
                qeDeleteFromPool(&objects, scene);
            }
            maps->scenes.clear();
        }
        // Tested only after the scenes, so a missing array for this kind does not keep them from
        // being released.
        if (maps->order[k] == nullptr)
            continue;
        for (uint32_t i = 0; i < maps->order[k]->size(); ++i)
            kindOps(k).unmake(objects, (*maps->order[k])[i]);
        // Array and map still point to destroyed records here, so both are emptied before a lookup
        // can reach one.
        maps->order[k]->clear();
        if (maps->byName[k] != nullptr)
            maps->byName[k]->clear();
    }
}

} // namespace qevo
