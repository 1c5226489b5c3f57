// The head that contacts and joints share, so that island building and the solver treat them
// alike. Island building links constraints into their island's chain and numbers their bodies;
// the solver writes the row counts. Body A is never null for a constraint in an island.
#pragma once
#include <cstdint>

namespace qevo {

struct QePhysicsRigidBody;

// Bits of a constraint's flags.
static constexpr uint32_t QE_PHYSICS_CONTACT_LEFT_OUT = 1;   // `ignored`: left out of islands
static constexpr uint32_t QE_PHYSICS_CONTACT_IS_CONTACT = 2; // a contact, not a joint
static constexpr uint32_t QE_PHYSICS_CONTACT_DRAWABLE = 4;

struct QePhysicsConstraint {
    QePhysicsRigidBody* bodyA;
    QePhysicsRigidBody* bodyB; // null: the static world (or a fixed object, see otherIsFixed)
    QePhysicsConstraint* nextInIsland;
    int32_t rows;          // solver rows, friction included
    int32_t firstPassRows; // rows solved before the friction rows
    int32_t islandIndexA;  // body numbers inside the island being solved; -1: none
    int32_t islandIndexB;
    uint32_t flags;
    uint8_t otherIsFixed;  // B is a fixed object: solved against body A alone
    uint8_t skipPositionPass;

    bool isContact() const { return (flags & QE_PHYSICS_CONTACT_IS_CONTACT) != 0; }
    bool isIgnored() const { return (flags & QE_PHYSICS_CONTACT_LEFT_OUT) != 0; }
    bool isOneBody() const { return bodyB == nullptr || otherIsFixed != 0; }
    // The constraint was not solved: a contact reports no impulse; a joint keeps its state.
    void notSolved();
};

} // namespace qevo
