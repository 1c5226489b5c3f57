// The Own The Corners rules.
#include "gameplay/race/RaceSystemOwnTheCorners.h"
#include "gameplay/race/RaceEventMessages.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/text/QeStringUtil.h"
#include "game_event_structure/Player.h"
#include "game_values/GameValue.h"
#include "gameplay/GameModule.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/network/LobbySession.h"
#include "gameplay/network/NetGameMessages.h"
#include "gameplay/network/NetMessageDispatcher.h"
#include "gameplay/network/NetRaceRuleMessages.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/pickups/PickupSystems.h"
#include "gameplay/race/OwnTheCornersComponents.h"
#include "gameplay/race/RaceMessageNames.h"
#include "kart/component/Kart.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace game {

using network::NetMessageDispatcher;

// Times each locally driven kart from a corner's entry trigger to its exit trigger and gives the
// corner to the lowest time. The pieces placed by the track's spawners are grouped into corner
// records at race begin, or in the first update that finds them. A finished run goes from
// onKartInTrigger through sendClaim to claimCorner, which a client leaves to the host; an accepted
// claim goes through sendOwnerChange to updateCorner. These steps share the corner records and the
// timing of each kart, so a run counts only once the corners are built.
const qevo::QeObjectTypeInfo RaceSystemOwnTheCorners::typeInfo("RaceSystemOwnTheCorners", "RaceSystemOwnTheCorners", &RaceGameSubsystem::typeInfo);
static const GameSubsystemPool s_ownTheCornersPools[] = {{"UPDATE", "MODE_SPECIFIC"}, {"UPDATE", "SYSTEM_MODULES"}};
const GameSubsystemPools RaceSystemOwnTheCorners::pools = {s_ownTheCornersPools, 2};

namespace {

// A claim travels from a client to the host; the owner change travels back from the host.
constexpr uint32_t kClaim = uint32_t(network::RaceRuleMessage::CornerCompleted);
constexpr uint32_t kOwnerChanged = uint32_t(network::RaceRuleMessage::CornerOwnerChanged);

// "CORNEROWNERCHANGED": the corner id, the old owner, the new owner and the old owner's time.
static_assert(sizeof(CornerOwnerChangedMessage) == 24, "the listeners read 24-byte records");

// The dispatcher calls plain functions, so the owner pointer given to the registrar in initialise
// is cast back to the system here.
void handleClaim(void* owner, const network::NetGameMessage& message, int32_t fromPeer)
{
    static_cast<RaceSystemOwnTheCorners*>(owner)->onNetClaim(message, fromPeer);
}

void handleOwnerChanged(void* owner, const network::NetGameMessage& message, int32_t fromPeer)
{
    static_cast<RaceSystemOwnTheCorners*>(owner)->onNetOwnerChanged(message, fromPeer);
}

} // namespace

const qevo::QeObjectTypeInfo* RaceSystemOwnTheCorners::getType() const
{
    return &typeInfo;
}

RaceSystemOwnTheCorners::RaceSystemOwnTheCorners()
{
    // Slot i is subscribed to names[i] in activate, so this order must match that list: slot 3 is
    // the restart, slot 4 the begin and slot 5 the pre-uninitialise message.
    subscriptions[0].bind<RaceSystemOwnTheCorners, &RaceSystemOwnTheCorners::onIgnoredMessage>(this);
    subscriptions[1].bind<RaceSystemOwnTheCorners, &RaceSystemOwnTheCorners::onIgnoredMessage>(this);
    subscriptions[2].bind<RaceSystemOwnTheCorners, &RaceSystemOwnTheCorners::onIgnoredMessage>(this);
    subscriptions[3].bind<RaceSystemOwnTheCorners, &RaceSystemOwnTheCorners::onRestartMessage>(this);
    subscriptions[4].bind<RaceSystemOwnTheCorners, &RaceSystemOwnTheCorners::onBeginMessage>(this);
    subscriptions[5].bind<RaceSystemOwnTheCorners, &RaceSystemOwnTheCorners::onPreSpawnerUninitialise>(this);
}

