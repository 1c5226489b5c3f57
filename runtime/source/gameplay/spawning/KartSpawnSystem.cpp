// Kart and driver spawning. Override sets live as long as their objects, since the world keeps
// a pointer to them in each object's description.
#include "gameplay/spawning/KartSpawnSystem.h"
#include "gameplay/spawning/SpawnOverrides.h"

#include "base/core/QeConfig.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/hashing/QeMd5.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeString.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueMap.h"
#include "base/core/values/QeValueType.h"
#include "databases/DatabaseStore.h"
#include "databases/DatabasesSystem.h"
#include "databases/DriverInfoDatabaseEntry.h"
#include "databases/KartInfoDatabaseEntry.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/builder/QeGameObjectTemplate.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/objects/QeWorldObjectControlModule.h"
#include "game_values/GameValue.h"
#include "gameplay/GameCoreSystems.h"
#include "gameplay/GameModule.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/race/RaceComponentSupport.h"
#include "gameplay/race/RaceManagerSystem.h"
#include "kart/module/KartModule.h"
#include "tasks/modules/QeApplicationServices.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace game {

using namespace qevo;

const QeObjectTypeInfo KartSpawnComponent::typeInfo("KartSpawn", "KartSpawnComponent", &QeGameComponent::typeInfo);
const QeObjectTypeInfo KartSpawnSystem::typeInfo("KartSpawnSystem", "KartSpawnSystem", &GameSubsystem::typeInfo);
// The order matters: initialise() passes the first pool on as the object pool, for spawned sets
// and override sets, and the second as the system pool.
static const GameSubsystemPool s_spawnPools[] = {{"UPDATE", "SPAWNERS"}, {"UPDATE", "SYSTEM_MODULES"}};
const GameSubsystemPools KartSpawnSystem::pools = {s_spawnPools, 2};

// The order must match the enum below, whose values index both this table and commonAssets.
static const char* const kCommonAssetNames[6] = {
    "driver_info.common_assets.MaleDriverAssetURI",         "driver_info.common_assets.FemaleDriverAssetURI",
    "driver_info.common_assets.MaleMirroredDriverAssetURI", "driver_info.common_assets.FemaleMirroredDriverAssetURI",
    "driver_info.common_assets.HelmetAssetURI",             "driver_info.common_assets.MirroredHelmetAssetURI"};
enum { MALE_BODY, FEMALE_BODY, MALE_MIRRORED_BODY, FEMALE_MIRRORED_BODY, HELMET, MIRRORED_HELMET };

static const char* const kAITemplate = "SpawnableKartAI";
static const char* const kKartTemplate = "SpawnableKart";

enum Network { KART_NETWORK, DRIVER_NETWORK, FRONTEND_NETWORK, SEQUENCES_NETWORK };

// The hashes are worked out on the first call and then reused. The order of the Network enum
// decides which entry a caller gets.
static uint64_t networkId(Network network)
{
    static uint64_t ids[4];
    static bool computed = false;
    if (!computed) {
        ids[KART_NETWORK] = qeMd5Hash64("iaid://ixo_package/morpheme/kart.nmn");
        ids[DRIVER_NETWORK] = qeMd5Hash64("iaid://ixo_package/morpheme/driver.nmn");
        ids[FRONTEND_NETWORK] = qeMd5Hash64("iaid://ixo_package/morpheme/driver_frontend.nmn");
        ids[SEQUENCES_NETWORK] = qeMd5Hash64("iaid://ixo_package/morpheme/driver_sequences.nmn");
        computed = true;
    }
    return ids[network];
}

// A null value or one without text is hashed as empty text, so a missing value gives an id like
// any other and no error is raised here.
static uint64_t assetIdOf(const GameValue* value)
{
    const char* text = value != nullptr ? value->asText() : nullptr;
    return qeMd5Hash64(text != nullptr ? text : "");
}

// Names by grid slot and kind: kind 0 is the kart, 1 the body, 2 the head, 3 the helmet. Slot 0
// has the bare stem and later slots a suffix, so slot 3, kind 1 is "driver_3". The text is static
// and stays valid after the call.
const char* KartSpawnSystem::instanceName(uint32_t slot, uint32_t kind)
{
    // Sixteen characters just fit the longest stem with a two-digit slot: "driverhelmet_11" has
    // 15, plus the terminator.
    static char names[kSlots][4][16];
    static bool built = false;
    if (!built) {
        static const char* const stems[4] = {"triggerkart", "driver", "driverhead", "driverhelmet"};
        for (uint32_t row = 0; row < kSlots; ++row)
            for (uint32_t k = 0; k < 4; ++k) {
                if (row == 0)
                    snprintf(names[row][k], sizeof(names[row][k]), "%s", stems[k]);
                else
                    snprintf(names[row][k], sizeof(names[row][k]), "%s_%u", stems[k], row);
            }
        built = true;
    }
    return slot < kSlots && kind < 4 ? names[slot][kind] : nullptr;
}

