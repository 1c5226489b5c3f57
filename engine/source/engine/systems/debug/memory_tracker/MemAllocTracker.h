// The memory tracker: streams the events of tracked pools to the memory tool over the tool
// link. Created by the engine application when MemoryTracker.active is set; one at a time,
// reachable through qeGetMemAllocTracker while it lives. It keeps its settings and markers; the
// stream reaches a tool only over a tool link.
#pragma once
#include <cstdint>

namespace qevo {

class DnetCore;

class MemAllocTracker {
public:
    MemAllocTracker();  // becomes the process-wide tracker
    ~MemAllocTracker(); // stops being it
    MemAllocTracker(const MemAllocTracker&) = delete;
    MemAllocTracker& operator=(const MemAllocTracker&) = delete;

    void setToolLink(DnetCore* link) { toolLink = link; }
    void setStallOnOverrun(bool stall) { stallOnOverrun = stall; }
    void setStackDepth(uint32_t depth) { stackDepth = depth; }
    void insertMarker(const char* text); // traced on channel "MEMORY"

    DnetCore* getToolLink() const { return toolLink; }
    bool getStallOnOverrun() const { return stallOnOverrun; }
    uint32_t getStackDepth() const { return stackDepth; }
    uint32_t getMarkerCount() const { return markerCount; }

private:
    DnetCore* toolLink;
    uint32_t stackDepth;
    uint32_t markerCount;
    bool stallOnOverrun;
};

// The living tracker, or null.
MemAllocTracker* qeGetMemAllocTracker();

} // namespace qevo
