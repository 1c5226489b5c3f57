// The file manager ("FileManager"): the nine application loading sets (keys 0 to 8), built at
// initialise for the locale's language, loaded and unloaded step by step on request and driven
// by update. It runs while the game is paused. Update thread only.
#pragma once
#include "gameplay/base/GameSubsystem.h"

namespace game {

class LoadingSet;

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
    // From status 0 only: the first step's load starts (an empty set stays at rest). The status
    // the set had is returned; 0 for an unknown key.
    uint32_t loadSet(int32_t key);
    // From status 1 only: the last step's unload starts (an empty set only comes to rest). The
    // status the set had is returned; 0 for an unknown key.
    uint32_t unloadSet(int32_t key);
    // 1 loaded (also a set without steps), 0 unloaded, 2 on its way; 0 for an unknown key.
    uint32_t setStatus(int32_t key) const;
    void clearSet(LoadingSet* set); // empties its step list

private:
    void destroySets();

    qevo::QeIAllocPool* pool = nullptr;
    LoadingSet* sets[kSetCount] = {}; // by key; owned, from pool
};

} // namespace game
