// The application loading sets: a LoadingSet is an ordered list of LoadingSteps that the file
// manager loads front to back and unloads back to front, one step at a time. A step runs from
// state 0 (unloaded) through 1 (loading) to 2 (loaded), and back through 3 (unloading) to 0; a
// load that fails returns the step to 0 with its failed mark set, which turns the set around.
// Everything runs on the update thread.
#pragma once
#include "base/core/containers/QeArray.h"

#include <cstdint>

namespace game {

class GameModule;

enum LoadingStepState : uint32_t {
    LOADING_STEP_UNLOADED = 0,
    LOADING_STEP_LOADING = 1,
    LOADING_STEP_LOADED = 2,
    LOADING_STEP_UNLOADING = 3,
};

class LoadingStep {
public:
    virtual ~LoadingStep() = default;
    // Begins loading from state 0: state 1, or 2 at once for a step with nothing to wait for;
    // a failure returns to 0 with `failed` set. `owner` may be null (no game module).
    virtual void load(GameModule* owner) = 0;
    // Begins unloading a loaded step: state 3, or 0 at once.
    virtual void unload(GameModule* owner) = 0;
    // Advances a running load or unload; dt in seconds.
    virtual void tick(float dt) { (void)dt; }
    // The asset group the step loads; null for steps that load none.
    virtual const char* getGroupName() const { return nullptr; }
    // Whether unloading the set unloads what the step loaded.
    virtual bool isUnloadedWithSet() const { return true; }

    uint32_t state = LOADING_STEP_UNLOADED;
    uint8_t failed = 0; // set when a load failed; cleared when a load starts
};

class LoadingSet {
public:
    LoadingSet(qevo::QeIAllocPool& pool, int32_t key, GameModule* owner);
    ~LoadingSet(); // destroys the steps
    LoadingSet(const LoadingSet&) = delete;
    LoadingSet& operator=(const LoadingSet&) = delete;

    // Appends a step from `pool` (the set destroys it through that pool); null is refused with 22,
    // and a step the list cannot take is destroyed (12).
    qevo::QEerrno addStep(LoadingStep* step);
    void clear(); // destroys every step; the set becomes idle

    // 1 when every step is loaded (also with none), 0 when every step is unloaded, 2 otherwise;
    // steps in a state above 3 are not counted.
    uint32_t getStatus() const;
    bool hasFailedStep() const;
    void clearFailedSteps();

    uint32_t stepCount() const { return steps.size(); }
    LoadingStep* getStep(uint32_t index) const { return index < steps.size() ? steps.begin()[index] : nullptr; }
    qevo::QeIAllocPool& getPool() const { return *pool; } // steps for addStep come from it

    int32_t key;
    GameModule* owner;    // handed to each step's load and unload; not owned
    int32_t current = -1; // the step waited for; -1 at rest

private:
    qevo::QeIAllocPool* pool;
    qevo::QeArray<LoadingStep*> steps; // owned, in load order
};

} // namespace game