const QeObjectTypeInfo* KartSpawnComponent::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno KartSpawnComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    const QEerrno err = QeGameComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    qeStringCopy(templateName, context.objectTemplate != nullptr ? context.objectTemplate->name : "", sizeof(templateName));
    int32_t index = 12;
    readComponentInt(context.scopeChain, "GridIndex", &index);
    // Stored unsigned, so a negative GridIndex becomes a huge value, which addSpawnPoint() reports
    // as out of range and puts last.
    gridIndex = uint32_t(index);
    return QE_OK;
}

QEerrno KartSpawnComponent::onDeactivate()
{
    // Null once the spawn system has been destroyed before the point, since its destructor clears
    // this pointer.
    if (system != nullptr)
        system->removeSpawnPoint(this);
    return QE_OK;
}

namespace {

// Spawn points are made knowing the one spawn system they join.
class KartSpawnFactory : public QeComponentFactory {
public:
    KartSpawnFactory() : QeComponentFactory("KartSpawn") {}
    QeGameComponent* create() override
    {
        void* block = allocateBlock(sizeof(KartSpawnComponent), alignof(KartSpawnComponent));
        KartSpawnComponent* point = block != nullptr ? new (block) KartSpawnComponent() : nullptr;
        // The system is handed over at creation, because onActivate() uses it to put the point on
        // the grid.
        if (point != nullptr)
            point->system = system;
        return point;
    }
    QEerrno destroy(QeGameComponent* component) override
    {
        KartSpawnComponent* point = static_cast<KartSpawnComponent*>(component);
        // The component was built in a pool block, so it is destroyed by hand before the block is
        // given back.
        point->~KartSpawnComponent();
        return freeBlock(point);
    }
    // Set by registerComponentTypes() and cleared by the system's destructor. Points made while it
    // is null join no grid.
    KartSpawnSystem* system = nullptr;
};

KartSpawnFactory s_spawnFactory;

} // namespace

QEerrno KartSpawnComponent::onActivate()
{
    QeGameComponentHierarchy* object = parent;
    // The matrix is copied once, before the point joins the grid. If the object moves later, karts
    // still spawn where it stood at activation.
    if (object != nullptr && static_cast<QeGameComponent*>(object)->getTypeInfo()->isA(&QeWorldObjectComponent::typeInfo))
        memcpy(&transform, static_cast<QeWorldObjectComponent*>(static_cast<QeGameComponent*>(object))->worldMatrix,
               sizeof(transform));
    if (system != nullptr)
        system->addSpawnPoint(this);
    return QE_OK;
}

KartSpawnSystem::KartSpawnSystem() = default;

KartSpawnSystem::~KartSpawnSystem()
{
    // Another spawn system may have registered since; its pointer must not be cleared by this one.
    if (s_spawnFactory.system == this)
        s_spawnFactory.system = nullptr;
    // The points can outlive the system. Without this, their onDeactivate() would call into a
    // destroyed object.
    for (uint32_t i = 0; i < spawnPointCount; ++i)
        spawnPoints[i]->system = nullptr;
    // Has to come before the deletes below: it walks the `spawned` array and despawns through
    // `world`, which may be the moduleWorld freed last.
    despawnAll();
    if (spawned != nullptr)
        qeDeleteFromPool(objectPool, spawned);
    if (moduleWorld != nullptr)
        qeDeleteFromPool(systemPool, moduleWorld);
}

const QeObjectTypeInfo* KartSpawnSystem::getType() const
{
    return &typeInfo;
}

QEerrno KartSpawnSystem::initialise()
{
    QeIAllocPool* taken[2] = {};
    QEerrno err = takePools(pools, taken);
    if (err != QE_OK)
        return err;
    if ((err = initialiseWith(*taken[0], *taken[1])) != QE_OK)
        return err;
    // A world given through attach() beforehand is kept; one over the game's own object control
    // module is made only when there is none. The player system is treated the same way.
    if (world == nullptr && owner != nullptr) {
        moduleWorld = qeNewFromPool<ModuleKartSpawnWorld>(
            systemPool, static_cast<QeWorldObjectControlModule*>(owner->getWorldObjectControl()));
        world = moduleWorld;
    }
    if (owner != nullptr && players == nullptr)
        players = owner->getPlayerSystem();
    return QE_OK;
}

QEerrno KartSpawnSystem::initialiseWith(QeIAllocPool& objects, QeIAllocPool& system)
{
    objectPool = &objects;
    systemPool = &system;
    // Calling this again keeps the existing list, so sets already spawned are not lost.
    if (spawned == nullptr) {
        spawned = qeNewFromPool<QeArray<SpawnedSet*>>(objectPool, *objectPool);
        if (spawned == nullptr)
            return qeSetErrno(QE_ENOMEM);
        spawned->setCapacity(0, kMaxSpawned);
    }
    active = 1;
    return QE_OK;
}

// Nothing passed here is owned. The destructor frees moduleWorld, which initialise() made itself,
// and not the world attached here.
void KartSpawnSystem::attach(KartSpawnWorld* spawnWorld, DatabaseStore* databaseStore, PlayerSystem* playerSystem)
{
    world = spawnWorld;
    store = databaseStore;
    players = playerSystem;
}

