// The collision world: broad-phase pairs, contact records and the collision passes of phases
// 2-4. Owned by the core world and built from the collision part of the world description.
// Until the broad phase and the passes land, the passes find no pairs; the user contacts and
// the pair list are what the step reports after each sub-step.
#pragma once
#include <cstdint>

#include "base/core/QeErrno.h"
#include "base/core/threads/QeCriticalSection.h"
#include "architecture/low_level/physics/QePhysicsContact.h"
#include "architecture/low_level/physics/QePhysicsWorldDesc.h"

namespace qevo {

class QeIAllocPool;
class QePhysicsDynamicsWorld;
class QePhysicsGeometry;
struct QePhysicsObjectList;
struct QePhysicsRigidBody;

class QePhysicsCollisionWorld {
public:
    // Tables from `allocator`; see isValid.
    QePhysicsCollisionWorld(const QePhysicsCollisionDesc& desc, QePhysicsDynamicsWorld* core, QeIAllocPool* allocator);
    ~QePhysicsCollisionWorld();
    QePhysicsCollisionWorld(const QePhysicsCollisionWorld&) = delete;
    QePhysicsCollisionWorld& operator=(const QePhysicsCollisionWorld&) = delete;

    bool isValid() const { return userContacts != nullptr || desc.maxUserContacts <= 0; }
    void reset(); // forgets pairs and user contacts, zeroes the counters

    // Phase 2: broad-phase refresh of the active bodies, then the sweep pass.
    void beginSweepPhase(QePhysicsObjectList& activeBodies);
    // Phase 3: waits for the sweep pass, then the contact pass.
    void beginContactPhase(QePhysicsObjectList& activeBodies);
    // Phase 4: waits for the contact pass; collects the sleeping islands active bodies touch.
    void wakeTouchedIslands(QePhysicsObjectList& wakeIslands);
    // Waits for the second contact run of phase 4 when there was one.
    void finishWakeRun();

    // A contact for the next report; 12 (recorded) when maxUserContacts are waiting.
    QEerrno addUserContact(const QePhysicsContact& contact);
    uint32_t getUserContactCount() const { return userContactCount; }
    const QePhysicsContact& getUserContact(uint32_t index) const { return userContacts[index]; }
    void clearUserContacts() { userContactCount = 0; }
    const QePhysicsPair* firstPair() const { return pairs; }

    // Broad phase: a geometry enters, leaves, or has its bounds refreshed.
    void insertGeometry(QePhysicsGeometry* geometry);
    void removeGeometry(QePhysicsGeometry* geometry);
    void refreshGeometry(QePhysicsGeometry* geometry);
    // Every geometry of the body; sweep widens the bounds by the step's movement. No lock.
    void refreshBodyGeometries(QePhysicsRigidBody* body, bool sweep);
    uint32_t getBroadPhaseCalls() const { return broadPhaseCalls; } // insertions, removals, refreshes

    // The 64 x 64 group matrix: bit b of row a means group a meets group b. Groups are 0-63.
    void setGroupPair(uint8_t a, uint8_t b, bool meet); // both bits
    void setGroupMask(uint8_t group, uint32_t mask);    // the row := mask; groups 32-63 leave it
    bool testGroupPair(uint8_t a, uint8_t b) const;
    uint64_t getGroupRow(uint8_t group) const;
    // Whether the broad phase may make a pair record for the two geometries.
    bool pairAllowed(const QePhysicsGeometry& a, const QePhysicsGeometry& b) const;

    void zeroStepCounters() { sweepCount = contactCount = 0; }
    QePhysicsDynamicsWorld* getCore() const { return core; }

private:
    QePhysicsCollisionDesc desc;
    QePhysicsDynamicsWorld* core;
    QeIAllocPool* allocator;
    QePhysicsContact* userContacts; // maxUserContacts records
    uint32_t userContactCount;
    QePhysicsPair* pairs;           // this pass's pairs, in list order
    uint32_t sweepCount;            // step counters
    uint32_t contactCount;
    QeCriticalSection lock;         // broad-phase insertion, refresh and removal
    uint64_t groupPairMask[64];     // all ones when built
    uint32_t broadPhaseCalls;
};

// Geometries that must not make contacts although their pair record exists: the same body, or
// bodies (or a body and a fixed object) held together by a joint.
bool qePhysicsPairExcluded(const QePhysicsGeometry& a, const QePhysicsGeometry& b);

} // namespace qevo
