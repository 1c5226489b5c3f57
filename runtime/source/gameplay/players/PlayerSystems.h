// The player, profile, statistics and unlock systems. Each has its type record, takes its pools in
// initialise (14, recorded, when one is missing) and sets the flags the game module relies on; what
// more one does is said at its class.
#pragma once
#include "game_event_structure/Player.h"
#include "gameplay/base/GameSubsystem.h"
#include "gameplay/players/DriverSelectGrid.h"
#include "gameplay/players/PlayerGroups.h"
#include "gameplay/players/ProfileSlots.h"
#include "gameplay/players/StatsManagerModule.h"
#include "gameplay/players/unlocks/UnlockSystem.h"

namespace qevo {
class QeModule;
struct QeConsoleArgList;
}

namespace game {

class CustomChampionship;
class InterruptListener;
class ProfileSaveRecord;
class SaveCollection;
class RaceEventSettings;

// "PLAYERADDED" and "PLAYERREMOVED": a slot of the player system was filled or emptied.
struct PlayerListMessage {
    GameMessageHeader header;
    Player* player;
};

class PlayerSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "PlayerSystem", parent GameSubsystem
    static const GameSubsystemPools pools; // "PLAYERS"
    static constexpr uint32_t kSlotCount = 12;
    PlayerSystem(); // runs while paused
    ~PlayerSystem() override;
    const qevo::QeObjectTypeInfo* getType() const override;
    // Takes the pool, makes the "Profile" collection and hands it to the save system.
    qevo::QEerrno initialise() override;
    qevo::QEerrno shutdown() override;
    SaveCollection* getProfileCollection() const { return profileCollection; }

    // Slot 0 to 11; null beyond. The slots live as long as the system.
    Player* getPlayer(uint32_t slot) { return slot < kSlotCount ? &players[slot] : nullptr; }
    // The slot's player's own championship, working on the player's stored record; made at
    // initialise from the system's pool (null before, beyond slot 11, or when it could not be made).
    CustomChampionship* getCustomChampionship(uint32_t slot) const
    {
        return slot < kSlotCount ? customChampionships[slot] : nullptr;
    }

    // --- Slots. A slot is occupied from addPlayer until it is removed or released.
    // The first free slot becomes a player of `kind` on `inputDevice`, announced by
    // "PLAYERADDED" and put into the first open team (not on an online client); null, with no
    // message, when all are taken.
    Player* addPlayer(Player::Kind kind, const void* inputDevice);
    // Empties a slot ("PLAYERREMOVED" first); its former player, null for a free slot.
    Player* removePlayer(uint32_t slot);
    Player* removePlayerOf(const Player& player) { return removePlayer(player.slotIndex); }
    // Fills every free slot with a computer driver for a race (remote ids 0x8000 + n, kart,
    // banner and slogan of its slot) and runs a team update; once until the players are released.
    void resetPlayers();
    // Remove the matching slots in slot order and clear the players-set-up flag: every slot;
    // the computer drivers (kinds 1 and 3); every player but the local profiles.
    void releaseAllPlayers();
    void releaseAIPlayers();
    void releaseNonLocalPlayers();
    bool arePlayersSetUp() const { return playersSetUp; }
    bool isOccupied(uint32_t slot) const { return slot < kSlotCount && (occupied >> slot & 1u) != 0; }
    // The driver-select grid: every driver of the content, published as "driver_entries".
    void fillDriverSelectGrid();
    const DriverSelectGrid& getDriverSelectGrid() const { return driverGrid; }
    PlayerGroups& getGroups() { return groups; }
    // The team a slot's player is in; -1 for none (no teams, a free slot, a player left out).
    int32_t findTeamOfSlot(uint32_t slot) const { return isOccupied(slot) ? groups.findTeamOfSlot(slot) : -1; }

    // --- Names, written into `out` (capacity `size`, at least 1), always terminated.
    // Where a computer driver's name comes from: a driver id's name key and a key's text (null
    // when absent). Without them a driver has no key.
    struct NameSources {
        const char* (*driverKey)(void* context, int32_t driver) = nullptr;
        const char* (*text)(void* context, const char* key) = nullptr;
        void* context = nullptr;
    };
    void setNameSources(const NameSources& sources) { nameSources = sources; }
    void getOnlineName(const Player& player, char* out, uint32_t size) const;
    void getFallbackName(const Player& player, char* out, uint32_t size) const;
    void getDisplayName(const Player& player, char* out, uint32_t size) const;
    // The platform name of a kind-0 player's local user into `out`; false without one.
    bool getLocalUserName(const Player& player, char* out, uint32_t size) const;
    // The unlock system the commands and checks use: the one set, else the owner's.
    UnlockSystem* getUnlockSystem() const;
    void setUnlockSystem(UnlockSystem* system) { unlockSystem = system; } // not owned
    // The eleven "players..." debug console commands; nothing while the console is down.
    void registerConsoleCommands();
    void unregisterConsoleCommands();

