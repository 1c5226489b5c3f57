// The train spawner component: its properties, spline, release timing and carriage names; and
// the world's carriage maker.
#include "gameplay/pickups/TrainSpawner.h"

#include "architecture/low_level/assets/QeXmlAsset.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/maths/QeVector.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/values/QeValueTree.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueType.h"
#include "base/core/xml/QeXmlReader.h"
#include "engine/systems/world/builder/QeGameObjectAssetResolver.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/objects/QeWorldObjectControlModule.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "game_values/GameValueDivide.h"
#include "gameplay/pickups/PickupSystems.h"
#include "gameplay/spawning/SpawnOverrides.h"
#include "gameplay/trackside/MoverAttributes.h"
#include "gameplay/trackside/MoverComponents.h"
#include "gameplay/trackside/MoverKinds.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace game {

using namespace qevo;

namespace {

// Turns a placed object's properties into a train: a spline, its timing and the assets of its
// carriages, and makes the carriage objects. initialise reads the knots before the timing, because
// speed and animation time are derived from the spline's length. Once activated, the component is
// listed with its system, and releaseAt then says which carriage leaves and when, going round the
// carriages in turn. WorldTrainCarriageMaker spawns them from templates and keeps each object with
// its override tree until both are removed.
constexpr const char* kLoopBehaviour = "reset";
// The carriage templates' "StaticBody" and "Anim" components, by their short names.
constexpr const char* kCarriageBody = "body";
constexpr const char* kCarriageClip = "anim";

// An asset id property: true when present (a GUID or a 64-bit value).
bool readAssetId(const QeGameObjectScopeChain& scopes, const char* property, uint64_t* out)
{
    // A property of another type counts as absent, and `out` is then left as it was. Eight bytes
    // are copied for either accepted type.
    const QeTypedValue* value = scopes.find(property);
    if (value == nullptr || (value->type() != qeValueTypeAssetGuid() && value->type() != qeValueTypeUInt64()))
        return false;
    std::memcpy(out, value->data(), sizeof(*out));
    return true;
}

QEerrno missing(const char* property)
{
    qeTrace("TrainSpawner: \"%s\" missing\n", property);
    return qeSetErrno(QE_ENOATTR);
}

} // namespace

// The order must match the bits that getCarriageKind combines, since that value is the index here.
// A kind out of range gives an empty name.
const char* trainCarriageKindName(uint32_t kind)
{
    static const char* const names[kCarriageKindCount] = {"MoverSpline", "MoverSplineCol", "MoverSplineAnim",
                                                          "MoverSplineAnimCol"};
    return kind < kCarriageKindCount ? names[kind] : "";
}

const QeObjectTypeInfo TrainSpawnComponent::typeInfo("TrainSpawner", "TrainSpawnComponent", &QeGameComponent::typeInfo);

const QeObjectTypeInfo* TrainSpawnComponent::getTypeInfo() const
{
    return &typeInfo;
}

TrainSpawnComponent::~TrainSpawnComponent()
{
    dropSplineAsset();
}

// Clears the pointer after releasing it, so release followed by the destructor gives up the
// reference only once.
void TrainSpawnComponent::dropSplineAsset()
{
    if (splineDocument != nullptr)
        splineDocument->release();
    splineDocument = nullptr;
}