QEerrno KartSpawnSystem::registerComponentTypes()
{
    QeComponentFactoryList* factories = owner != nullptr ? owner->getComponentFactories() : nullptr;
    // Having no owner, factory list or system pool is not an error: the component type is simply
    // not registered.
    if (factories == nullptr || systemPool == nullptr)
        return QE_OK;
    // Set before the factory is added, so that the first point it creates already knows its
    // system.
    s_spawnFactory.system = this;
    return factories->add(s_spawnFactory, *systemPool);
}

QEerrno KartSpawnSystem::shutdown()
{
    // Empties the list but keeps it, so the despawnAll() in the destructor finds nothing left to
    // do.
    despawnAll();
    return QE_OK;
}

void KartSpawnSystem::onGameValuesChanged()
{
    // Keeps the pointers for later spawns. An entry may still be null; the code that uses them
    // then asks getGameValue() again.
    for (uint32_t i = 0; i < 6; ++i)
        commonAssets[i] = getGameValue(kCommonAssetNames[i]);
}

// Keeps spawnPoints sorted by grid index, so a place on the grid is a position in the array. With
// 0, 2 and 5 listed, a point of index 3 goes in at position 2 and 5 moves up. Equal indices stay
// in order of arrival.
QEerrno KartSpawnSystem::addSpawnPoint(KartSpawnComponent* point)
{
    // A full grid refuses the point altogether, whereas an index out of range is reported but the
    // point is still added.
    if (spawnPointCount == kSlots) {
        lastError = QE_ENOMEM;
        return QE_ENOMEM;
    }
    uint32_t at = spawnPointCount;
    QEerrno err = QE_OK;
    // The point goes to the end, behind the valid ones. A valid point that arrives later is sorted
    // in ahead of it.
    if (point->gridIndex >= kSlots) {
        err = lastError = QE_ENOATTR;
    } else {
        for (uint32_t i = 0; i < spawnPointCount; ++i)
            if (spawnPoints[i]->gridIndex > point->gridIndex) {
                at = i;
                break;
            }
    }
    // The ranges overlap, which memmove allows. When the point goes last, zero bytes are moved.
    memmove(&spawnPoints[at + 1], &spawnPoints[at], sizeof(spawnPoints[0]) * (spawnPointCount - at));
    spawnPoints[at] = point;
    point->system = this; // so the point can leave again when it goes
    ++spawnPointCount;
    return err;
}

// Closes the gap so the order holds and the listed points stay contiguous. A point that was never
// listed, for instance one refused by a full grid, changes nothing.
void KartSpawnSystem::removeSpawnPoint(KartSpawnComponent* point)
{
    for (uint32_t i = 0; i < spawnPointCount; ++i)
        if (spawnPoints[i] == point) {
            memmove(&spawnPoints[i], &spawnPoints[i + 1], sizeof(spawnPoints[0]) * (spawnPointCount - i - 1));
            spawnPoints[--spawnPointCount] = nullptr;
            return;
        }
}

uint64_t KartSpawnSystem::driverBodyAssetId(bool female) const
{
    const int which = female ? (mirrored ? FEMALE_MIRRORED_BODY : FEMALE_BODY) : (mirrored ? MALE_MIRRORED_BODY : MALE_BODY);
    // Falls back to a direct lookup when onGameValuesChanged() has not stored the value.
    const GameValue* value = commonAssets[which] != nullptr ? commonAssets[which] : getGameValue(kCommonAssetNames[which]);
    return assetIdOf(value);
}

// An attached store takes precedence over the owner's databases. Null means no store or no such
// driver, and callers then spawn nothing for that driver.
const DriverInfoDatabaseEntry* KartSpawnSystem::driverEntry(uint32_t driver) const
{
    DatabaseStore* source = store;
    if (source == nullptr && owner != nullptr && owner->getDatabases() != nullptr)
        source = owner->getDatabases()->getStore();
    if (source == nullptr)
        return nullptr;
    return static_cast<const DriverInfoDatabaseEntry*>(source->getAt(&DriverInfoDatabaseEntry::typeInfo, driver));
}

// Spawns one object and settles who owns its override set. On success the set goes to `keep`, and
// the caller must hold it until the object is despawned; on failure it is destroyed here, `keep`
// is null and the result is 0.
SpawnedObject KartSpawnSystem::spawnPiece(const char* templateName, QeIValueTree* overrides, const char* name,
                                          QeIValueTree** keep)
{
    *keep = nullptr;
    SpawnedObject object = 0;
    // A null set, which is what a failed build leaves, or a missing world is reported like a
    // refused spawn.
    const QEerrno err = overrides == nullptr || world == nullptr ? QE_EINVAL : world->spawn(templateName, overrides, name, &object);
    if (err != QE_OK) {
        qeTrace("KartSpawnSystem: %s not spawned (error %d)\n", templateName, int(err));
        if (overrides != nullptr)
            overrides->destroy();
        return 0;
    }
    *keep = overrides;
    return object;
}

