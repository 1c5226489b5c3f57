/*
 * Keeps the scene's model objects and feeds them to the visibility jobs. Creating an object builds
 * its state block and draw tables, then adds a record to the main list, and to the shadow list for
 * casters; the records point into the object's memory. Commands are queued and chained per object;
 * submitJobs spreads the chains over jobs, and endJobs runs what is left and finishes the poses.
 * For each view, addSceneJobs picks one of the two lists and cuts it into blocks of models. The
 * pass and stage bits that this choice uses come from bindTables, and neither the record lists nor
 * the queue may move while jobs still read them.
 */
#include "renderer/scene/plugins/QeRnNewModelPlugin.h"

#include "base/core/maths/QeFrustum.h"
#include "base/core/maths/QeTransform.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QeFixedBlockPool.h"
#include "base/core/memory/QePoolNew.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "renderer/scene/interfaces/QeRenderNewModel.h"
#include "renderer/scene/interfaces/QeRnDisplayList.h"
#include "renderer/scene/materials/QeRnMaterial.h"
#include "renderer/scene/materials/QeRnMaterialBinding.h"
#include "renderer/scene/materials/QeRnMaterialType.h"
#include "renderer/scene/models/QeRnLodGroupTable.h"
#include "renderer/scene/models/QeRnMeshGroup.h"
#include "renderer/scene/models/QeRnModel.h"
#include "renderer/scene/pipeline/QeRnPassTable.h"
#include "renderer/scene/pipeline/QeRnSceneManager.h"
#include "renderer/scene/plugins/QeRnSkeletonPlugin.h"
#include "renderer/scene/resources/QeRnGIResource.h"
#include "tasks/jobs/QeJob.h"
#include "tasks/jobs/QeJobBatch.h"
#include "tasks/jobs/QeJobCommandList.h"

#include <cstring>
#include <new>

