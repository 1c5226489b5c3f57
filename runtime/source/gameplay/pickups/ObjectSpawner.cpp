// Spawnable types, the spawnable object component and the object spawner.
#include "gameplay/pickups/ObjectSpawner.h"

#include "base/core/QeFrameProfile.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/builder/QeGameObjectTemplate.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/objects/QeWorldObjectControlModule.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "engine/systems/world/rendering/QeModelComponent.h"
#include "gameplay/pickups/PickupSystems.h"
#include "gameplay/race/RaceComponentSupport.h"
#include "kart/component/KartEffectModels.h"

#include <cstring>

namespace game {

using namespace qevo;

namespace {

// Indexed by SpawnableType, so the order here must follow the enum: entry 4, "FuelPickup", is
// kSpawnFuelPickup. The strings also go to the object maker as template names, and a component
// finds its type by looking its template's name up here, so a renamed entry must match its
// template.
const char s_spawnableNames[kSpawnableTypeCount][32] = {
    "GreenTyre",       "RedTyre",         "OilSlick",       "SmokeScreen",  "FuelPickup",   "PowerupPickup",
    "SuperPickup",     "RepairPickup",    "TeamPickup",     "SecretPickup", "Trophy",       "PointsGate",
    "PointsGateSmall", "PointsGateLarge", "PlayModPickup",  "Puddle",       "Hat",          "RepairPowerup",
    "TimeTrialPickup", "CornerTrigger",   "CornerFlag",     "CornerFlagEnd", "FloatingPickup",
};

// Removes entry `index` keeping the order of the rest.
template <class T>
void eraseAt(T** list, uint32_t& count, uint32_t index)
{
    // Needs index < count. Later entries slide down one slot, so with [A, B, C] and index 1 the
    // list becomes [A, C, null] and count 2.
    for (uint32_t i = index + 1; i < count; ++i)
        list[i - 1] = list[i];
    list[--count] = nullptr;
}

// Compares pointers and takes out the first match. The false result tells onDeactivate that the
// object was not parked, so it tries the active list next.
template <class T>
bool eraseItem(T** list, uint32_t& count, const T* item)
{
    for (uint32_t i = 0; i < count; ++i)
        if (list[i] == item) {
            eraseAt(list, count, i);
            return true;
        }
    return false;
}

} // namespace

const char* spawnableTypeName(uint32_t type)
{
    return type < kSpawnableTypeCount ? s_spawnableNames[type] : "";
}

// The comparison covers the whole 32-byte slot and stops at a terminator, so both strings must end
// at the same place: "CornerFlag" gives 20 and is not taken for "CornerFlagEnd", which gives 21.
uint32_t spawnableTypeFromName(const char* name)
{
    if (name == nullptr)
        return kSpawnNone;
    for (uint32_t type = 0; type < kSpawnableTypeCount; ++type)
        if (std::strncmp(name, s_spawnableNames[type], sizeof(s_spawnableNames[type])) == 0)
            return type;
    return kSpawnNone;
}

void spawnParkingTransform(float out[16])
{
    // Multiples of 5 (0, 5, 10, 15) are the diagonal of a 4x4 matrix, which makes the identity;
    // elements 12 to 14 then hold the position.
    for (int i = 0; i < 16; ++i)
        out[i] = i % 5 == 0 ? 1.0f : 0.0f;
    out[12] = out[13] = out[14] = kSpawnParkingPosition;
}

const QeObjectTypeInfo ISpawnable::typeInfo("ISpawnable", "ISpawnable");
ISpawnable::~ISpawnable() = default;

// ---------------------------------------------------------------- spawnable object component

const QeObjectTypeInfo SpawnableObjectComponent::typeInfo("SpawnablObjComp", "SpawnableObjectComponent",
                                                          &QeGameComponent::typeInfo);

const QeObjectTypeInfo* SpawnableObjectComponent::getTypeInfo() const
{
    return &typeInfo;
}

// The type must be settled here because onActivate and onDeactivate use it to look up the spawner
// whose lists the component joins and leaves. A template name outside the table leaves kSpawnNone.
QEerrno SpawnableObjectComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    const QEerrno err = QeGameComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    type = spawnableTypeFromName(context.objectTemplate != nullptr ? context.objectTemplate->name : nullptr);
    const QeTypedValue* model = context.scopeChain.find("SecondaryModel");
    // The value is copied as raw bytes, so it must be exactly eight bytes wide and not text;
    // otherwise the id stays as it was. An id of 0 counts as no secondary model.
    if (model != nullptr && model->type()->size() == sizeof(uint64_t) && !model->type()->isText())
        std::memcpy(&secondaryModel, model->data(), sizeof(secondaryModel));
    hasSecondaryModel = secondaryModel != 0 ? 1 : 0;
    return QE_OK;
}

