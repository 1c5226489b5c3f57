// The game's engine module ("GameModule"): creates the 74 game systems in their fixed order,
// updates them each frame (GameModuleBase), registers the nine flow states, listens for
// "exitNow" on the "WorldMessages" queue and keeps the flag that a race is set up. One instance
// exists; game code reaches it through getInstance.
#pragma once
#include "gameplay/GameModuleBase.h"
#include "gameplay/MessageSystem.h"
#include "tasks/messaging/QeNamedObject.h"

namespace qevo {
class QeLocaleModule;
class QeMessage;
class QeWorldControlModule;
class QeMulticastMessageQueue;
class QeXmlAssetFactory;
} // namespace qevo

namespace network {
class NetworkSystemModule;
}

namespace ui {
class HeadlessScreens;
class GameNavRun;
}

namespace game {

class DatabasesSystem;
class FileManager;
class GameEnvironmentRaceView;
class GameVisualScriptRaceView;
class GameEventStructureFacade;
class GameKartServices;
class KartGameServices;
class KartModule;
class GameRenderModule;
class GameValueDatabaseModule;
class PlayerSystem;
class RaceFlowSystem;
class CameraSystemModule;
class RaceManagerSystem;
struct GameSubsystemPools;

// One row of the system table: the class, how it is made and the pools it takes.
struct GameSystemEntry {
    const char* className;
    GameSubsystem* (*create)(qevo::QeIAllocPool& pool); // null when the pool refuses
    const GameSubsystemPools* pools;
};
// The 74 rows in creation order.
const GameSystemEntry* gameSystemTable(uint32_t* count);

class GameModule : public GameModuleBase {
    friend class GameKartServices; // reads the engine modules resolved here

public:
    static const qevo::QeObjectTypeInfo typeInfo; // "GameModule", parent GameModuleBase
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;

    static constexpr uint32_t kSystemCount = 74;

    GameModule();
    ~GameModule() override;
    static GameModule* getInstance() { return instance; }

    // The base list, then "StateMachine", "Presence", "Anim", "UIModule", "WorldObjectControl",
    // "WorldControl", "AttachSystem", "SaveSystemModule", "GameRenderModule", "Achievements",
    // "LocaleModule": 22 (recorded) at the first missing.
    qevo::QEerrno resolveDependencies(qevo::QeModuleSystem& system) override;
    // The base step (its result is returned), the flow states, "exitNow" (12 when the queue's
    // handle cannot be had) and the race flow subscriptions.
    qevo::QEerrno initialise() override;
    // Leaves "WorldMessages" (88 recorded when it is closed), then the base step.
    qevo::QEerrno shutdown() override;
    // The base step; after an exit without a started world, also releases what has loaded since.
    qevo::QEerrno update(const qevo::QeFrameTiming& timing) override;
    static constexpr float kNavigationStep = 1.0f / 60.0f; // s: a navigation script's frame
    // Main thread, update thread idle: the environment hands its frame to the render thread.
    qevo::QEerrno synchronise() override;

    // On a client of a networked race the session's time, else the game clock; seconds.
    float getGameTime() const;
    // Seconds the race has run, as the race flow publishes it to the race manager; 0 before.
    float getRaceTime() const;
    // When a race is set up: clears the flag and sends RACE_FLOW_UNINITIALISE at once.
    void uninitialiseRace();
    bool isRaceInitialised() const { return raceInitialised != 0; }

    // The "exitNow" handler: releases loading set 3 when it is loaded, then ends a race that is
    // set up. Also called directly by tests.
    static uint32_t onExitNow(void* context, qevo::QeMessage* message);

