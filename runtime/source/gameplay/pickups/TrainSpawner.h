// Train spawners: a chain of carriages sent one after another along a spline of the track at a
// fixed spacing, looping for the whole race. A TrainSpawnComponent placed in the track's world
// names the spline, the carriages' model and, optionally, their collision shape and animation;
// the train spawn system (PickupSystems.h) makes the carriages at race initialise, releases them
// by race time and removes them at race uninitialise. Each carriage's spline mover moves it.
// Update thread only.
#pragma once
#include "base/core/containers/QeArray.h"
#include "engine/systems/world/components/QeGameComponent.h"
#include "gameplay/trackside/MoverSplineKnots.h"

#include <cstdint>

namespace qevo {
class QeIValueTree;
class QeWorldObjectControlModule;
class QeWorldObjectRecord;
class QeXmlAsset;
} // namespace qevo

namespace game {

class SplineMoverComponent;
class TrainSpawnSystem;

// The carriage template kinds, by the spawner's collision and animation flags.
enum TrainCarriageKind : uint32_t {
    kCarriagePlain = 0,
    kCarriageCollision = 1,
    kCarriageAnimation = 2,
    kCarriageAnimationCollision = 3,
    kCarriageKindCount = 4,
};
// "MoverSpline", "MoverSplineCol", "MoverSplineAnim", "MoverSplineAnimCol"; "" past the fourth.
const char* trainCarriageKindName(uint32_t kind);

class TrainSpawnComponent : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "TrainSpawner", parent "GameComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    // The point list grows in `pool`.
    explicit TrainSpawnComponent(qevo::QeIAllocPool& pool) : points(pool), pointPool(&pool) {}
    ~TrainSpawnComponent() override;

    static constexpr float kSpacing = 59.0f; // world units between carriages
    static constexpr uint32_t kMaxCarriages = 64;
    static constexpr uint32_t kNameLength = 48;

    // The base's error; then the properties ("Spline", "ModelURI" required; "CollisionURI" with
    // "enableCollision", "AnimationURI" with "enableAnimation"; "AnimationTime", or "Speed"
    // without it; "StartTime"): 87 for each missing required one, reading goes on. The spline's
    // points come from its document.
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;
    qevo::QEerrno release(qevo::QeComponentFactoryList& factories) override;
    // The spawn transform from the object; joins the system.
    qevo::QEerrno onActivate() override;
    qevo::QEerrno onDeactivate() override;

    // The spline's points (copied) and the length along them; 12 when they do not fit.
    qevo::QEerrno setPoints(const MoverKnot* points, uint32_t count, bool closed);
    // The pass's timing: with an animation time other than 0 the speed follows from the length,
    // else the speed decides (87 without one) and the animation time follows.
    qevo::QEerrno applyTiming(bool hasAnimationTime, float seconds, bool hasSpeed, float unitsPerSecond);
    // ceil(length / spacing), at most kMaxCarriages.
    uint32_t getCarriageCount() const;
    uint32_t getCarriageKind() const;
    // The carriage's unique name: "<spawner>_car_NN".
    void carriageName(uint32_t index, char* out, uint32_t size) const;

    // One frame at race time t: the index of the carriage released (its mover starts at the
    // returned *startAt), or -1. The first release comes start time after the first frame; then
    // one every spacing / speed s, cycling through the carriages. A speed of 0 releases none.
    int32_t releaseAt(float t, float* startAt);

    TrainSpawnSystem* system = nullptr; // the registering system; not owned
    float spawnTransform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    uint64_t splineAsset = 0, modelAsset = 0, collisionAsset = 0, animationAsset = 0;
    float animationTime = 0.0f; // s for one pass along the spline
    float speed = 0.0f;         // units per second
    float startTime = 0.0f;     // s of race time before the first release
    float splineLength = 0.0f;
    float nextReleaseTime = 0.0f; // 0: not yet scheduled
    uint32_t releaseIndex = 0;
    bool loop = false;
    bool enableCollision = false;
    bool enableAnimation = false;
    bool closed = false;
    bool zeroSpeedTraced = false;
    char name[kNameLength] = "train";
    qevo::QeArray<MoverKnot> points;
    // The carriages made at race initialise: their objects and movers (not owned).
    qevo::QeWorldObjectRecord* carriages[kMaxCarriages] = {};
    SplineMoverComponent* carriageMovers[kMaxCarriages] = {};
    qevo::QeVector4 carriagePositions[kMaxCarriages] = {}; // where each was last frame
    uint32_t carriageCount = 0;

private:
    void dropSplineAsset();
    qevo::QeIAllocPool* pointPool;
    qevo::QeXmlAsset* splineDocument = nullptr;
};

// Links the "TrainSpawner" factory, its components owned by `system`, into `list` over `pool`
// (once); the add's result. With a null system the factory forgets its owner.
qevo::QEerrno registerTrainSpawnerComponent(qevo::QeComponentFactoryList& list, qevo::QeIAllocPool& pool,
                                            TrainSpawnSystem* system);
void forgetTrainSpawnerOwner(TrainSpawnSystem* system);

// How carriages are made and removed: the game spawns the carriage template kinds through the
// world-object control; tests make movers directly.
class TrainCarriageMaker {
public:
    virtual ~TrainCarriageMaker();
    // A carriage of `kind` at `transform`, its mover named `name` on the spawner's points; false
    // when it cannot be made (*object and *mover untouched).
    virtual bool makeCarriage(const TrainSpawnComponent& spawner, uint32_t kind, const char* name,
                              qevo::QeWorldObjectRecord** object, SplineMoverComponent** mover) = 0;
    virtual void removeCarriage(qevo::QeWorldObjectRecord* object, SplineMoverComponent* mover) = 0;
};

// Each carriage is spawned at the spawner's transform showing the spawner's "ModelURI", its solid
// body ("body") the spawner's "CollisionURI" and its clip ("anim") the "AnimationURI" when its kind
// has them; its override set, from `pool`, lives as long as the carriage.
class WorldTrainCarriageMaker final : public TrainCarriageMaker {
public:
    WorldTrainCarriageMaker(qevo::QeWorldObjectControlModule* module, qevo::QeIAllocPool* from)
        : control(module), pool(from)
    {
    }
    ~WorldTrainCarriageMaker() override;
    bool makeCarriage(const TrainSpawnComponent& spawner, uint32_t kind, const char* name,
                      qevo::QeWorldObjectRecord** object, SplineMoverComponent** mover) override;
    void removeCarriage(qevo::QeWorldObjectRecord* object, SplineMoverComponent* mover) override;

private:
    struct Kept {
        qevo::QeWorldObjectRecord* object;
        qevo::QeIValueTree* overrides;
        Kept* next;
    };
    void despawn(qevo::QeWorldObjectRecord* object);
    qevo::QeWorldObjectControlModule* control; // not owned
    qevo::QeIAllocPool* pool;                  // not owned
    Kept* kept = nullptr;
};

} // namespace game