// This is how a newly made object gets into the pool: refillPool records the world object in the
// created list, while the component parks itself here as it activates.
QEerrno SpawnableObjectComponent::onActivate()
{
    ObjectSpawner* spawner = system != nullptr ? system->getObjectSpawner(type) : nullptr;
    if (spawner != nullptr)
        spawner->addParked(this);
    spawnable = nullptr;
    if (parent == nullptr)
        return QE_OK;
    for (uint32_t i = 0; i < parent->count; ++i) {
        QeGameComponent* sibling = parent->children[i];
        if (sibling == this || sibling == nullptr)
            continue;
        // The component and its behaviour are separate children of one parent, linked through this
        // interface query. With no sibling that answers, the object still spawns and parks, just
        // without callbacks.
        spawnable = static_cast<ISpawnable*>(sibling->queryInterface(&ISpawnable::typeInfo));
        if (spawnable != nullptr)
            break;
    }
    return QE_OK;
}

// Also runs while destroyAll takes objects out of the world, so the spawner's lists may shrink
// during that call.
QEerrno SpawnableObjectComponent::onDeactivate()
{
    ObjectSpawner* spawner = system != nullptr ? system->getObjectSpawner(type) : nullptr;
    if (spawner != nullptr && !spawner->removeParked(this))
        spawner->removeActive(this);
    spawnable = nullptr;
    return QE_OK;
}

const float* SpawnableObjectComponent::getWorldMatrix() const
{
    const QeWorldObjectComponent* transform = findComponentTransform(*this);
    return transform != nullptr ? transform->worldMatrix : ownMatrix;
}

// The component's own copy is kept even when a world object exists; getWorldMatrix falls back to
// it when there is none.
void SpawnableObjectComponent::setWorldMatrix(const float matrix[16])
{
    std::memcpy(ownMatrix, matrix, sizeof(ownMatrix));
    if (QeWorldObjectComponent* transform = findComponentTransform(*this))
        transform->setWorldMatrix(matrix, nullptr);
}

// The object has already moved to the parking place and lost its secondary object when onPark
// runs, so the behaviour must not count on its spawn position there.
void SpawnableObjectComponent::park(bool asParked)
{
    state = asParked ? kParked : kSpawned;
    float parking[16];
    spawnParkingTransform(parking);
    setWorldMatrix(parking);
    removeSecondaryObject();
    if (spawnable != nullptr)
        spawnable->onPark();
}

QeModelComponent* SpawnableObjectComponent::getSecondaryModel() const
{
    auto* root = secondaryObject != nullptr ? qeSafeCast<QeGameComponentHierarchy>(secondaryObject->root) : nullptr;
    return root != nullptr ? static_cast<QeModelComponent*>(root->findComponent(&QeModelComponent::typeInfo)) : nullptr;
}

void SpawnableObjectComponent::placeSecondaryObject(const float matrix[16]) const
{
    QeGameComponent* root = secondaryObject != nullptr ? secondaryObject->root : nullptr;
    if (root != nullptr && root->getTypeInfo()->isA(&QeWorldObjectComponent::typeInfo))
        static_cast<QeWorldObjectComponent*>(root)->setWorldMatrix(matrix, nullptr);
}

// Shared by park, finish and release, which may follow one another for the same spawn. Clearing
// the pointer makes the later calls do nothing.
void SpawnableObjectComponent::removeSecondaryObject()
{
    if (secondaryObject == nullptr)
        return;
    if (SpawnableObjectMaker* maker = system != nullptr ? system->getObjectMaker() : nullptr)
        maker->removeModelObject(secondaryObject);
    secondaryObject = nullptr;
}

