// The placeable, gate, power-up and corner spawner components.
#include "gameplay/pickups/SpawnerComponents.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QeMemoryAllocOnly.h"
#include "base/core/text/QeString.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/physics/components/QeStaticPhysicsComponent.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "gameplay/pickups/PickupSystems.h"
#include "gameplay/race/OwnTheCornersComponents.h"
#include "gameplay/race/RaceSystemPointsGate.h"
#include "gameplay/race/RaceComponentSupport.h"

#include <cstring>

namespace game {

using namespace qevo;

namespace {

// The first byte of a non-text property, when present.
void readFlag(const QeGameObjectScopeChain& scopes, const char* property, uint8_t* out)
{
    // An absent or text property leaves `out` at its default. Only the first byte counts, so on a
    // little-endian machine a four-byte 256 reads as 0, while 1 reads as 1.
    const QeTypedValue* value = scopes.find(property);
    if (value != nullptr && value->type()->size() >= 1 && !value->type()->isText())
        *out = *static_cast<const uint8_t*>(value->data()) != 0 ? 1 : 0;
}

void readAssetId(const QeGameObjectScopeChain& scopes, const char* property, uint64_t* out)
{
    const QeTypedValue* value = scopes.find(property);
    // The size must be exactly eight bytes; anything else keeps the caller's value. The copy
    // avoids assuming that the property's data is aligned for a 64-bit read.
    if (value != nullptr && value->type()->size() == sizeof(uint64_t) && !value->type()->isText())
        std::memcpy(out, value->data(), sizeof(uint64_t));
}

// The low and high words of an asset id.
uint32_t lowWord(uint64_t id)
{
    // Asset ids travel to the spawner as two 32-bit arguments: 0x1122334455667788 gives 0x55667788
    // here and 0x11223344 from highWord.
    return uint32_t(id);
}

uint32_t highWord(uint64_t id)
{
    return uint32_t(id >> 32);
}

// A text property of at most `size` - 1 characters into `out`; false (out untouched) when absent,
// not a text or longer.
bool readShortText(const QeGameObjectScopeChain& scopes, const char* property, char* out, uint32_t size)
{
    if (scopes.find(property) == nullptr)
        return false;
    // Buffer, allocator and string are declared in this order because they are destroyed in
    // reverse: the string must go while the allocator and its bytes still exist.
    alignas(16) uint8_t bytes[512];
    QeMemoryAllocOnly scratch(bytes, sizeof(bytes), QeAllocDesc("unknown"));
    QeString text(scratch);
    // A text that is too long is refused, not cut, so a shortened name can never be taken for
    // another one.
    if (scopes.getText(property, text) != QE_OK || std::strlen(text.c_str()) >= size)
        return false;
    return qeStringCopy(out, text.c_str(), size);
}

} // namespace

// ---------------------------------------------------------------- shared part

QEerrno SpawnerComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    const QEerrno err = QeGameComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    // Room for 32 characters and the terminator. A longer or missing name leaves `type` at its
    // default and is not an error.
    char name[33];
    if (readShortText(context.scopeChain, "type", name, sizeof(name)))
        type = spawnableTypeFromName(name);
    return QE_OK;
}

QEerrno SpawnerComponent::onActivate()
{
    // A type outside the table is not registered, yet activation succeeds. onDeactivate does not
    // repeat this test, so removeSpawnerComponent is also called for components that were never
    // added.
    if (system != nullptr && type < kSpawnableTypeCount)
        system->addSpawnerComponent(this);
    return QE_OK;
}

QEerrno SpawnerComponent::onDeactivate()
{
    if (system != nullptr)
        system->removeSpawnerComponent(this);
    remembered = nullptr;
    return QE_OK;
}

// Links both sides: the component knows its object and the object knows its component. Null is
// accepted because the callers pass a spawn result straight in, and it replaces the earlier
// object.
void SpawnerComponent::remember(SpawnableObjectComponent* object)
{
    remembered = object;
    if (object != nullptr)
        object->spawnedBy = this;
}

// Null without a system, so a spawner that is not null also proves that `system` is set. The
// update methods rely on this when they call system->isNetworkClient() after testing the spawner.
ObjectSpawner* SpawnerComponent::getSpawner() const
{
    return system != nullptr ? system->getObjectSpawner(type) : nullptr;
}

void SpawnerComponent::getWorldMatrix(float out[16]) const
{
    const QeWorldObjectComponent* transform = findComponentTransform(*this);
    // Without a transform the result is the identity matrix: i % 5 == 0 holds for 0, 5, 10 and 15,
    // the diagonal of a 4x4 matrix.
    for (int i = 0; i < 16; ++i)
        out[i] = transform != nullptr ? transform->worldMatrix[i] : (i % 5 == 0 ? 1.0f : 0.0f);
}

