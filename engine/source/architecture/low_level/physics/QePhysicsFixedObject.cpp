// Fixed objects: creation from the world's pool and destruction through the handle.
#include "architecture/low_level/physics/QePhysicsFixedObject.h"

#include "architecture/low_level/physics/QePhysicsDynamicsWorld.h"
#include "architecture/low_level/physics/QePhysicsPool.h"
#include "architecture/low_level/physics/QePhysicsWorld.h"

#include <new>

namespace qevo {

// Builds each fixed object as two parts in one pool block: the record at the start and its handle
// at the next multiple of 16 bytes, so a record of 100 bytes would put the handle at 112. Creation
// takes a block, fills the record, links it into the core's list and then ties record and handle
// together. Destruction starts from the handle, unlinks the record and returns the whole block.
static constexpr uint32_t HANDLE_OFFSET =
    uint32_t((sizeof(QePhysicsFixedRecord) + 15) / 16 * 16);

QePhysicsFixedObjectDesc::QePhysicsFixedObjectDesc()
    : geometries(), geometryCount(0), useWorldMatrix(1), userData(nullptr)
{
    qeMatrixIdentity(&worldMatrix);
}

uint32_t QePhysicsFixedObject::blockSize()
{
    return HANDLE_OFFSET + uint32_t((sizeof(QePhysicsFixedObject) + 15) / 16 * 16);
}

QePhysicsFixedObject* QePhysicsWorld::createFixedObject(const QePhysicsFixedObjectDesc& desc)
{
    if (core == nullptr)
        return nullptr;
    void* block = fixedObjectPool->take();
    if (block == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    // The block is already taken here, so it has to go back to the pool before leaving.
    if (desc.geometryCount > QE_PHYSICS_MAX_FIXED_GEOMETRIES) {
        fixedObjectPool->give(block);
        return nullptr;
    }
    QePhysicsFixedRecord* record = new (block) QePhysicsFixedRecord();
    record->core = core;
    record->firstGeometry = nullptr;
    record->hasWorldMatrix = desc.useWorldMatrix != 0;
    if (record->hasWorldMatrix)
        record->worldMatrix = desc.worldMatrix;
    else
        qeMatrixIdentity(&record->worldMatrix);
    record->firstJoint = nullptr;
    record->pendingContacts = nullptr;
    core->fixedObjects.pushFront(record);
    QePhysicsFixedObject* handle =
        new (static_cast<uint8_t*>(block) + HANDLE_OFFSET) QePhysicsFixedObject(desc.userData, record);
    record->fixedHandle = handle;
    record->handle = handle;
    return handle;
}

void QePhysicsFixedObject::destroy(uint32_t flags)
{
    (void)flags; // the handle lives in the record's block
    QePhysicsFixedRecord* r = record();
    // Copied out because the record is destroyed before the pool is reached through it.
    QePhysicsDynamicsWorld* core = r->core;
    if (core->fixedObjects.contains(r))
        core->fixedObjects.remove(r);
    // Both parts were made by placement new, so their destructors are called by hand. The record
    // sits at the block's start, which makes r the pointer the pool handed out.
    r->~QePhysicsFixedRecord();
    this->~QePhysicsFixedObject();
    core->world->getFixedObjectPool()->give(r);
}

} // namespace qevo
