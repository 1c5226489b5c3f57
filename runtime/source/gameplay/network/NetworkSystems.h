// The online game's systems. Each has its type record, takes its pools in initialise (14, recorded,
// when one is missing) and sets the flags the game module relies on; what more one does is said at
// its class.
#pragma once
#include "architecture/high_level/net_session/QeIxonetCoordinator.h"
#include "base/core/maths/QeRandom.h"
#include "gameplay/base/GameSubsystem.h"
#include "gameplay/network/LeaderboardManager.h"
#include "gameplay/network/NetBlackboard.h"
#include "gameplay/network/NetMessageDispatcher.h"
#include "gameplay/network/PlaylistManager.h"
#include "gameplay/network/TimeTrialFetch.h"
#include "gameplay/players/InterruptListener.h"
#include "gameplay/race/RaceSessionState.h"

namespace ui {
class Manager;
}

namespace qevo {
struct QeLocalUser;
template <class T>
class QeArray;
}

namespace qevo {
class QeRichPresence;
struct QeConsoleArgList;
} // namespace qevo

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

    // The time-trial side of the session: local best laps and the leaderboard requests.
    RaceSessionState& getSessionState() { return sessionState; }
    // Gives the session state the network system's leaderboard manager and the platform's local
    // users with the primary user's id, as they are now (each null or 0 when absent); at
    // initialise and at every race's preparation, so a sign-in in between is seen.
    void connectSessionState();

private:
    void takeRaceEntry();
    qevo::QeIAllocPool* taken[1] = {};
    uint8_t drivenHere[kSlots] = {};
    RaceSessionState sessionState;
};

} // namespace game