namespace qevo {

namespace {

// First size of either record list. Later growth is by half: 1500, 2250, 3375.
const uint32_t kInitialRecords = 1500;
// A list of 600 records makes three jobs, of 256, 256 and 88 models.
const uint32_t kModelsPerJob = 256;
const uint32_t kCloseCommands = 5; // the frame's own closing commands stay free
// Fourteen vectors of 16 bytes, copied as one piece into each cell that reads the probes.
const uint32_t kCoefficientBytes = 224;
// Upper limit of command jobs for one submit, and so the size of the cut point array in
// submitJobs.
const uint32_t kCommandJobs = 20;
const uint32_t kInitialQueue = 256;
const uint32_t kPaletteFormat = 0x1007; // four 32-bit floats per texel

// Rounds up to a multiple of 16, which keeps each part of a shared block aligned: 20 gives 32, and
// 32 stays 32.
uint32_t round16(uint32_t n) { return (n + 15u) & ~15u; }

// Ids count from 1, so id 1 is bit 0 and id 32 the top bit. Id 0 and ids above 32 give no bit,
// since a shift by 32 or more is undefined.
uint32_t stageBitOf(uint32_t stageId) { return stageId != 0 && stageId <= 32 ? 1u << (stageId - 1) : 0u; }

// The box around the spheres of entries 1 to count, as a sphere in entry 0.
void boundCells(float* spheres, uint32_t count)
{
    // The box starts inside out, so the first sphere replaces all six bounds.
    QeAabb box;
    box.min = QeVector4{1e38f, 1e38f, 1e38f, 1.0f};
    box.max = QeVector4{-1e38f, -1e38f, -1e38f, 1.0f};
    for (uint32_t n = 1; n <= count; ++n) {
        const float* s = spheres + 4 * n;
        // A sphere at x 2 with radius 3 reaches from -1 to 5, so whole spheres are enclosed and
        // not just their centres.
        box.min.x = s[0] - s[3] < box.min.x ? s[0] - s[3] : box.min.x;
        box.min.y = s[1] - s[3] < box.min.y ? s[1] - s[3] : box.min.y;
        box.min.z = s[2] - s[3] < box.min.z ? s[2] - s[3] : box.min.z;
        box.max.x = s[0] + s[3] > box.max.x ? s[0] + s[3] : box.max.x;
        box.max.y = s[1] + s[3] > box.max.y ? s[1] + s[3] : box.max.y;
        box.max.z = s[2] + s[3] > box.max.z ? s[2] + s[3] : box.max.z;
    }
    // Without cells the box is still inside out and would give a meaningless sphere, so entry 0 is
    // zeroed instead.
    if (count == 0) {
        memset(spheres, 0, 16);
        return;
    }
    QeSphere sphere;
    sphere.fromAabb(box);
    spheres[0] = sphere.x;
    spheres[1] = sphere.y;
    spheres[2] = sphere.z;
    spheres[3] = sphere.radius;
}

} // namespace

void QeRnNewModelObject::handleCommand(const QeRnCommandRecord& record, const void* payload)
{
    // The record's size includes its header. A size no larger than the header gives 0 payload
    // bytes, where a plain subtraction would wrap to a huge count.
    const uint32_t bytes = record.size > sizeof(QeRnCommandRecord) ? record.size - uint32_t(sizeof(QeRnCommandRecord)) : 0;
    plugin->queueCommand(*this, record.command, payload, bytes);
}

// Runs one command at once on the calling thread. The map and finish steps around a pose are the
// ones enqueue and drainQueue do for queued poses; execute does neither.
void QeRnNewModelObject::apply(uint32_t command, const void* payload, uint32_t bytes)
{
    if (command == QE_RN_NEW_MODEL_POSE)
        mapPalette();
    execute(command, static_cast<const uint8_t*>(payload), bytes);
    if (command == QE_RN_NEW_MODEL_POSE)
        finishPose();
}

// A mesh is shown while its cell's render mask is not empty.
void QeRnNewModelObject::refreshMeshWords()
{
    // The visibility records point at this word, so a new object mask reaches both of them without
    // being written there.
    sceneIdWords[0] = renderMasks[0];
    for (uint32_t j = 0; j < meshCount; ++j)
        meshWords[1 + j] = renderMasks[1 + meshCells[j]] != 0 ? 0xFFFFFFFFu : 0u;
}

// Opens the current palette texture for writing. If one is already mapped it stays in use, so
// several poses queued together write the same texture and the last one wins.
void QeRnNewModelObject::mapPalette()
{
    if (palettes == nullptr || !palettesMade || mappedPalette != nullptr || plugin->device == nullptr)
        return;
    QeGfxTexture1D* texture = static_cast<QeGfxTexture1D*>(palettes->palettes[palettes->current & 1u].object);
    if (texture != nullptr)
        mappedPalette = plugin->device->map(QeGfxMapRequestTexture1D{texture, QE_GFX_MAP_WRITE});
}

// Closes a pose after its execute has run. The palette part does nothing when no texture is
// mapped, so of several queued poses only the first unmaps and flips.
void QeRnNewModelObject::finishPose()
{
    if (mappedPalette != nullptr) {
        plugin->device->unmap(mappedPalette);
        mappedPalette = nullptr;
        // The constants still bind the texture just written; the flip makes the next pose write to
        // the other one.
        palettes->current ^= 1u;
    }
    // Entry 0 of the spheres must already hold the new bounds, which pose has computed by now.
    if (plugin->lodGroups != nullptr && groupSlot > 0)
        plugin->lodGroups->addMember(spheres, groupSlot, groupLevel);
}

// The payload is a 64-byte world matrix followed by one QeTransform per model node. Bones are
// written first, then the cells' matrices and spheres, then the whole bounds, and last the probe
// light, which is looked up at those bounds.
void QeRnNewModelObject::pose(const uint8_t* payload, uint32_t bytes)
{
    const uint32_t nodes = model->nodeCount;
    // The first test keeps the subtraction from wrapping, and dividing the rest avoids a product
    // of nodes and size that could overflow.
    if (bytes < 64 || (bytes - 64) / sizeof(QeTransform) < nodes)
        return; // a short pose would read past the record
    QeMatrix4 world;
    memcpy(&world, payload, 64);
    if (mappedPalette != nullptr) {
        // Bone b takes the first three columns of (skin matrix b x node transform), as rows.
        float* bones = static_cast<float*>(mappedPalette->getData());
        const uint32_t skinBones = model->skinSkeleton.getBoneCount();
        for (uint32_t i = 0; i < nodes; ++i) {
            // A negative entry marks a node that drives no skin bone. The two upper limits keep
            // the matrix read inside the skeleton and the write inside the palette texture.
            const int32_t b = model->nodeToSkinBone[i];
            if (b < 0 || uint32_t(b) >= skinBones || uint32_t(b) >= QE_RN_TEXTURE_PALETTE_BONES)
                continue;
            QeTransform transform;
            // Copied out, so the payload needs no particular alignment.
            memcpy(&transform, payload + 64 + sizeof(QeTransform) * i, sizeof(QeTransform));
            QeMatrix4 node, m;
            transform.toMatrix(&node);
            qeMatrixMultiply(&m, model->skinSkeleton.matrices[b], node);
            // Each bone takes 12 floats, three texels of four: bone 2 fills floats 24 to 35.
            float* out = bones + 12 * b;
            // Transposes while copying: out[3] is row 3's x and out[4] is row 0's y. The fourth
            // column is dropped.
            for (uint32_t column = 0; column < 3; ++column)
                for (uint32_t row = 0; row < 4; ++row)
                    out[4 * column + row] = (&m.row[row].x)[column];
        }
        // The two textures alternate, so each skinned cell must be pointed at the one written now.
        // When nothing was mapped, the cells keep their earlier binding, whose contents are still
        // whole.
        const QeRnTextureBinding& binding = palettes->palettes[palettes->current & 1u];
        for (uint32_t c = 0; c < model->cellCount; ++c) {
            const QeRnModelCell& cell = model->cells[c];
            // Registers are 16 bytes wide. A register of -1 makes this sum wrap, so the offset
            // counts only once the sign test on the next line has passed.
            const uint32_t at = 16 * (cell.registerOffset + uint32_t(cell.skinPaletteRegister));
            if (cell.skinPaletteRegister >= 0 && at + sizeof(binding) <= model->constantBytes)
                memcpy(constants + at, &binding, sizeof(binding));
        }
    }
    for (uint32_t c = 0; c < model->cellCount; ++c) {
        const QeRnModelCell& cell = model->cells[c];
        QeTransform transform;
        memcpy(&transform, payload + 64 + sizeof(QeTransform) * cell.node, sizeof(QeTransform));
        QeMatrix4 local, cellMatrix;
        transform.toMatrix(&local);
        // Node transform first, then world: the cell's sphere is given relative to its node.
        qeMatrixMultiply(&cellMatrix, local, world);
        QeSphere sphere = {cell.sphere[0], cell.sphere[1], cell.sphere[2], cell.sphere[3]};
        sphere.transform(cellMatrix);
        // Stored under the cell's number, not its index c, because the number is what buildShape
        // packs into each mesh's sphere word.
        float* out = spheres + 4 * cell.number;
        out[0] = sphere.x;
        out[1] = sphere.y;
        out[2] = sphere.z;
        out[3] = sphere.radius;
        if (cell.instanceModelRegister >= 0)
            memcpy(constants + 16 * (cell.registerOffset + uint32_t(cell.instanceModelRegister)), &cellMatrix, 64);
    }
    // Must follow the cell loop. The probe lookup below and the LOD group in finishPose both read
    // entry 0.
    boundCells(spheres, model->cellCount);
    // The probes around the model's centre light every cell that reads them. A block not filled
    // yet (vector 6's w still 0) takes its first projection whole: a new object would otherwise
    // fade in from black over a second, by more or less depending on the frame it arrived in.
    QeVector4* block = reinterpret_cast<QeVector4*>(coefficients);
    const float blend = block != nullptr && block[6].w == 0.0f ? 1.0f : QE_RN_PROBE_BLEND;
    // The block pointer is null when no cell has a probe register, and the lookup is then skipped
    // altogether.
    if (gi != nullptr && gi->volumeCount != 0 && block != nullptr &&
        qeRnLightProbeLookup(gi->volumes, gi->volumeCount, spheres, block, blend)) {
        for (uint32_t c = 0; c < model->cellCount; ++c) {
            const QeRnModelCell& cell = model->cells[c];
            // The register may be negative here too; the offset is used only after the sign and
            // range tests below.
            const uint32_t at = 16 * (cell.registerOffset + uint32_t(cell.lightProbeRegister));
            if (cell.lightProbeRegister >= 0 && at + kCoefficientBytes <= model->constantBytes)
                memcpy(constants + at, coefficients, kCoefficientBytes);
        }
    }
}

// Runs in a job or on the thread that drains the queue. One object's commands form one chain run
// in order by one thread, which is why the object's memory is changed here without a lock.
void QeRnNewModelObject::execute(uint32_t command, const uint8_t* payload, uint32_t bytes)
{
    // A command too short for its payload changes nothing, not even the records.
    bool applied = true;
    switch (command) {
    case QE_RN_NEW_MODEL_POSE:
        pose(payload, bytes);
        break;
    case QE_RN_NEW_MODEL_CONSTANTS:
        applied = setConstants(payload, bytes);
        break;
    case QE_RN_NEW_MODEL_MASK:
        if (bytes >= 4)
            memcpy(&renderMasks[0], payload, 4);
        refreshMeshWords();
        break;
    case QE_RN_NEW_MODEL_NODE_MASK:
        applied = setNodeMask(payload, bytes);
        break;
    case QE_RN_NEW_MODEL_PASS:
        applied = setPass(payload, bytes);
        break;
    case QE_RN_NEW_MODEL_SHOW:
    case QE_RN_NEW_MODEL_HIDE:
        // Sixteen bytes are the bits of 128 passes. Showing sets them all, yet the record gains no
        // pass that the model lacks, because its own mask is applied below.
        memset(passMask, command == QE_RN_NEW_MODEL_SHOW ? 0xFF : 0, 16);
        break;
    case QE_RN_NEW_MODEL_STAGES:
        applied = setStages(payload, bytes);
        break;
    case QE_RN_NEW_MODEL_ADDRESSES:
        applied = giveAddresses(payload, bytes);
        break;
    case QE_RN_NEW_MODEL_LOD_WINDOW:
        // First and last level of the window. The records point at these two bytes, so nothing
        // more needs updating.
        if (bytes >= 2) {
            lodWindow[0] = payload[0];
            lodWindow[1] = payload[1];
        }
        break;
    default:
        break;
    }
    if (!applied)
        return;
    // The records carry the low word of the pass mask.
    for (int shadow = 0; shadow < 2; ++shadow)
        if (QeRnModelRecord* record = plugin->recordOf(*this, shadow != 0))
            record->passBits = model->passMask & passMask[0];
}

// The payload is a run of 16-byte vectors with the byte offset of their destination after them: 68
// bytes are four vectors and an offset at byte 64. A run that crosses the end of the constants is
// dropped whole, and the command still counts as applied.
bool QeRnNewModelObject::setConstants(const uint8_t* payload, uint32_t bytes)
{
    if (bytes < 4)
        return false;
    const uint32_t count = (bytes - 4) / 16;
    uint32_t offset;
    // Copied out rather than read in place, so the payload may lie at any address.
    memcpy(&offset, payload + 16 * count, 4);
    // Only what lies inside the block is copied.
    if (offset <= model->constantBytes && 16ull * count <= model->constantBytes - offset)
        memcpy(constants + offset, payload, 16 * count);
    return true;
}

// Several cells may hang from one node, and each of them takes the mask. Cell c sits at entry 1 +
// c because entry 0 is the object's own mask.
bool QeRnNewModelObject::setNodeMask(const uint8_t* payload, uint32_t bytes)
{
    if (bytes < 8)
        return false;
    uint32_t node, mask;
    memcpy(&node, payload, 4);
    memcpy(&mask, payload + 4, 4);
    for (uint32_t c = 0; c < model->cellCount; ++c)
        if (model->cells[c].node == node)
            renderMasks[1 + c] = mask;
    // The mesh words are derived from the render masks, so they go stale unless refreshed after a
    // change.
    refreshMeshWords();
    return true;
}

bool QeRnNewModelObject::setPass(const uint8_t* payload, uint32_t bytes)
{
    // The pass's name, then a byte: set or clear its bit.
    const size_t length = bytes != 0 ? strnlen(reinterpret_cast<const char*>(payload), bytes) : bytes;
    // Needs the ending zero and one byte after it. "main" takes 6 bytes in all; with 5 the length
    // plus 1 equals the size and the command is refused, as it is for a name without a zero.
    if (length + 1 >= bytes || plugin->passTable == nullptr)
        return false;
    const uint32_t id = plugin->passTable->findPass(reinterpret_cast<const char*>(payload));
    // The mask has four words of 32 bits, so 128 is the highest id that fits.
    if (id == 0 || id > 128)
        return false;
    // Id 40 becomes bit 7 of word 1, since 39 is 32 + 7.
    const uint32_t bit = 1u << ((id - 1) & 31);
    if (payload[length + 1] != 0)
        passMask[(id - 1) >> 5] |= bit;
    else
        passMask[(id - 1) >> 5] &= ~bit;
    return true;
}

bool QeRnNewModelObject::setStages(const uint8_t* payload, uint32_t bytes)
{
    // Two stage names, each ending in a zero inside the payload.
    const char* first = reinterpret_cast<const char*>(payload);
    const size_t a = strnlen(first, bytes);
    // A length equal to the size means no zero was found. Past this test, bytes - a - 1 below
    // cannot wrap.
    if (a >= bytes || plugin->passTable == nullptr)
        return false;
    const char* second = first + a + 1;
    // With nothing after the first name this compares 0 with 0 and refuses, so a missing second
    // name leaves both stage bits as they were.
    if (strnlen(second, bytes - a - 1) >= bytes - a - 1)
        return false;
    // The records point at the pair, so the new bits are seen without touching them.
    stageBits[0] = stageBitOf(plugin->passTable->findStage(first));
    stageBits[1] = stageBitOf(plugin->passTable->findStage(second));
    return true;
}

// Writes pointers to the object's own memory through the addresses in the payload. The answers
// appear when the command runs, not when it is queued, so those addresses must stay valid until
// then, and the pointers handed out die with the object.
bool QeRnNewModelObject::giveAddresses(const uint8_t* payload, uint32_t bytes)
{
    if (bytes < sizeof(QeRnNewModelAddresses))
        return false;
    QeRnNewModelAddresses to;
    memcpy(&to, payload, sizeof(to));
    // Null when the object has no palette textures, so the receiver has to test it. The
    // coefficient pointer can be null as well, for a model whose cells read no probes.
    if (to.paletteRecord != nullptr)
        *to.paletteRecord = palettesMade ? palettes : nullptr;
    if (to.coefficients != nullptr)
        *to.coefficients = coefficients;
    return true;
}

QeRnNewModelPlugin::QeRnNewModelPlugin(QeIAllocPool* pool, uint32_t maxLodGroups, uint32_t maxLodGroupLevels,
                                       uint32_t maxLodLevels, QeGfxDX11* gfx, uint32_t maxModels)
    : QeRnPlugin(pool), device(gfx)
{
    // Without an allocator there is neither a group table nor a pool, and createObject refuses
    // every request.
    if (allocator != nullptr)
        lodGroups = QeRnLodGroupTable::create(*allocator, maxLodGroups, maxLodGroupLevels, maxLodLevels);
    // With maxModels 0 there is no block pool, and objects come from the general allocator through
    // objectAllocator.
    if (allocator != nullptr && maxModels != 0)
        objectPool = qeNewFromPool<QeFixedBlockPool>(allocator, *allocator, uint32_t(sizeof(QeRnNewModelObject)),
                                                     maxModels, QeAllocDesc("QeRnNewModel"));
    QeRnPluginHost* host = qeRnGetPluginHost();
    if (host == nullptr)
        return;
    if (QeRnSceneManager* scenes = host->getSceneManager()) {
        allPlayers = 0;
        const char* names[] = {"PLAYER_1", "PLAYER_2", "PLAYER_3", "PLAYER_4"};
        for (const char* name : names)
            allPlayers |= qeRnIdBitOrZero(scenes->getSceneIds().find(name));
        // 15 sets the four lowest bits, one for each of the four names, when none of them gave a
        // bit.
        if (allPlayers == 0)
            allPlayers = 15;
    }
    // The plugin offers scene jobs only once its registration has succeeded.
    if (registerWithHost(&QeRenderNewModel::typeInfo, this) == QE_OK)
        host->registerSceneJobSource(this);
}

QeRnNewModelPlugin::~QeRnNewModelPlugin()
{
    // The plugin leaves the host first, then runs the commands still queued, then destroys the
    // objects. The arrays, group table and pool go last because destroying an object still uses
    // them.
    if (QeRnPluginHost* host = qeRnGetPluginHost())
        host->unregisterSceneJobSource(this);
    unregisterFromHost();
    drainQueue();
    // Taking the last record each time means removeRecord has nothing to move in the main list.
    // The loop ends because destroyObject takes the object's record out.
    while (recordCount != 0)
        destroyObject(static_cast<QeRnNewModelObject*>(records[recordCount - 1].object));
    if (allocator != nullptr) {
        if (queue != nullptr)
            allocator->deallocate(queue);
        if (records != nullptr)
            allocator->deallocate(records);
        if (shadowRecords != nullptr)
            allocator->deallocate(shadowRecords);
    }
    QeRnLodGroupTable::destroy(lodGroups);
    qeDeleteFromPool(allocator, objectPool);
}

// Creation and deletion of an object must go through the same pool. The choice holds for an
// object's whole life, as the block pool is set up in the constructor and deleted only after the
// last object.
QeIAllocPool* QeRnNewModelPlugin::objectAllocator() const
{
    return objectPool != nullptr ? static_cast<QeIAllocPool*>(objectPool) : allocator;
}

// Gives the stage an id before bindTables looks the name up.
void QeRnNewModelPlugin::registerStageNames(QeRnPassTable& table) { table.findOrAddStage("blendLOD"); }

// Turns pass and stage names into bits once, so the per-view code needs no name lookups. The
// table's address is kept for later commands, so the table must outlive its use here.
void QeRnNewModelPlugin::bindTables(const QeRnPassTable& table, const QeRnSceneIdTable* sceneIds, uint32_t sceneBit)
{
    passTable = &table;
    mainPass = qeRnIdBitOrTop(table.findPass("main"));
    frontEndPass = qeRnIdBitOrTop(table.findPass("FEmain"));
    kartDriverPass = qeRnIdBitOrTop(table.findPass("FEKartDriver"));
    kartDriverReflPass = qeRnIdBitOrTop(table.findPass("FEKartDriverRefl"));
    ui3dReflPass = qeRnIdBitOrTop(table.findPass("ui_3dRefl"));
    shadowPass = qeRnIdBitOrTop(table.findPass("shadow"));
    defaultStage = qeRnIdBitOrTop(table.findStage("default"));
    blendLodStage = qeRnIdBitOrTop(table.findStage("blendLOD"));
    const char* lodNames[3] = {"defaultLOD1", "defaultLOD2", "defaultLOD3"};
    for (uint32_t i = 0; i < 3; ++i)
        lodStages[i] = qeRnIdBitOrTop(table.findStage(lodNames[i]));
    mainSceneBit = sceneBit;
    (void)sceneIds;
    // Comes after the lookups because it tests each model against shadowPass.
    joinShadowRecords();
}

void QeRnNewModelPlugin::joinShadowRecords()
{
    // Objects made before the passes were bound (a race's world loads before the pipeline) were
    // not known as casters then: they join the shadow list now.
    for (uint32_t i = 0; i < recordCount; ++i) {
        auto* o = static_cast<QeRnNewModelObject*>(records[i].object);
        // An index of 0 or more means the object is already in the shadow list, so binding again
        // adds no duplicates.
        if (o == nullptr || o->shadowIndex >= 0 || (o->model->passMask & shadowPass) == 0)
            continue;
        // Copies the main record as it is now, with its current pass bits. If the list cannot
        // grow, the index stays negative and the next bind tries again.
        if (pushRecord(shadowRecords, shadowCount, shadowCapacity, records[i]) == QE_OK)
            o->shadowIndex = int32_t(shadowCount - 1);
    }
}

// A host without a pass table is not an error: the bits stay as they were and a later call can
// bind them.
QEerrno QeRnNewModelPlugin::bindPasses()
{
    QeRnPluginHost* host = qeRnGetPluginHost();
    QeRnPassTable* table = host != nullptr ? host->getPassTable() : nullptr;
    if (table == nullptr)
        return QE_OK;
    QeRnSceneManager* scenes = host->getSceneManager();
    const uint32_t sceneBit = scenes != nullptr ? qeRnIdBitOrTop(scenes->getSceneTypes().find("MAIN_SCENE")) : 0x80000000u;
    bindTables(*table, scenes != nullptr ? &scenes->getSceneIds() : nullptr, sceneBit);
    return QE_OK;
}

// Only the LOD groups are cleared; objects, records and queued commands remain.
QEerrno QeRnNewModelPlugin::reset()
{
    if (lodGroups != nullptr)
        lodGroups->reset();
    return QE_OK;
}

uint32_t QeRnNewModelPlugin::getPassBitOf(const char* name) const
{
    // Before any table is bound the answer is the top bit, not zero.
    return passTable != nullptr ? qeRnIdBitOrTop(passTable->findPass(name)) : 0x80000000u;
}

void QeRnNewModelPlugin::setFrameOptions(float cullingThreshold, uint8_t flagBits, float lodGroupRange,
                                         uint32_t localPlayerCount)
{
    // The factor is 1/1280, so a setting of 4 is stored as 0.003125.
    threshold = cullingThreshold * 0.00078125f;
    flags = flagBits;
    localPlayers = localPlayerCount;
    if (lodGroups != nullptr)
        lodGroups->setSharedRange(lodGroupRange);
}

// Builds the view's shared input for its visibility jobs. It copies the plugin's settings, so a
// later setFrameOptions does not alter a request already made.
void QeRnNewModelPlugin::fillRequest(QeRnModelVisRequest* out, const QeRnVisibilityRequest& view) const
{
    memset(static_cast<void*>(out), 0, sizeof(*out));
    out->view = view;
    // Has only the request to work from, so the view must be copied in before this call.
    qeRnModelVisSetPlanes(out);
    out->mainPassBit = mainPass;
    out->blendLodStageBit = blendLodStage;
    out->defaultStageBit = defaultStage;
    out->mainSceneBit = mainSceneBit;
    out->contributionThreshold = threshold;
    out->drawDistance = drawDistance;
    out->flags = flags;
    memcpy(out->lodStageBits, lodStages, sizeof(lodStages));
    out->localPlayerCount = localPlayers;
    out->shaderLodPassBit = mainPass;
}

void QeRnNewModelPlugin::beginFrame(uint32_t, uint32_t pointOfInterestCameraCount)
{
    if (lodGroups != nullptr)
        lodGroups->setPointOfInterestCount(pointOfInterestCameraCount);
}

// Adds one view's visibility jobs. When there is no room for commands, memory or descriptors it
// adds none at all, so a view is never queued with part of its models.
void QeRnNewModelPlugin::addSceneJobs(const QeRnSceneJobRequest& r)
{
    const uint32_t viewPasses = r.request->passBits;
    const QeRnModelRecord* list = nullptr;
    uint32_t count = 0;
    // The shadow bit decides first: a view that carries it walks only the casters, even if it has
    // other passes too. A view with none of the passes tested here gets no jobs.
    if ((viewPasses & shadowPass) != 0) {
        list = shadowRecords;
        count = shadowCount;
    } else if ((viewPasses & (mainPass | frontEndPass | kartDriverPass | kartDriverReflPass | ui3dReflPass)) != 0) {
        list = records;
        count = recordCount;
    }
    QeRnPluginHost* host = qeRnGetPluginHost();
    if (count == 0 || host == nullptr || r.descCount == 0)
        return;
    // Rounds up: 256 records need one job, 257 need two.
    const uint32_t jobs = (count + kModelsPerJob - 1) / kModelsPerJob;
    QeJobCommandList& commands = *r.commands;
    // The sum is 64 bits wide and cannot wrap. With 90 commands of 100 used, 6 jobs would make 101
    // with the reserve, so they are refused.
    if (commands.items == nullptr || uint64_t(commands.count) + jobs + kCloseCommands > commands.capacity)
        return;
    // One allocation holds the shared request and, behind it, one data entry per job. The request
    // is rounded to 16 bytes so that the first entry starts aligned.
    const uint32_t bytes = round16(sizeof(QeRnModelVisRequest)) + jobs * round16(sizeof(QeRnModelVisJobData));
    uint8_t* memory = static_cast<uint8_t*>(host->allocateFrameMemory(bytes));
    QeJob* descriptors = memory != nullptr ? host->allocateJobDescriptors(jobs) : nullptr;
    if (descriptors == nullptr)
        return;
    QeRnModelVisRequest* request = new (memory) QeRnModelVisRequest();
    fillRequest(request, *r.request);
    const int16_t* row = nullptr;
    if (lodGroups != nullptr) {
        const float eye[3] = {r.request->eye.x, r.request->eye.y, r.request->eye.z};
        // Levels are chosen once here, before the view's jobs are added, and all of them read the
        // same row. Without a group table the row stays null.
        lodGroups->selectLevels(eye, r.request->poiIndex);
        row = lodGroups->getRow(r.request->poiIndex);
    }
    QeRnModelVisJobData* data =
        reinterpret_cast<QeRnModelVisJobData*>(memory + round16(sizeof(QeRnModelVisRequest)));
    for (uint32_t j = 0; j < jobs; ++j) {
        QeRnModelVisJobData& d = data[j];
        d.request = request;
        d.descs = r.descs + r.descStart;
        d.lists = r.lists;
        d.sceneCount = r.descCount;
        d.groupRow = row;
        // Points straight into the record list. Adding or removing records can move or overwrite
        // entries, so neither may happen until these jobs are done.
        d.models = list + j * kModelsPerJob;
        // The last job takes the remainder: for 600 records, 600 - 512 = 88.
        d.modelCount = j + 1 < jobs ? kModelsPerJob : count - j * kModelsPerJob;
        QeJob& job = descriptors[j];
        job.userData = reinterpret_cast<uintptr_t>(&d);
        job.setEntry(qeRnModelVisJob);
        commands.addJob(&job);
    }
}

// Appends to either list, growing it first when full. The record passed in must not be an element
// of the same array, since growth frees that array before the record is read.
QEerrno QeRnNewModelPlugin::pushRecord(QeRnModelRecord*& array, uint32_t& count, uint32_t& capacity,
                                       const QeRnModelRecord& record)
{
    if (count == capacity) {
        const uint32_t grown = capacity == 0 ? kInitialRecords : capacity + capacity / 2;
        QeRnModelRecord* fresh = static_cast<QeRnModelRecord*>(allocator->allocate(grown * uint32_t(sizeof(QeRnModelRecord)), 16));
        // The old array is released only after the new one exists, so a failure leaves the list as
        // it was.
        if (fresh == nullptr)
            return QE_ENOMEM;
        if (count != 0)
            memcpy(static_cast<void*>(fresh), array, count * sizeof(QeRnModelRecord));
        if (array != nullptr)
            allocator->deallocate(array);
        array = fresh;
        capacity = grown;
    }
    array[count++] = record;
    return QE_OK;
}

void QeRnNewModelPlugin::removeRecord(QeRnModelRecord* array, uint32_t& count, uint32_t index, bool shadow)
{
    // The last record moves into the hole; its object learns its new place.
    array[index] = array[--count];
    // Removing entry 1 of 5 moves entry 4 into its place. When the last entry itself is removed,
    // index equals the new count and no object needs correcting. The order of the list is not
    // kept.
    if (index < count) {
        QeRnNewModelObject* moved = static_cast<QeRnNewModelObject*>(array[index].object);
        if (shadow)
            moved->shadowIndex = int32_t(index);
        else
            moved->recordIndex = index;
    }
}

// The pointer holds only until the next record is added or removed, as either may move the entry.
QeRnModelRecord* QeRnNewModelPlugin::recordOf(QeRnNewModelObject& object, bool shadow)
{
    if (shadow)
        return object.shadowIndex >= 0 ? &shadowRecords[object.shadowIndex] : nullptr;
    // The index alone proves nothing for an object that never got a main record, so the entry must
    // also name this object.
    return object.recordIndex < recordCount && records[object.recordIndex].object == &object ? &records[object.recordIndex]
                                                                                              : nullptr;
}

// Builds the draw tables in two passes: the first counts meshes and material passes to size a
// single block, the second fills it level by level.
QEerrno QeRnNewModelPlugin::buildShape(QeRnNewModelObject& o)
{
    const QeRnModelResource& model = *o.model;
    uint32_t meshes = 0, passes = 0;
    for (uint32_t c = 0; c < model.cellCount; ++c) {
        const QeRnMeshGroupResource& group = *model.cells[c].group;
        meshes += group.meshCount;
        for (uint32_t m = 0; m < group.meshCount; ++m)
            if (group.meshes[m].material != nullptr && group.meshes[m].material->type != nullptr)
                passes += group.meshes[m].material->type->passCount;
    }
    // Six tables share one block, in the order of these sizes. The levels come first, so o.levels
    // is also the address that frees the whole block.
    const uint32_t levelBytes = round16(model.lodCount * uint32_t(sizeof(QeRnModelLevel)));
    const uint32_t meshBytes = round16(meshes * uint32_t(sizeof(QeRnModelMesh)));
    const uint32_t materialBytes = round16(meshes * uint32_t(sizeof(QeRnModelMaterial)));
    const uint32_t passBytes = round16(passes * uint32_t(sizeof(QeRnModelPassEntry)));
    const uint32_t wordBytes = round16((1 + meshes) * 4);
    const uint32_t cellBytes = round16(meshes * 4);
    uint8_t* at = static_cast<uint8_t*>(
        allocator->allocate(levelBytes + meshBytes + materialBytes + passBytes + wordBytes + cellBytes + 16, 16));
    if (at == nullptr)
        return QE_ENOMEM;
    memset(at, 0, levelBytes + meshBytes + materialBytes + passBytes + wordBytes + cellBytes);
    o.levels = reinterpret_cast<QeRnModelLevel*>(at);
    o.meshes = reinterpret_cast<QeRnModelMesh*>(at + levelBytes);
    o.materials = reinterpret_cast<QeRnModelMaterial*>(at + levelBytes + meshBytes);
    o.passes = reinterpret_cast<QeRnModelPassEntry*>(at + levelBytes + meshBytes + materialBytes);
    o.meshWords = reinterpret_cast<uint32_t*>(at + levelBytes + meshBytes + materialBytes + passBytes);
    o.meshCells = reinterpret_cast<uint32_t*>(at + levelBytes + meshBytes + materialBytes + passBytes + wordBytes);
    o.meshCount = meshes;
    // Word 0 belongs to no single mesh and stays all ones; mesh j has word 1 + j.
    o.meshWords[0] = 0xFFFFFFFFu;
    // Running indexes across all levels, so each level's meshes and each material's passes lie
    // next to each other in the shared arrays.
    uint32_t mesh = 0, pass = 0;
    QeRnBindingTable binding;
    for (uint32_t l = 0; l < model.lodCount; ++l) {
        const QeRnModelLod& lod = model.lods[l];
        QeRnModelLevel& level = o.levels[l];
        level.range = lod.farDistance;
        level.meshes = o.meshes + mesh;
        for (uint32_t c = lod.firstCell; c < lod.firstCell + lod.cellCount && c < model.cellCount; ++c) {
            const QeRnModelCell& cell = model.cells[c];
            const QeRnMeshGroupResource& group = *cell.group;
            for (uint32_t m = 0; m < group.meshCount; ++m, ++mesh) {
                QeRnModelMaterial& material = o.materials[mesh];
                const QeRnMeshRecord& record = group.meshes[m];
                // The draw data is borrowed from the mesh group, not copied, so it is valid only
                // as long as the model is. The reference taken in createObject covers that.
                material.drawBuffer = record.block.data();
                material.drawBytes = record.block.length();
                material.passes = o.passes + pass;
                if (record.material != nullptr) {
                    qeRnFillBindingTable(&binding, *record.material);
                    for (uint32_t p = 0; p < binding.passCount; ++p, ++pass) {
                        o.passes[pass] = QeRnModelPassEntry{binding.passBits[p], stageBitOf(binding.stageIds[p]),
                                                            binding.blocks[p], binding.lengths[p]};
                        // Collects the stages of all passes, so one test of the material's mask
                        // can tell whether a stage occurs in it.
                        material.stageMask |= o.passes[pass].stageBit;
                    }
                    material.passCount = binding.passCount;
                    if (const QeRnMaterialTypeResource* type = record.material->type) {
                        material.reverseBits = type->blendedPassMask;
                        material.blendCapable = type->blendLOD;
                    }
                }
                material.skinned = cell.skinPaletteRegister >= 0;
                QeRnModelMesh& out = o.meshes[mesh];
                out.materials = &material;
                out.materialCount = 1;
                // Cell number in the low 12 bits, byte offset of the cell's constants in the 16
                // bits above: cell 3 at register 10 gives 160 shifted by 12, plus 3, which is
                // 0xA0003. Larger values are cut to these widths.
                out.sphereWord = (cell.number & 0xFFFu) | ((cell.registerOffset * 16u) & 0xFFFFu) << 12;
                out.skinWord = (cell.blockBytes & 0xFFFu) | (cell.skinPaletteRegister < 0 ? QE_RN_MESH_UNSKINNED : 0u);
                // Lets refreshMeshWords find the mask of the cell a mesh came from.
                o.meshCells[mesh] = c;
                ++level.meshCount;
            }
        }
    }
    return QE_OK;
}

// Fills a record that refers to the object's memory rather than copying it. The record must
// therefore leave the lists before that memory is freed, and the caller adds the visibility bits
// and the serial number.
void QeRnNewModelPlugin::fillRecord(QeRnNewModelObject& o, QeRnModelRecord* r) const
{
    memset(static_cast<void*>(r), 0, sizeof(*r));
    r->groupSlot = int16_t(o.groupSlot);
    r->groupLevel = o.groupLevel;
    r->levelLimit = 255;
    // The field holds one byte, so a larger limit is held at 255, the value also used without a
    // group table.
    if (lodGroups != nullptr)
        r->levelLimit = uint8_t(lodGroups->getMaxLodLevels() < 255 ? lodGroups->getMaxLodLevels() : 255);
    r->sceneIdMask = o.sceneIdWords;
    r->passBits = o.model->passMask & o.passMask[0];
    r->sceneTypeWords = o.meshWords;
    r->spheres = o.spheres;
    r->levelCount = o.model->lodCount;
    r->levels = o.levels;
    r->levelWindow = o.lodWindow;
    r->constants = o.constants;
    r->stagePair = o.stageBits;
    r->object = &o;
}

// Builds an object step by step; a failed step frees what the earlier ones allocated and returns
// null. The references to the model and the GI resource are taken last, so no failure path has to
// give them back.
QeRnObject* QeRnNewModelPlugin::createObject(const void* payload)
{
    if (payload == nullptr || allocator == nullptr)
        return nullptr;
    QeRnNewModelCreate create;
    // A local copy, which joinLodGroup may change when it ends the group name.
    memcpy(&create, payload, sizeof(create));
    QeRnModelResource* model = create.model;
    // At least one level is required: the LOD window's last level is lodCount - 1, which would
    // wrap for 0.
    if (model == nullptr || model->lodCount == 0)
        return nullptr;
    QeRnNewModelObject* o = allocateObject(*model);
    if (o == nullptr)
        return nullptr;
    setInitialState(*o);
    if (buildShape(*o) != QE_OK) {
        allocator->deallocate(o->block);
        qeDeleteFromPool(objectAllocator(), o);
        return nullptr;
    }
    // Needs both the render masks from setInitialState and the mesh cells from buildShape.
    o->refreshMeshWords();
    // Only models with skin bones get palettes. On failure makePalettes has already released its
    // textures, so just the two blocks and the object remain to be freed.
    if (model->skinSkeleton.getBoneCount() != 0 && makePalettes(*o) != QE_OK) {
        allocator->deallocate(o->levels);
        allocator->deallocate(o->block);
        qeDeleteFromPool(objectAllocator(), o);
        return nullptr;
    }
    o->gi = create.gi; // its reference is taken once the object exists
    // An entry is passed on only together with its resource, because writeGI reads the name pairs
    // through o.gi.
    writeGI(*o, create.gi != nullptr ? create.giEntry : nullptr);
    joinLodGroup(*o, create);
    if (!addRecords(*o, create)) {
        destroyPalettes(*o);
        allocator->deallocate(o->levels);
        allocator->deallocate(o->block);
        qeDeleteFromPool(objectAllocator(), o);
        return nullptr;
    }
    model->addRef();
    if (o->gi != nullptr)
        o->gi->addRef();
    return o;
}

QeRnNewModelObject* QeRnNewModelPlugin::allocateObject(QeRnModelResource& model)
{
    const uint32_t c = model.cellCount;
    // A single cell with a probe register is enough to give the object a coefficient block.
    bool probes = false;
    for (uint32_t i = 0; i < c; ++i)
        probes = probes || model.cells[i].lightProbeRegister >= 0;
    // One block: spheres, pass mask, stage bits, render masks, constants, palettes, coefficients, LOD window.
    const uint32_t sizes[8] = {(c + 1) * 16, 16, 16, round16((c + 1) * 4), round16(model.constantBytes),
                               round16(uint32_t(sizeof(QeRnNewModelPalettes))), probes ? kCoefficientBytes : 0, 16};
    uint32_t total = 0;
    for (uint32_t s : sizes)
        total += s;
    QeRnNewModelObject* o = qeNewFromPool<QeRnNewModelObject>(objectAllocator());
    uint8_t* block = o != nullptr ? static_cast<uint8_t*>(allocator->allocate(total, 16)) : nullptr;
    if (block == nullptr) {
        qeDeleteFromPool(objectAllocator(), o);
        return nullptr;
    }
    // The zeros matter: a coefficient block whose vector 6 has w 0 counts as unfilled, so the
    // first pose takes its light without blending.
    memset(block, 0, total);
    o->plugin = this;
    o->model = &model;
    o->block = block;
    uint8_t* at = block;
    o->spheres = reinterpret_cast<float*>(at);
    // Each step adds the size of the part before it, so these lines must keep the order of the
    // size list.
    o->passMask = reinterpret_cast<uint32_t*>(at += sizes[0]);
    o->stageBits = reinterpret_cast<uint32_t*>(at += sizes[1]);
    o->renderMasks = reinterpret_cast<uint32_t*>(at += sizes[2]);
    o->constants = at += sizes[3];
    o->palettes = reinterpret_cast<QeRnNewModelPalettes*>(at += sizes[4]);
    o->coefficients = probes ? at + sizes[5] : nullptr;
    // The coefficients were placed without moving the cursor, so this step passes both the
    // palettes and the coefficients, whose size is 0 when there are none.
    o->lodWindow = at += sizes[5] + sizes[6];
    return o;
}

void QeRnNewModelPlugin::setInitialState(QeRnNewModelObject& o)
{
    // Every pass, the default stages, every player and the model's whole LOD range.
    const QeRnModelResource& model = *o.model;
    const uint32_t c = model.cellCount;
    o.palettes->current = 0;
    // Until the first pose the bounds are the model's own spheres, with no node or world transform
    // applied.
    for (uint32_t i = 0; i < c; ++i)
        memcpy(o.spheres + 4 * model.cells[i].number, model.cells[i].sphere, 16);
    boundCells(o.spheres, c);
    memset(o.passMask, 0xFF, 16);
    o.stageBits[0] = defaultStage;
    o.stageBits[1] = blendLodStage;
    // Runs to c inclusive: the object's own mask and one for each cell.
    for (uint32_t i = 0; i <= c; ++i)
        o.renderMasks[i] = allPlayers;
    o.lodWindow[0] = 0;
    o.lodWindow[1] = uint8_t(model.lodCount - 1);
}

void QeRnNewModelPlugin::joinLodGroup(QeRnNewModelObject& o, QeRnNewModelCreate& create)
{
    if (lodGroups == nullptr)
        return;
    // A name that fills its whole buffer has no ending zero, so one is forced before the lookup
    // reads it.
    create.groupName[sizeof(create.groupName) - 1] = '\0';
    int32_t slot = -1;
    if (lodGroups->findOrAdd(create.groupName, &slot) == 0) {
        o.groupSlot = slot;
        // The level is stored in a signed byte. Anything outside -1 to 127 becomes -1, where a
        // plain cast would turn 200 into -56.
        o.groupLevel = int8_t(create.groupLevel < -1 || create.groupLevel > 127 ? -1 : create.groupLevel);
    }
}

bool QeRnNewModelPlugin::addRecords(QeRnNewModelObject& o, const QeRnNewModelCreate& create)
{
    QeRnModelRecord record;
    fillRecord(o, &record);
    record.pvsBitCount = create.pvsBitCount;
    record.pvsFirstBit = create.pvsFirstBit;
    // The shadow record is made from the same copy, so both carry one serial number.
    record.objectIndex = serial++;
    // Set before the push, which appends at recordCount. If the push fails the count is unchanged,
    // so recordOf finds no record for this index.
    o.recordIndex = recordCount;
    if (pushRecord(records, recordCount, recordCapacity, record) != QE_OK)
        return false;
    // A shadow record is optional: without room the object casts no shadow.
    if ((o.model->passMask & shadowPass) != 0 && pushRecord(shadowRecords, shadowCount, shadowCapacity, record) == QE_OK)
        o.shadowIndex = int32_t(shadowCount - 1);
    return true;
}

// Takes the object out of the queue, the held list and both record lists before freeing the memory
// they point to. The drain runs the commands of all objects, not just this one's, so it must not
// overlap with running command jobs.
void QeRnNewModelPlugin::destroyObject(QeRnObject* object)
{
    if (object == nullptr)
        return;
    QeRnNewModelObject* o = static_cast<QeRnNewModelObject*>(object);
    // Its queued commands point at it: run them now rather than after it is gone.
    if (o->lastQueued >= 0)
        drainQueue();
    // A held pose is dropped without being run, since its result would never be seen.
    unlinkHeldPose(*o);
    if (o->heldPose != nullptr)
        allocator->deallocate(o->heldPose);
    if (recordOf(*o, false) != nullptr)
        removeRecord(records, recordCount, o->recordIndex, false);
    if (o->shadowIndex >= 0)
        removeRecord(shadowRecords, shadowCount, uint32_t(o->shadowIndex), true);
    destroyPalettes(*o);
    if (o->gi != nullptr)
        o->gi->release();
    const_cast<QeRnModelResource*>(o->model)->release();
    // These two calls free the whole draw table block and the whole state block; the other
    // pointers in the object lead into them.
    allocator->deallocate(o->levels);
    allocator->deallocate(o->block);
    qeDeleteFromPool(objectAllocator(), o);
}

// Texture palettes, point-sampled and clamped; their binding goes into every cell's
// "s_skinPalette" slot at creation and after every pose.
QEerrno QeRnNewModelPlugin::makePalettes(QeRnNewModelObject& o)
{
    // Without a device the object is still created. Its palettes stay unmade, and pose then skips
    // the bones.
    if (device == nullptr)
        return QE_OK;
    const QeGfxTexture1DDesc desc = {0, QE_RN_TEXTURE_PALETTE_VECTORS, 1, kPaletteFormat, QE_GFX_FLAG_DYNAMIC};
    const QeGfxSamplerStateDesc point = {1, 3, 3, 3, 0.0f, 1, 0.0f, 1};
    for (QeRnTextureBinding& palette : o.palettes->palettes) {
        palette.kind = 1;
        palette.object = device->createTexture1D(desc, nullptr);
        palette.sampler = device->createSamplerState(point);
        if (palette.object == nullptr || palette.sampler == nullptr) {
            // destroyPalettes returns at once unless this flag is set, so it is raised even for a
            // half-built pair to get the finished part released.
            o.palettesMade = true;
            destroyPalettes(o);
            return qeSetErrno(QE_ENOMEM);
        }
    }
    o.palettesMade = true;
    const QeRnModelResource& model = *o.model;
    for (uint32_t c = 0; c < model.cellCount; ++c) {
        const QeRnModelCell& cell = model.cells[c];
        const uint32_t at = 16 * (cell.registerOffset + uint32_t(cell.skinPaletteRegister));
        // Cells start on texture 0, which is also the one the first pose writes, as current starts
        // at 0.
        if (cell.skinPaletteRegister >= 0 && at + sizeof(QeRnTextureBinding) <= model.constantBytes)
            memcpy(o.constants + at, &o.palettes->palettes[0], sizeof(QeRnTextureBinding));
    }
    return QE_OK;
}

void QeRnNewModelPlugin::destroyPalettes(QeRnNewModelObject& o)
{
    if (!o.palettesMade)
        return;
    // A texture still open for writing is unmapped before it is destroyed.
    if (o.mappedPalette != nullptr)
        device->unmap(o.mappedPalette);
    o.mappedPalette = nullptr;
    for (QeRnTextureBinding& palette : o.palettes->palettes) {
        device->destroy(static_cast<QeGfxTexture1D*>(palette.object));
        device->destroy(palette.sampler);
        palette = QeRnTextureBinding{};
    }
    // Makes a second call do nothing.
    o.palettesMade = false;
}

// Every "s_gi_" parameter (at a register other than 0) takes the plugin's binding; with an
// entry, each texture name pair gives its record's binding and vector to the parameters so named.
void QeRnNewModelPlugin::writeGI(QeRnNewModelObject& o, const QeRnGIEntry* entry)
{
    const QeRnModelResource& model = *o.model;
    for (uint32_t c = 0; c < model.cellCount; ++c) {
        const QeRnModelCell& cell = model.cells[c];
        const QeRnMeshGroupResource& group = *cell.group;
        auto put = [&](uint32_t reg, const void* value, uint32_t bytes) {
            const uint32_t at = 16 * (cell.registerOffset + reg);
            // A value that would cross the end of the constants is left out whole.
            if (at + bytes <= model.constantBytes)
                memcpy(o.constants + at, value, bytes);
        };
        for (uint32_t i = 0; i < group.parameterCount; ++i)
            if (strncmp(group.parameters[i].name, "s_gi_", 5) == 0 && group.parameters[i].registerOffset != 0)
                put(group.parameters[i].registerOffset, &giTexture, sizeof(giTexture));
        // Without an entry the plugin's own binding, written just above, stays in place.
        if (entry == nullptr || entry->records == nullptr)
            continue;
        const QeRnGIResource& gi = *o.gi;
        // Pair j belongs to record j of the entry. Coming after the loop above, its texture
        // replaces the plugin's binding in the same register.
        for (uint32_t j = 0; j < gi.namePairCount; ++j) {
            const int32_t texture = group.findParameter(gi.namePairs[j].textureName);
            const int32_t vector = group.findParameter(gi.namePairs[j].vectorName);
            if (texture >= 0)
                put(group.getParameterRegister(uint32_t(texture)), &entry->records[j].binding, sizeof(QeRnTextureBinding));
            if (vector >= 0)
                put(group.getParameterRegister(uint32_t(vector)), &entry->records[j].vector, 16);
        }
    }
}

// Grows by half from 256 to 384 and 576, with queueLimit as the ceiling. Both failures leave the
// old queue usable, and enqueue then drains it.
QEerrno QeRnNewModelPlugin::growQueue()
{
    if (allocator == nullptr || queueCapacity >= queueLimit)
        return QE_ENOSPC;
    uint32_t grown = queueCapacity == 0 ? kInitialQueue : queueCapacity + queueCapacity / 2;
    grown = grown < queueLimit ? grown : queueLimit;
    QeRnNewModelJobRecord* fresh =
        static_cast<QeRnNewModelJobRecord*>(allocator->allocate(grown * uint32_t(sizeof(QeRnNewModelJobRecord)), 16));
    if (fresh == nullptr)
        return QE_ENOMEM;
    if (queueCount != 0)
        memcpy(static_cast<void*>(fresh), queue, queueCount * sizeof(QeRnNewModelJobRecord));
    if (queue != nullptr)
        allocator->deallocate(queue);
    // Chains survive the move because they are linked by index. Submitted jobs hold the queue's
    // address, however, so nothing may be queued between submitJobs and endJobs.
    queue = fresh;
    queueCapacity = grown;
    return QE_OK;
}

// Decides whether a command is held or queued. While poses are held, a run of poses for one object
// collapses into its latest; a command of another kind pushes the held pose into the queue ahead
// of itself.
void QeRnNewModelPlugin::queueCommand(QeRnNewModelObject& o, uint32_t command, const void* payload, uint32_t bytes)
{
    const bool pose = command == QE_RN_NEW_MODEL_POSE;
    // A pose replaces the held one; only with nothing queued, since a queued record may still
    // point at the held copy.
    if (posesHeld && pose && o.lastQueued < 0 && holdPose(o, payload, bytes))
        return;
    if (o.poseHeld) {
        // The command may read or overwrite what the pose writes: the pose goes first.
        unlinkHeldPose(o);
        // The queued record points at the object's held buffer, which must stay unchanged until
        // the queue has run.
        enqueue(o, QE_RN_NEW_MODEL_POSE, o.heldPose, o.heldPoseBytes);
    }
    enqueue(o, command, payload, bytes);
}

// Keeps a copy of the pose, so the caller's payload may go away at once. On false nothing has
// changed, and an older pose stays held for the caller to queue first.
bool QeRnNewModelPlugin::holdPose(QeRnNewModelObject& o, const void* payload, uint32_t bytes)
{
    // The buffer only grows and is reused for later poses; destroyObject frees it.
    if (bytes > o.heldPoseCapacity) {
        uint8_t* grown = allocator != nullptr ? static_cast<uint8_t*>(allocator->allocate(bytes, 16)) : nullptr;
        if (grown == nullptr)
            return false;
        if (o.heldPose != nullptr)
            allocator->deallocate(o.heldPose);
        o.heldPose = grown;
        o.heldPoseCapacity = bytes;
    }
    if (bytes != 0)
        memcpy(o.heldPose, payload, bytes);
    o.heldPoseBytes = bytes;
    // A replaced pose keeps its place in the list; linking it twice would make the list loop.
    if (!o.poseHeld) {
        o.poseHeld = true;
        o.heldPrev = nullptr;
        o.heldNext = heldPoses;
        if (heldPoses != nullptr)
            heldPoses->heldPrev = &o;
        heldPoses = &o;
    }
    return true;
}

// Takes the object out of the list without a search. The buffer and its size are left alone
// because the callers still read the pose after this.
void QeRnNewModelPlugin::unlinkHeldPose(QeRnNewModelObject& o)
{
    if (!o.poseHeld)
        return;
    if (o.heldPrev != nullptr)
        o.heldPrev->heldNext = o.heldNext;
    else
        heldPoses = o.heldNext;
    if (o.heldNext != nullptr)
        o.heldNext->heldPrev = o.heldPrev;
    o.heldPrev = o.heldNext = nullptr;
    o.poseHeld = false;
}

// Turning the hold off applies the remaining poses right here, on the calling thread.
void QeRnNewModelPlugin::holdPoses(bool hold)
{
    posesHeld = hold;
    if (hold)
        return;
    // A held object has nothing queued (its next command would have queued the pose).
    while (heldPoses != nullptr) {
        QeRnNewModelObject& o = *heldPoses;
        // Unlinking moves the list's head on, which is what ends the loop.
        unlinkHeldPose(o);
        o.apply(QE_RN_NEW_MODEL_POSE, o.heldPose, o.heldPoseBytes);
    }
}

void QeRnNewModelPlugin::enqueue(QeRnNewModelObject& o, uint32_t command, const void* payload, uint32_t bytes)
{
    // One free record is kept; when the queue cannot grow, what is queued runs first so that
    // every object still sees its commands in order.
    if (queueCount + 1 >= queueCapacity && growQueue() != QE_OK) {
        // The drain also runs this object's earlier commands, so applying the new one directly
        // keeps the order.
        drainQueue();
        o.apply(command, payload, bytes);
        return;
    }
    // execute does not map, so the texture has to be open before a job runs the pose.
    if (command == QE_RN_NEW_MODEL_POSE)
        o.mapPalette();
    const uint32_t index = queueCount++;
    QeRnNewModelJobRecord& r = queue[index];
    r.command = command;
    r.payloadBytes = bytes;
    // Only the pointer is kept, so the payload must remain valid until the queue has run.
    r.payload = static_cast<const uint8_t*>(payload);
    r.object = &o;
    // A pose walks every cell and skin bone; the rest touch a few words.
    r.cost = command == QE_RN_NEW_MODEL_POSE ? 4 + o.model->cellCount + o.model->skinSkeleton.getBoneCount() : 1;
    // The first record of a chain sums the whole chain's cost. A pose with 3 cells and 40 bones
    // costs 47, and a mask command after it raises the sum to 48.
    r.chainCost = r.cost;
    queuedCost += r.cost;
    r.nextOfObject = -1;
    r.first = 1;
    r.done = 0;
    // Appends to the object's chain. Clearing first on the later record keeps a job from starting
    // the chain in its middle.
    if (o.lastQueued >= 0) {
        queue[o.lastQueued].nextOfObject = int32_t(index);
        r.first = 0;
        queue[o.firstQueued].chainCost += r.cost;
    } else {
        o.firstQueued = int32_t(index);
    }
    o.lastQueued = int32_t(index);
}

// Follows one object's commands in the order they were queued. The chain may lead into records
// that lie in another job's range; that job skips them because they are not marked first.
void QeRnNewModelPlugin::runChain(QeRnNewModelJobRecord* queue, int32_t index)
{
    for (; index >= 0; index = queue[index].nextOfObject) {
        QeRnNewModelJobRecord& r = queue[index];
        r.object->execute(r.command, r.payload, r.payloadBytes);
        // Tells drainQueue not to run this record again.
        r.done = 1;
    }
}

// Binding 0 gives the job's own stretch of records and userData the start of the whole queue,
// which is needed because chain links are indexes from that start.
void qeRnNewModelCommandJob(const QeJob* job, void*)
{
    QeJobBinding binding;
    if (QeJobBuffers::get(job, 0, &binding) != QE_OK || binding.address == 0)
        return;
    QeRnNewModelJobRecord* run = reinterpret_cast<QeRnNewModelJobRecord*>(binding.address);
    QeRnNewModelJobRecord* queue = reinterpret_cast<QeRnNewModelJobRecord*>(job->userData);
    const uint32_t count = binding.size() / uint32_t(sizeof(QeRnNewModelJobRecord));
    for (uint32_t i = 0; i < count; ++i)
        if (run[i].first != 0)
            QeRnNewModelPlugin::runChain(queue, int32_t(&run[i] - queue));
}

// Cuts the queue into at most 20 stretches of similar cost. A chain's whole cost counts where it
// starts, since the job holding its first record runs all of it.
void QeRnNewModelPlugin::submitJobs(QeJobBatch& batch)
{
    lastJobCount = 0;
    if (queueCount == 0)
        return;
    uint64_t total = 0;
    for (uint32_t i = 0; i < queueCount; ++i)
        total += queue[i].first != 0 ? queue[i].chainCost : 0;
    // A total of 100 gives a budget of 5, and a stretch closes once its sum goes above that.
    const uint64_t budget = total / kCommandJobs;
    // Cut points first, so that only the descriptors used are taken.
    uint32_t ends[kCommandJobs];
    uint32_t jobs = 0;
    uint64_t accumulated = 0;
    for (uint32_t i = 0; i < queueCount; ++i) {
        accumulated += queue[i].first != 0 ? queue[i].chainCost : 0;
        // At most 19 cuts are made on cost. The last record always closes a stretch, so the
        // twentieth takes whatever remains and ends cannot overflow.
        if ((accumulated > budget && jobs < kCommandJobs - 1) || i + 1 == queueCount) {
            ends[jobs++] = i + 1;
            accumulated = 0;
        }
    }
    QeRnPluginHost* host = qeRnGetPluginHost();
    QeJobCommandList& list = batch.list;
    if (host == nullptr || list.items == nullptr || uint64_t(list.count) + jobs + kCloseCommands > list.capacity)
        return; // endJobs runs the queue on the render thread
    QeJob* descriptors = host->allocateJobDescriptors(jobs);
    if (descriptors == nullptr)
        return;
    uint32_t start = 0;
    for (uint32_t j = 0; j < jobs; ++j) {
        QeJob& job = descriptors[j];
        job.userData = reinterpret_cast<uintptr_t>(queue);
        // The job looks for chain starts only between its two cut points; the bytes give it the
        // number of records.
        job.bindings[0] = QeJobBinding::make(3, (ends[j] - start) * uint32_t(sizeof(QeRnNewModelJobRecord)), queue + start);
        job.setEntry(qeRnNewModelCommandJob);
        list.addJob(&job);
        start = ends[j];
    }
    lastJobCount = jobs;
}

// Must not overlap with running command jobs, as it reads their done marks and then empties the
// queue.
void QeRnNewModelPlugin::drainQueue()
{
    // An object's first record comes before its others, so each unfinished chain is entered at its
    // start and the later records are found done.
    for (uint32_t i = 0; i < queueCount; ++i)
        if (queue[i].done == 0)
            runChain(queue, int32_t(i));
    // Unmapping and joining LOD groups touch the device and a table shared by all objects, so they
    // happen here on one thread, after all chains have run.
    for (uint32_t i = 0; i < queueCount; ++i) {
        QeRnNewModelJobRecord& r = queue[i];
        if (r.command == QE_RN_NEW_MODEL_POSE)
            r.object->finishPose();
        // The indexes mean nothing once the queue is emptied; with -1 the object's next command
        // starts a new chain.
        r.object->lastQueued = -1;
        r.object->firstQueued = -1;
    }
    queueCount = 0;
    queuedCost = 0;
}

// To be called once the submitted jobs have finished. It also runs the whole queue when submitJobs
// could not add any.
void QeRnNewModelPlugin::endJobs() { drainQueue(); }

} // namespace qevo