// The helmet uses the same "DriverHead" template as the head; the model override and the name are
// what make it a helmet.
SpawnedObject KartSpawnSystem::spawnHelmet(const QeMatrix4& transform, uint32_t slot, QeIValueTree** keep)
{
    OverrideSet set(*objectPool);
    set.transform(transform);
    const int which = mirrored ? MIRRORED_HELMET : HELMET;
    set.asset("Model", "uri", assetIdOf(commonAssets[which] != nullptr ? commonAssets[which] : getGameValue(kCommonAssetNames[which])));
    return spawnPiece("DriverHead", set.take(), instanceName(slot, 3), keep);
}

SpawnedObject KartSpawnSystem::spawnHead(const QeMatrix4& transform, uint32_t slot, uint32_t driver, bool named,
                                         QeIValueTree** keep)
{
    *keep = nullptr;
    const DriverInfoDatabaseEntry* entry = driverEntry(driver);
    // Checked before the override set is built, so an unknown driver leaves nothing to clean up.
    if (entry == nullptr)
        return 0;
    OverrideSet set(*objectPool);
    set.transform(transform);
    set.asset("Model", "uri", assetIdOf(mirrored ? entry->mirroredHeadAssetUri : entry->headAssetUri));
    // Unnamed heads are for the front end, where the object is reached through its SpawnedSet.
    return spawnPiece("DriverHead", set.take(), named ? instanceName(slot, 2) : nullptr, keep);
}

// Spawns an animated model and ties `child` to it by object id, so the child must have been
// spawned first.
SpawnedObject KartSpawnSystem::spawnMorpheme(const QeMatrix4& transform, uint64_t model, uint64_t network,
                                             SpawnedObject child, const char* name, QeIValueTree** keep)
{
    OverrideSet set(*objectPool);
    set.transform(transform);
    set.asset("Model", "uri", model);
    set.asset("Morpheme", "network", network);
    uint8_t id[16];
    // A child that failed to spawn is 0, and the object is then made without the link instead of
    // failing too.
    if (child != 0 && world != nullptr && world->objectId(child, id))
        set.set("GenericMorpheme", "AnimChildModel", qeValueTypeWorldObjectId(), id);
    return spawnPiece("GenericMorpheme", set.take(), name, keep);
}

const KartInfoDatabaseEntry* KartSpawnSystem::kartEntry(const DriverInfoDatabaseEntry& driver) const
{
    DatabaseStore* source = store != nullptr ? store : (owner != nullptr && owner->getDatabases() != nullptr ? owner->getDatabases()->getStore() : nullptr);
    // A driver may list several karts; the first name decides.
    if (source == nullptr || driver.kartNames.size() == 0)
        return nullptr;
    return static_cast<const KartInfoDatabaseEntry*>(source->find(&KartInfoDatabaseEntry::typeInfo, driver.kartNames.begin()[0]));
}

SpawnedObject KartSpawnSystem::spawnGhost(SpawnedObject body, SpawnedObject helmet, uint64_t kartModel,
                                          const QeMatrix4& transform, QeIValueTree** keep)
{
    OverrideSet set(*objectPool);
    set.transform(transform);
    // A model of 0 means the kart entry was not found, and the template then keeps its own model.
    if (kartModel != 0)
        set.asset("Model", "uri", kartModel);
    set.asset("Morpheme", "network", networkId(KART_NETWORK));
    uint8_t id[16];
    // Uses `world` without a test, since spawnGhostRacer() has already returned when there is
    // none. A piece that did not spawn is left unlinked.
    if (body != 0 && world->objectId(body, id))
        set.set("GhostComponent", "DriverBody", qeValueTypeWorldObjectId(), id);
    if (helmet != 0 && world->objectId(helmet, id))
        set.set("GhostComponent", "DriverHelmet", qeValueTypeWorldObjectId(), id);
    return spawnPiece("SpawnableGhost", set.take(), nullptr, keep);
}

