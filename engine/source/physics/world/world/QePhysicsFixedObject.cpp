// Fixed objects: creation from the world's pool, placing their geometries, and destruction
// through the handle.
#include "physics/world/world/QePhysicsFixedObject.h"

#include "physics/world/collision/QePhysicsCollisionWorld.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/shapes/QePhysicsGeometry.h"
#include "physics/world/solver/QePhysicsJoint.h"
#include "physics/world/world/QePhysicsDynamicsWorld.h"
#include "physics/world/world/QePhysicsPool.h"
#include "physics/world/world/QePhysicsWorld.h"

#include <new>

namespace qevo {

// Creates, places and destroys fixed objects, whose record and handle share one pool block: the
// record at its start, the handle at the next multiple of 16 (a record of 200 bytes would put it
// at 208). Creation links and places the geometries before it enters them in the collision world.
// A later setWorldMatrix only moves them, so updateBroadPhase has to follow for the broad phase to
// learn the new places.
static constexpr uint32_t HANDLE_OFFSET = uint32_t((sizeof(QePhysicsFixedRecord) + 15) / 16 * 16);

QePhysicsFixedObjectDesc::QePhysicsFixedObjectDesc()
    : geometries(), geometryCount(0), useWorldMatrix(1), userData(nullptr)
{
    qeMatrixIdentity(&worldMatrix);
}

uint32_t QePhysicsFixedObject::blockSize()
{
    return HANDLE_OFFSET + uint32_t((sizeof(QePhysicsFixedObject) + 15) / 16 * 16);
}

// Without a frame the geometry keeps no matrix reference: it is taken to be in world
// coordinates already.
static void placeGeometry(QePhysicsGeometry* g, const QePhysicsFixedRecord& r)
{
    g->placeAt(r.worldMatrix);
    // A local matrix alone is enough: in an object without a frame, such a geometry still gets its
    // reference, while one without a local matrix gets null.
    bool own = r.hasWorldMatrix || g->hasFlagB(QE_GEOM_B_HAS_LOCAL_MATRIX);
    g->worldMatrixRef = own ? &g->worldMatrix : nullptr;
}

// Links a free geometry at the front of the object's list.
static bool linkGeometry(QePhysicsFixedRecord* r, QePhysicsGeom* handle)
{
    QePhysicsGeometry* g = handle != nullptr ? handle->geometry : nullptr;
    // Null handles, handles without a geometry and geometries the push refuses return false before
    // anything is placed; createFixedObject passes over such entries.
    if (g == nullptr || !g->pushFreeOnto(&r->firstGeometry))
        return false;
    g->fixedObject = r;
    placeGeometry(g, *r);
    return true;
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
    // The block is already taken here, so a refusal has to give it back.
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
    // Each geometry goes to the front, so the list runs backwards: a, b, c in the description
    // become c, b, a.
    for (uint32_t i = 0; i < desc.geometryCount; ++i)
        linkGeometry(record, desc.geometries[i]);
    // Walks the object's list, not the description, so that refused entries are never inserted.
    for (QePhysicsGeometry* g = record->firstGeometry; g != nullptr; g = g->nextInOwner)
        core->collision->insertGeometry(g);
    core->fixedObjects.pushFront(record);
    QePhysicsFixedObject* handle =
        new (static_cast<uint8_t*>(block) + HANDLE_OFFSET) QePhysicsFixedObject(desc.userData, record);
    record->fixedHandle = handle;
    record->handle = handle;
    return handle;
}

void QePhysicsFixedObject::stopContactReports()
{
    for (QePhysicsGeom* g = firstGeometry(); g != nullptr; g = g->nextGeometry())
        g->stopContactReports();
}

QePhysicsGeom* QePhysicsFixedObject::firstGeometry() const
{
    QePhysicsGeometry* g = record()->firstGeometry;
    return g != nullptr ? g->handle : nullptr;
}

void QePhysicsFixedObject::attachGeometry(QePhysicsGeom* geometry)
{
    // Only a geometry that was really linked is inserted; a refused one may belong to another
    // object.
    if (linkGeometry(record(), geometry))
        record()->core->collision->insertGeometry(geometry->geometry);
}

void QePhysicsFixedObject::setWorldMatrix(const QeMatrix4& m)
{
    QePhysicsFixedRecord* r = record();
    // A running pass reads the places of this object's geometries: it ends before they move.
    if (r->core != nullptr && r->core->collision != nullptr)
        r->core->collision->waitPass();
    r->worldMatrix = m;
    for (QePhysicsGeometry* g = r->firstGeometry; g != nullptr; g = g->nextInOwner)
        placeGeometry(g, *r);
}

void QePhysicsFixedObject::updateBroadPhase()
{
    QePhysicsFixedRecord* r = record();
    for (QePhysicsGeometry* g = r->firstGeometry; g != nullptr; g = g->nextInOwner)
        r->core->collision->refreshGeometry(g);
}

void QePhysicsFixedObject::destroy(uint32_t flags)
{
    (void)flags; // the handle lives in the record's block
    QePhysicsFixedRecord* r = record();
    QePhysicsDynamicsWorld* core = r->core;
    // Joints and geometries go while the record is still whole, because their teardown works on
    // its lists.
    qePhysicsDestroyFixedJoints(r);
    // Each geometry's teardown takes it off the list.
    while (r->firstGeometry != nullptr)
        r->firstGeometry->handle->destroy(0);
    if (core->fixedObjects.contains(r))
        core->fixedObjects.remove(r);
    // The core was read into a local beforehand, since neither record nor handle may be used after
    // these two destructors. The pool gets r, the start of the block; the handle lies
    // HANDLE_OFFSET bytes further in.
    r->~QePhysicsFixedRecord();
    this->~QePhysicsFixedObject();
    core->world->getFixedObjectPool()->give(r);
}

} // namespace qevo
