// A player slot: its kind, the kart statistics of the profile's choices, the kart index the race
// assigned, the stored copy-cat bits, the kart it drives, the keys and phase the player system's
// look-ups read, and the profile components. Every player keeps its unlockables, loadout and its own
// championship's stored part; a
// local profile player (kind 0) also owns the saved parts, which exist exactly while it is one.
#pragma once
#include "base/core/QeErrno.h"
#include "game_event_structure/CareerData.h"
#include "game_event_structure/KartHandlingModifiers.h"
#include "game_event_structure/PlayModifierList.h"
#include "game_event_structure/PlayerDifficultyData.h"
#include "game_event_structure/PlayerRaceData.h"

#include <cstdint>

namespace qevo {
struct QeLocalUser;
}

namespace game {

class Kart;
class ProfileComponent;
class UnlockablesProfileComponent;
class CareerProfileComponent;
class AchievementsProfileComponent;
class ExperienceProfileComponent;
class DifficultyProfileBlock;
class TimeTrialProfileBlock;
class GameOptionsProfileComponent;
class StatsProfileBlock;
class LoadoutComponent;
class CustomChampionshipRecord;
struct RaceTeam;

class Player {
public:
    enum Kind { eTypeProfile = 0, eTypeAI = 1, eTypeRemote = 2, eTypeRemoteAI = 3 };
    static constexpr uint32_t kNoKart = 12;

    static constexpr uint16_t kNoDriver = 0xFFFF;
    // Unlockables, Career, Achievements, Experience, Difficulty, TimeTrial, GameOptions, Stats.
    static constexpr uint32_t kProfileComponentCapacity = 8;

    explicit Player(Kind kind = eTypeProfile);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    Kind getKind() const { return kind; }
    // Kind 0 makes the missing profile parts; the other kinds release them. The unlockables and
    // loadout survive every change.
    void setKind(Kind newKind);

    // --- Profile components, in save order. A part that could not be made is missing.
    uint32_t getProfileComponentCount() const { return componentCount; }
    ProfileComponent* getProfileComponent(uint32_t index) const
    {
        return index < componentCount ? components[index] : nullptr;
    }
    ProfileComponent* const* getProfileComponents() const { return components; }
    UnlockablesProfileComponent* getUnlockables() const { return unlockables; }
    CareerProfileComponent* getCareer() const { return career; }
    AchievementsProfileComponent* getAchievements() const { return achievements; }
    ExperienceProfileComponent* getExperience() const { return experience; }
    DifficultyProfileBlock* getDifficultyBlock() const { return difficultyBlock; }
    TimeTrialProfileBlock* getTimeTrial() const { return timeTrial; }
    GameOptionsProfileComponent* getGameOptions() const { return gameOptions; }
    StatsProfileBlock* getStats() const { return stats; }
    LoadoutComponent* getLoadout() const { return loadout; }
    // The player's own championship's stored part; every kind keeps one, outside the save list.
    CustomChampionshipRecord* getCustomChampionship() const { return customChampionship; }
    // The event-mode options of a local profile player: one record per "eventmodes" entry, made
    // with the profile parts; none for the other kinds.
    static constexpr uint32_t kMaxEventModes = 16;
    uint32_t getEventModeCount() const { return eventModeCount; }
    EventModeRecord* getEventMode(uint32_t index) { return index < eventModeCount ? &eventModes[index] : nullptr; }
    // A freed slot's next player, and a profile about to be loaded, start without unlocks.
    void resetUnlockables();
    // Place among the machine's local players (0 the first); -1 for a player not local.
    int32_t getLocalIndex() const { return localIndex; }
    void setLocalIndex(int32_t index) { localIndex = index; }
    // Binds the player's input device: the three per-pad words cleared, the device, the pad slot
    // (0 to 3; anything else is -1 none) and the local-user index stored, and the unlocked banner
    // and slogan lists published under the new pad slot. The player system then recomputes
    // every local index.
    static constexpr int32_t kMaxPadSlot = 3;
    void setPad(const void* device, int32_t newPadSlot, int32_t newLocalUserIndex);
    int32_t getPadSlot() const { return padSlot; }
    int32_t getLocalUserIndex() const { return localUserIndex; }
    // Publishes the player's banner and slogan selections as the front end's edited player, or
    // as the lead player; 22 (recorded) without an unlockables component.
    qevo::QEerrno publishExclusiveLists();
    qevo::QEerrno publishLeadLists();
    // The input player index (0 to 4) of the player's input device; -1 without one.
    int32_t getInputPlayerIndex() const { return inputPlayerIndex; }
    void setInputPlayerIndex(int32_t index) { inputPlayerIndex = index; }
    // The player's vibration option.
    bool getForceFeedback() const;
    void setForceFeedback(bool on);
    KartHandlingModifiers& getHandlingModifiers() { return handlingModifiers; }
    const KartHandlingModifiers& getHandlingModifiers() const { return handlingModifiers; }
    // The modifiers the player carries into races; the play-modifier system's entries.
    PlayModifierList& getPlayModifiers() { return playModifiers; }
    const PlayModifierList& getPlayModifiers() const { return playModifiers; }

    // The name the player system shows for the player (at most 64 characters); "" unset.
    static constexpr uint32_t kDisplayNameBytes = 65;
    const char* getDisplayName() const { return displayName; }
    void setDisplayName(const char* name);

