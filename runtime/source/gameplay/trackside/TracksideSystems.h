// The track-side object and animation systems. Each has its type record, takes its pools in
// initialise (14, recorded, when one is missing) and sets the flags the game module relies on; what
// more one does is said at its class.
#pragma once
#include "base/core/containers/QeArray.h"
#include "gameplay/base/GameMessageBus.h"
#include "gameplay/base/GameSubsystem.h"
#include "gameplay/network/TrackObjectNetMessages.h"
#include "gameplay/trackside/DriverAnimationControl.h"

namespace qevo {
class QeAttachmentSystem;
class QeWorldObjectComponent;
} // namespace qevo

namespace game {

class AttachmentHelperComponent;
class AutoAttacher;
struct AttachmentCollection;
class FountainComponent;
class KartModule;
class LillypadComponent;
class MoverBaseClass;
class MoverNodeComponent;
class TravellatorZoneComponent;

// The movers of a loaded track: creates their components, keeps the live movers and path
// nodes, pairs each mover's collection entries with nodes, moves every mover once a frame on
// race time (only once all have found their nodes), then handles their contacts with karts.
// Online the host drives them through the track-object messages (75-80). Update thread.
class MoverManagerSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "MoverManagerSys", parent GameSubsystem
    static const GameSubsystemPools pools; // "RACE_OBJECTS", "SYSTEM_MODULES"
    MoverManagerSystem();
    ~MoverManagerSystem() override;
    const qevo::QeObjectTypeInfo* getType() const override;
    // Takes the pools and makes the lists; active from then on.
    qevo::QEerrno initialise() override;
    // "MoverBase", "MoverNode", "Collection", the mover kinds, "Travellator", "Fountain" and
    // "Lillypad"; their components allocate from "RACE_OBJECTS".
    qevo::QEerrno registerComponentTypes() override;
    // Re-reads "mover.movers_wait_for_race_start", "mover.hazard.ghost_time" and
    // "mover.hazard.ghost_flash_time".
    void onGameValuesChanged() override;
    // Resolves nodes; unless held for the race start, moves every mover and handles contacts,
    // then ticks the travellators, fountains and lily pads; then the movers' boxes.
    qevo::QEerrno update(float timeStep) override;
    qevo::QEerrno shutdown() override;

    // Pairs the collection entries of movers still missing nodes with active nodes by name. A
    // name no node has holds only its own mover (traced once) and is tried again next frame.
    void resolveNodes();
    // Every mover moves to the race time, then every mover handles its contacts.
    void moveAll(float dt);
    MoverBaseClass* findMoverByNameHash(uint32_t hash) const; // null when none
    void resetAll(); // race restart ("RACE_FLOW_RESTART")

    // The lists (the movers' and nodes' activation calls them): 12 when a list is full.
    qevo::QEerrno addMover(MoverBaseClass* mover);
    void removeMover(MoverBaseClass* mover);
    qevo::QEerrno addNode(MoverNodeComponent* node);
    void removeNode(MoverNodeComponent* node);
    uint32_t getMoverCount() const;
    uint32_t getTrackObjectCount() const; // travellators, fountains and lily pads
    // The other track objects it ticks (their creation or activation joins them).
    qevo::QEerrno addTravellator(TravellatorZoneComponent* travellator);
    void removeTravellator(TravellatorZoneComponent* travellator);
    qevo::QEerrno addFountain(FountainComponent* fountain);
    void removeFountain(FountainComponent* fountain);
    qevo::QEerrno addLillypad(LillypadComponent* pad);
    void removeLillypad(LillypadComponent* pad);
    void updateTrackObjects(float dt);
    MoverBaseClass* getMover(uint32_t index) const;
    bool allResolved() const { return allNodesResolved; }

    // Registered with the race manager's race systems; "RACE_FLOW_ENTER" is only listened to.
    void activateForRace();
    void deactivateForRace();

    // What the movers read of the rest of the game; each has a test override.
    float getRaceTime() const;
    int32_t getRacePhase() const;
    int32_t getNetworkRole() const;
    KartModule* getKartModule() const;
    network::TrackObjectNetMessages& getMessages() { return messages; }

    // What the race's movers did, for the race statistics.
    struct Figures {
        uint32_t runningFrames = 0; // frames in which a mover ran
        uint32_t collisions = 0;    // karts a mover reacted to
        uint32_t ghosts = 0;        // of those, the mover went ghost
        uint32_t pushes = 0;        // karts driven here knocked back
        uint32_t padTriggers = 0;   // lily pads a kart landed on
        uint32_t beltFrames = 0;    // frames in which a travellator carried something
    };
    Figures figures;
    float getGhostTime() const { return ghostTime; }
    float getGhostFlashTime() const { return ghostFlashTime; }
    bool getWaitForRaceStart() const { return waitForRaceStart; }
    qevo::QeIAllocPool* getComponentPool() const { return taken[0]; }