// The secondary object is a separate world object, so it has to go before the base releases this
// component and the pointer to it is lost.
QEerrno SpawnableObjectComponent::release(QeComponentFactoryList& factories)
{
    removeSecondaryObject();
    return QeGameComponent::release(factories);
}

void SpawnableObjectComponent::spawn(const float transform[16], uint32_t spawnArgument, uint32_t spawnSequence,
                                     uint32_t modelLow, uint32_t modelHigh)
{
    state = kSpawned;
    spawnedBy = nullptr;
    std::memcpy(spawnTransform, transform, sizeof(spawnTransform));
    argument = spawnArgument;
    sequence = spawnSequence;
    // Two zero words mean no model was given, and the one already held stays. Otherwise the halves
    // are joined: low 0x89ABCDEF and high 0x01234567 give 0x0123456789ABCDEF.
    if (modelLow != 0 || modelHigh != 0) {
        secondaryModel = uint64_t(modelLow) | uint64_t(modelHigh) << 32;
        hasSecondaryModel = 1;
    }
    setWorldMatrix(transform);
    if (hasSecondaryModel != 0) {
        // A spawn over a spawn keeps the one object it made.
        SpawnableObjectMaker* maker = system != nullptr ? system->getObjectMaker() : nullptr;
        if (secondaryObject == nullptr && maker != nullptr)
            secondaryObject = maker->makeModelObject(secondaryModel, transform);
        // A kept object still stands where the earlier spawn put it, so it is moved here; a new
        // one was already asked for at this transform.
        placeSecondaryObject(transform);
    }
    // Comes last so that onSpawn finds the state, argument, sequence, matrix and secondary object
    // of this spawn in place.
    if (spawnable != nullptr)
        spawnable->onSpawn();
}

// Leaves the component in the spawner's active list. Taking it out here would shift that list
// under ObjectSpawner::update when a behaviour finishes during its own frame; the spawner sees
// kFinished and parks it instead.
void SpawnableObjectComponent::finish()
{
    state = kFinished;
    if (spawnable != nullptr)
        spawnable->onFinish();
    removeSecondaryObject();
}

uint32_t SpawnableObjectComponent::update(float dt)
{
    if (state != kFinished && spawnable != nullptr)
        spawnable->update(dt);
    // Read after the behaviour's frame, so a finish() made inside it is reported in the same call.
    return state;
}

static RaceComponentFactory<SpawnableObjectComponent, SpawnerSystem> s_spawnableFactory("SpawnablObjComp");

QEerrno registerSpawnableComponent(QeComponentFactoryList& list, QeIAllocPool& pool, SpawnerSystem* system)
{
    return registerRaceComponent(list, pool, s_spawnableFactory, system);
}

// ---------------------------------------------------------------- makers

SpawnableObjectMaker::~SpawnableObjectMaker() = default;
SpawnMessageSink::~SpawnMessageSink() = default;

void SpawnMessageSink::sendKartReaction(uint32_t, uint32_t, uint32_t) {}

QeWorldObjectRecord* WorldSpawnableObjectMaker::makeObject(const char* templateName)
{
    if (control == nullptr)
        return nullptr;
    const int64_t start = qeFrameProfileNow();
    QeWorldObjectRecord* record = nullptr;
    const QEerrno err = control->spawnObject(templateName, &record, nullptr);
    // Time is added before the error check, so failed attempts count towards the total though they
    // do not count as made.
    makeNs += qeFrameProfileNow() - start;
    if (err != QE_OK)
        return nullptr;
    ++made;
    // The template's own transform may be anywhere; a new object waits parked.
    QeWorldObjectComponent* root = record != nullptr ? static_cast<QeWorldObjectComponent*>(record->root) : nullptr;
    if (root != nullptr) {
        float parking[16];
        spawnParkingTransform(parking);
        root->setWorldMatrix(parking, nullptr);
    }
    return record;
}

void WorldSpawnableObjectMaker::removeObject(QeWorldObjectRecord* object)
{
    if (control != nullptr && object != nullptr)
        control->despawn(object);
}

QeWorldObjectRecord* SpawnableObjectMaker::makeModelObject(uint64_t, const float*)
{
    return nullptr;
}