    // The platform name of a local user index; null without one (tests replace the set).
    typedef const char* (*LocalUserName)(void* context, int32_t localUser);
    void setLocalUserNames(LocalUserName names, void* context)
    {
        localUserNames = names;
        localUserNamesContext = context;
    }

    // --- Race data: every occupied slot gets its record for the race (reset); cleared after it.
    void bindRaceData();
    void clearRaceLists();

    // --- Look-ups: the first match in slot order, or null. The local ones match kind 0 only.
    Player* findPlayerByLocalIndex(int32_t index);
    Player* findPlayerByPadSlot(int32_t padSlot);
    Player* findPlayerByLocalUser(int32_t localUser);
    Player* findPlayerByController(int32_t order);
    Player* findPlayerByInputDevice(const void* device);
    Player* findPlayerByInputController(int32_t controller);
    Player* findPlayerBySlotKey(int32_t key);
    Player* findPlayerById(uint32_t id); // compares the low 16 bits; any kind
    uint32_t getNumPlayers() const { return numPlayers; }
    void setNumPlayers(uint32_t count) { numPlayers = count; }
    uint32_t countPlayersOfKind(Player::Kind kind) const;
    // Whether a local or remote human (kind 0 or 2) has chosen the driver.
    bool isDriverTaken(int32_t driverChoice) const;
    // Driver choices 24 to 26, unless the player has an override loaded.
    static bool hasSpecialDriver(const Player& player);
    // Gives every kind-0 player its rank among the local players by local index (-1 above 3).
    void assignTeamSlots();
    // Binds a slot's player to its pad (Player::setPad), then recomputes every local index.
    void setPad(Player& player, const void* device, int32_t padSlot, int32_t localUser);
    // Every occupied slot's local index: -1 for a player not of kind 0; for a local player the
    // number of local players holding a pad slot below its own (-1 above 3).
    void recomputeLocalIndices();

    // --- Game phase: kept here and copied into every occupied slot after each change.
    void enterFrontEndPhase();  // 0
    void enterRacePhase();      // 1, the following players only
    void enterTimeTrialPhase(); // 2
    void leavePhase();          // 4
    int32_t getPhase() const { return phase; }

    // Completes an asked sign-in (ProfileSlots::completeSignIn).
    qevo::QEerrno update(float timeStep) override;

    // --- Sign-in: the device that last asked to sign in waits here until requestSignIn takes
    // it into the tracker, whose request the next update completes.
    void setPendingSignInDevice(const void* device, int32_t userIndex)
    {
        pendingSignInDevice = device;
        pendingSignInUser = userIndex;
    }
    const void* getPendingSignInDevice() const { return pendingSignInDevice; }
    // Takes the pending device (cleared) into the tracker as a request of `kind`.
    void requestSignIn(bool exclusive, int32_t kind);
    bool isSignInBusy() const { return profiles.isRequestActive(); }
    // With `reset` every entry is emptied first; then the device's in-use entries are signed out.
    void markSignedOut(const void* device, bool reset) { profiles.markUser(device, reset); }
    // The first player other than the lead signs out its device's in-use entries.
    void signOutOtherPlayer();
    // Slot 0's player becomes the lead player (none while slot 0 is free).
    void setLeadPlayer();
    Player* getLeadPlayer() const { return mainLocalPlayer; }
    bool selectionFinished = false; // the lead confirmed the player selection
    // A sign-in entry gained or lost a player since the screens last cleared it.
    bool hasSignInChanged() const { return profiles.changed; }
    // The screen's popup handler, told of profile changes; null while none. Not owned.
    InterruptListener* interruptListener = nullptr;

    // --- Local profiles and the requests posted for them.
    ProfileSlots& getRequestTracker() { return profiles; }
    ProfileSlots::Request& getTrackerBlock() { return profiles.getRequest(); }
    // Asks for a profile for the invited input player, who is cleared.
    void requestProfile(int32_t kind, int32_t value);
    void incrementPending() { ++pendingRequests; }
    void decrementPending() { pendingRequests = pendingRequests > 0 ? pendingRequests - 1 : 0; }
    bool hasPendingRequests() const { return pendingRequests != 0; }
    // The first occupied slot other than the main local player gives up its in-use profile
    // entries; the first flag is cleared.
    void releaseOtherLocalUsers();
    void clearOverrides();
    // "OnEnterMainMenu": clears the flags, the event structure's mode, the session manager and
    // the UI's quit flag.
    void onEnterMainMenu();
    // The flow callback that marks the system ready (state word 3) when there is a main local
    // player and neither of the last two flags is set.
    void onFlowReady();
    // A player's new phase: phase 17 on an online client while the race flow is in phase 1 to 3
    // asks the UI to quit; then the phase is stored.
    void onPlayerPhaseChanged(Player& player, int32_t newPhase, int32_t raceFlowPhase);
    void setOverrideName(const char* name); // cut to 12 characters
    const char* getOverrideName() const { return overrideName; }