// ---------------------------------------------------------------- placeable spawners

const QeObjectTypeInfo PlaceableSpawnerComponentBase::typeInfo("PlaceSpawnaComp", "PlaceableSpawnerComponentBase",
                                                               &QeGameComponent::typeInfo);
const QeObjectTypeInfo PlaceableSpawnerComponent::typeInfo("PlaceSpawnaComp", "PlaceableSpawnerComponent",
                                                           &PlaceableSpawnerComponentBase::typeInfo);
const QeObjectTypeInfo GateSpawnerComponent::typeInfo("GateSpawnaComp", "GateSpawnerComponent",
                                                      &PlaceableSpawnerComponentBase::typeInfo);
// The type parent is QeGameComponent and not PlaceableSpawnerComponentBase, so by type information
// this is no placeable spawner, although its update works in the same way. The corner spawner
// below is declared likewise.
const QeObjectTypeInfo PowerupPlaceableSpawnerComponent::typeInfo("PlayModSpawnCmp", "PowerupPlaceableSpawnerComponent",
                                                                  &QeGameComponent::typeInfo);
const QeObjectTypeInfo CornerPlaceableSpawnerComponent::typeInfo("CornerSpawnCmp", "CornerPlaceableSpawnerComponent",
                                                                 &QeGameComponent::typeInfo);

const QeObjectTypeInfo* PlaceableSpawnerComponentBase::getTypeInfo() const
{
    return &typeInfo;
}

const QeObjectTypeInfo* PlaceableSpawnerComponent::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno PlaceableSpawnerComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    const QEerrno err = SpawnerComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    // Both properties are optional; an absent one leaves the member's default in place.
    readFlag(context.scopeChain, "spawningActive", &spawningActive);
    readAssetId(context.scopeChain, "secondaryModel", &secondaryModel);
    return QE_OK;
}

QEerrno PlaceableSpawnerComponent::onActivate()
{
    // Taken before the base class registers the component, so the matrix is ready as soon as the
    // system can reach it. spawnNow uses this stored copy.
    getWorldMatrix(spawnTransform);
    return SpawnerComponent::onActivate();
}

void PlaceableSpawnerComponent::update(float)
{
    ObjectSpawner* spawner = getSpawner();
    // The order of the tests matters: `system` is only used once the spawner is known to exist. A
    // network client spawns nothing from here.
    if (isOut() || spawner == nullptr || spawningActive == 0 || system->isNetworkClient())
        return;
    float matrix[16];
    // Reads the current transform, so an object spawned after the component has moved appears at
    // its new place, unlike one from spawnNow.
    getWorldMatrix(matrix);
    remember(spawner->spawnAndSync(matrix, 0, lowWord(secondaryModel), highWord(secondaryModel)));
}

// Ignores spawningActive and does not test for a network client, so the caller has to decide
// whether spawning is allowed. The object appears where the component stood at activation.
void PlaceableSpawnerComponent::spawnNow()
{
    ObjectSpawner* spawner = getSpawner();
    if (isOut() || spawner == nullptr)
        return;
    remember(spawner->spawnAndSync(spawnTransform, 0, lowWord(secondaryModel), highWord(secondaryModel)));
}

const QeObjectTypeInfo* GateSpawnerComponent::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno GateSpawnerComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    const QEerrno err = SpawnerComponent::initialise(context, resolver);
    // The colour is read only after the shared part has succeeded; otherwise gateColour keeps its
    // default.
    if (err == QE_OK)
        readComponentInt(context.scopeChain, "GateColour", &gateColour);
    return err;
}

void GateSpawnerComponent::update(float)
{
    ObjectSpawner* spawner = getSpawner();
    // Unlike the other placeable spawners, a gate has no spawningActive switch and spawns whenever
    // none is out.
    if (isOut() || spawner == nullptr || system->isNetworkClient())
        return;
    float matrix[16];
    getWorldMatrix(matrix);
    // The colour goes in the argument for which the other spawners pass 0, and no secondary model
    // is given. The cast turns a negative colour into a large unsigned number.
    remember(spawner->spawnAndSync(matrix, uint32_t(gateColour), 0, 0));
    QeGameComponent* gate =
        remembered != nullptr && remembered->parent != nullptr ? remembered->parent->findComponent(&PointsGate::typeInfo) : nullptr;
    // The volume comes from the spawner's own object, not from the spawned one. The gate only
    // borrows it, and gets null when this object has no static physics component.
    if (gate != nullptr && parent != nullptr)
        static_cast<PointsGate*>(gate)->volume =
            static_cast<QeStaticPhysicsComponent*>(parent->findComponent(&QeStaticPhysicsComponent::typeInfo));
}

// ---------------------------------------------------------------- power-up and corner spawners

