// The base of the scoring-mode race systems (Elimination, Pole Position, Own The Corners, Total
// Racing): the race it serves, the machine's network role, the players and karts of the race,
// the score rule (`PlayerRaceData::addScore` with the team credit and the host forward), and the
// cues and on-screen messages of local human players. Karts are reached through the players: a
// kart index is the player's assigned kart (offline slot i drives kart i). Update thread only.
#pragma once
#include "game_event_structure/PlayerRaceData.h"
#include "gameplay/base/GameMessageBus.h"
#include "gameplay/race/RaceGameSubsystem.h"

#include <cstdint>

namespace game {

class Kart;
class Player;
class RaceManagerSystem;
struct GameValue;

// A float, int or bool game value; 0 (false) without one or for another kind.
float raceModeFloat(const GameValue* value);
int32_t raceModeInt(const GameValue* value);
bool raceModeBool(const GameValue* value);
// Item `index` of a float or int list read as a float; 0 past the end, for a negative index or
// without a list, so a short list never reads out of range.
float raceModeListItem(const GameValue* list, int32_t index);

// Where the modes' sound cues go; the HUD audio system's player channel unless a test sets one.
class RaceModeCueSink {
public:
    virtual ~RaceModeCueSink();
    virtual void playCue(const Player& player, uint32_t cue, uint32_t value) = 0;
};

class RaceModeSystem : public RaceGameSubsystem, protected RaceScoreListener {
public:
    static constexpr uint32_t kKarts = 12;
    static constexpr uint32_t kNoPlayer = 12;

    // The race; the game module's race manager when none is set. Not owned.
    void setRaceManager(RaceManagerSystem* manager) { raceOverride = manager; }
    RaceManagerSystem* getRace() const;
    // 0 host, 1 client, 2 offline; the race manager's unless set (-1: ask it).
    void setNetworkRole(int32_t role) { roleOverride = role; }
    int32_t getNetworkRole() const;
    void setCueSink(RaceModeCueSink* sink) { cues = sink; } // not owned; may be null

    // The race clock (s since the start, written by the race flow while running); 0 without a race.
    float getRaceTime() const;
    uint32_t getPlayerCount() const;
    Player* getPlayerAt(uint32_t slot) const;
    // The player assigned kart index 0-11, and its kart; null otherwise. The race data a player
    // holds is its own kart's, so karts are always reached from the players.
    Player* getPlayerOfKartIndex(uint32_t kartIndex) const;
    Kart* getKartAt(uint32_t kartIndex) const;
    // The player driving `kart`, and its kart index; null and 12 when no player drives it.
    Player* getPlayerOfKart(const Kart& kart) const;
    uint32_t kartIndexOf(const Kart& kart) const;
    static bool isLocalHuman(const Player& player);
    static bool isHumanPlayer(const Player& player);  // kinds 0 and 2
    static bool isComputerPlayer(const Player& player); // kinds 1 and 3

    // Points through the player's race data; see RaceScoreListener for who else hears of them.
    void addScore(Player& player, int32_t points);
    // "OSDONSCREENMESSAGE" to the player's local view; nothing unless a local human.
    void showMessage(const Player& player, uint32_t kind, const char* text, uint32_t value);
    // A cue on the player's channel; nothing unless a local human.
    void playCue(const Player& player, uint32_t cue, uint32_t value = 0);
    // A game message on the bus; nothing without one.
    static void sendGameMessage(GameMessageHeader* record, const char* name, uint32_t size);

protected:
    bool isNetworkClient() const override;
    void sendScoreToHost(Player* owner, int32_t points) override;
    void addKartScore(Player* owner, int32_t points) override;

private:
    RaceManagerSystem* raceOverride = nullptr;
    RaceModeCueSink* cues = nullptr;
    int32_t roleOverride = -1;
};

} // namespace game
