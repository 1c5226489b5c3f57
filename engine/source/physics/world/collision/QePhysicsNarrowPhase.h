// The narrow phase's dispatch: the routine shapes stored in the 13 x 13 kind-pair matrix of the
// collision world and one cell of it. A cell with swap set hands every routine the pair's
// second geometry first. Routines run on collision workers and write only their own outputs.
#pragma once
#include <cstdint>

#include "physics/world/shapes/QePhysicsGeometry.h"

namespace qevo {

class QePhysicsCollisionWorker;
struct QePhysicsContact;
struct QePhysicsSweepHit;

// Writes at most `limit` (> 0) contacts from `contacts` with QePhysicsContact::set, computed at
// the world matrices; returns how many.
typedef uint32_t (*QePhysicsCollideRoutine)(QePhysicsGeometry* first, QePhysicsGeometry* second,
                                            QePhysicsContact* contacts, uint32_t limit, QeVector4* cache,
                                            const QeMatrix4& startFirst, const QeMatrix4& worldFirst,
                                            const QeMatrix4& startSecond, const QeMatrix4& worldSecond,
                                            QePhysicsCollisionWorker* worker);
typedef bool (*QePhysicsOverlapRoutine)(QePhysicsGeometry* first, QePhysicsGeometry* second, QeVector4* cache,
                                        QePhysicsCollisionWorker* worker);
// Writes at most `room` hits: where the shapes first touch over the step; returns how many.
typedef uint32_t (*QePhysicsSweepRoutine)(QePhysicsGeometry* first, QePhysicsGeometry* second,
                                          const QeMatrix4& startFirst, const QeMatrix4& worldFirst,
                                          const QeMatrix4& startSecond, const QeMatrix4& worldSecond,
                                          QePhysicsSweepHit* hits, uint32_t room, QeVector4* cache,
                                          QePhysicsCollisionWorker* worker);

struct QePhysicsPairCell {
    QePhysicsCollideRoutine collide; // null: no contacts
    QePhysicsOverlapRoutine overlap; // null: never overlapping
    QePhysicsSweepRoutine sweep;     // null: not swept
    uint8_t swap;
};

static constexpr uint32_t QE_PHYSICS_PAIR_CELLS = QE_PHYSICS_KIND_TABLE_SIZE * QE_PHYSICS_KIND_TABLE_SIZE;

} // namespace qevo
