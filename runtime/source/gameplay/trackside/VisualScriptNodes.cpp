// The game's event-graph node kinds and their factories.
#include "gameplay/trackside/VisualScriptNodes.h"

#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/event_system/QeEventGraph.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/race/HatComponent.h"
#include "gameplay/trackside/VisualScriptNodeFactory.h"
#include "gameplay/trackside/VisualScriptRaceView.h"

#include <cstring>

namespace game {

using namespace qevo;

// Connects event graphs to the race: an input pin calls a node's method, which reads the race
// through its system's view, writes results into the graph's data items and raises output pins.
// Registration enters one static factory per node kind, and the nodes a factory creates take their
// system from it. A node's bind has to run first, because it looks up the data addresses and
// outputs the other methods use. Where machines must agree, the network role decides whether a
// node answers at once, sends a message or waits for the host.
const QeObjectTypeInfo KartEventNode::typeInfo("KartEventNode", "game::KartEventNode", &VisualScriptingSystemNode::typeInfo);
const QeObjectTypeInfo KartIDEventNode::typeInfo("KartIDEvent", "game::KartIDEventNode", &VisualScriptingSystemNode::typeInfo);
const QeObjectTypeInfo KartIDSyncEventNode::typeInfo("KartIDSyncEvent", "game::KartIDSyncEventNode", &KartIDEventNode::typeInfo);
const QeObjectTypeInfo KeyEventNode::typeInfo("KeyEventNode", "game::KeyEventNode", &VisualScriptingSystemNode::typeInfo);
const QeObjectTypeInfo NetSyncEventNode::typeInfo("NetSyncEvent", "game::NetSyncEventNode", &VisualScriptingSystemNode::typeInfo);
const QeObjectTypeInfo PlayerFinishPositionsNodeComponent::typeInfo("FinishPositions",
                                                                    "game::PlayerFinishPositionsNodeComponent",
                                                                    &VisualScriptingSystemNode::typeInfo);
const QeObjectTypeInfo RaceNode::typeInfo("RaceNode", "game::RaceNode", &VisualScriptingSystemNode::typeInfo);
const QeObjectTypeInfo TriggerRouterNodeComponent::typeInfo("TriggerRouter", "game::TriggerRouterNodeComponent",
                                                            &VisualScriptingSystemNode::typeInfo);
const QeObjectTypeInfo HomingProjectileKillEventNode::typeInfo("HomingProjectileKillEvent",
                                                               "game::HomingProjectileKillEventNode",
                                                               &HomingProjectileKillNode::typeInfo);

namespace {

// Bounds the player scans and the kart numbers taken from network messages, so 11 is the last kart
// or slot accepted.
constexpr uint32_t kMaxKarts = 12;

// The pins, hashed once.
struct Pins {
    uint32_t in = qeEventNameId("In"), removeHat = qeEventNameId("RemoveHat"), tailgated = qeEventNameId("Tailgated");
    uint32_t kartIndex = qeEventNameId("KartIndex"), racePosition = qeEventNameId("RacePosition");
    uint32_t hasHat = qeEventNameId("HasHat"), noHat = qeEventNameId("NoHat"), out = qeEventNameId("Out");
    uint32_t hitHatDropped = qeEventNameId("OnHitHatDropped");
    uint32_t getKartIndex = qeEventNameId("GetKartIndex"), objectId = qeEventNameId("ObjectID");
    uint32_t isKart = qeEventNameId("IsKart"), isLocalKart = qeEventNameId("IsLocalKart");
    uint32_t isNotKart = qeEventNameId("IsNotKart"), reset = qeEventNameId("Reset");
    uint32_t respawnKey = qeEventNameId("RespawnKey");
    uint32_t trigger = qeEventNameId("Trigger"), netId = qeEventNameId("NetID"), fired = qeEventNameId("Fired");
    uint32_t inTrigger = qeEventNameId("inTrigger"), outPlayerRank = qeEventNameId("outPlayerRank");
    uint32_t outTrigger = qeEventNameId("outTrigger");
    uint32_t levelLoaded = qeEventNameId("OnLevelLoaded"), raceStart = qeEventNameId("OnRaceStart");
    uint32_t raceRestart = qeEventNameId("OnRaceRestart"), raceFinish = qeEventNameId("OnRaceFinish");
    uint32_t finalLap = qeEventNameId("OnFinalLap");
    uint32_t inValue = qeEventNameId("inValue");
    // The position in this array is the routed value, so the names must stay in order: value 3
    // leaves through "out_3".
    uint32_t outs[TriggerRouterNodeComponent::kOutputs] = {
        qeEventNameId("out_0"), qeEventNameId("out_1"), qeEventNameId("out_2"), qeEventNameId("out_3"),
        qeEventNameId("out_4"), qeEventNameId("out_5"), qeEventNameId("out_6"), qeEventNameId("out_7"),
        qeEventNameId("out_8"), qeEventNameId("out_9"),
    };
    uint32_t testAndKill = qeEventNameId("TestAndKill");
};

const Pins& pins()
{
    // Built on the first call and shared by all nodes afterwards, so binding a node hashes no
    // names.
    static const Pins table;
    return table;
}

// An input handler calling a member of the node.
template <class Node, auto Method>
QeEventHandler handler(Node* node)
{
    // The lambda captures nothing, so it can serve as a plain function pointer, and the node
    // travels beside it as the untyped self. Node must be the type the pointer was passed as, or
    // the cast back would be wrong. The method's return value is dropped, which is why testAndKill
    // can be bound although it returns a count.
    return QeEventHandler{[](void* self, QeEventGraphInstance&, uint32_t) { (static_cast<Node*>(self)->*Method)(); }, node};
}

// Bound to "Tailgated" so that the pin has a handler; triggering it does nothing.
void ignore(void*, QeEventGraphInstance&, uint32_t) {}


// One record per node kind for the whole process. Entering them for another system changes the
// owner that nodes created from then on receive, while existing nodes keep theirs.
ScriptNodeFactory<KartIDEventNode> s_kartId("KartIDEvent");
ScriptNodeFactory<KartIDSyncEventNode> s_kartIdSync("KartIDSyncEvent");
ScriptNodeFactory<KartEventNode> s_kartEvent("KartEventNode");
ScriptNodeFactory<RaceNode> s_race("RaceNode");
ScriptNodeFactory<TriggerRouterNodeComponent> s_router("TriggerRouter");
ScriptNodeFactory<PlayerFinishPositionsNodeComponent> s_finish("FinishPositions");
ScriptNodeFactory<NetSyncEventNode> s_netSync("NetSyncEvent");
ScriptNodeFactory<HomingProjectileKillEventNode> s_homingKill("HomingProjectileKillEvent");
ScriptNodeFactory<KeyEventNode> s_key("KeyEventNode");


} // namespace

QEerrno registerVisualScriptNodes(QeEventNodeFactoryRegistry& registry, QeIAllocPool& pool, VisualScriptingSystem* system)
{
    // Stops at the first failure and returns its error; the kinds entered before it stay in the
    // registry. Calling again is possible, because a factory already there only takes the new
    // system and pool.
    QEerrno err = enterScriptNodeFactory(s_kartId, registry, pool, system);
    if (err == QE_OK)
        err = enterScriptNodeFactory(s_kartIdSync, registry, pool, system);
    if (err == QE_OK)
        err = enterScriptNodeFactory(s_kartEvent, registry, pool, system);
    if (err == QE_OK)
        err = enterScriptNodeFactory(s_race, registry, pool, system);
    if (err == QE_OK)
        err = enterScriptNodeFactory(s_router, registry, pool, system);
    if (err == QE_OK)
        err = enterScriptNodeFactory(s_finish, registry, pool, system);
    if (err == QE_OK)
        err = enterScriptNodeFactory(s_netSync, registry, pool, system);
    if (err == QE_OK)
        err = enterScriptNodeFactory(s_homingKill, registry, pool, system);
    if (err == QE_OK)
        err = enterScriptNodeFactory(s_key, registry, pool, system);
    return err;
}

// --- Shared reads

VisualScriptRaceView* VisualScriptRaceNode::view() const
{
    return system != nullptr ? system->getRaceView() : nullptr;
}

int32_t VisualScriptRaceNode::networkRole() const
{
    VisualScriptRaceView* race = view();
    // With no system or no race view the node counts as offline, so it answers by itself and waits
    // for no host.
    return race != nullptr ? race->networkRole() : network::kNetworkRoleOffline;
}

int32_t VisualScriptRaceNode::readInt(const uint8_t* item, int32_t fallback)
{
    return item != nullptr ? qeEventDataInt(item) : fallback;
}

void VisualScriptRaceNode::writeInt(uint8_t* item, int32_t value)
{
    // Copied byte by byte because the item is a plain byte address with no promised alignment. A
    // null item is skipped, so callers can write without checking whether the graph supplies one.
    if (item != nullptr)
        std::memcpy(item, &value, sizeof(value));
}

// --- KartEventNode

KartEventNode::KartEventNode()
{
    // Only prepares the subscription; bind enters it on the message bus.
    hatReceived.name = "HATRECEIVED";
    hatReceived.bind<KartEventNode, &KartEventNode::onHatReceived>(this);
}

KartEventNode::~KartEventNode()
{
    // The bus was given this member's address, so the subscription has to end before the member
    // goes away.
    hatReceived.cancel();
}

const QeObjectTypeInfo* KartEventNode::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno KartEventNode::bind(const QeEventNodeDesc& desc)
{
    VisualScriptingSystemNode::bind(desc);
    const Pins& p = pins();
    // Addresses are kept rather than values, so a kart number the graph changes later is seen at
    // the next trigger.
    kartIndex = static_cast<const uint8_t*>(desc.dataAddress(p.kartIndex, sizeof(int32_t)));
    racePosition = static_cast<uint8_t*>(desc.dataAddress(p.racePosition, sizeof(int32_t)));
    hasHat = desc.findOutput(p.hasHat);
    noHat = desc.findOutput(p.noHat);
    out = desc.findOutput(p.out);
    hitHatDropped = desc.findOutput(p.hitHatDropped);
    desc.bindInput(p.in, handler<KartEventNode, &KartEventNode::report>(this));
    desc.bindInput(p.removeHat, handler<KartEventNode, &KartEventNode::removeHat>(this));
    desc.bindInput(p.tailgated, QeEventHandler{&ignore, this});
    // Cancelled before subscribing so that a second bind does not enter the same subscription
    // twice. Without a message bus the bind still succeeds, and the node simply never hears of a
    // hat.
    hatReceived.cancel();
    if (GameMessageBus* bus = GameMessageBus::get())
        bus->subscribe(hatReceived.name, &hatReceived);
    return QE_OK;
}

QEerrno KartEventNode::unbind()
{
    // Messages are cut off first, so none can reach the node while the base class unbinds it.
    hatReceived.cancel();
    return VisualScriptingSystemNode::unbind();
}

void KartEventNode::report()
{
    VisualScriptRaceView* race = view();
    const int32_t kart = readInt(kartIndex);
    // The sign is tested before the cast, since -1 would turn into 4294967295. For an unknown kart
    // the hat outputs stay silent and the race position keeps its old value, but "Out" is still
    // posted below.
    if (race != nullptr && kart >= 0 && race->kartExists(uint32_t(kart))) {
        // The race is asked about the hat only when the graph has at least one of the two outputs.
        if (hasHat >= 0 || noHat >= 0)
            post(race->kartHasHat(uint32_t(kart)) ? hasHat : noHat);
        writeInt(racePosition, int32_t(race->kartRacePosition(uint32_t(kart))));
    }
    // Comes after the position is written, so whatever "Out" leads to reads the fresh value.
    post(out);
}

void KartEventNode::removeHat()
{
    VisualScriptRaceView* race = view();
    const int32_t kart = readInt(kartIndex);
    if (race != nullptr && kart >= 0 && race->kartExists(uint32_t(kart)))
        race->knockHatOff(uint32_t(kart));
}

void KartEventNode::onHatReceived(const GameMessageHeader* record)
{
    const HatReceivedMessage* message = messageAs<HatReceivedMessage>(record);
    VisualScriptRaceView* race = view();
    // Only a message with thrown equal to 1 and a kart goes further; any other is dropped without
    // an output.
    if (message == nullptr || message->thrown != 1 || message->kart == nullptr || race == nullptr)
        return;
    // Sent while the hat still sits on the kart it was knocked off.
    const int32_t kart = race->kartIndexOf(message->kart);
    if (kart >= 0 && race->kartHasHat(uint32_t(kart)))
        fire(hitHatDropped);
}

// --- KartIDEventNode

const QeObjectTypeInfo* KartIDEventNode::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno KartIDEventNode::bind(const QeEventNodeDesc& desc)
{
    VisualScriptingSystemNode::bind(desc);
    const Pins& p = pins();
    objectId = static_cast<const uint8_t*>(desc.dataAddress(p.objectId, 16));
    kartIndex = static_cast<uint8_t*>(desc.dataAddress(p.kartIndex, sizeof(int32_t)));
    isKart = desc.findOutput(p.isKart);
    isLocalKart = desc.findOutput(p.isLocalKart);
    isNotKart = desc.findOutput(p.isNotKart);
    desc.bindInput(p.getKartIndex, handler<KartIDEventNode, &KartIDEventNode::getKartIndex>(this));
    return QE_OK;
}

// Gives the kart number of the object in the "ObjectID" item, or -1 when the item, the race view
// or a matching kart is missing. The local flag is cleared first, so it is defined on the early
// return too.
int32_t KartIDEventNode::findKart(bool* local) const
{
    *local = false;
    VisualScriptRaceView* race = view();
    if (objectId == nullptr || race == nullptr)
        return -1;
    uint8_t id[16];
    std::memcpy(id, objectId, sizeof(id));
    return race->findKart(id, local);
}

void KartIDEventNode::reportKart(int32_t kart, bool local)
{
    // The number is written before "IsKart" is posted, so the nodes it triggers read this kart and
    // not the previous one. A local kart raises both outputs, "IsKart" first.
    writeInt(kartIndex, kart);
    post(isKart);
    if (local)
        post(isLocalKart);
}

void KartIDEventNode::getKartIndex()
{
    // A graph without the "ObjectID" item gets no output at all, not even "IsNotKart"; that one
    // means an id was given and no kart was found for it.
    if (objectId == nullptr)
        return;
    bool local = false;
    const int32_t kart = findKart(&local);
    if (kart < 0)
        post(isNotKart);
    else
        reportKart(kart, local);
}

// --- KartIDSyncEventNode

const QeObjectTypeInfo* KartIDSyncEventNode::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno KartIDSyncEventNode::bind(const QeEventNodeDesc& desc)
{
    // The base bind also leaves "GetKartIndex" connected, which answers on this machine alone and
    // makes no claim.
    KartIDEventNode::bind(desc);
    const Pins& p = pins();
    // The same name serves twice: the base class reads "ObjectID" as a 16-byte data item, and here
    // it is also the input that starts a claim.
    desc.bindInput(p.objectId, handler<KartIDSyncEventNode, &KartIDSyncEventNode::resolveAndClaim>(this));
    desc.bindInput(p.reset, handler<KartIDSyncEventNode, &KartIDSyncEventNode::forget>(this));
    // The id is taken once and survives a second bind, so claims sent before and after it carry
    // the same number.
    if (system != nullptr && networkId == kNoNetworkId)
        networkId = system->takeKartSyncId();
    return QE_OK;
}

void KartIDSyncEventNode::resolveAndClaim()
{
    bool local = false;
    const int32_t kart = findKart(&local);
    if (kart < 0)
        post(isNotKart);
    else
        claim(kart, local);
}

// Offline the claim is recorded and reported at once. The host does the same for a kart it drives,
// and sends the claim in between. A client driving kart 5 only sends the claim; its index and
// "IsKart" wait until onNetKartClaimed is called with 5.
void KartIDSyncEventNode::claim(int32_t kart, bool local)
{
    const int32_t role = networkRole();
    if (role != network::kNetworkRoleOffline) {
        if (!local)
            return; // a machine claims only the karts it drives
        network::VisualScriptNetMessages* messages = system != nullptr ? &system->getNetMessages() : nullptr;
        if (role == network::kNetworkRoleClient) {
            if (messages != nullptr)
                messages->sendKartClaim(networkId, uint32_t(kart));
            return; // the host answers
        }
        claimedKart = kart;
        if (messages != nullptr)
            messages->sendKartClaim(networkId, uint32_t(kart));
        reportKart(kart, local);
        return;
    }
    claimedKart = kart;
    reportKart(kart, local);
}

void KartIDSyncEventNode::onNetKartClaimed(uint32_t kart)
{
    // The number comes from a message, so it is checked before use; 12 and above are ignored and
    // the earlier claim stands.
    if (kart >= kMaxKarts)
        return;
    claimedKart = int32_t(kart);
    // Only the host passes a claim on. A client that did so would answer the host's word with
    // another claim.
    if (networkRole() == network::kNetworkRoleHost && system != nullptr)
        system->getNetMessages().sendKartClaim(networkId, kart); // the host's word to everyone
    writeInt(kartIndex, claimedKart);
    // This path raises "IsKart" alone, since the message brings a kart number and nothing about
    // who drives it.
    fire(isKart);
}

// --- KeyEventNode

const QeObjectTypeInfo* KeyEventNode::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno KeyEventNode::bind(const QeEventNodeDesc& desc)
{
    VisualScriptingSystemNode::bind(desc);
    desc.bindInput(pins().respawnKey, handler<KeyEventNode, &KeyEventNode::respawnKey>(this));
    return QE_OK;
}

void KeyEventNode::respawnKey()
{
    VisualScriptRaceView* race = view();
    // Offline machines and the host respawn; on a client the input does nothing.
    if (race != nullptr && race->networkRole() != network::kNetworkRoleClient)
        race->respawnIdleSpawnPoint(kRespawnKind);
}

// --- NetSyncEventNode

const QeObjectTypeInfo* NetSyncEventNode::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno NetSyncEventNode::bind(const QeEventNodeDesc& desc)
{
    VisualScriptingSystemNode::bind(desc);
    const Pins& p = pins();
    // Read once here, not at each trigger, so a later change of the item has no effect until the
    // next bind. Without the item the node keeps the id it had.
    if (const uint8_t* id = static_cast<const uint8_t*>(desc.dataAddress(p.netId, sizeof(int32_t))))
        networkId = uint32_t(qeEventDataInt(id));
    fired = desc.findOutput(p.fired);
    desc.bindInput(p.trigger, handler<NetSyncEventNode, &NetSyncEventNode::trigger>(this));
    return QE_OK;
}

void NetSyncEventNode::trigger()
{
    if (networkRole() == network::kNetworkRoleClient)
        return; // "Fired" comes from the host
    // With a system the trigger goes through the message, offline as well, and "Fired" comes from
    // onNetSyncFired. Posting it here too would raise it twice; the direct post serves only a node
    // without a system.
    if (system != nullptr)
        system->getNetMessages().sendNodeFired(networkId); // delivered here too
    else
        post(fired);
}

void NetSyncEventNode::onNetSyncFired()
{
    fire(fired);
}

// --- PlayerFinishPositionsNodeComponent

const QeObjectTypeInfo* PlayerFinishPositionsNodeComponent::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno PlayerFinishPositionsNodeComponent::bind(const QeEventNodeDesc& desc)
{
    VisualScriptingSystemNode::bind(desc);
    const Pins& p = pins();
    playerRank = static_cast<uint8_t*>(desc.dataAddress(p.outPlayerRank, sizeof(int32_t)));
    outTrigger = desc.findOutput(p.outTrigger);
    desc.bindInput(p.inTrigger, handler<PlayerFinishPositionsNodeComponent, &PlayerFinishPositionsNodeComponent::trigger>(this));
    return QE_OK;
}

void PlayerFinishPositionsNodeComponent::trigger()
{
    VisualScriptRaceView* race = view();
    // Without a race the count is 0, so the loop finds nobody and the found test below returns
    // before the null view is used.
    const uint32_t players = race != nullptr ? race->playerCount() : 0;
    bool found = false;
    uint32_t best = 0;
    for (uint32_t slot = 0; slot < players && slot < kMaxKarts; ++slot) {
        VisualScriptPlayerView player;
        // Empty slots and players of a kind other than 0 are passed over. With positions 4 (kind
        // 0), 1 (kind 1) and 2 (kind 0) the result is 2.
        if (!race->findPlayer(slot, &player) || player.kind != 0)
            continue;
        // The found flag lets the first player set the value; comparing with the initial 0 would
        // never let a higher position in.
        if (!found || player.racePosition < best)
            best = player.racePosition;
        found = true;
    }
    // Until the race state is finished nothing is written or posted, so a trigger that comes early
    // has to be repeated.
    if (!found || race->raceState() != kRaceFinished)
        return;
    writeInt(playerRank, int32_t(best));
    post(outTrigger);
}

// --- RaceNode

const QeObjectTypeInfo* RaceNode::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno RaceNode::bind(const QeEventNodeDesc& desc)
{
    VisualScriptingSystemNode::bind(desc);
    const Pins& p = pins();
    levelLoaded = desc.findOutput(p.levelLoaded);
    raceStart = desc.findOutput(p.raceStart);
    raceRestart = desc.findOutput(p.raceRestart);
    raceFinish = desc.findOutput(p.raceFinish);
    finalLap = desc.findOutput(p.finalLap);
    return QE_OK;
}

void RaceNode::onRaceEnter()
{
    post(levelLoaded);
}

void RaceNode::onRaceStart()
{
    post(raceStart);
    // Opens the final lap check in update, which stays shut before the start and after the finish.
    raceRunning = true;
}

void RaceNode::onRaceRestart()
{
    post(raceRestart);
    // Rearms the final lap output for the new race; raceRunning is left to the start and finish
    // calls.
    finalLapFired = false;
}

void RaceNode::onRaceFinished()
{
    post(raceFinish);
    raceRunning = false;
}

// Follows the leading player of kind 0 and fires the final lap output when that player enters the
// last lap. The leader's slot is kept between calls, and a call in which that slot holds no player
// ends early.
void RaceNode::update(float)
{
    VisualScriptRaceView* race = view();
    if (race == nullptr)
        return;
    VisualScriptPlayerView held;
    // No leader has been chosen yet, so slot 0 is the starting point whatever its kind; the scan
    // below replaces it when a player of kind 0 is further ahead.
    if (leader < 0) {
        if (!race->findPlayer(0, &held))
            return;
        leader = 0;
    } else if (!race->findPlayer(uint32_t(leader), &held)) {
        return;
    }
    // Position 0 is the lowest an unsigned value can have, so nobody can be ahead and the scan is
    // skipped. Otherwise each better player becomes the new mark: holding 3 and meeting 2, 0 and 1
    // in turn ends with the player at 0. Equal positions do not change the leader.
    if (held.racePosition > 0) {
        const uint32_t players = race->playerCount();
        for (uint32_t slot = 0; slot < players && slot < kMaxKarts; ++slot) {
            VisualScriptPlayerView player;
            if (race->findPlayer(slot, &player) && player.kind == 0 && player.racePosition < held.racePosition) {
                leader = int32_t(slot);
                held = player;
            }
        }
    }
    const uint32_t laps = race->eventLapCount();
    // A lap count of 0 never fires. With 3 laps the output fires once, in the first update that
    // sees the leader on lap 3 of a running race, and then not again until a restart clears the
    // flag.
    if (laps != 0 && raceRunning && !finalLapFired && held.currentLap == laps) {
        finalLapFired = true;
        fire(finalLap);
    }
}

// --- TriggerRouterNodeComponent

const QeObjectTypeInfo* TriggerRouterNodeComponent::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno TriggerRouterNodeComponent::bind(const QeEventNodeDesc& desc)
{
    VisualScriptingSystemNode::bind(desc);
    const Pins& p = pins();
    value = static_cast<const uint8_t*>(desc.dataAddress(p.inValue, sizeof(uint32_t)));
    for (uint32_t i = 0; i < kOutputs; ++i)
        outputs[i] = desc.findOutput(p.outs[i]);
    desc.bindInput(p.inTrigger, handler<TriggerRouterNodeComponent, &TriggerRouterNodeComponent::trigger>(this));
    return QE_OK;
}

void TriggerRouterNodeComponent::trigger()
{
    if (value == nullptr)
        return;
    // Read at each trigger and treated as unsigned, so a single comparison covers both ends: 3
    // goes to "out_3", while 10 and -1 (4294967295) match no output and are dropped.
    const uint32_t v = uint32_t(qeEventDataInt(value));
    if (v < kOutputs)
        post(outputs[v]);
}

// --- HomingProjectileKillEventNode

const QeObjectTypeInfo* HomingProjectileKillEventNode::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno HomingProjectileKillEventNode::bind(const QeEventNodeDesc& desc)
{
    VisualScriptingSystemNode::bind(desc);
    objectItem = static_cast<const uint8_t*>(desc.dataAddress(pins().objectId, 16));
    desc.bindInput(pins().testAndKill, handler<HomingProjectileKillEventNode, &HomingProjectileKillEventNode::testAndKill>(this));
    return QE_OK;
}

uint32_t HomingProjectileKillEventNode::testAndKill()
{
    // A missing id item or race view gives 0, the same result as a test that kills nothing.
    VisualScriptRaceView* race = system != nullptr ? system->getRaceView() : nullptr;
    if (objectItem == nullptr || race == nullptr)
        return 0;
    // The id is copied when the input fires, not at bind, so the object tested is the one the
    // graph holds at that moment.
    std::memcpy(objectId, objectItem, sizeof(objectId));
    return race->killHomingProjectiles(objectId);
}

} // namespace game