RaceSystemOwnTheCorners::~RaceSystemOwnTheCorners()
{
    cancelSubscriptions();
}

qevo::QEerrno RaceSystemOwnTheCorners::initialise()
{
    // A pool error doesn't stop the network registration below; it is handed back at the end.
    const qevo::QEerrno err = takePools(pools, taken);
    pieces.setPool(taken[0]);
    if (NetMessageDispatcher* dispatcher = network::NetworkSystemModule::instanceDispatcher(); dispatcher != nullptr && netRegistered == 0) {
        // A claim is judged by the host alone; a change of owner runs on every machine.
        network::NetMessageRegistrar group(*dispatcher, this);
        group.add(kClaim, &handleClaim);
        group.add(kOwnerChanged, &handleOwnerChanged, true);
        // Stays 0 when the registration failed, so shutdown has nothing to unregister and a later
        // initialise tries again.
        netRegistered = group.finish() == qevo::QE_OK ? 1 : 0;
    }
    return err;
}

qevo::QEerrno RaceSystemOwnTheCorners::registerComponentTypes()
{
    // Its own list when set, else the game-object builder's.
    qevo::QeComponentFactoryList* list =
        componentFactories != nullptr ? componentFactories : owner != nullptr ? owner->getComponentFactories() : nullptr;
    // Without a factory list or the first pool there is nothing to register, and that counts as
    // success.
    if (list == nullptr || taken[0] == nullptr)
        return qevo::QE_OK;
    return registerOwnTheCornersComponents(*list, *taken[0], this);
}

qevo::QEerrno RaceSystemOwnTheCorners::shutdown()
{
    // The dispatcher holds a raw pointer to this object, so its handlers must come off before the
    // object goes away.
    if (NetMessageDispatcher* dispatcher = network::NetworkSystemModule::instanceDispatcher(); dispatcher != nullptr && netRegistered != 0) {
        dispatcher->unregisterMessagesOf(this);
    }
    netRegistered = 0;
    releaseCorners();
    cancelSubscriptions();
    return qevo::QE_OK;
}

void RaceSystemOwnTheCorners::onGameValuesChanged()
{
    // Only the lookup happens here; the values are read through these pointers when a corner is
    // exited or changes hands.
    positionTimeAddition = getGameValue("own_the_corners.position_time_addition");
    reducePointsOnLoss = getGameValue("own_the_corners.reduce_points_on_corner_lost");
}

void RaceSystemOwnTheCorners::activate()
{
    // Cancelling first keeps a second activation without a deactivation in between from
    // subscribing the same slots twice.
    cancelSubscriptions();
    if (GameMessageBus* bus = GameMessageBus::get()) {
        const char* const names[kSubscriptions] = {"RACE_FLOW_START",   "RACE_FLOW_QUIT",  "RACE_FLOW_FINISHED",
                                                   "RACE_FLOW_RESTART", "RACE_FLOW_BEGIN",
                                                   raceMessageNames[eRaceSystemPreSpawnerUninitialise]};
        for (uint32_t i = 0; i < kSubscriptions; ++i)
            bus->subscribe(names[i], &subscriptions[i]);
    }
    createPieceSpawners();
    // Makes the next begin message group the pieces anew instead of keeping the last race's
    // records.
    cornersBuilt = 0;
}

void RaceSystemOwnTheCorners::deactivate()
{
    destroyPieceSpawners();
    cancelSubscriptions();
}

SpawnerSystem* RaceSystemOwnTheCorners::getSpawnerSystem() const
{
    if (spawnerOverride != nullptr)
        return spawnerOverride;
    return owner != nullptr ? owner->findSystem<SpawnerSystem>() : nullptr;
}

