// Handles of physics objects and the links of the core world's object lists. A handle lives in
// the same pool block as the internal object it reaches, and each points at the other; both go
// back to their pool together, only through QePhysicsWorld::destroyObject.
#pragma once
#include <cstdint>

namespace qevo {

class QePhysicsObject;

// Bit 0 of destroy's argument: also free the handle's own memory. World handles live in their
// object's pool block and are always destroyed with 0.
static constexpr uint32_t QE_PHYSICS_DESTROY_FREE_HANDLE = 1;

class QePhysicsObject {
public:
    QePhysicsObject(void* userData, void* object) : userData(userData), owner(nullptr), object(object) {}
    // Destroys the internal object and gives the block back to its pool. Call through the world.
    virtual void destroy(uint32_t flags) = 0;
    // The object's geometries call no contact callback any more: it waits to be destroyed at the
    // step's end, and its owner may be gone before the step reports.
    virtual void stopContactReports() {}

    void* userData; // from the creating description
    void* owner;    // null when created; engine components keep the owning game object here
    void* object;   // the internal object (body, geometry, fixed object, joint)

protected:
    ~QePhysicsObject() = default; // handles end through destroy
};

// An internal object listed by the core world (bodies, fixed objects, joints). Links are
// intrusive, so listing never allocates.
struct QePhysicsListNode {
    QePhysicsListNode* next = nullptr;
    QePhysicsListNode* prev = nullptr;
    QePhysicsObject* handle = nullptr; // null for objects the world made without a handle
};

// Doubly linked list of nodes; new objects go to the front (pushFront).
struct QePhysicsObjectList {
    QePhysicsListNode* head = nullptr;
    uint32_t count = 0;

    void pushFront(QePhysicsListNode* node);
    void remove(QePhysicsListNode* node); // node must be in this list
    bool contains(const QePhysicsListNode* node) const;
    void clear() { head = nullptr, count = 0; }
};

} // namespace qevo
