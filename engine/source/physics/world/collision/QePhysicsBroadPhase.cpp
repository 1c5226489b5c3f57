// Broad phase of the collision world: sweep and prune over three sorted end-point lists, with
// a ground grid that lets a new geometry start from an inserted neighbour's ends and lets the
// segment walk find geometries by area (a geometry reaching too far from its cell is filed in
// cell 0, see cellOfGeometry). Invariant:
// every list is sorted by value, and a pair record exists for two geometries exactly while
// their bounds overlap and the filter lets them pair (pairs lost for want of records aside).
#include "physics/world/collision/QePhysicsCollisionWorker.h"
#include "physics/world/collision/QePhysicsCollisionWorld.h"

#include "base/core/QeTrace.h"
#include "physics/world/shapes/QePhysicsGeometry.h"
#include "physics/world/shapes/QePhysicsShapeBounds.h"
#include "physics/world/world/QePhysicsRigidBody.h"

#include <cmath>

namespace qevo {

// Ends at or beyond this height make no new pairs: parked geometries do not collide.
static constexpr float PARKED = 9900.0f;

// Kinds accepted here are filed in cell 0 on insertion, so insertGeometry gives them no neighbour
// search and scans the sorted lists instead.
static bool isLargeKind(uint32_t kind)
{
    return kind == 1 || kind == 2 || kind == 8 || kind == 9 || kind == 10 || kind == QE_PHYSICS_KD_TREE;
}

static QeVector4 positionOf(const QePhysicsGeometry& g)
{
    return g.worldMatrixRef != nullptr ? g.worldMatrixRef->row[3] : QeVector4{0.0f, 0.0f, 0.0f, 1.0f};
}

// The kind's bounds at the geometry's world matrix (none: in world coordinates already).
static void trueBounds(const QePhysicsGeometry& g, QePhysicsBounds* out)
{
    QePhysicsBoundsRoutine routine = g.kind < QE_PHYSICS_KIND_TABLE_SIZE ? qePhysicsKindBounds[g.kind] : nullptr;
    if (routine != nullptr) {
        routine(g, g.worldMatrixRef, out);
        return;
    }
    // Without a bounds routine the geometry shrinks to the point of its position, so it still has
    // valid ends to sort, with minimum equal to maximum.
    out->min = out->max = positionOf(g);
}

static float lane(const QeVector4& v, int axis)
{
    return (&v.x)[axis];
}

// Touching counts as overlapping: [0, 2] and [2, 5] pass because 2 <= 2. The negated test makes a
// NaN bound fail, so such a geometry gets no pair.
static bool overlaps(const QePhysicsBounds& a, const QePhysicsBounds& b)
{
    for (int k = 0; k < 3; ++k)
        if (!(lane(a.min, k) <= lane(b.max, k) && lane(b.min, k) <= lane(a.max, k)))
            return false;
    return true;
}

static bool sameFilter(const QePhysicsGeometry& a, const QePhysicsGeometry& b)
{
    return a.collisionGroup == b.collisionGroup && a.collisionBits == b.collisionBits &&
           a.collisionMask == b.collisionMask;
}

// An end with no predecessor that is not the head is not linked, so the head stays untouched. The
// links are cleared last, which makes a second call harmless.
static void unlinkEnd(QePhysicsEndPoint** head, QePhysicsEndPoint* e)
{
    if (e->prev != nullptr)
        e->prev->next = e->next;
    else if (*head == e)
        *head = e->next;
    if (e->next != nullptr)
        e->next->prev = e->prev;
    e->next = e->prev = nullptr;
}

// Overwrites both links of e, so a linked end must go through unlinkEnd first. Only this way of
// linking can change the list head; linkAfter never needs it.
static void linkBefore(QePhysicsEndPoint** head, QePhysicsEndPoint* e, QePhysicsEndPoint* at)
{
    e->next = at;
    e->prev = at->prev;
    if (at->prev != nullptr)
        at->prev->next = e;
    else
        *head = e;
    at->prev = e;
}

static void linkAfter(QePhysicsEndPoint* e, QePhysicsEndPoint* at)
{
    e->prev = at;
    e->next = at->next;
    if (at->next != nullptr)
        at->next->prev = e;
    at->next = e;
}

// Clamps to the border cells before the cast, so far-off values cannot overflow the integer. With
// origin -100, size 10 and 20 cells, -73 gives 2.7 and so cell 2, 500 gives 19 and -250 gives 0. A
// NaN also lands in 0.
static int32_t gridIndex(float v, float origin, float size, int32_t cells)
{
    float f = (v - origin) / size;
    if (!(f > 0.0f))
        return 0;
    return f >= float(cells - 1) ? cells - 1 : int32_t(f);
}

int32_t QePhysicsCollisionWorld::columnOf(float x) const
{
    return gridIndex(x, gridMinX, cellSizeX, cellsX);
}

int32_t QePhysicsCollisionWorld::rowOf(float z) const
{
    return gridIndex(z, gridMinZ, cellSizeZ, cellsZ);
}

// Returns -1 for a geometry kept in no cell, 0 for the shared large cell, and 1 upwards for grid
// cells. With 20 columns, column 3 of row 2 is 1 + 3 + 2 * 20 = 44; findNeighbour undoes this, so
// both must change together.
int32_t QePhysicsCollisionWorld::cellOf(const QeVector4& p, bool large, bool ground) const
{
    if (ground)
        return -1;
    if (large)
        return 0;
    return 1 + columnOf(p.x) + rowOf(p.z) * cellsX;
}

int32_t QePhysicsCollisionWorld::cellOfGeometry(const QeVector4& p, const QePhysicsBounds& bounds, bool large,
                                                bool ground) const
{
    if (ground || large)
        return cellOf(p, large, ground);
    // A walk over [x0, x1] visits columns columnOf(x0 - reach) .. columnOf(x1 + reach). Rounding
    // keeps order, so any walk meeting [min.x, max.x] visits the columns between
    // columnOf(max.x - reach) and columnOf(min.x + reach); the position's column must lie there.
    int32_t ix = columnOf(p.x), iz = rowOf(p.z);
    // Example with a reach of 5 and cells of 10 from 0: bounds 8..22 at position 15 give columns 1
    // <= 1 <= 1 and stay in the grid. Bounds 0..30 at 15 give columnOf(25) = 2, which is past
    // column 1, so the geometry goes to cell 0.
    bool walksFindIt = columnOf(bounds.max.x - CELL_REACH) <= ix && ix <= columnOf(bounds.min.x + CELL_REACH) &&
                       rowOf(bounds.max.z - CELL_REACH) <= iz && iz <= rowOf(bounds.min.z + CELL_REACH);
    return walksFindIt ? 1 + ix + iz * cellsX : 0;
}

// The list is chosen by whether the geometry has a body at this moment. A filed geometry must
// therefore leave its cell before it gains or loses its body, or leaveCell would edit the head of
// the wrong list.
QePhysicsGeometry** QePhysicsCollisionWorld::cellHeads(const QePhysicsGeometry* g) const
{
    return g->body != nullptr ? bodyCells : staticCells;
}

uint64_t& QePhysicsCollisionWorld::cellAccept(const QePhysicsGeometry* g, int32_t cell) const
{
    // Two summaries lie side by side for each cell, static first and then body: cell 3 uses
    // entries 6 and 7. The cell must not be -1, which would index far outside the array.
    return cellAccepts[2 * uint64_t(cell) + (g->body != nullptr ? 1u : 0u)];
}

// Rebuilds the summaries from zero. enterCell only adds groups and leaveCell takes none away, so
// between rebuilds a summary may name groups that no geometry in the cell accepts any more. A
// widened group matrix needs this too, since filed geometries then accept more than was recorded.
void QePhysicsCollisionWorld::sumCellAccepts()
{
    // One more than the grid holds, for cell 0.
    uint64_t cells = uint64_t(cellsX) * uint64_t(cellsZ) + 1;
    for (uint64_t i = 0; i < cells; ++i) {
        for (int list = 0; list < 2; ++list) {
            uint64_t sum = 0;
            for (const QePhysicsGeometry* g = (list == 0 ? staticCells : bodyCells)[i]; g != nullptr; g = g->nextInCell)
                sum |= g->accepted(getGroupRow(g->collisionGroup));
            cellAccepts[2 * i + uint64_t(list)] = sum;
        }
    }
    cellAcceptsStale = 0;
}

void QePhysicsCollisionWorld::leaveCell(QePhysicsGeometry* g)
{
    if (g->broadPhaseIndex < 0)
        return;
    // A geometry without a predecessor is the head of its cell's list, so the head itself must
    // move on.
    if (g->prevInCell != nullptr)
        g->prevInCell->nextInCell = g->nextInCell;
    else
        cellHeads(g)[g->broadPhaseIndex] = g->nextInCell;
    if (g->nextInCell != nullptr)
        g->nextInCell->prevInCell = g->prevInCell;
    g->nextInCell = g->prevInCell = nullptr;
    // The index is both the cell to leave and the mark of being filed; -1 makes a repeated call
    // return at once.
    g->broadPhaseIndex = -1;
}

void QePhysicsCollisionWorld::enterCell(QePhysicsGeometry* g, int32_t cell)
{
    // Also for a geometry staying in its cell: a refresh after a new group files that group.
    // Written only when it adds groups, so a refresh in place writes nothing a walk reads.
    if (cell >= 0) {
        uint64_t& summary = cellAccept(g, cell);
        uint64_t groups = g->accepted(getGroupRow(g->collisionGroup));
        if ((summary | groups) != summary)
            summary |= groups;
    }
    if (g->broadPhaseIndex == cell)
        return;
    // Must run before the new index is stored, because leaveCell finds the old list through
    // broadPhaseIndex.
    leaveCell(g);
    if (cell < 0)
        return;
    QePhysicsGeometry** heads = cellHeads(g);
    g->nextInCell = heads[cell];
    if (heads[cell] != nullptr)
        heads[cell]->prevInCell = g;
    heads[cell] = g;
    g->broadPhaseIndex = cell;
}

// The final test for every reported pair. An end crossing proves something about one axis only, so
// the bounds are compared on all three here, and callers must have written worldBounds before they
// call.
void QePhysicsCollisionWorld::addPair(QePhysicsGeometry* a, QePhysicsGeometry* b)
{
    if (a == b || (a->body == nullptr && b->body == nullptr) || !pairAllowed(*a, *b) ||
        !overlaps(a->worldBounds, b->worldBounds))
        return;
    // The lower serial is always side A: serials 9 and 4 are stored with 4 as A. A pair can then
    // be found by searching A's list alone, which removePair and the duplicate test below rely on.
    if (b->serial < a->serial) {
        QePhysicsGeometry* t = a;
        a = b;
        b = t;
    }
    // Several end crossings can report one pair; it is made once.
    for (const QePhysicsPair* p = a->pairsAsA; p != nullptr; p = p->nextOfA)
        if (p->geomB == b)
            return;
    QePhysicsPair* p = freePairs;
    if (p == nullptr) {
        // Only the first loss counted in pairsLostThisStep is traced, so a full pool does not
        // flood the log.
        if (pairsLostThisStep++ == 0)
            qeTrace("physics: no pair record left, overlapping geometries %u and %u are not paired\n", a->serial,
                    b->serial);
        ++pairsLost;
        return;
    }
    // The next free record must be read before the reset below wipes the link.
    freePairs = p->next;
    *p = QePhysicsPair();
    // Warm data is found through the record, which another pair may have used before. Zeroing the
    // count keeps the new pair from starting with that pair's data.
    if (QePhysicsWarmPair* warm = warmRecord(p))
        warm->count = 0;
    // The record joins three lists: the active pairs, A's pairs and B's pairs. removePair has to
    // undo all three.
    p->next = activePairs;
    if (activePairs != nullptr)
        activePairs->previous = p;
    activePairs = p;
    ++activePairCount;
    p->geomA = a;
    p->geomB = b;
    p->nextOfA = a->pairsAsA;
    if (a->pairsAsA != nullptr)
        a->pairsAsA->prevOfA = p;
    a->pairsAsA = p;
    p->nextOfB = b->pairsAsB;
    if (b->pairsAsB != nullptr)
        b->pairsAsB->prevOfB = p;
    b->pairsAsB = p;
}

void QePhysicsCollisionWorld::removePair(QePhysicsGeometry* a, QePhysicsGeometry* b)
{
    if (a == b)
        return;
    if (b->serial < a->serial) {
        QePhysicsGeometry* t = a;
        a = b;
        b = t;
    }
    QePhysicsPair* p = a->pairsAsA;
    while (p != nullptr && p->geomB != b)
        p = p->nextOfA;
    // Finding no record is normal: ends pass each other on one axis even when the geometries never
    // overlapped on the others, or when the filter refused the pair.
    if (p == nullptr)
        return;
    // Outside a step the pass list may still hold this record for the next step to read, so it
    // must leave before reuse. Within a step, beginSweepPhase clears the pass list straight after
    // its refresh, and the search is not needed.
    if (movingOutsideStep != 0)
        dropFromPass(p);
    if (p->prevOfA != nullptr)
        p->prevOfA->nextOfA = p->nextOfA;
    else
        a->pairsAsA = p->nextOfA;
    if (p->nextOfA != nullptr)
        p->nextOfA->prevOfA = p->prevOfA;
    if (p->prevOfB != nullptr)
        p->prevOfB->nextOfB = p->nextOfB;
    else
        b->pairsAsB = p->nextOfB;
    if (p->nextOfB != nullptr)
        p->nextOfB->prevOfB = p->prevOfB;
    if (p->previous != nullptr)
        p->previous->next = p->next;
    else
        activePairs = p->next;
    if (p->next != nullptr)
        p->next->previous = p->previous;
    --activePairCount;
    p->geomA = p->geomB = nullptr;
    p->previous = nullptr;
    // Free records are chained through next alone, which addPair takes from the front.
    p->next = freePairs;
    freePairs = p;
}

// Moves one end to its new value and updates pairs from the ends it passes. A maximum and a
// minimum passing each other either part two geometries or may bring them together; two ends of
// the same sort change nothing.
void QePhysicsCollisionWorld::moveEnd(QePhysicsEndPoint* e, float v, int axis)
{
    QePhysicsGeometry* g = e->owner;
    e->value = v;
    // Ends with equal values never pass each other.
    QePhysicsEndPoint* passed = nullptr;
    // Going down, a maximum that passes another's minimum separates the two: from 6 to 3 it passes
    // a minimum at 5, and 3 < 5. A minimum that passes another's maximum may start an overlap,
    // which addPair then checks.
    for (QePhysicsEndPoint* c = e->prev; c != nullptr && v < c->value; c = c->prev) {
        if (c->isMin != e->isMin) {
            if (c->isMin)
                removePair(c->owner, g);
            else if (v < PARKED)
                addPair(c->owner, g);
        }
        passed = c;
    }
    // The end is relinked once, next to the last end it passed, rather than swapped at each step.
    if (passed != nullptr) {
        unlinkEnd(&axisHead[axis], e);
        linkBefore(&axisHead[axis], e, passed);
        return;
    }
    // The mirror case: going up, a minimum passing a maximum separates, and a maximum passing a
    // minimum may join. The PARKED limit stops new pairs on any axis but not removals, so a
    // geometry sent out there still sheds the pairs it leaves.
    for (QePhysicsEndPoint* c = e->next; c != nullptr && v > c->value; c = c->next) {
        if (c->isMin != e->isMin) {
            if (e->isMin)
                removePair(g, c->owner);
            else if (v < PARKED)
                addPair(g, c->owner);
        }
        passed = c;
    }
    if (passed != nullptr) {
        unlinkEnd(&axisHead[axis], e);
        linkAfter(e, passed);
    }
}

void QePhysicsCollisionWorld::moveEnds(QePhysicsGeometry* g, int axis, float low, float high)
{
    (&g->worldBounds.min.x)[axis] = low;
    (&g->worldBounds.max.x)[axis] = high;
    // The new bounds must already be stored, since addPair reads them. Moving from [0, 1] to [5,
    // 6], the minimum passes its own maximum at 1, and the maximum passes it again on the way to
    // 6; both pair calls ignore a geometry met with itself. With another at [2, 3], the later
    // crossing of its minimum reports a pair, which the bounds test refuses.
    moveEnd(&g->ends[2 * axis], low, axis);
    moveEnd(&g->ends[2 * axis + 1], high, axis);
}

// The axes move one after another, so a pair may be made while a later axis still has its old
// bounds. It goes again when that axis's ends pass each other.
void QePhysicsCollisionWorld::placeGeometry(QePhysicsGeometry* g, const QePhysicsBounds& bounds, int32_t cell)
{
    enterCell(g, cell);
    for (int axis = 0; axis < 3; ++axis)
        moveEnds(g, axis, lane(bounds.min, axis), lane(bounds.max, axis));
}

// Searches g's own cell, then square rings of cells around it, and returns the first match, which
// need not be the closest by distance. It looks only among geometries that share g's state of
// having a body or not, since two without a body never pair. The cell must be above 0.
QePhysicsGeometry* QePhysicsCollisionWorld::findNeighbour(const QePhysicsGeometry* g, int32_t cell) const
{
    QePhysicsGeometry* const* heads = cellHeads(g);
    // Only a neighbour with the very same filter pairs with exactly the geometries g pairs with,
    // so copying its pairs and moving the ends the short way misses none.
    auto search = [&](int32_t x, int32_t z) -> QePhysicsGeometry* {
        for (QePhysicsGeometry* n = heads[1 + x + z * cellsX]; n != nullptr; n = n->nextInCell)
            if (n != g && sameFilter(*n, *g))
                return n;
        return nullptr;
    };
    int32_t ix = (cell - 1) % cellsX, iz = (cell - 1) / cellsX;
    if (QePhysicsGeometry* n = search(ix, iz))
        return n;
    for (int32_t k = 1;; ++k) {
        // The search ends once the ring lies outside the grid on all four sides. On a 20 by 20
        // grid, starting from column 3 and row 2, that happens at ring 18.
        if (ix - k < 0 && ix + k > cellsX - 1 && iz - k < 0 && iz + k > cellsZ - 1)
            return nullptr;
        // Rings are clamped to the grid, so near a border some cells are searched again, which
        // costs time but changes no result.
        int32_t xl = ix - k > 0 ? ix - k : 0, xr = ix + k < cellsX - 1 ? ix + k : cellsX - 1;
        int32_t zl = iz - k > 0 ? iz - k : 0, zu = iz + k < cellsZ - 1 ? iz + k : cellsZ - 1;
        for (int32_t x = xl; x <= xr; ++x) {
            if (QePhysicsGeometry* n = search(x, zl))
                return n;
            if (QePhysicsGeometry* n = search(x, zu))
                return n;
        }
        // The corners were covered by the two rows above, so the side columns leave them out.
        for (int32_t z = zl + 1; z <= zu - 1; ++z) {
            if (QePhysicsGeometry* n = search(xl, z))
                return n;
            if (QePhysicsGeometry* n = search(xr, z))
                return n;
        }
    }
}

// Starts g as an exact copy of n, with the same bounds, neighbouring ends and the pairs n has,
// then lets placeGeometry move it to its true bounds. The ends travel only the short way from n,
// and the crossings correct the copied pairs.
void QePhysicsCollisionWorld::insertWarm(QePhysicsGeometry* g, QePhysicsGeometry* n, const QePhysicsBounds& bounds,
                                         int32_t cell)
{
    g->worldBounds = n->worldBounds;
    for (int i = 0; i < 6; ++i) {
        g->ends[i].value = n->ends[i].value;
        // Each end goes directly behind n's equal one, so the lists stay sorted without a search.
        linkAfter(&g->ends[i], &n->ends[i]);
    }
    // addPair puts the new records in the lists of g and of the other geometry, never in n's, so
    // n's lists can be walked meanwhile.
    for (const QePhysicsPair* p = n->pairsAsA; p != nullptr; p = p->nextOfA)
        addPair(g, p->geomB);
    for (const QePhysicsPair* p = n->pairsAsB; p != nullptr; p = p->nextOfB)
        addPair(g, p->geomA);
    // The neighbour's own body keeps no records with its other geometries; g may pair with them.
    if (n->body != nullptr)
        for (QePhysicsGeometry* x = n->body->firstGeometry; x != nullptr; x = x->nextInOwner)
            if (x->inBroadPhase != 0)
                addPair(g, x);
    // n is missing from its own pairs, yet g sits exactly on it now. If both belong to one body,
    // the filter refuses.
    addPair(g, n);
    placeGeometry(g, bounds, cell);
}

// Inserts without a neighbour by scanning each sorted list from its head. Overlap candidates are
// gathered on the x axis only, and addPair tests the other two.
void QePhysicsCollisionWorld::insertCold(QePhysicsGeometry* g, const QePhysicsBounds& bounds, int32_t cell)
{
    enterCell(g, cell);
    g->worldBounds = bounds;
    QePhysicsGeometry* chain = nullptr;
    for (int axis = 0; axis < 3; ++axis) {
        float low = lane(bounds.min, axis), high = lane(bounds.max, axis);
        QePhysicsEndPoint* minEnd = &g->ends[2 * axis];
        QePhysicsEndPoint* maxEnd = &g->ends[2 * axis + 1];
        minEnd->value = low;
        maxEnd->value = high;
        bool minPlaced = false, maxPlaced = false;
        QePhysicsEndPoint* last = nullptr;
        for (QePhysicsEndPoint* c = axisHead[axis]; c != nullptr; c = c->next) {
            // At an equal value the new minimum goes behind other minimums but before a maximum.
            // With a minimum and a maximum both at 2, a new low of 2 lands between them.
            if (!minPlaced && (c->value > low || (c->value == low && !c->isMin))) {
                linkBefore(&axisHead[axis], minEnd, c);
                minPlaced = true;
            }
            // Every end from here on lies above high, so no later geometry can overlap on this
            // axis and the scan may stop without losing a candidate.
            if (minPlaced && c->value > high) {
                linkBefore(&axisHead[axis], maxEnd, c);
                maxPlaced = true;
                break;
            }
            QePhysicsGeometry* h = c->owner;
            if (axis == 0 && c->isMin && h != g && h->worldBounds.max.x >= low && h->worldBounds.min.x <= high &&
                h->worldBounds.max.x < PARKED) {
                // Candidates are chained through a field of their own, so no memory is needed
                // however many there are.
                h->insertChain = chain;
                chain = h;
            }
            last = c;
        }
        // Ends not placed go to the end of the list, minimum first.
        if (!minPlaced) {
            if (last != nullptr) {
                linkAfter(minEnd, last);
            } else {
                // The list was empty: the minimum becomes its head and the maximum follows it
                // below.
                minEnd->prev = minEnd->next = nullptr;
                axisHead[axis] = minEnd;
            }
            last = minEnd;
        }
        if (!maxPlaced)
            linkAfter(maxEnd, last);
    }
    while (chain != nullptr) {
        QePhysicsGeometry* h = chain;
        chain = h->insertChain;
        // The link is only scratch space for this insertion and is cleared before the pair is
        // made.
        h->insertChain = nullptr;
        addPair(h, g);
    }
}

void QePhysicsCollisionWorld::insertGeometry(QePhysicsGeometry* g)
{
    lock.lock();
    ++broadPhaseCalls;
    // Free geometries stay out: they enter when a body or fixed object takes them.
    if (g->inBroadPhase == 0 && (g->body != nullptr || g->fixedObject != nullptr)) {
        QePhysicsBounds bounds;
        trueBounds(*g, &bounds);
        int32_t cell = cellOfGeometry(positionOf(*g), bounds, isLargeKind(g->kind), g->kind == QE_PHYSICS_QUAD_TREE);
        // Cells 0 and -1 have no place in the grid to search around, so those geometries take the
        // full scan.
        QePhysicsGeometry* neighbour = cell > 0 ? findNeighbour(g, cell) : nullptr;
        if (neighbour != nullptr)
            insertWarm(g, neighbour, bounds, cell);
        else
            insertCold(g, bounds, cell);
        // Set after the ends are linked; from then on a second insertion does nothing, and refresh
        // and removal take effect.
        g->inBroadPhase = 1;
    }
    lock.unlock();
}

// Takes a pair out of the pass list and out of the worker list that holds it. Both are singly
// linked, so each walk keeps the record before the current one. No pass may be running, as its
// workers read these lists.
void QePhysicsCollisionWorld::dropFromPass(const QePhysicsPair* pair)
{
    QePhysicsPair* before = nullptr;
    for (QePhysicsPair* p = pairs; p != nullptr; before = p, p = p->nextInPass) {
        if (p != pair)
            continue;
        (before != nullptr ? before->nextInPass : pairs) = p->nextInPass;
        // wakeTouchedIslands appends behind passTail, so it must not stay on a record that has
        // left the list.
        if (passTail == p)
            passTail = before;
        break;
    }
    // A pass queued but not yet run still holds the pair in its worker's list.
    for (uint32_t i = 0; i < workerCount; ++i) {
        QePhysicsPair* previous = nullptr;
        for (QePhysicsPair* p = workers[i]->pairList; p != nullptr; previous = p, p = p->nextInWorker) {
            if (p != pair)
                continue;
            (previous != nullptr ? previous->nextInWorker : workers[i]->pairList) = p->nextInWorker;
            // queuePair deals a pair to one worker, so the first match ends the search.
            return;
        }
    }
}

void QePhysicsCollisionWorld::removeGeometry(QePhysicsGeometry* g)
{
    // A geometry removed between steps may still be in the pass whose results the next step
    // applies: the pass must be done with it, and its pairs must leave the pass list before
    // their records are freed for reuse.
    waitPass();
    lock.lock();
    ++broadPhaseCalls;
    if (g->inBroadPhase != 0) {
        // removePair unlinks the list's head each round, so the loop always takes the new head and
        // ends when no pair is left. The drop is called here directly because movingOutsideStep is
        // not set on this path.
        while (g->pairsAsA != nullptr) {
            dropFromPass(g->pairsAsA);
            removePair(g, g->pairsAsA->geomB);
        }
        while (g->pairsAsB != nullptr) {
            dropFromPass(g->pairsAsB);
            removePair(g->pairsAsB->geomA, g);
        }
        // Ends are stored two to an axis: 0 and 1 belong to x, 2 and 3 to y, 4 and 5 to z, so i /
        // 2 picks the list.
        for (int i = 0; i < 6; ++i)
            unlinkEnd(&axisHead[i / 2], &g->ends[i]);
        leaveCell(g);
        g->inBroadPhase = 0;
    }
    lock.unlock();
}

void QePhysicsCollisionWorld::refreshGeometry(QePhysicsGeometry* g)
{
    // The pass must be finished first: moving ends can free pair records that its workers are
    // still using.
    waitPass();
    lock.lock();
    ++broadPhaseCalls;
    if (g->inBroadPhase != 0) {
        // While this is set, removePair also takes pairs out of the pass list. It must be cleared
        // again before the lock is released.
        movingOutsideStep = 1;
        QePhysicsBounds bounds;
        trueBounds(*g, &bounds);
        placeGeometry(g, bounds,
                      cellOfGeometry(positionOf(*g), bounds, isLargeKind(g->kind), g->kind == QE_PHYSICS_QUAD_TREE));
        movingOutsideStep = 0;
    }
    lock.unlock();
}

void QePhysicsCollisionWorld::refreshMovedBody(QePhysicsRigidBody* body)
{
    waitPass();
    lock.lock();
    movingOutsideStep = 1;
    // No sweep here: the bounds are not stretched back along the path from the previous position.
    refreshBodyGeometries(body, false);
    movingOutsideStep = 0;
    lock.unlock();
}

void QePhysicsCollisionWorld::refreshBodyGeometries(QePhysicsRigidBody* body, bool sweep)
{
    // Points from the current centre of mass back to the previous one. The bounds are taken at the
    // current place, so adding d covers the path: after a move in x from 2 to 5, d is -3 and the
    // minimum drops by 3.
    QeVector4 d = qeVec4Subtract(body->previousCentreOfMass, body->centreOfMassFrame.row[3]);
    for (QePhysicsGeometry* g = body->firstGeometry; g != nullptr; g = g->nextInOwner) {
        ++broadPhaseCalls;
        if (g->inBroadPhase == 0)
            continue;
        QePhysicsBounds bounds;
        // Swept bounds prepared beforehand replace the calculation once; clearing the flag makes
        // the next refresh compute its own.
        if (g->hasFlagA(QE_GEOM_A_SWEPT_BOUNDS_READY)) {
            bounds = g->sweptBounds;
            g->setFlagA(QE_GEOM_A_SWEPT_BOUNDS_READY, false);
        } else {
            trueBounds(*g, &bounds);
            for (int k = 0; sweep && k < 3; ++k) {
                float dk = lane(d, k);
                (dk > 0.0f ? (&bounds.max.x)[k] : (&bounds.min.x)[k]) += dk;
            }
        }
        uint32_t kind = g->kind;
        bool large = kind == 1 || kind == 2 || kind == 8 || kind == 9 || kind == 10;
        bool ground = kind == QE_PHYSICS_QUAD_TREE || kind == QE_PHYSICS_KD_TREE;
        placeGeometry(g, bounds, cellOfGeometry(positionOf(*g), bounds, large, ground));
    }
}

// Checks links, order, ownership, pair lists and cell summaries, and returns false at the first
// mismatch. It does not compare bounds, so a true result does not say that every overlap has its
// record.
bool QePhysicsCollisionWorld::checkBroadPhase() const
{
    for (int axis = 0; axis < 3; ++axis) {
        const QePhysicsEndPoint* prev = nullptr;
        for (const QePhysicsEndPoint* e = axisHead[axis]; e != nullptr; prev = e, e = e->next) {
            if (e->prev != prev || (prev != nullptr && prev->value > e->value))
                return false;
            // The end's offset in its owner's array must fit the list it is in: the y list accepts
            // offsets 2 and 3 only.
            if (e->owner->inBroadPhase == 0 || e - e->owner->ends < 2 * axis || e - e->owner->ends > 2 * axis + 1)
                return false;
        }
    }
    uint32_t count = 0;
    for (const QePhysicsPair* p = activePairs; p != nullptr; p = p->next, ++count) {
        if (p->geomA == nullptr || p->geomB == nullptr || p->geomA->serial >= p->geomB->serial)
            return false;
        if (p->geomA->inBroadPhase == 0 || p->geomB->inBroadPhase == 0)
            return false;
        bool atA = false, atB = false;
        // The record must be reachable from both geometries, since removal starts from those
        // lists.
        for (const QePhysicsPair* q = p->geomA->pairsAsA; q != nullptr && !atA; q = q->nextOfA)
            atA = q == p;
        for (const QePhysicsPair* q = p->geomB->pairsAsB; q != nullptr && !atB; q = q->nextOfB)
            atB = q == p;
        if (!atA || !atB)
            return false;
    }
    // Every filed geometry's groups are in its cell's summary.
    uint64_t cells = uint64_t(cellsX) * uint64_t(cellsZ) + 1;
    // Skipped while the summaries are stale, because a changed group matrix may let geometries
    // accept groups not yet summed.
    for (uint64_t i = 0; cellAcceptsStale == 0 && i < cells; ++i)
        for (int list = 0; list < 2; ++list)
            for (const QePhysicsGeometry* g = (list == 0 ? staticCells : bodyCells)[i]; g != nullptr; g = g->nextInCell)
                if ((g->accepted(getGroupRow(g->collisionGroup)) & ~cellAccepts[2 * i + uint64_t(list)]) != 0)
                    return false;
    return count == activePairCount;
}

} // namespace qevo