// Must come after the driver's pieces, because the kart refers to the body, head and helmet by the
// object ids found in `pieces`.
SpawnedObject KartSpawnSystem::spawnKart(const char* templateName, const SpawnedSet& pieces, const QeMatrix4& transform,
                                         uint32_t slot, uint32_t driver, bool female, QeIValueTree** keep)
{
    *keep = nullptr;
    const DriverInfoDatabaseEntry* entry = driverEntry(driver);
    DatabaseStore* source = store != nullptr ? store : (owner != nullptr && owner->getDatabases() != nullptr ? owner->getDatabases()->getStore() : nullptr);
    if (entry == nullptr || source == nullptr)
        return 0;
    // A missing kart entry does not stop the spawn: the kart appears with the model and materials
    // of its template.
    const KartInfoDatabaseEntry* kart =
        entry->kartNames.size() > 0
            ? static_cast<const KartInfoDatabaseEntry*>(source->find(&KartInfoDatabaseEntry::typeInfo, entry->kartNames.begin()[0]))
            : nullptr;
    OverrideSet set(*objectPool);
    set.transform(transform);
    uint8_t id[16];
    if (pieces.objects[SPAWN_BODY] != 0 && world->objectId(pieces.objects[SPAWN_BODY], id)) {
        set.set("KartSkinTest", "DriverBody", qeValueTypeWorldObjectId(), id);
        // The body material is set along with the body link, so a kart without a body gets
        // neither.
        set.asset("KartSkinTest", "BodyMaterialURI", assetIdOf(female ? entry->femaleBodyMaterialUri : entry->bodyMaterialUri));
    }
    set.asset("KartSkinTest", "HelmetMaterialURI", assetIdOf(entry->helmetMaterialUri));
    set.asset("KartSkinTest", "NeckMaterialURI", assetIdOf(entry->neckMaterialUri));
    if (pieces.objects[SPAWN_HEAD] != 0 && world->objectId(pieces.objects[SPAWN_HEAD], id))
        set.set("KartSkinTest", "DriverHead", qeValueTypeWorldObjectId(), id);
    if (pieces.objects[SPAWN_HELMET] != 0 && world->objectId(pieces.objects[SPAWN_HELMET], id))
        set.set("KartSkinTest", "DriverHelmet", qeValueTypeWorldObjectId(), id);
    if (kart != nullptr) {
        set.asset("Model", "uri", assetIdOf(mirrored ? kart->mirroredAssetUri : kart->assetUri));
        set.asset("Kart", "materialUri", assetIdOf(kart->textureUri));
        set.asset("Kart", "WheelMaterialURI", assetIdOf(kart->wheelMaterialUri));
    }
    const int32_t index = int32_t(driver);
    set.set("Kart", "driverIndex", qeValueTypeInt32(), &index);
    // Derived from the template name, so choosing the AI template also sets the override and the
    // two cannot disagree.
    const bool ai = strcmp(templateName, kAITemplate) == 0;
    set.set("Kart", "aiOverride", qeValueTypeBool(), &ai);
    return spawnPiece(templateName, set.take(), instanceName(slot, 0), keep);
}

// Spawns helmet, body, head and kart in the order their links need: the head names the body as its
// child and the kart names all three. True means the driver and world were found; a piece that
// failed is left as 0 in `out`.
bool KartSpawnSystem::spawnRacer(const char* templateName, const QeMatrix4& transform, uint32_t slot, uint32_t driver,
                                 bool female, SpawnedSet* out)
{
    // Zero marks a part as empty for despawnPart() and for the links in spawnKart(), so each part
    // must start that way.
    memset(out, 0, sizeof(*out));
    const DriverInfoDatabaseEntry* entry = driverEntry(driver);
    if (entry == nullptr || world == nullptr)
        return false;
    out->objects[SPAWN_HELMET] = spawnHelmet(transform, slot, &out->overrides[SPAWN_HELMET]);
    {
        OverrideSet set(*objectPool);
        set.transform(transform);
        set.asset("Model", "uri", driverBodyAssetId(female));
        out->objects[SPAWN_BODY] = spawnPiece("DriverBody", set.take(), instanceName(slot, 1), &out->overrides[SPAWN_BODY]);
    }
    const uint64_t head = assetIdOf(mirrored ? entry->mirroredHeadAssetUri : entry->headAssetUri);
    out->objects[SPAWN_HEAD] = spawnMorpheme(transform, head, networkId(SEQUENCES_NETWORK), out->objects[SPAWN_BODY],
                                             instanceName(slot, 2), &out->overrides[SPAWN_HEAD]);
    // Passes the driver number to the head's animation network as its first control parameter, so
    // driver 7 gives 7.0.
    if (out->objects[SPAWN_HEAD] != 0)
        world->setFirstControlParameter(out->objects[SPAWN_HEAD], float(driver));
    out->objects[SPAWN_KART] = spawnKart(templateName, *out, transform, slot, driver, female, &out->overrides[SPAWN_KART]);
    return true;
}

// The ghost is built from the helmet, then the body with the helmet as its child, then the kart
// linked to both. It has no head, and that part stays 0.
bool KartSpawnSystem::spawnGhostRacer(const QeMatrix4& transform, uint32_t driver, bool female, SpawnedSet* out)
{
    memset(out, 0, sizeof(*out));
    const DriverInfoDatabaseEntry* entry = driverEntry(driver);
    if (entry == nullptr || world == nullptr)
        return false;
    // The female body needs both the request and a team that has one; a missing flag counts as no.
    const bool femaleBody = female && entry->teamHasFemaleAsset != nullptr && entry->teamHasFemaleAsset->asBool();
    // Slot 1 gives the helmet the name "driverhelmet_1", as the racer in grid place 1 would have.
    out->objects[SPAWN_HELMET] = spawnHelmet(transform, 1, &out->overrides[SPAWN_HELMET]);
    out->objects[SPAWN_BODY] = spawnMorpheme(transform, driverBodyAssetId(femaleBody), networkId(DRIVER_NETWORK),
                                             out->objects[SPAWN_HELMET], nullptr, &out->overrides[SPAWN_BODY]);
    const KartInfoDatabaseEntry* kart = kartEntry(*entry);
    const uint64_t kartModel = kart != nullptr ? assetIdOf(kart->assetUri) : 0;
    out->objects[SPAWN_KART] = spawnGhost(out->objects[SPAWN_BODY], out->objects[SPAWN_HELMET], kartModel, transform,
                                          &out->overrides[SPAWN_KART]);
    return true;
}

