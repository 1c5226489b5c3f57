/*
 * Draws the set's bounding box first and then one box per cell, all through one debug-draw
 * context, and returns how many boxes that made. draw fetches the overlay context and hands it to
 * drawInto, which records nothing without a set. Colour and flag A are switched from cell to cell,
 * so the context's state is saved on entry and put back on exit.
 */
#include "renderer/scene/overlays/QeRnPvsInfoOverlay.h"

#include "base/core/maths/QeVector.h"
#include "renderer/device/debug/QeDebugDrawContext.h"
#include "renderer/scene/overlays/QeRnOverlayQuads.h"
#include "renderer/scene/resources/QeRnPVS.h"

namespace qevo {

const uint32_t QeRnPvsInfoOverlay::kCurrentCellColour = qePackColourRGBA(0.0f, 1.0f, 1.0f, 0.7f);

namespace {
// The unit box of debug drawing spans -0.5..0.5: scaled by twice the extent, placed at the centre.
void cellBox(QeDebugDrawContext& context, const QeRnPVSCell& cell)
{
    QeMatrix4 placement;
    qeMatrixIdentity(&placement);
    placement.row[0].x = 2.0f * cell.extent[0];
    placement.row[1].y = 2.0f * cell.extent[1];
    placement.row[2].z = 2.0f * cell.extent[2];
    placement.row[3] = QeVector4{cell.centre[0], cell.centre[1], cell.centre[2], 1.0f};
    context.setTransform(placement);
    context.drawBox();
}
} // namespace

uint32_t QeRnPvsInfoOverlay::drawInto(QeDebugDrawContext& context) const
{
    if (pvs == nullptr)
        return 0;
    const QeDebugDrawState saved = context.state;
    context.resetTransform();
    context.setMode(0);
    context.setColour(kBoundsColour);
    context.enableFlagA();
    QeVector4 corners[8];
    // Each bit of k picks one axis, set for the minimum and clear for the maximum: k = 5 gives min
    // x, max y, min z.
    for (uint32_t k = 0; k < 8; ++k)
        corners[k] = QeVector4{(k & 1) ? pvs->boxMin[0] : pvs->boxMax[0], (k & 2) ? pvs->boxMin[1] : pvs->boxMax[1],
                               (k & 4) ? pvs->boxMin[2] : pvs->boxMax[2], 0.0f};
    context.drawCorners(corners);
    for (uint32_t i = 0; i < pvs->cellCount; ++i) {
        const QeRnPVSCell& cell = pvs->cells[i];
        // Compared by address, so currentCell must point into this set's own cells; null or a copy
        // matches none.
        const bool current = &cell == currentCell;
        context.setColour(current ? kCurrentCellColour : kCellColour);
        if (current)
            context.disableFlagA();
        else
            context.enableFlagA();
        cellBox(context, cell);
    }
    context.state = saved;
    return pvs->cellCount + 1;
}

void QeRnPvsInfoOverlay::draw()
{
    QeDebugDrawContext* context = qeRnOverlayContext();
    if (context != nullptr)
        drawInto(*context);
}

} // namespace qevo
