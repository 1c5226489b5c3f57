// The game's event-graph node kinds: karts by index and by world object, the respawn key,
// nodes fired and karts claimed for the whole session, the best local finishing position, the
// race's milestones and final lap, a value routed to one of ten outputs and the homing
// projectiles of an object killed. Pins the graph lacks are tolerated everywhere: an unbound
// output is never posted and an absent data item is skipped. Update thread only.
#pragma once
#include "gameplay/base/GameMessageBus.h"
#include "gameplay/trackside/HomingProjectileKillNode.h"
#include "gameplay/trackside/VisualScriptingSystem.h"

namespace qevo {
class QeEventNodeFactoryRegistry;
class QeIAllocPool;
} // namespace qevo

namespace game {

class VisualScriptRaceView;

// A node with the race view of its system.
class VisualScriptRaceNode : public VisualScriptingSystemNode {
protected:
    VisualScriptRaceView* view() const;
    int32_t networkRole() const; // 2 (no session) without a view
    // Reads and writes of 32-bit data items; an absent item reads as `fallback` and takes nothing.
    static int32_t readInt(const uint8_t* item, int32_t fallback = -1);
    static void writeInt(uint8_t* item, int32_t value);
};

// "KartEventNode": a kart's hat and race position by index.
class KartEventNode : public VisualScriptRaceNode {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "KartEventNode", parent "VScriptSysNode"
    KartEventNode();
    ~KartEventNode() override;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    qevo::QEerrno bind(const qevo::QeEventNodeDesc& desc) override; // also hears "HATRECEIVED"
    qevo::QEerrno unbind() override;

    void report();    // "In": "HasHat" or "NoHat", the race position, then "Out"
    void removeHat(); // "RemoveHat"
    void onHatReceived(const GameMessageHeader* record);

private:
    const uint8_t* kartIndex = nullptr;
    uint8_t* racePosition = nullptr;
    int32_t hasHat = -1, noHat = -1, out = -1, hitHatDropped = -1;
    MessageSubscription hatReceived;
};

// "KartIDEvent": which kart, if any, an object is.
class KartIDEventNode : public VisualScriptRaceNode {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "KartIDEvent", parent "VScriptSysNode"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    qevo::QEerrno bind(const qevo::QeEventNodeDesc& desc) override;

    // The kart whose world object has the data "ObjectID" and whether it is driven here; -1 none
    // (also without the item).
    int32_t findKart(bool* local) const;
    void getKartIndex(); // "GetKartIndex"

protected:
    // Writes "KartIndex" and posts "IsKart", then "IsLocalKart" for a kart driven here.
    void reportKart(int32_t kart, bool local);

    const uint8_t* objectId = nullptr;
    uint8_t* kartIndex = nullptr;
    int32_t isKart = -1, isLocalKart = -1, isNotKart = -1;
};

// "KartIDSyncEvent": claims a kart for the whole session. Its network id is its place among the
// claiming nodes in load order, the same on every machine.
class KartIDSyncEventNode : public KartIDEventNode {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "KartIDSyncEvent", parent "KartIDEvent"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    qevo::QEerrno bind(const qevo::QeEventNodeDesc& desc) override;

    void resolveAndClaim(); // "ObjectID"
    // Online only a kart driven here is claimed: a client asks the host, the host decides and
    // tells every machine; offline at once.
    void claim(int32_t kart, bool local);
    void onNetKartClaimed(uint32_t kart) override; // message 92
    void forget() { claimedKart = -1; }            // "Reset", and the race's start, restart and finish
    void onRaceStart() override { forget(); }
    void onRaceRestart() override { forget(); }
    void onRaceFinished() override { forget(); }
    int32_t getClaimedKart() const { return claimedKart; }

private:
    int32_t claimedKart = -1;
};

// "KeyEventNode": "RespawnKey" respawns one idle spawn point of kind 16 (not on a client).
class KeyEventNode : public VisualScriptRaceNode {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "KeyEventNode", parent "VScriptSysNode"
    static constexpr uint32_t kRespawnKind = 16;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    qevo::QEerrno bind(const qevo::QeEventNodeDesc& desc) override;
    void respawnKey();
};

// "NetSyncEvent": "Trigger" on the host (or offline) fires "Fired" on every machine. Only a node
// with a "NetID" is found by the session's message.
class NetSyncEventNode : public VisualScriptRaceNode {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "NetSyncEvent", parent "VScriptSysNode"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    qevo::QEerrno bind(const qevo::QeEventNodeDesc& desc) override;
    void trigger();
    void onNetSyncFired() override; // message 95

private:
    int32_t fired = -1;
};

// "FinishPositions": the best race position among the local profile players, once the race has
// finished.
class PlayerFinishPositionsNodeComponent : public VisualScriptRaceNode {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "FinishPositions", parent "VScriptSysNode"
    static constexpr int32_t kRaceFinished = 3;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    qevo::QEerrno bind(const qevo::QeEventNodeDesc& desc) override;
    void trigger(); // "inTrigger"

private:
    uint8_t* playerRank = nullptr;
    int32_t outTrigger = -1;
};

// "RaceNode": the race's milestones, and "OnFinalLap" once per race when the leading local
// player starts the last lap.
class RaceNode : public VisualScriptRaceNode {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RaceNode", parent "VScriptSysNode"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    qevo::QEerrno bind(const qevo::QeEventNodeDesc& desc) override;
    void onRaceEnter() override;
    void onRaceStart() override;
    void onRaceRestart() override;
    void onRaceFinished() override;
    void update(float dt) override;
    int32_t getLeader() const { return leader; }

private:
    int32_t levelLoaded = -1, raceStart = -1, raceRestart = -1, raceFinish = -1, finalLap = -1;
    int32_t leader = -1; // the slot of the leading local player; -1 none yet
    bool finalLapFired = false;
    bool raceRunning = false;
};

// "TriggerRouter": "inTrigger" posts "out_0" to "out_9" by the value of "inValue"; other values
// post nothing.
class TriggerRouterNodeComponent : public VisualScriptRaceNode {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "TriggerRouter", parent "VScriptSysNode"
    static constexpr uint32_t kOutputs = 10;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    qevo::QEerrno bind(const qevo::QeEventNodeDesc& desc) override;
    void trigger();

private:
    const uint8_t* value = nullptr;
    int32_t outputs[kOutputs] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

// "HomingProjectileKillEvent": "TestAndKill" kills the live homing projectiles of the object
// named by "ObjectID".
class HomingProjectileKillEventNode : public HomingProjectileKillNode {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "HomingProjectileKillEvent", parent "HomingKillNode"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    qevo::QEerrno bind(const qevo::QeEventNodeDesc& desc) override;
    uint32_t testAndKill(); // how many

private:
    const uint8_t* objectItem = nullptr;
};

// Enters the node kinds above into `registry`, each node made from `pool` for `system` (null: the
// game's system at bind). A second start-up over the same registry finds them entered. 0, or the
// registry's error.
qevo::QEerrno registerVisualScriptNodes(qevo::QeEventNodeFactoryRegistry& registry, qevo::QeIAllocPool& pool,
                                        VisualScriptingSystem* system);

} // namespace game