namespace network {

using game::GameSubsystem;
using game::GameSubsystemPools;

class LobbySession;

// An accepted lobby invitation as the front end sees it: state 3 while it is being handled, the
// invitation-accepted flag and the local user who accepted it; it does not join the lobby.
struct InviteHandler {
    static constexpr uint32_t kIdle = 0;
    uint32_t state = kIdle;
    bool invitationAccepted = false;
    const qevo::QeLocalUser* invitedUser = nullptr; // not owned
    game::InterruptListener* listener = nullptr;    // the screen's popup handler; not owned
    InviteHandler() = default;
    InviteHandler(const InviteHandler&) = delete;
    InviteHandler& operator=(const InviteHandler&) = delete;
    ~InviteHandler()
    {
        if (listener != nullptr)
            listener->holderGone(this);
    }
    // Drops the pending invite.
    void clear()
    {
        state = kIdle;
        invitationAccepted = false;
        invitedUser = nullptr;
    }
    // Unless idle: the invite is dropped and the listener hears it was not accepted.
    void reset()
    {
        if (state == kIdle)
            return;
        clear();
        if (listener != nullptr)
            listener->inviteAnswered(false);
    }
};

// The matchmaking search as the flow follows it: an active search that has not finished is let
// go on from the front end; a session entering its race is notified.
struct Matchmaking {
    bool active = false;
    bool finished = false;
    uint32_t continues = 0;
    uint32_t inRaceNotifications = 0;
    void continueSearch() { ++continues; }
    void notifyInRace() { ++inRaceNotifications; }
};

class NetworkSystemModule : public GameSubsystem {
public:
    // The single network system (set by the constructor, cleared by the destructor), or null.
    static NetworkSystemModule* getInstance() { return instance; }
    // The single network system's dispatcher, null without one.
    static NetMessageDispatcher* instanceDispatcher();
    // The single network system's lobby host peer; -1 without a system or a session.
    static int32_t instanceHostPeer();
    ~NetworkSystemModule() override;
    // The lobby session, null when there is none. Not owned.
    LobbySession* getLobbySession() const { return lobbySession; }
    void setLobbySession(LobbySession* session) { lobbySession = session; }
    int32_t getNetworkRole() const; // a NetworkRole; offline without a session
    NetBlackboards& getBlackboards() { return blackboards; }
    PlaylistManager& getPlaylistManager() { return playlists; }
    SessionManager& getSessionManager() { return sessions; }
    // The module's own manager over the platform's boards unless another was set; not owned then.
    LeaderboardManager* getLeaderboardManager() const { return leaderboards; }
    void setLeaderboardManager(LeaderboardManager* manager) { leaderboards = manager; }
    NetMessageDispatcher& getDispatcher() { return dispatcher; }
    // Null when there is none; not owned.
    InviteHandler* getInviteHandler() const { return inviteHandler; }
    void setInviteHandler(InviteHandler* handler) { inviteHandler = handler; }
    Matchmaking* getMatchmaking() const { return matchmaking; }
    void setMatchmaking(Matchmaking* search) { matchmaking = search; }
    // After the player quits a race in a session: the session was left; counted until the online
    // game tears its side down.
    void handleLeave() { ++leaveCount; }
    uint32_t getLeaveCount() const { return leaveCount; }
    // The network mode the session was set up for; 0 until the online game sets one.
    int32_t getMode() const { return mode; }
    void setMode(int32_t value) { mode = value; }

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
    LeaderboardManager ownLeaderboards;
    LeaderboardManager* leaderboards = &ownLeaderboards;
    NetMessageDispatcher dispatcher;
    int32_t mode = 0;
    InviteHandler* inviteHandler = nullptr;
    Matchmaking* matchmaking = nullptr;
    uint32_t leaveCount = 0;
    static NetworkSystemModule* instance;
};

// What a message group asks of the session: this machine's role (its own dispatcher's when it
// has one, else the network system's, else offline) and the host's peer (-1 without a session).
int32_t netGroupRole(const NetMessageDispatcher* dispatcher);
int32_t netSessionHostPeer();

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
class IxonetManager;
class NewsSystem;

// A game back-end task's completion record: set finished, then the callback, when there is one.
struct IxonetCompletion {
    uint8_t finished = 0;
    void (*callback)(IxonetCompletion& record, void* object) = nullptr;
    void* object = nullptr;
};

// A game back-end task: one back-end function, the coordinator's task while one is held, its own
// state (15 submitted, 2 finished) and timer (-1 not running). The coordinator's end of the
// task runs the data completion on success and the failure completion otherwise; each kind
// overrides them and ends in the common completion.
class IxonetTask {
public:
    enum State : uint32_t { eIdle = 0, eFinished = 2, eSubmitted = 15 };
    IxonetTask(IxonetManager& manager, const char* function) : manager(manager), function(function) {}
    virtual ~IxonetTask() = default;
    const char* getFunction() const { return function; }
    virtual void onData() { complete(); }
    virtual void onFailure() { complete(); }
    // Common completion: finished byte, callback, state 2, timer -1.
    void complete();
    // Submits the task again with its stored values, only while the manager is logged in.
    bool resubmit();
    // Once the coordinator's task is complete: its status and result are kept, then the data
    // completion runs when the call was exchanged (status 0), the failure completion otherwise.
    void end();

    qevo::QeIxonetCoordinator::Task* request = nullptr; // the coordinator's; not owned
    uint32_t state = eIdle;
    float timer = -1.0f;
    IxonetCompletion* completion = nullptr; // not owned
    uint32_t storedValue = 0;
    uint32_t storedArg = 0;
    qevo::QEerrno lastError = qevo::QE_OK; // the coordinator's code for the last refusal
    int32_t status = qevo::QE_OK; // the ended call's: 0 exchanged
    int32_t result = qevo::QE_OK; // the back end's answer when exchanged

protected:
    IxonetManager& manager;

private:
    const char* function;
};

class IxonetManager : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "GameIxonetManager" (cut to 15), parent GameSubsystem
    static const GameSubsystemPools pools; // "IXO_NETWORK" (APPLICATION), "IXO_NETWORK_GAME" (APPLICATION)
    IxonetManager();
    ~IxonetManager() override;
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;
    qevo::QEerrno shutdown() override;
    // Runs the coordinator it made and ends the submitted tasks whose calls are complete.
    qevo::QEerrno update(float timeStep) override;
    void pollTasks();

    IxonetConnection& getConnection() { return connection; }
    bool isLoggedIn() const { return connection.state == 3; }

