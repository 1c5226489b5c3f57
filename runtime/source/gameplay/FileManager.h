// The file manager ("FileManager"): the nine application loading sets (keys 0 to 8), built at
// initialise for the locale's language, loaded and unloaded step by step on request and driven
// by update. It runs while the game is paused. Update thread only.
#pragma once
#include "gameplay/base/GameSubsystem.h"

namespace game {

class LoadingSet;

// The loading sets, by key.
enum LoadingSetKey : int32_t {
    kLoadingSetApplication = 0, // application groups, fonts, persistent UI scenes
    kLoadingSetBoot = 1,
    kLoadingSetFrontEnd = 2,
    kLoadingSetGameData = 3, // particles, game values, environment, ribbons, kart assets
    kLoadingSetEnvironmentHook = 4,
    kLoadingSetKartChoice = 5,
    kLoadingSetRaceWorld = 6, // the track, the race world, in-game scenes, spawnables
    kLoadingSetTrios = 7,     // the trios' asset groups, queued before each race
    kLoadingSetTrackUI = 8,
};

// A set's status, as setStatus answers it.
enum LoadingSetStatus : uint32_t {
    kLoadingSetUnloaded = 0,
    kLoadingSetLoaded = 1, // also a set without steps
    kLoadingSetMoving = 2, // loading or unloading
};

class FileManager : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "FileManager", parent GameSubsystem
    static const GameSubsystemPools pools;        // "UI" of "UPDATE"
    const qevo::QeObjectTypeInfo* getType() const override;
    static constexpr int32_t kSetCount = 9;

    FileManager(); // runs while paused
    ~FileManager() override;

    // Takes the pool (14, recorded) and builds the sets for the locale module's language; active.
    qevo::QEerrno initialise() override;
    // Ticks every step of each moving set, then moves it on by the state of its current step.
    qevo::QEerrno update(float timeStep) override;
    qevo::QEerrno shutdown() override; // destroys the sets and their steps; 0

    // Replaces the sets with those of a language index (6 Japanese, 7 Russian, 8 Polish, 0 to 9
    // standard fonts, none above 9). 14 without the pool; 12 when a set or step cannot be had
    // (the sets built so far stay).
    qevo::QEerrno buildSets(int32_t language);

    LoadingSet* findSet(int32_t key) const; // the first set of that key; null when none
    // From status 0 only: the first step's load starts. The status the set had is returned; 0
    // for an unknown key, and for a set without steps, which stays at rest.
    uint32_t loadSet(int32_t key);
    // From status 1 only: the last step's unload starts (an empty set only comes to rest). The
    // status the set had is returned; 0 for an unknown key.
    uint32_t unloadSet(int32_t key);
    // 1 loaded (also a set without steps), 0 unloaded, 2 on its way; 0 for an unknown key.
    uint32_t setStatus(int32_t key) const;
    void clearSet(LoadingSet* set); // empties its step list

private:
    // From `restingStatus` only: the first (forward) or last step starts. The status it had.
    uint32_t startSet(int32_t key, uint32_t restingStatus, bool forward);
    void destroySets();

    qevo::QeIAllocPool* pool = nullptr;
    LoadingSet* sets[kSetCount] = {}; // by key; owned, from pool
};

} // namespace game