// The object goes first and its override set second, since the world holds a pointer to the set
// while the object lives. Clearing both fields makes a second call do nothing.
void KartSpawnSystem::despawnPart(SpawnedSet& set, uint32_t part)
{
    if (set.objects[part] != 0 && world != nullptr)
        world->despawn(set.objects[part]);
    if (set.overrides[part] != nullptr)
        set.overrides[part]->destroy();
    set.objects[part] = 0;
    set.overrides[part] = nullptr;
}

void KartSpawnSystem::despawnModelSet(SpawnedSet& set)
{
    // Covers the five part slots of a set: helmet, body, head, kart and tyres. The record itself
    // stays in the list and can be filled again.
    for (uint32_t part = 0; part < 5; ++part)
        despawnPart(set, part);
}

// Copies the set into a pool record that despawnAll() will find. The returned pointer stays valid
// until then; null means the objects have already been despawned.
SpawnedSet* KartSpawnSystem::keepSet(const SpawnedSet& set)
{
    SpawnedSet* record = spawned != nullptr ? qeNewFromPool<SpawnedSet>(objectPool) : nullptr;
    if (record != nullptr) {
        *record = set;
        // Counts up for each record. If the counter wraps round to 0, it is stepped on to 1.
        if (++lastSerial == 0) // the serial 0 means never kept
            ++lastSerial;
        record->serial = lastSerial;
        if (spawned->pushBack(record) == QE_OK)
            return record;
        qeDeleteFromPool(objectPool, record);
    }
    // Nobody could find these objects again: they go at once rather than stay in the world.
    lastError = QE_ENOMEM;
    // `set` is const and despawning clears the parts, so the work is done on a copy. The caller's
    // own set still shows the old values and must not be used.
    SpawnedSet lost = set;
    despawnModelSet(lost);
    return nullptr;
}

// Tells a caller whether the pointer it kept still means the same set. The serial catches a record
// freed and its block reused for a new one at the same address.
bool KartSpawnSystem::holdsSet(const SpawnedSet* set, uint32_t serial) const
{
    if (set == nullptr || spawned == nullptr)
        return false;
    for (uint32_t i = 0; i < spawned->size(); ++i) {
        // The address is compared before the record is read, because a set that is no longer
        // listed may already have been freed.
        if (spawned->begin()[i] == set)
            return set->serial == serial;
    }
    return false;
}

void KartSpawnSystem::despawnAll()
{
    if (spawned == nullptr)
        return;
    for (uint32_t i = 0; i < spawned->size(); ++i) {
        SpawnedSet* set = spawned->begin()[i];
        // The record is freed after its objects and override sets, as it holds the only pointers
        // to them here.
        despawnModelSet(*set);
        qeDeleteFromPool(objectPool, set);
    }
    spawned->clear();
}

// A whole "UI.skipFEDriverSelect" text: entry k names the driver of grid position k.
static void parseDriverSelect(const char* text, uint32_t select[KartSpawnSystem::kSlots])
{
    // Each entry starts without a driver, so a missing text or a short list leaves the remaining
    // places to the normal choice.
    for (uint32_t k = 0; k < KartSpawnSystem::kSlots; ++k)
        select[k] = Player::kNoDriver;
    if (text == nullptr)
        return;
    // The text is cut up in place, so it works on a copy; anything past 63 characters is dropped.
    char copy[64];
    snprintf(copy, sizeof(copy), "%s", text);
    char* cursor = copy;
    for (uint32_t k = 0; k < KartSpawnSystem::kSlots && cursor != nullptr; ++k) {
        // "3,,7" gives driver 3 to place 0, nothing to place 1 and driver 7 to place 2.
        char* comma = strchr(cursor, ',');
        if (comma != nullptr)
            *comma = '\0';
        char* end = nullptr;
        const unsigned long value = strtoul(cursor, &end, 0);
        // An empty or non-numeric entry leaves `end` at `cursor` and is skipped. Base 0 also reads
        // prefixes: "0x10" is 16 and "010" is 8.
        if (end != cursor && value < Player::kNoDriver)
            select[k] = uint32_t(value);
        cursor = comma != nullptr ? comma + 1 : nullptr;
    }
}