    // Told of every output a mover fires (node: the path node's index for "MoverAtNode", else
    // -1), for tests and the debug display; outputs go to the event graphs as well.
    typedef void (*OutputObserver)(void* context, const MoverBaseClass& mover, uint32_t outputId, int32_t node);
    OutputObserver outputObserver = nullptr;
    void* observerContext = nullptr;
    void notifyOutput(const MoverBaseClass& mover, uint32_t outputId, int32_t node) const
    {
        if (outputObserver != nullptr)
            outputObserver(observerContext, mover, outputId, node);
    }

    // Tests: the values the game would give (a negative race time or phase, a role of -1 and a
    // null kart module mean "ask the game").
    float raceTimeOverride = -1.0f;
    int32_t racePhaseOverride = -1;
    int32_t roleOverride = -1;
    KartModule* kartModuleOverride = nullptr;
    void setTuning(bool waitForStart, float ghostSeconds, float flashSeconds);
    // Lists made from `pool` without a game module (tests).
    qevo::QEerrno initialiseWithPool(qevo::QeIAllocPool& pool);

private:
    bool resolveMover(MoverBaseClass& mover);
    void registerNetMessages();
    void leaveDispatcher();
    void releaseLists();

    qevo::QeIAllocPool* taken[2] = {};
    qevo::QeArray<MoverBaseClass*>* movers = nullptr;
    qevo::QeArray<MoverNodeComponent*>* nodes = nullptr;
    qevo::QeArray<MoverNodeComponent*>* unclaimedNodes = nullptr;
    qevo::QeArray<TravellatorZoneComponent*>* travellators = nullptr;
    qevo::QeArray<FountainComponent*>* fountains = nullptr;
    qevo::QeArray<LillypadComponent*>* lillypads = nullptr;
    bool allNodesResolved = true;
    bool registeredHere = false; // the messages are on the network system's dispatcher
    const network::NetMessageDispatcher* refusedDispatcher = nullptr; // one that refused them
    bool waitForRaceStart = false;
    float ghostTime = 0.0f;
    float ghostFlashTime = 0.0f;
    network::TrackObjectNetMessages messages;
    MessageSubscription raceFlowEnter;
    MessageSubscription raceRestart;
};

class AnimationSubsystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "AnimationSubsys", parent GameSubsystem
    static const GameSubsystemPools pools; // "KARTS", "SYSTEM_MODULES"
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;
    // The generic network component's factory, allocating from "KARTS".
    qevo::QEerrno registerComponentTypes() override;

private:
    qevo::QeIAllocPool* taken[2] = {};
};

// The attachment collections of the game values and the components that use them: every frame
// each AttachmentHelperComponent pushes edited offsets to its live points, then each AutoAttacher hangs
// the objects that have appeared. Update thread.
class AttachmentHelperSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "AttachmentHelpe", parent GameSubsystem
    static const GameSubsystemPools pools; // "IXO_APPLICATION" (APPLICATION)
    AttachmentHelperSystem() = default;
    ~AttachmentHelperSystem() override;
    const qevo::QeObjectTypeInfo* getType() const override;
    // Takes the pool and makes the lists.
    qevo::QEerrno initialise() override;
    // "AttachmentHelperComponent" and "AutoAttacher", from the pool.
    qevo::QEerrno registerComponentTypes() override;
    // Rebuilds the collections, then the system runs.
    void onGameValuesChanged() override;
    qevo::QEerrno update(float timeStep) override;
    qevo::QEerrno shutdown() override;
    // Lists made from `pool` without a game module (tests).
    qevo::QEerrno initialiseWithPool(qevo::QeIAllocPool& pool);

    // Reads attachment._attachment_collection_instancecount_ collections; 12 when out of memory.
    qevo::QEerrno rebuildCollections();
    uint32_t getCollectionCount() const;
    const AttachmentCollection* getCollection(uint32_t index) const;
    const AttachmentCollection* findCollection(const char* name) const; // exact name; null when none
    bool isLoaded() const { return loaded; }

    qevo::QEerrno addHelper(AttachmentHelperComponent* helper);
    void removeHelper(AttachmentHelperComponent* helper);
    qevo::QEerrno addAutoAttacher(AutoAttacher* attacher);
    void removeAutoAttacher(AutoAttacher* attacher);

    // The engine's attachment system and the world object of an id (null when absent); each has
    // a test override.
    qevo::QeAttachmentSystem* getAttachmentSystem() const;
    qevo::QeWorldObjectComponent* findWorldObject(const uint8_t id[16]) const;
    qevo::QeAttachmentSystem* attachmentOverride = nullptr;
    typedef qevo::QeWorldObjectComponent* (*ObjectLookup)(void* context, const uint8_t id[16]);
    ObjectLookup objectLookup = nullptr;
    void* lookupContext = nullptr;
    qevo::QeIAllocPool* getPool() const { return taken[0]; }

private:
    void releaseCollections();
    void releaseLists();

    qevo::QeIAllocPool* taken[1] = {};
    qevo::QeArray<AttachmentHelperComponent*>* helpers = nullptr;
    qevo::QeArray<AutoAttacher*>* autoAttachers = nullptr;
    qevo::QeArray<AttachmentCollection*>* collections = nullptr;
    bool loaded = false;
};

} // namespace game