void SpawnableObjectMaker::removeModelObject(QeWorldObjectRecord*) {}

// Null is an ordinary result here: without a model spawner, or for id 0, the spawnable simply goes
// without its secondary object.
QeWorldObjectRecord* WorldSpawnableObjectMaker::makeModelObject(uint64_t modelUri, const float transform[16])
{
    if (models == nullptr || modelUri == 0)
        return nullptr;
    const KartModelDescription desc = {kModelObjectTemplate, modelUri, 0, 0};
    QeWorldObjectRecord* object = nullptr;
    QeModelComponent* model = nullptr;
    if (models->spawnModelObject(desc, &object, &model) != QE_OK || object == nullptr)
        return nullptr;
    QeGameComponent* root = object->root;
    if (root != nullptr && root->getTypeInfo()->isA(&QeWorldObjectComponent::typeInfo))
        static_cast<QeWorldObjectComponent*>(root)->setWorldMatrix(transform, nullptr);
    return object;
}

// Goes back through the model spawner that made the object, not through the control module that
// removeObject uses.
void WorldSpawnableObjectMaker::removeModelObject(QeWorldObjectRecord* object)
{
    if (models != nullptr && object != nullptr)
        models->despawnModelObject(object);
}

// ---------------------------------------------------------------- object spawner

const QeObjectTypeInfo ObjectSpawnerBase::typeInfo("ObjSpawnaBase", "ObjectSpawnerBase");
const QeObjectTypeInfo ObjectSpawner::typeInfo("MultiObjSpawna", "ObjectSpawner", &ObjectSpawnerBase::typeInfo);

const QeObjectTypeInfo* ObjectSpawnerBase::getType() const
{
    return &typeInfo;
}

ObjectSpawnerBase::~ObjectSpawnerBase() = default;

const QeObjectTypeInfo* ObjectSpawner::getType() const
{
    return &typeInfo;
}

// Makes no objects yet; the pool fills through refillDefault, or at the first spawn that finds
// nothing parked.
ObjectSpawner::ObjectSpawner(uint32_t spawnType, uint32_t initial, uint32_t refill, SpawnableObjectMaker* objectMaker)
    : initialCount(initial), refillCount(refill), type(spawnType), maker(objectMaker)
{
}

// Removal goes through the maker, so a maker given to the constructor must outlive the spawner.
ObjectSpawner::~ObjectSpawner()
{
    destroyAll();
}

QEerrno ObjectSpawner::refillPool(uint32_t count)
{
    if (maker == nullptr || count == 0)
        return count == 0 ? QE_OK : QE_EIO;
    uint32_t made = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Objects made before the limit is reached are kept. With 60 created and a count of 8,
        // four are made and then QE_ENOMEM is returned.
        if (createdCount == kMaxObjects) {
            qeTraceChannel("RACE", "Spawner %s: %u objects is the most one spawner holds\n", spawnableTypeName(type),
                           kMaxObjects);
            return QE_ENOMEM;
        }
        QeWorldObjectRecord* object = maker->makeObject(spawnableTypeName(type));
        // A failure ends the batch, but the call still succeeds if at least one object was made
        // before it.
        if (object == nullptr)
            break;
        created[createdCount++] = object;
        ++made;
    }
    if (made == 0) {
        qeTraceChannel("RACE", "Spawner %s: no object could be made of its template\n", spawnableTypeName(type));
        return QE_EIO;
    }
    return QE_OK;
}

SpawnableObjectComponent* ObjectSpawner::spawn(const float transform[16], uint32_t argument, uint32_t sequence,
                                               uint32_t modelLow, uint32_t modelHigh)
{
    // The refill's result is not needed: new objects park themselves as they activate, so
    // parkedCount shows whether one is available. A refillCount of 0 makes nothing, and the spawn
    // then returns null.
    if (parkedCount == 0)
        refillPool(refillCount);
    // Checked before anything is popped, so a refused spawn leaves both lists unchanged.
    if (parkedCount == 0 || parked[parkedCount - 1] == nullptr || activeCount == kMaxObjects)
        return nullptr;
    SpawnableObjectComponent* object = parked[--parkedCount];
    parked[parkedCount] = nullptr;
    // Listed as active before its spawn runs, so findActive can already find it by its new
    // sequence number from within onSpawn.
    active[activeCount++] = object;
    object->spawn(transform, argument, sequence, modelLow, modelHigh);
    return object;
}

