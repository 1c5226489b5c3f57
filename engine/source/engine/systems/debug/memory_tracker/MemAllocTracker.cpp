// Memory tracker settings and markers.
#include "engine/systems/debug/memory_tracker/MemAllocTracker.h"

#include "base/core/QeTrace.h"

#include <atomic>

namespace qevo {

static std::atomic<MemAllocTracker*> s_tracker{nullptr};

MemAllocTracker::MemAllocTracker() : toolLink(nullptr), stackDepth(0), markerCount(0), stallOnOverrun(true)
{
    s_tracker.store(this);
}

MemAllocTracker::~MemAllocTracker()
{
    MemAllocTracker* self = this;
    s_tracker.compare_exchange_strong(self, nullptr);
}

void MemAllocTracker::insertMarker(const char* text)
{
    ++markerCount;
    qeTraceChannel("MEMORY", "%s\n", text != nullptr ? text : "");
}

MemAllocTracker* qeGetMemAllocTracker()
{
    return s_tracker.load();
}

} // namespace qevo