// Collects the options from the game's systems and hands them to the other overload. Without an
// owner the defaults stand: not mirrored, mode 0, no driver list, no kart module.
void KartSpawnSystem::spawnGrid()
{
    GridOptions options = {false, 0, false, nullptr, nullptr};
    // Declared out here because options.driverSelect points into its text until the call at the
    // end has returned.
    QeFixedString<64> select;
    if (owner != nullptr) {
        if (owner->getEventStructure() != nullptr)
            options.mirrored = owner->getEventStructure()->isCurrentEventMirrored();
        // A time trial races its ghost beside the player.
        if (RaceManagerSystem* race = owner->getRaceManager(); race != nullptr && race->getSetupManager().active.mode >= 0)
            options.raceMode = uint32_t(race->getSetupManager().active.mode);
        const QeConfig* config = owner->getApplication() != nullptr ? owner->getApplication()->getConfig() : nullptr;
        if (config != nullptr) {
            config->getBool("UI.skipFE", &options.skipFrontEnd, false);
            if (options.skipFrontEnd && config->getText("UI.skipFEDriverSelect", select, "") == QE_OK)
                options.driverSelect = select.c_str();
        }
        const network::NetworkSystemModule* network = network::NetworkSystemModule::getInstance();
        // Kart indices are assigned here only offline. With a network role the module stays null,
        // and the players' assigned indices are not touched.
        if (network == nullptr || network->getNetworkRole() == network::kNetworkRoleOffline)
            for (uint32_t i = 0; i < owner->getSystemCount() && options.kartModule == nullptr; ++i)
                if (GameSubsystem* system = owner->getSystemAt(i); system != nullptr && system->getType() == &KartModule::typeInfo)
                    options.kartModule = static_cast<KartModule*>(system);
    }
    spawnGrid(options);
}

void KartSpawnSystem::spawnGrid(const GridOptions& options)
{
    // The asset choices in the spawn functions read this member, so it is set for the racers and
    // cleared again after the loop.
    mirrored = options.mirrored;
    uint32_t select[kSlots];
    parseDriverSelect(options.skipFrontEnd ? options.driverSelect : nullptr, select);
    // Marks the drivers spawned so far, so that players without a choice get different ones.
    // Numbers from 32 on are not tracked.
    bool used[32] = {};
    uint32_t next = 0;
    // Indices given earlier (slot i, kart i) would bind a kart to a player still waiting for its own.
    for (uint32_t i = 0; i < kSlots && options.kartModule != nullptr && players != nullptr; ++i)
        if (Player* player = players->getPlayer(i))
            player->assignedKartIndex = Player::kNoKart;
    // One pass per grid place, so there are no more karts than spawn points. Each pass looks for
    // the player in the game whose gridPosition is `h`.
    for (uint32_t h = 0; h < spawnPointCount && players != nullptr; ++h) {
        Player* player = nullptr;
        for (uint32_t i = 0; i < kSlots && player == nullptr; ++i) {
            Player* candidate = players->getPlayer(i);
            if (candidate != nullptr && candidate->inGame && candidate->gridPosition == h)
                player = candidate;
        }
        // The first place without a player ends the grid, so positions have to be filled from 0
        // without gaps.
        if (player == nullptr)
            break;
        const bool ai = player->getKind() == Player::eTypeAI || player->getKind() == Player::eTypeRemoteAI;
        uint32_t driver = uint32_t(player->driverChoice);
        if (driver == Player::kNoDriver) {
            driver = next;
            // Takes the lowest unused number from `next` on. If place 0 chose driver 0 and places
            // 1 and 2 chose none, they get 1 and 2. Choices of players further back are not looked
            // at.
            while (driver < 32 && used[driver])
                ++driver;
            // Written back so that the rest of the game sees which driver the player was given.
            player->driverChoice = int32_t(driver);
            next = driver;
        }
        // A driver named in the configured list replaces the player's choice for this spawn;
        // driverChoice itself is not changed.
        if (h < kSlots && select[h] != Player::kNoDriver)
            driver = select[h];
        const DriverInfoDatabaseEntry* entry = driverEntry(driver);
        if (entry == nullptr)
            continue; // outside the driver collection: nothing spawns, `used` untouched
        // The player's start slot picks the spawn point, which may differ from the grid place. A
        // slot out of range falls back to the point of place `h`.
        const KartSpawnComponent* point = player->startSlot < kSlots && player->startSlot < spawnPointCount
                                              ? spawnPoints[player->startSlot]
                                              : spawnPoints[h];
        // The player's own choice wins; otherwise the driver's entry decides, and a missing flag
        // means male.
        const bool female = player->genderChosen ? player->chosenGender == 1
                                                 : entry->isFemale != nullptr && entry->isFemale->asBool();
        // The kart binds to the player whose assigned kart index is the one it takes.
        if (options.kartModule != nullptr)
            player->assignedKartIndex = options.kartModule->nextFreeIndex();
        SpawnedSet set;
        // Nothing was spawned in this case, so the driver is not marked as used.
        if (!spawnRacer(ai ? kAITemplate : kKartTemplate, point->transform, h, driver, female, &set))
            continue;
        if (driver < 32)
            used[driver] = true;
        qevo::qeTraceChannel("RACE", "Grid place %u: slot %u, driver %u\n", unsigned(h), unsigned(player->slotIndex),
                             unsigned(driver));
        // The result can be ignored: if the set cannot be kept, keepSet() has already despawned
        // its objects.
        keepSet(set);
    }
    // Cleared before the ghost is made, so the ghost and later front-end models take the
    // unmirrored assets.
    mirrored = false;
    Player* first = players != nullptr ? players->getPlayer(0) : nullptr;
    // In mode 8 player 0 also gets a ghost with the same driver. It is spawned at the identity,
    // not at a spawn point.
    if (options.raceMode == 8 && first != nullptr && first->inGame) {
        const DriverInfoDatabaseEntry* entry = driverEntry(uint32_t(first->driverChoice));
        const bool female = first->genderChosen ? first->chosenGender == 1
                                                : entry != nullptr && entry->isFemale != nullptr && entry->isFemale->asBool();
        QeMatrix4 identity;
        qeMatrixIdentity(&identity);
        SpawnedSet set;
        if (spawnGhostRacer(identity, uint32_t(first->driverChoice), female, &set))
            keepSet(set);
    }
}