    GameValueDatabaseModule* getGameValueDatabase() const;
    MessageSystem* getMessageSystem() const;
    PlayerSystem* getPlayerSystem() const;
    network::NetworkSystemModule* getNetworkSystem() const;
    FileManager* getFileManager() const;
    RaceFlowSystem* getRaceFlowSystem() const;
    // "Presence" and "Achievements", resolved by type; null before resolveDependencies.
    qevo::QeModule* getPresenceModule() const { return presence; }
    qevo::QeModule* getAchievementsModule() const { return achievements; }
    qevo::QeModule* getWorldObjectControl() const { return worldObjectControl; } // a QeWorldObjectControlModule
    qevo::QeModule* getAttachSystem() const { return attachSystem; } // a QeAttachmentSystemModule
    qevo::QeModule* getUIModule() const { return uiModule; } // a QeUIModule
    qevo::QeModule* getVideoModule() const { return videoModule; } // a QeVideoModule; null when absent
    qevo::QeModule* getSaveSystemModule() const { return saveSystem; } // a SaveSystemModule
    DatabasesSystem* getDatabases() const;
    GameEventStructureFacade* getEventStructure() const;
    RaceManagerSystem* getRaceManager() const;
    CameraSystemModule* getCameraSystem() const;
    // The kart module's view of the game; null before createSystems.
    KartGameServices* getKartServices() const;
    // Seeds the race's generators (the set-up manager's, the start sequences' and the engine's
    // global one) so a race run repeats for its seed.
    void seedRace(uint32_t seed);
    // The engine modules found by resolveDependencies; null before.
    qevo::QeWorldControlModule* getWorldControl() const;
    qevo::QeLocaleModule* getLocaleModule() const;
    GameRenderModule* getGameRenderModule() const { return gameRenderModule; }
    // Any system by its row in the table (0-based); null before createSystems.
    GameSubsystem* getSystemByRow(uint32_t row) const { return row < kSystemCount ? byRow[row] : nullptr; }

protected:
    qevo::QEerrno createSystems() override;
    // The 'KXML' factory (2048-byte readers) with the asset system: 12 when the pool refuses,
    // else the registration's code.
    qevo::QEerrno registerTypes() override;

private:
    // The locale module's text of a key, for the content store; null without one.
    static const char* lookupLocalisedText(void* context, const char* key);
    void wireTrackSpace();
    // With "UI.navScript": reads the script and plays it from the next frame on.
    void startNavigationScript();
    void onRaceInitialise(const GameMessageHeader* record);
    void onRaceUninitialise(const GameMessageHeader* record);

    static GameModule* instance;

    // Found by resolveDependencies; not owned.
    qevo::QeModule* flowModule = nullptr;
    qevo::QeModule* presence = nullptr;
    qevo::QeModule* anim = nullptr;
    qevo::QeModule* uiModule = nullptr;
    qevo::QeModule* worldObjectControl = nullptr;
    qevo::QeModule* worldControl = nullptr;
    qevo::QeModule* attachSystem = nullptr;
    qevo::QeModule* achievements = nullptr;
    qevo::QeModule* localeModule = nullptr;
    qevo::QeModule* saveSystem = nullptr;
    GameRenderModule* gameRenderModule = nullptr;
    GameKartServices* kartServices = nullptr; // from pool; the kart module's view of the game
    KartModule* karts = nullptr;              // one of the systems; casts its wheel rays ahead
    GameEnvironmentRaceView* environmentView = nullptr; // from pool; the environment's view of the race
    GameVisualScriptRaceView* scriptView = nullptr;      // from pool; the script nodes' view of the race
    qevo::QeModule* inputModule = nullptr;    // "InputSystem" when present
    qevo::QeModule* videoModule = nullptr;    // "VideoModule" when present
    ui::HeadlessScreens* screens = nullptr;   // from pool; the UI system's headless screens' host
    ui::GameNavRun* navRun = nullptr;          // from pool; with "UI.navScript", the script played over `screens`
    bool navRunMissing = false;                // the script's run found no room: the first update ends the program
    bool releaseForExit = false;              // an exit came with no world started
    void releaseLoadedForExit();

    qevo::QeXmlAssetFactory* xmlFactory = nullptr; // from pool
    bool xmlFactoryRegistered = false;
    GameSubsystem* byRow[kSystemCount] = {};
    qevo::QeRef worldMessagesRef;
    qevo::QeMulticastMessageQueue* worldMessages = nullptr; // while subscribed to "exitNow"
    uint8_t raceInitialised = 0;
    MessageSubscription raceInitialiseSubscription;
    MessageSubscription raceUninitialiseSubscription;
};

} // namespace game
