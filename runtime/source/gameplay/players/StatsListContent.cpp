// The statistics screen's rows, built from the tables' row definitions and column masks.
#include "gameplay/players/StatsListContent.h"

#include "game_event_structure/StatsTable.h"
#include "gameplay/players/StatsManagerModule.h"

namespace game {

namespace {

// Which kinds the screen shows: never the race tables, the global one only online.
bool isShown(uint32_t kind, bool online)
{
    if (kind == kStatsRacePersonal || kind == kStatsRacePowerups)
        return false;
    return kind != kStatsGlobal || online;
}

} // namespace

// Rows beyond kMaxRows are dropped silently; those already listed stay.
void StatsListContent::addRow(uint32_t descriptor)
{
    if (rowCount < kMaxRows)
        rows[rowCount++] = descriptor;
}

void StatsListContent::addTable(const StatsTable& table, uint32_t kind)
{
    // The category header is added even when every row's mask turns out to be 0.
    addRow(StatsRowDescriptor::make(true, kind, 0, 0));
    for (uint32_t row = 0; row < table.getRowCount(); ++row) {
        const uint32_t mask = table.getColumnMask(row);
        if (mask == 0)
            continue;
        if (table.getColumnCount() < 2) {
            addRow(StatsRowDescriptor::make(false, kind, row, 0));
            continue;
        }
        // With three columns and mask 5, row 4 of kind 2 gives a header (0x00040201), then columns
        // 0 (0x00040200) and 2 (0x02040200).
        addRow(StatsRowDescriptor::make(true, kind, row, 0));
        for (uint32_t column = 0; column < table.getColumnCount(); ++column)
            if ((mask >> column & 1u) != 0)
                addRow(StatsRowDescriptor::make(false, kind, row, column));
    }
    // Only the pointer is kept, so the table must outlive this list or its next build.
    if (tableCount < kMaxTables)
        tables[tableCount++] = &table;
}

void StatsListContent::build(const StatsManagerModule& stats, const Player* exclusivePlayer, bool online, uint32_t trioTotal)
{
    // Resetting the counts is enough to empty the lists. `tab` is left alone, so a rebuild keeps
    // the tab on screen.
    player = exclusivePlayer;
    rowCount = 0;
    tableCount = 0;
    trioCount = 0;
    if (player == nullptr)
        return;
    for (uint32_t kind = kStatsGlobal; kind < kStatsKindCount; ++kind) {
        const StatsTable* table = isShown(kind, online) ? stats.getTable(kind, 0) : nullptr;
        if (table != nullptr)
            addTable(*table, kind);
    }
    // A total of 50 lists trios 0 to 39.
    for (uint32_t i = 0; i < trioTotal && trioCount < kMaxTrios; ++i)
        trios[trioCount++] = int32_t(i);
}

bool StatsListContent::next()
{
    if (tab >= kStatsTabTrios)
        return false;
    ++tab;
    return true;
}

bool StatsListContent::previous()
{
    // Stops at the first tab and also before activation: tabs 0 and 1 stay put, 2 becomes 1.
    if (tab < kStatsTabBadges)
        return false;
    --tab;
    return true;
}

uint32_t StatsListContent::rowCountOfTab(uint32_t badgeCount) const
{
    // The badge count comes from the caller because no badges are stored here. Before activation
    // the length is 0.
    switch (tab) {
    case kStatsTabTables:
        return rowCount;
    case kStatsTabBadges:
        return badgeCount;
    case kStatsTabTrios:
        return trioCount;
    default:
        return 0;
    }
}

} // namespace game
