// Weapon kinds, Kers and the triples.
#include "gameplay/powerups/PowerupKinds.h"

#include "base/core/memory/QePoolNew.h"
#include "gameplay/powerups/PowerupSystem.h"
#include "gameplay/powerups/types/PowerupTypeBottleRocket.h"
#include "gameplay/powerups/types/PowerupTypeDrs.h"
#include "gameplay/powerups/types/PowerupTypeEcm.h"
#include "gameplay/powerups/types/PowerupTypeTeleport.h"
#include "gameplay/powerups/types/PowerupTypeWetWeather.h"
#include "kart/component/Kart.h"

namespace game {

namespace {

// Weapon pool per kind; kWeaponPoolNone for the kinds that launch nothing.
const uint32_t s_weaponPools[kPowerupKindCount] = {
    kWeaponPoolRicochet,    // RicochetProjectile
    kWeaponPoolHoming,      // HomingProjectile
    kWeaponPoolEnergy,      // EnergyProjectile
    kWeaponPoolSafetyCar,   // SafetyCar
    kWeaponPoolOilSplat,    // BubbleTrap
    kWeaponPoolNone,        // Kers
    kWeaponPoolNone,        // WetWeather
    kWeaponPoolRicochet,    // TripleRicochetProjectile
    kWeaponPoolHoming,      // TripleHomingProjectile
    kWeaponPoolNone,        // TripleKers
    kWeaponPoolOilSplat,    // TripleBubbleTrap
    kWeaponPoolBalloon,     // Balloon
    kWeaponPoolShockwave,   // Bounce
    kWeaponPoolNone,        // DRS
    kWeaponPoolNone,        // Static
    kWeaponPoolNone,        // Teleport
    kWeaponPoolRainCloud,   // RainCloud
    kWeaponPoolBottleRocket, // BottleRocket
};

// Spread shots: the clones' launch variants for triple index 1 and 2.
const uint32_t s_spreadVariants[2][3] = {{4, 5, 0}, {6, 7, 8}};

} // namespace

// Kinds are direct indexes into the table, so its rows must stay in kind order. Any value at or
// past kPowerupKindCount gets kWeaponPoolNone instead of reading beyond the table, and onUse then
// treats it as a use that launches nothing.
uint32_t powerupWeaponPool(uint32_t kind)
{
    return kind < kPowerupKindCount ? s_weaponPools[kind] : kWeaponPoolNone;
}

// Always returns false, while the plain launch in onUse returns true even if no weapon came of it.
bool PowerupTypeWeapon::launchSpread(PowerupUseRequest& request, uint32_t pool)
{
    PowerupSystemHost& host = system->getHost();
    const uint32_t index = request.tripleIndex;
    if (index == 0) {
        host.launchAtKart(pool, request);
        return false;
    }
    // One shot per single still unspent at that point of a triple: index 2 is fired first and
    // gives three shots with variants 6, 7, 8; index 1 gives two with variants 4 and 5. The third
    // entry of the first row is never read.
    const uint32_t shots = index == 1 ? 2 : 3;
    for (uint32_t shot = 0; shot < shots; ++shot) {
        PowerupUseRequest* clone = request.clone();
        // Without a clone the spread ends early; shots already launched stay in play.
        if (clone == nullptr)
            break;
        clone->launchVariant = s_spreadVariants[index == 1 ? 0 : 1][shot];
        host.launchAtKart(pool, *clone);
        clone->release(); // the weapon holds the only reference now
    }
    return false;
}

bool PowerupTypeWeapon::onUse(PowerupUseRequest& request)
{
    const uint32_t pool = powerupWeaponPool(kind);
    if (system == nullptr || pool == kWeaponPoolNone)
        return true;
    const uint32_t bits = request.user != nullptr ? request.user->teamModifierBits : 0;
    const uint32_t variant = request.launchVariant;
    // A ricochet spreads in every direction but alternative and backwards. Index 0 also goes
    // through launchSpread, which then fires the request itself and returns false.
    if (kind == kPowerupRicochetProjectile && (bits & kSpreadRicochetBit) != 0 && variant != kFireAlternative &&
        variant != kFireBackwards)
        return launchSpread(request, pool);
    // The trap's condition differs from the ricochet's: forwards is excluded instead of backwards,
    // and index 0 skips the spread, so that last trap takes the plain launch below and returns
    // true.
    if (kind == kPowerupBubbleTrap && (bits & kSpreadBubbleTrapBit) != 0 && variant != kFireAlternative &&
        variant != kFireForwards && request.tripleIndex != 0)
        return launchSpread(request, pool);
    const void* weapon = system->getHost().launchAtKart(pool, request);
    // Only these two kinds outlive their launch, so only they need the pointer for isDone to poll.
    // A failed launch leaves null here, which isDone reports as finished.
    if (kind == kPowerupSafetyCar || kind == kPowerupRainCloud)
        launched = weapon;
    return true;
}

int PowerupTypeWeapon::isDone(float)
{
    if (kind != kPowerupSafetyCar && kind != kPowerupRainCloud)
        return 1;
    return launched == nullptr || system == nullptr || !system->getHost().isWeaponActive(launched) ? 1 : 0;
}

bool PowerupTypeKers::onUse(PowerupUseRequest& request)
{
    if (request.user == nullptr)
        return true;
    request.user->requestBoost(kKersBoostCode);
    if (system != nullptr)
        system->countEffect(kPowerupKers);
    return true;
}

// The singles come straight from makeObject and not from a factory, so they use up none of the
// base kind's live limit. The owner is kept as its own reference because makeObject sets `system`
// only after this constructor has returned. The base kind must be a single one, or construction
// would recurse.
PowerupTypeTriple::PowerupTypeTriple(uint32_t kind, PowerupSystem& owner) : PowerupType(kind, kShots), owner(owner)
{
    const uint32_t base = PowerupWeightingManager::getBaseEquivilent(kind);
    for (PowerupType*& single : singles)
        single = owner.makeObject(base);
}

PowerupTypeTriple::~PowerupTypeTriple()
{
    destroySingles();
}

void PowerupTypeTriple::destroySingle(uint32_t index)
{
    owner.freeObject(singles[index]);
    // Clearing the slot is what marks the single as spent for the other methods, and it keeps the
    // destructor from freeing it twice.
    singles[index] = nullptr;
}

void PowerupTypeTriple::destroySingles()
{
    for (uint32_t i = 0; i < kShots; ++i)
        destroySingle(i);
}

uint32_t PowerupTypeTriple::getDisplayKind() const
{
    // Shots go from 2 down to 0, so the lowest slot is normally the last to empty and the kind
    // stays shown until then.
    for (const PowerupType* single : singles)
        if (single != nullptr)
            return single->getKind();
    return kPowerupNone;
}

bool PowerupTypeTriple::onUse(PowerupUseRequest& request)
{
    const uint32_t index = usesLeft; // already one lower: the first use fires single 2
    if (index >= kShots || singles[index] == nullptr)
        return true;
    request.tripleIndex = index;
    if (singles[index]->useWithRequest(request))
        return true;
    // A false result spends the remaining singles as well. The count is copied first because the
    // loop lowers usesLeft: after the first use it is 2, and testing the live value would stop
    // after single 0 and leave single 1 behind. Single `index` is kept for isDone to poll.
    const uint32_t below = usesLeft;
    for (uint32_t i = 0; i < below && i < kShots; ++i) {
        if (singles[i] != nullptr) {
            destroySingle(i);
            --usesLeft;
        }
    }
    return false;
}

int PowerupTypeTriple::isDone(float dt)
{
    bool busy = false;
    for (uint32_t i = 0; i < kShots; ++i) {
        PowerupType* single = singles[i];
        if (single == nullptr)
            continue;
        // A single not yet fired counts as busy, so a triple with shots left is never done.
        if (single->hasBeenUsed() && single->isDone(dt) != 0)
            destroySingle(i);
        else
            busy = true;
    }
    return busy ? 0 : 1;
}

PowerupType* createPowerupObject(uint32_t kind, PowerupSystem& system)
{
    qevo::QeIAllocPool* pool = &system.getObjectPool();
    switch (kind) {
    case kPowerupKers:
        return qevo::qeNewFromPool<PowerupTypeKers>(pool);
    case kPowerupTripleRicochetProjectile:
    case kPowerupTripleHomingProjectile:
    case kPowerupTripleKers:
    case kPowerupTripleBubbleTrap:
        return qevo::qeNewFromPool<PowerupTypeTriple>(pool, kind, system);
    case kPowerupDrs:
        return qevo::qeNewFromPool<PowerupTypeDrs>(pool);
    case kPowerupStatic:
        return qevo::qeNewFromPool<PowerupTypeEcm>(pool, system.getSystemPool());
    case kPowerupWetWeather:
        return qevo::qeNewFromPool<PowerupTypeWetWeather>(pool);
    case kPowerupTeleport:
        return qevo::qeNewFromPool<PowerupTypeTeleport>(pool);
    case kPowerupBottleRocket:
        return qevo::qeNewFromPool<PowerupTypeBottleRocket>(pool);
    default:
        // The in-range kinds left over are the weapons. A new kind that launches nothing needs its
        // own case above, or it becomes a PowerupTypeWeapon whose use has no effect.
        return kind < kPowerupKindCount ? qevo::qeNewFromPool<PowerupTypeWeapon>(pool, kind) : nullptr;
    }
}

} // namespace game
