// The kart's physics block: its rigid body in the physics world, the eleven contact-listener
// slots the body's contacts fan out to, and the linear velocity the speed readers use for karts
// this machine does not simulate. So far the body is the chassis box alone; the rollers, the
// middle box and the ground state come with the full body. Update thread, between steps.
#pragma once
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace qevo {
class QePhysicsBody;
class QePhysicsGeom;
class QePhysicsWorld;
} // namespace qevo

namespace game {

class Kart;
class KartHandling;

// One contact of the kart's body as a listener sees it; the normal always points the same way
// relative to the kart.
struct KartContactInfo {
    qevo::QePhysicsGeom* other;
    qevo::QeVector4 point;
    qevo::QeVector4 normal;
    void* otherUserData;
    float impulse;
    uint32_t value;
};

typedef void (*KartContactListener)(Kart& kart, void* data, const KartContactInfo& contact);

struct KartPhysics {
    static constexpr uint32_t kListenerSlots = 11;
    static constexpr uint32_t kChassisGroup = 6;

    // Links the block; nothing is created.
    void link(Kart* kart, const KartHandling* handlingRecord, qevo::QePhysicsWorld* physicsWorld);
    // The body at the identity; null when there is no world or the world has no room (the
    // geometry made so far is kept for the next try). The kart is the body's user data.
    qevo::QePhysicsBody* create();
    // Destroys the body and its geometry through the world; nothing when there is none.
    void destroy();
    // Velocities and forces zero; nothing else without a body.
    void reset();
    void getBodyMatrix(qevo::QeMatrix4* out) const; // the identity without a body
    void setBodyMatrix(const qevo::QeMatrix4& m);   // with broad-phase update; nothing without a body

    // The first free slot's index; kListenerSlots, and nothing stored, when all are taken.
    uint32_t addContactListener(KartContactListener function, void* data);
    // Clears the first slot holding exactly that pair; its index, kListenerSlots when absent.
    uint32_t removeContactListener(KartContactListener function, void* data);
    uint32_t countContactListeners() const;

    Kart* owner = nullptr;
    const KartHandling* handling = nullptr;
    qevo::QePhysicsWorld* world = nullptr;
    qevo::QePhysicsBody* body = nullptr;         // null: no body
    qevo::QePhysicsGeom* chassisBox = nullptr;
    qevo::QeVector4 linearVelocity = {}; // world units per second, world space (replicated karts)
    // Copied into the response values of each contact of the kart's "KART" geometries by the
    // material callback; null: the contacts keep theirs. Not owned.
    const qevo::QeVector4* contactResponse = nullptr;
    struct Slot {
        KartContactListener function;
        void* data;
    } contactListeners[kListenerSlots] = {};
};

} // namespace game
