// The collision world: broad-phase pairs, contact records and the collision passes of the
// step's sweep, contact and wake-touched phases. Owned by the core world and built from the
// collision part of the world description. The user contacts and the pair list are what the step
// reports after each sub-step.
#pragma once
#include <cstdint>

#include "base/core/QeAssert.h"
#include "base/core/QeErrno.h"
#include "base/core/threads/QeCriticalSection.h"
#include "physics/world/collision/QePhysicsContact.h"
#include "physics/world/collision/QePhysicsNarrowPhase.h"
#include "physics/world/queries/QePhysicsQueryContext.h"
#include "physics/world/world/QePhysicsWorldDesc.h"

namespace qevo {

class QeIAllocPool;
class QeWorkerSet;
class QePhysicsCollisionWorker;
class QePhysicsJobGroup;
class QePhysicsDynamicsWorld;
class QePhysicsGeometry;
struct QePhysicsBounds;
struct QePhysicsEndPoint;
struct QePhysicsMaterial;
struct QePhysicsObjectList;
struct QePhysicsRigidBody;

class QePhysicsCollisionWorld {
public:
    // Tables from `allocator`; see isValid.
    QePhysicsCollisionWorld(const QePhysicsCollisionDesc& desc, QePhysicsDynamicsWorld* core, QeIAllocPool* allocator);
    ~QePhysicsCollisionWorld();
    QePhysicsCollisionWorld(const QePhysicsCollisionWorld&) = delete;
    QePhysicsCollisionWorld& operator=(const QePhysicsCollisionWorld&) = delete;

    bool isValid() const;
    void reset(); // forgets pairs and user contacts, zeroes the counters

    // The sweep phase: broad-phase refresh of the active bodies, then the sweep pass.
    void beginSweepPhase(QePhysicsObjectList& activeBodies);
    // The contact phase: waits for the sweep pass, then the contact pass.
    void beginContactPhase(QePhysicsObjectList& activeBodies);
    // The wake-touched phase: waits for the contact pass; collects the sleeping islands active bodies touch.
    void wakeTouchedIslands(QePhysicsObjectList& wakeIslands);
    // Waits for the second contact run of the wake-touched phase when there was one.
    void finishWakeRun();

    // Workers and jobs follow the worker count of the collision worker set, at most
    // QE_PHYSICS_MOST_COLLISION_WORKERS of its threads; one worker, run inline, without a set
    // or threads. Rebuilt at the start of a sweep phase when the count changed.
    QEerrno rebuildWorkers();
    // The pass of one worker: the job body of "PhysicsCollisionJob".
    void runWorker(uint32_t index);
    // Waits for a pass still running on the jobs; nothing when none runs.
    void waitPass();
    uint32_t getWorkerCount() const { return workerCount; }
    QePhysicsCollisionWorker* getWorker(uint32_t index) const { return index < workerCount ? workers[index] : nullptr; }
    bool jobsEnabled() const { return useJobs; }
    uint32_t getSweepCount() const { return sweepCount; }
    uint32_t getContactPairCount() const { return contactCount; }

    // The kind-pair matrix: the cell of (kind of pair A, kind of pair B). Filled at
    // construction; the routines of each kind pair are set with setPairCell, before any step.
    const QePhysicsPairCell& pairCell(uint32_t kindA, uint32_t kindB) const;
    void setPairCell(uint32_t kindA, uint32_t kindB, const QePhysicsPairCell& cell);

    // A contact for the next report; 12 (recorded) when maxUserContacts are waiting.
    QEerrno addUserContact(const QePhysicsContact& contact);
    // A contact between two geometries, filled with QePhysicsContact::set, its point kept
    // relative to body A's centre of mass. Dropped without error when the buffer is full or
    // neither geometry has a body.
    void addUserContact(QePhysicsGeometry* a, QePhysicsGeometry* b, const QeVector4& point, const QeVector4& normal,
                        float depth, uint8_t feature, bool hard);
    uint32_t getUserContactCount() const { return userContactCount; }
    const QePhysicsContact& getUserContact(uint32_t index) const { return userContacts[index]; }
    QePhysicsContact* userContactArray() { return userContacts; } // island building and the solver write them
    void clearUserContacts() { userContactCount = 0; }
    const QePhysicsPair* firstPair() const { return pairs; } // this pass's pairs, through nextInPass
    // The sweep pass's stops of this sub-step between geometries that asked for them (at most
    // maxSweepRecords); emptied by each sweep phase and by clearSweepStops after the report.
    uint32_t getSweepStopCount() const { return sweepStopCount; }
    const QePhysicsSweepStop& getSweepStop(uint32_t index) const { return sweepStops[index]; }
    void clearSweepStops() { sweepStopCount = 0; }

