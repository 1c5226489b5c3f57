// The kart module's reactions to power-up uses, weapon hits and hazard knocks, and the two CSV
// logs they feed. The handlers run during the bus's delivery, on the update thread; the records
// they send carry live kart pointers and are never kept.
#include "kart/module/KartModule.h"

#include "game_event_structure/Player.h"
#include "gameplay/powerups/PowerupType.h"
#include "gameplay/powerups/PowerupWeightingManager.h"
#include "kart/animation/KartAnimVocabulary.h"
#include "kart/animation/KartDriverComponent.h"
#include "kart/animation/KartSkinComponent.h"
#include "kart/component/Kart.h"
#include "kart/module/KartGameServices.h"
#include "kart/module/KartMessages.h"

#include <cstdio>

namespace game {

namespace {

// The message records carry these numbers in their kind field and the handlers compare them
// directly, so a renumbered entry would give a power-up the wrong reaction.
enum PowerupHitKind : uint32_t {
    kRicochet = 0, kHoming = 1, kEnergy = 2, kSafetyCar = 3, kBubbleTrap = 4, kKers = 5, kWetWeather = 6,
    kTripleRicochet = 7, kTripleHoming = 8, kTripleKers = 9, kTripleBubbleTrap = 10, kBalloon = 11, kBounce = 12,
    kDrs = 13, kStatic = 14, kTeleport = 15, kRainCloud = 16, kBottleRocket = 17,
};

// What a weapon hit does to its victim, by power-up kind.
enum HitReaction : uint8_t { kReactNone, kReactBubble, kReactKnock, kReactBalloon };

// The kinds left out of the switch, 5, 6, 9, 14, 15 and 16, and every value above 17 reach the
// default and give no reaction. A new weapon therefore does nothing to its victim until it gets a
// case here.
HitReaction hitReactionOf(uint32_t kind)
{
    switch (kind) {
    case kRicochet:
    case kHoming:
    case kBubbleTrap:
    case kTripleRicochet:
    case kTripleHoming:
    case kTripleBubbleTrap:
        return kReactBubble;
    case kEnergy:
    case kSafetyCar:
    case kBounce:
    case kDrs:
    case kBottleRocket:
        return kReactKnock;
    case kBalloon:
        return kReactBalloon;
    default:
        return kReactNone;
    }
}

// Requests of the kart and driver networks the reactions send.
enum ReactionRequest : uint32_t {
    kRequestPowerupUse = 24,
    kRequestWetWeather = 35,
    kRequestBalloon = 36,
};

constexpr uint32_t kWetWeatherSound = 0x934E230Cu;
constexpr uint32_t kHitSoundEntry = 5;
constexpr uint32_t kEffectBottleRocket = 15;
constexpr uint32_t kAttackerGesture = 7;
constexpr float kAttackerGestureTimeout = 5.0f; // s
constexpr uint32_t kDriverBusyNode = 3;          // the driver network's state entry that refuses gestures
// While this entry is active onCollisionHit drops further knocks, so one knock cannot restart the
// reaction of another.
constexpr uint32_t kTakingDamageNode = 15;       // the kart network's taking-damage state entry
constexpr uint32_t kDefendedBlockedResult = 13;
constexpr uint32_t kDefendedReflectedResult = 17;
const char* const kCollisionCameraEffect = "powerup_collision";

// Only a player of the AI kind is labelled AI. A kart without a player gets PLAYER, so callers
// test for the player first.
const char* driverLabel(const Kart& kart)
{
    const Player* player = kart.getPlayer();
    return player != nullptr && player->getKind() == Player::eTypeAI ? "AI" : "PLAYER";
}

// The label is printed through %s, which must not be given a null pointer, so a kind without a
// name leaves its column empty.
const char* kindLabel(uint32_t kind)
{
    const char* name = powerupTypeName(kind);
    return name != nullptr ? name : "";
}

// Both log writers ask this before they read the tracker's position and distance for the kart that
// the line is about.
bool hasProgressRecord(const Kart& kart)
{
    return kart.positionTracker.kart != nullptr;
}

} // namespace

// The path decides the state of each log: an empty one closes it, any other opens it if it is
// closed. A changed path has no effect on a log that is already open; it must first be closed
// through an empty path.
void KartModule::openLogs()
{
    struct Log {
        EventLog* log;
        const char* path;
    };
    const Log logs[] = {{&hitLog, logFiles.hitLogPath}, {&powerupLog, logFiles.powerupLogPath}};
    for (const Log& entry : logs) {
        if (entry.path[0] == '\0') {
            entry.log->close();
            continue;
        }
        // Game values reload during a race; a log already open keeps its lines.
        if (!entry.log->isOpen())
            entry.log->open(entry.path);
    }
}

// Writes nothing unless the log is open and the kart has both a player and a progress record. The
// position is stored from zero, so the leader's 0 is printed as 1.
void KartModule::writePowerupLog(const Kart& kart, uint32_t kind)
{
    if (!powerupLog.isOpen() || kart.getPlayer() == nullptr || !hasProgressRecord(kart))
        return;
    const qevo::QeVector4& position = kart.kartTransform.row[3];
    char line[kLogLineBytes];
    // snprintf cuts a line that does not fit into kLogLineBytes, and the cut would take the
    // closing newline with it. Enlarge the buffer along with any new column.
    snprintf(line, sizeof line, "%u,%s,%u,%.2f,%s, X:%f, Y:%f, Z:%f\n", kart.getPlayer()->slotIndex,
             driverLabel(kart), kart.positionTracker.position + 1, double(kart.positionTracker.raceDistance),
             kindLabel(kind), double(position.x), double(position.y), double(position.z));
    // The finished line goes through %s so that a percent sign inside it is not read as a format.
    powerupLog.printf("%s", line);
}

// The line has nine columns: four for the victim, four for the attacker and the kind. A hit
// without an attacker, or with one that has no player, fills its four with 0,NONE,0,0.00, so the
// kind stays in the ninth column.
void KartModule::writeHitLog(const Kart& victim, const Kart* attacker, uint32_t kind)
{
    if (!hitLog.isOpen() || victim.getPlayer() == nullptr || !hasProgressRecord(victim))
        return;
    char attackerColumns[96];
    if (attacker != nullptr && attacker->getPlayer() != nullptr)
        snprintf(attackerColumns, sizeof attackerColumns, "%u,%s,%u,%.2f", attacker->getPlayer()->slotIndex,
                 driverLabel(*attacker), attacker->positionTracker.position + 1,
                 double(attacker->positionTracker.raceDistance));
    else
        snprintf(attackerColumns, sizeof attackerColumns, "0,NONE,0,0.00");
    char line[kLogLineBytes];
    snprintf(line, sizeof line, "%u,%s,%u,%.2f,%s,%s\n", victim.getPlayer()->slotIndex, driverLabel(victim),
             victim.positionTracker.position + 1, double(victim.positionTracker.raceDistance), attackerColumns,
             kindLabel(kind));
    hitLog.printf("%s", line);
}

// Picks the animation request by kind, then logs the use. A record that does not give a kart is
// dropped before anything is logged.
void KartModule::onPowerupUsed(const GameMessageHeader* record)
{
    const PowerupUsedMessage* message = messageAs<PowerupUsedMessage>(record);
    Kart* kart = message != nullptr ? message->kart : nullptr;
    if (kart == nullptr)
        return;
    KartSkinComponent* skin = kart->skinComponent;
    switch (message->kind) {
    case kWetWeather:
        if (skin != nullptr)
            skin->sendRequest(kRequestWetWeather, true);
        // Stays set until onWetWeatherEnd receives a message that names this kart.
        kart->startedWetWeather = 1;
        kart->audio.playEvent(kWetWeatherSound);
        break;
    // The empty case keeps a teleport from the default's power-up request. The use is still logged
    // below.
    case kTeleport:
        break;
    case kBottleRocket:
        if (skin != nullptr)
            skin->sendRequest(eReqMagicBottle, true);
        // The rumble needs the kart's owner to start it and a player to receive it, so a kart
        // without either goes without.
        if (kart->owner != nullptr && kart->getPlayer() != nullptr)
            kart->owner->startForceFeedback(*kart->getPlayer(), kEffectBottleRocket, "bottle_rocket", 1.0f, 1.0f, 0);
        break;
    default:
        if (skin != nullptr)
            skin->sendRequest(kRequestPowerupUse, true);
        break;
    }
    writePowerupLog(*kart, message->kind);
}

// Reports a blocked or reflected hit and leaves the victim untouched. Only the game that drives
// the victim's slot sends the report, so the others stay silent about the same hit.
void KartModule::reactToDefendedHit(const WeaponHitMessage& hit)
{
    Kart* victim = hit.victim;
    if (victim == nullptr || services == nullptr || !services->isDrivenHere(victim->playerSlot))
        return;
    // The blocked flag is tested first, so a hit that carries both flags is reported as blocked,
    // with 13 and not 17.
    const uint32_t result =
        (hit.flags & WeaponHitMessage::kDefendedBlocked) != 0 ? kDefendedBlockedResult : kDefendedReflectedResult;
    services->sendAttackDefended(hit.attacker, *victim, hit.kind, result, 0.0f);
}

// The reaction of the hit table; whether the hit counts as a hit.
bool KartModule::applyWeaponHitReaction(Kart& victim, uint32_t kind)
{
    KartSkinComponent* skin = victim.skinComponent;
    switch (hitReactionOf(kind)) {
    case kReactBubble:
        victim.enterBubble(kind);
        if (skin != nullptr)
            skin->setParameterAndSendRequest(eReqMagicBubble, eParamMagicReaction, 0);
        // A second bubble hit leaves the bubble as it is but restarts the hit reaction.
        victim.startHitReaction(true);
        return true;
    case kReactKnock:
        victim.triggerCameraEffect(kCollisionCameraEffect);
        if (skin != nullptr)
            skin->sendRequest(eReqTakeDamage, true);
        victim.startHitReaction(false);
        return true;
    case kReactBalloon:
        if (skin != nullptr)
            skin->sendRequest(kRequestBalloon, true);
        // Returning false makes onWeaponHit skip the hit sound, the battery shutdown and the
        // damage flag, though the hit is still logged.
        return false;
    default:
        return false;
    }
}

// Weapon hits pass whether the damage of their kind is non-zero, collision hits whether their
// value is. A harmless hit thus clears a flag left by an earlier one. A kart without a skin has
// nowhere to keep it.
void KartModule::applyHitDamageFlag(Kart& kart, bool damaging)
{
    if (kart.skinComponent != nullptr)
        kart.skinComponent->setDamagePending(damaging);
}

// Sorts the hit by its flags, announces the ones that land, then applies the reaction, the
// counters and the log. Services may be absent: the kart still reacts, but nothing is sent or
// counted.
void KartModule::onWeaponHit(const GameMessageHeader* record)
{
    const WeaponHitMessage* hit = messageAs<WeaponHitMessage>(record);
    if (hit == nullptr)
        return;
    if ((hit->flags & (WeaponHitMessage::kDefendedBlocked | WeaponHitMessage::kDefendedReflected)) != 0) {
        reactToDefendedHit(*hit);
        return;
    }
    // Defended hits have left by now, so any flag still set here is another one, and it also stops
    // the hit. Only a hit with no flags and a victim goes on.
    if (hit->flags != 0 || hit->victim == nullptr)
        return;
    Kart& victim = *hit->victim;
    Kart* attacker = hit->attacker;

    // The announcement is a new record built on the stack and filled from the incoming one. The
    // braces zero every field that is not copied, and the record goes out before the victim's
    // state changes below.
    ActualWeaponHitMessage actual{};
    actual.kind = hit->kind;
    actual.attacker = attacker;
    actual.victim = &victim;
    actual.detail = hit->detail;
    actual.values[0] = hit->values[0];
    actual.values[1] = hit->values[1];
    actual.amounts[0] = hit->amounts[0];
    actual.amounts[1] = hit->amounts[1];
    if (services != nullptr)
        services->sendMessage(&actual, "ACTUALWEAPONHIT", sizeof actual);
    victim.chainedHitTime = 0.0f;
    // The attacker celebrates only a hit on somebody else; a kart caught by its own weapon makes
    // no gesture.
    if (attacker != nullptr && attacker != &victim && attacker->skinComponent != nullptr) {
        KartDriverComponent* driver = attacker->skinComponent->getDriver();
        // A skin without a driver component is not held to be busy, so the request is still made.
        if (driver == nullptr || !driver->isNodeActive(kDriverBusyNode))
            attacker->skinComponent->requestReaction(kAttackerGesture, 0, 0.0f, kAttackerGestureTimeout, false);
    }

    const bool countsAsHit = applyWeaponHitReaction(victim, hit->kind);
    Player* victimPlayer = victim.getPlayer();
    // Only a local human's hits are counted, and the kind is first mapped through
    // getBaseEquivilent, so the count is kept under the mapped kind.
    if (victimPlayer != nullptr && victim.isLocalHuman() && services != nullptr)
        services->countHitTaken(*victimPlayer, PowerupWeightingManager::getBaseEquivilent(hit->kind));
    if (countsAsHit) {
        victim.triggerCameraEffect(kCollisionCameraEffect);
        victim.audio.playEntry(kHitSoundEntry);
        victim.racingLineBattery.deactivate();
        // Without services the damage reads as zero, which clears the damage flag below.
        const float damage = services != nullptr ? services->getWeaponDamage(hit->kind) : 0.0f;
        applyHitDamageFlag(victim, damage != 0.0f);
    }
    // No test for an AI kind is made here: the call goes out for every victim that has a player,
    // humans included.
    if (victimPlayer != nullptr && services != nullptr)
        services->onAiKartHit(*victimPlayer, hit->kind);
    // Reached by every undefended hit, also by kinds that have no reaction, so the log can hold
    // hits that changed nothing on the kart.
    writeHitLog(victim, attacker, hit->kind);
}

// Unlike a weapon hit, a knock is refused outright in a number of kart states, and neither log
// records it.
void KartModule::onCollisionHit(const GameMessageHeader* record)
{
    const CollisionHitMessage* hit = messageAs<CollisionHitMessage>(record);
    Kart* kart = hit != nullptr ? hit->kart : nullptr;
    if (kart == nullptr)
        return;
    const Player* player = kart->getPlayer();
    // A kart with no player or no race data has no immunity to read and counts as vulnerable.
    const bool invincible = player != nullptr && player->raceData != nullptr && player->raceData->immune != 0;
    const bool carried = kart->bottleRocket != nullptr || kart->rocketRide != 0;
    const bool takingDamage = kart->skinComponent != nullptr && kart->skinComponent->isNodeActive(kTakingDamageNode);
    // The test comes before the announcement, so a refused knock is neither sent on nor allowed to
    // reset the chained hit time.
    if (invincible || carried || kart->inBubble != 0 || kart->teleporting != 0 || takingDamage)
        return;
    CollisionHitMessage actual{};
    actual.kart = kart;
    actual.flag = hit->flag;
    actual.value = hit->value;
    if (services != nullptr)
        services->sendMessage(&actual, "ACTUALCOLLISIONHIT", sizeof actual);
    kart->chainedHitTime = 0.0f;
    kart->startHitReaction(false);
    kart->racingLineBattery.deactivate();
    kart->triggerCameraEffect(kCollisionCameraEffect);
    if (kart->skinComponent != nullptr)
        kart->skinComponent->sendRequest(eReqTakeDamage, true);
    applyHitDamageFlag(*kart, hit->value != 0);
    kart->audio.playEntry(kHitSoundEntry);
}

} // namespace game
