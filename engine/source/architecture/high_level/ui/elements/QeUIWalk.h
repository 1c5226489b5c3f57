// What one element walk carries from element to element: the opacity of the branch being walked
// (each element saves it, replaces it for its subtree and restores it), where items and clip
// rectangles go, the override table, and where outlines go. One walk runs at a time, under the UI
// system's render lock; the context lives on the walker's stack.
#pragma once
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace qevo {

class QeUIOverrideTable;
class QeUIRenderPlugin;
class QeUISystem;
struct QeUIOverride;

// The engine's debug-line drawer as the walk sees it: a line list (pairs of points) under a
// transform in one colour.
class QeUIDebugLineSink {
public:
    virtual ~QeUIDebugLineSink();
    virtual void drawLines(const QeMatrix4& transform, const QeVector4& colour, const QeVector4* points,
                           uint32_t count) = 0;
};

struct QeUIWalkContext {
    static constexpr uint32_t kOutlineDepth = 8; // elements this deep or deeper hand over no outline

    float globalAlpha = 1.0f;
    QeUIRenderPlugin* plugin = nullptr;
    const QeUIOverrideTable* overrides = nullptr;
    const QeUISystem* system = nullptr; // the UI cameras the masks project through
    QeUIDebugLineSink* debugLines = nullptr;
    bool lightEditorOn = false;
};

extern const QeMatrix4 kQeUIIdentity;

// Where the walk puts one element before its animation slots and its override's transform: its
// world transform, the branch's opacity at entry and with the element's own, and the draw override
// its node gives it this frame (null for none).
struct QeUIPlacement {
    QeMatrix4 world;
    float entryAlpha;
    float alpha;
    const QeUIOverride* drawOverride;
};

} // namespace qevo
