// One UI system for a UI fuzz target, made on first use over the C heap (so the sanitizers see
// every block) and kept for the whole run: its pools are large, and what an input builds is torn
// down before the next one, which the targets check.
#pragma once
#include "architecture/high_level/ui/QeUIString.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "QeFuzzCHeapPool.h"

namespace qefuzz {

inline qevo::QeUISystem& uiSystem()
{
    static CHeapPool pool;
    static qevo::QeUISystem* system = [] {
        qevo::qeUIStringSetPool(&pool);
        qevo::QeUISystem* made = new qevo::QeUISystem(pool);
        if (made->initialise(pool, 0, nullptr) != qevo::QE_OK)
            __builtin_trap();
        return made;
    }();
    return *system;
}

inline void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace qefuzz
