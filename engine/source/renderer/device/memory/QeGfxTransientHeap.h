// The graphics device's transient heap: per-frame scratch memory for the render thread. So far
// only its frame boundary exists; the memory behind it comes with the heap's own work.
#pragma once
#include <cstdint>

namespace qevo {

class QeGfxTransientHeap {
public:
    // Start of a render frame: what the frame before took becomes free again. Render thread.
    void beginFrame() { ++frame; }
    uint32_t getFrame() const { return frame; } // frames begun

private:
    uint32_t frame = 0;
};

} // namespace qevo
