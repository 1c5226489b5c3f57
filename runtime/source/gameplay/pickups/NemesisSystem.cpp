/*
 * Remembers which human players are the nemesis of which others and decides when that changes.
 * Race messages reach the rules for hits, laps and overtakes, which call requestMark; it sends a
 * network message, or calls setNemesis directly when that message isn't registered. An arriving
 * message is checked in onNetSetNemesis and then applied by setNemesis, or sent out again by the
 * host when a client asked. All of this works on one table of records, kept up to date by the
 * player messages from initialise to shutdown; race messages are heard from activate to
 * deactivate.
 */
#include "gameplay/pickups/NemesisSystem.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/PlayerRaceData.h"
#include "game_values/GameValue.h"
#include "kart/component/Kart.h"
#include "gameplay/GameMessage.h"
#include "gameplay/GameModule.h"
#include "gameplay/network/NetGameMessages.h"
#include "gameplay/network/NetMessageDispatcher.h"
#include "gameplay/network/NetRaceRuleMessages.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/race/RaceManagerSystem.h"
#include "gameplay/weapons/projectiles/ProjectileSplineSteering.h"
#include "kart/module/KartMessages.h"

#include <cstring>

namespace game {

namespace {

constexpr uint32_t kBalloonKind = 11;
constexpr uint32_t kNemesisOnScreenMessage = 9; // the HUD's "is your nemesis" banner
constexpr int32_t kLocalViews = 4;
constexpr uint32_t kSetNemesisId = uint32_t(network::RaceRuleMessage::SetNemesis);
// The power-up kinds whose hits count toward a nemesis.
bool countsTowardNemesis(uint32_t kind)
{
    switch (kind) {
    case 0: case 1: case 2: case 4: case 7: case 8: case 10: case 11: case 12: case 16:
        return true;
    default:
        return false;
    }
}

bool isHuman(const Player* player)
{
    return player != nullptr && (player->getKind() == Player::eTypeProfile || player->getKind() == Player::eTypeRemote);
}

// A player of this machine with a view of its own, who sees a new nemesis announced.
bool hasLocalView(const Player& player)
{
    return player.getKind() == Player::eTypeProfile && player.getLocalIndex() >= 0 &&
           player.getLocalIndex() < kLocalViews;
}

// Missing race data counts as team -1, and the ta >= 0 test keeps two players without a team from
// passing as team mates because -1 equals -1.
bool shareTeam(const Player& a, const Player& b)
{
    const int32_t ta = a.raceData != nullptr ? a.raceData->teamIndex : -1;
    const int32_t tb = b.raceData != nullptr ? b.raceData->teamIndex : -1;
    return ta >= 0 && ta == tb;
}

// Gives the exact bit pattern, so that award times can be stored and compared as integers; memcpy
// does this without breaking the aliasing rules.
uint32_t floatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

const qevo::QeObjectTypeInfo NemesisSystem::typeInfo("NemesisSystem", "NemesisSystem", &RaceGameSubsystem::typeInfo);
const GameSubsystemPools NemesisSystem::pools = {nullptr, 0};

const qevo::QeObjectTypeInfo* NemesisSystem::getType() const
{
    return &typeInfo;
}

NemesisSystem::~NemesisSystem()
{
    // Covers the race subscriptions too, which shutdown leaves alone, since the bus was given
    // pointers to members of this object.
    for (MessageSubscription& s : subscriptions)
        s.cancel();
}

qevo::QEerrno NemesisSystem::initialise()
{
    subscriptions[kSubPlayerAdded].bind<NemesisSystem, &NemesisSystem::onPlayerAddedMessage>(this);
    subscriptions[kSubPlayerRemoved].bind<NemesisSystem, &NemesisSystem::onPlayerRemovedMessage>(this);
    if (GameMessageBus* bus = GameMessageBus::get()) {
        bus->subscribe("PLAYERADDED", &subscriptions[kSubPlayerAdded]);
        bus->subscribe("PLAYERREMOVED", &subscriptions[kSubPlayerRemoved]);
    }
    network::NetMessageDispatcher* dispatcher = network::NetworkSystemModule::instanceDispatcher();
    // Having no dispatcher or failing to register isn't an error here: netRegistered stays 0 and
    // requestMark then applies marks on this machine alone.
    if (dispatcher != nullptr && netRegistered == 0)
        netRegistered = dispatcher->registerMessage(kSetNemesisId, &handleSetNemesis, this, true) == qevo::QE_OK ? 1 : 0;
    return qevo::QE_OK;
}

qevo::QEerrno NemesisSystem::shutdown()
{
    network::NetMessageDispatcher* dispatcher = network::NetworkSystemModule::instanceDispatcher();
    // The handler was registered with this object as its context, so it has to go before the
    // object does. The netRegistered test leaves a registration alone that this object didn't
    // make.
    if (dispatcher != nullptr && netRegistered != 0)
        dispatcher->unregisterMessage(kSetNemesisId);
    netRegistered = 0;
    subscriptions[kSubPlayerAdded].cancel();
    subscriptions[kSubPlayerRemoved].cancel();
    return qevo::QE_OK;
}

void NemesisSystem::activate()
{
    subscriptions[kSubStart].bind<NemesisSystem, &NemesisSystem::onStartMessage>(this);
    subscriptions[kSubRestart].bind<NemesisSystem, &NemesisSystem::onStartMessage>(this);
    subscriptions[kSubLapped].bind<NemesisSystem, &NemesisSystem::onLappedMessage>(this);
    subscriptions[kSubWeaponHit].bind<NemesisSystem, &NemesisSystem::onWeaponHitMessage>(this);
    subscriptions[kSubOvertake].bind<NemesisSystem, &NemesisSystem::onOvertakeMessage>(this);
    if (GameMessageBus* bus = GameMessageBus::get()) {
        bus->subscribe("RACE_FLOW_START", &subscriptions[kSubStart]);
        bus->subscribe("RACE_FLOW_RESTART", &subscriptions[kSubRestart]);
        bus->subscribe("OPPONENTLAPPED", &subscriptions[kSubLapped]);
        bus->subscribe("ACTUALWEAPONHIT", &subscriptions[kSubWeaponHit]);
        bus->subscribe("OVERTAKEOPPONENT", &subscriptions[kSubOvertake]);
    }
}

void NemesisSystem::deactivate()
{
    // Relies on the race subscriptions running from kSubStart up to kSubCount; one added outside
    // that range would stay bound after the race.
    for (uint32_t i = kSubStart; i < kSubCount; ++i)
        subscriptions[i].cancel();
}

void NemesisSystem::onGameValuesChanged()
{
    const GameValue* limit = getGameValue("nemesis.powerup_limit");
    const GameValue* distance = getGameValue("nemesis.finish_line_distance");
    // A missing, zero or negative limit becomes 0, which turns the hit rule in onWeaponHit off.
    // The sign is tested before the cast, as -1 would otherwise become a huge limit.
    powerupLimit = limit != nullptr && limit->asInt() > 0 ? uint32_t(limit->asInt()) : 0;
    finishLineDistance = distance != nullptr ? distance->asFloat() : 0.0f;
}

NemesisSystem::Record* NemesisSystem::findRecord(const Player& player)
{
    for (uint32_t i = 0; i < recordCount; ++i)
        if (records[i].player == &player)
            return &records[i];
    return nullptr;
}

const NemesisSystem::Record* NemesisSystem::findRecord(const Player& player) const
{
    for (uint32_t i = 0; i < recordCount; ++i)
        if (records[i].player == &player)
            return &records[i];
    return nullptr;
}

// Non-humans and players already tracked are skipped and still answer QE_OK, so a repeated message
// does no harm; a full table answers QE_ENOMEM. The rules are switched on from the second record,
// as a nemesis takes two players.
qevo::QEerrno NemesisSystem::addPlayer(Player& player)
{
    if (!isHuman(&player) || findRecord(player) != nullptr)
        return qevo::QE_OK;
    if (recordCount == kMaxRecords)
        return qevo::QE_ENOMEM;
    records[recordCount++] = Record{&player, {}, 0, 0};
    enabled = recordCount > 1 ? 1 : 0;
    return qevo::QE_OK;
}

void NemesisSystem::removePlayer(Player& player)
{
    for (uint32_t i = 0; i < recordCount; ++i) {
        if (records[i].player != &player)
            continue;
        // The last record fills the gap, so the order of records isn't stable and a Record or
        // Entry pointer must not be kept across a removal.
        records[i] = records[--recordCount];
        break;
    }
    for (uint32_t i = 0; i < recordCount; ++i) {
        Record& r = records[i];
        // The other players' entries hold a plain pointer to the one leaving, so it has to be
        // dropped here. Stopping at the first match is enough because findEntry adds an entry only
        // when none exists for that player.
        for (uint32_t e = 0; e < r.entryCount; ++e)
            if (r.entries[e].other == &player) {
                r.entries[e] = r.entries[--r.entryCount];
                break;
            }
    }
    if (recordCount <= 1) {
        for (uint32_t i = 0; i < recordCount; ++i)
            records[i].entryCount = 0;
        enabled = 0;
    }
}

// Resets the hit counts alone, for a start and a restart alike; nemesis and seen flags carry over
// into the new race.
void NemesisSystem::onRaceStart()
{
    if (enabled == 0)
        return;
    for (uint32_t i = 0; i < recordCount; ++i)
        for (Entry& e : records[i].entries)
            e.hits = 0;
}

// Finds a's entry about b, adding an unmarked one with no hits when `create` is set. Null when a
// isn't tracked, when there is no entry and none may be made, or when a's table is full, so
// callers must test it. The pointer leads into the record itself.
NemesisSystem::Entry* NemesisSystem::findEntry(const Player& a, Player& b, bool create)
{
    Record* r = findRecord(a);
    if (r == nullptr)
        return nullptr;
    for (uint32_t e = 0; e < r->entryCount; ++e)
        if (r->entries[e].other == &b)
            return &r->entries[e];
    if (!create || r->entryCount == kMaxEntries)
        return nullptr;
    r->entries[r->entryCount] = Entry{0, 0, &b, 0};
    return &r->entries[r->entryCount++];
}

// Answers in one direction only: b being a's nemesis says nothing about a being b's. A pair
// without an entry answers false.
bool NemesisSystem::isNemesis(const Player& a, const Player& b) const
{
    const Record* r = findRecord(a);
    for (uint32_t e = 0; r != nullptr && e < r->entryCount; ++e)
        if (r->entries[e].other == &b)
            return r->entries[e].isNemesis != 0;
    return false;
}

bool NemesisSystem::wasSeen(const Player& a, const Player& b) const
{
    const Record* r = findRecord(a);
    for (uint32_t e = 0; r != nullptr && e < r->entryCount; ++e)
        if (r->entries[e].other == &b)
            return r->entries[e].seen != 0;
    return false;
}

// Forgets the marks and hits but keeps the players tracked and the rules switched on.
void NemesisSystem::clearAll()
{
    for (uint32_t i = 0; i < recordCount; ++i)
        records[i].entryCount = 0;
}

// The first source that exists wins: the role override, the race manager (the override before the
// owner's), the dispatcher, and offline when there is none.
int32_t NemesisSystem::getNetworkRole() const
{
    if (roleOverride >= 0)
        return roleOverride;
    const RaceManagerSystem* race = raceOverride != nullptr ? raceOverride : owner != nullptr ? owner->getRaceManager() : nullptr;
    if (race != nullptr)
        return race->getNetworkRole();
    const network::NetMessageDispatcher* dispatcher = network::NetworkSystemModule::instanceDispatcher();
    return dispatcher != nullptr ? dispatcher->getRole() : network::kNetworkRoleOffline;
}

// Messages name players by slot index, and this turns one back into a player. It searches the
// records, so the slot of an untracked player gives null.
Player* NemesisSystem::playerBySlot(uint32_t slot) const
{
    for (uint32_t i = 0; i < recordCount; ++i)
        if (records[i].player != nullptr && records[i].player->slotIndex == slot)
            return records[i].player;
    return nullptr;
}

// Asks for b to become a's nemesis, or with `flag` false to stop being it. Team mates are left out
// before anything is sent, for clearing as well as for marking.
void NemesisSystem::requestMark(Player& a, Player& b, uint32_t reason, bool flag)
{
    if (shareTeam(a, b))
        return;
    network::NetMessageDispatcher* dispatcher = network::NetworkSystemModule::instanceDispatcher();
    if (netRegistered == 0 || dispatcher == nullptr || !dispatcher->isRegistered(kSetNemesisId)) {
        setNemesis(a, b, reason, flag);
        return;
    }
    network::NetSetNemesisMessage message;
    network::netInitMessage(&message, *network::netMessageLayout(kSetNemesisId));
    message.kartIndex = a.slotIndex;
    message.nemesisIndex = b.slotIndex;
    message.isNemesis = flag ? 1 : 0;
    message.reason = reason;
    network::NetMessageRecipients to;
    // A client addresses the host alone, which decides and passes the mark on; in other roles the
    // default recipients stand.
    if (getNetworkRole() == network::kNetworkRoleClient) {
        to.mode = 2;
        to.count = 1;
        to.peers[0] = network::NetworkSystemModule::instanceHostPeer();
    }
    ++marksSent;
    dispatcher->send(to, message.header); // here and offline the dispatcher applies it first
}

void NemesisSystem::handleSetNemesis(void* self, const network::NetGameMessage& message, int32_t fromPeer)
{
    static_cast<NemesisSystem*>(self)->onNetSetNemesis(message, fromPeer);
}

void NemesisSystem::onNetSetNemesis(const network::NetGameMessage& message, int32_t fromPeer)
{
    const int32_t role = getNetworkRole();
    // Three sources are accepted: this machine itself, the host when this is a client, and another
    // peer when this is the host. A client's mark arriving at another client is refused.
    const bool fromHost = role == network::kNetworkRoleClient && fromPeer == network::NetworkSystemModule::instanceHostPeer();
    const bool clientAsks = role == network::kNetworkRoleHost && fromPeer != network::NetMessageDispatcher::kLocalPeer;
    if (message.id != kSetNemesisId || !network::netRaceRuleMessageValid(message) ||
        (fromPeer != network::NetMessageDispatcher::kLocalPeer && !fromHost && !clientAsks)) {
        ++marksRefused;
        return;
    }
    // The cast is sound only because the id and the message's validity were tested above.
    const network::NetSetNemesisMessage& mark = reinterpret_cast<const network::NetSetNemesisMessage&>(message);
    Player* a = playerBySlot(mark.kartIndex);
    Player* b = playerBySlot(mark.nemesisIndex);
    if (a == nullptr || b == nullptr) {
        qevo::qeTrace("NemesisSystem: a mark for players %u and %u, not both tracked here\n", unsigned(mark.kartIndex),
                      unsigned(mark.nemesisIndex));
        ++marksRefused;
        return;
    }
    // The host sends a client's request out as a mark of its own instead of just applying it, so
    // the other machines hear it too. Its own copy comes from the local peer and takes the other
    // branch, which ends the round.
    if (clientAsks)
        requestMark(*a, *b, mark.reason, mark.isNemesis != 0);
    else
        setNemesis(*a, *b, mark.reason, mark.isNemesis != 0);
}

void NemesisSystem::sendTrigger(Player& a, Player& b, bool seen, bool set)
{
    TriggerNemesisMessage message = {{0, 0}, &a, &b, uint8_t(seen ? 1 : 0), uint8_t(set ? 1 : 0)};
    ++triggersSent;
    if (GameMessageBus* bus = GameMessageBus::get())
        bus->send(&message.header, "TRIGGERNEMESIS", sizeof message);
}

// Needs a player with a local view: a local index of -1 would turn into a huge number in the cast.
// setNemesis tests this with hasLocalView first.
void NemesisSystem::showMark(const Player& a, const Player& nemesis)
{
    GameMessage shown;
    shown.set(uint32_t(a.getLocalIndex()), kNemesisOnScreenMessage, true, nemesis.getDisplayName(), 0);
    ++marksShown;
    if (GameMessageBus* bus = GameMessageBus::get())
        bus->send(&shown.header, "OSDONSCREENMESSAGE", sizeof shown);
}

// Applies a mark to the record and announces it; true when it was applied. Off a client, a mark
// that changes nothing stops here, so a repeated one shows no second banner.
bool NemesisSystem::setNemesis(Player& a, Player& b, uint32_t reason, bool flag)
{
    (void)reason;
    // A client takes the host's word even where it already agrees.
    const bool client = getNetworkRole() == network::kNetworkRoleClient;
    Entry* e = findEntry(a, b, true);
    if (e == nullptr || (!client && (e->isNemesis != 0) == flag))
        return false;
    e->isNemesis = flag ? 1 : 0;
    if (flag) {
        e->seen = 1;
        if (hasLocalView(a)) {
            showMark(a, b);
            sendTrigger(a, b, false, true);
        }
        // Two players aren't each other's nemesis: marking b for a clears a for b. The call
        // returns here with the flag false and takes the clearing path, which asks for nothing
        // further, so the exchange ends. A client leaves this to the host.
        if (!client && !shareTeam(a, b))
            requestMark(b, a, kReasonMutualClear, false);
        return true;
    }
    // Read before it is reset, because the trigger reports whether the mark had been seen. The
    // players go in reverse order compared with the marking trigger.
    const bool seen = e->seen != 0;
    e->seen = 0;
    sendTrigger(b, a, seen, false);
    return true;
}

// Each side of a hit is judged where its kart is driven: the attacker's machine handles revenge
// and the victim's counts the hit. When both karts are driven on one machine, both parts run.
void NemesisSystem::onWeaponHit(uint32_t kind, Kart* attackerKart, Kart* victimKart, float awardTime)
{
    if (enabled == 0 || attackerKart == nullptr || victimKart == nullptr || attackerKart == victimKart)
        return;
    Player* attacker = attackerKart->getPlayer();
    Player* victim = victimKart->getPlayer();
    if (!isHuman(attacker) || !isHuman(victim))
        return;
    Entry* e = findEntry(*victim, *attacker, true);
    if (e == nullptr || !countsTowardNemesis(kind))
        return;
    // Hitting back wipes the hits the attacker had taken from this victim and asks to clear the
    // victim as the attacker's nemesis. The lookup doesn't create an entry, as without one there
    // is nothing to clear.
    if (attackerKart->locallyDriven) {
        if (Entry* back = findEntry(*attacker, *victim, false)) {
            back->hits = 0;
            requestMark(*attacker, *victim, kReasonRevenge, false);
        }
    }
    if (!victimKart->locallyDriven)
        return;
    // Can't be null here, since findEntry just returned an entry from this same record.
    Record* r = findRecord(*victim);
    if (kind == kBalloonKind && r->lastBalloon == floatBits(awardTime))
        return; // one balloon use counts once
    ++e->hits;
    r->lastBalloon = floatBits(awardTime);
    // Testing for equality asks once per count: with a limit of 3 the third hit asks and the
    // fourth doesn't, until a race start or a revenge hit sets the count back to 0.
    if (powerupLimit != 0 && e->hits == powerupLimit)
        requestMark(*victim, *attacker, kReasonHits, true);
}

// The lapped player gets the lapper as nemesis. The machine driving the lapper makes the request,
// so that the others don't repeat it.
void NemesisSystem::onOpponentLapped(Kart& lapper, Kart& lapped)
{
    Player* a = lapped.getPlayer();
    Player* b = lapper.getPlayer();
    if (enabled == 0 || !isHuman(a) || !isHuman(b) || !lapper.locallyDriven)
        return;
    requestMark(*a, *b, kReasonLapped, true);
}

void NemesisSystem::onOvertake(Kart& overtaking, Kart& overtaken, float trackLength, uint32_t laps)
{
    if (enabled == 0 || laps == 0 || overtaking.trackProgress.lapCount == 0 || overtaken.trackProgress.lapCount == 0)
        return;
    const float d = overtaking.trackProgress.totalDistance;
    Player* a = overtaken.getPlayer();
    Player* b = overtaking.getPlayer();
    // Only overtakes late in the race count. With 3 laps, a track of 1000 and a finish line
    // distance of 200, the limit is 4 * 1000 - 200 = 3800, so an overtake at 3801 counts and one
    // at 3800 doesn't. Here the overtaken player's machine makes the request.
    if (d > float(laps + 1) * trackLength - finishLineDistance && isHuman(a) && isHuman(b) && overtaken.locallyDriven)
        requestMark(*a, *b, kReasonOvertaken, true);
}

void NemesisSystem::onPlayerAddedMessage(const GameMessageHeader* record)
{
    const NemesisPlayerMessage* m = messageAs<NemesisPlayerMessage>(record);
    if (m != nullptr && m->player != nullptr)
        addPlayer(*m->player);
}

void NemesisSystem::onPlayerRemovedMessage(const GameMessageHeader* record)
{
    const NemesisPlayerMessage* m = messageAs<NemesisPlayerMessage>(record);
    if (m != nullptr && m->player != nullptr)
        removePlayer(*m->player);
}

void NemesisSystem::onStartMessage(const GameMessageHeader*)
{
    onRaceStart();
}

void NemesisSystem::onLappedMessage(const GameMessageHeader* record)
{
    const KartPairMessage* m = messageAs<KartPairMessage>(record);
    if (m != nullptr && m->kart != nullptr && m->other != nullptr)
        onOpponentLapped(*m->kart, *m->other);
}

void NemesisSystem::onWeaponHitMessage(const GameMessageHeader* record)
{
    const ActualWeaponHitMessage* m = messageAs<ActualWeaponHitMessage>(record);
    // The second amount is passed on as the award time, by which onWeaponHit recognises hits of
    // the same balloon.
    if (m != nullptr)
        onWeaponHit(m->kind, m->attacker, m->victim, m->amounts[1]);
}

void NemesisSystem::onOvertakeMessage(const GameMessageHeader* record)
{
    const KartPairMessage* m = messageAs<KartPairMessage>(record);
    if (m == nullptr || m->kart == nullptr || m->other == nullptr)
        return;
    const RaceManagerSystem* race = owner != nullptr ? owner->getRaceManager() : nullptr;
    const ProjectileTrack* track = raceProjectileTrack();
    // Without a race manager or a positive lap count this is 0, and onOvertake then ignores the
    // message. The sign is tested before the cast to unsigned.
    const uint32_t laps = race != nullptr && race->lapCount > 0 ? uint32_t(race->lapCount) : 0;
    onOvertake(*m->kart, *m->other, track != nullptr ? track->getLength() : 0.0f, laps);
}

} // namespace game
