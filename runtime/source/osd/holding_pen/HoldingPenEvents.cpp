// The holding pen's event log: its seventeen sources, the filters and the received-event list.
#include "osd/holding_pen/HoldingPenEvents.h"

#include "game_event_structure/Player.h"
#include "game_event_structure/PlayerRaceData.h"
#include "gameplay/network/NetPowerupMessages.h"
#include "gameplay/powerups/PowerupType.h"
#include "gameplay/race/HatComponent.h"
#include "gameplay/race/RaceEventMessages.h"
#include "gameplay/race/RaceManagerSystem.h"
#include "gameplay/race/RaceSystems.h"
#include "kart/component/Kart.h"
#include "kart/module/KartMessages.h"
#include "tasks/console/QeConsoleSignature.h"
#include "tasks/console/QeDebugConsole.h"

#include <cstdio>
#include <cstring>

namespace game {

namespace {

// Power-up kinds whose use every waiting player hears of.
constexpr uint32_t kSafetyCarKind = 3;
constexpr uint32_t kWetWeatherKind = 6;
constexpr uint32_t kStaticKind = 14;
constexpr uint32_t kPitStopPickupKind = 3;
constexpr uint32_t kRacingLineBoost = 0x4000004;
constexpr uint32_t kShortcutSplineKind = 2;
// This is both the length of lastHitTime and the index kartIndexOf() answers for a kart outside
// the race, so an index test against it must come before any array access.
constexpr uint32_t kKarts = 12;

// The order must match kSourceNames, since the constructor subscribes name i with index i and
// onSourceMessage() switches on that index. Inside the log's member functions the name Source
// means the nested struct, not this enum, but the enumerators are still found.
enum Source : uint32_t {
    kPowerupUsed,
    kWeaponHit,
    kAttackDefended,
    kPickup,
    kBoostApplied,
    kKartReset,
    kPlayerFinished,
    kRaceFinished,
    kSwitchedRoute,
    kHatShortcut,
    kHatReceived,
    kOutOfFuel,
    kDroppedTrophies,
    kEliminated,
    kCornerOwner,
    kMultiplierLost,
    kNemesis,
};

// Indexed by the Source enum. A name moved without its enumerator would deliver one message's
// record to another message's case.
const char* const kSourceNames[HoldingPenEventLog::kSources] = {
    "POWERUPUSED",
    "ACTUALWEAPONHIT",
    "ATTACKDEFENDED",
    "PICKUP",
    "BOOSTAPPLIED",
    "KARTRESETTRIGGERED",
    "RACE_EVENT_PLAYER_FINISHED",
    "RACE_FLOW_FINISHED",
    "KARTSWITCHEDROUTE",
    "HATSHORTCUT",
    "HATRECEIVED",
    "KARTOUTOFFUEL",
    "KARTDROPPEDTROPHIES",
    "KARTELIMINATED",
    "CORNEROWNERCHANGED",
    "GATEMULTIPLIERLOST",
    "TRIGGERNEMESIS",
};

// Indexed by HoldingPenEventType, 0 to 18. The bound kHoldingPenNoEvent makes too many keys a
// compile error, but a missing key would leave a null pointer at the end.
const char* const kTextKeys[kHoldingPenNoEvent] = {
    "lng_holdingpen_hit_global",
    "lng_holdingpen_hit_active",
    "lng_holdingpen_defend",
    "lng_holdingpen_pitstop",
    "lng_holdingpen_racingline",
    "lng_holdingpen_reset",
    "lng_holdingpen_finish",
    "lng_holdingpen_finish_all",
    "lng_holdingpen_shortcut",
    "lng_holdingpen_vip_use",
    "lng_holdingpen_vip_get",
    "lng_holdingpen_vip_drop",
    "lng_holdingpen_fuel_empty",
    "lng_holdingpen_trophy_drop",
    "lng_holdingpen_elimination",
    "lng_holdingpen_sector_gained",
    "lng_holdingpen_slalom_multiplierlost",
    "lng_holdingpen_nememsis_new",
    "lng_holdingpen_nememsis_revenge",
};

constexpr uint32_t kCharacterSelections[] = {24, 25, 26};

const Player* playerOf(const Kart* kart)
{
    return kart != nullptr ? kart->getPlayer() : nullptr;
}

// Lets build() pass a missing second player straight through: null becomes 0xFFFF, the same value
// an event holds by default.
uint16_t idOf(const Player* player)
{
    return player != nullptr ? player->playerId : HoldingPenEvent::kNoPlayer;
}

} // namespace

const char* holdingPenEventTextKey(int32_t type)
{
    return type >= 0 && type < kHoldingPenNoEvent ? kTextKeys[type] : nullptr;
}

void HoldingPenEvent::setName(const char* text)
{
    // Clears all 32 bytes first, so a shorter name leaves no bytes of an earlier one behind it and
    // a null text leaves an empty name.
    std::memset(name, 0, sizeof(name));
    if (text != nullptr)
        std::snprintf(name, sizeof(name), "%.31s", text);
}

int32_t holdingPenCharacterFlag(const Player& player)
{
    // An override counts only when its data is present and its index is not 0xFFFF. With data
    // present but index 0xFFFF, a driverChoice of 25 still answers 1.
    if (player.overrideData != nullptr && player.overrideIndex != 0xFFFF)
        return 0;
    for (uint32_t selection : kCharacterSelections)
        if (player.driverChoice == int32_t(selection))
            return 1;
    return 0;
}

HoldingPenEventLog::HoldingPenEventLog(HoldingPenGame& world) : game(world)
{
    // -1 marks a kart that has not been hit; hitAllowed() ignores negative times, so a first hit
    // at time 0 still passes.
    for (float& t : lastHitTime)
        t = -1.0f;
    GameMessageBus* bus = GameMessageBus::get();
    // The log pointer, index, target and handler are filled in before subscribing, so a delivery
    // finds them complete. The bus is given the address of a member of this object, so the log
    // must stay where it is while subscribed.
    for (uint32_t i = 0; i < kSources; ++i) {
        Source& source = sources[i];
        source.log = this;
        source.index = i;
        source.subscription.target = &source;
        source.subscription.handler = &HoldingPenEventLog::deliverSource;
        if (bus != nullptr)
            bus->subscribe(kSourceNames[i], &source.subscription);
    }
    if (qevo::QeDebugConsole::isInitialised())
        qevo::QeDebugConsole::registerCommand("hpel_debug_render",
                                              "Enable/disable debug rendering for Holding Pen Event Log system",
                                              "%s[enable|disable|1|0]", &HoldingPenEventLog::onDebugRenderCommand, this);
}

HoldingPenEventLog::~HoldingPenEventLog()
{
    // The subscriptions hold pointers into this object, so they are cancelled before its storage
    // goes.
    for (Source& source : sources)
        source.subscription.cancel();
    if (qevo::QeDebugConsole::isInitialised())
        qevo::QeDebugConsole::unregisterCommands(this);
}

// The bus takes a plain function and one pointer. That pointer is the Source entry set as target
// in the constructor, which leads back to both the log and the source's index.
void HoldingPenEventLog::deliverSource(void* target, const GameMessageHeader* record)
{
    const Source* source = static_cast<const Source*>(target);
    source->log->onSourceMessage(source->index, record);
}

qevo::QEerrno holdingPenDebugSwitch(const qevo::QeConsoleArgList& args, uint8_t* flag, const char* system)
{
    // The first word alone decides and further words are ignored. The comparison is
    // case-sensitive, so "Enable" is refused like a missing word, and the flag keeps its value.
    const char* word = args.count > 0 ? args.args[0].text : nullptr;
    if (word == nullptr)
        return qevo::QE_EDOOFUS;
    const bool on = std::strcmp(word, "enable") == 0 || std::strcmp(word, "1") == 0;
    if (!on && std::strcmp(word, "disable") != 0 && std::strcmp(word, "0") != 0)
        return qevo::QE_EDOOFUS;
    *flag = on ? 1 : 0;
    qevo::QeDebugConsole::printf("Debug rendering for Holding Pen %s %s", system, on ? "enabled" : "disabled");
    return qevo::QE_OK;
}

qevo::QEerrno HoldingPenEventLog::onDebugRenderCommand(const qevo::QeConsoleArgList& args, void* self)
{
    return holdingPenDebugSwitch(args, &static_cast<HoldingPenEventLog*>(self)->debugRender, "Event Log");
}

void HoldingPenEventLog::clear()
{
    count = 0;
    for (HoldingPenEvent& e : events)
        e = HoldingPenEvent();
    for (float& t : lastHitTime)
        t = -1.0f;
}

// Index count - 1 holds the event with the lowest event time, as the list is sorted newest first.
// The time shown is measured from its receivedTime, which is not stamped here, so it must be set
// in the event before the call. With a minimum of 3 s and the last entry received at 10, a seventh
// event at 12 is dropped and one at 13 is let in.
void HoldingPenEventLog::add(const HoldingPenEvent& event)
{
    const float now = game.gameTime();
    if (count >= kMaxEvents && now - events[count - 1].receivedTime < tuning.minTimeDisplayed)
        return; // the oldest has not been shown long enough
    // The list may hold seven entries for a moment. An event older than all six lands at index 6
    // and is removed again by the loop below.
    insert(event);
    while (count > kMaxEvents)
        events[--count] = HoldingPenEvent();
}

// Needs count to be at most kMaxEvents on entry, because the shift writes index count and the
// array has one spare place. With times 9, 7, 7, 4, a new 7 passes the equal ones and goes in at
// index 3, and the 4 moves to index 4.
void HoldingPenEventLog::insert(const HoldingPenEvent& event)
{
    uint32_t at = 0;
    while (at < count && events[at].time >= event.time)
        ++at;
    // Runs from the end backwards so that no entry is overwritten before it has been copied.
    for (uint32_t i = count; i > at; --i)
        events[i] = events[i - 1];
    events[at] = event;
    ++count;
}

// Turns a message's kart into the player an event may name, or null when no event is to be made.
// Null karts are accepted, so the callers pass message fields on untested.
const Player* HoldingPenEventLog::eventActor(const Kart* kart, bool finishEvent) const
{
    if (kart == nullptr || game.kartIndexOf(*kart) >= kKarts)
        return nullptr;
    const Player* player = kart->getPlayer();
    if (player == nullptr)
        return nullptr;
    if (player->getKind() != Player::eTypeProfile && player->getKind() != Player::eTypeRemote)
        return nullptr; // computer drivers make no events
    // Finish events skip this test: their actor may already be marked finished, and the test would
    // then suppress the event.
    if (!finishEvent && (player->raceData == nullptr || player->raceData->finished != 0))
        return nullptr;
    return player;
}

// Stamps the event with this machine's game clock and hands it to sendEvent(). It does not put the
// event in this log's own list, which is filled through add().
void HoldingPenEventLog::build(int32_t type, const Player& actor, const Player* other, int32_t kind, const char* name)
{
    HoldingPenEvent event;
    event.time = game.gameTime();
    event.type = type;
    event.actorId = actor.playerId;
    event.otherId = idOf(other);
    event.kind = kind;
    event.characterFlag = holdingPenCharacterFlag(actor);
    event.setName(name);
    event.slot = game.raceSlotOf(actor);
    game.sendEvent(event);
}

void HoldingPenEventLog::reportEvent(int32_t type, const Player* actor, const Player* other, int32_t kind,
                                     const char* name)
{
    if (actor == nullptr)
        return;
    // Goes through the actor's kart so that the same filters apply, with the finished test left
    // out. The event names the player the kart holds, and an actor without a kart in the race
    // gives none.
    if (const Player* checked = eventActor(actor->getKart(), true))
        build(type, *checked, other, kind, name);
}

// Has a side effect: a true answer also starts the victim's next interval, so call it once per
// hit. After a hit at 10.0, hits up to and including 12.0 are refused and one at 12.5 passes.
bool HoldingPenEventLog::hitAllowed(const Kart& victim)
{
    const uint32_t index = game.kartIndexOf(victim);
    if (index >= kKarts)
        return false;
    const float now = game.gameTime();
    const float last = lastHitTime[index];
    // The test last <= now lets a hit through when the clock has gone back, for instance from 300
    // to 5; without it the negative difference would block the kart until the clock caught up.
    if (last >= 0.0f && last <= now && now - last <= kHitInterval)
        return false;
    // Refused hits do not reach this line, so a steady run of hits cannot keep pushing the
    // interval forward.
    lastHitTime[index] = now;
    return true;
}

// A case ends without an event when messageAs() gives null or a filter fails. The meaning of the
// event's kind field depends on the case: a power-up kind, a boost, a trophy count or a multiplier
// level, and 0 where there is nothing to tell.
void HoldingPenEventLog::onSourceMessage(uint32_t source, const GameMessageHeader* record)
{
    switch (source) {
    case kPowerupUsed:
        if (const PowerupUsedMessage* m = messageAs<PowerupUsedMessage>(record))
            if (m->kind == kSafetyCarKind || m->kind == kWetWeatherKind || m->kind == kStaticKind)
                if (const Player* actor = eventActor(m->kart, false))
                    build(kHoldingPenHitGlobal, *actor, nullptr, int32_t(m->kind));
        return;
    case kWeaponHit:
        // The interval is checked before the attacker, so a hit by a computer driver sends nothing
        // yet still starts the victim's interval.
        if (const ActualWeaponHitMessage* m = messageAs<ActualWeaponHitMessage>(record))
            if (m->victim != nullptr && hitAllowed(*m->victim))
                if (const Player* actor = eventActor(m->attacker, false))
                    build(kHoldingPenHitActive, *actor, playerOf(m->victim), int32_t(m->kind));
        return;
    case kAttackDefended:
        if (const network::AttackDefendedMessage* m = messageAs<network::AttackDefendedMessage>(record))
            if (const Player* actor = eventActor(m->defender, false))
                build(kHoldingPenDefend, *actor, playerOf(m->attacker), int32_t(m->defendingKind));
        return;
    case kPickup:
        if (const PickupMessage* m = messageAs<PickupMessage>(record))
            if (m->kind == kPitStopPickupKind)
                if (const Player* actor = eventActor(m->kart, false))
                    build(kHoldingPenPitStop, *actor, nullptr, 0);
        return;
    case kBoostApplied:
        if (const BoostAppliedMessage* m = messageAs<BoostAppliedMessage>(record))
            if (m->boost == kRacingLineBoost && m->started != 0)
                if (const Player* actor = eventActor(m->kart, false))
                    build(kHoldingPenRacingLine, *actor, nullptr, int32_t(kRacingLineBoost));
        return;
    case kKartReset:
        if (const KartMessage* m = messageAs<KartMessage>(record))
            if (const Player* actor = eventActor(m->kart, false))
                build(kHoldingPenReset, *actor, nullptr, 0);
        return;
    case kPlayerFinished:
        // The index is checked here because playerAt() takes slots 0 to 11. An empty slot gives
        // null, which reportEvent() drops.
        if (const PlayerFinishedMessage* m = messageAs<PlayerFinishedMessage>(record))
            if (game.isSessionHost() && m->didNotFinish == 0 && m->playerIndex >= 0 && m->playerIndex < int32_t(kKarts))
                reportEvent(kHoldingPenFinish, game.playerAt(m->playerIndex), nullptr, 0, nullptr);
        return;
    case kRaceFinished:
        // The record is not read; the message's arrival is enough, and the actor is the race
        // manager's first entry.
        if (game.isSessionHost())
            reportEvent(kHoldingPenFinishAll, game.firstEntryPlayer(), nullptr, 0, nullptr);
        return;
    case kSwitchedRoute:
        // Counts the moment of entering: a switch from one route with this id to another with the
        // same id makes no second event.
        if (const KartSwitchedRouteMessage* m = messageAs<KartSwitchedRouteMessage>(record))
            if (m->entered.routeId == kShortcutSplineKind && m->left.routeId != kShortcutSplineKind &&
                m->entered.flags[0] == 0 && m->entered.flags[1] == 0)
                if (const Player* actor = eventActor(m->kart, false))
                    build(kHoldingPenShortcut, *actor, nullptr, 0);
        return;
    case kHatShortcut:
        if (const HatShortcutMessage* m = messageAs<HatShortcutMessage>(record))
            if (const Player* actor = eventActor(m->kart, false))
                build(kHoldingPenVipUse, *actor, nullptr, 0);
        return;
    case kHatReceived:
        if (const HatReceivedMessage* m = messageAs<HatReceivedMessage>(record)) {
            // Taken wins when both flags are set; with neither set the type is -1 and nothing is
            // sent.
            const int32_t type = m->taken != 0 ? kHoldingPenVipGet : (m->thrown != 0 ? kHoldingPenVipDrop : -1);
            if (type >= 0)
                if (const Player* actor = eventActor(m->kart, false))
                    build(type, *actor, nullptr, 0);
        }
        return;
    case kOutOfFuel:
        if (const KartMessage* m = messageAs<KartMessage>(record))
            if (const Player* actor = eventActor(m->kart, false))
                build(kHoldingPenFuelEmpty, *actor, nullptr, 0);
        return;
    case kDroppedTrophies:
        // The threshold itself passes: at 3, a drop of 3 is reported and a drop of 2 is not. An
        // unbound threshold of 0 lets a drop of 0 through too.
        if (const KartDroppedTrophiesMessage* m = messageAs<KartDroppedTrophiesMessage>(record))
            if (float(m->value) >= tuning.trophyDropThreshold)
                if (const Player* actor = eventActor(m->kart, false))
                    build(kHoldingPenTrophyDrop, *actor, nullptr, m->value);
        return;
    case kEliminated:
        if (const KartEliminatedMessage* m = messageAs<KartEliminatedMessage>(record))
            if (const Player* actor = eventActor(m->kart, false))
                build(kHoldingPenElimination, *actor, nullptr, 0);
        return;
    case kCornerOwner:
        if (const CornerOwnerChangedMessage* m = messageAs<CornerOwnerChangedMessage>(record)) {
            char corner[HoldingPenEvent::kNameBytes] = {};
            // The owner index is tested before it reaches kartAt(). A kart index without a kart
            // gives null, which eventActor() refuses.
            if (m->newOwner < kKarts && game.cornerName(m->corner, corner, sizeof(corner)))
                if (const Player* actor = eventActor(game.kartAt(m->newOwner), false))
                    build(kHoldingPenSectorGained, *actor, nullptr, 0, corner);
        }
        return;
    case kMultiplierLost:
        if (const GateMultiplierLostMessage* m = messageAs<GateMultiplierLostMessage>(record))
            if (game.isSessionHost() && float(m->level) >= tuning.lostMultiplierThreshold)
                if (const Player* actor = eventActor(m->kart, false))
                    build(kHoldingPenMultiplierLost, *actor, nullptr, int32_t(m->level));
        return;
    case kNemesis:
        if (const NemesisMessage* m = messageAs<NemesisMessage>(record)) {
            // Exactly one of the two flags must be set; both or neither gives -1 and no event.
            const int32_t type = (m->set != 0 && m->revenge == 0)   ? kHoldingPenNemesisNew
                                 : (m->revenge != 0 && m->set == 0) ? kHoldingPenNemesisRevenge
                                                                    : -1;
            // The first player is tested for null before its kart is read. The later comparison
            // drops the event when that kart is now held by another player.
            if (type >= 0 && game.isSessionHost() && m->first != nullptr)
                if (const Player* actor = eventActor(m->first->getKart(), false))
                    if (actor == m->first)
                        build(type, *actor, m->second, 0);
        }
        return;
    default:
        return;
    }
}

} // namespace game