    // Warm starting: a record per pair record, made when the world's solver warm-starts.
    // The contact pass gives each new contact the impulses of the nearest kept point of its
    // pair with the same feature; keepWarmStarts, after the solve, keeps this pass's contacts.
    QePhysicsWarmPair* warmRecord(const QePhysicsPair* pair) const
    {
        return warmPairs != nullptr ? &warmPairs[pair - pairRecords] : nullptr;
    }
    void keepWarmStarts();

    // Broad phase, a sweep and prune over three sorted end-point lists with a ground grid for
    // finding an inserted neighbour. Insertion and removal take the lock; a geometry without
    // an owner never enters. An owner may move its object at any time, a step's pass running
    // on worker threads included (a kart placed while the race unloads): refreshing a moved
    // object waits for the pass and takes the lock, and the pairs the move ends leave the pass
    // lists before their records are freed, as a removal's do.
    void insertGeometry(QePhysicsGeometry* geometry);
    void removeGeometry(QePhysicsGeometry* geometry);
    void refreshGeometry(QePhysicsGeometry* geometry); // a fixed object's geometry its owner moved
    void refreshMovedBody(QePhysicsRigidBody* body);   // every geometry of a body its owner moved
    // The step's own refresh, under the lock with no pass running; sweep widens the bounds by
    // the step's movement.
    void refreshBodyGeometries(QePhysicsRigidBody* body, bool sweep);
    uint32_t getBroadPhaseCalls() const { return broadPhaseCalls; } // insertions, removals, refreshes
    // Grid cell of a position: -1 for grounds, 0 for the large kinds, else 1 + ix + iz cellsX.
    int32_t cellOf(const QeVector4& position, bool large, bool ground) const;
    // m: how far a segment walk looks past its segment's X/Z box for geometries filed by position.
    static constexpr float CELL_REACH = 20.0f;
    // The cell a geometry is filed in: the cell of its position while every segment walk that
    // meets its bounds visits that cell, that is while the bounds reach no further than
    // CELL_REACH past it; else cell 0, which every walk visits, so a geometry of any size is
    // found wherever a segment crosses its bounds.
    int32_t cellOfGeometry(const QeVector4& position, const QePhysicsBounds& bounds, bool large, bool ground) const;
    // Makes the pair record of A and B when the filter allows it, one has a body, their bounds
    // overlap (touching counts) and none exists yet; a pool without records loses the pair,
    // counted in getPairsLost and traced once per step.
    void addPair(QePhysicsGeometry* a, QePhysicsGeometry* b);
    void removePair(QePhysicsGeometry* a, QePhysicsGeometry* b);
    // Takes the pair off the current pass list, whose results are still to be applied, and off
    // its worker's list.
    void dropFromPass(const QePhysicsPair* pair);
    const QePhysicsPair* firstActivePair() const { return activePairs; }
    uint32_t getActivePairCount() const { return activePairCount; }
    uint32_t getPairsLost() const { return pairsLost; }
    const QePhysicsEndPoint* axisList(int axis) const { return axisHead[axis]; }
    // The nearest geometry the segment hits, walking the broad-phase cells under its X/Z box
    // grown by CELL_REACH (see cellOfGeometry) and then cell 0; ray filter
    // as QePhysicsWorld::rayCastDynamic. *fraction is set to 1 first; normal and material are
    // written for the nearest hit only. Reads the cells without a lock.
    QePhysicsGeometry* walkSegment(const QeVector4& start, const QeVector4& end, uint32_t filter, QeVector4* normal,
                                   float* fraction, QePhysicsMaterial** material) const;
    // Debug walk: every list sorted and doubly linked, every pair listed at both geometries.
    bool checkBroadPhase() const;

    // The 64 x 64 group matrix: bit b of row a means group a meets group b. Groups are 0-63.
    void setGroupPair(uint8_t a, uint8_t b, bool meet); // both bits
    void setGroupMask(uint8_t group, uint32_t mask);    // the row := mask; groups 32-63 leave it
    bool testGroupPair(uint8_t a, uint8_t b) const;
    // Inline: the segment walk reads it for every geometry of every cell it passes.
    uint64_t getGroupRow(uint8_t group) const
    {
        QE_ASSERT(group < GROUP_ROWS);
        return group < GROUP_ROWS ? groupPairMask[group] : 0;
    }
    // Whether the broad phase may make a pair record for the two geometries.
    bool pairAllowed(const QePhysicsGeometry& a, const QePhysicsGeometry& b) const;

    // Query context i (QePhysicsQueryContext.h), or null beyond QE_PHYSICS_QUERY_CONTEXTS.
    QePhysicsQueryContext* getQueryContext(uint32_t i) const
    {
        return i < QE_PHYSICS_QUERY_CONTEXTS ? queryContexts[i] : nullptr;
    }

