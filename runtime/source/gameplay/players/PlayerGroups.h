// The player teams: up to six groups of player slots for team races. The host (or an offline
// game) decides every team; an online client asks the host to move a player and applies the team
// lists the host sends. Inside a team humans come before computer drivers. Update thread only.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/maths/QeRandom.h"

#include <cstdint>

namespace game {

class Player;
class PlayerSystem;

// Where the teams' network messages go; the game's network system unless a test sets one.
class TeamMessageSink {
public:
    virtual ~TeamMessageSink();
    // A client's request to the host: move the player with `remoteId` to `team`.
    virtual void sendTeamRequest(uint32_t team, uint16_t remoteId) = 0;
    // The host's list of one team's members, by remote id.
    virtual void sendTeamList(uint32_t team, const uint16_t* remoteIds, uint32_t count) = 0;
};

class PlayerGroups {
public:
    static constexpr uint32_t kMaxTeams = 6;
    static constexpr uint32_t kModeCount = 5; // none, 2, 3, 4 and 6 teams
    static constexpr uint32_t kMaxMembers = 12;
    enum GroupFlags : uint8_t { kFlagSend = 1, kFlagChanged = 2 };

    // `players` owns the groups and outlives them.
    explicit PlayerGroups(PlayerSystem& players);

    // The selection's option texts; "-INVALID-" past the five modes.
    static const char* modeText(uint32_t mode);
    static uint32_t teamCountOfMode(uint32_t mode); // 0, 2, 3, 4, 6; 0 past the modes
    // The career hub's team switch: any mode turns off; off turns to teams sized for the local
    // players (two: mode 4, three: 3, four: 2; one or none stays off).
    static uint32_t toggledTeamMode(uint32_t mode, uint32_t localPlayers);
    // The mode the hub keeps: off with fewer than two local players.
    static uint32_t shownTeamMode(uint32_t mode, uint32_t localPlayers) { return localPlayers < 2 ? 0 : mode; }
    // "TeamOff", "Two", "Three", "Four", "Six"; null past the modes.
    static const char* teamModeSignal(uint32_t mode);
    uint32_t getTeamMode() const { return teamMode; }
    uint32_t getTeamCount() const { return teamCountOfMode(teamMode); }
    uint32_t getTeamSize() const; // 12 / team count; 0 without teams

    uint32_t getGroupSize(uint32_t team) const { return team < kMaxTeams ? groups[team].count : 0; }
    // The player in a member's slot; null for a team, position or slot out of range.
    Player* getGroupPlayer(uint32_t team, uint32_t position) const;
    uint32_t getGroupSlot(uint32_t team, uint32_t position) const; // kMaxMembers when absent
    uint8_t getGroupFlags(uint32_t team) const { return team < kMaxTeams ? groups[team].flags : 0; }
    // Whether a member left or joined the team since the last take; the flag is cleared.
    bool takeChangedFlag(uint32_t team)
    {
        if (team >= kMaxTeams || (groups[team].flags & kFlagChanged) == 0)
            return false;
        groups[team].flags &= uint8_t(~kFlagChanged);
        return true;
    }
    // The team whose members hold `slot`; -1 when none does.
    int32_t findTeamOfSlot(uint32_t slot) const;

    // Nothing on an online client; otherwise selects the mode (clamped) and rebalances.
    void setTeamMode(uint32_t mode);
    void resetTeamMode();
    void addToTeam(uint32_t team, const Player& player);
    void addToFirstOpenTeam(const Player& player);
    // 2 (recorded) when no team holds the player.
    qevo::QEerrno removeFromTeam(const Player& player);
    void moveToTeam(const Player& player, uint32_t team);
    void clearTeams();
    void assignInSlotOrder();
    void shuffleTeams();
    void rebalance();
    // Writes each member's team into its race record; the number of teams.
    uint32_t applyTeamsToRace();
    // A race of `raceTeams` teams run on these teams: each human member's team into its race
    // record, then the computer drivers and every racer left out dealt into the team with the
    // fewest, in slot order. False, with nothing written,
    // when the groups hold another number of teams (the race then deals its own).
    bool applyChosenTeamsToRace(uint32_t raceTeams);
    // The team-assignment update: a changed mode is applied, then the host sends the lists
    // whose send bit is set.
    void update();
    // "NETWORKBLACKBOARDCHANGED" of "NetPlayerBB": every list is sent again.
    void markAllForSending();

    // --- Received messages. `senderPeer` is the machine the message came from (-1 this one).
    // Host: moves the sender's own player `remoteId` to `team`; ignored for another machine's
    // player, a team not below the team count, an unknown id, or when not the host.
    void onTeamRequest(uint32_t team, uint16_t remoteId, int32_t senderPeer);
    // Client: the team's members become the players with these ids, in order; ignored for a team
    // not below the team count, when not a client, or when the list comes from a peer that is
    // not the host (`hostPeer`).
    void onTeamList(uint32_t team, const uint16_t* remoteIds, uint32_t count, int32_t senderPeer, int32_t hostPeer);

    // --- Links and determinism.
    void setMessageSink(TeamMessageSink* sink) { messageSink = sink; } // not owned; null: none
    void seedShuffle(uint32_t seed) { random.seed(seed); }
    // -1: the network system's role; else a NetworkRole (tests).
    void setRoleOverride(int32_t role) { roleOverride = role; }
    int32_t getRole() const;
    static void resetLastAppliedMode() { lastAppliedMode = 0; }

private:
    struct Group {
        uint8_t flags = 0;
        uint32_t count = 0;
        uint8_t slots[kMaxMembers] = {};
    };
    void emptyAll();
    void appendSlot(uint32_t team, uint32_t slot);
    void insertSlot(uint32_t team, uint32_t position, uint32_t slot);
    void eraseAt(uint32_t team, uint32_t position);
    bool isComputerSlot(uint32_t slot) const;
    Player* findByRemoteId(uint16_t remoteId) const;

    PlayerSystem& players;
    Group groups[kMaxTeams];
    uint32_t teamMode = 0;
    qevo::QeRandom random;
    TeamMessageSink* messageSink = nullptr;
    int32_t roleOverride = -1;
    static uint32_t lastAppliedMode; // shared by every set of groups, as the selection is
};

} // namespace game