    // The back-end coordinator, null while there is none: the one "ixonetconnect" made
    // (owned), or one set from outside (not owned, replacing an owned one).
    void setCoordinator(qevo::QeIxonetCoordinator* value);
    // A task for `function` ("Service.Function") that needs the login session; only while the
    // connection is logged in. False, with *outTask null and nothing held, otherwise.
    bool createRequest(const char* function, qevo::QeIxonetCoordinator::Task** outTask);
    // The command part: keeps the two network pools (14 when either is missing), creates the
    // pending list in the network-game pool and registers the console commands.
    qevo::QEerrno startCommands(qevo::QeIAllocPool* network, qevo::QeIAllocPool* networkGame);
    // "ixonetconnect": in connection state 0, a new coordinator and session replace the old.
    void connect();
    // "ixonetdisabletoggle".
    void toggleDisable();
    bool isDisabled() const { return disabled; }
    // "ixonetdisconnect": the session resets its back-end connection.
    void disconnect();
    qevo::QeIxonetCoordinator* getCoordinator() const { return coordinator; }
    qevo::QeIxonetSession* getSession() const { return session; }

    // Takes a coordinator task for the task's function: only while logged in; false otherwise,
    // and a task taken is handed back when the coordinator refuses it.
    bool createRequest(IxonetTask& task);
    // Marks the task submitted and queues it with the coordinator; the entry stays pending (once
    // per task) even when the coordinator refuses, and is released at shutdown. False without a
    // pending list, without a task, on a refusal or when the list is full.
    bool submitTask(uint32_t value, IxonetTask* task, uint32_t a, uint32_t b, uint32_t c);
    // Creates the task's request when it has none and submits it.
    bool queueTask(IxonetTask& task, uint32_t value = 0);
    // Cancels and hands back every pending task, drops the list, the coordinator and session.
    void shutdownRequests();
    struct PendingEntry {
        uint32_t value;
        IxonetTask* task;
        uint32_t a, b, c;
    };
    static constexpr uint32_t kPendingMax = 256;
    uint32_t getPendingCount() const;
    const PendingEntry* getPending(uint32_t index) const;

    static constexpr uint32_t kSlots = 12;
    static constexpr uint32_t kNameChars = 128;
    // The race-session record: each player slot's index in the principal-id request (-1 when not
    // in it), eight further indices and two values (-1) and the track number (its position in
    // the track list plus one).
    struct RaceSession {
        int32_t requestIndexOfSlot[kSlots];
        int32_t otherIndices[8];
        int32_t values[2];
        int32_t trackNumber;
    };
    // The principal-id request: the signed-in local humans' platform users and display names.
    struct PrincipalRequest {
        const qevo::QeLocalUser* users[kSlots];
        char names[kSlots][kNameChars];
        uint32_t count;
    };
    // Resets the record, queues a race-identifier request (unless the network mode is 1) and the
    // principal-id request of the local humans with a signed-in platform user, in slot order.
    // The request's entry count.
    uint32_t startRaceSession(int32_t trackNumber);
    // The same over the given players (the owner's by default); null builds an empty request.
    uint32_t startRaceSession(int32_t trackNumber, PlayerSystem* players);
    const RaceSession& getRaceSession() const { return raceSession; }
    const PrincipalRequest& getPrincipalRequest() const { return principalRequest; }
    uint32_t getPrincipalRequestCount() const { return principalRequest.count; }
    // Stores the reply's ids in request order; only the request's own entries are kept.
    void storePrincipalIds(const uint64_t* ids, uint32_t count);
    uint64_t getPrincipalId(uint32_t index) const { return index < kSlots ? principalIds[index] : 0; }

    // The race-result record: for each result in finishing order, its rank (1, 2, ...) in the
    // player's slot and its time in milliseconds; 0 for slots without a result.
    struct RaceResults {
        int32_t rank[kSlots];
        int64_t timeMs[kSlots];
    };
    void recordRaceResults(const Player* const* results, uint32_t count);
    const RaceResults& getRaceResults() const { return raceResults; }
    // Queues the race-result record's upload.
    bool uploadRaceResults();

    // "getsettings": queues a global-settings request.
    bool requestSettings();
    // Queues a news-feed request.
    bool requestNews();
    // The news ticker from the news system's ordered items, handed to the UI manager.
    void rebuildNewsTicker();

    // The news system and UI manager to use instead of the owner's (when there is no game module).
    void attach(NewsSystem* news, ui::Manager* manager);
    NewsSystem* findNews() const;
    ui::Manager* findUIManager() const;