    void zeroStepCounters() { sweepCount = contactCount = pairsLostThisStep = 0; }
    QePhysicsDynamicsWorld* getCore() const { return core; }
    QeWorkerSet* getWorkerSet() const { return set; } // null without jobs

private:
    QePhysicsCollisionDesc desc;
    QePhysicsDynamicsWorld* core;
    QeIAllocPool* allocator;
    QePhysicsContact* userContacts; // maxUserContacts records
    uint32_t userContactCount;
    QePhysicsPair* pairs;           // this pass's pairs, in list order
    QePhysicsSweepStop* sweepStops; // maxSweepRecords records
    uint32_t sweepStopCount;
    uint32_t sweepCount;            // step counters
    uint32_t contactCount;
    QeCriticalSection lock;         // broad-phase insertion, refresh and removal
    static constexpr uint32_t GROUP_ROWS = 64;
    uint64_t groupPairMask[GROUP_ROWS]; // all ones when built
    uint32_t broadPhaseCalls;

    // Passes.
    void clearPass(uint8_t pass); // empty worker lists and pass list, the pass's buffer counts 0
    void queueSweepPairs(QePhysicsObjectList& activeBodies);
    void queuePair(QePhysicsPair* pair, QePhysicsPair** passHead);
    void startPass(uint8_t pass); // jobs, or worker 0 inline
    void applySweepResults();
    void recordSweepStop(const QePhysicsPair& p, const QePhysicsSweepHit& hit, float impulse);
    void releaseWorkers();

    QePhysicsPairCell matrix[QE_PHYSICS_PAIR_CELLS];
    QePhysicsQueryContext* queryContexts[QE_PHYSICS_QUERY_CONTEXTS]; // built once, apart from the workers
    QePhysicsCollisionWorker** workers;
    uint32_t workerCount;
    uint32_t builtCount;   // the set's worker count the workers were built for
    uint32_t nextWorker;   // round-robin cursor while queueing
    QePhysicsJobGroup* jobs;
    QeWorkerSet* set;
    QePhysicsPair* passTail;
    uint8_t useJobs;
    uint8_t currentPass;   // 1 sweep, 0 contacts
    uint8_t passRunning;
    uint8_t wakeRun;
    uint8_t movingOutsideStep; // a removed pair also leaves the pass lists

    // Broad phase.
    void placeGeometry(QePhysicsGeometry* g, const QePhysicsBounds& bounds, int32_t cell);
    void moveEnds(QePhysicsGeometry* g, int axis, float low, float high);
    void moveEnd(QePhysicsEndPoint* e, float v, int axis);
    void insertCold(QePhysicsGeometry* g, const QePhysicsBounds& bounds, int32_t cell);
    void insertWarm(QePhysicsGeometry* g, QePhysicsGeometry* neighbour, const QePhysicsBounds& bounds, int32_t cell);
    QePhysicsGeometry* findNeighbour(const QePhysicsGeometry* g, int32_t cell) const;
    void enterCell(QePhysicsGeometry* g, int32_t cell);
    void leaveCell(QePhysicsGeometry* g);
    QePhysicsGeometry** cellHeads(const QePhysicsGeometry* g) const;
    uint64_t& cellAccept(const QePhysicsGeometry* g, int32_t cell) const;
    // Every cell's summary from the geometries filed there now; the step's sweep phase calls it
    // after a group row grew.
    void sumCellAccepts();
    // Grid column of an X and row of a Z: truncated, clamped into the grid in floating point so
    // a far or NaN coordinate never reaches the conversion. Filing and the segment walk share
    // them, so both round a coordinate alike.
    int32_t columnOf(float x) const;
    int32_t rowOf(float z) const;

    float gridMinX, gridMinZ, cellSizeX, cellSizeZ;
    int32_t cellsX, cellsZ;
    QePhysicsGeometry** staticCells; // cellsX x cellsZ + 1 heads; 0 holds the large kinds and far-reaching geometries
    QePhysicsGeometry** bodyCells;
    // Per cell, static list then body list: the groups any geometry filed there since the last
    // summing accepts (QePhysicsGeometry::accepted). A walk passes a list whose summary lacks
    // its group; leaving a cell takes nothing away, so a summary only ever holds too much.
    uint64_t* cellAccepts;
    uint8_t cellAcceptsStale; // a group row grew since the last summing: walks read every list
    QePhysicsEndPoint* axisHead[3];  // smallest value first
    QePhysicsPair* pairRecords;      // maxBroadPhaseCollisions
    QePhysicsWarmPair* warmPairs;    // one per pair record; null: no warm starting
    QePhysicsPair* freePairs;
    QePhysicsPair* activePairs;
    uint32_t activePairCount;
    uint32_t pairsLost;              // pairs not made for want of a record, since construction
    uint32_t pairsLostThisStep;
};

static constexpr uint32_t QE_PHYSICS_MOST_COLLISION_WORKERS = 31;

// Geometries that must not make contacts although their pair record exists: the same body, or
// bodies (or a body and a fixed object) held together by a joint.
bool qePhysicsPairExcluded(const QePhysicsGeometry& a, const QePhysicsGeometry& b);

} // namespace qevo
