/*
 * Appends every call to one shared log, then answers from the plan filed under the state's name,
 * so states made with the same name share a plan but count their own calls. Factories registered
 * by name build the states in pool memory. resetTestStates empties log and plans between scripts.
 */
#include "QeFlowTestStates.h"

#include "base/core/memory/QeAllocPool.h"

#include <new>

using namespace qevo;

namespace flowtest {

std::vector<std::string> g_log;
std::map<std::string, StatePlan> g_plans;
int g_liveStates = 0;

TestState::TestState(const char* name) : QeFlowState(name), text(name)
{
    ++g_liveStates;
}

TestState::~TestState()
{
    --g_liveStates;
}

QEerrno TestState::initialise(QeModuleSystem*)
{
    g_log.push_back(text + ".initialise");
    return plan().initialiseResult;
}

bool TestState::onEnter(double)
{
    g_log.push_back(text + ".enter");
    return ++enters >= plan().enterCalls;
}

uint32_t TestState::onUpdate(double)
{
    g_log.push_back(text + ".update");
    if (plan().updates.empty())
        return 0;
    const uint32_t k = plan().updates.front();
    plan().updates.pop_front();
    return k;
}

bool TestState::onExit(double)
{
    g_log.push_back(text + ".exit");
    // With exitCalls 3, two calls answer false and the third true; clearing both counters then
    // makes a later visit wait its full enterCalls again.
    if (++exits < plan().exitCalls)
        return false;
    exits = 0;
    enters = 0;
    return true;
}

namespace {

template <const char* Name>
QeFlowState* create(QeIAllocPool* pool)
{
    void* memory = pool->allocate(sizeof(TestState), alignof(TestState));
    return memory != nullptr ? new (memory) TestState(Name) : nullptr;
}

QeFlowState* createNull(QeIAllocPool*)
{
    return nullptr;
}

// Named arrays, because a string literal cannot be a template argument.
constexpr char kA[] = "A", kB[] = "B", kC[] = "C", kD[] = "D", kE[] = "E", kF[] = "F", kRoot[] = "Root";

} // namespace

void registerTestStates(QeFlowStateMachine& machine)
{
    machine.registerFactory("A", &create<kA>);
    machine.registerFactory("B", &create<kB>);
    machine.registerFactory("C", &create<kC>);
    machine.registerFactory("D", &create<kD>);
    machine.registerFactory("E", &create<kE>);
    machine.registerFactory("F", &create<kF>);
    machine.registerFactory("Root", &create<kRoot>);
    machine.registerFactory("Null", &createNull);
}

void resetTestStates()
{
    // g_liveStates is left alone, as it mirrors live objects.
    g_log.clear();
    g_plans.clear();
}

} // namespace flowtest
