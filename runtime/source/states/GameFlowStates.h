// The game's nine flow states, in their least form until the game-flow issue fills them in:
// entering and leaving finish at once and updating stays. The game module registers a factory
// for each under its name.
#pragma once
#include "architecture/high_level/event_system/QeFlowState.h"

namespace qevo {
class QeIAllocPool;
}

namespace game {

class GameFlowState : public qevo::QeFlowState {
public:
    explicit GameFlowState(const char* name) : QeFlowState(name) {}
    qevo::QEerrno initialise(qevo::QeModuleSystem*) override { return qevo::QE_OK; }
    bool onEnter(double) override { return true; }
    uint32_t onUpdate(double) override { return qevo::QE_FLOW_STAY; }
    bool onExit(double) override { return true; }
};

class StateApp final : public GameFlowState {
public:
    StateApp() : GameFlowState("StateApp") {}
};

class StateBoot final : public GameFlowState {
public:
    StateBoot() : GameFlowState("StateBoot") {}
};

class StateSetup final : public GameFlowState {
public:
    StateSetup() : GameFlowState("StateSetup") {}
};

class StateRace final : public GameFlowState {
public:
    StateRace() : GameFlowState("StateRace") {}
};

class StatePre final : public GameFlowState {
public:
    StatePre() : GameFlowState("StatePre") {}
};

class StateIn final : public GameFlowState {
public:
    StateIn() : GameFlowState("StateIn") {}
};

class StatePost final : public GameFlowState {
public:
    StatePost() : GameFlowState("StatePost") {}
};

class StateEnusureWorldLoaded final : public GameFlowState {
public:
    StateEnusureWorldLoaded() : GameFlowState("StateEnusureWorldLoaded") {}
};

class StateEnusureFeWorldLoaded final : public GameFlowState {
public:
    StateEnusureFeWorldLoaded() : GameFlowState("StateEnusureFeWorldLoaded") {}
};

// A state factory: the state made in `pool`, or null when the pool is exhausted.
typedef qevo::QeFlowState* (*GameFlowStateFactory)(qevo::QeIAllocPool* pool);
struct GameFlowStateEntry {
    const char* name;
    GameFlowStateFactory create;
};
// The nine factories in registration order.
const GameFlowStateEntry* gameFlowStates(uint32_t* count);

} // namespace game