void RaceSystemOwnTheCorners::createPieceSpawners()
{
    SpawnerSystem* spawners = getSpawnerSystem();
    if (spawners == nullptr)
        return;
    // One pooled piece for each corner spawner of the track; a track without any makes none.
    uint32_t counts[3] = {};
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t type = kPieceTypes[i];
        counts[i] = spawners->getComponentCount(type);
        // A bit is set only for a spawner that was really created, with the trigger type at bit 0,
        // so destroyPieceSpawners leaves the other types alone.
        if (counts[i] > 0 && spawners->createObjectSpawner(type, counts[i], 1) == qevo::QE_OK)
            createdSpawners |= 1u << (type - kSpawnCornerTrigger);
    }
    qevo::qeTraceChannel("RACE", "Own The Corners: the track places %u corner triggers, %u entry and %u exit flags\n",
                         counts[2], counts[0], counts[1]);
}

void RaceSystemOwnTheCorners::destroyPieceSpawners()
{
    SpawnerSystem* spawners = getSpawnerSystem();
    for (const uint32_t type : kPieceTypes)
        if (spawners != nullptr && (createdSpawners & 1u << (type - kSpawnCornerTrigger)) != 0)
            spawners->destroyObjectSpawner(type);
    createdSpawners = 0;
}

void RaceSystemOwnTheCorners::cancelSubscriptions()
{
    GameMessageBus* bus = GameMessageBus::get();
    for (MessageSubscription& subscription : subscriptions) {
        if (bus != nullptr && subscription.id != 0)
            bus->unsubscribe(subscription.id, &subscription);
        subscription.id = 0;
    }
}

void RaceSystemOwnTheCorners::onBeginMessage(const GameMessageHeader*)
{
    // The corner spawners place their pieces in the spawner system's first frame of the race,
    // which may come after this message: the corners are then built once the pieces are in.
    if (cornersBuilt == 0 && pieces.size() == 0)
        buildWhenPlaced = 1;
    else
        buildCorners();
    // Needed even when the corners were built earlier, since buildCorners then returns at once
    // without clearing owners and timings.
    resetTiming();
}

// ---------------------------------------------------------------- corner records

bool RaceSystemOwnTheCorners::buildCorner(const CornerComponentBase* const* group, uint32_t count, Corner* out)
{
    // Filled as a local copy, so a refused group leaves *out untouched.
    Corner corner = {};
    // The id equals the record's index in corners, because buildCorners raises cornerCount only
    // after a success.
    corner.id = cornerCount;
    corner.bestTime = kUnowned;
    corner.owner = kNoPlayer;
    uint32_t flagsOnSide[2] = {};
    for (uint32_t i = 0; i < count; ++i) {
        const CornerComponentBase* piece = group[i];
        // A piece not marked kExit counts as an entry piece.
        const uint32_t side = piece->side == CornerComponentBase::kExit ? 1 : 0;
        if (piece->pieceKind == CornerComponentBase::kTrigger) {
            CornerTrigger* trigger = const_cast<CornerTrigger*>(static_cast<const CornerTrigger*>(piece));
            if (side == 0) {
                corner.entryTrigger = trigger;
                // The entry trigger names the corner; the taken and lost messages show this name.
                qevo::qeStringCopy(corner.name, piece->name, sizeof(corner.name));
            } else {
                corner.exitTrigger = trigger;
            }
        } else if (flagsOnSide[side] < kFlagsPerSide) {
            // Flags are stored by side, entry flags from index 0 and exit flags from
            // kFlagsPerSide. If that is 2, the second exit flag lands at 1 * 2 + 1 = 3. Flags
            // beyond a full side are dropped by the test above.
            corner.flags[side * kFlagsPerSide + flagsOnSide[side]++] =
                const_cast<CornerFlag*>(static_cast<const CornerFlag*>(piece));
        }
    }
    if (count != 6 && flagsOnSide[0] != kFlagsPerSide && flagsOnSide[1] != kFlagsPerSide)
        return false;
    *out = corner;
    return true;
}

