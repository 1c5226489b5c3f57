// The factories of the game's flow states.
#include "states/GameFlowStates.h"

#include "base/core/memory/QePoolNew.h"

namespace game {

namespace {

template <class T>
qevo::QeFlowState* create(qevo::QeIAllocPool* pool)
{
    return qevo::qeNewFromPool<T>(pool);
}

const GameFlowStateEntry s_states[] = {
    {"StateApp", &create<StateApp>},
    {"StateBoot", &create<StateBoot>},
    {"StateSetup", &create<StateSetup>},
    {"StateRace", &create<StateRace>},
    {"StatePre", &create<StatePre>},
    {"StateIn", &create<StateIn>},
    {"StatePost", &create<StatePost>},
    {"StateEnusureWorldLoaded", &create<StateEnusureWorldLoaded>},
    {"StateEnusureFeWorldLoaded", &create<StateEnusureFeWorldLoaded>},
};

} // namespace

const GameFlowStateEntry* gameFlowStates(uint32_t* count)
{
    *count = sizeof(s_states) / sizeof(s_states[0]);
    return s_states;
}

} // namespace game
