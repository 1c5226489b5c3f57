/*
 * Keeps models as trees of nodes, with the spheres and distances handed to the hierarchical jobs,
 * and runs their LOD cross-fades. Nodes come from pools that each have their own list of roots,
 * and a view gets one job per pool with a root. The jobs append fade requests, which the next
 * beginFrame turns into blend records before it moves the running fades on. Commands set a model's
 * draw slots, recompute its sphere, and attach or detach children; a pair whose parent is in no
 * tree waits in a pending list. Nodes, objects, blend slots and requests refer to each other by
 * plain pointer or index, so freeing one means clearing the others.
 */
#include "renderer/scene/plugins/QeRnModelPlugin.h"

#include "base/core/maths/QeFrustum.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "renderer/scene/frame/QeRnFrame.h"
#include "renderer/scene/interfaces/QeRenderMeshGroup.h"
#include "renderer/scene/interfaces/QeRnDisplayList.h"
#include "renderer/scene/pipeline/QeRnPassTable.h"
#include "renderer/scene/pipeline/QeRnSceneManager.h"
#include "renderer/scene/plugins/QeRnDrawRecord.h"
#include "renderer/scene/plugins/QeRnHierarchicalVis.h"
#include "renderer/scene/plugins/QeRnMeshGroupPlugin.h"
#include "renderer/scene/plugins/QeRnModelVis.h"
#include "tasks/jobs/QeJob.h"
#include "tasks/jobs/QeJobCommandList.h"

#include <cstring>

