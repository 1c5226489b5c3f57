// Flow documents from untrusted bytes (text XML or BXML): read into a state tree of plain
// states, which is then stepped a few frames and destroyed.
#include "QeFuzzHeap.h"
#include "engine/systems/event_system/QeFlowState.h"
#include "engine/systems/event_system/QeFlowStateMachine.h"

#include <cstddef>
#include <cstdint>
#include <new>

using namespace qevo;

namespace {

// Takes link (calls % 5) on every third update; enters and leaves at once.
class FuzzState : public QeFlowState {
public:
    explicit FuzzState(const char* name) : QeFlowState(name) {}
    QEerrno initialise(QeModuleSystem*) override { return QE_OK; }
    bool onEnter(double) override { return true; }
    uint32_t onUpdate(double) override { return ++calls % 3 == 0 ? calls % 5 : 0; }
    bool onExit(double) override { return true; }

private:
    uint32_t calls = 0;
};

template <const char* Name>
QeFlowState* create(QeIAllocPool* pool)
{
    void* memory = pool->allocate(sizeof(FuzzState), alignof(FuzzState));
    return memory != nullptr ? new (memory) FuzzState(Name) : nullptr;
}

constexpr char kBoot[] = "Boot", kMenu[] = "Menu", kRace[] = "Race", kPost[] = "Post";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    qefuzz::FuzzHeap<4u << 20> heap;
    QeFlowStateMachine machine(heap, nullptr);
    machine.registerFactory("Boot", &create<kBoot>);
    machine.registerFactory("Menu", &create<kMenu>);
    machine.registerFactory("Race", &create<kRace>);
    machine.registerFactory("Post", &create<kPost>);
    if (machine.load(data, uint32_t(size)) == QE_OK && machine.getRoot() != nullptr) {
        for (int frame = 0; frame < 64; ++frame) {
            if (machine.getRoot()->update(0.016) == qeFlowStateExit())
                break;
        }
    }
    machine.destroyTree();
    return 0;
}