void RaceSystemOwnTheCorners::buildCorners()
{
    if (cornersBuilt != 0)
        return;
    // The cap is the size of the sorted array; pieces beyond it are left out.
    const uint32_t count = std::min(pieces.size(), 6 * kMaxCorners);
    const CornerComponentBase* sorted[6 * kMaxCorners];
    for (uint32_t i = 0; i < count; ++i)
        sorted[i] = static_cast<const CornerComponentBase*>(pieces.at(i));
    // Brings the pieces of one corner next to each other, as the grouping below compares
    // neighbours only. The stable sort keeps their pool order, which decides the flags' slots.
    std::stable_sort(sorted, sorted + count, [](const CornerComponentBase* a, const CornerComponentBase* b) {
        return a->cornerIndex < b->cornerIndex;
    });
    cornerCount = 0;
    for (uint32_t first = 0; first < count && cornerCount < kMaxCorners;) {
        // The end index stops one past the group: with corner indices 4, 4, 4, 7 and first = 0 it
        // stops at 3, and the next group starts there.
        uint32_t end = first + 1;
        while (end < count && sorted[end]->cornerIndex == sorted[first]->cornerIndex)
            ++end;
        Corner& corner = corners[cornerCount];
        if (!buildCorner(sorted + first, end - first, &corner)) {
            qevo::qeTrace("Own The Corners: corner index %u is incomplete; no further corners\n", sorted[first]->cornerIndex);
            // The corners built before this one stay in use.
            break;
        }
        // onKartInTrigger finds the record through this id. Ids count up from 0 without gaps while
        // cornerIndex may skip: 4 and 7 become 0 and 1.
        for (uint32_t i = first; i < end; ++i)
            const_cast<CornerComponentBase*>(sorted[i])->cornerId = int32_t(corner.id);
        ++cornerCount;
        first = end;
    }
    // Set even when the loop stopped early or found nothing, so further calls return at once until
    // activate or releaseCorners clears it.
    cornersBuilt = 1;
    qevo::qeTraceChannel("RACE", "Own The Corners: %u corners from %u pieces\n", cornerCount, pieces.size());
    // Must follow the count: it clears the new records and flags and derives each kart's last
    // corner from cornerCount.
    resetTiming();
}

void RaceSystemOwnTheCorners::releaseCorners()
{
    // A cornerId of -1 makes onKartInTrigger ignore the trigger, so no piece refers to a record
    // that is gone.
    for (uint32_t i = 0; i < pieces.size(); ++i)
        static_cast<CornerComponentBase*>(pieces.at(i))->cornerId = -1;
    cornerCount = 0;
    cornersBuilt = 0;
    buildWhenPlaced = 0;
}

void RaceSystemOwnTheCorners::setFlags(Corner& corner, uint32_t ownerIndex)
{
    // The flags get -1 for nobody, 0 to 3 for the local human with that index and 4 for another
    // driver, such as a remote one. An owner index of kKarts or more counts as nobody.
    int32_t local = -1;
    if (const Player* owner = ownerIndex < kKarts ? playerByIndex(ownerIndex) : nullptr)
        local = isLocalHuman(*owner) && owner->getLocalIndex() >= 0 && owner->getLocalIndex() < 4 ? owner->getLocalIndex() : 4;
    for (CornerFlag* flag : corner.flags)
        if (flag != nullptr)
            flag->setOwner(local);
}

void RaceSystemOwnTheCorners::resetTiming()
{
    for (uint32_t i = 0; i < cornerCount; ++i) {
        Corner& corner = corners[i];
        // Zero replaces the kUnowned that buildCorner wrote and marks a free corner: claimCorner
        // lets the first claim win while bestTime isn't above 0.
        corner.bestTime = 0.0f;
        corner.owned = 0;
        corner.owner = kNoPlayer;
        corner.ownedTime = 0.0f;
        setFlags(corner, kNoPlayer);
    }
    // Each kart starts outside the corners, with the highest corner id as its last corner: five
    // corners give 4, none gives -1. A display timer of -1 means that no countdown is running.
    for (KartTiming& record : timing)
        record = KartTiming{-1, cornerCount > 0 ? int32_t(cornerCount - 1) : -1, 0, 0.0f, 0.0f, kDisplayIdle, -1.0f};
}

const RaceSystemOwnTheCorners::Corner* RaceSystemOwnTheCorners::findCorner(uint32_t id) const
{
    const Corner* found = nullptr;
    for (uint32_t i = 0; i < cornerCount; ++i)
        if (corners[i].id == id)
            found = &corners[i];
    return found;
}