    // The names of the system's queue messages.
    static constexpr const char* kQueueMessages[5] = {"ResetPlease", "SignoutPlease", "SavePlayer", "SavePlayerIdx",
                                                      "LevelUp"};

    Player* mainLocalPlayer = nullptr;    // also the lead player whose unlocks the lists follow
    Player* invitedInputPlayer = nullptr;
    uint8_t flags[3] = {};                // the second is the sign-out flag
    int32_t stateWord = 0;
    uint64_t eventValue = 0;              // cleared before an event structure starts
    // The current profile's championship data; not owned.
    CustomChampionship* currentChampionship = nullptr;
    int32_t currentChampionshipIndex = -1;
    const RaceEventSettings* singleEvent = nullptr;

private:
    void copyPhase();

    qevo::QeIAllocPool* taken[1] = {};
    SaveCollection* profileCollection = nullptr;
    ProfileSaveRecord* profileRecord = nullptr;
    Player players[kSlotCount];
    CustomChampionship* customChampionships[kSlotCount] = {};
    void makeCustomChampionships();
    void destroyCustomChampionships();
    PlayerRaceData raceData[kSlotCount];
    uint32_t occupied = 0; // bit per slot
    uint32_t numPlayers = 0;
    int32_t phase = 0;
    ProfileSlots profiles;
    PlayerGroups groups{*this};
    DriverSelectGrid driverGrid;
    bool playersSetUp = false;
    bool commandsRegistered = false;
    UnlockSystem* unlockSystem = nullptr;
    NameSources nameSources;
    LocalUserName localUserNames = nullptr;
    void* localUserNamesContext = nullptr;
    void releaseWhere(bool (*match)(const Player&));
    int32_t pendingRequests = 0;
    const void* pendingSignInDevice = nullptr; // not owned
    int32_t pendingSignInUser = -1;
    char overrideName[13] = "";
};

// Where an award goes: by default the achievements module, for the player's local user; tests
// record instead.
class AchievementAwardTarget {
public:
    virtual ~AchievementAwardTarget();
    // 22 when there is no user to award to; otherwise the achievements module's result.
    virtual qevo::QEerrno award(const Player& player, int32_t key) = 0;
    // Whether the platform has already awarded `key` to the player's user; false when unknown.
    virtual bool isAwarded(const Player& player, int32_t key) const
    {
        (void)player;
        (void)key;
        return false;
    }
};

// The game's target: the player's platform user through the achievements module. Until the
// player system assigns users, the first local player is the presence module's primary user.
class ModuleAwardTarget final : public AchievementAwardTarget {
public:
    qevo::QEerrno award(const Player& player, int32_t key) override;
    bool isAwarded(const Player& player, int32_t key) const override;
    qevo::QeModule* presence = nullptr;     // a QePresenceModule, not owned
    qevo::QeModule* achievements = nullptr; // a QeAchievementsModule, not owned
};

// Maps the content's achievement records to the platform's achievement keys and awards them;
// the console's "achieveaward", "achievelist" and "achievereset".
class AchievementSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "AchievementSyst", parent GameSubsystem
    static const GameSubsystemPools pools; // none
    static constexpr uint32_t kAchievementCount = 128;

    AchievementSystem(); // every key -1
    const qevo::QeObjectTypeInfo* getType() const override;
    // Takes the owner's presence and achievements modules as the award target unless one is
    // set, and registers the console commands.
    qevo::QEerrno initialise() override;
    // Refills the key table from the content's achievement records; entries past them keep theirs.
    void onGameValuesChanged() override;
    qevo::QEerrno shutdown() override;

    // The platform key of achievement record `index`: 2 (recorded) without records, past them
    // or for an empty record.
    qevo::QEerrno getAchievementKey(uint32_t index, int32_t* key) const;
    // Awards achievement `index` (0 to 127) to a player: 22 (recorded) for a null player, one
    // whose award-blocking word is set, or an index outside the key table; 22 without a user
    // to award to; else the achievements module's result.
    qevo::QEerrno awardAchievement(const Player* player, uint32_t index);
    // Whether achievement record `index` is already awarded on the platform to the player's user.
    bool isAchievementAwarded(const Player& player, uint32_t index) const;

    int32_t getAchievementId(uint32_t index) const { return index < kAchievementCount ? keys[index] : -1; }
    void setAchievementId(uint32_t index, int32_t key)
    {
        if (index < kAchievementCount)
            keys[index] = key;
    }
    // Not owned; null: the modules' target.
    void setAwardTarget(AchievementAwardTarget* target) { awardTarget = target; }

private:
    static qevo::QEerrno onAward(const qevo::QeConsoleArgList& args, void* self);
    static qevo::QEerrno onList(const qevo::QeConsoleArgList& args, void* self);
    static qevo::QEerrno onReset(const qevo::QeConsoleArgList& args, void* self);

    int32_t keys[kAchievementCount];
    AchievementAwardTarget* awardTarget = nullptr;
    ModuleAwardTarget moduleTarget;
    bool commandsRegistered = false;
};

} // namespace game
