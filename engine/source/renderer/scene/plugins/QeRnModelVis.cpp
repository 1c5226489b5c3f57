/*
 * Turns a range of model records into draw items for the scenes of one view. For each record the
 * run first picks one level of detail or drops the model, then tests the level's meshes, and for a
 * surviving mesh writes an item per material and scene that accept it. The request, descriptors
 * and records are read as constants, while the output goes to the scenes' lists and draw-call
 * buffers, which jobs share. The request's planes must be filled before a share runs, because the
 * frustum tests read those and not the view's own frustum.
 */
#include "renderer/scene/plugins/QeRnModelVis.h"

#include "renderer/scene/frame/QeFrameBuffer.h"
#include "renderer/scene/frame/QeRnVisibleList.h"
#include "tasks/jobs/QeJob.h"

#include <cmath>
#include <cstring>

namespace qevo {

// Call after the view's frustum is set and again whenever it changes, since the planes are a
// derived copy.
void qeRnModelVisSetPlanes(QeRnModelVisRequest* request) { qeRnFrustumPlanesOut(request->view.frustum, request->planes); }

void qeRnFrustumPlanesOut(const QeFrustum& f, QeVector4* planes)
{
    // The corners' middle is inside whichever way the planes were built.
    float c[3] = {0, 0, 0};
    for (const QeVector4& corner : f.corners) {
        c[0] += corner.x * 0.125f;
        c[1] += corner.y * 0.125f;
        c[2] += corner.z * 0.125f;
    }
    for (uint32_t i = 0; i < 6; ++i) {
        const QeVector4& p = f.planes[i];
        const float inside = p.x * c[0] + p.y * c[1] + p.z * c[2] + p.w;
        // All four components take the sign, so the surface stays put and the sides swap. Plane
        // (-1, 0, 0, 10) with the middle at the origin gives 10, so it becomes (1, 0, 0, -10) and
        // the middle now gives -10.
        const float s = inside > 0.0f ? -1.0f : 1.0f;
        planes[i] = QeVector4{p.x * s, p.y * s, p.z * s, p.w * s};
    }
}

static inline bool outsideFrustum(const QeVector4* planes, const float* sphere)
{
    for (uint32_t i = 0; i < 6; ++i) {
        const QeVector4& p = planes[i];
        // With unit normals the left side is the distance of the centre beyond the plane, so a
        // sphere is rejected once it lies wholly outside one plane. Touching counts as inside, and
        // a sphere near a corner can pass although it misses the frustum.
        if (p.x * sphere[0] + p.y * sphere[1] + p.z * sphere[2] + p.w > sphere[3])
            return true;
    }
    return false;
}

static inline bool masksMeet(const uint32_t* a, const uint32_t* b)
{
    return ((a[0] & b[0]) | (a[1] & b[1]) | (a[2] & b[2]) | (a[3] & b[3])) != 0;
}

// A set bit draws; with invert a clear one does. Bits past the set count as clear.
static inline bool pvsHides(const QeRnVisibilityRequest& view, uint32_t bit)
{
    // Bit 10 is bit 2 of byte 1. The size check comes first so that a bit past the set never reads
    // beyond the array.
    const uint32_t set = (bit >> 3) < view.pvsBytes ? (view.pvsBits[bit >> 3] >> (bit & 7)) & 1u : 0u;
    // Relies on pvsInvert being 0 or 1. Bits past the set therefore hide without invert and draw
    // with it.
    return set == view.pvsInvert;
}

static inline float squaredDistance(const QeVector4& eye, const float* p)
{
    const float dx = p[0] - eye.x, dy = p[1] - eye.y, dz = p[2] - eye.z;
    return dx * dx + dy * dy + dz * dz;
}

static bool writeCall(QeRnCommandBuilder& builder, uint16_t code, const void* address, uint32_t size)
{
    // The payload holds the address itself, not the bytes behind it, so that memory must stay
    // valid until the commands are read. The size follows directly, without padding.
    uint8_t payload[sizeof(void*) + 4];
    memcpy(payload, &address, sizeof(void*));
    memcpy(payload + sizeof(void*), &size, 4);
    return builder.write(code, payload, sizeof(payload));
}

void qeRnWriteModelItem(QeRnVisibleItem* item, const QeRnModelMaterial& material, const QeRnModelVisRequest& request,
                        const QeRnSceneVisDesc& desc, const uint8_t* constants, uint32_t constantBytes,
                        const QeRnModelSkinEntry* skinEntries, const uint32_t* stagePair, uint32_t shaderLevel,
                        QeRnCommandBuilder& builder)
{
    // The caller reuses one builder for its whole share, so leftovers of the previous item have to
    // go first.
    builder.clear();
    const bool mainScene = (desc.typeMask & request.mainSceneBit) != 0;
    writeCall(builder, QE_RN_CMD_OBJECT_COPY, constants, constantBytes);
    // The index check keeps the lookup inside the mesh's four entries, one per main view.
    if (skinEntries != nullptr && material.skinned != 0 && mainScene && desc.mainViewIndex >= 0 &&
        desc.mainViewIndex < 4) {
        const QeRnModelSkinEntry& skin = skinEntries[desc.mainViewIndex];
        writeCall(builder, QE_RN_CMD_CALL, skin.address, skin.size);
    }
    // Drawn at full weight: the blend stage never applies here.
    uint32_t stage = (material.stageMask & stagePair[0]) != 0 ? stagePair[0] : request.defaultStageBit;
    // A shader level replaces the default stage alone, so a model drawn in a stage of its own
    // keeps it. Level 1 reads index 0, and a material without passes for that stage stays on the
    // default one.
    if (shaderLevel >= 1 && shaderLevel <= 3 && mainScene && stage == request.defaultStageBit) {
        const uint32_t lodStage = request.lodStageBits[shaderLevel - 1];
        if ((material.stageMask & lodStage) != 0)
            stage = lodStage;
    }
    const uint32_t triangles = 4;
    builder.write(QE_RN_CMD_PRIMITIVE_TYPE, &triangles, 4);
    for (uint32_t i = 0; i < material.passCount; ++i) {
        const QeRnModelPassEntry& pass = material.passes[i];
        if ((pass.passBits & desc.passBits) == 0 || pass.stageBit != stage)
            continue;
        // The state block goes before the draw call it applies to, and this pair repeats for each
        // matching pass.
        writeCall(builder, QE_RN_CMD_STATE_BLOCK_A, pass.stateBlock, pass.stateBytes);
        writeCall(builder, QE_RN_CMD_CALL, material.drawBuffer, material.drawBytes);
    }
    builder.write(QE_RN_CMD_END_ALT, nullptr, 0);
    // Jobs only append; the descriptor is shared by the jobs of the view.
    builder.commit(const_cast<QeFrameBuffer&>(desc.drawCalls), &item->commandOffset, &item->commandBytes);
}

// Needs at least one level, as the forced case would wrap below zero; visibleLevel checks this
// beforehand. Ranges 10, 30 and 90 at distance 20 compare 100, then 900, with 400 and give level
// 1; a level limit of 1 would give level 0 instead.
static uint32_t pickLevel(const QeRnModelRecord& m, const QeRnModelVisRequest& r, uint32_t levelLimit, float dist2)
{
    if ((r.flags & QE_RN_VIS_FORCE_LAST_LOD) != 0)
        return m.levelCount - 1;
    uint32_t limit = m.levelCount;
    if (levelLimit < limit)
        limit = levelLimit;
    // The window's last level is inclusive, hence the plus one to compare it with the exclusive
    // limit.
    const uint32_t windowEnd = uint32_t(m.levelWindow[1]) + 1;
    if (windowEnd < limit)
        limit = windowEnd;
    if (limit == 0)
        return 0;
    for (uint32_t level = m.levelWindow[0]; level < limit; ++level)
        if (m.levels[level].range * m.levels[level].range >= dist2)
            return level;
    // No level in the window reaches the eye, or the limit lies at or below the window's start:
    // the last level under the limit is taken.
    return limit - 1;
}

static uint32_t shaderLevelAt(const QeRnModelVisRequest& r, float distance, float radius)
{
    if ((r.shaderLodPassBit & r.view.passBits) == 0)
        return 0;
    // Measured from the sphere's near side and negative with the eye inside it. Distance 90 and
    // radius 5 give 85, which is level 2.
    const float x = distance - radius;
    uint32_t level = 0;
    // With three or more local players even the nearest meshes start at level 1.
    if (r.localPlayerCount > 2 || x > 7.0f)
        level = 1;
    if (x > 80.0f)
        level = 2;
    if (x > 400.0f)
        level = 3;
    return level;
}

// The level to draw of a model, or null when the model is culled: its LOD group, masks, scene
// types, PVS bits, frustum, last range and contribution. *dist2 and *dist are its sphere's
// distance from the eye, squared and plain.
static const QeRnModelLevel* visibleLevel(const QeRnModelVisJobData& data, const QeRnModelRecord& m, bool hasCell,
                                          float* dist2, float* dist)
{
    const QeRnModelVisRequest& r = *data.request;
    const QeRnVisibilityRequest& view = r.view;
    uint32_t levelLimit = 0xFFFFFFFFu;
    if (data.groupRow != nullptr) {
        // Both values are checked for -1 before the slot is used as an index. The model stays when
        // the row holds its own level for that slot.
        if (m.groupSlot >= 0 && m.groupLevel >= 0 && data.groupRow[m.groupSlot] != m.groupLevel)
            return nullptr;
        levelLimit = m.levelLimit;
    }
    if (!masksMeet(m.sceneIdMask, view.sceneIdMask) || (m.passBits & view.passBits) == 0)
        return nullptr;
    bool sceneMatch = false;
    for (uint32_t s = 0; s < data.sceneCount && !sceneMatch; ++s)
        sceneMatch = (m.sceneTypeWords[0] & data.descs[s].typeMask) != 0;
    if (!sceneMatch)
        return nullptr;
    if (hasCell) {
        // A single bit stands for the whole model and is settled here; with more bits
        // qeRnModelVisRun tests one per mesh.
        if (m.pvsBitCount == 1 && pvsHides(view, m.pvsFirstBit))
            return nullptr;
        if (view.pvsBlank != 0)
            return nullptr;
    }
    // The zero check also protects the last-level lookup below, where levelCount - 1 would wrap.
    if (m.levelCount == 0 || outsideFrustum(r.planes, m.spheres))
        return nullptr;
    *dist2 = squaredDistance(view.eye, m.spheres);
    const float lastRange = m.levels[m.levelCount - 1].range;
    if (*dist2 > lastRange * lastRange)
        return nullptr;
    *dist = sqrtf(*dist2);
    // Radius 2 at distance 250 contributes 0.008, so a threshold of 0.01 drops it. At distance 0
    // the quotient is infinite and the model stays.
    if (r.contributionThreshold > m.spheres[3] / *dist)
        return nullptr;
    const QeRnModelLevel& level = m.levels[pickLevel(m, r, levelLimit, *dist2)];
    // A level with too many meshes drops the model for this view; no other level is tried.
    if (level.meshCount == 0 || ((r.flags & QE_RN_VIS_TRACK_LIMITED) != 0 && level.meshCount >= 50))
        return nullptr;
    return &level;
}

// One item per material of mesh j and scene of the view that takes it: scene ids and types, and
// a pass of the material in the scene's passes.
static void addMeshItems(const QeRnModelVisJobData& data, const QeRnModelRecord& m, const QeRnModelMesh& mesh, uint32_t j,
                         float d2, uint32_t shaderLevel, QeRnCommandBuilder& builder)
{
    const QeRnModelVisRequest& r = *data.request;
    // The word 0x40003 means sphere 3 and constants starting at byte 64.
    const uint8_t* constants = m.constants + ((mesh.sphereWord >> 12) & 0xFFFFu);
    const uint32_t constantBytes = mesh.skinWord & 0xFFFu;
    const QeRnModelSkinEntry* skin = m.skinTable != nullptr ? m.skinTable + 4 * j : nullptr;
    for (uint32_t k = 0; k < mesh.materialCount; ++k) {
        const QeRnModelMaterial& material = mesh.materials[k];
        for (uint32_t s = 0; s < data.sceneCount; ++s) {
            const QeRnSceneVisDesc& desc = data.descs[s];
            // The model passed these masks for the view as a whole, but a single scene may still
            // refuse it, so they are tested again per scene.
            if (!masksMeet(m.sceneIdMask, desc.sceneIdMask) || (m.sceneTypeWords[1 + j] & desc.typeMask) == 0 ||
                data.lists[s] == nullptr)
                continue;
            bool passMatch = false;
            for (uint32_t p = 0; p < material.passCount && !passMatch; ++p)
                passMatch = (material.passes[p].passBits & desc.passBits) != 0;
            if (!passMatch)
                continue;
            QeRnSortKeyDesc keyDesc;
            keyDesc.kind = desc.sortKind;
            keyDesc.reverse = (material.reverseBits & desc.passBits) != 0;
            // The squared distance orders items just as the plain one would and saves a root.
            keyDesc.depth = d2;
            keyDesc.group = material.group;
            keyDesc.layer = m.layer;
            keyDesc.subKey = material.subKey;
            QeRnVisibleItem item;
            qeMakeRenderSortKey(&item.key, keyDesc);
            qeRnWriteModelItem(&item, material, r, desc, constants, constantBytes, skin, m.stagePair, shaderLevel,
                               builder);
            data.lists[s]->append(item); // a full list drops it
        }
    }
}

void qeRnModelVisRun(const QeRnModelVisJobData& data)
{
    const QeRnModelVisRequest& r = *data.request;
    const QeRnVisibilityRequest& view = r.view;
    // Without a found cell or its bits, every PVS test is skipped, including the blank one.
    const bool hasCell = view.pvsCellFound != 0 && view.pvsBits != nullptr;
    QeRnCommandBuilder builder;
    for (uint32_t i = 0; i < data.modelCount; ++i) {
        const QeRnModelRecord& m = data.models[i];
        float dist2 = 0.0f, dist = 0.0f;
        const QeRnModelLevel* level = visibleLevel(data, m, hasCell, &dist2, &dist);
        if (level == nullptr)
            continue;
        for (uint32_t j = 0; j < level->meshCount; ++j) {
            const QeRnModelMesh& mesh = level->meshes[j];
            if (hasCell && m.pvsBitCount > 1 && pvsHides(view, m.pvsFirstBit + j))
                continue;
            if ((r.flags & QE_RN_VIS_SKIP_SKINNED) != 0 && (mesh.skinWord & QE_RN_MESH_UNSKINNED) == 0)
                continue;
            const float* sphere = m.spheres + 4 * (mesh.sphereWord & 0xFFFu);
            // A mesh whose sphere is the model's own has passed the frustum test above and is at
            // the model's distance; most models are one mesh, so this skips the repeat.
            const bool ownSphere = memcmp(sphere, m.spheres, 4 * sizeof(float)) == 0;
            if (!ownSphere && outsideFrustum(r.planes, sphere))
                continue;
            const float d2 = ownSphere ? dist2 : squaredDistance(view.eye, sphere);
            // The radius is added so that a mesh counts by its nearest point: draw distance 100
            // and radius 5 keep a centre at 103, since 10609 is below 11025.
            const float reach = r.drawDistance + sphere[3];
            if (d2 > reach * reach)
                continue;
            const uint32_t shaderLevel = shaderLevelAt(r, ownSphere ? dist : sqrtf(d2), sphere[3]);
            addMeshItems(data, m, mesh, j, d2, shaderLevel, builder);
        }
    }
}

void qeRnModelVisJob(const QeJob* job, void* workspace)
{
    (void)workspace;
    // The job carries just an address, so the share and what it points to must outlive the job.
    qeRnModelVisRun(*reinterpret_cast<const QeRnModelVisJobData*>(static_cast<uintptr_t>(job->userData)));
}

} // namespace qevo