RaceSystemOwnTheCorners::Corner* RaceSystemOwnTheCorners::findCornerRecord(uint32_t id)
{
    // The record lies in this object's own array and this method isn't const, so dropping the
    // const is valid.
    return const_cast<Corner*>(findCorner(id));
}

uint32_t RaceSystemOwnTheCorners::getOwnerOfAllCorners() const
{
    if (cornerCount == 0)
        return kNoPlayer;
    uint32_t owner = kNoPlayer;
    for (uint32_t i = 0; i < cornerCount; ++i) {
        if (owner == kNoPlayer)
            owner = corners[i].owner;
        else if (corners[i].owner != owner)
            return kNoPlayer;
    }
    return owner;
}

Player* RaceSystemOwnTheCorners::playerByIndex(uint32_t index) const
{
    return getPlayerOfKartIndex(index);
}

// ---------------------------------------------------------------- timing

void RaceSystemOwnTheCorners::onKartInTrigger(const CornerTrigger& trigger, Kart& kart)
{
    // A negative id belongs to a piece not grouped into a corner and must be caught before the
    // cast to unsigned.
    Corner* corner = trigger.cornerId >= 0 ? findCornerRecord(uint32_t(trigger.cornerId)) : nullptr;
    const uint32_t index = kartIndexOf(kart);
    Player* player = getPlayerOfKart(kart);
    // Only karts driven on this machine are timed, and a kart facing backwards neither starts nor
    // ends a run.
    if (corner == nullptr || index >= kKarts || player == nullptr || !kart.locallyDriven ||
        kart.trackProgress.facingBackwards != 0)
        return;
    KartTiming& record = timing[index];
    const int32_t id = int32_t(corner->id);
    // Touching a trigger of another corner abandons the run without a claim. If it is that
    // corner's entry trigger, a new run starts just below.
    if (record.inCorner != 0 && record.currentCorner != id) {
        record.currentCorner = -1;
        record.cornerTime = 0.0f;
        record.inCorner = 0;
    }
    // The second test keeps a kart still inside the entry trigger from restarting its clock on a
    // repeated call. After the exit inCorner is 0, so the corner can be timed again on the next
    // pass.
    if (&trigger == corner->entryTrigger && !(record.inCorner != 0 && record.currentCorner == id)) {
        record.cornerTime = 0.0f;
        record.currentCorner = id;
        record.lastCorner = id;
        record.inCorner = 1;
        record.displayState = kDisplayTiming;
        KartEnterTimedSectionMessage entered{};
        entered.kartIndex = index;
        entered.kart = &kart;
        // Listeners get a pointer into the live timing array, whose values go on changing after
        // the message.
        entered.timing = &record;
        sendGameMessage(&entered.header, "KARTENTERTIMEDSECTION", sizeof(entered));
        showMessage(*player, kMessageCornerEntered, nullptr, corner->id);
    } else if (&trigger == corner->exitTrigger && record.inCorner != 0 && record.currentCorner == id) {
        record.displayState = kDisplayExited;
        record.displayTimer = kExitDisplayTime;
        const int32_t position = player->raceData != nullptr ? player->raceData->racePosition : 0;
        // The list's entry for the race position is added to the driven time. 4.20 s with an
        // addition of 0.50 claims 4.70, which loses to a standing 4.60. A player without race data
        // uses position 0.
        record.positionBonus = raceModeListItem(positionTimeAddition, position);
        // Where this machine decides claims itself, the decision can fall inside this call, so
        // CORNEROWNERCHANGED may go out before KARTEXITTIMEDSECTION.
        sendClaim(index, corner->id, record.cornerTime + record.positionBonus);
        // Stops the clock in update and lets the display countdown run; cornerTime keeps its final
        // value for the listeners.
        record.inCorner = 0;
        KartExitTimedSectionMessage exited{};
        exited.kartIndex = index;
        exited.timing = &record;
        exited.racePosition = position;
        exited.kart = &kart;
        sendGameMessage(&exited.header, "KARTEXITTIMEDSECTION", sizeof(exited));
    }
}

