// The contact manifold: from the one contact a distance or penetration routine found, both
// shapes' contact faces along its normal give a few points by clipping, so that a box resting
// on a face stands steady. Records are written with QePhysicsContact::set between `out` and
// out + capacity; a pair's records run from `first` to the write position. Runs inside one
// collision worker on its own records.
#pragma once
#include <cstdint>

#include "base/core/maths/QeVector.h"
#include "physics/world/shapes/QePhysicsKindTables.h"

namespace qevo {

class QePhysicsGeometry;
struct QePhysicsContact;
struct QePhysicsContactFace;

// Records written for the contact (point, normal n from B towards A, depth) of A and B. A null
// face routine, a kind without a face or a face pair without a generator gives the contact
// itself, unless the pair already holds an equivalent record.
int32_t qePhysicsFeatureContacts(QePhysicsGeometry* a, QePhysicsGeometry* b, QePhysicsContactFaceRoutine faceA,
                                 QePhysicsContactFaceRoutine faceB, const QeVector4& point, const QeVector4& n,
                                 float depth, QePhysicsContact* out, int32_t capacity, QePhysicsContact* first,
                                 QePhysicsSupportCache* contextA, QePhysicsSupportCache* contextB, uint8_t hard);

// A record in [first, end) within 0.01 of the point on every axis whose normal (taken back when
// the record is swapped) is within 0.999 of n: its depth becomes the larger one, and true.
bool qePhysicsMergeDuplicateContact(QePhysicsContact* first, QePhysicsContact* end, const QeVector4& point,
                                    const QeVector4& n, float depth);

// Two polygon faces, the normal n from geometry 2 towards geometry 1: the incident face clipped
// by the reference face (face 1 when aligned, else face 2) and its edge planes.
int32_t qePhysicsContactsFaceFace(QePhysicsGeometry* g1, QePhysicsGeometry* g2, QePhysicsContactFace* face1,
                                  QePhysicsContactFace* face2, const QeVector4& n, QePhysicsContact* out,
                                  int32_t capacity, QePhysicsContact* first, uint8_t hard);

// Writes one record at out[*written] unless [first, out + *written) holds its equivalent (whose
// depth is raised instead); false once no room is left.
bool qePhysicsWriteContact(QePhysicsGeometry* g1, QePhysicsGeometry* g2, const QeVector4& p, const QeVector4& n,
                           float depth, QePhysicsContact* out, int32_t capacity, int32_t* written,
                           QePhysicsContact* first, uint8_t hard);

// Inward normals of a 3- or 4-point polygon face's edges, in its plane.
void qePhysicsFeatureEdgePlanes(QePhysicsContactFace* face);
// A rounded side becomes the two-point edge along its surface.
void qePhysicsFeatureSideToEdge(QePhysicsContactFace* face);

} // namespace qevo
