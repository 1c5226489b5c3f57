// The pickup race system's hats: the per-track configuration, knocking hats off karts that are
// hit or crash, and the decisions (take, throw-off, drop, end of the time on the ground) that the
// host or an offline game applies at once and a client asks of the host.
#include "gameplay/race/RaceSystems.h"
#include "gameplay/trackside/ShortcutGateComponent.h"

#include "base/core/QeTrace.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueCollection.h"
#include "gameplay/GameModule.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/pickups/ObjectSpawner.h"
#include "gameplay/pickups/PickupSystems.h"
#include "gameplay/race/HatComponent.h"
#include "gameplay/race/HatSpawnTrigger.h"
#include "gameplay/race/RaceComponentSupport.h"
#include "gameplay/track_space/TrackSpaceSystem.h"
#include "track_data/TrackSpace.h"
#include "track_data/TrackVolume.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "kart/component/Kart.h"
#include "kart/module/KartMessages.h"
#include "kart/module/KartModule.h"

#include <cmath>
#include <cstring>

namespace game {

namespace {

// Weapon kinds that leave a hat where it is.
constexpr uint32_t kBalloonKind = 11;
constexpr uint32_t kRainCloudKind = 16;
// Serves both as the slot limit and as the mark for no kart: slots 0 to 11 are real, and 12 goes
// into an event when there is no attacker.
constexpr uint32_t kNoKart = 12;
constexpr float kDegreesToRadians = 3.14159265f / 180.0f;
constexpr float kProbeHeight = 5.0f; // m above the landing spot the ground is looked for from

// A null kart and a slot of 12 or more both become 12, so callers can pass an attacker that may be
// null without checking first.
uint32_t kartIndexOf(const Kart* kart)
{
    return kart != nullptr && kart->playerSlot < kNoKart ? kart->playerSlot : kNoKart;
}

} // namespace

HatEventSink::~HatEventSink() = default;
HatGroundProbe::~HatGroundProbe() = default;

// A module set directly wins; otherwise it is looked up through the owner on each call. The result
// can be null, which is why the loops over karts below test it in their conditions.
KartModule* RaceSystemPickup::getKartModule() const
{
    if (kartModule != nullptr || owner == nullptr)
        return kartModule;
    return owner->findSystem<KartModule>();
}

bool RaceSystemPickup::isNetworkClient() const
{
    return getNetworkRole() == network::kNetworkRoleClient;
}

// Has to run once the spawners exist, because whether hats are on depends on how many hat objects
// the spawner has created.
void RaceSystemPickup::configureHats()
{
    hatValues = HatValues::read();
    RaceManagerSystem* race = getRace();
    const bool timeTrial = race != nullptr && race->getSetupManager().active.mode == eModeTimeTrial;
    const SpawnerSystem* spawners = getSpawnerSystem();
    const ObjectSpawner* hatSpawner = spawners != nullptr ? spawners->getObjectSpawner(kSpawnHat) : nullptr;
    // The condition is evaluated as a whole before the choice of 1 or 0, so a time trial turns
    // hats off even on a track with hat objects. placeHat() tests this flag before it spawns
    // anything.
    hatsEnabled = !timeTrial && hatSpawner != nullptr && hatSpawner->getCreatedCount() > 0 ? 1 : 0;

    const char* track = race != nullptr ? race->getSetupManager().active.trackName : "";
    GameValueCollection templates("hats", "track_template");
    bool found = false;
    GameValueCollection record = templates.findRecord(track, &found);
    const GameValue* respawn = found ? record.findValue("respawnTime") : nullptr;
    const GameValue* attached = found ? record.findValue("attachedTime") : nullptr;
    // A track without a record is noted here as an error code but does not stop the setup: each
    // time falls back to its own default, also when the record exists and lacks just that value.
    hatConfigError = found ? qevo::QE_OK : qevo::QE_ENOENT;
    hatRespawnTime = respawn != nullptr ? respawn->asFloat() : hatValues.defaultRespawnTime;
    hatAttachedTime = attached != nullptr ? attached->asFloat() : hatValues.defaultAttachedTime;
}

// Adding a trigger twice succeeds without storing it again. The used entries stay packed at the
// front of the array, as the loops over hatTriggerCount need.
qevo::QEerrno RaceSystemPickup::addHatTrigger(HatSpawnTriggerComponent& trigger)
{
    for (uint32_t i = 0; i < hatTriggerCount; ++i)
        if (hatTriggers[i] == &trigger)
            return qevo::QE_OK;
    if (hatTriggerCount >= kMaxHatTriggers)
        return qevo::qeSetErrno(qevo::QE_ENOMEM);
    hatTriggers[hatTriggerCount++] = &trigger;
    return qevo::QE_OK;
}

void RaceSystemPickup::removeHatTrigger(HatSpawnTriggerComponent& trigger)
{
    for (uint32_t i = 0; i < hatTriggerCount; ++i)
        if (hatTriggers[i] == &trigger) {
            // Later entries move down one place so that order is kept and no gap is left. Removing
            // index 1 of 4 moves 2 to 1 and 3 to 2, then clears index 3 and leaves a count of 3.
            for (uint32_t j = i + 1; j < hatTriggerCount; ++j)
                hatTriggers[j - 1] = hatTriggers[j];
            hatTriggers[--hatTriggerCount] = nullptr;
            return;
        }
}

// Returns true only when the spawner placed a hat, and only then does the figure rise. A client is
// refused here, so callers need not check the role themselves.
bool RaceSystemPickup::placeHat()
{
    SpawnerSystem* spawners = getSpawnerSystem();
    if (!hatsEnabled || isNetworkClient() || spawners == nullptr || !spawners->spawnAtRandomPlaceable(kSpawnHat))
        return false;
    ++figures.hatsPlaced;
    return true;
}

// Taken wins over thrown when both are set; with neither set the hat counts as dropped.
void RaceSystemPickup::countHatReceived(uint8_t taken, uint8_t thrown)
{
    if (taken != 0)
        ++figures.hatsTaken;
    else if (thrown != 0)
        ++figures.hatsThrown;
    else
        ++figures.hatsDropped;
}

// Takes one snapshot of the karts and hands the same one to each trigger, so all triggers judge
// the same positions in this update.
void RaceSystemPickup::updateHatTriggers(float dt)
{
    if (hatTriggerCount == 0)
        return;
    constexpr uint32_t kRaceClass = 1; // 100cc: the project's races have one kart class
    HatTriggerKart karts[kKarts] = {};
    uint32_t count = 0;
    KartModule* module = getKartModule();
    // The second bound keeps writes inside karts, whatever the module's own maximum is.
    for (uint32_t i = 0; module != nullptr && i < KartModule::kMaxKarts && i < kKarts; ++i) {
        const Kart* kart = module->getKart(i);
        if (kart == nullptr)
            continue;
        // Empty slots are skipped, so an index in this array is not a player slot.
        karts[count++] = {kart->trackProgress.lapDistance, kart->positionTracker.position, kart->trackProgress.lapCount};
    }
    for (uint32_t i = 0; i < hatTriggerCount; ++i)
        if (hatTriggers[i]->update(dt, karts, count, kRaceClass))
            placeHat();
}

void RaceSystemPickup::onPostSpawnerInitialise(const GameMessageHeader*)
{
    configureHats();
    // Each trigger's distance along the track, from where it stands.
    const TrackSpaceSystem* spaces = TrackSpaceSystem::getInstance();
    const TrackSpace* space = spaces != nullptr ? spaces->getTrackSpace(0) : nullptr;
    // A trigger with no transform, or standing in no track volume, keeps the distance it had.
    // Without a track space the loop does not run at all.
    for (uint32_t i = 0; space != nullptr && i < hatTriggerCount; ++i) {
        const qevo::QeWorldObjectComponent* at = findComponentTransform(*hatTriggers[i]);
        if (at == nullptr)
            continue;
        qevo::QeMatrix4 m;
        // Row 3 of the matrix holds the position, which is what the volume search below takes.
        std::memcpy(&m, at->worldMatrix, sizeof(m));
        const TrackVolume* volume = space->findVolumeAt(m.row[3], nullptr, true);
        if (volume != nullptr)
            hatTriggers[i]->distance = volume->getTrackDistance(m);
    }
    if (gates != nullptr)
        gates->computePushDirections();
}

void RaceSystemPickup::onRaceStart(const GameMessageHeader*)
{
    // A trigger that starts spawned has a hat placed at once; a track without triggers has none.
    for (uint32_t i = 0; i < hatTriggerCount; ++i)
        if (hatTriggers[i]->startSpawned && hatTriggers[i]->spawnerEnabled)
            placeHat();
}

// The worn hat is released from its kart before the current hat is despawned. The search ends at
// the first kart found wearing one.
void RaceSystemPickup::onPreSpawnerUninitialise(const GameMessageHeader*)
{
    KartModule* module = getKartModule();
    for (uint32_t i = 0; module != nullptr && i < KartModule::kMaxKarts; ++i) {
        Kart* kart = module->getKart(i);
        if (kart != nullptr && kart->carriedHat.carrying != 0 && kart->carriedHat.hat != nullptr) {
            kart->carriedHat.hat->releaseFromKart();
            break;
        }
    }
    if (currentHat != nullptr)
        currentHat->despawn();
    // Cleared so that nothing later reaches the despawned hat through this pointer.
    currentHat = nullptr;
}

// Only a victim driven on this machine is handled here; hits on other karts are left alone.
void RaceSystemPickup::onActualWeaponHit(const GameMessageHeader* record)
{
    const ActualWeaponHitMessage* hit = messageAs<ActualWeaponHitMessage>(record);
    if (hit == nullptr || hit->victim == nullptr)
        return;
    Kart& victim = *hit->victim;
    if (!victim.locallyDriven || hit->kind == kBalloonKind || hit->kind == kRainCloudKind)
        return;
    // A kart with a bottle rocket or an active DRS keeps its hat through a weapon hit. The
    // collision handler below has no such exception.
    if (victim.bottleRocket != nullptr || victim.activeDrs != nullptr)
        return;
    knockOffHat(victim, hit->attacker);
}

// A crash has no attacker, so null is passed on and becomes 12 in an event.
void RaceSystemPickup::onActualCollisionHit(const GameMessageHeader* record)
{
    const CollisionHitMessage* hit = messageAs<CollisionHitMessage>(record);
    if (hit != nullptr && hit->kart != nullptr && hit->kart->locallyDriven)
        knockOffHat(*hit->kart, nullptr);
}

// Picks a random point in the kart's own frame, where z is forwards and x sideways, then moves it
// into the world. At a distance of 4 and an angle of 30 degrees the local point is x 2, z 3.46. On
// failure out is left untouched.
bool RaceSystemPickup::findHatLandingSpot(HatComponent& hat, const Kart& kart, qevo::QeMatrix4* out)
{
    const float distance = hat.random.rangeFloat(hatValues.dropMinDistance, hatValues.dropMaxDistance);
    const float limit = hatValues.dropAngleFromForwards * kDegreesToRadians;
    // With a limit of zero or less the spot is straight ahead and no second number is drawn from
    // the hat's generator.
    const float angle = limit > 0.0f ? hat.random.rangeFloat(-limit, limit) : 0.0f;
    const qevo::QeMatrix4& frame = kart.kartTransform;
    const qevo::QeVector4 local{std::sin(angle) * distance, 0.0f, std::cos(angle) * distance, 1.0f};
    qevo::QeVector4 spot = qevo::qeMatrixTransformPoint(frame, local);
    if (groundProbe != nullptr) {
        qevo::QeVector4 ground{};
        bool invalid = false;
        // Starting above the spot lets ground that rises higher than the kart's own plane still be
        // found. Without a probe the spot stays on that plane.
        const qevo::QeVector4 above{spot.x, spot.y + kProbeHeight, spot.z, 1.0f};
        if (!groundProbe->findGround(above, &ground, &invalid) || invalid)
            return false;
        spot = ground;
    }
    *out = frame;
    // Only the position is replaced, so the hat lands with the kart's rotation, lifted by the
    // ground offset.
    out->row[3] = qevo::QeVector4{spot.x, spot.y + hatValues.groundOffset, spot.z, 1.0f};
    return true;
}

// Does nothing for a kart without a hat. Otherwise it tries to throw the hat to a landing spot,
// and asks for a plain removal when none is found.
void RaceSystemPickup::knockOffHat(Kart& kart, Kart* attacker)
{
    if (kart.carriedHat.carrying == 0 || kart.carriedHat.hat == nullptr)
        return;
    // The kart stores a more general type, so this cast relies on whatever is put in
    // carriedHat.hat being a HatComponent.
    HatComponent& hat = *static_cast<HatComponent*>(kart.carriedHat.hat);
    qevo::QeMatrix4 target{};
    if (findHatLandingSpot(hat, kart, &target)) {
        // A client with an event sink only sends the request and leaves its own hat as it is; in
        // the other cases the throw is applied here at once.
        if (hatEvents != nullptr && isNetworkClient())
            hatEvents->sendHatThrowOff(hat.objectId, kartIndexOf(&kart), kartIndexOf(attacker), target);
        else
            onHatThrownOff(kart, attacker, hat, target);
        return;
    }
    requestHatRemoval(hat, kart);
}

// Refuses with 0 when the hat is no longer on this kart, as can happen if it changed wearer before
// the request was handled.
uint32_t RaceSystemPickup::onHatThrownOff(Kart& kart, Kart* attacker, HatComponent& hat, const qevo::QeMatrix4& target)
{
    if (hat.wearer != &kart)
        return 0;
    const bool thrown = hat.throwOff(attacker, target);
    // The host announces the throw only after it succeeded, so a refused throw is not sent out.
    if (thrown && hatEvents != nullptr && getNetworkRole() == network::kNetworkRoleHost)
        hatEvents->sendHatThrowOff(hat.objectId, kartIndexOf(&kart), kartIndexOf(attacker), target);
    return thrown ? 1 : 0;
}

bool RaceSystemPickup::dropHat(HatComponent* hat)
{
    return hat != nullptr && hat->drop();
}

// The client path returns before touching the hat. The host takes first and announces only a take
// that worked.
void RaceSystemPickup::requestHatTake(HatComponent& hat, Kart& kart)
{
    if (hatEvents != nullptr && isNetworkClient()) {
        hatEvents->sendHatTake(hat.objectId, kartIndexOf(&kart));
        return;
    }
    if (hat.take(kart, hatAttachedTime) && hatEvents != nullptr && getNetworkRole() == network::kNetworkRoleHost)
        hatEvents->sendHatTake(hat.objectId, kartIndexOf(&kart));
}

// Unlike a take, the event goes out before the drop and whether or not the drop succeeds. The host
// both sends and drops, a client only sends, and an offline game only drops.
void RaceSystemPickup::requestHatRemoval(HatComponent& hat, Kart& kart)
{
    if (hatEvents != nullptr && getNetworkRole() != network::kNetworkRoleOffline)
        hatEvents->sendHatEvent(hat.objectId, kartIndexOf(&kart), 0);
    if (!isNetworkClient())
        dropHat(&hat);
}

void RaceSystemPickup::requestHatRespawn(HatComponent& hat)
{
    // Sent before the despawn below, while the hat's object id is sure to be still valid.
    if (hatEvents != nullptr && getNetworkRole() != network::kNetworkRoleOffline)
        hatEvents->sendHatRespawn(hat.objectId);
    if (!isNetworkClient())
        hat.despawn();
}

// Looks through the whole array before using a free slot, because the hat may already sit behind a
// gap. With slots empty, A, adding A again returns QE_OK instead of storing it twice.
qevo::QEerrno RaceSystemPickup::addHat(HatComponent& hat)
{
    HatComponent** free = nullptr;
    for (HatComponent*& slot : hats) {
        if (slot == &hat)
            return qevo::QE_OK;
        if (slot == nullptr && free == nullptr)
            free = &slot;
    }
    if (free == nullptr) {
        qevo::qeTrace("hats: no room for hat %u\n", hat.objectId);
        return qevo::QE_ENOMEM;
    }
    *free = &hat;
    return qevo::QE_OK;
}

// Leaves a gap rather than moving entries, which is why the lookups test each slot for null. It
// also drops the current hat pointer if it was this hat.
void RaceSystemPickup::removeHat(HatComponent& hat)
{
    for (HatComponent*& slot : hats)
        if (slot == &hat)
            slot = nullptr;
    forgetHat(hat);
}

HatComponent* RaceSystemPickup::findHat(uint32_t objectId) const
{
    for (HatComponent* hat : hats)
        if (hat != nullptr && hat->objectId == objectId)
            return hat;
    return nullptr;
}

void RaceSystemPickup::forgetHat(HatComponent& hat)
{
    // Compared first, so that removing an old hat does not clear a newer current one.
    if (currentHat == &hat)
        currentHat = nullptr;
}

} // namespace game
