// Shared pieces of the fifty monitor kinds: the registry rows each group file provides, the
// creator every kind uses, and the power-up kind filter. Included only by the kinds' sources.
#pragma once
#include "gameplay/players/unlocks/UnlockMonitor.h"
#include "gameplay/players/unlocks/UnlockRule.h"

#include "base/core/memory/QeAllocPool.h"

#include <new>

namespace game {

struct UnlockMonitorKind {
    const char* name;
    UnlockMonitorCreator create;
};

// The rows of each group, defined in its source.
extern const UnlockMonitorKind kRacingMonitorKinds[];
extern const uint32_t kRacingMonitorKindCount;
extern const UnlockMonitorKind kResultMonitorKinds[];
extern const uint32_t kResultMonitorKindCount;
extern const UnlockMonitorKind kWeaponMonitorKinds[];
extern const uint32_t kWeaponMonitorKindCount;

// Allocates the kind from the pool (null without memory, also for its entry memory), then resets
// its state.
template <class Kind>
UnlockMonitor* createUnlockMonitor(qevo::QeIAllocPool& pool, UnlockSystem& system)
{
    void* memory = pool.allocate(sizeof(Kind), alignof(Kind) > 4 ? alignof(Kind) : 4);
    if (memory == nullptr)
        return nullptr;
    Kind* kind = new (memory) Kind(system, pool);
    if (!kind->hasMemory()) {
        kind->~Kind();
        pool.deallocate(memory);
        return nullptr;
    }
    kind->resetState();
    return kind;
}

// The power-up kind parameter: 0-17 a kind, or one of these.
enum UnlockKindFilter : int32_t {
    eAnyKind = -1,
    eAnyKindButDrsAndRocket = -2, // parameter 19
};
int32_t unlockKindFilter(int32_t parameter);
// Whether a filter admits message kind m (also through the kind's triple form).
bool unlockKindMatches(int32_t filter, uint32_t kind);

} // namespace game