void RaceSystemOwnTheCorners::sendClaim(uint32_t player, uint32_t id, float time)
{
    NetMessageDispatcher* dispatcher = network::NetworkSystemModule::instanceDispatcher();
    // A client hands the claim to the host alone and changes nothing here; a win comes back as an
    // owner change.
    if (isNetworkClient() && dispatcher != nullptr && dispatcher->isRegistered(kClaim)) {
        network::NetCornerCompletedMessage message;
        network::netInitMessage(&message, *network::netMessageLayout(kClaim));
        message.kartIndex = player;
        message.corner = id;
        message.time = time;
        network::NetMessageRecipients host;
        host.mode = 2;
        host.count = 1;
        host.peers[0] = network::NetworkSystemModule::instanceHostPeer();
        dispatcher->send(host, message.header);
        return;
    }
    // A client gets here only when the message couldn't be sent. Its claim is then dropped, since
    // deciding it locally could make the machines disagree.
    if (!isNetworkClient())
        claimCorner(player, id, time);
}

void RaceSystemOwnTheCorners::claimCorner(uint32_t player, uint32_t id, float time)
{
    Player* claimer = playerByIndex(player);
    Corner* corner = findCornerRecord(id);
    // A claim by a driver who has already finished, or for an unknown corner, is dropped without a
    // sound.
    if (claimer == nullptr || claimer->raceData == nullptr || claimer->raceData->finished != 0 || corner == nullptr)
        return;
    // The first claim on a free corner wins whatever its time; later ones must be strictly lower,
    // so 4.70 against 4.70 fails and plays the failure cue.
    if (!(corner->bestTime > 0.0f) || time < corner->bestTime) {
        // The previous owner may be the claimer. Beating one's own time then costs 1 point and
        // earns 1, a net 0; with the option off it earns 1 each time.
        if (corner->owner < kKarts && raceModeBool(reducePointsOnLoss))
            if (Player* previous = playerByIndex(corner->owner))
                addScore(*previous, -1);
        addScore(*claimer, 1);
        // The record must still hold the old owner here, because updateCorner overwrites it.
        sendOwnerChange(corner->owner, player, id, time);
        return;
    }
    playCue(*claimer, kCueClaimFailed);
}

void RaceSystemOwnTheCorners::sendOwnerChange(uint32_t oldOwner, uint32_t newOwner, uint32_t id, float time)
{
    NetMessageDispatcher* dispatcher = network::NetworkSystemModule::instanceDispatcher();
    // Once sent, the change isn't applied here: it arrives through onNetOwnerChanged, which
    // accepts the local peer. Calling updateCorner as well would send its messages and cues twice.
    if (dispatcher != nullptr && dispatcher->isRegistered(kOwnerChanged)) {
        network::NetCornerOwnerChangedMessage message;
        network::netInitMessage(&message, *network::netMessageLayout(kOwnerChanged));
        message.newOwnerIndex = newOwner;
        // Limits the index, so a value above kNoPlayer travels as kNoPlayer.
        message.previousOwnerIndex = std::min(oldOwner, kNoPlayer);
        message.corner = id;
        message.time = time;
        dispatcher->send(network::NetMessageRecipients(), message.header);
        return;
    }
    // Without a registered message the change is applied directly, so the rules also work with no
    // dispatcher.
    updateCorner(oldOwner, newOwner, id, time);
}

