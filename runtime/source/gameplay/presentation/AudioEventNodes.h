// The audio designers' race nodes: the audio event node ("AudioEventNode") reports the race's
// start, final lap, end, split-screen play and the loading music once each, and answers the
// start type, the game mode and whether an object is the leading local player's kart; the
// split-screen node ("AudioSplitscreenNode") fans one trigger out to the always, single-screen,
// lead-player and per-player outputs. Both read the race through their system's race view; an
// output fires at most once per node until the node is reset (a race restart resets it). Update
// thread only.
#pragma once
#include "gameplay/trackside/VisualScriptNodes.h"

namespace qevo {
class QeEventNodeFactoryRegistry;
class QeIAllocPool;
} // namespace qevo

namespace game {

class AudioEventNode : public VisualScriptRaceNode {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "AudioGameNode", parent "VScriptSysNode"
    static constexpr uint32_t kPlayerSlots = 12;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    qevo::QEerrno bind(const qevo::QeEventNodeDesc& desc) override;
    void onRaceRestart() override { reset(); }
    // The leader, then the once-only outputs, then the queued signals run.
    void update(float dt) override;

    // "inStartType": 0 standing, 1 rolling into "outStartType" (another start type leaves it).
    void askStartType();
    // "inGameMode": the race mode into "outGameMode"; "splitscreen" when several local players race.
    void askGameMode();
    // "inIsLeader": 1 into "outIsLeader" when the object in the "inStartType" data item is the
    // kart of the leading local player, else 0.
    void askIsLeader();
    void reset(); // the leader and every fired flag cleared
    int32_t getLeader() const { return leader; } // a player slot; -1 before the first update

private:
    enum Output : uint32_t { eRaceStart, eFinalLap, eRaceEnd, eSplitscreen, eUnloading, eOutputs };
    // Posts the output unless it has fired since the last reset.
    void postOnce(Output which);
    void trackLeader(VisualScriptRaceView& race);
    bool splitScreenPlay(VisualScriptRaceView& race) const;

    const uint8_t* objectItem = nullptr; // the "inStartType" data item (16-byte object id)
    uint8_t* startTypeItem = nullptr;
    uint8_t* gameModeItem = nullptr;
    uint8_t* isLeaderItem = nullptr;
    int32_t outputs[eOutputs] = {-1, -1, -1, -1, -1};
    bool fired[eOutputs] = {};
    int32_t leader = -1;
};

class AudioSplitScreenNodeComponent : public VisualScriptRaceNode {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "AudioSplitscreenNode", parent "VScriptSysNode"
    static constexpr uint32_t kLocalPlayers = 4;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    qevo::QEerrno bind(const qevo::QeEventNodeDesc& desc) override;
    // The leading local player: the local person with the best race position, kept until another
    // has a better one.
    void update(float dt) override;
    // "inTrigger": "outAlwaysEvent"; "outSingleEvent" on a single screen; "outLeadPlayerEvent"
    // when the "inObjectID" object is the leading local player's kart; on a split screen
    // "outPlayer1Event" ... "outPlayer4Event" by that player's local index. Then the signals run.
    void trigger();
    int32_t getLeader() const { return leader; } // a player slot; -1 none yet

private:
    const uint8_t* objectItem = nullptr;
    int32_t always = -1, single = -1, leadPlayer = -1;
    int32_t perPlayer[kLocalPlayers] = {-1, -1, -1, -1};
    int32_t leader = -1;
};

// The player slot (0-11) whose kart is the object `objectId`; -1 when it is no player's kart.
int32_t audioNodePlayerOfObject(VisualScriptRaceView& race, const uint8_t objectId[16]);

// Enters the "AudioEventNode" and "AudioSplitscreenNode" factories into `registry`, their nodes
// made from `pool` for `system` (null: the game's at bind). A second start-up over the same
// registry finds them entered. 0, or the registry's error.
qevo::QEerrno registerAudioEventNodes(qevo::QeEventNodeFactoryRegistry& registry, qevo::QeIAllocPool& pool,
                                      VisualScriptingSystem* system);

} // namespace game
