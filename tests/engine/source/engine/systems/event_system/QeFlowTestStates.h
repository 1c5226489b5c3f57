// Test states of the flow machine: every call is logged as "<name>.<operation>", and each state's
// answers come from a plan by name, so a test scripts a whole walk through the tree.
#pragma once
#include "engine/systems/event_system/QeFlowState.h"
#include "engine/systems/event_system/QeFlowStateMachine.h"

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace flowtest {

struct StatePlan {
    int enterCalls = 1;              // onEnter answers true from this call on (1: at once)
    std::deque<uint32_t> updates;    // onUpdate answers in turn, then 0
    int exitCalls = 1;               // onExit answers true from this call on
    qevo::QEerrno initialiseResult = qevo::QE_OK;
};

extern std::vector<std::string> g_log;
extern std::map<std::string, StatePlan> g_plans;
extern int g_liveStates;

class TestState : public qevo::QeFlowState {
public:
    explicit TestState(const char* name);
    ~TestState() override;
    qevo::QEerrno initialise(qevo::QeModuleSystem* context) override;
    bool onEnter(double time) override;
    uint32_t onUpdate(double time) override;
    bool onExit(double time) override;

private:
    StatePlan& plan() { return g_plans[text]; }
    std::string text;
    int enters = 0;
    int exits = 0;
};

// Registers create functions for "A" to "F", "Root" and "Null" (whose create gives null).
void registerTestStates(qevo::QeFlowStateMachine& machine);
void resetTestStates();

} // namespace flowtest
