// A player of the race: so far the kind, the kart statistics of the profile's choices, the kart
// index the race assigned, the stored copy-cat bits and the kart it drives.
#pragma once
#include "game_event_structure/KartHandlingModifiers.h"
#include "game_event_structure/PlayerRaceData.h"

#include <cstdint>

namespace game {

class Kart;

class Player {
public:
    enum Kind { eTypeProfile = 0, eTypeAI = 1, eTypeRemote = 2, eTypeRemoteAI = 3 };
    static constexpr uint32_t kNoKart = 12;

    explicit Player(Kind kind = eTypeProfile) : kind(kind) {}
    Kind getKind() const { return kind; }
    // Place among the machine's local players (0 the first); -1 for a player not local.
    int32_t getLocalIndex() const { return localIndex; }
    void setLocalIndex(int32_t index) { localIndex = index; }
    // The input player index (0 to 4) of the player's input device; -1 without one.
    int32_t getInputPlayerIndex() const { return inputPlayerIndex; }
    void setInputPlayerIndex(int32_t index) { inputPlayerIndex = index; }
    // The player's vibration option.
    bool getForceFeedback() const { return forceFeedback; }
    void setForceFeedback(bool on) { forceFeedback = on; }
    KartHandlingModifiers& getHandlingModifiers() { return handlingModifiers; }
    const KartHandlingModifiers& getHandlingModifiers() const { return handlingModifiers; }

    Kart* getKart() const { return kart; }
    void setKart(Kart* newKart) { kart = newKart; }

    uint32_t assignedKartIndex = kNoKart; // 0-11 in the kart module's list; 12 none
    uint32_t copyCatBits = 0;             // team-modifier bits the player's copy-cat carries
    PlayerRaceData* raceData = nullptr;   // while the player races; not owned
    uint32_t shadowStyle = 0;             // 1: a computer kart's shadow sits closer to the ground

    // The race set-up's choices that the spawners and the trio system read.
    static constexpr uint32_t kNoDriver = 0xFFFF;
    bool inGame = false;              // the slot holds a player of the race
    uint32_t driverIndex = kNoDriver; // its driver entry; kNoDriver unassigned
    int32_t trioIndex = 0;            // the chosen trio definition
    uint32_t gridPosition = 0;        // its kart entry's grid position
    uint32_t startSlot = 12;          // the race record's start slot; 12 or more: none
    bool genderChosen = false;        // chosenGender overrides the driver's own
    uint32_t chosenGender = 0;        // 1 female

private:
    Kind kind;
    int32_t localIndex = -1;
    int32_t inputPlayerIndex = -1;
    bool forceFeedback = true;
    KartHandlingModifiers handlingModifiers;
    Kart* kart = nullptr; // not owned; cleared when the kart releases
};

} // namespace game
