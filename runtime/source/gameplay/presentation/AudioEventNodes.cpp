// The audio event and split-screen nodes and their factories.
#include "gameplay/presentation/AudioEventNodes.h"

#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/event_system/QeEventGraph.h"
#include "gameplay/trackside/VisualScriptNodeFactory.h"
#include "gameplay/trackside/VisualScriptRaceView.h"

#include <cstring>

namespace game {

using namespace qevo;

const QeObjectTypeInfo AudioEventNode::typeInfo("AudioGameNode", "AudioEventNode", &VisualScriptingSystemNode::typeInfo);
const QeObjectTypeInfo AudioSplitScreenNodeComponent::typeInfo("AudioSplitscreenNode", "AudioSplitScreenNodeComponent",
                                                               &VisualScriptingSystemNode::typeInfo);

namespace {

constexpr int32_t kRacing = 2;
constexpr int32_t kFinished = 3;
// Compared with a player's kind; both nodes pass over players of another kind when choosing a
// leader.
constexpr int32_t kLocalProfile = 0; // Player::eTypeProfile

struct Pins {
    uint32_t inStartType = qeEventNameId("inStartType"), outStartType = qeEventNameId("outStartType");
    uint32_t inGameMode = qeEventNameId("inGameMode"), outGameMode = qeEventNameId("outGameMode");
    uint32_t inIsLeader = qeEventNameId("inIsLeader"), outIsLeader = qeEventNameId("outIsLeader");
    uint32_t raceStart = qeEventNameId("raceStart"), finalLap = qeEventNameId("finalLap");
    uint32_t raceEnd = qeEventNameId("raceEnd"), splitscreen = qeEventNameId("splitscreen");
    uint32_t unloading = qeEventNameId("unloading");
    uint32_t inObjectId = qeEventNameId("inObjectID"), inTrigger = qeEventNameId("inTrigger");
    uint32_t outAlways = qeEventNameId("outAlwaysEvent"), outSingle = qeEventNameId("outSingleEvent");
    uint32_t outLeadPlayer = qeEventNameId("outLeadPlayerEvent");
    uint32_t outPlayers[AudioSplitScreenNodeComponent::kLocalPlayers] = {
        qeEventNameId("outPlayer1Event"), qeEventNameId("outPlayer2Event"), qeEventNameId("outPlayer3Event"),
        qeEventNameId("outPlayer4Event")};
};

// Built at the first call, so the name ids are computed once, when a node is first bound, and not
// during static initialisation.
const Pins& pins()
{
    static const Pins table;
    return table;
}

// The method is a template argument, so the lambda captures nothing and the node travels as the
// plain self pointer. The node must outlive the binding.
template <class Node, void (Node::*Method)()>
QeEventHandler handler(Node* node)
{
    return QeEventHandler{[](void* self, QeEventGraphInstance&, uint32_t) { (static_cast<Node*>(self)->*Method)(); }, node};
}

void processSignals(QeEventGraphInstance* instance)
{
    if (instance != nullptr)
        instance->processSignals();
}


ScriptNodeFactory<AudioEventNode> s_eventFactory("AudioEventNode");
ScriptNodeFactory<AudioSplitScreenNodeComponent> s_splitFactory("AudioSplitscreenNode");


} // namespace

// Stops at the first error and returns it. If the second factory fails, nothing here takes the
// first one out again.
QEerrno registerAudioEventNodes(QeEventNodeFactoryRegistry& registry, QeIAllocPool& pool, VisualScriptingSystem* system)
{
    const QEerrno err = enterScriptNodeFactory(s_eventFactory, registry, pool, system);
    return err == QE_OK ? enterScriptNodeFactory(s_splitFactory, registry, pool, system) : err;
}

// Goes from object id to kart index, then to the player slot holding that kart. Gives -1 when the
// id names no kart or no slot has it, so callers must test the result before using it as a slot.
int32_t audioNodePlayerOfObject(VisualScriptRaceView& race, const uint8_t objectId[16])
{
    bool local = false;
    const int32_t kart = race.findKart(objectId, &local);
    if (kart < 0)
        return -1;
    for (uint32_t slot = 0; slot < AudioEventNode::kPlayerSlots; ++slot) {
        VisualScriptPlayerView player;
        if (race.findPlayer(slot, &player) && player.kart == kart)
            return int32_t(slot);
    }
    return -1;
}

// --- AudioEventNode

const QeObjectTypeInfo* AudioEventNode::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno AudioEventNode::bind(const QeEventNodeDesc& desc)
{
    VisualScriptingSystemNode::bind(desc);
    const Pins& p = pins();
    objectItem = static_cast<const uint8_t*>(desc.dataAddress(p.inStartType, 16));
    startTypeItem = static_cast<uint8_t*>(desc.dataAddress(p.outStartType, sizeof(int32_t)));
    gameModeItem = static_cast<uint8_t*>(desc.dataAddress(p.outGameMode, sizeof(int32_t)));
    isLeaderItem = static_cast<uint8_t*>(desc.dataAddress(p.outIsLeader, sizeof(int32_t)));
    outputs[eRaceStart] = desc.findOutput(p.raceStart);
    outputs[eFinalLap] = desc.findOutput(p.finalLap);
    outputs[eRaceEnd] = desc.findOutput(p.raceEnd);
    outputs[eSplitscreen] = desc.findOutput(p.splitscreen);
    outputs[eUnloading] = desc.findOutput(p.unloading);
    // The three question pins are answered on demand by writing into the matching out item. The
    // five outputs are posted from update, and eSplitscreen from askGameMode as well.
    desc.bindInput(p.inStartType, handler<AudioEventNode, &AudioEventNode::askStartType>(this));
    desc.bindInput(p.inGameMode, handler<AudioEventNode, &AudioEventNode::askGameMode>(this));
    desc.bindInput(p.inIsLeader, handler<AudioEventNode, &AudioEventNode::askIsLeader>(this));
    return QE_OK;
}

// Rearms the once-only outputs: a reset in mid-race lets raceStart be posted again at the next
// update. Until that update sets a leader, askIsLeader answers 0.
void AudioEventNode::reset()
{
    leader = -1;
    for (bool& f : fired)
        f = false;
}

// One latch per output, shared by update and askGameMode, so whichever sees split-screen play
// first posts it and the other stays silent until a reset.
void AudioEventNode::postOnce(Output which)
{
    if (fired[which])
        return;
    fired[which] = true;
    post(outputs[which]);
}

bool AudioEventNode::splitScreenPlay(VisualScriptRaceView& race) const
{
    return race.localPlayerCount() > 1;
}

void AudioEventNode::askStartType()
{
    VisualScriptRaceView* race = view();
    const int32_t start = race != nullptr ? race->startType() : -1;
    // Another start type, or no race, leaves the item as it was.
    if (start == 0 || start == 1)
        writeInt(startTypeItem, start);
}

void AudioEventNode::askGameMode()
{
    VisualScriptRaceView* race = view();
    if (race == nullptr)
        return;
    // Written before the split-screen output is posted and processed, so whatever that output sets
    // off finds the mode already in place.
    writeInt(gameModeItem, race->gameMode());
    if (splitScreenPlay(*race)) {
        postOnce(eSplitscreen);
        processSignals(instance);
    }
}

void AudioEventNode::askIsLeader()
{
    VisualScriptRaceView* race = view();
    int32_t answer = 0;
    // The test for a leader matters: an unknown object gives -1, which would otherwise equal an
    // unset leader and answer 1.
    if (race != nullptr && objectItem != nullptr && leader >= 0) {
        uint8_t id[16];
        std::memcpy(id, objectItem, sizeof(id));
        answer = audioNodePlayerOfObject(*race, id) == leader ? 1 : 0;
    }
    writeInt(isLeaderItem, answer);
}

// The leader is the local person furthest along who is still racing; until one overtakes the
// player of slot 0 (whoever that is), slot 0 leads.
void AudioEventNode::trackLeader(VisualScriptRaceView& race)
{
    if (leader < 0)
        leader = 0;
    VisualScriptPlayerView held;
    // The holder's own distance is the mark to beat, whether or not it would pass the filter
    // below. An empty slot counts as -1.0e30, so a local person still racing at any ordinary
    // distance takes over.
    float leaderDistance = race.findPlayer(uint32_t(leader), &held) ? held.raceDistance : -1.0e30f;
    for (uint32_t slot = 0; slot < kPlayerSlots; ++slot) {
        VisualScriptPlayerView player;
        if (!race.findPlayer(slot, &player) || player.kind != kLocalProfile || !player.hasProgress || player.finished)
            continue;
        // Strictly greater, so a tie keeps the holder: with the leader at 500, a rival at 500
        // changes nothing and one at 510 takes the lead.
        if (player.raceDistance > leaderDistance) {
            leader = int32_t(slot);
            leaderDistance = player.raceDistance;
        }
    }
}

void AudioEventNode::update(float)
{
    VisualScriptRaceView* race = view();
    if (race == nullptr)
        return;
    // Comes first because it makes leader non-negative, which the cast to a slot number below
    // relies on.
    trackLeader(*race);
    VisualScriptPlayerView held;
    const uint32_t lastLap = race->finalLap();
    // A final lap of 0 is skipped, or a leader whose current lap is still 0 would set the output
    // off.
    if (lastLap != 0 && race->findPlayer(uint32_t(leader), &held) && held.currentLap == lastLap)
        postOnce(eFinalLap);
    bool localPerson = false;
    for (uint32_t slot = 0; slot < kPlayerSlots && !localPerson; ++slot) {
        VisualScriptPlayerView player;
        localPerson = race->findPlayer(slot, &player) && player.kind == kLocalProfile;
    }
    if (localPerson && splitScreenPlay(*race))
        postOnce(eSplitscreen);
    const int32_t state = race->raceState();
    // The states are polled, not signalled: the output goes out at the first update that finds the
    // state, and postOnce keeps later updates quiet.
    if (state == kRacing)
        postOnce(eRaceStart);
    if (state == kFinished)
        postOnce(eRaceEnd);
    if (race->loadingMusicActive())
        postOnce(eUnloading);
    processSignals(instance);
}

// --- AudioSplitScreenNodeComponent

const QeObjectTypeInfo* AudioSplitScreenNodeComponent::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno AudioSplitScreenNodeComponent::bind(const QeEventNodeDesc& desc)
{
    VisualScriptingSystemNode::bind(desc);
    const Pins& p = pins();
    objectItem = static_cast<const uint8_t*>(desc.dataAddress(p.inObjectId, 16));
    always = desc.findOutput(p.outAlways);
    single = desc.findOutput(p.outSingle);
    leadPlayer = desc.findOutput(p.outLeadPlayer);
    // Output i belongs to the player whose localIndex is i; trigger indexes the array that way.
    for (uint32_t i = 0; i < kLocalPlayers; ++i)
        perPlayer[i] = desc.findOutput(p.outPlayers[i]);
    desc.bindInput(p.inTrigger, handler<AudioSplitScreenNodeComponent, &AudioSplitScreenNodeComponent::trigger>(this));
    return QE_OK;
}

// Only keeps the leader up to date for trigger and posts nothing itself. The last leader's
// position is read afresh and it keeps the lead unless a local person has a smaller racePosition,
// so equal positions do not swap it. If its slot is now empty, the first local person found takes
// over before the others are compared.
void AudioSplitScreenNodeComponent::update(float)
{
    VisualScriptRaceView* race = view();
    if (race == nullptr)
        return;
    VisualScriptPlayerView held;
    bool holding = leader >= 0 && race->findPlayer(uint32_t(leader), &held);
    for (uint32_t slot = 0; slot < AudioEventNode::kPlayerSlots; ++slot) {
        VisualScriptPlayerView player;
        if (!race->findPlayer(slot, &player) || player.kind != kLocalProfile)
            continue;
        if (!holding || player.racePosition < held.racePosition) {
            leader = int32_t(slot);
            held = player;
            holding = true;
        }
    }
}

// Routes one trigger to several outputs. In split screen, an object whose kart belongs to slot 5,
// with localIndex 1 and slot 5 leading, posts always, leadPlayer and perPlayer[1], the pin
// outPlayer2Event. Without split screen, single replaces the per-player output; a missing race
// counts as that case.
void AudioSplitScreenNodeComponent::trigger()
{
    VisualScriptRaceView* race = view();
    post(always);
    const bool split = race != nullptr && race->screenLayout() != 0;
    if (!split)
        post(single);
    int32_t slot = -1;
    if (race != nullptr && objectItem != nullptr) {
        uint8_t id[16];
        std::memcpy(id, objectItem, sizeof(id));
        slot = audioNodePlayerOfObject(*race, id);
    }
    // Both values can be -1, for an unknown object and before a leader is chosen, so equality
    // alone would not do.
    if (slot >= 0 && slot == leader)
        post(leadPlayer);
    VisualScriptPlayerView player;
    // The range test guards the array: a player with a negative localIndex, or one of
    // kLocalPlayers or more, gets no output of its own.
    if (split && slot >= 0 && race->findPlayer(uint32_t(slot), &player) && player.localIndex >= 0 &&
        uint32_t(player.localIndex) < kLocalPlayers)
        post(perPlayer[player.localIndex]);
    processSignals(instance);
}

} // namespace game