namespace qevo {

namespace {

const uint32_t kDefaultPoolCapacity = 170;
// The low 15 bits of a mesh's blendWord hold its blend slot, and all ones mean none; slots end at
// 1023, so no real one collides. Bit 15 is a separate flag, so changes to the slot must leave it
// alone.
const uint16_t kNoBlendSlot = 0x7FFF;
const uint32_t kCloseCommands = 5; // the frame's own closing commands stay free

uint32_t round16(uint32_t n) { return (n + 15u) & ~15u; }

// A model reaches as far as the range of its last level; without levels that is 0.
float lastRange(const QeRnModelLevelData* data) { return data->levelCount != 0 ? data->levels[data->levelCount - 1].range : 0.0f; }

QeRnModelObject* childOf(const uint8_t* payload, uint32_t bytes)
{
    const QeRnProxyObject* proxy = nullptr;
    if (bytes < sizeof(proxy))
        return nullptr;
    // The pointer is copied out because the payload bytes need not be aligned for it.
    memcpy(&proxy, payload, sizeof(proxy));
    QeRnPluginHost* host = qeRnGetPluginHost();
    // Only a model's proxy names a model object.
    if (proxy == nullptr || host == nullptr || proxy->kind != &QeRenderModel::typeInfo)
        return nullptr;
    return static_cast<QeRnModelObject*>(host->resolveHandle(proxy));
}

} // namespace

void QeRnModelObject::handleCommand(const QeRnCommandRecord& record, const void* payload)
{
    // The record's size includes its own header, and the payload is the rest. The comparison keeps
    // a size that is too small from wrapping to a huge length.
    const uint32_t bytes = record.size > sizeof(QeRnCommandRecord) ? record.size - uint32_t(sizeof(QeRnCommandRecord)) : 0;
    apply(record.command, payload, bytes);
}

void QeRnModelObject::apply(uint32_t command, const void* payloadIn, uint32_t bytes)
{
    const uint8_t* payload = static_cast<const uint8_t*>(payloadIn);
    switch (command) {
    case QE_RN_MODEL_ENTRIES: {
        uint32_t level, count;
        const QeRnProxyObject* const* handles = nullptr;
        if (bytes < 8 + sizeof(handles))
            return;
        memcpy(&level, payload, 4);
        memcpy(&count, payload + 4, 4);
        memcpy(&handles, payload + 8, sizeof(handles));
        if (level >= levelData->levelCount)
            return;
        const QeRnModelLevelEntry& entry = levelData->levels[level];
        // Only the flag bit is cleared; the low 15 bits name the blend slot of a fade that may be
        // running.
        levelData->blendWord &= 0x7FFF;
        QeRnPluginHost* host = qeRnGetPluginHost();
        const uint32_t end = qeRnModelLevelEnd(entry, levelData->entryCount);
        // Walks the whole level, not just the handles given: with 3 entries and a count of 2 the
        // third entry becomes null, and handles beyond the level's end are ignored.
        for (uint32_t i = 0; uint32_t(entry.first) + i < end; ++i) {
            QeRnDrawSlot*& slot = levelData->entries[entry.first + i];
            slot = nullptr;
            const QeRnProxyObject* handle = i < count && handles != nullptr ? handles[i] : nullptr;
            if (handle == nullptr || host == nullptr || handle->kind != &QeRenderMeshGroup::typeInfo)
                continue;
            const QeRnMeshGroupObject* group = static_cast<const QeRnMeshGroupObject*>(host->resolveHandle(handle));
            if (group == nullptr)
                continue;
            slot = group->getDrawSlot();
            for (uint32_t m = 0; m < slot->meshCount; ++m)
                if ((slot->records[m].sortWord & 0x80000000u) != 0)
                    levelData->blendWord |= 0x8000;
        }
        break;
    }
    case QE_RN_MODEL_BOUND:
        // The sphere is computed from the draw slots as they are now. Setting entries does not
        // refresh it, so this command has to come after them.
        plugin->bound(*this);
        break;
    case QE_RN_MODEL_ATTACH:
    case QE_RN_MODEL_DETACH:
        if (QeRnModelObject* child = childOf(payload, bytes)) {
            if (command == QE_RN_MODEL_ATTACH)
                plugin->attach(*this, *child);
            else
                plugin->detach(*this, *child);
        }
        break;
    default:
        break;
    }
}

QeRnModelPlugin::QeRnModelPlugin(QeIAllocPool* pool) : QeRnPlugin(pool)
{
    // Without its blend state the plugin still draws; nothing can cross-fade.
    if (allocator != nullptr)
        blend.init(*allocator);
    QeRnPluginHost* host = qeRnGetPluginHost();
    if (host == nullptr)
        return;
    if (QeRnSceneManager* scenes = host->getSceneManager())
        mainSceneBit = qeRnIdBitOrZero(scenes->getSceneTypes().find("MAIN_SCENE"));
    if (registerWithHost(&QeRenderModel::typeInfo, this) == QE_OK)
        host->registerSceneJobSource(this);
}

QeRnModelPlugin::~QeRnModelPlugin()
{
    // The plugin leaves the host's job sources before its pools go. The pools in turn are freed
    // before the blend state, because freePool still returns slots and cancels requests there.
    if (QeRnPluginHost* host = qeRnGetPluginHost())
        host->unregisterSceneJobSource(this);
    unregisterFromHost();
    while (pools != nullptr) {
        QeRnModelNodePool* next = pools->next;
        freePool(pools);
        pools = next;
    }
    if (pending != nullptr)
        allocator->deallocate(pending);
    for (QeVector4* array : eyes)
        if (array != nullptr)
            allocator->deallocate(array);
    blend.release();
}

// The stage has to be in the table before bindTable looks it up.
void QeRnModelPlugin::registerStageNames(QeRnPassTable& table) { table.findOrAddStage("blendLOD"); }

void QeRnModelPlugin::bindTable(const QeRnPassTable& table)
{
    mainPassId = table.findPass("main");
    blendLodStageId = table.findStage("blendLOD");
    defaultStageId = table.findStage("default");
}

QEerrno QeRnModelPlugin::bindPasses()
{
    QeRnPluginHost* host = qeRnGetPluginHost();
    if (QeRnPassTable* table = host != nullptr ? host->getPassTable() : nullptr)
        bindTable(*table);
    return QE_OK;
}

void QeRnModelPlugin::beginFrame(uint32_t, uint32_t pointOfInterestCameraCount)
{
    if (allocator == nullptr)
        return;
    QeRnPluginHost* host = qeRnGetPluginHost();
    // Runs before this frame's jobs are added, so the requests read here are those of earlier
    // jobs, and the new jobs see weights that have already moved on.
    applyFades(host != nullptr ? host->getFrameSeconds() : QeRnPluginHost::kDefaultFrameSeconds);
    const uint32_t n = pointOfInterestCameraCount;
    // The previous array becomes the new current one when it is large enough.
    QeVector4* previous = eyes[0];
    uint32_t previousCapacity = eyeCounts[0];
    eyes[0] = eyes[1];
    eyeCounts[0] = eyeCounts[1];
    QeVector4* current = previous;
    // The eye count stands in for the array's capacity. After a frame with fewer cameras it can be
    // below the real size, which costs at worst a new allocation.
    if (n > previousCapacity || current == nullptr) {
        if (current != nullptr)
            allocator->deallocate(current);
        current = n != 0 ? static_cast<QeVector4*>(allocator->allocate(n * uint32_t(sizeof(QeVector4)), 16)) : nullptr;
    }
    eyes[1] = current;
    eyeCounts[1] = current != nullptr ? n : 0;
    // Each eye starts as last frame's, so a camera that gets no view this frame appears to stand
    // still. An index that is new starts at the origin until setEye fills it.
    for (uint32_t i = 0; i < eyeCounts[1]; ++i)
        current[i] = i < eyeCounts[0] ? eyes[0][i] : QeVector4{0, 0, 0, 0};
}

void QeRnModelPlugin::setEye(uint32_t poiIndex, const QeVector4& eye)
{
    if (poiIndex < eyeCounts[1])
        eyes[1][poiIndex] = eye;
}

// A camera that is new this frame has no previous eye and reports the current one for both, that
// is, no movement. False means the index has no eye at all, as after a failed allocation.
bool QeRnModelPlugin::getEyes(uint32_t poiIndex, QeVector4* current, QeVector4* previous) const
{
    if (poiIndex >= eyeCounts[1])
        return false;
    *current = eyes[1][poiIndex];
    *previous = poiIndex < eyeCounts[0] ? eyes[0][poiIndex] : *current;
    return true;
}

void QeRnModelPlugin::addSceneJobs(const QeRnSceneJobRequest& r)
{
    if (r.request == nullptr)
        return;
    const QeRnVisibilityRequest& view = *r.request;
    // The eye is stored before the tests for work below, so the next frame has a previous eye for
    // this camera even when no job is added now.
    setEye(view.poiIndex, view.eye);
    QeRnPluginHost* host = qeRnGetPluginHost();
    uint32_t jobs = 0;
    for (const QeRnModelNodePool* p = pools; p != nullptr; p = p->next)
        jobs += p->rootHead != nullptr ? 1u : 0u;
    if (jobs == 0 || host == nullptr || r.descCount == 0 || r.commands == nullptr)
        return;
    QeJobCommandList& commands = *r.commands;
    // Either all jobs of the view fit or none is added. With 90 commands in the list and 3 jobs, a
    // capacity of 98 is needed. The 64-bit sum cannot wrap.
    if (commands.items == nullptr || uint64_t(commands.count) + jobs + kCloseCommands > commands.capacity)
        return;
    // One block of frame memory holds the request that all jobs of the view share, followed by one
    // data entry per job.
    const uint32_t bytes = round16(sizeof(QeRnHierarchicalRequest)) + jobs * round16(sizeof(QeRnHierarchicalJobData));
    uint8_t* memory = static_cast<uint8_t*>(host->allocateFrameMemory(bytes));
    QeJob* descriptors = memory != nullptr ? host->allocateJobDescriptors(jobs) : nullptr;
    if (descriptors == nullptr)
        return;
    QeRnHierarchicalRequest* request = new (memory) QeRnHierarchicalRequest();
    request->view = view;
    qeRnFrustumPlanesOut(view.frustum, request->planes);
    QeVector4 current;
    // Without a stored eye the view's own one stands in, so the jobs still get a defined previous
    // eye.
    if (!getEyes(view.poiIndex, &current, &request->previousEye))
        request->previousEye = view.eye;
    // Indexes above 15 never fade.
    if (view.poiIndex < QE_RN_BLEND_POI_COUNT && blend.getSlots() != nullptr) {
        request->slots = blend.getSlots();
        request->records = blend.getRecords(view.poiIndex);
        request->blend = &blend;
    }
    request->defaultStageId = defaultStageId;
    request->blendStageId = blendLodStageId;
    QeRnHierarchicalJobData* data =
        reinterpret_cast<QeRnHierarchicalJobData*>(memory + round16(sizeof(QeRnHierarchicalRequest)));
    uint32_t j = 0;
    // This loop must skip the same pools as the count above, since the data entries and
    // descriptors were allocated for exactly that many jobs.
    for (const QeRnModelNodePool* p = pools; p != nullptr; p = p->next) {
        if (p->rootHead == nullptr)
            continue;
        data[j] = QeRnHierarchicalJobData{request, r.descs + r.descStart, r.lists, r.descCount, p->rootHead};
        QeJob& job = descriptors[j];
        job.userData = reinterpret_cast<uintptr_t>(&data[j]);
        job.setEntry(qeRnHierarchicalVisJob);
        commands.addJob(&job);
        ++j;
    }
}

// Creates are applied first, then changes, and then all fades advance, so a fade created here
// already gets this frame's step. A fade that starts at weight 1.0 lasts fadeSeconds: with
// fadeSeconds 1 and frames of 0.25 seconds it goes to 1.25, 1.5 and 1.75, and ends at 2.0 in the
// fourth.
void QeRnModelPlugin::applyFades(float frameSeconds)
{
    if (blend.getSlots() == nullptr)
        return;
    const uint32_t count = blend.getRequestCount();
    const QeRnBlendRequest* requests = blend.getRequests();
    // A request whose node or mesh was freed has no owner any more.
    for (uint32_t i = 0; i < count; ++i)
        if (requests[i].kind == QE_RN_BLEND_CREATE && requests[i].owner != nullptr && requests[i].poiIndex < QE_RN_BLEND_POI_COUNT)
            createFade(requests[i]);
    for (uint32_t i = 0; i < count; ++i)
        if (requests[i].kind == QE_RN_BLEND_CHANGE && requests[i].owner != nullptr && requests[i].poiIndex < QE_RN_BLEND_POI_COUNT)
            changeFade(requests[i]);
    blend.clearRequests();
    // NaN and negative frame times (a clock that went back) leave the fades where they are.
    const float seconds = frameSeconds > 0.0f ? frameSeconds : 0.0f;
    advanceFades(seconds / fadeSeconds);
}

void QeRnModelPlugin::advanceFades(float weightStep)
{
    for (uint32_t slot = 0; slot < QE_RN_BLEND_SLOTS; ++slot) {
        if (!blend.isSlotTaken(slot))
            continue;
        bool empty = false;
        for (uint32_t p = 0; p < QE_RN_BLEND_POI_COUNT; ++p) {
            const int16_t index = blend.getSlots()[slot].records[p];
            if (index < 0)
                continue;
            QeRnBlendRecord& record = blend.getRecords(p)[index];
            record.weight += weightStep;
            // releaseRecord answers true only when the slot names no other record, so once this is
            // true no later index of the loop can hold one. The slot is given back after the loop,
            // not inside it, because its record list is still being read.
            if (record.weight >= 2.0f)
                empty = blend.releaseRecord(slot, p);
        }
        if (empty)
            endFade(slot);
    }
}

// The fade is over for every index: the owner draws its current side alone again.
void QeRnModelPlugin::endFade(uint32_t slot)
{
    // The owner is read first because releasing the slot clears it. The owner must also forget the
    // slot, which may soon be handed to another node or mesh.
    const void* owner = blend.getSlotOwner(slot);
    if (blend.isMeshSlot(slot))
        static_cast<QeRnModelLevelData*>(const_cast<void*>(owner))->blendWord |= kNoBlendSlot;
    else if (owner != nullptr)
        static_cast<QeRnModelNode*>(const_cast<void*>(owner))->blendSlot = -1;
    releaseBlendSlot(slot);
}

// One slot serves an owner for all point-of-interest indexes: a node already fading for index 0
// keeps its slot when index 1 asks, and only takes a second record.
void QeRnModelPlugin::createFade(const QeRnBlendRequest& q)
{
    QeRnModelLevelData* mesh = q.isMesh != 0 ? static_cast<QeRnModelLevelData*>(const_cast<void*>(q.owner)) : nullptr;
    QeRnModelNode* node = q.isMesh == 0 ? static_cast<QeRnModelNode*>(const_cast<void*>(q.owner)) : nullptr;
    int32_t slot = mesh != nullptr ? int32_t(mesh->blendWord & kNoBlendSlot) : node->blendSlot;
    if (slot == int32_t(kNoBlendSlot) || slot < 0) {
        slot = blend.takeSlot();
        if (slot < 0)
            return; // no slot left: this crossing is not faded
        blend.setSlotOwner(uint32_t(slot), q.owner, mesh != nullptr);
        if (mesh != nullptr)
            mesh->blendWord = uint16_t((mesh->blendWord & 0x8000u) | uint32_t(slot));
        else
            node->blendSlot = int16_t(slot);
    }
    // A second request of the same frame and index (two views of one camera) finds the record.
    const int32_t index = blend.takeRecord(uint32_t(slot), q.poiIndex);
    // If the slot names other records, they go on undisturbed. A slot that names none must go back
    // here, because advanceFades frees a slot only when one of its records ends.
    if (index < 0) {
        bool empty = true;
        for (int16_t other : blend.getSlots()[slot].records)
            empty = empty && other < 0;
        if (empty) { // out of records: the slot taken for it goes back
            releaseBlendSlot(uint32_t(slot));
            if (mesh != nullptr)
                mesh->blendWord |= kNoBlendSlot;
            else
                node->blendSlot = -1;
        }
        return;
    }
    QeRnBlendRecord& record = blend.getRecords(q.poiIndex)[index];
    record.weight = q.value;
    // In a create request the target is the side being left and states[0] the side being entered,
    // so the record runs from target to states[0].
    record.modes[0] = q.target;
    record.modes[1] = q.states[0];
    record.target = q.states[0];
}

void QeRnModelPlugin::changeFade(const QeRnBlendRequest& q)
{
    if (q.record >= QE_RN_BLEND_RECORDS)
        return;
    // The record must still be its owner's: one that ended this step may already fade another.
    const int32_t slot = q.isMesh != 0 ? int32_t(static_cast<const QeRnModelLevelData*>(q.owner)->blendWord & kNoBlendSlot)
                                       : static_cast<const QeRnModelNode*>(q.owner)->blendSlot;
    // An owner without a slot gives 0x7FFF for a mesh or -1 for a node, and the range test stops
    // both before the slot table is indexed.
    if (slot < 0 || slot >= int32_t(QE_RN_BLEND_SLOTS) || blend.getSlots()[slot].records[q.poiIndex] != int16_t(q.record))
        return;
    QeRnBlendRecord& record = blend.getRecords(q.poiIndex)[q.record];
    if (record.live == 0 || record.target == q.target)
        return; // ended since, or already asked for
    // A fade from 0 to 1 at weight 1.25 that is asked back to 0 becomes 1 to 0 at 0.75: the weight
    // is mirrored around 1.0, and 1.25 remains to go instead of 0.75.
    if (q.target == record.modes[0]) {
        // Back to where it came from: the same fade runs the other way.
        record.modes[0] = record.modes[1];
        record.weight = 2.0f - record.weight;
    } else if (record.weight >= 1.0f) {
        // The to side is at full weight: it becomes the from side of a new fade that starts as
        // a create does, both sides at full weight; the old from side goes at once.
        record.modes[0] = record.modes[1];
        // A fade from 0 to 1 at weight 1.5 that is asked for 2 becomes 1 to 2 at 1.0.
        record.weight = 1.0f;
    }
    // Below weight 1 (a turned fade) the side fading in is replaced by the new one, at its weight.
    record.modes[1] = q.target;
    // A turned fade from 1 to 0 at weight 0.75 that is asked for 2 goes on as 1 to 2 at 0.75. The
    // target always repeats modes[1], which lets the test above drop a repeated request.
    record.target = q.target;
}

void QeRnModelPlugin::releaseBlendSlot(uint32_t slot) { blend.releaseSlot(slot); }

// Free nodes are chained through firstChild in array order, and their object is null. A node's
// firstChild therefore means a child only while its object is set. The new pool goes to the front
// of the pool list; if either allocation fails, the list stays as it was.
QeRnModelNodePool* QeRnModelPlugin::makePool(uint32_t capacity)
{
    QeRnModelNodePool* pool = static_cast<QeRnModelNodePool*>(allocator->allocate(sizeof(QeRnModelNodePool), 16));
    QeRnModelNode* nodes = pool != nullptr ? static_cast<QeRnModelNode*>(allocator->allocate(capacity * uint32_t(sizeof(QeRnModelNode)), 16)) : nullptr;
    if (nodes == nullptr) {
        if (pool != nullptr)
            allocator->deallocate(pool);
        return nullptr;
    }
    memset(static_cast<void*>(nodes), 0, capacity * sizeof(QeRnModelNode));
    for (uint32_t i = 0; i < capacity; ++i) {
        nodes[i].blendSlot = -1;
        nodes[i].firstChild = i + 1 < capacity ? &nodes[i + 1] : nullptr;
    }
    *pool = QeRnModelNodePool{nodes, &nodes[0], nullptr, capacity, pools};
    pools = pool;
    return pool;
}

// Does not take the pool off the plugin's list; the caller does that or, in the destructor, moves
// the list head on.
void QeRnModelPlugin::freePool(QeRnModelNodePool* pool)
{
    // Objects still holding nodes of the pool are left out of any tree; the nodes' fades end.
    for (uint32_t i = 0; i < pool->capacity; ++i) {
        QeRnModelNode& node = pool->nodes[i];
        if (QeRnModelObject* o = node.object) {
            o->node = nullptr;
            o->pool = nullptr;
        }
        if (node.object != nullptr && node.blendSlot >= 0)
            releaseBlendSlot(uint32_t(node.blendSlot));
        blend.cancelRequests(&node);
    }
    allocator->deallocate(pool->nodes);
    allocator->deallocate(pool);
}

// The caller must have unlinked the node and emptied its child list, because the clear wipes both
// links and firstChild then becomes the free-list link. The node is the next one handed out, so a
// blend slot or request left behind would act on its new holder.
void QeRnModelPlugin::returnNode(QeRnModelNodePool& pool, QeRnModelNode* node)
{
    // A node's fade ends with it, and what the jobs asked for it is dropped.
    if (node->blendSlot >= 0)
        releaseBlendSlot(uint32_t(node->blendSlot));
    blend.cancelRequests(node);
    memset(static_cast<void*>(node), 0, sizeof(*node));
    node->blendSlot = -1;
    node->firstChild = pool.freeHead;
    pool.freeHead = node;
}

// Remembers a pair until the parent gets a node. The array grows to 16, 32, 64 and so on; when
// that fails the old array stays valid and the new pair is not kept. The pointers are not owned,
// so destroyObject removes the pairs that name its object.
bool QeRnModelPlugin::addPending(QeRnModelObject* parent, QeRnModelObject* child)
{
    if (pendingCount == pendingCapacity) {
        const uint32_t grown = pendingCapacity == 0 ? 16 : pendingCapacity * 2;
        Pending* fresh = static_cast<Pending*>(allocator->allocate(grown * uint32_t(sizeof(Pending)), 16));
        if (fresh == nullptr)
            return false;
        if (pendingCount != 0)
            memcpy(fresh, pending, pendingCount * sizeof(Pending));
        if (pending != nullptr)
            allocator->deallocate(pending);
        pending = fresh;
        pendingCapacity = grown;
    }
    pending[pendingCount++] = Pending{parent, child};
    return true;
}

// Boxes the world spheres of the entries of all levels and takes the node's sphere from that box.
// Spheres at x 0 with radius 1 and at x 10 with radius 2 give a box from x -1 to 12. An object
// without a node has nowhere to store the result; attach calls this again once it has one.
void QeRnModelPlugin::bound(QeRnModelObject& o)
{
    if (o.node == nullptr)
        return;
    QeAabb box;
    // The box starts inverted, so the first slot found replaces both corners.
    box.min = QeVector4{1e38f, 1e38f, 1e38f, 1.0f};
    box.max = QeVector4{-1e38f, -1e38f, -1e38f, 1.0f};
    for (uint32_t i = 0; i < o.levelData->entryCount; ++i) {
        const QeRnDrawSlot* slot = o.levelData->entries[i];
        if (slot == nullptr)
            continue;
        const float* s = slot->sphere;
        box.min.x = s[0] - s[3] < box.min.x ? s[0] - s[3] : box.min.x;
        box.min.y = s[1] - s[3] < box.min.y ? s[1] - s[3] : box.min.y;
        box.min.z = s[2] - s[3] < box.min.z ? s[2] - s[3] : box.min.z;
        box.max.x = s[0] + s[3] > box.max.x ? s[0] + s[3] : box.max.x;
        box.max.y = s[1] + s[3] > box.max.y ? s[1] + s[3] : box.max.y;
        box.max.z = s[2] + s[3] > box.max.z ? s[2] + s[3] : box.max.z;
    }
    QeSphere sphere;
    sphere.fromAabb(box);
    o.node->sphere[0] = sphere.x;
    o.node->sphere[1] = sphere.y;
    o.node->sphere[2] = sphere.z;
    o.node->sphere[3] = sphere.radius;
}

// Builds the level data, then makes the object a root in a pool. A detached object stops after the
// level data and gets its node later from attach.
QeRnObject* QeRnModelPlugin::createObject(const void* payload)
{
    if (payload == nullptr || allocator == nullptr)
        return nullptr;
    QeRnModelCreate create;
    memcpy(&create, payload, sizeof(create));
    if (create.levelCount > 0xFFFF || (create.levelCount != 0 && create.levels == nullptr))
        return nullptr;
    uint32_t entries = 0;
    for (uint32_t i = 0; i < create.levelCount; ++i) {
        // Each count is tested as well as the sum: a count near the 32-bit limit could wrap the
        // sum back to a small value that passes on its own.
        entries += create.levels[i].entryCount;
        if (create.levels[i].entryCount > 0xFFFF || entries > 0xFFFF)
            return nullptr; // entry indexes are 16-bit
    }
    const uint32_t levelBytes = (create.levelCount * uint32_t(sizeof(QeRnModelLevelEntry)) + 15u) & ~15u;
    const uint32_t headerBytes = (uint32_t(sizeof(QeRnModelLevelData)) + 15u) & ~15u;
    // Header, level table and entry table share one block, with the first two rounded up to 16
    // bytes so the next part stays aligned. Freeing levelData therefore frees all three.
    const uint32_t total = headerBytes + levelBytes + entries * uint32_t(sizeof(QeRnDrawSlot*));
    QeRnModelObject* o = qeNewFromPool<QeRnModelObject>(allocator);
    uint8_t* data = o != nullptr ? static_cast<uint8_t*>(allocator->allocate(total, 16)) : nullptr;
    if (data == nullptr) {
        qeDeleteFromPool(allocator, o);
        return nullptr;
    }
    memset(data, 0, total);
    QeRnModelLevelData* level = reinterpret_cast<QeRnModelLevelData*>(data);
    level->levelCount = uint16_t(create.levelCount);
    level->blendWord = kNoBlendSlot;
    level->levels = reinterpret_cast<QeRnModelLevelEntry*>(data + headerBytes);
    level->entries = reinterpret_cast<QeRnDrawSlot**>(data + headerBytes + levelBytes);
    level->entryCount = entries;
    uint32_t first = 0;
    for (uint32_t i = 0; i < create.levelCount; ++i) {
        // The last index is inclusive: levels of 2 and 3 entries get 0 to 1 and 2 to 4. An empty
        // level gets a last index one below its first, or 0xFFFF when the first is 0, so loops
        // should take their end from qeRnModelLevelEnd.
        level->levels[i] = QeRnModelLevelEntry{create.levels[i].range, uint16_t(first),
                                               uint16_t(first + create.levels[i].entryCount - 1)};
        first += create.levels[i].entryCount;
    }
    o->plugin = this;
    o->levelData = level;
    if (create.detached != 0)
        return o;
    QeRnModelNodePool* pool = nullptr;
    // A capacity below 2 asks for no particular pool: the first one with a free node will do, and
    // a new pool of 170 nodes is made only when none has one.
    if (create.poolCapacity < 2)
        for (QeRnModelNodePool* p = pools; p != nullptr && pool == nullptr; p = p->next)
            if (p->freeHead != nullptr)
                pool = p;
    if (pool == nullptr) {
        pool = makePool(create.poolCapacity < 2 ? kDefaultPoolCapacity : create.poolCapacity);
        if (pool == nullptr) {
            allocator->deallocate(data);
            qeDeleteFromPool(allocator, o);
            return nullptr;
        }
        // The object a pool was made for owns it, even if others take nodes from it later.
        // Destroying that object frees the pool, and the objects still in it are then in no tree.
        o->ownsPool = 1;
    }
    // On a free node firstChild is the free-list link, so it has to be read before the clear.
    QeRnModelNode* node = pool->freeHead;
    pool->freeHead = node->firstChild;
    memset(static_cast<void*>(node), 0, sizeof(*node));
    node->nextSibling = pool->rootHead;
    pool->rootHead = node;
    node->farDistance = lastRange(level);
    node->blendSlot = -1;
    node->levelData = level;
    node->object = o;
    o->pool = pool;
    o->node = node;
    // The entries are all still null here; the sphere that matters comes with a bound command
    // after the entries are set.
    bound(*o);
    return o;
}

// The child's node comes from the parent's pool, so a tree stays within one pool and is handed to
// one job. If the parent is in no tree yet, the pair is only remembered and applied when the
// parent itself is attached.
void QeRnModelPlugin::attach(QeRnModelObject& parent, QeRnModelObject& child)
{
    if (parent.pool == nullptr || parent.node == nullptr) {
        addPending(&parent, &child);
        return;
    }
    if (child.node != nullptr || &parent == &child)
        return; // already in a tree: detach it first
    QeRnModelNodePool& pool = *parent.pool;
    QeRnModelNode* node = pool.freeHead;
    if (node == nullptr)
        return; // callers keep within the capacity
    pool.freeHead = node->firstChild;
    memset(static_cast<void*>(node), 0, sizeof(*node));
    QeRnModelNode& up = *parent.node;
    node->nextSibling = up.firstChild;
    up.firstChild = node;
    const float range = lastRange(child.levelData);
    // Keeps the smallest child range, with 0 meaning not set yet: children with ranges 50, 30 and
    // 80 leave it at 50, 30 and 30.
    up.nearDistance = up.nearDistance != 0.0f && up.nearDistance < range ? up.nearDistance : range;
    node->farDistance = up.farDistance;
    node->blendSlot = -1;
    node->levelData = child.levelData;
    node->object = &child;
    child.pool = &pool;
    child.node = node;
    bound(child);
    // The child's own remembered children follow it, and theirs follow them.
    for (uint32_t i = 0; i < pendingCount;) {
        if (pending[i].parent != &child) {
            ++i;
            continue;
        }
        // The pair leaves the list before the recursive call, which searches and shortens the same
        // list. For that reason the scan also starts again from 0 afterwards.
        QeRnModelObject* grandchild = pending[i].child;
        memmove(&pending[i], &pending[i + 1], (pendingCount - i - 1) * sizeof(Pending));
        --pendingCount;
        attach(child, *grandchild);
        i = 0;
    }
}

// Takes the subtree below the child apart from the bottom up and remembers its pairs, so attaching
// the child again rebuilds it. In a chain A, B, C, D, detaching B from A remembers C with D and
// then B with C; the pair of A and B is not kept.
void QeRnModelPlugin::detach(QeRnModelObject& parent, QeRnModelObject& child)
{
    if (parent.node == nullptr || child.node == nullptr)
        return;
    QeRnModelNode** link = &parent.node->firstChild;
    while (*link != nullptr && *link != child.node)
        link = &(*link)->nextSibling;
    if (*link == nullptr)
        return; // not this object's child
    while (QeRnModelNode* grand = child.node->firstChild) {
        QeRnModelObject* grandchild = grand->object;
        detach(child, *grandchild);
        addPending(&child, grandchild);
    }
    *link = child.node->nextSibling;
    // The node must already be out of its parent's list here, because this call wipes its
    // nextSibling.
    returnNode(*child.pool, child.node);
    child.node = nullptr;
    // A pool's owner keeps its pointer, which destroyObject needs to free the pool.
    if (child.ownsPool == 0)
        child.pool = nullptr;
}

// Unlike detach, this remembers no pairs: the objects below stay alive but are in no tree until
// attached again. Each child is unlinked before the recursion, because returnNode turns its
// firstChild into a free-list link and clears its nextSibling.
void QeRnModelPlugin::dropSubtree(QeRnModelNodePool& pool, QeRnModelNode* node)
{
    while (QeRnModelNode* child = node->firstChild) {
        node->firstChild = child->nextSibling;
        dropSubtree(pool, child);
    }
    if (QeRnModelObject* o = node->object) {
        o->node = nullptr;
        if (o->ownsPool == 0)
            o->pool = nullptr;
    }
    returnNode(pool, node);
}

void QeRnModelPlugin::destroyObject(QeRnObject* object)
{
    if (object == nullptr)
        return;
    QeRnModelObject* o = static_cast<QeRnModelObject*>(object);
    if (o->node != nullptr && o->pool != nullptr) {
        QeRnModelNodePool& pool = *o->pool;
        // Stays false when the node is not a root; then the child lists of all nodes in use are
        // searched. Free nodes are skipped there, since their firstChild leads along the free
        // list.
        bool unlinked = false;
        for (QeRnModelNode** link = &pool.rootHead; *link != nullptr; link = &(*link)->nextSibling)
            if (*link == o->node) {
                *link = o->node->nextSibling;
                unlinked = true;
                break;
            }
        // A node inside a tree leaves its parent's list too, so no parent keeps a freed object.
        for (uint32_t i = 0; i < pool.capacity && !unlinked; ++i)
            for (QeRnModelNode** link = &pool.nodes[i].firstChild; pool.nodes[i].object != nullptr && *link != nullptr;
                 link = &(*link)->nextSibling)
                if (*link == o->node) {
                    *link = o->node->nextSibling;
                    unlinked = true;
                    break;
                }
        o->node->object = nullptr;
        dropSubtree(pool, o->node);
    }
    if (o->ownsPool != 0 && o->pool != nullptr) {
        for (QeRnModelNodePool** link = &pools; *link != nullptr; link = &(*link)->next)
            if (*link == o->pool) {
                *link = o->pool->next;
                break;
            }
        freePool(o->pool);
    }
    // Remembered pairs naming the object go with it.
    uint32_t kept = 0;
    // The pairs that remain are moved down in their old order, without a new allocation.
    for (uint32_t i = 0; i < pendingCount; ++i)
        if (pending[i].child != o && pending[i].parent != o)
            pending[kept++] = pending[i];
    pendingCount = kept;
    // A mesh fade belongs to the level data, not to the node, so dropping the node did not end it.
    // Slot and requests have to go before the block is freed, or a later applyFades would write
    // through an owner that no longer exists.
    if (o->levelData != nullptr && (o->levelData->blendWord & kNoBlendSlot) != kNoBlendSlot)
        releaseBlendSlot(o->levelData->blendWord & kNoBlendSlot);
    blend.cancelRequests(o->levelData);
    allocator->deallocate(o->levelData);
    qeDeleteFromPool(allocator, o);
}

} // namespace qevo