// Reads on after a missing property, so one pass traces every gap, and returns an error at the
// end. Only the base's error stops it early. A spline document that cannot be read is traced but
// does not change the result.
QEerrno TrainSpawnComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    QEerrno result = QeGameComponent::initialise(context, resolver);
    if (result != QE_OK)
        return result;
    const QeGameObjectScopeChain& scopes = context.scopeChain;
    // An empty instance name leaves the present name; a long one is cut to fit the buffer.
    if (context.instanceName != nullptr && context.instanceName[0] != '\0')
        std::snprintf(name, sizeof(name), "%s", context.instanceName);
    if (!readAssetId(scopes, "Spline", &splineAsset))
        attributes::keepFirst(&result, missing("Spline"));
    if (!readAssetId(scopes, "ModelURI", &modelAsset))
        attributes::keepFirst(&result, missing("ModelURI"));
    // The switch is looked up only when its asset is present, so an object without a collision
    // asset need not have the property. The animation below works the same way.
    if (readAssetId(scopes, "CollisionURI", &collisionAsset))
        attributes::keepFirst(&result, attributes::readBool(scopes, "enableCollision", &enableCollision));
    if (readAssetId(scopes, "AnimationURI", &animationAsset))
        attributes::keepFirst(&result, attributes::readBool(scopes, "enableAnimation", &enableAnimation));

    if (splineAsset != 0) {
        QeXmlAsset* document = qeSafeCast<QeXmlAsset>(resolver.resolve(splineAsset));
        if (document != nullptr) {
            // Gives up the document of an earlier initialise before holding the new one; the
            // reference taken here lasts until release or the destructor.
            dropSplineAsset();
            document->addRef();
            splineDocument = document;
            document->prepare();
            // The knots go into a local array first, so a read that fails halfway leaves the
            // component's own points untouched.
            QeArray<MoverKnot> read(*pointPool);
            uint32_t segments = 0;
            bool isClosed = false;
            QeXmlReader& reader = document->getReader();
            QEerrno err = reader.open();
            if (err == QE_OK)
                err = readMoverKnots(reader, read, &segments, &isClosed);
            // Closed on each path, also when opening or reading failed.
            reader.close();
            // An empty array has no element 0 to point at, so null is passed with a count of 0.
            if (err == QE_OK)
                err = setPoints(read.size() > 0 ? &read[0] : nullptr, read.size(), isClosed);
            if (err != QE_OK)
                qeTrace("TrainSpawner: spline document %016llx unreadable (%d)\n",
                        static_cast<unsigned long long>(splineAsset), int(err));
        } else {
            qeTrace("TrainSpawner: %016llx is not a spline document\n", static_cast<unsigned long long>(splineAsset));
        }
    }

    // Presence is noted apart from the value, because applyTiming needs to tell an absent property
    // from one that is zero.
    const bool hasAnimationTime = scopes.find("AnimationTime") != nullptr;
    float seconds = 0.0f;
    if (hasAnimationTime)
        attributes::readFloat(scopes, "AnimationTime", &seconds);
    const bool hasSpeed = scopes.find("Speed") != nullptr;
    float unitsPerSecond = 0.0f;
    if (hasSpeed)
        attributes::readFloat(scopes, "Speed", &unitsPerSecond);
    // Has to follow the spline block: it divides by or into the length that setPoints measured.
    attributes::keepFirst(&result, applyTiming(hasAnimationTime, seconds, hasSpeed, unitsPerSecond));
    if (scopes.find("StartTime") != nullptr)
        attributes::readFloat(scopes, "StartTime", &startTime);
    // While this is zero, releaseAt releases nothing.
    carriageCount = 0;
    return result;
}

QEerrno TrainSpawnComponent::release(QeComponentFactoryList& factories)
{
    points.clear();
    // Emptying the array comes first; the capacity of 0 then gives its storage back to the pool.
    points.setCapacity(0, QE_NO_MAXIMUM);
    dropSplineAsset();
    carriageCount = 0;
    return QeGameComponent::release(factories);
}

// Climbs to the topmost parent and copies its world matrix, which makeCarriage later uses to place
// the carriages. A component without a world object above it keeps the transform it had.
QEerrno TrainSpawnComponent::onActivate()
{
    const QeGameComponent* root = this;
    while (root->parent != nullptr)
        root = root->parent;
    if (root != this && root->getTypeInfo()->isA(&QeWorldObjectComponent::typeInfo))
        std::memcpy(spawnTransform, static_cast<const QeWorldObjectComponent*>(root)->worldMatrix,
                    sizeof(spawnTransform));
    // Joins the system last, so the spawn transform is already in place when the system gets to
    // see the component.
    return system != nullptr ? system->addSpawner(this) : QE_OK;
}

QEerrno TrainSpawnComponent::onDeactivate()
{
    if (system != nullptr)
        system->removeSpawner(this);
    return QE_OK;
}

