// Ray casts: the static ground grid, the world's geometries through the broad-phase cells, and
// the two together. Casts only read; a segment routine's outputs go to locals first, so a
// geometry whose bounds the segment crosses but whose shape it misses cannot leave its material
// in the caller's record.
#include "physics/world/world/QePhysicsWorld.h"

#include "physics/world/collision/QePhysicsCollisionWorld.h"
#include "physics/world/collision/QePhysicsPrimitives.h"
#include "physics/world/ground/QeGroundRegistry.h"
#include "physics/world/queries/QePhysicsRayHit.h"
#include "physics/world/shapes/QePhysicsGeometry.h"
#include "physics/world/shapes/QePhysicsKindTables.h"
#include "physics/world/world/QePhysicsDynamicsWorld.h"

namespace qevo {

// Finds the nearest thing a segment hits, from two sources: the ground grid and the geometries
// listed in the broad-phase cells. walkSegment shortens its segment at each hit, so whatever it
// meets later has to lie within what is left. rayCastStatic and rayCastDynamic each turn one
// source's answer into a hit record, and rayCastBesideGround keeps the one with the lower
// fraction. rayCastNearest makes the same choice on plain values without a record. Fractions
// compared between sources are both measured along the whole segment from start to end.
static constexpr uint32_t STATIC_ONLY = 0x40;

QePhysicsGeometry* QePhysicsCollisionWorld::walkSegment(const QeVector4& start, const QeVector4& end, uint32_t filter,
                                                        QeVector4* normal, float* fraction,
                                                        QePhysicsMaterial** material) const
{
    // The low six bits give a group from 0 to 63, which keeps the shift below within 64 bits. A
    // filter of 0x45 means group 5 with static geometries only.
    uint8_t group = uint8_t(filter & 63u);
    bool staticOnly = (filter & STATIC_ONLY) != 0;
    uint64_t groupBit = 1ull << group;
    // Geometries reaching further than CELL_REACH past their cell are in cell 0 (cellOfGeometry).
    int32_t x0 = columnOf(qeMinFloat(start.x, end.x) - CELL_REACH);
    // Widened at both ends, so a geometry that is listed in a neighbouring cell but sticks out
    // into the segment's path is still met.
    int32_t x1 = columnOf(qeMaxFloat(start.x, end.x) + CELL_REACH);
    int32_t z0 = rowOf(qeMinFloat(start.z, end.z) - CELL_REACH);
    int32_t z1 = rowOf(qeMaxFloat(start.z, end.z) + CELL_REACH);
    QeVector4 full = qeVec4Subtract(end, start);
    QeVector4 current = full; // shrinks to the nearest hit so far
    // Fraction of the full segment at which the nearest hit lies; current is kept equal to full
    // times t.
    float t = 1.0f;
    *fraction = 1.0f;
    QePhysicsGeometry* nearest = nullptr;
    // False once a hit at the very start ends the walk.
    auto walkList = [&](QePhysicsGeometry* g) {
        for (; g != nullptr; g = g->nextInCell) {
            if (!g->hasFlagA(QE_GEOM_A_COLLISION_ENABLED))
                continue;
            if ((g->accepted(getGroupRow(g->collisionGroup)) & groupBit) == 0)
                continue;
            if (staticOnly && g->body != nullptr)
                continue;
            // Tested against the shortened segment, so a geometry whose box lies wholly beyond the
            // nearest hit is dropped before its costlier shape routine.
            if (!qePhysicsSegmentOverlapsBox(start, current, g->worldBounds))
                continue;
            // A kind outside the table, or one without a routine, is passed through as if it were
            // not there.
            QePhysicsRayCastRoutine cast = g->kind < QE_PHYSICS_KIND_TABLE_SIZE ? qePhysicsKindRayCast[g->kind] : nullptr;
            QeVector4 n;
            float f = 0.0f, depth = 0.0f;
            QePhysicsMaterial* m = nullptr;
            if (cast == nullptr || !cast(*g, start, qeVec4AddPoint(start, current), &n, &f, &depth, &m))
                continue;
            // The routine measures f along the shortened segment, so the product converts it to
            // the full one. After a hit at 0.5, a new hit at 0.4 of the remaining half gives t =
            // 0.2.
            t *= f;
            current = qeVec4Scale(full, t);
            nearest = g;
            *normal = n;
            *material = m;
            *fraction = t;
            // Nothing can be nearer than the start, and the segment left to test has no length.
            if (t == 0.0f)
                return false;
        }
        return true;
    };
    // A list whose summary lacks the group holds no geometry the group test would let through.
    const uint64_t everyList = cellAcceptsStale != 0 ? ~uint64_t(0) : 0;
    // Each cell has two masks side by side, static list first: cell 3 reads words 6 and 7. When
    // the summaries are stale everyList has all bits set, so both lists are walked. A skipped list
    // counts as true, because only a hit at the start may stop the walk.
    auto walkCell = [&](int32_t cell) {
        const uint64_t* accepts = &cellAccepts[2 * cell];
        return (((accepts[0] | everyList) & groupBit) == 0 || walkList(staticCells[cell])) &&
               (((accepts[1] | everyList) & groupBit) == 0 || walkList(bodyCells[cell]));
    };
    // Cells are visited column by column, not in order along the segment; the result is still the
    // nearest because each hit shortens what follows. Grid cells are numbered from 1, as 0 is the
    // list for oversized geometries: with cellsX 10, column 3 of row 2 is cell 24.
    for (int32_t ix = x0; ix <= x1; ++ix)
        for (int32_t iz = z0; iz <= z1; ++iz)
            if (!walkCell(iz * cellsX + ix + 1))
                return nearest;
    // Oversized geometries may reach the segment from anywhere, so this cell is walked whatever
    // the range. Its return value is not needed, as nothing follows.
    walkCell(0);
    return nearest;
}

// Fills the record from one source's answer: the point from the caller's start and end.
static void fillRecord(QePhysicsRayHit* hit, const QeVector4& start, const QeVector4& end, QePhysicsGeom* geometry,
                       const QeVector4& normal, QePhysicsMaterial* material)
{
    hit->normal = QeVector4{normal.x, normal.y, normal.z, 0.0f};
    hit->reserved[0] = hit->reserved[1] = 0;
    hit->material = material;
    hit->geometry = geometry;
    // The caller must have stored the fraction in the record already, since the hit point is
    // computed from it. On a miss the point is the segment's end.
    if (geometry != nullptr) {
        QeVector4 p = qeVec4AddPoint(start, qeVec4Scale(qeVec4Subtract(end, start), hit->fraction));
        hit->point = QeVector4{p.x, p.y, p.z, 1.0f};
    } else {
        hit->point = end;
    }
}

bool QePhysicsWorld::rayCastStatic(const QeVector4& start, const QeVector4& end, QePhysicsRayHit* hit)
{
    QeVector4 normal = {0.0f, 0.0f, 0.0f, 0.0f};
    QePhysicsMaterial* material = nullptr;
    QePhysicsGeom* ground = qePhysicsRayCastGrid(start.toPoint(), end.toPoint(), &normal, &hit->fraction, &material);
    fillRecord(hit, start, end, ground, normal, material);
    return ground != nullptr;
}

bool QePhysicsWorld::rayCastDynamic(const QeVector4& start, const QeVector4& end, QePhysicsRayHit* hit,
                                    uint32_t filter) const
{
    QeVector4 normal = {0.0f, 0.0f, 0.0f, 0.0f};
    QePhysicsMaterial* material = hit->material;
    QePhysicsGeometry* g = nullptr;
    // Without a collision world the answer is a plain miss with fraction 1, the same fraction
    // walkSegment gives when it hits nothing.
    if (core != nullptr && core->collision != nullptr)
        g = core->collision->walkSegment(start.toPoint(), end.toPoint(), filter, &normal, &hit->fraction, &material);
    else
        hit->fraction = 1.0f;
    fillRecord(hit, start, end, g != nullptr ? g->handle : nullptr, normal, material);
    return g != nullptr;
}

bool QePhysicsWorld::rayCast(const QeVector4& start, const QeVector4& end, QePhysicsRayHit* hit, uint32_t filter) const
{
    QePhysicsRayHit ground;
    const bool hitGround = rayCastStatic(start, end, &ground);
    return rayCastBesideGround(start, end, ground, hitGround, hit, filter);
}

// Takes a ground answer found beforehand, which must belong to the same start and end, or the two
// fractions cannot be compared.
bool QePhysicsWorld::rayCastBesideGround(const QeVector4& start, const QeVector4& end, const QePhysicsRayHit& ground,
                                         bool hitGround, QePhysicsRayHit* hit, uint32_t filter) const
{
    QePhysicsRayHit dynamic;
    bool hitDynamic = rayCastDynamic(start, end, &dynamic, filter);
    // On equal fractions the ground is kept. A dynamic miss has fraction 1, so a ground hit at 0.6
    // stands; if both miss, the dynamic record supplies the end point and fraction 1.
    const QePhysicsRayHit& kept = !hitGround || ground.fraction > dynamic.fraction ? dynamic : ground;
    hit->point = kept.point;
    hit->normal = kept.normal;
    hit->fraction = kept.fraction;
    hit->material = kept.material;
    hit->geometry = kept.geometry;
    hit->reserved[0] = hit->reserved[1] = 0;
    return hitGround || hitDynamic;
}

QePhysicsGeom* QePhysicsWorld::rayCastNearest(const QeVector4& start, const QeVector4& end, QeVector4* normal,
                                              float* fraction, QePhysicsMaterial** material,
                                              const QePhysicsWorld& world, uint32_t filter)
{
    QeVector4 groundNormal = {0.0f, 0.0f, 0.0f, 0.0f}, walkNormal = groundNormal;
    float groundFraction = 0.0f, walkFraction = 0.0f;
    QePhysicsMaterial *groundMaterial = nullptr, *walkMaterial = nullptr;
    QePhysicsGeom* ground = qePhysicsRayCastGrid(start, end, &groundNormal, &groundFraction, &groundMaterial);
    QePhysicsGeometry* walked = nullptr;
    if (world.core != nullptr && world.core->collision != nullptr)
        walked = world.core->collision->walkSegment(start, end, filter, &walkNormal, &walkFraction, &walkMaterial);
    // The pointer is tested before the fractions because walkFraction is still 0 when no walk took
    // place, and would otherwise beat a real ground hit.
    bool useWalk = walked != nullptr && (ground == nullptr || groundFraction > walkFraction);
    // On a miss the caller's normal, fraction and material are left untouched.
    if (!useWalk && ground == nullptr)
        return nullptr;
    *normal = useWalk ? walkNormal : groundNormal;
    *fraction = useWalk ? walkFraction : groundFraction;
    *material = useWalk ? walkMaterial : groundMaterial;
    return useWalk ? walked->handle : ground;
}

} // namespace qevo
