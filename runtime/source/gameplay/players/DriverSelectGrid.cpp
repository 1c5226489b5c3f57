/*
 * Numbers the store's drivers 0 to count - 1, cut off at kMaxDrivers, and keeps the selection over
 * them registered until the grid is destroyed.
 */
#include "gameplay/players/DriverSelectGrid.h"

#include "databases/DatabaseStore.h"
#include "databases/DriverInfoDatabaseEntry.h"

namespace game {

DriverSelectGrid::~DriverSelectGrid()
{
    if (published)
        qevo::qeUIBoundDataRegistry().removeSelection(&selection);
}

void DriverSelectGrid::fill(const DatabaseStore* store)
{
    const uint32_t total = store != nullptr ? store->count(&DriverInfoDatabaseEntry::typeInfo) : 0u;
    size = total < kMaxDrivers ? total : kMaxDrivers;
    for (uint32_t i = 0; i < size; ++i)
        drivers[i] = int32_t(i);
    selection.setIndex(selection.getIndex());
    // A refused registration leaves the flag false, so the next fill tries again.
    if (!published)
        published = qevo::qeUIBoundDataRegistry().addBuffer(kName, &selection) == qevo::QE_OK;
}

} // namespace game
