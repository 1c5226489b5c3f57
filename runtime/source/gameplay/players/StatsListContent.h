// What the statistics screen lists for the player who owns the front end: one row descriptor per
// list row (category headers, rows, and for tables of several columns a row header followed by
// one row per shown column), the tables they come from, the trios of the accessory-pack tab, and
// the tab shown (1 statistics, 2 badges, 3 trios).
#pragma once
#include <cstdint>

namespace game {

class Player;
class StatsManagerModule;
class StatsTable;

// A list row: bit 0 header, bits 8-15 the table kind, 16-23 its row (0 for a category header),
// 24-31 the column.
struct StatsRowDescriptor {
    static uint32_t make(bool header, uint32_t kind, uint32_t row, uint32_t column)
    {
        return (header ? 1u : 0u) | (kind & 0xFF) << 8 | (row & 0xFF) << 16 | (column & 0xFF) << 24;
    }
    static bool isHeader(uint32_t descriptor) { return (descriptor & 1u) != 0; }
    static uint32_t kind(uint32_t descriptor) { return descriptor >> 8 & 0xFF; }
    static uint32_t row(uint32_t descriptor) { return descriptor >> 16 & 0xFF; }
    static uint32_t column(uint32_t descriptor) { return descriptor >> 24 & 0xFF; }
};

enum StatsTab : uint32_t {
    kStatsTabNone = 0, // until the screen is activated
    kStatsTabTables = 1,
    kStatsTabBadges = 2,
    kStatsTabTrios = 3,
};

struct StatsListContent {
    static constexpr uint32_t kMaxTables = 7;
    static constexpr uint32_t kMaxRows = 192;
    static constexpr uint32_t kMaxTrios = 40;

    // Rebuilt from local player 0's tables (the global table too while `online`), in kind order;
    // empty without a player. The trio list holds trios 0 to trioCount - 1 (at most 40).
    void build(const StatsManagerModule& stats, const Player* exclusivePlayer, bool online, uint32_t trioCount);

    // The tab moves: false, and no move, past the first or the last tab ("invalid_action").
    void activate() { tab = kStatsTabTables; }
    bool next();
    bool previous();
    // The list's length on the current tab; `badgeCount` the number of badge records.
    uint32_t rowCountOfTab(uint32_t badgeCount) const;

    const StatsTable* tables[kMaxTables] = {};
    uint32_t tableCount = 0;
    uint32_t tab = kStatsTabNone;
    const Player* player = nullptr;
    uint32_t rows[kMaxRows] = {};
    uint32_t rowCount = 0;
    int32_t trios[kMaxTrios] = {};
    uint32_t trioCount = 0;

private:
    void addRow(uint32_t descriptor);
    void addTable(const StatsTable& table, uint32_t kind);
};

} // namespace game