// Gives the front end a set to fill: the one passed in, or a new empty one that is already listed,
// so despawnAll() also removes what is put into it later. Null means no record could be kept.
SpawnedSet* KartSpawnSystem::previewSet(SpawnedSet* set)
{
    if (set != nullptr)
        return set; // the caller has checked it is still held
    SpawnedSet empty;
    memset(&empty, 0, sizeof(empty));
    return keepSet(empty);
}

// Replaces the head and leaves the other parts. Callers must go on with the returned pointer,
// because a null `set` is replaced by a new record; with an unknown driver `set` comes back
// untouched.
SpawnedSet* KartSpawnSystem::showFrontEndHead(uint32_t driver, const QeMatrix4& transform, SpawnedSet* set)
{
    const DriverInfoDatabaseEntry* entry = driverEntry(driver);
    if (entry == nullptr || (set = previewSet(set)) == nullptr)
        return set;
    // Removes the old part first, since the new one is stored in the same fields and would
    // otherwise overwrite the last pointers to it.
    despawnPart(*set, SPAWN_HEAD);
    const uint64_t head = assetIdOf(mirrored ? entry->mirroredHeadAssetUri : entry->headAssetUri);
    set->objects[SPAWN_HEAD] =
        spawnMorpheme(transform, head, networkId(FRONTEND_NETWORK), 0, nullptr, &set->overrides[SPAWN_HEAD]);
    return set;
}

SpawnedSet* KartSpawnSystem::showFrontEndDriver(uint32_t driver, const QeMatrix4& transform, SpawnedSet* set,
                                                bool withTyres)
{
    const DriverInfoDatabaseEntry* entry = driverEntry(driver);
    if (entry == nullptr || (set = previewSet(set)) == nullptr)
        return set;
    despawnPart(*set, SPAWN_BODY);
    despawnPart(*set, SPAWN_HEAD);
    despawnPart(*set, SPAWN_TYRES);
    // The head comes before the body, which takes it as its animated child.
    set->objects[SPAWN_HEAD] = spawnHead(transform, 0, driver, false, &set->overrides[SPAWN_HEAD]);
    const bool female = entry->isFemale != nullptr && entry->isFemale->asBool();
    // Reads the unmirrored body directly, whatever `mirrored` says.
    const GameValue* body = getGameValue(kCommonAssetNames[female ? FEMALE_BODY : MALE_BODY]);
    set->objects[SPAWN_BODY] = spawnMorpheme(transform, assetIdOf(body), networkId(FRONTEND_NETWORK),
                                             set->objects[SPAWN_HEAD], nullptr, &set->overrides[SPAWN_BODY]);
    // The tyres were removed above, so they are made afresh at the new transform, or stay away
    // when not wanted.
    if (withTyres && set->objects[SPAWN_TYRES] == 0) {
        OverrideSet tyres(*objectPool);
        tyres.transform(transform);
        set->objects[SPAWN_TYRES] = spawnPiece("DriverSelectTyres", tyres.take(), "DriverSelectTyres", &set->overrides[SPAWN_TYRES]);
    }
    return set;
}

SpawnedSet* KartSpawnSystem::showFrontEndKart(uint32_t driver, const QeMatrix4& transform, SpawnedSet* set)
{
    const DriverInfoDatabaseEntry* entry = driverEntry(driver);
    DatabaseStore* source = store != nullptr ? store : (owner != nullptr && owner->getDatabases() != nullptr ? owner->getDatabases()->getStore() : nullptr);
    // Tested in this order so that a new set is made only once the driver is known to have a kart;
    // on failure no empty record is left in the list.
    if (entry == nullptr || source == nullptr || entry->kartNames.size() == 0 || (set = previewSet(set)) == nullptr)
        return set;
    const KartInfoDatabaseEntry* kart =
        static_cast<const KartInfoDatabaseEntry*>(source->find(&KartInfoDatabaseEntry::typeInfo, entry->kartNames.begin()[0]));
    despawnPart(*set, SPAWN_KART);
    // If the kart's name is not in the database, the old kart is already gone and the part stays
    // empty.
    if (kart != nullptr)
        set->objects[SPAWN_KART] = spawnMorpheme(transform, assetIdOf(kart->assetUri), networkId(KART_NETWORK), 0,
                                                 nullptr, &set->overrides[SPAWN_KART]);
    return set;
}

} // namespace game
