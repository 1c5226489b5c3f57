/*
 * Loads a model asset into a node skeleton, a skin skeleton and a grid of mesh groups by node and
 * LOD. qeRnLoadModel checks the asset's tables and indices, finds the groups by id, and runs
 * buildSkeletons and then buildLods, which flattens the grid into cells in LOD order, each with
 * its own stretch of one constant block. registerOf gives a register within a group's stretch,
 * findParameterSlot one within the whole block. The model holds one reference per filled grid
 * entry, dropped in releaseGpuObjects.
 */
#include "renderer/scene/models/QeRnModel.h"

#include "base/core/QeTrace.h"
#include "base/core/maths/QeTransform.h"
#include "base/core/memory/QeAllocPool.h"
#include "renderer/scene/materials/QeRnMaterial.h"
#include "renderer/scene/materials/QeRnMaterialType.h"
#include "renderer/scene/models/QeRnMeshGroup.h"
#include "renderer/scene/resources/QeRnAssetBytes.h"
#include "renderer/scene/resources/QeRnResourceFactories.h"

#include <cinttypes>
#include <cstring>
#include <new>

namespace qevo {

const QeObjectTypeInfo QeRnModelResource::typeInfo("RnModelRes", "QeRnModelResource", &QeRnResource::typeInfo);

namespace {

// Counts of nodes, skin bones and LODs at bytes 4, 8 and 12, then seven table offsets from byte
// 16: 16 + 7 * 4 = 44.
const uint32_t kHeaderBytes = 44;
const uint32_t kMaxNodes = 1024; // node indices take 10 bits in the cell words
const uint32_t kMaxLods = 255;

QEerrno refuse(uint64_t id, const char* why)
{
    qeTrace("Model 0x%016" PRIx64 " refused: %s\n", id, why);
    return qeSetErrno(QE_EFTYPE);
}

QeMatrix4 readMatrix(const QeRnAssetBytes& b, uint64_t at)
{
    QeMatrix4 m;
    // Fills all 16 floats through one pointer, so QeMatrix4 must keep its rows one after another
    // without gaps.
    float* f = &m.row[0].x;
    for (uint32_t k = 0; k < 16; ++k)
        f[k] = b.real(at + 4 * k);
    return m;
}

int32_t registerOf(const QeRnMeshGroupResource& group, const char* name)
{
    const int32_t index = group.findParameter(name);
    return index >= 0 ? int32_t(group.getParameterRegister(uint32_t(index))) : -1;
}

// Node skeleton from the names, parents and bind matrices; the skin skeleton from the skin
// bones' nodes and their own skin matrices.
QEerrno buildSkeletons(QeRnModelResource& model, const QeRnAssetBytes& b, uint32_t skinBones, const uint64_t* at)
{
    const uint32_t n = model.nodeCount;
    if (model.nodeSkeleton.setBoneCount(n) != QE_OK)
        return QE_ENOMEM;
    for (uint32_t i = 0; i < n; ++i) {
        // Points into nodeNames instead of copying, so that table has to last as long as the
        // skeletons' names are read.
        model.nodeSkeleton.names[i] = model.nodeNames + 32 * i;
        model.nodeSkeleton.parents[i] = int16_t(int32_t(b.word(at[1] + 4ull * i)));
        qeMatrixDecompose(readMatrix(b, at[2] + 64ull * i), &model.nodeSkeleton.bindTransforms[i]);
        qeMatrixIdentity(&model.nodeSkeleton.matrices[i]);
    }
    if (skinBones != 0 && model.skinSkeleton.setBoneCount(skinBones) != QE_OK)
        return QE_ENOMEM;
    for (uint32_t s = 0; s < skinBones; ++s) {
        const uint32_t node = b.word(at[3] + 4ull * s);
        model.skinSkeleton.names[s] = model.nodeNames + 32 * node;
        // Taken over as it stands, so it is a node index, not an index among the skin bones.
        model.skinSkeleton.parents[s] = model.nodeSkeleton.parents[node];
        model.skinSkeleton.bindTransforms[s] = model.nodeSkeleton.bindTransforms[node];
        model.skinSkeleton.matrices[s] = readMatrix(b, at[4] + 64ull * s);
    }
    for (uint32_t i = 0; i < n; ++i) {
        model.nodeToSkinBone[i] = -1;
        // Takes the first skin bone of the same name and stops there; a node without one, or a
        // model without skin bones, keeps -1.
        for (uint32_t s = 0; s < skinBones && model.nodeToSkinBone[i] < 0; ++s)
            if (strcmp(model.skinSkeleton.names[s], model.nodeSkeleton.names[i]) == 0)
                model.nodeToSkinBone[i] = int32_t(s);
    }
    return QE_OK;
}

// LOD j covers [previous far, max(previous far, distance j)); one cell per node with a group.
QEerrno buildLods(QeRnModelResource& model, QeIAllocPool& pool)
{
    const uint32_t L = model.lodCount, N = model.nodeCount;
    uint32_t cells = 0;
    for (uint64_t k = 0; k < uint64_t(L) * N; ++k)
        cells += model.grid[k] != nullptr ? 1 : 0;
    model.lods = qeRnAllocateTable<QeRnModelLod>(pool, L);
    model.cells = qeRnAllocateTable<QeRnModelCell>(pool, cells);
    if ((L != 0 && model.lods == nullptr) || (cells != 0 && model.cells == nullptr))
        return QE_ENOMEM;
    float previous = 0.0f;
    uint32_t registers = 0;
    for (uint32_t j = 0; j < L; ++j) {
        QeRnModelLod& lod = model.lods[j];
        lod.nearDistance = previous;
        // Distances 50, 30, 100 give 0 to 50, 50 to 50 and 50 to 100: the second LOD is empty and
        // no range runs backwards. A NaN compares false and also gives an empty LOD.
        lod.farDistance = model.lodDistances[j] > previous ? model.lodDistances[j] : previous;
        previous = lod.farDistance;
        lod.firstCell = model.cellCount;
        for (uint32_t n = 0; n < N; ++n) {
            const QeRnMeshGroupResource* group = model.grid[uint64_t(n) * L + j];
            if (group == nullptr)
                continue;
            QeRnModelCell& cell = model.cells[model.cellCount++];
            cell.group = group;
            cell.lod = j;
            cell.node = n;
            // Counted from 1, since cellCount has just been raised.
            cell.number = model.cellCount;
            // Runs on over all LODs: groups of 10 and 6 registers start at 0 and 10 and make
            // constantBytes 16 * 16 = 256.
            cell.registerOffset = registers;
            cell.blockBytes = group->registerCount * 16;
            registers += group->registerCount;
            // Relative to the cell's own stretch, -1 when the group has no such parameter;
            // registerOffset must be added for a place in the whole block.
            cell.instanceModelRegister = registerOf(*group, "g_instanceModel");
            cell.skinPaletteRegister = registerOf(*group, "s_skinPalette");
            cell.lightProbeRegister = registerOf(*group, "g_shLightProbeCoef");
            memcpy(cell.sphere, group->sphere, sizeof(cell.sphere));
            for (uint32_t m = 0; m < group->meshCount; ++m)
                model.passMask |= group->meshes[m].material->type->passMask;
        }
        lod.cellCount = model.cellCount - lod.firstCell;
    }
    model.constantBytes = registers * 16;
    return QE_OK;
}

} // namespace

QeRnModelResource::~QeRnModelResource()
{
    // Frees tables only; the references in grid have to be dropped by releaseGpuObjects first,
    // since the pointers are lost here.
    void* tables[6] = {nodeNames, grid, lodDistances, nodeToSkinBone, lods, cells};
    for (void* table : tables)
        if (table != nullptr)
            pool->deallocate(table);
}

void QeRnModelResource::releaseGpuObjects(QeGfxDX11&)
{
    // The cells share these pointers without references of their own, so they must not be followed
    // after this.
    for (uint64_t k = 0; grid != nullptr && k < uint64_t(lodCount) * nodeCount; ++k) {
        if (grid[k] != nullptr)
            grid[k]->release();
        grid[k] = nullptr;
    }
}

const QeRnMeshGroupResource* QeRnModelResource::getMeshGroup(uint32_t lod, uint32_t node) const
{
    return lod < lodCount && node < nodeCount ? grid[uint64_t(node) * lodCount + lod] : nullptr;
}

int32_t QeRnModelResource::findParameterSlot(uint32_t lod, uint32_t node, const char* name) const
{
    if (lod >= lodCount)
        return -1;
    const QeRnModelLod& level = lods[lod];
    for (uint32_t c = level.firstCell; c < level.firstCell + level.cellCount; ++c) {
        if (cells[c].node != node)
            continue;
        const int32_t index = cells[c].group->findParameter(name);
        // For a cell at register 10 and a parameter at 3 in its group this gives 13. A node has at
        // most one cell per LOD, so the search ends here either way.
        return index >= 0 ? int32_t(cells[c].registerOffset + cells[c].group->getParameterRegister(uint32_t(index))) : -1;
    }
    return -1;
}

QEerrno qeRnLoadModel(const QeRnMaterialEnvironment& env, const QeRnCreationContext& context, QeRnModelResource** out)
{
    *out = nullptr;
    const uint64_t id = context.assetId();
    const QeRnAssetBytes b{context.header.address, context.header.size};
    if (b.base == nullptr || !b.has(0, kHeaderBytes))
        return refuse(id, "shorter than its header");
    const uint32_t N = b.word(4), B = b.word(8), L = b.word(12);
    // These limits also bound the sizes below: the grid takes at most 8 * 1024 * 255 = 2088960
    // bytes.
    if (N == 0 || N > kMaxNodes || B > N || L > kMaxLods)
        return refuse(id, "node, skin bone or LOD count out of range");
    // Names, parents, bind matrices, skin nodes, skin matrices, distances, mesh-group ids.
    const uint64_t sizes[7] = {32ull * N, 4ull * N, 64ull * N, 4ull * B, 64ull * B, 4ull * L, 8ull * N * L};
    uint64_t at[7];
    for (uint32_t k = 0; k < 7; ++k) {
        at[k] = b.word(16 + 4 * k);
        if (!b.has(at[k], sizes[k]))
            return refuse(id, "a table outside the asset");
    }
    for (uint32_t i = 0; i < N; ++i) {
        const int32_t parent = int32_t(b.word(at[1] + 4ull * i));
        if (parent < -1 || parent >= int32_t(N))
            return refuse(id, "a parent that is no node");
    }
    // buildSkeletons uses these as indices into the node tables without a test of its own.
    for (uint32_t s = 0; s < B; ++s)
        if (b.word(at[3] + 4ull * s) >= N)
            return refuse(id, "a skin bone that is no node");

    QeIAllocPool& pool = *env.objects;
    void* memory = pool.allocate(sizeof(QeRnModelResource), alignof(QeRnModelResource));
    if (memory == nullptr)
        return qeSetErrno(QE_ENOMEM);
    QeRnModelResource* model = new (memory) QeRnModelResource(&pool);
    model->nodeNames = qeRnAllocateTable<char>(pool, 32ull * N);
    model->nodeToSkinBone = qeRnAllocateTable<int32_t>(pool, N);
    model->lodDistances = qeRnAllocateTable<float>(pool, L);
    model->grid = qeRnAllocateTable<QeRnMeshGroupResource*>(pool, uint64_t(N) * L);
    QEerrno err = QE_OK;
    if (model->nodeNames == nullptr || model->nodeToSkinBone == nullptr ||
        (L != 0 && (model->lodDistances == nullptr || model->grid == nullptr)))
        err = QE_ENOMEM;
    if (err == QE_OK) {
        // The counts are set only once the tables are there, so a model discarded for lack of
        // memory has no grid entries to walk.
        model->nodeCount = N;
        model->lodCount = L;
        for (uint32_t i = 0; i < N; ++i) {
            // Copies 31 bytes and sets the last, so a name that fills its 32-byte field still
            // ends.
            memcpy(model->nodeNames + 32 * i, b.base + at[0] + 32ull * i, 31);
            model->nodeNames[32 * i + 31] = '\0';
        }
        for (uint32_t j = 0; j < L; ++j)
            model->lodDistances[j] = b.real(at[5] + 4ull * j);
        for (uint64_t k = 0; k < uint64_t(N) * L; ++k) {
            // An id that finds no mesh group is no error: the entry is not written, and buildLods
            // makes no cell for a null one.
            QeRnResource* r = context.manager->findResource(b.dword(at[6] + 8 * k));
            if (r != nullptr && r->getTypeInfo()->isA(&QeRnMeshGroupResource::typeInfo)) {
                model->grid[k] = static_cast<QeRnMeshGroupResource*>(r);
                r->addRef();
            }
        }
        err = buildSkeletons(*model, b, B, at);
    }
    if (err == QE_OK)
        err = buildLods(*model, pool);
    // Comes last, so that only a model with its skeletons and cells complete is entered under its
    // id.
    if (err == QE_OK)
        err = context.manager->registerResource(id, model);
    if (err != QE_OK) {
        qeRnDiscardResource(model, *context.device);
        return qeSetErrno(err);
    }
    *out = model;
    return QE_OK;
}

} // namespace qevo