uint32_t ObjectSpawner::takeSequence()
{
    const uint32_t sequence = nextSequence;
    // Wraps after 65534: (65534 + 1) % 65535 is 0, so 65535 is never handed out.
    nextSequence = (nextSequence + 1) % kSequenceCount;
    return sequence;
}

SpawnableObjectComponent* ObjectSpawner::spawnLocal(const float transform[16])
{
    return spawn(transform, 0, takeSequence(), 0, 0);
}

// The number is taken first so that the local object and the message carry the same one, by which
// findActive can match them. The message goes out even when no object was available here and null
// is returned.
SpawnableObjectComponent* ObjectSpawner::spawnAndSync(const float transform[16], uint32_t argument, uint32_t modelLow,
                                                      uint32_t modelHigh)
{
    const uint32_t sequence = takeSequence();
    SpawnableObjectComponent* object = spawn(transform, argument, sequence, modelLow, modelHigh);
    if (messages != nullptr)
        messages->sendSpawn(type, transform, argument, sequence, modelLow, modelHigh);
    return object;
}

void ObjectSpawner::parkActive(uint32_t index)
{
    SpawnableObjectComponent* object = active[index];
    object->park(true);
    eraseAt(active, activeCount, index);
    if (parkedCount < kMaxObjects)
        parked[parkedCount++] = object;
}

void ObjectSpawner::update(float dt)
{
    // The index advances only when the object stays. If B of [A, B, C] is parked at index 1, C
    // slides into that slot and gets its frame on the next pass.
    for (uint32_t i = 0; i < activeCount;) {
        SpawnableObjectComponent* object = active[i];
        // The state test catches objects finished since the last update, by a call from outside
        // their own frame; the update's result catches those that finish during it.
        if (object->state == SpawnableObjectComponent::kFinished || object->update(dt) == SpawnableObjectComponent::kFinished)
            parkActive(i);
        else
            ++i;
    }
}

void ObjectSpawner::resetAll()
{
    // With nothing active the numbering is left alone and carries on from where it was.
    if (activeCount == 0)
        return;
    while (activeCount > 0)
        parkActive(0);
    nextSequence = 0;
}

void ObjectSpawner::destroyAll()
{
    // Removing an object deactivates its spawnable component, which leaves the lists itself;
    // objects made without a world leave nothing behind.
    while (createdCount > 0) {
        // Taken off the list before removal, so the created list no longer names an object while
        // the maker is taking it away.
        QeWorldObjectRecord* object = created[--createdCount];
        created[createdCount] = nullptr;
        if (maker != nullptr)
            maker->removeObject(object);
    }
    parkedCount = 0;
    activeCount = 0;
}

// Joining twice is harmless: an object already parked gives QE_OK and is not listed again. A full
// list gives QE_ENOMEM and leaves the object's state as it was.
QEerrno ObjectSpawner::addParked(SpawnableObjectComponent* object)
{
    if (object == nullptr)
        return QE_EINVAL;
    for (uint32_t i = 0; i < parkedCount; ++i)
        if (parked[i] == object)
            return QE_OK;
    if (parkedCount == kMaxObjects)
        return QE_ENOMEM;
    parked[parkedCount++] = object;
    object->state = SpawnableObjectComponent::kParked;
    return QE_OK;
}

bool ObjectSpawner::removeParked(SpawnableObjectComponent* object)
{
    return eraseItem(parked, parkedCount, object);
}

bool ObjectSpawner::removeActive(SpawnableObjectComponent* object)
{
    return eraseItem(active, activeCount, object);
}

// Numbers come round again after 65535 takes, so one identifies an object only among those now
// active. Should two share a number, the one spawned earlier is returned, because removals keep
// the list in spawn order.
SpawnableObjectComponent* ObjectSpawner::findActive(uint32_t sequence) const
{
    for (uint32_t i = 0; i < activeCount; ++i)
        if (active[i]->sequence == sequence)
            return active[i];
    return nullptr;
}

} // namespace game
