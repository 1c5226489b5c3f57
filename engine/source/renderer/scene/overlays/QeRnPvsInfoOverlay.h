// The "togglePVSInfo" view: the PVS box as a white wireframe and every cell as a box of its
// centre and extent, the camera's cell solid, the others as magenta wireframes (world space,
// camera index 0). Render thread only.
#pragma once
#include <cstdint>

namespace qevo {

class QeDebugDrawContext;
class QeRnPVSResource;
struct QeRnPVSCell;

class QeRnPvsInfoOverlay {
public:
    static const uint32_t kCurrentCellColour; // (0, 1, 1, 0.7)
    static constexpr uint32_t kCellColour = 0xffff00ffu;
    static constexpr uint32_t kBoundsColour = 0xffffffffu;

    // What to draw; either may be null (nothing drawn without a set).
    void setPvs(const QeRnPVSResource* set) { pvs = set; }
    void setCurrentCell(const QeRnPVSCell* cell) { currentCell = cell; }
    const QeRnPVSResource* getPvs() const { return pvs; }

    void draw();
    // The cells drawn into `context` (the box first); the number of boxes recorded.
    uint32_t drawInto(QeDebugDrawContext& context) const;

private:
    const QeRnPVSResource* pvs = nullptr;
    const QeRnPVSCell* currentCell = nullptr;
};

} // namespace qevo
