// Team races: up to six teams that the players of an event are put into once, at the first race
// of the event, and whose members' points add up to the team's score. A restart zeroes the
// scores and keeps the members; only resetTeams (between events) forms new teams. The console
// command "setteams" picks the number of teams. Update thread only.
#pragma once
#include "gameplay/base/GameMessageBus.h"
#include "gameplay/race/RaceGameSubsystem.h"

#include <cstdint>

namespace game {

class Player;
class RaceManagerSystem;
struct GameValue;

// One team of a team race.
struct RaceTeam {
    static constexpr uint32_t kMaxMembers = 6;
    uint32_t id = 0; // 0 to 5
    Player* members[kMaxMembers] = {}; // not owned
    uint32_t memberCount = 0;
    int32_t score = 0;      // the members' points in the current race
    int32_t bonusTotal = 0; // team bonus points over the races of the event
};

class RaceSystemTeam : public RaceGameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RaceSystemTeam", parent RaceGameSubsystem
    static const GameSubsystemPools pools; // none
    const qevo::QeObjectTypeInfo* getType() const override;

    static constexpr uint32_t kTeamCount = 6;
    static constexpr uint32_t kPlayerSlots = 12;
    using Team = RaceTeam;

    RaceSystemTeam();
    ~RaceSystemTeam() override; // cancels the subscriptions and the console command
    // Numbers the teams and registers "setteams".
    qevo::QEerrno initialise() override;
    void onGameValuesChanged() override; // the six team colours
    // Takes the race settings' team mode and, once per event, puts the players into the teams.
    void activate() override;
    // Scores to 0, no team mode; the members stay.
    void deactivate() override;

    Team* getTeam(uint32_t index) { return index < kTeamCount ? &teams[index] : nullptr; }
    const Team* getTeam(uint32_t index) const { return index < kTeamCount ? &teams[index] : nullptr; }
    // Empties every team, zeroes its score and bonus; the next activation forms new teams.
    void resetTeams();
    void clearTeamBonus();
    // Forgets the teams and the team mode.
    void clear();
    // The players of the player system, slot 0 to 11, into the team their race data names; an
    // event that named no team deals them to the teams in slot order.
    void assignPlayers();
    // Appends the player; 12 (ENOMEM) when the team already has six members.
    qevo::QEerrno addMember(uint32_t team, Player& player);
    // Teams in play for a team mode: 1 gives 2, 2 gives 3, 3 gives 4, 4 gives 6, else 0.
    static uint32_t mapTeamModeRace(int32_t mode);
    // Players a team holds in a team mode: 1 gives 6, 2 gives 4, 3 gives 3, 4 gives 2, else 1.
    static uint32_t playersPerTeam(int32_t mode);
    // The team of the highest score among the mode's teams (the lower index on a tie); -1
    // without a team mode.
    int32_t leadingTeam() const;
    // "setteams": one argument, the number of teams (0, 2, 3, 4 or 6); 14 and team mode 0 for
    // any other number or argument count.
    qevo::QEerrno setTeamCount(uint32_t argumentCount, int32_t teamCount);
    bool isAssigned() const { return assigned != 0; }
    void onRaceRestart();

    // The race whose settings and players are used; the game module's unless set. Not owned.
    void setRaceManager(RaceManagerSystem* manager) { raceOverride = manager; }
    RaceManagerSystem* getRace() const;
    const GameValue* getColour(uint32_t team) const { return team < kTeamCount ? colours[team] : nullptr; }

    int32_t teamMode = 0; // 0 none, 1 to 4
    uint32_t clearCount = 0; // clears since construction, for the debug views

private:
    static constexpr uint32_t kSubscriptions = 4;
    void dealPlayersInSlotOrder();
    void cancelSubscriptions();
    void registerCommand();
    void onRestartMessage(const GameMessageHeader*) { onRaceRestart(); }
    void onRaceFlow(const GameMessageHeader*) {}

    Team teams[kTeamCount];
    uint8_t assigned = 0;
    uint8_t commandRegistered = 0;
    RaceManagerSystem* raceOverride = nullptr;
    GameValue* colours[kTeamCount] = {};
    MessageSubscription subscriptions[kSubscriptions];
};

} // namespace game