const QeObjectTypeInfo* PowerupPlaceableSpawnerComponent::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno PowerupPlaceableSpawnerComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    const QEerrno err = SpawnerComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    readFlag(context.scopeChain, "spawningActive", &spawningActive);
    // Checked last, after the flag has been read. kSpawnNone itself is accepted; a type above it
    // makes initialise report QE_EDOOFUS.
    return type <= kSpawnNone ? QE_OK : qeSetErrno(QE_EDOOFUS);
}

void PowerupPlaceableSpawnerComponent::update(float)
{
    ObjectSpawner* spawner = getSpawner();
    if (isOut() || spawner == nullptr || spawningActive == 0 || system->isNetworkClient())
        return;
    float matrix[16];
    getWorldMatrix(matrix);
    // Same call as the placeable spawner's, but with both model words 0, as this component reads
    // no secondary model.
    remember(spawner->spawnAndSync(matrix, 0, 0, 0));
}

const QeObjectTypeInfo* CornerPlaceableSpawnerComponent::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno CornerPlaceableSpawnerComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    const QEerrno err = SpawnerComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    const QeGameObjectScopeChain& scopes = context.scopeChain;
    readComponentInt(scopes, "cornerID", &cornerId);
    readFlag(scopes, "CornerExit", &cornerExit);
    // The result is ignored on purpose of being optional: a missing or overlong name leaves
    // cornerName as it was and the corner still builds.
    readShortText(scopes, "cornerName", cornerName, sizeof(cornerName));
    QeGameComponent* found = parent != nullptr ? parent->findComponent(&QeStaticPhysicsComponent::typeInfo) : nullptr;
    // Borrowed from the parent object and possibly null; update hands it on to the corner piece
    // without a test.
    volume = static_cast<QeStaticPhysicsComponent*>(found);
    return type <= kSpawnNone ? QE_OK : qeSetErrno(QE_EDOOFUS);
}

void CornerPlaceableSpawnerComponent::update(float)
{
    ObjectSpawner* spawner = getSpawner();
    // There is no network client test here, so clients spawn their corners too, through plain
    // spawn and not spawnAndSync.
    if (isOut() || spawner == nullptr)
        return;
    float matrix[16];
    getWorldMatrix(matrix);
    // spawn expects the sequence number from its caller, so one is taken from the same spawner for
    // each object.
    remember(spawner->spawn(matrix, 0, spawner->takeSequence(), 0, 0));
    // The corner's settings go to the spawned object's corner piece.
    QeGameComponent* piece = remembered != nullptr && remembered->parent != nullptr
                                 ? remembered->parent->findComponent(&CornerComponentBase::typeInfo)
                                 : nullptr;
    // Done right after each spawn, because the settings live in this component and a newly spawned
    // object has to be given them again. An object without a corner piece stays as it is.
    if (piece != nullptr)
        static_cast<CornerComponentBase*>(piece)->setCornerInfo(uint32_t(cornerId), cornerExit, volume, cornerName);
}

// ---------------------------------------------------------------- factories

static RaceComponentFactory<PlaceableSpawnerComponentBase, SpawnerSystem> s_placeableBaseFactory("PlaceSpawnaBase");
// The base class carries the same type name, "PlaceSpawnaComp", but its factory above is
// registered as "PlaceSpawnaBase", which keeps the two apart in the list.
static RaceComponentFactory<PlaceableSpawnerComponent, SpawnerSystem> s_placeableFactory("PlaceSpawnaComp");
static RaceComponentFactory<PowerupPlaceableSpawnerComponent, SpawnerSystem> s_powerupFactory("PlayModSpawnCmp");
static RaceComponentFactory<GateSpawnerComponent, SpawnerSystem> s_gateFactory("GateSpawnaComp");
static RaceComponentFactory<CornerPlaceableSpawnerComponent, SpawnerSystem> s_cornerFactory("CornerSpawnCmp");

// Each factory gets the same system, which the components later use to find their spawner. The
// first error stops the chain and is returned; factories linked before it stay in the list.
QEerrno registerSpawnerComponents(QeComponentFactoryList& list, QeIAllocPool& pool, SpawnerSystem* system)
{
    QEerrno err = registerSpawnableComponent(list, pool, system);
    if (err == QE_OK)
        err = registerRaceComponent(list, pool, s_placeableBaseFactory, system);
    if (err == QE_OK)
        err = registerRaceComponent(list, pool, s_placeableFactory, system);
    if (err == QE_OK)
        err = registerRaceComponent(list, pool, s_powerupFactory, system);
    if (err == QE_OK)
        err = registerRaceComponent(list, pool, s_gateFactory, system);
    if (err == QE_OK)
        err = registerRaceComponent(list, pool, s_cornerFactory, system);
    return err;
}

} // namespace game