    Kart* getKart() const { return kart; }
    void setKart(Kart* newKart) { kart = newKart; }
    // The kart a front-end spawn point shows for the player (a spawned object); 0 for none.
    uint64_t getFrontEndKart() const { return frontEndKart; }
    void setFrontEndKart(uint64_t object) { frontEndKart = object; }

    // Unlockables of a kind (3 holds race modes); 12 when the kind's map is full.
    qevo::QEerrno addUnlockable(int32_t unlockKind, int32_t value);
    bool hasUnlockable(int32_t unlockKind, int32_t value) const;
    // What the player does when the game phase it follows ends; nothing to undo so far.
    void leavePhase() {}
    // A profile choice of an online playlist; the slot shows it after refreshSlot.
    void applyProfileSelection(int32_t index) { profileSelection = index; }
    void refreshSlot() {}
    int32_t profileSelection = -1;

    const void* inputDevice = nullptr; // the input system's device bound to the slot; not owned
    int32_t inputController = -1;      // the device's controller number
    int32_t localOrder = -1;           // rank among the machine's local players; -1 others
    int32_t slotKey = -1;
    int32_t phase = 0;                 // copy of the player system's game phase
    int32_t state = 0;                 // 0 or 1, set by the phase changes
    bool followsRacePhase = false;     // selects the players the race phase changes
    uint16_t playerId = 0;              // the remote id: 0x8000 + n for the n-th computer driver filled in
    int32_t peer = -1;                  // the machine that drives the player; -1 this one
    int32_t deviceIndex = -1;           // the input device's index, shown after a guest's lead name
    int32_t driverChoice = kNoDriver;  // the player's driver entry; kNoDriver unassigned
    uint16_t overrideIndex = 0xFFFF;   // 65535: no override loaded
    const void* overrideData = nullptr; // per-player override record; not owned
    const qevo::QeLocalUser* localUser = nullptr; // the controller's platform user; not owned
    uint32_t awardBlock = 0; // achievements are not awarded while it is not 0
    uint32_t perPadWords[3] = {};          // the front end's per-pad state; cleared by setPad and on removal
    int32_t lobbySlot = -1;                // the lobby member slot of a remote player; -1 none
    uint8_t ready = 0;                     // set by the lobby's ready controls
    uint8_t advantageGift = 0;             // the player has given its advantage gift
    uint8_t gamerPicture = 0;              // a local player shows its platform picture, not its driver's portrait
    const void* lobbyProfile = nullptr;    // the lobby member's profile record; not owned
    RaceTeam* raceTeam = nullptr;          // the team record holding the player in a team race; not owned
    uint32_t assignedKartIndex = kNoKart; // 0-11 in the kart module's list; 12 none
    uint32_t copyCatBits = 0;             // team-modifier bits the player's copy-cat carries
    PlayerRaceData* raceData = nullptr;   // while the player races; not owned
    uint32_t shadowStyle = 0;             // 1: a computer kart's shadow sits closer to the ground
    static constexpr uint32_t kStatistics = 16;
    uint32_t statistics[kStatistics] = {}; // the profile's race statistics; 11 counts opponent marks
    uint32_t slotIndex = 12;               // the player system's slot; 12 outside it
    uint8_t headState = 0;                 // the driver's head: 2 once its head network hid it
    uint8_t scriptedPodium = 0;            // the sequencer steps this driver on the podium
    uint32_t trophyCount = 0;              // trophies the profile has won
    uint32_t shopBalance = 0;              // the money the front end's shop pays from; not saved
    PlayerDifficultyData difficulty;       // the profile's, moved after every race

    // The race set-up's choices that the spawners and the trio system read.
    bool inGame = false;              // the slot holds a player of the race
    int32_t trioIndex = 0;            // the chosen trio definition
    uint32_t gridPosition = 0;        // its kart entry's grid position
    int32_t previousFinishIndex = -1; // place in the last race's results; -1 none
    uint32_t startSlot = 12;          // the race record's start slot; 12 or more: none
    bool genderChosen = false;        // chosenGender overrides the driver's own
    uint32_t chosenGender = 0;        // 1 female

private:
    Kind kind;
    int32_t localIndex = -1;
    int32_t padSlot = -1;
    int32_t localUserIndex = -1;
    char displayName[kDisplayNameBytes] = {};
    int32_t inputPlayerIndex = -1;
    bool forceFeedback = true;
    KartHandlingModifiers handlingModifiers;
    PlayModifierList playModifiers;
    Kart* kart = nullptr; // not owned; cleared when the kart releases
    uint64_t frontEndKart = 0;

    void prepareCommon();
    void createProfileParts();
    void releaseProfileParts();
    void destroyCommon();
    void appendComponent(ProfileComponent* component);
    void removeComponent(const ProfileComponent* component);

    ProfileComponent* components[kProfileComponentCapacity] = {};
    uint32_t componentCount = 0;
    UnlockablesProfileComponent* unlockables = nullptr;
    CustomChampionshipRecord* customChampionship = nullptr;
    LoadoutComponent* loadout = nullptr;
    CareerProfileComponent* career = nullptr;
    AchievementsProfileComponent* achievements = nullptr;
    ExperienceProfileComponent* experience = nullptr;
    DifficultyProfileBlock* difficultyBlock = nullptr;
    TimeTrialProfileBlock* timeTrial = nullptr;
    GameOptionsProfileComponent* gameOptions = nullptr;
    StatsProfileBlock* stats = nullptr;
    EventModeRecord eventModes[kMaxEventModes] = {};
    uint32_t eventModeCount = 0;
};

} // namespace game
