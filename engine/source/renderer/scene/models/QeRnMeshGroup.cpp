/*
 * Turns a mesh group asset into a resource with one ready command block per mesh.
 * qeRnLoadMeshGroup first checks the asset and the resources it names, then fills the group in a
 * fixed order: readMeshes finds the materials, layOutParameters reads their types to place the
 * instance parameters, and buildMeshBlocks records commands that use those places. Registration
 * comes last, so only a complete group is entered under its id. Teardown has two parts:
 * releaseGpuObjects drops the references, the destructor frees the tables and blocks.
 */
#include "renderer/scene/models/QeRnMeshGroup.h"

#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "renderer/scene/materials/QeRnMaterial.h"
#include "renderer/scene/materials/QeRnMaterialType.h"
#include "renderer/scene/resources/QeRnAssetBytes.h"
#include "renderer/scene/resources/QeRnResourceFactories.h"

#include <cinttypes>
#include <cstring>
#include <new>

namespace qevo {

const QeObjectTypeInfo QeRnMeshGroupResource::typeInfo("RnMeshGroupRes", "QeRnMeshGroupResource",
                                                       &QeRnResource::typeInfo);
const QeObjectTypeInfo QeRnModelLodResource::typeInfo("RnModelLodRes", "QeRnModelLodResource", &QeRnResource::typeInfo);

namespace {

// The header has the index buffer id at byte 8, the vertex buffer id at 16, the mesh count at 24
// and the sphere at 32. Each mesh record has its material id at 0, first index at 8, primitive
// count at 12 and vertex range index at 16.
const uint32_t kHeaderBytes = 48;
const uint32_t kMeshBytes = 24;
const float kSphereLimit = 10000.0f;
// A texture parameter holds a whole binding record, which is wider than one register here.
const uint16_t kTextureRegisters = uint16_t((sizeof(QeRnTextureBinding) + 15) / 16);

// Null for an unknown id as well as for a resource of another type; the type test is what makes
// the static_cast valid. No reference is taken here, so a caller that keeps the pointer calls
// addRef.
template <class R>
R* findAs(const QeRnCreationContext& context, uint64_t id)
{
    QeRnResource* r = context.manager->findResource(id);
    return r != nullptr && r->getTypeInfo()->isA(&R::typeInfo) ? static_cast<R*>(r) : nullptr;
}

QEerrno refuse(uint64_t id, QEerrno code, const char* why)
{
    qeTrace("Mesh group 0x%016" PRIx64 " refused: %s\n", id, why);
    return qeSetErrno(code);
}

bool inRange(float v, float lo, float hi) { return v >= lo && v <= hi; } // false for NaN

// Every slot of every mesh's material type, in first-seen order, with its registers.
QEerrno layOutParameters(QeRnMeshGroupResource& group, QeIAllocPool& pool)
{
    // An upper bound: a name shared between meshes is counted for each of them but laid out once,
    // so the table may end partly unused.
    uint64_t most = 0;
    for (uint32_t m = 0; m < group.meshCount; ++m)
        most += group.meshes[m].material->type->slotCount;
    if (most == 0)
        return QE_OK;
    group.parameters = qeRnAllocateTable<QeRnMeshGroupParameter>(pool, most);
    if (group.parameters == nullptr)
        return QE_ENOMEM;
    uint32_t offset = 0;
    for (uint32_t m = 0; m < group.meshCount; ++m) {
        const QeRnMaterialTypeResource& type = *group.meshes[m].material->type;
        for (uint32_t s = 0; s < type.slotCount; ++s) {
            const QeRnShaderSlot& slot = type.slots[s];
            char name[28];
            memcpy(name, slot.name, 27);
            name[27] = '\0';
            // Searches only the parameters made so far, since parameterCount grows with each new
            // one; this gives a name one place however many meshes use it.
            if (group.findParameter(name) >= 0)
                continue;
            // The larger need of the two shader stages wins: 4 vertex and 2 pixel registers give
            // 4, and the next parameter starts 4 registers further on.
            uint32_t count = 0;
            if (slot.vertex.kind == 1)
                count = uint16_t(slot.vertex.second);
            else if (slot.vertex.kind == 2)
                count = kTextureRegisters;
            if (slot.pixel.kind == 1 && uint16_t(slot.pixel.second) > count)
                count = uint16_t(slot.pixel.second);
            else if (slot.pixel.kind == 2 && count < kTextureRegisters)
                count = kTextureRegisters;
            // registerOffset has 16 bits; the sum is formed in 64 so it cannot wrap before the
            // test.
            if (uint64_t(offset) + count > 0xFFFF)
                return QE_EFTYPE;
            QeRnMeshGroupParameter& p = group.parameters[group.parameterCount++];
            memcpy(p.name, name, sizeof(name));
            p.registerCount = uint16_t(count);
            p.registerOffset = uint16_t(offset);
            offset += count;
        }
    }
    group.registerCount = offset;
    return QE_OK;
}

// recordMesh ignores the result, because buildMeshBlocks asks the recorder about a failure once
// the whole mesh is recorded.
bool writeWords(QeRnBlockRecorder& rec, uint16_t code, uint32_t a, uint32_t b, uint32_t c)
{
    const uint32_t words[3] = {a, b, c};
    return rec.write(code, words, sizeof(words));
}

// Instance parameters the mesh's material type knows, its vertex range, indices and draw.
void recordMesh(const QeRnMeshGroupResource& group, const QeRnMeshRecord& mesh, QeRnBlockRecorder& rec)
{
    const QeRnMaterialTypeResource& type = *mesh.material->type;
    for (uint32_t i = 0; i < group.parameterCount; ++i) {
        const QeRnMeshGroupParameter& p = group.parameters[i];
        // The group's list covers the materials of all its meshes, so a name this mesh's type
        // lacks is passed over.
        const int32_t index = type.findSlotIndex(p.name);
        if (index < 0)
            continue;
        const QeRnShaderSlot& slot = type.slots[index];
        // Registers are 16 bytes, so offset 5 becomes byte 80. The word order differs by kind:
        // constants write first, bytes, second, while textures write second, first, bytes.
        const uint32_t bytes = uint32_t(p.registerOffset) * 16;
        if (slot.vertex.kind == 1)
            writeWords(rec, QE_RN_CMD_VS_OBJECT, uint16_t(slot.vertex.first), bytes, uint16_t(slot.vertex.second));
        else if (slot.vertex.kind == 2)
            writeWords(rec, QE_RN_CMD_VS_OBJECT_TEXTURE, uint16_t(slot.vertex.second), uint32_t(int32_t(slot.vertex.first)), bytes);
        if (slot.pixel.kind == 1)
            writeWords(rec, QE_RN_CMD_PS_OBJECT, uint16_t(slot.pixel.first), bytes, uint16_t(slot.pixel.second));
        else if (slot.pixel.kind == 2)
            writeWords(rec, QE_RN_CMD_PS_OBJECT_TEXTURE, uint16_t(slot.pixel.second), uint32_t(int32_t(slot.pixel.first)), bytes);
    }
    // Three words and then a raw pointer, copied as bytes because offset 12 need not suit a
    // pointer's alignment. No reference is taken for the address in the block, so the group's own
    // reference must keep the buffer alive while the block is in use.
    uint8_t stream[12 + sizeof(void*)];
    const uint32_t words[3] = {mesh.vertexStride << 8, mesh.vertexOffset, mesh.vertexBytes};
    const QeGfxVertexBuffer* buffer = group.vertexBuffer->buffer;
    memcpy(stream, words, 12);
    memcpy(stream + 12, &buffer, sizeof(void*));
    rec.write(QE_RN_CMD_VERTEX_BUFFER, stream, sizeof(stream));
    rec.writeAddress(QE_RN_CMD_INDEX_BUFFER, group.indexBuffer->getBuffer());
    writeWords(rec, QE_RN_CMD_DRAW_INDEXED, mesh.firstIndex, mesh.primitiveCount, 0);
    rec.write(QE_RN_CMD_END, nullptr, 0);
}

} // namespace

QeRnMeshGroupResource::~QeRnMeshGroupResource()
{
    // meshes stays set after releaseGpuObjects, so the blocks can still be freed here; they go
    // back to the command allocator, not to pool.
    for (uint32_t m = 0; meshes != nullptr && m < meshCount; ++m)
        meshes[m].block.free(*commandAllocator);
    if (meshes != nullptr)
        pool->deallocate(meshes);
    if (parameters != nullptr)
        pool->deallocate(parameters);
}

void QeRnMeshGroupResource::releaseGpuObjects(QeGfxDX11&)
{
    for (uint32_t m = 0; meshes != nullptr && m < meshCount; ++m) {
        if (meshes[m].material != nullptr)
            meshes[m].material->release();
        // Cleared so that a second call does not release the same reference again; the buffers
        // below are treated alike.
        meshes[m].material = nullptr;
    }
    if (indexBuffer != nullptr)
        indexBuffer->release();
    if (vertexBuffer != nullptr)
        vertexBuffer->release();
    indexBuffer = nullptr;
    vertexBuffer = nullptr;
}

int32_t QeRnMeshGroupResource::findParameter(const char* name) const
{
    for (uint32_t i = 0; i < parameterCount; ++i)
        if (strncmp(parameters[i].name, name, 28) == 0)
            return int32_t(i);
    return -1;
}

namespace {

// The bounding sphere as written; one out of range is replaced by a default (88 is recorded).
void readSphere(const QeRnAssetBytes& b, uint64_t id, float sphere[4])
{
    for (uint32_t c = 0; c < 4; ++c)
        sphere[c] = b.real(32 + 4 * c);
    const bool sound = inRange(sphere[0], -kSphereLimit, kSphereLimit) && inRange(sphere[1], -kSphereLimit, kSphereLimit) &&
                       inRange(sphere[2], -kSphereLimit, kSphereLimit) && inRange(sphere[3], 0.0f, kSphereLimit);
    if (!sound) {
        qeTrace("Mesh group 0x%016" PRIx64 ": bounding sphere out of range, a default one is used\n", id);
        qeSetErrno(QE_EDOOFUS);
        const float fallback[4] = {0.0f, 0.0f, 0.0f, 100.0f};
        memcpy(sphere, fallback, 4 * sizeof(float));
    }
}

// Each mesh's material (a reference taken), index range and vertex range; meshCount counts the
// records made, so a discard releases exactly those.
QEerrno readMeshes(QeRnMeshGroupResource& group, const QeRnAssetBytes& b, const QeRnCreationContext& context,
                   QeIAllocPool& pool)
{
    const uint32_t meshCount = b.word(24);
    if (meshCount != 0 && (group.meshes = qeRnAllocateTable<QeRnMeshRecord>(pool, meshCount)) == nullptr)
        return QE_ENOMEM;
    const QeRnVertexBufferResource* vb = group.vertexBuffer;
    const uint32_t bufferBytes = vb->buffer->getDesc().byteSize;
    for (uint32_t m = 0; m < meshCount; ++m) {
        const uint64_t at = kHeaderBytes + uint64_t(kMeshBytes) * m;
        QeRnMeshRecord& mesh = group.meshes[m];
        // Constructed before meshCount takes in this record, because the destructor frees the
        // block of each counted one.
        new (&mesh.block) QeRnCommandBlock();
        mesh.material = findAs<QeRnMaterialResource>(context, b.dword(at));
        mesh.material->addRef();
        group.meshCount = m + 1;
        mesh.firstIndex = b.word(at + 8);
        mesh.primitiveCount = b.word(at + 12);
        const uint32_t r = b.word(at + 16);
        mesh.vertexStride = vb->strides[r];
        mesh.vertexOffset = vb->offsets[r];
        // A range ends where the next begins, the last at the buffer's end: offsets 0 and 4096 in
        // 10000 bytes give 4096 and 5904. Offsets that do not rise give 0 bytes instead of
        // wrapping.
        const uint32_t end = r + 1 < vb->rangeCount ? vb->offsets[r + 1] : bufferBytes;
        mesh.vertexBytes = end > mesh.vertexOffset ? end - mesh.vertexOffset : 0;
    }
    return QE_OK;
}

QEerrno buildMeshBlocks(QeRnMeshGroupResource& group, const QeRnMaterialEnvironment& env,
                        const QeRnCreationContext& context, uint32_t meshCount)
{
    QEerrno err = QE_OK;
    QeRnBlockRecorder rec(*context.allocator);
    for (uint32_t m = 0; m < meshCount && err == QE_OK; ++m) {
        // One recorder serves all meshes and is cleared for each. If a later mesh fails, the
        // blocks built so far stay with their records for the destructor to free.
        rec.clear();
        recordMesh(group, group.meshes[m], rec);
        err = rec.hasFailed() ? QE_ENOMEM : group.meshes[m].block.build(*env.commandBlocks, rec.bytes(), rec.length());
    }
    return err;
}

} // namespace

QEerrno qeRnLoadMeshGroup(const QeRnMaterialEnvironment& env, const QeRnCreationContext& context,
                          QeRnMeshGroupResource** out)
{
    *out = nullptr;
    const uint64_t id = context.assetId();
    const QeRnAssetBytes b{context.header.address, context.header.size};
    // The order matters: the count at byte 24 is read only once the header is known to fit. The
    // table size is formed in 64 bits so a large count cannot wrap.
    if (b.base == nullptr || !b.has(0, kHeaderBytes) || !b.has(kHeaderBytes, uint64_t(kMeshBytes) * b.word(24)))
        return refuse(id, QE_EFTYPE, "shorter than its meshes");
    const uint32_t meshCount = b.word(24);
    QeRnIndexBufferResource* ib = findAs<QeRnIndexBufferResource>(context, b.dword(8));
    QeRnVertexBufferResource* vb = findAs<QeRnVertexBufferResource>(context, b.dword(16));
    if (ib == nullptr || vb == nullptr || ib->getBuffer() == nullptr || vb->buffer == nullptr)
        return refuse(id, QE_EDOOFUS, "missing index or vertex buffer");
    // Each mesh is checked before the group exists, so readMeshes can follow material ids and
    // range indices without tests, and a refusal has nothing to undo.
    for (uint32_t m = 0; m < meshCount; ++m) {
        const uint64_t at = kHeaderBytes + uint64_t(kMeshBytes) * m;
        QeRnMaterialResource* material = findAs<QeRnMaterialResource>(context, b.dword(at));
        if (material == nullptr || material->type == nullptr)
            return refuse(id, QE_EDOOFUS, "missing material");
        if (b.word(at + 16) >= vb->rangeCount)
            return refuse(id, QE_EFTYPE, "vertex range past the vertex buffer's ranges");
    }

    QeIAllocPool& pool = *env.objects;
    void* memory = pool.allocate(sizeof(QeRnMeshGroupResource), alignof(QeRnMeshGroupResource));
    if (memory == nullptr)
        return qeSetErrno(QE_ENOMEM);
    QeRnMeshGroupResource* group = new (memory) QeRnMeshGroupResource(&pool);
    group->commandAllocator = env.commandBlocks;
    readSphere(b, id, group->sphere);
    group->indexBuffer = ib;
    group->vertexBuffer = vb;
    // The references are taken before the steps that can fail, so the discard below finds both
    // buffers held.
    ib->addRef();
    vb->addRef();
    QEerrno err = readMeshes(*group, b, context, pool);
    if (err == QE_OK)
        err = layOutParameters(*group, pool);
    if (err == QE_OK)
        err = buildMeshBlocks(*group, env, context, meshCount);
    if (err == QE_OK)
        err = context.manager->registerResource(id, group);
    if (err != QE_OK) {
        qeRnDiscardResource(group, *context.device);
        return qeSetErrno(err);
    }
    *out = group;
    return QE_OK;
}

QEerrno qeRnLoadModelLod(const QeRnMaterialEnvironment& env, const QeRnCreationContext& context,
                         QeRnModelLodResource** out)
{
    *out = nullptr;
    void* memory = env.objects->allocate(sizeof(QeRnModelLodResource), alignof(QeRnModelLodResource));
    if (memory == nullptr)
        return qeSetErrno(QE_ENOMEM);
    QeRnModelLodResource* lod = new (memory) QeRnModelLodResource(env.objects);
    // The id is all this kind contributes; if it cannot be registered, the resource is discarded
    // and *out stays null.
    const QEerrno err = context.manager->registerResource(context.assetId(), lod);
    if (err != QE_OK) {
        qeRnDiscardResource(lod, *context.device);
        return qeSetErrno(err);
    }
    *out = lod;
    return QE_OK;
}

} // namespace qevo
