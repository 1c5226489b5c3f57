/*
 * Walks model trees for one view and appends a visible item, with its own command range, for each
 * mesh to be drawn in each scene. Control runs from node to LOD mesh to level to draw record, and
 * a weight passed down that path carries any cross-fade. Each node and LOD mesh is judged for both
 * the current and the previous eye; a difference between the two is what starts a fade. Fade
 * records are only read here, and changes to them go out as requests, so a walk draws from the
 * records as it finds them.
 */
#include "renderer/scene/plugins/QeRnHierarchicalVis.h"

#include "renderer/scene/frame/QeFrameBuffer.h"
#include "renderer/scene/frame/QeRnVisibleList.h"
#include "renderer/scene/plugins/QeRnDrawRecord.h"
#include "renderer/scene/plugins/QeRnMeshGroupPlugin.h"
#include "renderer/scene/plugins/QeRnModelBlendState.h"
#include "renderer/scene/plugins/QeRnModelPlugin.h"
#include "renderer/scene/plugins/QeRnSkeletonPlugin.h"
#include "tasks/jobs/QeJob.h"

#include <cmath>
#include <cstring>

namespace qevo {

namespace {

// A blend word holds the slot in its low 15 bits, with this value for no slot; bit 15 is tested
// apart as leave to start a fade.
const uint16_t kNoSlot = 0x7FFF;

// The sphere is centre x, y, z and radius. It is rejected only when wholly beyond one plane: at
// radius 4 a plane value of 5 rejects it and 4 keeps it. A sphere near a frustum corner can pass
// although nothing of it is visible.
inline bool outside(const QeVector4* planes, const float* sphere)
{
    for (uint32_t i = 0; i < 6; ++i) {
        const QeVector4& p = planes[i];
        if (p.x * sphere[0] + p.y * sphere[1] + p.z * sphere[2] + p.w > sphere[3])
            return true;
    }
    return false;
}

inline float distance(const QeVector4& eye, const float* p)
{
    const float dx = p[0] - eye.x, dy = p[1] - eye.y, dz = p[2] - eye.z;
    return sqrtf(dx * dx + dy * dy + dz * dz);
}

inline float clamp01(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

// Node states, as the fade records name them.
enum NodeState : uint8_t {
    // These values are compared with the modes and target of blend records and sent in requests,
    // so they must keep matching what the records store.
    kOwnMesh = 0,
    kChildren = 1,
    kNothing = 2,
};

inline uint8_t stateAt(const QeRnModelNode& node, float x)
{
    // Both limits are inclusive on the near side: with near 10 and far 50, distance 10 gives the
    // children, 50 the own mesh and 50.1 nothing.
    if (x > node.farDistance)
        return kNothing;
    return x <= node.nearDistance ? kChildren : kOwnMesh;
}

// The record of a slot for the view's point-of-interest index; -1 none.
int32_t recordOf(const QeRnHierarchicalRequest& r, uint32_t slot)
{
    // Both the slot number and the record index found in it are range-checked, so callers may
    // index the records with any result that is not negative.
    if (r.slots == nullptr || slot >= QE_RN_BLEND_SLOTS)
        return -1;
    const int16_t index = r.slots[slot].records[r.view.poiIndex];
    return index >= 0 && uint32_t(index) < QE_RN_BLEND_RECORDS ? index : -1;
}

void request(const QeRnHierarchicalRequest& r, uint8_t kind, uint8_t target, uint8_t state, bool mesh, int32_t record,
             const void* owner)
{
    QeRnBlendRequest q = {};
    q.kind = kind;
    q.target = target;
    // For a create, target is the side being left and state the side being entered; for a change,
    // target is the new goal and is repeated in value.
    q.states[0] = state;
    q.isMesh = mesh ? 1 : 0;
    q.poiIndex = uint8_t(r.view.poiIndex);
    // A create has no record yet and sends 0, so this field means something only for a change.
    q.record = uint16_t(record < 0 ? 0 : record);
    q.value = kind == QE_RN_BLEND_CREATE ? 1.0f : float(target);
    q.owner = owner;
    r.blend->appendRequest(q); // a full list drops it: asked again next frame
}

// Draws each child's LOD mesh directly instead of visiting the child, so its near and far
// distances, its own node fade and its children play no part while the parent fades.
void drawChildren(QeRnHierarchicalWalk& w, const QeRnModelNode& node, float weight)
{
    const QeRnHierarchicalRequest& r = w.request;
    for (const QeRnModelNode* child = node.firstChild; child != nullptr; child = child->nextSibling)
        if (!outside(r.planes, child->sphere))
            qeRnDrawLodMesh(w, child->levelData, weight, distance(r.view.eye, child->sphere),
                            distance(r.previousEye, child->sphere));
}

void drawFadingNode(QeRnHierarchicalWalk& w, const QeRnModelNode& node, const QeRnBlendRecord& b, float l, float o)
{
    // The two weights overlap instead of summing to 1: record weight 0.5 gives 1 and 0.5, weight 1
    // gives both in full, weight 1.5 gives 0.5 and 1.
    const float e = clamp01(2.0f - b.weight), in = clamp01(b.weight);
    // The own mesh takes the weight of whichever side of the fade names it, and 0 when neither
    // does, as in a fade between children and nothing.
    const float own = b.modes[0] == kOwnMesh ? e : (b.modes[1] != kOwnMesh ? 0.0f : in);
    const float children = b.modes[0] == kChildren ? e : (b.modes[1] == kChildren ? in : 0.0f);
    qeRnDrawLodMesh(w, node.levelData, own, l, o);
    if (children > 0.0f)
        drawChildren(w, node, children);
}

bool writeCall(QeRnCommandBuilder& builder, uint16_t code, const void* address, uint32_t size)
{
    uint8_t payload[sizeof(void*) + 4];
    memcpy(payload, &address, sizeof(void*));
    memcpy(payload + sizeof(void*), &size, 4);
    return builder.write(code, payload, sizeof(payload));
}

} // namespace

void qeRnDrawLodLevel(QeRnHierarchicalWalk& w, const QeRnModelLevelData& mesh, uint32_t level, float weight)
{
    // Fade records supply level numbers too, so a level the mesh does not have is dropped here
    // before it is used as an index.
    if (weight <= 0.0f || level >= mesh.levelCount)
        return;
    const QeRnModelLevelEntry& range = mesh.levels[level];
    const QeRnHierarchicalRequest& r = w.request;
    const uint32_t end = qeRnModelLevelEnd(range, mesh.entryCount);
    for (uint32_t e = range.first; e < end; ++e) {
        const QeRnDrawSlot* slot = mesh.entries[e];
        if (slot == nullptr || slot->records == nullptr || outside(r.planes, slot->sphere))
            continue;
        const float d = distance(r.view.eye, slot->sphere);
        for (uint32_t m = 0; m < slot->meshCount; ++m) {
            const QeRnDrawRecord& record = slot->records[m];
            // Spares the scene loop for a mesh with no pass in the view; each scene is still
            // tested on its own passes below.
            if ((record.binding.passMask & r.view.passBits) == 0)
                continue;
            for (uint32_t s = 0; s < w.data.sceneCount; ++s) {
                const QeRnSceneVisDesc& desc = w.data.descs[s];
                if (w.data.lists[s] == nullptr || (record.binding.passMask & desc.passBits) == 0)
                    continue;
                QeRnSortKeyDesc key;
                key.kind = desc.sortKind;
                // Set only when the material's blended bit and the scene's pass bit 0 are both on:
                // sort word 0x40000007 gives 1 with pass bits 1 and 0 with pass bits 2.
                key.reverse = uint8_t((record.sortWord >> 30) & desc.passBits & 1u);
                // Taken from the entry's sphere, so all meshes of an entry share one depth;
                // squaring keeps the order of the distances.
                key.depth = d * d;
                key.group = uint16_t(record.sortWord & 0xFFFFu);
                key.layer = slot->slotByte;
                key.subKey = 0;
                QeRnVisibleItem item;
                qeMakeRenderSortKey(&item.key, key);
                // Rebuilt for every scene because the bindings written depend on that scene's pass
                // bits and draw-call buffer.
                qeRnWriteHierarchicalItem(&item, record, desc, weight, r.defaultStageId, r.blendStageId, w.builder);
                w.data.lists[s]->append(item); // a full list drops it
            }
        }
    }
}

void qeRnDrawLodMesh(QeRnHierarchicalWalk& w, const QeRnModelLevelData* mesh, float a, float l, float o)
{
    if (a <= 0.0f || mesh == nullptr || mesh->levelCount == 0)
        return;
    const QeRnHierarchicalRequest& r = w.request;
    // Starts at the last level, which therefore also serves distances beyond every range. The loop
    // runs down and the lowest fitting index wins: with ranges 10, 30, 80, distance 20 gives level
    // 1 and distance 100 gives level 2.
    uint32_t m = mesh->levelCount - 1, previous = mesh->levelCount - 1;
    for (uint32_t i = mesh->levelCount; i-- > 0;) {
        if (mesh->levels[i].range >= l)
            m = i;
        if (mesh->levels[i].range >= o)
            previous = i;
    }
    const uint32_t slot = mesh->blendWord & kNoSlot;
    const int32_t record = slot != kNoSlot ? recordOf(r, slot) : -1;
    if (record >= 0) {
        const QeRnBlendRecord& b = r.records[record];
        // The eye has moved on to another level during the fade. Only the request goes out; this
        // frame still draws the two levels the record names.
        if (b.target != m)
            request(r, QE_RN_BLEND_CHANGE, uint8_t(m), 0, true, record, mesh);
        // The incoming weight multiplies the mesh's own fade: 0.5 with a record weight of 1.5
        // draws the from level at 0.25 and the to level at 0.5.
        qeRnDrawLodLevel(w, *mesh, b.modes[0], a * clamp01(2.0f - b.weight));
        qeRnDrawLodLevel(w, *mesh, b.modes[1], a * clamp01(b.weight));
        return;
    }
    if (m != previous && (mesh->blendWord & 0x8000u) != 0 && r.slots != nullptr) {
        // No record exists yet, so the old level is drawn at the incoming weight and the new one
        // does not pop in ahead of its fade.
        request(r, QE_RN_BLEND_CREATE, uint8_t(previous), uint8_t(m), true, -1, mesh);
        qeRnDrawLodLevel(w, *mesh, previous, a);
        return;
    }
    qeRnDrawLodLevel(w, *mesh, m, a);
}

void qeRnVisitNode(QeRnHierarchicalWalk& w, const QeRnModelNode& node)
{
    const QeRnHierarchicalRequest& r = w.request;
    // Rejecting a node drops its whole subtree, so its sphere has to enclose everything below it.
    if (outside(r.planes, node.sphere))
        return;
    const float l = distance(r.view.eye, node.sphere), o = distance(r.previousEye, node.sphere);
    const uint8_t s = stateAt(node, l), before = stateAt(node, o);
    const int32_t record = node.blendSlot >= 0 ? recordOf(r, uint32_t(node.blendSlot)) : -1;
    if (record >= 0) {
        const QeRnBlendRecord& b = r.records[record];
        if (b.target != s)
            request(r, QE_RN_BLEND_CHANGE, s, 0, false, record, &node);
        drawFadingNode(w, node, b, l, o);
        return;
    }
    const bool crossed = (l > node.farDistance) != (o > node.farDistance) || (l <= node.nearDistance) != (o <= node.nearDistance);
    // A node has no fade flag of its own and borrows that of its LOD mesh; without level data it
    // never starts a fade.
    const bool mayFade = node.levelData != nullptr && (node.levelData->blendWord & 0x8000u) != 0 && r.slots != nullptr;
    if (crossed && mayFade) {
        request(r, QE_RN_BLEND_CREATE, before, s, false, -1, &node);
        if (before == kOwnMesh)
            qeRnDrawLodMesh(w, node.levelData, 1.0f, l, o);
        else if (before == kChildren)
            drawChildren(w, node, 1.0f);
        return;
    }
    // Only this branch descends the tree, giving each child its own culling, state and fade.
    if (before == kOwnMesh)
        qeRnDrawLodMesh(w, node.levelData, 1.0f, l, o);
    else if (before == kChildren)
        for (const QeRnModelNode* child = node.firstChild; child != nullptr; child = child->nextSibling)
            qeRnVisitNode(w, *child);
}

void qeRnWriteHierarchicalItem(QeRnVisibleItem* item, const QeRnDrawRecord& record, const QeRnSceneVisDesc& desc,
                               float weight, uint32_t defaultStageId, uint32_t blendStageId,
                               QeRnCommandBuilder& builder)
{
    // A weighted draw takes the blend stage even without a register to hold the weight.
    const uint32_t stageId = weight == 1.0f ? defaultStageId : blendStageId;
    // One builder serves the whole walk, so what the previous item left must go before the commit
    // at the end copies this item's commands.
    builder.clear();
    writeCall(builder, QE_RN_CMD_OBJECT_COPY, record.instanceBlock, record.instanceBytes);
    if (record.lodBlendRegister >= 0) {
        // The head gives the byte count of the data that follows, four floats or 16 bytes, and
        // then the register it goes to.
        const uint32_t head[2] = {16, uint32_t(record.lodBlendRegister)};
        const float lanes[4] = {weight, weight, weight, weight};
        builder.write(QE_RN_CMD_OBJECT_INLINE, head, sizeof(head), lanes, sizeof(lanes));
    }
    const QeRnSkinPalette* palette = record.skinPalette;
    if (record.skinStyle == QE_RN_SKINNING_CONSTANTS && palette != nullptr && palette->matrices != nullptr) {
        uint8_t payload[sizeof(void*) + 4];
        const uint32_t bytes = palette->boneCount * 48;
        memcpy(payload, &palette->block, sizeof(void*));
        memcpy(payload + sizeof(void*), &bytes, 4);
        builder.write(QE_RN_CMD_VS_BLOCK_DATA, payload, sizeof(payload), palette->matrices, bytes);
    }
    const uint32_t triangles = 4;
    builder.write(QE_RN_CMD_PRIMITIVE_TYPE, &triangles, 4);
    qeRnEmitBindings(builder, record.binding, record.ownBlock, record.ownLength, desc.passBits, stageId);
    builder.write(QE_RN_CMD_END_ALT, nullptr, 0);
    // Jobs only append; the descriptor is shared by the jobs of the view.
    builder.commit(const_cast<QeFrameBuffer&>(desc.drawCalls), &item->commandOffset, &item->commandBytes);
}

void qeRnHierarchicalVisRun(const QeRnHierarchicalJobData& data)
{
    // The builder lives in this walk, so jobs running side by side never write into each other's
    // commands.
    QeRnHierarchicalWalk w{data, *data.request, {}};
    for (const QeRnModelNode* root = data.roots; root != nullptr; root = root->nextSibling)
        qeRnVisitNode(w, *root);
}

void qeRnHierarchicalVisJob(const QeJob* job, void* workspace)
{
    (void)workspace;
    // userData carries a plain address, so the job data and the request it points to must stay
    // alive until the job has run.
    qeRnHierarchicalVisRun(*reinterpret_cast<const QeRnHierarchicalJobData*>(static_cast<uintptr_t>(job->userData)));
}

} // namespace qevo
