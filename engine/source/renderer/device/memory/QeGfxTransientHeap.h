// The graphics device's transient heap: the frame boundary of the render thread's per-frame
// scratch memory. No memory stands behind it.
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