void RaceSystemOwnTheCorners::updateCorner(uint32_t oldOwner, uint32_t newOwner, uint32_t id, float time)
{
    Corner* corner = findCornerRecord(id);
    if (corner == nullptr)
        return;
    // Read before the reset below, so the listeners learn how long the old owner held the corner;
    // it is 0 on a first claim. The count restarts even when an owner only improves his time.
    const float oldOwnedTime = corner->ownedTime;
    corner->bestTime = time;
    corner->owned = 1;
    corner->owner = newOwner;
    CornerOwnerChangedMessage changed{};
    changed.corner = id;
    changed.previousOwner = oldOwner;
    changed.newOwner = newOwner;
    changed.secondsHeld = oldOwnedTime;
    sendGameMessage(&changed.header, "CORNEROWNERCHANGED", sizeof(changed));
    corner->ownedTime = 0.0f;
    setFlags(*corner, newOwner);
    qevo::qeTraceChannel("RACE", "Own The Corners: corner %u owned by %u in %.3f s\n", id, newOwner, double(time));
    // An owner who beat his own time has the record and the flags updated, but gets no taken or
    // lost notice.
    if (oldOwner == newOwner)
        return;
    if (const Player* taker = playerByIndex(newOwner)) {
        showMessage(*taker, kMessageCornerTaken, corner->name, 0);
        playCue(*taker, kCueCornerTaken);
    }
    // A first claim has no old owner to tell, and the range test keeps such an index away from the
    // lookup.
    if (const Player* loser = oldOwner < kKarts ? playerByIndex(oldOwner) : nullptr) {
        showMessage(*loser, kMessageCornerLost, corner->name, newOwner);
        playCue(*loser, kCueCornerLost);
    }
}

qevo::QEerrno RaceSystemOwnTheCorners::update(float dt)
{
    // Finishes what onBeginMessage put off, in the first frame that has pieces. Clearing the flag
    // makes it happen once for each postponed begin.
    if (buildWhenPlaced != 0 && pieces.size() > 0) {
        buildWhenPlaced = 0;
        buildCorners();
    }
    for (uint32_t i = 0; i < cornerCount; ++i)
        if (corners[i].owned != 0)
            corners[i].ownedTime += dt;
    for (KartTiming& record : timing) {
        // A kart is either being timed or counting down its exit display. Entering a corner again
        // pauses the countdown, and the next exit sets it afresh.
        if (record.inCorner != 0) {
            record.cornerTime += dt;
        } else if (record.displayTimer >= 0.0f) {
            // The clamp makes the end exactly 0 for the test below: 0.010 left and a dt of 0.016
            // give 0, not -0.006. The timer then goes to -1, so the switch to idle happens once.
            record.displayTimer = std::max(0.0f, record.displayTimer - dt);
            if (record.displayTimer == 0.0f) {
                record.displayState = kDisplayIdle;
                record.displayTimer = -1.0f;
            }
        }
    }
    clock += dt;
    return qevo::QE_OK;
}

// ---------------------------------------------------------------- network

void RaceSystemOwnTheCorners::onNetClaim(const network::NetGameMessage& message, int32_t fromPeer)
{
    // The id and the contents are checked before the cast below reads the message as a claim. A
    // client judges no claims.
    if (message.id != kClaim || !network::netRaceRuleMessageValid(message) || isNetworkClient())
        return;
    // A claim from another peer counts only on the host; an offline game accepts just its own.
    if (fromPeer != NetMessageDispatcher::kLocalPeer && getNetworkRole() != network::kNetworkRoleHost)
        return;
    const network::NetCornerCompletedMessage& claim = reinterpret_cast<const network::NetCornerCompletedMessage&>(message);
    if (findCorner(claim.corner) == nullptr)
        return;
    claimCorner(claim.kartIndex, claim.corner, claim.time);
}

void RaceSystemOwnTheCorners::onNetOwnerChanged(const network::NetGameMessage& message, int32_t fromPeer)
{
    if (message.id != kOwnerChanged || !network::netRaceRuleMessageValid(message))
        return;
    // Accepts a change this machine sent itself or, on a client, one from the host. A host thus
    // ignores owner changes that its clients send.
    if (fromPeer != NetMessageDispatcher::kLocalPeer && !(isNetworkClient() && fromPeer == network::NetworkSystemModule::instanceHostPeer()))
        return;
    const network::NetCornerOwnerChangedMessage& change =
        reinterpret_cast<const network::NetCornerOwnerChangedMessage&>(message);
    if (findCorner(change.corner) == nullptr)
        return;
    updateCorner(change.previousOwnerIndex, change.newOwnerIndex, change.corner, change.time);
}

} // namespace game
