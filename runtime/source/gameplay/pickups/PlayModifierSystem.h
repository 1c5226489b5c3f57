// The play-modifier system: owns the 26 modifiers, reads their properties when the game values
// change, draws one by weight for the front end, puts modifiers on players' lists and applies
// them when a race initialises; at the end of a race the next-race modifiers come off again.
// Its generator is seeded from the race seed so a race run repeats. Update thread; the console
// commands run on it too.
#pragma once
#include "base/core/maths/QeRandom.h"
#include "gameplay/race/RaceGameSubsystem.h"
#include "gameplay/pickups/PlayModifiers.h"

#include <cstdint>

namespace game {

class Player;
class PlayerSystem;
class RaceSystemWeapons;

class PlayModifierSystem : public RaceGameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "PlayModifierSystem", parent RaceGameSubsystem
    static const GameSubsystemPools pools;        // "PLAY_MODIFIER_SYSTEM"
    static constexpr uint32_t kPlayerSlots = 12;
    static constexpr uint32_t kLocalPlayers = 4;
    static constexpr uint32_t kRandomSeed = 0x12345678;

    PlayModifierSystem();
    ~PlayModifierSystem() override;
    const qevo::QeObjectTypeInfo* getType() const override;

    // The pool (14, recorded, when missing), the 26 modifiers from it, the global-flag arrays and
    // the console commands; 12 when the pool is full.
    qevo::QEerrno initialise() override;
    void onGameValuesChanged() override { loadProperties(); }
    // Every held modifier's per-player work for each slot with a kart, then each modifier's own.
    qevo::QEerrno update(float timeStep) override;
    qevo::QEerrno shutdown() override;
    void deactivate() override { onRaceEnd(); }

    // Binds each modifier's properties record ("play_modifiers.modifiers.properties",
    // "ModifierProperties", by name) and its own values.
    void loadProperties();
    // A modifier of `category` (PlayModifierBase::kAny for any) drawn by weighting among the
    // enabled ones; kNoPlayModifier when none is enabled or the weightings sum to 0 or less.
    uint32_t chooseModifier(uint32_t category);
    // Puts a modifier on a player (see PlayModifierList); a global one goes to every occupied
    // slot with key 1. False when refused (a full pinned or global list, a bad index or slot).
    bool applyModifier(uint32_t index, uint32_t key, uint32_t slot, bool pinned);
    // Applies every held modifier to its player's handling modifiers (race initialisation).
    void applyAllModifiers();
    // The event ended: its key-1 modifiers come off every player and the system goes inactive.
    void clearEventModifiers();
    void removeModifiersWithKey(uint32_t slot, uint32_t key);
    // End of a race: active again, the first human of the race order chooses next when play
    // modifiers are on for the event, and every player's next-race modifiers come off.
    void onRaceEnd();

    void seedRandom(uint32_t seed);
    PlayModifier* getModifier(uint32_t index) const { return index < kPlayModifierCount ? modifiers[index] : nullptr; }
    // The modifier whose name matches over the first 15 characters; kNoPlayModifier when none.
    uint32_t findModifier(const char* name) const;
    ScaredyCatModifier* getScaredyCat() const;

    // "playmodon"/"playmodonp" and "playmodoff"/"playmodoffp": 0, 14 when the list refuses or
    // lacks the modifier, 87 for a wrong argument count, an unknown name or a bad player.
    qevo::QEerrno commandEnable(uint32_t argCount, const char* name, int32_t player);
    qevo::QEerrno commandDisable(uint32_t argCount, const char* name, int32_t player);

    // Links; the game module's when not set. Not owned.
    void setPlayerSystem(PlayerSystem* system) { players = system; }
    void setWeapons(RaceSystemWeapons* system) { weapons = system; }
    RaceSystemWeapons* getWeapons() const;
    Player* getPlayer(uint32_t slot) const; // an occupied slot's player; null otherwise
    bool modifiersOnForEvent = false;       // the front end's race-modifier switch
    // The race order's slots, first the leader; the first human in it chooses next.
    uint32_t raceOrder[kPlayerSlots] = {};
    uint32_t raceOrderCount = 0;

    uint8_t* getGlobalFlags(uint32_t localPlayer) const { return localPlayer < kLocalPlayers ? globalFlags[localPlayer] : nullptr; }

private:
    PlayerSystem* findPlayers() const;
    void registerCommands();
    void unregisterCommands();
    void destroyModifiers();

    qevo::QeIAllocPool* taken[1] = {};
    PlayModifier* modifiers[kPlayModifierCount] = {}; // from the pool
    uint8_t* globalFlags[kLocalPlayers] = {};         // one byte per global modifier; from the pool
    uint32_t globalCount = 0;
    qevo::QeRandom random;
    PlayerSystem* players = nullptr; // not owned
    RaceSystemWeapons* weapons = nullptr; // not owned
    uint8_t commandsRegistered = 0;
};

} // namespace game
