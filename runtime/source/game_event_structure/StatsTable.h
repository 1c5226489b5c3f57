// A statistics table: a fixed definition and rows x columns float cells, 0 meaning nothing
// recorded yet. The player's career tables are saved with the profile's "Stats" component.
#pragma once
#include "game_event_structure/ProfileBlocks.h"

namespace game {

// How a cell is shown.
enum StatsFormat : uint32_t {
    kStatsFormatCount = 0,
    kStatsFormatTime = 2,
    kStatsFormatDistance = 3,
};

struct StatsRowDefinition {
    const char* name;        // localisation key
    uint32_t format;         // StatsFormat
    uint32_t accumulation;   // StatsAccumulation
    uint32_t columnMask;     // bit c: column c is shown; 0 the row is not shown
};

struct StatsColumnDefinition {
    const char* name; // localisation key
    uint32_t format;  // StatsFormat
};

struct StatsTableDefinition {
    const char* title; // localisation key
    uint32_t category;
    uint32_t rows;
    uint32_t columns;
    uint32_t version;
    const StatsRowDefinition* rowDefinitions;       // `rows` of them
    const StatsColumnDefinition* columnDefinitions; // `columns` of them; null for one column
};

// The table kinds of a player (1 to 6) and the global table (0).
enum StatsTableKind : uint32_t {
    kStatsGlobal = 0,
    kStatsRacePersonal = 1,
    kStatsCareerPersonal = 2,
    kStatsTracks = 3,
    kStatsTeams = 4,
    kStatsRacePowerups = 5,
    kStatsCareerPowerups = 6,
    kStatsKindCount = 7,
};

// How a row of a race table reaches the career table.
enum StatsAccumulation : uint32_t {
    kStatsAdd = 0,
    kStatsKeepLargest = 1,
    kStatsKeepSmallest = 2,
    kStatsNotCarried = 3,
};

// Rows of the personal tables (race and career).
enum StatsPersonalRow : uint32_t {
    kStatsRowTimeDriving = 1,
    kStatsRowTimeFirst = 2,
    kStatsRowDistance = 3, // m
    kStatsRowBestKingOfScreen = 4,
    kStatsRowTimesDamaged = 5,
    kStatsRowRacingLineBoosts = 6,
    kStatsRowTimeBoosting = 7,
    kStatsRowTimeSlipstreaming = 8,
    kStatsRowShortcuts = 9,
    kStatsRowTimeNoCollision = 10,
    kStatsRowOvertakes = 11,
    kStatsRowPitStops = 12,
    kStatsRowBadgeCount = 13,
    kStatsRowTimeInAir = 14,
    kStatsRowTimeOffRoad = 15,
    kStatsRowEventLength = 16,
    kStatsRowAvatarIndex = 17,
    kStatsRowFinishPosition = 18,
    kStatsRowChampionshipId = 19,
    kStatsRowEventId = 20,
    kStatsRowRaceMode = 21,
    kStatsRowOnlineMode = 22,
    kStatsPersonalRows = 23,
};

constexpr uint32_t kStatsPowerupTotalRow = 15;

// The personal tables' row rules, known when the statistics fold is compiled: the best
// king-of-the-screen level keeps the largest, the rows before the race results add, the race
// results and row 0 are not carried. The tables' definitions hold the same rules.
constexpr StatsAccumulation statsPersonalAccumulation(uint32_t row)
{
    return row == kStatsRowBestKingOfScreen                 ? kStatsKeepLargest
           : row >= 1 && row < kStatsRowEventLength         ? kStatsAdd
                                                            : kStatsNotCarried;
}

// The accumulation of a row of a table kind; kStatsNotCarried outside the table.
StatsAccumulation statsRowAccumulation(uint32_t kind, uint32_t row);

// The definition a table of `kind` uses; null past the kinds.
const StatsTableDefinition* statsDefinitionOf(uint32_t kind);

class StatsTable;

// Holds the cells of tables in a block of its own (the statistics manager keeps its local players'
// race and career tables side by side, one lane a player). Told when a held table is destroyed or
// moves to another holder: its lane is no longer the table's.
class StatsCellHolder {
public:
    virtual void letGo(StatsTable& table) = 0;

protected:
    ~StatsCellHolder() = default;
};

class StatsTable final : public ProfileStatsTable {
public:
    static constexpr uint32_t kMaxCells = 64; // the teams table: 15 x 4
    static constexpr qevo::QEerrno kBadTable = qevo::QE_EDOOFUS; // version or cell count differs

    explicit StatsTable(const StatsTableDefinition& definition);
    // A held table tells its holder it is gone.
    virtual ~StatsTable();
    StatsTable(const StatsTable&) = delete;
    StatsTable& operator=(const StatsTable&) = delete;

    // The definition's version, the cell count, then the cells in row-major order.
    qevo::QEerrno write(qevo::QeStream& stream) const override;
    // Clears, then reads; 88 when the version or cell count is not this table's.
    qevo::QEerrno read(qevo::QeStream& stream) override;
    uint32_t getSaveSize() const override { return cellCount() * 4 + 8; }
    void setDefaults() override { clear(); }

    void clear();
    uint32_t cellCount() const { return rows * columns; }
    // The row's definition; row 0's ("INVALID", never shown) outside the table.
    const StatsRowDefinition& getRowDefinition(uint32_t row) const;
    const char* getRowName(uint32_t row) const { return getRowDefinition(row).name; }
    uint32_t getColumnMask(uint32_t row) const { return getRowDefinition(row).columnMask & ((1u << columns) - 1u); }
    // "" and kStatsFormatCount for a one-column table or outside it.
    const char* getColumnName(uint32_t column) const;
    uint32_t getColumnFormat(uint32_t column) const;
    // The rows with a column shown, and the shown cells over all rows.
    uint32_t getDisplayedRowCount() const;
    uint32_t getDisplayedCellCount() const;
    const StatsTableDefinition& getDefinition() const { return definition; }
    // 0 outside the table. Inline: the statistics fold reads and writes every cell of a race.
    float getCell(uint32_t row, uint32_t column) const
    {
        return row < rows && column < columns ? cells[(row * columns + column) * stride] : 0.0f;
    }
    void setCell(uint32_t row, uint32_t column, float value) // ignored outside the table
    {
        if (row < rows && column < columns)
            cells[(row * columns + column) * stride] = value;
    }

    // Cell i in row-major order is cellData()[i * cellStride()]: for loops over a whole table.
    uint32_t getRowCount() const { return rows; }
    uint32_t getColumnCount() const { return columns; }
    const float* cellData() const { return cells; }
    float* cellData() { return cells; }
    uint32_t cellStride() const { return stride; }

    // Moves the cells to every `laneStride`th float from `lane`, held by `by` (the values go with
    // them); null moves them back into the table. A previous holder other than `by` is told.
    void holdCellsAt(float* lane, uint32_t laneStride, StatsCellHolder* by);
    const StatsCellHolder* getHolder() const { return holder; }

private:
    const StatsTableDefinition& definition;
    // The definition's shape held here: a cell's bounds are one load away, not two.
    const uint32_t rows, columns;
    float* cells;
    uint32_t stride = 1;
    StatsCellHolder* holder = nullptr;
    float own[kMaxCells] = {};
};

} // namespace game