    // The request kinds, one task each.
    IxonetTask& getRaceIdTask();
    IxonetTask& getPrincipalTask();
    IxonetTask& getSettingsTask();
    IxonetTask& getNewsTask();
    IxonetTask& getRaceResultsTask();
    // The read of the leaderboard rows around the user's best before a time trial.
    TimeTrialFetch& getTimeTrialFetch() { return timeTrialFetch; }

    // The principal-id reply as the carrier reads it, stored by the data completion.
    uint64_t principalReply[kSlots] = {};
    uint32_t principalReplyCount = 0;

private:
    struct Tasks;
    void resetRaceSession(int32_t trackNumber);
    void dropRequests();
    void releaseCoordinator();
    NewsSystem* attachedNews = nullptr;
    ui::Manager* attachedUI = nullptr;

    qevo::QeIAllocPool* taken[2] = {};
    qevo::QeIAllocPool* networkPool = nullptr;
    qevo::QeIAllocPool* networkGamePool = nullptr;
    IxonetConnection connection;
    TimeTrialFetch timeTrialFetch;
    RaceSession raceSession = {};
    PrincipalRequest principalRequest = {};
    RaceResults raceResults = {};
    uint64_t principalIds[kSlots] = {};
    qevo::QeArray<PendingEntry>* pending = nullptr; // in the network-game pool
    qevo::QeIxonetCoordinator* coordinator = nullptr;
    qevo::QeIxonetSession* session = nullptr;
    Tasks* tasks;
    bool ownsCoordinator = false;
    bool disabled = false;
    bool commandsRegistered = false;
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

// Owns the rich-presence state and replaces its top state when a screen (or "rpset") asks.
class RichPresenceManager : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RichPresence", parent GameSubsystem
    static const GameSubsystemPools pools; // "IXO_NETWORK_GAME" (APPLICATION)
    static constexpr int32_t kStates = 12; // the presence states 0..11

    const qevo::QeObjectTypeInfo* getType() const override;
    ~RichPresenceManager() override;
    // 14 without the pool, 12 when the presence state cannot be made; then state 0 and "rpset".
    qevo::QEerrno initialise() override;
    qevo::QEerrno shutdown() override;

    // Replaces the top state by `state` (0..11); anything else, or no presence yet, changes nothing.
    void setState(int32_t state);
    const qevo::QeRichPresence* getPresence() const { return presence; }

private:
    static qevo::QEerrno onSetCommand(const qevo::QeConsoleArgList& args, void* self);

    qevo::QeIAllocPool* taken[1] = {};
    qevo::QeRichPresence* presence = nullptr; // owned, from taken[0]
};

// The news feed's items: at most 16 received (the rest of a feed is dropped), each header cut to
// 127 characters and each body to 511, a validity time in seconds on the news clock. Ordering
// clears the items whose time is zero or less or has passed and keeps the others, in arrival
// order, for the ticker.
class NewsSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "NewsSystem", parent GameSubsystem
    static const GameSubsystemPools pools; // "IXO_NETWORK_GAME" (APPLICATION)
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;

    static constexpr uint32_t kMaxItems = 16;
    static constexpr uint32_t kHeaderChars = 127;
    static constexpr uint32_t kBodyChars = 511;
    // A value missing from the feed is null. False when the item was dropped (16 held).
    bool receive(const char* header, const char* body, int64_t validUntil);
    void dropItems();
    void orderItems(int64_t now);
    // The ordered items, in key order.
    uint32_t getOrderedCount() const { return orderedCount; }
    NewsItem getOrdered(uint32_t index) const;
    uint32_t getReceivedCount() const { return receivedCount; }
    // Seconds since the epoch; the system clock unless replaced.
    int64_t now() const { return clock(); }
    void setClock(int64_t (*source)()) { clock = source; }

private:
    struct Item {
        char header[kHeaderChars + 1];
        char body[kBodyChars + 1];
        bool hasHeader;
        bool hasBody;
        int64_t validUntil;
    };
    static int64_t systemClock();
    qevo::QeIAllocPool* taken[1] = {};
    Item received[kMaxItems] = {};
    uint32_t receivedCount = 0;
    Item ordered[kMaxItems] = {};
    uint32_t orderedCount = 0;
    int64_t (*clock)() = &systemClock;
};

} // namespace game