// Copies the knots and adds up the straight distances between neighbours. Knots at (0,0,0),
// (3,4,0) and (3,4,12) give 5 + 12 = 17. One knot or none gives length 0, and so no carriages.
QEerrno TrainSpawnComponent::setPoints(const MoverKnot* source, uint32_t count, bool isClosed)
{
    points.clear();
    splineLength = 0.0f;
    for (uint32_t i = 0; i < count; ++i)
        if (points.pushBack(source[i]) != QE_OK) {
            // Running out of memory leaves no points and length 0 rather than part of a spline.
            points.clear();
            return qeSetErrno(QE_ENOMEM);
        }
    for (uint32_t i = 1; i < count; ++i) {
        const float dx = source[i].position.x - source[i - 1].position.x;
        const float dy = source[i].position.y - source[i - 1].position.y;
        const float dz = source[i].position.z - source[i - 1].position.z;
        splineLength += std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    closed = isClosed;
    return QE_OK;
}

// A non-zero animation time wins over the speed. With length 100, a time of 20 gives speed 5;
// without a time, a speed of 4 gives 25. A time of zero counts as absent, and Speed is then
// required.
QEerrno TrainSpawnComponent::applyTiming(bool hasAnimationTime, float seconds, bool hasSpeed, float unitsPerSecond)
{
    if (hasAnimationTime && seconds != 0.0f) {
        animationTime = seconds;
        speed = divideByTuning(splineLength, seconds);
        return QE_OK;
    }
    if (!hasSpeed)
        return missing("Speed");
    speed = unitsPerSecond;
    animationTime = divideByTuning(splineLength, unitsPerSecond);
    return QE_OK;
}

uint32_t TrainSpawnComponent::getCarriageCount() const
{
    // Written as a negation so that a length that is not a number also gives 0.
    if (!(splineLength > 0.0f))
        return 0;
    const float n = std::ceil(splineLength / kSpacing);
    // Compared as a float before the cast, since converting a float too large for the integer is
    // undefined. Rounding up means a last, partly filled stretch still gets a carriage: 9.5
    // spacings give 10, if the maximum allows it.
    return n >= float(kMaxCarriages) ? kMaxCarriages : uint32_t(n);
}

uint32_t TrainSpawnComponent::getCarriageKind() const
{
    return (enableCollision ? kCarriageCollision : 0u) | (enableAnimation ? kCarriageAnimation : 0u);
}

// Pads the index to two digits: index 3 ends in "_car_03", and 100 simply takes three digits.
void TrainSpawnComponent::carriageName(uint32_t index, char* out, uint32_t size) const
{
    std::snprintf(out, size, "%s_car_%02u", name, unsigned(index));
}

// Returns the index of the carriage to release at time t, or -1. With startTime 2, an interval of
// 3 and a first call at t = 5, the first release is due at 7 and the next at 10. With three
// carriages the indices run 0, 1, 2, 0. `startAt` is written only when a carriage is released.
int32_t TrainSpawnComponent::releaseAt(float t, float* startAt)
{
    // The smaller of the two counts, so no index goes beyond the carriages counted or those the
    // spline has room for.
    const uint32_t n = carriageCount < getCarriageCount() ? carriageCount : getCarriageCount();
    if (n == 0)
        return -1;
    const float interval = divideByTuning(kSpacing, speed);
    // Catches an interval that is zero, negative or not a number, which would never move the
    // schedule forward. The flag keeps repeated calls from tracing it again.
    if (!(interval > 0.0f)) {
        if (!zeroSpeedTraced)
            qeTrace("TrainSpawner %s: speed %g releases no carriage\n", name, double(speed));
        zeroSpeedTraced = true;
        return -1;
    }
    // Zero means not yet scheduled; the first call that gets here sets the start relative to its
    // own time.
    if (nextReleaseTime == 0.0f)
        nextReleaseTime = startTime + t;
    if (t < nextReleaseTime)
        return -1;
    const uint32_t released = releaseIndex;
    releaseIndex = releaseIndex + 1 >= n ? 0 : releaseIndex + 1;
    // Steps from the planned time and not from t, so late calls do not make the spacing drift. One
    // call releases one carriage at most; after a long gap the following calls catch up.
    nextReleaseTime += interval;
    *startAt = nextReleaseTime;
    return int32_t(released);
}

// ---------------------------------------------------------------- factory

namespace {

// Builds components in blocks from the factory's pool, and each component takes its own storage
// from that same pool.
class TrainSpawnerFactory final : public QeComponentFactory {
public:
    TrainSpawnerFactory() : QeComponentFactory("TrainSpawner") { madeType = &TrainSpawnComponent::typeInfo; }
    QeGameComponent* create() override
    {
        void* block = pool != nullptr ? allocateBlock(sizeof(TrainSpawnComponent), alignof(TrainSpawnComponent)) : nullptr;
        TrainSpawnComponent* component = block != nullptr ? new (block) TrainSpawnComponent(*pool) : nullptr;
        // The component copies the owner of this moment; a later change of owner does not reach
        // components already made.
        if (component != nullptr)
            component->system = owner;
        return component;
    }
    QEerrno destroy(QeGameComponent* component) override
    {
        TrainSpawnComponent* spawner = static_cast<TrainSpawnComponent*>(component);
        // Built by placement new, so the destructor is called by hand before the block goes back.
        spawner->~TrainSpawnComponent();
        return freeBlock(spawner);
    }
    TrainSpawnSystem* owner = nullptr;
};

// A single factory serves every system: the one registered last is its owner.
TrainSpawnerFactory s_factory;

} // namespace

QEerrno registerTrainSpawnerComponent(QeComponentFactoryList& list, QeIAllocPool& pool, TrainSpawnSystem* system)
{
    s_factory.owner = system;
    // When the factory is already listed, a repeated registration only changes the owner, which
    // was set above.
    if (list.find(s_factory.typeName) == &s_factory)
        return QE_OK;
    return list.add(s_factory, pool);
}

// Clears the owner only if it is still this system, so one that shuts down late does not cut off
// its successor.
void forgetTrainSpawnerOwner(TrainSpawnSystem* system)
{
    if (s_factory.owner == system)
        s_factory.owner = nullptr;
}

// ---------------------------------------------------------------- carriage makers

TrainCarriageMaker::~TrainCarriageMaker() = default;

// Each despawn unlinks the first entry, so the loop ends once the list is empty.
WorldTrainCarriageMaker::~WorldTrainCarriageMaker()
{
    while (kept != nullptr)
        despawn(kept->object);
}

// Spawns one carriage from the template for `kind` and hands back its object and mover. On failure
// it returns false, has undone what it made and leaves both outputs unwritten.
bool WorldTrainCarriageMaker::makeCarriage(const TrainSpawnComponent& spawner, uint32_t kind, const char* carriage,
                                           QeWorldObjectRecord** object, SplineMoverComponent** mover)
{
    if (control == nullptr || pool == nullptr)
        return false;
    // Allocated before anything is spawned, so a spawned object can always be recorded without a
    // further allocation that might fail.
    Kept* entry = static_cast<Kept*>(pool->allocate(uint32_t(sizeof(Kept)), alignof(Kept)));
    if (entry == nullptr)
        return false;
    OverrideSet set(*pool);
    QeMatrix4 at;
    std::memcpy(&at, spawner.spawnTransform, sizeof(at));
    set.transform(at);
    // An id of 0 adds no override, which leaves the template's own model. Collision and animation
    // also need their bit in `kind`.
    if (spawner.modelAsset != 0)
        set.asset("Model", "uri", spawner.modelAsset);
    if ((kind & kCarriageCollision) != 0 && spawner.collisionAsset != 0)
        set.asset(kCarriageBody, "guid", spawner.collisionAsset);
    if ((kind & kCarriageAnimation) != 0 && spawner.animationAsset != 0)
        set.asset(kCarriageClip, "guid", spawner.animationAsset);
    // From here the tree is this maker's to destroy, on the failure path below or later in
    // despawn.
    QeIValueTree* overrides = set.take();
    QeWorldObjectRecord* record = nullptr;
    if (overrides == nullptr || control->spawnObject(trainCarriageKindName(kind), &record, overrides) != QE_OK ||
        record == nullptr || record->root == nullptr) {
        // A failed spawn may still have left a record, or one without a root. The object goes
        // first, then the overrides it was built from.
        if (record != nullptr)
            control->despawn(record);
        if (overrides != nullptr)
            overrides->destroy();
        pool->deallocate(entry);
        return false;
    }
    *entry = Kept{record, overrides, kept};
    // Linked before the components are looked up, because despawn works only on listed objects;
    // the failure below relies on it to free object, overrides and entry.
    kept = entry;
    QeWorldObjectComponent* root = static_cast<QeWorldObjectComponent*>(record->root);
    QeGameComponent* splineMover = root->findComponent(&SplineMoverComponent::typeInfo);
    QeGameComponent* settings = root->findComponent(&MoverBaseComponent::typeInfo);
    if (splineMover == nullptr || settings == nullptr) {
        qeTrace("TrainSpawner: template %s has no spline mover\n", trainCarriageKindName(kind));
        despawn(record);
        return false;
    }
    root->setWorldMatrix(spawner.spawnTransform, nullptr);
    static_cast<MoverBaseComponent*>(settings)->setName(carriage);
    static_cast<MoverBaseComponent*>(settings)->setLoopBehaviour(kLoopBehaviour);
    SplineMoverComponent* m = static_cast<SplineMoverComponent*>(splineMover);
    m->setSpline(&spawner.points, spawner.animationTime, spawner.loop);
    *object = record;
    *mover = m;
    return true;
}

void WorldTrainCarriageMaker::despawn(QeWorldObjectRecord* object)
{
    // Walks the links rather than the entries, so the first entry is unlinked just like one in the
    // middle. An object that is not in the list is ignored.
    for (Kept** link = &kept; *link != nullptr; link = &(*link)->next) {
        Kept* entry = *link;
        if (entry->object != object)
            continue;
        *link = entry->next;
        // The object goes before its override tree, so the tree outlasts the object that was built
        // from it.
        control->despawn(object);
        entry->overrides->destroy();
        pool->deallocate(entry);
        return;
    }
}

// The mover needs no handling of its own, being a component of the object that is removed.
void WorldTrainCarriageMaker::removeCarriage(QeWorldObjectRecord* object, SplineMoverComponent*)
{
    if (control != nullptr && object != nullptr)
        despawn(object);
}

} // namespace game
