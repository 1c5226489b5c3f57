// The kart module's race reactions: resets at the entry and restart, the start flags, the
// podium, and the drivers' reactions to overtakes and finishes.
#include "base/core/hashing/QeMd5.h"
#include "base/core/maths/QeVector.h"
#include "game_event_structure/Player.h"
#include "kart/animation/KartSkinComponent.h"
#include "kart/component/Kart.h"
#include "kart/module/KartGameServices.h"
#include "kart/module/KartMessages.h"
#include "kart/module/KartModule.h"
#include "utils/DefaultParticlePackage.h"

namespace game {

namespace {

// The gameplay messages in the table use this value, while the race flow messages carry small
// explicit priorities.
constexpr uint16_t kNoPriority = 0xFFFF;
constexpr uint32_t kWetWeatherEndSound = 0x934E230Cu;
constexpr float kOvertakeTimeout = 5.0f; // s
constexpr float kFinishTimeout = 10.0f;  // s

const char* const kVanityParticles = "iaid://ixo_package/particles/vanity_01.ppk";

struct RaceSubscription {
    const char* name;
    uint16_t priority;
    MessageSubscription::Handler handler;
};

// The bus stores a plain function pointer and an untyped target. Each instance of this template is
// such a function for one member handler, and its cast is valid only because prepareRace stores
// the module itself as the target.
template <void (KartModule::*Method)(const GameMessageHeader*)>
void call(void* target, const GameMessageHeader* record)
{
    (static_cast<KartModule*>(target)->*Method)(record);
}

// Two karts that are both outside any volume have equal null pointers, so the null test is needed
// to keep them from counting as together.
bool sameSegment(const Kart& a, const Kart& b)
{
    return a.trackProgress.volume != nullptr && a.trackProgress.volume == b.trackProgress.volume;
}

} // namespace

// Builds the effects, then subscribes the handlers. A second call without a release first undoes
// the earlier one, so a subscription that is still linked is not handed to the bus again.
void KartModule::prepareRace()
{
    if (racePrepared)
        releaseRace();
    buildParticleEffects();
    // The table must have exactly kRaceSubscriptions rows. With fewer, the remaining rows would be
    // zero-filled, and null names and handlers would go to the bus.
    const RaceSubscription table[kRaceSubscriptions] = {
        {"RACE_FLOW_ENTER", 0, &call<&KartModule::onRaceEnter>},
        {"RACE_FLOW_BEGIN", 0, &call<&KartModule::onRaceNothing>},
        {"RACE_FLOW_START", 0, &call<&KartModule::onRaceStart>},
        {"RACE_FLOW_RESTART", 2, &call<&KartModule::onRaceRestart>},
        {"RACE_FLOW_FINISHED", 0, &call<&KartModule::onRaceNothing>},
        {"RACE_FLOW_QUIT", 0, &call<&KartModule::onRaceNothing>},
        {"RACE_FLOW_PODIUM_BEGIN", 0, &call<&KartModule::onPodiumBegin>},
        {"RACE_FLOW_PODIUM_END", 0, &call<&KartModule::onPodiumEnd>},
        {"POWERUPUSED", kNoPriority, &call<&KartModule::onPowerupUsed>},
        {"HONKHORN", kNoPriority, &call<&KartModule::onHonkHorn>},
        {"WEAPONHIT", kNoPriority, &call<&KartModule::onWeaponHit>},
        {"COLLISIONHIT", kNoPriority, &call<&KartModule::onCollisionHit>},
        {"OVERTAKEOPPONENT", kNoPriority, &call<&KartModule::onOvertake>},
        {"WETWEATHERSTART", kNoPriority, &call<&KartModule::onWetWeatherStart>},
        {"WETWEATHEREND", kNoPriority, &call<&KartModule::onWetWeatherEnd>},
        {"ONKARTFINISH", kNoPriority, &call<&KartModule::onKartFinish>},
    };
    GameMessageBus* bus = GameMessageBus::get();
    for (uint32_t i = 0; i < kRaceSubscriptions; ++i) {
        // The bus receives the address of this member, so the module must outlive the subscription
        // or cancel it, as releaseRace does.
        MessageSubscription& subscription = raceSubscriptions[i];
        subscription.priority = table[i].priority;
        subscription.handler = table[i].handler;
        subscription.target = this;
        // Without a bus the entries are filled in but not registered, and the race still counts as
        // prepared.
        if (bus != nullptr)
            bus->subscribe(table[i].name, &subscription);
    }
    messageKinds.subscribe();
    racePrepared = true;
}

// The first package is the default one, and all the others are the same vanity package, named by
// the MD5 hash of its path.
void KartModule::buildParticleEffects()
{
    uint64_t packages[kEffectPackages];
    packages[0] = defaultParticlePackageId();
    for (uint32_t i = 1; i < kEffectPackages; ++i)
        packages[i] = qevo::hashStringMd5(kVanityParticles);
    // The pool is set before construct so that it is in place when the effects are built.
    particleEffects.setPool(kartPool);
    particleEffects.construct(kEffectSlots, packages, kEffectPackages,
                              services != nullptr ? services->getParticleEffectSpawner() : nullptr);
}

// Undoes prepareRace. The subscriptions are cancelled first, so no race message reaches a handler
// while the karts are losing their effects. Clearing racePrepared last lets prepareRace build
// everything again.
void KartModule::releaseRace()
{
    for (MessageSubscription& subscription : raceSubscriptions)
        subscription.cancel();
    messageKinds.cancel();
    // The karts' ribbons and effect objects leave with the race, before the world goes.
    for (uint32_t i = 0; i < kMaxKarts; ++i)
        if (Kart* kart = getKart(i)) {
            kart->vfx.releaseRibbons();
            kart->vfx.releaseKickUp();
        }
    particleEffects.clearAll();
    racePrepared = false;
}

// The flags are cleared after the reset, so they end up false whatever the reset leaves in them.
void KartModule::onRaceEnter(const GameMessageHeader*)
{
    resetAllKarts();
    // A race left while running keeps its karts' start flags; none may leave neutral early.
    for (uint32_t i = 0; i < kMaxKarts; ++i)
        if (Kart* kart = getKart(i))
            kart->locomotion.setStartRevFlag(false);
}

void KartModule::onRaceStart(const GameMessageHeader*)
{
    // Every kart may leave neutral before any kart's start is judged.
    for (uint32_t i = 0; i < kMaxKarts; ++i)
        if (Kart* kart = getKart(i))
            kart->locomotion.setStartRevFlag(true);
    for (uint32_t i = 0; i < kMaxKarts; ++i) {
        Kart* kart = getKart(i);
        if (kart == nullptr)
            continue;
        const Player* player = kart->getPlayer();
        // Only a kart driven by a profile player gets the screen effect; AI karts are still judged
        // for the boost below.
        if (player != nullptr && player->getKind() == Player::eTypeProfile)
            kart->vfx.startBoostScreenEffect();
        kart->locomotion.judgeStartBoost();
        kart->tutorialHints.start();
        kart->input.idleTime = 0.0f;
    }
}

// Repeats the reset of the race entry, then plays the cue once for the whole race, not once per
// kart.
void KartModule::onRaceRestart(const GameMessageHeader*)
{
    resetAllKarts();
    for (uint32_t i = 0; i < kMaxKarts; ++i)
        if (Kart* kart = getKart(i))
            kart->locomotion.setStartRevFlag(false);
    if (services != nullptr)
        services->playRestartCue();
}

void KartModule::onPodiumBegin(const GameMessageHeader*)
{
    for (uint32_t i = 0; i < kMaxKarts; ++i) {
        Kart* kart = getKart(i);
        if (kart == nullptr)
            continue;
        // A running DRS power-up ends with the power-up kinds.
        kart->stateMachine.reset();
        kart->materialState.reset();
        // The race start had allowed the karts to leave neutral; on the podium they must not.
        kart->locomotion.setStartRevFlag(false);
        kart->onPodium = 1;
    }
}

void KartModule::onPodiumEnd(const GameMessageHeader*)
{
    for (uint32_t i = 0; i < kMaxKarts; ++i)
        if (Kart* kart = getKart(i))
            kart->onPodium = 0;
}

void KartModule::onHonkHorn(const GameMessageHeader*)
{
    // The horn plays no animation.
}

// A message without a kart still ends the rain for everybody. Only the starter's own flag and
// sound depend on it.
void KartModule::onWetWeatherEnd(const GameMessageHeader* record)
{
    const KartMessage* message = messageAs<KartMessage>(record);
    Kart* starter = message != nullptr ? message->kart : nullptr;
    if (starter != nullptr) {
        starter->startedWetWeather = 0;
        starter->audio.playEvent(kWetWeatherEndSound);
    }
    for (uint32_t i = 0; i < kMaxKarts; ++i)
        if (Kart* kart = getKart(i)) {
            kart->wetWeatherAffected = 0;
            kart->audio.onRainEnd();
        }
}

// Changes only the audio. The wetWeatherAffected flags that onWetWeatherEnd clears are not set
// here.
void KartModule::onWetWeatherStart(const GameMessageHeader*)
{
    for (uint32_t i = 0; i < kMaxKarts; ++i)
        if (Kart* kart = getKart(i))
            kart->audio.onRainStart();
}

// Records the pass in both karts' tables, then lets both drivers gesture if the karts are close
// enough along the track to share a volume.
void KartModule::onOvertake(const GameMessageHeader* record)
{
    const KartPairMessage* message = messageAs<KartPairMessage>(record);
    if (message == nullptr)
        return;
    Kart* overtaking = message->kart;
    Kart* overtaken = message->other;
    if (overtaking == nullptr || overtaken == nullptr || overtaking == overtaken)
        return;
    // The slot indexes the other kart's table and is checked against its size first. If slot 2
    // passes slot 5, entry 5 of the passing kart becomes 1 and entry 2 of the passed kart becomes
    // -1.
    if (overtaken->playerSlot < Kart::kMaxKarts)
        overtaking->overtakeTable[overtaken->playerSlot] = 1.0f;
    if (overtaking->playerSlot < Kart::kMaxKarts)
        overtaken->overtakeTable[overtaking->playerSlot] = -1.0f;
    // The tables above are already written, so a pass across two segments is recorded but brings
    // no gesture.
    if (!sameSegment(*overtaking, *overtaken))
        return;
    const qevo::QeVector4& a = overtaking->kartTransform.row[3];
    const qevo::QeVector4& b = overtaken->kartTransform.row[3];
    const qevo::QeVector4& sideways = overtaking->kartTransform.row[0];
    // The dot product of the offset between the karts with the overtaking kart's sideways axis
    // tells on which side the other one is. With a at the origin, the axis (1, 0, 0) and b at (2,
    // 0, 5), it is 2, so the overtaking driver gets side 1 and the overtaken one side 0.
    const float side = (b.x - a.x) * sideways.x + (b.y - a.y) * sideways.y + (b.z - a.z) * sideways.z;
    // A busy gesture channel refuses the request itself.
    if (overtaking->skinComponent != nullptr)
        overtaking->skinComponent->requestReaction(4, side > 0.0f ? 1 : 0, 0.0f, kOvertakeTimeout, false);
    // The side is mirrored because the overtaken driver sees the other kart on the opposite side.
    // This holds while both face roughly the same way, as only one kart's axis is used.
    if (overtaken->skinComponent != nullptr)
        overtaken->skinComponent->requestReaction(5, side > 0.0f ? 0 : 1, 0.0f, kOvertakeTimeout, false);
}

// Ranks count from zero: 0 gives reaction 0, 1 and 2 give 1, 3 to 5 give 2. Everything else gives
// 3, including a negative rank.
uint32_t KartModule::finishReactionOfRank(int32_t rank)
{
    if (rank == 0)
        return 0;
    if (rank == 1 || rank == 2)
        return 1;
    if (rank >= 3 && rank <= 5)
        return 2;
    return 3;
}

// In modes 3 to 7 the reaction follows the team or overall standing; in other modes, or without a
// player or services, it follows the position in this race.
int32_t KartModule::finishRankOf(const Kart& kart, int32_t position)
{
    const uint32_t mode = services != nullptr ? services->getRaceMode() : 0;
    const Player* player = kart.getPlayer();
    if (mode < 3 || mode > 7 || player == nullptr || services == nullptr)
        return position;
    const int32_t teamMode = services->getTeamMode();
    if (teamMode != 0) {
        const int32_t team = services->getTeamListIndex(*player);
        const int32_t index = team >= 0 ? team : services->getStoredRank(*player);
        // The factor turns a team's index into a rank. Team index 1 becomes 6 in team mode 1,
        // which gives reaction 3, but 4 in mode 2, which gives reaction 2, and 2 in the others,
        // which gives reaction 1. Index 0 stays 0, so the first team always gets the winner's
        // reaction.
        const int32_t factor = teamMode == 1 ? 6 : (teamMode == 2 ? 4 : 2);
        return index * factor;
    }
    const int32_t standing = services->getStandingsIndex(*player);
    // A negative index means that the standings have no entry for the player, and the stored rank
    // is used instead.
    return standing >= 0 ? standing : services->getStoredRank(*player);
}

void KartModule::onKartFinish(const GameMessageHeader* record)
{
    const KartFinishMessage* message = messageAs<KartFinishMessage>(record);
    Kart* kart = message != nullptr ? message->kart : nullptr;
    if (kart == nullptr)
        return;
    // The screen effects go before the skin is looked at, so a kart without a skin loses them too.
    kart->vfx.releaseConfettiScreenEffect();
    kart->vfx.releaseBoostScreenEffect();
    kart->vfx.screenSpeedEffect = 0;
    const uint32_t reaction = finishReactionOfRank(finishRankOf(*kart, message->position));
    KartSkinComponent* skin = kart->skinComponent;
    if (skin == nullptr)
        return;
    if (reaction != 3) {
        skin->requestReaction(reaction, 0, 0.0f, kFinishTimeout, true);
        return;
    }
    // The bottom-half reaction only fills an idle queue; it never replaces another.
    KartGestures& queue = skin->gestures;
    if (queue.pending != 0)
        return;
    // The fields are written straight into the queue with the same delay, timeout and
    // exclusiveness that the other reactions pass to requestReaction.
    queue.kind = 3;
    queue.side = 0;
    queue.delay = 0.0f;
    queue.timeout = kFinishTimeout;
    queue.exclusive = 1;
    queue.pending = 1;
}

} // namespace game
