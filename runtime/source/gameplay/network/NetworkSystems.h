// The online game's systems, each in its least form so far: its type record, the pools it takes in
// initialise (14, recorded, when one is missing) and the flags the game module relies on.
// Each grows into its full system with its own issue.
#pragma once
#include "base/core/maths/QeRandom.h"
#include "gameplay/base/GameSubsystem.h"
#include "gameplay/network/NetBlackboard.h"
#include "gameplay/network/NetMessageDispatcher.h"
#include "gameplay/network/PlaylistManager.h"

namespace game {

class Player;

class NetRaceCoordinator : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "NetRaceCoordina", parent GameSubsystem
    static const GameSubsystemPools pools; // "IXO_NETWORK_GAME" (APPLICATION)
    static constexpr uint32_t kSlots = 12;
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;

    // Whether this machine drives the kart of a player slot with the motion model; false from
    // slot 12 on.
    bool getPlayerFlag(uint32_t slot) const { return slot < kSlots && drivenHere[slot] != 0; }
    void setPlayerFlag(uint32_t slot) { if (slot < kSlots) drivenHere[slot] = 1; }
    // A race is prepared: the slots of local players and local computer drivers are driven here,
    // every other slot (remote, empty) is not.
    void prepareRace(Player* const* slots, uint32_t count);

private:
    qevo::QeIAllocPool* taken[1] = {};
    uint8_t drivenHere[kSlots] = {};
};

} // namespace game

namespace network {

using game::GameSubsystem;
using game::GameSubsystemPools;

class LobbySession;
class LeaderboardManager;

class NetworkSystemModule : public GameSubsystem {
public:
    // The single network system (set by the constructor, cleared by the destructor), or null.
    static NetworkSystemModule* getInstance() { return instance; }
    ~NetworkSystemModule() override;
    // The lobby session, null when there is none. Not owned.
    LobbySession* getLobbySession() const { return lobbySession; }
    void setLobbySession(LobbySession* session) { lobbySession = session; }
    // 0 host, 1 client, 2 without a session.
    int32_t getNetworkRole() const;
    NetBlackboards& getBlackboards() { return blackboards; }
    PlaylistManager& getPlaylistManager() { return playlists; }
    SessionManager& getSessionManager() { return sessions; }
    // Null when there is none; not owned.
    LeaderboardManager* getLeaderboardManager() const { return leaderboards; }
    void setLeaderboardManager(LeaderboardManager* manager) { leaderboards = manager; }
    NetMessageDispatcher& getDispatcher() { return dispatcher; }

    static const qevo::QeObjectTypeInfo typeInfo; // "NetworkSystemMo", parent GameSubsystem
    static const GameSubsystemPools pools; // "IXO_NETWORK" (APPLICATION), "IXO_NETWORK_GAME" (APPLICATION)
    NetworkSystemModule(); // runs while paused
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;

private:
    qevo::QeIAllocPool* taken[2] = {};
    LobbySession* lobbySession = nullptr;
    NetBlackboards blackboards;
    PlaylistManager playlists;
    SessionManager sessions;
    LeaderboardManager* leaderboards = nullptr;
    NetMessageDispatcher dispatcher;
    static NetworkSystemModule* instance;
};

} // namespace network

namespace game {

// The back-end connection as the manager follows it. Its generator only spreads reconnection
// attempts; it is seeded with a fixed value so runs repeat, and feeds nothing secret.
struct IxonetConnection {
    static constexpr uint32_t kRandomSeed = 0x12345678;
    IxonetConnection() { random.seed(kRandomSeed); }
    uint32_t state = 0; // 0 disconnected, 1 connecting, 2 connected, 3 logged in
    qevo::QeRandom random;
};

// A back-end request's run record: running flag, counter and start time on the game clock.
struct IxonetRequestRun {
    void start(float gameTime)
    {
        running = true;
        counter = 0;
        startTime = gameTime;
    }
    void stop() { running = false; }
    float getTime() const { return startTime; }
    bool running = false;
    uint32_t counter = 0;
    float startTime = 0.0f;
};
class PlayerSystem;

class IxonetManager : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "GameIxonetManager" (cut to 15), parent GameSubsystem
    static const GameSubsystemPools pools; // "IXO_NETWORK" (APPLICATION), "IXO_NETWORK_GAME" (APPLICATION)
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;

    IxonetConnection& getConnection() { return connection; }
    bool isLoggedIn() const { return connection.state == 3; }

    static constexpr uint32_t kSlots = 12;
    // The race-session record: each player slot's index in the principal-id request (-1 when not
    // in it) and the track number (its position in the track list plus one).
    struct RaceSession {
        int32_t requestIndexOfSlot[kSlots];
        int32_t trackNumber;
    };
    // Resets the record and builds the principal-id request from the local humans with a
    // signed-in platform user, in slot order. The request's entry count.
    uint32_t startRaceSession(int32_t trackNumber);
    // The same over the given players (the owner's by default); null builds an empty request.
    uint32_t startRaceSession(int32_t trackNumber, PlayerSystem* players);
    const RaceSession& getRaceSession() const { return raceSession; }
    uint32_t getPrincipalRequestCount() const { return principalRequestCount; }
    // Stores the reply's ids in request order; only the request's own entries are kept.
    void storePrincipalIds(const uint64_t* ids, uint32_t count);
    uint64_t getPrincipalId(uint32_t index) const { return index < kSlots ? principalIds[index] : 0; }

private:
    qevo::QeIAllocPool* taken[2] = {};
    IxonetConnection connection;
    RaceSession raceSession = {{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}, 0};
    uint32_t principalRequestCount = 0;
    uint64_t principalIds[kSlots] = {};
};

// The news ticker: "%s : %s  " for each item, in order, that has both a header and a body;
// cut to fit `size` (which includes the terminator). Items with a null text are left out.
struct NewsItem {
    const char* header;
    const char* body;
};
void buildNewsTicker(const NewsItem* items, uint32_t count, char* out, uint32_t size);

class NetRateLimitManager : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "NetRateLimitMan", parent GameSubsystem
    static const GameSubsystemPools pools; // "IXO_NETWORK_GAME" (APPLICATION)
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;

private:
    qevo::QeIAllocPool* taken[1] = {};
};

class GameLoadOutBlackboard : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "GameLoadOutBlac", parent GameSubsystem
    static const GameSubsystemPools pools; // none
    const qevo::QeObjectTypeInfo* getType() const override;

    uint8_t gridReady = 0; // set once the race set-up has assigned the grid
};

class RichPresenceManager : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RichPresenceMan", parent GameSubsystem
    static const GameSubsystemPools pools; // "IXO_NETWORK_GAME" (APPLICATION)
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;

private:
    qevo::QeIAllocPool* taken[1] = {};
};

class NewsSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "NewsSystem", parent GameSubsystem
    static const GameSubsystemPools pools; // "IXO_NETWORK_GAME" (APPLICATION)
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;

private:
    qevo::QeIAllocPool* taken[1] = {};
};

} // namespace game
